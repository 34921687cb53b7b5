#include "printing/ExternalDataSource.h"
#include "printing/frmData.h"

#include "core/Settings.h"
#include "platform/reader/ReaderProcess.h"
#include "support/ChildProcesses.h"
#include "support/MessageLog.h"
#include "support/odbc/FaultStrays.h"
#include "support/OdbcConfig.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

using namespace jh;
using jh::test::MessageLog;
using jh::test::OdbcConfig;
using jh::test::ProgramFolder;
using jh::test::TemplateFixture;

namespace {

class ExternalOdbcSource : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = folder_.newTemplate(QStringLiteral("bill.ftd"));
        // A looping driver is given up sooner than usual (after seconds of
        // the reader's processor time: a busy machine changes nothing).
        Reader_Limits().stallMilliseconds = 4000;
    }
    void TearDown() override { Reader_Limits() = saved_; }

    // How many connections the driver of faults was asked for.
    qsizetype connects() const { return OdbcConfig::read(odbc_.connectLog()).count('\n'); }
    // How many times it was loaded.
    qsizetype loads() const { return OdbcConfig::read(odbc_.loadMarks()).count('\n'); }

    ProgramFolder folder_;
    QString path_;
    OdbcConfig odbc_;
    ReaderLimits saved_ = Reader_Limits();
};

} // namespace

TEST_F(ExternalOdbcSource, TheTableListLeavesOutTheEnginesTablesInAnyLetterCase) {
    ExternalDataModel model(path_);
    model.choice.connect = QStringLiteral("ODBC;DRIVER=JhFault;DATABASE=faults");
    const QStringList expected{"orders", "crash", "hang",       "spin",
                               "swell",  "error", "crash-open", "hang-open"};
    // Engine "1 - UseODBC", and a connect text of its own with the other.
    for (const bool odbc : {true, false}) {
        model.choice.odbc = odbc;
        EXPECT_EQ(model.Load_Table_List().join(u' '), expected.join(u' ')) << odbc;
    }
}

// A source whose tables cannot be listed has said why: the window does not
// open it again for the main table's fields, and keeps the stored key (it
// cannot tell whether the table has it), also after it is closed.
TEST_F(ExternalOdbcSource, ASourceWhoseTablesCannotBeListedIsNotOpenedAgainAndKeepsItsKey) {
    TemplateFixture t(path_);
    t.setting(QStringLiteral("DefaultType"), QStringLiteral("1"));
    t.setting(QStringLiteral("Connect"), QStringLiteral("ODBC;DRIVER=JhFault;DATABASE=refuse"));
    t.setting(QStringLiteral("Table"), QStringLiteral("orders"));
    t.setting(QStringLiteral("FieldKey"), QStringLiteral("No"));
    {
        MessageLog log;
        frmData w(path_, nullptr);
        ASSERT_EQ(log.shown.size(), 1);
        EXPECT_EQ(connects(), 1);
        EXPECT_EQ(w.cmbFieldKey->currentText(), QStringLiteral("No"));
        w.reject();
    }
    EXPECT_EQ(Get_File_Setting(path_, QStringLiteral("FieldKey")), QStringLiteral("No"));

    // Another source is opened as ever, and its fields read.
    ExternalDataModel model(path_);
    model.choice.odbc = true;
    model.choice.connect = QStringLiteral("ODBC;DRIVER=JhFault;DATABASE=faults");
    model.choice.table = QStringLiteral("orders");
    EXPECT_EQ(model.Open_Main_Table().join(u' '), QStringLiteral("No Customer PrintCount"));
}

// Templates of hostile or failing ODBC settings, opened in 数据接口: one
// message each, nothing loaded, and the window goes on.
TEST_F(ExternalOdbcSource, TheDataWindowSaysOnceWhatIsWrongWithAnOdbcSource) {
    struct Case {
        QString connect;
        const char* table;
        QString title;
        int loads; // of the driver of faults
    } cases[] = {
        // The driver manager would read a second DRIVER= naming a library.
        {QStringLiteral("ODBC;DRIVER=SQLite3;DATABASE=/tmp/x.db") + QChar(0x013B) +
             QStringLiteral("DRIVER=") + OdbcConfig::faultDriver(),
         "orders", QStringLiteral("错误号：3151"), 0},
        {QStringLiteral("ODBC;DRIVER=ſQLite3;DATABASE=/tmp/x.db"), "orders", QStringLiteral("错误号：3151"),
         0},
        // A server that never answers the connect (named as such), and a
        // driver that crashes reading the stored main table's fields.
        {QStringLiteral("ODBC;DRIVER=JhFault;DATABASE=hang"), "orders", QStringLiteral("错误号：3234"), 1},
        {QStringLiteral("ODBC;DRIVER=JhFault;DATABASE=faults"), "crash-open", QStringLiteral("错误号：3343"),
         2},
    };
    Reader_Limits().serverSeconds = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connect.toStdString());
        TemplateFixture t(path_);
        t.setting(QStringLiteral("DefaultType"), QStringLiteral("1"));
        t.setting(QStringLiteral("Connect"), c.connect);
        t.setting(QStringLiteral("Table"), QString::fromLatin1(c.table));
        const qsizetype loadsBefore = loads();
        MessageLog log;
        frmData w(path_, nullptr);
        ASSERT_EQ(log.shown.size(), 1);
        EXPECT_EQ(log.shown[0].title, c.title);
        EXPECT_EQ(w.cmbConnect->currentText(), c.connect);
        EXPECT_EQ(loads() - loadsBefore, c.loads);
    }
}

// A server that keeps 数据接口 waiting as it opens: after a second the wait
// shows, counted in seconds, with 停止; 停止 ends it with no message, the
// reader and what its driver started end, and the window goes on.
TEST_F(ExternalOdbcSource, AWaitOnTheServerShowsAndStopEndsIt) {
    TemplateFixture t(path_);
    t.setting(QStringLiteral("DefaultType"), QStringLiteral("1"));
    t.setting(QStringLiteral("Connect"), QStringLiteral("ODBC;DRIVER=JhFault;SERVER=fork;DATABASE=hang"));
    t.setting(QStringLiteral("DBName"), QStringLiteral("hang"));
    t.setting(QStringLiteral("Table"), QStringLiteral("orders"));
    test::FaultStrays strays(odbc_);
    QString label;
    bool stopped = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        strays.take();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QProgressDialog*>(top);
            if (stopped || !d || !d->isVisible() || !d->labelText().contains(QStringLiteral("已等")))
                continue;
            label = d->labelText();
            QPushButton* stop = d->findChild<QPushButton*>();
            ASSERT_NE(stop, nullptr);
            EXPECT_EQ(stop->text(), QStringLiteral("停止"));
            stopped = true;
            stop->click();
        }
    });
    poll.start();
    MessageLog log;
    frmData w(path_, nullptr);
    poll.stop();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(label.startsWith(QStringLiteral("正在读取“hang”：等待数据库服务器回答，已等 ")))
        << label.toStdString();
    EXPECT_TRUE(log.shown.isEmpty());
    EXPECT_EQ(w.cmbConnect->currentText(), QStringLiteral("ODBC;DRIVER=JhFault;SERVER=fork;DATABASE=hang"));
    EXPECT_EQ(strays.held(), 2);
    EXPECT_EQ(strays.runningAfter(10000), 0);
    test::Expect_No_Children();
    w.reject();
}
