#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace jh {

// Whether a typed password opens a template whose setting "PassWord" holds
// `stored`, letter case aside and nothing trimmed. Two stored forms are read:
// the salted hash that new passwords are kept in, and the scrambled text of
// Scramble_Text that older templates hold.
bool Template_Password_Matches(const QString& stored, const QString& typed);

// The prompt for a template's open password (caption "请输入密码"), shown
// modally before a template whose "PassWord" is not blank is opened. Set
// FileName before showing it; afterwards OK tells whether the right password
// was given. After three wrong passwords 确定 only closes the prompt.
class InputPW : public QDialog {
    Q_OBJECT
public:
    explicit InputPW(QWidget* parent = nullptr);

    QString FileName;
    bool OK = false;

    void OKButton_Click();
    void Command1_Click();

    QLineEdit* Text1() const { return Text1_; }
    QPushButton* OKButton() const { return OKButton_; }
    QPushButton* Command1() const { return Command1_; }
    int wrongCount() const { return wrong_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* Text1_ = nullptr;
    QPushButton* OKButton_ = nullptr;
    QPushButton* Command1_ = nullptr;
    qint16 wrong_ = 0;
};

} // namespace jh
