#include "template_window/frmDocument.h"

#include "core/AppState.h"
#include "core/FileInUse.h"
#include "core/GoupData.h"
#include "core/GridStyle.h"
#include "core/Helpers.h"
#include "core/Paths.h"
#include "core/vyqOperate.h"
#include "output/TemplateStore.h"
#include "platform/base/Units.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/sheet/SheetView.h"
#include "platform/widgets/ActiveBar.h"
#include "platform/widgets/ChildLinks.h"
#include "platform/widgets/RecordsetModel.h"
#include "shell/frmMain.h"
#include "shell/OpenError.h"
#include "shell/ShengJi.h"
#include "shell/TemplateWindowFactory.h"
#include "shell/WebPane.h"
#include "template_window/DataControl.h"
#include "template_window/DataLibraries.h"
#include "template_window/ValueGrid.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace jh {

namespace {

QString documentsSql() {
    return Documents_Source();
}

QString itemsSql() {
    return Items_Source();
}

// The file is read-only to this program (its permissions, an immutable file,
// a read-only file system, a folder where no journal can be made). A file
// another program holds is not among them: it is told in the one wording of
// a held file, since it opens once it is let go.
bool Is_Unwritable_File_Error(int number) {
    return number == 3027 || number == kCannotOpenFile;
}

} // namespace

frmDocument::frmDocument(frmMain* main, QWidget* parent) : QWidget(parent), main_(main) {
    buildWindow();
    Form_Load();
}

frmDocument::~frmDocument() {
    // The item strip's key filter reads the strip's lists; the widgets go
    // after this object's members, and must not reach it meanwhile.
    Cut_Links_From_Children(*this);
    if (Active_Document_List() == this) Set_Active_Document_List(nullptr);
    // The grids let go of the recordsets before the data sources drop them.
    if (model1) model1->setRecordset(nullptr);
    if (model2) model2->setRecordset(nullptr);
    if (model4) model4->setRecordset(nullptr);
    if (vyqOperate1) vyqOperate1->setRecordSet(nullptr);
    if (vyqOperate2) vyqOperate2->setRecordSet(nullptr);
}

int frmDocument::px(double twips) const {
    return Twips_To_Pixels(twips, logicalDpiX());
}

double frmDocument::twips(int pixels) const {
    return Device_To_Twips(pixels, logicalDpiX());
}

// ---------------------------------------------------------------------------
// Building and the load set-up

void frmDocument::buildWindow() {
    Data1 = new DataControl(this);
    Data2 = new DataControl(this);
    Data5 = new DataControl(this);
    // The print routine stores the print count of the current document: that
    // update has to reach the list's row change like a move does.
    Data5->setRepositionOnRowChanges(true);

    SSTab1 = new QTabWidget(this);
    const QStringList captions = QStringLiteral("字段定义|套打坐标|文档管理|留言板|统计报表").split(u'|');
    for (const QString& caption : captions) {
        auto* page = new QWidget;
        SSTab1->addTab(page, caption);
    }
    buildItemsTab(SSTab1->widget(TabItems));
    buildCanvasTab(SSTab1->widget(TabCanvas));
    buildDocumentsTab(SSTab1->widget(TabDocuments));

    wbMSG = new WebPane(SSTab1->widget(TabMessages));
    F1Book1 = new SheetView(SSTab1->widget(TabReport));
    lblQuery = new QLabel(SSTab1->widget(TabReport));
    lblQuery->setObjectName(QStringLiteral("lblQuery"));
    lblQuery->setStyleSheet(QStringLiteral("background: #fff3c4; color: #5a4500; padding: 3px;"));
    lblQuery->hide();
    // Rows 1 to 4, the title and header rows, head every printed page.
    F1Book1->sheet().setTitleRows(StatisticsReport::TitleRows);
    connect(F1Book1, &SheetView::columnWidthsChanged, this, &frmDocument::F1Book1_ColumnWidthsChanged);

    MenuA = new QMenu(this);
    MenuDelA = MenuA->addAction(QStringLiteral("全部删除"));
    connect(MenuDelA, &QAction::triggered, this, &frmDocument::Delete_All_Documents);

    connect(SSTab1, &QTabWidget::currentChanged, this, [this](int tab) { Load_Tab(tab, false); });
    connect(Data5, &DataControl::Reposition, this, &frmDocument::Data5_Reposition);
    connect(Data1, &DataControl::Reposition, this, &frmDocument::Data1_Reposition);
    connect(Data2, &DataControl::Reposition, this, &frmDocument::Data2_Reposition);
    connect(Data5, &DataControl::recordsetChanged, this, [this](Recordset* rs) {
        model4->setRecordset(rs);
        Show_Query_State();
    });
    // The count of a query's documents follows additions and deletes.
    connect(model4, &QAbstractItemModel::rowsInserted, this, &frmDocument::Show_Query_State);
    connect(model4, &QAbstractItemModel::rowsRemoved, this, &frmDocument::Show_Query_State);
    connect(model4, &QAbstractItemModel::modelReset, this, &frmDocument::Show_Query_State);
    connect(Data2, &DataControl::recordsetChanged, this, [this](Recordset* rs) { model2->setRecordset(rs); });
    connect(Data1, &DataControl::recordsetChanged, this, [this](Recordset* rs) {
        model1->setRecordset(rs);
        TDBGrid1_RowChange();
    });
    // Last: the canvas may reach for any part of the window.
    canvas_ = Make_Template_Canvas(*this, SSTab1->widget(TabCanvas));
}

void frmDocument::buildCanvasTab(QWidget* page) {
    // The design canvas lives here; the designer draws into it.
    pBack = new QWidget(page);
    pBack->setAutoFillBackground(true);
    QPalette pal = pBack->palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    pBack->setPalette(pal);
}

void frmDocument::buildDocumentsTab(QWidget* page) {
    for (int i = 0; i < 2; ++i)
        Frame3[size_t(i)] = new QGroupBox(page);
    Frame3[0]->setGeometry(px(60), px(60), px(3000), px(3000));
    Frame3[1]->setGeometry(px(3120), px(60), px(6000), px(3000));

    TDBGrid4 = new QTableView(Frame3[0]);
    TDBGrid4->setObjectName(QStringLiteral("TDBGrid4"));
    model4 = new RecordsetModel(this);
    model4->setReadOnly(true);
    model4->setColumns({{QStringLiteral("名称"), QStringLiteral("文档名称")},
                        {QStringLiteral("打印数量"), QStringLiteral("打印次数")}});
    Bind_Recordset_View(*TDBGrid4, *model4);
    TDBGrid4->verticalHeader()->hide();
    TDBGrid4->move(px(30), px(240));
    TDBGrid4->viewport()->installEventFilter(this);

    Picture2 = new QWidget(Frame3[0]);
    Picture2->resize(Picture2->width(), px(330));
    auto* nameLabel = new QLabel(QStringLiteral("文档名称："), Picture2);
    nameLabel->setGeometry(0, 0, px(1000), px(330));
    Text1 = new QLineEdit(Picture2);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->move(px(1000), 0);
    Text1->setEnabled(false);
    connect(Text1, &QLineEdit::textEdited, this, [this](const QString& text) {
        Recordset* rs = Data5->recordset();
        if (rs && rs->EditMode() != Recordset::EditNone) {
            try {
                rs->setValue(QStringLiteral("名称"), Variant(text));
            } catch (const DbError&) {
            }
        }
    });

    vyqOperate1 = new vyqOperate(Frame3[0]);
    vyqOperate1->resize(px(2400), px(375));
    connect(vyqOperate1, &vyqOperate::BeforeOperate, this, &frmDocument::vyqOperate1_BeforeOperate);
    connect(vyqOperate1, &vyqOperate::AfterOperate, this, &frmDocument::vyqOperate1_AfterOperate);
    connect(vyqOperate1, &vyqOperate::EditModeChange, this, &frmDocument::vyqOperate1_EditModeChange);
    connect(vyqOperate1, &vyqOperate::OperateFailed, this, &frmDocument::vyqOperate1_OperateFailed);
    connect(vyqOperate1, &vyqOperate::DeleteConfirmed, this, &frmDocument::vyqOperate1_DeleteConfirmed);
    cmdFind = new QToolButton(Frame3[0]);
    cmdFind->setText(QStringLiteral("查 询"));
    cmdFind->resize(px(800), px(375));
    cmdFind->setObjectName(QStringLiteral("cmdFind"));
    // Pressed while the list shows a query's documents.
    cmdFind->setCheckable(true);
    connect(cmdFind, &QToolButton::clicked, this, [this] { cmdFind_Click(); });

    auto* valueCaption = new QLabel(QStringLiteral("文档内容"), Frame3[1]);
    valueCaption->setGeometry(px(30), px(180), px(3000), px(240));
    TDBGrid1 = new ValueGrid(*this, Frame3[1]);
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    model1 = new ValueModel(*this, this);
    model1->setColumns({{QStringLiteral("DataType"), QStringLiteral("...")},
                        {QStringLiteral("TheName"), QStringLiteral("名称")},
                        {QStringLiteral("Content"), QStringLiteral("内容")}});
    Bind_Recordset_View(*TDBGrid1, *model1);
    TDBGrid1->verticalHeader()->hide();
    TDBGrid1->horizontalHeader()->setStretchLastSection(true);
    TDBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    TDBGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
    TDBGrid1->move(px(30), px(420));
    connect(model1, &RecordsetModel::currentRowChanged, this, [this](int) { TDBGrid1_RowChange(); });
    connect(TDBGrid1->selectionModel(), &QItemSelectionModel::currentColumnChanged, this,
            [this](const QModelIndex&, const QModelIndex&) { TDBGrid1_RowChange(); });

    // The overlay value editor, laid over the value cell of the current row.
    Text3 = new QLineEdit(Frame3[1]);
    Text3->setFrame(false);
    Text3->hide();
    buildOverlay();

    lblCaption1 = new QLabel(QStringLiteral("详细内容"), Frame3[1]);
    Text4 = new QPlainTextEdit(Frame3[1]);
    Text4->setObjectName(QStringLiteral("Text4"));
    Text4->resize(px(3000), px(900));
    lblCaption1->resize(px(3000), px(240));
    buildValueEditing();

    Frame2 = new QGroupBox(page);
    Frame2->resize(px(3000), px(705));
    pctBack = new QWidget(Frame2);
    pctBack->setGeometry(px(120), px(240), px(3000), px(375));
    pctFore = new QWidget(pctBack);
    pctFore->setGeometry(0, 0, px(345), px(375));
    auto* first = new QToolButton(pctFore);
    first->setGeometry(0, 0, px(345), px(345));
    first->setText(QStringLiteral("0"));
    first->hide();
    connect(first, &QToolButton::clicked, this, [this] { Print_Document_Page(0); });
    cmdPage << first;
    VScroll1 = new QScrollBar(Qt::Vertical, Frame2);
    VScroll1->setGeometry(0, px(240), px(195), px(345));
    VScroll1->hide();
    connect(VScroll1, &QScrollBar::valueChanged, this, &frmDocument::Scroll_Page_Strip);
}

void frmDocument::Form_Load() {
    // Each step stands alone: a failing one is skipped.
    vyqOperate1->setMode(1);
    vyqOperate2->setMode(1);
    SSTab1->move(0, 0);
    {
        const QSignalBlocker block(SSTab1);
        SSTab1->setCurrentIndex(TabDocuments);
    }
    Text3->hide();
    if (main_) {
        setWindowIcon(main_->windowIcon());
        if (QMdiArea* area = main_->mdiArea()) resize(area->viewport()->size());
    }
    fillLibraries();
}

void frmDocument::fillLibraries() {
    Combo3->clear();
    Combo3->addItem(QString());
    Combo4->clear();
    std::shared_ptr<Database> settings = App().SettingsDB;
    if (!settings) return;
    try {
        Combo3->addItems(Data_Library_Names(*settings));
    } catch (const DbError&) {
    }
}

// ---------------------------------------------------------------------------
// Binding

Recordset* frmDocument::Data5Recordset() {
    return Data5->recordset();
}

qint32 frmDocument::Current_Document_Id() {
    Recordset* rs = Data5 ? Data5->recordset() : nullptr;
    try {
        if (!rs || rs->isEOF() || rs->isBOF()) return -1;
        return qint32(rs->value(QStringLiteral("id")).toLong());
    } catch (const DbError&) {
        return -1;
    }
}

bool frmDocument::Commit_Edits() {
    if (!TDBGrid1) return true;
    TDBGrid1->Commit_Edit();
    Take_Overlay_Entry();
    Text4_LostFocus();
    return Settle_Value_Entry();
}

void frmDocument::Refresh_Values() {
    // Rows a run could not read while it moved the list are read now; the
    // run has told its own refusal.
    if (valuesUnread_ && !Reread_Values(false)) return;
    // The grid shows the value rows as they are now stored (the print
    // routine may have recomputed automatic items).
    if (model1) model1->reload();
}

void frmDocument::Activate_For_Printing() {
    Set_Active_Document_List(this);
}

Database& frmDocument::Template_Database() {
    if (!templateDB_ || !templateDB_->isOpen()) templateDB_ = Database::open(fileName_);
    return *templateDB_;
}

void frmDocument::releaseTemplateDB() {
    if (templateDB_) templateDB_->close();
    templateDB_.reset();
}

void frmDocument::ReadData() {
    releaseTemplateDB();
    QApplication::processEvents();
    try {
        // A file of an older structure goes to the upgrade before anything of
        // it is shown: a table or field it lacks would otherwise be met only
        // by the action that needs it, a print whose count cannot be stored
        // or a report left empty.
        Check_Template_Structure(Template_Database());
        Data5->setDatabaseName(fileName_);
        Data5->setRecordSource(documentsSql());
        repositionError_ = 0;
        repositionDamaged_ = false;
        Data5->Refresh();
        if (repositionError_ != 0) throw repositionError();
        Style_Grid(*TDBGrid4, *model4);
        vyqOperate1->setRecordSet(Data5->recordset());
        Style_Grid(*TDBGrid1, *model1);
        // The overlay editor takes its colours from the same look.
        valueLook_ = Grid_Look(Grid_Scheme_Chosen());
        Data2->setDatabaseName(fileName_);
        Data2->setRecordSource(itemsSql());
        Data2->Refresh();
        TemplateStore(Data2->openDatabase()).Number_Unordered_Items();
        Data2->Refresh();
        Style_Grid(*TDBGrid2, *model2);
        vyqOperate2->setRecordSet(Data2->recordset());
    } catch (const DbError& e) {
        Close_On_Bind_Error(e);
        return;
    }
    ReadPages();
    // The grids' styles change their headers' fonts: the columns that keep
    // room for a caption are measured again.
    if (SSTab1->currentIndex() == TabDocuments) layoutDocumentsTab();
}

QString frmDocument::Let_Go_And_Close(const QString& path) {
    // Let go of everything that holds the file before it is upgraded or
    // reported.
    model1->setRecordset(nullptr);
    model2->setRecordset(nullptr);
    model4->setRecordset(nullptr);
    vyqOperate1->setRecordSet(nullptr);
    vyqOperate2->setRecordSet(nullptr);
    itemTx_.reset();
    documentTx_.reset();
    Data1->Close();
    Data2->Close();
    Data5->Close();
    releaseTemplateDB();
    const QString file = path.isEmpty() ? fileName_ : path;

    closeWindow();
    // Whatever the closing steps opened again goes too.
    Data1->Close();
    releaseTemplateDB();
    return file;
}

void frmDocument::Close_And_Upgrade(const QString& path) {
    if (upgrading_) return;
    upgrading_ = true;
    const QString file = Let_Go_And_Close(path);
    if (main_)
        main_->ShengJi(file, true);
    else
        ShengJi(file, true, {});
    upgrading_ = false;
}

bool frmDocument::Upgrade_Old_Structure(const QString& templatePath) {
    if (upgrading_ || Same_File_Key(templatePath) != Same_File_Key(fileName_)) return false;
    if (upgradeQueued_) return true;
    // A dialog of a print run or the preview works on the document list,
    // which the closing lets go.
    if (QApplication::activeModalWidget()) return false;
    // The print routine and whoever called it return first: they may still
    // ask the window for its document.
    upgradeQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        upgradeQueued_ = false;
        Close_And_Upgrade(QString());
    });
    return true;
}

void frmDocument::Close_On_Bind_Error(const DbError& error) {
    // Only a missing table or field makes an older structure. A file the
    // program cannot write, or one another program holds, would only make
    // the upgrade fail after telling the user the file was old; it gets the
    // message of a file that cannot be opened (a held file the one wording
    // of a held file), and any other error its own description. The window
    // cannot work on the file in either case.
    if (Is_Missing_Structure_Error(error)) {
        Close_And_Upgrade(QString());
        return;
    }
    if (upgrading_) return;
    upgrading_ = true;
    Let_Go_And_Close(QString());
    // A damaged file is named so, with the command that mends it.
    if (Is_File_Damaged_Error(error))
        Report_File_Damaged(QStringLiteral("打开文件失败"));
    else
        Report_Open_Error(Is_Unwritable_File_Error(error.number()) ? kCannotOpenFile : error.number(),
                          error.description());
    upgrading_ = false;
}

void frmDocument::Stamp_Failed(const DbError& error) {
    // A document row without the fields of its stamp belongs to an older
    // file structure. A file another program holds, or one this program may
    // not write, is not old: the upgrade would only fail after closing the
    // window; the user is told and the window goes on.
    if (Is_Missing_Structure_Error(error))
        Close_And_Upgrade(QString());
    else
        Report_Db_Error(error, vbOKOnly | vbCritical, QStringLiteral("错误号：%1").arg(error.number()));
}

void frmDocument::closeWindow() {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}

// ---------------------------------------------------------------------------
// Tabs and layout

int frmDocument::CurrTab() const {
    return SSTab1->currentIndex();
}

void frmDocument::setCurrTab(int tab) {
    SSTab1->setCurrentIndex(tab);
}

void frmDocument::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    SSTab1->setGeometry(0, 0, width(), height());
    const double T = twips(SSTab1->width());
    const double H = twips(SSTab1->height());
    if (pBack) pBack->setGeometry(px(30), px(30), px(T - 30 - 60 - 255), px(H - 75 - 300 - 255));
    Text3->hide();
    // Loading the tab reads the file, and a read refused is told in a
    // message box, whose event loop must not run inside a resize: the main
    // window lays its central area out through an animation that a second
    // resize meanwhile ends and deletes under the first. The tab is loaded
    // as soon as the resize is over, once for sizes that come together.
    if (tabLoadQueued_) return;
    tabLoadQueued_ = true;
    QMetaObject::invokeMethod(this, &frmDocument::Load_Tab_After_Resize, Qt::QueuedConnection);
}

void frmDocument::Load_Tab_After_Resize() {
    // A window on its way out reads nothing more.
    if (closing_ || upgrading_) {
        tabLoadQueued_ = false;
        return;
    }
    // The window system resizes the window also while a modal box is up: a
    // read refused again would be told in a second box over the first. The
    // tab is loaded once that window has gone.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (tabLoadAwaits_ == modal) return;
        if (tabLoadAwaits_) tabLoadAwaits_->removeEventFilter(this);
        tabLoadAwaits_ = modal;
        modal->installEventFilter(this);
        connect(modal, &QObject::destroyed, this, &frmDocument::Modal_Gone, Qt::UniqueConnection);
        return;
    }
    tabLoadQueued_ = false;
    Load_Tab(SSTab1->currentIndex(), true);
    // Hidden last: laying the tab out resizes the grid's columns, which
    // would place it again over a cell that is still moving.
    Text3->hide();
}

void frmDocument::menuCheck(const QString& state) {
    if (main_) main_->Menu_Check(state);
}

void frmDocument::setStatus(const QString& text) {
    if (!main_) return;
    if (QLabel* panel = main_->statusPanel(QStringLiteral("MSG"))) panel->setText(text);
}

void frmDocument::Load_Tab(int index, bool reset) {
    tabWidth_ = twips(SSTab1->width()) - 90;
    tabHeight_ = twips(SSTab1->height()) - 300;
    if (index != TabCanvas) menuCheck(QStringLiteral("00"));
    if (reset) tabLoaded_[0] = tabLoaded_[1] = tabLoaded_[2] = false;
    tabLoaded_[3] = tabLoaded_[4] = false;
    // A layout the file refused is read again at every showing.
    if (canvas_->Layout_Unread()) tabLoaded_[TabCanvas] = false;
    QString canvasState;
    if (index == TabCanvas) {
        bool selected = false;
        for (const ItemBoxInfo& box : Item_Boxes()) {
            if (box.index > 0 && box.visible && box.state != 0) {
                selected = true;
                break;
            }
        }
        canvasState = selected ? QStringLiteral("10") : QStringLiteral("01");
        // The canvas's tools show the page's picture, read from the file: a
        // layout due to be loaded is read first, so that a file another
        // program holds is met once, by the layout's read, and the picture
        // is not read from a file just found held.
        if (tabLoaded_[TabCanvas]) menuCheck(canvasState);
    }
    if (index == TabDocuments && tabLoaded_[size_t(index)]) ReadPages();
    if (index == TabDocuments) Reread_Values(true);
    if (index < 0 || index > 4 || tabLoaded_[size_t(index)]) return;
    tabLoaded_[size_t(index)] = true;
    setStatus(QStringLiteral("正在导入资料,请稍候......"));
    switch (index) {
    case TabItems:
        layoutItemsTab();
        break;
    case TabCanvas:
        canvas_->Load_Layout();
        menuCheck(canvasState);
        break;
    case TabDocuments:
        layoutDocumentsTab();
        break;
    case TabMessages:
        wbMSG->setGeometry(0, 0, px(tabWidth_), px(tabHeight_));
        wbMSG->navigate(Message_Board_Url(Web_Service_Host()));
        break;
    case TabReport:
        menuCheck(QStringLiteral("Report"));
        layoutReportTab();
        Load_Report_Data();
        break;
    default:
        break;
    }
    if (index == TabDocuments) ReadPages();
    setStatus(QString());
}

void frmDocument::layoutDocumentsTab() {
    const double T = twips(SSTab1->width());
    const double H = twips(SSTab1->height());
    const int spacing = vyqOperate1->Spacing();
    // Page-button frame at the bottom, as wide as the document list.
    const double frameWidth = (T - 210) / 10 * 3.5;
    const double frame2Height = twips(Frame2->height());
    const double frame2Top = H - frame2Height - 390;
    Frame2->setGeometry(Frame3[0]->x(), px(frame2Top), px(frameWidth), px(frame2Height));
    const double buttonWidth = twips(cmdPage[0]->width());
    const int shown = std::clamp(int((frameWidth - 450) / (buttonWidth + 30)), 1, 8);
    pageSlots_ = shown;
    const double backWidth = shown * (buttonWidth + 30);
    const double backLeft = (frameWidth - backWidth - 195) / 2;
    pctBack->setGeometry(px(backLeft), pctBack->y(), px(backWidth), pctBack->height());
    VScroll1->move(px(backLeft + backWidth), pctBack->y());

    const double frame3Top = twips(Frame3[0]->y());
    const double listHeight = std::max(600.0, frame2Top - frame3Top);
    Frame3[0]->resize(px(frameWidth), px(listHeight));
    Frame3[1]->setGeometry(px(twips(Frame3[0]->x()) + frameWidth + 60), Frame3[0]->y(),
                           px((T - 210) / 10 * 6.5), px(listHeight + 555));
    const double f0w = twips(Frame3[0]->width());
    const double f0h = twips(Frame3[0]->height());
    const double f1w = twips(Frame3[1]->width());
    const double f1h = twips(Frame3[1]->height());

    const double gridWidth = f0w - 75;
    const double findWidth = (gridWidth - 3 * spacing) / 4;
    const double barHeight = twips(vyqOperate1->height());
    const double barTop = f0h - 45 - barHeight;
    vyqOperate1->setGeometry(px(45), px(barTop), px(3 * findWidth + 2 * spacing), px(barHeight));
    cmdFind->setGeometry(px(30 + gridWidth - findWidth), px(barTop), px(findWidth), px(barHeight));
    cmdFind->show();
    const double nameHeight = twips(Picture2->height());
    const double nameTop = barTop - nameHeight - 45;
    Picture2->setGeometry(px(30), px(nameTop), px(gridWidth), px(nameHeight));
    Text1->setGeometry(Text1->x(), 0, Picture2->width() - Text1->x(), Picture2->height());
    const double gridTop = twips(TDBGrid4->y());
    const double listGridHeight = nameTop - gridTop - 45 > 300 ? nameTop - gridTop - 45 : 30;
    TDBGrid4->setGeometry(px(30), TDBGrid4->y(), px(gridWidth), px(listGridHeight));
    // The print count keeps room for its caption; the name takes the rest
    // but the room of the scroll bar.
    const int countWidth = std::max(px(600), TDBGrid4->horizontalHeader()->sectionSizeHint(1));
    TDBGrid4->setColumnWidth(1, countWidth);
    TDBGrid4->setColumnWidth(0, std::max(px(300), px(gridWidth - 510) - countWidth));

    const double valueWidth = f1w - 75;
    const double text4Height = twips(Text4->height());
    const double text4Top = f1h - 45 - text4Height;
    Text4->setGeometry(px(30), px(text4Top), px(valueWidth), px(text4Height));
    const double captionHeight = twips(lblCaption1->height());
    lblCaption1->setGeometry(px(30), px(text4Top - captionHeight), px(valueWidth), px(captionHeight));
    const double valueTop = twips(TDBGrid1->y());
    const double room = text4Top - captionHeight - valueTop;
    TDBGrid1->setGeometry(px(30), TDBGrid1->y(), px(valueWidth), px(room - 15 > 300 ? room : 300));
    TDBGrid1->setColumnWidth(0, px(450));
    TDBGrid1->setColumnWidth(1, px(valueWidth * 0.3));
}

// ---------------------------------------------------------------------------
// The canvas' members: the canvas does the work.

void frmDocument::Picture_Info() {
    canvas_->Picture_Info();
}
void frmDocument::Load_vyqC(int page) {
    canvas_->Load_vyqC(page);
}
void frmDocument::Read_Item_INFO(const QString& item) {
    canvas_->Read_Item_INFO(item);
}
void frmDocument::Items_View() {
    canvas_->Items_View();
}
void frmDocument::SaveCoordinate() {
    canvas_->SaveCoordinate();
}
void frmDocument::Paint_XY() {
    canvas_->Paint_XY();
}
void frmDocument::OpenPictureFile() {
    canvas_->OpenPictureFile();
}
void frmDocument::setPaperPicture(const QImage& picture) {
    canvas_->setPaperPicture(picture);
}
void frmDocument::Read_Memuinfo(qint32 index) {
    canvas_->Read_Memuinfo(index);
}
void frmDocument::ChangeItemInfo() {
    canvas_->ChangeItemInfo();
}
void frmDocument::Place_Item(const Recordset& placementRow, qint32 boxIndex, double leastWidth,
                             double leastHeight) {
    canvas_->Place_Item(placementRow, boxIndex, leastWidth, leastHeight);
}
QList<ItemBoxInfo> frmDocument::Item_Boxes() const {
    return canvas_->Item_Boxes();
}

// ---------------------------------------------------------------------------
// Closing

void frmDocument::closeEvent(QCloseEvent* event) {
    // A value typed but not yet stored is kept, as leaving its cell keeps it.
    Commit_Edits();
    if (NeedSave) {
        const int answer = Msg_Box(fileName_, vbYesNoCancel | vbQuestion, QStringLiteral("是否存盘"));
        if (answer == vbCancel) {
            event->ignore();
            return;
        }
        if (answer == vbYes) {
            // The scratch template keeps its layout and is then saved under a
            // name the user chooses.
            SaveCoordinate();
            // A layout the file refused to take stays with the window, and
            // the next close asks again.
            if (NeedSave) {
                event->ignore();
                return;
            }
            if (Is_Temp_Template(fileName_) && main_) main_->Tool_Click(QStringLiteral("File_SaveAs"));
        } else {
            try {
                DeleteNewItem();
            } catch (const DbError&) {
                // The boxes' rows stay; the window closes all the same.
            }
        }
    }
    if (main_) {
        if (ActiveBar* bar = main_->ActiveBar1()) {
            const QString caption = windowTitle();
            for (qint32 n = 1; n <= main_->lDocumentCount; ++n) {
                const QString key = Window_List_Key(n);
                BarBand* band = bar->band(QStringLiteral("pWindows"));
                BarTool* tool = band ? band->tool(key) : nullptr;
                if (!tool) tool = bar->tool(key);
                if (tool && tool->statusText() == caption) tool->setVisible(false);
            }
        }
    }
    menuCheck(QStringLiteral("00"));
    if (Active_Document_List() == this) Set_Active_Document_List(nullptr);
    closing_ = true;
    event->accept();
}

void frmDocument::DeleteNewItem() {
    TemplateStore store(Template_Database());
    QList<qint32> drawn;
    for (const ItemBoxInfo& box : Item_Boxes())
        if (box.index > 0 && box.tag.contains(QStringLiteral("New"))) drawn << box.index;
    store.Delete_Box_Rows(drawn);
}

void frmDocument::Modal_Gone() {
    if (tabLoadAwaits_) {
        tabLoadAwaits_->removeEventFilter(this);
        disconnect(tabLoadAwaits_, &QObject::destroyed, this, &frmDocument::Modal_Gone);
    }
    tabLoadAwaits_ = nullptr;
    QMetaObject::invokeMethod(this, &frmDocument::Load_Tab_After_Resize, Qt::QueuedConnection);
}

bool frmDocument::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tabLoadAwaits_ && event->type() == QEvent::Hide) Modal_Gone();
    if (watched == TDBGrid4->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        Show_Document_Popup(mouse->button(), mouse->globalPosition().toPoint());
    }
    if (watched == Text3 && overlayFilter(event)) return true;
    overlayCellMoved(watched, event);
    if (watched == Text4 && event->type() == QEvent::FocusOut) {
        // A context menu or another application taking the focus leaves the
        // text where it is; the user is still at it.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) Text4_LostFocus();
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------

frmDocument* Create_Template_Window(frmMain& main, const QString& path, const QString& caption) {
    auto* window = new frmDocument(&main);
    window->setFileName(path);
    window->setWindowTitle(caption);
    QMdiSubWindow* sub = main.mdiArea()->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(main.mdiArea(), &QMdiArea::subWindowActivated, window, [window](QMdiSubWindow* active) {
        // An activated template window puts the focus in its content view
        // (when that view can take it).
        if (active && active->widget() == window) {
            window->Activate_For_Printing();
            if (window->Text4->isVisible()) window->Text4->setFocus();
        }
    });
    sub->showMaximized();
    return window;
}

TemplateWindowFactory Document_Window_Factory() {
    return {[](frmMain& main, const QString& path, const QString& caption) -> TemplateWindowLink* {
                return Create_Template_Window(main, path, caption);
            },
            [](TemplateWindowLink& window) { window.ReadData(); }};
}

} // namespace jh
