#include "printing/ContinuousPrint.h"

#include "core/FileInUse.h"
#include "core/Settings.h"
#include "output/AutoItems.h"
#include "output/PrintDocument.h"
#include "output/Printers.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"
#include "printing/RangePrinting.h"

#include <QPrinter>
#include <QScopeGuard>

#include <algorithm>

namespace jh {

ContinuousRun::ContinuousRun(QString templatePath, Recordset& list)
    : path_(std::move(templatePath)), list_(list), timer_(PacingFlag::InTemplate(path_)) {}

int32_t ContinuousRun::Queue_Limit(const QString& templatePath) {
    return std::max(1, Box_Whole(Get_File_Setting(templatePath, QStringLiteral("PrintJobs"))));
}

void ContinuousRun::stop() {
    stop_ = true;
    Wake_Print_Waits();
}

RunResult ContinuousRun::run(QPrinter& printer, int32_t copies, int32_t first, int32_t last,
                             const RunView& view) {
    stop_ = false;
    running_ = true;
    // An error that ends the run early still ends it: the pacing stops and
    // the next run may start.
    const auto ended = qScopeGuard([this] {
        timer_.stop();
        running_ = false;
    });
    const auto stopped = [this] { return stop_; };
    const int64_t jobs = std::max<int64_t>(0, (int64_t(last) - first + 1) * copies);
    const int maximum = static_cast<int>(std::min<int64_t>(jobs, INT32_MAX));
    RunResult result;
    if (view.progress) view.progress(0, maximum);
    int32_t limit = 1;
    try {
        limit = Queue_Limit(path_);
    } catch (const DbError& e) {
        // A template another program holds (or one that cannot be read)
        // prints nothing: told once, the run ends before its first job.
        Report_Db_Error(e);
        result.endedEarly = true;
        return result;
    }
    const QString device = Printer_Device_Name(printer);
    // The automatic items of the run's changed documents are brought up to
    // date together first, stored group by group: each job would otherwise
    // store its document's values one durable write at a time. A document
    // changed during the run is still refreshed by its own job. A template
    // another program holds was told already: no job could be made.
    if (!list_.isEOF() && !list_.isBOF() &&
        Refresh_Public_Items(path_, Range_Ids(list_, int64_t(last) - first + 1)) == RefreshResult::FileBusy) {
        result.endedEarly = true;
        return result;
    }
    timer_.start();

    int64_t counter = int64_t(first) - 1;
    bool end = false;
    while (!end && !list_.isEOF()) {
        Yield_Print_Events();
        ++counter;
        if (counter < first || counter > last) {
            if (counter > int64_t(last) + 1) break;
            list_.MoveNext();
            continue;
        }
        if (stop_) {
            end = true;
            break;
        }
        if (view.showDocument) view.showDocument(List_Name(list_));
        Yield_Print_Events();
        for (int32_t copy = 1; copy <= copies; ++copy) {
            if (stop_) {
                end = true;
                break;
            }
            const QueueWait queue = Wait_For_Queue(device, limit, stopped);
            if (queue.stopped) {
                end = true;
                break;
            }
            if (queue.count == -1) {
                if (Msg_Box(QStringLiteral("是否继续打印"), vbYesNo, QStringLiteral("打印机错误")) != vbYes)
                    end = true;
                break; // Yes: the rest of this document is given up
            }
            const int16_t page = view.page ? view.page() : int16_t(-1);
            // Told already (the template held, a count lost): the run ends
            // on the document it could not print or count.
            const PrintResult printed = Print_Document(printer, path_, List_Id(list_), page, false);
            // A job that went out is progress, also when its count could not
            // be stored: the paper is printed.
            if (printed) {
                result.printed = std::min(result.printed + 1, maximum);
                if (view.progress) view.progress(result.printed, maximum);
            }
            if (printed.stopRun) {
                end = true;
                break;
            }
            timer_.jobSent();
            if (timer_.waitForTick(stopped) == WaitEnd::Stopped) {
                end = true;
                break;
            }
        }
        if (!end) list_.MoveNext();
    }
    result.endedEarly = end;
    return result;
}

} // namespace jh
