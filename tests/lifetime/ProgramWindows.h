#pragma once

#include "core/AppState.h"
#include "printing/ProgramWiring.h"
#include "shell/TemplateWindowFactory.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"
#include "template_window/TemplateCanvas.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace jh::test {

// The program's own windows for a test: its settings in a folder of the
// test's, signed in as SYSTEM, template windows with the designer's canvas
// as the program makes them, and message boxes answered by `messages`; the
// window factories are put back afterwards.
class ProgramWindows : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        App().CurOperator = QStringLiteral("SYSTEM");
        previousWindows_ = Set_Template_Window_Factory({});
        previousCanvas_ = Set_Template_Canvas_Factory({});
        Install_Program_Windows();
    }
    void TearDown() override {
        Set_Template_Canvas_Factory(previousCanvas_);
        Set_Template_Window_Factory(previousWindows_);
        App().SettingsDB.reset();
    }

    QTemporaryDir settingsDir;
    ProgramFolder folder;
    MessageLog messages;

private:
    TemplateWindowFactory previousWindows_;
    TemplateCanvasFactory previousCanvas_;
};

} // namespace jh::test
