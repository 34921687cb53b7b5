#include "printing/PrintPacing.h"

#include "core/AppState.h"
#include "core/Settings.h"
#include "output/Printers.h"
#include "platform/base/Variant.h"
#include "platform/db/Database.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QList>

#include <cmath>

namespace jh {

namespace {

// The event loops of the waits now running (a wait inside a wait is
// possible when a window event starts another run).
QList<QEventLoop*>& runningWaits() {
    static QList<QEventLoop*> loops;
    return loops;
}

// A whole number in [lo, hi] read from the start of a stored text; fallback
// otherwise.
int storedWhole(const QString& stored, int lo, int hi, int fallback) {
    const double v = Val_Number(stored);
    if (v != std::floor(v) || v < lo || v > hi) return fallback;
    return static_cast<int>(v);
}

// DbError 3260 when another program holds the file: the settings writers
// pass over every failure, and would fail the same after as long a wait.
// Any other failure is left to the writer, which passes over it.
void failIfHeld(const QString& dbPath) {
    try {
        Database::open(dbPath)->checkWritable();
    } catch (const DbError& e) {
        if (Is_File_Busy_Error(e)) throw;
    }
}

} // namespace

WaitEnd Wait_Until(const std::function<bool()>& done, const std::function<bool()>& stopped, int pollMs) {
    QTimer poll;
    poll.setSingleShot(true);
    for (;;) {
        if (stopped()) return WaitEnd::Stopped;
        if (done()) return WaitEnd::Done;
        QEventLoop loop;
        QObject::connect(&poll, &QTimer::timeout, &loop, &QEventLoop::quit);
        runningWaits().append(&loop);
        poll.start(pollMs);
        loop.exec();
        poll.stop();
        runningWaits().removeOne(&loop);
        QObject::disconnect(&poll, nullptr, &loop, nullptr);
    }
}

void Yield_Print_Events() {
    QCoreApplication::processEvents();
}

void Wake_Print_Waits() {
    for (QEventLoop* loop : runningWaits())
        loop->quit();
}

PacingFlag PacingFlag::InTemplate(const QString& templatePath) {
    return {[templatePath] { return Get_File_Setting(templatePath, QStringLiteral("StartPrint")); },
            [templatePath](const QString& value) {
                failIfHeld(templatePath);
                Save_File_Setting(templatePath, QStringLiteral("StartPrint"), value);
            }};
}

PacingFlag PacingFlag::InSettings() {
    return {[] { return Get_Setting(QStringLiteral("StartPrint")); },
            [](const QString& value) {
                failIfHeld(App().SettingsDBFile);
                Save_Setting(QStringLiteral("StartPrint"), value);
            }};
}

PacingTimer::PacingTimer(PacingFlag flag, QObject* parent) : QObject(parent), flag_(std::move(flag)) {
    timer_.setInterval(30 * 1000);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

void PacingTimer::setInterval(int ms) {
    timer_.setInterval(ms);
}

void PacingTimer::store(const QString& value) {
    stored_ = value;
    held_ = false;
    try {
        flag_.write(value);
    } catch (const DbError& e) {
        // Any other failure is passed over, as the settings writers do.
        held_ = Is_File_Busy_Error(e);
    }
}

void PacingTimer::jobSent() {
    store(QStringLiteral("True"));
}

void PacingTimer::tick() {
    if (stored_ != QLatin1String("False")) store(QStringLiteral("False"));
    Wake_Print_Waits();
}

WaitEnd PacingTimer::waitForTick(const std::function<bool()>& stopped) {
    return Wait_Until([this] { return held_ || flag_.read() != QStringLiteral("True"); }, stopped);
}

int Stored_Print_Interval(const QString& stored) {
    return storedWhole(stored, 1, 60, 30);
}

int Stored_Print_Jobs(const QString& stored) {
    return storedWhole(stored, 1, 100, 10);
}

QueueWait Wait_For_Queue(const QString& deviceName, int limit, const std::function<bool()>& stopped) {
    QueueWait result;
    result.count = Get_Printer_Job_Count(deviceName);
    if (result.count < limit) return result;
    const WaitEnd end = Wait_Until(
        [&] {
            if (result.count < limit) return true;
            result.count = Get_Printer_Job_Count(deviceName);
            return result.count < limit;
        },
        stopped);
    result.stopped = end == WaitEnd::Stopped;
    return result;
}

} // namespace jh
