#pragma once

#include <QApplication>

#include <exception>

namespace jh {

// The program's application object. Every entry from the event loop (an
// event, a timer, a queued slot, and the slots a handler's signals reach
// directly) passes through notify(): an error that leaves a handler stops
// there, is shown as the commands show theirs, and the program goes on. The
// transactions the handler had open are rolled back by their owners as the
// error unwinds, so a write cut short leaves the file as it was.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows an error that reached the event loop: a file another program holds
// as Report_File_Busy tells it, any other database error with its
// description under "错误号：" and its number, any other error with its own
// text.
//
// The message box is queued, not shown at once: it comes once the failing
// event has returned to the event loop. Shown at once it would run its own
// event loop inside that event, while the failing paint, mouse grab or slot
// is still being unwound, and deliver further events to widgets in the
// middle of theirs. While one such message waits or is open, errors that
// follow are passed over, so that a failing timer or paint cannot stack up
// boxes. Without an application object the message is shown at once.
void Report_Unhandled_Error(std::exception_ptr error);

} // namespace jh
