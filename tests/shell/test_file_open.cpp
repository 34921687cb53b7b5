/*
 * Tests frmMain::FileOpen by swapping in two recording fakes before the main window loads: a
 * message-box handler that logs every request and answers from a queue, and a template-window
 * factory that builds FakeTemplateWindow subwindows and counts how often each is bound. Each open
 * is then judged by what the fakes saw: the boxes shown, the windows created, the caption of the
 * active MDI subwindow, and the window-list tool for that number on the "pWindows" band. The
 * counters created, closeOnBind and toolSeenOnClose are shared between the factory callbacks and
 * the test bodies. TearDown deletes the remaining subwindows before it restores the previous
 * handlers and drops the settings database held by App().
 */
#include "core/AppState.h"
#include "core/PasswordHash.h"
#include "core/Settings.h"
#include "platform/db/Database.h"
#include "platform/dialogs/FileDialog.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/widgets/ActiveBar.h"
#include "shell/frmMain.h"
#include "shell/frmMain_ActiveForm.h"
#include "shell/InputPW.h"
#include "shell/TemplateWindowFactory.h"
#include "support/OtherConnection.h"
#include "support/ProgramFolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace jh;

namespace {

// The least a template window is: a widget in the workspace that knows its
// file and counts how often it was bound.
class FakeTemplateWindow : public QWidget, public TemplateWindowLink {
public:
    // The path is kept as given, and FileName returns it unchanged, so the tests can compare it
    // with the exact string passed to FileOpen.
    explicit FakeTemplateWindow(QString path) : path_(std::move(path)) {
        setObjectName(QStringLiteral("frmDocument"));
    }
    QString FileName() const override { return path_; }
    // The rest of the link is stubbed with zeros and empty bodies, because the tests look only at
    // the file name, the caption and the bind count.
    qint32 CurrID() const override { return 0; }
    int iSelected() const override { return 0; }
    int CurrTab() const override { return 0; }
    void setCurrTab(int) override {}
    void Picture_Info() override {}
    void Load_vyqC(int) override {}
    void Read_Item_INFO(const QString&) override {}
    void Items_View() override {}

    // Raised by the factory's bind callback. Tests expect 1 for each window that is still open, so
    // a window bound twice or never shows up here.
    int bound = 0;

private:
    QString path_;
};

class FileOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Points user-scope INI QSettings at the temporary folder, so settings written during a
        // test do not land in the real user's settings.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        // Each request is logged. The answer is the next queued value, or vbOK once the queue is
        // empty: with answers = {vbYes}, the first box gets vbYes and any later box gets vbOK.
        previousBox = Set_Msg_Box_Handler([this](const MsgBoxRequest& r) {
            boxes.push_back(r);
            return answers.isEmpty() ? int(vbOK) : answers.takeFirst();
        });
        // The first callback creates and shows a window, and the second binds it. FileOpen calls
        // them in that order, so a window can exist, numbered and captioned, before its file is
        // bound.
        previousFactory = Set_Template_Window_Factory(
            {[this](frmMain& main, const QString& path, const QString& caption) -> TemplateWindowLink* {
                 auto* w = new FakeTemplateWindow(path);
                 w->setWindowTitle(caption);
                 QMdiSubWindow* sub = main.mdiArea()->addSubWindow(w);
                 // Closing the subwindow also deletes it, so a window closed by the bind callback
                 // leaves subWindowList and no longer shows in windows().
                 sub->setAttribute(Qt::WA_DeleteOnClose);
                 sub->show();
                 ++created;
                 return w;
             },
             [this](TemplateWindowLink& window) {
                 // The static_cast holds because every window passed here was made by the first
                 // callback as a FakeTemplateWindow.
                 auto& w = static_cast<FakeTemplateWindow&>(window);
                 ++w.bound;
                 // A file that cannot be bound closes its window, which
                 // finds its window-list tool by its caption.
                 if (closeOnBind) {
                     // When binding runs, lDocumentCount already holds the new window's number.
                     // The tool looked up is therefore this window's entry, and toolSeenOnClose
                     // records that it existed, with the window's caption as its status text, when
                     // the window closed.
                     BarTool* tool = windowTool(main.lDocumentCount);
                     toolSeenOnClose = tool && tool->statusText() == w.windowTitle();
                     w.parentWidget()->close();
                 }
             }});
        // The window loads only after both fakes are installed.
        main.MDIForm_Load();
    }
    void TearDown() override {
        // subWindowList returns a copy, so deleting each subwindow inside the loop leaves the
        // iteration intact.
        for (QMdiSubWindow* sub : main.mdiArea()->subWindowList())
            delete sub;
        Set_Template_Window_Factory(previousFactory);
        Set_Msg_Box_Handler(previousBox);
        // App() outlives the fixture; resetting its settings database keeps the next test from
        // reusing this one's handle.
        App().SettingsDB.reset();
    }

    // Keeps only subwindows whose widget is a FakeTemplateWindow, in the MDI area's list order.
    QList<FakeTemplateWindow*> windows() const {
        QList<FakeTemplateWindow*> out;
        for (QMdiSubWindow* sub : main.mdiArea()->subWindowList())
            if (auto* w = dynamic_cast<FakeTemplateWindow*>(sub->widget())) out.push_back(w);
        return out;
    }
    // Returns an empty string when no subwindow is active, so a caption comparison then fails
    // instead of dereferencing null.
    QString activeCaption() const {
        QMdiSubWindow* sub = main.mdiArea()->activeSubWindow();
        return sub && sub->widget() ? sub->widget()->windowTitle() : QString();
    }
    // Matches on the caption's " - - - path" tail, so it removes every window opened for that
    // path, whatever its number. Deleting instead of closing takes the window out of the list at
    // once.
    void closeWindow(const QString& path) {
        for (QMdiSubWindow* sub : main.mdiArea()->subWindowList())
            if (sub->widget()->windowTitle().endsWith(QStringLiteral(" - - - ") + path)) delete sub;
    }
    // Returns null if either the band or the tool for number n is missing; for n = 1 the key
    // looked up is "Windows_001".
    BarTool* windowTool(qint32 n) const {
        BarBand* band = main.ActiveBar1()->band(QStringLiteral("pWindows"));
        return band ? band->tool(Window_List_Key(n)) : nullptr;
    }

    // Members are built in declaration order, so main is constructed after the temporary settings
    // folder and the test program folder exist.
    QTemporaryDir settingsDir;
    test::ProgramFolder folder;
    frmMain main;
    // Counts factory creations; tests reset it when they need to count from zero again.
    int created = 0;
    bool closeOnBind = false;
    bool toolSeenOnClose = false;
    std::vector<MsgBoxRequest> boxes;
    QList<int> answers; // given to the boxes first, in turn
    MsgBoxHandler previousBox;
    TemplateWindowFactory previousFactory;
};

} // namespace

// Opening a file that already has a window must create no window and spend no number, only
// activate the existing one, for each way of writing its path.
TEST_F(FileOpenTest, TheSameFileAgainBringsItsWindowToTheFront) {
    const QString a = folder.newTemplate(QStringLiteral("甲.ftd"));
    const QString b = folder.newTemplate(QStringLiteral("乙.ftd"));
    // Relative paths are read from the template folder.
    const QString previousDir = QDir::currentPath();
    // Makes the bare name "甲.ftd" resolve inside the template folder; the previous directory is
    // restored after the loop.
    QDir::setCurrent(folder.path());
    // Every spelling of the first file's path names the same file.
    const std::vector<QString> sameFile = {a, QStringLiteral("甲.ftd"),
                                           folder.path() + QStringLiteral("./甲.ftd")};
    for (const QString& again : sameFile) {
        SCOPED_TRACE(again.toStdString());
        // Each pass opens a, then b, so b is in front and a is behind it; both are closed at the
        // end so the next spelling starts from no windows. lDocumentCount keeps rising across
        // passes, which is why it is read fresh each time.
        main.FileOpen(a);
        main.FileOpen(b);
        ASSERT_EQ(activeCaption(), Template_Window_Caption(main.lDocumentCount, b));
        const qint32 count = main.lDocumentCount;
        const int made = created;

        main.FileOpen(again);
        EXPECT_EQ(created, made);
        EXPECT_EQ(main.lDocumentCount, count);
        EXPECT_EQ(windows().size(), 2);
        EXPECT_TRUE(activeCaption().endsWith(QStringLiteral(" - - - ") + a)) << activeCaption().toStdString();
        closeWindow(a);
        closeWindow(b);
    }
    QDir::setCurrent(previousDir);
    // No box is expected across all three spellings.
    EXPECT_TRUE(boxes.empty());
}

// Traced steps: a gets 1 and b gets 2; after closing all, a gets 3; with a still open, b gets 4;
// after closing all again, b gets 5. Closing windows never lowers the next number.
TEST_F(FileOpenTest, CaptionsCountUpAndNumbersAreNotReused) {
    const QString a = folder.newTemplate(QStringLiteral("a.ftd"));
    const QString b = folder.newTemplate(QStringLiteral("b.ftd"));
    struct Step {
        const QString* open;
        bool closeFirst; // close every window before opening
        qint32 number;
    };
    const std::vector<Step> steps = {
        {&a, false, 1}, {&b, false, 2}, {&a, true, 3}, {&b, false, 4}, {&b, true, 5}};
    for (const Step& s : steps) {
        if (s.closeFirst) {
            closeWindow(a);
            closeWindow(b);
        }
        main.FileOpen(*s.open);
        EXPECT_EQ(main.lDocumentCount, s.number);
        // The full caption is "文件 N - - - path". Its tool has id 30000 + N, the full caption as
        // its status text, and "N --- file name" as its caption.
        const QString caption = QStringLiteral("文件 %1 - - - %2").arg(s.number).arg(*s.open);
        EXPECT_EQ(activeCaption(), caption);
        BarTool* tool = windowTool(s.number);
        ASSERT_NE(tool, nullptr) << s.number;
        EXPECT_EQ(tool->id(), 30000 + s.number);
        EXPECT_EQ(tool->statusText(), caption);
        EXPECT_EQ(tool->caption(),
                  QStringLiteral("%1 --- %2").arg(s.number).arg(QFileInfo(*s.open).fileName()));
        EXPECT_TRUE(tool->visible());
        EXPECT_TRUE(main.ActiveBar1()
                        ->band(QStringLiteral("pWindows"))
                        ->appearance(tool->key())
                        ->look.separatorBefore);
    }
    // After the last step only b's fifth window is open, and it was bound exactly once.
    for (FakeTemplateWindow* w : windows())
        EXPECT_EQ(w->bound, 1);
    // The last opened file heads the recent-file list.
    EXPECT_EQ(main.ActiveBar1()->tool(QStringLiteral("File_File1"))->caption(), b);
}

// The stored value is the hash of "SECRET". The cases show the typed text is matched ignoring
// letter case ("secret" opens) but not trimmed ("secret " fails), and that an empty entry or a
// cancelled prompt opens nothing.
TEST_F(FileOpenTest, AProtectedTemplateOpensOnlyWithItsPassword) {
    const QString bill = folder.newTemplate(QStringLiteral("票.ftd"));
    Save_File_Setting(bill, QStringLiteral("PassWord"), Hash_Password(QStringLiteral("SECRET")));
    struct Case {
        const char* typed; // nullptr: the prompt is cancelled
        bool opens;
    };
    const std::vector<Case> cases = {{"secret", true}, {"SECRET", true}, {"wrong", false},
                                     {"", false},      {nullptr, false}, {"secret ", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "(cancelled)");
        // Each case starts with no window for bill, so a successful case's window does not turn
        // the next open into a bring-to-front.
        closeWindow(bill);
        const qint32 count = main.lDocumentCount;
        int prompts = 0;
        // FileOpen blocks in the modal password prompt, so this zero-delay timer runs inside the
        // prompt's own event loop and finds it as the active modal widget. If the prompt is still
        // visible after OK, or was never typed into, Command1 ends it, so FileOpen always returns.
        QTimer::singleShot(0, [&] {
            auto* prompt = qobject_cast<InputPW*>(QApplication::activeModalWidget());
            if (!prompt) return;
            ++prompts;
            if (c.typed) {
                prompt->Text1()->setText(QString::fromUtf8(c.typed));
                prompt->OKButton_Click();
            }
            if (prompt->isVisible()) prompt->Command1_Click();
        });
        main.FileOpen(bill);
        EXPECT_EQ(prompts, 1);
        EXPECT_EQ(windows().size(), c.opens ? 1 : 0);
        // The count rises only when the file opens, so a refused password spends no window number.
        EXPECT_EQ(main.lDocumentCount, count + (c.opens ? 1 : 0));
    }
}

// The password is saved only after bill's window exists. The second FileOpen of bill must prompt
// even though its window is open, and cancelling leaves other in front with no new window.
TEST_F(FileOpenTest, AnOpenProtectedTemplateAsksAgainBeforeComingToTheFront) {
    const QString bill = folder.newTemplate(QStringLiteral("票.ftd"));
    const QString other = folder.newTemplate(QStringLiteral("other.ftd"));
    main.FileOpen(bill);
    Save_File_Setting(bill, QStringLiteral("PassWord"), Hash_Password(QStringLiteral("X")));
    main.FileOpen(other);
    int prompts = 0;
    QTimer::singleShot(0, [&] {
        auto* prompt = qobject_cast<InputPW*>(QApplication::activeModalWidget());
        ASSERT_NE(prompt, nullptr);
        ++prompts;
        prompt->Command1_Click();
    });
    main.FileOpen(bill);
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(activeCaption().endsWith(other));
    EXPECT_EQ(windows().size(), 2);
}

// A missing file shows one OK-only box whose text is the path, then "\r", then the notice. It
// creates nothing, spends no number, adds no window tool and leaves the recent-file list as it
// was.
TEST_F(FileOpenTest, AMissingFileOpensNothing) {
    const QString missing = folder.file(QStringLiteral("gone.ftd"));
    const QString recentBefore = main.ActiveBar1()->tool(QStringLiteral("File_File1"))->caption();
    main.FileOpen(missing);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(main.lDocumentCount, 0);
    EXPECT_EQ(windowTool(1), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, missing + QStringLiteral("\r文件不存在！"));
    EXPECT_EQ(boxes[0].title, QStringLiteral("笺衡"));
    EXPECT_EQ(boxes[0].style, int(vbOKOnly));
    EXPECT_EQ(main.ActiveBar1()->tool(QStringLiteral("File_File1"))->caption(), recentBefore);
}

// Its password cannot be read from a template without the table of its
// settings: the template is upgraded before anything else, and opens once
// the user says so.
TEST_F(FileOpenTest, ATemplateWithoutItsSettingsTableIsUpgradedBeforeItOpens) {
    // Dropping the "ini" table leaves a template that needs upgrading; the single queued vbYes
    // answers the box that follows the upgrade.
    const QString old = folder.newTemplate(QStringLiteral("旧.ftd"));
    Database::open(old)->dropTable(QStringLiteral("ini"));
    answers = {vbYes};
    main.FileOpen(old);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("是否打开\r") + old);
    EXPECT_EQ(boxes[0].title, QStringLiteral("文件升级成功"));
    // The upgrade must have recreated the table, and the window is bound once after it.
    EXPECT_TRUE(Database::open(old, true)->hasTable(QStringLiteral("ini")));
    ASSERT_EQ(windows().size(), 1);
    EXPECT_EQ(windows()[0]->FileName(), old);
    EXPECT_EQ(windows()[0]->bound, 1);
}

// Another program holds the template, keeping readers out too: however it
// is opened (the open dialog, a recent file), the user is told once in the
// one wording of a held file, whatever the engine said, and no window comes.
// A damaged file is told the same, since nothing of it can be read while it
// is held. Let go, the same opening opens the file.
TEST_F(FileOpenTest, ATemplateAnotherProgramHoldsIsToldInTheOneWordingAndOpensOnceLetGo) {
    // Set_Busy_Timeout returns the previous value, which the scope guard restores when the test
    // ends, even after a failed ASSERT.
    const int previousTimeout = Set_Busy_Timeout(50);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    const QString held = folder.newTemplate(QStringLiteral("held.ftd"));
    const QString damaged = folder.newTemplate(QStringLiteral("damaged.ftd"));
    {
        // Every page after the first overwritten: the header still names a
        // database, so that the other program can take the file.
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 size = file.size();
        ASSERT_GT(size, 8192);
        file.seek(4096);
        file.write(QByteArray(size - 4096, '\x55'));
    }
    // On the recent-file list: opened once while it was free.
    main.FileOpen(held);
    closeWindow(held);
    ASSERT_EQ(main.ActiveBar1()->tool(QStringLiteral("File_File1"))->caption(), held);
    created = 0;

    // Swaps in a dialog handler that returns path, clicks File_Open, and puts the previous handler
    // back.
    const auto openDialog = [this](const QString& path) {
        const FileDialogHandler previous =
            Set_File_Dialog_Handler([&path](const FileDialogRequest&) { return path; });
        main.Tool_Click(QStringLiteral("File_Open"));
        Set_File_Dialog_Handler(previous);
    };
    // Ignores the path, because File_File1 already names held.
    const auto recentFile = [this](const QString&) { main.Tool_Click(QStringLiteral("File_File1")); };
    struct Case {
        const char* what;
        // Bound by reference to held or damaged, which outlive the cases array.
        const QString& path;
        std::function<void(const QString&)> open;
        bool opensOnceLetGo;
    };
    const Case cases[] = {
        {"open dialog", held, openDialog, true},
        {"recent file", held, recentFile, true},
        {"damaged, open dialog", damaged, openDialog, false},
    };
    const QString busy = QStringLiteral("文件正被其它程序使用，请稍后再试");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        {
            // The other connection lives only inside this block, so it is released before the
            // second open.
            test::OtherConnection other(c.path);
            c.open(c.path);
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, busy);
        // The style is a bitmask: only the exclamation bit is checked, whatever buttons are also
        // set.
        EXPECT_EQ(boxes[0].style & vbExclamation, vbExclamation);
        EXPECT_EQ(created, 0);
        EXPECT_TRUE(windows().isEmpty());

        boxes.clear();
        // Once released, held opens with no box. damaged may show other boxes, but none with the
        // busy wording.
        c.open(c.path);
        if (c.opensOnceLetGo) {
            EXPECT_TRUE(boxes.empty());
            ASSERT_EQ(windows().size(), 1);
            EXPECT_EQ(windows()[0]->FileName(), c.path);
            closeWindow(c.path);
            // Reset so the next case's "created is 0" check starts from zero.
            created = 0;
        } else {
            for (const MsgBoxRequest& box : boxes)
                EXPECT_NE(box.text, busy);
        }
    }
}

TEST_F(FileOpenTest, AReadOnlyTemplateIsWritableAfterOpening) {
    const QString bill = folder.newTemplate(QStringLiteral("ro.ftd"));
    // Only the read bits are left for owner and group; opening must leave the file writable again.
    QFile::setPermissions(bill, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    main.FileOpen(bill);
    EXPECT_TRUE(QFileInfo(bill).isWritable());
    EXPECT_EQ(windows().size(), 1);
}

// Each case maps a full caption to its short form "N --- file name". A path with no directory part
// gives an empty string, and hyphens in folder or file names do not confuse the split.
TEST(WindowListCaption, ShortCaptionOfAWindowCaption) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"文件 12 - - - D:\\票据\\发票.ftd", "12 --- 发票.ftd"},
        {"文件 1 - - - /home/u/bills/a.ftd", "1 --- a.ftd"},
        {"文件 1000 - - - D:\\x\\b.ftd", "1000 --- b.ftd"},
        {"文件 3 - - - a.ftd", ""},
        {"文件 4 - - - D:\\a-b\\c-d.ftd", "4 --- c-d.ftd"},
    };
    for (const auto& [caption, expected] : cases)
        EXPECT_EQ(Get_WindowCaption(caption), expected) << caption.toStdString();
}

// Keys pad the number to three digits and leave longer numbers as they are. The path is the text
// after the last " - - - ", so "/a - - - b.ftd" yields "b.ftd", and a caption without that
// separator yields an empty string.
TEST(WindowListCaption, KeysAndPathsFromCaptions) {
    EXPECT_EQ(Window_List_Key(1), "Windows_001");
    EXPECT_EQ(Window_List_Key(12), "Windows_012");
    EXPECT_EQ(Window_List_Key(1000), "Windows_1000");
    EXPECT_EQ(Path_From_Window_Caption("文件 2 - - - /a - - - b.ftd"), "b.ftd");
    EXPECT_EQ(Path_From_Window_Caption(Template_Window_Caption(7, "/x/y.ftd")), "/x/y.ftd");
    EXPECT_EQ(Path_From_Window_Caption("zezu"), "");
}

// With closeOnBind set, the bind callback closes old's window while its window tool still exists.
// Only good's window remains, yet number 2 is spent, so old's next window is number 3.
TEST_F(FileOpenTest, AWindowClosedWhileBindingStaysClosed) {
    const QString good = folder.newTemplate(QStringLiteral("good.ftd"));
    const QString old = folder.newTemplate(QStringLiteral("old.ftd"));
    main.FileOpen(good);
    closeOnBind = true;
    main.FileOpen(old);
    EXPECT_TRUE(toolSeenOnClose);
    EXPECT_EQ(windows().size(), 1);
    EXPECT_TRUE(activeCaption().endsWith(good));
    EXPECT_EQ(main.lDocumentCount, 2);
    // Its number is spent: the next window is the third.
    closeOnBind = false;
    main.FileOpen(old);
    EXPECT_EQ(activeCaption(), Template_Window_Caption(3, old));
}
