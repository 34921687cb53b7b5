/*
 * Tests ActiveBar and BarWidgets. ActiveBar keeps tools found by key and bands that show them,
 * each showing with its own look. BarWidgets builds Qt menus, toolbars, combo boxes and line edits
 * from a bar. The SmallBar fixture builds a new bar for each test. The tests check key lookup,
 * captions shared by appearances, shortcuts through OnKeyDown, widgets following tool state, and
 * the ToolClick, ComboChange, TextCommit, layoutRequested and popupRequested signals.
 */
#include "platform/widgets/ActiveBar.h"
#include "platform/widgets/BarWidgets.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace jh;

namespace {

// Fills only caption, kind, shortcut and subBand of a ToolLook and leaves its other fields at
// their defaults. Only the menu bar's mEdit entry gets a subBand, naming pEdit.
ToolLook look(const QString& caption, ToolKind kind = ToolKind::Button, const QKeySequence& shortcut = {},
              const QString& subBand = {}) {
    ToolLook l;
    l.caption = caption;
    l.kind = kind;
    l.shortcut = shortcut;
    l.subBand = subBand;
    return l;
}

// A small bar: a menu bar opening one menu, the menu and a toolbar sharing
// tools, a tool standing in one band only, and a tool in no band.
class SmallBar : public ::testing::Test {
protected:
    // copy stands in pEdit, with Ctrl+C, and in Tools. properties stands in pEdit, with F4, and in
    // pupLeft, captioned "属性" there. print1 is made through tools->addTool, so it belongs to that
    // band alone. face is made on the bar but put in no band.
    void SetUp() override {
        ActiveBar& b = bar;
        menuBar = b.addBand(QStringLiteral("Menu"), BandKind::MenuBar);
        edit = b.addBand(QStringLiteral("pEdit"), BandKind::Popup);
        tools = b.addBand(QStringLiteral("Tools"), BandKind::Toolbar);
        popup = b.addBand(QStringLiteral("pupLeft"), BandKind::Popup);

        menuBar->append(b.addTool(QStringLiteral("mEdit"), look(QStringLiteral("编辑(&E)"))),
                        look(QStringLiteral("编辑(&E)"), ToolKind::Button, {}, QStringLiteral("pEdit")));
        copy = b.addTool(QStringLiteral("Edit_Copy"), look(QStringLiteral("拷贝")));
        edit->append(copy,
                     look(QStringLiteral("拷贝"), ToolKind::Button, QKeySequence(QStringLiteral("Ctrl+C"))));
        tools->append(copy, look(QStringLiteral("拷贝")));
        properties = b.addTool(QStringLiteral("Edit_F4"), look(QStringLiteral("项属性")));
        edit->append(properties, look(QStringLiteral("项属性"), ToolKind::Button, QKeySequence(Qt::Key_F4)));
        popup->append(properties, look(QStringLiteral("属性")));
        size = b.addTool(QStringLiteral("Font_FontSize"), look(QStringLiteral("字号"), ToolKind::ComboBox));
        tools->append(size, look(QStringLiteral("字号"), ToolKind::ComboBox));
        cols = b.addTool(QStringLiteral("Font_Cols"), look(QStringLiteral("分栏"), ToolKind::TextBox));
        tools->append(cols, look(QStringLiteral("分栏"), ToolKind::TextBox));
        print1 = tools->addTool(
            0, QStringLiteral("File_Print1"),
            look(QStringLiteral("打印"), ToolKind::Button, QKeySequence(QStringLiteral("Ctrl+P"))));
        face = b.addTool(QStringLiteral("View_Face"),
                         look(QStringLiteral("格式下载"), ToolKind::Button, QKeySequence(Qt::Key_F2)));
        // The combo's list and text are set after the tool is placed. The combo test expects a box
        // built later to show three entries with "11" current.
        size->setList({QStringLiteral("10"), QStringLiteral("11"), QStringLiteral("12")});
        size->setText(QStringLiteral("11"));
    }

    // Each test gets a new fixture, so these pointers are filled anew by SetUp every time.
    ActiveBar bar;
    BarBand* menuBar = nullptr;
    BarBand* edit = nullptr;
    BarBand* tools = nullptr;
    BarBand* popup = nullptr;
    BarTool* copy = nullptr;
    BarTool* properties = nullptr;
    BarTool* size = nullptr;
    BarTool* cols = nullptr;
    BarTool* print1 = nullptr;
    BarTool* face = nullptr;
};

} // namespace

// Keys match in any letter case but are not trimmed: "Edit_Copy " with its trailing space finds
// nothing. print1 is found through its band only, and inToolList is false for it.
TEST_F(SmallBar, ToolListFindsKeysInAnyLetterCaseButNotBandOnlyTools) {
    EXPECT_EQ(bar.tool(QStringLiteral("edit_copy")), copy);
    EXPECT_EQ(bar.tool(QStringLiteral("EDIT_F4")), properties);
    EXPECT_EQ(bar.tool(QStringLiteral("File_Print1")), nullptr);
    EXPECT_EQ(tools->tool(QStringLiteral("File_Print1")), print1);
    EXPECT_FALSE(print1->inToolList());
    EXPECT_EQ(bar.tool(QStringLiteral("Edit_Copy ")), nullptr);
    // Adding a key again gives the same tool.
    EXPECT_EQ(bar.addTool(QStringLiteral("Edit_Copy"), look(QStringLiteral("x"))), copy);
}

// Each appearance starts with its own caption ("项属性" in pEdit, "属性" in pupLeft). A run-time
// setCaption on the tool writes the new caption into every appearance.
TEST_F(SmallBar, CaptionsBelongToAppearancesUntilChangedAtRunTime) {
    EXPECT_EQ(edit->appearance(QStringLiteral("Edit_F4"))->look.caption, QStringLiteral("项属性"));
    EXPECT_EQ(popup->appearance(QStringLiteral("Edit_F4"))->look.caption, QStringLiteral("属性"));
    properties->setCaption(QStringLiteral("新"));
    EXPECT_EQ(properties->caption(), QStringLiteral("新"));
    EXPECT_EQ(edit->appearance(QStringLiteral("Edit_F4"))->look.caption, QStringLiteral("新"));
    EXPECT_EQ(popup->appearance(QStringLiteral("Edit_F4"))->look.caption, QStringLiteral("新"));
}

// toolTip returns the caption until a tool tip of its own is set.
TEST_F(SmallBar, ToolTipDefaultsToTheCaption) {
    EXPECT_EQ(copy->toolTip(), QStringLiteral("拷贝"));
    copy->setToolTip(QStringLiteral("拷贝选中项"));
    EXPECT_EQ(copy->toolTip(), QStringLiteral("拷贝选中项"));
}

// OnKeyDown returns true only when a tool takes the key, and then ToolClick fires once with that
// tool. An added keypad modifier still matches Ctrl+C. An added Shift does not. Band-only print1
// ignores Ctrl+P, while bandless face answers F2.
TEST_F(SmallBar, ShortcutsRunTheirToolWhileEnabled) {
    QSignalSpy clicks(&bar, &ActiveBar::ToolClick);
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        BarTool* expected;
    };
    const Case cases[] = {
        {Qt::Key_C, Qt::ControlModifier, copy},
        {Qt::Key_C, Qt::ControlModifier | Qt::KeypadModifier, copy},
        {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, nullptr},
        {Qt::Key_C, Qt::NoModifier, nullptr},
        {Qt::Key_F4, Qt::NoModifier, properties},
        // A tool in no band still has its shortcut.
        {Qt::Key_F2, Qt::NoModifier, face},
        // A tool standing in one band only takes no shortcut.
        {Qt::Key_P, Qt::ControlModifier, nullptr},
        {Qt::Key_F9, Qt::NoModifier, nullptr},
    };
    for (const Case& c : cases) {
        clicks.clear();
        const bool taken = bar.OnKeyDown(c.key, c.modifiers);
        EXPECT_EQ(taken, c.expected != nullptr) << c.key;
        if (c.expected) {
            ASSERT_EQ(clicks.size(), 1);
            EXPECT_EQ(clicks[0][0].value<BarTool*>(), c.expected);
        } else {
            EXPECT_EQ(clicks.size(), 0);
        }
    }

    // A disabled tool neither takes its key nor raises ToolClick.
    copy->setEnabled(false);
    clicks.clear();
    EXPECT_FALSE(bar.OnKeyDown(Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(clicks.size(), 0);
}

// Hiding a tool does not stop its shortcut, unlike disabling it.
TEST_F(SmallBar, HiddenToolsKeepTheirShortcut) {
    face->setVisible(false);
    EXPECT_TRUE(bar.OnKeyDown(Qt::Key_F2, Qt::NoModifier));
}

// widgets.actions gives one QAction for each shown appearance. copy has two: the pEdit menu entry
// and the Tools button. Enabled, checked and visible state set on the tool reaches both.
TEST_F(SmallBar, WidgetsShowOneStateOnEveryBand) {
    QMainWindow window;
    BarWidgets widgets(bar, window);
    const QList<QAction*> copies = widgets.actions(copy);
    ASSERT_EQ(copies.size(), 2); // the menu entry and the toolbar button
    for (QAction* a : copies)
        EXPECT_TRUE(a->isEnabled());

    copy->setEnabled(false);
    copy->setChecked(true);
    for (QAction* a : copies) {
        EXPECT_FALSE(a->isEnabled());
        EXPECT_TRUE(a->isChecked());
    }
    copy->setVisible(false);
    for (QAction* a : copies)
        EXPECT_FALSE(a->isVisible());

    // The menu shows the shortcut beside the caption.
    QAction* menuEntry = nullptr;
    // The menu entry is the action whose text holds a tab, as it carries "caption\tshortcut" and
    // the toolbar button does not.
    for (QAction* a : copies)
        if (a->text().contains(u'\t')) menuEntry = a;
    ASSERT_NE(menuEntry, nullptr);
    EXPECT_EQ(menuEntry->text(), QStringLiteral("拷贝\tCtrl+C"));

    // Band captions differ, one caption change reaches both.
    const QList<QAction*> props = widgets.actions(properties);
    // properties has one action until popupMenu("pupLeft") builds that menu, and then it has two.
    ASSERT_EQ(props.size(), 1); // pupLeft is shown only when asked for
    EXPECT_TRUE(props[0]->text().startsWith(QStringLiteral("项属性")));
    QMenu* left = widgets.popupMenu(QStringLiteral("pupLeft"));
    ASSERT_NE(left, nullptr);
    ASSERT_EQ(widgets.actions(properties).size(), 2);
    // After setCaption, both actions start with the new caption, even though their captions
    // differed before.
    properties->setCaption(QStringLiteral("改"));
    for (QAction* a : widgets.actions(properties))
        EXPECT_TRUE(a->text().startsWith(QStringLiteral("改")));
}

// Triggering the button raises ToolClick, but the tool's checked state stays true and the button
// stays checked. Changing it is left to the command.
TEST_F(SmallBar, ClickingRaisesTheEventAndLeavesTheCheckMarkToTheCommand) {
    QMainWindow window;
    BarWidgets widgets(bar, window);
    QSignalSpy clicks(&bar, &ActiveBar::ToolClick);
    copy->setChecked(true);
    QAction* button = widgets.actions(copy).constLast();
    button->trigger();
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks[0][0].value<BarTool*>(), copy);
    EXPECT_TRUE(copy->checked());
    EXPECT_TRUE(button->isChecked());

    // clickTool on a disabled tool raises no ToolClick, so the count stays at 1.
    copy->setEnabled(false);
    bar.clickTool(copy);
    EXPECT_EQ(clicks.size(), 1);
}

// Choosing entry 2 from the list raises ComboChange and sets the text to "12". Typing "10" and
// pressing Return raises TextCommit only, although "10" is in the list. setText from code updates
// the shown field.
TEST_F(SmallBar, ComboChoiceAndTextEntryAreTwoEvents) {
    QMainWindow window;
    BarWidgets widgets(bar, window);
    window.show();
    QSignalSpy choices(&bar, &ActiveBar::ComboChange);
    QSignalSpy entries(&bar, &ActiveBar::TextCommit);
    ASSERT_EQ(widgets.combos(size).size(), 1);
    QComboBox* combo = widgets.combos(size).first();
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentText(), QStringLiteral("11"));

    // Choosing from the list.
    emit combo->activated(2);
    ASSERT_EQ(choices.size(), 1);
    EXPECT_EQ(size->text(), QStringLiteral("12"));
    EXPECT_EQ(entries.size(), 0);

    // Typing an entry and pressing Enter is a text entry, even though the
    // text is in the list.
    combo->setFocus();
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo, QStringLiteral("10"));
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(choices.size(), 1);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(size->text(), QStringLiteral("10"));

    // A text set by a command shows in the field.
    size->setText(QStringLiteral("11"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("11"));
}

// The line edit commits only when Return ends the entry: typing "4" alone raises nothing.
TEST_F(SmallBar, TextToolsCommitWhenTheEntryEnds) {
    QMainWindow window;
    BarWidgets widgets(bar, window);
    window.show();
    QSignalSpy entries(&bar, &ActiveBar::TextCommit);
    ASSERT_EQ(widgets.lineEdits(cols).size(), 1);
    QLineEdit* edit = widgets.lineEdits(cols).first();
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("4"));
    EXPECT_EQ(entries.size(), 0); // not on every keystroke
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(cols->text(), QStringLiteral("4"));
}

// A band's visibility drives its toolbar or the menu bar. A tool added to pupLeft at run time with
// separatorBefore adds two actions to that menu, a separator and the tool. Like print1, it stays
// out of the bar's tool list.
TEST_F(SmallBar, BandsShowAndHideAndTakeNewTools) {
    QMainWindow window;
    BarWidgets widgets(bar, window);
    window.show();
    QToolBar* tb = widgets.toolBar(QStringLiteral("Tools"));
    ASSERT_NE(tb, nullptr);
    EXPECT_TRUE(tb->isVisible());
    tools->setVisible(false);
    EXPECT_FALSE(tb->isVisible());
    tools->setVisible(true);
    EXPECT_TRUE(tb->isVisible());

    menuBar->setVisible(false);
    EXPECT_FALSE(widgets.menuBar()->isVisible());

    // A tool added to a popup band at run time appears in its menus.
    QMenu* left = widgets.popupMenu(QStringLiteral("pupLeft"));
    const int before = static_cast<int>(left->actions().size());
    ToolLook l = look(QStringLiteral("1 --- a.ftd"));
    l.separatorBefore = true;
    BarTool* added = popup->addTool(30001, QStringLiteral("Windows_001"), l);
    EXPECT_EQ(added->id(), 30001);
    EXPECT_EQ(bar.tool(QStringLiteral("Windows_001")), nullptr);
    EXPECT_EQ(left->actions().size(), before + 2); // separator and tool
    ASSERT_EQ(widgets.actions(added).size(), 1);
    EXPECT_EQ(widgets.actions(added)[0]->text(), QStringLiteral("1 --- a.ftd"));
}

// RecalcLayout raises layoutRequested and counts the call. PopupMenu raises popupRequested with
// the band only for a known band name. "nothing" raises nothing.
TEST_F(SmallBar, RecalcLayoutAndPopupsAreReported) {
    QSignalSpy layouts(&bar, &ActiveBar::layoutRequested);
    QSignalSpy popups(&bar, &ActiveBar::popupRequested);
    bar.RecalcLayout();
    EXPECT_EQ(layouts.size(), 1);
    EXPECT_EQ(bar.recalcLayoutCount(), 1);
    bar.PopupMenu(QStringLiteral("pupLeft"), QPoint(5, 5));
    bar.PopupMenu(QStringLiteral("nothing"), QPoint(5, 5));
    ASSERT_EQ(popups.size(), 1);
    EXPECT_EQ(popups[0][0].value<BarBand*>(), popup);
}
