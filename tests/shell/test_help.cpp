// 帮助 (F1): the program's own help document, beside the program, opened
// with the desktop's viewer.

#include "core/AppState.h"
#include "core/Paths.h"
#include "platform/dialogs/PrintDialog.h"
#include "platform/widgets/ActiveBar.h"
#include "shell/frmMain.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"

#include <QApplication>
#include <QFile>
#include <QMdiArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace jh {
namespace {

QString programFolderHelp() {
    return QStringLiteral(JH_PROGRAM_DIR "/help.html");
}

TEST(HelpDocument, TheBuildPutsItInTheProgramFolderCoveringEachSubject) {
    QFile file(programFolderHelp());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << programFolderHelp().toStdString();
    const QString html = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(html.startsWith(QStringLiteral("<!DOCTYPE html>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
    // Each subject a user looks for, with the words the program's menus and
    // the expression language use.
    const char* const subjects[] = {
        "制作模板", "字段定义", "套打坐标", "底图",          // making a template
        "自动项", "[单价]*[数量]", "RMB{", "Format{",       // items and expressions
        "壹仟贰佰叁拾肆元伍角陆分", "大写",                // capital numerals
        "F3", "F4", "F9", "F10", "F11", "F12", "Ctrl</kbd>+拖动", // the designer's keys
        "连续打印", "集群打印", "打印预览",                 // printing and runs
        "数据接口", "PrintCount", "ODBC",                  // external data
    };
    for (const char* subject : subjects)
        EXPECT_TRUE(html.contains(QString::fromUtf8(subject))) << subject;
}

class HelpCommand : public ::testing::Test {
protected:
    void SetUp() override { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path()); }
    void TearDown() override {
        Set_Desktop_Open_Handler(previous);
        App().SettingsDB.reset();
    }

    QTemporaryDir settingsDir;
    test::ProgramFolder folder;
    test::MessageLog messages;
    QStringList opened;
    DesktopOpenHandler previous = Set_Desktop_Open_Handler([this](const QString& path) {
        opened << path;
        return true;
    });
};

TEST_F(HelpCommand, F1OpensTheHelpDocumentOfTheProgramFolder) {
    ASSERT_TRUE(QFile::copy(programFolderHelp(), Get_App_Path() + QStringLiteral("help.html")));
    EXPECT_EQ(Help_Document_Path(), Get_App_Path() + QStringLiteral("help.html"));
    frmMain main;
    main.MDIForm_Load();
    main.show();
    QApplication::setActiveWindow(&main);
    main.mdiArea()->setFocus();
    QTest::keyClick(main.mdiArea(), Qt::Key_F1);
    EXPECT_EQ(opened, QStringList{Help_Document_Path()});
    EXPECT_TRUE(messages.shown.isEmpty());
}

} // namespace
} // namespace jh
