#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTableView;

namespace jh {

class Database;
class GroupRun;
class Recordset;
class RecordsetModel;
class ValueListModel;

// Group printing ("集群打印"): a range of the template window's documents,
// each printed once on the next printer in turn that takes part (the grid of
// the printer table) and whose queue is within the limit. The opener sets RD
// and FileName and calls exec(), which runs the load.
class frmGroupPrint : public QDialog {
public:
    explicit frmGroupPrint(QWidget* parent = nullptr);
    ~frmGroupPrint() override;

    Recordset* RD = nullptr;
    QString FileName;

    int exec() override;
    // The load; false when no printer is installed (the dialog then closes).
    bool Form_Load();
    void OKButton_Click();
    void CancelButton_Click();

    QTableView* TDBGrid1 = nullptr;
    QLineEdit* txtSum = nullptr;
    QLineEdit* txtMax = nullptr;
    QLineEdit* txtNum = nullptr;
    QLineEdit* txtFirst = nullptr;
    QLineEdit* txtEnd = nullptr;
    QLineEdit* txtCurr = nullptr;
    QComboBox* cmbPages = nullptr;
    QSlider* HScroll1 = nullptr;
    QProgressBar* PB = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

    GroupRun* run() const { return run_.get(); }
    RecordsetModel* gridModel() const { return model_.get(); }
    // The grid's columns: 打印机, 左右偏移, 上下偏移, 打印方向, 是否使用.
    static constexpr int kOrientationColumn = 3;
    static constexpr int kSelectedColumn = 4;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refreshGrid();
    void fitColumns();
    void setRunning(bool running);

    std::unique_ptr<GroupRun> run_;
    std::unique_ptr<Database> settings_;
    std::unique_ptr<Recordset> printers_;
    std::unique_ptr<RecordsetModel> model_;
    ValueListModel* values_ = nullptr;
};

} // namespace jh
