// Editing an item's value on the canvas: where the editor opens, the values
// it offers, the commit through the editing right and the type check, the
// look-up of a picked library value and the right click.

#include "EditorFixture.h"

#include "core/AppState.h"
#include "designer/ValueEditing.h"
#include "platform/db/Database.h"
#include "template_window/DatumFixture.h"
#include "template_window/DatumRecords.h"
#include "template_window/DatumTables.h"

#include <gtest/gtest.h>

using namespace jh;
using namespace jh::test;

namespace {

// Fixture for the value editing tests: it sets the current operator to SYSTEM and builds the value
// editing helper on first use, over the base fixture's editor and host.
class ValueEditing : public CanvasEditorTest {
protected:
    void SetUp() override { App().CurOperator = QStringLiteral("SYSTEM"); }
    // One test switches the operator to CLERK, so the operator is set back to SYSTEM here before
    // the base teardown runs, and later tests still have the editing right.
    void TearDown() override {
        App().CurOperator = QStringLiteral("SYSTEM");
        CanvasEditorTest::TearDown();
    }

    // Built on first call and then reused, so every call in a test works on the same helper, bound
    // to editor() and host as they are then.
    CanvasValueEditing& editing() {
        if (!editing_) editing_ = std::make_unique<CanvasValueEditing>(editor(), host);
        return *editing_;
    }
    // A box of the item, shown, with a row of its own.
    ItemBox& boxOf(const QString& item, double top = 600) {
        // Each box sits at 300 across with a size of 1200 by 300, and only its top varies; its
        // tooltip carries the item name.
        ItemBox& b = place(box({.item = item}), 300, top, 1200, 300);
        b.ToolTipText = item;
        return b;
    }
    // The item name is bound as a parameter, so names with a quote, such as O'客户, read back
    // without breaking the statement.
    QString sample(const QString& item) const {
        return fixture.scalar(QStringLiteral("select Content from Item where TheName=?"), {item}).toText();
    }
    // Gives the entries the editor would offer for the box, taken through the shared settings
    // database.
    QStringList listFor(const ItemBox& b) {
        return editing().Fill_InputList(b.Index(), *Shared_Settings_DB());
    }

    // Records the messages shown and answers them from the queued answers; tests clear shown and
    // set answers before each case.
    MessageLog messages;

private:
    std::unique_ptr<CanvasValueEditing> editing_;
};

TEST_F(ValueEditing, TheEditorCoversTheBoxWithItsListAboveWhenThereIsRoom) {
    struct Case {
        double top;
        int alignment;
        double editorTop;
        int style;
        int shownAlignment;
    };
    // A top of 600 puts the list above (style 1). A top of exactly 300 already gives style 0, so
    // only tops above 300 take the list above. Alignment 1 is shown as 1; alignments 3 and 2 are
    // both shown as 2.
    const Case cases[] = {
        {600, 1, 600, 1, 1}, // room above: the list above, the editor still on the box
        {300, 3, 300, 0, 2}, // exactly 300: the list below; distributed shown centred
        {120, 2, 120, 0, 2},
    };
    // Each case uses a fresh box at 450 across, 1500 wide and 420 high. Left, width, text box
    // height, font name, italic and text are expected to carry over whatever the top is.
    for (const Case& c : cases) {
        ItemBox b(5);
        b.Move(450, c.top);
        b.setWidth(1500);
        b.setHeight(420);
        b.style.alignment = c.alignment;
        b.style.content = QStringLiteral("值");
        b.style.font = {.name = QStringLiteral("黑体"), .size = 12, .bold = true, .italic = true};
        const ValueEditorOpening o = Value_Editor_Opening(b);
        EXPECT_EQ(o.top, c.editorTop) << c.top;
        EXPECT_EQ(o.style, c.style) << c.top;
        EXPECT_EQ(o.alignment, c.shownAlignment) << c.top;
        EXPECT_EQ(o.left, 450);
        EXPECT_EQ(o.width, 1500);
        EXPECT_EQ(o.textBoxHeight, 420);
        EXPECT_EQ(o.fontName, QStringLiteral("黑体"));
        EXPECT_TRUE(o.italic);
        EXPECT_EQ(o.text, QStringLiteral("值"));
    }
}

TEST_F(ValueEditing, AClickPointsTheEditorAtTheBoxAndDoubleClickOpensIt) {
    // Host that records each index the editor is asked to show, so the test can count openings.
    struct OpeningHost : RecordingHost {
        void Show_Value_Editor(qint32 index) override { opened << index; }
        QList<qint32> opened;
    };
    fixture.item({.name = QStringLiteral("户名"), .sample = QStringLiteral("张三")});
    ItemBox& b = boxOf(QStringLiteral("户名"));
    OpeningHost opening;
    // A separate editor over the same model, wired to the recording host in place of the fixture's
    // host.
    CanvasEditor own(model(), opening, needSave);
    // In the default view a double click sets the target's tag to the box index as text and its
    // item to the box's item. It loads the sample 张三 into the box's content and shows the editor
    // once.
    own.Box_Double_Click(b.Index());
    EXPECT_EQ(own.Value_Target.tag, QString::number(b.Index()));
    EXPECT_EQ(own.Value_Target.item, QStringLiteral("户名"));
    EXPECT_EQ(b.style.content, QStringLiteral("张三"));
    EXPECT_EQ(opening.opened, QList<qint32>{b.Index()});
    // The names view opens the property dialog instead.
    tools.setText(QStringLiteral("Items_View"), QStringLiteral("名称"));
    // Under 名称 the double click opens no editor (opened stays at one entry) and clicks Edit_F4
    // instead.
    own.Box_Double_Click(b.Index());
    EXPECT_EQ(opening.opened.size(), 1);
    EXPECT_EQ(tools.clicked.last(), QStringLiteral("Edit_F4"));
}

TEST_F(ValueEditing, TheListOffersTheNewestDocumentsValuesOrTheLibrarys) {
    fixture.item({.name = QStringLiteral("品名")});
    // Twenty-two documents give v0 to v21. Only 20 values are offered, with v0 and v1 left out and
    // v21 kept.
    for (int n = 0; n < 22; ++n)
        fixture.document(QStringLiteral("d%1").arg(n),
                         {{QStringLiteral("品名"), Variant(QStringLiteral("v%1").arg(n))}});
    ItemBox& docs = boxOf(QStringLiteral("品名"));
    const QStringList values = listFor(docs);
    EXPECT_EQ(values.size(), 20);
    EXPECT_FALSE(values.contains(QStringLiteral("v0")));
    EXPECT_FALSE(values.contains(QStringLiteral("v1")));
    EXPECT_TRUE(values.contains(QStringLiteral("v21")));

    // A library that cannot be read gives the documents' values here, where
    // the value grid's list stays empty.
    fixture.item({.name = QStringLiteral("户名"),
                  .datum = QStringLiteral("旧库"),
                  .datumField = QStringLiteral("名称")});
    fixture.document(QStringLiteral("e"), {{QStringLiteral("户名"), Variant(QStringLiteral("李四"))}});
    ItemBox& gone = boxOf(QStringLiteral("户名"));
    EXPECT_EQ(listFor(gone), QStringList{QStringLiteral("李四")});
    // For the same item the value grid's list is empty, where the editor's list above held 李四.
    EXPECT_TRUE(Value_List_Entries(connection(), *Shared_Settings_DB(), QStringLiteral("户名")).isEmpty());

    // A library without values gives nothing, not the documents' values.
    Define_Library(QStringLiteral("客户"), {{.name = QStringLiteral("名称"), .key = true}});
    // Rebound to 客户, whose key is 名称 and which has no rows yet: the list is empty and does not
    // fall back to 李四.
    fixture.execute(QStringLiteral("update Item set Datum='客户' where TheName='户名'"));
    EXPECT_TRUE(listFor(gone).isEmpty());
    // The stored value " 甲 " is offered as "甲", so entries are trimmed.
    Add_Library_Row(QStringLiteral("客户"), {{QStringLiteral("名称"), QStringLiteral(" 甲 ")}});
    EXPECT_EQ(listFor(gone), QStringList{QStringLiteral("甲")});
}

TEST_F(ValueEditing, CommitWritesTheSampleAndShowsItOnEveryBoxOfTheItem) {
    // The quote in the name checks that the write is not broken by it.
    fixture.item({.name = QStringLiteral("O'客户"), .sample = QStringLiteral("旧")});
    ItemBox& first = boxOf(QStringLiteral("O'客户"));
    // The second box is on page 1 and is still expected to take the new value, so the commit
    // reaches boxes on every page.
    ItemBox& second = boxOf(QStringLiteral("O'客户"), 1200);
    second.style.page = 1;
    ItemBox& other = boxOf(QStringLiteral("别的"));
    other.setCaption(QStringLiteral("别"));
    // The click makes this box the target of the commit.
    editor().Box_Click(first.Index());
    EXPECT_TRUE(editing().Editor_Commit(QStringLiteral("新值")));
    EXPECT_EQ(sample(QStringLiteral("O'客户")), QStringLiteral("新值"));
    EXPECT_EQ(first.Caption(), QStringLiteral("新值"));
    EXPECT_EQ(second.Caption(), QStringLiteral("新值"));
    EXPECT_EQ(other.Caption(), QStringLiteral("别"));
    EXPECT_FALSE(needSave) << "the layout did not change";

    // In the names view the value is written and the boxes show the name.
    tools.setText(QStringLiteral("Items_View"), QStringLiteral("名称"));
    EXPECT_TRUE(editing().Editor_Commit(QStringLiteral("再改")));
    EXPECT_EQ(sample(QStringLiteral("O'客户")), QStringLiteral("再改"));
    EXPECT_EQ(first.Caption(), QStringLiteral("O'客户"));

    // A box whose item has no row: nothing written, the captions still set.
    tools.setText(QStringLiteral("Items_View"), QStringLiteral("内容"));
    // The item 无定义 has no Item row: the commit still succeeds and sets the caption, and the count
    // check shows no row was created.
    ItemBox& orphan = boxOf(QStringLiteral("无定义"));
    editor().Box_Click(orphan.Index());
    EXPECT_TRUE(editing().Editor_Commit(QStringLiteral("x")));
    EXPECT_EQ(orphan.Caption(), QStringLiteral("x"));
    EXPECT_TRUE(fixture.scalar(QStringLiteral("select count(*) from Item where TheName='无定义'")).toLong() ==
                0);
}

TEST_F(ValueEditing, CommitChecksTheTypeAndTheRightAsTheValueGridDoes) {
    fixture.item(
        {.name = QStringLiteral("金额"), .type = QStringLiteral("数字"), .sample = QStringLiteral("1")});
    ItemBox& b = boxOf(QStringLiteral("金额"));
    b.setCaption(QStringLiteral("1"));
    editor().Box_Click(b.Index());
    struct Case {
        const char* text;
        QList<int> answers;
        bool stored;
        int questions;
    };
    // 12.5 passes without a question. abc asks once: answering No refuses it and returns false,
    // answering Yes stores it. An item reference, a {…} expression and blank text are stored
    // without a question.
    const Case cases[] = {
        {"12.5", {}, true, 0},     {"abc", {vbNo}, false, 1},
        {"abc", {vbYes}, true, 1}, {"[单价]*2", {}, true, 0}, // an item reference is left to print time
        {"{Now()}", {}, true, 0},  {"  ", {}, true, 0},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        messages.shown.clear();
        messages.answers = c.answers;
        // Content goes back to 1 before each case, so a refused value leaves 1 behind.
        fixture.execute(QStringLiteral("update Item set Content='1'"));
        EXPECT_EQ(editing().Editor_Commit(text), c.stored) << c.text;
        EXPECT_EQ(messages.shown.size(), c.questions) << c.text;
        EXPECT_EQ(sample(QStringLiteral("金额")), c.stored ? text : QStringLiteral("1")) << c.text;
        if (c.questions) {
            EXPECT_EQ(messages.texts().first(), QStringLiteral("无效的数字格式"));
        }
    }

    // An operator without the right can open the editor but stores nothing.
    Shared_Settings_DB()->execute(
        QStringLiteral("insert into [UserOrder] ([Operator], [PassWord], [Run], [Design], [Edit], [Print], "
                       "[Find]) values ('CLERK', '', False, True, False, True, True)"));
    App().CurOperator = QStringLiteral("CLERK");
    fixture.execute(QStringLiteral("update Item set Content='1'"));
    messages.shown.clear();
    b.setCaption(QStringLiteral("1"));
    // The CLERK row has Edit set to False. The commit returns false, leaves sample and caption at
    // 1, and shows the single no-right message.
    EXPECT_FALSE(editing().Editor_Commit(QStringLiteral("99")));
    EXPECT_EQ(sample(QStringLiteral("金额")), QStringLiteral("1"));
    EXPECT_EQ(b.Caption(), QStringLiteral("1"));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("你无权使用该功能")});
}

TEST_F(ValueEditing, APickedKeyFillsTheBoxesOfTheLibrarysItems) {
    Define_Library(QStringLiteral("客户"), {{.name = QStringLiteral("名称"), .key = true},
                                            {.name = QStringLiteral("地址")},
                                            {.name = QStringLiteral("电话")}});
    Add_Library_Row(QStringLiteral("客户"), {{QStringLiteral("名称"), QStringLiteral("甲")},
                                             {QStringLiteral("地址"), QStringLiteral("北京")}});
    // Each call makes an item bound to 客户, taking the given field.
    const auto bind = [&](const char* item, const char* field) {
        fixture.item({.name = QString::fromUtf8(item),
                      .datum = QStringLiteral("客户"),
                      .datumField = QString::fromUtf8(field)});
    };
    bind("名称", "名称");
    bind("地址", "地址");
    bind("电话", "电话");
    // 备注 is bound to no library, so a pick must leave its box alone.
    fixture.item({.name = QStringLiteral("备注")});
    ItemBox& key = boxOf(QStringLiteral("名称"));
    ItemBox& address = boxOf(QStringLiteral("地址"));
    ItemBox& phone = boxOf(QStringLiteral("电话"));
    ItemBox& note = boxOf(QStringLiteral("备注"));
    // The phone box is given 123 first, so the test can see that the empty 电话 value of row 甲
    // clears it.
    phone.setCaption(QStringLiteral("123"));
    note.setCaption(QStringLiteral("注"));
    editor().Box_Click(key.Index());
    // The key box is the target, so the pick of 甲 looks up that row and fills the boxes of the
    // other bound items.
    editing().Editor_Pick(*Shared_Settings_DB(), QStringLiteral("甲"));
    EXPECT_EQ(address.Caption(), QStringLiteral("北京"));
    EXPECT_EQ(address.style.content, QStringLiteral("北京"));
    EXPECT_EQ(phone.Caption(), QString()) << "an empty library value clears the box";
    EXPECT_EQ(note.Caption(), QStringLiteral("注"));
    EXPECT_EQ(sample(QStringLiteral("地址")), QString()) << "only the boxes change";

    // A value that is no key of the library changes nothing.
    editing().Editor_Pick(*Shared_Settings_DB(), QStringLiteral("乙"));
    // 乙 is no row of 客户, so the pick leaves the earlier 北京 in place.
    EXPECT_EQ(address.Caption(), QStringLiteral("北京"));
}

TEST_F(ValueEditing, RightClickSelectsTheEditedBoxAndOpensThePopup) {
    ItemBox& b = boxOf(QStringLiteral("户名"));
    ItemBox& other = boxOf(QStringLiteral("别的"));
    // Another box starts in state 2, to show that a right click puts it back to 0.
    other.setState(2);
    model().Pattern().setVisible(true);
    // A target tag that is empty, "0" or not a number brings up no popup, even with button 2.
    for (const char* tag : {"", "0", "abc"}) {
        editor().Value_Target.tag = QString::fromLatin1(tag);
        editing().Editor_Press(2, 0, 10, 10);
        EXPECT_EQ(host.popups, 0) << tag;
    }
    editor().Value_Target.tag = QString::number(b.Index());
    // With a valid tag, button 1 still brings up nothing; only button 2 does.
    editing().Editor_Press(1, 0, 10, 10);
    EXPECT_EQ(host.popups, 0) << "the left button";
    // The right click sets the target box to state 2 and the other to 0, hides the pattern, counts
    // once and reports Edit.
    editing().Editor_Press(2, 0, 10, 10);
    EXPECT_EQ(host.popups, 1);
    EXPECT_EQ(b.State(), 2);
    EXPECT_EQ(other.State(), 0);
    EXPECT_FALSE(model().Pattern().Visible());
    EXPECT_EQ(host.count, 1);
    EXPECT_EQ(host.reports, QStringList{QStringLiteral("Edit")});
    // In a locked layout the box is only selected.
    fixture.setting(QStringLiteral("锁定"), QStringLiteral("-1"));
    editing().Editor_Press(2, 0, 10, 10);
    EXPECT_EQ(b.State(), 1);
}

} // namespace
