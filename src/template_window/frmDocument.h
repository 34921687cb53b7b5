#pragma once

#include "core/GridStyle.h"
#include "output/DocumentListLink.h"
#include "shell/frmMain_ActiveForm.h"
#include "shell/TemplateWindowFactory.h"
#include "template_window/ItemDefinitions.h"
#include "template_window/StatisticsReport.h"
#include "template_window/TemplateCanvas.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;
class QTableView;
class QTabWidget;
class QToolButton;

namespace jh {

class Database;
class DataControl;
class DbError;
class frmMain;
class Recordset;
class RecordsetModel;
class SheetView;
class Transaction;
class ValueGrid;
class ValueModel;
class vyqOperate;
class WebPane;

// The window of one open template: a child of the main window's workspace
// with five tabs (item definitions, canvas, documents, message board,
// statistics report), three data sources over the template's tables, the
// grids and record bars on them and a connection of its own to the file.
//
// The document list (Data5) is the window's current document: the value
// grid follows it, the page buttons print it and the main window's print
// commands print it.
//
// Two thin interfaces face outwards: TemplateWindowLink for the main window's
// commands and DocumentListLink for the print routine, which reaches the
// document list of the active window through it. The window registers itself
// for the print routine while it is the active one.
class frmDocument : public QWidget, public TemplateWindowLink, public DocumentListLink {
    Q_OBJECT
public:
    enum Tab { TabItems = 0, TabCanvas = 1, TabDocuments = 2, TabMessages = 3, TabReport = 4 };

    // main may be null (a window on its own, as tests use it): the tools,
    // the status bar and the window list of the main window are then left
    // alone.
    explicit frmDocument(frmMain* main = nullptr, QWidget* parent = nullptr);
    ~frmDocument() override;

    // --- what the main window asks of the active template window ----------
    QString FileName() const override { return fileName_; }
    qint32 CurrID() const override { return currID_; }
    int iSelected() const override { return iSelected_; }
    int CurrTab() const override;
    void setCurrTab(int tab) override;
    void Picture_Info() override;
    void Load_vyqC(int page) override;
    void Read_Item_INFO(const QString& item) override;
    void Items_View() override;

    // --- what the print routine asks of the active template window --------
    Recordset* Data5Recordset() override;
    void setSkipReposition(bool skip) override { SkipReposition = skip; }
    bool Upgrade_Old_Structure(const QString& templatePath) override;
    // Makes this window the one the print routine works with.
    void Activate_For_Printing();

    void setFileName(const QString& path) override { fileName_ = path; }
    bool NeedsSave() const override { return NeedSave; }
    bool Commit_Edits() override;
    qint32 Current_Document_Id() override;
    void Refresh_Values() override;
    void setCurrID(qint32 id) { currID_ = id; }
    void setISelected(int n) { iSelected_ = n; }
    // The canvas holds layout changes not yet written to Coordinate.
    bool NeedSave = false;
    // Set by the print routine just before it stores the print count of the
    // current document: the next row change of the list keeps the value rows
    // when they are still that document's. The list, the name box and the
    // value rows show one document whatever happened before: a flag left set
    // by a print that ended early never keeps another document's rows.
    bool SkipReposition = false;

    // Binds the window to the template at FileName. A file whose tables
    // cannot be bound closes the window and goes to the structure upgrade
    // (or is reported as in use when another program holds it).
    void ReadData() override;
    // Rebuilds the page buttons and the toolbar's page list; opens the
    // window's own connection.
    void ReadPages();
    // Deletes the Coordinate rows of boxes drawn since the last save.
    void DeleteNewItem();
    // --- the canvas ----------------------------------------------------------
    // These hand the call to the window's canvas (TemplateCanvas): the
    // designer's, or a blank one while there is no designer.
    void SaveCoordinate() override;
    void Paint_XY() override;
    void OpenPictureFile() override;
    void setPaperPicture(const QImage& picture) override;
    void Read_Memuinfo(qint32 index);
    void ChangeItemInfo();
    void Place_Item(const Recordset& placementRow, qint32 boxIndex, double leastWidth, double leastHeight);
    QList<ItemBoxInfo> Item_Boxes() const;
    TemplateCanvas& Canvas() const { return *canvas_; }
    // The main window the window lives in; nullptr for a window on its own.
    frmMain* Main_Window() const { return main_; }

    // --- documents -------------------------------------------------------
    void Data5_Reposition();
    void vyqOperate1_BeforeOperate(const QString& operateWay);
    void vyqOperate1_AfterOperate(const QString& operateWay);
    void vyqOperate1_EditModeChange(int editMode);
    void vyqOperate1_OperateFailed(const QString& operateWay);
    void vyqOperate1_DeleteConfirmed();
    void Edit_Taoda_Item(qint32 id);
    void Delete_All_Documents();
    void Show_Document_Popup(Qt::MouseButton button, const QPoint& globalPos);

    // --- document values -------------------------------------------------
    // Whether the text may be stored for the item of the current value row;
    // asks "无效的<type>格式" when the text fails its type.
    bool Check_Value_Format(const QString& text, const QString& exemptChars);
    // Marks the current document as edited by the operator now.
    void Stamp_Document_Edit();
    bool TDBGrid1_BeforeCellEdit();
    bool TDBGrid1_BeforeColUpdate(const QString& text);
    void TDBGrid1_AfterCellUpdate();
    void TDBGrid1_RowChange();
    QString OldContent() const { return oldContent_; }
    bool ContentEdited = false;
    // A value typed into a cell of the value grid or into the content view
    // waits here until its editor is gone, and is then checked and stored
    // (Settle_Value_Entry): the check may ask, and no question may run inside
    // an editor's commit. Settling is queued; whatever moves the value rows
    // away or needs the value stored settles first.
    // Where a value was typed: the grid's cell (checked with "{" exempt; the
    // end of the edit hands the text to the overlay editor), the content view
    // and the picture chooser (checked like a cell), the overlay editor (its
    // keys check the text themselves; leaving it stores the text unchecked).
    enum class ValueSource { Cell, ContentView, Picture, Overlay };
    void Take_Value_Entry(int row, const QString& text, ValueSource source = ValueSource::Cell);
    // The next value handed over was picked from the value list (which
    // starts the data-library look-up once it is stored).
    void Mark_Value_Pick() { pickPending_ = true; }
    bool Has_Value_Entry() const { return valueEntry_.has_value(); }
    // Checks and stores the waiting value: false when it was refused or could
    // not be stored (the row keeps its value), true otherwise.
    bool Settle_Value_Entry();
    // The content view shows the value of the current row.
    void Show_Current_Value();
    // A double click on a picture row: the chosen picture's path becomes
    // the row's value (named from "File.Path\" inside the template's
    // folder), for an operator with the editing right.
    void Choose_Value_Picture(int row);
    // The type a value row carries itself (its own copy of the item's).
    QString Value_Row_Type(int row) const;
    // The value rows of the list's document could not be read (another
    // program holds the file): the grid says so in its empty space instead
    // of standing empty as if the document had no values, and the rows are
    // read again when the grid is shown again (the documents tab chosen, a
    // click on the grid, the window refreshed after a print or a run).
    bool Values_Unread() const { return valuesUnread_; }
    // What the grid says meanwhile.
    QString Values_Unread_Text() const;
    // Reads unread value rows again; a refusal is told when `tell` (once the
    // event that asked is done). True when the rows are read.
    bool Reread_Values(bool tell);

    // --- the overlay value editor ----------------------------------------------
    // Lays Text3 over the value cell of the current row (hidden while that
    // row is not in view), in the row style's colour; brings it to the front
    // on a row or column change. It takes the focus when the user is working
    // in the values (the grid or the overlay itself has the focus).
    void Place_Text3(bool toFront = false);
    // A key going down in the overlay; keyCode 0 drops it. Enter is Down; Up
    // and Down check the text (with "{" and "[" exempt), store it and move
    // to the neighbouring row, or go back to OldContent when the user
    // refuses; any other key marks the document's values as typed into. A
    // key that the toolbar took arrives as 0 and counts as another key.
    void Text3_KeyDown(int& keyCode);
    // Leaving the overlay: what was typed goes to its row unchecked, and a
    // typed-into document is stamped as edited.
    void Text3_LostFocus();
    // A double click on the overlay or on the grid: the picture chooser for a
    // picture row.
    void Text3_DblClick();

    // --- data libraries and the document query --------------------------------
    // The value list of the current value row (rebuilt by TDBGrid1_RowChange).
    const QStringList& Value_List() const { return valueList_; }
    // A key value picked from the value list is stored: the library row that
    // carries it fills the other bound items of the document, each through
    // the same checks and storing as a typed value.
    // The end of an edit of the value cell: a key value picked from the list
    // fills the bound items first; then the overlay editor takes the cell's
    // text and the focus, its whole text selected.
    void TDBGrid1_AfterCellEdit(bool picked);
    // 保存到资料库: stores the current document's values into the libraries its
    // items are bound to, and reports what was stored.
    void SaveInfoToDatum();
    // 查 询: the document list shows the documents the query dialog asks
    // for, or all of them when it builds no query; a query the database
    // refuses leaves the list as it was.
    void cmdFind_Click();
    // Whether the document list shows a query's documents rather than all
    // of them. While it does, the list's frame, the pressed 查 询 button and
    // a line above the statistics report say so.
    bool Query_Active() const;
    // The data-library list of the item strip gets these names, keeping the
    // name it shows.
    void Refill_Library_List(const QStringList& names);
    // Builds the value list of the current value row again, from what the
    // libraries and the documents hold now.
    void Refresh_Value_List();

    // --- adding a document from the canvas ------------------------------------
    // 添加到文档: a new document holding what the canvas boxes show, made
    // current on the documents tab; reports its number, or what failed.
    void AddNewDoc();

    // --- item definitions ------------------------------------------------------
    // The row change of the item list: the strip, the kind and the first
    // placement of the current item.
    void Data2_Reposition();
    void vyqOperate2_BeforeOperate(const QString& operateWay);
    void vyqOperate2_AfterOperate(const QString& operateWay);
    void vyqOperate2_EditModeChange(int editMode);
    void vyqOperate2_OperateFailed(const QString& operateWay);
    void vyqOperate2_DeleteConfirmed();
    // 上 移 (0) and 下 移 (1).
    void cmdMove_Click(int index);
    // The picture chooser of the default value.
    void Command1_Click();
    // A data library chosen: the field list holds its fields.
    void Combo3_Click();
    // The order number the current item-bar operation aims at.
    qint16 InsertPos = 0;

    // --- statistics report ---------------------------------------------------
    // Rebuilds the statistics sheet from the template's report columns and
    // the documents of the list (or of the report's query, when one is set).
    // A failing step ends the build silently, as its callers want; but a
    // template another program holds is told, and the sheet says so instead
    // of standing empty (see Report_Unread), and a report table or field
    // the file lacks takes the window to the upgrade.
    void Load_Report_Data();
    // The last build could not read the template: nothing of the sheet is
    // to be previewed, printed, saved or taken for column widths until a
    // build reads it (every visit of the tab builds again).
    bool Report_Unread() const { return reportUnread_; }
    // Adds the Report rows of items that have none; false when it failed.
    bool EditPrintCol();
    // The report names of the columns of the last build; empty before one.
    QStringList ReportCols() const { return reportCols_; }
    // A document query the report covers instead of the document list: a
    // condition on TaoDa with its "?" parameters. Nothing: the list.
    struct ReportQuery {
        QString condition;
        QList<Variant> params;
    };
    void setReportQuery(std::optional<ReportQuery> query) { reportQuery_ = std::move(query); }
    // The sheet's column widths changed by hand: stored into Report.
    void F1Book1_ColumnWidthsChanged();

    // --- page buttons ------------------------------------------------------
    void Print_Document_Page(int index);
    void Scroll_Page_Strip(int value);
    int pageButtonCount() const { return int(cmdPage.size()); }
    int visiblePageSlots() const { return pageSlots_; }

    // The window's connection to its template; nullptr until first needed.
    Database* TemplateDB() const { return templateDB_.get(); }
    Database& Template_Database();

    // --- controls ------------------------------------------------------------
    DataControl* Data1 = nullptr; // value rows of the current document
    DataControl* Data2 = nullptr; // items
    DataControl* Data5 = nullptr; // documents
    QTabWidget* SSTab1 = nullptr;
    QTableView* TDBGrid2 = nullptr;
    QTableView* TDBGrid4 = nullptr;
    ValueGrid* TDBGrid1 = nullptr;
    RecordsetModel* model2 = nullptr;
    RecordsetModel* model4 = nullptr;
    ValueModel* model1 = nullptr;
    vyqOperate* vyqOperate1 = nullptr;
    vyqOperate* vyqOperate2 = nullptr;
    QLineEdit* Text1 = nullptr;
    QLineEdit* Text3 = nullptr;
    QPlainTextEdit* Text4 = nullptr;
    // The item-definition strip: name, type, kind, data library, library
    // field, default value and its picture chooser; the first placement's
    // frame with 坐标 and the boxes X, X1, Y, Y1, Page (shown 左 上 右 下 页码);
    // the move buttons.
    QWidget* PPP = nullptr;
    QLineEdit* Text2_0 = nullptr;
    QComboBox* Combo1 = nullptr;
    QComboBox* Combo2 = nullptr;
    QComboBox* Combo3 = nullptr;
    QComboBox* Combo4 = nullptr;
    QPlainTextEdit* Text2_1 = nullptr;
    QToolButton* Command1 = nullptr;
    QGroupBox* fraC = nullptr;
    QCheckBox* chkC = nullptr;
    std::array<QLineEdit*, 5> txtC{};
    std::array<QPushButton*, 2> cmdMove{};
    QToolButton* cmdFind = nullptr;
    std::array<QGroupBox*, 2> Frame3{};
    QGroupBox* Frame2 = nullptr;
    QWidget* Picture2 = nullptr;
    QWidget* pctBack = nullptr;
    QWidget* pctFore = nullptr;
    QList<QToolButton*> cmdPage;
    QScrollBar* VScroll1 = nullptr;
    QLabel* lblCaption1 = nullptr;
    // Above the statistics report while it covers a query's documents only.
    QLabel* lblQuery = nullptr;
    QWidget* pBack = nullptr;
    WebPane* wbMSG = nullptr;
    SheetView* F1Book1 = nullptr;
    QMenu* MenuA = nullptr;
    QAction* MenuDelA = nullptr;

signals:
    // Page printing hands the page to the print routine (page number,
    // document id or -1); emitted before the call, for those who watch.
    void pagePrintRequested(int page, qint32 docId);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void buildItemsTab(QWidget* page);
    void buildCanvasTab(QWidget* page);
    void buildDocumentsTab(QWidget* page);
    void Form_Load();
    void fillLibraries();
    void Load_Tab(int index, bool reset);
    // Loads the current tab for the window's new size, once the events that
    // resized it are over.
    void Load_Tab_After_Resize();
    void Modal_Gone();
    void layoutItemsTab();
    void buildItemStrip(QWidget* page);
    bool itemKeyFilter(QObject* watched, QEvent* event);
    void Show_Item_Row();
    void Write_Item_Row(Recordset& row);
    void Enable_Coordinate_Boxes();
    void Prepare_Item_Save();
    void Finish_Item_Save();
    void Finish_Item_Delete();
    void Reload_Items();
    void Show_Placement();
    void vetoItemOperation(const QString& message);
    void layoutDocumentsTab();
    void layoutReportTab();
    void Show_Query_State();
    void Close_And_Upgrade(const QString& path);
    // A document's change stamp could not be written: an older structure
    // goes to the upgrade, anything else is told and the window goes on.
    void Stamp_Failed(const DbError& error);
    void releaseTemplateDB();
    void closeWindow();
    void menuCheck(const QString& state);
    void setStatus(const QString& text);
    void Begin_Document_Delete();
    void Finish_Document_Delete(bool vetoed);
    // Tells why a delete failed and reads the documents again as stored.
    void Reread_After_Failed_Delete(const DbError& error);
    void bindValueRows();
    // Binds the value rows to the list's document. A refusal leaves the grid
    // without rows, marked unread, and is told once the event that moved the
    // list is done: the upgrade for a missing field, the held-file wording
    // for a held file.
    void Rebind_Values(bool tell);
    void Tell_Values_Unread();
    // The document the value rows are bound to, and the one the list stands
    // on; nothing for none.
    std::optional<qint64> valuesDocument() const;
    std::optional<qint64> listedDocument() const;
    void buildValueEditing();
    void Text4_LostFocus();
    void buildOverlay();
    bool overlayFilter(QEvent* event);
    // The grid or its rows moved: a shown overlay follows its cell.
    void overlayCellMoved(QObject* watched, QEvent* event);
    void Text3_Edited();
    void Look_Up_Picked_Key();
    // Hands what the overlay holds, typed and not yet stored, to its row.
    void Take_Overlay_Entry();
    void queueSettling();
    void Close_On_Bind_Error(const DbError& error);
    QString Let_Go_And_Close(const QString& path);
    void showDocumentName();
    void Data1_Reposition();
    void printPage(int page, qint32 docId);
    int px(double twips) const;
    double twips(int pixels) const;

    frmMain* main_ = nullptr;
    QString fileName_;
    qint32 currID_ = 0;
    int iSelected_ = 0;
    std::unique_ptr<Database> templateDB_;
    // Made last when the window is built; goes before the window's widgets
    // and its connection, which it works on.
    std::unique_ptr<TemplateCanvas> canvas_;
    std::array<bool, 5> tabLoaded_{};
    // A resize's loading of the current tab waits for the resize to be over,
    // and for the modal window then up (a refusal being told) to go.
    bool tabLoadQueued_ = false;
    QPointer<QWidget> tabLoadAwaits_;
    double tabWidth_ = 0;
    double tabHeight_ = 0;
    int pageSlots_ = 1;
    QString oldContent_;
    bool closing_ = false;
    bool upgrading_ = false;
    // The print routine met an older structure: the window closes for the
    // upgrade once the print has returned.
    bool upgradeQueued_ = false;
    // The error of the last failed rebinding of the value rows: the row
    // change cannot hand it to whoever moved the list, the binding reads it.
    int repositionError_ = 0;
    QString repositionErrorText_;
    bool repositionDamaged_ = false; // the file's pages were refused as damaged
    bool pagesDamageTold_ = false;   // the page buttons' read was refused as damage, and told
    DbError repositionError() const;
    bool valuesUnread_ = false;
    bool valuesTellQueued_ = false;
    struct ValueEntry {
        QPointer<Recordset> rows; // the value rows it was typed into
        qint64 bookmark = 0;      // its row among them
        QString text;
        bool picked = false; // picked from the value list
        ValueSource source = ValueSource::Cell;
    };
    // An item-bar operation's transaction, from its BeforeOperate to its
    // AfterOperate (or its failure), and what its save did to the first
    // placement, for the canvas once it is stored.
    std::unique_ptr<Transaction> itemTx_;
    // A record-bar delete of a document: its transaction and the document,
    // from its BeforeOperate to its AfterOperate (or its failure).
    std::unique_ptr<Transaction> documentTx_;
    qint32 deletingId_ = 0;
    std::optional<PlacementOutcome> placed_;
    QString placedName_;
    std::optional<ValueEntry> valueEntry_;
    bool settleQueued_ = false;
    bool pickPending_ = false;
    QStringList valueList_;
    bool settling_ = false;
    // The entry being stored was checked already (the overlay's keys) or is
    // stored unchecked by rule (leaving the overlay).
    bool storeUnchecked_ = false;
    // The overlay: the editing right granted since its row became current,
    // its text before the last edit (put back when the right is refused),
    // and ContentEdited as it was before the last key.
    bool overlayRight_ = false;
    GridLook valueLook_ = Grid_Look(GridScheme::Light);
    QString overlayText_;
    bool contentEditedBefore_ = false;
    QStringList reportCols_;
    bool reportUnread_ = false;
    std::optional<ReportQuery> reportQuery_;
};

// Makes a template window for a file in the main window's workspace, shown
// maximised, with its caption and file name set (which runs its load set-up).
// The caller binds it with ReadData.
frmDocument* Create_Template_Window(frmMain& main, const QString& path, const QString& caption);

// The main window's factory of template windows: Create_Template_Window, then
// ReadData.
TemplateWindowFactory Document_Window_Factory();

} // namespace jh
