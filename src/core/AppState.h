#pragma once

#include <QString>

#include <memory>

namespace jh {

class Database;

// What the program holds for the whole run: its folder and the paths of its
// files, the organisation name, the logged-in operator. One object per run,
// installed at start-up; tests install a fresh one for each case.
struct AppState {
    QString AppPath;           // the program folder, ending in "/"
    QString SettingsDBFile;    // AppPath + "ini/ini.itd"
    QString BlankTemplateFile; // AppPath + "ini/ini.ftd"
    QString OptionsIniFile;    // AppPath + "ini/" + program name + ".lic"
    QString AppUserName;       // organisation name
    QString AppTitle;          // window title chosen by the splash screen
    QString CurOperator;       // user of the login; "SYSTEM" when blank
    bool PictureToolsOn = false;
    int GridSelColor = 12290357; // colour used by the grid styling (0xBB8935, stored as blue-green-red)
    // The settings database connection the main window opens at load and
    // keeps for the run; empty when it could not be opened. Shared so that
    // the state stays copyable.
    std::shared_ptr<Database> SettingsDB;
    // Insert-item mode of the canvas, mirrored by the pressed tool Item_Item.
    bool InsertItemMode = false;
    // Where the built-in PDF printer writes its files; empty: the user's
    // documents folder + "/笺衡".
    QString PdfOutputFolder;
    // The printer last chosen in the printer dialog; empty: the default.
    QString CurrentPrinterName;

    // The state for a program folder: every path derived from it.
    static AppState forFolder(const QString& folder, const QString& programName = defaultProgramName());
    static QString defaultProgramName() { return QStringLiteral("jianheng"); }
};

// The state of this run.
AppState& App();

// Installs a state for the lifetime of the scope and puts the previous one
// back at its end.
class AppStateScope {
public:
    explicit AppStateScope(AppState state);
    ~AppStateScope();
    AppStateScope(const AppStateScope&) = delete;
    AppStateScope& operator=(const AppStateScope&) = delete;

private:
    AppState state_;
    AppState* previous_ = nullptr;
};

// The program folder: the folder named by the environment variable
// JIANHENG_APP_DIR when it is set, otherwise the folder of the executable.
QString Program_Folder();

} // namespace jh
