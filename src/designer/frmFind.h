#pragma once

#include "designer/FindReplace.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace jh {

class CanvasModel;

// The find-and-replace dialog "查找替换": what to find and what to put in its
// place, whether in the boxes' item names, the items' defaults or both, and
// over which boxes. "关闭" only hides it, so that its entries stay for the
// next opening; the close box ends it.
class frmFind : public QDialog {
    Q_OBJECT
public:
    // model: the canvas the replacement works on, when the button is
    // pressed (nullptr: none). afterReplace: the item definitions show the
    // change; called only after a replacement that was written.
    frmFind(std::function<CanvasModel*()> model, std::function<void()> afterReplace,
            QWidget* parent = nullptr);

    FindReplaceRequest Request() const;
    void setScope(FindReplaceRequest::Scope scope);
    // "全部替换(&A)".
    void Replace_All();

    QLineEdit* Text1[2] = {};
    QCheckBox* Check1[3] = {}; // 1 names, 2 defaults
    QRadioButton* Option1[3] = {};
    QPushButton* Command1[4] = {}; // 1 close, 3 replace

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<CanvasModel*()> model_;
    std::function<void()> afterReplace_;
};

} // namespace jh
