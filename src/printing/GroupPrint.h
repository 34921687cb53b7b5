#pragma once

#include "printing/ContinuousPrint.h"
#include "printing/PrintPacing.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace jh {

class Recordset;

// ------------------------------------------------------------ printer table

// Brings the settings table "Printers" in step with the installed printers
// (in the order the system lists them): a printer without a visible row
// (isDel false) gets one, taking part ("Selected") only when it is listed
// first; then every visible row whose printer is not installed is marked
// isDel, the others unmarked. Rows marked before are left alone.
void Sync_Printers_Table(const QStringList& installed);
// Whether the printer takes part in group printing: a visible row of that
// name that is selected.
bool UseThePrinter(const QString& deviceName);
// Takes the printer out of group printing (every row of that name).
void StopThePrinter(const QString& deviceName);

// ------------------------------------------------------------ the run

// Group printing of a range of the template window's documents: each
// document once, on the next printer in turn that takes part and whose
// queue holds at most `limit` jobs, paced by the timer (the flag lives in
// the settings database). The run moves the list to every document it
// prints; the program's current printer is left as it was.
class GroupRun {
public:
    GroupRun(QString templatePath, Recordset& list);
    ~GroupRun();

    PacingTimer& timer() { return timer_; }

    // `printers`: the installed printers, in the order they are asked.
    void run(const QStringList& printers, int32_t first, int32_t last, int32_t limit, const RunView& view);
    void stop();
    bool running() const { return running_; }

    // Called after a printer was taken out of the group (the grid shows it).
    std::function<void()> printerStopped;

private:
    QPrinter* printerFor(const QString& name);

    QString path_;
    Recordset& list_;
    PacingTimer timer_;
    std::vector<std::pair<QString, std::unique_ptr<QPrinter>>> printers_;
    bool stop_ = false;
    bool running_ = false;
};

} // namespace jh

namespace jh {

class Database;

// The visible rows of the printer table (isDel false), for the grid; the
// set can be edited.
std::unique_ptr<Recordset> Open_Printers_Grid(Database& settings);

} // namespace jh
