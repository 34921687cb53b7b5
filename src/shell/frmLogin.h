#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace jh {

// Checks a user name and password against the users of the settings
// database. Both texts come back trimmed. A user's row matches when its
// stored password is empty and none was typed, is the protected form of the
// typed password in upper case, or is a plain value equal to the typed one
// in any letter case. "SYSTEM" (any case) with no password is let in as long
// as no row for SYSTEM exists, so a fresh settings database can always be
// entered. A settings database that cannot be read throws DbError.
bool Login_Info(QString& sOperator, QString& sPW);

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
