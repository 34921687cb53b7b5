/*
 * Tests the template window, alone and inside the main window. Every test works on a template made
 * in a fresh program folder and opens a window on it through Open_Template_Window. It then drives
 * the record bar, the value grid, the page buttons or closing, and reads the file back through its
 * own Database connections to check what was written. MessageLog records every message box and
 * answers questions from messages.answers, so a test both checks the questions and scripts the
 * user's replies. Tests that hold the file from another connection lower the busy timeout and
 * restore it with a scope guard, so a refused write fails quickly.
 */
#include "template_window/frmDocument.h"

#include "core/AppState.h"
#include "core/FileInUse.h"
#include "core/TemplateMaintenance.h"
#include "core/vyqOperate.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/FileDialog.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/widgets/ActiveBar.h"
#include "platform/widgets/RecordsetModel.h"
#include "shell/frmMain.h"
#include "support/MessageLog.h"
#include "support/OtherConnection.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"
#include "template_window/DataControl.h"
#include "template_window/OpenWindow.h"
#include "template_window/ValueGrid.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>
#include <ostream>

#include <sqlite3.h>

#include <unistd.h>

using namespace jh;

namespace {

using Messages = test::MessageLog;

// One item definition for addItems. dflt becomes a new document's value. An automatic item still
// gets a value row but is left out of the value grid, as the saved-document test shows.
struct Item {
    const char* name;
    const char* type;
    bool automatic;
    const char* dflt;
};

// A program folder with one template of items, documents and boxes made by
// the test, and a window on it.
class TemplateWindow : public ::testing::Test {
protected:
    // The operator is set to SYSTEM, which the save and value tests expect as CreateMan and
    // EditMan.
    void SetUp() override {
        path = folder.newTemplate(QStringLiteral("票据.ftd"));
        App().CurOperator = QStringLiteral("SYSTEM");
    }
    // Releases the window, and with it the file lock, before the folder and file go away.
    void TearDown() override { window.reset(); }

    // A new connection on each call, so the tests read what the window wrote to the file, not what
    // its own recordsets hold.
    std::unique_ptr<Database> db() const { return Database::open(path); }

    // The items are written as manual or automatic with the default given. addItems may be called
    // again after documents exist, to add items those documents lack.
    void addItems(const std::vector<Item>& items) {
        for (const Item& i : items)
            fixture().item({.name = QString::fromUtf8(i.name),
                            .type = QString::fromUtf8(i.type),
                            .automatic = i.automatic,
                            .dflt = QString::fromUtf8(i.dflt)});
    }
    // The value rows are numbered in the order given.
    qint64 addDocument(const QString& name, const QList<std::pair<QString, QString>>& values = {}) {
        // The document row comes first, because its id ties every value row to it. The order
        // number counts from 1 in list order, so the second pair gets order 2.
        const qint64 id = fixture().document(name);
        qint64 order = 1;
        for (const auto& [item, value] : values)
            fixture().value(id, {.item = item, .content = value, .automatic = false, .order = order++});
        return id;
    }
    void addBox(const QString& item, int page) { fixture().box({.item = item, .page = page}); }
    // A new TemplateFixture over the same path on each call; it holds no state between calls.
    test::TemplateFixture fixture() const { return test::TemplateFixture(path); }
    qint64 count(const QString& sql, const QList<Variant>& params = {}) const {
        return db()->scalar(sql, params).toLong();
    }
    void open() { window = test::Open_Template_Window(path); }
    // The document list behind Data5. It is dereferenced, so it may only be used once a window is
    // bound.
    Recordset& documents() const { return *window->Data5->recordset(); }
    // The value rows behind Data1. This can be null, which valueNames allows for.
    Recordset* values() const { return window->Data1->recordset(); }
    // Reads through a clone, so the grid's current row does not move. Returns an empty list when
    // there is no recordset or no row.
    QStringList valueNames() const {
        QStringList names;
        Recordset* rs = values();
        if (!rs || rs->RecordCount() == 0) return names;
        auto clone = rs->Clone();
        clone->MoveFirst();
        while (!clone->isEOF()) {
            names << clone->value(QStringLiteral("TheName")).toText();
            clone->MoveNext();
        }
        return names;
    }
    // Moving the document list normally re-reads the value rows for the new document.
    void goToDocument(qint64 id) { documents().FindFirst(QStringLiteral("id=%1").arg(id)); }
    // Adds a UserOrder row in which only Print and Find are allowed, and makes that user the
    // current operator. The window is expected to refuse every edit for them with the no-right
    // message.
    void denyEdit(const QString& user) {
        std::unique_ptr<Database> settings = Database::open(App().SettingsDBFile);
        settings->execute(QStringLiteral("insert into UserOrder (Operator, Run, Design, [Edit], Print, Find) "
                                         "values (?, False, False, False, True, True)"),
                          {Variant(user)});
        App().CurOperator = user;
    }
    // Stores a value through the value grid's cell of the named row.
    bool storeCell(const QString& itemName, const QString& text) {
        // The row is found by name in the recordset's order, which the grid model's rows are
        // assumed to follow. A missing name gives -1 and a failed expectation.
        const int row = int(valueNames().indexOf(itemName));
        EXPECT_GE(row, 0) << itemName.toStdString();
        // setData returns false when the value is refused, for lack of the edit right or because
        // the user declined an invalid value. The tests compare this result with what they expect.
        return window->model1->setData(window->model1->index(row, ValueModel::kValueColumn), text);
    }
    // Reads the file directly. The result is empty text when the document has no row for the item.
    QString storedValue(qint64 doc, const QString& item) const {
        return db()
            ->scalar(QStringLiteral("select Content from td_Item where TaoDa_id=? and TheName=?"),
                     {Variant(doc), Variant(item)})
            .toText();
    }

    test::ProgramFolder folder;
    QString path;
    Messages messages;
    std::unique_ptr<frmDocument> window;
};

// ---------------------------------------------------------------------------
// Opening and binding

TEST_F(TemplateWindow, BindingListsDocumentsAndNumbersUnorderedItems) {
    // Both Null and 0 in Auto_ID count as unnumbered. Binding gives such an item its own id as its
    // number, and an item that already has a number keeps it.
    addItems({{"甲", "文本", false, ""}, {"乙", "数字", false, ""}, {"丙", "文本", false, ""}});
    {
        auto d = db();
        d->execute(QStringLiteral("update Item set Auto_ID=Null where TheName='甲'"));
        d->execute(QStringLiteral("update Item set Auto_ID=0 where TheName='乙'"));
        // A number already set stays, even when another item has it.
        d->execute(QStringLiteral("update Item set Auto_ID=1 where TheName='丙'"));
    }
    const qint64 first = addDocument(QStringLiteral("一"), {{QStringLiteral("甲"), QStringLiteral("a")}});
    addDocument(QStringLiteral("二"));
    open();

    EXPECT_EQ(window->CurrTab(), frmDocument::TabDocuments);
    EXPECT_EQ(documents().RecordCount(), 2);
    // After binding, the first document, 一, is current. Its only value row is 甲, so the grid lists
    // 甲 alone.
    EXPECT_EQ(documents().value(QStringLiteral("id")).toLong(), first);
    EXPECT_EQ(valueNames(), QStringList{QStringLiteral("甲")});
    EXPECT_EQ(count(QStringLiteral("select Auto_ID from Item where TheName='甲'")),
              count(QStringLiteral("select id from Item where TheName='甲'")));
    EXPECT_EQ(count(QStringLiteral("select Auto_ID from Item where TheName='乙'")),
              count(QStringLiteral("select id from Item where TheName='乙'")));
    EXPECT_EQ(count(QStringLiteral("select Auto_ID from Item where TheName='丙'")), 1);
    // Each record bar drives the same recordset as its data control, so a move on the bar is a
    // move in the list.
    EXPECT_EQ(window->vyqOperate1->RecordSet(), window->Data5->recordset());
    EXPECT_EQ(window->vyqOperate2->RecordSet(), window->Data2->recordset());
    // The lists can be changed through their record bars and grids.
    EXPECT_TRUE(window->Data2->recordset()->updatable());
    EXPECT_TRUE(values()->updatable());
    EXPECT_TRUE(messages.shown.empty());
}

// With no documents, the value grid is still bound, to an empty recordset, rather than left
// without one.
TEST_F(TemplateWindow, EmptyTemplateBindsAnEmptyValueGrid) {
    open();
    EXPECT_EQ(documents().RecordCount(), 0);
    ASSERT_NE(values(), nullptr);
    EXPECT_EQ(values()->RecordCount(), 0);
    EXPECT_EQ(window->model1->rowCount(), 0);
    EXPECT_EQ(window->Combo3->count(), 1); // the empty entry only
}

// Items and values are sorted by Auto_ID and then by id. Items 乙 and 丙 share 2 and come in id
// order before 甲's 5. Among the values, 乙's Null sorts before 丙's 2, which comes before 甲's 5.
TEST_F(TemplateWindow, ItemsAndValuesAreListedByOrderNumberThenId) {
    addItems({{"甲", "文本", false, ""}, {"乙", "文本", false, ""}, {"丙", "文本", false, ""}});
    const qint64 id = addDocument(QStringLiteral("一"), {{QStringLiteral("甲"), QStringLiteral("a")},
                                                         {QStringLiteral("乙"), QStringLiteral("b")},
                                                         {QStringLiteral("丙"), QStringLiteral("c")}});
    {
        auto d = db();
        d->execute(QStringLiteral("update Item set Auto_ID=5 where TheName='甲'"));
        d->execute(QStringLiteral("update Item set Auto_ID=2 where TheName<>'甲'"));
        d->execute(QStringLiteral("update td_Item set Auto_ID=5 where TheName='甲'"));
        d->execute(QStringLiteral("update td_Item set Auto_ID=2 where TheName='丙'"));
        d->execute(QStringLiteral("update td_Item set Auto_ID=Null where TheName='乙'"));
    }
    open();
    goToDocument(id);
    EXPECT_EQ(valueNames(), (QStringList{QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("甲")}));
    QStringList items;
    // model2 is the item list; column 0 holds the names.
    for (int r = 0; r < window->model2->rowCount(); ++r)
        items << window->model2->index(r, 0).data().toString();
    EXPECT_EQ(items, (QStringList{QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("甲")}));
}

// setFileName alone does not rebind. ReadData moves every data control and TemplateDB to the new
// file and releases the lock on the old one.
TEST_F(TemplateWindow, BindingAgainFollowsTheNewFile) {
    addDocument(QStringLiteral("旧文件的"));
    open();
    const QString copy = folder.newTemplate(QStringLiteral("另存.ftd"));
    window->setFileName(copy);
    window->ReadData();
    EXPECT_EQ(window->Data5->database()->path(), copy);
    EXPECT_EQ(window->Data2->database()->path(), copy);
    EXPECT_EQ(window->Data1->database()->path(), copy);
    ASSERT_NE(window->TemplateDB(), nullptr);
    EXPECT_EQ(window->TemplateDB()->path(), copy);
    // The copy is a fresh template, so the document from the old file is not listed.
    EXPECT_EQ(documents().RecordCount(), 0);
    // Nothing holds the old file any more.
    EXPECT_FALSE(Is_Database_Locked(path));
}

TEST_F(TemplateWindow, DataLibraryListHoldsAnEmptyEntryAndTheLibraries) {
    // The window reads the data libraries from the shared settings connection, so the test opens
    // it first and resets it at the end.
    App().SettingsDB = std::shared_ptr<Database>(Database::open(App().SettingsDBFile));
    App().SettingsDB->execute(QStringLiteral("insert into Datum (Datum) values ('客户')"));
    open();
    // Entry 0 is the empty one, and the libraries follow it.
    ASSERT_EQ(window->Combo3->count(), 2);
    EXPECT_EQ(window->Combo3->itemText(0), QString());
    EXPECT_EQ(window->Combo3->itemText(1), QStringLiteral("客户"));
    // The window goes before the settings connection it may still use.
    window.reset();
    App().SettingsDB.reset();
}

// A missing Auto_ID in Item closes the window and runs the upgrade. The upgrade restores the field
// and offers to open the file, and the window then holds no connection and no lock.
TEST_F(TemplateWindow, OldStructureClosesTheWindowAndGoesToTheUpgrade) {
    db()->dropField(QStringLiteral("Item"), QStringLiteral("Auto_ID"));
    open();
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("是否打开\r") + path);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("文件升级成功"));
    EXPECT_NE(db()->tableDef(QStringLiteral("Item")).field(QStringLiteral("Auto_ID")), nullptr);
    // The window holds nothing of the file any more.
    EXPECT_EQ(window->Data5->database(), nullptr);
    EXPECT_EQ(window->TemplateDB(), nullptr);
    EXPECT_FALSE(Is_Database_Locked(path));
}

// A line in the lock file naming a running process marks the file as held. The upgrade then
// refuses and reports failure instead of changing the file.
TEST_F(TemplateWindow, OldTemplateHeldByAnotherProgramIsNotUpgraded) {
    db()->dropField(QStringLiteral("Item"), QStringLiteral("Auto_ID"));
    // Another running program holds the file: its line in the lock file.
    QFile lock(Lock_File_Path(path));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // The parent process is running and is not this one, so its pid stands for another program.
    lock.write(QByteArray::number(qint64(::getppid())) + '\n');
    lock.close();
    open();
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("文件已打开或格式错误"));
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("升级格式升级失败"));
}

// BEGIN EXCLUSIVE keeps readers out as well, so even the first read of the binding waits for the
// 300 ms timeout and fails.
TEST_F(TemplateWindow, TemplateLockedForWritingCannotBeOpened) {
    // Another connection writes to the file and keeps it: the binding waits
    // for it in vain and gives up (after a shorter wait here than a user's
    // window waits).
    const int previousTimeout = Set_Busy_Timeout(300);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    open();
    // Rolled back only after open() returned, so the lock was held for the whole binding.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_FALSE(window->isVisible());
    // In use, not broken: the one wording of a held file.
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("文件正被其它程序使用，请稍后再试"));
}

// An open window holds the file's lock, and releasing the window drops it.
TEST_F(TemplateWindow, WindowHoldsTheLockWhileOpen) {
    open();
    EXPECT_TRUE(Is_Database_Locked(path));
    window->close();
    window.reset();
    EXPECT_FALSE(Is_Database_Locked(path));
}

// ---------------------------------------------------------------------------
// Document list and record bar

TEST_F(TemplateWindow, AddThenCancelLeavesNoDocument) {
    addItems({{"甲", "文本", false, "x"}});
    open();
    window->vyqOperate1->Operate(0); // 增  加
    EXPECT_EQ(window->vyqOperate1->Command3(0)->text(), QStringLiteral("保  存"));
    EXPECT_TRUE(window->Text1->isEnabled());
    // While a document is being added, the list and the value frame are disabled, so the user
    // cannot move to another document before saving or cancelling.
    EXPECT_FALSE(window->TDBGrid4->isEnabled());
    EXPECT_FALSE(window->Frame2->isEnabled());
    window->vyqOperate1->Operate(1); // 取  消
    // Cancel leaves neither the document row nor any value row in the file.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaoDa")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from td_Item")), 0);
    EXPECT_FALSE(window->Text1->isEnabled());
    EXPECT_TRUE(window->TDBGrid4->isEnabled());
}

TEST_F(TemplateWindow, SavedDocumentIsNamedByItsIdWithOneValueRowPerItem) {
    addItems({{"甲", "文本", false, "默认甲"}, {"乙", "数字", false, "5"}, {"丙", "数字", true, "[乙]*2"}});
    addDocument(QStringLiteral("旧"));
    App().CurOperator = QStringLiteral("SYSTEM");
    open();
    window->vyqOperate1->Operate(0);
    // The new document's id is known before it is saved; the suggested name is built from it.
    const qint64 id = documents().value(QStringLiteral("id")).toLong();
    EXPECT_EQ(window->Text1->text(), QStringLiteral("文档 %1").arg(id));
    window->vyqOperate1->Operate(0); // 保  存

    auto d = db();
    auto doc = d->openRecordset(QStringLiteral("select * from TaoDa where id=?"), {Variant(id)});
    ASSERT_FALSE(doc->isEOF());
    EXPECT_EQ(doc->value(QStringLiteral("名称")).toText(), QStringLiteral("文档 %1").arg(id));
    // Saving marks the document as changed and records the operator and a date.
    EXPECT_TRUE(doc->value(QStringLiteral("isChange")).toBool());
    EXPECT_EQ(doc->value(QStringLiteral("CreateMan")).toText(), QStringLiteral("SYSTEM"));
    EXPECT_FALSE(doc->value(QStringLiteral("日期")).isNull());
    // There is one value row per item, the automatic 丙 included, so the count is 3.
    EXPECT_EQ(count(QStringLiteral("select count(*) from td_Item where TaoDa_id=?"), {Variant(id)}), 3);
    // The default is copied into Content, and the row's own Default field stays empty.
    EXPECT_EQ(storedValue(id, QStringLiteral("甲")), QStringLiteral("默认甲"));
    EXPECT_EQ(storedValue(id, QStringLiteral("丙")), QStringLiteral("[乙]*2"));
    EXPECT_TRUE(d->scalar(QStringLiteral("select [Default] from td_Item where TaoDa_id=? and TheName='甲'"),
                          {Variant(id)})
                    .toText()
                    .isEmpty());
    // The list shows the saved document, the value grid its manual rows.
    EXPECT_EQ(documents().value(QStringLiteral("id")).toLong(), id);
    // The grid shows only the manual items; the automatic 丙 is stored but not listed.
    EXPECT_EQ(valueNames(), (QStringList{QStringLiteral("甲"), QStringLiteral("乙")}));
    EXPECT_EQ(window->vyqOperate1->Command3(0)->text(), QStringLiteral("增  加"));
}

// The whole string goes in as one key event's text, the way an input method delivers it.
TEST_F(TemplateWindow, TypedNameIsStoredOnSave) {
    open();
    window->vyqOperate1->Operate(0);
    window->Text1->clear();
    QTest::sendKeyEvent(QTest::Click, window->Text1, Qt::Key_unknown, QStringLiteral("三月发票"),
                        Qt::NoModifier);
    window->vyqOperate1->Operate(0);
    EXPECT_EQ(db()->scalar(QStringLiteral("select [名称] from TaoDa")).toText(), QStringLiteral("三月发票"));
}

// Editing and saving a document adds rows, with their defaults, only for the items it lacks. The
// existing 甲 keeps its typed value.
TEST_F(TemplateWindow, EditThenSaveAddsOnlyTheMissingRows) {
    addItems({{"甲", "文本", false, "默认甲"}});
    const qint64 id = addDocument(QStringLiteral("一"), {{QStringLiteral("甲"), QStringLiteral("已填")}});
    addItems({{"乙", "文本", false, "默认乙"}, {"丙", "数字", false, "7"}});
    open();
    window->vyqOperate1->Operate(1); // 编  辑
    window->vyqOperate1->Operate(0); // 保  存
    EXPECT_EQ(count(QStringLiteral("select count(*) from td_Item where TaoDa_id=?"), {Variant(id)}), 3);
    EXPECT_EQ(storedValue(id, QStringLiteral("甲")), QStringLiteral("已填"));
    EXPECT_EQ(storedValue(id, QStringLiteral("乙")), QStringLiteral("默认乙"));
    EXPECT_EQ(storedValue(id, QStringLiteral("丙")), QStringLiteral("7"));
    EXPECT_EQ(valueNames().size(), 3);
}

TEST_F(TemplateWindow, WithoutTheEditRightNothingChanges) {
    addItems({{"甲", "数字", false, "1"}});
    const qint64 id = addDocument(QStringLiteral("一"), {{QStringLiteral("甲"), QStringLiteral("1")}});
    denyEdit(QStringLiteral("张三"));
    open();

    window->vyqOperate1->Operate(0); // 增  加
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("你无权使用该功能")});
    EXPECT_EQ(window->vyqOperate1->Command3(0)->text(), QStringLiteral("增  加"));
    // CancelOperate false: the add never started, so there is nothing to cancel.
    EXPECT_FALSE(window->vyqOperate1->CancelOperate());
    EXPECT_FALSE(window->Text1->isEnabled());

    messages.shown.clear();
    EXPECT_FALSE(storeCell(QStringLiteral("甲"), QStringLiteral("99")));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("你无权使用该功能")});
    EXPECT_EQ(storedValue(id, QStringLiteral("甲")), QStringLiteral("1"));

    messages.shown.clear();
    window->Delete_All_Documents();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("你无权使用该功能")});
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaoDa")), 1);
    // The refused delete left isChange false, so no write reached the document.
    EXPECT_FALSE(db()->scalar(QStringLiteral("select isChange from TaoDa")).toBool());
}

// A document deleted through the record bar takes its value rows with it.
// Rows that files written before kept of their deleted documents leave with
// the next delete the user confirms, in its transaction; a delete answered
// No writes nothing. Ids are not given out again.
TEST_F(TemplateWindow, DeletedDocumentsTakeTheirRowsAndOldOrphansLeaveAtTheNextDelete) {
    addItems({{"甲", "文本", false, ""}});
    const qint64 first = addDocument(QStringLiteral("一"), {{QStringLiteral("甲"), QStringLiteral("a")}});
    const qint64 second = addDocument(QStringLiteral("二"), {{QStringLiteral("甲"), QStringLiteral("b")}});
    // An older file's leftover: the rows of a document deleted long ago.
    fixture().value(99, QStringLiteral("甲"), Variant(QStringLiteral("旧")));
    open();
    messages.answers = {vbNo};
    window->vyqOperate1->Operate(2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaoDa")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from td_Item where TaoDa_id=99")), 1);
    // messages.answers has run out, so this question gets MessageLog's answer when none is
    // scripted, taken here as Yes.
    window->vyqOperate1->Operate(2); // 删  除, answered Yes
    EXPECT_EQ(count(QStringLiteral("select count(*) from td_Item where TaoDa_id=99")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaoDa")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from td_Item where TaoDa_id=?"), {Variant(first)}), 0);
    EXPECT_EQ(storedValue(second, QStringLiteral("甲")), QStringLiteral("b"));
    // After the delete, the list moves to the remaining document 二, and its value row is shown.
    EXPECT_EQ(window->Text1->text(), QStringLiteral("二"));
    EXPECT_EQ(valueNames(), QStringList{QStringLiteral("甲")});

    // A new document does not inherit the deleted one's rows.
    window->vyqOperate1->Operate(0);
    const qint64 added = documents().value(QStringLiteral("id")).toLong();
    window->vyqOperate1->Operate(0);
    // The new id is above every id given out before, so the deleted document's id is not reused.
    EXPECT_GT(added, second);
    // No row carried over: the new document's 甲 is empty, as the item has no default.
    EXPECT_EQ(storedValue(added, QStringLiteral("甲")), QString());

    // Declined, a delete keeps the document and its values.
    messages.answers = {vbNo};
    window->vyqOperate1->Operate(2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaoDa")), 2);
    // The declined delete keeps the new document and its single value row.
    EXPECT_EQ(count(QStringLiteral("select count(*) from td_Item where TaoDa_id=?"), {Variant(added)}), 1);
}

// A delete another program's lock refuses leaves the document and its values
// as they were, and the list shows it.
TEST_F(TemplateWindow, ARefusedDeleteKeepsTheDocumentWithItsValues) {
    const int previousTimeout = Set_Busy_Timeout(50);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    addItems({{"甲", "文本", false, ""}});
    const qint64 first = addDocument(QStringLiteral("一"), {{QStringLiteral("甲"), QStringLiteral("a")}});
    addDocument(QStringLiteral("二"), {{QStringLiteral("甲"), QStringLiteral("b")}});
    open();
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all);
        {
            // This connection holds a write lock, so the delete's own write waits 50 ms and is
            // refused.
            test::OtherConnection other(path, test::OtherConnection::Hold::Immediate);
            if (all)
                window->Delete_All_Documents();
            else
                window->vyqOperate1->Operate(2);
        }
        EXPECT_EQ(count(QStringLiteral("select count(*) from TaoDa")), 2);
        EXPECT_EQ(storedValue(first, QStringLiteral("甲")), QStringLiteral("a"));
        // The list still shows both documents after the refusal, so it was reread or restored.
        EXPECT_EQ(documents().RecordCount(), 2);
        ASSERT_FALSE(messages.shown.isEmpty());
        EXPECT_EQ(messages.shown.last().text, File_Busy_Text());
        messages.shown.clear();
    }
    // Once the other connection is gone, the same call deletes everything, values included.
    window->Delete_All_Documents();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaoDa")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from td_Item")), 0);
}

TEST_F(TemplateWindow, RightClickOnTheDocumentListOffersDeleteAll) {
    open();
    // Only the right button opens the menu.
    window->Show_Document_Popup(Qt::LeftButton, QPoint(10, 10));
    EXPECT_FALSE(window->MenuA->isVisible());
    window->Show_Document_Popup(Qt::RightButton, QPoint(10, 10));
    EXPECT_TRUE(window->MenuA->isVisible());
    EXPECT_EQ(window->MenuDelA->text(), QStringLiteral("全部删除"));
    // Hidden so the popup does not stay open into TearDown.
    window->MenuA->hide();
}

TEST_F(TemplateWindow, DeleteAllAsksAndDeletesTheListedDocuments) {
    addDocument(QStringLiteral("一"));
    addDocument(QStringLiteral("二"));
    open();
    // The first question is answered No, and the second falls back to MessageLog's answer when
    // none is scripted.
    messages.answers = {vbNo};
    window->Delete_All_Documents();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("是否删除所有文档？"));
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("不可恢复的操作"));
    // No is the default button, so pressing Enter keeps the documents.
    EXPECT_EQ(messages.shown[0].style, vbYesNo | vbQuestion | vbDefaultButton2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaoDa")), 2);
    window->Delete_All_Documents();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaoDa")), 0);
    EXPECT_EQ(window->model1->rowCount(), 0);
}

// What was typed into deleted documents leaves the file's bytes with them,
// whichever way they were deleted (one, several, all through 全部删除), and
// stays gone after the file is closed, compacted and repaired: a rebuilt
// file is made from what can still be read.
TEST_F(TemplateWindow, DeletedDocumentsLeaveNoValueInTheFilesBytes) {
    // Five documents are made, each with a short value stored in the row and a 3000-character
    // value that spills onto overflow pages. Each value carries its own marks, so leftovers of any
    // one document can be found in the raw bytes.
    addItems({{"甲", "文本", false, ""}, {"乙", "文本", false, ""}});
    // A short value in the row itself and a long one on overflow pages, each
    // with marks of its own at both ends.
    const auto shortValue = [](int n) { return QStringLiteral("短值QZX%1QZX").arg(n); };
    const auto longValue = [](int n) {
        return QStringLiteral("长值HEADQZX%1").arg(n) + QString(3000, u'密') +
               QStringLiteral("TAILQZX%1").arg(n);
    };
    QList<qint64> ids;
    for (int n = 1; n <= 5; ++n)
        ids << addDocument(QStringLiteral("文档%1").arg(n),
                           {{QStringLiteral("甲"), shortValue(n)}, {QStringLiteral("乙"), longValue(n)}});
    // The byte strings whose presence in a file means something of document n survived: the whole
    // short value and the two ends of the long one.
    const auto marks = [&](int n) {
        return QList<QByteArray>{shortValue(n).toUtf8(), QStringLiteral("HEADQZX%1").arg(n).toUtf8(),
                                 QStringLiteral("TAILQZX%1").arg(n).toUtf8()};
    };
    // True when any readable file holds any mark of document n. Files that do not exist or cannot
    // be opened are skipped.
    const auto filesHold = [&](const QStringList& files, int n) {
        for (const QString& file : files) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = f.readAll();
            for (const QByteArray& mark : marks(n))
                if (bytes.contains(mark)) return true;
        }
        return false;
    };
    // The database file and the side files SQLite writes beside it: the rollback journal and the
    // write-ahead log.
    const QStringList files{path, path + QStringLiteral("-journal"), path + QStringLiteral("-wal")};

    open();
    // One: document 2 through the record bar.
    goToDocument(ids[1]);
    // Documents 2, 4 and 1 are deleted one at a time, leaving 3 and 5.
    window->vyqOperate1->Operate(2);
    // Several: documents 4 and 1 through the record bar.
    goToDocument(ids[3]);
    window->vyqOperate1->Operate(2);
    goToDocument(ids[0]);
    window->vyqOperate1->Operate(2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaoDa")), 2);
    // While the window still holds the file.
    for (const int n : {1, 2, 4})
        EXPECT_FALSE(filesHold(files, n)) << n;
    // Document 3 is still there, and its marks are found, which shows the check can see values in
    // the file at all.
    EXPECT_TRUE(filesHold(files, 3));
    // All that are left.
    window->Delete_All_Documents();
    EXPECT_EQ(count(QStringLiteral("select count(*) from td_Item")), 0);
    // Closing the window lets the file be compacted and repaired.
    window.reset();
    const auto noneLeft = [&](const char* when, const QStringList& where) {
        for (int n = 1; n <= 5; ++n)
            EXPECT_FALSE(filesHold(where, n)) << when << " " << n;
    };
    noneLeft("closed", files);

    ASSERT_TRUE(Compact_Template(path).ok);
    noneLeft("compacted", files);
    // A sound file passes the repair unchanged, and no deleted value comes back.
    ASSERT_EQ(Repair_Template(path, App().BlankTemplateFile).kind, RepairOutcome::Sound);
    noneLeft("repaired", files);

    // A damaged file is rebuilt from what can be read; the damaged original
    // is kept beside it.
    fixture().document(QStringLiteral("留"), {{QStringLiteral("甲"), Variant(shortValue(9))}});
    {
        // Overwriting the file's last 4096 bytes with one repeated byte damages it enough that the
        // repair rebuilds it rather than calling it sound.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(f.size() - 4096);
        f.write(QByteArray(4096, char(0x5a)));
    }
    const RepairOutcome rebuilt = Repair_Template(path, App().BlankTemplateFile);
    ASSERT_EQ(rebuilt.kind, RepairOutcome::Rebuilt) << rebuilt.error.description.toStdString();
    // keptAs is the damaged original kept beside the rebuilt file. It is searched too, and must
    // hold nothing either.
    noneLeft("rebuilt", files + QStringList{rebuilt.keptAs});
}

// The skip spares re-reading the rows of the document the print counts, once.
// It never keeps one document's rows under another: a flag left over from a
// print that ended early would have values typed in stored in the wrong
// document.
TEST_F(TemplateWindow, SkipRepositionKeepsOnlyTheSameDocumentsRowsAndOnlyOnce) {
    addItems({{"甲", "文本", false, ""}, {"乙", "文本", false, ""}});
    const qint64 first = addDocument(QStringLiteral("一"), {{QStringLiteral("甲"), QStringLiteral("a")}});
    const qint64 second = addDocument(QStringLiteral("二"), {{QStringLiteral("甲"), QStringLiteral("b")},
                                                             {QStringLiteral("乙"), QStringLiteral("c")}});
    open();
    Recordset* before = values();
    // Saving the current row's print count while the skip is set keeps the same value recordset
    // and clears the flag.
    window->SkipReposition = true;
    documents().Edit();
    documents().setValue(QStringLiteral("打印数量"), Variant(1));
    documents().Update();
    EXPECT_EQ(values(), before);
    EXPECT_FALSE(window->SkipReposition);

    // A skip left set does not survive a move to another document. The rows are re-read for 二, and
    // the flag is cleared.
    window->SkipReposition = true;
    goToDocument(second);
    EXPECT_EQ(valueNames().size(), 2);
    EXPECT_EQ(window->Text1->text(), QStringLiteral("二"));
    EXPECT_FALSE(window->SkipReposition);
    // The typed value lands in 二's row, and 一 still has its one row, so nothing was written under
    // the wrong document.
    EXPECT_TRUE(storeCell(QStringLiteral("乙"), QStringLiteral("新")));
    EXPECT_EQ(storedValue(second, QStringLiteral("乙")), QStringLiteral("新"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from td_Item where TaoDa_id=?"), {Variant(first)}), 1);
}

// Storing the current row's print count uses up a pending skip, even with no move before it.
TEST_F(TemplateWindow, StoredPrintCountOfTheCurrentRowConsumesTheSkip) {
    addDocument(QStringLiteral("一"));
    open();
    window->SkipReposition = true;
    documents().Edit();
    documents().setValue(QStringLiteral("打印数量"), Variant(1));
    documents().Update();
    EXPECT_FALSE(window->SkipReposition);
}

// ---------------------------------------------------------------------------
// Value grid

struct ValueCase {
    // The item's data type, as stored in Item.DataType and named in the question's text.
    const char* type;
    const char* text;
    bool asked;  // the question comes
    int answer;  // what the user answers when asked
    bool stored; // the text ends in the row
};

// gtest prints a failing case's parameter through this, instead of as raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.type << " '" << c.text << "' answer " << c.answer;
}

class ValueCheck : public TemplateWindow, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueCheck, QuestionsOnlyAValueThatFailsItsType) {
    const ValueCase& c = GetParam();
    addItems({{"项", c.type, false, ""}});
    // An empty 章.jpg is made, so the picture case File.Path\章.jpg names an existing file, while
    // 无此图.jpg stays missing.
    QFile picture(folder.file(QStringLiteral("章.jpg")));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.close();
    const qint64 id = addDocument(QStringLiteral("一"), {{QStringLiteral("项"), QStringLiteral("旧值")}});
    open();
    // The answer is used only in the cases where the question comes.
    messages.answers = {c.answer};
    EXPECT_EQ(storeCell(QStringLiteral("项"), QString::fromUtf8(c.text)), c.stored);
    if (c.asked) {
        ASSERT_EQ(messages.shown.size(), 1);
        EXPECT_EQ(messages.shown[0].text,
                  QStringLiteral("无效的") + QString::fromUtf8(c.type) + QStringLiteral("格式"));
        EXPECT_EQ(messages.shown[0].title, QStringLiteral("是否保存"));
        EXPECT_EQ(messages.shown[0].style, vbYesNo | vbQuestion | vbDefaultButton2);
    } else {
        EXPECT_TRUE(messages.shown.empty());
    }
    EXPECT_EQ(storedValue(id, QStringLiteral("项")),
              c.stored ? QString::fromUtf8(c.text) : QStringLiteral("旧值"));
    // Only a stored value stamps the document.
    auto doc = db()->openRecordset(QStringLiteral("select * from TaoDa where id=?"), {Variant(id)});
    // isChange and EditMan are set only when the value was stored. A declined value leaves EditMan
    // empty.
    EXPECT_EQ(doc->value(QStringLiteral("isChange")).toBool(), c.stored);
    EXPECT_EQ(doc->value(QStringLiteral("EditMan")).toText(),
              c.stored ? QStringLiteral("SYSTEM") : QString());
}

// 1e400 and -1E400 are beyond the double range and are questioned, while 1e308 is accepted. A
// blank number is stored without a question, and a formula is refused for a number. Date text like
// Year{} and 2024-3-1 passes, while 2024-02-30x is questioned. Text takes anything.
INSTANTIATE_TEST_SUITE_P(
    Types, ValueCheck,
    ::testing::Values(
        ValueCase{"数字", "12a", true, vbNo, false}, ValueCase{"数字", "12a", true, vbYes, true},
        ValueCase{"数字", "12.5", false, vbNo, true}, ValueCase{"数字", "1e400", true, vbNo, false},
        ValueCase{"数字", "-1E400", true, vbNo, false}, ValueCase{"数字", "1e308", false, vbNo, true},
        ValueCase{"数字", "   ", false, vbNo, true}, ValueCase{"数字", "[单价]*2", true, vbNo, false},
        ValueCase{"日期", "Year{}", false, vbNo, true}, ValueCase{"日期", "2024-02-30x", true, vbNo, false},
        ValueCase{"日期", "2024-3-1", false, vbNo, true}, ValueCase{"文本", "随便12a", false, vbNo, true},
        ValueCase{"图片", "File.Path\\章.jpg", false, vbNo, true},
        ValueCase{"图片", "File.Path\\无此图.jpg", true, vbNo, false}));

// The type check uses the item's current DataType, changed here to number after the value row was
// written.
TEST_F(TemplateWindow, CheckFollowsTheItemDefinitionNotTheRowsCopy) {
    addItems({{"项", "文本", false, ""}});
    const qint64 id = addDocument(QStringLiteral("一"), {{QStringLiteral("项"), QStringLiteral("旧")}});
    db()->execute(QStringLiteral("update Item set DataType='数字'"));
    open();
    messages.answers = {vbNo};
    EXPECT_FALSE(storeCell(QStringLiteral("项"), QStringLiteral("abc")));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("无效的数字格式")});
    EXPECT_EQ(storedValue(id, QStringLiteral("项")), QStringLiteral("旧"));
}

// With the item gone, there is no type to check against, so any text is stored without a question.
TEST_F(TemplateWindow, ValueOfADeletedItemIsNeverQuestioned) {
    addItems({{"项", "数字", false, ""}});
    const qint64 id = addDocument(QStringLiteral("一"), {{QStringLiteral("项"), QStringLiteral("1")}});
    db()->execute(QStringLiteral("delete * from Item"));
    open();
    EXPECT_TRUE(storeCell(QStringLiteral("项"), QStringLiteral("abc")));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(storedValue(id, QStringLiteral("项")), QStringLiteral("abc"));
}

// The stamp's field went missing while the window was open (a template
// without it does not open: it goes to the upgrade first).
TEST_F(TemplateWindow, StampThatCannotBeWrittenClosesAndOffersTheUpgrade) {
    addItems({{"项", "文本", false, ""}});
    addDocument(QStringLiteral("一"), {{QStringLiteral("项"), QStringLiteral("1")}});
    open();
    ASSERT_TRUE(window->isVisible());
    // The field is dropped through a second connection while the window is open. The stamp written
    // with the next stored value then fails, which closes the window and runs the upgrade.
    db()->dropField(QStringLiteral("TaoDa"), QStringLiteral("EditMan"));
    storeCell(QStringLiteral("项"), QStringLiteral("2"));
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("是否打开\r") + path);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("文件升级成功"));
    EXPECT_NE(db()->tableDef(QStringLiteral("TaoDa")).field(QStringLiteral("EditMan")), nullptr);
}

// Setting column 1 leaves the value column current. Enter moves to the next row, and the recordset
// and OldContent follow it to 乙's value b.
TEST_F(TemplateWindow, EnterMovesToTheNextRowAndTheValueColumnStaysCurrent) {
    addItems({{"甲", "文本", false, ""}, {"乙", "文本", false, ""}});
    addDocument(QStringLiteral("一"),
                {{QStringLiteral("甲"), QStringLiteral("a")}, {QStringLiteral("乙"), QStringLiteral("b")}});
    open();
    ValueGrid& grid = *window->TDBGrid1;
    grid.setCurrentIndex(window->model1->index(0, 1));
    EXPECT_EQ(grid.currentIndex().column(), ValueModel::kValueColumn);
    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(grid.currentIndex().row(), 1);
    EXPECT_EQ(values()->value(QStringLiteral("TheName")).toText(), QStringLiteral("乙"));
    EXPECT_EQ(window->OldContent(), QStringLiteral("b"));
}

TEST_F(TemplateWindow, DoubleClickOnAPictureRowStoresTheChosenPicture) {
    addItems({{"章", "图片", false, ""}, {"备注", "文本", false, ""}});
    const QString inside = folder.file(QStringLiteral("图/章.jpg"));
    QDir().mkpath(QFileInfo(inside).path());
    QFile(inside).open(QIODevice::WriteOnly);
    const qint64 id = addDocument(QStringLiteral("一"),
                                  {{QStringLiteral("章"), QString()}, {QStringLiteral("备注"), QStringLiteral("b")}});
    open();
    QStringList asked;
    QString answer;
    // Replaces the file dialog. It records each request's title and filter and returns the case's
    // answer; the scope guard restores the previous handler.
    const FileDialogHandler previous = Set_File_Dialog_Handler([&](const FileDialogRequest& r) {
        asked << r.title + u' ' + r.filter;
        return answer;
    });
    const auto restore = qScopeGuard([&] { Set_File_Dialog_Handler(previous); });
    ValueGrid& grid = *window->TDBGrid1;
    // After the double click, Commit_Edit closes the cell editor a text row opens, and
    // Settle_Value_Entry finishes any store the click started.
    const auto doubleClick = [&](int row) {
        const QRect cell = grid.visualRect(window->model1->index(row, ValueModel::kValueColumn));
        // A double click is a click, then the second press.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
        QApplication::processEvents();
        grid.Commit_Edit(); // a text row opened its cell editor
        window->Settle_Value_Entry();
    };
    struct Case {
        const char* what;
        int row;
        QString answer;
        int dialogs;
        QString stored;
    };
    // A text row opens no dialog. A cancelled dialog or a missing file stores nothing. A file
    // inside the folder is stored relative to it, with backslashes.
    const Case cases[] = {
        {"a text row", 1, inside, 0, QString()},
        {"cancelled", 0, QString(), 1, QString()},
        {"a file that is gone", 0, folder.file(QStringLiteral("无.jpg")), 1, QString()},
        {"inside the template's folder", 0, inside, 1, QStringLiteral("File.Path\\图\\章.jpg")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        asked.clear();
        answer = c.answer;
        doubleClick(c.row);
        EXPECT_EQ(asked.size(), c.dialogs);
        EXPECT_EQ(storedValue(id, QStringLiteral("章")), c.stored);
    }
    // asked is cleared for each case, so it holds only the last case's single dialog request.
    EXPECT_EQ(asked, QStringList{QStringLiteral("打开 ") + Picture_File_Filter()});
    EXPECT_EQ(storedValue(id, QStringLiteral("备注")), QStringLiteral("b"));
    // Without the editing right the chosen file is discarded.
    db()->execute(QStringLiteral("update td_Item set Content='' where TheName='章'"));
    window->Data1->Refresh();
    denyEdit(QStringLiteral("CLERK"));
    doubleClick(0);
    EXPECT_EQ(storedValue(id, QStringLiteral("章")), QString());
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("你无权使用该功能")});
}

// ---------------------------------------------------------------------------
// Page buttons

TEST_F(TemplateWindow, PageButtonsFollowThePagesWithBoxes) {
    // Boxes on pages 0, 1, 3 and 1 again give three buttons: each page once, in ascending order,
    // including gaps like the missing 2.
    addItems({{"甲", "文本", false, ""}});
    for (int page : {0, 1, 3, 1})
        addBox(QStringLiteral("甲"), page);
    open();
    ASSERT_EQ(window->pageButtonCount(), 3);
    const char* captions[] = {"0", "1", "3"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(window->cmdPage[i]->isVisible());
        EXPECT_EQ(window->cmdPage[i]->text(), QString::fromUtf8(captions[i]));
        EXPECT_EQ(window->cmdPage[i]->toolTip(), QStringLiteral("套打第%1页").arg(captions[i]));
    }
    EXPECT_FALSE(window->VScroll1->isVisible());
    // The strip is centred in its clipping box.
    EXPECT_EQ(window->pctFore->x(), (window->pctBack->width() - window->pctFore->width()) / 2);
}

// A template without boxes keeps one hidden button.
TEST_F(TemplateWindow, NoBoxesNoButtonsAndManyPagesScroll) {
    open();
    EXPECT_FALSE(window->cmdPage[0]->isVisible());
    EXPECT_EQ(window->pageButtonCount(), 1);

    addItems({{"甲", "文本", false, ""}});
    for (int page = 0; page < 9; ++page)
        addBox(QStringLiteral("甲"), page);
    // ReadPages rebuilds the buttons from the boxes now in the file, without rebinding the window.
    window->ReadPages();
    EXPECT_EQ(window->pageButtonCount(), 9);
    EXPECT_TRUE(window->VScroll1->isVisible());
    EXPECT_EQ(window->VScroll1->minimum(), 0);
    EXPECT_EQ(window->VScroll1->maximum(), 2);
    EXPECT_EQ(window->pctFore->x(), 0);
    window->VScroll1->setValue(1);
    // At scroll value 1 the strip moves left by the second button's x, so that button is at the
    // left edge.
    EXPECT_EQ(window->pctFore->x(), -window->cmdPage[1]->x());

    // Deleting every box above page 2 leaves pages 0 to 2, which fit without the scroll bar.
    db()->execute(QStringLiteral("delete * from Coordinate where Page>2"));
    window->ReadPages();
    EXPECT_EQ(window->pageButtonCount(), 3);
    EXPECT_FALSE(window->VScroll1->isVisible());
}

TEST_F(TemplateWindow, PageSlotsStayBetweenOneAndEight) {
    open();
    // From very narrow to very wide, the number of visible page slots is clamped to the range 1 to
    // 8.
    for (int width : {120, 400, 900, 2400, 6000}) {
        window->resize(width, 600);
        QApplication::processEvents();
        EXPECT_GE(window->visiblePageSlots(), 1) << width;
        EXPECT_LE(window->visiblePageSlots(), 8) << width;
    }
    window->resize(6000, 600);
    QApplication::processEvents();
    EXPECT_EQ(window->visiblePageSlots(), 8);
    window->resize(120, 600);
    QApplication::processEvents();
    EXPECT_EQ(window->visiblePageSlots(), 1);
}

TEST_F(TemplateWindow, PageClickWithoutDocumentPrintsNothing) {
    App().PdfOutputFolder = folder.file(QStringLiteral("pdf"));
    QDir().mkpath(App().PdfOutputFolder);
    addItems({{"甲", "文本", false, ""}});
    addBox(QStringLiteral("甲"), 0);
    open();
    QList<std::pair<int, qint32>> requests;
    QObject::connect(window.get(), &frmDocument::pagePrintRequested, [&requests](int page, qint32 doc) {
        requests << std::pair{page, doc};
    });
    window->NeedSave = true;
    // With no documents in the template, the request carries -1 as the document. The layout is
    // saved first, and no PDF is written.
    window->cmdPage[0]->click();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].second, -1);
    EXPECT_FALSE(window->NeedSave); // the layout was saved first
    EXPECT_TRUE(QDir(App().PdfOutputFolder).entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty());
}

// The text of a PDF file and its number of pages, as the poppler tools read
// them.
struct PdfText {
    // The text pdftotext writes to standard output.
    QString text;
    // The page count from pdfinfo, left at 0 when no Pages: line is read.
    int pages = 0;
};

// Runs pdftotext with "-" as the output, so the text comes on standard output. Then runs pdfinfo
// and parses its Pages: line. Both wait for the process to finish.
PdfText Read_Pdf(const QString& file) {
    PdfText result;
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    text.waitForFinished();
    result.text = QString::fromUtf8(text.readAllStandardOutput());
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {file});
    info.waitForFinished();
    for (const QString& line : QString::fromUtf8(info.readAllStandardOutput()).split(u'\n'))
        if (line.startsWith(QStringLiteral("Pages:"))) result.pages = line.mid(6).trimmed().toInt();
    return result;
}

TEST_F(TemplateWindow, PageButtonPrintsThatPageOfTheCurrentDocument) {
    // Only pdftotext is checked for. pdfinfo is assumed to come with it, and without it the page
    // count stays 0.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "no pdftotext";
    App().PdfOutputFolder = folder.file(QStringLiteral("pdf"));
    QDir().mkpath(App().PdfOutputFolder);
    addItems({{"收款人", "文本", false, ""}, {"金额", "数字", false, ""}});
    addBox(QStringLiteral("收款人"), 0);
    addBox(QStringLiteral("金额"), 1);
    addDocument(QStringLiteral("一"), {{QStringLiteral("收款人"), QStringLiteral("张一")},
                                       {QStringLiteral("金额"), QStringLiteral("111")}});
    const qint64 second =
        addDocument(QStringLiteral("二"), {{QStringLiteral("收款人"), QStringLiteral("李二")},
                                           {QStringLiteral("金额"), QStringLiteral("222")}});
    open();
    goToDocument(second);
    Recordset* shownValues = values();
    ASSERT_EQ(window->cmdPage[1]->text(), QStringLiteral("1"));
    // Page button 1 prints page 1 of the current document 二 alone. Its PDF holds 222, but neither
    // the payee from page 0 nor the first document's amount.
    window->cmdPage[1]->click();

    const QStringList pdfs = QDir(App().PdfOutputFolder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    ASSERT_EQ(pdfs.size(), 1);
    const PdfText pdf = Read_Pdf(App().PdfOutputFolder + u'/' + pdfs[0]);
    EXPECT_EQ(pdf.pages, 1);
    EXPECT_TRUE(pdf.text.contains(QStringLiteral("222"))) << pdf.text.toStdString();
    EXPECT_FALSE(pdf.text.contains(QStringLiteral("李二"))); // page 0 is not printed
    EXPECT_FALSE(pdf.text.contains(QStringLiteral("111")));
    EXPECT_EQ(count(QStringLiteral("select [打印数量] from TaoDa where id=?"), {Variant(second)}), 1);
    EXPECT_EQ(documents().value(QStringLiteral("打印数量")).toLong(), 1);
    // The count was written through the list without rebinding the values.
    EXPECT_EQ(values(), shownValues);
    EXPECT_FALSE(window->SkipReposition);

    // Each print adds one to the count, so a second click stores 2.
    window->cmdPage[1]->click();
    EXPECT_EQ(count(QStringLiteral("select [打印数量] from TaoDa where id=?"), {Variant(second)}), 2);
}

TEST_F(TemplateWindow, PageButtonWithoutThePrintRightPrintsNothing) {
    App().PdfOutputFolder = folder.file(QStringLiteral("pdf"));
    QDir().mkpath(App().PdfOutputFolder);
    addItems({{"甲", "文本", false, ""}});
    addBox(QStringLiteral("甲"), 0);
    const qint64 id = addDocument(QStringLiteral("一"), {{QStringLiteral("甲"), QStringLiteral("x")}});
    {
        std::unique_ptr<Database> settings = Database::open(App().SettingsDBFile);
        // This user may edit but not print. The page button refuses them, writes no PDF and leaves
        // the print count at 0.
        settings->execute(QStringLiteral("insert into UserOrder (Operator, Run, Design, [Edit], Print, Find) "
                                         "values ('王五', False, False, True, False, True)"));
    }
    App().CurOperator = QStringLiteral("王五");
    open();
    window->cmdPage[0]->click();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("你无权使用该功能")});
    EXPECT_TRUE(QDir(App().PdfOutputFolder).entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty());
    EXPECT_EQ(count(QStringLiteral("select [打印数量] from TaoDa where id=?"), {Variant(id)}), 0);
}

// ---------------------------------------------------------------------------
// Closing

TEST_F(TemplateWindow, UnsavedLayoutAsksAndCancelKeepsTheWindowOpen) {
    open();
    window->NeedSave = true;
    messages.answers = {vbCancel};
    // Cancel refuses the close. The question's text is the file path, and NeedSave stays set for
    // the next attempt.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, path);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("是否存盘"));
    EXPECT_EQ(messages.shown[0].style, vbYesNoCancel | vbQuestion);
    EXPECT_TRUE(window->NeedSave);

    messages.answers = {vbNo};
    // No closes without saving.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(TemplateWindow, YesSavesTheLayoutAndCloses) {
    open();
    window->NeedSave = true;
    messages.answers = {vbYes};
    // Yes saves the layout and closes, after exactly one question.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->NeedSave);
    EXPECT_EQ(messages.shown.size(), 1);
}

TEST_F(TemplateWindow, NoLayoutChangeClosesWithoutAQuestion) {
    open();
    // With NeedSave unset, closing asks nothing.
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(messages.shown.empty());
}

// ---------------------------------------------------------------------------
// In the main window

TEST_F(TemplateWindow, WindowInTheWorkspaceIsTheActiveFormAndHidesItsToolOnClose) {
    addItems({{"甲", "文本", false, ""}});
    addBox(QStringLiteral("甲"), 0);
    addBox(QStringLiteral("甲"), 2);
    frmMain main;
    main.MDIForm_Load();
    main.show();
    const QString caption = QStringLiteral("文件 1 - - - ") + path;
    // The main window's state is set up as if it had just made the window: one document, and its
    // entry in the pWindows band with the caption as status text.
    main.lDocumentCount = 1;
    BarTool* tool =
        main.ActiveBar1()->band(QStringLiteral("pWindows"))->addTool(30001, QStringLiteral("Windows_001"));
    tool->setStatusText(caption);
    // Create_Template_Window makes the window in the workspace but does not bind it. ReadData
    // binds it, and the sub-window is then activated so ActiveForm finds it.
    frmDocument* doc = Create_Template_Window(main, path, caption);
    doc->ReadData();
    main.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(doc->parentWidget()));

    ASSERT_TRUE(main.HasActiveForm());
    EXPECT_EQ(main.ActiveForm()->FileName(), path);
    EXPECT_EQ(main.ActiveForm()->CurrTab(), frmDocument::TabDocuments);
    EXPECT_TRUE(doc->parentWidget()->isMaximized());
    EXPECT_EQ(doc->windowTitle(), caption);
    // Pages 0 and 2 come from the two boxes, as in the canvas toolbar test.
    EXPECT_EQ(main.ActiveBar1()->tool(QStringLiteral("Page_Page"))->list(),
              (QStringList{QStringLiteral("0"), QStringLiteral("2")}));
    EXPECT_EQ(main.statusPanel(QStringLiteral("MSG"))->text(), QString());

    // The view commands switch the tab through the window.
    main.ActiveForm()->setCurrTab(frmDocument::TabItems);
    EXPECT_EQ(doc->CurrTab(), frmDocument::TabItems);

    EXPECT_TRUE(tool->visible());
    main.mdiArea()->closeAllSubWindows();
    // Closing only schedules the deletion. Sending the deferred-delete events completes it before
    // the checks that the entry is hidden, no form is active and the lock is gone.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(tool->visible());
    EXPECT_FALSE(main.HasActiveForm());
    EXPECT_FALSE(Is_Database_Locked(path));
}

} // namespace
