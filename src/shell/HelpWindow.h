#pragma once

#include <QWidget>

class QTextBrowser;

namespace jh {

// The help document in a window of the program's own, for a desktop with
// nothing to open HTML with (no browser, no launcher). Its caption is the
// document's title; its links within the document work.
class frmHelp : public QWidget {
    Q_OBJECT
public:
    frmHelp(const QString& path, QWidget* owner);

    QTextBrowser* Browser() const { return browser_; }

private:
    QTextBrowser* browser_ = nullptr;
};

// Shows the help document in the program's help window: the one the owner
// has open already (brought to the front), or a new one that closes with
// the owner.
frmHelp* Show_Help_Window(const QString& path, QWidget* owner);

} // namespace jh
