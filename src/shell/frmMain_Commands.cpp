// The commands the main window carries out itself, and their registration.

#include "platform/dialogs/MessageBox.h"
#include "platform/widgets/ActiveBar.h"
#include "shell/frmMain.h"
#include "shell/frmMain_ActiveForm.h"
#include "shell/frmMain_View.h"
#include "shell/frmOption.h"
#include "shell/frmOrder.h"
#include "shell/SetPW.h"
#include "shell/TemplateLibrary.h"
#include "shell/TemplateWindowFactory.h"
#include "shell/WindowArrange.h"

#include <QMdiArea>

namespace jh {

// Adapts member functions to CommandHandler, which receives the tool key, and registers each one
// with dispatcher_ under a tool key.
void frmMain::Register_Shell_Commands() {
    CommandDispatcher& commands = *dispatcher_;
    const auto add = [&commands](const QString& key, CommandHandler handler) {
        commands.Register_Command(key, std::move(handler));
    };
    // A command of the whole window.
    const auto run = [this](void (frmMain::*command)()) {
        // The key is ignored; the member runs on the whole window.
        return [this, command](const QString&) { (this->*command)(); };
    };
    // A command on the active template window, passed over without one.
    const auto onActive = [this](void (frmMain::*command)(TemplateWindowLink&)) {
        return [this, command](const QString&) {
            // Without an active template window the command does nothing.
            if (TemplateWindowLink* window = ActiveForm()) (this->*command)(*window);
        };
    };
    const auto arrange = [this](WindowArrangement how) {
        return [this, how](const QString&) { Arrange_Windows(*mdiArea_, how); };
    };

    // The view commands know their tools by name; the table matched the key
    // in any letter case.
    for (const CommandEntry& e : Command_Table())
        for (const QString& key : e.keys)
            if (ViewCommands::Handles(key)) add(key, [this](const QString& k) { view_->Run(k); });

    add(QStringLiteral("File_Open"), run(&frmMain::Open_FileDlg));
    add(QStringLiteral("File_New"), run(&frmMain::New_File));
    // The handler keeps the key because File_File_Click opens the caption of the tool that fired.
    add(QStringLiteral("File_File1"), [this](const QString& key) { File_File_Click(key); });
    add(QStringLiteral("File_Save"), run(&frmMain::File_Save));
    add(QStringLiteral("File_SaveAll"), run(&frmMain::File_SaveAll));
    // The active window's current file is the source of the copy.
    add(QStringLiteral("File_SaveAs"), [this](const QString&) {
        if (TemplateWindowLink* window = ActiveForm()) SaveAs_File(window->FileName());
    });
    add(QStringLiteral("File_Options"), run(&frmMain::File_Options_Click));
    add(QStringLiteral("File_Exit"), run(&frmMain::File_Exit_Click));
    add(QStringLiteral("File_PW"), onActive(&frmMain::File_PW_Click));
    add(QStringLiteral("File_system"), run(&frmMain::File_system_Click));
    add(QStringLiteral("File_CYGS"), onActive(&frmMain::File_CYGS_Click));
    Register_Picture_Commands();
    Register_Maintenance_Commands();

    add(QStringLiteral("File_PageSetup"), onActive(&frmMain::File_PageSetup));
    add(QStringLiteral("File_Print"), onActive(&frmMain::File_Print));
    add(QStringLiteral("File_Print1"), onActive(&frmMain::File_Print1));

    add(QStringLiteral("Windows_层叠"), arrange(WindowArrangement::Cascade));
    add(QStringLiteral("Windows_横向平铺"), arrange(WindowArrangement::TileHorizontal));
    add(QStringLiteral("Windows_纵向平铺"), arrange(WindowArrangement::TileVertical));
    add(QStringLiteral("Windows_排列图标"), arrange(WindowArrangement::ArrangeIcons));
    // Window_List_Click finds the tool by the key it receives, in the pWindows band.
    add(Window_List_Key(1), [this](const QString& key) { Window_List_Click(key); });

    add(QStringLiteral("Help_mHelp"), run(&frmMain::Help_mHelp_Click));
    add(QStringLiteral("Help_About"), run(&frmMain::Help_About_Click));
    add(QStringLiteral("Help_演示教程"), run(&frmMain::Help_Tutorial_Click));
}

void frmMain::File_Options_Click() {
    // Shown modally; the command returns only after the dialog closes.
    Options_Dialog()->exec();
}

void frmMain::File_Exit_Click() {
    close();
}

void frmMain::File_File_Click(const QString& key) {
    // The tool's caption is used as the path to open; an unknown key does nothing.
    if (BarTool* t = bar_->tool(key)) FileOpen(t->caption());
}

void frmMain::File_PW_Click(TemplateWindowLink& window) {
    SetPW dialog(this);
    dialog.FileName = window.FileName();
    dialog.exec();
}

void frmMain::File_system_Click() {
    // The rights check reports a refusal itself.
    Show_User_Rights(this);
}

void frmMain::File_CYGS_Click(TemplateWindowLink& window) {
    const QString path = window.FileName();
    // NotListable returns without any message. Added refreshes the list through ModelList before
    // reporting success.
    switch (TemplateLibrary().Add_Frequently_Used(path)) {
    case FrequentAddResult::NotListable:
        return;
    case FrequentAddResult::AlreadyListed:
        Msg_Box(path + QStringLiteral("\n该文件已是常用格式"), vbOKOnly | vbCritical,
                QStringLiteral("设为常用格式不成功"));
        return;
    case FrequentAddResult::Added:
        ModelList();
        Msg_Box(path, vbOKOnly, QStringLiteral("设为常用格式成功"));
        return;
    }
}

} // namespace jh
