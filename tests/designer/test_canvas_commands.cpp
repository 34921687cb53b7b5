// The main window's commands on the canvas, on the model: styles and locks,
// alignment and sizes, spacing, the item clipboard, delete and select all.

#include "EditorFixture.h"

#include "core/Helpers.h"
#include "core/Settings.h"
#include "designer/CanvasTools.h"
#include "platform/base/Variant.h"

#include <string>

using namespace jh;

namespace {

using StyleCommands = test::CanvasEditorTest;
using FormatCommands = test::CanvasEditorTest;
using Spacing = test::CanvasEditorTest;
using Clipboard = test::CanvasEditorTest;

// Clip sections and paste placement are kept in the application's options file, which these two
// helpers read and write.
QString ini(const QString& section, const char* key) {
    return Read_Ini(App().OptionsIniFile, section, QLatin1String(key));
}
void setIni(const QString& section, const char* key, const QString& value) {
    Write_Ini(App().OptionsIniFile, section, QLatin1String(key), value);
}

} // namespace

// ---------------------------------------------------------------------------
// Styles and locks

TEST_F(StyleCommands, ASetterChangesEverySelectedBoxOfAnyPageAndMarksTheLayoutChanged) {
    // Each case names a tool, the text put in that tool before the command runs, and the check
    // both selected boxes must pass.
    struct Case {
        const char* key;
        const char* text;
        bool (*check)(const ItemBox&);
    };
    // Worked: cell counts are read with Val_Number and rounded half to even, so 2.5 gives 2 and
    // 3.5 gives 4, and a3, which reads as 0, gives 0 cells. The format text is trimmed, and C_03
    // sets the fore colour to QBColor(3).
    const Case cases[] = {
        {"C_03", "", [](const ItemBox& b) { return b.style.foreColor == QBColor(3); }},
        {"Font_FontName", "黑体",
         [](const ItemBox& b) { return b.style.font.name == QStringLiteral("黑体"); }},
        {"Font_FontSize", "14", [](const ItemBox& b) { return b.FontSize() == 14; }},
        {"Font_Right", "", [](const ItemBox& b) { return b.style.alignment == 1; }},
        {"Font_Justify", "", [](const ItemBox& b) { return b.style.alignment == 3; }},
        {"Font_Middle", "", [](const ItemBox& b) { return b.style.alignmentV == 2; }},
        {"Font_Button", "", [](const ItemBox& b) { return b.style.alignmentV == 1; }},
        {"Font_Format", " 0.00 ",
         [](const ItemBox& b) { return b.style.vyqFormat == QStringLiteral("0.00"); }},
        {"Font_Cols", "2.5", [](const ItemBox& b) { return b.Cols() == 2; }},
        {"Font_Cols", "3.5", [](const ItemBox& b) { return b.Cols() == 4; }},
        {"Font_Cols", "a3", [](const ItemBox& b) { return b.Cols() == 0; }},
        {"Font_XSW", "2", [](const ItemBox& b) { return b.XSW() == 2; }},
        {"Font_BigRMB", "8", [](const ItemBox& b) { return b.style.bigRmb == QStringLiteral("8"); }},
        {"Font_NumRMB", "6", [](const ItemBox& b) { return b.style.numRmb == QStringLiteral("6"); }},
        {"Font_ItemName", "合计", [](const ItemBox& b) { return b.Caption() == QStringLiteral("合计"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.text);
        // Box 1 is active (state 2), box 2 is selected on page 1 and box 3 is not selected; the
        // setters reach every selected box, whatever its page.
        place(1, 600, 600, 1200, 300).setState(2);
        place(2, 600, 600, 1200, 300, 1).setState(1); // selected on another page
        place(3, 600, 600, 1200, 300).setState(0);
        at(3).ToolTipText = QStringLiteral("金额");
        // A fresh box 3 supplies the default fore colour to compare with, showing that the
        // unselected box kept its own.
        const ItemBox untouched = ItemBox(3);
        // needSave is cleared before each command, so the check below shows that the command
        // itself marked the layout as changed.
        needSave = false;
        tools.setText(QLatin1String(c.key), QString::fromUtf8(c.text));
        // Style_Command returns true for each of these keys.
        ASSERT_TRUE(editor().Style_Command(QLatin1String(c.key)));
        EXPECT_TRUE(c.check(at(1)));
        EXPECT_TRUE(c.check(at(2)));
        EXPECT_EQ(at(3).style.foreColor, untouched.style.foreColor);
        EXPECT_EQ(at(3).Cols(), 1);
        EXPECT_EQ(at(3).style.alignment, 0);
        EXPECT_TRUE(needSave);
    }
}

TEST_F(StyleCommands, SizesAndCountsOutOfRangeAreRefusedAndChangeNothing) {
    struct Case {
        const char* key;
        const char* text;
        bool taken;
    };
    // The boxes have 12 points, 3 cells and 1 decimal before each case.
    const Case cases[] = {
        {"Font_FontSize", "大", false}, {"Font_FontSize", "5", false},      {"Font_FontSize", "100", false},
        {"Font_FontSize", "0", false},  {"Font_FontSize", "1e300", false},  {"Font_FontSize", "6", true},
        {"Font_FontSize", "99", true},  {"Font_Cols", "2000000000", false}, {"Font_Cols", "32768", false},
        {"Font_Cols", "1e20", false},   {"Font_Cols", "-40000", false},     {"Font_Cols", "32767", true},
        {"Font_Cols", "5", true},       {"Font_XSW", "2000000000", false},  {"Font_XSW", "2", true},
    };
    // Worked: font sizes from 6 to 99 are taken, while 5, 0, 100, 1e300 and a non-number are
    // refused; cell counts up to 32767 are taken, while 32768, 2e9, 1e20 and -40000 are refused;
    // two thousand million decimals are refused. A refused value changes no box and leaves
    // needSave false.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.text);
        // Boxes 1 and 2 are rebuilt for each case with 12 points, 3 cells and 1 decimal; box 1 is
        // active and box 2 selected.
        for (qint32 i : {1, 2}) {
            ItemBox& b = place(i, 600, 600 * i, 1200, 300);
            b.setState(i == 1 ? 2 : 1);
            b.setFontSize(12);
            b.setCols(3);
            b.setXSW(1);
        }
        needSave = false;
        tools.setText(QLatin1String(c.key), QString::fromUtf8(c.text));
        ASSERT_TRUE(editor().Style_Command(QLatin1String(c.key)));
        const bool size = QLatin1String(c.key) == QLatin1String("Font_FontSize");
        const bool cols = QLatin1String(c.key) == QLatin1String("Font_Cols");
        const bool xsw = QLatin1String(c.key) == QLatin1String("Font_XSW");
        // The expected value is derived the same way the command reads the text, and it is used
        // only where the case is taken.
        const int wanted = int(Round_Half_Even(Val_Number(QString::fromUtf8(c.text))));
        for (qint32 i : {1, 2}) {
            EXPECT_EQ(at(i).FontSize(), size && c.taken ? wanted : 12) << i;
            EXPECT_EQ(at(i).Cols(), cols && c.taken ? wanted : 3) << i;
            EXPECT_EQ(at(i).XSW(), xsw && c.taken ? wanted : 1) << i;
        }
        EXPECT_EQ(needSave, c.taken);
    }
}

TEST_F(Clipboard, AClipsSizeAndCountsOutOfRangeLeaveTheNewBoxsOwn) {
    struct Case {
        const char* fontSize;
        const char* cols;
        const char* xsw;
        int wantSize, wantCols, wantXsw;
    };
    // A new box has the pattern's 9 points, no cells and no decimals.
    const Case cases[] = {
        {"14", "4", "2", 14, 4, 2},
        {"500", "2000000000", "2000000000", 9, 1, 0},
        {"0", "1e30", "-1e30", 9, 1, 0},
        {"5", "32768", "x", 9, 1, 0},
        {"99", "32767", "32767", 99, 32767, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fontSize) + " " + c.cols + " " + c.xsw);
        // Each case adds a new box with its own row, so earlier sources stay in the model;
        // clearing all states below leaves only this one selected.
        ItemBox& source = placeRow(1000, 500, 1200, 300);
        for (const auto& [index, box] : model().All_Boxes())
            box->setState(0);
        source.setState(2);
        editor().Copy_Selection(QStringLiteral("Edit_Copy"));
        // The clip is written first, and then its FontSize, Cols and XSW keys are overwritten, so
        // the paste reads the edited values: 500 points, 2e9 cells and 2e9 decimals fall out of
        // range and the new box keeps its 9 points, 1 cell and 0 decimals.
        setIni(QStringLiteral("Edit_1"), "FontSize", QString::fromUtf8(c.fontSize));
        setIni(QStringLiteral("Edit_1"), "Cols", QString::fromUtf8(c.cols));
        setIni(QStringLiteral("Edit_1"), "XSW", QString::fromUtf8(c.xsw));
        ASSERT_EQ(editor().Paste_All(), 1);
        // host.current holds the index the paste reported as current, which is the new box.
        const ItemBox& pasted = at(host.current);
        EXPECT_EQ(pasted.FontSize(), c.wantSize);
        EXPECT_EQ(pasted.Cols(), c.wantCols);
        EXPECT_EQ(pasted.XSW(), c.wantXsw);
    }
}

TEST_F(StyleCommands, WithNoBoxSelectedOnlyTheColourToolsChange) {
    place(1, 600, 600, 1200, 300);
    // Without a selected box these style tools stay released, box 1 keeps its single cell, and
    // nothing is marked as changed.
    for (const char* key : {"Font_Bold", "Font_Left", "Font_Cols"}) {
        tools.setText(QLatin1String(key), QStringLiteral("3"));
        editor().Style_Command(QLatin1String(key));
        EXPECT_FALSE(tools.checked(QLatin1String(key))) << key;
    }
    EXPECT_EQ(at(1).Cols(), 1);
    EXPECT_FALSE(needSave);
    // The colour tools act as one group: after C_05 and then C_12, only C_12 is checked among C_00
    // to C_15.
    editor().Style_Command(QStringLiteral("C_05"));
    editor().Style_Command(QStringLiteral("C_12"));
    for (int i = 0; i <= 15; ++i)
        EXPECT_EQ(tools.checked(QStringLiteral("C_%1").arg(i, 2, 10, QLatin1Char('0'))), i == 12) << i;
}

// Box 1 is bold and box 2 is not; each box's flag is turned over on its own rather than all being
// set alike.
TEST_F(StyleCommands, TogglesInvertEachBoxAndTheToolShowsTheLastOne) {
    place(1, 600, 600, 1200, 300).setState(2);
    place(2, 600, 600, 1200, 300).setState(1);
    at(1).style.font.bold = true;
    editor().Style_Command(QStringLiteral("Font_Bold"));
    EXPECT_FALSE(at(1).style.font.bold);
    EXPECT_TRUE(at(2).style.font.bold);
    // The tool shows box 2's new state, bold, because box 2 is the last box handled.
    EXPECT_TRUE(tools.checked(QStringLiteral("Font_Bold")));
    editor().Style_Command(QStringLiteral("Font_PrintLine"));
    EXPECT_TRUE(at(1).style.printLine && at(2).style.printLine);
    // The alignment tools are exclusive: checking Font_Center releases Font_Left, and box 2 takes
    // alignment 2.
    editor().Style_Command(QStringLiteral("Font_Left"));
    EXPECT_TRUE(tools.checked(QStringLiteral("Font_Left")));
    editor().Style_Command(QStringLiteral("Font_Center"));
    EXPECT_TRUE(tools.checked(QStringLiteral("Font_Center")));
    EXPECT_FALSE(tools.checked(QStringLiteral("Font_Left")));
    EXPECT_EQ(at(2).style.alignment, 2);
}

TEST_F(StyleCommands, ItemLockTogglesTheSettingAndTheStatesOfTheSelection) {
    struct Case {
        const char* before;
        const char* after;
        int selected; // boxes selected, the first one active
        bool ownLock;
        int state; // of the first box afterwards
    };
    const Case cases[] = {
        {"", "-1", 1, false, 1}, {"0", "-1", 1, false, 1}, {"x", "-1", 1, false, 1}, {"-1", "0", 1, false, 2},
        {"5", "0", 1, false, 2}, {"-1", "0", 1, true, 1},  {"-1", "0", 3, false, 1},
    };
    // A value that reads as a nonzero number counts as locked, so -1 and 5 become 0, while empty,
    // 0 and x become -1. Locking leaves the active box in state 1; unlocking makes it active
    // again, in state 2, unless the box is locked itself or several boxes are selected.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " with " + std::to_string(c.selected));
        fixture.setting(QStringLiteral("锁定"), QString::fromUtf8(c.before));
        for (qint32 i = 1; i <= 3; ++i)
            place(i, 600, 600, 1200, 300).setState(i <= c.selected ? (i == 1 ? 2 : 1) : 0);
        at(1).style.locked = c.ownLock;
        // The editor takes the selection count from the host, so the count is set to match the
        // states given.
        host.count = c.selected;
        editor().Style_Command(QStringLiteral("Item_Lock"));
        EXPECT_EQ(Get_File_Setting(fixture.path(), QStringLiteral("锁定")), QString::fromUtf8(c.after));
        EXPECT_EQ(tools.checked(QStringLiteral("Item_Lock")),
                  QString::fromUtf8(c.after) == QStringLiteral("-1"));
        EXPECT_EQ(at(1).State(), c.state);
    }
}

TEST_F(StyleCommands, FontLockLocksTheSelectedBoxesAndTheNextUnlocksThem) {
    for (qint32 i = 1; i <= 3; ++i)
        place(i, 600, 600, 1200, 300).setState(i == 1 ? 2 : 1);
    // Font_Lock locks all three selected boxes and puts each in state 1, the active one included;
    // the second call unlocks them and puts each in state 2.
    editor().Style_Command(QStringLiteral("Font_Lock"));
    EXPECT_TRUE(tools.checked(QStringLiteral("Font_Lock")));
    EXPECT_EQ(states(3), (QList<int>{1, 1, 1}));
    EXPECT_TRUE(at(1).style.locked && at(2).style.locked && at(3).style.locked);
    EXPECT_TRUE(needSave);
    editor().Style_Command(QStringLiteral("Font_Lock"));
    EXPECT_EQ(states(3), (QList<int>{2, 2, 2}));
    EXPECT_FALSE(at(1).style.locked);
}

// Item_Item flips the application-wide InsertItemMode; TearDown sets it back to false for later
// tests.
TEST_F(StyleCommands, ItemItemTogglesTheInsertMode) {
    editor().Style_Command(QStringLiteral("Item_Item"));
    EXPECT_TRUE(App().InsertItemMode);
    EXPECT_TRUE(tools.checked(QStringLiteral("Item_Item")));
    editor().Style_Command(QStringLiteral("Item_Item"));
    EXPECT_FALSE(App().InsertItemMode);
}

// ---------------------------------------------------------------------------
// Alignment and sizes

TEST_F(FormatCommands, TheSelectedBoxesOfThePageFollowTheActiveBox) {
    struct Case {
        const char* key;
        QRectF other; // box 2 (2000, 2000, 300 x 200) afterwards
    };
    // The reference: 1000, 500, 600 x 400.
    const Case cases[] = {
        {"Format_AlignLeft", {1000, 2000, 300, 200}},   {"Format_AlignTop", {2000, 500, 300, 200}},
        {"Format_AlignRight", {1300, 2000, 300, 200}},  {"Format_AlignBottom", {2000, 700, 300, 200}},
        {"Format_AlignCenter", {1150, 2000, 300, 200}}, {"Format_AlignMiddle", {2000, 600, 300, 200}},
        {"Format_宽度相同", {2000, 2000, 600, 200}},    {"Format_高度相同", {2000, 2000, 300, 400}},
        {"Format_宽高都同", {2000, 2000, 600, 400}},
    };
    // Worked, against box 1 at 1000, 500, 600 x 400: the right edges meet when box 2's left is
    // 1600 - 300 = 1300, and the bottoms meet when its top is 900 - 200 = 700; centres give 1300 -
    // 150 = 1150 across and 700 - 100 = 600 down, and the size commands copy 600 and 400.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Box 3 is not selected and box 4 is selected on page 1; neither of them moves, and
        // neither does the reference box.
        place(1, 1000, 500, 600, 400).setState(2);
        place(2, 2000, 2000, 300, 200).setState(1);
        place(3, 2000, 2000, 300, 200).setState(0);
        place(4, 2000, 2000, 300, 200, 1).setState(1);
        needSave = false;
        ASSERT_TRUE(editor().Format_Command(QString::fromUtf8(c.key)));
        EXPECT_EQ(at(2).Rect(), c.other);
        EXPECT_EQ(at(1).Rect(), QRectF(1000, 500, 600, 400));
        EXPECT_EQ(at(3).Rect(), QRectF(2000, 2000, 300, 200));
        EXPECT_EQ(at(4).Rect(), QRectF(2000, 2000, 300, 200));
        EXPECT_TRUE(needSave);
    }
    // No case raised a message.
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(FormatCommands, WithoutAnActiveBoxOnThePageTheyAskForOne) {
    place(1, 1000, 500, 600, 400).setState(1);
    place(2, 2000, 2000, 300, 200).setState(1);
    place(3, 0, 0, 300, 200, 1).setState(2); // active, but on another page
    // The only active box is on page 1, so the current page has no reference box: a message asks
    // for one and box 2 stays at 2000.
    editor().Format_Command(QStringLiteral("Format_AlignLeft"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("请选择一个参照项"));
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("没有参照项"));
    EXPECT_EQ(at(2).Left(), 2000);
}

// ---------------------------------------------------------------------------
// Spacing

TEST_F(Spacing, RefeshCCCollectsTheSelectedShownBoxesOfThePageInOrder) {
    place(1, 600, 100, 500, 300).setState(1);
    place(2, 150, 900, 200, 100).setState(2);
    place(3, 300, 500, 400, 200).setState(1);
    place(4, 50, 50, 400, 200, 1).setState(1); // another page
    place(5, 50, 50, 400, 200).setState(1);
    at(5).setVisible(false); // deleted
    place(6, 10, 10, 400, 200).setState(0);
    // Box 4 is on page 1, box 5 is hidden and box 6 is not selected, so only boxes 1 to 3 are
    // collected; the host's count of 3 matches them.
    host.count = 3;
    QString hv = QStringLiteral("h");
    // The direction is passed by reference and written back: h becomes H, for across, and any
    // other text, such as x or an empty text, becomes V.
    editor().RefeshCC(hv);
    EXPECT_EQ(hv, QStringLiteral("H"));
    QList<qint32> order;
    for (const ItemRect& r : editor().SelItems())
        order << r.Index;
    // Sorted across by Left: box 2 at 150, box 3 at 300 and box 1 at 600.
    EXPECT_EQ(order, (QList<qint32>{2, 3, 1}));
    const SelectionExtent& e = editor().Extent();
    // Worked: the lefts run from 150 to the right edge of box 1, 600 + 500 = 1100; the tops run
    // from 100 to the bottom of box 2, 900 + 100 = 1000; the widths add to 500 + 200 + 400 = 1100
    // and the heights to 300 + 100 + 200 = 600.
    EXPECT_EQ(e.SelMinLeft, 150);
    EXPECT_EQ(e.SelMaxRight, 1100);
    EXPECT_EQ(e.SelMinTop, 100);
    EXPECT_EQ(e.SelMaxBottom, 1000);
    EXPECT_EQ(e.SelSumWidth, 1100);
    EXPECT_EQ(e.SelSumHeight, 600);

    for (const char* text : {"x", ""}) {
        hv = QString::fromUtf8(text);
        editor().RefeshCC(hv);
        EXPECT_EQ(hv, QStringLiteral("V"));
        order.clear();
        for (const ItemRect& r : editor().SelItems())
            order << r.Index;
        // Sorted down by Top: box 1 at 100, box 3 at 500 and box 2 at 900.
        EXPECT_EQ(order, (QList<qint32>{1, 3, 2}));
    }

    // One box selected: start values, and no records of the call before.
    host.count = 1;
    // With a count of one, the extent keeps its start values of plus and minus 100000000, and the
    // list from the call before is emptied.
    editor().RefeshCC(hv);
    EXPECT_EQ(editor().Extent().SelMinLeft, 100000000);
    EXPECT_EQ(editor().Extent().SelMaxRight, -100000000);
    EXPECT_TRUE(editor().SelItems().empty());
}

// Boxes 1 and 2 share Left 200, and the result puts 2 before 1, so ties do not keep index order.
TEST_F(Spacing, EqualKeysKeepTheOrderOfTheExchanges) {
    place(1, 200, 0, 100, 100).setState(1);
    place(2, 200, 0, 100, 100).setState(1);
    place(3, 100, 0, 100, 100).setState(1);
    host.count = 3;
    QString hv = QStringLiteral("H");
    editor().RefeshCC(hv);
    QList<qint32> order;
    for (const ItemRect& r : editor().SelItems())
        order << r.Index;
    EXPECT_EQ(order, (QList<qint32>{3, 2, 1}));
}

TEST_F(Spacing, TheCommandsPlaceTheBoxesOneAfterTheOther) {
    struct Case {
        const char* key;
        QList<QRectF> boxes; // before, in index order
        QList<double> after; // Left (or Top) afterwards, in index order
    };
    // In the increasing and decreasing cases, the span runs from 100 to 3500 and the widths add to
    // 2000, leaving 1400 of free space; the three gaps take d, 2d and 3d, which is 6d in all, or
    // the reverse order when decreasing.
    const double d = 1400.0 / 6;
    const Case cases[] = {
        {"Format_水平间距递增",
         {{100, 0, 500, 100}, {900, 0, 500, 100}, {1500, 0, 500, 100}, {3000, 0, 500, 100}},
         {100, 600 + d, 1100 + 3 * d, 3000}},
        {"Format_水平间距递减",
         {{100, 0, 500, 100}, {900, 0, 500, 100}, {1500, 0, 500, 100}, {3000, 0, 500, 100}},
         {100, 600 + 3 * d, 1100 + 5 * d, 3000}},
        {"Format_水平间距相同",
         {{100, 0, 500, 100}, {900, 0, 500, 100}, {2000, 0, 500, 100}},
         {100, 1050, 2000}},
        {"Format_无水平间距",
         {{1000, 0, 300, 100}, {1400, 0, 500, 100}, {2000, 0, 200, 100}},
         {1000, 1300, 1800}},
        // The wider left box reaches further: the other is pulled left.
        {"Format_水平间距相同", {{0, 0, 2000, 100}, {500, 0, 300, 100}}, {0, 1700}},
        {"Format_垂直间距相同",
         {{0, 100, 100, 500}, {0, 900, 100, 500}, {0, 2000, 100, 500}},
         {100, 1050, 2000}},
        {"Format_无垂直间距",
         {{0, 1000, 100, 300}, {0, 1400, 100, 500}, {0, 2000, 100, 200}},
         {1000, 1300, 1800}},
        // Overlapping boxes: negative gaps, the first stays.
        {"Format_水平间距相同", {{0, 0, 1000, 100}, {500, 0, 1000, 100}, {900, 0, 1000, 100}}, {0, 450, 900}},
    };
    // Worked for equal spacing: the gap is (max right - min left - sum of widths) / (count - 1);
    // 100 to 2500 less 1500 leaves 900, so 450 per gap and box 2 at 600 + 450 = 1050. Two boxes
    // from 0 to 2000 less 2300 give -300, putting box 2 at 1700; the overlapping boxes give (1900
    // - 3000) / 2 = -550.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Boxes left over from a longer earlier case are deselected, so a three-box case sees only
        // its own boxes.
        for (qint32 i = 1; i <= 4; ++i)
            if (ItemBox* b = model().Box(i)) b->setState(0);
        for (qint32 i = 1; i <= c.boxes.size(); ++i) {
            const QRectF& r = c.boxes[i - 1];
            place(i, r.left(), r.top(), r.width(), r.height()).setState(1);
        }
        // The count given to the host has to match the boxes selected, because the editor reads it
        // from there.
        host.count = int(c.boxes.size());
        needSave = false;
        ASSERT_TRUE(editor().Format_Command(QString::fromUtf8(c.key)));
        const bool across = QString::fromUtf8(c.key).contains(QStringLiteral("水平"));
        for (qint32 i = 1; i <= c.boxes.size(); ++i) {
            EXPECT_NEAR(across ? at(i).Left() : at(i).Top(), c.after[i - 1], 1e-9) << i;
            // The other coordinate never changes.
            EXPECT_EQ(across ? at(i).Top() : at(i).Left(),
                      across ? c.boxes[i - 1].top() : c.boxes[i - 1].left());
        }
        EXPECT_TRUE(needSave);
    }
}

TEST_F(Spacing, FewerThanTwoBoxesMoveNothing) {
    place(1, 100, 0, 500, 100).setState(2);
    place(2, 5000, 0, 500, 100, 1).setState(1);
    host.count = 2; // one of them on another page
    // Only one selected box is on the current page, too few to space, so nothing moves and nothing
    // is marked as changed.
    editor().Format_Command(QStringLiteral("Format_无水平间距"));
    EXPECT_EQ(at(1).Left(), 100);
    EXPECT_EQ(at(2).Left(), 5000);
    EXPECT_FALSE(needSave);
}

// ---------------------------------------------------------------------------
// The item clipboard

TEST_F(Clipboard, ACopyWritesEverySelectedShownBoxOfThePageWithItsTwentyThreeKeys) {
    // An earlier copy of five leaves sections that are not pasted.
    setIni(QStringLiteral("Edit_5"), "ItemName", QStringLiteral("旧"));
    // A Left of 1134.5 comes back as 1134.5 in the clip, so fractional twips are kept.
    ItemBox& a = placeRow(1134.5, 600, 1200, 300);
    a.setState(2);
    a.ToolTipText = QStringLiteral("金额");
    a.style.font.bold = true;
    a.style.foreColor = QBColor(12);
    a.style.printLine = true;
    a.style.locked = true;
    a.style.vyqFormat = QStringLiteral("0.00");
    a.style.alignment = 3;
    a.setCols(4);
    // This box and the next two (unselected, selected on page 1, and selected but hidden) are left
    // out, so the clip holds boxes a and b only.
    placeRow(600, 600, 1200, 300).setState(0);
    placeRow(600, 600, 1200, 300, 1).setState(1);
    ItemBox& hidden = placeRow(600, 600, 1200, 300);
    hidden.setState(1);
    hidden.setVisible(false);
    ItemBox& b = placeRow(3000, 900, 800, 400);
    b.setState(1);
    b.ToolTipText = QStringLiteral("日期");

    editor().Copy_Selection(QStringLiteral("Edit_Copy"));
    EXPECT_EQ(ini(QStringLiteral("Edit"), "Kind"), QStringLiteral("Edit_Copy"));
    // Count 2 sets how many sections the paste reads, so the older Edit_5 section is ignored.
    EXPECT_EQ(Val_Number(ini(QStringLiteral("Edit"), "Count")), 2);
    const QString s = QStringLiteral("Edit_1");
    EXPECT_EQ(ini(s, "ItemName"), QStringLiteral("金额"));
    EXPECT_EQ(ini(s, "Left"), QStringLiteral("1134.5"));
    EXPECT_EQ(ini(s, "Width"), QStringLiteral("1200"));
    EXPECT_EQ(ini(s, "FontBold"), QStringLiteral("True"));
    EXPECT_EQ(ini(s, "FontItalic"), QStringLiteral("False"));
    const QColor red = QBColor(12);
    // The colour is stored as a single number, red + green * 256 + blue * 65536.
    EXPECT_EQ(ini(s, "FontColor"), QString::number(red.red() + red.green() * 256 + red.blue() * 65536));
    EXPECT_EQ(ini(s, "PrintLine"), QStringLiteral("True"));
    EXPECT_EQ(ini(s, "Locked"), QStringLiteral("True"));
    EXPECT_EQ(ini(s, "Format"), QStringLiteral("0.00"));
    EXPECT_EQ(ini(s, "Alignment"), QStringLiteral("3"));
    EXPECT_EQ(ini(s, "Cols"), QStringLiteral("4"));
    EXPECT_EQ(ini(QStringLiteral("Edit_2"), "ItemName"), QStringLiteral("日期"));

    // Pasted on page 2 of the same layout: two new boxes, the clip's looks.
    setIni(QStringLiteral("ItemCopyInfo"), "Left", QStringLiteral("3"));
    setIni(QStringLiteral("ItemCopyInfo"), "Top", QStringLiteral("3"));
    // Setting the page tool to 2 puts the pasted boxes on page 2.
    tools.setText(QStringLiteral("Page_Page"), QStringLiteral("2"));
    EXPECT_EQ(editor().Paste_All(), 2);
    EXPECT_EQ(host.count, 2);
    // New boxes take consecutive indexes and the host's current box is the last one pasted, so the
    // first new box is one before it.
    const ItemBox& first = at(host.current - 1);
    const ItemBox& last = at(host.current);
    EXPECT_EQ(first.Rect(), QRectF(1134.5, 600, 1200, 300));
    EXPECT_EQ(first.ToolTipText, QStringLiteral("金额"));
    EXPECT_TRUE(first.style.font.bold);
    EXPECT_FALSE(first.style.font.italic);
    EXPECT_EQ(first.style.foreColor, QBColor(12));
    EXPECT_TRUE(first.style.printLine);
    EXPECT_EQ(first.Cols(), 4);
    EXPECT_EQ(first.style.alignment, 3);
    EXPECT_EQ(first.style.page, 2);
    // The page is written to the box's row as well as to its style.
    EXPECT_EQ(field(first.Index(), "Page").toLong(), 2);
    EXPECT_EQ(first.Tag, QStringLiteral("New"));
    // The locked clip gives a locked box in state 1; the last is active.
    EXPECT_EQ(first.State(), 1);
    EXPECT_EQ(last.State(), 2);
    // The source box a is no longer selected after the paste.
    EXPECT_EQ(a.State(), 0);
}

TEST_F(Clipboard, ThePlacementMovesEachPasteFromTheLastOne) {
    struct Case {
        const char* what;
        const char* left;
        const char* top;
        QList<QPointF> pastes; // top-left of three pastes of one clip at 1000, 500 (1200 x 300)
    };
    const Case cases[] = {
        {"F9: side by side", "2", "3", {{2200, 500}, {3400, 500}, {4600, 500}}},
        {"F10: offset", "1", "1", {{1090, 590}, {1180, 680}, {1270, 770}}},
        {"F11: one under the other", "3", "2", {{1000, 800}, {1000, 1100}, {1000, 1400}}},
        {"unchanged", "0", "", {{1000, 500}, {1000, 500}, {1000, 500}}},
        {"twips of its own", "250", "-100", {{1250, 400}, {1500, 300}, {1750, 200}}},
    };
    // Placement pairs in ItemCopyInfo: Left 2 with Top 3 moves each paste right by the clip's
    // width, 1200; Left 3 with Top 2 moves it down by its height, 300; 1 and 1 add 90 twips each
    // way; 0 with an empty Top leaves it in place; other numbers move it by that many twips. Each
    // paste starts from the last one, so the moves add up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItemBox& source = placeRow(1000, 500, 1200, 300);
        for (const auto& [index, box] : model().All_Boxes())
            box->setState(0);
        source.setState(2);
        editor().Copy_Selection(QStringLiteral("Edit_Copy"));
        setIni(QStringLiteral("ItemCopyInfo"), "Left", QString::fromUtf8(c.left));
        setIni(QStringLiteral("ItemCopyInfo"), "Top", QString::fromUtf8(c.top));
        for (const QPointF& want : c.pastes) {
            editor().Paste_All();
            EXPECT_EQ(at(host.current).Rect(), QRectF(want, QSizeF(1200, 300)));
        }
    }
}

TEST_F(Clipboard, DeleteHidesTheSelectionAndSelectAllTakesTheShownBoxesOfThePage) {
    place(1, 0, 0, 300, 300).setState(2);
    place(2, 0, 0, 300, 300, 1).setState(1);
    place(3, 0, 0, 300, 300).setState(0);
    place(4, 0, 0, 300, 300).setState(0);
    // Delete hides the selected boxes of every page, including box 2 on page 1, and tags box 1
    // Delete.
    editor().Delete_Selection();
    EXPECT_FALSE(at(1).Visible());
    EXPECT_FALSE(at(2).Visible());
    EXPECT_TRUE(at(3).Visible());
    EXPECT_EQ(at(1).Tag, QStringLiteral("Delete"));
    EXPECT_TRUE(needSave);

    // Select_All takes only the shown boxes of the current page: boxes 3 and 4 go to state 1, the
    // count becomes 2, and the host receives the reports Edit and Format.
    editor().Select_All();
    EXPECT_EQ(host.count, 2);
    EXPECT_EQ(at(3).State(), 1);
    EXPECT_EQ(at(4).State(), 1);
    EXPECT_EQ(host.reports, (QStringList{"Edit", "Format"}));

    at(4).setVisible(false);
    host.reports.clear();
    editor().Select_All();
    // With a single shown box, only Edit is reported.
    EXPECT_EQ(host.count, 1);
    EXPECT_EQ(host.reports, QStringList{"Edit"});

    lockLayout();
    host.reports.clear();
    at(3).setState(0);
    // With the layout locked, Select_All changes no state and reports nothing.
    editor().Select_All();
    EXPECT_EQ(at(3).State(), 0);
    EXPECT_TRUE(host.reports.isEmpty());
}
