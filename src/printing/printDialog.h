#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;

namespace jh {

class ContinuousRun;
class Recordset;

// The dialog of continuous printing ("连续打印对话框"): prints a range of the
// template window's documents in copies on the current printer, paced by the
// speed slider and held back by the queue limit. The opener sets FN and RD,
// then shows it modally (exec() runs the load).
class printDialog : public QDialog {
public:
    explicit printDialog(QWidget* parent = nullptr);
    ~printDialog() override;

    QString FN;              // the template file
    Recordset* RD = nullptr; // the template window's document list

    // Shows nothing when the load could not read the template.
    int exec() override;
    // The load: fills the boxes from the list and the stored settings. False
    // when the stored settings cannot be read (told already).
    bool Form_Load();
    // The run of OKButton; returns when the run ends.
    void OKButton_Click();
    void CancelButton_Click();

    QLineEdit* txtSum = nullptr;
    QLineEdit* txtMax = nullptr;
    QLineEdit* txtNum = nullptr;
    QLineEdit* txtFirst = nullptr;
    QLineEdit* txtEnd = nullptr;
    QLabel* lblInfo = nullptr;
    QComboBox* cmbPages = nullptr;
    QSlider* HScroll1 = nullptr;
    QProgressBar* PB = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* Command1 = nullptr;

    ContinuousRun* run() const { return run_.get(); }

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void txtFirst_LostFocus();
    void txtEnd_LostFocus();
    void txtNum_LostFocus();
    void txtMax_LostFocus();
    void HScroll1_Change();
    void setRunning(bool running);

    std::unique_ptr<ContinuousRun> run_;
};

} // namespace jh
