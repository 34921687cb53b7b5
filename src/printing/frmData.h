#pragma once

#include "printing/ExternalDataRun.h"
#include "printing/ExternalDataSource.h"

#include "platform/widgets/RecordsetModel.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QTabWidget;
class QTableView;

namespace jh {

class Database;
class Recordset;
class vyqOperate;

// The rows of the external main table as the print tab's grid shows them:
// the key field first, then the other fields in table order.
class ExternalRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ExternalRowsModel(ExternalDataModel& data, QObject* parent = nullptr);
    void reload();
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    ExternalDataModel& data_;
    QStringList columns_;
    QList<int> fieldIndexes_;
};

// 数据接口: prints or imports bills from the rows of an external database in
// three steps: the source, the mapping of items to fields, and the runs.
class frmData : public QDialog {
    Q_OBJECT
public:
    // fileName: the template; docRD: the template window's document list
    // (imported documents are added to it), may be nullptr.
    frmData(const QString& fileName, Recordset* docRD, QWidget* owner = nullptr);
    ~frmData() override;

    // Whether the window read what the template stores of its source and
    // mapping. A window that could not (another program holds the template:
    // the user has been told) does not open, and stores nothing.
    bool Loaded() const { return loaded_; }
    int exec() override;

    ExternalDataModel& model() { return model_; }
    ExternalDataRun& run() { return *run_; }

    // The controls, named as the window names them.
    QComboBox* cmbDefaultType = nullptr;
    QComboBox* cmbConnect = nullptr;
    QLineEdit* txtDBName = nullptr;
    QPushButton* Command1 = nullptr;
    QComboBox* cmbTable = nullptr;
    QComboBox* cmbFieldKey = nullptr;
    QComboBox* cmbTable1 = nullptr;
    QTableView* TDBGrid2 = nullptr;
    vyqOperate* vyqOperate1 = nullptr;
    QComboBox* cmbItemName = nullptr;
    QComboBox* cmbTable2 = nullptr;
    QComboBox* cmbFieldName = nullptr;
    QTabWidget* SSTab1 = nullptr;
    QTableView* TDBGrid1 = nullptr;
    QLineEdit* txtSum = nullptr;
    QLineEdit* txtNum = nullptr;
    QLineEdit* txtFirst = nullptr;
    QLineEdit* txtEnd = nullptr;
    QScrollBar* HScroll1 = nullptr;
    QComboBox* cmbPages = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command3 = nullptr;
    QCheckBox* Check1 = nullptr;
    QProgressBar* PB = nullptr;
    // Beside the progress bar while a print run goes on: the row it prints,
    // or what it waits for and for how many seconds more.
    QLabel* lblStatus = nullptr;

    // The steps of the window, as its controls' events run them. False when
    // the source's tables could not be listed (the user has been told why).
    bool Load_Table_List();
    void Open_Main_Table();
    void Browse_Database();
    // A database chosen (browsed or typed): its tables are listed, and only
    // those of the earlier choices that it has stay chosen.
    void Choose_Database();
    void Enter_Print_Tab();
    void Choose_Mapping_Item();
    void Choose_Mapping_Table();

    // Closing saves the source settings; during a run it asks the run to
    // stop and closes once it has.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildSourceTab(QWidget* page);
    void buildMappingTab(QWidget* page);
    void buildPrintTab(QWidget* page);
    // Reads the stored source over the connection the mapping is edited on:
    // nothing when the template cannot be read (told to the user).
    std::optional<ExternalSourceChoice> readStoredSource();
    void loadWindow(const ExternalSourceChoice& stored);
    void syncChoice();
    // The source as the boxes show it is stored in the template at once, all
    // of it together, as the mapping is: a program that is killed comes back
    // with the source its mapping was made for. `always`: also when nothing
    // changed since it was last stored. A template that cannot be written is
    // told, and the choice is stored at the next one or at closing.
    void storeChoice(bool always = false);
    // Enables the print tab's commands for what the tab holds: the rows of a
    // table whose key and mapped fields are there, and whether a run or an
    // import is under way.
    void updateActions();
    // 文档总数: the number of rows shown.
    qsizetype showTotal();
    // 起始文档 and 结束文档 for the whole of a table of `total` rows; both
    // empty for no rows.
    void showRange(qsizetype total);
    // The rows were read again: no rows have no range, and rows where there
    // was none have all of them; a range that was chosen stays.
    void followRange(qsizetype total);
    // Nothing to show, print or import: no rows, no source, no monitoring.
    void showNoRows();
    // What a print run or an import did, said when it ends: an import
    // always, a print run when it did not come to its end.
    void tellRunEnd(const RunOutcome& outcome);
    void applyRunning(bool running);
    // Reads from the source with the progress shown and 停止 offered; a
    // window asked to close meanwhile closes after it.
    void readSource(const std::function<void()>& work);
    // The mapping boxes show the row as it stands: the stored row at rest,
    // the row being added or edited (what the save will store) otherwise.
    void showMappingRow();
    // The item and table lists of the mapping follow the chosen tables.
    void refreshMappingLists();
    // The field list holds the fields of a table of the mapping's table
    // list (none for another table); the field shown stays.
    void fillFieldList(const QString& table);
    void setMappingValue(const char* field, const QString& value);
    void onEditModeChange(int mode);
    void onMappingBeforeOperate(const QString& way);
    void onMappingAfterOperate(const QString& way);
    void showError(const DbError& e);
    // A held template in the one wording for it, other errors as errors.
    void showWriteError(const DbError& e);
    void saveColumnWidths();

    QString fileName_;
    Recordset* docRD_ = nullptr;
    ExternalDataModel model_;
    std::unique_ptr<ExternalDataRun> run_;
    std::unique_ptr<ExternalRowsModel> rowsModel_;
    std::unique_ptr<Database> mappingDb_;
    std::unique_ptr<Recordset> mappingRows_;
    RecordsetModel mappingModel_;
    ExternalSourceChoice storedChoice_; // as the template holds it
    bool loaded_ = false;
    bool closeAfterRun_ = false;
    bool filling_ = false;
    // The print tab's rows were read and the chosen tables have the key and
    // the mapped fields: printing and importing can go.
    bool sourceReady_ = false;
};

} // namespace jh
