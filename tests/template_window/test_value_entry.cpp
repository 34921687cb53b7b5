// Filling in a document as a user does it: typing into the value grid's
// cells and into the content view and leaving them by every way there is,
// with the questions answered from real modal dialogs.

#include "template_window/frmDocument.h"

#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/widgets/RecordsetModel.h"
#include "support/EditorEvents.h"
#include "template_window/DataControl.h"
#include "template_window/DocumentFilling.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTimer>

#include <functional>
#include <ostream>

using namespace jh;
using namespace jh::test;

namespace {

const auto kNumberQuestion = QStringLiteral("无效的数字格式");
// A file another program holds is told in the one wording of every action.
const auto kLockedText = QStringLiteral("文件正被其它程序使用，请稍后再试");

// Lets queued work run until `done` holds; the bound only keeps a broken
// program from hanging the test.
bool Wait_Until(const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i)
        QTest::qWait(10);
    for (int i = 0; i < 3; ++i)
        test::Settle_Events();
    return done();
}

// Answers the program's message boxes as a user at a real one does: each box
// is a modal dialog with an event loop of its own that has the focus while it
// is up; the message log behind it records and answers. Notes whether a cell
// editor of the grid was still open when a box came.
class ModalAnswers {
public:
    explicit ModalAnswers(QAbstractItemView& grid) : grid_(grid) {
        behind_ = Set_Msg_Box_Handler([this](const MsgBoxRequest& request) {
            for (const QLineEdit* editor : grid_.viewport()->findChildren<QLineEdit*>())
                if (editor->isVisible()) askedWithEditorOpen = true;
            QDialog box(QApplication::activeWindow());
            box.setModal(true);
            // A user takes a while to answer: meanwhile the dialog's loop runs
            // whatever was posted, deferred deletions included.
            QTimer::singleShot(30, &box, &QDialog::accept);
            box.exec();
            return behind_(request);
        });
    }
    ~ModalAnswers() { Set_Msg_Box_Handler(behind_); }
    ModalAnswers(const ModalAnswers&) = delete;
    ModalAnswers& operator=(const ModalAnswers&) = delete;

    bool askedWithEditorOpen = false;

private:
    QAbstractItemView& grid_;
    MsgBoxHandler behind_;
};

// ---------------------------------------------------------------------------
// Leaving an edited cell

enum class Way { Enter, Tab, Down, ClickRow, ClickDocument, Close };
enum class Outcome { Yes, No, StoreFails };

struct Ending {
    Way way;
    Outcome outcome;
};

void PrintTo(const Ending& e, std::ostream* os) {
    const char* ways[] = {"Enter", "Tab", "Down", "ClickRow", "ClickDocument", "Close"};
    const char* outcomes[] = {"Yes", "No", "StoreFails"};
    *os << ways[int(e.way)] << '/' << outcomes[int(e.outcome)];
}

class ValueEntry : public DocumentFilling, public ::testing::WithParamInterface<Ending> {};

// "12a" in a number cell asks, "12" with another program writing fails to
// store; the question or the error comes once the editor is gone, and the
// way the cell was left is carried out only when the value was stored.
TEST_P(ValueEntry, QuestionComesAfterTheEditorIsGoneAndTheMoveWaitsForTheAnswer) {
    const Ending ending = GetParam();
    const int previousTimeout = Set_Busy_Timeout(100);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    open();
    ModalAnswers modal(grid());
    messages.answers = {ending.outcome == Outcome::No ? int(vbNo) : int(vbYes)};
    const bool stores = ending.outcome == Outcome::Yes;
    const QString typed =
        ending.outcome == Outcome::StoreFails ? QStringLiteral("12") : QStringLiteral("12a");

    // What the file held for the edited row when the grid left it.
    std::optional<QString> storedWhenLeft;
    QObject::connect(window->model1, &RecordsetModel::currentRowChanged, window.get(), [&](int row) {
        if (row > 0 && !storedWhenLeft) storedWhenLeft = stored(doc, QStringLiteral("金额"));
    });

    QLineEdit* editor = typeIntoCell(0, typed);
    ASSERT_NE(editor, nullptr);
    std::optional<OtherWriter> writer;
    if (ending.outcome == Outcome::StoreFails) {
        writer.emplace(path);
        ASSERT_TRUE(writer->locked);
    }
    switch (ending.way) {
    case Way::Enter:
        QTest::keyClick(editor, Qt::Key_Return);
        break;
    case Way::Tab:
        QTest::keyClick(editor, Qt::Key_Tab);
        break;
    case Way::Down:
        QTest::keyClick(editor, Qt::Key_Down);
        break;
    case Way::ClickRow:
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, grid().visualRect(valueCell(2)).center());
        break;
    case Way::ClickDocument: {
        QTableView& list = *window->TDBGrid4;
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          list.visualRect(window->model4->index(1, 0)).center());
        break;
    }
    case Way::Close:
        window->close();
        break;
    }
    ASSERT_TRUE(Wait_Until([&] { return !messages.shown.isEmpty(); }));
    writer.reset();

    EXPECT_FALSE(modal.askedWithEditorOpen);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, ending.outcome == Outcome::StoreFails ? kLockedText : kNumberQuestion);
    EXPECT_EQ(stored(doc, QStringLiteral("金额")), stores ? typed : QStringLiteral("1"));
    EXPECT_EQ(editMan(doc), stores ? QStringLiteral("SYSTEM") : QString());

    if (ending.way == Way::Close) {
        EXPECT_FALSE(window->isVisible());
        return;
    }
    ASSERT_TRUE(window->isVisible());
    EXPECT_FALSE(editorOpen());
    if (ending.way == Way::ClickDocument) {
        // The list moves whatever became of the value.
        EXPECT_EQ(window->Data5->recordset()->value(QStringLiteral("id")).toLong(), other);
        EXPECT_EQ(window->Text4->toPlainText(), QStringLiteral("9"));
        return;
    }
    const int row = !stores ? 0 : ending.way == Way::ClickRow ? 2 : 1;
    EXPECT_EQ(grid().currentIndex().row(), row);
    EXPECT_EQ(grid().currentIndex().column(), ValueModel::kValueColumn);
    EXPECT_EQ(window->model1->currentRow(), row);
    // A stored cell hands its text and the focus to the overlay editor on the
    // row now current; a refused one leaves the focus in the grid.
    EXPECT_EQ(window->focusWidget(), stores ? static_cast<QWidget*>(window->Text3) : &grid());
    // The cell shows what its row holds: the new text, or the previous value.
    EXPECT_EQ(valueCell(0).data().toString(), stores ? typed : QStringLiteral("1"));
    EXPECT_EQ(window->Text4->toPlainText(), valueCell(row).data().toString());
    if (stores) {
        ASSERT_TRUE(storedWhenLeft.has_value());
        EXPECT_EQ(*storedWhenLeft, typed); // stored first, then the row changed
    }
}

std::vector<Ending> All_Endings() {
    std::vector<Ending> all;
    for (Way way : {Way::Enter, Way::Tab, Way::Down, Way::ClickRow, Way::ClickDocument, Way::Close})
        for (Outcome outcome : {Outcome::Yes, Outcome::No, Outcome::StoreFails})
            all.push_back({way, outcome});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Ways, ValueEntry, ::testing::ValuesIn(All_Endings()));

TEST_F(DocumentFilling, ValueLeftAsItWasIsNeitherCheckedNorStamped) {
    fixture->execute(QStringLiteral("update td_Item set Content='abc' where TheName='金额'"));
    open();
    ModalAnswers modal(grid());
    QLineEdit* editor = typeIntoCell(0, QStringLiteral("abc"));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    Wait_Until([&] { return window->model1->currentRow() == 1; });
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(window->model1->currentRow(), 1);
    EXPECT_EQ(editMan(doc), QString());
}

// ---------------------------------------------------------------------------
// The content view under the grid

TEST_F(DocumentFilling, ContentViewFollowsTheCurrentRowAlsoAfterEnterOnTheLastRow) {
    open();
    EXPECT_EQ(window->Text4->toPlainText(), QStringLiteral("1"));
    EXPECT_FALSE(window->Text4->isReadOnly());
    grid().setCurrentIndex(valueCell(1));
    EXPECT_EQ(window->Text4->toPlainText(), QStringLiteral("b"));

    QLineEdit* editor = typeIntoCell(2, QStringLiteral("7"));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    Wait_Until([&] { return stored(doc, QStringLiteral("数量")) == QStringLiteral("7"); });
    EXPECT_EQ(stored(doc, QStringLiteral("数量")), QStringLiteral("7"));
    EXPECT_EQ(window->model1->currentRow(), 2); // Enter on the last row stays there
    EXPECT_EQ(window->Text4->toPlainText(), QStringLiteral("7"));
}

struct ContentCase {
    int answer;
    bool stored;
};

class ContentView : public DocumentFilling, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(ContentView, TypedTextIsCheckedAndStoredWhenTheViewIsLeft) {
    const ContentCase c = GetParam();
    open();
    ModalAnswers modal(grid());
    messages.answers = {c.answer};
    QPlainTextEdit& view = *window->Text4;
    view.setFocus();
    view.selectAll();
    QTest::keyClicks(&view, QStringLiteral("12a"));
    // Leaving the view for another row of the grid.
    QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, grid().visualRect(valueCell(1)).center());
    ASSERT_TRUE(Wait_Until([&] { return !messages.shown.isEmpty(); }));

    EXPECT_EQ(messages.texts(), QStringList{kNumberQuestion});
    EXPECT_EQ(stored(doc, QStringLiteral("金额")), c.stored ? QStringLiteral("12a") : QStringLiteral("1"));
    EXPECT_EQ(editMan(doc), c.stored ? QStringLiteral("SYSTEM") : QString());
    EXPECT_EQ(valueCell(0).data().toString(), c.stored ? QStringLiteral("12a") : QStringLiteral("1"));
    // A refused text keeps its row current, and the view shows the row again.
    const int row = c.stored ? 1 : 0;
    EXPECT_EQ(window->model1->currentRow(), row);
    EXPECT_EQ(view.toPlainText(), valueCell(row).data().toString());
}

INSTANTIATE_TEST_SUITE_P(Answers, ContentView,
                         ::testing::Values(ContentCase{vbYes, true}, ContentCase{vbNo, false}));

TEST_F(DocumentFilling, ContentViewWithoutTheEditRightKeepsTheValue) {
    {
        std::unique_ptr<Database> settings = Database::open(App().SettingsDBFile);
        settings->execute(QStringLiteral("insert into UserOrder (Operator, Run, Design, [Edit], Print, Find) "
                                         "values ('王五', False, False, False, True, True)"));
    }
    App().CurOperator = QStringLiteral("王五");
    open();
    QPlainTextEdit& view = *window->Text4;
    view.setFocus();
    view.selectAll();
    QTest::keyClicks(&view, QStringLiteral("55"));
    grid().setFocus();
    ASSERT_TRUE(Wait_Until([&] { return !messages.shown.isEmpty(); }));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("你无权使用该功能")});
    EXPECT_EQ(stored(doc, QStringLiteral("金额")), QStringLiteral("1"));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("1"));
}

} // namespace
