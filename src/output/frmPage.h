#pragma once

#include "output/PageSettings.h"

#include <QDialog>
#include <QList>
#include <QPageSize>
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
// The paper list holds "用户自定义纸张" (stored as "纸张" 0, the size typed
// into the boxes) and then the papers the printer offers, in its order: the
// sizes its driver lists, or the classic paper list for the PDF printer. A
// paper is stored by its code (see Paper_Codes()), so that templates set up
// elsewhere find their paper again; one without a code is stored as
// kPrinterPaperCode with its exact size. A stored paper the printer lacks is
// listed too when the printer can take its size, and kept as "纸张代码 n"
// when its size is unknown; otherwise the dialog says "本打印机不支持该纸张"
// and shows the printer's own paper. The size of a listed paper is shown in
// whole millimetres. Direction "横向" is stored as "1" (printed portrait),
// "纵向" as "2" (printed landscape).
//
// The stored settings are read before anything is shown: a template whose
// settings cannot be read (another program holds it) is told, and the dialog
// does not open, so that 确认 never stores a page setup it did not read. A
// size of the user's own must be above 0 in both directions; 确认 keeps the
// dialog open until it is, and until the settings could be stored.
class frmPage : public QDialog {
    Q_OBJECT
public:
    explicit frmPage(QWidget* parent = nullptr);

    QString FileName;
    bool OK = false;
    // The printer whose papers are listed; empty: the current printer.
    QString PrinterName;

    // Reads the stored settings and shows the dialog modally; Rejected at
    // once, with the user told why, when they cannot be read.
    int exec() override;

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
    // False when the stored settings could not be read (the user was told).
    bool Form_Load();
    void Read_PageInfo();
    // False when the settings could not be stored (the user was told).
    bool Write_PageInfo();
    QString printer() const;
    void addPaper(const QString& caption, int code, const QPageSize& size);
    int indexOfCode(int code) const;
    int indexOfStored(const QString& paper);
    void selectPaper(int index);

    // One entry of the paper list.
    struct Paper {
        int code = 0;
        QPageSize size; // invalid for the user-defined size and unknown codes
    };
    QList<Paper> papers_;
    QComboBox* cboPaper_ = nullptr;
    QLineEdit* txtWidth_ = nullptr;
    QLineEdit* txtHeight_ = nullptr;
    QLineEdit* txtLeft_ = nullptr;
    QLineEdit* txtTop_ = nullptr;
    QComboBox* cboOrientation_ = nullptr;
    QPushButton* cmdOK_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
    bool loaded_ = false;
    bool readFailed_ = false;
    PageSettings stored_; // as read at the load
    // The printer's own paper, shown for a stored paper it cannot take.
    int ownIndex_ = 0;
};

} // namespace jh
