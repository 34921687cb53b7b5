// The overlay value editor as a clerk uses it: it lies over the value cell
// of the current row, Up, Down and Enter check the text and move, leaving it
// after typing stamps the document, and a double click on a picture row
// chooses the picture.

#include "template_window/frmDocument.h"

#include "core/AppState.h"
#include "core/GridStyle.h"
#include "platform/base/Units.h"
#include "platform/db/Database.h"
#include "platform/dialogs/FileDialog.h"
#include "platform/dialogs/MessageBox.h"
#include "support/EditorEvents.h"
#include "support/OtherConnection.h"
#include "template_window/DataControl.h"
#include "template_window/DocumentFilling.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>

#include <functional>
#include <ostream>

using namespace jh;
using namespace jh::test;

namespace {

const auto kNumberQuestion = QStringLiteral("无效的数字格式");

bool Wait_Until(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i)
        QTest::qWait(5);
    Settle_Events();
    return done();
}

class Overlay : public DocumentFilling {
protected:
    QLineEdit& overlay() const { return *window->Text3; }
    // The user clicks the row's value cell: the overlay comes over it.
    void enterRow(int row) {
        grid().setFocus();
        // A click on the row already current lands on the cell, not on a
        // row change: come from the neighbouring row.
        if (window->model1->currentRow() == row) grid().setCurrentIndex(valueCell(row == 0 ? 1 : row - 1));
        grid().setCurrentIndex(valueCell(row));
        Settle_Events();
    }
    void typeOver(const QString& text) {
        overlay().selectAll();
        // Characters outside ASCII come as an input method gives them.
        for (const QChar ch : text) {
            if (ch.unicode() < 128) {
                QTest::keyClick(&overlay(), char(ch.unicode()));
                continue;
            }
            QInputMethodEvent commit;
            commit.setCommitString(QString(ch));
            QApplication::sendEvent(&overlay(), &commit);
        }
    }
    void clearEditMan() { fixture->execute(QStringLiteral("update TaoDa set EditMan=Null where id=?"), {doc}); }
};

TEST_F(Overlay, LiesOverTheValueCellOfTheCurrentRowWithTheFocusAndItsTextSelected) {
    open();
    const GridLook look = Grid_Look(Grid_Scheme_Chosen());
    // Rows counted from the top of the view: the top row takes the odd-row
    // style, the next the even-row one.
    const QColor styles[] = {*look.oddRowBack, *look.evenRowBack, *look.oddRowBack};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        enterRow(row);
        ASSERT_TRUE(overlay().isVisible());
        QRect cell = grid().visualRect(valueCell(row));
        cell.moveTopLeft(grid().viewport()->mapTo(window->Frame3[1], cell.topLeft()));
        const int free = Twips_To_Pixels(240, window->logicalDpiX());
        EXPECT_EQ(overlay().geometry(), QRect(cell.topLeft(), QSize(cell.width() - free, cell.height())));
        EXPECT_EQ(overlay().palette().color(QPalette::Base), styles[row]);
        EXPECT_EQ(QApplication::focusWidget(), &overlay());
        EXPECT_EQ(overlay().text(), valueCell(row).data().toString());
        EXPECT_EQ(overlay().selectedText(), overlay().text());
    }
    // The colour goes by the place in view, not by the row's number.
    EXPECT_EQ(Overlay_Back_Colour(look, 4), *look.oddRowBack);
    EXPECT_EQ(Overlay_Back_Colour(look, 5), *look.evenRowBack);
}

// Right after the template opens, before any row is clicked, the overlay
// already lies over the first row's value cell, not over the header.
TEST_F(Overlay, LiesOverTheCellRightAfterTheTemplateOpens) {
    open();
    Settle_Events();
    ASSERT_EQ(window->model1->currentRow(), 0);
    ASSERT_TRUE(overlay().isVisible());
    QRect cell = grid().visualRect(valueCell(0));
    cell.moveTopLeft(grid().viewport()->mapTo(window->Frame3[1], cell.topLeft()));
    const int free = Twips_To_Pixels(240, window->logicalDpiX());
    EXPECT_EQ(overlay().geometry(), QRect(cell.topLeft(), QSize(cell.width() - free, cell.height())));
    // Below the header, whatever its height came to be once laid out.
    const QRect header(grid().horizontalHeader()->mapTo(window->Frame3[1], QPoint(0, 0)),
                       grid().horizontalHeader()->size());
    EXPECT_FALSE(overlay().geometry().intersects(header));
}

TEST_F(Overlay, HiddenWithoutRowsAndWhileTheWindowIsResized) {
    fixture->document(QStringLiteral("三")); // without manual items
    open();
    enterRow(0);
    ASSERT_TRUE(overlay().isVisible());
    window->resize(window->size() + QSize(10, 10));
    Settle_Events();
    EXPECT_FALSE(overlay().isVisible());
    enterRow(1);
    EXPECT_TRUE(overlay().isVisible());
    // A document without manual items: no row to lie over.
    window->TDBGrid4->setCurrentIndex(window->model4->index(2, 0));
    Settle_Events();
    EXPECT_EQ(window->model1->rowCount(), 0);
    EXPECT_FALSE(overlay().isVisible());
}

// Scrolling moves the cell: the overlay follows it, and hides (handing the
// focus to the grid) while the current row is out of view.
TEST_F(Overlay, FollowsTheCellWhenTheGridScrolls) {
    open();
    // Room for one row.
    grid().resize(grid().width(),
                  grid().horizontalHeader()->height() + grid().rowHeight(0) + 2 * grid().frameWidth());
    enterRow(2);
    QScrollBar& scroll = *grid().verticalScrollBar();
    ASSERT_GT(scroll.maximum(), 0) << "the grid shows every row";
    ASSERT_TRUE(overlay().isVisible());
    scroll.setValue(0);
    Settle_Events();
    EXPECT_FALSE(overlay().isVisible());
    EXPECT_EQ(QApplication::focusWidget(), &grid());
    scroll.setValue(scroll.maximum());
    Settle_Events();
    ASSERT_TRUE(overlay().isVisible());
    const QRect cell = grid().visualRect(valueCell(2));
    EXPECT_EQ(overlay().pos(), grid().viewport()->mapTo(window->Frame3[1], cell.topLeft()));
}

// A document list moved from the keyboard keeps its focus: the overlay is
// placed on the new document's rows without taking it.
TEST_F(Overlay, MovingThroughDocumentsLeavesTheFocusInTheList) {
    open();
    QTableView& list = *window->TDBGrid4;
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_Down);
    Settle_Events();
    ASSERT_EQ(window->Data5->recordset()->value(QStringLiteral("id")).toLong(), other);
    EXPECT_EQ(QApplication::focusWidget(), &list);
    EXPECT_EQ(overlay().text(), QStringLiteral("9"));
}

// ---------------------------------------------------------------------------
// Up, Down and Enter

struct KeyCase {
    const char* name;
    int row;            // the row entered
    const char* typed;  // nullptr: nothing typed
    Qt::Key key;
    int answer;         // to the type question, when it comes
    bool asked;
    int rowAfter;
    const char* stored; // the entered row's value afterwards
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class OverlayKeys : public Overlay, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(OverlayKeys, CheckStoreAndMove) {
    const KeyCase c = GetParam();
    // A stored value that fails its type is questioned each time.
    fixture->execute(QStringLiteral("update td_Item set Content='abc' where TheName='数量'"));
    open();
    messages.answers = {c.answer};
    enterRow(c.row);
    const QString items[] = {QStringLiteral("金额"), QStringLiteral("备注"), QStringLiteral("数量")};
    const QString before = stored(doc, items[c.row]);
    if (c.typed) typeOver(QString::fromUtf8(c.typed));
    QTest::keyClick(&overlay(), c.key);
    Settle_Events();

    EXPECT_EQ(messages.texts(), c.asked ? QStringList{kNumberQuestion} : QStringList{});
    EXPECT_EQ(window->model1->currentRow(), c.rowAfter);
    EXPECT_EQ(stored(doc, items[c.row]), c.stored ? QString::fromUtf8(c.stored) : before);
    // Enter types nothing, and the overlay is on the row now current with its
    // text selected; after a refusal, the row's value as it was entered.
    EXPECT_EQ(overlay().text(), valueCell(c.rowAfter).data().toString());
    EXPECT_EQ(overlay().selectedText(), overlay().text());
    EXPECT_EQ(QApplication::focusWidget(), &overlay());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OverlayKeys,
    ::testing::Values(KeyCase{"EnterInTheMiddleMovesDown", 1, "新", Qt::Key_Return, 0, false, 2, "新"},
                      KeyCase{"DownMovesDown", 0, "25", Qt::Key_Down, 0, false, 1, "25"},
                      KeyCase{"UpMovesUp", 1, "c", Qt::Key_Up, 0, false, 0, "c"},
                      KeyCase{"UpOnTheFirstRowStays", 0, "7", Qt::Key_Up, 0, false, 0, "7"},
                      KeyCase{"BadNumberAnsweredNoStays", 0, "12a", Qt::Key_Down, vbNo, true, 0, nullptr},
                      KeyCase{"BadNumberAnsweredYesMoves", 0, "12a", Qt::Key_Return, vbYes, true, 1, "12a"},
                      KeyCase{"ItemReferenceIsNotQuestioned", 0, "[数量]*2", Qt::Key_Down, 0, false, 1,
                              "[数量]*2"},
                      KeyCase{"FunctionIsNotQuestioned", 0, "{Now()}", Qt::Key_Down, 0, false, 1, "{Now()}"},
                      KeyCase{"StoredBadValueIsQuestionedUntyped", 2, nullptr, Qt::Key_Up, vbNo, true, 2,
                              nullptr},
                      KeyCase{"EnterOnTheLastRowStays", 2, "8", Qt::Key_Enter, 0, false, 2, "8"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Leaving the overlay

TEST_F(Overlay, LeavingAfterAnyKeyStampsTheDocumentUntilAnotherDocumentIsChosen) {
    open();
    // Entering and leaving without a key stamps nothing.
    enterRow(0);
    window->Text4->setFocus();
    Settle_Events();
    EXPECT_EQ(editMan(doc), QString());

    // A key that changes nothing counts as typing.
    enterRow(1);
    QTest::keyClick(&overlay(), Qt::Key_Left);
    window->Text4->setFocus();
    Settle_Events();
    EXPECT_EQ(editMan(doc), QStringLiteral("SYSTEM"));
    EXPECT_EQ(stored(doc, QStringLiteral("备注")), QStringLiteral("b"));

    // Every later leaving on rows of the same document stamps it again.
    clearEditMan();
    enterRow(2);
    window->Text4->setFocus();
    Settle_Events();
    EXPECT_EQ(editMan(doc), QStringLiteral("SYSTEM"));

    // Another document starts clean.
    window->TDBGrid4->setCurrentIndex(window->model4->index(1, 0));
    Settle_Events();
    EXPECT_FALSE(window->ContentEdited);
    fixture->execute(QStringLiteral("update TaoDa set EditMan=Null"));
    enterRow(0);
    window->Text4->setFocus();
    Settle_Events();
    EXPECT_EQ(editMan(other), QString());
}

// Another program writes to the template when the overlay is left: the
// stamp waits for it a moment and is told as a file in use, once; the
// window stays open (no upgrade: the file is not old). Let go, the next
// leaving stamps.
TEST_F(Overlay, AStampTheFileIsHeldForIsToldAndTheWindowStays) {
    const int previousTimeout = Set_Busy_Timeout(100);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    open();
    enterRow(1);
    QTest::keyClick(&overlay(), Qt::Key_Left);
    {
        OtherConnection other(path, OtherConnection::Hold::Immediate);
        window->Text4->setFocus();
        Settle_Events();
    }
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("文件正被其它程序使用，请稍后再试")});
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(editMan(doc), QString());
    messages.shown.clear();

    enterRow(2);
    window->Text4->setFocus();
    Settle_Events();
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(editMan(doc), QStringLiteral("SYSTEM"));
}

TEST_F(Overlay, TextLeftByClickingAnotherRowIsStoredWithoutAQuestion) {
    open();
    enterRow(0);
    typeOver(QStringLiteral("12a"));
    QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, grid().visualRect(valueCell(2)).center());
    ASSERT_TRUE(Wait_Until([&] { return window->model1->currentRow() == 2; }));
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_EQ(stored(doc, QStringLiteral("金额")), QStringLiteral("12a"));
    EXPECT_EQ(editMan(doc), QStringLiteral("SYSTEM"));
    EXPECT_EQ(overlay().text(), QStringLiteral("3"));
}

// What was typed is what prints and what stays when the window closes.
TEST_F(Overlay, TypedTextIsStoredWhenTheWindowCloses) {
    open();
    enterRow(1);
    typeOver(QStringLiteral("收妥"));
    window->close();
    EXPECT_EQ(stored(doc, QStringLiteral("备注")), QStringLiteral("收妥"));
}

TEST_F(Overlay, WithoutTheEditRightKeysAreDiscardedAndNothingIsStamped) {
    {
        std::unique_ptr<Database> settings = Database::open(App().SettingsDBFile);
        settings->execute(QStringLiteral("insert into UserOrder (Operator, Run, Design, [Edit], Print, Find) "
                                         "values ('王五', False, False, False, True, True)"));
    }
    App().CurOperator = QStringLiteral("王五");
    open();
    enterRow(1);
    typeOver(QStringLiteral("x"));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("你无权使用该功能")});
    EXPECT_EQ(overlay().text(), QStringLiteral("b"));
    QTest::keyClick(&overlay(), Qt::Key_Right);
    window->Text4->setFocus();
    Settle_Events();
    EXPECT_EQ(stored(doc, QStringLiteral("备注")), QStringLiteral("b"));
    EXPECT_EQ(editMan(doc), QString());
}

// ---------------------------------------------------------------------------
// The picture chooser

TEST_F(Overlay, DoubleClickChoosesThePictureOfAPictureRowOnly) {
    fixture->item(ItemDef{.name = QStringLiteral("印章"), .type = QStringLiteral("图片")});
    fixture->value(doc, QStringLiteral("印章"), Variant(QStringLiteral("")));
    fixture->execute(QStringLiteral("update td_Item set DataType='图片' where TheName='印章'"));
    const QString inside = QFileInfo(path).absolutePath() + QStringLiteral("/章/红.bmp");
    QDir().mkpath(QFileInfo(inside).absolutePath());
    QFile(inside).open(QIODevice::WriteOnly);
    QStringList answers = {QString(), inside};
    int asked = 0;
    const FileDialogHandler previous = Set_File_Dialog_Handler([&](const FileDialogRequest& request) {
        ++asked;
        EXPECT_EQ(request.title, QStringLiteral("打开"));
        return answers.takeFirst();
    });
    open();
    int pictureRow = -1;
    for (int r = 0; r < window->model1->rowCount(); ++r)
        if (window->model1->index(r, 1).data().toString() == QStringLiteral("印章")) pictureRow = r;
    ASSERT_GE(pictureRow, 0);

    enterRow(1); // 文本: a double click selects a word, as in any line
    QTest::mouseDClick(&overlay(), Qt::LeftButton);
    EXPECT_EQ(asked, 0);

    enterRow(pictureRow);
    QTest::mouseDClick(&overlay(), Qt::LeftButton); // cancelled
    Settle_Events();
    EXPECT_EQ(stored(doc, QStringLiteral("印章")), QString());
    QTest::mouseDClick(&overlay(), Qt::LeftButton);
    ASSERT_TRUE(Wait_Until([&] { return !stored(doc, QStringLiteral("印章")).isEmpty(); }));
    Set_File_Dialog_Handler(previous);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(stored(doc, QStringLiteral("印章")).startsWith(QStringLiteral("File.Path\\")))
        << stored(doc, QStringLiteral("印章")).toStdString();
    EXPECT_EQ(overlay().text(), stored(doc, QStringLiteral("印章")));
}

} // namespace
