// The value list of a value cell as a clerk uses it, with the pointer and
// the keys: it drops down from the cell's button, takes only the value the
// user picks, and closes on Escape, on its button and on a click outside it,
// which then does what it would have done.

#include "template_window/frmDocument.h"

#include "support/EditorEvents.h"
#include "template_window/DataControl.h"
#include "template_window/DocumentFilling.h"

#include <QHeaderView>
#include <QListView>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTableView>

#include <functional>

using namespace jh;
using namespace jh::test;

namespace {

class ValueList : public DocumentFilling {
protected:
    // The value rows: 金额 (its list holds 1 and 9, the values of the two
    // documents), 备注, 数量.
    static constexpr int kAmountRow = 0;
    static constexpr int kCountRow = 2;

    void SetUp() override {
        DocumentFilling::SetUp();
        open();
        ASSERT_TRUE(window->isVisible());
        // The values of the first document, on the 金额 row.
        enterRow(kCountRow);
        enterRow(kAmountRow);
        ASSERT_EQ(window->Value_List(), (QStringList{QStringLiteral("1"), QStringLiteral("9")}));
    }
    void enterRow(int row) {
        const QRect cell = grid().visualRect(valueCell(row));
        Window_Click(grid().viewport(), cell.topLeft() + QPoint(3, cell.height() / 2));
        ASSERT_EQ(window->model1->currentRow(), row);
    }
    QRect button() const { return grid().Drop_Down_Rect(grid().currentIndex()); }
    ValueListPopup* dropDown() {
        Window_Click(grid().viewport(), button().center());
        return Open_Value_List();
    }
    QPoint documentRow(int row) const {
        QTableView& list = *window->TDBGrid4;
        return list.visualRect(list.model()->index(row, 1)).center();
    }
};

TEST_F(ValueList, DropsDownFromTheCellButtonUnderTheCell) {
    ValueListPopup* popup = dropDown();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    const QRect cell = grid().visualRect(grid().currentIndex());
    const QPoint under = grid().viewport()->mapToGlobal(cell.bottomLeft() + QPoint(0, 1));
    EXPECT_EQ(popup->geometry().top(), under.y());
    EXPECT_GE(popup->width(), cell.width());
    // At the cell's left edge, unless the screen ends before the list.
    const QRect screen = popup->screen()->availableGeometry();
    EXPECT_EQ(popup->geometry().left(), std::min(under.x(), screen.right() + 1 - popup->width()));
    EXPECT_EQ(popup->list()->model()->rowCount(), 2);
    Key_Click(Qt::Key_Escape);
}

class ValueListClosing;

struct Closing {
    const char* what;
    // Closes the open list.
    std::function<void(ValueListClosing&, ValueListPopup*)> close;
    // What the click outside did, checked afterwards; empty when nothing.
    std::function<void(ValueListClosing&)> clickDid;
};

// The closing ways share the checks: the list is gone, the stored values
// are as they were, no question came, the overlay takes the keys again
// unless the click went elsewhere, and the window goes on taking clicks.
class ValueListClosing : public ValueList, public ::testing::WithParamInterface<Closing> {
public:
    using ValueList::button;
    using ValueList::documentRow;
    using ValueList::grid;
    using ValueList::kAmountRow;
    using ValueList::window;
};

TEST_P(ValueListClosing, ClosesWithoutTakingAValue) {
    const Closing& c = GetParam();
    ValueListPopup* popup = dropDown();
    ASSERT_NE(popup, nullptr);
    c.close(*this, popup);
    Settle_Events();
    EXPECT_EQ(Open_Value_List(), nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(stored(doc, QStringLiteral("金额")), QStringLiteral("1"));
    EXPECT_EQ(stored(other, QStringLiteral("金额")), QStringLiteral("9"));
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
    if (c.clickDid) {
        c.clickDid(*this);
    } else {
        EXPECT_EQ(window->model1->currentRow(), kAmountRow);
        EXPECT_EQ(QApplication::focusWidget(), window->Text3);
    }
    // The window goes on: the next click on another row moves there, and
    // the button opens the list again.
    if (window->Data5->recordset()->AbsolutePosition() == 0) {
        enterRow(kCountRow);
        EXPECT_EQ(window->model1->currentRow(), kCountRow);
        enterRow(kAmountRow);
        ValueListPopup* again = dropDown();
        ASSERT_NE(again, nullptr);
        Key_Click(Qt::Key_Escape);
        Settle_Events();
    }
    EXPECT_EQ(Open_Value_List(), nullptr);
}

const Closing kClosings[] = {
    {"Escape", [](ValueListClosing&, ValueListPopup* popup) { Key_Click(Qt::Key_Escape); }, nullptr},
    {"its own button, which does not open it again",
     [](ValueListClosing& f, ValueListPopup*) { Window_Click(f.grid().viewport(), f.button().center()); },
     nullptr},
    {"a click on the content view, which takes the keys",
     [](ValueListClosing& f, ValueListPopup* popup) {
         QWidget* view = f.window->Text4->viewport();
         ASSERT_FALSE(popup->geometry().contains(view->mapToGlobal(QPoint(5, 5))));
         Window_Click(view, QPoint(5, 5));
     },
     [](ValueListClosing& f) {
         EXPECT_EQ(f.window->model1->currentRow(), ValueListClosing::kAmountRow);
         EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(f.window->Text4));
     }},
    {"a click on the document list, which chooses the document",
     [](ValueListClosing& f, ValueListPopup*) {
         Window_Click(f.window->TDBGrid4->viewport(), f.documentRow(1));
     },
     [](ValueListClosing& f) {
         EXPECT_EQ(f.window->Data5->recordset()->AbsolutePosition(), 1);
         EXPECT_EQ(f.window->model1->rowCount(), 1) << "the rows of the second document";
     }},
};

std::ostream& operator<<(std::ostream& os, const Closing& c) {
    return os << c.what;
}

INSTANTIATE_TEST_SUITE_P(Ways, ValueListClosing, ::testing::ValuesIn(kClosings));

TEST_F(ValueList, TakesOnlyTheEntryTheUserPicks) {
    // A press on an entry that ends outside the list picks nothing.
    ValueListPopup* popup = dropDown();
    ASSERT_NE(popup, nullptr);
    QWidget* entries = popup->list()->viewport();
    Window_Press(entries, Value_List_Entry(popup, QStringLiteral("9")));
    QTest::mouseMove(popup->windowHandle(), entries->mapTo(popup, QPoint(-20, -20)));
    Window_Release(entries, QPoint(-20, -20));
    Settle_Events();
    EXPECT_EQ(Open_Value_List(), popup);
    EXPECT_EQ(stored(doc, QStringLiteral("金额")), QStringLiteral("1"));
    Key_Click(Qt::Key_Escape);
    Settle_Events();
    // Letters do not move to an entry, and Enter with no entry gone to
    // closes the list.
    popup = dropDown();
    ASSERT_NE(popup, nullptr);
    Key_Click(Qt::Key_9);
    Key_Click(Qt::Key_Return);
    Settle_Events();
    EXPECT_EQ(Open_Value_List(), nullptr);
    EXPECT_EQ(stored(doc, QStringLiteral("金额")), QStringLiteral("1"));

    // The arrow keys go to an entry and Enter picks it.
    popup = dropDown();
    ASSERT_NE(popup, nullptr);
    Key_Click(Qt::Key_Down);
    Key_Click(Qt::Key_Down);
    Key_Click(Qt::Key_Return);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return stored(doc, QStringLiteral("金额")) == QStringLiteral("9"); }, 3000));
    Settle_Events();
    EXPECT_EQ(Open_Value_List(), nullptr);
    EXPECT_EQ(window->Text3->text(), QStringLiteral("9"));
    EXPECT_EQ(editMan(doc), QStringLiteral("SYSTEM")) << "a pick is an edit";

    // A click on an entry picks it.
    popup = dropDown();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(Pick_Value(QStringLiteral("1")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return stored(doc, QStringLiteral("金额")) == QStringLiteral("1"); }, 3000));
    Settle_Events();
    EXPECT_EQ(Open_Value_List(), nullptr);
    EXPECT_EQ(window->model1->currentRow(), kAmountRow);
    EXPECT_EQ(QApplication::focusWidget(), window->Text3);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
}

TEST_F(ValueList, WithoutTheEditingRightTheListDoesNotOpen) {
    {
        std::unique_ptr<Database> settings = Database::open(App().SettingsDBFile);
        settings->execute(QStringLiteral("insert into UserOrder (Operator, Run, Design, [Edit], Print, Find) "
                                         "values ('王五', False, False, False, True, True)"));
    }
    App().CurOperator = QStringLiteral("王五");
    Window_Click(grid().viewport(), button().center());
    EXPECT_EQ(Open_Value_List(), nullptr);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("你无权使用该功能"));
    App().CurOperator = QStringLiteral("SYSTEM");
}

} // namespace
