#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace jh {

// The steps of the program's start that need no window: the desktop
// integration of the template file type, the marker file "Scanner.ini", the
// blank web page, the picture formats, the two system files, the organisation
// name and the tutorial decision. main() runs them in order around the
// splash screen and the login window.

// What the running system is, as the start-up records it in "Scanner.ini".
struct OsVersionInfo {
    // 2 for the family of systems whose scans are kept as JPEG and whose
    // printers list their paper forms; every system this program runs on
    // behaves that way.
    int platformId = 2;
    int major = 0;
    int minor = 0;
    int build = 0;
    QString name; // the system's own name, e.g. "Debian GNU/Linux 12 (bookworm)"
};

// Where the start-up runs: the program file and the user's data folder.
struct StartupHost {
    QString executablePath; // the running program, absolute
    QString dataHome;       // the per-user data folder (XDG_DATA_HOME or ~/.local/share)
    OsVersionInfo os;
};

// The running system's version (name from the system, numbers from the
// kernel's version text).
OsVersionInfo Query_Os_Version();
// The host of this run.
StartupHost Current_Startup_Host();
// The per-user data folder: XDG_DATA_HOME when it names an absolute folder,
// otherwise ~/.local/share; never ends in "/".
QString User_Data_Home();

// The platform id of the running system (see OsVersionInfo::platformId).
int Get_Platform_Id();

// "Scanner.ini" in the program folder.
QString Scanner_Ini_Path();

// Writes section "Version" of the file at iniPath: "keyValue" the platform
// id, major, minor and build joined by ".", then "keyName" the system's name;
// gives the name. Failures to write are ignored.
QString Get_OS_Name(const QString& iniPath, const OsVersionInfo& os);
QString Get_OS_Name(const QString& iniPath);

// The MIME type of template files and the files the registration writes
// below the data folder.
inline constexpr char kTemplateMimeType[] = "application/x-qsfile";
QString File_Type_Mime_File(const QString& dataHome);
QString File_Type_Desktop_File(const QString& dataHome);

// Registers "*.ftd" ("zezu文件") for the user, opened by the program at
// executablePath: a MIME package and a desktop entry below dataHome, then the
// desktop's caches are refreshed with update-mime-database and
// update-desktop-database where those exist. Nothing is written outside
// dataHome. Gives false when one of the two files cannot be written.
bool Write_File_Type_Registration(const QString& dataHome, const QString& executablePath);

// The start's first step. Registers the file type unless "Scanner.ini"
// [Reg] "Open" already names this program file (so a renamed program
// registers again and a moved one does not), records the system in
// [Version], and gives the picture-tools switch from [Scanner] "key": 1 on,
// 0 or missing on unless the system's name contains "XP", anything else off.
// Every failing step is passed over.
bool Register_File_Type(const StartupHost& host);
bool Register_File_Type();

// The three lines of the blank page that the web panes start from.
QByteArray Blank_Page_Content();
// Creates the blank page at path unless a file is already there (its content
// is then left alone). Gives false only when it is missing and cannot be
// written; the panes then start without it.
bool Ensure_Blank_Page(const QString& path);
// Where the blank page lives: beside the program's "ini" folder.
QString Blank_Page_Path();

// The picture formats the program must read (bitmap, JPEG, TIFF) that are
// missing from the given list of readable formats.
QList<QByteArray> Missing_Picture_Formats(const QList<QByteArray>& supported);
// Checks the installed picture readers; when one of the three is missing it
// shows the message about the picture library and gives false: the program
// cannot load a single background picture and must end.
bool Check_Picture_Loader();
bool Check_Picture_Loader(const QList<QByteArray>& supported);

// True when both the settings database and the reference template exist;
// otherwise shows "请重新安装" titled "系统文件被破坏" and gives false: the
// program must end.
bool Check_System_Files();

// The organisation name: the options file's section "Setup" key "UserName".
QString Read_Organisation_Name();
// Takes the organisation name into the run's state and stores it in the
// global setting "UserName"; a failing write is passed over.
void Store_Organisation_Name();

// The tutorial is offered at start unless the global setting "Teach" is
// exactly "False", and only when the tutorial program is in the program
// folder. A settings database that cannot be read offers it.
bool Should_Offer_Tutorial();
// "teach.exe" in the program folder: its presence decides the prompt.
QString Tutorial_Marker_Path();
// "teach/2.exe" below the program folder: what the prompt starts.
QString Tutorial_Program_Path();

} // namespace jh
