#pragma once

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace jh {

// The options dialog "选项": which bars the main window shows at start, how
// pasted item boxes are placed and whether the paste asks first, and two
// settings it carries without showing them (the switch that freezes the
// tool enabling and the grid style). It reads the options file when it is
// made; 确定 and 取消 only hide it, so a later showing starts from the
// controls as they were left, and 确定 writes all nine keys.
class frmOptions : public QDialog {
    Q_OBJECT
public:
    explicit frmOptions(QWidget* parent = nullptr);

    // Tab 0 "视图", tab 1 "项拷贝" (the paste command shows the latter).
    QTabWidget* SSTab1() const { return tabs_; }

    void Read_ItemCopyInfo();
    void Write_ItemCopyInfo();
    void Read_ViewInfo();
    void Write_ViewInfo();
    void Read_BackColor();
    void Write_BackColor();

    void cmdOK_Click();
    void cmdCancel_Click();

    // Placement options 1 offset, 2 adjacent, 3 unchanged.
    int leftOption() const;
    int topOption() const;
    void setLeftOption(int option);
    void setTopOption(int option);

    QCheckBox* chkNoAsk() const { return chkNoAsk_; }
    QCheckBox* chkMenuBar() const { return chkMenuBar_; }
    QCheckBox* chkToolBar() const { return chkToolBar_; }
    QCheckBox* chkStatusBar() const { return chkStatusBar_; }
    QCheckBox* chkToolBox() const { return chkToolBox_; }
    QCheckBox* chkFreezeTools() const { return chkFreezeTools_; }
    int gridStyle() const;
    QPushButton* cmdOK() const { return cmdOK_; }
    QPushButton* cmdCancel() const { return cmdCancel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTabWidget* tabs_ = nullptr;
    QButtonGroup* leftGroup_ = nullptr;
    QButtonGroup* topGroup_ = nullptr;
    QButtonGroup* styleGroup_ = nullptr;
    QCheckBox* chkNoAsk_ = nullptr;
    QCheckBox* chkMenuBar_ = nullptr;
    QCheckBox* chkToolBar_ = nullptr;
    QCheckBox* chkStatusBar_ = nullptr;
    QCheckBox* chkToolBox_ = nullptr;
    QCheckBox* chkFreezeTools_ = nullptr;
    QPushButton* cmdOK_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
};

} // namespace jh
