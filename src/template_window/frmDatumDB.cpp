/*
 * Edits the definitions of the data libraries kept in the settings database: the libraries, each
 * with a name and remark, on the left, and the field definitions of the current library on the
 * right. Each side has a grid, a strip of boxes and a record bar (vyqOperate) bound to its
 * recordset. The bar reports each operation twice: BeforeOperate checks the boxes, writes them
 * into the recordset or vetoes the step with setCancelOperate(true), and AfterOperate acts on the
 * result and clears the veto. Moving to another library reopens the field recordset and rebinds
 * the right grid and bar to it. While one side is being edited, the other side and the grid of the
 * editing side are disabled.
 */
#include "template_window/frmDatumDB.h"

#include "core/AppState.h"
#include "core/FileInUse.h"
#include "core/GridStyle.h"
#include "core/Helpers.h"
#include "core/vyqOperate.h"
#include "platform/base/Text.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/widgets/ChildLinks.h"
#include "template_window/DataLibraries.h"
#include "template_window/DatumTables.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

namespace jh {

namespace {

// The bar names its operations in free case, so "update" and "Update" match alike.
bool isWay(const QString& way, const char* name) {
    return way.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// True on a record, and also while a new record is being added: an AddNew row sits at EOF yet
// still has values to read.
bool standsOnRow(const Recordset* rs) {
    return rs && (rs->EditMode() != Recordset::EditNone || !(rs->isBOF() || rs->isEOF()));
}

// A Null value reads as text here, so the boxes never hold a null string.
QString textOf(const Recordset& rs, const char* field) {
    return Nz_Text(rs.value(QLatin1String(field))).toText();
}

// Both grids share the same row height and minimum size, so the two sides line up.
QTableView* grid(QWidget* parent, const char* name) {
    auto* view = new QTableView(parent);
    view->setObjectName(QLatin1String(name));
    view->verticalHeader()->setDefaultSectionSize(22);
    view->setMinimumSize(300, 220);
    return view;
}

QComboBox* pickList(QWidget* parent, const QStringList& entries) {
    auto* combo = new QComboBox(parent);
    combo->addItems(entries);
    return combo;
}

} // namespace

frmDatumDB::frmDatumDB(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("定义资料库"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    if (parent) setWindowIcon(parent->window()->windowIcon());

    LeftSide = new QGroupBox(QStringLiteral("资料库列表"), this);
    TDBGrid1 = grid(LeftSide, "TDBGrid1");
    LibraryStrip = new QWidget(LeftSide);
    auto* libraryForm = new QFormLayout(LibraryStrip);
    libraryForm->setContentsMargins(0, 0, 0, 0);
    txtDatum = new QLineEdit(LibraryStrip);
    txtDatum->setObjectName(QStringLiteral("txtDatum"));
    txtRemark = new QLineEdit(LibraryStrip);
    txtRemark->setObjectName(QStringLiteral("txtRemark"));
    libraryForm->addRow(QStringLiteral("名称"), txtDatum);
    libraryForm->addRow(QStringLiteral("备注"), txtRemark);
    vyqOperate1 = new vyqOperate(LeftSide);
    vyqOperate1->setObjectName(QStringLiteral("vyqOperate1"));
    vyqOperate1->setFixedSize(300, 30);
    auto* left = new QVBoxLayout(LeftSide);
    left->addWidget(TDBGrid1, 1);
    left->addWidget(LibraryStrip);
    left->addWidget(vyqOperate1);

    RightSide = new QGroupBox(QStringLiteral("字段列表"), this);
    TDBGrid2 = grid(RightSide, "TDBGrid2");
    FieldStrip = new QWidget(RightSide);
    auto* fieldForm = new QFormLayout(FieldStrip);
    fieldForm->setContentsMargins(0, 0, 0, 0);
    txtFieldName = new QLineEdit(FieldStrip);
    txtFieldName->setObjectName(QStringLiteral("txtFieldName"));
    // The type and key lists offer their entries only: nothing can be typed.
    cboFieldType = pickList(FieldStrip, {QStringLiteral("文本"), QStringLiteral("数字"),
                                         QStringLiteral("日期"), QStringLiteral("图片")});
    cboFieldType->setObjectName(QStringLiteral("cboFieldType"));
    txtFieldLen = new QLineEdit(FieldStrip);
    txtFieldLen->setObjectName(QStringLiteral("txtFieldLen"));
    cboKey = pickList(FieldStrip, {QStringLiteral("False"), QStringLiteral("True")});
    cboKey->setObjectName(QStringLiteral("cboKey"));
    fieldForm->addRow(QStringLiteral("字段名称"), txtFieldName);
    fieldForm->addRow(QStringLiteral("字段类型"), cboFieldType);
    fieldForm->addRow(QStringLiteral("字段长度"), txtFieldLen);
    fieldForm->addRow(QStringLiteral("主字段"), cboKey);
    vyqOperate2 = new vyqOperate(RightSide);
    vyqOperate2->setObjectName(QStringLiteral("vyqOperate2"));
    vyqOperate2->setFixedSize(300, 30);
    auto* right = new QVBoxLayout(RightSide);
    right->addWidget(TDBGrid2, 1);
    right->addWidget(FieldStrip);
    right->addWidget(vyqOperate2);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(LeftSide, 1);
    layout->addWidget(RightSide, 1);

    for (vyqOperate* bar : {vyqOperate1, vyqOperate2}) {
        bar->setMode(1);
        bar->setSpacing(600);
    }
    connect(vyqOperate1, &vyqOperate::BeforeOperate, this, &frmDatumDB::vyqOperate1_BeforeOperate);
    connect(vyqOperate1, &vyqOperate::AfterOperate, this, &frmDatumDB::vyqOperate1_AfterOperate);
    connect(vyqOperate1, &vyqOperate::EditModeChange, this, &frmDatumDB::vyqOperate1_EditModeChange);
    connect(vyqOperate2, &vyqOperate::BeforeOperate, this, &frmDatumDB::vyqOperate2_BeforeOperate);
    connect(vyqOperate2, &vyqOperate::AfterOperate, this, &frmDatumDB::vyqOperate2_AfterOperate);
    connect(vyqOperate2, &vyqOperate::EditModeChange, this, &frmDatumDB::vyqOperate2_EditModeChange);

    // The constructor loads data before sizing, so a failed load still shows a disabled dialog of
    // the normal size, centred on the parent window.
    load();
    resize(760, 480);
    if (parent) move(parent->window()->geometry().center() - rect().center());
}

frmDatumDB::~frmDatumDB() {
    // Nothing the base class deletes after this object's members may reach
    // them.
    Cut_Links_From_Children(*this);
    // The grids and bars let go of the recordsets before they go.
    libraryModel_.setRecordset(nullptr);
    // The bars below hold the same recordsets, so they are unbound as well before the unique_ptr
    // members delete them.
    fieldModel_.setRecordset(nullptr);
    if (vyqOperate1) vyqOperate1->setRecordSet(nullptr);
    if (vyqOperate2) vyqOperate2->setRecordSet(nullptr);
}

// On a DbError, db_ and libraries_ are both left empty and the whole dialog is disabled.
// Show_Datum_Definitions then skips exec, because isLoaded is false.
void frmDatumDB::load() {
    try {
        db_ = Database::open(App().SettingsDBFile);
        libraries_ = Open_Datum_Libraries(*db_);
    } catch (const DbError& e) {
        libraries_.reset();
        db_.reset();
        Report_Db_Error(e, vbCritical);
        setEnabled(false);
        return;
    }
    libraryModel_.setColumns({{QStringLiteral("Datum"), QStringLiteral("名称")},
                              {QStringLiteral("Remark"), QStringLiteral("备注")}});
    libraryModel_.setReadOnly(true);
    libraryModel_.setRecordset(libraries_.get());
    Bind_Recordset_View(*TDBGrid1, libraryModel_);
    fieldModel_.setColumns({{QStringLiteral("FieldName"), QStringLiteral("字段名称")},
                            {QStringLiteral("FieldType"), QStringLiteral("字段类型")},
                            {QStringLiteral("FieldLen"), QStringLiteral("字段长度")},
                            {QStringLiteral("Key"), QStringLiteral("主字段")}});
    fieldModel_.setReadOnly(true);
    Bind_Recordset_View(*TDBGrid2, fieldModel_);

    // Every change of library row, whether a click, a key or a bar move, runs through
    // Library_Reposition. It is also called once here so that the right side starts out matching
    // the first row.
    connect(libraries_.get(), &Recordset::currentChanged, this, &frmDatumDB::Library_Reposition);
    Library_Reposition();
    Style_Grid(*TDBGrid1, libraryModel_);
    vyqOperate1->setRecordSet(libraries_.get());
    Style_Grid(*TDBGrid2, fieldModel_);
}

bool frmDatumDB::hasLibrary() const {
    return standsOnRow(libraries_.get());
}

bool frmDatumDB::hasField() const {
    return standsOnRow(fields_.get());
}

void frmDatumDB::Library_Reposition() {
    // The new field recordset is opened before anything is replaced. A failure therefore leaves
    // the previous fields, caption and binding in place.
    std::unique_ptr<Recordset> fresh;
    QString caption = QStringLiteral("字段列表");
    bool library = false;
    try {
        library = hasLibrary();
        // With no current library, the fields are opened for a Null id, which gives an empty list
        // under the plain caption "字段列表".
        fresh = Open_Datum_Fields(*db_, library ? libraries_->value(QStringLiteral("id")) : Variant());
        if (library) caption = u'[' + textOf(*libraries_, "Datum") + QStringLiteral("]字段列表");
    } catch (const DbError& e) {
        // A library just deleted is still current until the record bar moves
        // on from it, which brings its own change of row.
        if (e.number() != 3167) Report_Db_Error(e);
        return;
    }
    RightSide->setTitle(caption);
    // The field side stays disabled while no library is current, so no field can be added without
    // a DatumID.
    RightSide->setEnabled(library);
    // The model and the bar take the new recordset before fields_ is reassigned. The old recordset
    // is only deleted after nothing points at it, and its connection to Field_Reposition goes with
    // it.
    fieldModel_.setRecordset(fresh.get());
    vyqOperate2->setRecordSet(fresh.get());
    fields_ = std::move(fresh);
    connect(fields_.get(), &Recordset::currentChanged, this, &frmDatumDB::Field_Reposition);
    Field_Reposition();
    showLibraryRow();
}

void frmDatumDB::showLibraryRow() {
    QString name, remark;
    if (hasLibrary()) {
        try {
            name = textOf(*libraries_, "Datum");
            remark = textOf(*libraries_, "Remark");
        } catch (const DbError&) {
        }
    }
    txtDatum->setText(name);
    txtRemark->setText(remark);
}

void frmDatumDB::Field_Reposition() {
    QString name, type, length;
    // A key of -1 leaves cboKey with no selection when there is no field to show.
    int key = -1;
    if (hasField()) {
        try {
            name = textOf(*fields_, "FieldName");
            type = textOf(*fields_, "FieldType");
            length = textOf(*fields_, "FieldLen");
            key = fields_->value(QStringLiteral("Key")).toBool() ? 1 : 0;
        } catch (const DbError&) {
        }
    }
    txtFieldName->setText(name);
    // An empty type shows as "文本". A stored type that is not in the list makes findText return -1,
    // which leaves the box blank.
    cboFieldType->setCurrentIndex(cboFieldType->findText(type.isEmpty() ? QStringLiteral("文本") : type));
    txtFieldLen->setText(length);
    cboKey->setCurrentIndex(key);
}

// An editMode of 0 is rest; any other value is an edit or an add in progress.
void frmDatumDB::vyqOperate1_EditModeChange(int editMode) {
    const bool editing = editMode != 0;
    TDBGrid1->setEnabled(!editing);
    RightSide->setEnabled(!editing);
    LibraryStrip->setEnabled(editing);
    // At rest the boxes show the row as it is stored.
    if (!editing) showLibraryRow();
}

void frmDatumDB::vyqOperate2_EditModeChange(int editMode) {
    const bool editing = editMode != 0;
    TDBGrid2->setEnabled(!editing);
    LeftSide->setEnabled(!editing);
    FieldStrip->setEnabled(editing);
    if (!editing) Field_Reposition();
}

void frmDatumDB::vyqOperate1_BeforeOperate(const QString& way) {
    // The name box is enabled again at the start of every operation, so only an Edit leaves it
    // locked.
    txtDatum->setEnabled(true);
    if (isWay(way, "Edit")) {
        // A saved library keeps its name: its table is named after it.
        txtDatum->setEnabled(false);
    } else if (isWay(way, "Update")) {
        // The trimmed name is written back into the box so that the user sees what is stored. For
        // example, "  客户 " is stored as "客户".
        const QString name = Trim_Spaces(txtDatum->text());
        txtDatum->setText(name);
        QString refusal;
        try {
            // A second library of the same name would share the first one's
            // table, and deleting either would drop both libraries' records.
            if (libraries_->EditMode() == Recordset::EditAdd &&
                Data_Library_Names(*db_).contains(name, Qt::CaseInsensitive))
                refusal = QStringLiteral("资料库") + name + QStringLiteral("已存在");
            else if (name.size() > libraries_->field(QStringLiteral("Datum")).size ||
                     !Add_Datum_Field(name, 0, QStringLiteral("CreateTime"), 100))
                refusal = QStringLiteral("不能创建") + name + QStringLiteral("资料库");
            // The values are written only when nothing was refused, so a vetoed Update leaves the
            // record's fields as they were.
            if (refusal.isEmpty()) {
                libraries_->setValue(QStringLiteral("Datum"), name);
                libraries_->setValue(QStringLiteral("Remark"), txtRemark->text());
            }
        } catch (const DbError& e) {
            // When the file is busy, its own notice is shown instead of the name message, and the
            // operation is still vetoed.
            if (Is_File_Busy_Error(e)) {
                Report_File_Busy();
                vyqOperate1->setCancelOperate(true);
                return;
            }
            refusal = e.description();
        }
        if (!refusal.isEmpty()) {
            Msg_Box(refusal, vbCritical | vbOKOnly, QStringLiteral("非法的资料库名称"));
            vyqOperate1->setCancelOperate(true);
        }
    } else if (isWay(way, "Delete")) {
        // The name is read before the bar deletes the row, because the box changes as the bar
        // moves to the next row. AfterOperate then drops the table under this remembered name.
        remembered_ = txtDatum->text();
    }
}

void frmDatumDB::vyqOperate1_AfterOperate(const QString& way) {
    if (isWay(way, "AddNew") || isWay(way, "Edit")) {
        txtDatum->setFocus();
    } else if (isWay(way, "Delete") && vyqOperate1->isDel()) {
        // The table is dropped only if the bar reports that the row was really deleted (isDel). A
        // declined or failed delete keeps the library's records.
        Delete_Datum_Table(remembered_);
    }
    // The veto is cleared here, so the next operation starts unvetoed.
    vyqOperate1->setCancelOperate(false);
}

// All refusals of a field share this one message and the veto.
void frmDatumDB::vetoField() {
    Msg_Box(QStringLiteral("字段定义错误"), vbCritical | vbOKOnly, QStringLiteral("保存失败"));
    vyqOperate2->setCancelOperate(true);
}

void frmDatumDB::vyqOperate2_BeforeOperate(const QString& way) {
    // The length box is re-enabled at the start of every operation, undoing the lock that Edit
    // sets in AfterOperate.
    txtFieldLen->setEnabled(true);
    if (isWay(way, "Update")) {
        const QString name = Trim_Spaces(txtFieldName->text());
        txtFieldName->setText(name);
        // The leading number of the box, rounded; a length no column can
        // have is refused like a name the table refuses.
        const double length = std::round(Val_Number(txtFieldLen->text()));
        // For example, "12.6" rounds to 13 and is accepted; "300" and "-1" are refused. A field
        // also needs a current library to belong to.
        if (name.isEmpty() || length < 0 || length > 255 || !hasLibrary()) return vetoField();
        try {
            // A name the definition row cannot hold is refused before its
            // column is made.
            if (name.size() > fields_->field(QStringLiteral("FieldName")).size) return vetoField();
            const QString library = textOf(*libraries_, "Datum");
            const Variant libraryId = libraries_->value(QStringLiteral("id"));
            // The id and name are kept for AfterOperate, which finds the saved row again after a
            // requery.
            savedFieldId_ = fields_->value(QStringLiteral("id")).toLong();
            savedFieldName_ = name;
            // The table's column is created or checked before the definition row is written. If
            // the column cannot be made, nothing is written.
            if (!Add_Datum_Field(library, qint32(savedFieldId_), name, int(length))) return vetoField();
            fields_->setValue(QStringLiteral("FieldName"), name);
            fields_->setValue(QStringLiteral("FieldType"), cboFieldType->currentText());
            fields_->setValue(QStringLiteral("FieldLen"), Variant(int(length)));
            fields_->setValue(QStringLiteral("DatumID"), libraryId);
            fields_->setValue(QStringLiteral("Key"),
                              Variant(cboKey->currentText() == QStringLiteral("True")));
        } catch (const DbError&) {
            vetoField();
        }
    } else if (isWay(way, "Delete")) {
        remembered_ = txtFieldName->text();
    }
}

void frmDatumDB::vyqOperate2_AfterOperate(const QString& way) {
    // The veto flag is read before the reset at the end of this method, since that reset would
    // hide it.
    const bool vetoed = vyqOperate2->CancelOperate();
    if (isWay(way, "AddNew")) {
        txtFieldName->setFocus();
    } else if (isWay(way, "Edit")) {
        // A saved field keeps the size of its column.
        txtFieldLen->setEnabled(false);
        txtFieldName->setFocus();
    } else if (isWay(way, "Update") && !vetoed && cboKey->currentText() == QStringLiteral("True")) {
        try {
            // At most one key per library: the saved field keeps the mark.
            Keep_Single_Datum_Key(*db_, libraries_->value(QStringLiteral("id")), savedFieldName_);
            // The requery reloads the cleared marks. The bar is bound again and FindFirst returns
            // to the saved row by the id remembered in BeforeOperate.
            fields_->Requery();
            vyqOperate2->setRecordSet(fields_.get());
            fields_->FindFirst(QStringLiteral("[id] = %1").arg(savedFieldId_));
        } catch (const DbError& e) {
            Report_Db_Error(e);
        }
    } else if (isWay(way, "Delete") && vyqOperate2->isDel() && hasLibrary()) {
        try {
            // The column is dropped only after the bar confirms the delete, using the name read
            // before the row went. A DbError here leaves the column in the table.
            Delete_Datum_Field(textOf(*libraries_, "Datum"), remembered_);
        } catch (const DbError&) {
        }
    }
    vyqOperate2->setCancelOperate(false);
}

// Escape and the close button are ignored while either side holds an unsaved edit. The user must
// first save or cancel with the record bar.
void frmDatumDB::reject() {
    const bool atRest = (!libraries_ || libraries_->EditMode() == Recordset::EditNone) &&
                        (!fields_ || fields_->EditMode() == Recordset::EditNone);
    if (atRest) QDialog::reject();
}

std::optional<QStringList> Show_Datum_Definitions(QWidget* parent) {
    {
        frmDatumDB window(parent);
        if (window.isLoaded()) window.exec();
    }
    // The caller gets nullopt when the names cannot be read. The template windows then keep their
    // library lists unchanged.
    try {
        return Data_Library_Names(*Shared_Settings_DB());
    } catch (const DbError&) {
        return std::nullopt;
    }
}

} // namespace jh
