// The main window's file, window, help and print commands, driven through
// its command dispatcher with real template windows on real template files.

#include "core/AppState.h"
#include "core/Helpers.h"
#include "core/Paths.h"
#include "output/frmPage.h"
#include "output/Printers.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/FileDialog.h"
#include "platform/dialogs/PrintDialog.h"
#include "platform/widgets/ActiveBar.h"
#include "shell/frmMain.h"
#include "support/MessageLog.h"
#include "support/OtherConnection.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"
#include "template_window/DataControl.h"
#include "template_window/frmDocument.h"
#include "template_window/ValueGrid.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrinter>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace jh;

namespace {

// Each test drives a real main window. The file and print dialogs are replaced by recorders
// answered from queues, and every handler swapped in SetUp is put back in TearDown.
class FileCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings the window writes go to a temporary folder that belongs to this test alone.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        App().CurOperator = QStringLiteral("SYSTEM");
        App().PdfOutputFolder = folder.file(QStringLiteral("pdf"));
        // Each Set_ call returns the handler it replaces; TearDown restores them in reverse order.
        previousFactory = Set_Template_Window_Factory(Document_Window_Factory());
        // Records every request and answers with the next queued path. Once the queue is empty it
        // answers empty text, which the commands treat as a cancelled dialog.
        previousFileDialog = Set_File_Dialog_Handler([this](const FileDialogRequest& r) {
            fileDialogs.push_back(r);
            return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
        });
        // Keeps the dialog's title and the output file the printer was set to, then accepts or
        // cancels as acceptPrintDialog says.
        previousPrintDialog = Set_Print_Dialog_Handler([this](const PrintDialogRequest& r) {
            printDialogs.push_back(r.title);
            printedTo = r.printer->outputFileName();
            return acceptPrintDialog;
        });
        // MDIForm_Load builds the toolbars and the window list before the window is shown and
        // sized.
        main.MDIForm_Load();
        main.resize(1200, 800);
        main.show();
    }
    void TearDown() override {
        // Every sub-window still open is deleted before the handlers it could call are restored.
        for (QMdiSubWindow* sub : main.mdiArea()->subWindowList())
            delete sub;
        Set_Print_Dialog_Handler(previousPrintDialog);
        Set_File_Dialog_Handler(previousFileDialog);
        Set_Template_Window_Factory(previousFactory);
        // App() outlives each test, so its settings database is dropped here.
        App().SettingsDB.reset();
    }

    // A template with two items, each on a box of page 0, and documents with
    // values for them; gives the documents' ids.
    QList<qint64> makeTemplate(const QString& path, int documents) {
        // Document n is 文档n with payee 客户n and amount n×111 with two decimals, so document 2 holds
        // 客户2 and 222.00.
        const test::TemplateFixture t(path);
        const QString payee = QStringLiteral("收款人");
        const QString amount = QStringLiteral("金额");
        t.items({{.name = payee}, {.name = amount}});
        t.box({.item = payee, .x = 10, .y = 10, .x1 = 60, .y1 = 18});
        t.box({.item = amount, .x = 10, .y = 30, .x1 = 60, .y1 = 38});
        QList<qint64> ids;
        for (int n = 1; n <= documents; ++n) {
            const qint64 id = t.document(QStringLiteral("文档%1").arg(n));
            t.value(id, {.item = payee, .content = QStringLiteral("客户%1").arg(n), .order = 1});
            t.value(id, {.item = amount, .content = QStringLiteral("%1.00").arg(n * 111), .order = 2});
            ids << id;
        }
        return ids;
    }

    // Creation order makes index 0 the first window opened; sub-windows holding no frmDocument are
    // left out.
    QList<frmDocument*> windows() const {
        QList<frmDocument*> out;
        for (QMdiSubWindow* sub : main.mdiArea()->subWindowList(QMdiArea::CreationOrder))
            if (auto* w = qobject_cast<frmDocument*>(sub->widget())) out << w;
        return out;
    }
    // Null when no template window is active.
    frmDocument* active() const { return dynamic_cast<frmDocument*>(main.ActiveForm()); }
    // Opens the template with the PDF printer as the current printer, its
    // document list on the document with that id.
    frmDocument* openForPrinting(const QString& path, qint64 id) {
        // The PDF printer writes each job as a file into App().PdfOutputFolder, which pdfFiles and
        // pdfText read back.
        Set_Current_Printer_Name(Pdf_Printer_Name());
        main.FileOpen(path);
        frmDocument* w = active();
        // FindFirst with an id criterion moves the document list, and with it the current
        // document, to that row.
        w->Data5->recordset()->FindFirst(QStringLiteral("id=%1").arg(id));
        return w;
    }
    BarTool* tool(const QString& key) const { return main.ActiveBar1()->tool(key); }
    BarTool* windowTool(const QString& key) const {
        // Null when the pWindows band is missing, so callers can assert instead of crashing.
        BarBand* band = main.ActiveBar1()->band(QStringLiteral("pWindows"));
        return band ? band->tool(key) : nullptr;
    }
    QStringList pdfFiles() const {
        // Gives file names only; callers prefix the PDF folder.
        return QDir(App().PdfOutputFolder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    }
    static QString pdfText(const QString& file) {
        // Runs pdftotext with - as its output, so the text comes back on standard output. Tests
        // that read it skip when the tool is not found.
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
        text.waitForFinished();
        return QString::fromUtf8(text.readAllStandardOutput());
    }
    static qint64 scalar(const QString& path, const QString& sql, const QList<Variant>& params = {}) {
        // Opens a connection of its own for each query, so it reads what is in the file rather
        // than what a window shows.
        return Database::open(path)->scalar(sql, params).toLong();
    }

    QTemporaryDir settingsDir;
    test::ProgramFolder folder;
    // Collects each message box shown and answers them from its answers queue.
    test::MessageLog messages;
    // Built after the folder and the message log, so it is destroyed before them.
    frmMain main;
    QList<FileDialogRequest> fileDialogs;
    // Answers for the recorded file dialogs, taken from the front.
    QStringList fileAnswers;
    QStringList printDialogs;
    QString printedTo;
    bool acceptPrintDialog = true;
    TemplateWindowFactory previousFactory;
    FileDialogHandler previousFileDialog;
    PrintDialogHandler previousPrintDialog;
};

// ---------------------------------------------------------------------------
// Opening

TEST_F(FileCommands, OpenDialogShowsTheTemplateInANumberedWindowOnItsDocuments) {
    const QString path = folder.newTemplate(QStringLiteral("发票.ftd"));
    makeTemplate(path, 2);
    // One queued answer: the Open dialog returns this path.
    fileAnswers = {path};
    main.Tool_Click(QStringLiteral("File_Open"));

    ASSERT_EQ(fileDialogs.size(), 1);
    EXPECT_EQ(fileDialogs[0].mode, FileDialogRequest::Mode::Open);
    EXPECT_EQ(fileDialogs[0].title, QStringLiteral("打开"));
    EXPECT_EQ(fileDialogs[0].filter, QStringLiteral("套打文件(*.ftd)|*.ftd"));
    ASSERT_EQ(windows().size(), 1);
    frmDocument* w = windows()[0];
    // The caption carries the window's number and the full path. The window list tool shows the
    // number and the file name only, and the recent-file tool shows the full path.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("文件 1 - - - ") + path);
    EXPECT_EQ(w->SSTab1->count(), 5);
    EXPECT_EQ(w->CurrTab(), frmDocument::TabDocuments);
    EXPECT_EQ(w->Data5->recordset()->RecordCount(), 2);
    EXPECT_EQ(active(), w);
    // Windows_001 is the list tool of window number 1.
    BarTool* listed = windowTool(QStringLiteral("Windows_001"));
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->caption(), QStringLiteral("1 --- 发票.ftd"));
    EXPECT_TRUE(listed->visible());
    EXPECT_EQ(tool(QStringLiteral("File_File1"))->caption(), path);
    EXPECT_TRUE(messages.shown.isEmpty());

    // Again from the dialog: the same window comes up, no second one.
    const QString other = folder.newTemplate(QStringLiteral("收据.ftd"));
    // The first answer opens a second template. The second names the file already open, which
    // brings its window forward and leaves lDocumentCount at 2.
    fileAnswers = {other, path};
    main.Tool_Click(QStringLiteral("File_Open"));
    main.Tool_Click(QStringLiteral("File_Open"));
    ASSERT_EQ(windows().size(), 2);
    EXPECT_EQ(active(), w);
    EXPECT_EQ(main.lDocumentCount, 2);
}

TEST_F(FileCommands, CommandLineOpensTheTemplate) {
    const QString path = folder.newTemplate(QStringLiteral("命令行.ftd"));
    // A second main window, loaded with a command-line argument. TearDown cleans only main, so
    // this window's sub-windows are deleted here.
    frmMain second;
    second.MDIForm_Load({path});
    ASSERT_NE(second.ActiveForm(), nullptr);
    EXPECT_EQ(second.ActiveForm()->FileName(), path);
    EXPECT_EQ(second.ActiveForm()->CurrTab(), frmDocument::TabDocuments);
    EXPECT_EQ(second.lDocumentCount, 1);
    for (QMdiSubWindow* sub : second.mdiArea()->subWindowList())
        delete sub;
}

TEST_F(FileCommands, OpenDialogReportsAFileThatIsNoTemplate) {
    const QString path = folder.file(QStringLiteral("坏.ftd"));
    QFile bad(path);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // 4096 bytes of x are no template. The dialog path reports them once as error 3049, with OK
    // and a critical icon.
    bad.write(QByteArray(4096, 'x'));
    bad.close();
    fileAnswers = {path};
    main.Tool_Click(QStringLiteral("File_Open"));
    EXPECT_TRUE(windows().isEmpty());
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("错误号：3049"));
    EXPECT_EQ(messages.shown[0].style, vbOKOnly | vbCritical);
    EXPECT_EQ(main.lDocumentCount, 0);

    // Every other way of opening says nothing.
    messages.shown.clear();
    // FileOpen called directly reports no error for the same file.
    main.FileOpen(path);
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_TRUE(windows().isEmpty());
}

TEST_F(FileCommands, CancelledOpenDialogOpensNothing) {
    // The answer queue is empty, so the dialog counts as cancelled.
    main.Tool_Click(QStringLiteral("File_Open"));
    EXPECT_EQ(fileDialogs.size(), 1);
    EXPECT_TRUE(windows().isEmpty());
    EXPECT_TRUE(messages.shown.isEmpty());
}

// ---------------------------------------------------------------------------
// New and Save As

TEST_F(FileCommands, NewStartsInTheFileFolderWhenThereIsOne) {
    // First round: there is no file subfolder, so the dialog starts in the program folder. Second
    // round: the subfolder is created, so the dialog starts there, and the answer has no
    // extension, to show that none is added.
    struct Case {
        bool fileFolder;
        const char* answer;
    };
    for (const Case& c : {Case{false, "新.ftd"}, Case{true, "新2"}}) {
        SCOPED_TRACE(c.answer);
        if (c.fileFolder) QDir(folder.path()).mkpath(QStringLiteral("file"));
        const QString start =
            c.fileFolder ? folder.file(QStringLiteral("file")) : QDir(folder.path()).absolutePath();
        fileDialogs.clear();
        fileAnswers = {QString::fromUtf8(c.answer)};
        main.Tool_Click(QStringLiteral("File_New"));
        ASSERT_EQ(fileDialogs.size(), 1);
        EXPECT_EQ(fileDialogs[0].mode, FileDialogRequest::Mode::Save);
        EXPECT_EQ(fileDialogs[0].title, QStringLiteral("新建文件"));
        EXPECT_EQ(QDir(fileDialogs[0].initialFolder).absolutePath(), start);
        EXPECT_TRUE(fileDialogs[0].fileName.isEmpty());
        // The name is used as typed: no extension is added.
        const QString made = start + u'/' + QString::fromUtf8(c.answer);
        // The new file is a copy of the blank template, checked here by size.
        ASSERT_TRUE(QFileInfo::exists(made));
        QFile reference(App().BlankTemplateFile);
        QFile copy(made);
        ASSERT_TRUE(reference.open(QIODevice::ReadOnly));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.size(), reference.size());
        ASSERT_NE(active(), nullptr);
        EXPECT_EQ(active()->FileName(), made);
        EXPECT_EQ(tool(QStringLiteral("File_File1"))->caption(), made);
    }
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(FileCommands, NewOntoAnExistingTemplateAsksAndReplacesIt) {
    const QString path = folder.newTemplate(QStringLiteral("旧.ftd"));
    makeTemplate(path, 3);
    // No keeps the file as it is.
    fileAnswers = {path};
    // No keeps the three documents. Yes then puts the blank template over the file and opens it
    // with no documents and no items.
    messages.answers = {vbNo};
    main.Tool_Click(QStringLiteral("File_New"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("是否原替换？"));
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("文件已存在"));
    EXPECT_EQ(messages.shown[0].style, vbYesNo | vbQuestion);
    EXPECT_EQ(scalar(path, QStringLiteral("select count(*) from TaoDa")), 3);
    EXPECT_TRUE(windows().isEmpty());

    // Yes replaces it by an empty template and opens that.
    fileAnswers = {path};
    messages.answers = {vbYes};
    main.Tool_Click(QStringLiteral("File_New"));
    ASSERT_EQ(windows().size(), 1);
    EXPECT_EQ(windows()[0]->Data5->recordset()->RecordCount(), 0);
    EXPECT_EQ(scalar(path, QStringLiteral("select count(*) from Item")), 0);
}

TEST_F(FileCommands, SaveAsOntoTheOpenFileSaysItIsOpenAndChangesNothing) {
    const QString path = folder.newTemplate(QStringLiteral("开着.ftd"));
    makeTemplate(path, 2);
    main.FileOpen(path);
    // The file's bytes before Save As, to show afterwards that nothing was written to it.
    const QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    fileAnswers = {path};
    // The queued Yes goes to the first of the two messages. The second names the file as open, and
    // the window stays on it.
    messages.answers = {vbYes};
    main.Tool_Click(QStringLiteral("File_SaveAs"));
    ASSERT_EQ(fileDialogs.size(), 1);
    EXPECT_EQ(fileDialogs[0].title, QStringLiteral("另存为"));
    ASSERT_EQ(messages.shown.size(), 2);
    EXPECT_EQ(messages.shown[1].text, path + QStringLiteral("已打开"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(active()->FileName(), path);
}

TEST_F(FileCommands, SaveAsKeepsEveryValueWithItsDocumentAndMovesTheWindow) {
    const QString path = folder.newTemplate(QStringLiteral("原.ftd"));
    const QList<qint64> ids = makeTemplate(path, 4);
    {
        // Deleting document 2 and its values leaves a gap in the ids. The copy must keep each
        // remaining id with its own values, so document 3 still holds 客户3.
        auto db = Database::open(path);
        db->execute(QStringLiteral("delete from td_Item where TaoDa_id=?"), {Variant(ids[1])});
        db->execute(QStringLiteral("delete from TaoDa where id=?"), {Variant(ids[1])});
    }
    main.FileOpen(path);
    const QString caption = active()->windowTitle();
    const QString copy = folder.file(QStringLiteral("副本.ftd"));
    fileAnswers = {copy};
    main.Tool_Click(QStringLiteral("File_SaveAs"));

    EXPECT_TRUE(messages.shown.isEmpty());
    ASSERT_NE(active(), nullptr);
    EXPECT_EQ(active()->FileName(), copy);
    EXPECT_EQ(active()->windowTitle(), caption); // the caption keeps the old path
    EXPECT_EQ(active()->Data5->recordset()->RecordCount(), 3);
    EXPECT_EQ(tool(QStringLiteral("File_File1"))->caption(), copy);
    for (qint64 id : {ids[0], ids[2], ids[3]}) {
        // n is the document's number in makeTemplate, found from its place in ids.
        const int n = int(ids.indexOf(id)) + 1;
        auto db = Database::open(copy);
        EXPECT_EQ(
            db->scalar(QStringLiteral("select Content from td_Item where TaoDa_id=? and TheName='收款人'"),
                       {Variant(id)})
                .toText(),
            QStringLiteral("客户%1").arg(n));
        EXPECT_EQ(db->scalar(QStringLiteral("select [名称] from TaoDa where id=?"), {Variant(id)}).toText(),
                  QStringLiteral("文档%1").arg(n));
    }
    // Three documents with two values each give 6 rows.
    EXPECT_EQ(scalar(copy, QStringLiteral("select count(*) from td_Item")), 6);
    // The old file is as it was, and no longer held by the window.
    EXPECT_EQ(scalar(path, QStringLiteral("select count(*) from TaoDa")), 3);
    // The window now holds the copy and has let go of the original.
    EXPECT_FALSE(Is_Database_Locked(path));
    EXPECT_TRUE(Is_Database_Locked(copy));
}

TEST_F(FileCommands, FailedCopiesAreReportedAndChangeNothing) {
    const QString path = folder.newTemplate(QStringLiteral("原.ftd"));
    makeTemplate(path, 1);
    main.FileOpen(path);

    // Into a folder that does not exist.
    fileAnswers = {folder.file(QStringLiteral("没有/副本.ftd"))};
    // A missing folder is reported as error 76, and the window stays on its file.
    main.Tool_Click(QStringLiteral("File_SaveAs"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("错误 - - - 76"));
    EXPECT_EQ(active()->FileName(), path);

    // Without the reference template.
    messages.shown.clear();
    // With the blank template moved away, New reports error 53 and creates nothing; the open
    // window is unaffected.
    QFile::rename(App().BlankTemplateFile, App().BlankTemplateFile + QStringLiteral(".away"));
    fileAnswers = {folder.file(QStringLiteral("副本.ftd"))};
    main.Tool_Click(QStringLiteral("File_New"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("错误 - - - 53"));
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("副本.ftd"))));
    EXPECT_EQ(windows().size(), 1);
}

TEST_F(FileCommands, SaveAsThatCannotCopyTheRowsKeepsTheWindowOnItsFile) {
    const QString path = folder.newTemplate(QStringLiteral("原.ftd"));
    makeTemplate(path, 2);
    // A table the reference template lacks cannot be copied.
    Database::open(path)->execute(QStringLiteral("create table Extra (id integer primary key, x text)"));
    Database::open(path)->execute(QStringLiteral("insert into Extra (x) values ('a')"));
    main.FileOpen(path);
    const QString copy = folder.file(QStringLiteral("副本.ftd"));
    fileAnswers = {copy};
    main.Tool_Click(QStringLiteral("File_SaveAs"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].style & vbCritical, vbCritical);
    EXPECT_EQ(active()->FileName(), path);
    EXPECT_FALSE(QFileInfo::exists(copy));
}

// ---------------------------------------------------------------------------
// Save

TEST_F(FileCommands, SaveWritesTheLayoutAndTheTemporaryTemplateAsksForAName) {
    const QString path = folder.newTemplate(QStringLiteral("普通.ftd"));
    // A temporary template is made from the blank one. Saving an ordinary file clears NeedSave
    // without any dialog, while saving the temporary one first asks for a name.
    QFile::copy(App().BlankTemplateFile, Temp_Template_Path());
    main.FileOpen(path);
    active()->NeedSave = true;
    main.Tool_Click(QStringLiteral("File_Save"));
    EXPECT_FALSE(active()->NeedSave);
    EXPECT_TRUE(fileDialogs.isEmpty());

    main.FileOpen(Temp_Template_Path());
    active()->NeedSave = true;
    const QString named = folder.file(QStringLiteral("命名.ftd"));
    fileAnswers = {named};
    main.Tool_Click(QStringLiteral("File_Save"));
    EXPECT_FALSE(windows()[1]->NeedSave);
    ASSERT_EQ(fileDialogs.size(), 1);
    EXPECT_EQ(fileDialogs[0].title, QStringLiteral("另存为"));
    EXPECT_EQ(windows()[1]->FileName(), named);
}

TEST_F(FileCommands, SaveAllSavesLayoutsAndNamesTheTemporaryTemplate) {
    const QString a = folder.newTemplate(QStringLiteral("甲.ftd"));
    const QString b = folder.newTemplate(QStringLiteral("乙.ftd"));
    // Three windows are open, the temporary one in the middle.
    QFile::copy(App().BlankTemplateFile, Temp_Template_Path());
    main.FileOpen(a);
    main.FileOpen(Temp_Template_Path());
    main.FileOpen(b);
    for (frmDocument* w : windows())
        w->NeedSave = true;
    const QString named = folder.file(QStringLiteral("命名.ftd"));
    fileAnswers = {named};
    main.Tool_Click(QStringLiteral("File_SaveAll"));

    const QList<frmDocument*> w = windows();
    ASSERT_EQ(w.size(), 3);
    EXPECT_FALSE(w[0]->NeedSave);
    EXPECT_FALSE(w[2]->NeedSave);
    EXPECT_TRUE(w[1]->NeedSave); // not saved before it is named
    // Only the temporary template asks for a name, and its window ends up active.
    ASSERT_EQ(fileDialogs.size(), 1);
    EXPECT_EQ(w[1]->FileName(), named);
    EXPECT_EQ(active(), w[1]);
}

// ---------------------------------------------------------------------------
// Windows

TEST_F(FileCommands, WindowListToolBringsItsWindowToTheFront) {
    const QString a = folder.newTemplate(QStringLiteral("甲.ftd"));
    const QString b = folder.newTemplate(QStringLiteral("乙.ftd"));
    main.FileOpen(a);
    main.FileOpen(b);
    ASSERT_EQ(active()->FileName(), b);
    // Windows_001 belongs to the first window opened, so clicking it brings a forward.
    main.Tool_Click(QStringLiteral("Windows_001"));
    EXPECT_EQ(active()->FileName(), a);
    EXPECT_EQ(windows().size(), 2);
    EXPECT_EQ(main.lDocumentCount, 2);

    // A closed window's tool is hidden, and its number is not given again.
    windows()[0]->parentWidget()->close();
    // Closing only schedules deletion; flushing DeferredDelete events removes the sub-window
    // before the windows are counted.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(windows().size(), 1);
    EXPECT_FALSE(windowTool(QStringLiteral("Windows_001"))->visible());
    main.FileOpen(a);
    // Window numbers keep counting, so a reopened file gets 3, not the freed 1.
    EXPECT_EQ(active()->windowTitle(), QStringLiteral("文件 3 - - - ") + a);
}

TEST_F(FileCommands, TilingFillsTheWorkspace) {
    main.FileOpen(folder.newTemplate(QStringLiteral("甲.ftd")));
    main.FileOpen(folder.newTemplate(QStringLiteral("乙.ftd")));
    // The viewport is the area the sub-windows are laid out in.
    const QRect space = main.mdiArea()->viewport()->rect();
    QList<QMdiSubWindow*> subs = main.mdiArea()->subWindowList(QMdiArea::CreationOrder);
    ASSERT_EQ(subs.size(), 2);

    // Horizontal tiling stacks the two windows. With a viewport 600 pixels tall, the first fills 0
    // to 299 and the second runs from 300 to the bottom; vertical tiling splits the width the same
    // way.
    main.Tool_Click(QStringLiteral("Windows_横向平铺"));
    EXPECT_FALSE(subs[0]->isMaximized());
    EXPECT_EQ(subs[0]->geometry(), QRect(0, 0, space.width(), space.height() / 2));
    EXPECT_EQ(subs[1]->geometry().top(), space.height() / 2);
    EXPECT_EQ(subs[1]->geometry().bottom(), space.bottom());

    main.Tool_Click(QStringLiteral("Windows_纵向平铺"));
    EXPECT_EQ(subs[0]->geometry(), QRect(0, 0, space.width() / 2, space.height()));
    EXPECT_EQ(subs[1]->geometry().left(), space.width() / 2);
    EXPECT_EQ(subs[1]->geometry().right(), space.right());

    main.Tool_Click(QStringLiteral("Windows_层叠"));
    // Cascading puts the first window's corner nearer the origin than the second's.
    EXPECT_LT(subs[0]->geometry().topLeft().manhattanLength(),
              subs[1]->geometry().topLeft().manhattanLength());

    subs[0]->showMinimized();
    subs[1]->showMinimized();
    // Arranging icons lines the minimized windows up along the bottom edge, left to right and
    // touching.
    main.Tool_Click(QStringLiteral("Windows_排列图标"));
    EXPECT_EQ(subs[0]->geometry().bottom(), space.bottom());
    EXPECT_EQ(subs[1]->geometry().bottom(), space.bottom());
    EXPECT_EQ(subs[0]->geometry().left(), 0);
    EXPECT_EQ(subs[1]->geometry().left(), subs[0]->geometry().right() + 1);
}

// ---------------------------------------------------------------------------
// Help

TEST_F(FileCommands, HelpOpensTheHelpFileOnlyWhenItIsThere) {
    QStringList opened;
    // The desktop opener is replaced, so the test records paths instead of launching a viewer; the
    // old opener is restored at the end.
    DesktopOpenHandler previous = Set_Desktop_Open_Handler([&opened](const QString& p) {
        opened << p;
        return true;
    });
    main.Tool_Click(QStringLiteral("Help_mHelp"));
    EXPECT_TRUE(opened.isEmpty());
    // An empty help.html in the program folder is enough for the command to open it.
    QFile help(Get_App_Path() + QStringLiteral("help.html"));
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.close();
    main.Tool_Click(QStringLiteral("Help_mHelp"));
    EXPECT_EQ(opened, QStringList{Get_App_Path() + QStringLiteral("help.html")});
    EXPECT_TRUE(messages.shown.isEmpty());
    Set_Desktop_Open_Handler(previous);
}

TEST_F(FileCommands, TutorialRunsWhenItIsThereAndIsMissedOtherwise) {
    main.Tool_Click(QStringLiteral("Help_演示教程"));
    ASSERT_EQ(messages.texts(), QStringList{QStringLiteral("没有演示教程")});

    const QString marker = folder.file(QStringLiteral("ran"));
    // Here teach.exe is a shell script that creates the marker file, so that the run can be seen.
    QFile program(Get_App_Path() + QStringLiteral("teach.exe"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    program.close();
    program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
    messages.shown.clear();
    main.Tool_Click(QStringLiteral("Help_演示教程"));
    EXPECT_TRUE(messages.shown.isEmpty());
    QElapsedTimer waited;
    waited.start();
    // The program runs on its own, so the test polls for the marker every 20 ms for up to 10
    // seconds.
    while (!QFileInfo::exists(marker) && waited.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_TRUE(QFileInfo::exists(marker));
}

// ---------------------------------------------------------------------------
// Printing

TEST_F(FileCommands, PrintOnTheDocumentsTabPrintsTheCurrentDocumentThroughTheDialog) {
    // Needs the pdftotext tool to read the printed text back.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "no pdftotext";
    const QString path = folder.newTemplate(QStringLiteral("票.ftd"));
    const QList<qint64> ids = makeTemplate(path, 3);
    // Document 2 is current, so the PDF must hold 客户2 and not 客户1.
    frmDocument* w = openForPrinting(path, ids[1]);
    w->NeedSave = true;
    main.Tool_Click(QStringLiteral("File_Print"));

    // Printing saves the layout first, which clears NeedSave.
    EXPECT_FALSE(w->NeedSave);
    EXPECT_EQ(printDialogs, QStringList{QStringLiteral("打印")});
    // The dialog was offered a new file in the PDF folder, and printed there.
    EXPECT_EQ(QFileInfo(printedTo).absolutePath(), QDir(App().PdfOutputFolder).absolutePath());
    // …named after the template and the document it prints.
    EXPECT_TRUE(QFileInfo(printedTo).fileName().startsWith(QStringLiteral("票_%1_").arg(ids[1])))
        << printedTo.toStdString();
    ASSERT_EQ(pdfFiles().size(), 1);
    const QString text = pdfText(App().PdfOutputFolder + u'/' + pdfFiles()[0]);
    EXPECT_TRUE(text.contains(QStringLiteral("客户2"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("客户1")));
    // The print count rises to 1 in the file and in the window's recordset alike, and the current
    // printer is unchanged.
    EXPECT_EQ(scalar(path, QStringLiteral("select [打印数量] from TaoDa where id=?"), {Variant(ids[1])}), 1);
    EXPECT_EQ(w->Data5->recordset()->value(QStringLiteral("打印数量")).toLong(), 1);
    EXPECT_EQ(Current_Printer_Name(), Pdf_Printer_Name());
    // The status bar says which file was written.
    const auto saidFile = [&] { return main.statusPanel(QStringLiteral("MSG"))->text(); };
    // The MSG panel names the written file with native separators.
    EXPECT_EQ(saidFile(), QStringLiteral("已写入 PDF 文件：") + QDir::toNativeSeparators(printedTo));

    // The toolbar's print asks nothing and prints the same document again.
    main.Tool_Click(QStringLiteral("File_Print1"));
    EXPECT_EQ(printDialogs.size(), 1);
    EXPECT_EQ(pdfFiles().size(), 2);
    // The panel text after the full-width colon is the file path; it must name a new, different
    // PDF of the same document.
    const QString second = saidFile().section(QStringLiteral("："), 1);
    EXPECT_NE(second, QDir::toNativeSeparators(printedTo));
    EXPECT_TRUE(QFileInfo(second).isFile()) << second.toStdString();
    EXPECT_TRUE(QFileInfo(second).fileName().startsWith(QStringLiteral("票_%1_").arg(ids[1])));
    EXPECT_EQ(scalar(path, QStringLiteral("select [打印数量] from TaoDa where id=?"), {Variant(ids[1])}), 2);
}

// A job written whose count could not be stored (another program took the
// template while the page was drawn): the status bar names the file this job
// wrote, not the one before; so does a page printed from the page buttons.
TEST_F(FileCommands, AnUncountedPrintNamesTheFileItWrote) {
    const QString path = folder.newTemplate(QStringLiteral("票.ftd"));
    const QList<qint64> ids = makeTemplate(path, 2);
    frmDocument* w = openForPrinting(path, ids[1]);
    const auto saidFile = [&] {
        // The path part of the status text, after the full-width colon.
        return main.statusPanel(QStringLiteral("MSG"))->text().section(QStringLiteral("："), 1);
    };
    main.Tool_Click(QStringLiteral("File_Print1"));
    const QString before = saidFile();
    ASSERT_TRUE(QFileInfo(before).isFile());

    // Runs the print and checks that the status line names the one file it
    // wrote.
    const auto namesTheFileItWrote = [&](const std::function<void()>& print) {
        // The one file this print adds is found by removing every earlier name from the new list.
        const QStringList earlier = pdfFiles();
        print();
        QStringList written = pdfFiles();
        for (const QString& file : earlier)
            written.removeOne(file);
        // An ASSERT here returns from the lambda only; the caller goes on.
        ASSERT_EQ(written.size(), 1);
        EXPECT_EQ(saidFile(), QDir::toNativeSeparators(App().PdfOutputFolder + u'/' + written[0]));
    };
    // A short busy timeout makes the count's write fail quickly while the other connection holds
    // the file. The scope guard restores the timeout even if an assertion ends the test early.
    const int previousTimeout = Set_Busy_Timeout(50);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    for (const char* command : {"File_Print1", "File_Print", "page button"}) {
        SCOPED_TRACE(command);
        namesTheFileItWrote([&] {
            // Declared inside the lambda, so the other connection is released when each round's
            // print returns.
            std::optional<test::OtherConnection> other;
            // Taken at the first yield of the drawing: the file was free when
            // the job began.
            QTimer::singleShot(0, [&] { other.emplace(path, test::OtherConnection::Hold::Immediate); });
            if (QLatin1String(command) == QLatin1String("page button"))
                w->Print_Document_Page(0);
            else
                main.Tool_Click(QString::fromLatin1(command));
        });
        // Each round shows one message, about 打印数量, and after all three rounds the count is still
        // 1 from the first print.
        ASSERT_EQ(messages.shown.size(), 1) << messages.texts().join(u'|').toStdString();
        EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("打印数量")));
        messages.shown.clear();
    }
    EXPECT_EQ(scalar(path, QStringLiteral("select [打印数量] from TaoDa where id=?"), {Variant(ids[1])}), 1);

    // Counted, a page button's job is named too.
    namesTheFileItWrote([&] { w->Print_Document_Page(0); });
    // With no other connection the page button's print is counted, raising the count from 1 to 2.
    EXPECT_EQ(scalar(path, QStringLiteral("select [打印数量] from TaoDa where id=?"), {Variant(ids[1])}), 2);
}

TEST_F(FileCommands, CancelledPrintDialogPrintsNothingButTheLayoutIsSaved) {
    const QString path = folder.newTemplate(QStringLiteral("票.ftd"));
    const QList<qint64> ids = makeTemplate(path, 1);
    Set_Current_Printer_Name(Pdf_Printer_Name());
    main.FileOpen(path);
    active()->NeedSave = true;
    // Cancelling the dialog: the layout is still saved, but no PDF is written and the count stays
    // 0.
    acceptPrintDialog = false;
    main.Tool_Click(QStringLiteral("File_Print"));
    EXPECT_EQ(printDialogs.size(), 1);
    EXPECT_FALSE(active()->NeedSave);
    EXPECT_TRUE(pdfFiles().isEmpty());
    EXPECT_EQ(scalar(path, QStringLiteral("select [打印数量] from TaoDa where id=?"), {Variant(ids[0])}), 0);
}

TEST_F(FileCommands, PrintOffTheDocumentsTabPrintsNoDocument) {
    const QString path = folder.newTemplate(QStringLiteral("票.ftd"));
    const QList<qint64> ids = makeTemplate(path, 2);
    Set_Current_Printer_Name(Pdf_Printer_Name());
    main.FileOpen(path);
    // On the items tab neither print command counts a document, and any PDF written holds no payee
    // text.
    active()->setCurrTab(frmDocument::TabItems);
    main.Tool_Click(QStringLiteral("File_Print1"));
    main.Tool_Click(QStringLiteral("File_Print"));
    for (qint64 id : ids)
        EXPECT_EQ(scalar(path, QStringLiteral("select [打印数量] from TaoDa where id=?"), {Variant(id)}), 0);
    for (const QString& file : pdfFiles())
        EXPECT_FALSE(pdfText(App().PdfOutputFolder + u'/' + file).contains(QStringLiteral("客户")));
}

TEST_F(FileCommands, PrintCommandsWithoutATemplateWindowDoNothing) {
    // With no window open each command is ignored: no dialog and no message.
    for (const char* key : {"File_Print", "File_Print1", "File_PageSetup", "File_Save", "File_SaveAs"})
        main.Tool_Click(QString::fromUtf8(key));
    EXPECT_TRUE(printDialogs.isEmpty());
    EXPECT_TRUE(fileDialogs.isEmpty());
    EXPECT_TRUE(messages.shown.isEmpty());
}

} // namespace

namespace {

TEST_F(FileCommands, PageSetupShowsTheActiveTemplatesPaper) {
    const QString path = folder.newTemplate(QStringLiteral("票.ftd"));
    main.FileOpen(path);
    QString shownFor;
    bool shown = false;
    // Fires once the page dialog's modal loop runs: it reads the dialog's file name and rejects it
    // so Tool_Click can return. If no frmPage is modal at that moment, shown stays false.
    QTimer::singleShot(0, [&] {
        if (auto* page = qobject_cast<frmPage*>(QApplication::activeModalWidget())) {
            shown = true;
            shownFor = page->FileName;
            page->reject();
        }
    });
    main.Tool_Click(QStringLiteral("File_PageSetup"));
    EXPECT_TRUE(shown);
    EXPECT_EQ(shownFor, path);
}

} // namespace

namespace {

TEST_F(FileCommands, ClosingTheTemporaryTemplateWithYesSavesItUnderANewName) {
    // The temporary template with two documents, marked as needing a save.
    QFile::copy(App().BlankTemplateFile, Temp_Template_Path());
    makeTemplate(Temp_Template_Path(), 2);
    main.FileOpen(Temp_Template_Path());
    active()->NeedSave = true;
    const QString named = folder.file(QStringLiteral("命名.ftd"));
    fileAnswers = {named};
    messages.answers = {vbYes};
    // Closing asks 是否存盘. The queued Yes leads to the Save As dialog, whose queued answer receives
    // the two documents before the window goes and its list tool is hidden.
    ASSERT_TRUE(windows()[0]->parentWidget()->close());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("是否存盘"));
    ASSERT_EQ(fileDialogs.size(), 1);
    EXPECT_EQ(fileDialogs[0].title, QStringLiteral("另存为"));
    EXPECT_EQ(scalar(named, QStringLiteral("select count(*) from TaoDa")), 2);
    EXPECT_TRUE(windows().isEmpty());
    EXPECT_FALSE(windowTool(QStringLiteral("Windows_001"))->visible());
}

TEST_F(FileCommands, AfterSaveAsTheWindowListToolIsStillHiddenOnClose) {
    const QString path = folder.newTemplate(QStringLiteral("原.ftd"));
    main.FileOpen(path);
    fileAnswers = {folder.file(QStringLiteral("副本.ftd"))};
    // Save As moves the window to the copy. Closing the window must still hide tool 001 and
    // release the copy's file.
    main.Tool_Click(QStringLiteral("File_SaveAs"));
    ASSERT_EQ(active()->FileName(), folder.file(QStringLiteral("副本.ftd")));
    EXPECT_TRUE(windowTool(QStringLiteral("Windows_001"))->visible());
    windows()[0]->parentWidget()->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(windowTool(QStringLiteral("Windows_001"))->visible());
    EXPECT_FALSE(Is_Database_Locked(folder.file(QStringLiteral("副本.ftd"))));
}

} // namespace

namespace {

// Opens the value cell of the item in the active window's value grid and
// types into it, leaving the editor open.
QLineEdit* typeIntoValueCell(frmDocument& w, const QString& item, const QString& text) {
    auto* model = w.TDBGrid1->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        // Column 1 holds the item name, and rows are matched on it.
        if (model->index(row, 1).data().toString() != item) continue;
        const QModelIndex cell = model->index(row, ValueModel::kValueColumn);
        w.TDBGrid1->setCurrentIndex(cell);
        // Opens the editor through QAbstractItemView's edit(index).
        static_cast<QAbstractItemView*>(w.TDBGrid1)->edit(cell);
        for (auto* editor : w.TDBGrid1->viewport()->findChildren<QLineEdit*>()) {
            if (!editor->isVisible()) continue; // one closed before, not yet deleted
            editor->setText(text);
            return editor;
        }
        // The item was found but no visible editor opened.
        return nullptr;
    }
    return nullptr;
}

TEST_F(FileCommands, AValueStillInItsEditorIsPrintedAndKept) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "no pdftotext";
    const QString path = folder.newTemplate(QStringLiteral("票.ftd"));
    const QList<qint64> ids = makeTemplate(path, 2);
    Set_Current_Printer_Name(Pdf_Printer_Name());
    main.FileOpen(path);
    frmDocument* w = active();
    w->Data5->recordset()->FindFirst(QStringLiteral("id=%1").arg(ids[1]));
    // The typed text is still in the editor and not yet committed to the value.
    ASSERT_NE(typeIntoValueCell(*w, QStringLiteral("收款人"), QStringLiteral("新客户")), nullptr);

    // The toolbar's print takes no focus from the cell.
    main.Tool_Click(QStringLiteral("File_Print1"));
    // The PDF carries 新客户 from the editor although nothing committed it beforehand.
    ASSERT_EQ(pdfFiles().size(), 1);
    EXPECT_TRUE(pdfText(App().PdfOutputFolder + u'/' + pdfFiles()[0]).contains(QStringLiteral("新客户")));

    // Closing the window keeps what the editor holds.
    ASSERT_NE(typeIntoValueCell(*w, QStringLiteral("金额"), QStringLiteral("999")), nullptr);
    // Closing the window while 999 is still in the editor stores it, alongside the 新客户 printed
    // earlier.
    w->parentWidget()->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto db = Database::open(path);
    EXPECT_EQ(db->scalar(QStringLiteral("select Content from td_Item where TaoDa_id=? and TheName='收款人'"),
                         {Variant(ids[1])})
                  .toText(),
              QStringLiteral("新客户"));
    EXPECT_EQ(db->scalar(QStringLiteral("select Content from td_Item where TaoDa_id=? and TheName='金额'"),
                         {Variant(ids[1])})
                  .toText(),
              QStringLiteral("999"));
}

} // namespace
