#pragma once

#include "core/Login.h"

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace jh {

// The login window of the start. Shown modally; afterwards LoginSucceeded
// tells whether the program goes on. A successful login sets the run's
// current operator and remembers the name as "LastOperator".
class frmLogin : public QDialog {
    Q_OBJECT
public:
    explicit frmLogin(QWidget* parent = nullptr);

    bool LoginSucceeded = false;

    void cmdOK_Click();
    void cmdCancel_Click();
    // Escape and the window's close button cancel as 取消 does.
    void reject() override;

    QLineEdit* txtUserName() const { return txtUserName_; }
    QLineEdit* txtPassword() const { return txtPassword_; }
    QPushButton* cmdOK() const { return cmdOK_; }
    QPushButton* cmdCancel() const { return cmdCancel_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* txtUserName_ = nullptr;
    QLineEdit* txtPassword_ = nullptr;
    QPushButton* cmdOK_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
};

} // namespace jh
