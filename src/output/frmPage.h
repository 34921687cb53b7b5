#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace jh {

// The page setup of a template (caption "页面设置"): its paper, print offsets
// and print direction, kept in the template's settings "纸张", "纸张宽度",
// "纸张高度", "左边距" (the "左右：" box), "右边距" (the "上下：" box) and
// "Orientation". Set FileName before showing it; afterwards OK tells whether
// 确认 stored the values.
//
// The paper list holds the paper codes in code order, "用户自定义纸张" (0)
// first; the size of a listed paper is shown in whole millimetres, the
// user-defined one is typed in. A paper the printer does not have is refused
// with "本打印机不支持该纸张". Direction "横向" is stored as "1" (printed
// portrait), "纵向" as "2" (printed landscape).
class frmPage : public QDialog {
    Q_OBJECT
public:
    explicit frmPage(QWidget* parent = nullptr);

    QString FileName;
    bool OK = false;
    // The printer the paper list is checked against; empty: the default
    // printer.
    QString PrinterName;

    void cboPaper_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

    QComboBox* cboPaper() const { return cboPaper_; }
    QLineEdit* txtWidth() const { return txtWidth_; }
    QLineEdit* txtHeight() const { return txtHeight_; }
    QLineEdit* txtLeft() const { return txtLeft_; }
    QLineEdit* txtTop() const { return txtTop_; }
    QComboBox* cboOrientation() const { return cboOrientation_; }
    QPushButton* cmdOK() const { return cmdOK_; }
    QPushButton* cmdCancel() const { return cmdCancel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Form_Load();
    void Read_PageInfo();
    void Write_PageInfo();
    QString printer() const;
    int paperCode(int index) const;
    int indexOfCode(int code);
    void selectPaper(int index);

    QComboBox* cboPaper_ = nullptr;
    QLineEdit* txtWidth_ = nullptr;
    QLineEdit* txtHeight_ = nullptr;
    QLineEdit* txtLeft_ = nullptr;
    QLineEdit* txtTop_ = nullptr;
    QComboBox* cboOrientation_ = nullptr;
    QPushButton* cmdOK_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
    bool loaded_ = false;
    // The entry the list goes back to when the printer refuses a paper.
    int acceptedIndex_ = 0;
};

} // namespace jh
