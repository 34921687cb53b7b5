/*
 * Carries out the start-up steps that need no window. Register_File_Type compares the program file
 * name kept in Scanner.ini with the running one; when they differ it writes a MIME package and a
 * desktop entry below the user's data folder, each replaced as a whole, and refreshes the desktop
 * caches. It then records the kernel version and system name in Scanner.ini and reads the
 * picture-tools switch. The other functions check the blank page, the picture readers and the two
 * system files, carry the organisation name into the run's state and the settings database, and
 * decide the tutorial prompt.
 */
#include "core/Startup.h"

#include "core/AppState.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "platform/base/Variant.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QXmlStreamWriter>

namespace jh {

namespace {

// Fixed names, so that a renamed or moved program replaces its own entry
// instead of adding a second one.
constexpr char kDesktopFileName[] = "jianheng-qsfile.desktop";
constexpr char kMimeFileName[] = "jianheng-qsfile.xml";
// Shared by the MIME package's comment and the desktop entry's Comment line, so both name the file
// type alike.
const QString kFileTypeDescription = QStringLiteral("zezu文件");

// The leading digits of a piece of a version text ("0-18-amd64" gives 0).
int leadingNumber(const QString& piece) {
    // Reading stops at the first non-digit, and once the value passes 1000000, so a long run of
    // digits cannot overflow an int; "6.1.0-18-amd64" split on dots gives 6, 1 and 0.
    int n = 0;
    for (const QChar c : piece) {
        if (!c.isDigit()) break;
        n = n * 10 + c.digitValue();
        if (n > 1000000) break;
    }
    return n;
}

// Creates missing parent folders first; QSaveFile writes a temporary file and renames it on
// commit, so a short write is cancelled and the old file stays whole.
bool writeWhole(const QString& path, const QByteArray& content) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// A shared-mime-info package with one type, recognised by the glob "*.ftd".
QByteArray mimePackage() {
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("mime-info"));
    w.writeDefaultNamespace(QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info"));
    w.writeStartElement(QStringLiteral("mime-type"));
    w.writeAttribute(QStringLiteral("type"), QString::fromLatin1(kTemplateMimeType));
    w.writeTextElement(QStringLiteral("comment"), kFileTypeDescription);
    w.writeEmptyElement(QStringLiteral("glob"));
    w.writeAttribute(QStringLiteral("pattern"), QStringLiteral("*.ftd"));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

// One argument of a desktop entry's Exec line: quoted as a whole, with the
// characters that keep a meaning inside the quotes escaped, then written with
// the escapes of a desktop-file string, and "%" doubled so that it is not
// taken for a field code. The program's path thus reaches the launcher as
// one literal argument, whatever it contains.
QString execArgument(const QString& arg) {
    // Example: /opt/a$b%c becomes /opt/a\$b%c inside quotes, then "/opt/a\\$b%c" after backslashes
    // are doubled, then "/opt/a\\$b%%c"; the backslash doubling must follow the first escaping so
    // both levels survive.
    QString quoted;
    for (const QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    quoted = u'"' + quoted + u'"';
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return quoted;
}

QByteArray desktopEntry(const QString& executablePath) {
    QString name = QGuiApplication::applicationDisplayName();
    // Used when the application set no display name.
    if (name.isEmpty()) name = QStringLiteral("笺衡");
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=") + name + u'\n';
    text += QStringLiteral("Comment=") + kFileTypeDescription + u'\n';
    // "%f" asks the launcher for a single file path as the program's argument.
    text += QStringLiteral("Exec=") + execArgument(executablePath) + QStringLiteral(" %f\n");
    text += QStringLiteral("MimeType=") + QString::fromLatin1(kTemplateMimeType) + QStringLiteral(";\n");
    text += QStringLiteral("Terminal=false\n");
    // A file-type handler, not a menu entry.
    text += QStringLiteral("NoDisplay=true\n");
    return text.toUtf8();
}

// Runs a desktop cache tool when it is installed; its outcome does not matter
// to the start.
void runIfPresent(const QString& tool, const QString& folder) {
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) return;
    QProcess process;
    process.setProgram(program);
    process.setArguments({folder});
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    // Waits are bounded: a tool that does not start within 5 s is dropped, and one still running
    // after 30 s is killed and reaped, so the start is held at most about 40 s per tool.
    if (!process.waitForStarted(5000)) return;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QString programFileName(const StartupHost& host) {
    // Only the file name counts, so a program moved to another folder under the same name matches
    // the stored one.
    return QFileInfo(host.executablePath).fileName();
}

} // namespace

OsVersionInfo Query_Os_Version() {
    OsVersionInfo os;
    // Parts the kernel text lacks keep 0.
    const QStringList parts = QSysInfo::kernelVersion().split(u'.');
    if (parts.size() > 0) os.major = leadingNumber(parts[0]);
    if (parts.size() > 1) os.minor = leadingNumber(parts[1]);
    if (parts.size() > 2) os.build = leadingNumber(parts[2]);
    os.name = QSysInfo::prettyProductName();
    return os;
}

QString User_Data_Home() {
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // By the XDG base directory rules a relative value is invalid and ignored.
    if (home.isEmpty() || QDir::isRelativePath(home))
        home = QDir::homePath() + QStringLiteral("/.local/share");
    // Trailing slashes are cut but a lone "/" is kept; "/data//" gives "/data".
    while (home.size() > 1 && home.endsWith(u'/'))
        home.chop(1);
    return home;
}

StartupHost Current_Startup_Host() {
    StartupHost host;
    host.executablePath = QCoreApplication::applicationFilePath();
    host.dataHome = User_Data_Home();
    host.os = Query_Os_Version();
    return host;
}

int Get_Platform_Id() {
    // Taken from the struct's default, not from the system, so it is always 2.
    return OsVersionInfo{}.platformId;
}

QString Scanner_Ini_Path() {
    return Get_App_Path() + QStringLiteral("Scanner.ini");
}

QString Get_OS_Name(const QString& iniPath, const OsVersionInfo& os) {
    const QString keyValue =
        QStringLiteral("%1.%2.%3.%4").arg(os.platformId).arg(os.major).arg(os.minor).arg(os.build);
    Write_Ini(iniPath, QStringLiteral("Version"), QStringLiteral("keyValue"), keyValue);
    Write_Ini(iniPath, QStringLiteral("Version"), QStringLiteral("keyName"), os.name);
    return os.name;
}

QString Get_OS_Name(const QString& iniPath) {
    return Get_OS_Name(iniPath, Query_Os_Version());
}

QString File_Type_Mime_File(const QString& dataHome) {
    return dataHome + QStringLiteral("/mime/packages/") + QString::fromLatin1(kMimeFileName);
}

QString File_Type_Desktop_File(const QString& dataHome) {
    return dataHome + QStringLiteral("/applications/") + QString::fromLatin1(kDesktopFileName);
}

bool Write_File_Type_Registration(const QString& dataHome, const QString& executablePath) {
    // Either value empty gives false before anything is written.
    if (dataHome.isEmpty() || executablePath.isEmpty()) return false;
    // A line break or other control character cannot stand in an Exec line.
    for (const QChar c : executablePath)
        if (c.category() == QChar::Other_Control) return false;
    // Both files are attempted even when the first fails, and each cache tool runs only for the
    // folder whose file was written.
    const bool mimeWritten = writeWhole(File_Type_Mime_File(dataHome), mimePackage());
    const bool desktopWritten = writeWhole(File_Type_Desktop_File(dataHome), desktopEntry(executablePath));
    if (mimeWritten) runIfPresent(QStringLiteral("update-mime-database"), dataHome + QStringLiteral("/mime"));
    if (desktopWritten)
        runIfPresent(QStringLiteral("update-desktop-database"), dataHome + QStringLiteral("/applications"));
    return mimeWritten && desktopWritten;
}

bool Register_File_Type(const StartupHost& host) {
    const QString ini = Scanner_Ini_Path();
    const QString program = programFileName(host);
    // The program name is stored even when the registration fails, so the next start does not try
    // again.
    if (Read_Ini(ini, QStringLiteral("Reg"), QStringLiteral("Open")) != program) {
        Write_File_Type_Registration(host.dataHome, host.executablePath);
        Write_Ini(ini, QStringLiteral("Reg"), QStringLiteral("Open"), program);
    }
    const QString name = Get_OS_Name(ini, host.os);
    const double key = Val_Number(Read_Ini(ini, QStringLiteral("Scanner"), QStringLiteral("key")));
    // A key of 0 falls back to the system name: on unless it contains "XP"; 1 gives on, any other
    // number off.
    if (key == 0) return !name.contains(QStringLiteral("XP"), Qt::CaseInsensitive);
    return key == 1;
}

bool Register_File_Type() {
    return Register_File_Type(Current_Startup_Host());
}

QByteArray Blank_Page_Content() {
    // Lines end in CR LF.
    return QByteArrayLiteral("<html><head><title>\r\n</title></head><body>\r\n</body></html>\r\n");
}

bool Ensure_Blank_Page(const QString& path) {
    if (QFileInfo::exists(path)) return true;
    QFile file(path);
    // NewOnly makes the open fail when a file appeared after the check, so an existing page is
    // never overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    const QByteArray content = Blank_Page_Content();
    return file.write(content) == content.size();
}

QString Blank_Page_Path() {
    return Get_App_Path() + QStringLiteral("1.htm");
}

QList<QByteArray> Missing_Picture_Formats(const QList<QByteArray>& supported) {
    QList<QByteArray> missing;
    for (const QByteArray& format :
         {QByteArrayLiteral("bmp"), QByteArrayLiteral("jpeg"), QByteArrayLiteral("tiff")}) {
        bool found = false;
        for (const QByteArray& s : supported)
            if (s.toLower() == format) found = true;
        if (!found) missing.append(format);
    }
    return missing;
}

bool Check_Picture_Loader(const QList<QByteArray>& supported) {
    if (Missing_Picture_Formats(supported).isEmpty()) return true;
    Msg_Box(QStringLiteral("请将安装盘中的PAINTX.DLL拷贝到系统目录下"), vbOKOnly);
    return false;
}

bool Check_Picture_Loader() {
    return Check_Picture_Loader(QImageReader::supportedImageFormats());
}

bool Check_System_Files() {
    // Only existence is checked, not the content.
    if (QFileInfo::exists(App().BlankTemplateFile) && QFileInfo::exists(App().SettingsDBFile)) return true;
    Msg_Box(QStringLiteral("请重新安装"), vbOKOnly, QStringLiteral("系统文件被破坏"));
    return false;
}

QString Read_Organisation_Name() {
    return Read_Ini(App().OptionsIniFile, QStringLiteral("Setup"), QStringLiteral("UserName"));
}

void Store_Organisation_Name() {
    // The name reaches the run's state before the write, so it stays there even when Save_Setting
    // fails.
    App().AppUserName = Read_Organisation_Name();
    Save_Setting(QStringLiteral("UserName"), App().AppUserName);
}

QString Tutorial_Marker_Path() {
    return Get_App_Path() + QStringLiteral("teach.exe");
}

QString Tutorial_Program_Path() {
    return Get_App_Path() + QStringLiteral("teach/2.exe");
}

bool Should_Offer_Tutorial() {
    // Without the marker file the settings database is not opened at all.
    if (!QFileInfo::exists(Tutorial_Marker_Path())) return false;
    try {
        // A missing row gives "" and offers the tutorial; the comparison is exact, so "false" also
        // offers it.
        return Get_Setting(QStringLiteral("Teach")) != QStringLiteral("False");
    } catch (const DbError&) {
        return true;
    }
}

} // namespace jh
