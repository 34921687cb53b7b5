/*
 * Tests the template password: SetPW stores it in the template file's PassWord setting, and
 * InputPW asks for it before a template opens. New passwords are stored as salted hashes of the
 * upper-cased text, while older templates hold a scrambled form; Template_Password_Matches accepts
 * both, ignoring letter case but not spaces. The fixture's setPassword() and open() drive the
 * dialogs through their buttons as a user does, and the message log collects the error boxes.
 */
#include "shell/InputPW.h"
#include "shell/SetPW.h"

#include "core/PasswordHash.h"
#include "core/Scramble.h"
#include "core/Settings.h"
#include "platform/dialogs/MessageBox.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace jh;

namespace {

using Messages = test::MessageLog;

class TemplatePassword : public ::testing::Test {
protected:
    // The raw stored value, hash or scrambled text, from the template's settings.
    QString stored() const { return Get_File_Setting(bill, "PassWord"); }

    // Sets the password through the dialog as a user does.
    bool setPassword(const QString& password, const QString& confirm) {
        SetPW dialog;
        dialog.FileName = bill;
        dialog.show();
        dialog.txtPassword()->setText(password);
        dialog.txtConfirm()->setText(confirm);
        dialog.OKButton()->click();
        // True only if OK accepted the dialog and closed it; a mismatch leaves it open.
        return dialog.result() == QDialog::Accepted && !dialog.isVisible();
    }
    // Answers the prompt with each text in turn; gives OK.
    bool open(const QStringList& tries) {
        InputPW prompt;
        prompt.FileName = bill;
        prompt.show();
        for (const QString& t : tries) {
            // A closed prompt takes no further tries, as after a match or the fourth press.
            if (!prompt.isVisible()) break;
            prompt.Text1()->setText(t);
            prompt.OKButton()->click();
        }
        // Set only when a typed text matched.
        return prompt.OK;
    }

    test::ProgramFolder folder;
    // Initialised from folder, which is declared first and so is built first.
    QString bill = folder.newTemplate("bill.ftd");
    Messages messages;
};

TEST(TemplatePasswordForms, BothStoredFormsAreRead) {
    const QString hashed = Template_Password_Form("Secret");
    const QString scrambled = Scramble_Text("Secret", 1);
    struct Case {
        QString stored;
        QString typed;
        bool opens;
    };
    // Case is ignored for both stored forms, but leading or trailing spaces, a shortened text and
    // empty text do not open.
    const Case cases[] = {
        {hashed, "Secret", true},
        {hashed, "SECRET", true},
        {hashed, "secret", true},
        {hashed, " Secret", false},
        {hashed, "Secret ", false},
        {hashed, "Secre", false},
        {hashed, "", false},
        {scrambled, "Secret", true},
        {scrambled, "sEcReT", true},
        {scrambled, "Secret ", false},
        {scrambled, "", false},
        {Scramble_Text("abc", 1), "ABC", true},
        {"+CS+GN+KK", "abc", true}, // as an older template holds it
        {Scramble_Text("票据密码", 1), "票据密码", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Template_Password_Matches(c.stored, c.typed), c.opens)
            << c.stored.toStdString() << " / " << c.typed.toStdString();
}

// Two forms of the same text differ, as each gets its own salt, yet both verify the upper-cased
// text; the form never contains the text, and an empty password stores an empty value.
TEST(TemplatePasswordForms, NewPasswordsAreSaltedHashesOfTheUpperCaseText) {
    // Letters that no hexadecimal hash can hold by chance.
    const QString a = Template_Password_Form("xyz");
    const QString b = Template_Password_Form("xyz");
    EXPECT_TRUE(Is_Password_Hash(a));
    EXPECT_NE(a, b);
    EXPECT_TRUE(Verify_Password_Hash(a, "XYZ"));
    EXPECT_FALSE(a.contains("xyz", Qt::CaseInsensitive));
    // Passing the hash back through Scramble_Text must not give the text.
    EXPECT_EQ(Scramble_Text(a, 2).toUpper() == "XYZ", false); // not readable back
    EXPECT_EQ(Template_Password_Form(""), "");
}

// The confirmation is compared without case, so secret and SECRET agree; the stored value is a
// hash, not the scrambled form.
TEST_F(TemplatePassword, ACaseDifferentConfirmationIsAcceptedAndEitherCaseOpens) {
    ASSERT_TRUE(setPassword("secret", "SECRET"));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(Is_Password_Hash(stored()));
    EXPECT_NE(stored(), Scramble_Text("secret", 1));
    EXPECT_TRUE(open({"SECRET"}));
    EXPECT_TRUE(open({"secret"}));
    EXPECT_FALSE(open({"secret "}));
}

// Two empty boxes agree and store an empty value, so the template opens without a prompt check.
TEST_F(TemplatePassword, EmptyBoxesClearThePassword) {
    ASSERT_TRUE(setPassword("first", "first"));
    ASSERT_FALSE(stored().trimmed().isEmpty());
    ASSERT_TRUE(setPassword("", ""));
    EXPECT_EQ(stored(), "");
}

// Each save overwrites the single PassWord value, so the first password no longer opens.
TEST_F(TemplatePassword, ASecondUseReplacesTheStoredValue) {
    ASSERT_TRUE(setPassword("first", "first"));
    ASSERT_TRUE(setPassword("second", "second"));
    EXPECT_TRUE(open({"second"}));
    EXPECT_FALSE(open({"first"}));
}

// On a mismatch one box is shown, the dialog stays open with nothing stored, and the confirmation
// text is focused and selected for retyping; Cancel then closes without storing.
TEST_F(TemplatePassword, AMismatchStoresNothingAndSelectsTheConfirmation) {
    SetPW dialog;
    dialog.FileName = bill;
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    dialog.txtPassword()->setText("one");
    dialog.txtConfirm()->setText("two");
    dialog.OKButton()->click();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, "请重新输入");
    EXPECT_EQ(messages.shown[0].title, "密码不匹配");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(dialog.focusWidget(), dialog.txtConfirm());
    EXPECT_EQ(dialog.txtConfirm()->selectedText(), "two");

    dialog.CancelButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(stored(), "");
}

// With no template file the dialog closes, and the attempt to store creates no file.
TEST_F(TemplatePassword, AMissingTemplateClosesTheDialogAndCreatesNothing) {
    SetPW dialog;
    dialog.FileName = folder.file("missing.ftd");
    dialog.show();
    dialog.txtPassword()->setText("x");
    dialog.txtConfirm()->setText("x");
    dialog.OKButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(QFile::exists(folder.file("missing.ftd")));
}

// A scrambled value still opens when typed in another case, and a prefix of it does not.
TEST_F(TemplatePassword, AScrambledValueOfAnOlderTemplateStillOpens) {
    Save_File_Setting(bill, "PassWord", Scramble_Text("Old密码", 1));
    EXPECT_TRUE(open({"old密码"}));
    EXPECT_FALSE(open({"Old"}));
}

TEST_F(TemplatePassword, AWrongPasswordIsReportedAndSelectedForRetyping) {
    ASSERT_TRUE(setPassword("right", "right"));
    InputPW prompt;
    prompt.FileName = bill;
    prompt.show();
    QApplication::setActiveWindow(&prompt);
    EXPECT_EQ(prompt.windowTitle(), "请输入密码");
    // The prompt hides what is typed.
    EXPECT_EQ(prompt.Text1()->echoMode(), QLineEdit::Password);
    prompt.Text1()->setText("wrong");
    prompt.OKButton()->click();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, "请重新输入");
    EXPECT_EQ(messages.shown[0].title, "密码错误");
    EXPECT_TRUE(prompt.isVisible());
    EXPECT_FALSE(prompt.OK);
    EXPECT_EQ(prompt.focusWidget(), prompt.Text1());
    EXPECT_EQ(prompt.Text1()->selectedText(), "wrong");

    // The retry uses another case of the right text.
    prompt.Text1()->setText("RIGHT");
    prompt.OKButton()->click();
    EXPECT_TRUE(prompt.OK);
    EXPECT_FALSE(prompt.isVisible());
}

// Each of the first three wrong tries shows a message and keeps the prompt open; the count of
// tries belongs to the prompt object.
TEST_F(TemplatePassword, ThreeWrongPasswordsCloseThePrompt) {
    ASSERT_TRUE(setPassword("right", "right"));
    InputPW prompt;
    prompt.FileName = bill;
    prompt.show();
    for (int i = 0; i < 3; ++i) {
        prompt.Text1()->setText("wrong");
        prompt.OKButton()->click();
        EXPECT_TRUE(prompt.isVisible());
    }
    EXPECT_EQ(messages.shown.size(), 3);
    // The fourth press closes, whatever was typed, without a check.
    prompt.Text1()->setText("right");
    prompt.OKButton()->click();
    EXPECT_FALSE(prompt.isVisible());
    EXPECT_FALSE(prompt.OK);
    EXPECT_EQ(messages.shown.size(), 3);

    // The next prompt starts counting afresh.
    EXPECT_TRUE(open({"wrong", "wrong", "right"}));
}

// Command1, Escape and close() each hide the prompt with OK false although the right text was
// typed, and none of them checks it or shows a message.
TEST_F(TemplatePassword, EveryOtherWayOutLeavesTheTemplateClosed) {
    ASSERT_TRUE(setPassword("right", "right"));
    {
        InputPW prompt;
        prompt.FileName = bill;
        prompt.show();
        prompt.Text1()->setText("right");
        prompt.Command1()->click();
        EXPECT_FALSE(prompt.isVisible());
        EXPECT_FALSE(prompt.OK);
    }
    {
        InputPW prompt;
        prompt.FileName = bill;
        prompt.show();
        prompt.Text1()->setText("right");
        QTest::keyClick(&prompt, Qt::Key_Escape);
        EXPECT_FALSE(prompt.isVisible());
        EXPECT_FALSE(prompt.OK);
    }
    {
        InputPW prompt;
        prompt.FileName = bill;
        prompt.show();
        prompt.Text1()->setText("right");
        prompt.close();
        EXPECT_FALSE(prompt.isVisible());
        EXPECT_FALSE(prompt.OK);
    }
    EXPECT_TRUE(messages.shown.empty());
}

// Return in the text box presses the default button, OK, which checks the text.
TEST_F(TemplatePassword, EnterPressesTheDefaultButton) {
    ASSERT_TRUE(setPassword("right", "right"));
    InputPW prompt;
    prompt.FileName = bill;
    prompt.show();
    QApplication::setActiveWindow(&prompt);
    prompt.Text1()->setText("right");
    QTest::keyClick(prompt.Text1(), Qt::Key_Return);
    EXPECT_TRUE(prompt.OK);
}

} // namespace
