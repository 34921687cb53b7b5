#include "printing/frmData.h"

#include "core/FileInUse.h"
#include "core/Settings.h"
#include "core/vyqOperate.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/FileDialog.h"
#include "platform/reader/ReaderProcess.h"
#include "support/MessageLog.h"
#include "support/OtherConnection.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"

#include <gtest/gtest.h>
#include <shapefil.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTableView>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

using namespace jh;
using jh::test::MessageLog;
using jh::test::OtherConnection;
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
        write(QStringLiteral("data/lines.csv"), QStringLiteral("客户,数量\n甲,2\n"));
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
    // A dBASE table "bills" in the folder dbf/: BILLNO, CUSTOMER and
    // PrintCount, one row per count, the bills numbered B1, B2, ...
    void bills(const QList<int>& counts) {
        QDir().mkpath(folder_.file(QStringLiteral("dbf")));
        DBFHandle h = DBFCreateEx(
            QFile::encodeName(folder_.file(QStringLiteral("dbf/bills.dbf"))).constData(), "LDID/77");
        ASSERT_NE(h, nullptr);
        DBFAddField(h, "BILLNO", FTString, 10, 0);
        DBFAddField(h, "CUSTOMER", FTString, 20, 0);
        DBFAddField(h, "PrintCount", FTInteger, 5, 0);
        for (int r = 0; r < counts.size(); ++r) {
            DBFWriteStringAttribute(h, r, 0, QByteArray("B").append(QByteArray::number(r + 1)).constData());
            DBFWriteStringAttribute(h, r, 1, QByteArray("C").append(QByteArray::number(r + 1)).constData());
            DBFWriteIntegerAttribute(h, r, 2, counts[r]);
        }
        DBFClose(h);
    }
    // The template's source settings.
    void source(const char* connect, const char* dbName, const char* table, const char* key,
                const char* table1 = "") const {
        TemplateFixture t(path_);
        t.setting(QStringLiteral("Connect"), QString::fromUtf8(connect));
        t.setting(QStringLiteral("DBName"), QString::fromUtf8(dbName));
        t.setting(QStringLiteral("Table"), QString::fromUtf8(table));
        t.setting(QStringLiteral("FieldKey"), QString::fromUtf8(key));
        t.setting(QStringLiteral("Table1"), QString::fromUtf8(table1));
    }
    void map(const char* item, const char* table, const char* field) const {
        TemplateFixture(path_).execute(
            QStringLiteral(
                "insert into [Item_Field] ([ItemName], [TableName], [FieldName]) values (?, ?, ?)"),
            {Variant(QString::fromUtf8(item)), Variant(QString::fromUtf8(table)),
             Variant(QString::fromUtf8(field))});
    }
    // The stored mapping rows, each "item|table|field".
    QStringList mappings() const {
        auto db = TemplateFixture(path_).db();
        auto rs = db->openRecordset(QStringLiteral(
            "select [ItemName] & '|' & [TableName] & '|' & [FieldName] from [Item_Field] order by [id]"));
        QStringList rows;
        for (; !rs->isEOF(); rs->MoveNext())
            rows << rs->value(0).toText();
        return rows;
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

// Picks an entry from a combo's list, as a click on the entry does.
void choose(QComboBox* combo, const char* text) {
    const int index = combo->findText(QString::fromUtf8(text), Qt::MatchExactly);
    ASSERT_GE(index, 0) << text << " is not in the list " << items(combo).join(u'|').toStdString();
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// A click on a button of the mapping's record bar: 0 增加/保存, 1 编辑/取消.
void bar(frmData& w, int button) {
    w.vyqOperate1->Command3(button)->click();
}

// The texts of the grid's column, by its caption.
QStringList column(const QTableView* grid, const char* caption) {
    const QAbstractItemModel* m = grid->model();
    for (int c = 0; c < m->columnCount(); ++c) {
        if (m->headerData(c, Qt::Horizontal).toString() != QString::fromUtf8(caption)) continue;
        QStringList values;
        for (int r = 0; r < m->rowCount(); ++r)
            values << m->index(r, c).data().toString();
        return values;
    }
    return {QStringLiteral("<no column>")};
}

QStringList headers(const QTableView* grid) {
    QStringList out;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        out << grid->model()->headerData(c, Qt::Horizontal).toString();
    return out;
}

// Answers the open dialog with a file for the lifetime of the object.
class ChosenFile {
public:
    explicit ChosenFile(const QString& file)
        : previous_(Set_File_Dialog_Handler([file](const FileDialogRequest&) { return file; })) {}
    ~ChosenFile() { Set_File_Dialog_Handler(previous_); }

private:
    FileDialogHandler previous_;
};

// A print run's hooks that print nothing: each job counts as printed (the
// customer of its bill noted), the queue is empty, and every poll of a wait
// stands for a tick of the pacing timer. watch sees the window at each poll
// and may hold the tick back by giving false.
ExternalDataRun::Hooks quietRun(const QString& path, QStringList& printed, std::function<bool()> watch = {}) {
    return {.print =
                [path, &printed](int32_t docId, int16_t) {
                    printed << Database::open(path)
                                   ->scalar(
                                       QStringLiteral("select [Content] from [td_Item] where [TaoDa_id] = ? "
                                                      "and [TheName] = '客户'"),
                                       {Variant(docId)})
                                   .toText();
                    return true;
                },
            .jobCount = [] { return 0; },
            .yield = [] {},
            .wait =
                [path, watch] {
                    if (!watch || watch())
                        Save_File_Setting(path, QStringLiteral("StartPrint"), QStringLiteral("False"));
                }};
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
        // No rows, no range.
        EXPECT_TRUE(w.txtFirst->text().isEmpty());
        EXPECT_TRUE(w.txtEnd->text().isEmpty());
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
    w.move(150, 120);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_EQ(items(w.cmbTable), QStringList{"t"});
    QString label;
    QPoint progressCentre;
    bool stopped = false;
    whileShowing(
        w,
        [&](QProgressDialog& d) {
            // Rows so far, then 停止.
            if (stopped || !d.labelText().contains(QStringLiteral("已读"))) return;
            label = d.labelText();
            progressCentre = d.geometry().center();
            QPushButton* stop = d.findChild<QPushButton*>();
            ASSERT_NE(stop, nullptr);
            EXPECT_EQ(stop->text(), QStringLiteral("停止"));
            stopped = true;
            stop->click();
        },
        [&] { w.SSTab1->setCurrentIndex(2); });
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(label.startsWith(QStringLiteral("正在读取“t”：已读 "))) << label.toStdString();
    // Over the middle of the window it reads for.
    EXPECT_LE((progressCentre - w.geometry().center()).manhattanLength(), 4)
        << progressCentre.x() << "," << progressCentre.y();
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
        ASSERT_EQ(items(w.cmbFieldName), QStringList({"客户", "数量"}));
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

// A path typed into 数据库 and Enter lists its tables; Enter presses no
// button of the window (the browse button would open the open dialog over
// the path just typed). Enter in the other boxes presses none either.
TEST_F(frmDataWindow, EnterInATypedPathListsItsTablesAndPressesNoButton) {
    QDir().mkpath(folder_.file(QStringLiteral("other")));
    write(QStringLiteral("other/bills.csv"), QStringLiteral("单号\nB1\n"));
    MessageLog log;
    int dialogs = 0;
    const FileDialogHandler previous =
        Set_File_Dialog_Handler([&dialogs](const FileDialogRequest&) { return ++dialogs, QString(); });
    const auto restore = qScopeGuard([&] { Set_File_Dialog_Handler(previous); });
    frmData w(path_, nullptr);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    w.txtDBName->setFocus();
    w.txtDBName->selectAll();
    QTest::keyClicks(w.txtDBName, folder_.file(QStringLiteral("other")));
    QTest::keyClick(w.txtDBName, Qt::Key_Return);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(items(w.cmbTable), QStringList{"bills.csv"});

    w.SSTab1->setCurrentIndex(2);
    for (QLineEdit* box : {w.txtNum, w.txtFirst, w.txtEnd}) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Return);
    }
    EXPECT_EQ(dialogs, 0);
    EXPECT_FALSE(w.run().busy());
    w.reject();
}

// ------------------------------------------------------------ the mapping boxes

// A new mapping starts with empty boxes; the save stores what they show, and
// asks for an item or a field that is missing instead of storing the row
// without it.
TEST_F(frmDataWindow, AMappingStoresWhatItsBoxesShowAndAsksForWhatIsMissing) {
    MessageLog log;
    {
        frmData w(path_, nullptr);
        w.SSTab1->setCurrentIndex(1);
        bar(w, 0); // 增加
        EXPECT_TRUE(w.cmbItemName->currentText().isEmpty());
        EXPECT_TRUE(w.cmbTable2->currentText().isEmpty());
        EXPECT_TRUE(w.cmbFieldName->currentText().isEmpty());
        choose(w.cmbTable2, "orders.csv");
        choose(w.cmbFieldName, "客户");
        bar(w, 0); // 保存, no item chosen
        ASSERT_EQ(log.shown.size(), 1);
        EXPECT_EQ(log.shown[0].text, QStringLiteral("请选择内部字段"));
        EXPECT_EQ(w.vyqOperate1->Command3(0)->text(), QStringLiteral("保  存")); // still adding
        EXPECT_EQ(w.cmbFieldName->currentText(), QStringLiteral("客户"));

        choose(w.cmbItemName, "客户"); // guides to the main table, which has the field
        EXPECT_EQ(w.cmbTable2->currentText(), QStringLiteral("orders.csv"));
        EXPECT_EQ(w.cmbFieldName->currentText(), QStringLiteral("客户"));
        bar(w, 0);
        EXPECT_EQ(w.cmbItemName->currentText(), QStringLiteral("客户"));
        EXPECT_FALSE(w.cmbItemName->isEnabled());

        // A detail column guides to the related table, whose fields the
        // field list then holds: a field of the main table does not stay.
        bar(w, 0);
        choose(w.cmbItemName, "客户");
        choose(w.cmbFieldName, "单号");
        choose(w.cmbItemName, "数量(*)");
        EXPECT_EQ(w.cmbTable2->currentText(), QStringLiteral("lines.csv"));
        EXPECT_TRUE(w.cmbFieldName->currentText().isEmpty());
        bar(w, 0);
        ASSERT_EQ(log.shown.size(), 2);
        EXPECT_EQ(log.shown[1].text, QStringLiteral("请选择外部字段"));
        bar(w, 1); // 取消
        EXPECT_EQ(w.cmbItemName->currentText(), QStringLiteral("客户"));
        w.reject();
    }
    EXPECT_EQ(mappings(), QStringList{QStringLiteral("客户|orders.csv|客户")});
}

// Editing shows the stored row's field among its table's fields; saving it
// untouched keeps it, cancelling shows it again, and a field chosen is the
// field stored.
TEST_F(frmDataWindow, EditingAMappingShowsTheFieldItStores) {
    write(QStringLiteral("data/bills.csv"), QStringLiteral("BILLNO,BDATE,CUSTOMER\nB1,2024-01-05,甲\n"));
    source("Text;", "File.Path\\data\\", "bills.csv", "BILLNO");
    TemplateFixture(path_).item({.name = QStringLiteral("日期"), .type = QStringLiteral("日期")});
    map("客户", "bills.csv", "CUSTOMER");
    map("日期", "bills.csv", "BDATE");
    MessageLog log;
    {
        frmData w(path_, nullptr);
        w.SSTab1->setCurrentIndex(1);
        w.TDBGrid2->setCurrentIndex(w.TDBGrid2->model()->index(1, 0));
        EXPECT_EQ(w.cmbFieldName->currentText(), QStringLiteral("BDATE"));
        bar(w, 1); // 编辑
        EXPECT_EQ(w.cmbItemName->currentText(), QStringLiteral("日期"));
        EXPECT_EQ(w.cmbTable2->currentText(), QStringLiteral("bills.csv"));
        EXPECT_EQ(w.cmbFieldName->currentText(), QStringLiteral("BDATE"));
        EXPECT_EQ(items(w.cmbFieldName), QStringList({"BILLNO", "BDATE", "CUSTOMER"}));
        EXPECT_EQ(w.cmbFieldName->currentIndex(), 1);
        bar(w, 0); // 保存, untouched
        EXPECT_EQ(mappings().value(1), QStringLiteral("日期|bills.csv|BDATE"));
        EXPECT_EQ(w.cmbFieldName->currentText(), QStringLiteral("BDATE"));

        bar(w, 1);
        choose(w.cmbFieldName, "BILLNO");
        bar(w, 1); // 取消
        EXPECT_EQ(w.cmbFieldName->currentText(), QStringLiteral("BDATE"));
        bar(w, 1);
        choose(w.cmbFieldName, "CUSTOMER");
        bar(w, 0);
        EXPECT_EQ(w.cmbFieldName->currentText(), QStringLiteral("CUSTOMER"));
        w.TDBGrid2->setCurrentIndex(w.TDBGrid2->model()->index(0, 0));
        EXPECT_EQ(w.cmbItemName->currentText(), QStringLiteral("客户"));
        w.reject();
    }
    EXPECT_EQ(mappings(), QStringList({"客户|bills.csv|CUSTOMER", "日期|bills.csv|CUSTOMER"}));
    EXPECT_TRUE(log.shown.isEmpty()) << log.texts().join(u'|').toStdString();
}

// ------------------------------------------------------------ another source

// The lists of the mapping follow the source chosen, without opening the
// window again.
TEST_F(frmDataWindow, TheMappingListsFollowTheChosenSource) {
    for (const char* key : {"Connect", "DBName", "Table", "Table1", "FieldKey"})
        TemplateFixture(path_).setting(QString::fromLatin1(key), QString());
    MessageLog log;
    frmData w(path_, nullptr);
    EXPECT_EQ(items(w.cmbItemName), QStringList({"客户", "数量(1)", "数量(2)"}));
    EXPECT_EQ(w.cmbTable2->count(), 0);

    choose(w.cmbConnect, "Text;");
    {
        const ChosenFile file(folder_.file(QStringLiteral("data/orders.csv")));
        w.Command1->click();
    }
    EXPECT_EQ(items(w.cmbTable), QStringList({"lines.csv", "orders.csv"}));
    choose(w.cmbTable, "orders.csv");
    EXPECT_EQ(items(w.cmbFieldKey), QStringList({"单号", "客户", "PrintCount"}));
    EXPECT_EQ(items(w.cmbTable2), QStringList({"orders.csv"}));
    choose(w.cmbTable1, "lines.csv");
    EXPECT_EQ(items(w.cmbTable2), QStringList({"orders.csv", "lines.csv"}));
    EXPECT_EQ(items(w.cmbItemName), QStringList({"客户", "数量(*)"}));

    w.SSTab1->setCurrentIndex(1);
    bar(w, 0);
    choose(w.cmbTable2, "orders.csv");
    EXPECT_EQ(items(w.cmbFieldName), QStringList({"单号", "客户", "PrintCount"}));
    choose(w.cmbItemName, "数量(*)");
    EXPECT_EQ(items(w.cmbFieldName), QStringList({"客户", "数量"}));
    bar(w, 1);
    EXPECT_TRUE(log.shown.isEmpty()) << log.texts().join(u'|').toStdString();
}

// A key field or a mapped field that the newly chosen table does not have
// goes with the table, which says so (the key), or is named before anything
// is printed or imported (the mapping, a key typed in); a choice the table
// has imports, and says how many documents it wrote.
TEST_F(frmDataWindow, ATableWithoutTheKeyOrTheMappedFieldsSaysSoBeforeImporting) {
    source("Text;", "File.Path\\data\\", "orders.csv", "单号");
    map("客户", "orders.csv", "客户");
    bills({0, 0, 0});
    MessageLog log;
    frmData w(path_, nullptr);
    EXPECT_EQ(w.cmbFieldKey->currentText(), QStringLiteral("单号"));
    choose(w.cmbConnect, "dBASE IV;");
    {
        const ChosenFile file(folder_.file(QStringLiteral("dbf/bills.dbf")));
        w.Command1->click();
    }
    EXPECT_EQ(items(w.cmbTable), QStringList{QStringLiteral("bills")});
    EXPECT_TRUE(w.cmbTable->currentText().isEmpty()); // orders.csv is not here
    // The key stays until a main table is there to tell whether it has it.
    EXPECT_EQ(w.cmbFieldKey->currentText(), QStringLiteral("单号"));
    ASSERT_TRUE(log.shown.isEmpty()) << log.texts().join(u'|').toStdString();
    choose(w.cmbTable, "bills");
    EXPECT_EQ(items(w.cmbFieldKey), QStringList({"BILLNO", "CUSTOMER", "PrintCount"}));
    EXPECT_TRUE(w.cmbFieldKey->currentText().isEmpty());
    ASSERT_EQ(log.texts(), QStringList{QStringLiteral("关键字段“单号”不在表 bills 中")});
    log.shown.clear();

    // The mapping still reads 客户 of orders.csv.
    w.SSTab1->setCurrentIndex(2);
    EXPECT_EQ(headers(w.TDBGrid1), QStringList({"BILLNO", "CUSTOMER", "PrintCount"}));
    ASSERT_EQ(log.shown.size(), 1);
    EXPECT_EQ(log.shown[0].text.split(u'\n').first(),
              QStringLiteral("内部字段“客户”对应的外部字段“客户”不在表 bills 中"));
    EXPECT_FALSE(w.Command3->isEnabled());
    EXPECT_FALSE(w.OKButton->isEnabled());

    w.SSTab1->setCurrentIndex(1);
    bar(w, 1); // 编辑 the mapping: the table it names is chosen anew
    choose(w.cmbTable2, "bills");
    EXPECT_TRUE(w.cmbFieldName->currentText().isEmpty());
    choose(w.cmbFieldName, "CUSTOMER");
    bar(w, 0);
    w.SSTab1->setCurrentIndex(2);
    ASSERT_EQ(log.shown.size(), 1) << log.texts().join(u'|').toStdString();
    ASSERT_TRUE(w.Command3->isEnabled());
    w.Command3->click(); // 导入数据
    ASSERT_EQ(log.shown.size(), 2);
    EXPECT_EQ(log.shown[1].text, QStringLiteral("已导入 3 份文档"));
    EXPECT_EQ(log.shown[1].title, QStringLiteral("导入数据"));
    const TemplateFixture t(path_);
    EXPECT_EQ(t.scalar(QStringLiteral("select count(*) from [TaoDa]")).toLong(), 3);
    EXPECT_EQ(t.scalar(QStringLiteral("select [Content] from [td_Item] inner join [TaoDa] on [TaoDa].[id] = "
                                      "[td_Item].[TaoDa_id] where [名称] = 'B2' and [TheName] = '客户'"))
                  .toText(),
              QStringLiteral("C2"));

    // A key typed in that the table does not have is named too.
    w.SSTab1->setCurrentIndex(0);
    QInputMethodEvent typed; // 单号 typed through an input method
    typed.setCommitString(QStringLiteral("单号"));
    w.cmbFieldKey->lineEdit()->setFocus();
    QApplication::sendEvent(w.cmbFieldKey->lineEdit(), &typed);
    ASSERT_EQ(w.cmbFieldKey->currentText(), QStringLiteral("单号"));
    w.SSTab1->setCurrentIndex(2);
    ASSERT_EQ(log.shown.size(), 3);
    EXPECT_EQ(log.shown[2].text.split(u'\n').first(), QStringLiteral("关键字段“单号”不在表 bills 中"));
    EXPECT_FALSE(w.Command3->isEnabled());
    w.reject();
}

// A source that cannot be read leaves nothing to print, not the rows read
// before it; a good source brings printing and the copies box back.
TEST_F(frmDataWindow, AFailedSourceLeavesNothingToPrintUntilAGoodOneIsChosen) {
    MessageLog log;
    frmData w(path_, nullptr);
    w.SSTab1->setCurrentIndex(2);
    ASSERT_TRUE(w.OKButton->isEnabled());
    QStringList printed;
    w.run().setHooks(quietRun(path_, printed));
    w.txtNum->setText(QStringLiteral("2"));
    w.OKButton->click();
    EXPECT_EQ(printed.size(), 6);
    EXPECT_TRUE(w.txtNum->isEnabled()); // for the next run

    w.SSTab1->setCurrentIndex(0);
    w.cmbTable->setEditText(QStringLiteral("gone.csv"));
    w.SSTab1->setCurrentIndex(2);
    ASSERT_EQ(log.shown.size(), 1);
    EXPECT_EQ(log.shown[0].title, QStringLiteral("错误号：3078"));
    EXPECT_EQ(w.TDBGrid1->model()->rowCount(), 0);
    EXPECT_EQ(w.txtSum->text(), QStringLiteral("0"));
    // Nor the range of the table read before it: no range at all.
    EXPECT_EQ(w.txtFirst->text(), QString());
    EXPECT_EQ(w.txtEnd->text(), QString());
    // Nor does leaving the boxes make one.
    for (QLineEdit* box : {w.txtFirst, w.txtEnd}) {
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(box, &out);
    }
    EXPECT_EQ(w.txtFirst->text(), QString());
    EXPECT_EQ(w.txtEnd->text(), QString());
    for (QPushButton* b : {w.OKButton, w.Command2, w.Command3})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    w.OKButton->click();
    EXPECT_EQ(printed.size(), 6);

    w.SSTab1->setCurrentIndex(0);
    choose(w.cmbTable, "orders.csv");
    w.SSTab1->setCurrentIndex(2);
    EXPECT_EQ(w.txtSum->text(), QStringLiteral("3"));
    EXPECT_TRUE(w.OKButton->isEnabled());
    EXPECT_TRUE(w.Command3->isEnabled());
    EXPECT_TRUE(w.txtNum->isEnabled());
    w.txtNum->setText(QStringLiteral("1"));
    w.OKButton->click();
    EXPECT_EQ(printed.size(), 9);
    EXPECT_EQ(log.shown.size(), 1);
}

// ------------------------------------------------------------ runs

// The rows marked by a monitored run are read again: the monitor's view
// keeps the unprinted rows only and counts them; the whole table shows the
// new counts.
TEST_F(frmDataWindow, TheGridAndTheTotalFollowAMonitoredRun) {
    source("dBASE IV;", "File.Path\\dbf\\", "bills", "BILLNO");
    map("客户", "bills", "CUSTOMER");
    bills({0, 0, 2, 0});
    MessageLog log;
    frmData w(path_, nullptr);
    w.SSTab1->setCurrentIndex(2);
    EXPECT_EQ(w.txtSum->text(), QStringLiteral("4"));
    QStringList printed;
    w.run().setHooks(quietRun(path_, printed));
    w.Check1->click();
    ASSERT_TRUE(w.Check1->isChecked());

    w.run().Monitor_Tick();
    EXPECT_EQ(printed, QStringList({"C1", "C2", "C4"}));
    EXPECT_EQ(w.txtSum->text(), QStringLiteral("0"));
    EXPECT_EQ(w.TDBGrid1->model()->rowCount(), 0);
    // No rows, no range.
    EXPECT_EQ(w.txtFirst->text(), QString());
    EXPECT_EQ(w.txtEnd->text(), QString());

    // A new bill comes: the next tick takes all the rows it finds.
    bills({1, 1, 2, 1, 0});
    w.run().Monitor_Tick();
    EXPECT_EQ(printed, QStringList({"C1", "C2", "C4", "C5"}));
    EXPECT_EQ(w.txtSum->text(), QStringLiteral("0"));
    EXPECT_EQ(w.txtFirst->text(), QString());
    EXPECT_EQ(w.txtEnd->text(), QString());

    // The whole table again: the counts the runs wrote.
    w.SSTab1->setCurrentIndex(0);
    w.SSTab1->setCurrentIndex(2);
    EXPECT_EQ(column(w.TDBGrid1, "PrintCount"), QStringList({"1", "1", "2", "1", "1"}));
    EXPECT_EQ(w.txtFirst->text(), QStringLiteral("1"));
    EXPECT_EQ(w.txtEnd->text(), QStringLiteral("5"));
    w.txtEnd->setText(QStringLiteral("1"));
    w.OKButton->click(); // monitoring on: the printed row is marked
    EXPECT_EQ(column(w.TDBGrid1, "PrintCount"), QStringList({"2", "1", "2", "1", "1"}));
    EXPECT_EQ(w.txtSum->text(), QStringLiteral("5"));
    // A range that was chosen stays.
    EXPECT_EQ(w.txtEnd->text(), QStringLiteral("1"));
    EXPECT_TRUE(log.shown.isEmpty()) << log.texts().join(u'|').toStdString();
    w.Check1->click();
}

// While a run waits, what it cannot take is disabled, and the wait says what
// it waits for: the spool queue, then the pacing interval with its seconds.
TEST_F(frmDataWindow, ARunDisablesWhatItCannotTakeAndShowsItsWait) {
    const DataPreviewOpener previous = Data_Preview_Opener();
    Set_Data_Preview_Opener([](const QString&, int32_t) {});
    const auto restore = qScopeGuard([&] { Set_Data_Preview_Opener(previous); });
    MessageLog log;
    frmData w(path_, nullptr);
    w.SSTab1->setCurrentIndex(2);
    ASSERT_TRUE(w.Command2->isEnabled());
    struct Seen {
        QString status;
        bool idleCommands; // 打印, 预览 or 导入数据 enabled
        bool cancel;
    };
    QList<Seen> seen;
    QStringList printed;
    ExternalDataRun::Hooks hooks = quietRun(path_, printed, [&] {
        seen.append({w.lblStatus->text(),
                     w.OKButton->isEnabled() || w.Command2->isEnabled() || w.Command3->isEnabled(),
                     w.CancelButton->isEnabled() && !w.lblStatus->isHidden()});
        return seen.last().status.startsWith(QStringLiteral("等待打印间隔"));
    });
    QList<int32_t> queue{3, 0};
    hooks.jobCount = [&] { return queue.isEmpty() ? 0 : queue.takeFirst(); };
    w.run().setHooks(hooks);
    w.txtEnd->setText(QStringLiteral("1"));
    w.OKButton->click();

    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].status, QStringLiteral("等待打印队列：队列中有 3 个作业，清空后继续"));
    const QRegularExpressionMatch pacing =
        QRegularExpression(QStringLiteral("^等待打印间隔：还有 (\\d+) 秒$")).match(seen[1].status);
    ASSERT_TRUE(pacing.hasMatch()) << seen[1].status.toStdString();
    EXPECT_LE(pacing.captured(1).toInt(), 30); // the speed: 30 seconds
    for (const Seen& s : seen) {
        EXPECT_FALSE(s.idleCommands);
        EXPECT_TRUE(s.cancel);
    }
    EXPECT_EQ(printed.size(), 1);
    for (QPushButton* b : {w.OKButton, w.Command2, w.Command3})
        EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    EXPECT_TRUE(w.lblStatus->isHidden());
    EXPECT_TRUE(log.shown.isEmpty());
}

// ------------------------------------------------------------ the source steps

// A key field that the main table lacks is said as soon as the table (or
// its folder) is chosen, as one that the related table lacks is said on the
// third step; the key goes with the table that lacked it.
TEST_F(frmDataWindow, AMainTableOrFolderWithoutTheKeySaysSoAsARelatedTableDoes) {
    source("Text;", "File.Path\\data\\", "orders.csv", "单号", "lines.csv");
    QDir().mkpath(folder_.file(QStringLiteral("other")));
    write(QStringLiteral("other/orders.csv"), QStringLiteral("编号,客户\nB1,甲\n"));
    MessageLog log;
    frmData w(path_, nullptr);
    ASSERT_TRUE(log.shown.isEmpty()) << log.texts().join(u'|').toStdString();

    // The related table lacks it.
    w.SSTab1->setCurrentIndex(2);
    ASSERT_EQ(log.shown.size(), 1);
    EXPECT_EQ(log.shown[0].text.split(u'\n').first(), QStringLiteral("关键字段“单号”不在表 lines.csv 中"));

    // A main table that lacks it.
    w.SSTab1->setCurrentIndex(0);
    log.shown.clear();
    choose(w.cmbTable, "lines.csv");
    ASSERT_EQ(log.shown.size(), 1);
    EXPECT_EQ(log.shown[0].text, QStringLiteral("关键字段“单号”不在表 lines.csv 中"));
    EXPECT_EQ(log.shown[0].title, QStringLiteral("数据接口"));
    EXPECT_TRUE(w.cmbFieldKey->currentText().isEmpty());

    // A table that has it keeps it quietly.
    choose(w.cmbTable, "orders.csv");
    choose(w.cmbFieldKey, "单号");
    EXPECT_EQ(log.shown.size(), 1);

    // The folder of the same table changes to one whose table lacks it.
    {
        const ChosenFile file(folder_.file(QStringLiteral("other/orders.csv")));
        w.Command1->click();
    }
    EXPECT_EQ(w.cmbTable->currentText(), QStringLiteral("orders.csv"));
    ASSERT_EQ(log.shown.size(), 2);
    EXPECT_EQ(log.shown[1].text, QStringLiteral("关键字段“单号”不在表 orders.csv 中"));
    EXPECT_TRUE(w.cmbFieldKey->currentText().isEmpty());
    EXPECT_EQ(Get_File_Setting(path_, QStringLiteral("FieldKey")), QString());
}

// The third step on a source not chosen yet asks for it in words, in place
// of an error about a file named "": a database, the folder of a type whose
// tables are files of a folder, or the main table.
TEST_F(frmDataWindow, TheThirdStepAsksForTheDatabaseOrTheMainTableNotChosenYet) {
    struct Case {
        const char* connect;
        const char* dbName;
        const char* table;
        const char* asked;
    };
    const Case cases[] = {
        {"", "", "", "请先在“第一步：选择数据”中选择数据库"},
        {"Excel 8.0;", "", "orders", "请先在“第一步：选择数据”中选择数据库"},
        {"Text;", "", "", "请先在“第一步：选择数据”中选择数据库所在的文件夹"},
        {"Text;", "File.Path\\data\\", "", "请先在“第一步：选择数据”中选择主表"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        source(c.connect, c.dbName, c.table, "");
        MessageLog log;
        frmData w(path_, nullptr);
        w.SSTab1->setCurrentIndex(2);
        ASSERT_EQ(log.shown.size(), 1) << log.texts().join(u'|').toStdString();
        EXPECT_EQ(log.shown[0].text, QString::fromUtf8(c.asked));
        EXPECT_EQ(log.shown[0].title, QStringLiteral("数据接口"));
        EXPECT_EQ(w.txtSum->text(), QStringLiteral("0"));
        EXPECT_EQ(w.txtFirst->text(), QString());
        EXPECT_EQ(w.txtEnd->text(), QString());
        for (QPushButton* b : {w.OKButton, w.Command2, w.Command3})
            EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    }
}

// A database path the type cannot read is said in words at the third step,
// not as the engine's error number: a folder kept when the type is changed
// to one whose database is a file, a file for a type that reads a folder,
// and a path where nothing is.
TEST_F(frmDataWindow, TheThirdStepSaysWhatIsWrongWithTheDatabasePath) {
    const QString data = QDir::toNativeSeparators(folder_.file(QStringLiteral("data/")));
    struct Case {
        const char* connect;
        const char* dbName;
        QString said;
    };
    const Case cases[] = {
        {"Access", "File.Path\\data\\",
         QStringLiteral("数据类型为“Access”时，数据库是一个文件，而“%1”是一个文件夹。\n"
                        "请在“第一步：选择数据”中选择数据库文件，或者选择与它相符的数据类型。")
             .arg(data)},
        {"Text;", "File.Path\\data\\orders.csv",
         QStringLiteral("数据类型为“Text;”时，数据库是数据表文件所在的文件夹，而“%1”是一个文件。\n"
                        "请在“第一步：选择数据”中选择文件夹，或者选择与它相符的数据类型。")
             .arg(data + QStringLiteral("orders.csv"))},
        {"Excel 8.0;", "File.Path\\data\\gone.xls",
         QStringLiteral("找不到数据库“%1”。\n请在“第一步：选择数据”中重新选择数据库。")
             .arg(data + QStringLiteral("gone.xls"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connect);
        source(c.connect, c.dbName, "orders.csv", "客户");
        MessageLog log;
        frmData w(path_, nullptr);
        EXPECT_TRUE(log.shown.isEmpty()) << log.texts().join(u'|').toStdString();
        w.SSTab1->setCurrentIndex(2);
        ASSERT_EQ(log.shown.size(), 1) << log.texts().join(u'|').toStdString();
        EXPECT_EQ(log.shown[0].text, c.said);
        EXPECT_EQ(log.shown[0].title, QStringLiteral("数据接口"));
        EXPECT_EQ(w.txtSum->text(), QStringLiteral("0"));
        for (QPushButton* b : {w.OKButton, w.Command2, w.Command3})
            EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    }

    // As a user meets it: the type switched to Access, the folder kept.
    source("Text;", "File.Path\\data\\", "orders.csv", "客户");
    MessageLog log;
    frmData w(path_, nullptr);
    choose(w.cmbConnect, "Access");
    w.SSTab1->setCurrentIndex(2);
    ASSERT_EQ(log.shown.size(), 1) << log.texts().join(u'|').toStdString();
    EXPECT_EQ(log.shown[0].text, cases[0].said);
    // Back to the type that reads the folder: its rows.
    w.SSTab1->setCurrentIndex(0);
    choose(w.cmbConnect, "Text;");
    w.SSTab1->setCurrentIndex(2);
    EXPECT_EQ(w.txtSum->text(), QStringLiteral("3"));
    EXPECT_EQ(log.shown.size(), 1);
}

// A template another program holds: the window cannot read its source or
// its mapping, says so in the one wording within one wait, and does not
// open; it stores nothing, also when it is closed after the file is let go.
TEST_F(frmDataWindow, OnAHeldTemplateItSaysSoAndNeitherOpensNorStores) {
    map("客户", "orders.csv", "客户");
    const int busy = Set_Busy_Timeout(50);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(busy); });
    const auto settings = [&] {
        QStringList values;
        for (const char* key : {"DefaultType", "Connect", "DBName", "Table", "Table1", "FieldKey"})
            values << QString::fromLatin1(key) + u'=' + Get_File_Setting(path_, QString::fromLatin1(key));
        return values;
    };
    const QStringList before = settings();
    MessageLog log;
    std::optional<OtherConnection> other(std::in_place, path_, OtherConnection::Hold::Exclusive);
    auto w = std::make_unique<frmData>(path_, nullptr);
    EXPECT_FALSE(w->Loaded());
    EXPECT_EQ(w->exec(), QDialog::Rejected);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(log.texts(), QStringList{QStringLiteral("文件正被其它程序使用，请稍后再试")});
    other.reset();
    w->reject();
    w.reset();
    EXPECT_EQ(settings(), before);
    EXPECT_EQ(mappings(), QStringList{QStringLiteral("客户|orders.csv|客户")});
    EXPECT_EQ(log.shown.size(), 1);

    // Once it is let go the window reads what is stored.
    frmData again(path_, nullptr);
    EXPECT_TRUE(again.Loaded());
    EXPECT_EQ(again.cmbConnect->currentText(), QStringLiteral("Text;"));
    EXPECT_EQ(again.cmbTable->currentText(), QStringLiteral("orders.csv"));
    EXPECT_EQ(again.TDBGrid2->model()->rowCount(), 1);
    EXPECT_EQ(log.shown.size(), 1);
}

TEST_F(frmDataWindow, OnADamagedTemplateItSaysSoAndDoesNotOpen) {
    // The mapping table's page zeroed: its read is refused as damage, which
    // no upgrade mends.
    qint64 page = 0;
    {
        auto db = Database::open(path_, true);
        page = db->scalar(QStringLiteral("select rootpage from sqlite_master where name = 'Item_Field'")).toLong();
    }
    ASSERT_GT(page, 1);
    {
        QFile f(path_);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek((page - 1) * 4096);
        f.write(QByteArray(4096, '\0'));
    }
    MessageLog log;
    frmData w(path_, nullptr);
    EXPECT_FALSE(w.Loaded());
    EXPECT_EQ(w.exec(), QDialog::Rejected);
    EXPECT_EQ(log.texts(), QStringList{File_Damaged_Text()});
}

// The source is stored the moment it is chosen, as the mapping is: a window
// that goes without closing (as a killed program leaves it) is followed by
// one that opens on the same source and prints from it.
TEST_F(frmDataWindow, TheSourceIsStoredWhenChosenSoThatAKilledWindowComesBackWithIt) {
    for (const char* key : {"Connect", "DBName", "Table", "Table1", "FieldKey"})
        TemplateFixture(path_).setting(QString::fromLatin1(key), QString());
    MessageLog log;
    QString dbName;
    {
        auto w = std::make_unique<frmData>(path_, nullptr);
        choose(w->cmbConnect, "Text;");
        {
            const ChosenFile file(folder_.file(QStringLiteral("data/orders.csv")));
            w->Command1->click();
        }
        dbName = w->txtDBName->text();
        EXPECT_EQ(Get_File_Setting(path_, QStringLiteral("DBName")), dbName);
        choose(w->cmbTable, "orders.csv");
        EXPECT_EQ(Get_File_Setting(path_, QStringLiteral("Table")), QStringLiteral("orders.csv"));
        choose(w->cmbFieldKey, "客户");
        choose(w->cmbTable1, "lines.csv");
        w->SSTab1->setCurrentIndex(1);
        bar(*w, 0);
        choose(w->cmbItemName, "客户");
        choose(w->cmbFieldName, "客户");
        bar(*w, 0);
        // Gone without its close.
    }
    EXPECT_EQ(Get_File_Setting(path_, QStringLiteral("DefaultType")), QStringLiteral("0"));
    EXPECT_EQ(Get_File_Setting(path_, QStringLiteral("Connect")), QStringLiteral("Text;"));
    EXPECT_EQ(Get_File_Setting(path_, QStringLiteral("DBName")), dbName);
    EXPECT_EQ(Get_File_Setting(path_, QStringLiteral("Table")), QStringLiteral("orders.csv"));
    EXPECT_EQ(Get_File_Setting(path_, QStringLiteral("FieldKey")), QStringLiteral("客户"));
    EXPECT_EQ(Get_File_Setting(path_, QStringLiteral("Table1")), QStringLiteral("lines.csv"));
    EXPECT_EQ(mappings(), QStringList{QStringLiteral("客户|orders.csv|客户")});

    frmData again(path_, nullptr);
    EXPECT_EQ(again.cmbConnect->currentText(), QStringLiteral("Text;"));
    EXPECT_EQ(again.txtDBName->text(), dbName);
    EXPECT_EQ(again.cmbTable->currentText(), QStringLiteral("orders.csv"));
    EXPECT_EQ(again.cmbFieldKey->currentText(), QStringLiteral("客户"));
    EXPECT_EQ(again.cmbTable1->currentText(), QStringLiteral("lines.csv"));
    again.SSTab1->setCurrentIndex(2);
    EXPECT_EQ(again.txtSum->text(), QStringLiteral("3"));
    EXPECT_TRUE(again.Command3->isEnabled());
    EXPECT_TRUE(log.shown.isEmpty()) << log.texts().join(u'|').toStdString();
}

// A choice made while another program writes to the template is told in the
// one wording for it, and stored with the next choice once it is let go.
TEST_F(frmDataWindow, AChoiceTheHeldTemplateRefusesIsToldAndStoredWithTheNext) {
    const int busy = Set_Busy_Timeout(50);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(busy); });
    MessageLog log;
    frmData w(path_, nullptr);
    {
        const OtherConnection other(path_, OtherConnection::Hold::Immediate);
        choose(w.cmbTable, "lines.csv");
    }
    EXPECT_EQ(log.texts(), QStringList{QStringLiteral("文件正被其它程序使用，请稍后再试")});
    EXPECT_EQ(Get_File_Setting(path_, QStringLiteral("Table")), QStringLiteral("orders.csv"));
    choose(w.cmbFieldKey, "数量");
    EXPECT_EQ(Get_File_Setting(path_, QStringLiteral("Table")), QStringLiteral("lines.csv"));
    EXPECT_EQ(Get_File_Setting(path_, QStringLiteral("FieldKey")), QStringLiteral("数量"));
    EXPECT_EQ(log.shown.size(), 1);
}

// ------------------------------------------------------------ what a run says

namespace {

// The progress bar as it stands, "value / maximum".
QString barText(const QProgressBar* pb) {
    return QStringLiteral("%1 / %2").arg(pb->value()).arg(pb->maximum());
}

} // namespace

// An import shows as done only the documents written, and says how many it
// wrote however it ends: refused by another program, stopped, or whole.
TEST_F(frmDataWindow, AnImportShowsAndSaysTheDocumentsItWrote) {
    source("Text;", "File.Path\\data\\", "orders.csv", "单号");
    map("客户", "orders.csv", "客户");
    const int busy = Set_Busy_Timeout(50);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(busy); });
    MessageLog log;
    frmData w(path_, nullptr);
    QStringList bars; // behind each message
    log.onShown = [&](const MsgBoxRequest&) { bars << barText(w.PB); };
    w.SSTab1->setCurrentIndex(2);
    ASSERT_TRUE(w.Command3->isEnabled());
    const auto documents = [&] {
        return TemplateFixture(path_).scalar(QStringLiteral("select count(*) from [TaoDa]")).toLong();
    };

    // Refused.
    {
        const OtherConnection other(path_, OtherConnection::Hold::Immediate);
        w.Command3->click();
    }
    EXPECT_EQ(log.texts(), QStringList({QStringLiteral("文件正被其它程序使用，请稍后再试"),
                                        QStringLiteral("已导入 0 份文档")}));
    EXPECT_EQ(bars, QStringList({"0 / 3", "0 / 3"}));
    EXPECT_EQ(documents(), 0);

    // Stopped once the first document is written (one document a commit).
    log.shown.clear();
    bars.clear();
    w.run().importGroups = {.rows = 1, .milliseconds = 3600 * 1000};
    const QMetaObject::Connection stop =
        QObject::connect(&w.run(), &ExternalDataRun::progressChanged, [&](int v) {
            if (v >= 1) w.CancelButton->click();
        });
    w.Command3->click();
    QObject::disconnect(stop);
    EXPECT_EQ(log.texts(), QStringList{QStringLiteral("已导入 1 份文档")});
    EXPECT_EQ(bars, QStringList{"1 / 3"});
    EXPECT_EQ(documents(), 1);

    // Whole: N1 is there already and kept.
    log.shown.clear();
    bars.clear();
    log.answers = {vbNo};
    w.Command3->click();
    EXPECT_EQ(log.texts(), QStringList({QStringLiteral("N1 文档已存在"), QStringLiteral("已导入 2 份文档")}));
    EXPECT_EQ(log.shown.value(1).title, QStringLiteral("导入数据"));
    EXPECT_EQ(bars.value(1), QStringLiteral("3 / 3"));
    EXPECT_EQ(documents(), 3);
    EXPECT_TRUE(w.PB->isHidden());
}

// A print run stopped while the second bill waits for the spool queue shows
// the one bill printed, not the one it waited with, and says so.
TEST_F(frmDataWindow, AStoppedPrintRunShowsAndSaysTheCopiesPrinted) {
    map("客户", "orders.csv", "客户");
    MessageLog log;
    frmData w(path_, nullptr);
    QStringList bars;
    log.onShown = [&](const MsgBoxRequest&) { bars << barText(w.PB); };
    w.SSTab1->setCurrentIndex(2);
    QStringList printed;
    ExternalDataRun::Hooks hooks = quietRun(path_, printed, [&] {
        if (w.lblStatus->text().startsWith(QStringLiteral("等待打印队列"))) w.CancelButton->click();
        return true;
    });
    // The queue is full once the first bill is in it.
    hooks.jobCount = [&] { return int32_t(printed.size()); };
    w.run().setHooks(hooks);
    w.OKButton->click();
    EXPECT_EQ(printed, QStringList{QStringLiteral("甲")});
    EXPECT_EQ(log.texts(), QStringList{QStringLiteral("已打印 1 份")});
    EXPECT_EQ(log.shown.value(0).title, QStringLiteral("打印"));
    EXPECT_EQ(bars, QStringList{"1 / 3"});
    EXPECT_TRUE(w.OKButton->isEnabled());

    // A run that comes to its end says nothing.
    log.shown.clear();
    w.run().setHooks(quietRun(path_, printed));
    w.OKButton->click();
    EXPECT_EQ(printed.size(), 4);
    EXPECT_TRUE(log.shown.isEmpty()) << log.texts().join(u'|').toStdString();
}

// ------------------------------------------------------------ the open dialog

// The open dialog of 数据库 lists each connect type's patterns once.
TEST_F(frmDataWindow, TheOpenDialogShowsEachPatternOnce) {
    const std::pair<const char*, const char*> cases[] = {
        {"Access", "*.mdb"},
        {"Text;", "*.txt *.csv *.tab *.asc"},
        {"Lotus wk1;", "*.wk1 *.wks"},
        {"Paradox 3.x ;", "*.DB"},
    };
    MessageLog log;
    frmData w(path_, nullptr);
    for (const auto& [connect, label] : cases) {
        SCOPED_TRACE(connect);
        choose(w.cmbConnect, connect);
        QStringList labels;
        QString title;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            title = dialog->windowTitle();
            if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
                for (int i = 0; i < types->count(); ++i)
                    labels << types->itemText(i);
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        w.Command1->click();
        EXPECT_EQ(title, QStringLiteral("选择数据库"));
        EXPECT_EQ(labels, QStringList{QString::fromUtf8(label)});
    }
    EXPECT_TRUE(log.shown.isEmpty());
}
