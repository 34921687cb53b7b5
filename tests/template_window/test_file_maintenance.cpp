// The structure upgrade and the file maintenance commands (升级文件, 目录升级,
// 压缩文件, 修复文件) through the main window, with real template windows.

#include "core/AppState.h"
#include "core/FileInUse.h"
#include "core/TemplateMaintenance.h"
#include "output/TemplateStore.h"
#include "platform/db/Database.h"
#include "platform/db/Maintenance.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/FileDialog.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/sheet/SheetView.h"
#include "shell/frmMain.h"
#include "support/JetSample.h"
#include "support/MessageLog.h"
#include "support/OtherConnection.h"
#include "support/RawSql.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"
#include "support/UpgradeCheckWatch.h"
#include "template_window/frmDocument.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sqlite3.h>

using namespace jh;

namespace {

// Expected text of a refused upgrade. The test that opens a template and the folder upgrade show
// it for a file held open in a window. The same two tests show it for a file that is no template.
// The attachment-column test expects it with the conversion error appended after a carriage
// return.
const auto kFailText = QStringLiteral("文件已打开或格式错误");
// Title shared by every refused upgrade, including the upgrade of a damaged template, whose text
// is File_Damaged_Text instead.
const auto kFailTitle = QStringLiteral("升级格式升级失败");

// Each test queues answers in fileAnswers for the file dialogs, clicks a tool key or calls
// FileOpen on the real main window, then reads what the message log captured. Members are
// destroyed in reverse order, so main goes before the message log and the program folder.
class FileMaintenance : public ::testing::Test {
protected:
    void SetUp() override {
        // The user-scope INI settings are pointed at the temporary directory before the main
        // window loads, so what the program writes to its settings stays in that directory.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        App().CurOperator = QStringLiteral("SYSTEM");
        // FileOpen and the upgrade's Yes build real frmDocument windows through this factory; the
        // factory that was installed before is kept and put back in TearDown.
        previousFactory = Set_Template_Window_Factory(Document_Window_Factory());
        // Each dialog request is recorded, then answered with the front queued path. With the
        // queue empty it answers an empty string, which the upgrade test uses as a cancelled
        // dialog.
        previousFileDialog = Set_File_Dialog_Handler([this](const FileDialogRequest& r) {
            fileDialogs.push_back(r);
            return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
        });
        // Load runs before show, so the MDI area is ready before any test opens a file.
        main.MDIForm_Load();
        main.resize(1200, 800);
        main.show();
    }
    void TearDown() override {
        // Deleting every sub-window closes the templates the test opened, before the dialog
        // handler and window factory are restored.
        for (QMdiSubWindow* sub : main.mdiArea()->subWindowList())
            delete sub;
        Set_File_Dialog_Handler(previousFileDialog);
        Set_Template_Window_Factory(previousFactory);
        // Releases the settings database held by the shared app state, so the next test does not
        // start with it.
        App().SettingsDB.reset();
    }

    // A template with `documents` documents of two values each, made by the
    // current program and stripped of the tables and fields given.
    QString olderTemplate(const QString& name, int documents, const QStringList& dropTables = {},
                          const QList<std::pair<QString, QString>>& dropFields = {}) {
        // The fixture and its batch live in the inner scope, so both are gone before
        // Database::open changes the structure of the same file.
        const QString path = folder.newTemplate(name);
        {
            const test::TemplateFixture t(path);
            test::TemplateFixture::Batch batch(t);
            // Two items, so each document gives two td_Item rows: 3 documents give 6 value rows
            // and Item holds 2 rows, as the first upgrade test counts.
            t.items({{.name = QStringLiteral("收款人")},
                     {.name = QStringLiteral("金额"), .type = QStringLiteral("数字")}});
            // Each payee value carries 60 extra characters, so a few hundred documents spread over
            // many leaf pages; the damage helpers need that many pages to pick from.
            for (int n = 1; n <= documents; ++n)
                t.document(QStringLiteral("文档%1").arg(n),
                           {{QStringLiteral("收款人"), QStringLiteral("客户%1 ").arg(n) + QString(60, u'款')},
                            {QStringLiteral("金额"), QString::number(n)}});
        }
        // Dropping the listed tables and fields turns the current structure into an older one,
        // which an upgrade then has to restore.
        auto db = Database::open(path);
        for (const QString& t : dropTables)
            db->dropTable(t);
        for (const auto& [table, field] : dropFields)
            db->dropField(table, field);
        return path;
    }

    // Repairs the file through the command: the lines of the one message it
    // shows.
    QStringList repairMessage(const QString& path) {
        // The repair command asks for its file through the dialog, so the path is queued as its
        // only answer.
        fileAnswers = {path};
        main.Tool_Click(QStringLiteral("File_XF"));
        // When no message was shown, an empty list is returned instead of indexing, and the EXPECT
        // above reports the count.
        EXPECT_EQ(messages.shown.size(), 1);
        // The lines of a message are joined with carriage returns. Splitting a damaged file's
        // repair message gives the success line, the lost-rows line and the kept-as line.
        return messages.shown.isEmpty() ? QStringList() : messages.shown[0].text.split(u'\r');
    }

    // Overwrites whole pages of the file with garbage.
    static void overwritePages(const QString& path, const QList<qint64>& pages) {
        // Every helper here assumes 4096-byte pages numbered from 1, as SQLite numbers them. Page
        // p starts at byte (p - 1) * 4096, so page 1, which holds the database header, starts at
        // 0.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        for (qint64 page : pages) {
            f.seek((page - 1) * 4096);
            // A whole page of one constant byte, so the page is no valid b-tree page.
            f.write(QByteArray(4096, char(0x5a)));
        }
    }

    // Zeroes `count` leaf pages of the table's tree, from its middle on.
    static void zeroLeafPages(const QString& path, const char* table, int count) {
        // Zeroing starts at the middle leaf, so the first documents stay readable. The
        // damaged-template test relies on document 1 opening without a message.
        const QList<qint64> pages = test::Leaf_Pages(path, table);
        // At least twice count pages keep pages.size() / 2 + count - 1 in range: to zero 8 pages,
        // 16 leaf pages are needed.
        ASSERT_GE(pages.size(), 2 * count) << table;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        for (int i = 0; i < count; ++i) {
            f.seek((pages[pages.size() / 2 + i] - 1) * 4096);
            f.write(QByteArray(4096, '\0'));
        }
    }

    // A window counts only when neither it nor its sub-window is hidden.
    QList<frmDocument*> openWindows() const {
        QList<frmDocument*> out;
        for (QMdiSubWindow* sub : main.mdiArea()->subWindowList())
            if (auto* w = qobject_cast<frmDocument*>(sub->widget()); w && !sub->isHidden() && !w->isHidden())
                out << w;
        return out;
    }
    static qint64 count(const QString& path, const QString& table) {
        // Each call opens its own connection, so the count reflects what the command left in the
        // file. The table name is bracketed.
        return Database::open(path, true)
            ->scalar(QStringLiteral("select count(*) from [%1]").arg(table))
            .toLong();
    }
    static void writeFile(const QString& path, const QByteArray& content) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Whole-file bytes, compared before and after to show that a refused or stopped command
    // changed nothing.
    static QByteArray bytes(const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    static bool hasReferenceStructure(const QString& path) {
        // The blank template is the reference for the structure. Each of its tables, and each
        // field of those tables, must exist in the file. Extra tables or fields in the file, and
        // field types, are not checked.
        auto reference = Database::open(App().BlankTemplateFile, true);
        auto db = Database::open(path, true);
        for (const QString& name : reference->tableNames()) {
            // Tables whose names start with MSys are skipped.
            if (name.startsWith(QStringLiteral("MSys"))) continue;
            if (!db->hasTable(name)) return false;
            const TableDef have = db->tableDef(name);
            for (const FieldDef& f : reference->tableDef(name).fields)
                if (!have.field(f.name)) return false;
        }
        return true;
    }

    QTemporaryDir settingsDir;
    test::ProgramFolder folder;
    test::MessageLog messages;
    frmMain main;
    // Every dialog request the handler saw, kept so tests can check titles and filters.
    QList<FileDialogRequest> fileDialogs;
    // Consumed from the front, one path per file dialog.
    QStringList fileAnswers;
    TemplateWindowFactory previousFactory;
    FileDialogHandler previousFileDialog;
};

} // namespace

// ---------------------------------------------------------------------------
// Upgrade

TEST_F(FileMaintenance, OlderTemplateOpensThroughTheUpgrade) {
    // Without Item_Field and Item's Auto_ID the file has the older structure. FileOpen upgrades it
    // and then asks with Yes/No whether to open it.
    const QString path = olderTemplate(QStringLiteral("旧.ftd"), 3, {QStringLiteral("Item_Field")},
                                       {{QStringLiteral("Item"), QStringLiteral("Auto_ID")}});
    main.FileOpen(path);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("是否打开\r") + path);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("文件升级成功"));
    EXPECT_EQ(messages.shown[0].style, vbYesNo | vbQuestion);
    // Yes opened the upgraded file in a new window.
    ASSERT_EQ(openWindows().size(), 1);
    EXPECT_EQ(openWindows()[0]->FileName(), path);
    EXPECT_TRUE(hasReferenceStructure(path));
    // Nothing is lost by the upgrade: 3 documents, 6 values and 2 items.
    EXPECT_EQ(count(path, "TaoDa"), 3);
    EXPECT_EQ(count(path, "td_Item"), 6);
    EXPECT_EQ(count(path, "Item"), 2);
    // An empty list means SQLite's integrity check found nothing.
    EXPECT_TRUE(Integrity_Problems(path).isEmpty());
}

TEST_F(FileMaintenance, UpgradeCommandAsksAndNoLeavesTheFileClosed) {
    const QString path = folder.newTemplate(QStringLiteral("当前.ftd"));
    fileAnswers = {path};
    // No to the question after the upgrade, so the file is upgraded but not opened.
    messages.answers = {vbNo};
    main.Tool_Click(QStringLiteral("File_UP"));
    ASSERT_EQ(fileDialogs.size(), 1);
    EXPECT_EQ(fileDialogs[0].title, QStringLiteral("打开"));
    // The filter is written as description and pattern separated by a pipe.
    EXPECT_EQ(fileDialogs[0].filter, QStringLiteral("套打文件(*.ftd)|*.ftd"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("文件升级成功"));
    EXPECT_TRUE(openWindows().isEmpty());

    // A cancelled dialog or a name that does not exist: nothing.
    messages.shown.clear();
    // Neither a cancelled dialog (empty answer) nor a path that does not exist leads to any
    // message.
    for (const QString& answer : {QString(), folder.file(QStringLiteral("无.ftd"))}) {
        fileAnswers = {answer};
        main.Tool_Click(QStringLiteral("File_UP"));
    }
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(FileMaintenance, UpgradeRefusesAFileThatIsOpenOrNoTemplate) {
    const QString open = folder.newTemplate(QStringLiteral("开.ftd"));
    main.FileOpen(open);
    ASSERT_EQ(openWindows().size(), 1);
    const QString text = folder.file(QStringLiteral("文本.ftd"));
    // 3000 bytes of text are no database; they are refused with the same text and title as the
    // file open in a window.
    writeFile(text, QByteArray(3000, 'x'));
    for (const QString& path : {open, text}) {
        SCOPED_TRACE(path.toStdString());
        messages.shown.clear();
        fileAnswers = {path};
        main.Tool_Click(QStringLiteral("File_UP"));
        ASSERT_EQ(messages.shown.size(), 1);
        EXPECT_EQ(messages.shown[0].text, kFailText);
        EXPECT_EQ(messages.shown[0].title, kFailTitle);
        EXPECT_EQ(messages.shown[0].style, vbOKOnly);
    }
    // The refused upgrade left the open window in place.
    EXPECT_EQ(openWindows().size(), 1);
}

TEST_F(FileMaintenance, FolderUpgradeDoesEveryTemplateAndReportsOnlyFailures) {
    // The dialog is answered with one template of the folder, older[1], and all three older
    // templates get upgraded, so the command works on the folder of the chosen file.
    QDir().mkpath(folder.file(QStringLiteral("模板")));
    QStringList older;
    for (const char* name : {"模板/a.ftd", "模板/b.ftd", "模板/c.ftd"})
        older << olderTemplate(QString::fromUtf8(name), 2, {QStringLiteral("Report")});
    const QString damaged = folder.file(QStringLiteral("模板/坏.ftd"));
    // 4096 bytes of one letter are no database, so this file's upgrade fails.
    writeFile(damaged, QByteArray(4096, 'z'));
    // Not a template by its name: not in the list.
    QFile::copy(older[0], folder.file(QStringLiteral("模板/other.dat")));
    // A template open in a window is held: its upgrade fails.
    const QString open = folder.newTemplate(QStringLiteral("模板/开.ftd"));
    main.FileOpen(open);
    fileAnswers = {older[1]};
    main.Tool_Click(QStringLiteral("File_UP_ALL"));
    // Exactly two failures, the unreadable file and the open one; the three successful upgrades
    // show nothing.
    ASSERT_EQ(messages.shown.size(), 2);
    for (const MsgBoxRequest& shown : messages.shown) {
        EXPECT_EQ(shown.text, kFailText);
        EXPECT_EQ(shown.title, kFailTitle);
    }
    for (const QString& path : older) {
        EXPECT_TRUE(hasReferenceStructure(path)) << path.toStdString();
        EXPECT_EQ(count(path, "TaoDa"), 2);
    }
    // other.dat is a copy of an older template and still lacks Report, so a file without the
    // template extension is not upgraded.
    EXPECT_FALSE(Database::open(folder.file(QStringLiteral("模板/other.dat")), true)->hasTable("Report"));
    EXPECT_EQ(openWindows().size(), 1);
}

// 升级文件 and 目录升级 check every template whole before they change it: each
// check shows how far it has got while the program's events are handled,
// and its 停止 ends the command, silently, with the file stopped and every
// file after it as they were.
TEST_F(FileMaintenance, EveryUpgradeShowsItsCheckOfTheFileAndItsStopEndsTheCommand) {
    QDir().mkpath(folder.file(QStringLiteral("大")));
    QStringList older;
    for (const char* name : {"大/a.ftd", "大/b.ftd", "大/c.ftd"}) {
        older << olderTemplate(QString::fromUtf8(name), 2, {QStringLiteral("Report")});
        // About 300 pages.
        test::Exec_On_File(older.back(),
                           {QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                                           "WHERE x < 6000) INSERT INTO td_Item (TaoDa_id, TheName, Content) "
                                           "SELECT 1, '收款人', printf('%0100d', x) FROM n")});
    }
    // Bytes of every file before the commands, to show that a stopped command left all of them as
    // they were.
    QList<QByteArray> before;
    for (const QString& path : older)
        before << bytes(path);
    // The files whose check was seen, in order.
    const auto checked = [](const test::UpgradeCheckWatch& watch) {
        QStringList files;
        for (const test::UpgradeCheckWatch::Turn& turn : watch.turns) {
            EXPECT_TRUE(turn.stopShown);
            const QString file = turn.title.mid(QStringLiteral("正在升级 ").size());
            if (files.isEmpty() || files.back() != file) files << file;
        }
        return files;
    };

    struct Case {
        const char* what;
        const char* command;
        bool stop;
    };
    const Case cases[] = {
        {"升级文件, stopped", "File_UP", true},
        {"目录升级, stopped in the first file", "File_UP_ALL", true},
        {"目录升级", "File_UP_ALL", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.shown.clear();
        test::UpgradeCheckWatch watch;
        // Stops at the first turn whose progress is above zero, so the first file's check is
        // interrupted partway.
        if (c.stop) watch.stopWhen = [](const test::UpgradeCheckWatch::Turn& turn) { return turn.value > 0; };
        // Both commands get older[0]: the single upgrade works on it, and the folder upgrade works
        // on its folder.
        fileAnswers = {older[0]};
        main.Tool_Click(QString::fromLatin1(c.command));
        // A stopped command says nothing, and a full run with no failures says nothing either.
        EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
        if (c.stop) {
            // Only the first file was checked before the stop. All three files are still byte for
            // byte what they were, including the folder case's second and third files.
            EXPECT_EQ(checked(watch), QStringList{older[0]});
            for (int i = 0; i < older.size(); ++i)
                EXPECT_EQ(bytes(older[i]), before[i]) << older[i].toStdString();
        } else {
            // The full run checks a, b and c in the order they were made, and the earlier stopped
            // cases left them unchanged, so each is upgraded here.
            EXPECT_EQ(checked(watch), older);
            for (const QString& path : older)
                EXPECT_TRUE(hasReferenceStructure(path)) << path.toStdString();
        }
    }
}

TEST_F(FileMaintenance, OldWindowHandsItsFileToTheUpgrade) {
    // The window finds the old structure while it binds: it closes, the file
    // is upgraded, and Yes opens it again in a new window.
    const QString path = olderTemplate(QStringLiteral("窗.ftd"), 1, {QStringLiteral("TaoDa")});
    main.FileOpen(path);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("文件升级成功"));
    ASSERT_EQ(openWindows().size(), 1);
    // The dropped document table comes back empty, while the document's two value rows survive the
    // upgrade.
    EXPECT_EQ(count(path, "TaoDa"), 0);
    EXPECT_EQ(count(path, "td_Item"), 2);
    EXPECT_EQ(main.lDocumentCount, 2);
}

TEST_F(FileMaintenance, ADamagedTemplateIsNamedDamagedWhereverItIsReadAndNeverUpgraded) {
    // Eight pages of the value rows zeroed: SQLite's check fails, and every
    // read that meets them is refused. The upgrade, the report (with or
    // without automatic items to bring up to date first) and a print say
    // so and name the repair; none of them asks for an upgrade.
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "documents marked changed" : "documents up to date");
        // 520 documents give the value table enough leaf pages for 8 to be zeroed from the middle
        // while document 1 stays readable.
        const QString path =
            olderTemplate(changed ? QStringLiteral("损坏甲.ftd") : QStringLiteral("损坏乙.ftd"), 520);
        {
            auto db = Database::open(path);
            // A printed report item, so switching to the report tab reads values.
            db->execute(QStringLiteral(
                "insert into Report (TheName, isPrint, PrintOrder) values ('收款人', True, 1)"));
            if (changed) {
                // In the changed round, an item with Auto_ID 3 and every document marked changed
                // make the report first bring automatic items up to date. That first step must end
                // with the damaged text as well.
                db->execute(
                    QStringLiteral("insert into Item (TheName, DataType, isPublic, [Default], Auto_ID) "
                                   "values ('大写', '文本', True, 'RMB{100,0}', 3)"));
                db->execute(QStringLiteral("update TaoDa set isChange = True"));
            }
        }
        zeroLeafPages(path, "td_Item", 8);
        // Precondition: the damage must be visible to SQLite's check.
        ASSERT_FALSE(Integrity_Problems(path).isEmpty());
        const QByteArray before = bytes(path);

        messages.shown.clear();
        fileAnswers = {path};
        main.Tool_Click(QStringLiteral("File_UP"));
        ASSERT_EQ(messages.shown.size(), 1);
        // For the upgrade, the damaged text carries the reason argument; the file stays byte for
        // byte unchanged.
        EXPECT_EQ(messages.shown[0].text, File_Damaged_Text(QStringLiteral("不能升级")));
        EXPECT_EQ(messages.shown[0].title, kFailTitle);
        EXPECT_EQ(bytes(path), before);

        // A document whose value rows lie on the zeroed pages.
        qint64 unreadable = 0;
        {
            auto db = Database::open(path, true);
            // Documents are probed in order until reading one's values throws. The error must be
            // classified as damage, and the loop stops at that document.
            for (qint64 id = 1; id <= 520 && unreadable == 0; ++id) {
                try {
                    db->scalar(QStringLiteral("select count(Content) from td_Item where TaoDa_id = ?"),
                               {Variant(id)});
                } catch (const DbError& e) {
                    ASSERT_TRUE(Is_File_Damaged_Error(e)) << e.description().toStdString();
                    unreadable = id;
                }
            }
        }
        // Document 1 must be readable, because the window shows it first when it opens.
        ASSERT_GT(unreadable, 1);

        messages.shown.clear();
        main.FileOpen(path);
        ASSERT_EQ(openWindows().size(), 1) << messages.texts().join(u'|').toStdString();
        frmDocument* window = openWindows()[0];
        EXPECT_TRUE(messages.shown.isEmpty()) << "the first document's values are sound";
        // The document list moved to it: its values cannot be shown, and
        // the grid and a message say why.
        Recordset* list = window->Data5Recordset();
        ASSERT_NE(list, nullptr);
        // Moving the list to the unreadable document and handling events lets the window try to
        // read its values.
        ASSERT_TRUE(TemplateStore::Go_To_Document(*list, qint32(unreadable)));
        QApplication::processEvents();
        ASSERT_TRUE(window->Values_Unread());
        // The grid's text starts with the damaged text with its carriage returns removed.
        EXPECT_TRUE(window->Values_Unread_Text().startsWith(File_Damaged_Text().remove(u'\r')))
            << window->Values_Unread_Text().toStdString();
        ASSERT_EQ(messages.shown.size(), 1) << messages.texts().join(u'|').toStdString();
        EXPECT_EQ(messages.shown[0].text, File_Damaged_Text());

        messages.shown.clear();
        // The report tab reads values again; it shows only the damaged text and never an upgrade
        // question.
        window->setCurrTab(frmDocument::TabReport);
        QApplication::processEvents();
        ASSERT_FALSE(messages.shown.isEmpty());
        for (const MsgBoxRequest& shown : messages.shown) {
            EXPECT_FALSE(shown.text.contains(QStringLiteral("升级"))) << shown.text.toStdString();
            EXPECT_EQ(shown.text, File_Damaged_Text());
        }
        EXPECT_EQ(messages.shown.size(), 1) << messages.texts().join(u'|').toStdString();
        // The report sheet's first cell holds the damaged text on one line.
        EXPECT_EQ(window->F1Book1->sheet().text(1, 1), File_Damaged_Text().remove(u'\r'));
        // The window is deleted before the next round opens the second damaged template.
        for (QMdiSubWindow* sub : main.mdiArea()->subWindowList())
            delete sub;
    }
}

TEST_F(FileMaintenance, ADamagedTemplateThatCannotBeOpenedSaysSoAndNamesTheRepair) {
    // However it is opened: its header lost (SQLite takes it for no database,
    // though its pages are a database's), or the documents' pages the window
    // binds to. A text under a template's name is no damaged template: the
    // open dialog tells it with the engine's own words.
    struct Case {
        const char* name;
        std::function<void(const QString&)> damage;
        bool dialog;
    };
    const Case cases[] = {
        {"header lost, open dialog", [](const QString& p) { overwritePages(p, {1}); }, true},
        {"header lost, recent file", [](const QString& p) { overwritePages(p, {1}); }, false},
        {"documents' pages zeroed", [](const QString& p) { zeroLeafPages(p, "TaoDa", 2); }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 600 documents give TaoDa at least 4 leaf pages, which zeroLeafPages needs to zero 2 from
        // the middle.
        const QString path = olderTemplate(QStringLiteral("开坏%1.ftd").arg(++n), 600);
        c.damage(path);
        messages.shown.clear();
        // The open dialog goes through the File_Open command; the other cases call FileOpen
        // directly with the path.
        if (c.dialog) {
            fileAnswers = {path};
            main.Tool_Click(QStringLiteral("File_Open"));
        } else {
            main.FileOpen(path);
        }
        EXPECT_TRUE(openWindows().isEmpty());
        ASSERT_EQ(messages.shown.size(), 1) << messages.texts().join(u'|').toStdString();
        EXPECT_EQ(messages.shown[0].text, File_Damaged_Text());
        EXPECT_EQ(messages.shown[0].title, QStringLiteral("打开文件失败"));
        EXPECT_EQ(messages.shown[0].style, vbOKOnly | vbCritical);
    }
    const QString text = folder.file(QStringLiteral("文字.ftd"));
    // A text file under the template extension: its title carries the engine's error number, and
    // its text does not point to the repair.
    writeFile(text, QByteArray(4096, 'x'));
    messages.shown.clear();
    fileAnswers = {text};
    main.Tool_Click(QStringLiteral("File_Open"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("错误号：3049"));
    EXPECT_FALSE(messages.shown[0].text.contains(QStringLiteral("修复文件")));
}

TEST_F(FileMaintenance, AWindowWhoseBoxesCannotBeReadSaysTheFileIsDamaged) {
    // The boxes' table lost its page: the window opens on its documents,
    // and its page buttons, which it cannot read, are told missing for
    // what they are.
    const QString path = olderTemplate(QStringLiteral("框坏.ftd"), 3);
    {
        auto db = Database::open(path);
        // One box row, so the Coordinate table has a root page holding data.
        db->execute(QStringLiteral("insert into Coordinate (Item, Page, X, Y, X1, Y1, isSYS) "
                                   "values ('收款人', 0, 10, 10, 50, 20, False)"));
    }
    qint64 page = 0;
    {
        auto db = Database::open(path, true);
        // For a table this small the root page from sqlite_master is its only page, so zeroing it
        // loses the whole table.
        page =
            db->scalar(QStringLiteral("select rootpage from sqlite_master where name = 'Coordinate'")).toLong();
    }
    // Page 1 is the schema page; zeroing it would lose every table instead of one.
    ASSERT_GT(page, 1);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek((page - 1) * 4096);
    f.write(QByteArray(4096, '\0'));
    f.close();
    main.FileOpen(path);
    EXPECT_EQ(openWindows().size(), 1);
    // The window still opens on its documents, and the only message is the damaged text.
    EXPECT_EQ(messages.texts(), QStringList{File_Damaged_Text()});
}

// ---------------------------------------------------------------------------
// Compaction

TEST_F(FileMaintenance, CompactionShrinksTheFileAndKeepsItsRows) {
    const QString path = olderTemplate(QStringLiteral("压.ftd"), 400);
    // Only the values of documents past 20 are deleted; their pages become free, while TaoDa keeps
    // all 400 rows.
    Database::open(path)->execute("delete from td_Item where TaoDa_id > 20");
    const qint64 kept = count(path, "td_Item");
    const qint64 before = QFileInfo(path).size();
    fileAnswers = {path};
    main.Tool_Click(QStringLiteral("File_Zip"));
    ASSERT_EQ(fileDialogs.size(), 1);
    EXPECT_EQ(fileDialogs[0].title, QStringLiteral("压缩文件"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("文件压缩成功"));
    EXPECT_EQ(messages.shown[0].style, vbOKOnly);
    EXPECT_TRUE(messages.shown[0].title.isEmpty());
    // Dropping the free pages must leave less than half the size.
    EXPECT_LT(QFileInfo(path).size(), before / 2);
    EXPECT_EQ(count(path, "td_Item"), kept);
    EXPECT_EQ(count(path, "TaoDa"), 400);
    // No file is left under the old target name after compaction.
    EXPECT_FALSE(QFile::exists(Compaction_Target(path)));
    EXPECT_TRUE(Integrity_Problems(path).isEmpty());
}

TEST_F(FileMaintenance, CompactionAndRepairRefuseAnOpenFile) {
    const QString path = folder.newTemplate(QStringLiteral("开.ftd"));
    main.FileOpen(path);
    const QByteArray before = bytes(path);
    for (const char* key : {"File_Zip", "File_XF"}) {
        SCOPED_TRACE(key);
        messages.shown.clear();
        fileAnswers = {path};
        main.Tool_Click(QString::fromUtf8(key));
        ASSERT_EQ(messages.shown.size(), 1);
        // Both commands refuse an open file with the same text, title and style, and neither
        // touches it.
        EXPECT_EQ(messages.shown[0].text, QStringLiteral("文件已打开\r请关闭该文件"));
        EXPECT_EQ(messages.shown[0].title, QStringLiteral("不能修复"));
        EXPECT_EQ(messages.shown[0].style, vbOKOnly | vbCritical);
    }
    EXPECT_FALSE(QFile::exists(Compaction_Target(path)));
    EXPECT_EQ(bytes(path), before);
}

TEST_F(FileMaintenance, CompactionAndRepairOfAFileAnotherProgramHoldsSayItIsInUse) {
    // Another program's transaction, which SQLite's check of old would
    // have taken for damage.
    const int timeout = Set_Busy_Timeout(100);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(timeout); });
    const QString path = olderTemplate(QStringLiteral("占.ftd"), 20);
    const QByteArray before = bytes(path);
    // Hidden files are listed too, so any file the commands might leave beside the template would
    // show up.
    const QStringList files = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    {
        // The other connection holds its transaction until this scope ends, so the commands run
        // while the file is held.
        test::OtherConnection other(path);
        for (const char* key : {"File_Zip", "File_XF"}) {
            SCOPED_TRACE(key);
            messages.shown.clear();
            fileAnswers = {path};
            main.Tool_Click(QString::fromUtf8(key));
            ASSERT_EQ(messages.shown.size(), 1);
            EXPECT_EQ(messages.shown[0].text, File_Busy_Text());
            EXPECT_EQ(messages.shown[0].style, vbOKOnly | vbExclamation);
        }
    }
    EXPECT_EQ(bytes(path), before);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), files);
}

// 30 documents, 20 kept: the 10 deleted documents leave 10 × 2 = 20 value rows with no document,
// and 40 rows remain.
TEST_F(FileMaintenance, RepairSaysTheValuesOfNoDocumentItDroppedFromASoundFile) {
    const QString path = olderTemplate(QStringLiteral("孤值.ftd"), 30);
    // Deleted by an older version, which left the values.
    Database::open(path)->execute("delete from TaoDa where id > 20");
    fileAnswers = {path};
    main.Tool_Click(QStringLiteral("File_XF"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("文件修复成功\r20 行没有所属文档的数据已舍弃"));
    EXPECT_EQ(count(path, "td_Item"), 40);
    // Apart from the template itself, no file starting with its name is left beside it.
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("孤值.ftd*")}),
              QStringList{QStringLiteral("孤值.ftd")});
    // Nothing left to drop: the next repair says the file is sound.
    messages.shown.clear();
    fileAnswers = {path};
    main.Tool_Click(QStringLiteral("File_XF"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("文件修复成功"));
}

TEST_F(FileMaintenance, CompactionLeavesAFileUnderTheOldTargetNameAlone) {
    // Compaction no longer goes through the "bak" name: what is there is the
    // user's, and it keeps nothing from being compacted.
    const QString path = olderTemplate(QStringLiteral("留.ftd"), 5);
    {
        // A file under the old target name before compaction, which must come through byte for
        // byte.
        QFile leftover(Compaction_Target(path));
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.write("from an earlier run");
    }
    fileAnswers = {path};
    main.Tool_Click(QStringLiteral("File_Zip"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("文件压缩成功"));
    EXPECT_EQ(count(path, "TaoDa"), 5);
    EXPECT_EQ(bytes(Compaction_Target(path)), QByteArray("from an earlier run"));
}

TEST_F(FileMaintenance, CompactionRefusesADamagedFileAndPointsToTheRepair) {
    const QString path = olderTemplate(QStringLiteral("损.ftd"), 300);
    {
        // A page in the middle of the file.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Offset of the middle page: in a 100-page file, size / 4096 / 2 = 50, so page 51 is
        // overwritten.
        f.seek((f.size() / 4096 / 2) * 4096);
        f.write(QByteArray(4096, char(0x5a)));
    }
    ASSERT_FALSE(Integrity_Problems(path).isEmpty());
    const QByteArray before = bytes(path);
    const QStringList filesBefore = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    fileAnswers = {path};
    main.Tool_Click(QStringLiteral("File_Zip"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("修复文件")))
        << messages.shown[0].text.toStdString();
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("错误编号:3049"));
    EXPECT_EQ(messages.shown[0].style, vbOKOnly | vbCritical);
    EXPECT_EQ(bytes(path), before);
    // Refused before any work: the template is unchanged and no file was added to the folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), filesBefore);
}

// ---------------------------------------------------------------------------
// Repair

TEST_F(FileMaintenance, SoundFileIsReportedRepairedUnchanged) {
    const QString path = olderTemplate(QStringLiteral("好.ftd"), 3);
    const QByteArray before = bytes(path);
    fileAnswers = {path};
    main.Tool_Click(QStringLiteral("File_XF"));
    ASSERT_EQ(fileDialogs.size(), 1);
    EXPECT_EQ(fileDialogs[0].title, QStringLiteral("修复文件"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("文件修复成功"));
    // A sound file is reported repaired but left byte for byte as it was, with no sibling file
    // made.
    EXPECT_EQ(bytes(path), before);
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("好.ftd.*")}), QStringList());
}

TEST_F(FileMaintenance, DamagedFileIsRebuiltFromWhatCanBeRead) {
    const QString path = olderTemplate(QStringLiteral("坏.ftd"), 600);
    // One Item_Field row, to check that the repair keeps the other tables' rows.
    Database::open(path)->execute("insert into Item_Field (ItemName) values ('x')");
    const qint64 before = count(path, "td_Item");
    // Overwrite a page in the middle of the value rows' table.
    qint64 page = 0, pageSize = 4096;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        // The dbstat virtual table lists each b-tree's pages; ordered by path, the middle leaf
        // lies inside the value rows. If dbstat is not available, prepare fails and page stays 0.
        if (sqlite3_prepare_v2(
                db,
                "SELECT pageno FROM dbstat WHERE name = 'td_Item' AND pagetype = 'leaf' ORDER BY "
                "path",
                -1, &st, nullptr) == SQLITE_OK) {
            QList<qint64> pages;
            while (sqlite3_step(st) == SQLITE_ROW)
                pages << sqlite3_column_int64(st, 0);
            if (!pages.isEmpty()) page = pages[pages.size() / 2];
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    // Fallback to the middle of the file: a 200-page file gives page 101.
    if (page == 0) page = QFileInfo(path).size() / pageSize / 2 + 1;
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek((page - 1) * pageSize);
        f.write(QByteArray(int(pageSize), char(0x5a)));
    }
    ASSERT_FALSE(Integrity_Problems(path).isEmpty());
    const QByteArray damaged = bytes(path);

    fileAnswers = {path};
    main.Tool_Click(QStringLiteral("File_XF"));
    ASSERT_EQ(messages.shown.size(), 1);
    const QString text = messages.shown[0].text;
    const QStringList lines = text.split(u'\r');
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("文件修复成功"));
    // The count of lost rows is the first space-separated field of the second line.
    const qint64 lost = lines[1].section(u' ', 0, 0).toLongLong();
    EXPECT_EQ(lines[1], QStringLiteral("%1 行数据无法读取").arg(lost));
    const QString keptAs = path + QStringLiteral(".damaged");
    EXPECT_EQ(lines[2], QStringLiteral("损坏的原文件保存为 ") + keptAs);
    // The damaged original is kept beside the file under the .damaged suffix, byte for byte.
    EXPECT_EQ(bytes(keptAs), damaged);

    EXPECT_TRUE(Integrity_Problems(path).isEmpty());
    EXPECT_TRUE(hasReferenceStructure(path));
    const qint64 after = count(path, "td_Item");
    EXPECT_GT(lost, 0);
    EXPECT_LT(after, before);
    // Rows kept plus rows reported lost equal the rows before, so none is counted twice or missed.
    EXPECT_EQ(after + lost, before);
    EXPECT_EQ(count(path, "TaoDa"), 600);
    EXPECT_EQ(count(path, "Item_Field"), 1);
    // The rebuilt file opens with what was saved.
    main.FileOpen(path);
    ASSERT_EQ(openWindows().size(), 1);
    // Counters go on after the highest number given out.
    auto db = Database::open(path);
    db->execute("insert into td_Item (TheName) values ('新')");
    // Ids were 1 to before with none deleted, so the counter continues at before + 1: after 1200
    // rows, the new row gets 1201.
    EXPECT_EQ(db->scalar("select max(id) from td_Item").toLong(), before + 1);
}

TEST_F(FileMaintenance, RepairWithoutAnIndexToCountFromSaysAtMost) {
    // The documents' table has no index: the rows its damaged page held are
    // only known as a most.
    const QString path = olderTemplate(QStringLiteral("无索引.ftd"), 900);
    const qint64 before = count(path, "TaoDa");
    qint64 page = 0;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        QList<qint64> pages;
        if (sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = 'TaoDa' AND pagetype = 'leaf'", -1,
                               &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                pages << sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
        // Skips without dbstat or with fewer than 3 leaves, so the chosen middle leaf is never the
        // first or the last.
        if (pages.size() < 3) GTEST_SKIP() << "no page statistics";
        page = pages[pages.size() / 2];
    }
    overwritePages(path, {page});
    const QStringList lines = repairMessage(path);
    ASSERT_EQ(lines.size(), 3) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("文件修复成功"));
    ASSERT_TRUE(lines[1].startsWith(QStringLiteral("至多 "))) << lines[1].toStdString();
    // In the "at most" form the number is the second space-separated field.
    const qint64 atMost = lines[1].section(u' ', 1, 1).toLongLong();
    EXPECT_EQ(lines[1], QStringLiteral("至多 %1 行数据无法读取").arg(atMost));
    const qint64 lost = before - count(path, "TaoDa");
    EXPECT_GT(lost, 0);
    EXPECT_GE(atMost, lost);
    // The bound is at least the documents really lost, and no more than twice that.
    EXPECT_LE(atMost, 2 * lost);
}

TEST_F(FileMaintenance, RepairSaysApartTheValuesOfDocumentsThatDoNotExist) {
    // Documents deleted by an older version left their values on the freed
    // pages; with the free list, the value table's root and its index lost,
    // they are found again, and put aside.
    const QString path = olderTemplate(QStringLiteral("孤.ftd"), 600);
    qint64 valueRoot = 0, indexRoot = 0, trunk = 0;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "PRAGMA secure_delete = OFF; DELETE FROM td_Item WHERE TaoDa_id BETWEEN 100 AND 300; "
                               "DELETE FROM TaoDa WHERE id BETWEEN 100 AND 300",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT name, rootpage FROM sqlite_master", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const QByteArray name(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            if (name == "td_Item") valueRoot = sqlite3_column_int64(st, 1);
            if (name == "td_Item_idx1") indexRoot = sqlite3_column_int64(st, 1);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(100);
        // Bytes 32 to 35 of the SQLite header hold, big-endian, the number of the first freelist
        // trunk page.
        trunk = qint64(quint8(head[32])) << 24 | quint8(head[33]) << 16 | quint8(head[34]) << 8 | quint8(head[35]);
    }
    ASSERT_GT(valueRoot, 1);
    ASSERT_GT(indexRoot, 1);
    ASSERT_GT(trunk, 1);
    const qint64 values = count(path, "td_Item");
    // With the value table's root, its index root and the freelist trunk destroyed, the repair
    // must find rows by scanning pages, including the freed pages with the deleted documents'
    // values.
    overwritePages(path, {valueRoot, indexRoot, trunk});
    const QStringList lines = repairMessage(path);
    // Four lines: success, rows lost, values of no document, and the kept-as line.
    ASSERT_EQ(lines.size(), 4) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("文件修复成功"));
    const qint64 orphans = lines[2].section(u' ', 0, 0).toLongLong();
    EXPECT_GT(orphans, 0);
    EXPECT_EQ(lines[2], QStringLiteral("%1 行没有所属文档的数据已舍弃").arg(orphans));
    EXPECT_EQ(lines[3], QStringLiteral("损坏的原文件保存为 ") + path + QStringLiteral(".damaged"));
    // Every live value is back, and none of a deleted document.
    EXPECT_EQ(count(path, "td_Item"), values);
    // 600 documents less the 201 deleted gives 399.
    EXPECT_EQ(count(path, "TaoDa"), 399);
    EXPECT_EQ(Database::open(path, true)
                  ->scalar("select count(*) from td_Item where TaoDa_id not in (select id from TaoDa)")
                  .toLong(),
              0);
}

TEST_F(FileMaintenance, RepairSaysApartTheRowsOfAnotherFile) {
    // A document page of another template, whose documents are numbered past
    // this template's counter, copied over one of this template's: its rows
    // are none of this file's, and are said apart from the rows lost.
    const QString path = olderTemplate(QStringLiteral("本.ftd"), 600);
    // 1500 documents, so the other file's last leaf holds ids above this file's 600.
    const QString other = olderTemplate(QStringLiteral("他.ftd"), 1500);
    const QList<qint64> own = test::Leaf_Pages(path, "TaoDa"), theirs = test::Leaf_Pages(other, "TaoDa");
    ASSERT_GE(own.size(), 3);
    ASSERT_GE(theirs.size(), 3);
    QByteArray page;
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The other file's last TaoDa leaf, which holds its highest ids.
        f.seek((theirs.back() - 1) * 4096);
        page = f.read(4096);
    }
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek((own[own.size() / 2] - 1) * 4096);
        f.write(page);
    }
    // Bytes 3 and 4 of a b-tree page header hold, big-endian, its cell count: the number of rows
    // pasted.
    const qint64 pasted = quint8(page[3]) << 8 | quint8(page[4]);
    const QStringList lines = repairMessage(path);
    ASSERT_EQ(lines.size(), 4) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("文件修复成功"));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" 行数据无法读取"))) << lines[1].toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("%1 行不属于本文件的数据已舍弃").arg(pasted));
    EXPECT_EQ(lines[3], QStringLiteral("损坏的原文件保存为 ") + path + QStringLiteral(".damaged"));
    auto db = Database::open(path, true);
    // The foreign rows are dropped and neither the highest id nor the sqlite_sequence counter
    // rises past 600.
    EXPECT_EQ(db->scalar("select max(id) from TaoDa").toLong(), 600);
    EXPECT_EQ(db->scalar("select seq from sqlite_sequence where name = 'TaoDa'").toLong(), 600);
}

TEST_F(FileMaintenance, RepairOfAFileThatIsNoDatabaseFails) {
    const QString path = folder.file(QStringLiteral("文本.ftd"));
    // 5000 bytes of one letter: no database, so the repair fails with an error number in its
    // title.
    writeFile(path, QByteArray(5000, 'q'));
    fileAnswers = {path};
    main.Tool_Click(QStringLiteral("File_XF"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].text.startsWith(QStringLiteral("文件修复失败\r")));
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("错误编号:3049"));
    EXPECT_EQ(messages.shown[0].style, vbOKOnly | vbCritical);
}

// ---------------------------------------------------------------------------
// Templates of the Jet format

TEST_F(FileMaintenance, JetTemplateIsConvertedWithAllItsRows) {
    QString sample;
    // The sample is looked for at two paths relative to the source tree; when both exist the later
    // one is used, and with neither the test is skipped.
    for (const char* up : {"/../shared/data/", "/../../shared/data/"}) {
        const QString p = QDir::cleanPath(QStringLiteral(JH_SOURCE_DIR) + QLatin1String(up) +
                                          QStringLiteral("DateTestDatabase.mdb"));
        if (QFile::exists(p)) sample = p;
    }
    if (sample.isEmpty()) GTEST_SKIP() << "the shared test data is not beside the source tree";
    const QString path = folder.file(QStringLiteral("旧格式.ftd"));
    ASSERT_TRUE(QFile::copy(sample, path));
    // The copy can keep the sample's permissions; owner write is added so the upgrade can change
    // it.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
    const QByteArray original = bytes(path);

    main.FileOpen(path);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("是否打开\r") + path);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("文件升级成功"));
    ASSERT_EQ(openWindows().size(), 1);
    // The original Jet file is kept beside the template under the .jet.bak suffix, byte for byte.
    EXPECT_EQ(bytes(path + QStringLiteral(".jet.bak")), original);
    EXPECT_TRUE(hasReferenceStructure(path));
    EXPECT_TRUE(Integrity_Problems(path).isEmpty());
    auto db = Database::open(path, true);
    EXPECT_EQ(db->scalar("select count(*) from DateTest").toLong(), 6);
    EXPECT_EQ(db->scalar("select ShortTextCol from DateTest where IDCol = 6").toText(),
              QStringLiteral("No new line"));
    // The date column keeps its date type through the conversion.
    EXPECT_EQ(db->tableDef("DateTest").field("DateTimeCol")->type, FieldType::Date);
}

TEST_F(FileMaintenance, JetTemplateWithPicturesIsConvertedWithTheirBytes) {
    const QString path = folder.file(QStringLiteral("图片.ftd"));
    if (!test::Copy_Jet_Sample_With_Pictures(path))
        GTEST_SKIP() << "the shared test data is not beside the source tree";
    main.FileOpen(path);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("文件升级成功"));
    ASSERT_EQ(openWindows().size(), 1);
    EXPECT_TRUE(Integrity_Problems(path).isEmpty());
    auto db = Database::open(path, true);
    EXPECT_EQ(db->scalar("select count(*) from DateTest").toLong(), 6);
    // Both text columns come out as binary types, so their values are checked as stored bytes.
    EXPECT_EQ(db->tableDef("DateTest").field("LongTextCol")->type, FieldType::LongBinary);
    EXPECT_EQ(db->tableDef("DateTest").field("ShortTextCol")->type, FieldType::Binary);
    // The stored bytes of the values, whole: Jet 4 keeps these texts as one
    // byte per character after the mark FF FE, or as UTF-16.
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db->handle(),
                                 "SELECT typeof(LongTextCol), LongTextCol FROM DateTest WHERE IDCol = 6", -1,
                                 &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "blob");
    const QByteArray blob(static_cast<const char*>(sqlite3_column_blob(st, 1)), sqlite3_column_bytes(st, 1));
    sqlite3_finalize(st);
    const QString text =
        blob.startsWith("\xff\xfe")
            ? QString::fromLatin1(blob.mid(2))
            : QString::fromUtf16(reinterpret_cast<const char16_t*>(blob.constData()), blob.size() / 2);
    EXPECT_EQ(text, QStringLiteral("New line\r\nin field"));
}

TEST_F(FileMaintenance, JetColumnThatCannotBeConvertedIsNamed) {
    // An attachment column of the later format (the four bytes of the row
    // number column hold its key, the length such a column has: a column
    // of another length is damage, refused before any conversion is tried).
    const QString path = folder.file(QStringLiteral("附件.ftd"));
    if (!test::Copy_Jet_Sample_Retyped(path, {{0, 0x12}}))
        GTEST_SKIP() << "the shared test data is not beside the source tree";
    const QByteArray before = bytes(path);
    fileAnswers = {path};
    main.Tool_Click(QStringLiteral("File_UP"));
    ASSERT_EQ(messages.shown.size(), 1);
    // The conversion error follows the fail text after a carriage return and names the column as
    // table.field.
    EXPECT_EQ(messages.shown[0].text,
              kFailText +
                  QStringLiteral("\r数据类型转换错误。字段 'DateTest.IDCol' 的类型不能转换。"));
    EXPECT_EQ(messages.shown[0].title, kFailTitle);
    // The refused conversion left the file unchanged and opened no window.
    EXPECT_EQ(bytes(path), before);
    EXPECT_TRUE(openWindows().isEmpty());
}
