#pragma once

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/widgets/RecordsetModel.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <optional>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QTableView;

namespace jh {

class vyqOperate;

// The definition window "定义资料库": the libraries (table Datum) on the left
// with their record bar, the fields of the current library (DatumFields) on
// the right with theirs. Every save of a library or a field makes the
// library's table follow through Add_Datum_Field; a delete drops the table or
// the column. While one side adds or edits, the other side is disabled.
class frmDatumDB : public QDialog {
    Q_OBJECT
public:
    explicit frmDatumDB(QWidget* parent = nullptr);
    ~frmDatumDB() override;

    // False when the settings database could not be read (already reported).
    bool isLoaded() const { return libraries_ != nullptr; }

    Recordset* Libraries() const { return libraries_.get(); }
    Recordset* Fields() const { return fields_.get(); }

    QTableView* TDBGrid1 = nullptr; // libraries
    QTableView* TDBGrid2 = nullptr; // fields
    QWidget* LeftSide = nullptr;
    QGroupBox* RightSide = nullptr; // captioned "[<library>]字段列表"
    QWidget* LibraryStrip = nullptr;
    QWidget* FieldStrip = nullptr;
    QLineEdit* txtDatum = nullptr;
    QLineEdit* txtRemark = nullptr;
    QLineEdit* txtFieldName = nullptr;
    QComboBox* cboFieldType = nullptr;
    QLineEdit* txtFieldLen = nullptr;
    QComboBox* cboKey = nullptr;
    vyqOperate* vyqOperate1 = nullptr;
    vyqOperate* vyqOperate2 = nullptr;

    // Closing is refused while a row is being added or edited.
    void reject() override;

private:
    void load();
    void Library_Reposition();
    void Field_Reposition();
    void showLibraryRow();
    void vyqOperate1_BeforeOperate(const QString& way);
    void vyqOperate1_AfterOperate(const QString& way);
    void vyqOperate1_EditModeChange(int editMode);
    void vyqOperate2_BeforeOperate(const QString& way);
    void vyqOperate2_AfterOperate(const QString& way);
    void vyqOperate2_EditModeChange(int editMode);
    bool hasLibrary() const;
    bool hasField() const;
    void vetoField();

    std::unique_ptr<Database> db_;
    std::unique_ptr<Recordset> libraries_;
    std::unique_ptr<Recordset> fields_;
    RecordsetModel libraryModel_;
    RecordsetModel fieldModel_;
    // The name of the library or field whose delete was asked for.
    QString remembered_;
    // The field being saved, found again after the key marks are cleared.
    qint64 savedFieldId_ = 0;
    QString savedFieldName_;
};

// 定义资料库: shows the definition window modally; gives the names of the
// libraries afterwards (table Datum, in its order; none when every library
// was deleted), nothing when they cannot be read.
std::optional<QStringList> Show_Datum_Definitions(QWidget* parent);

} // namespace jh
