/*
 * Runs the start-up login dialog. The constructor pre-fills the user name with the last operator,
 * or "System", and already makes that name the run's current operator. cmdOK_Click checks the name
 * and password with Login_Info. On success it stores the name, sets CurOperator and
 * LoginSucceeded, and accepts. Cancel, Escape and the close button all go through reject, which
 * clears LoginSucceeded.
 */
#include "shell/frmLogin.h"

#include "core/AppState.h"
#include "core/Settings.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBox.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace jh {

frmLogin::frmLogin(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("zezu---登录"));

    auto* lblUserName = new QLabel(QStringLiteral("用户名(&U):"), this);
    auto* lblPassword = new QLabel(QStringLiteral("密码(&P):"), this);
    txtUserName_ = new QLineEdit(this);
    txtPassword_ = new QLineEdit(this);
    txtPassword_->setEchoMode(QLineEdit::Password);
    txtPassword_->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // "*"
    txtPassword_->setToolTip(QStringLiteral("初始密码为空"));
    lblUserName->setBuddy(txtUserName_);
    lblPassword->setBuddy(txtPassword_);
    txtUserName_->setMinimumWidth(180);

    cmdOK_ = new QPushButton(QStringLiteral("确定"), this);
    cmdCancel_ = new QPushButton(QStringLiteral("取消"), this);
    cmdOK_->setDefault(true);
    // Enter presses 确定; 取消 never becomes the default, even when it has the focus.
    cmdOK_->setAutoDefault(true);
    cmdCancel_->setAutoDefault(false);

    auto* fields = new QGridLayout;
    fields->addWidget(lblUserName, 0, 0);
    fields->addWidget(txtUserName_, 0, 1);
    fields->addWidget(lblPassword, 1, 0);
    fields->addWidget(txtPassword_, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK_);
    buttons->addWidget(cmdCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdOK_, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
    connect(cmdCancel_, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);
    // Lets eventFilter tidy the name whenever the field loses focus.
    txtUserName_->installEventFilter(this);

    QString last;
    try {
        last = Get_Setting(QStringLiteral("LastOperator"));
    } catch (const DbError&) {
        // Unreadable settings: the check at 确定 reports it.
    }
    // An empty or unreadable setting falls back to "System".
    if (last.isEmpty()) last = QStringLiteral("System");
    App().CurOperator = last;
    txtUserName_->setText(last);
}

void frmLogin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // With a name already filled in, the cursor goes straight to the password.
    if (txtUserName_->text().trimmed().isEmpty())
        txtUserName_->setFocus();
    else
        txtPassword_->setFocus();
}

bool frmLogin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtUserName_ && event->type() == QEvent::FocusOut)
        txtUserName_->setText(txtUserName_->text().trimmed().toUpper());
    return QDialog::eventFilter(watched, event);
}

void frmLogin::cmdOK_Click() {
    QString name = txtUserName_->text();
    QString password = txtPassword_->text();
    bool valid = false;
    try {
        valid = Login_Info(name, password);
    } catch (const DbError& e) {
        // A database failure shows its description and leaves the dialog open, with LoginSucceeded
        // unchanged.
        Msg_Box(e.description(), vbOKOnly | vbCritical, QStringLiteral("登录"));
        return;
    }
    if (!valid) {
        Msg_Box(QStringLiteral("无效的密码，再试一次！"), vbOKOnly, QStringLiteral("登录"));
        // After a wrong password the old text is selected, so typing replaces it.
        txtPassword_->setFocus();
        txtPassword_->selectAll();
        return;
    }
    // The stored name is upper-cased, while CurOperator keeps the name as it was checked.
    Save_Setting(QStringLiteral("LastOperator"), name.toUpper());
    App().CurOperator = name;
    LoginSucceeded = true;
    accept();
}

void frmLogin::cmdCancel_Click() {
    reject();
}

void frmLogin::reject() {
    LoginSucceeded = false;
    QDialog::reject();
}

} // namespace jh
