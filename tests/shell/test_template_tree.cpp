/*
 * Tests TemplateTree, the tree widget over the template library: a root node keyed "Root",
 * category nodes keyed A and the TreeList1 id, and file nodes keyed B and the TreeList2 id. The
 * fixture seeds rows directly through its own connections and then calls Load_TreeList() to build
 * the nodes. Tree commands change the tables through the shared App().SettingsDB connection, and
 * results are read back by table, column and id. TreeFileDialog answers file dialogs and the
 * message log answers confirmations, so commands run without a person.
 */
#include "shell/TemplateLibrary.h"
#include "shell/TemplateTree.h"

#include "core/AppState.h"
#include "core/Paths.h"
#include "platform/db/Database.h"
#include "platform/dialogs/FileDialog.h"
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

using TreeMessages = test::MessageLog;
using test::Commit_Edit;
using test::Settle_Events;

// Answers the file dialog with `answer` and keeps the requests.
class TreeFileDialog {
public:
    TreeFileDialog() {
        // Installs a handler that records each request and returns answer; the handler it replaces
        // is kept to be put back.
        previous_ = Set_File_Dialog_Handler([this](const FileDialogRequest& r) {
            asked.append(r);
            return answer;
        });
    }
    // Restores the previous handler so later tests do not get these answers.
    ~TreeFileDialog() { Set_File_Dialog_Handler(previous_); }
    QString answer;
    QList<FileDialogRequest> asked;

private:
    FileDialogHandler previous_;
};

// The main window's shared settings connection, open for the test.
struct SharedSettingsDB {
    SharedSettingsDB() { App().SettingsDB = Database::open(App().SettingsDBFile); }
    ~SharedSettingsDB() { App().SettingsDB.reset(); }
};

class TemplateTreeTest : public ::testing::Test {
protected:
    static std::unique_ptr<Database> settings() { return Database::open(App().SettingsDBFile); }
    // Returns the highest id, which is the new row's as long as nothing else inserts in between.
    static qint64 addCategory(const QString& name) {
        auto db = settings();
        db->execute(QStringLiteral("insert into [TreeList1] ([TheName]) values (?)"), {name});
        return db->scalar(QStringLiteral("select max([ID]) from [TreeList1]")).toLong();
    }
    // Name and file name are Variants so tests can store NULL as well as text.
    static qint64 addFile(qint64 category, const Variant& name, const Variant& fileName) {
        auto db = settings();
        db->execute(
            QStringLiteral("insert into [TreeList2] ([TreeList1], [TheName], [FileName]) values (?, ?, ?)"),
            {category, name, fileName});
        return db->scalar(QStringLiteral("select max([ID]) from [TreeList2]")).toLong();
    }
    static qint64 count(const QString& table) {
        // The table name goes into the text with arg(), since names cannot be bound; ids are bound
        // as parameters.
        return settings()->scalar(QStringLiteral("select count(*) from [%1]").arg(table)).toLong();
    }
    static Variant column(const QString& table, const QString& field, qint64 id) {
        return settings()->scalar(QStringLiteral("select [%1] from [%2] where [ID] = ?").arg(field, table),
                                  {id});
    }
    // The texts of a node's children.
    static QStringList children(const QTreeWidgetItem* node) {
        QStringList out;
        // A null node gives an empty list.
        for (int i = 0; node && i < node->childCount(); ++i)
            out << node->child(i)->text(0);
        return out;
    }
    void select(const QString& key) {
        QTreeWidgetItem* node = tree.Node_By_Key(key);
        ASSERT_NE(node, nullptr) << key.toStdString();
        tree.setCurrentItem(node);
    }
    // The in-place editor is a QLineEdit child of the viewport; null while no edit is open.
    QLineEdit* editor() const { return tree.viewport()->findChild<QLineEdit*>(); }

    test::ProgramFolder folder;
    SharedSettingsDB sharedSettings;
    TreeMessages messages;
    TreeFileDialog dialog;
    TemplateTree tree;
};

// Kind letter followed by the id, e.g. key('B', 12) gives "B12".
QString key(char kind, qint64 id) {
    return QStringLiteral("%1%2").arg(QChar::fromLatin1(kind)).arg(id);
}

} // namespace

// Only files that exist show: missing, blank and NULL paths are dropped, the macro matches in any
// case ("app.path"), paths outside the folder are kept, a NULL name shows as empty text, and a row
// whose category is gone shows nowhere. All eight rows stay in the table.
TEST_F(TemplateTreeTest, LoadShowsCategoriesWithTheirExistingFiles) {
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.path() + "/outside.ftd";
    QFile::copy(folder.newTemplate("inside.ftd"), outside);
    QDir().mkpath(folder.file("sub"));
    folder.newTemplate("sub/deep.ftd");

    const qint64 bills = addCategory("发票");
    const qint64 forms = addCategory("表格");
    const qint64 inside = addFile(bills, "inside", "App.Path\\inside.ftd");
    addFile(bills, "missing", "App.Path\\missing.ftd");
    addFile(bills, "blank", "  ");
    addFile(bills, "no path", Variant());
    const qint64 deep = addFile(forms, "deep", "app.path\\sub\\deep.ftd");
    addFile(forms, "outside", outside);
    const qint64 unnamed = addFile(forms, Variant(), outside);
    addFile(999, "orphan", outside); // its category is gone
    tree.Load_TreeList();

    ASSERT_EQ(tree.topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree.Root_Node();
    EXPECT_EQ(TemplateTree::Node_Key(root), "Root");
    EXPECT_EQ(root->text(0), "票据模板列表");
    EXPECT_TRUE(root->isExpanded());
    EXPECT_EQ(children(root), (QStringList{"发票", "表格"}));
    EXPECT_EQ(TemplateTree::Node_Key(root->child(0)), key('A', bills));
    EXPECT_EQ(children(tree.Node_By_Key(key('A', bills))), QStringList{"inside"});
    EXPECT_EQ(children(tree.Node_By_Key(key('A', forms))), (QStringList{"deep", "outside", ""}));
    EXPECT_NE(tree.Node_By_Key(key('B', inside)), nullptr);
    EXPECT_NE(tree.Node_By_Key(key('B', deep)), nullptr);
    EXPECT_NE(tree.Node_By_Key(key('B', unnamed)), nullptr);
    // Rows of files not shown stay.
    EXPECT_EQ(count("TreeList2"), 8);
}

// Without the shared connection the tree still has its root, with no children and no message.
TEST_F(TemplateTreeTest, WithoutSettingsDatabaseOnlyTheRootShows) {
    addCategory("发票");
    App().SettingsDB.reset();
    tree.Load_TreeList();
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(tree.Root_Node()->childCount(), 0);
    EXPECT_TRUE(messages.shown.isEmpty());
}

// A right click emits pop2Requested once with the enabled state of seven commands and the click
// point; the left click emits nothing. Rename and refresh are on in every case; the rest follow
// the selected node's kind, and no selection acts like the root.
TEST_F(TemplateTreeTest, PopupToolsFollowTheSelectedNode) {
    const qint64 cat = addCategory("发票");
    const qint64 file = addFile(cat, "bill", folder.newTemplate("bill.ftd"));
    tree.Load_TreeList();
    const QStringList always{"重命名", "刷新"};
    struct Case {
        QString selected; // empty: nothing selected
        QStringList enabled;
    };
    const Case cases[] = {
        {key('B', file), {"打开文件", "移除文件"}},
        {key('A', cat), {"删除类别", "导入文件"}},
        {"Root", {"新建类别"}},
        {"", {"新建类别"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected.toStdString());
        tree.clearSelection();
        if (!c.selected.isEmpty()) select(c.selected);
        QSignalSpy popup(&tree, &TemplateTree::pop2Requested);
        tree.TreeView1_MouseUp(Qt::RightButton, QPoint(10, 20));
        tree.TreeView1_MouseUp(Qt::LeftButton, QPoint(10, 20));
        ASSERT_EQ(popup.count(), 1);
        const auto enabled = popup.at(0).at(0).value<QMap<QString, bool>>();
        EXPECT_EQ(popup.at(0).at(1).toPoint(), QPoint(10, 20));
        EXPECT_EQ(enabled.size(), 7);
        for (auto it = enabled.cbegin(); it != enabled.cend(); ++it)
            EXPECT_EQ(it.value(), c.enabled.contains(it.key()) || always.contains(it.key()))
                << it.key().toStdString();
    }
}

// A right click over another node keeps the category selected and enables the category's commands,
// not the file's.
TEST_F(TemplateTreeTest, RightClickActsOnTheSelectedNodeWithoutSelecting) {
    const qint64 cat = addCategory("发票");
    const qint64 file = addFile(cat, "bill", folder.newTemplate("bill.ftd"));
    tree.Load_TreeList();
    tree.resize(300, 300);
    tree.show();
    select(key('A', cat));
    QSignalSpy popup(&tree, &TemplateTree::pop2Requested);
    const QPoint onFile = tree.visualItemRect(tree.Node_By_Key(key('B', file))).center();
    QTest::mouseClick(tree.viewport(), Qt::RightButton, {}, onFile);
    ASSERT_EQ(popup.count(), 1);
    EXPECT_EQ(TemplateTree::Node_Key(tree.Selected_Node()), key('A', cat));
    const auto enabled = popup.at(0).at(0).value<QMap<QString, bool>>();
    EXPECT_TRUE(enabled.value("删除类别"));
    EXPECT_FALSE(enabled.value("打开文件"));
}

// Each name is trimmed before storing; whitespace-only names are refused and keep the old one;
// quotes and SQL-like text are stored as plain text. The counts show no other row was touched.
TEST_F(TemplateTreeTest, RenameStoresTheTrimmedNameAndRefusesABlankOne) {
    const qint64 cat = addCategory("旧类别");
    const qint64 file = addFile(cat, "旧文件", folder.newTemplate("bill.ftd"));
    tree.Load_TreeList();
    struct Case {
        char kind;
        QString typed;
        bool accepted;
        QString stored;
    };
    const Case cases[] = {
        {'A', "   ", false, "旧类别"},
        {'A', "", false, "旧类别"},
        {'A', "  新类别  ", true, "新类别"},
        {'A', "O'Brien's", true, "O'Brien's"},
        {'B', " \t ", false, "旧文件"},
        {'B', " 新文件 ", true, "新文件"},
        {'B', "x' or '1'='1", true, "x' or '1'='1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const qint64 id = c.kind == 'A' ? cat : file;
        QTreeWidgetItem* node = tree.Node_By_Key(key(c.kind, id));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(tree.TreeView1_AfterLabelEdit(node, c.typed), c.accepted);
        EXPECT_EQ(column(c.kind == 'A' ? "TreeList1" : "TreeList2", "TheName", id).toText(), c.stored);
    }
    // Only the one row changed.
    EXPECT_EQ(count("TreeList1"), 1);
    EXPECT_EQ(count("TreeList2"), 1);
}

TEST_F(TemplateTreeTest, RenameThroughTheInPlaceEditor) {
    const qint64 cat = addCategory("旧类别");
    tree.Load_TreeList();
    tree.show();
    select(key('A', cat));
    QTreeWidgetItem* node = tree.Node_By_Key(key('A', cat));

    // A blank name is refused: the node keeps its text, nothing is stored.
    tree.Pop2_Click("重命名");
    ASSERT_NE(editor(), nullptr);
    editor()->setText("   ");
    Commit_Edit(editor());
    EXPECT_EQ(node->text(0), "旧类别");
    EXPECT_EQ(column("TreeList1", "TheName", cat).toText(), "旧类别");

    // The node shows the name as typed; the table holds it trimmed, and a
    // rebuild shows that.
    tree.Rename_Node();
    ASSERT_NE(editor(), nullptr);
    editor()->setText(" 新类别 ");
    Commit_Edit(editor());
    EXPECT_EQ(node->text(0), " 新类别 ");
    EXPECT_EQ(column("TreeList1", "TheName", cat).toText(), "新类别");
    tree.Refresh_Tree();
    EXPECT_EQ(tree.Node_By_Key(key('A', cat))->text(0), "新类别");
}

// Neither Rename_Node nor the before-edit check opens an editor on the root.
TEST_F(TemplateTreeTest, TheRootCannotBeRenamed) {
    tree.Load_TreeList();
    tree.show();
    select("Root");
    tree.Rename_Node();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_FALSE(tree.TreeView1_BeforeLabelEdit(tree.Root_Node()));
}

TEST_F(TemplateTreeTest, NewCategoryIsStoredAndOpenedForItsName) {
    tree.Load_TreeList();
    tree.show();
    // An entry left behind by a category of the id the new one will get
    // comes along, whether or not its file exists.
    addFile(1, "遗留", "App.Path\\gone.ftd");
    // Inserts a row with the default name, adds its node under the root, selects it and opens the
    // editor on it.
    tree.Pop2_Click("新建类别");

    ASSERT_EQ(count("TreeList1"), 1);
    const qint64 id = settings()->scalar("select [ID] from [TreeList1]").toLong();
    ASSERT_EQ(id, 1); // a fresh table numbers from 1
    EXPECT_EQ(column("TreeList1", "TheName", id).toText(), "类别名称");
    QTreeWidgetItem* node = tree.Node_By_Key(key('A', id));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->parent(), tree.Root_Node());
    EXPECT_EQ(node->text(0), "类别名称");
    EXPECT_EQ(tree.Selected_Node(), node);
    EXPECT_EQ(children(node), QStringList{"遗留"});

    // Cancelling the edit keeps the name it was given.
    ASSERT_NE(editor(), nullptr);
    editor()->setText("新名");
    // Escape cancels, so the default name stays in the table and on the node.
    QTest::keyClick(editor(), Qt::Key_Escape);
    Settle_Events();
    EXPECT_EQ(column("TreeList1", "TheName", id).toText(), "类别名称");
    EXPECT_EQ(node->text(0), "类别名称");
}

// The first answer is No: one Yes/No question naming the category, nothing removed. Yes through
// the popup then removes the node and its TreeList1 row only; both file rows and the template
// stay, and a rebuild no longer shows the deleted category's file.
TEST_F(TemplateTreeTest, DeleteCategoryKeepsItsFileRowsAndFiles) {
    const QString bill = folder.newTemplate("bill.ftd");
    const qint64 cat = addCategory("发票");
    const qint64 other = addCategory("其他");
    addFile(cat, "bill", bill);
    addFile(other, "bill", bill);
    tree.Load_TreeList();
    select(key('A', cat));

    messages.answers = {vbNo};
    tree.Delete_Category();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, "是否删除发票");
    EXPECT_EQ(messages.shown[0].title, "请确认");
    EXPECT_EQ(messages.shown[0].style, vbYesNo | vbQuestion);
    EXPECT_EQ(count("TreeList1"), 2);
    EXPECT_NE(tree.Node_By_Key(key('A', cat)), nullptr);

    messages.answers = {vbYes};
    tree.Pop2_Click("删除类别");
    EXPECT_EQ(tree.Node_By_Key(key('A', cat)), nullptr);
    EXPECT_EQ(children(tree.Root_Node()), QStringList{"其他"});
    EXPECT_EQ(count("TreeList1"), 1);
    EXPECT_EQ(count("TreeList2"), 2);
    EXPECT_TRUE(QFile::exists(bill));
    tree.Refresh_Tree();
    EXPECT_EQ(children(tree.Root_Node()), QStringList{"其他"});
    EXPECT_EQ(children(tree.Node_By_Key(key('A', other))), QStringList{"bill"});
}

// Import stores the chosen path with a leading program folder as macro and names the entry by the
// text before the first dot ("a.b.ftd" gives "a"). A path that only contains the program folder
// further in is stored as chosen, and Expand_Path_Macros must turn every stored form back into the
// chosen path.
TEST_F(TemplateTreeTest, ImportRegistersThePathWithTheProgramFolderAsMacro) {
    QTemporaryDir elsewhere;
    QDir().mkpath(folder.file("file"));
    const QString inside = folder.newTemplate("file/x.ftd");
    const QString dotted = folder.newTemplate("a.b.ftd");
    const QString outside = elsewhere.path() + "/y.ftd";
    QFile::copy(inside, outside);
    // The program folder's path repeated under another folder, so it appears but not at the start.
    const QString nested = elsewhere.path() + folder.path() + "z.ftd";
    QDir().mkpath(elsewhere.path() + folder.path());
    QFile::copy(inside, nested);
    const qint64 cat = addCategory("发票");
    tree.Load_TreeList();
    select(key('A', cat));

    struct Case {
        QString chosen;
        QString stored;
        QString name;
    };
    const Case cases[] = {
        {inside, "App.Path\\file/x.ftd", "x"},
        {inside, "App.Path\\file/x.ftd", "x"}, // the same file twice: two entries
        {dotted, "App.Path\\a.b.ftd", "a"},
        {outside, outside, "y"},
        {nested, nested, "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        dialog.answer = c.chosen;
        tree.Pop2_Click("导入文件");
        const qint64 id = settings()->scalar("select max([ID]) from [TreeList2]").toLong();
        EXPECT_EQ(column("TreeList2", "FileName", id).toText(), c.stored);
        EXPECT_EQ(column("TreeList2", "TheName", id).toText(), c.name);
        EXPECT_EQ(column("TreeList2", "TreeList1", id).toLong(), cat);
        QTreeWidgetItem* node = tree.Node_By_Key(key('B', id));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->parent(), tree.Node_By_Key(key('A', cat)));
        EXPECT_EQ(node->text(0), c.name);
        // The stored form finds the file again.
        EXPECT_EQ(Expand_Path_Macros(c.stored, QString()), c.chosen);
    }
    // The first request asks to open one file of the template type with no file name given.
    ASSERT_FALSE(dialog.asked.isEmpty());
    EXPECT_EQ(dialog.asked[0].title, "打开");
    EXPECT_EQ(dialog.asked[0].filter, "套打文件(*.ftd)|*.ftd");
    EXPECT_EQ(dialog.asked[0].fileName, "");
    EXPECT_EQ(dialog.asked[0].mode, FileDialogRequest::Mode::Open);
    tree.Refresh_Tree();
    EXPECT_EQ(children(tree.Node_By_Key(key('A', cat))), (QStringList{"x", "x", "a", "y", "z"}));
    EXPECT_TRUE(messages.shown.isEmpty());
}

// A cancelled dialog, a missing file and a folder end silently; a file named only ".ftd" has no
// name before the dot and gets one OK-only message. No row or node is added in any case.
TEST_F(TemplateTreeTest, ImportEndsWithoutChangeWhenNoUsableFileIsChosen) {
    const QString hidden = folder.newTemplate(".ftd");
    const qint64 cat = addCategory("发票");
    tree.Load_TreeList();
    select(key('A', cat));
    struct Case {
        QString chosen;
        QString message;
    };
    const Case cases[] = {
        {"", ""},                         // cancelled
        {folder.file("missing.ftd"), ""}, // no such file
        {folder.path(), ""},              // a folder
        {hidden, "文件名错误"},           // no name to show
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        messages.shown.clear();
        dialog.answer = c.chosen;
        tree.Import_File();
        EXPECT_EQ(count("TreeList2"), 0);
        EXPECT_EQ(tree.Node_By_Key(key('A', cat))->childCount(), 0);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(messages.shown.isEmpty());
        } else {
            ASSERT_EQ(messages.shown.size(), 1);
            EXPECT_EQ(messages.shown[0].text, c.message);
            EXPECT_EQ(messages.shown[0].style, vbOKOnly);
        }
    }
}

// No keeps the row after one question showing the file's name; Yes through the popup removes the
// row and node but leaves the template file.
TEST_F(TemplateTreeTest, RemoveFileDropsItsRowButNotTheFile) {
    const QString bill = folder.newTemplate("bill.ftd");
    const qint64 cat = addCategory("发票");
    const qint64 file = addFile(cat, "bill", bill);
    tree.Load_TreeList();
    select(key('B', file));

    messages.answers = {vbNo};
    tree.Remove_File();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, "bill");
    EXPECT_EQ(messages.shown[0].title, "是否移除文件");
    EXPECT_EQ(count("TreeList2"), 1);

    messages.answers = {vbYes};
    tree.Pop2_Click("移除文件");
    EXPECT_EQ(count("TreeList2"), 0);
    EXPECT_EQ(tree.Node_By_Key(key('B', file)), nullptr);
    EXPECT_TRUE(QFile::exists(bill));
}

// Double click, Open_File and the popup command emit openRequested only for a file node, with the
// expanded path; on a category node nothing is emitted.
TEST_F(TemplateTreeTest, OpenAsksForTheFileOnlyWhileItExists) {
    const QString bill = folder.newTemplate("bill.ftd");
    const qint64 cat = addCategory("发票");
    const qint64 file = addFile(cat, "bill", "App.Path\\bill.ftd");
    tree.Load_TreeList();
    QSignalSpy opened(&tree, &TemplateTree::openRequested);

    select(key('A', cat));
    tree.TreeView1_DblClick();
    tree.Open_File();
    EXPECT_EQ(opened.count(), 0);

    select(key('B', file));
    tree.TreeView1_DblClick();
    tree.Pop2_Click("打开文件");
    ASSERT_EQ(opened.count(), 2);
    EXPECT_EQ(opened.at(0).at(0).toString(), bill);

    // Deleted since the last rebuild: nothing happens, nothing is said.
    QFile::remove(bill);
    tree.TreeView1_DblClick();
    EXPECT_EQ(opened.count(), 2);
    EXPECT_TRUE(messages.shown.isEmpty());
}

// Only a path that starts with the program folder, matched with its case, gets the macro; the
// second argument gives the macro text to put in front.
TEST(LibraryPathForStorage, OnlyALeadingProgramFolderBecomesTheMacro) {
    test::ProgramFolder folder;
    const QString app = Get_App_Path();
    struct Case {
        QString path;
        QString stored;
    };
    const Case cases[] = {
        {app + "a.ftd", "App.Path\\a.ftd"},
        {app + "sub/b.ftd", "App.Path\\sub/b.ftd"},
        {"/elsewhere/c.ftd", "/elsewhere/c.ftd"},
        {"/x" + app + "d.ftd", "/x" + app + "d.ftd"},
        {app.toUpper() + "e.ftd", app.toUpper() + "e.ftd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Library_Path_For_Storage(c.path), c.stored) << c.path.toStdString();
    EXPECT_EQ(Library_Path_For_Storage(app + "a.ftd", "APP.Path\\"), "APP.Path\\a.ftd");
}
