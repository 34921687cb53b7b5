/*
 * Tests the splash screen, the about box and the tutorial prompt against the program folder's
 * options file and the app state they read. The Windows fixture gives each test its own program
 * folder and a message log whose shown list collects the message boxes raised. setup() writes keys
 * into the options file's Setup section before a window is built, and the windows pick them up
 * when constructed. The face number parsed from FaceImage chooses the splash title, the picture
 * and App().AppTitle, which the about box then reads. LinkCatcher takes over the desktop's URL
 * handlers so link clicks can be checked without opening anything.
 */
#include "shell/frmAbout.h"
#include "shell/frmSplash.h"
#include "shell/frmTeach.h"

#include "core/AppState.h"
#include "core/Settings.h"
#include "core/Startup.h"
#include "platform/dialogs/MessageBox.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace jh;

namespace {

using test::MessageLog;

class Windows : public ::testing::Test {
protected:
    // Writes one key of the [Setup] section of App().OptionsIniFile; call it before constructing
    // the window that should see the value.
    void setup(const char* key, const QString& value) {
        Write_Ini(App().OptionsIniFile, "Setup", QString::fromLatin1(key), value);
    }

    test::ProgramFolder folder;
    MessageLog messages;
};

} // namespace

// Records the links the desktop is asked to open.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    // Registers this object's open slot for each scheme, so QDesktopServices::openUrl hands URLs
    // of those schemes to open() instead of the desktop.
    explicit LinkCatcher(const QStringList& schemes) : schemes_(schemes) {
        for (const QString& s : schemes_)
            QDesktopServices::setUrlHandler(s, this, "open");
    }
    // Unregisters every scheme it took, so later code reaches the desktop's own handling again.
    ~LinkCatcher() override {
        for (const QString& s : schemes_)
            QDesktopServices::unsetUrlHandler(s);
    }
    // URLs in the order they were handed over.
    QList<QUrl> opened;

public slots:
    // Qt finds this slot by the name given to setUrlHandler, so the two must stay the same.
    void open(const QUrl& url) { opened.append(url); }

private:
    QStringList schemes_;
};

TEST(SplashFace, NumberAndTitle) {
    struct Case {
        const char* faceImage;
        int number;
        const char* title;
        bool picture;
    };
    // Each case parses a FaceImage value, then checks the title and whether a 100x60 picture
    // exists for that number. " 2.4" gives 2 and "0.6" gives 1, while "0.5" and "0.4" give 0;
    // blank and non-numeric text give 0. Only 0 picks the first title; 1, 2, 3 and -1 pick the
    // second, but only 0 to 2 have a picture.
    const Case cases[] = {
        {"", 0, "zezu", true},    {"0", 0, "zezu", true},    {"1", 1, "笺衡", true},
        {"2", 2, "笺衡", true},   {" 2.4", 2, "笺衡", true}, {"0.4", 0, "zezu", true},
        {"0.5", 0, "zezu", true}, {"0.6", 1, "笺衡", true},  {"abc", 0, "zezu", true},
        {"3", 3, "笺衡", false},  {"-1", -1, "笺衡", false},
    };
    for (const Case& c : cases) {
        const int n = Splash_Face_Number(QString::fromUtf8(c.faceImage));
        EXPECT_EQ(n, c.number) << c.faceImage;
        EXPECT_EQ(Title_For_Face(n), QString::fromUtf8(c.title)) << c.faceImage;
        EXPECT_EQ(!Splash_Picture(n, QSize(100, 60)).isNull(), c.picture) << c.faceImage;
    }
}

// Pictures come out at the size asked for, and each of the three faces differs from the other two;
// the program icon must load as well.
TEST(SplashFace, ThreeDistinctPictures) {
    const QSize size(478, 318);
    const QImage p0 = Splash_Picture(0, size);
    const QImage p1 = Splash_Picture(1, size);
    const QImage p2 = Splash_Picture(2, size);
    EXPECT_EQ(p0.size(), size);
    EXPECT_NE(p0, p1);
    EXPECT_NE(p1, p2);
    EXPECT_NE(p0, p2);
    EXPECT_FALSE(Program_Icon().isNull());
}

// With no Setup section the splash falls back to face 0: it overwrites whatever AppTitle held,
// leaves the distributor label empty and still shows the web label's prefix.
TEST_F(Windows, SplashWithoutSetupSection) {
    App().AppTitle = "something else";
    frmSplash w;
    EXPECT_EQ(App().AppTitle, "zezu");
    EXPECT_EQ(w.faceNumber(), 0);
    EXPECT_TRUE(w.hasPicture());
    EXPECT_EQ(w.lblSaler()->text(), "");
    EXPECT_TRUE(w.lblWeb()->text().startsWith(QStringLiteral("公司网站：")));
    // 7170 x 4770 twips.
    EXPECT_NEAR(w.width(), 7170.0 * w.logicalDpiX() / 1440, 1);
    // A twip is 1/1440 inch, so at 96 dpi the width is 7170 * 96 / 1440 = 478 pixels and the
    // height 318, the size used for the pictures above; one pixel of slack covers rounding.
    EXPECT_NEAR(w.height(), 4770.0 * w.logicalDpiY() / 1440, 1);
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(Windows, SplashTakesPictureAndDistributorFromTheOptionsFile) {
    struct Case {
        const char* face;
        bool picture;
    };
    // Face 7 still sets the second title but has no picture, so the window must go without one;
    // distributor and web site show as written, the web site after its prefix.
    for (const Case c : {Case{"2", true}, Case{"7", false}}) {
        setup("FaceImage", c.face);
        setup("Saler", QStringLiteral("北京某某经销处"));
        setup("WebSite", "www.example.com");
        frmSplash w;
        EXPECT_EQ(App().AppTitle, QStringLiteral("笺衡")) << c.face;
        EXPECT_EQ(w.hasPicture(), c.picture) << c.face;
        EXPECT_EQ(w.lblSaler()->text(), QStringLiteral("北京某某经销处"));
        EXPECT_EQ(w.lblWeb()->text(), QStringLiteral("公司网站：www.example.com"));
    }
}

// The about box reads App().AppTitle as the splash left it, so a splash is built first in each
// case; the first case writes no FaceImage and so gets face 0.
TEST_F(Windows, AboutBoxFollowsTheSplashTitle) {
    struct Case {
        const char* face;
        const char* caption;
    };
    // The application version is process-wide; it is saved here and put back after the loop so
    // other tests see the old value.
    const QString savedVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion("2.5");
    for (const Case c : {Case{nullptr, "关于 zezu"}, Case{"2", "关于 笺衡"}}) {
        if (c.face) setup("FaceImage", c.face);
        setup("Saler", QStringLiteral("经销商甲"));
        frmSplash splash;
        frmAbout w;
        EXPECT_EQ(w.windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(w.lblTitle()->text(), App().AppTitle);
        EXPECT_TRUE(w.lblTitle()->font().bold());
        EXPECT_DOUBLE_EQ(w.lblTitle()->font().pointSizeF(), 14.25);
        // The version is shown with three parts, so "2.5" appears as "2.5.0".
        EXPECT_EQ(w.lblVersion()->text(), QStringLiteral("版本 2.5.0"));
        EXPECT_EQ(w.lblSaler()->text(), QStringLiteral("经销商甲"));
        EXPECT_TRUE(w.lblWeb()->text().startsWith(QStringLiteral("公司网站：")));
        EXPECT_TRUE(w.lblMail()->text().startsWith(QStringLiteral("电子信箱：")));
        EXPECT_TRUE(w.cmdOK()->isDefault());
        w.show();
        // Escape must hide the shown box.
        QTest::keyClick(&w, Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
    }
    QCoreApplication::setApplicationVersion(savedVersion);
}

TEST_F(Windows, AboutCaptionHasRoomToShowWhole) {
    // The title bar draws the caption in a bold face beside the window's
    // icon and its close button, often centred; the frame must leave room
    // for all of them (three lines' height on each side at the least).
    const auto roomNeeded = [](const frmAbout& w) {
        QFont bold(w.font());
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        // Six line heights, three for each side of the caption. For a caption 200 pixels wide in a
        // bold font 16 pixels high, the box must be at least 200 + 96 = 296 pixels wide.
        return metrics.horizontalAdvance(w.windowTitle()) + 6 * metrics.height();
    };
    for (const char* title : {"zezu", "笺衡", "笺衡票据套打系统（网络专业版）"}) {
        App().AppTitle = QString::fromUtf8(title);
        frmAbout w;
        w.show();
        EXPECT_EQ(w.windowTitle(), QStringLiteral("关于 ") + QString::fromUtf8(title));
        EXPECT_GE(w.width(), roomNeeded(w)) << title;
        // Equal minimum and maximum sizes keep the user from resizing the box.
        EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "a fixed frame";
        EXPECT_GE(w.width(), w.sizeHint().width()) << "its contents still fit";
        w.close();
    }
}

// Whatever is configured, both labels keep their prefixes and name a non-blank address. Blank or
// whitespace values count as not set; without WebSite the ServiceHost value is named instead, and
// a set WebSite wins over ServiceHost.
TEST_F(Windows, AboutLinksAlwaysNameAnAddress) {
    struct Case {
        const char* label;
        const char* webSite;     // [Setup] WebSite, nullptr: not written
        const char* serviceHost; // [Setup] ServiceHost
        const char* email;       // [Setup] EMail
        const char* web;         // what the web label names, nullptr: the product's own
        const char* mail;
    };
    const Case cases[] = {
        {"nothing configured", nullptr, nullptr, nullptr, nullptr, nullptr},
        {"blank values", "  ", "", " ", nullptr, nullptr},
        {"the chat service's address", nullptr, "http://h.example", nullptr, "http://h.example", nullptr},
        {"the distributor's own", "www.example.com", "http://h.example", "sales@example.com",
         "www.example.com", "sales@example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // setup() only adds keys, so removing the file makes each case start from nothing.
        QFile::remove(App().OptionsIniFile);
        if (c.webSite) setup("WebSite", QString::fromUtf8(c.webSite));
        if (c.serviceHost) setup("ServiceHost", QString::fromUtf8(c.serviceHost));
        if (c.email) setup("EMail", QString::fromUtf8(c.email));
        frmAbout w;
        // Cuts off the prefix by its length, leaving only the address.
        const QString web = w.lblWeb()->text().mid(QStringLiteral("公司网站：").size());
        const QString mail = w.lblMail()->text().mid(QStringLiteral("电子信箱：").size());
        EXPECT_TRUE(w.lblWeb()->text().startsWith(QStringLiteral("公司网站：")));
        EXPECT_TRUE(w.lblMail()->text().startsWith(QStringLiteral("电子信箱：")));
        EXPECT_FALSE(web.trimmed().isEmpty());
        EXPECT_FALSE(mail.trimmed().isEmpty());
        if (c.web) {
            EXPECT_EQ(web, QString::fromUtf8(c.web));
        }
        if (c.mail) {
            EXPECT_EQ(mail, QString::fromUtf8(c.mail));
        }
        // Whatever it names, the web label opens it as a web page, and the
        // splash screen names the same.
        EXPECT_TRUE(Service_Web_Url(web).isValid());
        // Only http and https may come out of whatever the label names.
        EXPECT_EQ(Service_Web_Url(web).scheme().left(4), QStringLiteral("http"));
        frmSplash splash;
        // The splash, built from the same options file, must show the identical web text.
        EXPECT_EQ(splash.lblWeb()->text(), w.lblWeb()->text());
    }
}

TEST(AboutLinks, WebAddressMustBeAWebPage) {
    struct Case {
        const char* address;
        const char* url; // "" for none
    };
    const Case cases[] = {
        {"www.example.com", "http://www.example.com"},
        {"https://example.com/a?b=1", "https://example.com/a?b=1"},
        {"  http://example.com  ", "http://example.com"},
        {"", ""},
        {"file:///etc/passwd", ""},
        {"/usr/bin/xterm", ""},
        {"javascript:alert(1)", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Service_Web_Url(QString::fromUtf8(c.address)).toString(), QString::fromUtf8(c.url))
            << c.address;
}

// The subject is always the first title. An address that carries its own ?cc= query keeps that
// whole text as the path, so the query holds the subject alone.
TEST(AboutLinks, MailLinkCarriesOnlyTheSubject) {
    EXPECT_EQ(Service_Mail_Url("service@example.com").toString(), "mailto:service@example.com?subject=zezu");
    const QUrl sneaky = Service_Mail_Url("a@example.com?cc=b@example.com");
    EXPECT_EQ(sneaky.query(), "subject=zezu");
    EXPECT_EQ(sneaky.path(), "a@example.com?cc=b@example.com");
}

// Each label click hands one URL to the desktop: the web address as configured and the mail link
// built by Service_Mail_Url; while LinkCatcher takes them no message appears.
TEST_F(Windows, AboutLinksOpenThroughTheDesktop) {
    setup("WebSite", "https://example.com/");
    setup("EMail", "service@example.com");
    frmAbout w;
    {
        LinkCatcher desktop({"http", "https", "mailto"});
        QTest::mouseClick(w.lblWeb(), Qt::LeftButton);
        QTest::mouseClick(w.lblMail(), Qt::LeftButton);
        ASSERT_EQ(desktop.opened.size(), 2);
        EXPECT_EQ(desktop.opened[0], QUrl("https://example.com/"));
        EXPECT_EQ(desktop.opened[1], QUrl("mailto:service@example.com?subject=zezu"));
        EXPECT_TRUE(messages.shown.isEmpty());
    }
    // No mail program to take the link (the headless desktop opens nothing).
    w.lblMail_Click();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("您的OutLook没有配置好"));
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("不能发送电子邮件"));
}

// Only user clicks on the check box store the Teach setting: checking stores "False", unchecking
// clears it to empty, and setChecked() from code stores nothing. Close hides the prompt.
TEST_F(Windows, TutorialPromptSwitch) {
    Save_Setting("Teach", "");
    frmTeach w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("多媒体演示教程"));
    EXPECT_TRUE(w.cmdTeach()->isDefault());
    EXPECT_EQ(w.cmdClose()->text(), QStringLiteral("关闭(&C)"));
    w.show();
    QTest::mouseClick(w.chkNoPrompt(), Qt::LeftButton);
    EXPECT_EQ(Get_Setting("Teach"), "False");
    QTest::mouseClick(w.chkNoPrompt(), Qt::LeftButton);
    EXPECT_EQ(Get_Setting("Teach"), "") << "checked and cleared: offered again";
    w.chkNoPrompt()->setChecked(true); // not a click: nothing stored
    EXPECT_EQ(Get_Setting("Teach"), "");
    QTest::mouseClick(w.cmdClose(), Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
}

// In a bare program folder Start_Tutorial() fails; pressing the tutorial button then keeps the
// prompt open and shows no message.
TEST_F(Windows, MissingTutorialProgramLeavesThePromptOpen) {
    frmTeach w;
    w.show();
    EXPECT_FALSE(Start_Tutorial());
    QTest::mouseClick(w.cmdTeach(), Qt::LeftButton);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(messages.shown.isEmpty());
}

// The tutorial program is started directly, never through a shell, so a
// program folder with shell characters in its name changes nothing.
TEST(Tutorial, StartsTheProgramWithoutAShell) {
    QTemporaryDir root;
    // The folder name holds a semicolon and a command; had the path passed through a shell, a file
    // named INJECTED would appear in the working folder or in root.
    const QString appDir = root.path() + "/my app;touch INJECTED";
    ASSERT_TRUE(QDir().mkpath(appDir + "/teach"));
    // Points the app state at appDir while state lives, so the tutorial program path lies under
    // it.
    AppStateScope state(AppState::forFolder(appDir));
    const QString program = Tutorial_Program_Path();
    {
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes its marker into its working directory, so where the marker lands shows
        // which folder the program was started in.
        f.write("#!/bin/sh\necho started > \"$PWD/started.txt\"\n");
    }
    // The owner must be able to execute the script, or starting it directly fails.
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);

    ASSERT_TRUE(Start_Tutorial());
    const QString marker = appDir + "/teach/started.txt";
    // Waits at most 200 * 50 ms = 10 s, since the started program runs apart from the test.
    for (int i = 0; i < 200 && !QFile::exists(marker); ++i)
        QTest::qWait(50);
    EXPECT_TRUE(QFile::exists(marker)) << "runs in the tutorial's folder";
    // Neither the test's working folder nor the parent of the program folder may hold the marker
    // of the injected command.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("INJECTED")));
    EXPECT_FALSE(QFile::exists(root.path() + "/INJECTED"));
}

#include "test_splash.moc"
