// The value grid of a document whose rows cannot be read when it is chosen
// (another program holds the template): it says so, in the one wording and
// in its empty space, never standing empty as if the document had no
// values, and reads the rows again when it is shown again.

#include "template_window/DocumentFilling.h"

#include "support/OtherConnection.h"
#include "template_window/DataControl.h"

#include <QDialog>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>

#include <functional>

using namespace jh;
using namespace jh::test;

namespace {

const auto kBusy = QStringLiteral("文件正被其它程序使用，请稍后再试");

class UnreadValues : public DocumentFilling {
protected:
    void SetUp() override {
        DocumentFilling::SetUp();
        previousTimeout_ = Set_Busy_Timeout(50);
        open();
        window->setCurrTab(frmDocument::TabDocuments);
        ASSERT_EQ(values(), (QStringList{"1", "b", "3"}));
        ASSERT_TRUE(messages.shown.isEmpty());
    }
    void TearDown() override {
        DocumentFilling::TearDown();
        Set_Busy_Timeout(previousTimeout_);
    }

    // The values the grid shows, in its order.
    QStringList values() const {
        QStringList shown;
        for (int row = 0; row < window->model1->rowCount(); ++row)
            shown << valueCell(row).data().toString();
        return shown;
    }
    // Every value row of the file, "document|item|value".
    QStringList storedRows() const {
        auto rows = fixture->db()->openRecordset(
            QStringLiteral("select TaoDa_id & '|' & TheName & '|' & Content from td_Item order by id"));
        QStringList all;
        for (; !rows->isEOF(); rows->MoveNext())
            all << rows->value(0).toText();
        return all;
    }
    // The user chooses the second document in the list while another
    // program holds the file.
    void chooseSecondWhileHeld() {
        const OtherConnection other(path, OtherConnection::Hold::Exclusive);
        window->Data5Recordset()->MoveNext();
        QApplication::processEvents();
    }
    void clickGrid() { QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, QPoint(20, 20)); }

    int previousTimeout_ = 0;
};

TEST_F(UnreadValues, ADocumentChosenWhileTheFileIsHeldSaysSoAndIsReadWhenShownAgain) {
    struct Again {
        const char* how;
        std::function<void()> show;
    };
    const Again agains[] = {
        {"a click on the grid", [this] { clickGrid(); }},
        {"the documents tab chosen again",
         [this] {
             window->setCurrTab(frmDocument::TabItems);
             window->setCurrTab(frmDocument::TabDocuments);
         }},
    };
    const QStringList before = storedRows();
    for (const Again& again : agains) {
        SCOPED_TRACE(again.how);
        chooseSecondWhileHeld();
        EXPECT_EQ(messages.texts(), QStringList{kBusy});
        messages.shown.clear();
        EXPECT_EQ(window->Text1->text(), QStringLiteral("二"));
        EXPECT_TRUE(values().isEmpty());
        EXPECT_TRUE(window->Values_Unread());
        EXPECT_TRUE(window->Values_Unread_Text().startsWith(kBusy));

        // Shown again while the file is still held: said again, still unread.
        {
            const OtherConnection other(path, OtherConnection::Hold::Exclusive);
            again.show();
            QApplication::processEvents();
        }
        EXPECT_EQ(messages.texts(), QStringList{kBusy});
        messages.shown.clear();
        EXPECT_TRUE(window->Values_Unread());

        // Let go: shown again, the document's values.
        again.show();
        QApplication::processEvents();
        EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
        EXPECT_FALSE(window->Values_Unread());
        EXPECT_EQ(values(), QStringList{"9"});
        EXPECT_EQ(storedRows(), before);

        window->Data5Recordset()->MovePrevious();
        ASSERT_EQ(values(), (QStringList{"1", "b", "3"}));
    }
}

// A run's dialog over the window moves the list (a group print stopped by
// the held file): the dialog tells the refusal, the grid does not add its
// own, and the rows are read when the window is refreshed after it.
TEST_F(UnreadValues, RowsARunCouldNotReadAreReadWhenItsDialogHasClosed) {
    {
        QDialog over;
        over.setWindowModality(Qt::ApplicationModal);
        over.show();
        ASSERT_EQ(QApplication::activeModalWidget(), &over);
        chooseSecondWhileHeld();
        EXPECT_TRUE(window->Values_Unread());
    }
    QApplication::processEvents();
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(values().isEmpty());
    window->Refresh_Values();
    EXPECT_FALSE(window->Values_Unread());
    EXPECT_EQ(values(), QStringList{"9"});
    EXPECT_EQ(window->Text1->text(), QStringLiteral("二"));
    EXPECT_TRUE(messages.shown.isEmpty());
}

// What is typed goes to the document the grid shows: the rows read again
// are the list's document, and a value typed into them is stored there.
TEST_F(UnreadValues, ValuesTypedAfterTheRowsAreReadAgainGoToTheShownDocument) {
    chooseSecondWhileHeld();
    messages.shown.clear();
    clickGrid();
    ASSERT_EQ(values(), QStringList{"9"});
    QLineEdit* editor = typeIntoCell(0, QStringLiteral("12"));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(stored(other, QStringLiteral("金额")), QStringLiteral("12"));
    EXPECT_EQ(stored(doc, QStringLiteral("金额")), QStringLiteral("1"));
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
}

} // namespace
