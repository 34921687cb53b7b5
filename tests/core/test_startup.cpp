/*
 * Tests for the start-up steps. They cover registering the .ftd file type with a MIME package and
 * a desktop entry under the user's data folder, and recording the program's name and system
 * version in Scanner.ini. Also covered are the picture-tools switch that Register_File_Type
 * returns, writing the blank page, the picture-format and system-file checks, storing the
 * organisation name, offering the tutorial, and finding the data home. The fixture's StartupHost
 * stands for the running program with its executable path, data home and system version, and
 * MessageLog collects the message boxes shown into messages.shown.
 */
#include "core/Startup.h"

#include "core/AppState.h"
#include "core/Settings.h"
#include "platform/dialogs/MessageBox.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace jh;

namespace {

using test::MessageLog;

// Gives empty bytes when the file cannot be opened, so a missing file simply compares unequal to
// any expected content.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the parent folders first. A failed ASSERT here only returns from this helper; the calling
// test goes on.
void writeAll(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

class Startup : public ::testing::Test {
protected:
    Startup() {
        host.executablePath = folder.file("jianheng");
        host.dataHome = dataHome.path() + QStringLiteral("/share");
        host.os = {2, 6, 1, 76, QStringLiteral("Debian GNU/Linux 12 (bookworm)")};
    }
    QString scannerIni() const { return folder.file("Scanner.ini"); }
    QString ini(const char* section, const char* key) const {
        return Read_Ini(scannerIni(), QString::fromLatin1(section), QString::fromLatin1(key));
    }
    // Counts as registered only when both the MIME file and the desktop file exist.
    bool registered() const {
        return QFile::exists(File_Type_Mime_File(host.dataHome)) &&
               QFile::exists(File_Type_Desktop_File(host.dataHome));
    }
    // Removes both files, so a later call shows whether it registered again by whether they come
    // back.
    void forgetRegistration() const {
        QFile::remove(File_Type_Mime_File(host.dataHome));
        QFile::remove(File_Type_Desktop_File(host.dataHome));
    }

    test::ProgramFolder folder;
    QTemporaryDir dataHome;
    StartupHost host;
    MessageLog messages;
};

} // namespace

TEST_F(Startup, FirstStartRegistersTheFileTypeAndWritesScannerIni) {
    ASSERT_FALSE(QFile::exists(scannerIni()));
    // True here because there is no [Scanner] section and the system name is not an XP one, as the
    // switch table below shows.
    EXPECT_TRUE(Register_File_Type(host));

    const QString mime = QString::fromUtf8(readAll(File_Type_Mime_File(host.dataHome)));
    EXPECT_TRUE(mime.contains(QStringLiteral("type=\"application/x-qsfile\"")));
    EXPECT_TRUE(mime.contains(QStringLiteral("pattern=\"*.ftd\"")));
    EXPECT_TRUE(mime.contains(QStringLiteral("<comment>zezu文件</comment>")));
    const QString desktop = QString::fromUtf8(readAll(File_Type_Desktop_File(host.dataHome)));
    EXPECT_TRUE(desktop.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(
        desktop.contains(QStringLiteral("\nExec=\"") + host.executablePath + QStringLiteral("\" %f\n")));
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nMimeType=application/x-qsfile;\n")));
    // Everything below the user's data folder, nothing elsewhere.
    EXPECT_TRUE(File_Type_Mime_File(host.dataHome).startsWith(host.dataHome + "/mime/packages/"));
    EXPECT_TRUE(File_Type_Desktop_File(host.dataHome).startsWith(host.dataHome + "/applications/"));

    // Reg/Open holds only the program's file name, not its folder; this is the marker the next
    // test relies on.
    EXPECT_EQ(ini("Reg", "Open"), "jianheng");
    EXPECT_EQ(ini("Version", "keyValue"), "2.6.1.76");
    EXPECT_EQ(ini("Version", "keyName"), "Debian GNU/Linux 12 (bookworm)");
}

// The marker holds only the program's file name: a second start does not
// register again, a renamed program does, a moved one does not.
TEST_F(Startup, MarkerDecidesWhetherToRegisterAgain) {
    Register_File_Type(host);
    forgetRegistration();

    // The marker still names "jianheng", so nothing is written again and the removed files stay
    // gone.
    Register_File_Type(host);
    EXPECT_FALSE(registered()) << "second start under the same name";

    StartupHost moved = host;
    moved.executablePath = dataHome.path() + "/elsewhere/jianheng";
    Register_File_Type(moved);
    EXPECT_FALSE(registered()) << "moved to another folder";

    StartupHost renamed = host;
    renamed.executablePath = folder.file("jianheng2");
    Register_File_Type(renamed);
    EXPECT_TRUE(registered()) << "renamed program";
    // The new file name replaces the marker, and the desktop entry's Exec line now names the
    // renamed program.
    EXPECT_EQ(ini("Reg", "Open"), "jianheng2");
    EXPECT_TRUE(QString::fromUtf8(readAll(File_Type_Desktop_File(host.dataHome))).contains("jianheng2\" %f"));
}

TEST_F(Startup, PictureToolsSwitch) {
    struct Case {
        const char* key; // nullptr: no [Scanner] section
        const char* osName;
        bool on;
    };
    // The switch is on for a key whose leading number is 1, even on an XP system. It is off for
    // any other number such as 2 or -1. A missing, empty or non-numeric key reads as 0, and then
    // the switch is on unless the system name is an XP one, matched without letter case.
    const Case cases[] = {
        {nullptr, "Debian GNU/Linux 12 (bookworm)", true},
        {nullptr, "Windows XP", false},
        {"", "Microsoft WinXP", false},
        {"0", "winxp", false}, // any letter case
        {"0", "", true},
        {"abc", "Fedora Linux 40", true}, // no leading number reads as 0
        {"1", "WinXP", true},
        {"1 tools", "WinXP", true}, // the leading number
        {"2", "Debian GNU/Linux 12 (bookworm)", false},
        {"-1", "Debian GNU/Linux 12 (bookworm)", false},
    };
    for (const Case& c : cases) {
        // Each case starts without Scanner.ini, so an earlier case's key does not carry over.
        QFile::remove(scannerIni());
        if (c.key) Write_Ini(scannerIni(), "Scanner", "key", QString::fromUtf8(c.key));
        host.os.name = QString::fromUtf8(c.osName);
        EXPECT_EQ(Register_File_Type(host), c.on) << (c.key ? c.key : "(none)") << " / " << c.osName;
        // The system name is written to Version/keyName whatever the switch turns out to be.
        EXPECT_EQ(ini("Version", "keyName"), host.os.name);
    }
}

// A data folder that cannot be written, or a program folder whose
// "Scanner.ini" cannot be written, does not stop the start.
TEST_F(Startup, UnwritablePlacesAreIgnored) {
    // A plain file stands where the data folder should be, so the registration files cannot be
    // written. The call still returns the switch and still records the program name.
    writeAll(dataHome.path() + "/blocked", "a file, not a folder");
    host.dataHome = dataHome.path() + "/blocked";
    EXPECT_TRUE(Register_File_Type(host));
    EXPECT_EQ(ini("Reg", "Open"), "jianheng");

    QDir().mkpath(folder.file("Scanner.ini")); // a folder where the file should be
    host.os.name = "Windows XP";
    // False comes from the switch (an XP name and no key), not from the failed ini write, which is
    // ignored.
    EXPECT_FALSE(Register_File_Type(host));
}

// The program's path reaches the launcher as one literal argument, whatever
// characters the folder holds.
TEST_F(Startup, DesktopEntryQuotesTheProgramPath) {
    const QString path = dataHome.path() + "/my app/50%$x\"y`z\\w/jianheng";
    ASSERT_TRUE(Write_File_Type_Registration(host.dataHome, path));
    const QString desktop = QString::fromUtf8(readAll(File_Type_Desktop_File(host.dataHome)));
    const QString expected =
        "Exec=\"" + dataHome.path() + "/my app/50%%\\\\$x\\\\\"y\\\\`z\\\\\\\\w/jianheng\" %f\n";
    EXPECT_TRUE(desktop.contains(expected)) << desktop.toStdString();

    forgetRegistration();
    // A newline in the path would start a new line of the entry, so the write is refused and
    // neither file is left behind.
    EXPECT_FALSE(Write_File_Type_Registration(host.dataHome, "/opt/a\nExec=evil/jianheng"));
    EXPECT_FALSE(registered());
}

TEST_F(Startup, BlankPageIsWrittenOnceBesideTheIniFolder) {
    EXPECT_EQ(Blank_Page_Path(), folder.file("1.htm"));
    ASSERT_TRUE(Ensure_Blank_Page(Blank_Page_Path()));
    // The page is written with CRLF line ends.
    EXPECT_EQ(readAll(Blank_Page_Path()),
              QByteArray("<html><head><title>\r\n</title></head><body>\r\n</body></html>\r\n"));

    writeAll(Blank_Page_Path(), "<p>the user's own page</p>");
    // A page already there is kept as it is, and the call still reports success.
    EXPECT_TRUE(Ensure_Blank_Page(Blank_Page_Path()));
    EXPECT_EQ(readAll(Blank_Page_Path()), QByteArray("<p>the user's own page</p>"));

    // False when the folder for the page does not exist; no folders are made.
    EXPECT_FALSE(Ensure_Blank_Page(folder.file("no/such/folder/1.htm")));
}

TEST_F(Startup, PictureReadersBmpJpegAndTiffAreRequired) {
    struct Case {
        QList<QByteArray> supported;
        QList<QByteArray> missing;
    };
    const Case cases[] = {
        {{"bmp", "gif", "jpeg", "jpg", "png", "tif", "tiff"}, {}},
        {{"BMP", "JPEG", "TIFF"}, {}},
        {{"bmp", "jpeg", "jpg", "png"}, {"tiff"}},
        {{"jpg", "tif"}, {"bmp", "jpeg", "tiff"}},
        {{}, {"bmp", "jpeg", "tiff"}},
    };
    for (const Case& c : cases) {
        messages.shown.clear();
        EXPECT_EQ(Missing_Picture_Formats(c.supported), c.missing);
        EXPECT_EQ(Check_Picture_Loader(c.supported), c.missing.isEmpty());
        if (c.missing.isEmpty()) {
            EXPECT_TRUE(messages.shown.isEmpty());
        } else {
            ASSERT_EQ(messages.shown.size(), 1);
            EXPECT_EQ(messages.shown[0].text, QStringLiteral("请将安装盘中的PAINTX.DLL拷贝到系统目录下"));
            EXPECT_EQ(messages.shown[0].style, vbOKOnly);
            EXPECT_EQ(messages.shown[0].title, QString()) << "the application's own title";
        }
    }
}

TEST_F(Startup, SystemFilesMustBothExist) {
    struct Case {
        bool settings, reference;
    };
    // Each case gets a fresh ProgramFolder, so a file removed in one case is back for the next.
    for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
        messages.shown.clear();
        test::ProgramFolder fresh;
        if (!c.settings) QFile::remove(App().SettingsDBFile);
        if (!c.reference) QFile::remove(App().BlankTemplateFile);
        const bool ok = c.settings && c.reference;
        EXPECT_EQ(Check_System_Files(), ok) << c.settings << c.reference;
        if (ok) {
            EXPECT_TRUE(messages.shown.isEmpty());
        } else {
            ASSERT_EQ(messages.shown.size(), 1);
            EXPECT_EQ(messages.shown[0].text, QStringLiteral("请重新安装"));
            EXPECT_EQ(messages.shown[0].title, QStringLiteral("系统文件被破坏"));
            EXPECT_EQ(messages.shown[0].style, vbOKOnly);
        }
    }
}

TEST_F(Startup, OrganisationNameIsHeldAndStored) {
    Write_Ini(App().OptionsIniFile, "Setup", "UserName", QStringLiteral("某某市财政局"));
    // Copies Setup/UserName from the options file into App().AppUserName and into the UserName
    // setting.
    Store_Organisation_Name();
    EXPECT_EQ(App().AppUserName, QStringLiteral("某某市财政局"));
    EXPECT_EQ(Get_Setting("UserName"), QStringLiteral("某某市财政局"));

    // Every start stores the name it holds, an empty one too.
    Write_Ini(App().OptionsIniFile, "Setup", "UserName", "");
    Store_Organisation_Name();
    EXPECT_EQ(App().AppUserName, "");
    EXPECT_EQ(Get_Setting("UserName"), "");
}

TEST_F(Startup, TutorialIsOfferedUnlessSwitchedOffExactly) {
    struct Case {
        bool programThere;
        const char* teach;
        bool offered;
    };
    const Case cases[] = {
        {false, "", false},    {false, "False", false}, {true, "", true},     {true, "False", false},
        {true, "false", true}, {true, "FALSE", true},   {true, "True", true}, {true, " False", true},
    };
    for (const Case& c : cases) {
        QFile::remove(Tutorial_Marker_Path());
        if (c.programThere) writeAll(Tutorial_Marker_Path(), "tutorial");
        Save_Setting("Teach", QString::fromUtf8(c.teach));
        EXPECT_EQ(Should_Offer_Tutorial(), c.offered) << c.programThere << " '" << c.teach << "'";
    }
    // The marker checked is teach.exe, while the program run is a different file in the teach
    // folder.
    EXPECT_EQ(Tutorial_Marker_Path(), folder.file("teach.exe"));
    EXPECT_EQ(Tutorial_Program_Path(), folder.file("teach/2.exe"));
}

TEST_F(Startup, RunningSystemIsRecorded) {
    // Runs against the real system, so the test checks only the platform id and that a name was
    // found.
    const OsVersionInfo os = Query_Os_Version();
    EXPECT_EQ(os.platformId, 2);
    EXPECT_EQ(Get_Platform_Id(), 2);
    EXPECT_FALSE(os.name.isEmpty());
    EXPECT_EQ(Get_OS_Name(scannerIni()), os.name);
    // After Get_OS_Name is given the ini path, the Version section holds 2, major, minor and build
    // joined by dots.
    EXPECT_EQ(ini("Version", "keyValue"),
              QStringLiteral("2.%1.%2.%3").arg(os.major).arg(os.minor).arg(os.build));
}

TEST(StartupDataHome, FollowsXdgDataHome) {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // The variable's value and whether it was set are saved so the environment can be put back at
    // the end.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/tmp/somewhere/share/");
    // A trailing slash is dropped from an absolute value.
    EXPECT_EQ(User_Data_Home(), "/tmp/somewhere/share");
    qputenv("XDG_DATA_HOME", "relative/share"); // not a valid value
    // A relative value is ignored, and the default under the home folder is used instead.
    EXPECT_EQ(User_Data_Home(), QDir::homePath() + "/.local/share");
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(User_Data_Home(), QDir::homePath() + "/.local/share");
    // When the variable was not set before, the unset above has already restored that state.
    if (wasSet) qputenv("XDG_DATA_HOME", saved);
}
