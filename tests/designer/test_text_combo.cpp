// The in-place value editor: its layout around the list, the list and its
// pick, and the widget's events.

#include "designer/TextCombo.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

using namespace jh;

namespace {

struct LayoutCase {
    int style;
    double textBoxHeight;
    double height;
    TextComboPlaces places;
};

TEST(TextComboLogic, TextBoxHeightSizesTheControlAroundTheList) {
    const LayoutCase cases[] = {
        // List under the text box.
        {0, 540, 900, {2850, 0, 540, 540}},
        // List above; the text box overlaps its bottom edge, its bottom 75
        // twips above the control's.
        {1, 540, 900, {2850, 285, 540, 0}},
        {7, 540, 900, {2850, 285, 540, 0}},
        {0, 0, 360, {2850, 0, 0, 0}},
    };
    for (const LayoutCase& c : cases) {
        TextComboLogic logic;
        int resized = 0;
        logic.onResize = [&] { ++resized; };
        logic.setStyle(c.style);
        logic.setTextBoxHeight(c.textBoxHeight);
        EXPECT_EQ(logic.Height(), c.height) << c.style;
        EXPECT_EQ(logic.Places(), c.places) << c.style;
        EXPECT_EQ(logic.TextBoxHeight(), c.places.textHeight);
        EXPECT_EQ(resized, 2); // once for the style, once for the height
    }
}

TEST(TextComboLogic, ATooLowControlKeepsTheTextBoxHeight) {
    TextComboLogic logic;
    logic.setTextBoxHeight(540);
    logic.Resize(1000, 200);
    EXPECT_EQ(logic.Places().width, 1000);
    EXPECT_EQ(logic.TextBoxHeight(), 540);
    EXPECT_EQ(logic.Places().listTop, 540);
}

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

TEST(TextCombo, ClickOnTheListCopiesTheEntryThenRaisesClick) {
    TextCombo combo;
    combo.AddItem(QStringLiteral("一"));
    combo.AddItem(QStringLiteral("二"));
    combo.setText(QStringLiteral("old"));
    QStringList heard;
    QObject::connect(&combo, &TextCombo::Change, [&] { heard << QStringLiteral("Change"); });
    QObject::connect(&combo, &TextCombo::Click, [&] { heard << QStringLiteral("Click:") + combo.Text(); });
    emit combo.listBox()->activated(1);
    EXPECT_EQ(heard, (QStringList{QStringLiteral("Change"), QStringLiteral("Click:二")}));
    EXPECT_EQ(combo.textBox()->toPlainText(), QStringLiteral("二"));
    // Clear leaves the typed text.
    combo.Clear();
    EXPECT_EQ(combo.listBox()->count(), 0);
    EXPECT_EQ(combo.Text(), QStringLiteral("二"));
}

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

TEST(TextCombo, LettersOnTheListDoNotMoveItsPick) {
    TextCombo combo;
    for (const char* e : {"apple", "banana", "cherry"})
        combo.AddItem(QString::fromLatin1(e));
    combo.setListIndex(0);
    QTest::keyClick(combo.listBox(), Qt::Key_C);
    QTest::keyClick(combo.listBox(), Qt::Key_B);
    EXPECT_EQ(combo.listBox()->currentIndex(), 0);
    EXPECT_EQ(combo.Text(), QStringLiteral("apple"));
}

TEST(TextCombo, SelectionPassesThroughToTheTextBox) {
    TextCombo combo;
    combo.setText(QStringLiteral("123456"));
    combo.setSelStart(1);
    combo.setSelLength(3);
    EXPECT_EQ(combo.SelText(), QStringLiteral("234"));
    combo.setSelText(QStringLiteral("x"));
    EXPECT_EQ(combo.Text(), QStringLiteral("1x56"));
}

} // namespace
