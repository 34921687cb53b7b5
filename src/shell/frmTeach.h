#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

namespace jh {

// Starts the tutorial program below the program folder, without a shell,
// when it exists; gives whether it was started.
bool Start_Tutorial();
// Starts a program file of the program folder, without a shell, in its own
// folder; false when it is missing or cannot be started.
bool Start_Program_File(const QString& path);

// The prompt at start that offers the multimedia tutorial and lets the user
// switch the prompt off for later starts.
class frmTeach : public QDialog {
    Q_OBJECT
public:
    explicit frmTeach(QWidget* parent = nullptr);

    void cmdTeach_Click();
    void chkNoPrompt_Click(bool checked);

    QPushButton* cmdTeach() const { return cmdTeach_; }
    QCheckBox* chkNoPrompt() const { return chkNoPrompt_; }
    QPushButton* cmdClose() const { return cmdClose_; }

private:
    QPushButton* cmdTeach_ = nullptr;
    QCheckBox* chkNoPrompt_ = nullptr;
    QPushButton* cmdClose_ = nullptr;
};

} // namespace jh
