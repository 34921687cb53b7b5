#pragma once

#include "printing/PrintPacing.h"

#include <QString>

#include <cstdint>
#include <functional>

class QPrinter;

namespace jh {

class Recordset;

// What a range run shows while it goes: the document it prints, its
// progress, and the page to print, read anew for every job.
struct RunView {
    std::function<void(const QString& name)> showDocument;
    std::function<void(int value, int maximum)> progress;
    std::function<int16_t()> page;
};

// How a range run ended: the jobs it printed (each reached the printer,
// counted or not), and whether it ended before its range did (a stop, a "No"
// to the queue question, a document it could not print or count).
struct RunResult {
    int printed = 0;
    bool endedEarly = false;
};

// Continuous printing of a range of the template window's documents: each
// document in `copies` jobs one after another, on one printer, paced by the
// timer (a job, then a wait for the next tick) and held back while the
// printer's queue holds at least the stored "PrintJobs" jobs. The run starts
// at the list's current row, which it numbers `first`, and moves the list to
// every document it prints.
class ContinuousRun {
public:
    // The pacing flag lives in the template's settings.
    ContinuousRun(QString templatePath, Recordset& list);

    PacingTimer& timer() { return timer_; }

    // Runs to the end of the range, a "No" to the queue question, or stop().
    // The progress counts the jobs printed, never one that was only begun.
    RunResult run(QPrinter& printer, int32_t copies, int32_t first, int32_t last, const RunView& view);
    // Ends the run at its next check (every wait checks at once).
    void stop();
    bool running() const { return running_; }
    bool stopRequested() const { return stop_; }

    // The queue limit a run reads: the stored "PrintJobs" as a whole number,
    // at least 1.
    static int32_t Queue_Limit(const QString& templatePath);

private:
    QString path_;
    Recordset& list_;
    PacingTimer timer_;
    bool stop_ = false;
    bool running_ = false;
};

} // namespace jh
