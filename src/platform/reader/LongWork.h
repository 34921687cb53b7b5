#pragma once

#include "platform/db/Database.h"

#include <QString>

#include <functional>

namespace jh {

// What long work has done so far, for its progress display.
struct WorkProgress {
    QString what;       // what is being read (a table's name); may be empty
    qint64 rows = 0;    // rows read so far
    qint64 elapsed = 0; // milliseconds since it began
    // How long a database server has been waited on for the call under way
    // (milliseconds, as the reader counts them); -1 when none is.
    qint64 serverWait = -1;
};

// Long work done on the window's thread (reading a large outside table,
// waiting for a reader process to answer) keeps the window alive: while a
// LongWorkWatch is in scope, that work calls Long_Work_Tick() often, and
// about every 50 ms the tick hands the progress to the watch's check. The
// check handles the window's events and shows the progress, and gives false
// when the user stopped the work; the tick then throws Work_Stopped_Error().
//
// A check is never entered again from the events it handles: work started
// there (another window's read, say) runs unwatched, as it would without
// a watch. Without a watch (tests, the reader process) ticks do nothing.
class LongWorkWatch {
public:
    using Check = std::function<bool(const WorkProgress&)>;
    explicit LongWorkWatch(Check check);
    ~LongWorkWatch();
    LongWorkWatch(const LongWorkWatch&) = delete;
    LongWorkWatch& operator=(const LongWorkWatch&) = delete;

private:
    friend void Long_Work_Tick();
    Check check_;
    LongWorkWatch* outer_ = nullptr;
};

// A new piece of work: what it reads, its row count and its clock start
// again.
void Long_Work_Begin(const QString& what);
// Rows read, counted into the progress; ticks now and then.
void Long_Work_Rows(qint64 added);
// Runs the check when it is due; throws Work_Stopped_Error() when the
// check says stop. Cheap when no check is due or no watch is in scope.
void Long_Work_Tick();
// A database server waited on for `milliseconds` so far, or (-1) no longer:
// shown with the progress from the next tick on.
void Long_Work_Waiting(qint64 milliseconds);
// Whether ticks reach a watch now (a wait then polls in short slices).
bool Long_Work_Watched();

// DbError 3059 "操作已停止": work the user stopped. It is not a failure:
// handlers end quietly on it.
DbError Work_Stopped_Error();
bool Is_Work_Stopped(const DbError& e);

} // namespace jh
