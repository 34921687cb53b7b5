#include "shell/frmMain.h"

#include "core/AppState.h"
#include "core/FileInUse.h"
#include "core/Helpers.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "platform/base/Text.h"
#include "platform/base/Units.h"
#include "platform/base/Variant.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/jet/JetFile.h"
#include "platform/widgets/ActiveBar.h"
#include "platform/widgets/BarWidgets.h"
#include "platform/widgets/ChildLinks.h"
#include "shell/frmMain_ActiveForm.h"
#include "shell/frmMain_Bands.h"
#include "shell/frmMain_View.h"
#include "shell/frmOption.h"
#include "shell/InputPW.h"
#include "shell/KeyHandler.h"
#include "shell/MenuCheck.h"
#include "shell/ModelListView.h"
#include "shell/PageNumber.h"
#include "shell/RecentFiles.h"
#include "shell/TemplateTree.h"
#include "shell/TemplateWindowFactory.h"
#include "shell/WebPane.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>

#include <algorithm>
#include <limits>
#include <optional>

namespace jh {

namespace {

// The developer named in the status bar.
constexpr char kDeveloper[] = "笺衡软件";

constexpr int kLeftPaneTwips = 2520;
constexpr double kDefaultWidthTwips = 12000;
constexpr double kDefaultHeightTwips = 6840;

int toPixels(const QWidget* w, double twips) {
    return Twips_To_Pixels(twips, w->logicalDpiX());
}
double toTwips(const QWidget* w, int pixels) {
    return Device_To_Twips(pixels, w->logicalDpiX());
}

// Shows the recent files on the tools File_File1 .. File_File5.
class RecentFileTools : public RecentFileSlots {
public:
    explicit RecentFileTools(ActiveBar& bar) : bar_(bar) {}
    void showSlot(int i, const QString& caption) override {
        if (BarTool* t = bar_.tool(QStringLiteral("File_File%1").arg(i))) {
            t->setVisible(true);
            t->setCaption(caption);
        }
    }
    void hideSlot(int i) override {
        if (BarTool* t = bar_.tool(QStringLiteral("File_File%1").arg(i))) t->setVisible(false);
    }

private:
    ActiveBar& bar_;
};

} // namespace

std::unique_ptr<QSettings> Placement_Settings() {
    auto settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                QStringLiteral("笺衡"), QStringLiteral("笺衡"));
    settings->beginGroup(QStringLiteral("Settings"));
    return settings;
}

QString Startup_Document(const QStringList& arguments) {
    QString document = arguments.join(u' ');
    document.remove(u'"');
    if (document.isEmpty()) {
        try {
            document = Expand_Path_Macros(Get_Setting(QStringLiteral("启动文档")), QString());
        } catch (const DbError&) {
            document.clear();
        }
    }
    if (document.isEmpty() || !QFileInfo(document).isFile()) return QString();
    return document;
}

frmMain::frmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    Use_Icon_Theme();
    bar_ = std::make_unique<ActiveBar>();
    Build_Main_Bar(*bar_);
    buildWindow();

    dispatcher_ = std::make_unique<CommandDispatcher>([this] { return lDocumentCount; },
                                                      [this] { bar_->RecalcLayout(); });

    ViewPanes panes;
    panes.showLeftPane = [this](bool on) { vsTab1_->setVisible(on); };
    panes.showStatusBar = [this](bool on) { sbStatusBar_->setVisible(on); };
    panes.activeForm = [this] { return ActiveForm(); };
    panes.menuCheck = [this](const QString& state) { Menu_Check(state); };
    view_ = std::make_unique<ViewCommands>(*bar_, std::move(panes));
    Register_Shell_Commands();

    connect(bar_.get(), &ActiveBar::ToolClick, this, &frmMain::ActiveBar1_ToolClick);
    connect(bar_.get(), &ActiveBar::ComboChange, this, &frmMain::ActiveBar1_ComboChange);
    connect(bar_.get(), &ActiveBar::TextCommit, this, &frmMain::ActiveBar1_TextCommit);
    connect(bar_.get(), &ActiveBar::toolChanged, this, [this](BarTool* tool) {
        if (tool->key() == QLatin1String("Page_Page") && Typed_Page_Number(tool->text()))
            pageShown_ = tool->text();
    });
}

frmMain::~frmMain() {
    // The panes' key forwarder and the slots of this window must not be
    // reached while the base class deletes the panes, after the bar is gone.
    Cut_Links_From_Children(*this);
}

void frmMain::buildWindow() {
    barWidgets_ = std::make_unique<BarWidgets>(*bar_, *this, Main_Bar_Row_Breaks());

    mdiArea_ = new QMdiArea(this);
    mdiArea_->setBackground(QBrush(QColor(128, 128, 128)));
    mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    buildLeftPane();

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->addWidget(vsTab1_);
    splitter_->addWidget(mdiArea_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setChildrenCollapsible(false);
    // The pane is as wide as the layout says, or as its three tabs need.
    const int paneWidth = std::max(toPixels(this, kLeftPaneTwips), vsTab1_->minimumSizeHint().width());
    splitter_->setSizes({paneWidth, 1000});
    setCentralWidget(splitter_);

    buildStatusBar();
    buildPopupMenus();
}

void frmMain::buildLeftPane() {
    vsTab1_ = new QTabWidget(this);
    vsTab1_->setObjectName(QStringLiteral("vsTab1"));
    vsTab1_->setUsesScrollButtons(false);
    treeView1_ = new TemplateTree(vsTab1_);
    listView1_ = new ModelListView(vsTab1_);
    wbChat_ = new WebPane(vsTab1_);
    vsTab1_->addTab(treeView1_, QStringLiteral("模板1"));
    vsTab1_->addTab(listView1_, QStringLiteral("模板2"));
    vsTab1_->addTab(wbChat_, QStringLiteral("聊天室"));
    connect(vsTab1_, &QTabWidget::currentChanged, this, &frmMain::vsTab1_Switch);

    connect(treeView1_, &TemplateTree::openRequested, this, &frmMain::FileOpen);
    connect(listView1_, &ModelListView::openRequested, this, &frmMain::FileOpen);

    // The pane's keys go to the shortcut handler; Delete keeps its meaning
    // in the lists.
    keyForwarder_ = new KeyForwarder(
        *bar_, [] { return false; }, this);
    keyForwarder_->watch(treeView1_);
    keyForwarder_->watch(listView1_);
    keyForwarder_->watch(vsTab1_);
    keyForwarder_->watch(vsTab1_->tabBar());
}

void frmMain::buildStatusBar() {
    sbStatusBar_ = new QStatusBar(this);
    sbStatusBar_->setSizeGripEnabled(true);
    const QString texts[] = {QStringLiteral("软件开发商："), QString(),
                             QStringLiteral("用户名称："),   QString(),
                             QStringLiteral("消息："),       QString()};
    const char* keys[] = {"", "", "", "UserName", "", "MSG"};
    for (int i = 0; i < 6; ++i) {
        auto* panel = new QLabel(texts[i], sbStatusBar_);
        panel->setObjectName(QString::fromLatin1(keys[i]));
        panel->setTextFormat(Qt::PlainText);
        panel->setContentsMargins(4, 0, 4, 0);
        sbStatusBar_->addWidget(panel, i == 5 ? 1 : 0);
        panels_ << panel;
    }
    setStatusBar(sbStatusBar_);
}

void frmMain::buildPopupMenus() {
    struct Entry {
        const char* name;
        const char* caption;
        const char* icon;
        bool separatorBefore;
        bool hidden;
    };
    const auto build = [this](const QString& title, std::initializer_list<Entry> entries) {
        auto* menu = new QMenu(title, this);
        for (const Entry& e : entries) {
            if (e.separatorBefore) menu->addSeparator();
            QAction* a =
                menu->addAction(QIcon::fromTheme(QString::fromLatin1(e.icon)), QString::fromUtf8(e.caption));
            a->setObjectName(QString::fromUtf8(e.name));
            a->setVisible(!e.hidden);
        }
        return menu;
    };
    pop1_ = build(QStringLiteral("常用格式"), {
                                                  {"vyqOpen", "打开", "document-open", false, false},
                                                  {"vyqChong", "重命名", "edit-rename", true, false},
                                                  {"vyqDelModel", "删除", "edit-delete", true, false},
                                                  {"vyqDOC", "设为启动文档", "go-home", true, false},
                                                  {"vyqRefresh", "刷新", "view-refresh", false, true},
                                              });
    pop2_ = build(QStringLiteral("模板列表"), {
                                                  {"新建类别", "新建类别", "folder-new", false, false},
                                                  {"删除类别", "删除类别", "edit-delete", false, false},
                                                  {"导入文件", "导入文件", "document-import", true, false},
                                                  {"打开文件", "打开文件", "document-open", false, false},
                                                  {"移除文件", "移除文件", "list-remove", false, false},
                                                  {"重命名", "重命名", "edit-rename", true, false},
                                                  {"刷新", "刷新", "view-refresh", true, false},
                                              });
    connect(pop1_, &QMenu::triggered, this, [this](QAction* a) { listView1_->pop1_Click(a->objectName()); });
    connect(pop2_, &QMenu::triggered, this, [this](QAction* a) { treeView1_->Pop2_Click(a->objectName()); });
    connect(listView1_, &ModelListView::pop1Requested, this,
            [this](const QPoint& pos) { pop1_->popup(pos); });
    connect(treeView1_, &TemplateTree::pop2Requested, this,
            [this](const QMap<QString, bool>& enabled, const QPoint& pos) {
                for (QAction* a : pop2_->actions())
                    if (!a->isSeparator()) a->setEnabled(enabled.value(a->objectName(), true));
                pop2_->popup(pos);
            });
}

// ---------------------------------------------------------------------------
// Load

void frmMain::MDIForm_Load(const QStringList& arguments) {
    readPlacement();
    setWindowTitle(App().AppTitle.isEmpty() ? QApplication::applicationDisplayName() : App().AppTitle);
    vsTab1_->setCurrentIndex(0);

    try {
        App().SettingsDB = std::shared_ptr<Database>(Database::open(App().SettingsDBFile));
    } catch (const DbError&) {
        App().SettingsDB.reset();
    }

    move(0, 0);
    barWidgets_->setBarFont(QFont(QStringLiteral("宋体"), 9));
    statusPanel(2)->setText(QString::fromUtf8(kDeveloper));
    statusPanel(QStringLiteral("UserName"))->setText(App().AppUserName);
    setWindowIcon(QApplication::windowIcon());

    Load_RecentFiles();
    Load_ToolLists(*bar_, QFontDatabase::families());
    view_->Load_ViewInfo();

    bar_->RecalcLayout();
    bar_->Refresh();

    ModelList();
    treeView1_->Load_TreeList();

    const QString document = Startup_Document(arguments);
    if (!document.isEmpty()) FileOpen(document);
}

void frmMain::readPlacement() {
    const std::unique_ptr<QSettings> settings = Placement_Settings();
    const auto read = [&settings](const char* key, double fallback, bool& ok) {
        const QVariant stored = settings->value(QString::fromLatin1(key));
        if (!stored.isValid()) {
            ok = true;
            return fallback;
        }
        return stored.toString().trimmed().toDouble(&ok);
    };
    bool okL = false, okT = false, okW = false, okH = false;
    const double left = read("MainLeft", 0, okL);
    const double top = read("MainTop", 0, okT);
    const double width = read("MainWidth", kDefaultWidthTwips, okW);
    const double height = read("MainHeight", kDefaultHeightTwips, okH);
    // A key that is no number keeps the window's own size for that side.
    QRect r = geometry();
    if (okL) r.moveLeft(toPixels(this, left));
    if (okT) r.moveTop(toPixels(this, top));
    if (okW && width > 0) r.setWidth(toPixels(this, width));
    if (okH && height > 0) r.setHeight(toPixels(this, height));
    setGeometry(r);
}

void frmMain::writePlacement() {
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    const std::unique_ptr<QSettings> settings = Placement_Settings();
    settings->setValue(QStringLiteral("MainLeft"), QString::number(qRound(toTwips(this, r.left()))));
    settings->setValue(QStringLiteral("MainTop"), QString::number(qRound(toTwips(this, r.top()))));
    settings->setValue(QStringLiteral("MainWidth"), QString::number(qRound(toTwips(this, r.width()))));
    settings->setValue(QStringLiteral("MainHeight"), QString::number(qRound(toTwips(this, r.height()))));
    settings->sync();
}

void frmMain::Load_RecentFiles() {
    RecentFileTools tools(*bar_);
    jh::Load_RecentFiles(tools);
}

void frmMain::Save_RecentFile(const QString& path) {
    RecentFileTools tools(*bar_);
    jh::Save_RecentFile(path, tools);
}

void frmMain::ModelList() {
    listView1_->ModelList();
}

void frmMain::FileOpen(const QString& S) {
    // Every caller but the open dialog goes on without a word when the file
    // cannot be read; the open dialog reports it. A file another program
    // holds is told to every caller alike: nothing is wrong with it, and the
    // same opening (a recent file, the library) works once it is let go. So
    // is a damaged one, with the command that mends it: no other opening
    // would tell the user.
    try {
        Open_Template_File(S);
    } catch (const DbError& e) {
        if (Is_File_Busy_Error(e))
            Report_File_Busy();
        else if (Is_File_Damaged_Error(e))
            Report_File_Damaged(QStringLiteral("打开文件失败"));
    } catch (const std::exception&) {
    }
}

void frmMain::Open_Template_File(const QString& S) {
    if (!QFileInfo(S).isFile()) {
        Msg_Box(S + QStringLiteral("\r文件不存在！"), vbOKOnly, QStringLiteral("笺衡"));
        return;
    }
    // A template of an older version's format is an older structure.
    if (Is_Jet_File(S)) {
        ShengJi(S, true);
        return;
    }
    // A template copied from a read-only medium must be writable once open.
    QFile::setPermissions(S, QFile::permissions(S) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);

    // The password comes before the already-open test: a window showing the
    // file is only brought up for someone who knows it. A template without
    // the table of its settings has an older structure: it is upgraded
    // first, and asked for its password when it is opened again.
    QString password;
    try {
        password = Get_File_Setting(S, QStringLiteral("PassWord"));
    } catch (const DbError& e) {
        if (!Is_Missing_Structure_Error(e)) throw;
        ShengJi(S, true);
        return;
    }
    if (!password.trimmed().isEmpty()) {
        InputPW prompt(this);
        prompt.FileName = S;
        prompt.exec();
        if (!prompt.OK) return;
    }

    if (QMdiSubWindow* open = Template_Window_For(S)) {
        mdiArea_->setActiveSubWindow(open);
        open->raise();
        return;
    }

    const TemplateWindowFactory& factory = Template_Window_Factory();
    if (!factory.create) return;

    ++lDocumentCount;
    const qint32 n = lDocumentCount;
    const QString caption = Template_Window_Caption(n, S);
    TemplateWindowLink* link = factory.create(*this, S, caption);
    if (!link) return;
    QPointer<QWidget> window = dynamic_cast<QWidget*>(link);

    Add_Window_Tool(n, caption);

    if (factory.bind) factory.bind(*link);
    // Binding may have closed the window (an old file goes to the upgrade).
    if (window && !window->isHidden()) {
        auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget());
        if (sub && !sub->isHidden()) {
            mdiArea_->setActiveSubWindow(sub);
            sub->raise();
        }
    }

    Save_RecentFile(S);
}

QMdiSubWindow* frmMain::Template_Window_For(const QString& path) const {
    // The same file under another spelling of its path is the same file:
    // links and relative paths are resolved before comparing.
    const QString wanted = Same_File_Key(path);
    for (QMdiSubWindow* sub : mdiArea_->subWindowList()) {
        QWidget* w = sub->widget();
        if (!w || !dynamic_cast<TemplateWindowLink*>(w) || sub->isHidden() || w->isHidden()) continue;
        const QString shown = Path_From_Window_Caption(w->windowTitle());
        if (!shown.isEmpty() && Same_File_Key(shown) == wanted) return sub;
    }
    return nullptr;
}

void frmMain::Add_Window_Tool(qint32 n, const QString& caption) {
    BarBand* band = bar_->band(QStringLiteral("pWindows"));
    if (!band) return;
    ToolLook look;
    look.caption = Get_WindowCaption(caption);
    look.separatorBefore = true;
    BarTool* tool = band->addTool(30000 + n, Window_List_Key(n), look);
    if (!tool) return;
    tool->setStatusText(caption);
    tool->setCaption(look.caption);
    tool->setVisible(true);
    bar_->Refresh();
}

QLabel* frmMain::statusPanel(const QString& key) const {
    for (QLabel* p : panels_)
        if (p->objectName() == key) return p;
    return nullptr;
}

QLabel* frmMain::statusPanel(int index) const {
    return index >= 1 && index <= panels_.size() ? panels_[index - 1] : nullptr;
}

frmOptions* frmMain::Options_Dialog() {
    if (!options_) options_ = new frmOptions(this);
    return options_;
}

TemplateWindowLink* frmMain::ActiveForm() const {
    QMdiSubWindow* sub = mdiArea_->currentSubWindow();
    if (!sub) sub = mdiArea_->activeSubWindow();
    return sub ? dynamic_cast<TemplateWindowLink*>(sub->widget()) : nullptr;
}

void frmMain::Menu_Check(const QString& state) {
    jh::Menu_Check(*bar_, state, ActiveForm());
}

void frmMain::Tool_Click(const QString& S) {
    dispatcher_->Tool_Click(S);
}

// ---------------------------------------------------------------------------
// The bar's events

void frmMain::ActiveBar1_ToolClick(BarTool* tool) {
    Tool_Click(tool->key());
}

void frmMain::ActiveBar1_ComboChange(BarTool* tool) {
    const QString& key = tool->key();
    const auto is = [&key](const char* name) {
        return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    TemplateWindowLink* active = ActiveForm();
    if (is("Font_FontName") || is("Font_FontSize") || is("Font_Format")) {
        Tool_Click(key);
    } else if (is("Page_Page")) {
        if (active) {
            active->Picture_Info();
            active->Load_vyqC(static_cast<int>(Round_Half_Even(Val_Number(tool->text()))));
        }
    } else if (is("Font_ItemName")) {
        if (active) active->Read_Item_INFO(tool->text());
    } else if (is("Items_View")) {
        if (active) active->Items_View();
    }
}

void frmMain::ActiveBar1_TextCommit(BarTool* tool) {
    const QString& key = tool->key();
    const auto is = [&key](const char* name) {
        return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    TemplateWindowLink* active = ActiveForm();
    if (is("Font_FontName") || is("Font_FontSize") || is("Font_ItemKind")) {
        // A font, size or kind takes effect only when chosen from the list.
        if (!List_Contains(tool->list(), tool->text())) tool->setText(tool->statusText());
    } else if (is("Font_Format") || is("Font_Cols") || is("Font_XSW") || is("Font_BigRMB") ||
               is("Font_NumRMB") || is("Font_ItemValue")) {
        Tool_Click(key);
    } else if (is("Font_ItemName")) {
        if (active) active->Read_Item_INFO(tool->text());
    } else if (is("Page_Page")) {
        const std::optional<int> typed = Typed_Page_Number(tool->text());
        if (!typed) {
            // The list and the page shown stay as they were. An emptied box
            // (or one left without a page ever shown) chose nothing: it shows
            // the page again without a word.
            const bool empty = Trim_Spaces(tool->text()).isEmpty();
            tool->setText(pageShown_);
            if (empty) return;
            Report_Page_Refused();
            return;
        }
        const int page = *typed;
        bool listed = false;
        for (const QString& entry : tool->list())
            if (Val_Number(entry) == page) listed = true;
        if (!listed) tool->addItem(QString::number(page));
        if (active) {
            active->Picture_Info();
            active->Load_vyqC(page);
        }
    }
}

void frmMain::vsTab1_Switch(int tab) {
    if (tab != 2) return;
    wbChat_->navigate(Chat_Page_Url(Web_Service_Host(), Chat_Nickname()));
}

// ---------------------------------------------------------------------------
// Keys and events

void frmMain::keyPressEvent(QKeyEvent* event) {
    // A key no control took reaches the bar's own shortcuts, as it does
    // while the window itself has the focus. Keys of the panes that hand
    // their keys to the shortcut handler were offered there already (and
    // Delete deliberately not), so they are not offered again; Delete
    // reaches the bar only from the design canvas.
    const bool offered = KeyForwarder::Forwards_Keys(QApplication::focusWidget());
    if (!offered && event->key() != Qt::Key_Delete && bar_->OnKeyDown(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool frmMain::event(QEvent* event) {
    // The status bar's panels stay: tools' status texts are not shown over
    // them.
    if (event->type() == QEvent::StatusTip) return true;
    return QMainWindow::event(event);
}

void frmMain::closeEvent(QCloseEvent* event) {
    if (unloaded_) {
        event->accept();
        return;
    }
    // Each template window asks about its own unsaved changes and may refuse
    // to close; then the program goes on.
    mdiArea_->closeAllSubWindows();
    if (!mdiArea_->subWindowList().isEmpty()) {
        event->ignore();
        return;
    }
    Form_Unload();
    event->accept();
    emit unloaded();
}

void frmMain::Form_Unload() {
    unloaded_ = true;
    if (BarTool* view = bar_->tool(QStringLiteral("Items_View"))) {
        try {
            Save_Setting(QStringLiteral("初始项内容或名称"), view->text());
        } catch (const DbError&) {
        }
    }
    Write_Ini(App().OptionsIniFile, QStringLiteral("Edit"), QStringLiteral("Count"), QStringLiteral("0"));
    if (!isMinimized()) writePlacement();
}

} // namespace jh
