/*
 * Tests Login_Info and frmLogin against the UserOrder table of a settings database in a fresh test
 * program folder, with message boxes captured by MessageLog. Login_Info trims both strings in
 * place, matches the name ignoring letter case, and accepts the password, compared ignoring case,
 * against a stored hash or plain text. A Null or empty stored password means none, a missing
 * SYSTEM row lets SYSTEM in with an empty password, and an unreadable database throws DbError.
 * frmLogin keeps the window open after a refusal, and on success stores LastOperator and sets
 * App().CurOperator.
 */
#include "shell/frmLogin.h"

#include "core/AppState.h"
#include "core/PasswordHash.h"
#include "core/Settings.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"

#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace jh;

namespace {

using test::MessageLog;

class Login : public ::testing::Test {
protected:
    // Stores a user as the user-rights window does (name upper-case), with
    // the password column given as it is to be found in the table.
    static void addUser(const QString& name, const Variant& storedPassword) {
        // AddNew, setValue and Update append a single row to UserOrder.
        auto db = Database::open(App().SettingsDBFile);
        auto rs = db->openRecordset(QStringLiteral("UserOrder"));
        rs->AddNew();
        rs->setValue(QStringLiteral("Operator"), name);
        rs->setValue(QStringLiteral("PassWord"), storedPassword);
        rs->Update();
    }
    static void setSystemPassword(const Variant& stored) {
        auto db = Database::open(App().SettingsDBFile);
        // The stored value is bound to the ? placeholder, so a Null Variant or a hash string goes
        // in as it is.
        db->execute(QStringLiteral("update [UserOrder] set [PassWord] = ? where [Operator] = 'SYSTEM'"),
                    {stored});
    }
    static void dropSystemRow() {
        auto db = Database::open(App().SettingsDBFile);
        db->execute(QStringLiteral("delete * from [UserOrder] where [Operator] = 'SYSTEM'"));
    }
    // Takes copies, so the trimming Login_Info does through its reference arguments never reaches
    // the caller's strings.
    static bool check(QString name, QString password) { return Login_Info(name, password); }

    test::ProgramFolder folder;
    MessageLog messages;
};

} // namespace

// On a fresh database SYSTEM needs no password, and case and padding of the name do not matter; an
// unknown or empty name fails.
TEST_F(Login, FreshSettingsDatabaseLetsSystemInWithoutPassword) {
    struct Case {
        const char* name;
        const char* password;
        bool valid;
    };
    const Case cases[] = {
        {"SYSTEM", "", true},   {"system", "", true},  {"  System  ", "   ", true},
        {"SYSTEM", "x", false}, {"NOBODY", "", false}, {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check(QString::fromUtf8(c.name), QString::fromUtf8(c.password)), c.valid)
            << "'" << c.name << "' / '" << c.password << "'";
}

// Trimming is written back into both arguments, while the name keeps the letter case it was typed
// in.
TEST_F(Login, NamesAndPasswordsComeBackTrimmed) {
    QString name = "  system ";
    QString password = "  ";
    EXPECT_TRUE(Login_Info(name, password));
    EXPECT_EQ(name, "system");
    EXPECT_EQ(password, "");
}

// SYSTEM without a row can always log in with no password; once the row
// holds a password, only that password opens it.
TEST_F(Login, SystemWithoutRowAndWithStoredPassword) {
    // With no row, only an empty password works, and the name must match SYSTEM exactly after
    // trimming.
    dropSystemRow();
    EXPECT_TRUE(check("system", ""));
    EXPECT_FALSE(check("system", "x"));
    EXPECT_FALSE(check("systemx", ""));

    addUser("SYSTEM", Variant()); // as the user-rights window creates it
    EXPECT_TRUE(check("system", ""));

    // Once a hash is stored, the empty password fails and the right one works typed in any letter
    // case.
    setSystemPassword(Hash_Password("ADMIN1"));
    EXPECT_FALSE(check("system", ""));
    EXPECT_TRUE(check("SYSTEM", "admin1"));
}

// Traced cases: CLERK1 holds the hash of "SECRET", so "secret" with padding passes but the hash
// text itself fails. CLERK2 and CLERK3 hold plain text matched ignoring case. CLERK4 (Null) and
// CLERK5 (empty) accept only an empty password, and one user's password never opens another user.
TEST_F(Login, StoredForms) {
    const QString hash = Hash_Password("SECRET");
    addUser("CLERK1", hash);
    addUser("CLERK2", "PASS");    // plain, from an older settings database
    addUser("CLERK3", "mixedPw"); // plain in any letter case
    addUser("CLERK4", Variant()); // Null: no password
    addUser("CLERK5", "");
    struct Case {
        const char* name;
        QString password;
        bool valid;
    };
    const Case cases[] = {
        {"CLERK1", "SECRET", true},     {"clerk1", "secret", true}, // typed in either letter case
        {" Clerk1 ", " SeCrEt ", true}, {"CLERK1", "SECRE", false}, {"CLERK1", "", false},
        {"CLERK1", hash, false}, // the stored text itself is no password
        {"CLERK2", "pass", true},       {"CLERK2", "PASS", true},   {"CLERK2", "PASSX", false},
        {"CLERK3", "MIXEDPW", true},    {"CLERK4", "", true},       {"CLERK4", "x", false},
        {"CLERK5", "", true},           {"CLERK1", "PASS", false}, // another user's password
    };
    for (const Case& c : cases)
        EXPECT_EQ(check(QString::fromUtf8(c.name), c.password), c.valid)
            << c.name << " / " << c.password.toStdString();
}

TEST_F(Login, UnreadableSettingsDatabaseIsAnError) {
    QFile::remove(App().SettingsDBFile);
    // A missing database file throws DbError instead of returning false.
    EXPECT_THROW(check("SYSTEM", ""), DbError);
}

TEST_F(Login, LoadShowsTheLastOperatorAndFocusesThePassword) {
    struct Case {
        QString lastOperator;
        QString shown;
    };
    // An empty LastOperator shows "System". The name shown is also set as the current operator
    // when the form is built, before any login.
    for (const Case& c : {Case{"", "System"}, Case{"CLERK1", "CLERK1"}}) {
        Save_Setting("LastOperator", c.lastOperator);
        frmLogin w;
        EXPECT_EQ(w.windowTitle(), QStringLiteral("zezu---登录"));
        EXPECT_EQ(w.txtUserName()->text(), c.shown);
        EXPECT_EQ(App().CurOperator, c.shown);
        EXPECT_EQ(w.txtPassword()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(w.txtPassword()->toolTip(), QStringLiteral("初始密码为空"));
        EXPECT_TRUE(w.cmdOK()->isDefault());
        w.show();
        EXPECT_EQ(w.focusWidget(), w.txtPassword());
        EXPECT_FALSE(w.LoginSucceeded);
    }
}

// A name box holding only spaces counts as blank, so focus goes to it instead of the password.
TEST_F(Login, BlankNameBoxTakesTheFocus) {
    frmLogin w;
    w.txtUserName()->setText("   ");
    w.show();
    EXPECT_EQ(w.focusWidget(), w.txtUserName());
}

TEST_F(Login, LeavingTheNameBoxTrimsAndUpperCasesIt) {
    frmLogin w;
    w.txtUserName()->setText(QStringLiteral("  clerk张 "));
    QFocusEvent out(QEvent::FocusOut);
    // Sending a FocusOut event directly runs the trimming and upper-casing without moving real
    // focus; letters without case stay as they are.
    QCoreApplication::sendEvent(w.txtUserName(), &out);
    EXPECT_EQ(w.txtUserName()->text(), QStringLiteral("CLERK张"));
}

// A refusal shows exactly one box, leaves the window open with the typed password selected for
// retyping, and stores nothing.
TEST_F(Login, WrongPasswordKeepsTheWindowOpen) {
    addUser("CLERK1", Hash_Password("SECRET"));
    Save_Setting("LastOperator", "SYSTEM");
    frmLogin w;
    w.show();
    w.txtUserName()->setText("CLERK1");
    w.txtPassword()->setText("wrong");
    QTest::mouseClick(w.cmdOK(), Qt::LeftButton);

    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("无效的密码，再试一次！"));
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("登录"));
    EXPECT_EQ(messages.shown[0].style, vbOKOnly);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.LoginSucceeded);
    EXPECT_EQ(w.focusWidget(), w.txtPassword());
    EXPECT_EQ(w.txtPassword()->selectedText(), "wrong");
    EXPECT_EQ(Get_Setting("LastOperator"), "SYSTEM") << "nothing stored";
    EXPECT_EQ(App().CurOperator, "SYSTEM") << "the operator of the load";

    // A second try with the right password, typed in lower case.
    w.txtPassword()->setText("secret");
    // The retry in lower case succeeds and shows no further box, so the count stays at one.
    QTest::mouseClick(w.cmdOK(), Qt::LeftButton);
    EXPECT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(w.LoginSucceeded);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(App().CurOperator, "CLERK1");
}

TEST_F(Login, SuccessStoresTheNameAndSetsTheOperator) {
    addUser("ADMIN", Hash_Password("PW"));
    frmLogin w;
    w.show();
    w.txtUserName()->setText("  admin ");
    w.txtPassword()->setText("pw");
    // Return in the password box triggers the default OK button. LastOperator is stored as
    // "ADMIN", while CurOperator keeps the trimmed name as typed, "admin".
    QTest::keyClick(w.txtPassword(), Qt::Key_Return); // the default button
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_TRUE(w.LoginSucceeded);
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(Get_Setting("LastOperator"), "ADMIN");
    EXPECT_EQ(App().CurOperator, "admin") << "the trimmed name as typed";
}

TEST_F(Login, CancelEndsWithoutLogin) {
    // Covers both the Cancel button and Escape. Neither stores LastOperator, even though an empty
    // password for SYSTEM would have passed.
    for (int way = 0; way < 2; ++way) {
        frmLogin w;
        w.show();
        w.txtPassword()->setText(""); // SYSTEM with no password would be valid
        if (way == 0)
            QTest::mouseClick(w.cmdCancel(), Qt::LeftButton);
        else
            QTest::keyClick(&w, Qt::Key_Escape);
        EXPECT_FALSE(w.LoginSucceeded);
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(Get_Setting("LastOperator"), "");
    }
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(Login, SettingsDatabaseGoneAtTheCheckIsReported) {
    frmLogin w;
    w.show();
    // The file is removed after the form is built, so the failure comes at the check: it is
    // reported in a box titled "登录" with text other than the wrong-password message, and the
    // window stays open.
    QFile::remove(App().SettingsDBFile);
    QTest::mouseClick(w.cmdOK(), Qt::LeftButton);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("登录"));
    EXPECT_NE(messages.shown[0].text, QStringLiteral("无效的密码，再试一次！"));
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.LoginSucceeded);
}
