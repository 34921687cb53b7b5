#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace jh {

// Waiting inside a print run. A run is one long event handler on the window
// thread: while it waits for the pacing timer or for a spool queue to drain,
// the window's events (buttons, timer ticks, sliders) must go on being
// handled, without spinning a core. The waits run a local event loop that
// wakes every kPacingPollMs, or at once when Wake_Print_Waits() is called.

inline constexpr int kPacingPollMs = 50;

enum class WaitEnd { Done, Stopped };

// Checks stopped() first, then done(); between checks the window's events are
// handled for up to pollMs. Returns as soon as one of them holds.
WaitEnd Wait_Until(const std::function<bool()>& done, const std::function<bool()>& stopped,
                   int pollMs = kPacingPollMs);

// Handles the pending window events once, without waiting.
void Yield_Print_Events();

// Ends the current pass of every running wait early, so that its conditions
// are checked again at once (a tick cleared the flag, the user stopped).
void Wake_Print_Waits();

// The flag of a run's pacing: "True" once a job went out, "False" at each
// tick of the pacing timer. Where it is stored depends on the run (a
// template's settings or the settings database); the run only reads and
// writes it. A write to a file another program holds fails with DbError
// 3260; every other failure of a write is passed over, as the settings
// writers do.
struct PacingFlag {
    std::function<QString()> read;
    std::function<void(const QString&)> write;

    // Stored in the template's settings, with an empty remark.
    static PacingFlag InTemplate(const QString& templatePath);
    // Stored in the settings database, with an empty remark.
    static PacingFlag InSettings();
};

// The pacing timer of a run: started once when the run starts, it keeps its
// own rhythm and stores "StartPrint" = "False" at every tick. The run waits
// after each job until the flag it stored as "True" has been cleared.
class PacingTimer : public QObject {
public:
    explicit PacingTimer(PacingFlag flag, QObject* parent = nullptr);

    // Interval between ticks in milliseconds (the speed slider's seconds x
    // 1000); a change takes effect at once, also during a run.
    void setInterval(int ms);
    int interval() const { return timer_.interval(); }
    void start() {
        held_ = false;
        timer_.start();
    }
    void stop() { timer_.stop(); }
    bool isActive() const { return timer_.isActive(); }

    // Stores "StartPrint" = "True" (a job went out).
    void jobSent();
    // Whether the last store of the flag (the job's "True" or a tick's
    // "False") was refused because another program holds its file.
    bool held() const { return held_; }
    // Waits while the stored flag is exactly "True"; Stopped as soon as
    // stopped() holds. A flag whose file another program holds cannot be
    // cleared by the ticks: the wait ends then, instead of lasting as long
    // as that program keeps the file; the run's next job finds out whether
    // it still does (a run that has no next job ends without a word).
    WaitEnd waitForTick(const std::function<bool()>& stopped);

private:
    void tick();
    void store(const QString& value);

    PacingFlag flag_;
    QTimer timer_;
    // What this timer stored last: a tick that finds the flag already
    // cleared by itself stores nothing again (each store is a durable write,
    // and a fast timer ticks many times during one job).
    QString stored_;
    // A store found the flag's file held by another program.
    bool held_ = false;
};

// "Print Interval" as the speed slider takes it: a whole number of seconds
// from 1 to 60, else 30.
int Stored_Print_Interval(const QString& stored);
// "PrintJobs" as the queue-limit box takes it at load: a whole number from 1
// to 100, else 10.
int Stored_Print_Jobs(const QString& stored);

// Waits while the printer's spool queue holds at least `limit` jobs. Gives
// the last count read (-1: the queue cannot be read) or nothing when stopped.
struct QueueWait {
    int count = 0;
    bool stopped = false;
};
QueueWait Wait_For_Queue(const QString& deviceName, int limit, const std::function<bool()>& stopped);

} // namespace jh
