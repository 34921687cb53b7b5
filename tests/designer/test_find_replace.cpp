// Find and replace over the canvas's boxes: the names and defaults it
// changes, the rows it makes, its scope, and what it refuses.

#include "EditorFixture.h"

#include "designer/FindReplace.h"
#include "designer/frmFind.h"
#include "platform/db/Database.h"
#include "support/OtherConnection.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace jh;
using namespace jh::test;

namespace {

// Fixture for find and replace: it places boxes on the canvas, runs Find_Replace on the model, and
// reads Item rows back from the template file.
class FindReplace : public CanvasEditorTest {
protected:
    // Places a box for the item on the given page, always at the same rectangle. It sets the
    // tooltip and caption to the item name and applies the state, so each box starts out named
    // after its item.
    ItemBox& boxOf(const QString& item, int state = 0, int page = 0) {
        ItemBox& b = place(box({.item = item, .page = page}), 300, 600, 1200, 300, page);
        b.ToolTipText = item;
        b.setCaption(item);
        b.setState(state);
        return b;
    }
    // Turns the UTF-8 literals into the request and returns Find_Replace's message. Without a
    // scope it searches only the current page.
    QString run(const char* find, const char* replace, bool names, bool defaults,
                FindReplaceRequest::Scope scope = FindReplaceRequest::CurrentPage) {
        return Find_Replace(model(),
                            {QString::fromUtf8(find), QString::fromUtf8(replace), names, defaults, scope});
    }
    // The field name is put inside brackets and the name is bound as a parameter. When no row has
    // that name the result is null, which the failure tests check with isNull.
    Variant itemField(const QString& name, const char* field) const {
        return fixture.scalar(
            QStringLiteral("select [%1] from Item where TheName=?").arg(QLatin1String(field)), {name});
    }
    qint64 items() const { return fixture.scalar(QStringLiteral("select count(*) from Item")).toLong(); }
};

// Only a1 and a2 are given nonzero states, and only they are renamed under the Selected scope, so
// a3 shows what the scope leaves alone.
TEST_F(FindReplace, NamesOfSelectedBoxesGetNewRowsWithTheOldItemsFacts) {
    fixture.item({.name = QStringLiteral("A1"), .type = QStringLiteral("数字"), .dflt = QStringLiteral("x")});
    fixture.item({.name = QStringLiteral("A2"), .automatic = true, .dflt = QStringLiteral("y")});
    ItemBox& a1 = boxOf(QStringLiteral("A1"), 1);
    ItemBox& a2 = boxOf(QStringLiteral("A2"), 2);
    ItemBox& a3 = boxOf(QStringLiteral("A3"), 0);
    EXPECT_EQ(run("A", "B", true, false, FindReplaceRequest::Selected), QStringLiteral("替换完毕"));
    EXPECT_EQ(a1.ToolTipText, QStringLiteral("B1"));
    EXPECT_EQ(a2.ToolTipText, QStringLiteral("B2"));
    EXPECT_EQ(a3.ToolTipText, QStringLiteral("A3"));
    EXPECT_EQ(a1.Caption(), QStringLiteral("A1")) << "the content view keeps its captions";
    // The new row B1 takes A1's default and data type, and B2 takes A2's automatic flag as
    // isPublic.
    EXPECT_EQ(itemField(QStringLiteral("B1"), "Default").toText(), QStringLiteral("x"));
    EXPECT_EQ(itemField(QStringLiteral("B1"), "DataType").toText(), QStringLiteral("数字"));
    EXPECT_TRUE(itemField(QStringLiteral("B2"), "isPublic").toBool());
    EXPECT_EQ(itemField(QStringLiteral("A1"), "Default").toText(), QStringLiteral("x"))
        << "the old row stays";
    // The name tool lists only the new names. Its text is B2, the box given state 2.
    EXPECT_EQ(tools.list(QStringLiteral("Font_ItemName")),
              (QStringList{QStringLiteral("B1"), QStringLiteral("B2")}));
    EXPECT_EQ(tools.text(QStringLiteral("Font_ItemName")), QStringLiteral("B2")) << "the active box";
    EXPECT_TRUE(needSave) << "the new names are kept by the next save";
}

// Three boxes share one item. A per-box replacement would turn "A" into "ABBB", but the item's
// default is replaced once, giving "AB".
TEST_F(FindReplace, ADefaultIsReplacedOncePerItem) {
    fixture.item({.name = QStringLiteral("名A"), .dflt = QStringLiteral("A")});
    for (int i = 0; i < 3; ++i)
        boxOf(QStringLiteral("名A"));
    run("A", "AB", false, true);
    EXPECT_EQ(itemField(QStringLiteral("名A"), "Default").toText(), QStringLiteral("AB"));
    // With the names too: each box takes the new name, the item its default
    // once.
    run("A", "AB", true, true);
    // The second run makes the row 名AB, which copies the default "AB", and then replaces it once,
    // giving "ABB".
    EXPECT_EQ(itemField(QStringLiteral("名AB"), "Default").toText(), QStringLiteral("ABB"));
    // The old row keeps the default that the first run gave it.
    EXPECT_EQ(itemField(QStringLiteral("名A"), "Default").toText(), QStringLiteral("AB"));
}

TEST_F(FindReplace, CasesOfTheReplacement) {
    struct Case {
        const char* find;
        const char* replace;
        bool names;
        bool defaults;
        const char* name;
        const char* dflt;
    };
    const Case cases[] = {
        {"a", "b", true, true, "Ab", "xA"},  // capitals are told apart
        {"", "Z", true, true, "Aa", "xA"},   // an empty search text replaces nothing
        {"x", "y", false, true, "Aa", "yA"}, // defaults only: the name stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.find);
        // Each case starts from one fresh Item row. Every box except the one keyed 0 is hidden, so
        // boxes from earlier cases fall out of scope.
        fixture.execute(QStringLiteral("delete from Item"));
        fixture.item({.name = QStringLiteral("Aa"), .dflt = QStringLiteral("xA")});
        for (const auto& [i, b] : model().All_Boxes())
            if (i) b->setVisible(false);
        ItemBox& b = boxOf(QStringLiteral("Aa"));
        EXPECT_EQ(run(c.find, c.replace, c.names, c.defaults), QStringLiteral("替换完毕"));
        // In the first case, "a" becomes "b" in "Aa", giving "Ab". Both the box and the row that
        // the query finds carry the expected name.
        EXPECT_EQ(b.ToolTipText, QString::fromUtf8(c.name));
        EXPECT_EQ(itemField(QString::fromUtf8(c.name), "Default").toText(), QString::fromUtf8(c.dflt));
    }
}

// The existing row 新 keeps its own type 日期 but takes the default of 旧.
TEST_F(FindReplace, AnExistingRowKeepsItsKindAndTypeAndAMissingOneIsMade) {
    fixture.item({.name = QStringLiteral("旧"), .dflt = QStringLiteral("1")});
    fixture.item({.name = QStringLiteral("新"), .type = QStringLiteral("日期"), .dflt = QStringLiteral("2")});
    boxOf(QStringLiteral("旧"));
    // This box has no Item row, and its name does not contain the search text. It keeps its name,
    // but a row is made for it with type 文本 and isPublic false.
    ItemBox& orphan = boxOf(QStringLiteral("无行"));
    run("旧", "新", true, true, FindReplaceRequest::All);
    EXPECT_EQ(itemField(QStringLiteral("新"), "Default").toText(), QStringLiteral("1"));
    EXPECT_EQ(itemField(QStringLiteral("新"), "DataType").toText(), QStringLiteral("日期"));
    EXPECT_EQ(orphan.ToolTipText, QStringLiteral("无行"));
    EXPECT_EQ(itemField(QStringLiteral("无行"), "DataType").toText(), QStringLiteral("文本"));
    EXPECT_FALSE(itemField(QStringLiteral("无行"), "isPublic").toBool());
}

TEST_F(FindReplace, OnlyShownBoxesInScopeAndNamesShownInTheNamesView) {
    // Setting the names view makes captions follow the names, which is checked below.
    tools.setText(QStringLiteral("Items_View"), QStringLiteral("名称"));
    ItemBox& here = boxOf(QStringLiteral("甲"));
    ItemBox& there = boxOf(QStringLiteral("甲"), 0, 1);
    // A hidden box is left out even with the All scope.
    there.setVisible(false); // another page
    run("甲", "乙", true, false, FindReplaceRequest::All);
    EXPECT_EQ(here.ToolTipText, QStringLiteral("乙"));
    EXPECT_EQ(here.Caption(), QStringLiteral("乙"));
    EXPECT_EQ(there.ToolTipText, QStringLiteral("甲"));
    // Nothing in scope: still done.
    EXPECT_EQ(run("乙", "丙", true, false, FindReplaceRequest::Selected), QStringLiteral("替换完毕"));
    EXPECT_EQ(here.ToolTipText, QStringLiteral("乙"));
}

// Replacing "A" with "" would empty the second box's name. The whole request is refused, so even
// the valid rename of "AB" to "B" and the change to the default are not made.
TEST_F(FindReplace, AnEmptyNewNameRefusesTheWholeReplacement) {
    fixture.item({.name = QStringLiteral("AB"), .dflt = QStringLiteral("A")});
    ItemBox& keeps = boxOf(QStringLiteral("AB"));
    ItemBox& empties = boxOf(QStringLiteral("A"));
    const qint64 before = items();
    const QString message = run("A", "", true, true);
    EXPECT_NE(message, QStringLiteral("替换完毕"));
    EXPECT_TRUE(message.contains(QStringLiteral("为空"))) << message.toStdString();
    EXPECT_EQ(keeps.ToolTipText, QStringLiteral("AB"));
    EXPECT_EQ(empties.ToolTipText, QStringLiteral("A"));
    // No row was added.
    EXPECT_EQ(items(), before);
    EXPECT_EQ(itemField(QStringLiteral("AB"), "Default").toText(), QStringLiteral("A"));
}

// The trigger aborts only the insert of B2, which comes after B1. Because B1's row is gone too,
// all the inserts are undone together and neither box is renamed.
TEST_F(FindReplace, AFailingWriteUndoesEveryRowAndLeavesTheBoxes) {
    fixture.item({.name = QStringLiteral("A1"), .dflt = QStringLiteral("A")});
    ItemBox& first = boxOf(QStringLiteral("A1"));
    ItemBox& second = boxOf(QStringLiteral("A2"));
    // The second new name is refused by the file.
    fixture.execute(QStringLiteral("create trigger no_b2 before insert on Item when new.TheName = 'B2' "
                                   "begin select raise(abort, 'refused'); end"));
    const QString message = run("A", "B", true, true);
    EXPECT_NE(message, QStringLiteral("替换完毕"));
    EXPECT_EQ(first.ToolTipText, QStringLiteral("A1"));
    EXPECT_EQ(second.ToolTipText, QStringLiteral("A2"));
    EXPECT_TRUE(itemField(QStringLiteral("B1"), "id").isNull()) << "the first row is undone too";
}

// Another program holds the template: told in the one wording of every
// action, nothing written, the boxes as they were.
TEST_F(FindReplace, AHeldTemplateIsToldAsEveryActionTellsIt) {
    // A 50 ms busy timeout keeps the waits on the held file short. The scope guard puts the old
    // value back however the test exits.
    const int previousTimeout = Set_Busy_Timeout(50);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    ItemBox& first = boxOf(QStringLiteral("A1"));
    const qint64 before = items();
    {
        // Immediate keeps other writers out while the file can still be read.
        OtherConnection other(fixture.path(), OtherConnection::Hold::Immediate);
        EXPECT_EQ(run("A", "B", true, true), QStringLiteral("文件正被其它程序使用，请稍后再试"));
    }
    EXPECT_EQ(first.ToolTipText, QStringLiteral("A1"));
    EXPECT_EQ(items(), before);
}

// The dialog on a template another program holds, readers kept out too: the
// refusal is told once, and the item definitions are not read again (each
// read would keep the user waiting for the file once more before the
// message). Let go, the same button replaces and refreshes them.
TEST_F(FindReplace, TheDialogTellsAHeldTemplateOnceWithoutReadingItAgain) {
    // Same short timeout and restore as the test above.
    const int previousTimeout = Set_Busy_Timeout(50);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    fixture.item({.name = QStringLiteral("A1"), .dflt = QStringLiteral("x")});
    ItemBox& first = boxOf(QStringLiteral("A1"));
    int refreshed = 0;
    // The dialog gets the model through the first callback and calls the second after a
    // replacement. Counting those calls shows whether the item definitions were refreshed.
    frmFind dialog([this] { return &model(); }, [&] { ++refreshed; });
    // The first field holds the search text and the second the replacement.
    dialog.Text1[0]->setText(QStringLiteral("A"));
    dialog.Text1[1]->setText(QStringLiteral("B"));
    {
        // The default hold, which keeps readers out as well as writers.
        OtherConnection other(fixture.path());
        // Clicked while the file is held, this button shows only the busy message and does no
        // refresh.
        dialog.Command1[3]->click();
    }
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("文件正被其它程序使用，请稍后再试")});
    EXPECT_EQ(refreshed, 0);
    EXPECT_EQ(first.ToolTipText, QStringLiteral("A1"));
    EXPECT_TRUE(itemField(QStringLiteral("B1"), "id").isNull());

    // Clear the earlier messages so the second click's message is checked alone.
    messages.shown.clear();
    dialog.Command1[3]->click();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("替换完毕")});
    // Once the file is free, the same button replaces the names and refreshes exactly once.
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(first.ToolTipText, QStringLiteral("B1"));
    EXPECT_EQ(itemField(QStringLiteral("B1"), "Default").toText(), QStringLiteral("x"));
}

} // namespace
