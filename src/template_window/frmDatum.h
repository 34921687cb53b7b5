#pragma once

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/widgets/RecordsetModel.h"

#include <QDialog>
#include <QString>

#include <memory>

class QGroupBox;
class QPushButton;
class QTableView;

namespace jh {

// The rows of a data library as the rows editor shows them: one column per
// column of the library's table but the first ("CreateTime"). A cell left
// blank, or holding only blanks, is stored as Null.
class DatumRowsModel : public RecordsetModel {
    Q_OBJECT
public:
    using RecordsetModel::RecordsetModel;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    bool setNewRowData(const QModelIndex& index, const QVariant& value, bool blank);
};

// The rows editor "编辑资料": the list of libraries on the left, the records
// of the chosen library on the right, in a grid whose columns are built anew
// from the library's table each time another library is chosen. The widths
// the user gives the columns are kept per field in DatumFields.Width (twips).
class frmDatum : public QDialog {
    Q_OBJECT
public:
    explicit frmDatum(QWidget* parent = nullptr);
    ~frmDatum() override;

    bool isLoaded() const { return libraries_ != nullptr; }
    Recordset* Libraries() const { return libraries_.get(); }
    Recordset* Rows() const { return rows_.get(); }

    // A click in the library list: the rows grid shows that library.
    void Library_Click();
    // 添加 and 删除 under the rows grid: a new empty record at the end, written
    // with the first value typed into it (its CreateTime the day the
    // library's table was made), or the current record removed after the
    // question "是否删除？".
    void cmdAddRow_Click();
    void cmdDeleteRow_Click();
    // The user gave a column of the rows grid a new width (in pixels).
    void Column_Resized(int column, int pixels);

    QTableView* TDBGrid1 = nullptr; // libraries
    QTableView* TDBGrid2 = nullptr; // records
    QGroupBox* RowsFrame = nullptr; // captioned with the library's name
    QPushButton* cmdAddRow = nullptr;
    QPushButton* cmdDeleteRow = nullptr;

private:
    void load();
    double twipsPerPixel() const;

    std::unique_ptr<Database> db_;
    std::unique_ptr<Recordset> libraries_;
    std::unique_ptr<Recordset> rows_;
    RecordsetModel libraryModel_;
    DatumRowsModel rowsModel_;
    qint64 libraryId_ = 0;
    bool building_ = false;
};

// 编辑资料: shows the rows editor modally.
void Show_Datum_Rows(QWidget* parent);

} // namespace jh
