// Values of any length a template can hold are shown without laying the
// whole of a long one out, and showing a value never changes it: a value
// too long for the content view or the overlay shows its beginning there,
// read only, and leaving either without an edit stores nothing.

#include "template_window/frmDocument.h"

#include "support/EditorEvents.h"
#include "template_window/DataControl.h"
#include "template_window/DocumentFilling.h"

#include <QPlainTextEdit>
#include <QTextBlock>

#include <ostream>

using namespace jh;
using namespace jh::test;

namespace {

// `length` characters, with `breaker` after every `every` of them (none
// when every is 0).
QString Made_Value(qsizetype length, qsizetype every = 0, QChar breaker = QLatin1Char('\n')) {
    QString value;
    value.reserve(length);
    for (qsizetype i = 0; i < length; ++i)
        value += every > 0 && i % (every + 1) == every ? breaker : QChar(u'甲' + int(i % 7));
    return value;
}

struct ViewCase {
    const char* what;
    QString value;
    bool whole;
};

std::ostream& operator<<(std::ostream& os, const ViewCase& c) {
    return os << c.what;
}

TEST(ValueView, ShowsAValueWholeOnlyWhileItAndItsLinesAreShort) {
    const ViewCase cases[] = {
        {"empty", QString(), true},
        {"a line as long as may be", Made_Value(kViewLineChars), true},
        {"the most that shows whole, in short lines", Made_Value(kViewChars, 79), true},
        {"one line too long", Made_Value(kViewLineChars + 1), false},
        {"a long line after short ones", QStringLiteral("甲\n乙\n") + Made_Value(kViewLineChars + 1), false},
        {"one character too many", Made_Value(kViewChars + 1, 79), false},
        {"a million without breaks", Made_Value(1000000), false},
        {"a million in lines", Made_Value(1000000, 79), false},
        {"a million with blanks", Made_Value(1000000, 7, QLatin1Char(' ')), false},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ValueView view = Value_View_Text(c.value);
        EXPECT_EQ(view.whole, c.whole);
        if (c.whole) {
            EXPECT_EQ(view.text, c.value);
            continue;
        }
        // The beginning of the value, its lines cut into short pieces, then
        // the note of its length.
        const QStringList lines = view.text.split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines.last(),
                  QStringLiteral("（共 %1 个字符，过长，这里只显示开头，不能修改）").arg(c.value.size()));
        EXPECT_TRUE(lines[lines.size() - 2].isEmpty());
        for (qsizetype i = 0; i + 2 < lines.size(); ++i)
            EXPECT_LE(lines[i].size(), kViewPieceChars) << "line " << i;
        QString shown = view.text.left(view.text.lastIndexOf(QStringLiteral("\n\n")));
        shown.remove(QLatin1Char('\n'));
        QString original = c.value;
        original.remove(QLatin1Char('\n'));
        EXPECT_EQ(shown.size(), std::min(kViewChars, original.size()));
        EXPECT_TRUE(original.startsWith(shown));
    }
}

TEST(ValueView, CutsALineOfWordsAtABlank) {
    const QString words = Made_Value(kViewLineChars + 100, 9, QLatin1Char(' '));
    const ValueView view = Value_View_Text(words);
    ASSERT_FALSE(view.whole);
    const QStringList lines = view.text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i + 3 < lines.size(); ++i)
        EXPECT_TRUE(lines[i].endsWith(QLatin1Char(' '))) << "line " << i;
}

// ---------------------------------------------------------------------------
// In the window

struct LongCase {
    const char* what;
    QString value;
    bool viewWhole;    // the content view shows it whole, to be edited
    bool lineReadOnly; // the overlay shows its beginning, read only
};

std::ostream& operator<<(std::ostream& os, const LongCase& c) {
    return os << c.what;
}

class LongValue : public DocumentFilling, public ::testing::WithParamInterface<LongCase> {
protected:
    static constexpr int kNoteRow = 1;
    void enterRow(int row) {
        const QRect cell = grid().visualRect(valueCell(row));
        Window_Click(grid().viewport(), cell.topLeft() + QPoint(3, cell.height() / 2));
    }
};

TEST_P(LongValue, IsShownWithoutBeingChanged) {
    const LongCase& c = GetParam();
    fixture->execute(QStringLiteral("update td_Item set Content=? where TaoDa_id=? and TheName=?"),
                     {c.value, Variant(doc), QStringLiteral("备注")});
    open();
    ASSERT_TRUE(window->isVisible());
    enterRow(kNoteRow);
    ASSERT_EQ(window->model1->currentRow(), kNoteRow);
    QPlainTextEdit& view = *window->Text4;
    QLineEdit& overlay = *window->Text3;

    EXPECT_EQ(view.isReadOnly(), !c.viewWhole);
    if (c.viewWhole) EXPECT_EQ(view.toPlainText(), c.value);
    // What the view lays out: no line longer than it lays out quickly.
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        ASSERT_LE(block.length() - 1, kViewLineChars) << "block " << block.blockNumber();
    EXPECT_EQ(overlay.isReadOnly(), c.lineReadOnly);
    EXPECT_TRUE(c.value.startsWith(overlay.text()));
    EXPECT_LE(valueCell(kNoteRow).data().toString().size(), ValueModel::kCellChars);

    // Into the view and out again, a key typed; into the overlay and out,
    // a key typed: a value shown only in part stays as it is.
    const auto leaveBy = [&] { enterRow(2); };
    Window_Click(view.viewport(), QPoint(5, 5));
    ASSERT_EQ(QApplication::focusWidget(), &view);
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Z);
    leaveBy();
    Settle_Events();
    const QString stored = this->stored(doc, QStringLiteral("备注"));
    EXPECT_EQ(stored.size(), c.value.size() + (c.viewWhole ? 1 : 0));
    EXPECT_EQ(stored, c.viewWhole ? c.value + QLatin1Char('z') : c.value);
    if (!c.lineReadOnly) return;
    enterRow(kNoteRow);
    ASSERT_EQ(QApplication::focusWidget(), &overlay);
    QTest::keyClick(&overlay, Qt::Key_End);
    QTest::keyClick(&overlay, Qt::Key_Z);
    QTest::keyClick(&overlay, Qt::Key_Down);
    Settle_Events();
    EXPECT_EQ(window->model1->currentRow(), 2);
    EXPECT_EQ(this->stored(doc, QStringLiteral("备注")), c.value);
    // A cell editor would cut it too: none opens.
    enterRow(kNoteRow);
    grid().setFocus();
    QTest::keyClick(&grid(), Qt::Key_F2);
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(this->stored(doc, QStringLiteral("备注")), c.value);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
}

const LongCase kLongValues[] = {
    {"a value that shows whole", Made_Value(5000, 99), true, false},
    {"a line too long for the view, not for the overlay", Made_Value(20000), false, false},
    {"a million characters without a break", Made_Value(1000000), false, true},
    {"a million characters in lines", Made_Value(1000000, 79), false, true},
    {"a million characters with blanks", Made_Value(1000000, 7, QLatin1Char(' ')), false, true},
};

INSTANTIATE_TEST_SUITE_P(Values, LongValue, ::testing::ValuesIn(kLongValues));

} // namespace
