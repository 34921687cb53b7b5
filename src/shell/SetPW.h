#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace jh {

// The form a new template open password is kept in, in the template setting
// "PassWord": the salted one-way hash of the password in upper case (the
// prompt compares without regard to letter case), or empty for no password.
QString Template_Password_Form(const QString& password);

// The dialog that sets or clears a template's open password (caption
// "密码设置"). Set FileName before showing it modally. 确定 stores the
// password when the confirmation matches it, letter case aside; 取消 stores
// nothing.
class SetPW : public QDialog {
    Q_OBJECT
public:
    explicit SetPW(QWidget* parent = nullptr);

    QString FileName;

    void OKButton_Click();

    QLineEdit* txtPassword() const { return txtPassword_; }
    QLineEdit* txtConfirm() const { return txtConfirm_; }
    QPushButton* OKButton() const { return OKButton_; }
    QPushButton* CancelButton() const { return CancelButton_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* txtPassword_ = nullptr;
    QLineEdit* txtConfirm_ = nullptr;
    QPushButton* OKButton_ = nullptr;
    QPushButton* CancelButton_ = nullptr;
};

} // namespace jh
