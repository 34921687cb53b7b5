#include "printing/GroupPrint.h"

#include "core/AppState.h"
#include "core/FileInUse.h"
#include "core/Helpers.h"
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

namespace {

std::unique_ptr<Database> settingsDb() {
    return Database::open(App().SettingsDBFile);
}

} // namespace

void Sync_Printers_Table(const QStringList& installed) {
    const auto db = settingsDb();
    for (qsizetype i = 0; i < installed.size(); ++i) {
        const Variant visible = db->scalar(
            QStringLiteral("select count(*) from [Printers] where [DeviceName]=? and [isDel]=False"),
            {installed[i]});
        if (visible.toLong() > 0) continue;
        db->execute(
            QStringLiteral("insert into [Printers] ([DeviceName], [Selected], [isDel]) values (?, ?, False)"),
            {installed[i], i == 0});
    }
    auto rows = db->openRecordset(QStringLiteral("select * from [Printers] where [isDel]=False"));
    if (rows->RecordCount() == 0) return;
    for (rows->MoveLast(); !rows->isBOF(); rows->MovePrevious()) {
        const bool gone = !installed.contains(Nz_Text(rows->value(QStringLiteral("DeviceName"))).toText());
        rows->Edit();
        rows->setValue(QStringLiteral("isDel"), gone);
        rows->Update();
    }
}

bool UseThePrinter(const QString& deviceName) {
    const auto db = settingsDb();
    return db->scalar(
                 QStringLiteral("select count(*) from [Printers] where [DeviceName]=? and [Selected]=True "
                                "and [isDel]=False"),
                 {deviceName})
               .toLong() > 0;
}

void StopThePrinter(const QString& deviceName) {
    settingsDb()->execute(QStringLiteral("update [Printers] set [Selected]=False where [DeviceName]=?"),
                          {deviceName});
}

GroupRun::GroupRun(QString templatePath, Recordset& list)
    : path_(std::move(templatePath)), list_(list), timer_(PacingFlag::InSettings()) {}

GroupRun::~GroupRun() = default;

void GroupRun::stop() {
    stop_ = true;
    Wake_Print_Waits();
}

QPrinter* GroupRun::printerFor(const QString& name) {
    for (const auto& [known, printer] : printers_)
        if (known == name) return printer.get();
    // Set up once per run: every job of the run goes through the same object.
    printers_.emplace_back(name, Make_Printer(name));
    return printers_.back().second.get();
}

void GroupRun::run(const QStringList& printers, int32_t first, int32_t last, int32_t limit,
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
    const int maximum = static_cast<int>(std::clamp<int64_t>(int64_t(last) - first + 1, 0, INT32_MAX));
    int progress = 0;
    if (view.progress) view.progress(progress, maximum);
    Move_List_To(list_, first);
    // As in a continuous run: the changed documents' automatic items first,
    // stored group by group; a template another program holds ends the run.
    if (Refresh_Public_Items(path_, Range_Ids(list_, int64_t(last) - first + 1)) == RefreshResult::FileBusy)
        return;
    int64_t counter = first;
    limit = std::max(1, limit);
    timer_.start();

    bool end = false;
    while (!end && !list_.isEOF() && counter <= last && !stop_) {
        bool anyTakesPart = false;
        for (const QString& name : printers) {
            Yield_Print_Events();
            if (stop_) {
                end = true;
                break;
            }
            const int32_t count = Get_Printer_Job_Count(name);
            if (!UseThePrinter(name)) continue;
            anyTakesPart = true;
            QPrinter* printer = count == -1 ? nullptr : printerFor(name);
            if (!printer) {
                Msg_Box(name, vbOKOnly | vbCritical, QStringLiteral("打印机错误"));
                StopThePrinter(name);
                if (printerStopped) printerStopped();
                continue;
            }
            if (count > limit) continue;
            timer_.jobSent();
            // The flag lives in the settings database: one another program
            // holds leaves the run no pacing; told once, the run ends.
            if (timer_.held()) {
                Report_File_Busy();
                end = true;
                break;
            }
            // The job goes to this printer object only: the program's current
            // printer, which later prints use without asking, stays as it was.
            const int16_t page = view.page ? view.page() : int16_t(-1);
            const PrintResult printed = Print_Document(*printer, path_, List_Id(list_), page, false);
            // The bar counts the documents printed, once they are: never one
            // refused or stopped before its job went out. A job that went out
            // is counted also when its count could not be stored: the paper
            // is printed.
            if (printed) {
                progress = std::min(progress + 1, maximum);
                if (view.progress) view.progress(progress, maximum);
            }
            // Told already (the template held, a count lost): the run ends
            // on the document it could not print or count.
            if (printed.stopRun) {
                end = true;
                break;
            }
            if (timer_.waitForTick(stopped) == WaitEnd::Stopped) {
                end = true;
                break;
            }
            ++counter;
            list_.MoveNext();
            if (list_.isEOF() || counter > last) {
                end = true;
                break;
            }
        }
        // Nobody could ever take the document: say so instead of asking the
        // printers for ever.
        if (!end && !anyTakesPart) {
            Msg_Box(QStringLiteral("没有参加集群打印的打印机"), vbOKOnly | vbExclamation,
                    QStringLiteral("集群打印"));
            break;
        }
    }
}

} // namespace jh

namespace jh {

std::unique_ptr<Recordset> Open_Printers_Grid(Database& settings) {
    return settings.openRecordset(QStringLiteral("select * from [Printers] where [isDel]=False"));
}

} // namespace jh
