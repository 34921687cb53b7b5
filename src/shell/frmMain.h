#pragma once

#include "shell/CommandTable.h"
#include "shell/ShengJi.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <memory>

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSettings;
class QSplitter;
class QStatusBar;
class QTabWidget;

namespace jh {

class ActiveBar;
class BarTool;
class BarWidgets;
class KeyForwarder;
class ModelListView;
class TemplateTree;
class TemplateWindowLink;
class ViewCommands;
class WebPane;
class frmOptions;

// The placement store of the main window: the per-user settings of the
// program titled "笺衡", group "Settings" (keys MainLeft, MainTop, MainWidth
// and MainHeight, in twips, as decimal texts).
std::unique_ptr<QSettings> Placement_Settings();

// The start-up document: the whole command line with every double quote
// removed, else the global setting "启动文档" with its path macros expanded;
// empty when neither names an existing file.
QString Startup_Document(const QStringList& arguments);

// The program's main window: the bar with its menus and toolbars, the left
// pane with the template library and the chat page, the status bar and the
// template windows inside. Made once after the login; the program ends when
// it closes.
class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // The load sequence: placement, caption, settings database, status bar,
    // recent files, tool lists, view settings, library lists and the
    // start-up document (arguments: the command line after the program).
    void MDIForm_Load(const QStringList& arguments = {});

    // --- services other windows use -------------------------------------
    ActiveBar* ActiveBar1() const { return bar_.get(); }
    BarWidgets* barWidgets() const { return barWidgets_.get(); }
    // The active template window, nullptr when there is none.
    TemplateWindowLink* ActiveForm() const;
    bool HasActiveForm() const { return ActiveForm() != nullptr; }
    void Menu_Check(const QString& state);
    // Carries out the command of a key (CommandTable.h).
    void Tool_Click(const QString& S);
    // The command handlers. The shell registers its own when the window is
    // made; the folders above it register theirs through this (see
    // Register_Command) before the window is loaded.
    CommandDispatcher& Commands() { return *dispatcher_; }
    // Refills the frequently used list.
    void ModelList();
    // Opens a template file in a new template window, after its password
    // when it has one; a file already open brings its window to the front.
    // The window is made by the factory of TemplateWindowFactory.h.
    void FileOpen(const QString& S);
    // The open dialog "打开": opens the chosen template and records it in the
    // recent files; a template that cannot be read is reported.
    void Open_FileDlg();
    // A new template, copied from the reference template, in a new window.
    void New_File();
    // Brings a template up to the current table structure (ShengJi.h); with
    // MSG a success offers to open it.
    UpgradeEnd ShengJi(const QString& sFN, bool MSG);
    // Copies the active window's template to a new file and points the
    // window at it.
    void SaveAs_File(const QString& oldPath);
    // Records an opened path in the recent-file list.
    void Save_RecentFile(const QString& path);
    // Template windows opened in this run; never decreases.
    qint32 lDocumentCount = 0;

    QMdiArea* mdiArea() const { return mdiArea_; }
    QTabWidget* vsTab1() const { return vsTab1_; }
    QStatusBar* sbStatusBar() const { return sbStatusBar_; }
    // Status bar panels by key ("UserName", "MSG") or position from 1.
    QLabel* statusPanel(const QString& key) const;
    QLabel* statusPanel(int index) const;
    TemplateTree* TreeView1() const { return treeView1_; }
    ModelListView* ListView1() const { return listView1_; }
    WebPane* wbChat() const { return wbChat_; }
    QMenu* pop1() const { return pop1_; }
    QMenu* Pop2() const { return pop2_; }
    // The options dialog, made at its first use and kept for the run.
    frmOptions* Options_Dialog();

    // A job the built-in PDF printer wrote says where it went in the status
    // bar ("已写入 PDF 文件：" and the file), whichever print wrote it and
    // whether or not its count was stored: nothing else shows that it ended
    // in a file rather than on paper. An empty name changes nothing.
    void Show_Printed_File(const QString& pdfFile);

    // --- the bar's events and the left pane ------------------------------
    void ActiveBar1_ToolClick(BarTool* tool);
    void ActiveBar1_ComboChange(BarTool* tool);
    void ActiveBar1_TextCommit(BarTool* tool);
    void vsTab1_Switch(int tab);

signals:
    // The window has unloaded: the program ends.
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildWindow();
    void buildLeftPane();
    void buildStatusBar();
    void buildPopupMenus();
    void readPlacement();
    void writePlacement();
    void Load_RecentFiles();
    void Form_Unload();
    // FileOpen with its errors passed on (a file that is no template, one
    // that cannot be read).
    void Open_Template_File(const QString& S);
    // The save dialog of New and Save As and what follows it: the overwrite
    // question, the refusal of an open file and the copy of the reference
    // template. The new file's path, or empty when the command ends.
    QString Prepare_New_Template(const QString& title);
    // The open template window showing the file at path, nullptr if none.
    QMdiSubWindow* Template_Window_For(const QString& path) const;
    // Adds window n's tool to the window list.
    void Add_Window_Tool(qint32 n, const QString& caption);

    // The shell's own commands (frmMain_Commands.cpp and
    // frmMain_FileCommands.cpp), registered with the dispatcher when the
    // window is made.
    void Register_Shell_Commands();
    void File_Options_Click();
    void File_Exit_Click();
    void File_File_Click(const QString& key);
    void File_Save();
    void File_SaveAll();
    void Window_List_Click(const QString& key);
    void Help_mHelp_Click();
    void Help_About_Click();
    void Help_Tutorial_Click();
    void File_system_Click();
    // Commands on the active template window; the dispatcher's handler
    // passes them over while there is none.
    void File_Print(TemplateWindowLink& window);
    void File_Print1(TemplateWindowLink& window);
    void File_PageSetup(TemplateWindowLink& window);
    void File_PW_Click(TemplateWindowLink& window);
    void File_CYGS_Click(TemplateWindowLink& window);
    // The file maintenance commands (frmMain_Maintenance.cpp).
    void Register_Maintenance_Commands();
    // The background picture commands (frmMain_PictureCommands.cpp).
    void Register_Picture_Commands();
    void pic_Back_Click(TemplateWindowLink& window);
    void pic_Tool_Click(TemplateWindowLink& window);
    void pic_Turn_Click(TemplateWindowLink& window, int quarterTurns);
    // The page shown in the page tool, as a remark and in file names.
    QString Current_Page() const;
    // The document the print commands print: the current row of the list
    // while the documents tab shows, else -1.
    static qint32 Document_To_Print(TemplateWindowLink& window);

    // The last text of the page tool that names a page: put back when a
    // typed page is refused.
    QString pageShown_ = QStringLiteral("0");
    std::unique_ptr<ActiveBar> bar_;
    // Mirrors the bar, so it is destroyed before it (members go in reverse
    // order).
    std::unique_ptr<BarWidgets> barWidgets_;
    std::unique_ptr<CommandDispatcher> dispatcher_;
    std::unique_ptr<ViewCommands> view_;
    KeyForwarder* keyForwarder_ = nullptr;

    QSplitter* splitter_ = nullptr;
    QTabWidget* vsTab1_ = nullptr;
    TemplateTree* treeView1_ = nullptr;
    ModelListView* listView1_ = nullptr;
    WebPane* wbChat_ = nullptr;
    QMdiArea* mdiArea_ = nullptr;
    QStatusBar* sbStatusBar_ = nullptr;
    QList<QLabel*> panels_;
    QMenu* pop1_ = nullptr;
    QMenu* pop2_ = nullptr;
    QPointer<frmOptions> options_;
    bool unloaded_ = false;
};

// The help document that 帮助 (F1) opens: "help.html" in the program folder.
QString Help_Document_Path();

} // namespace jh
