#include "printing/frmData.h"

#include "core/Settings.h"
#include "core/vyqOperate.h"
#include "platform/reader/ReaderProcess.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace jh;
using jh::test::MessageLog;
using jh::test::ProgramFolder;
using jh::test::TemplateFixture;

namespace {

class frmDataWindow : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = folder_.newTemplate(QStringLiteral("bill.ftd"));
        QDir().mkpath(folder_.file(QStringLiteral("data")));
        write(QStringLiteral("data/orders.csv"),
              QStringLiteral("单号,客户,PrintCount\nN1,甲,0\nN2,乙,0\nN3,丙,1\n"));
        write(QStringLiteral("data/lines.csv"), QStringLiteral("单号,数量\nN1,2\n"));
        TemplateFixture t(path_);
        t.items({{.name = QStringLiteral("客户")},
                 {.name = QStringLiteral("数量(1)")},
                 {.name = QStringLiteral("数量(2)")}});
        t.box({.item = QStringLiteral("客户"), .page = 1});
        t.setting(QStringLiteral("Connect"), QStringLiteral("Text;"));
        t.setting(QStringLiteral("DBName"), QStringLiteral("File.Path\\data\\"));
        t.setting(QStringLiteral("Table"), QStringLiteral("orders.csv"));
        t.setting(QStringLiteral("Table1"), QStringLiteral("lines.csv"));
        t.setting(QStringLiteral("FieldKey"), QStringLiteral("客户"));
    }
    void write(const QString& name, const QString& text) {
        QFile f(folder_.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    ProgramFolder folder_;
    QString path_;
};

QStringList items(const QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out.append(c->itemText(i));
    return out;
}

} // namespace

TEST_F(frmDataWindow, LoadsTheStoredSourceIntoTheFirstTwoTabs) {
    MessageLog log;
    frmData w(path_, nullptr);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("数据接口"));
    EXPECT_EQ(w.SSTab1->tabText(0), QStringLiteral("第一步：选择数据"));
    EXPECT_EQ(w.cmbDefaultType->currentText(), QStringLiteral("0 - UseJet"));
    EXPECT_FALSE(w.cmbDefaultType->isEnabled());
    EXPECT_EQ(w.cmbConnect->currentText(), QStringLiteral("Text;"));
    EXPECT_EQ(items(w.cmbTable), QStringList({"lines.csv", "orders.csv"}));
    EXPECT_EQ(w.cmbTable->currentText(), QStringLiteral("orders.csv"));
    EXPECT_EQ(items(w.cmbFieldKey), QStringList({"单号", "客户", "PrintCount"}));
    EXPECT_EQ(w.cmbFieldKey->currentText(), QStringLiteral("客户"));
    EXPECT_EQ(items(w.cmbItemName), QStringList({"客户", "数量(*)"}));
    EXPECT_EQ(items(w.cmbTable2), QStringList({"orders.csv", "lines.csv"}));
    EXPECT_EQ(items(w.cmbPages), QStringList({"全部", "1"}));
    EXPECT_FALSE(w.cmbItemName->isEnabled());
    EXPECT_TRUE(log.shown.isEmpty());
}

TEST_F(frmDataWindow, ThePrintTabShowsTheKeyFirstAndTheRange) {
    MessageLog log;
    frmData w(path_, nullptr);
    w.SSTab1->setCurrentIndex(2);
    auto* model = w.TDBGrid1->model();
    ASSERT_EQ(model->columnCount(), 3);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("客户"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("单号"));
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(w.txtSum->text(), QStringLiteral("3"));
    EXPECT_EQ(w.txtFirst->text(), QStringLiteral("1"));
    EXPECT_EQ(w.txtEnd->text(), QStringLiteral("3"));
    EXPECT_TRUE(w.OKButton->isEnabled());
    EXPECT_TRUE(w.Check1->isEnabled()); // the table has PrintCount

    // A text table cannot be written: monitoring refuses to start.
    w.Check1->click();
    EXPECT_FALSE(w.Check1->isChecked());
    EXPECT_EQ(log.shown.size(), 1);
}

TEST_F(frmDataWindow, AnEmptyTableDisablesPrintingAndABadTableSaysSo) {
    write(QStringLiteral("data/orders.csv"), QStringLiteral("单号,客户\n"));
    MessageLog log;
    {
        frmData w(path_, nullptr);
        w.SSTab1->setCurrentIndex(2);
        EXPECT_EQ(w.txtSum->text(), QStringLiteral("0"));
        EXPECT_FALSE(w.OKButton->isEnabled());
        EXPECT_TRUE(w.txtFirst->text().isEmpty());
        EXPECT_EQ(w.txtEnd->text(), QStringLiteral("0"));
        w.SSTab1->setCurrentIndex(0);
        w.cmbTable->setEditText(QStringLiteral("gone.csv"));
        w.SSTab1->setCurrentIndex(2);
        ASSERT_EQ(log.shown.size(), 1);
        EXPECT_EQ(log.shown[0].title, QStringLiteral("错误号：3078"));
        // Closing keeps the choices as shown.
        w.reject();
    }
    EXPECT_EQ(Get_File_Setting(path_, QStringLiteral("Table")), QStringLiteral("gone.csv"));
    EXPECT_EQ(Get_File_Setting(path_, QStringLiteral("DBName")), QStringLiteral("File.Path\\data\\"));
    EXPECT_EQ(Get_File_Setting(path_, QStringLiteral("DefaultType")), QStringLiteral("0"));
}

namespace {

// A source whose main table is read from a reader that never ends (a table
// as long as the user cares to wait), in a folder named for it.
class frmDataLongRead : public frmDataWindow {
protected:
    void SetUp() override {
        frmDataWindow::SetUp();
        saved_ = Reader_Limits();
        Reader_Limits().program = QStringLiteral(JH_HOSTILE_READER);
        QDir().mkpath(folder_.file(QStringLiteral("slow-table")));
        write(QStringLiteral("slow-table/t.csv"), QStringLiteral("no\n"));
        TemplateFixture t(path_);
        t.setting(QStringLiteral("DBName"), QStringLiteral("File.Path\\slow-table"));
        t.setting(QStringLiteral("Table"), QStringLiteral("t"));
        t.setting(QStringLiteral("Table1"), QString());
        t.setting(QStringLiteral("FieldKey"), QStringLiteral("no"));
    }
    void TearDown() override { Reader_Limits() = saved_; }

    // While `work` runs, every 50 ms: `act` with the read's progress window
    // once it shows.
    static void whileShowing(frmData& w, const std::function<void(QProgressDialog&)>& act,
                             const std::function<void()>& work) {
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QProgressDialog* d : w.findChildren<QProgressDialog*>())
                if (d->isVisible()) act(*d);
        });
        poll.start();
        work();
    }

    ReaderLimits saved_;
};

} // namespace

TEST_F(frmDataLongRead, ALongReadShowsItsRowsAndStopEndsItWithNoRowsAndNoMessage) {
    MessageLog log;
    frmData w(path_, nullptr);
    ASSERT_EQ(items(w.cmbTable), QStringList{"t"});
    QString label;
    bool stopped = false;
    whileShowing(
        w,
        [&](QProgressDialog& d) {
            // Rows so far, then 停止.
            if (stopped || !d.labelText().contains(QStringLiteral("已读"))) return;
            label = d.labelText();
            QPushButton* stop = d.findChild<QPushButton*>();
            ASSERT_NE(stop, nullptr);
            EXPECT_EQ(stop->text(), QStringLiteral("停止"));
            stopped = true;
            stop->click();
        },
        [&] { w.SSTab1->setCurrentIndex(2); });
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(label.startsWith(QStringLiteral("正在读取“t”：已读 "))) << label.toStdString();
    // Nothing half-read stays: no rows, no source, nothing to print.
    EXPECT_EQ(w.TDBGrid1->model()->rowCount(), 0);
    EXPECT_EQ(w.txtSum->text(), QStringLiteral("0"));
    EXPECT_FALSE(w.OKButton->isEnabled());
    EXPECT_EQ(w.model().source(), nullptr);
    EXPECT_FALSE(w.run().busy());
    EXPECT_TRUE(log.shown.isEmpty());
    EXPECT_TRUE(w.findChildren<QProgressDialog*>().isEmpty());
}

TEST_F(frmDataLongRead, ClosingTheWindowDuringAReadStopsItAndClosesAfter) {
    MessageLog log;
    frmData w(path_, nullptr);
    w.show();
    // Closed while the read goes on, before its progress shows.
    QTimer::singleShot(200, &w, [&] { w.reject(); });
    w.SSTab1->setCurrentIndex(2);
    EXPECT_FALSE(w.run().busy());
    QCoreApplication::processEvents(); // the close waits for the read's end
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), int(QDialog::Rejected));
    EXPECT_TRUE(log.shown.isEmpty());
    EXPECT_EQ(Get_File_Setting(path_, QStringLiteral("Table")), QStringLiteral("t"));
}

TEST_F(frmDataWindow, AConnectTextOfItsOwnStaysAsItIs) {
    TemplateFixture(path_).setting(QStringLiteral("Connect"), QStringLiteral("ODBC;DSN=nowhere"));
    MessageLog log;
    frmData w(path_, nullptr);
    EXPECT_EQ(w.cmbConnect->currentIndex(), -1);
    EXPECT_EQ(w.cmbConnect->currentText(), QStringLiteral("ODBC;DSN=nowhere"));
    EXPECT_EQ(w.model().choice.connect, QStringLiteral("ODBC;DSN=nowhere"));
    // The data source is not registered: the table list says so.
    ASSERT_FALSE(log.shown.isEmpty());
    EXPECT_EQ(log.shown[0].title, QStringLiteral("错误号：3151"));
}

TEST_F(frmDataWindow, AddingAMappingRowFillsItFromTheCombos) {
    MessageLog log;
    {
        frmData w(path_, nullptr);
        EXPECT_TRUE(w.TDBGrid2->isEnabled());
        w.vyqOperate1->Operate(0); // 增加
        EXPECT_FALSE(w.TDBGrid2->isEnabled());
        EXPECT_TRUE(w.cmbItemName->isEnabled());
        EXPECT_TRUE(w.cmbFieldName->isEnabled());

        // A detail column guides to the related table and its fields.
        w.cmbItemName->setCurrentIndex(1);
        emit w.cmbItemName->activated(1);
        EXPECT_EQ(w.cmbTable2->currentText(), QStringLiteral("lines.csv"));
        ASSERT_EQ(items(w.cmbFieldName), QStringList({"单号", "数量"}));
        w.cmbFieldName->setCurrentIndex(1);
        emit w.cmbFieldName->activated(1);
        w.vyqOperate1->Operate(0); // 保存
        EXPECT_TRUE(w.TDBGrid2->isEnabled());
        EXPECT_FALSE(w.cmbItemName->isEnabled());
        w.reject();
    }
    TemplateFixture t(path_);
    EXPECT_EQ(t.scalar(QStringLiteral(
                           "select [ItemName] & '|' & [TableName] & '|' & [FieldName] from [Item_Field]"))
                  .toText(),
              QStringLiteral("数量(*)|lines.csv|数量"));
    EXPECT_TRUE(log.shown.isEmpty());
}

TEST_F(frmDataWindow, TheConnectTextIsTypedButNotWalkedWithTheArrowKeys) {
    MessageLog log;
    frmData w(path_, nullptr);
    const int before = w.cmbConnect->currentIndex();
    QTest::keyClick(w.cmbConnect, Qt::Key_Down);
    EXPECT_EQ(w.cmbConnect->currentIndex(), before);
    w.cmbConnect->lineEdit()->selectAll();
    QTest::keyClicks(w.cmbConnect->lineEdit(), QStringLiteral("ODBC;DSN=x"));
    QTest::keyClick(w.cmbConnect->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(w.cmbConnect->currentText(), QStringLiteral("ODBC;DSN=x"));
    EXPECT_EQ(w.cmbConnect->count(), 19);
    w.reject();
    EXPECT_EQ(Get_File_Setting(path_, QStringLiteral("Connect")), QStringLiteral("ODBC;DSN=x"));
}
