#pragma once

#include <QWidget>

class QTextBrowser;

namespace jh {

// The help document in a window of the program's own, for a desktop with
// nothing to open HTML with (no browser, no launcher). Its caption is the
// document's title; its links within the document work; Esc closes it.
class frmHelp : public QWidget {
    Q_OBJECT
public:
    frmHelp(const QString& path, QWidget* owner);

    QTextBrowser* Browser() const { return browser_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTextBrowser* browser_ = nullptr;
};

// Shows the help document in the program's help window: the one the owner
// has open already (brought to the front), or a new one that closes with
// the owner.
frmHelp* Show_Help_Window(const QString& path, QWidget* owner);

// Opens the help document with the desktop's viewer, or in the program's
// help window where the desktop has nothing to open it with: no launcher, or
// one that gives up (then the window comes once it has).
void Open_Help(const QString& path, QWidget* owner);

} // namespace jh
