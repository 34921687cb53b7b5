#include "platform/dialogs/PrintDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace jh {

namespace {

PrintDialogHandler& printHandler() {
    static PrintDialogHandler h;
    return h;
}

DesktopOpenHandler& openHandler() {
    static DesktopOpenHandler h;
    return h;
}

bool showPrintDialog(const PrintDialogRequest& r) {
    QPrintDialog dialog(r.printer, r.parent ? r.parent : QApplication::activeWindow());
    dialog.setWindowTitle(r.title);
    // Whole documents only: no page range, no selection, no current page.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

bool Show_Print_Dialog(const PrintDialogRequest& request) {
    if (!request.printer) return false;
    if (const PrintDialogHandler& h = printHandler()) return h(request);
    return showPrintDialog(request);
}

PrintDialogHandler Set_Print_Dialog_Handler(PrintDialogHandler handler) {
    PrintDialogHandler previous = std::move(printHandler());
    printHandler() = std::move(handler);
    return previous;
}

bool Desktop_Open_File(const QString& path, std::function<void()> failed) {
    if (!QFileInfo(path).isFile()) return false;
    if (const DesktopOpenHandler& h = openHandler()) return h(path);
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    // Qt starts the launcher and forgets it, taking a start for success: a
    // desktop without a browser would then show nothing at all. The launcher
    // is watched here instead. It may run as long as the program it opens
    // (xdg-open waits for a browser it starts itself), so it is not waited
    // for; its end tells.
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (launcher.isEmpty()) return QDesktopServices::openUrl(url);
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(launcher);
    process->setArguments({url.toString()});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        return false;
    }
    QObject::connect(process, &QProcess::finished, process,
                     [process, failed = std::move(failed)](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if ((status != QProcess::NormalExit || code != 0) && failed) failed();
                     });
    return true;
}

DesktopOpenHandler Set_Desktop_Open_Handler(DesktopOpenHandler handler) {
    DesktopOpenHandler previous = std::move(openHandler());
    openHandler() = std::move(handler);
    return previous;
}

} // namespace jh
