// 数据接口 (File_PrintData): the external-data window on the active template
// window, with its document list.

#include "printing/ExternalDataCommands.h"
#include "printing/frmData.h"

#include "core/AppState.h"
#include "platform/db/Database.h"
#include "shell/frmMain.h"
#include "support/MessageLog.h"
#include "support/OtherConnection.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"
#include "template_window/frmDocument.h"
#include "template_window/OpenWindow.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace jh;
using namespace jh::test;

namespace {

class PrintDataCommand : public ::testing::Test {
protected:
    void SetUp() override {
        App().CurOperator = QStringLiteral("SYSTEM");
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        previousWindows = Set_Template_Window_Factory(Document_Window_Factory());
        main = std::make_unique<frmMain>();
        Register_External_Data_Commands(*main);
        main->MDIForm_Load();
        main->show();
    }
    void TearDown() override {
        for (QMdiSubWindow* sub : main->mdiArea()->subWindowList())
            delete sub;
        main.reset();
        Set_Template_Window_Factory(previousWindows);
        App().SettingsDB.reset();
    }

    ProgramFolder folder;
    TemplateFixture fixture{folder.newTemplate(QStringLiteral("票据.ftd"))};
    MessageLog messages;
    QTemporaryDir settingsDir;
    TemplateWindowFactory previousWindows;
    std::unique_ptr<frmMain> main;
};

} // namespace

TEST_F(PrintDataCommand, OpensTheWindowOnTheActiveTemplateAndItsDocumentList) {
    EXPECT_FALSE(main->Commands().Unhandled_Commands().contains(QStringLiteral("File_PrintData")));
    int shown = 0;
    QString shownFile;
    // Closes the window as soon as it is shown, however many events come
    // before its own loop starts.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* w = qobject_cast<frmData*>(QApplication::activeModalWidget())) {
            ++shown;
            shownFile = w->model().templatePath();
            w->reject();
        }
    });
    closer.start();
    // Without a template window there is nothing to open it on.
    main->Tool_Click(QStringLiteral("File_PrintData"));
    EXPECT_EQ(shown, 0);

    main->FileOpen(fixture.path());
    ASSERT_NE(main->ActiveForm(), nullptr);
    main->Tool_Click(QStringLiteral("File_PrintData"));
    closer.stop();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(shownFile, fixture.path());
    // Closing the window keeps the source settings in the template.
    EXPECT_EQ(
        fixture.scalar(QStringLiteral("select [KeyValue] from [ini] where [KeyName] = 'Connect'")).toText(),
        QStringLiteral("Access"));
}

// On a template another program holds, the command says so in the one
// wording and no window opens; what the template stores stays as it was
// once the file is let go.
TEST_F(PrintDataCommand, OnAHeldTemplateSaysSoAndOpensNoWindow) {
    fixture.setting(QStringLiteral("Connect"), QStringLiteral("Excel 8.0;"));
    fixture.setting(QStringLiteral("DBName"), QStringLiteral("File.Path\\orders.xls"));
    const auto stored = [&] {
        return fixture
            .scalar(QStringLiteral("select group_concat([KeyName] || '=' || [KeyValue], '|') from [ini]"))
            .toText();
    };
    const QString before = stored();
    ASSERT_TRUE(before.contains(QStringLiteral("Connect=Excel 8.0;"))) << before.toStdString();
    main->FileOpen(fixture.path());
    ASSERT_NE(main->ActiveForm(), nullptr);
    const int busy = Set_Busy_Timeout(50);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(busy); });
    int shown = 0;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* w = qobject_cast<frmData*>(QApplication::activeModalWidget())) {
            ++shown;
            w->reject();
        }
    });
    closer.start();
    {
        const OtherConnection other(fixture.path(), OtherConnection::Hold::Exclusive);
        main->Tool_Click(QStringLiteral("File_PrintData"));
    }
    closer.stop();
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("文件正被其它程序使用，请稍后再试")});
    EXPECT_EQ(stored(), before);
}
