#pragma once

#include "platform/reader/LongWork.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QProgressDialog;

namespace jh {

// The progress of a long read over a window, with 停止. For the first second
// nothing shows (most reads are done by then): the window goes on painting
// and its timers run, but its keys and clicks wait. After that a small
// window over it shows what is read and the rows so far, or how long a
// database server has been waited on, and 停止 stops the read; no other
// window takes input until the read is over.
class ReadProgress {
public:
    // stopRequested: another way the read is stopped (the run's 取消, the
    // window closing); may be empty.
    explicit ReadProgress(QWidget* owner, std::function<bool()> stopRequested = {});
    ~ReadProgress();
    ReadProgress(const ReadProgress&) = delete;
    ReadProgress& operator=(const ReadProgress&) = delete;

    // The check of a LongWorkWatch: handles events and shows the progress;
    // false once the read is to stop.
    bool check(const WorkProgress& progress);
    // The progress window, once shown.
    QProgressDialog* window() const { return window_.get(); }

    // The text shown for a progress.
    static QString Progress_Text(const WorkProgress& progress);

private:
    QPointer<QWidget> owner_;
    std::function<bool()> stopRequested_;
    std::unique_ptr<QProgressDialog> window_;
    QElapsedTimer clock_;
    bool stopped_ = false;
};

} // namespace jh
