// The commands that hand the active template to a dialog or the library:
// 文件加锁 (File_PW), 系统权限 (File_system) and 设为常用格式 (File_CYGS),
// run through the main window's dispatcher.

#include "core/AppState.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBox.h"
#include "shell/frmMain.h"
#include "shell/frmMain_ActiveForm.h"
#include "shell/frmOrder.h"
#include "shell/InputPW.h"
#include "shell/ModelListView.h"
#include "shell/SetPW.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace jh;

namespace {

// A template window that only knows its file.
class TemplateWindow : public QWidget, public TemplateWindowLink {
public:
    // Only FileName carries data; every other member returns zero or does nothing.
    explicit TemplateWindow(QString path) : path_(std::move(path)) {}
    QString FileName() const override { return path_; }
    qint32 CurrID() const override { return 0; }
    int iSelected() const override { return 0; }
    int CurrTab() const override { return 0; }
    void setCurrTab(int) override {}
    void Picture_Info() override {}
    void Load_vyqC(int) override {}
    void Read_Item_INFO(const QString&) override {}
    void Items_View() override {}

private:
    QString path_;
};

class DialogCommands : public ::testing::Test {
protected:
    // Keeps user-scope INI settings in the temporary folder and loads the main window once per
    // test, before any command runs.
    void SetUp() override {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        main.MDIForm_Load();
    }
    // Sub-windows are deleted while main still exists, and the settings database is dropped so the
    // next test opens it afresh.
    void TearDown() override {
        for (QMdiSubWindow* sub : main.mdiArea()->subWindowList())
            delete sub;
        App().SettingsDB.reset();
    }

    void openWindowOn(const QString& path) {
        // The sub-window takes the TemplateWindow as its child, and activating it makes
        // HasActiveForm true, as asserted below.
        QMdiSubWindow* sub = main.mdiArea()->addSubWindow(new TemplateWindow(path));
        sub->show();
        main.mdiArea()->setActiveSubWindow(sub);
        ASSERT_TRUE(main.HasActiveForm());
    }

    // Runs a command; `answer` is given whatever modal window it opens (or
    // nullptr when it opens none) and closes it.
    void runWithDialog(const QString& key, const std::function<void(QWidget*)>& answer) {
        // A zero-delay single-shot timer fires inside the event loop of any modal window
        // Tool_Click opens, so answer sees that window through activeModalWidget and closes it,
        // letting Tool_Click return. When the command opens none, the timer is still pending on
        // return; processEvents then fires it and answer gets nullptr.
        bool answered = false;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            answered = true;
            answer(QApplication::activeModalWidget());
        });
        timer.start(0);
        main.Tool_Click(key);
        if (!answered) QApplication::processEvents();
    }

    QStringList listed() const {
        QStringList texts;
        for (int i = 0; i < main.ListView1()->count(); ++i)
            texts << main.ListView1()->item(i)->text();
        return texts;
    }
    // Reads every Model row as name and remark in ID order through a connection of its own, so it
    // sees what the commands wrote.
    static QList<QList<Variant>> modelRows() {
        QList<QList<Variant>> rows;
        auto db = Database::open(App().SettingsDBFile);
        auto rs = db->openRecordset("select [TheName], [Remark] from [Model] order by [ID]");
        for (; !rs->isEOF(); rs->MoveNext())
            rows << QList<Variant>{rs->value(0), rs->value(1)};
        return rows;
    }

    QTemporaryDir settingsDir;
    test::ProgramFolder folder;
    test::MessageLog messages;
    frmMain main;
};

} // namespace

// The confirmation differs from the password only in letter case, yet the stored value matches the
// lowercase text.
TEST_F(DialogCommands, PasswordDialogGetsTheActiveTemplate) {
    const QString bill = folder.newTemplate("bill.ftd");
    openWindowOn(bill);
    QString handedOver;
    runWithDialog("File_PW", [&](QWidget* w) {
        auto* dialog = qobject_cast<SetPW*>(w);
        ASSERT_NE(dialog, nullptr);
        handedOver = dialog->FileName;
        dialog->txtPassword()->setText("secret");
        dialog->txtConfirm()->setText("SECRET");
        dialog->OKButton()->click();
    });
    EXPECT_EQ(handedOver, bill);
    EXPECT_TRUE(Template_Password_Matches(Get_File_Setting(bill, "PassWord"), "secret"));
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(DialogCommands, PasswordAndFrequentCommandsNeedATemplateWindow) {
    // With no template window open, neither command opens a modal window, shows a message or adds
    // a Model row.
    for (const char* key : {"File_PW", "File_CYGS"}) {
        QWidget* opened = nullptr;
        runWithDialog(key, [&](QWidget* w) {
            opened = w;
            if (w) w->close();
        });
        EXPECT_EQ(opened, nullptr) << key;
    }
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_TRUE(modelRows().isEmpty());
}

TEST_F(DialogCommands, UserRightsOpenForUserManagersOnly) {
    {
        // CLERK1 has every right but Run, and BOSS has only Run; SYSTEM has no row of its own.
        auto db = Database::open(App().SettingsDBFile);
        db->execute(
            "insert into [UserOrder] ([Operator], [PassWord], [Run], [Design], [Edit], [Print], [Find]) "
            "values ('CLERK1', '', False, True, True, True, True)");
        db->execute(
            "insert into [UserOrder] ([Operator], [PassWord], [Run], [Design], [Edit], [Print], [Find]) "
            "values ('BOSS', '', True, False, False, False, False)");
    }
    struct Case {
        const char* operatorName;
        bool opens;
    };
    // Only CLERK1, whose Run is False, is refused with a message; BOSS and SYSTEM open the rights
    // window.
    for (const Case c : {Case{"CLERK1", false}, Case{"BOSS", true}, Case{"SYSTEM", true}}) {
        SCOPED_TRACE(c.operatorName);
        App().CurOperator = QString::fromLatin1(c.operatorName);
        // Cleared per case so the refusal count reads one operator's messages only.
        messages.shown.clear();
        QString caption;
        runWithDialog("file_system", [&](QWidget* w) {
            // A null widget means nothing modal opened, which leaves caption empty for the refused
            // case.
            if (!w) return;
            caption = w->windowTitle();
            // The rights window is closed through its own close button, and any other window
            // plainly.
            if (auto* rights = qobject_cast<frmOrder*>(w))
                rights->cmdClose()->click();
            else
                w->close();
        });
        if (c.opens) {
            EXPECT_EQ(caption, QStringLiteral("用户权限管理"));
            EXPECT_TRUE(messages.shown.isEmpty());
        } else {
            EXPECT_TRUE(caption.isEmpty());
            ASSERT_EQ(messages.shown.size(), 1);
            EXPECT_EQ(messages.shown[0].text, QStringLiteral("你无权使用该功能"));
        }
    }
}

TEST_F(DialogCommands, FrequentTemplateIsAddedOnceAndListed) {
    // The template lies in the file subfolder, so the stored remark keeps that subfolder after the
    // program-folder prefix.
    ASSERT_TRUE(QDir().mkpath(folder.file("file")));
    const QString bill = folder.newTemplate("file/发票.ftd");
    openWindowOn(bill);

    main.Tool_Click("File_CYGS");
    // For folder/file/发票.ftd the row holds the name 发票, with the extension dropped, and the remark
    // App.Path\file/发票.ftd; success is reported with the full path in an OK-only box.
    EXPECT_EQ(modelRows(), (QList<QList<Variant>>{{"发票", "App.Path\\file/发票.ftd"}}));
    EXPECT_EQ(listed(), QStringList{"发票"});
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, bill);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("设为常用格式成功"));
    EXPECT_EQ(messages.shown[0].style, vbOKOnly);

    // A second run finds the row, adds none, and reports the path with the already-frequent note
    // in a critical box.
    main.Tool_Click("File_CYGS");
    EXPECT_EQ(modelRows().size(), 1);
    EXPECT_EQ(listed(), QStringList{"发票"});
    ASSERT_EQ(messages.shown.size(), 2);
    EXPECT_EQ(messages.shown[1].text, bill + QStringLiteral("\n该文件已是常用格式"));
    EXPECT_EQ(messages.shown[1].title, QStringLiteral("设为常用格式不成功"));
    EXPECT_EQ(messages.shown[1].style, vbOKOnly | vbCritical);
}

TEST_F(DialogCommands, FrequentTemplateRegisteredInOtherLetterCaseIsFound) {
    const QString bill = folder.newTemplate("bill.ftd");
    // An existing row in other letter case, APP.PATH\BILL.FTD, counts as the same file, so no
    // second row is added.
    Database::open(App().SettingsDBFile)
        ->execute("insert into [Model] ([TheName], [Remark]) values ('bill', 'APP.PATH\\BILL.FTD')");
    openWindowOn(bill);
    main.Tool_Click("File_CYGS");
    EXPECT_EQ(modelRows().size(), 1);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("设为常用格式不成功"));
}

TEST_F(DialogCommands, TheTemporaryTemplateIsNeverMadeFrequent) {
    // The temporary template is refused without any message, row or list entry.
    QFile::copy(folder.newTemplate("scratch.ftd"), Temp_Template_Path());
    openWindowOn(Temp_Template_Path());
    main.Tool_Click("File_CYGS");
    EXPECT_TRUE(modelRows().isEmpty());
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_TRUE(listed().isEmpty());
}
