/*
 * Registers the designer's toolbar commands with the main window's dispatcher. Every handler looks
 * up the active template window's design canvas each time it runs, and does nothing when there is
 * none. Style and format keys go straight to the canvas editor. The colour command also updates
 * the colour button and the check marks of the sixteen colour tools. Copy, cut, paste, delete and
 * select all act only while the canvas tab is shown. The find dialog is created on first use and
 * then reused; it reaches the canvas model through callbacks that look up the active canvas again
 * on each call.
 */
#include "designer/DesignerCommands.h"

#include "core/AppState.h"
#include "core/Settings.h"
#include "designer/DesignCanvas.h"
#include "designer/frmF4.h"
#include "designer/frmFind.h"
#include "platform/base/Variant.h"
#include "platform/widgets/ActiveBar.h"
#include "shell/frmMain.h"
#include "shell/frmOption.h"
#include "template_window/frmDocument.h"

#include <QPointer>
#include <QTabWidget>

#include <memory>

namespace jh {

namespace {

// The canvas of the active template window; nullptr without one.
DesignCanvas* activeCanvas(frmMain& main) {
    // Either cast gives null when the active form is not a template window or its canvas is not a
    // DesignCanvas, so every caller must check the result.
    auto* window = dynamic_cast<frmDocument*>(main.ActiveForm());
    return window ? dynamic_cast<DesignCanvas*>(&window->Canvas()) : nullptr;
}

// The same, only while the window shows its canvas tab.
DesignCanvas* shownCanvas(frmMain& main) {
    auto* window = dynamic_cast<frmDocument*>(main.ActiveForm());
    // Commands that act on the visible selection use this stricter lookup, so they are ignored
    // while another tab of the window is shown.
    if (!window || window->CurrTab() != frmDocument::TabCanvas) return nullptr;
    return dynamic_cast<DesignCanvas*>(&window->Canvas());
}

// Gives null when the main window has no toolbar; every caller checks the result before using it.
BarTool* toolOf(frmMain& main, const QString& key) {
    return main.ActiveBar1() ? main.ActiveBar1()->tool(key) : nullptr;
}

// The colour button shows the colour chosen, with its number as status.
void showColour(frmMain& main, const QString& key) {
    BarTool* colour = toolOf(main, QStringLiteral("C_Color"));
    BarTool* chosen = toolOf(main, key);
    if (!colour || !chosen) return;
    colour->setIcon(chosen->icon());
    colour->setCaption(QString());
    // The status text is the colour's number without the key's prefix: for key "C_07", mid(2)
    // gives "07" and toInt gives 7, so the status reads " 7".
    colour->setStatusText(QStringLiteral(" ") + QString::number(key.mid(2).toInt()));
    colour->setIcon(chosen->icon());
}

} // namespace

void Register_Designer_Commands(frmMain& main) {
    CommandDispatcher& commands = main.Commands();
    // The handlers capture main by reference, so they are valid only while main lives.
    const auto style = [&main](const QString& key) {
        if (DesignCanvas* canvas = activeCanvas(main)) canvas->Editor().Style_Command(key);
    };
    for (const char* key :
         {"Font_FontName", "Font_FontSize",  "Font_Bold",  "Font_Italic",  "Font_Underline", "Font_PrintLine",
          "Font_Left",     "Font_Center",    "Font_Right", "Font_Justify", "Font_Top",       "Font_Middle",
          "Font_Button",   "Font_Format",    "Font_Cols",  "Font_XSW",     "Font_BigRMB",    "Font_NumRMB",
          "Font_ItemKind", "Font_ItemValue", "Item_Lock",  "Font_Lock"})
        commands.Register_Command(QString::fromUtf8(key), style);

    // Only "C_00" is registered here. For a key such as "C_05", the loop checks tool C_05 and
    // unchecks C_00 to C_15 apart from it, then the key is applied as a style like the others.
    commands.Register_Command(QStringLiteral("C_00"), [&main, style](const QString& key) {
        showColour(main, key);
        for (int i = 0; i <= 15; ++i)
            if (BarTool* t = toolOf(main, QStringLiteral("C_%1").arg(i, 2, 10, QLatin1Char('0'))))
                t->setChecked(i == key.mid(2).toInt());
        style(key);
    });
    // The tool toggles its own check mark, and App().InsertItemMode follows the mark's new state.
    commands.Register_Command(QStringLiteral("Item_Item"), [&main](const QString&) {
        BarTool* tool = toolOf(main, QStringLiteral("Item_Item"));
        if (!tool) return;
        tool->setChecked(!tool->checked());
        App().InsertItemMode = tool->checked();
    });
    // ChangeItemInfo runs first, then the name is applied to the selection, and finally the item
    // now named in the tool is read back with Read_Item_INFO.
    commands.Register_Command(QStringLiteral("Font_ItemName"), [&main](const QString& key) {
        DesignCanvas* canvas = activeCanvas(main);
        if (!canvas) return;
        canvas->ChangeItemInfo();
        canvas->Editor().Style_Command(key);
        canvas->Read_Item_INFO(canvas->Tools().text(key));
    });

    for (const char* key :
         {"Format_AlignLeft", "Format_AlignTop", "Format_AlignRight", "Format_AlignBottom",
          "Format_AlignCenter", "Format_AlignMiddle", "Format_宽度相同", "Format_高度相同", "Format_宽高都同",
          "Format_水平间距相同", "Format_水平间距递增", "Format_水平间距递减", "Format_无水平间距",
          "Format_垂直间距相同", "Format_垂直间距递增", "Format_垂直间距递减", "Format_无垂直间距"})
        commands.Register_Command(QString::fromUtf8(key), [&main](const QString& k) {
            if (DesignCanvas* canvas = activeCanvas(main)) canvas->Editor().Format_Command(k);
        });

    // Copy and cut share this handler. After copying, the Paste tool is enabled. For Edit_Cut
    // (compared case-insensitively), AllEdit_Del is then clicked, so a cut is a copy followed by a
    // delete of the selection.
    const auto copy = [&main](const QString& key) {
        DesignCanvas* canvas = shownCanvas(main);
        if (!canvas) return;
        canvas->Editor().Copy_Selection(key);
        if (BarTool* paste = toolOf(main, QStringLiteral("Paste_Paste"))) paste->setEnabled(true);
        if (key.compare(QLatin1String("Edit_Cut"), Qt::CaseInsensitive) == 0)
            main.Tool_Click(QStringLiteral("AllEdit_Del"));
    };
    commands.Register_Command(QStringLiteral("Edit_Copy"), copy);
    commands.Register_Command(QStringLiteral("Edit_Cut"), copy);
    commands.Register_Command(QStringLiteral("Paste_Paste"), [&main](const QString&) {
        DesignCanvas* canvas = shownCanvas(main);
        if (!canvas) return;
        // Until the user ticks "以后不再提示", every paste asks for the
        // placement first; confirmed or cancelled, the paste goes on.
        if (Val_Number(
                Read_Ini(App().OptionsIniFile, QStringLiteral("ItemCopyInfo"), QStringLiteral("MSG"))) == 0) {
            // The options dialog opens on its second tab and runs modally; its result is ignored
            // and the paste follows either way.
            frmOptions* options = main.Options_Dialog();
            options->SSTab1()->setCurrentIndex(1);
            options->exec();
        }
        canvas->Editor().Paste_All();
    });
    commands.Register_Command(QStringLiteral("AllEdit_Del"), [&main](const QString&) {
        if (DesignCanvas* canvas = shownCanvas(main)) canvas->Editor().Delete_Selection();
    });
    commands.Register_Command(QStringLiteral("AllEdit_Select"), [&main](const QString&) {
        if (DesignCanvas* canvas = shownCanvas(main)) canvas->Editor().Select_All();
    });

    commands.Register_Command(QStringLiteral("Edit_F4"), [&main](const QString&) {
        auto* window = dynamic_cast<frmDocument*>(main.ActiveForm());
        DesignCanvas* canvas = activeCanvas(main);
        // Properties are edited only when exactly one box is selected, and it is the one given by
        // CurrID.
        if (!window || !canvas || canvas->iSelected() != 1) return;
        canvas->Edit_Properties(canvas->CurrID());
    });

    // The find-and-replace dialog outlives its "关闭", keeping its entries.
    auto findDialog = std::make_shared<QPointer<frmFind>>();
    commands.Register_Command(QStringLiteral("AllEdit_Find"), [&main, findDialog](const QString& key) {
        auto* window = dynamic_cast<frmDocument*>(main.ActiveForm());
        DesignCanvas* canvas = activeCanvas(main);
        if (!window || !canvas) return;
        // The callbacks capture main rather than a canvas, so a dialog kept across windows always
        // works on whichever template window is active when it acts.
        if (!*findDialog) {
            *findDialog = new frmFind(
                [&main]() -> CanvasModel* {
                    DesignCanvas* c = activeCanvas(main);
                    return c ? &c->Model() : nullptr;
                },
                [&main] {
                    if (DesignCanvas* c = activeCanvas(main)) c->Item_Definitions_Changed();
                },
                &main);
        }
        frmFind& dialog = **findDialog;
        if (BarTool* tool = toolOf(main, key)) dialog.setWindowIcon(tool->icon());
        // The scope is switched to Selected only when boxes are selected; otherwise the dialog
        // keeps the scope it had.
        if (canvas->iSelected() > 0) dialog.setScope(FindReplaceRequest::Selected);
        dialog.exec();
        // After the dialog closes, the window is brought back to its canvas tab.
        window->setCurrTab(frmDocument::TabCanvas);
    });
}

} // namespace jh
