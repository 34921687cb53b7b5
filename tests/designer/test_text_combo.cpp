// The in-place value editor: one control, its list dropping from its
// button, the pick, and the widget's events.

#include "designer/TextCombo.h"

#include "support/EditorEvents.h"

#include <QListView>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace jh;

namespace {

// places holds the text box width, its height and the button width, in that order. above tells
// whether the list drops above the editor.
struct LayoutCase {
    int style;
    int entries;
    double textBoxHeight;
    TextComboPlaces places;
    bool above;
};

// With no Resize, the editor is 2850 wide. Any entry adds a 240-wide button at the right end,
// leaving 2850 - 240 = 2610 for the text.
TEST(TextComboLogic, TheEditorIsTheTextBoxWithTheListButtonAtItsEnd) {
    const LayoutCase cases[] = {
        // Without entries the text box is all of it.
        {0, 0, 540, {2850, 540, 0}, false},
        {1, 0, 540, {2850, 540, 0}, true},
        // With entries the button takes the right end; the style only says
        // where the list drops.
        {0, 2, 540, {2610, 540, 240}, false},
        {7, 1, 540, {2610, 540, 240}, true},
        {0, 1, 0, {2610, 0, 240}, false},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.style << " " << c.entries);
        TextComboLogic logic;
        for (int i = 0; i < c.entries; ++i)
            logic.AddItem(QStringLiteral("值%1").arg(i));
        int resized = 0;
        logic.onResize = [&] { ++resized; };
        logic.setStyle(c.style);
        logic.setTextBoxHeight(c.textBoxHeight);
        EXPECT_EQ(logic.Height(), c.textBoxHeight);
        EXPECT_EQ(logic.Places(), c.places);
        EXPECT_EQ(logic.TextBoxHeight(), c.textBoxHeight);
        EXPECT_EQ(logic.List_Above(), c.above);
        // onResize is attached before setStyle and setTextBoxHeight, so it counts only those two
        // calls.
        EXPECT_EQ(resized, 2); // once for the style, once for the height
    }
}

TEST(TextComboLogic, TheButtonComesWithTheFirstEntryAndGoesWithTheLast) {
    TextComboLogic logic;
    // Resize happens before onResize is attached, so the counter sees only the first AddItem.
    // Adding a second entry leaves the layout unchanged.
    logic.Resize(1000, 300);
    int resized = 0;
    logic.onResize = [&] { ++resized; };
    logic.AddItem(QStringLiteral("甲"));
    logic.AddItem(QStringLiteral("乙"));
    EXPECT_EQ(logic.Places(), (TextComboPlaces{760, 300, 240}));
    EXPECT_EQ(resized, 1);
    // With one entry left, the button stays; removing the last entry gives its 240 back to the
    // text box.
    logic.RemoveItem(0);
    EXPECT_EQ(logic.Places().buttonWidth, 240);
    logic.RemoveItem(0);
    EXPECT_EQ(logic.Places(), (TextComboPlaces{1000, 300, 0}));
    logic.AddItem(QStringLiteral("丙"));
    logic.Clear();
    EXPECT_EQ(logic.Places(), (TextComboPlaces{1000, 300, 0}));
    // A control narrower than the button gives it what there is; a size
    // that cannot be given keeps the places.
    logic.AddItem(QStringLiteral("丁"));
    logic.Resize(100, 300);
    EXPECT_EQ(logic.Places(), (TextComboPlaces{0, 300, 100}));
    logic.Resize(-5, -5);
    EXPECT_EQ(logic.Places(), (TextComboPlaces{0, 300, 100}));
}

// 丙 is inserted at 0, making the list 丙, 甲, 乙, so index 2 is 乙. Both handlers already see 乙 in
// Text().
TEST(TextComboLogic, PickingAnEntryChangesTheTextBeforeClick) {
    TextComboLogic logic;
    QStringList heard;
    logic.onChange = [&] { heard << QStringLiteral("Change:") + logic.Text(); };
    logic.onClick = [&] { heard << QStringLiteral("Click:") + logic.Text(); };
    logic.setText(QStringLiteral("typed"));
    logic.AddItem(QStringLiteral("甲"));
    logic.AddItem(QStringLiteral("乙"));
    logic.AddItem(QStringLiteral("丙"), 0);
    heard.clear();
    logic.setListIndex(2);
    EXPECT_EQ(heard, (QStringList{QStringLiteral("Change:乙"), QStringLiteral("Click:乙")}));
    EXPECT_EQ(logic.Entries(),
              (QStringList{QStringLiteral("丙"), QStringLiteral("甲"), QStringLiteral("乙")}));
    // Clear empties the list only.
    logic.Clear();
    EXPECT_EQ(logic.ListCount(), 0);
    EXPECT_EQ(logic.ListIndex(), -1);
    EXPECT_EQ(logic.Text(), QStringLiteral("乙"));
    // A pick out of range picks nothing and leaves the text.
    heard.clear();
    logic.setListIndex(0);
    EXPECT_TRUE(heard.isEmpty());
}

// c is picked at index 2. Removing a shifts it to 1, and inserting z at 0 shifts it to 2. Removing
// c itself leaves no pick, -1.
TEST(TextComboLogic, RemovingEntriesKeepsThePickOnItsEntry) {
    TextComboLogic logic;
    for (const char* e : {"a", "b", "c"})
        logic.AddItem(QString::fromLatin1(e));
    logic.setListIndex(2);
    logic.RemoveItem(0);
    EXPECT_EQ(logic.ListIndex(), 1);
    logic.AddItem(QStringLiteral("z"), 0);
    EXPECT_EQ(logic.List(logic.ListIndex()), QStringLiteral("c"));
    logic.RemoveItem(2);
    EXPECT_EQ(logic.ListIndex(), -1);
}

// The editor shown on its own, with entries; the list it opened is closed
// when it goes.
struct ShownEditor {
    ShownEditor() {
        // Room above and below it on the screen.
        combo.setGeometry(300, 300, 200, 30);
        for (const char* e : {"一", "二", "三"})
            combo.AddItem(QString::fromUtf8(e));
        combo.setText(QStringLiteral("old"));
        combo.show();
        QObject::connect(&combo, &TextCombo::Change, [this] { heard << QStringLiteral("Change"); });
        QObject::connect(&combo, &TextCombo::Click,
                         [this] { heard << QStringLiteral("Click:") + combo.Text(); });
    }
    // Any list still open is closed and pending events are handled, so no popup carries over into
    // the next test.
    ~ShownEditor() {
        if (ValueListPopup* popup = test::Open_Value_List()) popup->close();
        test::Settle_Events();
    }
    bool exposed() { return QTest::qWaitForWindowExposed(&combo); }
    // The drop button is clicked at its centre. Returns the list then open, or null if none
    // opened.
    ValueListPopup* dropDown() {
        QToolButton* button = combo.dropButton();
        test::Window_Click(button, button->rect().center());
        return test::Open_Value_List();
    }

    TextCombo combo;
    QStringList heard;
};

class ShownCombo : public ::testing::Test, protected ShownEditor {
protected:
    // Each test needs the editor on screen before its list can be dropped.
    void SetUp() override { ASSERT_TRUE(exposed()); }
};

TEST_F(ShownCombo, IsOneControlWhoseListDropsFromItsButton) {
    // The text box and the button, side by side, are all there is of it.
    QPlainTextEdit* text = combo.textBox();
    QToolButton* button = combo.dropButton();
    // The text box and the button fill the editor together, and the button starts at the pixel
    // after the text box's right edge.
    EXPECT_EQ(text->geometry().united(button->geometry()), combo.rect());
    EXPECT_EQ(text->geometry().right() + 1, button->geometry().left());
    for (QWidget* child : combo.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            EXPECT_TRUE(child == text || child == button) << child->metaObject()->className();
    EXPECT_EQ(test::Open_Value_List(), nullptr);

    // Style 0: the list drops below the editor; any other: above it.
    for (int style : {0, 1}) {
        SCOPED_TRACE(style);
        combo.setStyle(style);
        ValueListPopup* popup = dropDown();
        ASSERT_NE(popup, nullptr);
        // The editor's rectangle in screen coordinates. QRect's bottom is top + height - 1, so the
        // +1 and -1 below place the list flush against the editor without overlap.
        const QRect shown(combo.mapToGlobal(QPoint(0, 0)), combo.size());
        if (style == 0)
            EXPECT_EQ(popup->geometry().top(), shown.bottom() + 1);
        else
            EXPECT_EQ(popup->geometry().bottom(), shown.top() - 1);
        EXPECT_EQ(popup->geometry().left(), shown.left());
        EXPECT_EQ(popup->list()->model()->rowCount(), 3);
        // Escape closes the list before the next style is tried.
        test::Key_Click(Qt::Key_Escape);
        test::Settle_Events();
        EXPECT_EQ(test::Open_Value_List(), nullptr);
    }

    // Without entries there is no button, and F4 opens nothing.
    combo.Clear();
    EXPECT_FALSE(button->isVisible());
    EXPECT_EQ(text->geometry(), combo.rect());
    QTest::keyClick(text, Qt::Key_F4);
    EXPECT_EQ(test::Open_Value_List(), nullptr);
}

TEST(TextCombo, ClickOnTheListCopiesTheEntryThenRaisesClick) {
    ShownEditor shown;
    ASSERT_TRUE(shown.exposed());
    TextCombo& combo = shown.combo;
    QStringList& heard = shown.heard;
    ASSERT_NE(shown.dropDown(), nullptr);
    heard.clear();
    // 二 is the second of the three entries, so the pick sets ListIndex to 1.
    ASSERT_TRUE(test::Pick_Value(QStringLiteral("二")));
    EXPECT_EQ(heard, (QStringList{QStringLiteral("Change"), QStringLiteral("Click:二")}));
    EXPECT_EQ(combo.textBox()->toPlainText(), QStringLiteral("二"));
    EXPECT_EQ(combo.ListIndex(), 1);
    EXPECT_EQ(test::Open_Value_List(), nullptr);
    EXPECT_TRUE(combo.textBox()->hasFocus()) << "the keys go back to the text";
    // The same entry again is copied again; Alt+Down opens the list too.
    combo.setText(QStringLiteral("typed"));
    QTest::keyClick(combo.textBox(), Qt::Key_Down, Qt::AltModifier);
    ASSERT_NE(test::Open_Value_List(), nullptr);
    heard.clear();
    ASSERT_TRUE(test::Pick_Value(QStringLiteral("二")));
    EXPECT_EQ(heard, (QStringList{QStringLiteral("Change"), QStringLiteral("Click:二")}));
    // Clear leaves the typed text.
    combo.Clear();
    EXPECT_EQ(combo.ListCount(), 0);
    EXPECT_EQ(combo.Text(), QStringLiteral("二"));
}

TEST_F(ShownCombo, ClosingTheListWithoutAPickLeavesTheText) {
    struct Case {
        const char* what;
        std::function<void(ValueListPopup*)> close;
    };
    // Each row drops the list, closes it a different way and expects no events and the text still
    // "old".
    const Case cases[] = {
        {"Escape", [](ValueListPopup* p) { test::Key_Click(Qt::Key_Escape); }},
        {"Enter with no entry gone to", [](ValueListPopup* p) { test::Key_Click(Qt::Key_Return); }},
        {"its button",
         [this](ValueListPopup*) {
             // A second click on the button that opened the list closes it.
             test::Window_Click(combo.dropButton(), combo.dropButton()->rect().center());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ValueListPopup* popup = dropDown();
        ASSERT_NE(popup, nullptr);
        heard.clear();
        c.close(popup);
        test::Settle_Events();
        EXPECT_EQ(test::Open_Value_List(), nullptr);
        EXPECT_TRUE(heard.isEmpty()) << heard.join(u'|').toStdString();
        EXPECT_EQ(combo.Text(), QStringLiteral("old"));
    }
}

// The editor is never shown. Typing A gives KeyDown and KeyUp with key code 65 and KeyPress with
// 97, the code of the lowercase letter that lands in the text. Change comes between KeyPress and
// KeyUp.
TEST(TextCombo, TypingChangesTheTextAndRaisesTheKeyEvents) {
    TextCombo combo;
    QStringList heard;
    QObject::connect(&combo, &TextCombo::KeyDown,
                     [&](int code, int) { heard << QStringLiteral("KeyDown %1").arg(code); });
    QObject::connect(&combo, &TextCombo::KeyPress,
                     [&](int ascii) { heard << QStringLiteral("KeyPress %1").arg(ascii); });
    QObject::connect(&combo, &TextCombo::KeyUp,
                     [&](int code, int) { heard << QStringLiteral("KeyUp %1").arg(code); });
    QObject::connect(&combo, &TextCombo::Change, [&] { heard << QStringLiteral("Change"); });
    QTest::keyClick(combo.textBox(), Qt::Key_A);
    EXPECT_EQ(heard, (QStringList{QStringLiteral("KeyDown 65"), QStringLiteral("KeyPress 97"),
                                  QStringLiteral("Change"), QStringLiteral("KeyUp 65")}));
    EXPECT_EQ(combo.Text(), QStringLiteral("a"));
}

TEST_F(ShownCombo, TheListGoesWithItsEditor) {
    // Hidden (its value committed), the editor takes its list along.
    ASSERT_NE(dropDown(), nullptr);
    // Hiding the editor closes its open list.
    combo.hide();
    EXPECT_EQ(test::Open_Value_List(), nullptr);
    // Gone while its list is open: the list goes too, and the keys and
    // clicks that follow reach no one of them.
    auto* other = new TextCombo;
    other->setGeometry(300, 400, 200, 30);
    other->AddItem(QStringLiteral("一"));
    other->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other));
    test::Window_Click(other->dropButton(), other->dropButton()->rect().center());
    ASSERT_NE(test::Open_Value_List(), nullptr);
    delete other;
    EXPECT_EQ(test::Open_Value_List(), nullptr);
    combo.show();
    combo.textBox()->setFocus();
    // Escape and a click on the first editor after the deletion must leave its text "old".
    QTest::keyClick(combo.textBox(), Qt::Key_Escape);
    test::Window_Click(combo.textBox(), QPoint(5, 5));
    EXPECT_EQ(combo.Text(), QStringLiteral("old"));
}

TEST(TextCombo, LettersOnTheListDoNotMoveItsPick) {
    ShownEditor shown;
    ASSERT_TRUE(shown.exposed());
    ValueListPopup* popup = shown.dropDown();
    ASSERT_NE(popup, nullptr);
    // Typing letters on the list sets no current entry.
    test::Key_Click(Qt::Key_C);
    test::Key_Click(Qt::Key_B);
    EXPECT_FALSE(popup->list()->currentIndex().isValid());
    // The arrow keys do.
    test::Key_Click(Qt::Key_Down);
    test::Key_Click(Qt::Key_Down);
    test::Key_Click(Qt::Key_Return);
    test::Settle_Events();
    EXPECT_EQ(shown.combo.Text(), QStringLiteral("二"));
}

TEST(TextCombo, SelectionPassesThroughToTheTextBox) {
    TextCombo combo;
    combo.setText(QStringLiteral("123456"));
    // A start of 1 and a length of 3 in "123456" select "234". Replacing them with "x" gives
    // "1x56".
    combo.setSelStart(1);
    combo.setSelLength(3);
    EXPECT_EQ(combo.SelText(), QStringLiteral("234"));
    combo.setSelText(QStringLiteral("x"));
    EXPECT_EQ(combo.Text(), QStringLiteral("1x56"));
}

} // namespace
