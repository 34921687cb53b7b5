#include "platform/reader/LongWork.h"

#include <QElapsedTimer>

namespace jh {

namespace {

// How often a watch's check runs: often enough that the window paints
// smoothly and a stop is felt at once, seldom enough to cost nothing.
constexpr qint64 kCheckEveryMs = 50;

struct WorkState {
    LongWorkWatch* watch = nullptr;
    bool inCheck = false;
    WorkProgress progress;
    QElapsedTimer began;
    QElapsedTimer lastCheck;
    int sinceClock = 0; // rows counted since the clock was last read
};

WorkState& state() {
    thread_local WorkState s;
    return s;
}

} // namespace

LongWorkWatch::LongWorkWatch(Check check) : check_(std::move(check)) {
    WorkState& s = state();
    outer_ = s.watch;
    s.watch = this;
    s.progress.serverWait = -1;
    s.lastCheck.start();
    if (!s.began.isValid()) s.began.start();
}

LongWorkWatch::~LongWorkWatch() {
    state().watch = outer_;
}

void Long_Work_Begin(const QString& what) {
    WorkState& s = state();
    s.progress.what = what;
    s.progress.rows = 0;
    s.progress.serverWait = -1;
    s.began.start();
}

void Long_Work_Rows(qint64 added) {
    WorkState& s = state();
    s.progress.rows += added;
    if (!s.watch) return;
    // Reading the clock for every row would cost more than the row.
    s.sinceClock += int(added);
    if (s.sinceClock < 256) return;
    s.sinceClock = 0;
    Long_Work_Tick();
}

void Long_Work_Waiting(qint64 milliseconds) {
    WorkState& s = state();
    s.progress.serverWait = milliseconds < 0 ? -1 : milliseconds;
}

bool Long_Work_Watched() {
    const WorkState& s = state();
    return s.watch && !s.inCheck;
}

void Long_Work_Tick() {
    WorkState& s = state();
    if (!s.watch || s.inCheck) return;
    if (s.lastCheck.isValid() && s.lastCheck.elapsed() < kCheckEveryMs) return;
    s.progress.elapsed = s.began.isValid() ? s.began.elapsed() : 0;
    bool goOn = true;
    s.inCheck = true;
    try {
        goOn = s.watch->check_(s.progress);
    } catch (...) {
        s.inCheck = false;
        throw;
    }
    s.inCheck = false;
    s.lastCheck.start();
    if (!goOn) throw Work_Stopped_Error();
}

DbError Work_Stopped_Error() {
    return DbError(3059, QStringLiteral("操作已停止。"));
}

bool Is_Work_Stopped(const DbError& e) {
    return e.number() == 3059;
}

} // namespace jh
