/*
 * Asks for a template's open password and checks it against the template's stored "PassWord"
 * setting. Each press of 确定 reads that setting for FileName anew and compares it through
 * Template_Password_Matches. A match sets OK and accepts; a miss is counted and the field is
 * reselected for retyping. A database error shows its description and rejects. Cancelling clears
 * OK and rejects.
 */
#include "shell/InputPW.h"

#include "core/PasswordHash.h"
#include "core/Scramble.h"
#include "core/Settings.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace jh {

bool Template_Password_Matches(const QString& stored, const QString& typed) {
    // Both branches compare upper-cased text, which is what makes letter case not matter; the
    // older form first goes through Scramble_Text with 2.
    if (Is_Password_Hash(stored)) return Verify_Password_Hash(stored, typed.toUpper());
    return Scramble_Text(stored, 2).toUpper() == typed.toUpper();
}

InputPW::InputPW(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("请输入密码"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    if (parent) setWindowIcon(parent->window()->windowIcon());

    Text1_ = new QLineEdit(this);
    Text1_->setObjectName(QStringLiteral("Text1"));
    Text1_->setEchoMode(QLineEdit::Password);
    Text1_->setMinimumWidth(180);
    OKButton_ = new QPushButton(QStringLiteral("确定"), this);
    OKButton_->setObjectName(QStringLiteral("OKButton"));
    // Being the default button, 确定 is pressed by Enter in the field.
    OKButton_->setDefault(true);
    Command1_ = new QPushButton(QStringLiteral("取消"), this);
    Command1_->setObjectName(QStringLiteral("Command1"));

    auto* label = new QLabel(QStringLiteral("密码："), this);
    label->setBuddy(Text1_);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(Text1_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton_);
    buttons->addWidget(Command1_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    // The dialog keeps the layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Escape and the window's close button end the prompt as 取消 does.
    connect(OKButton_, &QPushButton::clicked, this, &InputPW::OKButton_Click);
    connect(Command1_, &QPushButton::clicked, this, &InputPW::Command1_Click);
}

void InputPW::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus is set after the base event, so the field has it every time the prompt shows.
    Text1_->setFocus();
}

void InputPW::OKButton_Click() {
    // The check runs while wrong_ is 0, 1 or 2; the third miss makes it 3, and the fourth press
    // closes without checking, leaving OK as it was.
    if (wrong_ >= 3) {
        reject();
        return;
    }
    bool right = false;
    try {
        // Read anew at every try: what counts is the file as it is now.
        right =
            Template_Password_Matches(Get_File_Setting(FileName, QStringLiteral("PassWord")), Text1_->text());
    } catch (const DbError& e) {
        // A read error ends the prompt without counting a wrong try or touching OK.
        Msg_Box(e.description());
        reject();
        return;
    }
    if (right) {
        OK = true;
        accept();
        return;
    }
    ++wrong_;
    Msg_Box(QStringLiteral("请重新输入"), vbOKOnly, QStringLiteral("密码错误"));
    Text1_->setFocus();
    // Selecting the old text lets the next typing replace it.
    Text1_->selectAll();
}

void InputPW::Command1_Click() {
    OK = false;
    reject();
}

} // namespace jh
