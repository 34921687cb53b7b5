// The designer in a real template window, driven by mouse and keys: drawing,
// band and Shift selection, dragging, resizing, copying by Ctrl-drag, arrow
// keys, the main window's commands, the item clipboard between two windows,
// and what reaches the file.

#include "CanvasWindow.h"

#include "core/Helpers.h"
#include "core/Settings.h"
#include "designer/CanvasWidgets.h"
#include "designer/DesignerCommands.h"
#include "designer/vyqControl.h"
#include "platform/base/Units.h"
#include "platform/widgets/BarWidgets.h"
#include "shell/frmOption.h"

#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace jh;
using jh::test::BoxDef;

namespace {

// Drives the designer canvas of an opened template with mouse and key events and with the main
// window's tool commands, then checks the item model, the widgets on the paper and the stored
// rows. Every test creates its boxes and items before opening the window. The drag and clickAt
// helpers send press, move and release events straight to a widget. The handle test uses QTest's
// real pointer so that whole-pixel rounding shows. boxOf and controlOf look up a box and its
// widget by id in the window's canvas.
class DesignerWindow : public test::CanvasWindow {
protected:
    // InsertItemMode lives on the application object, not on the fixture, so it is cleared here;
    // otherwise a test that stops between arming the item tool and drawing would leave the next
    // test in insert mode.
    void TearDown() override {
        App().InsertItemMode = false;
        CanvasWindow::TearDown();
    }
    // Registers the designer commands with the main window only on the first call for this fixture
    // object, so a test that closes and reopens does not register them twice. It then makes main
    // the active window before the test sends commands and keys.
    frmDocument* openDesigner() {
        frmDocument* window = open();
        if (!registered_) {
            Register_Designer_Commands(*main);
            registered_ = true;
        }
        QApplication::setActiveWindow(main.get());
        return window;
    }
    // A drag on a widget from one point to another, twips of the widget at
    // the press; the widget may move under the pointer.
    static void drag(QWidget* w, QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = {}) {
        // The widget's position is read before the press so the release can be corrected for any
        // movement the drag caused.
        const QPoint start = w->pos();
        mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
        mouse(w, QEvent::MouseMove, to, Qt::LeftButton, modifiers);
        // The widget's shift in pixels, turned into twips by Canvas_Twips(1); taking it off the
        // target keeps the release on the same spot of the paper even though the widget's own
        // coordinates moved with it.
        const QPointF moved = QPointF(w->pos() - start) * Canvas_Twips(1);
        mouse(w, QEvent::MouseButtonRelease, to - moved, Qt::LeftButton, modifiers);
    }
    // A press and release at one point with no move between them, so the canvas sees a plain click
    // rather than a drag.
    static void clickAt(QWidget* w, QPointF at, Qt::KeyboardModifiers modifiers = {}) {
        mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
        mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, modifiers);
    }
    // Dereferences the model's pointer, so the id must exist in the canvas model; where a box may
    // be missing, the tests call Model().Box directly and check for null.
    ItemBox& boxOf(frmDocument* window, qint32 id) { return *canvas(window).Model().Box(id); }
    vyqControl* controlOf(frmDocument* window, qint32 id) { return canvas(window).Control(id); }

private:
    bool registered_ = false;
};

// Three boxes in a row at 10 mm from the top, one further down.
struct Row {
    // Ids returned by box() for the four boxes, in the order they were created.
    qint32 a, b, c, d;
};

} // namespace

TEST_F(DesignerWindow, DrawSelectDragResizeCopyAndKeysThenTheFileHoldsTheLayout) {
    const Row r{box({.item = QStringLiteral("甲"), .x = 10, .y = 10, .x1 = 30, .y1 = 15}),
                box({.item = QStringLiteral("乙"), .x = 40, .y = 10, .x1 = 60, .y1 = 15}),
                box({.item = QStringLiteral("丙"), .x = 70, .y = 10, .x1 = 90, .y1 = 15}),
                box({.item = QStringLiteral("丁"), .x = 10, .y = 60, .x1 = 30, .y1 = 65})};
    frmDocument* window = openDesigner();
    DesignCanvas& c = canvas(window);
    PaperWidget* paper = c.pF;

    // A new box with the insert mode and a band.
    main->Tool_Click(QStringLiteral("Item_Item"));
    // Tool_Click on Item_Item arms insert mode, so the next press on the paper starts a new box
    // instead of a selection band.
    ASSERT_TRUE(App().InsertItemMode);
    mouse(paper, QEvent::MouseButtonPress, {Mm_To_Twips(10), Mm_To_Twips(100)}, Qt::LeftButton);
    mouse(paper, QEvent::MouseMove, {Mm_To_Twips(30), Mm_To_Twips(105)}, Qt::LeftButton);
    // While the button is held, the paper shows one outline for the box being drawn; the release
    // removes it.
    EXPECT_EQ(paper->Outlines().size(), 1u);
    mouse(paper, QEvent::MouseButtonRelease, {Mm_To_Twips(30), Mm_To_Twips(105)}, Qt::LeftButton);
    // The new box takes the window's current id, which must be above every id created during
    // setup.
    const qint32 drawn = window->CurrID();
    ASSERT_GT(drawn, r.d);
    EXPECT_TRUE(paper->Outlines().empty());
    // Drawing one box disarms insert mode and unchecks its tool, so the next press on the paper
    // band-selects again.
    EXPECT_FALSE(App().InsertItemMode);
    EXPECT_FALSE(main->ActiveBar1()->tool(QStringLiteral("Item_Item"))->checked());
    const QRectF drawnRect = boxOf(window, drawn).Rect();
    // A press at 10 mm and a release at 30 mm give a left of 10 mm and a width of 20 mm, both in
    // twips.
    EXPECT_NEAR(drawnRect.left(), Mm_To_Twips(10), 1e-6);
    EXPECT_NEAR(drawnRect.width(), Mm_To_Twips(20), 1e-6);
    // State 2 marks the box chosen last, 1 the other members of a selection, and 0 an unselected
    // box, as the checks below expect.
    EXPECT_EQ(boxOf(window, drawn).State(), 2);
    ASSERT_NE(controlOf(window, drawn), nullptr);
    EXPECT_TRUE(controlOf(window, drawn)->isVisible());

    // A band over 甲 and 乙, then Shift-click on 丙.
    mouse(paper, QEvent::MouseButtonPress, {Mm_To_Twips(5), Mm_To_Twips(5)}, Qt::LeftButton);
    mouse(paper, QEvent::MouseMove, {Mm_To_Twips(50), Mm_To_Twips(12)}, Qt::LeftButton);
    mouse(paper, QEvent::MouseButtonRelease, {Mm_To_Twips(50), Mm_To_Twips(12)}, Qt::LeftButton);
    EXPECT_EQ(window->iSelected(), 2);
    // Shift adds 丙 to the selection and makes it the box chosen last; the drawn box was already
    // dropped by the band.
    clickAt(controlOf(window, r.c), {100, 100}, Qt::ShiftModifier);
    EXPECT_EQ(window->iSelected(), 3);
    EXPECT_EQ(boxOf(window, r.a).State(), 1);
    EXPECT_EQ(boxOf(window, r.b).State(), 1);
    EXPECT_EQ(boxOf(window, r.c).State(), 2);
    EXPECT_EQ(boxOf(window, drawn).State(), 0);

    // The group dragged 10 mm to the right: 567 twips each, nothing else.
    QList<QRectF> before;
    for (qint32 id : {r.a, r.b, r.c, r.d, drawn})
        before << boxOf(window, id).Rect();
    // Dragging 丙 moves the whole group; the helper corrects the release for 丙's widget moving
    // under the pointer.
    drag(controlOf(window, r.c), {100, 100}, {100 + Mm_To_Twips(10), 100});
    for (int i = 0; i < 3; ++i) {
        const qint32 id = QList<qint32>{r.a, r.b, r.c}[i];
        // Mm_To_Twips(10) is 567 twips, added to each selected left while every top stays put.
        EXPECT_NEAR(boxOf(window, id).Left(), before[i].left() + 567, 1e-6) << id;
        EXPECT_EQ(boxOf(window, id).Top(), before[i].top()) << id;
    }
    // Unselected boxes keep their exact rectangles.
    EXPECT_EQ(boxOf(window, r.d).Rect(), before[3]);
    EXPECT_EQ(boxOf(window, drawn).Rect(), before[4]);
    // The widget's position follows the model, converted from twips to canvas pixels.
    EXPECT_EQ(controlOf(window, r.a)->x(), Canvas_Pixels(boxOf(window, r.a).Left()));

    // The right handle of 丙 pulled 300 twips: the others grow by as much.
    const QList<double> widths = {boxOf(window, r.a).Width(), boxOf(window, r.b).Width(),
                                  boxOf(window, r.c).Width()};
    const QPointF handle = boxOf(window, r.c).Handle_Rect(4).center();
    vyqControl* cControl = controlOf(window, r.c);
    // A move without a button first puts the pointer over handle 4, the right handle, before the
    // press.
    mouse(cControl, QEvent::MouseMove, handle, Qt::NoButton);
    drag(cControl, handle, handle + QPointF(300, 0));
    // A resize spreads to every selected box: each width grows by the same 300 twips, not in
    // proportion.
    EXPECT_NEAR(boxOf(window, r.a).Width(), widths[0] + 300, 1e-6);
    EXPECT_NEAR(boxOf(window, r.b).Width(), widths[1] + 300, 1e-6);
    // 丙 itself grows by the pointer's travel, as the others.
    EXPECT_NEAR(boxOf(window, r.c).Width(), widths[2] + 300, 1e-6);

    // Ctrl and Shift with the arrows, on the focused box.
    cControl->setFocus();
    const QRectF aBefore = boxOf(window, r.a).Rect();
    // Ctrl with an arrow moves the selection and Shift with an arrow resizes it, each by 14.175
    // twips. The change reaches 甲 even though 丙 has the focus.
    QTest::keyClick(cControl, Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(cControl, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_NEAR(boxOf(window, r.a).Left(), aBefore.left() + 14.175, 1e-9);
    EXPECT_NEAR(boxOf(window, r.a).Height(), aBefore.height() + 14.175, 1e-9);
    // A plain arrow is expected to leave the position as it was.
    QTest::keyClick(cControl, Qt::Key_Right);
    EXPECT_NEAR(boxOf(window, r.a).Left(), aBefore.left() + 14.175, 1e-9);

    // A Ctrl-drag copies the three 20 mm down; the copies are the selection.
    QList<QRectF> sources;
    for (qint32 id : {r.a, r.b, r.c})
        sources << boxOf(window, id).Rect();
    // Holding Ctrl at the press turns the drag into a copy; the source boxes stay where they are.
    drag(cControl, {100, 100}, {100, 100 + Mm_To_Twips(20)}, Qt::ControlModifier);
    const qint32 lastCopy = window->CurrID();
    // The three copies take consecutive ids after the drawn box, drawn+1 to drawn+3, in the order
    // 甲, 乙, 丙.
    ASSERT_EQ(lastCopy, drawn + 3);
    for (int i = 0; i < 3; ++i) {
        const ItemBox& copy = boxOf(window, drawn + 1 + i);
        EXPECT_NEAR(copy.Top(), sources[i].top() + Mm_To_Twips(20), 1e-6);
        EXPECT_EQ(copy.Left(), sources[i].left());
        EXPECT_NE(copy.State(), 0);
        ASSERT_NE(controlOf(window, copy.Index()), nullptr);
        EXPECT_TRUE(controlOf(window, copy.Index())->isVisible());
    }
    // The selection moves to the copies, so the originals drop out of it.
    EXPECT_EQ(boxOf(window, r.c).State(), 0);
    EXPECT_EQ(window->iSelected(), 3);

    // Align left, the same width, evenly spaced: on the copies.
    main->Tool_Click(QStringLiteral("Format_AlignLeft"));
    // These format commands act on the current selection, which is the three copies.
    main->Tool_Click(QStringLiteral("Format_宽度相同"));
    // After aligning, every copy shares the left of the last copy, the box chosen last.
    for (qint32 id = drawn + 1; id <= lastCopy; ++id)
        EXPECT_EQ(boxOf(window, id).Left(), boxOf(window, lastCopy).Left()) << id;
    main->Tool_Click(QStringLiteral("Format_垂直间距相同"));
    // Evening out the vertical spacing must not disturb the left alignment just made.
    EXPECT_EQ(boxOf(window, drawn + 1).Left(), boxOf(window, lastCopy).Left());

    // Saved, closed, opened again: every position as it was left.
    QMap<qint32, QRectF> left;
    for (qint32 id : {r.a, r.b, r.c, r.d, drawn, drawn + 1, drawn + 2, drawn + 3})
        left[id] = boxOf(window, id).Rect();
    // The one queued answer accepts the save prompt raised by closing a changed window.
    messages.answers = {vbYes};
    closeAll();
    // Reopening reads the template back from the file, so the comparison tests what was saved.
    frmDocument* again = openDesigner();
    for (auto it = left.cbegin(); it != left.cend(); ++it) {
        ItemBox* b = canvas(again).Model().Box(it.key());
        ASSERT_NE(b, nullptr) << it.key();
        // Stored in tenths of a millimetre.
        EXPECT_NEAR(b->Left(), it.value().left(), 3) << it.key();
        EXPECT_NEAR(b->Top(), it.value().top(), 3) << it.key();
        EXPECT_NEAR(b->Width(), it.value().width(), 6) << it.key();
    }
}

TEST_F(DesignerWindow, ACopyInOneWindowPastesIntoAnotherWithTheChosenPlacement) {
    const qint32 id = box({.item = QStringLiteral("金额"), .x = 10, .y = 10, .x1 = 30, .y1 = 15});
    frmDocument* first = openDesigner();
    // The click selects the box so that Edit_Copy has something to put on the clip.
    clickAt(controlOf(first, id), {100, 100});
    main->Tool_Click(QStringLiteral("Edit_Copy"));
    // Paste becomes available once the clip holds an item.
    EXPECT_TRUE(main->ActiveBar1()->tool(QStringLiteral("Paste_Paste"))->enabled());
    const QRectF copied = boxOf(first, id).Rect();

    // A second template opened in the same main window; the clip must survive the switch to it.
    const QString otherPath = folder.newTemplate(QStringLiteral("收据.ftd"));
    main->FileOpen(otherPath);
    // ActiveForm is the newly opened window; the test stops if the cast fails or returns the first
    // window.
    auto* second = dynamic_cast<frmDocument*>(main->ActiveForm());
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    // The pastes are checked on the canvas, so its tab is shown first.
    second->setCurrTab(frmDocument::TabCanvas);

    struct Case {
        Qt::Key key;
        QPointF offset; // from the last paste
    };
    const Case cases[] = {
        {Qt::Key_F9, {copied.width(), 0}},
        {Qt::Key_F10, {90, 90}},
        // Side by side moves by the clip's size as a whole number.
        {Qt::Key_F11, {0, Round_Half_Even(copied.height())}},
    };
    // Each paste is offset from the previous paste, not from the copied box. Starting at the
    // copied top-left, F9 lands one width to the right, F10 a further 90 twips right and down, and
    // F11 one rounded height below that.
    QPointF at = copied.topLeft();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.key));
        // The placement keys work from any control of the window.
        second->setFocus();
        // The key goes to the window itself rather than to a box.
        QTest::keyClick(second, c.key);
        main->Tool_Click(QStringLiteral("Paste_Paste"));
        at += c.offset;
        const qint32 pasted = second->CurrID();
        ASSERT_NE(canvas(second).Model().Box(pasted), nullptr);
        // The pasted box keeps the copied size and tooltip and becomes the only selected box, with
        // a visible widget.
        EXPECT_EQ(boxOf(second, pasted).Rect(), QRectF(at, copied.size()));
        EXPECT_EQ(boxOf(second, pasted).ToolTipText, QStringLiteral("金额"));
        EXPECT_EQ(boxOf(second, pasted).State(), 2);
        EXPECT_EQ(second->iSelected(), 1);
        ASSERT_NE(controlOf(second, pasted), nullptr);
        EXPECT_TRUE(controlOf(second, pasted)->isVisible());
    }
    // Neither the copy nor the pastes may raise a message box.
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(DesignerWindow, DeleteAndSelectAllFromTheMainWindowReachTheFileAtTheSave) {
    const qint32 a = box({.item = QStringLiteral("甲"), .x = 10, .y = 10, .x1 = 30, .y1 = 15});
    const qint32 b = box({.item = QStringLiteral("乙"), .x = 40, .y = 10, .x1 = 60, .y1 = 15});
    // Page 1 puts this box on another page, out of reach of select-all on the page shown.
    const qint32 other = box({.item = QStringLiteral("丙"), .page = 1});
    frmDocument* window = openDesigner();
    main->Tool_Click(QStringLiteral("AllEdit_Select"));
    // Only the two boxes on the page shown are selected.
    EXPECT_EQ(window->iSelected(), 2);
    EXPECT_EQ(boxOf(window, a).State(), 1);
    // A click on empty paper at 100 mm clears the selection.
    clickAt(canvas(window).pF, {Mm_To_Twips(100), Mm_To_Twips(100)});
    EXPECT_EQ(boxOf(window, a).State(), 0);
    clickAt(controlOf(window, b), {100, 100});
    main->Tool_Click(QStringLiteral("AllEdit_Del"));
    // Delete hides the widget at once and marks the window changed; the row goes only at the save
    // below.
    EXPECT_FALSE(controlOf(window, b)->isVisible());
    EXPECT_TRUE(window->NeedSave);
    // Not while another tab shows.
    window->setCurrTab(frmDocument::TabItems);
    // Setting 甲's state selects it directly, so the tab is the only thing that can stop the
    // delete.
    boxOf(window, a).setState(2);
    main->Tool_Click(QStringLiteral("AllEdit_Del"));
    EXPECT_TRUE(boxOf(window, a).Visible());
    window->setCurrTab(frmDocument::TabCanvas);

    // Saving removes the deleted box's row and keeps the others, including the one on page 1.
    main->Tool_Click(QStringLiteral("File_Save"));
    EXPECT_FALSE(rowExists(b));
    EXPECT_TRUE(rowExists(a));
    EXPECT_TRUE(rowExists(other));
}

TEST_F(DesignerWindow, ANewBoxLeavesTheItemOfItsIdsNameAsItWas) {
    // The id the next new box will get: one above the largest id in Coordinate, or 1 when the
    // table is empty.
    const qint32 next =
        qint32(fixture.scalar(QStringLiteral("select coalesce(max(id),0)+1 from Coordinate")).toLong());
    // An existing automatic item named Item_ followed by next - 2, with a default that must
    // survive the new box.
    const QString taken = QStringLiteral("Item_%1").arg(next - 2);
    fixture.item({.name = taken, .automatic = true, .dflt = QStringLiteral("1+1")});
    frmDocument* window = openDesigner();
    main->Tool_Click(QStringLiteral("Item_Item"));
    // In insert mode, a click without a drag still creates a box.
    clickAt(canvas(window).pF, {Mm_To_Twips(10), Mm_To_Twips(10)});
    ASSERT_EQ(window->CurrID(), next);
    // The new box, with id next, is bound to the item named Item_ followed by next - 1.
    EXPECT_EQ(boxOf(window, next).ToolTipText, QStringLiteral("Item_%1").arg(next - 1));
    // The existing item keeps its default of 1+1, and exactly one item carries the new name.
    EXPECT_EQ(fixture.scalar(QStringLiteral("select [Default] from Item where TheName=?"), {taken}).toText(),
              QStringLiteral("1+1"));
    EXPECT_EQ(fixture
                  .scalar(QStringLiteral("select count(*) from Item where TheName=?"),
                          {QStringLiteral("Item_%1").arg(next - 1)})
                  .toLong(),
              1);
}

TEST_F(DesignerWindow, AColourGivenToABoxIsOfferedForSavingOnClosing) {
    const qint32 id = box({.item = QStringLiteral("金额")});
    frmDocument* window = openDesigner();
    // Selecting through the state and the count, without a click, leaves NeedSave false, so only
    // the colour can make the window changed.
    boxOf(window, id).setState(2);
    window->setISelected(1);
    ASSERT_FALSE(window->NeedSave);
    main->Tool_Click(QStringLiteral("C_03"));
    // C_03 sets the foreground to QBColor(3) and checks its own tool to mirror the selection.
    EXPECT_EQ(boxOf(window, id).style.foreColor, QBColor(3));
    EXPECT_TRUE(main->ActiveBar1()->tool(QStringLiteral("C_03"))->checked());
    messages.answers = {vbYes};
    closeAll();
    // Closing raises exactly one prompt, answered yes, and the saved FontColor holds the colour
    // number 3.
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("是否存盘"));
    EXPECT_EQ(field(id, "FontColor").toLong(), 3);
}

TEST_F(DesignerWindow, CutHidesTheBoxAndThePasteAsksForThePlacementUntilToldNotTo) {
    const qint32 id = box({.item = QStringLiteral("金额"), .x = 10, .y = 10, .x1 = 30, .y1 = 15});
    frmDocument* window = openDesigner();
    clickAt(controlOf(window, id), {100, 100});
    window->NeedSave = false;
    // Cut hides the box, marks the window changed, and records Edit_Cut as the kind in the options
    // file.
    main->Tool_Click(QStringLiteral("Edit_Cut"));
    EXPECT_FALSE(controlOf(window, id)->isVisible());
    EXPECT_TRUE(window->NeedSave);
    EXPECT_EQ(Read_Ini(App().OptionsIniFile, QStringLiteral("Edit"), QStringLiteral("Kind")),
              QStringLiteral("Edit_Cut"));

    // No "MSG" yet: the options dialog shows its placement tab first.
    int asked = 0;
    // The options dialog runs its own event loop, so the check is queued on a zero timer. It runs
    // once the dialog is the active modal widget and rejects the dialog so Paste_Paste can return.
    // With no modal widget, it does nothing.
    const auto answer = [&asked] {
        QTimer::singleShot(0, [&asked] {
            if (auto* options = qobject_cast<frmOptions*>(QApplication::activeModalWidget())) {
                ++asked;
                EXPECT_EQ(options->SSTab1()->currentIndex(), 1);
                options->reject();
            }
        });
    };
    answer();
    main->Tool_Click(QStringLiteral("Paste_Paste"));
    // The dialog was asked once, and even after it is rejected the paste goes ahead with a new id
    // and a visible widget.
    EXPECT_EQ(asked, 1);
    const qint32 pasted = window->CurrID();
    ASSERT_NE(pasted, id);
    EXPECT_TRUE(controlOf(window, pasted)->isVisible());

    // MSG set to 1 in the ItemCopyInfo section stops the question from being asked.
    Write_Ini(App().OptionsIniFile, QStringLiteral("ItemCopyInfo"), QStringLiteral("MSG"),
              QStringLiteral("1"));
    answer();
    main->Tool_Click(QStringLiteral("Paste_Paste"));
    // Runs the queued check; with no modal dialog it finds nothing, so the count stays at 1.
    QApplication::processEvents();
    EXPECT_EQ(asked, 1);
    // The second paste still happens and takes another new id.
    EXPECT_NE(window->CurrID(), pasted);
}

TEST_F(DesignerWindow, TheMirrorOfOneBoxGivesItsColourToTheSelectionAndTheNameToolRenamesCaptions) {
    // The item 合计 exists so the name tool's text can be looked up as an item.
    fixture.items({{.name = QStringLiteral("合计"), .automatic = true, .dflt = QStringLiteral("[甲]+1")}});
    const qint32 red =
        box({.item = QStringLiteral("甲"), .x = 10, .y = 10, .x1 = 30, .y1 = 15, .fontColor = 4});
    const qint32 blue =
        box({.item = QStringLiteral("乙"), .x = 40, .y = 10, .x1 = 60, .y1 = 15, .fontColor = 1});
    frmDocument* window = openDesigner();
    // Clicking 甲 and then Shift-clicking 乙 makes 乙 the box chosen last.
    clickAt(controlOf(window, red), {100, 100});
    clickAt(controlOf(window, blue), {100, 100}, Qt::ShiftModifier);
    EXPECT_EQ(window->iSelected(), 2);
    // 乙's colour 1 is copied onto 甲, and the colour tools show 1, not 甲's former 4.
    EXPECT_EQ(boxOf(window, red).style.foreColor, QBColor(1));
    EXPECT_TRUE(main->ActiveBar1()->tool(QStringLiteral("C_01"))->checked());
    EXPECT_FALSE(main->ActiveBar1()->tool(QStringLiteral("C_04"))->checked());

    BarTool* name = main->ActiveBar1()->tool(QStringLiteral("Font_ItemName"));
    // The spaces around the name are kept: the caption takes the tool's text exactly as given.
    name->setText(QStringLiteral(" 合计 "));
    main->Tool_Click(QStringLiteral("Font_ItemName"));
    EXPECT_EQ(boxOf(window, red).Caption(), QStringLiteral(" 合计 "));
    EXPECT_EQ(boxOf(window, red).ToolTipText, QStringLiteral("甲")); // still bound to its item
    // The kind is looked up with the name as the tool holds it last.
    EXPECT_EQ(main->ActiveBar1()->tool(QStringLiteral("Font_ItemKind"))->text(), QStringLiteral("变量"));
}

TEST_F(DesignerWindow, TheRightButtonOnThePaperOrABoxOpensTheCanvasMenu) {
    const qint32 a = box({.item = QStringLiteral("甲"), .x = 10, .y = 10, .x1 = 30, .y1 = 15});
    const qint32 b = box({.item = QStringLiteral("乙"), .x = 40, .y = 10, .x1 = 60, .y1 = 15});
    frmDocument* window = openDesigner();
    main->Tool_Click(QStringLiteral("AllEdit_Select"));
    // pupLeft is the popup the canvas opens on a right press, whether on the paper or on a box.
    QMenu* menu = main->barWidgets()->popupMenu(QStringLiteral("pupLeft"));
    ASSERT_NE(menu, nullptr);
    // A right press on empty paper shows the menu and leaves the two-box selection as it was.
    mouse(canvas(window).pF, QEvent::MouseButtonPress, {Mm_To_Twips(100), Mm_To_Twips(100)}, Qt::RightButton);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(window->iSelected(), 2); // the paper's menu keeps the selection
    // Hiding the menu lets the next visibility check show that the second press opened it again.
    menu->hide();
    // A right press on a box replaces the selection with that box alone.
    mouse(controlOf(window, b), QEvent::MouseButtonPress, {100, 100}, Qt::RightButton);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(window->iSelected(), 1);
    EXPECT_EQ(boxOf(window, a).State(), 0);
    EXPECT_EQ(boxOf(window, b).State(), 2);
    menu->hide();
}

namespace {

// A handle under the real pointer: pixels of the box's widget, as the mouse
// reports them (whole pixels of 15 twips).
QPoint handlePixel(const ItemBox& box, int handle) {
    // Each coordinate is converted to whole pixels before halving, so the point matches what the
    // pointer reports at the handle's centre.
    const QRectF r = box.Handle_Rect(handle);
    return {Canvas_Pixels(r.x()) + Canvas_Pixels(r.width()) / 2,
            Canvas_Pixels(r.y()) + Canvas_Pixels(r.height()) / 2};
}

} // namespace

TEST_F(DesignerWindow, AHandleClickChangesNothingAndAHandleDragMovesTheEdgeByThePointersTravel) {
    // The handles are numbered as in the cases: 0 top-left, 3 left, 4 right, 5 bottom-left, 6
    // bottom.
    struct Case {
        const char* what;
        int handle;
        QPoint travel;       // pixels
        double x, y, x1, y1; // millimetres in Coordinate after the save
    };
    // The box: 20 to 98 mm across, 30 to 40 mm down.
    const Case cases[] = {
        {"a click on the right handle", 4, {0, 0}, 20, 30, 98, 40},
        {"a click on the bottom-left handle", 5, {0, 0}, 20, 30, 98, 40},
        {"the right handle 8 pixels right", 4, {8, 0}, 20, 30, 100.1, 40},
        {"the right handle 8 pixels left", 4, {-8, 0}, 20, 30, 95.9, 40},
        {"the left handle 8 pixels left", 3, {-8, 0}, 17.9, 30, 98, 40},
        {"the bottom handle 8 pixels down", 6, {0, 8}, 20, 30, 98, 42.1},
        {"the top-left handle 8 pixels up and left", 0, {-8, -8}, 17.9, 27.9, 98, 40},
    };
    // Eight pixels of 15 twips are 120 twips, about 2.1 mm. Stored in tenths, the right edge goes
    // from 98 to 100.1 mm, or to 95.9 mm the other way.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty Coordinate table and a freshly opened window, and
        // closeAll at the end closes it, so no edit carries over.
        fixture.execute(QStringLiteral("delete from Coordinate"));
        const qint32 id = box({.item = QStringLiteral("金额"), .x = 20, .y = 30, .x1 = 98, .y1 = 40});
        frmDocument* window = openDesigner();
        ItemBox& b = boxOf(window, id);
        vyqControl* control = controlOf(window, id);
        ASSERT_NE(control, nullptr);
        const QRectF before = b.Rect();
        // Selected by a click on its body, then the handle pressed, moved
        // and released with the real pointer.
        QTest::mouseMove(control, {30, 20});
        // The click at (30, 20) pixels lands on the box's body, clear of its handles, and selects
        // it.
        QTest::mouseClick(control, Qt::LeftButton, {}, {30, 20});
        ASSERT_EQ(b.State(), 2);
        const QPoint from = handlePixel(b, c.handle);
        QTest::mouseMove(control, from);
        QTest::mousePress(control, Qt::LeftButton, {}, from);
        QTest::mouseMove(control, from + c.travel);
        QTest::mouseRelease(control, Qt::LeftButton, {}, from + c.travel);
        // A press and release on a handle without travel must leave both the rectangle and
        // NeedSave untouched.
        if (c.travel.isNull()) {
            EXPECT_EQ(b.Rect(), before);
            EXPECT_FALSE(window->NeedSave);
        } else {
            EXPECT_TRUE(window->NeedSave);
        }
        // Writes the model to Coordinate so the stored millimetres can be compared with the
        // expected values.
        canvas(window).SaveCoordinate();
        EXPECT_DOUBLE_EQ(field(id, "X").toDouble(), c.x);
        EXPECT_DOUBLE_EQ(field(id, "Y").toDouble(), c.y);
        EXPECT_DOUBLE_EQ(field(id, "X1").toDouble(), c.x1);
        EXPECT_DOUBLE_EQ(field(id, "Y1").toDouble(), c.y1);
        closeAll();
    }
}

TEST_F(DesignerWindow, HoveringAndClickingBoxesThenClosingAsksNothing) {
    const qint32 a = box({.item = QStringLiteral("甲"), .x = 10, .y = 10, .x1 = 30, .y1 = 15});
    const qint32 b = box({.item = QStringLiteral("乙"), .x = 40, .y = 10, .x1 = 60, .y1 = 15});
    frmDocument* window = openDesigner();
    for (qint32 id : {a, b}) {
        vyqControl* control = controlOf(window, id);
        // Sweeps the pointer across the whole widget at mid-height in steps of 7 pixels before the
        // click.
        for (int x = 2; x < control->width(); x += 7)
            QTest::mouseMove(control, {x, control->height() / 2});
        QTest::mouseClick(control, Qt::LeftButton, {}, {20, 10});
    }
    // Hovering and plain clicks change nothing, so the window stays unchanged and closing asks no
    // question; on failure, the texts of any messages shown are printed.
    EXPECT_FALSE(window->NeedSave);
    closeAll();
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
}
