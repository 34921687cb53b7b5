/*
 * Tests Handle_Key_Down and KeyForwarder against a bar built by Build_Main_Bar, with a spy on the
 * bar's ToolClick signal. The handler takes the key code and modifiers by reference: when a bar
 * tool takes the key, it clicks that tool and zeroes the code; otherwise it leaves both untouched,
 * so the focused control still receives the key. F9, F10 and F11 click nothing; they write a
 * placement into the ItemCopyInfo section of the options file and pass through. Delete reaches the
 * bar only when allowDelete is true. KeyForwarder applies the same rules to key events of widgets
 * it watches.
 */
#include "core/AppState.h"
#include "core/Settings.h"
#include "platform/widgets/ActiveBar.h"
#include "shell/frmMain_Bands.h"
#include "shell/KeyHandler.h"
#include "support/ProgramFolder.h"

#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace jh;

namespace {

class KeyHandler : public ::testing::Test {
protected:
    // Each test gets a freshly built bar, so a tool disabled in one test stays enabled for the
    // others.
    void SetUp() override { Build_Main_Bar(bar); }

    // Reads from the program folder's options file, which this test's folder makes empty at the
    // start.
    QString placement(const char* key) const {
        return Read_Ini(App().OptionsIniFile, QStringLiteral("ItemCopyInfo"), QString::fromLatin1(key));
    }
    // The first argument of each recorded ToolClick is the clicked BarTool; its key names it.
    QStringList clickedKeys() const {
        QStringList keys;
        for (const QList<QVariant>& args : clicks)
            keys << args[0].value<BarTool*>()->key();
        return keys;
    }

    test::ProgramFolder folder;
    ActiveBar bar;
    // Declared after bar, so the spy is built once the bar exists.
    QSignalSpy clicks{&bar, &ActiveBar::ToolClick};
};

struct PlacementCase {
    int key;
    Qt::KeyboardModifiers shift;
    const char* left;
    const char* top;
};

} // namespace

// Traced cases: F9 writes Left 2 and Top 3, F10 writes 1 and 1, F11 writes 3 and 2, and modifiers
// are ignored. MSG is reset to "0" before each key, so reading "1" afterwards shows this key wrote
// it.
TEST_F(KeyHandler, PasteKeysWriteThePlacementAndAreNotConsumed) {
    const PlacementCase cases[] = {
        {Qt::Key_F9, Qt::NoModifier, "2", "3"},    // 横连
        {Qt::Key_F10, Qt::NoModifier, "1", "1"},   // 偏移
        {Qt::Key_F11, Qt::NoModifier, "3", "2"},   // 纵连
        {Qt::Key_F9, Qt::ShiftModifier, "2", "3"}, // the shift state is not looked at
        {Qt::Key_F11, Qt::ControlModifier, "3", "2"},
    };
    for (const PlacementCase& c : cases) {
        Write_Ini(App().OptionsIniFile, QStringLiteral("ItemCopyInfo"), QStringLiteral("MSG"),
                  QStringLiteral("0"));
        int code = c.key;
        Qt::KeyboardModifiers shift = c.shift;
        Handle_Key_Down(&bar, code, shift, false);
        EXPECT_EQ(code, c.key);
        EXPECT_EQ(shift, c.shift);
        EXPECT_EQ(placement("Left"), QLatin1String(c.left));
        EXPECT_EQ(placement("Top"), QLatin1String(c.top));
        EXPECT_EQ(placement("MSG"), QStringLiteral("1"));
    }
    EXPECT_TRUE(clicks.isEmpty());
}

// F12 is consumed and clicks File_PrintPreview whether or not Delete is allowed, and it writes no
// placement.
TEST_F(KeyHandler, F12OpensThePreviewWhereverTheKeyIsHandled) {
    // The menu shows F12 beside 打印预缆: the key runs it from the panes and
    // the template window as from the bar, with or without Delete allowed.
    for (const bool allowDelete : {false, true}) {
        clicks.clear();
        int code = Qt::Key_F12;
        Qt::KeyboardModifiers shift = Qt::NoModifier;
        Handle_Key_Down(&bar, code, shift, allowDelete);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(shift, Qt::NoModifier);
        EXPECT_EQ(clickedKeys(), QStringList{QStringLiteral("File_PrintPreview")});
        EXPECT_TRUE(placement("Left").isEmpty());
    }
}

// With Delete not allowed the code is left as it was and nothing is clicked; with it allowed,
// AllEdit_Del is clicked and the code zeroed.
TEST_F(KeyHandler, DeleteReachesTheBarOnlyWhereAllowed) {
    int code = Qt::Key_Delete;
    Qt::KeyboardModifiers shift = Qt::NoModifier;
    Handle_Key_Down(&bar, code, shift, false);
    EXPECT_EQ(code, Qt::Key_Delete);
    EXPECT_TRUE(clicks.isEmpty());

    Handle_Key_Down(&bar, code, shift, true);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(clickedKeys(), QStringList{QStringLiteral("AllEdit_Del")});
}

// Ctrl+Q, a plain A and Return match no tool, so code and modifiers come back unchanged.
TEST_F(KeyHandler, OtherKeysAreShortcutsWhenAToolTakesThem) {
    struct Case {
        int key;
        Qt::KeyboardModifiers shift;
        const char* tool; // nullptr: nothing takes the key
    };
    const Case cases[] = {
        {Qt::Key_C, Qt::ControlModifier, "Edit_Copy"}, {Qt::Key_N, Qt::ControlModifier, "File_New"},
        {Qt::Key_F5, Qt::NoModifier, "View_Item"},     {Qt::Key_F2, Qt::NoModifier, "View_Face"},
        {Qt::Key_F1, Qt::NoModifier, "Help_mHelp"},    {Qt::Key_P, Qt::ControlModifier, "File_Print"},
        {Qt::Key_Z, Qt::ControlModifier, "Edit_Undo"}, {Qt::Key_Q, Qt::ControlModifier, nullptr},
        {Qt::Key_A, Qt::NoModifier, nullptr},          {Qt::Key_Return, Qt::NoModifier, nullptr},
    };
    for (const Case& c : cases) {
        clicks.clear();
        int code = c.key;
        Qt::KeyboardModifiers shift = c.shift;
        Handle_Key_Down(&bar, code, shift, false);
        if (c.tool) {
            EXPECT_EQ(code, 0) << c.tool;
            EXPECT_EQ(shift, Qt::NoModifier);
            EXPECT_EQ(clickedKeys(), QStringList{QString::fromUtf8(c.tool)});
        } else {
            EXPECT_EQ(code, c.key);
            EXPECT_EQ(shift, c.shift);
            EXPECT_TRUE(clicks.isEmpty());
        }
    }
}

// A disabled tool does not take its shortcut, so Ctrl+V stays with the control.
TEST_F(KeyHandler, DisabledToolLeavesTheKeyToTheControl) {
    bar.tool(QStringLiteral("Paste_Paste"))->setEnabled(false);
    int code = Qt::Key_V;
    Qt::KeyboardModifiers shift = Qt::ControlModifier;
    Handle_Key_Down(&bar, code, shift, false);
    EXPECT_EQ(code, Qt::Key_V);
    EXPECT_TRUE(clicks.isEmpty());
}

TEST_F(KeyHandler, ForwarderSwallowsOnlyTheKeysTheBarTook) {
    QTreeWidget tree;
    bool allowDelete = false;
    // The lambda is read at each key press, so changing allowDelete later takes effect without
    // rebuilding the forwarder.
    KeyForwarder forwarder(bar, [&allowDelete] { return allowDelete; });
    forwarder.watch(&tree);
    tree.show();

    QTest::keyClick(&tree, Qt::Key_Delete);
    EXPECT_TRUE(clicks.isEmpty());
    QTest::keyClick(&tree, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clickedKeys(), QStringList{QStringLiteral("Edit_Copy")});
    allowDelete = true;
    QTest::keyClick(&tree, Qt::Key_Delete);
    EXPECT_EQ(clickedKeys().last(), QStringLiteral("AllEdit_Del"));
    // The forwarder also passes paste-placement keys through to the handler, so F10 writes its
    // placement from the tree.
    QTest::keyClick(&tree, Qt::Key_F10);
    EXPECT_EQ(placement("Left"), QStringLiteral("1"));
}
