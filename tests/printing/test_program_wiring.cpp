// The program's wiring as main() makes it: every command of the table that
// does something has a handler, and templates open in the designer's windows.

#include "designer/DesignCanvas.h"
#include "printing/ProgramWiring.h"
#include "shell/frmMain.h"
#include "shell/TemplateWindowFactory.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"
#include "template_window/frmDocument.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace jh {
namespace {

class ProgramWiring : public ::testing::Test {
protected:
    // Points user-scope INI settings at the temporary folder, runs as SYSTEM, and empties both
    // template factories while keeping the ones they replace for TearDown.
    void SetUp() override {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        App().CurOperator = QStringLiteral("SYSTEM");
        previousWindows = Set_Template_Window_Factory({});
        previousCanvas = Set_Template_Canvas_Factory({});
    }
    // Puts the saved factories back in the reverse order of SetUp and drops the settings database,
    // so the next test opens its own.
    void TearDown() override {
        Set_Template_Canvas_Factory(previousCanvas);
        Set_Template_Window_Factory(previousWindows);
        App().SettingsDB.reset();
    }

    QTemporaryDir settingsDir;
    test::ProgramFolder folder;
    test::MessageLog messages;
    TemplateWindowFactory previousWindows;
    TemplateCanvasFactory previousCanvas;
};

TEST_F(ProgramWiring, EveryCommandThatDoesSomethingHasAHandler) {
    frmMain main;
    // The table starts with unhandled commands, so the final check cannot pass unless
    // Register_Program_Commands does something.
    ASSERT_FALSE(main.Commands().Unhandled_Commands().isEmpty());
    Register_Program_Commands(main);
    // Comparing against an empty list makes a failure print the command names that are still
    // unhandled.
    EXPECT_EQ(main.Commands().Unhandled_Commands(), QStringList());
}

TEST_F(ProgramWiring, TemplatesOpenInTemplateWindowsWithTheDesignersCanvas) {
    // Replaces the empty factories from SetUp; TearDown restores the previous ones.
    Install_Program_Windows();
    const QString path = folder.newTemplate(QStringLiteral("票据.ftd"));
    {
        frmMain main;
        Register_Program_Commands(main);
        main.MDIForm_Load();
        main.FileOpen(path);
        auto* window = dynamic_cast<frmDocument*>(main.ActiveForm());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->FileName(), path);
        EXPECT_NE(dynamic_cast<DesignCanvas*>(&window->Canvas()), nullptr);
        for (QMdiSubWindow* sub : main.mdiArea()->subWindowList())
            delete sub;
    }
    EXPECT_TRUE(messages.shown.isEmpty());
}

} // namespace
} // namespace jh
