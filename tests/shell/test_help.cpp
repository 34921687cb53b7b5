// 帮助 (F1): the program's own help document, beside the program, opened
// with the desktop's viewer, or in a window of the program's own where the
// desktop has none; and the menus the document names, checked against the
// program's.

#include "core/AppState.h"
#include "core/Paths.h"
#include "platform/dialogs/PrintDialog.h"
#include "platform/widgets/ActiveBar.h"
#include "shell/frmMain.h"
#include "shell/HelpWindow.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"

#include <QApplication>
#include <QFile>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextStream>
#include <QUrl>

#include <gtest/gtest.h>

namespace jh {
namespace {

QString programFolderHelp() {
    return QStringLiteral(JH_PROGRAM_DIR "/help.html");
}

TEST(HelpDocument, TheBuildPutsItInTheProgramFolderCoveringEachSubject) {
    QFile file(programFolderHelp());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << programFolderHelp().toStdString();
    const QString html = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(html.startsWith(QStringLiteral("<!DOCTYPE html>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
    // Each subject a user looks for, with the words the program's menus and
    // the expression language use.
    const char* const subjects[] = {
        "制作模板",
        "字段定义",
        "套打坐标",
        "底图", // making a template
        "自动项",
        "[单价]*[数量]",
        "RMB{",
        "Format{", // items and expressions
        "壹仟贰佰叁拾肆元伍角陆分",
        "大写", // capital numerals
        "F3",
        "F4",
        "F9",
        "F10",
        "F11",
        "F12",
        "Ctrl</kbd>+拖动", // the designer's keys
        "连续打印",
        "集群打印",
        "打印预览", // printing and runs
        "数据接口",
        "PrintCount",
        "ODBC", // external data
    };
    for (const char* subject : subjects)
        EXPECT_TRUE(html.contains(QString::fromUtf8(subject))) << subject;
}

TEST(HelpDocument, CapitalNumeralsAreDescribedAsTheBoxPrintsThem) {
    // The amount is written in full only in a box of character cells or
    // with a zero fill; a box of one column prints the folded form.
    QFile file(programFolderHelp());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    const qsizetype from = html.indexOf(QStringLiteral("id=\"capital\""));
    ASSERT_GE(from, 0);
    const QString section = html.mid(from, html.indexOf(QStringLiteral("<h2"), from) - from);
    for (const char* said : {"金额大写(元角分)", "金额大写(数字)", "数字大写", "列数为 1", "100 → 壹佰元整",
                             "壹佰零拾零元零角零分", "100 → 壹佰；"})
        EXPECT_TRUE(section.contains(QString::fromUtf8(said))) << said;
    EXPECT_FALSE(section.contains(QStringLiteral("完整写法")));
}

class HelpCommand : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    }
    void TearDown() override {
        Set_Desktop_Open_Handler(previous);
        App().SettingsDB.reset();
    }

    QTemporaryDir settingsDir;
    test::ProgramFolder folder;
    test::MessageLog messages;
    QStringList opened;
    bool desktopOpens = true; // false: the desktop has nothing to open HTML with
    DesktopOpenHandler previous = Set_Desktop_Open_Handler([this](const QString& path) {
        opened << path;
        return desktopOpens;
    });
};

TEST_F(HelpCommand, F1OpensTheHelpDocumentOfTheProgramFolder) {
    ASSERT_TRUE(QFile::copy(programFolderHelp(), Get_App_Path() + QStringLiteral("help.html")));
    EXPECT_EQ(Help_Document_Path(), Get_App_Path() + QStringLiteral("help.html"));
    frmMain main;
    main.MDIForm_Load();
    main.show();
    QApplication::setActiveWindow(&main);
    main.mdiArea()->setFocus();
    QTest::keyClick(main.mdiArea(), Qt::Key_F1);
    EXPECT_EQ(opened, QStringList{Help_Document_Path()});
    EXPECT_EQ(main.findChild<frmHelp*>(), nullptr);
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(HelpCommand, WithoutAViewerOnTheDesktopTheHelpShowsInTheProgramsOwnWindow) {
    desktopOpens = false;
    frmMain main;
    main.MDIForm_Load();
    main.show();
    // Without the document there is nothing to show.
    main.Tool_Click(QStringLiteral("Help_mHelp"));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(main.findChild<frmHelp*>(), nullptr);

    ASSERT_TRUE(QFile::copy(programFolderHelp(), Help_Document_Path()));
    main.Tool_Click(QStringLiteral("Help_mHelp"));
    // The desktop was asked first.
    EXPECT_EQ(opened, QStringList{Help_Document_Path()});
    auto* help = main.findChild<frmHelp*>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->isWindow());
    EXPECT_EQ(help->windowTitle(), QStringLiteral("笺衡 帮助"));
    EXPECT_EQ(help->Browser()->source(), QUrl::fromLocalFile(Help_Document_Path()));
    // The document as text, not its markup, and whole to its last subject.
    const QString shown = help->Browser()->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("壹仟贰佰叁拾肆元伍角陆分")));
    EXPECT_TRUE(shown.contains(QStringLiteral("工具 → 修复文件")));
    EXPECT_FALSE(shown.contains(QStringLiteral("<h2")));
    // Asked again: the same window, to the front.
    main.Tool_Click(QStringLiteral("Help_mHelp"));
    EXPECT_EQ(main.findChildren<frmHelp*>().size(), 1);
    EXPECT_TRUE(messages.shown.isEmpty());
}

// The desktop's launcher, xdg-open, found on the PATH: one that finds a
// program for the document (it ends without an error) leaves the help to
// it; one that finds none (it ends with an error, as xdg-utils does on a
// desktop without a browser) gets the help shown in the program's own
// window, once it has given up.
TEST_F(HelpCommand, ALauncherThatFindsNothingToOpenTheHelpWithGetsItShownInTheProgramsOwnWindow) {
    Set_Desktop_Open_Handler({});
    ASSERT_TRUE(QFile::copy(programFolderHelp(), Help_Document_Path()));
    QTemporaryDir bin;
    const QByteArray path = qgetenv("PATH");
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    const QString asked = bin.filePath(QStringLiteral("asked"));
    for (const int exitCode : {3, 0}) {
        SCOPED_TRACE(exitCode);
        QFile::remove(asked);
        {
            QFile launcher(bin.filePath(QStringLiteral("xdg-open")));
            ASSERT_TRUE(launcher.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QTextStream(&launcher) << "#!/bin/sh\necho \"$1\" > '" << asked << "'\nexit " << exitCode << "\n";
            launcher.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        frmMain main;
        main.MDIForm_Load();
        main.show();
        QApplication::setActiveWindow(&main);
        main.mdiArea()->setFocus();
        QTest::keyClick(main.mdiArea(), Qt::Key_F1);
        // Gone once it has ended and its end was seen.
        EXPECT_TRUE(QTest::qWaitFor([] { return qApp->findChildren<QProcess*>().isEmpty(); }, 60000));
        QFile told(asked);
        ASSERT_TRUE(told.open(QIODevice::ReadOnly));
        EXPECT_EQ(QUrl(QString::fromUtf8(told.readAll().trimmed())),
                  QUrl::fromLocalFile(Help_Document_Path()));
        auto* help = main.findChild<frmHelp*>();
        if (exitCode == 0) {
            EXPECT_EQ(help, nullptr);
            continue;
        }
        ASSERT_NE(help, nullptr);
        EXPECT_TRUE(help->isVisible());
        EXPECT_EQ(help->Browser()->source(), QUrl::fromLocalFile(Help_Document_Path()));
        EXPECT_TRUE(messages.shown.isEmpty());
    }
}

// Esc closes the help window, wherever in it the focus is.
TEST_F(HelpCommand, EscClosesTheHelpWindow) {
    ASSERT_TRUE(QFile::copy(programFolderHelp(), Help_Document_Path()));
    desktopOpens = false;
    frmMain main;
    main.MDIForm_Load();
    main.show();
    main.Tool_Click(QStringLiteral("Help_mHelp"));
    QPointer<frmHelp> help = main.findChild<frmHelp*>();
    ASSERT_NE(help, nullptr);
    QTest::keyClick(help->Browser(), Qt::Key_Down);
    EXPECT_TRUE(help->isVisible()) << "other keys are the browser's";
    QTest::keyClick(help->Browser(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(help.isNull());
}

namespace {

// A menu entry's caption as the help names it: without its access letter
// and its shortcut.
QString menuCaption(const QAction* action) {
    QString caption = action->text().section(u'\t', 0, 0);
    caption.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    return caption.remove(u'&').trimmed();
}

} // namespace

// The help names menu entries as paths ("文件 → 打印"); each is one the
// main window's menu bar has, menu by menu, and shows. Menus are named only
// by such paths, so that this finds every one.
TEST_F(HelpCommand, EveryMenuPathTheHelpNamesIsInTheMenus) {
    QFile file(programFolderHelp());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    frmMain main;
    main.MDIForm_Load();
    const QRegularExpression menuPath(QStringLiteral("<span class=\"menu\">(.*?)</span>"));
    QStringList paths;
    for (const QRegularExpressionMatch& m : menuPath.globalMatch(html)) {
        const QString path = m.captured(1);
        paths << path;
        const QStringList parts = path.split(QStringLiteral("→"));
        EXPECT_GE(parts.size(), 2) << path.toStdString();
        QList<QAction*> entries = main.menuBar()->actions();
        for (const QString& part : parts) {
            const QAction* found = nullptr;
            for (const QAction* a : entries)
                if (!found && a->isVisible() && menuCaption(a) == part.trimmed()) found = a;
            ASSERT_NE(found, nullptr) << path.toStdString() << ": no " << part.trimmed().toStdString();
            entries = found->menu() ? found->menu()->actions() : QList<QAction*>();
        }
    }
    EXPECT_TRUE(paths.contains(QStringLiteral("工具 → 升级文件")));
    QString prose = html;
    prose.remove(menuPath);
    EXPECT_FALSE(prose.contains(QStringLiteral("菜单")));
}

} // namespace
} // namespace jh
