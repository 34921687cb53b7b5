#include "shell/MainWindowHandOver.h"

#include "shell/frmMain.h"

#include <QApplication>

namespace jh {

int Show_Main_Window(const std::function<void()>& whenLoaded,
                     const std::function<void(frmMain&)>& registerCommands) {
    frmMain window;
    if (registerCommands) registerCommands(window);
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty()) arguments.removeFirst();
    window.MDIForm_Load(arguments);
    QApplication::processEvents();
    if (whenLoaded) whenLoaded();

    // Closing the window ends the run; the window itself goes before the
    // application does, and with it the browser pane.
    QObject::connect(&window, &frmMain::unloaded, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    window.showMaximized();
    return QApplication::exec();
}

} // namespace jh
