/*
 * Builds the password dialog and turns what is typed into the stored form. 确定 checks that both
 * boxes agree without regard to letter case, writes Template_Password_Form of the password to the
 * setting "PassWord" of the file named by FileName, then closes the dialog accepted.
 */
#include "shell/SetPW.h"

#include "core/PasswordHash.h"
#include "core/Settings.h"
#include "platform/dialogs/MessageBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace jh {

QString Template_Password_Form(const QString& password) {
    // When both boxes are left empty the result is empty text, which stores no hash and so clears
    // the password.
    if (password.isEmpty()) return QString();
    // Hashing the upper-case form is what lets "abc" and "ABC" open the same template.
    return Hash_Password(password.toUpper());
}

SetPW::SetPW(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("密码设置"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The icon is taken from the owner's top-level window, so it matches the window the dialog was
    // opened from.
    if (parent) setWindowIcon(parent->window()->windowIcon());

    txtPassword_ = new QLineEdit(this);
    txtConfirm_ = new QLineEdit(this);
    txtPassword_->setEchoMode(QLineEdit::Password);
    txtConfirm_->setEchoMode(QLineEdit::Password);
    OKButton_ = new QPushButton(QStringLiteral("确定"), this);
    CancelButton_ = new QPushButton(QStringLiteral("取消"), this);
    // As the default button, 确定 answers Enter in either box.
    OKButton_->setDefault(true);

    auto* boxes = new QGridLayout;
    auto* l1 = new QLabel(QStringLiteral("密码："), this);
    auto* l2 = new QLabel(QStringLiteral("确认："), this);
    l1->setBuddy(txtPassword_);
    l2->setBuddy(txtConfirm_);
    boxes->addWidget(l1, 0, 0);
    boxes->addWidget(txtPassword_, 0, 1);
    boxes->addWidget(l2, 1, 0);
    boxes->addWidget(txtConfirm_, 1, 1);
    boxes->setColumnMinimumWidth(1, 180);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton_);
    buttons->addWidget(CancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(boxes);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(OKButton_, &QPushButton::clicked, this, &SetPW::OKButton_Click);
    connect(CancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

void SetPW::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    txtPassword_->setFocus();
}

void SetPW::OKButton_Click() {
    // This compares as the stored form does: "Key1" and "KEY1" match, while "key1" and "key2" do
    // not.
    if (txtConfirm_->text().toUpper() != txtPassword_->text().toUpper()) {
        Msg_Box(QStringLiteral("请重新输入"), vbOKOnly, QStringLiteral("密码不匹配"));
        txtConfirm_->setFocus();
        // The confirmation is selected so that retyping replaces it, and the password box is kept
        // as typed.
        txtConfirm_->selectAll();
        return;
    }
    Save_File_Setting(FileName, QStringLiteral("PassWord"), Template_Password_Form(txtPassword_->text()));
    accept();
}

} // namespace jh
