// The item definitions tab (字段定义): the record bar's rules for the item
// order, the editing strip, the first placement written on a save, the order
// moves, and the grid, all driven through the window's controls.

#include "template_window/frmDocument.h"

#include "core/AppState.h"
#include "core/vyqOperate.h"
#include "output/ItemValues.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/FileDialog.h"
#include "platform/widgets/RecordsetModel.h"
#include "support/MessageLog.h"
#include "support/OtherConnection.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"
#include "template_window/BoxRecorder.h"
#include "template_window/DataControl.h"
#include "template_window/ItemDefinitions.h"
#include "template_window/OpenWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace jh;
using namespace jh::test;

namespace {

// An item of a test's table: name and order number.
struct Ordered {
    const char* name;
    int order;
};

} // namespace

namespace jh::test {

// A template with the items a test gives and two documents not marked
// changed, and a window on it showing the item definitions tab.
class ItemTab : public ::testing::Test {
protected:
    // Sets the current operator to "SYSTEM" and creates two documents whose ids go into docs. With
    // two documents, a save that marks every document makes changedDocuments() read 2.
    void SetUp() override {
        App().CurOperator = QStringLiteral("SYSTEM");
        docs << fixture.document(QStringLiteral("一")) << fixture.document(QStringLiteral("二"));
    }
    // Destroys the window in TearDown, before the fixture's destructor runs and before any member
    // goes.
    void TearDown() override { window.reset(); }

    // Gives each name and order pair an ItemDef with every other field left at its default, then
    // writes them all through the fixture. Tests call it before open() so that the window loads
    // these items.
    void items(std::initializer_list<Ordered> rows) const {
        QList<ItemDef> defs;
        for (const Ordered& r : rows)
            defs << ItemDef{.name = QString::fromUtf8(r.name), .order = r.order};
        fixture.items(defs);
    }
    // An ASSERT inside this helper returns only from the helper, so a test that goes on after a
    // failed open works on a window that may be missing or inactive.
    void open() {
        window = Open_Template_Window(fixture.path());
        window->setCurrTab(frmDocument::TabItems);
        // Active, so that the focus moves as it does for a user.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // The record bar of the items tab. It exists only once open() has run.
    vyqOperate& bar() const { return *window->vyqOperate2; }
    // The record bar's buttons as the user presses them.
    void press(int button) const { QTest::mouseClick(bar().Command3(button), Qt::LeftButton); }
    // add() and save() press the same first button; the bar changes that button's text between
    // browsing and editing, and editing() reads that text.
    void add() const { press(0); }
    void save() const { press(0); }
    // The second button starts an edit while browsing; while editing, the tests press it as 取  消
    // through press(1).
    void edit() const { press(1); }
    void remove() const { press(2); }
    // The label has two spaces between its characters, so it must be compared exactly as the bar
    // writes it.
    bool editing() const { return bar().Command3(0)->text() == QStringLiteral("保  存"); }

    // Makes the item current as a click in the grid does.
    void select(const QString& name) const {
        // Finds the first grid row whose column 0 shows the name and clicks the centre of that
        // cell in the viewport. This puts the selection through the grid the way a user's click
        // does, rather than setting the row directly.
        for (int r = 0; r < window->model2->rowCount(); ++r) {
            if (window->model2->index(r, 0).data().toString() == name) {
                QTest::mouseClick(window->TDBGrid2->viewport(), Qt::LeftButton, {},
                                  window->TDBGrid2->visualRect(window->model2->index(r, 0)).center());
                // Checks that the click actually moved the data control's current record to the
                // item.
                ASSERT_EQ(current(), name);
                return;
            }
        }
        // Reached only when no row shows the name. FAIL returns from this helper, not from the
        // test.
        FAIL() << "no item " << name.toStdString();
    }
    QString current() const {
        // With no current row the name is empty, so an empty result means "no item current", as
        // OrderCase.current expects.
        if (!window->Data2->hasCurrentRow()) return QString();
        return window->Data2->recordset()->value(QStringLiteral("TheName")).toText();
    }
    // The name typed as a user does (the key rule lets it through).
    void typeName(const QString& name) const {
        // Selects the existing text first, so the typed characters replace it instead of being
        // inserted at the cursor.
        window->Text2_0->selectAll();
        type(window->Text2_0, name);
    }
    // Key presses of the characters, as a keyboard or an input method sends
    // them (QTest knows only the keys of a Latin keyboard).
    static void type(QWidget* widget, const QString& text) {
        // For ASCII characters the key code is the upper-case code point, which matches Qt's key
        // values for Latin letters and digits; for example 'a' gives key 0x41 with text "a". Any
        // other character, such as '金', gets key 0 and only its text. The events are sent straight
        // to the widget, so they reach it whether or not it has focus.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, c.unicode() < 0x80 ? QChar(c).toUpper().unicode() : 0,
                            Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &press);
            QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &release);
        }
    }
    void chooseType(const QString& type) const {
        // findText gives -1 for an unknown text, which leaves the type list with no entry chosen.
        window->Combo1->setCurrentIndex(window->Combo1->findText(type));
    }
    void chooseKind(int kind) const { window->Combo2->setCurrentIndex(kind); }
    // Ticks or unticks 坐标 and writes the five boxes in the order X, X1, Y, Y1, Page. For example,
    // {"0", "20", "0", "10", "0"} is stored as X,Y,X1,Y1 = 0,0,20,10 on page 0. With the default
    // texts, every box is emptied.
    void placement(bool wanted, std::array<const char*, 5> texts = {"", "", "", "", ""}) const {
        window->chkC->setChecked(wanted);
        for (size_t i = 0; i < 5; ++i)
            window->txtC[i]->setText(QString::fromUtf8(texts[i]));
    }

    // Every item with its order number, in list order, from the file.
    QList<std::pair<QString, qint64>> stored() const {
        // Ordering by Auto_ID and then by id keeps items that share a number in the order they
        // were inserted, which the cases with shared numbers depend on.
        QList<std::pair<QString, qint64>> out;
        auto rs = fixture.db()->openRecordset(
            QStringLiteral("select TheName, Auto_ID from Item order by Auto_ID, id"));
        for (; !rs->isEOF(); rs->MoveNext())
            out.append({rs->value(0).toText(), rs->value(1).toLong()});
        return out;
    }
    // Puts an expected table into the same form as stored(), so that the two can be compared with
    // a single EXPECT_EQ.
    static QList<std::pair<QString, qint64>> list(const std::vector<Ordered>& rows) {
        QList<std::pair<QString, qint64>> out;
        for (const Ordered& r : rows)
            out.append({QString::fromUtf8(r.name), r.order});
        return out;
    }
    QStringList gridNames() const {
        QStringList names;
        for (int r = 0; r < window->model2->rowCount(); ++r)
            names << window->model2->index(r, 0).data().toString();
        return names;
    }
    // Counts the documents whose isChange flag is set. The fixture starts both documents
    // unflagged.
    qint64 changedDocuments() const {
        return fixture.scalar(QStringLiteral("select count(*) from TaoDa where isChange=True")).toLong();
    }
    // Returns the first column of the first row as a number. The tests also use it to read a
    // single Auto_ID, Page or id, not only counts.
    qint64 count(const QString& sql, const QList<Variant>& params = {}) const {
        return fixture.scalar(sql, params).toLong();
    }

    // The program folder that the template is created in. It must be declared before fixture,
    // which is built from it.
    ProgramFolder folder;
    TemplateFixture fixture{folder.newTemplate(QStringLiteral("票据.ftd"))};
    // The ids of the two documents made in SetUp, in the order they were created.
    QList<qint64> docs;
    // The tests queue replies for message boxes in answers, and read the boxes that were shown
    // from shown.
    MessageLog messages;
    RecordedCanvas canvas;
    // These are references into canvas, so they must be declared after it. Tests read the recorded
    // calls and seed the boxes through them.
    QStringList& canvasCalls = canvas.calls;
    QList<ItemBoxInfo>& boxes = canvas.boxes;
    // Null until open() is called.
    std::unique_ptr<frmDocument> window;
};

} // namespace jh::test

namespace {

// ---------------------------------------------------------------------------
// The item order

enum class Op { Add, AddAfterDeletingLast, EditAndSave, Delete, DeclineDelete };

// Describes one record bar action on a starting item table, together with the table and the
// current item expected afterwards.
struct OrderCase {
    const char* what;
    std::vector<Ordered> before;
    Op op;
    const char* selected; // made current first; nullptr: none chosen
    std::vector<Ordered> after;
    const char* current; // afterwards; "" for none
};

// Lets gtest print a case by its description when an expectation fails.
std::ostream& operator<<(std::ostream& os, const OrderCase& c) {
    return os << c.what;
}

// As a worked example, the third case starts from 甲 1, 乙 5, 丙 9 and deletes 丙, which raises no
// number. There are now two rows, so the new item goes to 3, and every number from 3 up is raised:
// 乙 goes from 5 to 6, giving 甲 1, 新 3, 乙 6.
const OrderCase kOrderCases[] = {
    {"adding to an empty list gives number 1", {}, Op::Add, nullptr, {{"新", 1}}, "新"},
    {"adding after item k gives k + 1 and raises the items from k + 1",
     {{"甲", 1}, {"乙", 2}, {"丙", 3}},
     Op::Add,
     "乙",
     {{"甲", 1}, {"乙", 2}, {"新", 3}, {"丙", 4}},
     "新"},
    {"adding after the last item was deleted goes to the number of rows + 1, before higher numbers",
     {{"甲", 1}, {"乙", 5}, {"丙", 9}},
     Op::AddAfterDeletingLast,
     "丙",
     {{"甲", 1}, {"新", 3}, {"乙", 6}},
     "新"},
    {"saving an edited item keeps its number and leaves k + 1 free",
     {{"甲", 1}, {"乙", 2}, {"丙", 3}},
     Op::EditAndSave,
     "乙",
     {{"甲", 1}, {"乙", 2}, {"丙", 4}},
     "乙"},
    {"an item sharing the edited item's number moves after it",
     {{"甲", 1}, {"乙", 2}, {"丙", 2}, {"丁", 3}},
     Op::EditAndSave,
     "乙",
     {{"甲", 1}, {"乙", 2}, {"丙", 3}, {"丁", 4}},
     "乙"},
    {"deleting item k lowers the higher numbers; the first item numbered k becomes current",
     {{"甲", 1}, {"乙", 2}, {"丙", 2}, {"丁", 3}},
     Op::Delete,
     "乙",
     {{"甲", 1}, {"丙", 2}, {"丁", 2}},
     "丙"},
    {"deleting the last item leaves no item current",
     {{"甲", 1}, {"乙", 2}},
     Op::Delete,
     "乙",
     {{"甲", 1}},
     ""},
    {"a declined delete changes nothing",
     {{"甲", 1}, {"乙", 2}, {"丙", 3}},
     Op::DeclineDelete,
     "乙",
     {{"甲", 1}, {"乙", 2}, {"丙", 3}},
     "乙"},
};

// Combines the items tab fixture with an OrderCase parameter.
class ItemOrder : public ItemTab, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(ItemOrder, FollowsTheRecordBar) {
    const OrderCase& c = GetParam();
    QList<ItemDef> defs;
    for (const Ordered& r : c.before)
        defs << ItemDef{.name = QString::fromUtf8(r.name), .order = r.order};
    // An empty starting table writes no items at all, so the template keeps no Item rows.
    if (!defs.isEmpty()) fixture.items(defs);
    open();
    if (c.selected) select(QString::fromUtf8(c.selected));
    switch (c.op) {
    // Deletes the selected last item first, checks that nothing is current, and then falls through
    // to an ordinary add.
    case Op::AddAfterDeletingLast:
        remove();
        ASSERT_EQ(current(), QString());
        [[fallthrough]];
    case Op::Add:
        add();
        typeName(QStringLiteral("新"));
        save();
        break;
    case Op::EditAndSave:
        edit();
        save();
        break;
    case Op::Delete:
        remove();
        break;
    case Op::DeclineDelete:
        // Queues a No for the delete question, so the item stays.
        messages.answers << vbNo;
        remove();
        break;
    }
    // After every action the bar must be back in browsing, and the file, the grid and the current
    // item must all match the case.
    EXPECT_FALSE(editing());
    EXPECT_EQ(stored(), list(c.after));
    QStringList names;
    for (const Ordered& r : c.after)
        names << QString::fromUtf8(r.name);
    EXPECT_EQ(gridNames(), names);
    EXPECT_EQ(current(), QString::fromUtf8(c.current));
    // Only the delete question was asked.
    for (const MsgBoxRequest& r : messages.shown)
        EXPECT_EQ(r.text, QStringLiteral("是否删除？"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ItemOrder, ::testing::ValuesIn(kOrderCases));

// The move and the cancelled edit must not flag any document. press(1) while editing cancels the
// edit.
TEST_F(ItemTab, EverySaveMarksEveryDocumentAndNothingElseDoes) {
    items({{"甲", 1}, {"乙", 2}});
    open();
    select(QStringLiteral("乙"));
    // A move, a cancelled edit and a delete leave the documents as they are.
    window->cmdMove[0]->click();
    edit();
    press(1);
    EXPECT_EQ(changedDocuments(), 0);
    // Changing nothing but the name marks them all.
    edit();
    typeName(QStringLiteral("丙"));
    save();
    EXPECT_EQ(changedDocuments(), 2);
    // Clears the flags the save set, so that the delete that follows is judged on its own.
    fixture.execute(QStringLiteral("update TaoDa set isChange=False"));
    remove();
    EXPECT_EQ(changedDocuments(), 0);
}

TEST_F(ItemTab, DeletingAnItemTakesItsValuesWithItOnlyWhenTheDeleteIsStored) {
    // Set_Busy_Timeout returns the previous value, and the scope guard puts it back however the
    // test ends.
    const int timeout = Set_Busy_Timeout(100);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(timeout); });
    items({{"甲", 1}, {"乙", 2}});
    // Gives each item a value row in each document, with a content such as "乙的值<doc id>". The test
    // later looks for these texts in the raw file.
    for (const qint64 doc : docs)
        for (const char* item : {"甲", "乙"})
            fixture.execute(
                QStringLiteral("insert into td_Item (TaoDa_id, TheName, Content) values (?, ?, ?)"),
                {doc, QString::fromUtf8(item),
                 QStringLiteral("%1的值%2").arg(QString::fromUtf8(item)).arg(doc)});
    // Counts the value rows of one item across both documents.
    const auto values = [&](const char* item) {
        return count(QStringLiteral("select count(*) from td_Item where TheName = ?"),
                     {QString::fromUtf8(item)});
    };
    open();
    select(QStringLiteral("乙"));
    // Declined, or refused while another program holds the file: the item
    // and its values stay.
    messages.answers << vbNo;
    remove();
    {
        const OtherConnection other(fixture.path());
        remove();
    }
    // The question appears twice, and the second attempt is followed by the file-busy message. No
    // other box is shown.
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("是否删除？"), QStringLiteral("是否删除？"),
                                             QStringLiteral("文件正被其它程序使用，请稍后再试")}));
    EXPECT_EQ(stored(), list({{"甲", 1}, {"乙", 2}}));
    EXPECT_EQ(values("乙"), 2);
    // Confirmed: they go together, and the values' texts leave the file.
    remove();
    EXPECT_EQ(stored(), list({{"甲", 1}}));
    EXPECT_EQ(values("乙"), 0);
    EXPECT_EQ(values("甲"), 2);
    // Reads the raw bytes of the file: after the stored delete, the deleted values' texts must not
    // appear anywhere in it.
    QFile file(fixture.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(QStringLiteral("乙的值").toUtf8()));
}

TEST_F(ItemTab, ANewItemIsAManualTextUnlessChosenOtherwise) {
    // An item stored with an empty type, to check what an edit fills in.
    fixture.item({.name = QStringLiteral("旧"), .type = QString(), .order = 1});
    open();
    add();
    // A new item starts as 手工 of type 文本, with the focus on the name box.
    EXPECT_EQ(window->Combo2->currentText(), QStringLiteral("手工"));
    EXPECT_EQ(window->Combo1->currentText(), QStringLiteral("文本"));
    EXPECT_EQ(QApplication::focusWidget(), window->Text2_0);
    typeName(QStringLiteral("单价"));
    chooseType(QStringLiteral("数字"));
    save();
    // A kind list with no entry chosen saves an automatic item.
    add();
    typeName(QStringLiteral("金额"));
    // Clearing the kind list, rather than choosing 手工, must store the item as automatic.
    window->Combo2->setCurrentIndex(-1);
    window->Text2_1->setPlainText(QStringLiteral("[单价]*2"));
    save();
    // Editing an item without a type gives it the type 文本.
    select(QStringLiteral("旧"));
    edit();
    EXPECT_EQ(window->Combo1->currentText(), QStringLiteral("文本"));
    save();
    auto rs = fixture.db()->openRecordset(
        QStringLiteral("select TheName, DataType, isPublic, [Default] from Item order by Auto_ID"));
    QStringList rows;
    for (; !rs->isEOF(); rs->MoveNext())
        rows << QStringLiteral("%1 %2 %3 %4")
                    .arg(rs->value(0).toText(), rs->value(1).toText(),
                         rs->value(2).toBool() ? QStringLiteral("自动") : QStringLiteral("手工"),
                         rs->value(3).toText());
    // isPublic is printed as 自动 when it is true and 手工 when it is false. An empty default leaves a
    // trailing blank.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("旧 文本 手工 "), QStringLiteral("单价 数字 手工 "),
                                 QStringLiteral("金额 文本 自动 [单价]*2")}));
    EXPECT_TRUE(messages.shown.isEmpty());
}

// ---------------------------------------------------------------------------
// Names

struct NameCase {
    // Describes one name given to a new or an edited item, with the refusal expected or the
    // Auto_ID it is stored under.
    const char* what;
    const char* edited;  // the item saved under the name; nullptr: a new item after 甲
    const char* name;    // set as pasted, past the key rule
    const char* refusal; // nullptr: stored
    int order;           // the number it is stored with
};

std::ostream& operator<<(std::ostream& os, const NameCase& c) {
    return os << c.what;
}

// Names are compared without regard to letter case. AMOUNT is refused for a new item because
// amount exists, but amount may be renamed AMOUNT, since the only match is the item itself.
const NameCase kNameCases[] = {
    {"an empty name", nullptr, "", "项目名称不能为空", 0},
    {"blanks only", nullptr, "   ", "项目名称不能为空", 0},
    {"the name of another item", nullptr, "乙", "已有名为“乙”的项目，项目名称不能重复", 0},
    {"another item's name in other letter case", nullptr, "AMOUNT",
     "已有名为“AMOUNT”的项目，项目名称不能重复", 0},
    {"another item's name given to an existing one", "甲", "Amount",
     "已有名为“Amount”的项目，项目名称不能重复", 0},
    {"an item keeping its own name", "甲", "甲", nullptr, 1},
    {"an item renamed in other letter case", "amount", "AMOUNT", nullptr, 3},
    {"quotes and brackets", nullptr, "O'Neil [1] \"x\"", nullptr, 2},
    {"Chinese text with a group suffix", nullptr, "单价(2)", nullptr, 2},
};

class ItemNames : public ItemTab, public ::testing::WithParamInterface<NameCase> {};

// Every case starts from 甲 1, 乙 2, amount 3. A new item goes after 甲 and so is numbered 2.
TEST_P(ItemNames, AreNeededAndUniqueAndStoredAsGiven) {
    const NameCase& c = GetParam();
    items({{"甲", 1}, {"乙", 2}, {"amount", 3}});
    open();
    if (c.edited) {
        select(QString::fromUtf8(c.edited));
        edit();
    } else {
        select(QStringLiteral("甲"));
        add();
    }
    const QString name = QString::fromUtf8(c.name);
    // setText bypasses the key rule, so blanks, quotes and brackets reach the save.
    window->Text2_0->setText(name);
    save();
    // A refused save shows exactly one 取消操作 box, stays in editing, and writes nothing: no row, no
    // number shift, no document flag.
    if (c.refusal) {
        ASSERT_EQ(messages.shown.size(), 1);
        EXPECT_EQ(messages.shown[0].text, QString::fromUtf8(c.refusal));
        EXPECT_EQ(messages.shown[0].title, QStringLiteral("取消操作"));
        // Still editing, nothing stored, no number moved.
        EXPECT_TRUE(editing());
        EXPECT_EQ(stored(), list({{"甲", 1}, {"乙", 2}, {"amount", 3}}));
        EXPECT_EQ(changedDocuments(), 0);
        return;
    }
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_FALSE(editing());
    EXPECT_EQ(current(), name);
    // Found by its name as every look-up finds it.
    EXPECT_EQ(Get_Item_AutoID(fixture.path(), name), QString::number(c.order));
    // An edit keeps three rows, and an accepted new item makes four.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Item")), c.edited ? 3 : 4);
}

INSTANTIATE_TEST_SUITE_P(Cases, ItemNames, ::testing::ValuesIn(kNameCases));

// ---------------------------------------------------------------------------
// A save that is refused

struct RefusalCase {
    // Describes one save that is expected to fail: the name and page text that are given, and
    // whether the failure comes from a trigger in the file.
    const char* what;
    QString name;
    const char* page;
    bool engineRefuses; // the file refuses the new row itself
};

std::ostream& operator<<(std::ostream& os, const RefusalCase& c) {
    return os << c.what;
}

// The first two cases feed a 101-character name and a page of 99999. The third uses valid input
// and relies on Refuse_New_Items.
const RefusalCase kRefusals[] = {
    {"a name longer than its field", QString(101, u'a'), "0", false},
    {"a page number beyond its field", QStringLiteral("新"), "99999", false},
    {"a row the file refuses", QStringLiteral("新"), "0", true},
};

// Another program's rule on the template: no item may be added.
void Refuse_New_Items(const QString& path, bool on) {
    // Opens its own SQLite connection to the template and either creates or drops a BEFORE INSERT
    // trigger on Item that aborts every insert with 'refused'. The return codes are not checked,
    // and the handle is closed in both branches.
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(
        db,
        on ? "CREATE TRIGGER refuse_items BEFORE INSERT ON Item BEGIN SELECT RAISE(ABORT, 'refused'); END"
           : "DROP TRIGGER refuse_items",
        nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Combines the items tab fixture with a RefusalCase parameter.
class RefusedSave : public ItemTab, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedSave, LeavesEveryNumberAndPlacementAsItWas) {
    const RefusalCase& c = GetParam();
    items({{"甲", 1}, {"乙", 2}, {"丙", 3}});
    open();
    // The number of placement rows before the save, so the test can check that a refused save adds
    // none.
    const qint64 placements = count(QStringLiteral("select count(*) from Coordinate"));
    if (c.engineRefuses) Refuse_New_Items(fixture.path(), true);
    select(QStringLiteral("甲"));
    add();
    window->Text2_0->setText(c.name);
    // Ticks 坐标 with X 1, X1 3, Y 2, Y1 4 and the case's page text.
    placement(true, {"1", "3", "2", "4", c.page});
    save();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_FALSE(messages.shown[0].text.isEmpty());
    EXPECT_TRUE(editing());
    EXPECT_EQ(stored(), list({{"甲", 1}, {"乙", 2}, {"丙", 3}}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from Coordinate")), placements);
    EXPECT_EQ(changedDocuments(), 0);
    // No canvas call may happen for a refused save. The recorded calls are joined so that a
    // failure prints them.
    EXPECT_TRUE(canvasCalls.isEmpty()) << canvasCalls.join(u'\n').toStdString();

    // Saving again once the cause is gone shifts the numbers once.
    if (c.engineRefuses) Refuse_New_Items(fixture.path(), false);
    window->Text2_0->setText(QStringLiteral("新"));
    window->txtC[kPlacementPageBox]->setText(QStringLiteral("0"));
    save();
    EXPECT_FALSE(editing());
    // The new item takes 2 after 甲, and 乙 and 丙 are raised by exactly one. The refused attempt
    // must not have shifted them already.
    EXPECT_EQ(stored(), list({{"甲", 1}, {"新", 2}, {"乙", 3}, {"丙", 4}}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from Coordinate where Item=?"), {QStringLiteral("新")}),
              1);
    EXPECT_EQ(changedDocuments(), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedSave, ::testing::ValuesIn(kRefusals));

// ---------------------------------------------------------------------------
// The first placement on a save

struct PlacementCase {
    // Describes one save and its effect on the first placement of the item: the state of the 坐标
    // frame, the answers given, the rows afterwards and the canvas calls.
    const char* what;
    const char* edited; // nullptr: a new item after 乙
    const char* name;
    std::optional<bool> ticked;       // nullopt: as the row change left it
    // The boxes are in the order X, X1, Y, Y1, Page, while rows are printed as X,Y,X1,Y1. So
    // {"0","20","0","10","0"} appears as "0,0,20,10 0".
    std::array<const char*, 5> texts; // X, X1, Y, Y1, Page; nullptr: as shown
    QList<int> answers;
    bool asked;       // "是否删除该项坐标"
    QStringList rows; // every placement afterwards, by id: "{box} item X,Y,X1,Y1 page"
    QStringList canvas;
};

std::ostream& operator<<(std::ostream& os, const PlacementCase& c) {
    return os << c.what;
}

// With every text null, all five boxes keep what the row change put in them.
constexpr std::array<const char*, 5> kAsShown = {nullptr, nullptr, nullptr, nullptr, nullptr};

// As a worked example, 乙's first placement is stored as 12.34 but shown as "12.3". Saving it
// untouched writes 12.3 back, as the sixth case expects.
const PlacementCase kPlacements[] = {
    {"a new item placed at 0, 0, 20, 10 on page 0 gets a row and a box",
     nullptr,
     "新",
     true,
     {"0", "20", "0", "10", "0"},
     {},
     false,
     {"{b1} 甲 10,10,40,20 0", "{b2} 甲 50,50,80,60 1", "{b3} 乙 12.34,10,40,20 0", "{new} 新 0,0,20,10 0"},
     {"Make_Item_Box {new}", "Place_Item {new} 新 0,0,20,10 least 56.7x56.7",
      "Set_Box_From_Row {new} 新 []"}},
    {"a new item without 坐标 gets no row and no question",
     nullptr,
     "新",
     false,
     kAsShown,
     {},
     false,
     {"{b1} 甲 10,10,40,20 0", "{b2} 甲 50,50,80,60 1", "{b3} 乙 12.34,10,40,20 0"},
     {}},
    {"an empty page is page 0",
     nullptr,
     "新",
     true,
     {"5", "25", "6", "16", ""},
     {},
     false,
     {"{b1} 甲 10,10,40,20 0", "{b2} 甲 50,50,80,60 1", "{b3} 乙 12.34,10,40,20 0", "{new} 新 5,6,25,16 0"},
     {"Make_Item_Box {new}", "Place_Item {new} 新 5,6,25,16 least 56.7x56.7",
      "Set_Box_From_Row {new} 新 []"}},
    {"a renamed item takes its first placement along, not its second",
     "甲",
     "甲二",
     std::nullopt,
     kAsShown,
     {},
     false,
     {"{b1} 甲二 10,10,40,20 0", "{b2} 甲 50,50,80,60 1", "{b3} 乙 12.34,10,40,20 0"},
     {"Place_Item {b1} 甲二 10,10,40,20 least 56.7x56.7", "Set_Box_From_Row {b1} 甲二 [样甲]"}},
    {"corners typed anew move the first placement",
     "甲",
     "甲",
     std::nullopt,
     {"1.5", "30", "2", "12.5", "2"},
     {},
     false,
     {"{b1} 甲 1.5,2,30,12.5 2", "{b2} 甲 50,50,80,60 1", "{b3} 乙 12.34,10,40,20 0"},
     {"Place_Item {b1} 甲 1.5,2,30,12.5 least 56.7x56.7", "Set_Box_From_Row {b1} 甲 [样甲]"}},
    {"a placement shown with one decimal is stored so",
     "乙",
     "乙",
     std::nullopt,
     kAsShown,
     {},
     false,
     {"{b1} 甲 10,10,40,20 0", "{b2} 甲 50,50,80,60 1", "{b3} 乙 12.3,10,40,20 0"},
     {"Place_Item {b3} 乙 12.3,10,40,20 least 56.7x56.7", "Set_Box_From_Row {b3} 乙 []"}},
    {"unticked and answered Yes: the first placement goes",
     "甲",
     "甲",
     false,
     kAsShown,
     {vbYes},
     true,
     {"{b2} 甲 50,50,80,60 1", "{b3} 乙 12.34,10,40,20 0"},
     {"Hide_Item_Box {b1}"}},
    {"a rename without 坐标 answered No keeps the placement under the old name, hidden",
     "甲",
     "甲二",
     false,
     kAsShown,
     {vbNo},
     true,
     {"{b1} 甲 10,10,40,20 0", "{b2} 甲 50,50,80,60 1", "{b3} 乙 12.34,10,40,20 0"},
     {"Hide_Item_Box {b1}"}},
};

// Adds a second placement to 甲 on page 1, so each case can show that only the first one follows
// the item.
class FirstPlacement : public ItemTab, public ::testing::WithParamInterface<PlacementCase> {
protected:
    // Builds 甲, with sample 样甲, and 乙, then three placement rows, and records their ids under
    // {b1}, {b2} and {b3}.
    void SetUp() override {
        ItemTab::SetUp();
        fixture.items({{.name = QStringLiteral("甲"), .sample = QStringLiteral("样甲"), .order = 1},
                       {.name = QStringLiteral("乙"), .order = 2}});
        ids[QStringLiteral("{b1}")] =
            fixture.box({.item = QStringLiteral("甲"), .x = 10, .y = 10, .x1 = 40, .y1 = 20});
        ids[QStringLiteral("{b2}")] =
            fixture.box({.item = QStringLiteral("甲"), .page = 1, .x = 50, .y = 50, .x1 = 80, .y1 = 60});
        ids[QStringLiteral("{b3}")] =
            fixture.box({.item = QStringLiteral("乙"), .x = 12.34, .y = 10, .x1 = 40, .y1 = 20});
        // {new} is predicted as the id after {b3}, on the assumption that the next Coordinate row
        // takes the next id.
        ids[QStringLiteral("{new}")] = ids[QStringLiteral("{b3}")] + 1;
        // Seeds the canvas with a visible box for each of the three row ids.
        for (const QString& key : {QStringLiteral("{b1}"), QStringLiteral("{b2}"), QStringLiteral("{b3}")})
            boxes << ItemBoxInfo{.index = qint32(ids[key]), .visible = true, .name = QStringLiteral("甲")};
    }
    // Replaces each {token} with its row id. For example, "{b1} 甲 10,10,40,20 0" becomes "<id of
    // b1> 甲 10,10,40,20 0".
    QString withIds(QString text) const {
        for (auto it = ids.begin(); it != ids.end(); ++it)
            text.replace(it.key(), QString::number(it.value()));
        return text;
    }
    // Only rows that are not system rows are listed, ordered by id, so the page margins row never
    // appears in a case.
    QStringList placements() const {
        QStringList rows;
        auto rs = fixture.db()->openRecordset(QStringLiteral(
            "select id, Item, X, Y, X1, Y1, Page from Coordinate where isSYS=False order by id"));
        for (; !rs->isEOF(); rs->MoveNext())
            rows << QStringLiteral("%1 %2 %3,%4,%5,%6 %7")
                        .arg(rs->value(0).toText(), rs->value(1).toText(), rs->value(2).toText(),
                             rs->value(3).toText(), rs->value(4).toText(), rs->value(5).toText(),
                             rs->value(6).toText());
        return rows;
    }

    // Maps each token to its row id, filled in SetUp.
    QMap<QString, qint64> ids;
};

TEST_P(FirstPlacement, FollowsTheCoordinateFrame) {
    const PlacementCase& c = GetParam();
    open();
    if (c.edited) {
        select(QString::fromUtf8(c.edited));
        edit();
    } else {
        select(QStringLiteral("乙"));
        add();
    }
    window->Text2_0->setText(QString::fromUtf8(c.name));
    // A case without a tick state leaves the checkbox as the row change set it.
    if (c.ticked) window->chkC->setChecked(*c.ticked);
    for (size_t i = 0; i < 5; ++i)
        if (c.texts[i]) window->txtC[i]->setText(QString::fromUtf8(c.texts[i]));
    // Replaces the answer queue, so a case with no answers gives none.
    messages.answers = c.answers;
    save();
    EXPECT_FALSE(editing());
    // The delete-placement question appears exactly when the case expects it, as a Yes/No question
    // with no title.
    ASSERT_EQ(messages.shown.size(), c.asked ? 1 : 0);
    if (c.asked) {
        EXPECT_EQ(messages.shown[0].text, QStringLiteral("是否删除该项坐标"));
        EXPECT_EQ(messages.shown[0].style, vbYesNo | vbQuestion);
        EXPECT_EQ(messages.shown[0].title, QString());
    }
    QStringList rows;
    for (const QString& r : c.rows)
        rows << withIds(r);
    EXPECT_EQ(placements(), rows);
    QStringList calls;
    for (const QString& call : c.canvas)
        calls << withIds(call);
    EXPECT_EQ(canvasCalls, calls);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstPlacement, ::testing::ValuesIn(kPlacements));

TEST_F(ItemTab, ANewItemTakesOverAPlacementWithoutNameButNeverTheSystemRow) {
    // The row is created under a placeholder name and then given an empty Item.
    const qint64 unnamed = fixture.box({.item = QStringLiteral("?"), .x = 1, .y = 1, .x1 = 9, .y1 = 9});
    fixture.execute(QStringLiteral("update Coordinate set Item='' where id=?"), {Variant(unnamed)});
    // Reads the id of the single system row through count().
    const qint64 system = count(QStringLiteral("select id from Coordinate where isSYS=True"));
    open();
    // The look-up of a new item is by the empty name: the row without a name
    // shows as its placement, and unticked brings the question.
    add();
    EXPECT_TRUE(window->chkC->isChecked());
    EXPECT_EQ(window->txtC[1]->text(), QStringLiteral("9.0"));
    typeName(QStringLiteral("页边距"));
    window->chkC->setChecked(false);
    // Answering No keeps the unnamed row and only hides its box.
    messages.answers << vbNo;
    save();
    ASSERT_EQ(messages.texts(), QStringList{QStringLiteral("是否删除该项坐标")});
    EXPECT_EQ(canvasCalls, QStringList{QStringLiteral("Hide_Item_Box %1").arg(unnamed)});
    // Renamed to the system row's item name, the item finds no placement:
    // the page margins are no box.
    select(QStringLiteral("页边距"));
    EXPECT_FALSE(window->chkC->isChecked());
    edit();
    save();
    // The edit and save add no second question, because there is no placement to ask about.
    EXPECT_EQ(messages.shown.size(), 1);
    // Ticked, a new item takes the unnamed row over.
    add();
    typeName(QStringLiteral("新"));
    placement(true, {"2", "8", "3", "7", "1"});
    save();
    EXPECT_EQ(
        fixture.scalar(QStringLiteral("select Item from Coordinate where id=?"), {Variant(unnamed)}).toText(),
        QStringLiteral("新"));
    EXPECT_EQ(
        fixture.scalar(QStringLiteral("select Item from Coordinate where id=?"), {Variant(system)}).toText(),
        QStringLiteral("页边距"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from Coordinate")), 2);
}

// ---------------------------------------------------------------------------
// Order moves

struct MoveCase {
    // Describes one press of an order button on a starting table, with the table expected
    // afterwards.
    const char* what;
    std::vector<Ordered> before;
    const char* moved;
    int button; // 0 上 移, 1 下 移
    std::vector<Ordered> after;
};

std::ostream& operator<<(std::ostream& os, const MoveCase& c) {
    return os << c.what;
}

// The last case traces the rule: 甲 3 moved down swaps numbers with its neighbour 乙 5. 甲 takes 5
// and 乙 takes 3, and 4 stays unused.
const MoveCase kMoves[] = {
    {"up on the first item", {{"甲", 1}, {"乙", 2}}, "甲", 0, {{"甲", 1}, {"乙", 2}}},
    {"down on the last item", {{"甲", 1}, {"乙", 2}}, "乙", 1, {{"甲", 1}, {"乙", 2}}},
    {"up on the third item", {{"甲", 1}, {"乙", 2}, {"丙", 3}}, "丙", 0, {{"甲", 1}, {"丙", 2}, {"乙", 3}}},
    {"neighbours of one number do not move",
     {{"甲", 1}, {"乙", 2}, {"丙", 2}},
     "乙",
     1,
     {{"甲", 1}, {"乙", 2}, {"丙", 2}}},
    {"numbers 3 and 5 swap and 4 stays free", {{"甲", 3}, {"乙", 5}}, "甲", 1, {{"乙", 3}, {"甲", 5}}},
};

// Combines the items tab fixture with a MoveCase parameter.
class ItemMoves : public ItemTab, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(ItemMoves, SwapNumbersWithTheNeighbourAndKeepTheItemCurrent) {
    const MoveCase& c = GetParam();
    QList<ItemDef> defs;
    for (const Ordered& r : c.before)
        defs << ItemDef{.name = QString::fromUtf8(r.name), .order = r.order};
    fixture.items(defs);
    // Gives the moved item a value row in the first document with Auto_ID 7. The test checks
    // afterwards that a move leaves that number unchanged.
    fixture.value(docs[0], {.item = QString::fromUtf8(c.moved), .content = QStringLiteral("v"), .order = 7});
    open();
    const QString moved = QString::fromUtf8(c.moved);
    select(moved);
    // cmdMove[0] moves the item up and cmdMove[1] moves it down.
    QTest::mouseClick(window->cmdMove[size_t(c.button)], Qt::LeftButton);
    EXPECT_EQ(stored(), list(c.after));
    QStringList names;
    for (const Ordered& r : c.after)
        names << QString::fromUtf8(r.name);
    EXPECT_EQ(gridNames(), names);
    // The moved item stays current, and the name box shows it.
    EXPECT_EQ(current(), moved);
    EXPECT_EQ(window->Text2_0->text(), moved);
    // Documents and their value rows are left alone.
    EXPECT_EQ(changedDocuments(), 0);
    EXPECT_EQ(count(QStringLiteral("select Auto_ID from td_Item where TheName=?"), {moved}), 7);
    EXPECT_TRUE(messages.shown.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ItemMoves, ::testing::ValuesIn(kMoves));

// ---------------------------------------------------------------------------
// The strip and the grid

TEST_F(ItemTab, GridShowsTheColumnsAndTheKindInWords) {
    // 单价 is a manual item with no default, and 金额 is an automatic item with a formula default.
    fixture.items({{.name = QStringLiteral("单价"), .type = QStringLiteral("数字"), .order = 1},
                   {.name = QStringLiteral("金额"),
                    .type = QStringLiteral("数字"),
                    .automatic = true,
                    .dflt = QStringLiteral("[单价]*[数量]"),
                    .order = 2}});
    // Sets the library and field only for 单价, so 金额's two middle cells are empty.
    fixture.execute(QStringLiteral("update Item set Datum='客户', DatumField='电话' where TheName=?"),
                    {QStringLiteral("单价")});
    open();
    QStringList headers;
    for (int c = 0; c < window->model2->columnCount(); ++c)
        headers << window->model2->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers,
              (QStringList{QStringLiteral("名称"), QStringLiteral("类型"), QStringLiteral("来源"),
                           QStringLiteral("资料库"), QStringLiteral("资料名"), QStringLiteral("默认值")}));
    QStringList rows;
    for (int r = 0; r < window->model2->rowCount(); ++r) {
        QStringList cells;
        // No cell may carry a check state. The kind column shows 手工 or 自动 as text instead.
        for (int c = 0; c < 6; ++c) {
            const QModelIndex index = window->model2->index(r, c);
            EXPECT_FALSE(index.data(Qt::CheckStateRole).isValid()) << r << "," << c;
            cells << index.data().toString();
        }
        rows << cells.join(u'|');
    }
    EXPECT_EQ(rows, (QStringList{QStringLiteral("单价|数字|手工|客户|电话|"),
                                 QStringLiteral("金额|数字|自动|||[单价]*[数量]")}));
    // The columns share the grid's width as laid out.
    const double width = window->TDBGrid2->width();
    EXPECT_NEAR(window->TDBGrid2->columnWidth(0) / width, 0.2, 0.01);
    EXPECT_NEAR(window->TDBGrid2->columnWidth(5) / width, 0.3, 0.01);
    // The strip lies under the columns.
    EXPECT_EQ(window->Combo1->x(), window->TDBGrid2->columnWidth(0));
}

TEST_F(ItemTab, RowChangeShowsTheItemItsKindAndItsFirstPlacement) {
    fixture.items({{.name = QStringLiteral("备注"), .order = 1},
                   {.name = QStringLiteral("金额"),
                    .type = QStringLiteral("数字"),
                    .automatic = true,
                    .dflt = QStringLiteral("[单价]*2"),
                    .order = 2}});
    // A placement with values that need rounding: 12.34 and 15.06.
    fixture.box({.item = QStringLiteral("金额"), .page = 3, .x = 12.34, .y = 5, .x1 = 40, .y1 = 15.06});
    open();
    // Right after opening the page box is empty.
    EXPECT_EQ(window->txtC[kPlacementPageBox]->text(), QString());
    select(QStringLiteral("金额"));
    EXPECT_EQ(window->Text2_0->text(), QStringLiteral("金额"));
    EXPECT_EQ(window->Combo1->currentText(), QStringLiteral("数字"));
    EXPECT_EQ(window->Combo2->currentText(), QStringLiteral("自动"));
    EXPECT_EQ(window->Text2_1->toPlainText(), QStringLiteral("[单价]*2"));
    EXPECT_TRUE(window->chkC->isChecked());
    QStringList shown;
    for (QLineEdit* box : window->txtC)
        shown << box->text();
    // Coordinates are shown with one decimal, in the box order X, X1, Y, Y1, Page: 12.34 becomes
    // "12.3" and 15.06 becomes "15.1". The page is shown as a whole number.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("12.3"), QStringLiteral("40.0"), QStringLiteral("5.0"),
                                  QStringLiteral("15.1"), QStringLiteral("3")}));
    // An item without placement keeps the page shown last.
    select(QStringLiteral("备注"));
    EXPECT_EQ(window->Combo2->currentText(), QStringLiteral("手工"));
    EXPECT_FALSE(window->chkC->isChecked());
    shown.clear();
    for (QLineEdit* box : window->txtC)
        shown << box->text();
    // With no placement, the four coordinate boxes are emptied, but the page box keeps "3" from
    // the previous item.
    EXPECT_EQ(shown, (QStringList{QString(), QString(), QString(), QString(), QStringLiteral("3")}));
}

TEST_F(ItemTab, StripIsUsableOnlyWhileAnItemIsEdited) {
    items({{"甲", 1}});
    open();
    // One digit per widget, in this order: the strip, 坐标, the first coordinate box, the grid, move
    // up, move down. The digit is 1 when the widget is enabled.
    const auto state = [this] {
        QString s;
        for (QWidget* w :
             std::initializer_list<QWidget*>{window->PPP, window->chkC, window->txtC[0], window->TDBGrid2,
                                             window->cmdMove[0], window->cmdMove[1]})
            s += w->isEnabled() ? u'1' : u'0';
        return s;
    };
    EXPECT_EQ(state(), QStringLiteral("000111"));
    edit();
    // While editing, the strip and 坐标 are enabled, and the grid and moves are disabled. The
    // coordinate boxes wait for the tick.
    EXPECT_EQ(state(), QStringLiteral("110000"));
    window->chkC->setChecked(true);
    EXPECT_EQ(state(), QStringLiteral("111000"));
    press(1); // 取  消
    EXPECT_EQ(state(), QStringLiteral("000111"));
    add();
    EXPECT_EQ(state(), QStringLiteral("110000"));
}

TEST_F(ItemTab, PictureChooserFollowsTheTypeAndNamesThePictureFromTheTemplateFolder) {
    items({{"甲", 1}});
    // The template's folder, with a 图 subfolder holding an empty 票.jpg.
    const QString templateFolder = QFileInfo(fixture.path()).absolutePath();
    QDir(templateFolder).mkpath(QStringLiteral("图"));
    const QString inside = templateFolder + QStringLiteral("/图/票.jpg");
    QFile(inside).open(QIODevice::WriteOnly);
    QList<FileDialogRequest> asked;
    // The dialog answers in turn with the existing picture, a cancel (empty), and a file that does
    // not exist.
    QStringList answers = {inside, QString(), templateFolder + QStringLiteral("/没有.jpg")};
    const FileDialogHandler previous = Set_File_Dialog_Handler([&](const FileDialogRequest& r) {
        asked << r;
        return answers.takeFirst();
    });
    open();
    edit();
    // isEnabledTo checks the chooser relative to the strip, so the strip's own state does not
    // count.
    EXPECT_FALSE(window->Command1->isEnabledTo(window->PPP));
    window->Combo1->setCurrentIndex(window->Combo1->findText(QStringLiteral("图片")));
    EXPECT_TRUE(window->Command1->isEnabledTo(window->PPP));
    window->Command1->click();
    // A picture under the template's folder is written relative to it, with backslashes.
    EXPECT_EQ(window->Text2_1->toPlainText(), QStringLiteral("File.Path\\图\\票.jpg"));
    // Cancelled, or a file that is not there: the default stays.
    window->Command1->click();
    window->Command1->click();
    EXPECT_EQ(window->Text2_1->toPlainText(), QStringLiteral("File.Path\\图\\票.jpg"));
    // The dialog was opened for all three clicks, each as an Open dialog titled 打开 with the
    // picture filter.
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0].title, QStringLiteral("打开"));
    EXPECT_EQ(asked[0].filter, Picture_File_Filter());
    EXPECT_EQ(asked[0].mode, FileDialogRequest::Mode::Open);
    window->Combo1->setCurrentIndex(window->Combo1->findText(QStringLiteral("文本")));
    EXPECT_FALSE(window->Command1->isEnabledTo(window->PPP));
    Set_File_Dialog_Handler(previous);
}

// Only paths inside the template's own folder (/票据 for /票据/发票.ftd) are rewritten. /票据二 shares the
// prefix but is a different folder, and /其它/票据 only contains the name.
TEST(PictureDefault, NamesPicturesBelowTheTemplateFolderFromItsMacro) {
    struct Case {
        const char* picture;
        const char* expected;
    };
    const Case cases[] = {
        {"/票据/图/a.jpg", "File.Path\\图\\a.jpg"},
        {"/票据/a.jpg", "File.Path\\a.jpg"},
        {"/其它/a.jpg", "/其它/a.jpg"},
        {"/票据二/a.jpg", "/票据二/a.jpg"},
        {"/其它/票据/a.jpg", "/其它/票据/a.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Picture_Default_Text(QString::fromUtf8(c.picture), QStringLiteral("/票据/发票.ftd")),
                  QString::fromUtf8(c.expected))
            << c.picture;
}

TEST(TargetOrder, IsASixteenBitNumber) {
    // The limits are those of qint16: 32767 and -32768 are kept, and one step beyond either end
    // gives nullopt.
    EXPECT_EQ(Target_Order(1), std::optional<qint16>(1));
    EXPECT_EQ(Target_Order(32767), std::optional<qint16>(32767));
    EXPECT_EQ(Target_Order(32768), std::nullopt);
    EXPECT_EQ(Target_Order(-32768), std::optional<qint16>(-32768));
    EXPECT_EQ(Target_Order(-32769), std::nullopt);
}

// The cancelled edit on 甲 leaves the target at 1. Adding after 乙 would need 32768, which
// Target_Order refuses, so 1 is kept. 新 takes 1 and raises 甲 to 2 and 乙 to 32768.
TEST_F(ItemTab, AnItemNumberedBeyondTheTargetKeepsThePreviousTarget) {
    items({{"甲", 1}, {"乙", 32767}});
    open();
    select(QStringLiteral("甲"));
    edit();
    press(1); // 取  消: the target is now 1
    select(QStringLiteral("乙"));
    add();
    typeName(QStringLiteral("新"));
    save();
    EXPECT_EQ(stored(), list({{"新", 1}, {"甲", 2}, {"乙", 32768}}));
}

TEST_F(ItemTab, LibraryChoiceFillsTheFieldList) {
    // Opens the settings database and adds two libraries: 客户, with the fields 名称 and 电话, and 空库,
    // with none.
    App().SettingsDB = std::shared_ptr<Database>(Database::open(App().SettingsDBFile));
    Database& settings = *App().SettingsDB;
    settings.execute(QStringLiteral("insert into Datum (Datum) values ('客户')"));
    settings.execute(QStringLiteral("insert into Datum (Datum) values ('空库')"));
    const qint64 id = settings.scalar(QStringLiteral("select id from Datum where Datum='客户'")).toLong();
    for (const char* field : {"名称", "电话"})
        settings.execute(QStringLiteral("insert into DatumFields (DatumID, FieldName) values (?, ?)"),
                         {Variant(id), QString::fromUtf8(field)});
    items({{"甲", 1}});
    open();
    edit();
    // setCurrentIndex does not emit activated, so choose() emits it by hand, as a user's choice
    // would.
    const auto choose = [this](const QString& library) {
        window->Combo3->setCurrentIndex(window->Combo3->findText(library));
        emit window->Combo3->activated(window->Combo3->currentIndex());
    };
    const auto fields = [this] {
        QStringList out;
        for (int i = 0; i < window->Combo4->count(); ++i)
            out << window->Combo4->itemText(i);
        return out;
    };
    choose(QStringLiteral("客户"));
    // The field list always starts with an empty entry, followed by the library's fields.
    EXPECT_EQ(fields(), (QStringList{QString(), QStringLiteral("名称"), QStringLiteral("电话")}));
    window->Combo4->setCurrentIndex(2);
    // Switching to a library with no fields leaves only the empty entry, and the earlier field
    // choice is gone.
    choose(QStringLiteral("空库"));
    EXPECT_EQ(fields(), QStringList{QString()});
    EXPECT_EQ(window->Combo4->currentText(), QString());
    choose(QStringLiteral("客户"));
    window->Combo4->setCurrentIndex(1);
    save();
    // The SQL joins the library and field with '.', so a single value shows both.
    EXPECT_EQ(fixture.scalar(QStringLiteral("select Datum & '.' & DatumField from Item")).toText(),
              QStringLiteral("客户.名称"));
    // The window is closed before the settings database is released.
    window.reset();
    App().SettingsDB.reset();
}

// What is typed into 页码 goes to the layout as it stands, or not at all:
// anything but a whole number from 0 to 32767 is refused with the designer's
// message for a page, the item stays in editing and nothing is stored. Typed
// again, the same save places the item on the page typed.
TEST_F(ItemTab, APageThatIsNoPageNumberIsRefusedOnTheSave) {
    items({{"甲", 1}});
    open();
    select(QStringLiteral("甲"));
    add();
    typeName(QStringLiteral("新"));
    window->chkC->setChecked(true);
    // Fills every box before the page with 10, 20, and so on, so that only the page is at fault.
    for (int i = 0; i < kPlacementPageBox; ++i)
        window->txtC[size_t(i)]->setText(QString::number(10 * (i + 1)));
    QLineEdit* page = window->txtC[kPlacementPageBox];
    const qint64 placements = count(QStringLiteral("select count(*) from Coordinate"));
    // These are, in order: negative, a fraction, a fraction below 1, a full-width point, one past
    // the limit, and two larger numbers.
    for (const char* refused : {"-5", "1.5", "0.4", "1。5", "32768", "40000", "99999999999"}) {
        SCOPED_TRACE(refused);
        page->clear();
        page->setFocus();
        type(page, QString::fromUtf8(refused));
        save();
        ASSERT_EQ(messages.shown.size(), 1);
        EXPECT_EQ(messages.shown[0].text, QStringLiteral("页码必须是 0 到 32767 之间的整数"));
        EXPECT_EQ(messages.shown[0].title, QStringLiteral("页码"));
        EXPECT_EQ(messages.shown[0].style, vbOKOnly | vbExclamation);
        // Clears the recorded boxes, so each attempt must show exactly one.
        messages.shown.clear();
        EXPECT_TRUE(editing());
        // A refused page leaves the focus in the page box.
        EXPECT_EQ(QApplication::focusWidget(), page);
        EXPECT_EQ(stored(), list({{"甲", 1}}));
        EXPECT_EQ(count(QStringLiteral("select count(*) from Coordinate")), placements);
    }
    // 32767, the highest accepted page, is stored as typed.
    page->clear();
    type(page, QStringLiteral("32767"));
    save();
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_FALSE(editing());
    EXPECT_EQ(count(QStringLiteral("select Page from Coordinate where Item=?"), {QStringLiteral("新")}),
              32767);
}

TEST_F(ItemTab, KeyRulesOfTheNameAndTheCoordinateBoxes) {
    items({{"甲", 1}});
    open();
    add();
    window->Text2_0->clear();
    // The key rule drops _, blanks, quotes and brackets, and keeps letters, digits, Chinese text
    // and parentheses. So "a_b c'[1]\"金额(2)" becomes "abc1金额(2)".
    type(window->Text2_0, QStringLiteral("a_b c'[1]\"金额(2)"));
    EXPECT_EQ(window->Text2_0->text(), QStringLiteral("abc1金额(2)"));
    window->chkC->setChecked(true);
    QLineEdit* left = window->txtC[0];
    QLineEdit* page = window->txtC[kPlacementPageBox];
    left->setFocus();
    // A coordinate box turns the full-width 。 into '.' and drops letters and '-', so "12。5x-"
    // becomes "12.5".
    type(left, QStringLiteral("12。5x-"));
    EXPECT_EQ(left->text(), QStringLiteral("12.5"));
    // The page keeps its sign and point, to be refused as a whole on the
    // save (ItemTab.APageThatIsNoPageNumberIsRefusedOnTheSave).
    type(page, QStringLiteral("-3.4。a"));
    // The page box keeps '-' and '.', turns 。 into '.', and drops the letter.
    EXPECT_EQ(page->text(), QStringLiteral("-3.4."));
    // Tab and Delete do what they always do.
    QTest::keyClick(left, Qt::Key_Home);
    QTest::keyClick(left, Qt::Key_Delete);
    EXPECT_EQ(left->text(), QStringLiteral("2.5"));
    window->Text2_0->setFocus();
    QTest::keyClick(window->Text2_0, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->Combo1);
    left->setFocus();
    // Enter goes 左, 右, 上, 下, 页码 and back to 左.
    QStringList order;
    QWidget* at = left;
    // Each Return moves the focus on from where it is, and the widget reached is recorded by its
    // object name.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(at, Qt::Key_Return);
        at = QApplication::focusWidget();
        order << at->objectName();
    }
    EXPECT_EQ(order,
              (QStringList{QStringLiteral("txtC_1"), QStringLiteral("txtC_2"), QStringLiteral("txtC_3"),
                           QStringLiteral("txtC_4"), QStringLiteral("txtC_0")}));
}

} // namespace
