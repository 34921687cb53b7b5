#include "shell/HelpWindow.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace jh {

frmHelp::frmHelp(const QString& path, QWidget* owner) : QWidget(owner, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    browser_ = new QTextBrowser(this);
    browser_->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    connect(browser_, &QTextBrowser::sourceChanged, this,
            [this] { setWindowTitle(browser_->documentTitle()); });
    browser_->setSource(QUrl::fromLocalFile(path));
    resize(860, 720);
}

frmHelp* Show_Help_Window(const QString& path, QWidget* owner) {
    auto* help = owner ? owner->findChild<frmHelp*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!help) help = new frmHelp(path, owner);
    help->show();
    help->raise();
    help->activateWindow();
    return help;
}

} // namespace jh
