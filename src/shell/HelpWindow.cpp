/*
 * Shows an HTML help document, either through the desktop's opener or in the program's own window,
 * a top-level QWidget holding a QTextBrowser. Open_Help tries the desktop first and hands it a
 * deferred callback. Show_Help_Window reuses the help window the owner already has, or makes one.
 * Each window deletes itself on close, so the next request after closing builds a fresh one.
 */
#include "shell/HelpWindow.h"

#include "platform/dialogs/PrintDialog.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace jh {

// Qt::Window makes it a separate top-level window while the owner still parents and destroys it.
frmHelp::frmHelp(const QString& path, QWidget* owner) : QWidget(owner, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    browser_ = new QTextBrowser(this);
    browser_->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    connect(browser_, &QTextBrowser::sourceChanged, this,
            [this] { setWindowTitle(browser_->documentTitle()); });
    // The source is set after the title connection, so the first page's title is applied too.
    browser_->setSource(QUrl::fromLocalFile(path));
    resize(860, 720);
}

void frmHelp::keyPressEvent(QKeyEvent* event) {
    // The browser leaves Esc to its window, as a dialog's reader expects.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

frmHelp* Show_Help_Window(const QString& path, QWidget* owner) {
    // A new frmHelp is parented to the owner, so a direct-child search finds it; with no owner
    // every call makes another window.
    auto* help = owner ? owner->findChild<frmHelp*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!help) help = new frmHelp(path, owner);
    help->show();
    help->raise();
    help->activateWindow();
    return help;
}

void Open_Help(const QString& path, QWidget* owner) {
    const QPointer<QWidget> window(owner);
    // Kept apart from the QPointer, since a null pointer cannot tell "no owner given" from "owner
    // since deleted".
    const bool owned = owner != nullptr;
    const auto ownWindow = [path, window, owned] {
        // The owner may have closed while the launcher ran.
        if (owned && window.isNull()) return;
        Show_Help_Window(path, window);
    };
    // When the launcher call fails the window is shown at once; otherwise it appears only if the
    // launcher later runs ownWindow.
    if (!Desktop_Open_File(path, ownWindow)) Show_Help_Window(path, owner);
}

} // namespace jh
