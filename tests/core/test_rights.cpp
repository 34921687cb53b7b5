/*
 * These tests cover Check_Right, which decides whether the current operator in App() may use a
 * named right. The built-in SYSTEM operator, and a blank operator that becomes SYSTEM, is granted
 * every right. Any other operator is judged by its row in the UserOrder table of the settings
 * database. Each refusal records one message box in the fixture's MessageLog. An unknown right
 * name or a missing database throws DbError and shows no message.
 */
#include "core/Rights.h"

#include "core/AppState.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace jh;

namespace {

using test::MessageLog;

// Each test starts from a fresh fixture and reads the boxes recorded during that test.
class Rights : public ::testing::Test {
protected:
    // A user row; every right not named is False.
    void addUser(const QString& name, const QStringList& granted) {
        // The database is opened on each call, and Update commits the row before any check reads
        // it.
        auto db = Database::open(App().SettingsDBFile);
        auto rs = db->openRecordset(QStringLiteral("UserOrder"));
        rs->AddNew();
        rs->setValue(QStringLiteral("Operator"), name);
        for (const char* right : {kRightRun, kRightDesign, kRightEdit, kRightPrint, kRightFind})
            rs->setValue(QString::fromLatin1(right), granted.contains(QString::fromLatin1(right)));
        rs->Update();
    }
    void expectRefusalShown(int times) {
        // ASSERT stops the test on a wrong count, so the loop only checks the text of the expected
        // boxes.
        ASSERT_EQ(messages.shown.size(), times);
        for (const MsgBoxRequest& r : messages.shown) {
            EXPECT_EQ(r.text, QStringLiteral("你无权使用该功能"));
            EXPECT_EQ(r.title, QStringLiteral("请与系统管理员联系"));
            EXPECT_EQ(r.style, vbOKOnly);
        }
    }

    test::ProgramFolder folder;
    MessageLog messages;
};

} // namespace

// SYSTEM, and a blank operator taken as SYSTEM, never touch the settings
// database: with it gone every right is still granted.
TEST_F(Rights, SystemHoldsEveryRightWithoutReadingTheTable) {
    QFile::remove(App().SettingsDBFile);
    for (const QString op : {"", "   ", "SYSTEM"}) {
        for (const char* right :
             {kRightRun, kRightDesign, kRightEdit, kRightPrint, kRightFind, "NoSuchRight"}) {
            App().CurOperator = op;
            EXPECT_TRUE(Check_Right(QString::fromLatin1(right))) << op.toStdString() << " " << right;
            EXPECT_EQ(App().CurOperator, QStringLiteral("SYSTEM"));
        }
    }
    expectRefusalShown(0);
}

TEST_F(Rights, TheUsersRowDecides) {
    addUser("CLERK1", {"Edit", "Print"});
    struct Case {
        const char* op;
        const char* right;
        bool granted;
    };
    const Case cases[] = {
        {"CLERK1", "Edit", true},    {"CLERK1", "Print", true},
        {"CLERK1", "Run", false},    {"CLERK1", "Design", false},
        {"CLERK1", "Find", false},   {"clerk1", "edit", true},  // names and right names in any letter case
        {"clerk1", "DESIGN", false}, {"NOBODY", "Edit", false}, // no row: refused
        {"NOBODY", "Run", false},    {"system", "Print", true}, // not the built-in user: its row grants it
    };
    for (const Case& c : cases) {
        messages.shown.clear();
        App().CurOperator = QString::fromUtf8(c.op);
        EXPECT_EQ(Check_Right(QString::fromLatin1(c.right)), c.granted) << c.op << " " << c.right;
        // A named operator is never case-folded, so "clerk1" stays lowercase.
        EXPECT_EQ(App().CurOperator, QString::fromUtf8(c.op)) << "the operator is left as it was";
        expectRefusalShown(c.granted ? 0 : 1);
    }
}

TEST_F(Rights, LowerCaseSystemIsJudgedByTheTable) {
    {
        // The inner scope closes this handle before Check_Right opens the file again.
        auto db = Database::open(App().SettingsDBFile);
        db->execute(QStringLiteral("update [UserOrder] set [Print] = False where [Operator] = 'SYSTEM'"));
    }
    App().CurOperator = "system";
    // "system" is matched to the 'SYSTEM' row, which is now False, so this is refused with one
    // box.
    EXPECT_FALSE(Check_Right("Print"));
    expectRefusalShown(1);
    App().CurOperator = "SYSTEM";
    EXPECT_TRUE(Check_Right("Print"));
    // The uppercase operator skips the table, so it is granted and the count stays at 1.
    expectRefusalShown(1);
}

TEST_F(Rights, EachRefusedCheckShowsTheMessage) {
    App().CurOperator = "NOBODY";
    EXPECT_FALSE(Check_Right("Print"));
    EXPECT_FALSE(Check_Right("Print"));
    // Repeated refusals are not merged, so two checks give two boxes.
    expectRefusalShown(2);
}

// A right name that is no column, even one written to break out of the
// bracketed name, is an error for the caller and never a query.
TEST_F(Rights, UnknownRightNameIsAnErrorWithoutTheMessage) {
    addUser("CLERK1", {"Run"});
    for (const QString op : {"CLERK1", "NOBODY"}) {
        // Names that try to break out of the brackets must throw DbError rather than run as part
        // of a query.
        for (const QString right : {"NoSuchRight", "Run] from UserOrder; --", "Run], [Edit"}) {
            App().CurOperator = op;
            EXPECT_THROW(Check_Right(right), DbError) << right.toStdString();
        }
    }
    expectRefusalShown(0);
}

TEST_F(Rights, UnreadableSettingsDatabaseIsAnErrorWithoutTheMessage) {
    QFile::remove(App().SettingsDBFile);
    App().CurOperator = "CLERK1";
    EXPECT_THROW(Check_Right("Edit"), DbError);
    expectRefusalShown(0);
}
