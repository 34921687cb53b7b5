/*
 * Tests the seven-button record bar vyqOperate and the free function Operate_Layout that places
 * its buttons. The layout tests compare each state and mode against a table of expected
 * rectangles, and the widget tests check that the bar turns those places into pixel geometry. The
 * RecordBar fixture builds a three-row table, attaches a recordset to the bar, and logs
 * BeforeOperate, EditModeChange and AfterOperate in the order they fire. It can veto the next
 * operation from inside BeforeOperate. A MessageLog records every message shown and hands out
 * scripted answers from its queue, so questions and failures can be checked without dialogs.
 */
#include "core/vyqOperate.h"

#include "core/FileInUse.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/widgets/RecordsetModel.h"
#include "support/MessageLog.h"
#include "support/OtherConnection.h"

#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

using namespace jh;

namespace {

// ---------------------------------------------------------------- layout

struct LayoutCase {
    // Only used to label failures through SCOPED_TRACE.
    const char* name;
    // Passed as the first two arguments of Operate_Layout; the table covers states 0, 1, 2 and 7
    // and modes 0 to 2.
    int state, mode;
    double W, H, S;
    // left, top, width, height per button; width < 0 marks a hidden button
    std::array<std::array<double, 4>, 7> places;
};

// Only the negative width is checked (want[2] < 0); the other three values are never read for a
// hidden button.
constexpr std::array<double, 4> kHidden{0, 0, -1, 0};

// clang-format off
const LayoutCase kLayouts[] = {
    {"two rows", 0, 0, 3885, 840, 30,
     {{{0, 0, 1275, 405}, {1305, 0, 1275, 405}, {2610, 0, 1275, 405},
       {0, 435, 948.75, 405}, {978.75, 435, 948.75, 405}, {1957.5, 435, 948.75, 405},
       {2936.25, 435, 948.75, 405}}}},
    {"state other than 1 and 2 is two rows too", 7, 0, 3885, 840, 30,
     {{{0, 0, 1275, 405}, {1305, 0, 1275, 405}, {2610, 0, 1275, 405},
       {0, 435, 948.75, 405}, {978.75, 435, 948.75, 405}, {1957.5, 435, 948.75, 405},
       {2936.25, 435, 948.75, 405}}}},
    {"one row of seven", 1, 0, 3680, 300, 30,
     {{{0, 0, 500, 300}, {530, 0, 500, 300}, {1060, 0, 500, 300}, {1590, 0, 500, 300},
       {2120, 0, 500, 300}, {2650, 0, 500, 300}, {3180, 0, 500, 300}}}},
    {"add, edit, delete with wide spacing", 0, 1, 5400, 450, 600,
     {{{0, 0, 1400, 450}, {2000, 0, 1400, 450}, {4000, 0, 1400, 450},
       kHidden, kHidden, kHidden, kHidden}}},
    {"one row, moves only, over the whole width", 1, 2, 4090, 300, 30,
     {{kHidden, kHidden, kHidden,
       {0, 0, 1000, 300}, {1030, 0, 1000, 300}, {2060, 0, 1000, 300}, {3090, 0, 1000, 300}}}},
    {"default state, moves only", 0, 2, 4090, 300, 30,
     {{kHidden, kHidden, kHidden,
       {0, 0, 1000, 300}, {1030, 0, 1000, 300}, {2060, 0, 1000, 300}, {3090, 0, 1000, 300}}}},
    {"one column of seven", 2, 0, 900, 2280, 30,
     {{{0, 0, 900, 300}, {0, 330, 900, 300}, {0, 660, 900, 300}, {0, 990, 900, 300},
       {0, 1320, 900, 300}, {0, 1650, 900, 300}, {0, 1980, 900, 300}}}},
    {"one column of three", 2, 1, 900, 960, 30,
     {{{0, 0, 900, 300}, {0, 330, 900, 300}, {0, 660, 900, 300},
       kHidden, kHidden, kHidden, kHidden}}},
    {"one column of the moves", 2, 2, 900, 1290, 30,
     {{kHidden, kHidden, kHidden,
       {0, 0, 900, 300}, {0, 330, 900, 300}, {0, 660, 900, 300}, {0, 990, 900, 300}}}},
};
// clang-format on

TEST(OperateLayout, PlacesTheButtonsOfEachStateAndMode) {
    // The expected places follow from sharing the room left after the gaps, e.g. "two rows": (3885
    // - 2*30) / 3 = 1275 for the top three, (3885 - 3*30) / 4 = 948.75 for the bottom four, and
    // (840 - 30) / 2 = 405 for each row's height.
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.name);
        const auto places = Operate_Layout(c.state, c.mode, c.W, c.H, c.S);
        // ASSERT rather than EXPECT, since dereferencing an empty optional below would be
        // undefined.
        ASSERT_TRUE(places.has_value());
        for (size_t i = 0; i < 7; ++i) {
            const auto& want = c.places[i];
            const auto& got = (*places)[i];
            // A hidden button must come back as an empty optional, not as a zero-sized rectangle.
            if (want[2] < 0) {
                EXPECT_FALSE(got.has_value()) << "button " << i;
                continue;
            }
            ASSERT_TRUE(got.has_value()) << "button " << i;
            // EXPECT_DOUBLE_EQ allows a few units in the last place, so fractional places such as
            // 948.75 and 1957.5 compare reliably.
            EXPECT_DOUBLE_EQ(got->left(), want[0]) << "button " << i;
            EXPECT_DOUBLE_EQ(got->top(), want[1]) << "button " << i;
            EXPECT_DOUBLE_EQ(got->width(), want[2]) << "button " << i;
            EXPECT_DOUBLE_EQ(got->height(), want[3]) << "button " << i;
        }
    }
}

TEST(OperateLayout, UnknownModeLeavesTheButtonsAlone) {
    // Only the mode is rejected here; an unusual state such as 7 is accepted and laid out as two
    // rows.
    EXPECT_FALSE(Operate_Layout(0, 3, 3885, 840, 30).has_value());
    EXPECT_FALSE(Operate_Layout(1, -1, 3885, 840, 30).has_value());
}

TEST(OperateWidget, ButtonsTakeThePlacesInPixels) {
    vyqOperate bar;
    bar.show(); // a hidden widget gets its resize only when shown
    const double tx = bar.twipsPerPixelX(), ty = bar.twipsPerPixelY();
    // Pixel sizes are rounded, so the bar's real size in twips differs slightly from 3885 x 840.
    bar.resize(int(std::lround(3885 / tx)), int(std::lround(840 / ty)));
    // The expected places are recomputed from the size the widget actually got, which keeps
    // rounding differences out of the comparison.
    const auto places = *Operate_Layout(0, 0, bar.width() * tx, bar.height() * ty, 30);
    for (int i = 0; i < 7; ++i) {
        const QRect g = bar.Command3(i)->geometry();
        EXPECT_EQ(g.left(), std::lround(places[size_t(i)]->left() / tx)) << i;
        EXPECT_EQ(g.top(), std::lround(places[size_t(i)]->top() / ty)) << i;
        // The right edge is compared as left + width, because QRect::right() is one pixel short of
        // it.
        EXPECT_EQ(g.left() + g.width(), std::lround(places[size_t(i)]->right() / tx)) << i;
        EXPECT_FALSE(bar.Command3(i)->isHidden()) << i;
    }

    // State 1 with mode 2 should give one row of only the four move buttons.
    bar.setState(1);
    bar.setMode(2);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(bar.Command3(i)->isHidden()) << i;
    EXPECT_EQ(bar.Command3(3)->x(), 0);
    // The last move button must end exactly at the bar's right edge: right() + 1 is the pixel just
    // past it.
    EXPECT_EQ(bar.Command3(6)->geometry().right() + 1, bar.width());

    // A mode outside 0-2 leaves every button where it was.
    QList<QRect> before;
    for (int i = 0; i < 7; ++i)
        before << bar.Command3(i)->geometry();
    // With mode 5, Operate_Layout gives no places, so the following resize must leave every
    // geometry unchanged.
    bar.setMode(5);
    bar.resize(bar.width() * 2, bar.height());
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(bar.Command3(i)->geometry(), before[i]) << i;
    // Visibility set by the earlier mode 2 also survives the unknown mode.
    EXPECT_TRUE(bar.Command3(0)->isHidden());
}

TEST(OperateWidget, TooSmallABarMovesButtonsWithoutResizingThem) {
    vyqOperate bar;
    bar.show();
    bar.setSpacing(600);
    // At 20 pixels the 600-twip gaps take more than the whole width, so the computed widths are
    // negative.
    bar.resize(20, 20); // narrower than the gaps: the widths come out negative
    const QSize size = bar.Command3(1)->size();
    // A negative width must not be applied: the button keeps a positive size even though it is
    // still moved.
    EXPECT_GT(size.width(), 0);
    EXPECT_EQ(bar.Command3(0)->pos(), QPoint(0, 0));
}

TEST(OperateWidget, StartsWithItsDefaults) {
    vyqOperate bar;
    // A freshly made bar has spacing 30, state 0, mode 0, no veto, and is enabled.
    EXPECT_EQ(bar.Spacing(), 30);
    EXPECT_EQ(bar.State(), 0);
    EXPECT_EQ(bar.Mode(), 0);
    EXPECT_FALSE(bar.CancelOperate());
    EXPECT_TRUE(bar.isEnabled());
    const char* captions[7] = {"增  加", "编  辑", "删  除", "首记录", "上一条", "下一条", "尾记录"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(bar.Command3(i)->text(), QString::fromUtf8(captions[i]));
}

// ---------------------------------------------------------------- operations

using Messages = test::MessageLog;

// Each test gets a fresh database in a temporary folder, holding rows "one", "two", "three" in id
// order, with a recordset attached to the bar.
class RecordBar : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        db = Database::create(dir.filePath("bar.mdb"));
        TableDef t;
        t.name = "Things";
        FieldDef id;
        id.name = "id";
        id.type = FieldType::Long;
        id.autoIncrement = true;
        FieldDef name;
        name.name = "TheName";
        name.type = FieldType::Text;
        // Ten characters is the limit that makes the save in
        // ARefusedSaveEndsTheOperationWithTheEngineMessage fail.
        name.size = 10;
        t.fields = {id, name};
        db->createTable(t);
        for (const char* n : {"one", "two", "three"})
            db->execute("insert into Things (TheName) values (?)", {QString::fromUtf8(n)});
        open();
        QObject::connect(&bar, &vyqOperate::BeforeOperate, [this](const QString& way) {
            events << "Before:" + way;
            // The veto is set during BeforeOperate, so the bar sees CancelOperate and MSG before
            // it acts.
            if (vetoNext) {
                bar.setCancelOperate(true);
                bar.MSG = vetoMessage;
            }
        });
        QObject::connect(&bar, &vyqOperate::EditModeChange,
                         [this](int mode) { events << "Mode:" + QString::number(mode); });
        QObject::connect(&bar, &vyqOperate::AfterOperate, [this](const QString& way) {
            events << "After:" + way;
            // As containers do: the veto lasts for one operation.
            bar.setCancelOperate(false);
            bar.MSG.clear();
        });
        bar.setRecordSet(rs.get());
        // Attaching the recordset already emits "Mode:0"; clearing here keeps each test's expected
        // event list to its own operations.
        events.clear();
    }
    void TearDown() override { bar.setRecordSet(nullptr); }

    // Ordering by id makes row positions match the ids 1 to 3 that the tests query directly.
    void open(const QString& source = "select * from Things order by id") { rs = db->openRecordset(source); }
    QString current() const { return rs->value("TheName").toText(); }
    int stored() const { return int(db->scalar("select count(*) from Things").toLong()); }
    // True when the first two buttons show the add and edit captions rather than the save and
    // cancel captions of edit or add mode.
    bool atRest() const { return bar.Command3(0)->text() == "增  加" && bar.Command3(1)->text() == "编  辑"; }
    // Covers buttons 2 to 6, meaning delete and the four moves.
    bool movesEnabled() const {
        for (int i = 2; i < 7; ++i)
            if (!bar.Command3(i)->isEnabled()) return false;
        return true;
    }
    bool movesDisabled() const {
        for (int i = 2; i < 7; ++i)
            if (bar.Command3(i)->isEnabled()) return false;
        return true;
    }

    // Declared first so it is destroyed last, after the database has let go of its file.
    QTemporaryDir dir;
    std::unique_ptr<Database> db;
    std::unique_ptr<Recordset> rs;
    // Declared after rs so it is destroyed before it and never outlives the recordset it points
    // at.
    vyqOperate bar;
    Messages messages;
    QStringList events;
    bool vetoNext = false;
    QString vetoMessage;
};

// In add mode, button 0 saves and button 1 cancels; delete and the moves stay disabled until the
// add ends.
TEST_F(RecordBar, AddingAndSavingARowMovesToTheLastRow) {
    bar.Operate(0);
    EXPECT_EQ(events, QStringList({"Before:AddNew", "Mode:2", "After:AddNew"}));
    EXPECT_EQ(bar.Command3(0)->text(), "保  存");
    EXPECT_EQ(bar.Command3(1)->text(), "取  消");
    EXPECT_TRUE(movesDisabled());
    EXPECT_TRUE(bar.Command3(0)->isEnabled());
    EXPECT_TRUE(bar.Command3(1)->isEnabled());

    rs->setValue("TheName", "four");
    events.clear();
    bar.Operate(0);
    EXPECT_EQ(events, QStringList({"Before:Update", "Mode:0", "After:Update"}));
    EXPECT_TRUE(atRest());
    EXPECT_TRUE(movesEnabled());
    EXPECT_EQ(stored(), 4);
    // After the save the recordset is positioned on the new row.
    EXPECT_EQ(current(), "four");
}

TEST_F(RecordBar, SavingAnEditedRowStaysOnIt) {
    // The recordset starts on "one", so one MoveNext puts it on "two".
    bar.Operate(5); // to "two"
    events.clear();
    bar.Operate(1);
    EXPECT_EQ(events, QStringList({"Before:Edit", "Mode:1", "After:Edit"}));
    EXPECT_FALSE(atRest());
    rs->setValue("TheName", "deux");
    bar.Operate(0);
    EXPECT_TRUE(atRest());
    EXPECT_EQ(current(), "deux");
    // Reads through the fixture's own connection to confirm the edit reached the table and not
    // only the recordset.
    EXPECT_EQ(db->scalar("select TheName from Things where id = 2").toText(), "deux");
}

// Button 1 means CancelUpdate while adding; the position returns to the row that was current
// before the add.
TEST_F(RecordBar, CancellingAnAddLeavesNoRow) {
    bar.Operate(0);
    rs->setValue("TheName", "gone");
    events.clear();
    bar.Operate(1);
    EXPECT_EQ(events, QStringList({"Before:CancelUpdate", "Mode:0", "After:CancelUpdate"}));
    EXPECT_TRUE(atRest());
    EXPECT_TRUE(movesEnabled());
    EXPECT_EQ(stored(), 3);
    EXPECT_EQ(current(), "one");
}

// Every vetoed operation is skipped, still reported in the same order, and
// keeps the state the bar was in.
TEST_F(RecordBar, AVetoSkipsTheOperationAndStillReportsIt) {
    // Buttons 0 and 1 act differently at rest and while editing, so both cases are listed for
    // each.
    struct Case {
        int button;
        const char* way;
        bool startEditing; // press Edit first
    };
    const Case cases[] = {
        {0, "AddNew", false},       {0, "Update", true},    {1, "Edit", false},
        {1, "CancelUpdate", true},  {2, "Delete", false},   {3, "MoveFirst", false},
        {4, "MovePrevious", false}, {5, "MoveNext", false}, {6, "Movelast", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        // Each case reopens a recordset on row "two", so every move, the delete and the edit would
        // visibly change something if the veto failed.
        bar.setRecordSet(nullptr);
        open();
        rs->MoveFirst();
        rs->MoveNext(); // "two", so that every move would change the row
        bar.setRecordSet(rs.get());
        if (c.startEditing) {
            bar.Operate(1);
            rs->setValue("TheName", "changed");
        }
        // The Mode event of a vetoed operation repeats the mode the bar was already in.
        const int mode = rs->EditMode();
        events.clear();
        messages.shown.clear();
        vetoNext = true;
        vetoMessage = "不能删除SYSTEM用户";
        bar.Operate(c.button);
        // Cleared right after the call, so the Operate(1) below is not vetoed as well.
        vetoNext = false;
        EXPECT_EQ(events, QStringList({QString("Before:") + c.way, "Mode:" + QString::number(mode),
                                       QString("After:") + c.way}));
        ASSERT_EQ(messages.shown.size(), 1);
        EXPECT_EQ(messages.shown[0].text, "不能删除SYSTEM用户");
        EXPECT_EQ(messages.shown[0].title, "取消操作");
        EXPECT_EQ(messages.shown[0].style, int(vbOKOnly));
        EXPECT_EQ(rs->EditMode(), mode);
        // A vetoed Update or CancelUpdate leaves the bar showing save and cancel.
        EXPECT_EQ(atRest(), !c.startEditing);
        EXPECT_EQ(stored(), 3);
        if (!c.startEditing) {
            EXPECT_EQ(current(), "two");
        }
        // Cancels the pending edit; AfterOperate has already cleared the veto, so this call goes
        // through.
        if (c.startEditing) bar.Operate(1);
    }
}

TEST_F(RecordBar, VetoedDeleteAsksNothingAndKeepsIsDel) {
    // The default answer of the message log confirms, so this delete happens and leaves two rows.
    bar.Operate(2); // a confirmed delete sets isDel
    ASSERT_TRUE(bar.isDel());
    messages.shown.clear();
    events.clear();
    vetoNext = true;
    vetoMessage = "不能删除SYSTEM用户";
    bar.Operate(2);
    EXPECT_EQ(events, QStringList({"Before:Delete", "Mode:0", "After:Delete"}));
    // A veto is reported before any question is asked, so only the veto message appears.
    ASSERT_EQ(messages.shown.size(), 1); // the veto, no question
    EXPECT_EQ(messages.shown[0].title, "取消操作");
    // isDel keeps its value from the earlier confirmed delete when a later delete is vetoed.
    EXPECT_TRUE(bar.isDel());
    EXPECT_EQ(stored(), 2);
}

TEST_F(RecordBar, AVetoWithABlankMessageShowsNothing) {
    // Both an empty message and one of only spaces count as blank.
    for (const QString& msg : {QString(), QString("   ")}) {
        vetoNext = true;
        vetoMessage = msg;
        events.clear();
        bar.Operate(0);
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_TRUE(atRest());
        // The add is still skipped and reported; only the message is left out.
        EXPECT_EQ(events, QStringList({"Before:AddNew", "Mode:0", "After:AddNew"}));
    }
}

TEST_F(RecordBar, TheBarNeverClearsTheVetoItself) {
    // With the fixture's AfterOperate handler gone, nothing resets the veto between calls.
    QObject::disconnect(&bar, &vyqOperate::AfterOperate, nullptr, nullptr);
    bar.setCancelOperate(true);
    bar.Operate(5);
    bar.Operate(0);
    EXPECT_TRUE(bar.CancelOperate());
    // The MoveNext was skipped as well, so the row is still "one".
    EXPECT_EQ(current(), "one");
    EXPECT_TRUE(atRest());
}

TEST_F(RecordBar, DeleteAsksFirstAndADeclineKeepsTheRow) {
    // Answers are taken from the queue in order, one for each question.
    messages.answers = {vbNo};
    bar.Operate(2);
    EXPECT_EQ(events, QStringList({"Before:Delete", "Mode:0", "After:Delete"}));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, "是否删除？");
    EXPECT_EQ(messages.shown[0].title, "请确认");
    EXPECT_EQ(messages.shown[0].style, int(vbYesNo | vbQuestion)); // Yes preselected
    EXPECT_FALSE(bar.isDel());
    EXPECT_EQ(stored(), 3);

    messages.answers = {vbYes};
    bar.Operate(2);
    EXPECT_TRUE(bar.isDel());
    EXPECT_EQ(stored(), 2);
    // After deleting "one" the recordset moves on to the next row.
    EXPECT_EQ(current(), "two"); // moved on to the next row
}

// What a container begins for the delete it begins at the Yes (after the
// question), and a veto there keeps the row.
TEST_F(RecordBar, TheDeleteIsConfirmedAfterTheQuestionAndAVetoThereKeepsTheRow) {
    // DeleteConfirmed is emitted only after a Yes, between BeforeOperate and the Mode event.
    bool vetoAtYes = true;
    QObject::connect(&bar, &vyqOperate::DeleteConfirmed, [&] {
        events << "Confirmed after " + QString::number(messages.shown.size()) + " messages";
        if (vetoAtYes) bar.setCancelOperate(true);
    });
    messages.answers = {vbNo};
    bar.Operate(2);
    EXPECT_EQ(events, QStringList({"Before:Delete", "Mode:0", "After:Delete"}));
    events.clear();
    bar.Operate(2);
    // Two messages: the declined question from the first call and this call's question, since
    // shown is not cleared in between.
    EXPECT_EQ(events,
              QStringList({"Before:Delete", "Confirmed after 2 messages", "Mode:0", "After:Delete"}));
    // A veto raised at the Yes keeps the row, and shows nothing because MSG stays empty.
    EXPECT_FALSE(bar.isDel());
    EXPECT_EQ(stored(), 3);
    EXPECT_EQ(current(), "one");
    vetoAtYes = false;
    bar.Operate(2);
    EXPECT_TRUE(bar.isDel());
    EXPECT_EQ(stored(), 2);
}

// A grid's cell that cannot be written because another program holds the
// file is told as every action tells it, in the one wording.
TEST_F(RecordBar, AGridOnAHeldFileTellsItInTheOneWording) {
    // The returned value is the earlier timeout; the scope guard puts it back even when an
    // assertion ends the test early.
    const int previousTimeout = Set_Busy_Timeout(50);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    // A connection of its own, which waits only the short time.
    auto mine = Database::open(dir.filePath("bar.mdb"));
    auto rows = mine->openRecordset("select * from Things order by id");
    RecordsetModel grid;
    grid.setColumns({{QStringLiteral("TheName"), QStringLiteral("名称")}});
    grid.setRecordset(rows.get());
    {
        // Holds the file only inside this block, so it is released before the stored value is
        // checked.
        test::OtherConnection other(dir.filePath("bar.mdb"), test::OtherConnection::Hold::Immediate);
        EXPECT_FALSE(grid.setData(grid.index(0, 0), QStringLiteral("changed")));
    }
    // Exactly one message, worded by File_Busy_Text().
    EXPECT_EQ(messages.texts(), QStringList{File_Busy_Text()});
    // Read through the fixture's connection: the refused cell left the stored row unchanged.
    EXPECT_EQ(db->scalar("select TheName from Things where id = 1").toText(), "one");
}

TEST_F(RecordBar, DeletingTheLastRowLeavesThePositionPastTheEnd) {
    // Button 6 moves to the last row.
    bar.Operate(6);
    EXPECT_EQ(current(), "three");
    bar.Operate(2);
    // Deleting the last row leaves the recordset past the end instead of moving back.
    EXPECT_TRUE(rs->isEOF());
    events.clear();
    bar.Operate(5); // nothing after the last row
    // A move that cannot happen emits nothing at all, not even BeforeOperate.
    EXPECT_TRUE(events.isEmpty());
    bar.Operate(4);
    EXPECT_EQ(current(), "two");
    EXPECT_EQ(events, QStringList({"Before:MovePrevious", "Mode:0", "After:MovePrevious"}));
}

TEST_F(RecordBar, MovesPastEitherEndComeBack) {
    bar.Operate(6);
    events.clear();
    // At the last row, MoveNext stays put but is still reported.
    bar.Operate(5);
    EXPECT_EQ(current(), "three");
    EXPECT_EQ(events, QStringList({"Before:MoveNext", "Mode:0", "After:MoveNext"}));
    bar.Operate(3);
    EXPECT_EQ(current(), "one");
    bar.Operate(4);
    EXPECT_EQ(current(), "one");
    // MovePrevious at the first row stays on it without leaving the position before the start.
    EXPECT_FALSE(rs->isBOF());
}

TEST_F(RecordBar, WithoutRowsOnlyEditSaysSomething) {
    db->execute("delete * from Things");
    bar.setRecordSet(nullptr);
    open();
    bar.setRecordSet(rs.get());
    events.clear();
    // With no rows, delete and the four moves emit nothing and show nothing.
    for (int i : {2, 3, 4, 5, 6})
        bar.Operate(i);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(messages.shown.empty());

    // Edit alone explains why it cannot start, and it still emits no events.
    bar.Operate(1);
    EXPECT_TRUE(events.isEmpty());
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, "没有当前记录,不能编辑!");
    EXPECT_EQ(messages.shown[0].title, "没有当前记录");
    EXPECT_TRUE(atRest());
}

TEST_F(RecordBar, ARefusedSaveEndsTheOperationWithTheEngineMessage) {
    bar.Operate(0);
    events.clear();
    // Connected after the fixture's handler, so it runs on each BeforeOperate and makes the Update
    // value exceed the ten-character field.
    QObject::connect(&bar, &vyqOperate::BeforeOperate, [this](const QString& way) {
        if (way == "Update") rs->setValue("TheName", "far too long for ten");
    });
    // The container hears of the failure before the message shows.
    QObject::connect(&bar, &vyqOperate::OperateFailed, [this](const QString& way) {
        // Counting the messages here shows that OperateFailed fires before the engine's message
        // appears.
        events << "Failed:" + way + " after " + QString::number(messages.shown.size()) + " messages";
    });
    bar.Operate(0);
    // A failed save emits neither a Mode event nor AfterOperate.
    EXPECT_EQ(events, QStringList({"Before:Update", "Failed:Update after 0 messages"})); // no report
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_FALSE(messages.shown[0].text.isEmpty());
    EXPECT_EQ(messages.shown[0].title, "");
    EXPECT_EQ(bar.Command3(0)->text(), "保  存"); // still adding
    EXPECT_TRUE(movesDisabled());
    // The recordset stays in add mode (2), so the user can correct the value and save again.
    EXPECT_EQ(rs->EditMode(), 2);
}

TEST_F(RecordBar, SettingTheRecordsetPutsTheBarBackAtRest) {
    bar.Operate(0);
    ASSERT_FALSE(atRest());
    // The recordset leaves add mode behind the bar's back, so the captions still show save and
    // cancel.
    rs->CancelUpdate();
    events.clear();
    bar.setRecordSet(rs.get());
    EXPECT_TRUE(atRest());
    EXPECT_TRUE(bar.Command3(2)->isEnabled());
    // Re-attaching restores the captions and enables delete, but the move buttons keep the
    // disabled state they had.
    EXPECT_FALSE(bar.Command3(3)->isEnabled()); // the moves stay as they were
    EXPECT_EQ(events, QStringList({"Mode:0"}));

    events.clear();
    bar.setRecordSet(nullptr);
    // Without a recordset, Operate does nothing and emits nothing.
    bar.Operate(5);
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(RecordBar, AClickRunsTheButtonsOperation) {
    // A click runs the same path as Operate(5), signals included.
    bar.Command3(5)->click();
    EXPECT_EQ(current(), "two");
    EXPECT_EQ(events, QStringList({"Before:MoveNext", "Mode:0", "After:MoveNext"}));
}

TEST_F(RecordBar, RefreshOpensItsOwnSourceAndReportsFailures) {
    // The fixture's connection and recordset are dropped first, so the bar's Refresh has to open
    // its own.
    db->close();
    bar.setRecordSet(nullptr);
    rs.reset();
    events.clear();
    bar.setDatabaseName(dir.filePath("bar.mdb"));
    bar.setRecordSource("Things");
    // Refresh opens the named database and record source and emits "Mode:0" once it has a
    // recordset.
    bar.Refresh();
    ASSERT_NE(bar.RecordSet(), nullptr);
    ASSERT_NE(bar.Database(), nullptr);
    EXPECT_EQ(bar.RecordSet()->RecordCount(), 3);
    EXPECT_EQ(events, QStringList({"Mode:0"}));
    bar.Operate(6);
    EXPECT_EQ(bar.RecordSet()->value("TheName").toText(), "three");

    vyqOperate other;
    events.clear();
    QObject::connect(&other, &vyqOperate::EditModeChange,
                     [this](int mode) { events << "Mode:" + QString::number(mode); });
    other.setDatabaseName(dir.filePath("missing.mdb"));
    other.setRecordSource("Things");
    // A missing database file shows one critical message, leaves RecordSet null, and emits no Mode
    // event.
    other.Refresh();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].style & 0x70, int(vbCritical));
    EXPECT_EQ(messages.shown[0].title, "3024");
    EXPECT_EQ(other.RecordSet(), nullptr);
    EXPECT_TRUE(events.isEmpty());
}

} // namespace
