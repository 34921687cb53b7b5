/*
 * Tests the user-rights window (frmOrder) and the rules it saves by, against the UserOrder table
 * of the settings database. Helpers read committed rows through their own connection (storedUser,
 * userCount), or write rows that never pass the window (addUserRow), so a test can compare what
 * the window saved with what is stored. The fixture acts as SYSTEM and captures every message box
 * in a MessageLog. It drives the window through its record bar: Command3(0) starts an add and then
 * saves, Command3(1) starts an edit or cancels one, and Command3(2) deletes. The rule tests call
 * Check_User_Entry and Password_To_Store directly on a recordset put into add or edit mode.
 */
#include "shell/frmOrder.h"

#include "core/AppState.h"
#include "core/PasswordHash.h"
#include "core/vyqOperate.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"
#include "shell/frmLogin.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>

using namespace jh;

namespace {

using Messages = test::MessageLog;

// One UserOrder row as stored. When no row has the name, found stays false, the password stays
// empty and every right stays false.
struct StoredUser {
    bool found = false;
    QString password;
    std::array<bool, kRightCount> rights{};
};

// Opens its own connection on the settings file, so it sees only what a save has committed, not
// the window's recordset buffer.
StoredUser storedUser(const QString& name) {
    StoredUser u;
    auto db = Database::open(App().SettingsDBFile);
    auto rs = db->openRecordset("select * from [UserOrder] where [Operator] = ?", {name});
    if (rs->isEOF()) return u;
    u.found = true;
    u.password = rs->value("PassWord").toText();
    // Rights are read in kRightColumns order, so index i lines up with chkRight(i), as the checks
    // at 213 and 291 compare.
    for (int i = 0; i < kRightCount; ++i)
        u.rights[size_t(i)] = rs->value(QString(kRightColumns[size_t(i)])).toBool();
    return u;
}

int userCount() {
    auto db = Database::open(App().SettingsDBFile);
    return int(db->scalar("select count(*) from [UserOrder]").toLong());
}

// Bypasses Check_User_Entry and hashing, so a test can seed a plain, hashed or empty password as
// is. Rights are fixed: Design and Edit true; Run, Print and Find false, which the refusal at 388
// relies on.
void addUserRow(const QString& name, const QString& password) {
    auto db = Database::open(App().SettingsDBFile);
    db->execute("insert into [UserOrder] ([Operator], [PassWord], [Run], [Design], [Edit], [Print], [Find]) "
                "values (?, ?, False, True, True, False, False)",
                {name, password});
}

bool canLogin(QString name, QString password) {
    return Login_Info(name, password);
}

// ---------------------------------------------------------------- rules

TEST(UserRules, WhatASaveStoresAsThePassword) {
    const QString hash = Hash_Password("OLD");
    EXPECT_EQ(Password_To_Store(hash, hash), hash);    // untouched box
    EXPECT_EQ(Password_To_Store("ABC", "abc"), "abc"); // a plain value kept from an older database
    EXPECT_EQ(Password_To_Store("", ""), "");
    EXPECT_EQ(Password_To_Store("", hash), ""); // cleared: no password
    const QString fresh = Password_To_Store("NEW", hash);
    EXPECT_TRUE(Is_Password_Hash(fresh));
    EXPECT_TRUE(Verify_Password_Hash(fresh, "NEW"));
    // The hash tells case apart, so entries must be upper-cased before they are verified; the
    // window and login do that, as 219 and 220 show.
    EXPECT_FALSE(Verify_Password_Hash(fresh, "new"));
}

class UserRights : public ::testing::Test {
protected:
    // Every test starts as SYSTEM; OpeningNeedsTheRightToManageUsers switches operator to show the
    // refusal.
    void SetUp() override { App().CurOperator = "SYSTEM"; }

    // Opens the window; its record bar then drives the table.
    void openWindow() {
        window = std::make_unique<frmOrder>();
        ASSERT_TRUE(window->isLoaded());
        // bar points into the window and is valid only while window lives, so after window.reset()
        // openWindow must run again before bar is touched.
        bar = window->vyqOperate1();
    }
    // Selects the row of a user by its name.
    void selectUser(const QString& name) {
        // Moves the window's own recordset, whose current row is the one that a later edit or
        // delete acts on. If the name is absent, the cursor is left at EOF and the assertion
        // fails.
        Recordset* rs = window->users();
        rs->MoveFirst();
        while (!rs->isEOF() && rs->value("Operator").toText() != name)
            rs->MoveNext();
        ASSERT_FALSE(rs->isEOF()) << name.toStdString();
    }
    void fill(const QString& name, const QString& password, const QString& confirm) {
        window->txtName()->setText(name);
        window->txtPassword()->setText(password);
        window->txtConfirm()->setText(confirm);
    }
    // The first click enters adding and the second saves; the outcome is not checked here, so
    // callers check it from the stored rows.
    void addUser(const QString& name, const QString& password, const QString& confirm) {
        bar->Command3(0)->click();
        fill(name, password, confirm);
        bar->Command3(0)->click();
    }
    // The caption returns to "增  加" only when no add or edit is pending, so this tells whether a
    // save left the window editing.
    bool atRest() const { return bar->Command3(0)->text() == "增  加"; }

    test::ProgramFolder folder;
    Messages messages;
    // Members are destroyed in reverse order, so the window goes before messages and folder while
    // both still exist.
    std::unique_ptr<frmOrder> window;
    vyqOperate* bar = nullptr;
};

TEST_F(UserRights, EntriesAreTrimmedUpperCasedAndChecked) {
    auto db = Database::open(App().SettingsDBFile);
    // AddNew makes Check_User_Entry judge each entry as a new row, so a name that is already
    // stored, such as SYSTEM, is vetoed as a duplicate.
    auto rs = db->openRecordset("UserOrder");
    rs->AddNew();
    struct Case {
        UserEntry entry;
        QString veto;
        QString name, password;
    };
    // Even vetoed entries come back normalised: names are trimmed and upper-cased, and passwords
    // upper-cased, e.g. "a" becomes "A". The confirmation "SECRET " still matches "secret", so it
    // is compared after the same treatment; a blank name ends up empty.
    const Case cases[] = {
        {{" clerk1 ", "secret", "SECRET ", {}}, "", "CLERK1", "SECRET"},
        {{"clerk1", "secret", "", {}}, "用户名不能为空或密码不匹配", "CLERK1", "SECRET"},
        {{"   ", "", "", {}}, "用户名不能为空或密码不匹配", "", ""},
        {{"clerk1", "a", "b", {}}, "用户名不能为空或密码不匹配", "CLERK1", "A"},
        {{" system", "", "", {}}, "用户名已存在", "SYSTEM", ""}, // SYSTEM is already there
    };
    for (const Case& c : cases) {
        UserEntry e = c.entry;
        EXPECT_EQ(Check_User_Entry(e, *rs), c.veto) << c.entry.name.toStdString();
        EXPECT_EQ(e.name, c.name);
        EXPECT_EQ(e.password, c.password);
    }
    // Drops the pending new row, so nothing is stored.
    rs->CancelUpdate();
}

TEST_F(UserRights, SystemIsSavedWithEveryRightAndKeepsItsName) {
    auto db = Database::open(App().SettingsDBFile);
    auto rs = db->openRecordset("UserOrder");
    rs->Edit(); // the SYSTEM row
    // Lower-case "system" is accepted as the row's own name, and the rights {t,f,f,t,f} come back
    // all true.
    UserEntry e{"system", "", "", {true, false, false, true, false}};
    EXPECT_EQ(Check_User_Entry(e, *rs), "");
    EXPECT_EQ(e.rights, (std::array<bool, kRightCount>{true, true, true, true, true}));
    // On the SYSTEM row, any other name counts as removing SYSTEM.
    e = UserEntry{"ADMIN", "", "", {}};
    EXPECT_EQ(Check_User_Entry(e, *rs), "不能删除SYSTEM用户");
    rs->CancelUpdate();
}

// ---------------------------------------------------------------- window

TEST_F(UserRights, OpeningWithoutUsersCreatesSystem) {
    {
        auto db = Database::open(App().SettingsDBFile);
        db->execute("delete * from [UserOrder]");
    }
    // An empty table makes opening create SYSTEM with no password and every right.
    openWindow();
    const StoredUser system = storedUser("SYSTEM");
    ASSERT_TRUE(system.found);
    EXPECT_EQ(system.password, "");
    EXPECT_EQ(system.rights, (std::array<bool, kRightCount>{true, true, true, true, true}));
    EXPECT_EQ(userCount(), 1);
    EXPECT_EQ(window->txtName()->text(), "SYSTEM");

    // Opening again adds nothing, also for a row written in lower case.
    {
        auto db = Database::open(App().SettingsDBFile);
        // A lower-case "system" row still counts as SYSTEM, so the second opening adds nothing.
        db->execute("update [UserOrder] set [Operator] = 'system'");
    }
    window.reset();
    openWindow();
    EXPECT_EQ(userCount(), 1);
}

TEST_F(UserRights, TheWindowShowsItsPartsAtRest) {
    openWindow();
    EXPECT_EQ(window->windowTitle(), "用户权限管理");
    EXPECT_EQ(bar->Mode(), 1);
    EXPECT_EQ(bar->Spacing(), 600);
    EXPECT_TRUE(bar->Command3(3)->isHidden());
    // One column for the user plus one per right.
    EXPECT_EQ(window->grid()->model()->columnCount(), 6);
    const char* headings[] = {"用户", "用户管理", "模板设计", "文档编辑", "文档打印", "数据查询"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(window->grid()->model()->headerData(i, Qt::Horizontal).toString(), QString(headings[i]));
    EXPECT_EQ(window->chkRight(3)->text(), "  文档打印");
    EXPECT_EQ(window->txtPassword()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(window->txtConfirm()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(window->grid()->isEnabled());
    EXPECT_TRUE(window->cmdClose()->isEnabled());
    EXPECT_FALSE(window->editArea()->isEnabled());
    // The grid shows; it is not where users are changed.
    EXPECT_FALSE(window->grid()->model()->flags(window->grid()->model()->index(0, 0)) & Qt::ItemIsEditable);
}

TEST_F(UserRights, AddingAUserStoresNameUpperCaseAndProtectedPassword) {
    openWindow();
    // Entering adding locks the grid and Close, and unlocks the edit area, until the save or
    // cancel.
    bar->Command3(0)->click();
    EXPECT_FALSE(window->grid()->isEnabled());
    EXPECT_FALSE(window->cmdClose()->isEnabled());
    EXPECT_TRUE(window->editArea()->isEnabled());
    fill(" clerk1 ", "secret1", "SECRET1");
    window->chkRight(2)->setChecked(true);
    bar->Command3(0)->click();
    EXPECT_TRUE(messages.shown.empty()) << messages.texts().join("|").toStdString();
    EXPECT_TRUE(atRest());
    EXPECT_TRUE(window->grid()->isEnabled());
    EXPECT_FALSE(window->editArea()->isEnabled());

    const StoredUser u = storedUser("CLERK1");
    ASSERT_TRUE(u.found);
    EXPECT_EQ(u.rights, (std::array<bool, kRightCount>{false, false, true, false, false}));
    // What is stored is an upper-case hash that does not contain the entry in any case, and it
    // verifies only against the upper-cased "SECRET1".
    EXPECT_NE(u.password, "SECRET1");
    EXPECT_FALSE(u.password.contains("SECRET1", Qt::CaseInsensitive));
    EXPECT_TRUE(Is_Password_Hash(u.password));
    EXPECT_EQ(u.password, u.password.toUpper());
    EXPECT_TRUE(Verify_Password_Hash(u.password, "SECRET1"));
    // Login upper-cases both name and password, so "clerk1"/"secret1" and "CLERK1"/"SECRET1" both
    // succeed.
    EXPECT_TRUE(canLogin("clerk1", "secret1"));
    EXPECT_TRUE(canLogin("CLERK1", "SECRET1"));
    EXPECT_FALSE(canLogin("CLERK1", "secret2"));
    // The boxes show the saved row, the confirmation is emptied.
    EXPECT_EQ(window->txtName()->text(), "CLERK1");
    // After a save the box holds the stored hash, so an untouched box on the next edit equals the
    // stored value and Password_To_Store keeps it.
    EXPECT_EQ(window->txtPassword()->text(), u.password);
    EXPECT_EQ(window->txtConfirm()->text(), "");
}

TEST_F(UserRights, TwoUsersWithOnePasswordStoreDifferentValues) {
    openWindow();
    addUser("clerk1", "same", "same");
    addUser("clerk2", "same", "same");
    const StoredUser a = storedUser("CLERK1"), b = storedUser("CLERK2");
    ASSERT_TRUE(a.found && b.found);
    // The same password gives different stored values, yet each verifies against "SAME".
    EXPECT_NE(a.password, b.password);
    EXPECT_TRUE(Verify_Password_Hash(a.password, "SAME"));
    EXPECT_TRUE(Verify_Password_Hash(b.password, "SAME"));
}

TEST_F(UserRights, EditingWithoutTouchingThePasswordKeepsTheStoredValue) {
    const QString hash = Hash_Password("KEPT");
    addUserRow("PROTECTED", hash);
    addUserRow("OLDPLAIN", "abc");
    addUserRow("NOPW", "");
    openWindow();
    for (const QString& name : {QString("PROTECTED"), QString("OLDPLAIN"), QString("NOPW")}) {
        SCOPED_TRACE(name.toStdString());
        const QString before = storedUser(name).password;
        selectUser(name);
        bar->Command3(1)->click();
        // Starting an edit copies the password box into the confirmation, so an untouched edit
        // passes the match check. This holds for a hash, a plain value and an empty password
        // alike.
        EXPECT_EQ(window->txtConfirm()->text(), window->txtPassword()->text());
        window->chkRight(0)->setChecked(true);
        bar->Command3(0)->click();
        EXPECT_TRUE(atRest());
        const StoredUser u = storedUser(name);
        EXPECT_EQ(u.password, before);
        EXPECT_TRUE(u.rights[0]);
    }
    EXPECT_TRUE(canLogin("protected", "kept"));
    // The plain "abc" seeded at 242 still logs in with "ABC".
    EXPECT_TRUE(canLogin("oldplain", "ABC"));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(UserRights, ChangingAPasswordOnEditStoresTheNewProtectedForm) {
    addUserRow("OLDPLAIN", "ABC");
    openWindow();
    selectUser("OLDPLAIN");
    bar->Command3(1)->click();
    // "new" and "NEW" match once upper-cased, and the stored hash verifies "NEW".
    window->txtPassword()->setText("new");
    window->txtConfirm()->setText("NEW");
    bar->Command3(0)->click();
    const StoredUser u = storedUser("OLDPLAIN");
    EXPECT_TRUE(Verify_Password_Hash(u.password, "NEW"));
    EXPECT_FALSE(canLogin("OLDPLAIN", "ABC"));
    EXPECT_TRUE(canLogin("OLDPLAIN", "new"));

    // An emptied password box clears the password.
    bar->Command3(1)->click();
    // Empty boxes take the cleared branch of Password_To_Store.
    window->txtPassword()->clear();
    window->txtConfirm()->clear();
    bar->Command3(0)->click();
    EXPECT_EQ(storedUser("OLDPLAIN").password, "");
}

TEST_F(UserRights, SystemKeepsEveryRightAndCannotBeDeleted) {
    openWindow();
    selectUser("SYSTEM");
    bar->Command3(1)->click();
    // The save overrides this: SYSTEM is stored with every right, and the box is re-checked from
    // the saved row.
    window->chkRight(3)->setChecked(false); // 文档打印
    bar->Command3(0)->click();
    EXPECT_TRUE(atRest());
    EXPECT_EQ(storedUser("SYSTEM").rights, (std::array<bool, kRightCount>{true, true, true, true, true}));
    EXPECT_TRUE(window->chkRight(3)->isChecked());

    // For SYSTEM the veto is shown in place of the deletion question.
    bar->Command3(2)->click();
    ASSERT_EQ(messages.shown.size(), 1); // the veto, no question
    EXPECT_EQ(messages.shown[0].text, "不能删除SYSTEM用户");
    EXPECT_EQ(messages.shown[0].title, "取消操作");
    EXPECT_TRUE(storedUser("SYSTEM").found);
    EXPECT_FALSE(bar->CancelOperate()); // cleared again for the next operation
    EXPECT_TRUE(bar->MSG.isEmpty());

    // Renaming it would take it away as well.
    messages.shown.clear();
    bar->Command3(1)->click();
    window->txtName()->setText("ADMIN");
    // Renaming is vetoed with the same text as deleting, and the window stays in editing.
    bar->Command3(0)->click();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, "不能删除SYSTEM用户");
    EXPECT_FALSE(atRest());
    bar->Command3(1)->click(); // 取  消
    EXPECT_TRUE(atRest());
    EXPECT_EQ(window->txtName()->text(), "SYSTEM"); // the boxes show the row again
    EXPECT_TRUE(storedUser("SYSTEM").found);
}

TEST_F(UserRights, OtherUsersCanBeDeleted) {
    addUserRow("CLERK9", "");
    openWindow();
    selectUser("CLERK9");
    // The single box is the deletion question, and the row is gone afterwards.
    bar->Command3(2)->click();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, "是否删除？");
    EXPECT_FALSE(storedUser("CLERK9").found);
    EXPECT_TRUE(bar->isDel());
}

TEST_F(UserRights, ASaveThatBreaksTheRulesIsVetoedAndStaysInEditing) {
    struct Case {
        const char* name;
        const char* password;
        const char* confirm;
        const char* message;
    };
    const Case cases[] = {
        {"clerk1", "secret", "", "用户名不能为空或密码不匹配"},
        {"", "", "", "用户名不能为空或密码不匹配"},
        {"clerk1", "one", "two", "用户名不能为空或密码不匹配"},
        {" System ", "", "", "用户名已存在"},
    };
    openWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        messages.shown.clear();
        bar->Command3(0)->click();
        fill(QString::fromUtf8(c.name), c.password, c.confirm);
        bar->Command3(0)->click();
        ASSERT_EQ(messages.shown.size(), 1);
        EXPECT_EQ(messages.shown[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(messages.shown[0].title, "取消操作");
        EXPECT_FALSE(atRest());
        // A veto leaves the recordset mid-edit, so the user can correct the entry.
        EXPECT_EQ(window->users()->EditMode(), 2);
        EXPECT_FALSE(window->grid()->isEnabled());
        EXPECT_FALSE(window->cmdClose()->isEnabled());
        // The boxes show the normalised entry even after a veto; the confirmation is emptied.
        EXPECT_EQ(window->txtName()->text(), QString::fromUtf8(c.name).trimmed().toUpper());
        EXPECT_EQ(window->txtConfirm()->text(), "");
        bar->Command3(1)->click();
        EXPECT_TRUE(atRest());
    }
    // Only SYSTEM remains, so no vetoed case stored a row.
    EXPECT_EQ(userCount(), 1);
}

TEST_F(UserRights, ANameTooLongForTheTableIsRefusedByTheBar) {
    openWindow();
    bar->Command3(0)->click();
    // Sixty characters pass Check_User_Entry, but the table refuses them.
    fill(QString(60, u'X'), "", "");
    bar->Command3(0)->click();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].title, ""); // the engine's message, the program's title
    EXPECT_FALSE(atRest());
    EXPECT_EQ(userCount(), 1);
    // Cancelling returns the window to rest before teardown.
    bar->Command3(1)->click();
}

TEST_F(UserRights, EscapeClosesOnlyAtRest) {
    openWindow();
    window->show();
    bar->Command3(0)->click();
    // reject() is ignored while adding and closes only once the window is at rest.
    window->reject();
    EXPECT_TRUE(window->isVisible());
    bar->Command3(1)->click();
    window->reject();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(UserRights, OpeningNeedsTheRightToManageUsers) {
    addUserRow("CLERK1", ""); // Run is False
    App().CurOperator = "CLERK1";
    // CLERK1's Run right is false, so the window is refused with one message and not shown.
    EXPECT_FALSE(Show_User_Rights(nullptr));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, "你无权使用该功能");

    messages.shown.clear();
    App().CurOperator = "SYSTEM";
    bool shown = false;
    // Show_User_Rights blocks in a modal loop. This zero-delay timer fires inside that loop, finds
    // the modal frmOrder and clicks Close so the call can return; true then means the window was
    // shown.
    QTimer::singleShot(0, [&shown] {
        if (auto* w = qobject_cast<frmOrder*>(QApplication::activeModalWidget())) {
            shown = true;
            w->cmdClose()->click();
        }
    });
    EXPECT_TRUE(Show_User_Rights(nullptr));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(messages.shown.empty());
}

} // namespace
