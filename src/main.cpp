#include "core/AppState.h"
#include "core/Application.h"
#include "core/Startup.h"
#include "platform/draw/Fonts.h"
#include "printing/ProgramWiring.h"
#include "shell/frmLogin.h"
#include "shell/frmMain.h"
#include "shell/frmSplash.h"
#include "shell/frmTeach.h"
#include "shell/MainWindowHandOver.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

// The start of the program: the folder-wide preparations, the splash screen,
// the check of the two system files, the login, then the main window. A
// missing picture reader or system file, or a cancelled login, ends the
// program here.
int main(int argc, char** argv) {
    // Errors that leave an event handler stop at the application object.
    jh::Application app(argc, argv);
    // The application's own title for message boxes and the desktop entry.
    // Set as the application name, not the display name: Qt appends a
    // display name to every window caption, and captions such as
    // "zezu---登录" must stay as they are.
    QApplication::setApplicationName(QStringLiteral("笺衡"));
    QApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    QApplication::setWindowIcon(jh::Program_Icon());
    // Templates name Windows' Chinese fonts; map them before any text is measured.
    jh::Install_Font_Substitutions();
    // The program speaks Chinese, and so do the standard dialogs it borrows
    // (files, printers, colours) when Qt's translations are installed.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    // The program folder and the paths of its files, including the options
    // file named after the program.
    const QString programName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    jh::AppStateScope state(jh::AppState::forFolder(jh::Program_Folder(), programName));

    jh::App().PictureToolsOn = jh::Register_File_Type();
    jh::Ensure_Blank_Page(jh::Blank_Page_Path());
    if (!jh::Check_Picture_Loader()) return 1;

    jh::frmSplash splash;
    splash.show();
    splash.repaint();
    QApplication::processEvents();

    jh::App().GridSelColor = 12290357;
    if (!jh::Check_System_Files()) return 1;
    QApplication::processEvents();

    jh::Store_Organisation_Name();

    {
        // Owned by the splash screen so that it stays above it; centred on
        // the screen as the splash is.
        jh::frmLogin login(&splash);
        login.exec();
        if (!login.LoginSucceeded) return 0;
    }

    // The main window opens templates in template windows; it cannot name
    // them itself.
    jh::Install_Program_Windows();

    return jh::Show_Main_Window(
        [&splash] {
            QApplication::processEvents();
            splash.close();
            if (jh::Should_Offer_Tutorial()) {
                jh::frmTeach prompt;
                prompt.exec();
            }
        },
        jh::Register_Program_Commands);
}
