/*
 * Tests for ModelListView, the list of templates built from the [Model] table of the settings
 * database. They also cover its open, rename, delete, set-as-start-document and right-click
 * actions. Each test gets a program folder, a shared settings connection in App().SettingsDB, a
 * message log that records shown boxes and supplies scripted answers, and a fresh list. Helpers
 * open their own connections to the settings file to seed rows and read them back, independently
 * of the list. Members are built in declaration order and destroyed in reverse, so the list goes
 * before the connection, and the connection before the folder.
 */
#include "shell/ModelListView.h"

#include "core/AppState.h"
#include "core/Settings.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBox.h"
#include "support/EditorEvents.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace jh;

namespace {

using ScriptedMessages = test::MessageLog;
using test::Commit_Edit;
using test::Settle_Events;

// The main window's shared settings connection, open for the test.
struct SharedSettingsDB {
    // Opens App().SettingsDB for the test's lifetime. The destructor resets it, so the next test
    // starts without one.
    SharedSettingsDB() { App().SettingsDB = Database::open(App().SettingsDBFile); }
    ~SharedSettingsDB() { App().SettingsDB.reset(); }
};

class ModelListTest : public ::testing::Test {
protected:
    // Each call opens a fresh connection to the settings file. A default Variant() stores a null
    // value, as the "no path" row uses.
    static void addRow(qint64 id, const Variant& name, const Variant& remark) {
        auto db = Database::open(App().SettingsDBFile);
        db->execute(QStringLiteral("insert into [Model] ([ID], [TheName], [Remark]) values (?, ?, ?)"),
                    {id, name, remark});
    }
    static Variant storedName(qint64 id) {
        auto db = Database::open(App().SettingsDBFile);
        return db->scalar(QStringLiteral("select [TheName] from [Model] where [ID] = ?"), {id});
    }
    static qint64 rowCount() {
        auto db = Database::open(App().SettingsDBFile);
        return db->scalar(QStringLiteral("select count(*) from [Model]")).toLong();
    }
    // Searches by Item_ID and returns nullptr when no entry carries the id.
    QListWidgetItem* itemWithId(qint64 id) const {
        for (int i = 0; i < list.count(); ++i)
            if (ModelListView::Item_ID(list.item(i)) == id) return list.item(i);
        return nullptr;
    }
    void select(qint64 id) {
        QListWidgetItem* item = itemWithId(id);
        // An ASSERT in a void helper returns only from the helper; the calling test carries on.
        ASSERT_NE(item, nullptr);
        list.clearSelection();
        item->setSelected(true);
    }
    QStringList texts() const {
        QStringList out;
        for (int i = 0; i < list.count(); ++i)
            out << list.item(i)->text();
        return out;
    }

    test::ProgramFolder folder;
    SharedSettingsDB sharedSettings;
    ScriptedMessages messages;
    ModelListView list;
};

} // namespace

TEST_F(ModelListTest, ListsRowsWithAPositiveIdWhoseFileExists) {
    const QString bill = folder.newTemplate("bill.ftd");
    folder.newTemplate("macro.ftd");
    const QString gone = folder.file("gone.ftd");
    addRow(7, "", bill);
    addRow(3, "  增值税发票  ", bill);
    addRow(0, "zero", bill);
    addRow(-2, "negative", bill);
    addRow(5, "missing", gone);
    addRow(6, "no path", Variant());
    addRow(8, "blank path", "   ");
    addRow(9, "宏", "App.Path\\macro.ftd");
    addRow(1234567, "big", bill);
    list.ModelList();

    // Ids 0 and -2 are dropped, as are a missing file, a null path and a blank path. Entries come
    // in id order 3, 7, 9, 1234567. A name is shown trimmed, a blank name shows the id padded to
    // four digits ("0007"), and "App.Path\\" resolves into the program folder.
    EXPECT_EQ(texts(), (QStringList{"增值税发票", "0007", "宏", "big"}));
    ASSERT_NE(itemWithId(7), nullptr);
    // The key is the id padded to six digits, an underscore and the path: 7 gives "000007_"
    // followed by the path.
    EXPECT_EQ(ModelListView::Item_Key(itemWithId(7)), "000007_" + bill);
    EXPECT_EQ(ModelListView::Item_Path(itemWithId(9)), folder.file("macro.ftd"));
    // An id beyond six digits still reads back whole, path included.
    ASSERT_NE(itemWithId(1234567), nullptr);
    EXPECT_EQ(ModelListView::Item_Path(itemWithId(1234567)), bill);

    // A refill starts from the table again.
    QFile::remove(bill);
    // Removing bill.ftd drops the three entries that used it.
    list.ModelList();
    EXPECT_EQ(texts(), QStringList{"宏"});
}

// The row exists in the file, but with App().SettingsDB reset, ModelList shows nothing and raises
// no message.
TEST_F(ModelListTest, WithoutSettingsDatabaseTheListStaysEmpty) {
    addRow(1, "a", folder.newTemplate("a.ftd"));
    App().SettingsDB.reset();
    list.ModelList();
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(messages.shown.isEmpty());
}

// openRequested carries the selected item's path. The popup's vyqOpen, double-click and
// vyqOpen_Click all lead to it, but not with nothing selected.
TEST_F(ModelListTest, OpenAndDoubleClickAskForTheItemsFileWhileItExists) {
    const QString bill = folder.newTemplate("bill.ftd");
    addRow(1, "bill", bill);
    list.ModelList();
    QSignalSpy opened(&list, &ModelListView::openRequested);

    list.vyqOpen_Click(); // nothing selected
    EXPECT_EQ(opened.count(), 0);

    select(1);
    list.pop1_Click("vyqOpen");
    list.ListView1_DblClick();
    ASSERT_EQ(opened.count(), 2);
    EXPECT_EQ(opened.at(0).at(0).toString(), bill);

    // The path comes from the item: a vanished row still opens its file, a
    // vanished file opens nothing and says nothing.
    Database::open(App().SettingsDBFile)->execute(QStringLiteral("delete from [Model]"));
    list.vyqOpen_Click();
    EXPECT_EQ(opened.count(), 3);
    QFile::remove(bill);
    list.ListView1_DblClick();
    EXPECT_EQ(opened.count(), 3);
    EXPECT_TRUE(messages.shown.isEmpty());
}

// The stored name is exactly the typed text, with spaces and quotes intact. Only the refilled list
// trims it, and an empty name shows the id padded to four digits ("0012").
TEST_F(ModelListTest, RenameStoresTheTextAsTyped) {
    const QString bill = folder.newTemplate("bill.ftd");
    addRow(12, "old", bill);
    struct Case {
        QString typed;
        QString shownAfterRefill;
    };
    const Case cases[] = {
        {"", "0012"},
        {"  月结单  ", "月结单"},
        {"O'Brien's \"bill\"", "O'Brien's \"bill\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        list.ModelList();
        QListWidgetItem* item = itemWithId(12);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(list.ListView1_AfterLabelEdit(item, c.typed));
        EXPECT_EQ(storedName(12), Variant(c.typed));
        list.ModelList();
        EXPECT_EQ(texts(), QStringList{c.shownAfterRefill});
    }
}

// The popup's vyqChong opens a QLineEdit in the viewport. Committing it stores the untrimmed text,
// and the entry shows it untrimmed too.
TEST_F(ModelListTest, RenameThroughTheInPlaceEditor) {
    addRow(4, "old", folder.newTemplate("bill.ftd"));
    list.ModelList();
    list.show();
    select(4);
    list.pop1_Click("vyqChong");
    auto* editor = list.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral(" 新名 "));
    Commit_Edit(editor);
    EXPECT_EQ(storedName(4), Variant(" 新名 "));
    EXPECT_EQ(itemWithId(4)->text(), " 新名 ");
}

// A No answer leaves both the row and the entry. The prompt uses the Yes/No question style and an
// empty title.
TEST_F(ModelListTest, DeleteRemovesTheRowOnlyAfterYes) {
    const QString bill = folder.newTemplate("bill.ftd");
    addRow(1, "one", bill);
    addRow(2, "two", bill);
    list.ModelList();

    select(1);
    messages.answers = {vbNo};
    list.vyqDelModel_Click();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, "是否删除？");
    EXPECT_EQ(messages.shown[0].style, vbYesNo | vbQuestion);
    EXPECT_EQ(messages.shown[0].title, "");
    EXPECT_EQ(rowCount(), 2);
    EXPECT_EQ(list.count(), 2);

    // Yes removes the row and the entry, but the template file on disk remains.
    messages.answers = {vbYes};
    list.pop1_Click("vyqDelModel");
    EXPECT_EQ(texts(), QStringList{"two"});
    EXPECT_EQ(rowCount(), 1);
    EXPECT_TRUE(storedName(1).isNull());
    EXPECT_TRUE(QFile::exists(bill));

    // An entry whose row went meanwhile still leaves the list.
    Database::open(App().SettingsDBFile)->execute(QStringLiteral("delete from [Model]"));
    select(2);
    list.vyqDelModel_Click();
    EXPECT_EQ(list.count(), 0);
}

TEST_F(ModelListTest, DeletingAnEntryWithoutPositiveIdIsRefused) {
    const QString bill = folder.newTemplate("bill.ftd");
    addRow(0, "zero", bill);
    // Add_Item places an id-0 entry directly, since ModelList would skip that row. Delete then
    // shows the refusal message and removes nothing.
    QListWidgetItem* item = list.Add_Item(0, "zero", bill);
    item->setSelected(true);
    list.vyqDelModel_Click();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, "不能删除该模板");
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(ModelListTest, SetAsStartDocumentStoresTheProgramFolderAsMacro) {
    QTemporaryDir elsewhere;
    // A folder outside the program folder whose path contains the program
    // folder's path: only a leading program folder is replaced.
    const QString nested = elsewhere.path() + folder.path();
    ASSERT_TRUE(QDir().mkpath(nested));
    struct Case {
        const char* label;
        QString path;
        QString stored;
    };
    const QString inside = folder.newTemplate("bill.ftd");
    QDir().mkpath(folder.file("sub"));
    const QString deeper = folder.newTemplate("sub/deep.ftd");
    const QString outside = elsewhere.path() + "/out.ftd";
    const QString inNested = nested + "n.ftd";
    QFile::copy(inside, outside);
    QFile::copy(inside, inNested);
    // Only a leading program folder becomes "APP.Path\\", and the rest of the path keeps its
    // forward slashes. The setting is reset to "before" each time, so a missing store would show.
    const Case cases[] = {
        {"program folder", inside, "APP.Path\\bill.ftd"},
        {"below the program folder", deeper, "APP.Path\\sub/deep.ftd"},
        {"elsewhere", outside, outside},
        {"program folder's path further on", inNested, inNested},
    };
    qint64 id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Save_Setting("启动文档", "before");
        list.clear();
        list.Add_Item(++id, "x", c.path)->setSelected(true);
        list.pop1_Click("vyqDOC");
        EXPECT_EQ(Get_Setting("启动文档"), c.stored);
    }

    // A file that has gone is not stored.
    Save_Setting("启动文档", "before");
    QFile::remove(outside);
    list.clear();
    list.Add_Item(1, "x", outside)->setSelected(true);
    list.vyqDOC_Click();
    EXPECT_EQ(Get_Setting("启动文档"), "before");
    EXPECT_TRUE(messages.shown.isEmpty());
}

// A right click over an item selects it and emits pop1Requested once. A right click on empty space
// clears the selection without a popup, and a left click never emits it.
TEST_F(ModelListTest, RightClickOffersThePopupOnlyOverAnItem) {
    addRow(1, "one", folder.newTemplate("bill.ftd"));
    list.ModelList();
    list.resize(300, 300);
    list.show();
    QSignalSpy popup(&list, &ModelListView::pop1Requested);

    const QPoint onItem = list.visualItemRect(list.item(0)).center();
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, onItem);
    EXPECT_EQ(popup.count(), 1);
    EXPECT_EQ(list.Selected_Item(), list.item(0));

    // A press beside the items clears the selection: no popup.
    const QPoint empty(150, 280);
    // This guards the test's premise that the point is clear of the single item in the 300 by 300
    // view.
    ASSERT_EQ(list.itemAt(empty), nullptr);
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, empty);
    EXPECT_EQ(popup.count(), 1);
    EXPECT_EQ(list.Selected_Item(), nullptr);

    // Other buttons never ask for it.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, onItem);
    EXPECT_EQ(popup.count(), 1);
}
