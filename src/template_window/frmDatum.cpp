#include "template_window/frmDatum.h"

#include "core/AppState.h"
#include "core/FileInUse.h"
#include "core/GridStyle.h"
#include "core/Helpers.h"
#include "platform/base/Text.h"
#include "platform/base/Units.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/widgets/ChildLinks.h"
#include "template_window/DatumTables.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

namespace jh {

bool DatumRowsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !recordset()) return RecordsetModel::setData(index, value, role);
    Recordset& rs = *recordset();
    const bool blank = Trim_Spaces(value.toString()).isEmpty();
    if (rs.EditMode() == Recordset::EditAdd && index.isValid() && index.row() == currentRow())
        return setNewRowData(index, value, blank);
    if (!blank) return RecordsetModel::setData(index, value, role);
    if (!index.isValid() || !(flags(index) & Qt::ItemIsEditable)) return false;
    // Blank is no value: stored as Null, never as an empty or blank text.
    try {
        if (!setCurrentRow(index.row())) return false;
        rs.Edit();
        rs.setValue(columnField(index.column()), Variant());
        rs.Update();
    } catch (const DbError& e) {
        if (rs.EditMode() != Recordset::EditNone) rs.CancelUpdate();
        Report_Db_Error(e);
        return false;
    }
    reload();
    return true;
}

bool DatumRowsModel::setNewRowData(const QModelIndex& index, const QVariant& value, bool blank) {
    Recordset& rs = *recordset();
    if (!(flags(index) & Qt::ItemIsEditable)) return false;
    // The new record is written with its first value; until then it is only
    // shown, so one left empty leaves no row behind when the user moves on,
    // chooses another library or closes the editor.
    if (blank) {
        try {
            rs.setValue(columnField(index.column()), Variant());
        } catch (const DbError&) {
            return false;
        }
        emit dataChanged(index, index);
        return true;
    }
    if (!RecordsetModel::setData(index, value, Qt::EditRole)) return false;
    try {
        rs.Update();
        rs.MoveLast();
    } catch (const DbError& e) {
        // Refused (a value longer than its column): the row stays new and
        // empty, and nothing is stored cut short.
        try {
            if (rs.EditMode() == Recordset::EditAdd) rs.setValue(columnField(index.column()), Variant());
        } catch (const DbError&) {
        }
        Report_Db_Error(e);
        emit dataChanged(index, index);
        return false;
    }
    return true;
}

frmDatum::frmDatum(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("编辑资料"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    if (parent) setWindowIcon(parent->window()->windowIcon());

    auto* list = new QGroupBox(QStringLiteral("资料库列表"), this);
    TDBGrid1 = new QTableView(list);
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    TDBGrid1->setMinimumWidth(160);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->addWidget(TDBGrid1);

    RowsFrame = new QGroupBox(this);
    TDBGrid2 = new QTableView(RowsFrame);
    TDBGrid2->setObjectName(QStringLiteral("TDBGrid2"));
    TDBGrid2->setMinimumSize(460, 300);
    cmdAddRow = new QPushButton(QStringLiteral("添加"), RowsFrame);
    cmdDeleteRow = new QPushButton(QStringLiteral("删除"), RowsFrame);
    for (QPushButton* b : {cmdAddRow, cmdDeleteRow})
        b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdAddRow);
    buttons->addWidget(cmdDeleteRow);
    auto* rowsLayout = new QVBoxLayout(RowsFrame);
    rowsLayout->addWidget(TDBGrid2, 1);
    rowsLayout->addLayout(buttons);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(list);
    layout->addWidget(RowsFrame, 1);

    connect(cmdAddRow, &QPushButton::clicked, this, &frmDatum::cmdAddRow_Click);
    connect(cmdDeleteRow, &QPushButton::clicked, this, &frmDatum::cmdDeleteRow_Click);
    connect(TDBGrid2->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int size) { Column_Resized(column, size); });

    load();
    resize(760, 460);
    if (parent) move(parent->window()->geometry().center() - rect().center());
}

frmDatum::~frmDatum() {
    // Nothing the base class deletes after this object's members may reach
    // them.
    Cut_Links_From_Children(*this);
    libraryModel_.setRecordset(nullptr);
    rowsModel_.setRecordset(nullptr);
}

void frmDatum::load() {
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
    libraryModel_.setColumns({{QStringLiteral("Datum"), QStringLiteral("名称")}});
    libraryModel_.setReadOnly(true);
    libraryModel_.setRecordset(libraries_.get());
    Bind_Recordset_View(*TDBGrid1, libraryModel_);
    Bind_Recordset_View(*TDBGrid2, rowsModel_);
    Style_Grid(*TDBGrid1, libraryModel_);
    // The rows follow the current library however it became current: a
    // click, or the arrow and page keys in the list.
    connect(&libraryModel_, &RecordsetModel::currentRowChanged, this, [this] { Library_Click(); });
    Library_Click();
}

double frmDatum::twipsPerPixel() const {
    return Twips_Per_Pixel(logicalDpiX());
}

void frmDatum::Library_Click() {
    if (!libraries_ || libraries_->isBOF() || libraries_->isEOF()) return;
    building_ = true;
    // Whatever cannot be read leaves an empty grid under the new caption,
    // never the previous library's rows.
    rowsModel_.setRecordset(nullptr);
    rows_.reset();
    QString name;
    try {
        name = Nz_Text(libraries_->value(QStringLiteral("Datum"))).toText();
        libraryId_ = libraries_->value(QStringLiteral("id")).toLong();
    } catch (const DbError&) {
    }
    RowsFrame->setTitle(name);
    QList<RecordsetModel::Column> columns;
    try {
        rows_ = Open_Datum_Rows(*db_, name);
        for (int i = 1; i < rows_->fieldCount(); ++i)
            columns.append({rows_->fieldName(i), rows_->fieldName(i)});
    } catch (const DbError&) {
        rows_.reset();
    }
    rowsModel_.setColumns(columns);
    // A table of no field but CreateTime shows no column at all.
    rowsModel_.setRecordset(columns.isEmpty() ? nullptr : rows_.get());
    if (rows_) Style_Grid_Fixed(*TDBGrid2, rowsModel_);
    QHeaderView* header = TDBGrid2->horizontalHeader();
    for (int c = 0; c < columns.size(); ++c) {
        const double width = Datum_Column_Width(*db_, libraryId_, columns[c].field);
        header->resizeSection(c, width > 0 ? qRound(width / twipsPerPixel()) : header->defaultSectionSize());
    }
    if (!columns.isEmpty() && rowsModel_.rowCount() > 0)
        TDBGrid2->setCurrentIndex(rowsModel_.index(qMax(0, rowsModel_.currentRow()), 0));
    building_ = false;
}

void frmDatum::Column_Resized(int column, int pixels) {
    if (building_ || !rows_) return;
    const QString field = rowsModel_.columnField(column);
    if (field.isEmpty()) return;
    try {
        Save_Datum_Column_Width(*db_, libraryId_, field, double(float(pixels * twipsPerPixel())));
    } catch (const DbError&) {
        // The column keeps the width the user gave it for this showing.
    }
}

void frmDatum::cmdAddRow_Click() {
    if (!rows_ || rowsModel_.columnCount() == 0) return;
    // One new record at a time: it is written with its first value.
    if (rows_->EditMode() != Recordset::EditAdd) {
        try {
            if (rows_->EditMode() != Recordset::EditNone) rows_->CancelUpdate();
            rows_->AddNew();
        } catch (const DbError& e) {
            Report_Db_Error(e);
            return;
        }
    }
    TDBGrid2->setFocus();
    TDBGrid2->setCurrentIndex(rowsModel_.index(rowsModel_.rowCount() - 1, 0));
}

void frmDatum::cmdDeleteRow_Click() {
    if (!rows_ || rowsModel_.currentRow() < 0) return;
    if (rows_->EditMode() == Recordset::EditAdd) {
        // A new record not yet written: there is nothing to delete but the
        // empty row shown.
        rows_->CancelUpdate();
        return;
    }
    if (Msg_Box(QStringLiteral("是否删除？"), vbYesNo | vbQuestion, QStringLiteral("请确认")) != vbYes)
        return;
    try {
        rows_->Delete();
    } catch (const DbError& e) {
        Report_Db_Error(e);
    }
}

void Show_Datum_Rows(QWidget* parent) {
    frmDatum window(parent);
    if (window.isLoaded()) window.exec();
}

} // namespace jh
