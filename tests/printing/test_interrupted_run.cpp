// A continuous run over the template window's documents that ends early (the
// count of a printed job lost, the user's stop, a template the program may
// not write, a template held from the start): afterwards the document list,
// the name box and the value grid show one and the same document, and a
// value typed in goes to the document the list shows.
#include "printing/printDialog.h"

#include "output/DocumentListLink.h"
#include "printing/ContinuousPrint.h"
#include "PrintingFixture.h"
#include "support/EditorEvents.h"
#include "support/OtherConnection.h"
#include "template_window/DataControl.h"
#include "template_window/frmDocument.h"
#include "template_window/OpenWindow.h"
#include "template_window/UnwritableTemplate.h"
#include "template_window/ValueGrid.h"

#include <QLineEdit>
#include <QMetaObject>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

using namespace jh;
using jh::test::OtherConnection;
using jh::test::u8;

namespace {

// Something done at the first of the run's yields where `when` holds (it
// looks after each event the run handles).
class AtYield {
public:
    AtYield(std::function<bool()> when, std::function<void()> what)
        : when_(std::move(when)), what_(std::move(what)) {
        lookLater();
    }
    bool done() const { return done_; }

private:
    void lookLater() {
        QMetaObject::invokeMethod(
            &context_, [this] { look(); }, Qt::QueuedConnection);
    }
    void look() {
        if (!when_()) return lookLater();
        done_ = true;
        what_();
    }

    QObject context_;
    std::function<bool()> when_;
    std::function<void()> what_;
    bool done_ = false;
};

enum class Interruption { CountLost, Stopped, Unwritable, HeldAtStart };

struct RunCase {
    Interruption how;
    const char* what;
    const char* told; // a part of the message the run ends with; "" for none
    int printed;      // the jobs that went out, as the end of the run says
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.what;
}

class InterruptedRun : public test::PrintingFixture, public ::testing::WithParamInterface<RunCase> {
protected:
    void SetUp() override {
        previousTimeout_ = Set_Busy_Timeout(50);
        makeTemplate(4);
        list.reset();
        db.reset();
        Set_Current_Printer_Name(Pdf_Printer_Name());
        window = test::Open_Template_Window(path);
        ASSERT_TRUE(window->isVisible());
        window->Activate_For_Printing();
    }
    void TearDown() override {
        Set_Active_Document_List(nullptr);
        window.reset();
        Set_Busy_Timeout(previousTimeout_);
    }

    // The run over documents 1 to 4 from the dialog, as the user starts it;
    // `during` takes a hand while it goes.
    void runAll(const std::function<void(printDialog&)>& during) {
        printDialog dialog;
        dialog.FN = path;
        dialog.RD = window->Data5Recordset();
        dialog.Form_Load();
        dialog.show();
        dialog.run()->timer().setInterval(20);
        dialog.txtFirst->setText(QStringLiteral("1"));
        dialog.txtEnd->setText(QStringLiteral("4"));
        window->Data5Recordset()->MoveFirst();
        during(dialog);
        EXPECT_FALSE(dialog.run()->running());
        dialog.Command1->click();
    }
    // A click on a row of the document list.
    void clickDocument(int row) {
        QTableView& grid = *window->TDBGrid4;
        test::Window_Click(grid.viewport(), grid.visualRect(grid.model()->index(row, 1)).center());
    }
    qint64 listed() const { return window->Data5Recordset()->value(QStringLiteral("id")).toLong(); }
    // The document whose values the value grid holds.
    qint64 valuesOf() const {
        Recordset* rows = window->Data1->recordset();
        if (!rows || rows->RecordCount() == 0) return 0;
        auto clone = rows->Clone();
        clone->MoveFirst();
        return clone->value(QStringLiteral("TaoDa_id")).toLong();
    }
    // Types into the value cell of the item 名称, as a user does.
    void typeName(const QString& text) {
        ValueGrid& grid = *window->TDBGrid1;
        grid.setFocus();
        grid.setCurrentIndex(window->model1->index(0, ValueModel::kValueColumn));
        QTest::keyClick(&grid, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        test::Commit_Edit(editor);
        ASSERT_TRUE(window->Commit_Edits());
    }
    QList<qint64> holders(const QString& value) const {
        QList<qint64> ids;
        auto rows = Database::open(path)->openRecordset(
            QStringLiteral("select TaoDa_id from td_Item where Content=? order by TaoDa_id"),
            {Variant(value)});
        for (; !rows->isEOF(); rows->MoveNext())
            ids << rows->value(0).toLong();
        return ids;
    }

    int previousTimeout_ = 0;
    QTemporaryDir elsewhere;
    std::unique_ptr<frmDocument> window;
};

TEST_P(InterruptedRun, TheListTheNameAndTheValuesShowOneDocumentAndTypingStoresThere) {
    const Interruption how = GetParam().how;
    std::optional<OtherConnection> other;
    std::optional<test::UnwritableTemplate> unwritable;
    runAll([&](printDialog& dialog) {
        switch (how) {
        case Interruption::CountLost: {
            // Another program takes the file while document 1 is drawn: its
            // count is lost, told, and the run ends on it.
            AtYield take([&] { return !pdfs().isEmpty(); },
                         [&] { other.emplace(path, OtherConnection::Hold::Immediate); });
            QTest::mouseClick(dialog.OKButton, Qt::LeftButton);
            break;
        }
        case Interruption::Stopped: {
            AtYield stop([&] { return printCount(2) == 1; }, [&] { dialog.CancelButton->click(); });
            QTest::mouseClick(dialog.OKButton, Qt::LeftButton);
            break;
        }
        case Interruption::Unwritable:
            // The count of the first job is refused. The jobs go to a folder
            // open to the identity the unwritable file leaves the test.
            QFile::setPermissions(elsewhere.path(), QFileDevice::Permissions(0x7777));
            App().PdfOutputFolder = elsewhere.path();
            unwritable.emplace(path);
            QTest::mouseClick(dialog.OKButton, Qt::LeftButton);
            break;
        case Interruption::HeldAtStart:
            other.emplace(path, OtherConnection::Hold::Immediate);
            QTest::mouseClick(dialog.OKButton, Qt::LeftButton);
            break;
        }
    });
    other.reset();
    unwritable.reset();
    const char* told = GetParam().told;
    // What stopped the run, if anything was told, then how far it got.
    const QString howFar = QStringLiteral("已打印 %1 份").arg(GetParam().printed);
    if (*told) {
        ASSERT_EQ(messages.shown.size(), 2) << messages.texts().join(u'|').toStdString();
        EXPECT_TRUE(messages.shown[0].text.contains(u8(told))) << messages.shown[0].text.toStdString();
    } else {
        ASSERT_EQ(messages.shown.size(), 1) << messages.texts().join(u'|').toStdString();
    }
    EXPECT_EQ(messages.shown.last().text, howFar);
    messages.shown.clear();

    // Where the run left the list, the name box and the value grid agree.
    ASSERT_TRUE(window->Data5->hasCurrentRow());
    EXPECT_EQ(window->Text1->text(), QStringLiteral("doc%1").arg(listed()));
    EXPECT_EQ(valuesOf(), listed());

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (const int row : {1, 0, 3, 2}) {
        SCOPED_TRACE(row);
        clickDocument(row);
        const qint64 id = row + 1;
        ASSERT_EQ(listed(), id);
        EXPECT_EQ(window->Text1->text(), QStringLiteral("doc%1").arg(id));
        EXPECT_EQ(valuesOf(), id);
        const QString typed = QStringLiteral("typed%1").arg(id);
        typeName(typed);
        EXPECT_EQ(holders(typed), QList<qint64>{id});
    }
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ends, InterruptedRun,
                         ::testing::Values(RunCase{Interruption::CountLost, "count lost", "打印数量", 1},
                                           RunCase{Interruption::Stopped, "stopped", "", 2},
                                           RunCase{Interruption::Unwritable, "unwritable template",
                                                   "打印数量", 1},
                                           RunCase{Interruption::HeldAtStart, "held at the start",
                                                   "文件正被其它程序使用，请稍后再试", 0}));

} // namespace
