#pragma once

#include "printing/ExternalDataDocument.h"
#include "printing/ExternalDataSource.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class QPrinter;

namespace jh {

class Recordset;

// The range boxes of the print tab, normalised when they lose the focus
// (numbers are read from the leading number of the text). With no rows
// there is no range: both boxes are empty.
QString Normalize_Copies(const QString& text);
QString Normalize_First(const QString& text, qint64 total, const QString& endText);
QString Normalize_End(const QString& text, qint64 total, const QString& firstText);

// The page list: "全部", then each distinct page with item boxes (system
// boxes left out), ascending.
QStringList Load_Pages(const QString& templatePath);
// The pacing speed in seconds: "Print Interval" rounded, 30 outside 1..60.
int Read_Print_Interval(const QString& templatePath);

// Waits about ms milliseconds handling window events, without keeping a
// core busy.
void Wait_For_Events(int ms);

// Opens the preview window on a document of a template; the preview belongs
// to the print runs' preview window, which registers itself here.
using DataPreviewOpener = std::function<void(const QString& templatePath, int32_t docId)>;
void Set_Data_Preview_Opener(DataPreviewOpener opener);
const DataPreviewOpener& Data_Preview_Opener();

// How a print run or an import ended, and what it did: the copies that
// reached the printer, the documents that were written (committed).
struct RunOutcome {
    enum class Work { Print, Import };
    enum class End {
        Completed, // the range or the table came to its end
        Stopped,   // 取消, a closed window, No to the printer question
        Refused,   // an error ended it (the user was told of it)
    };
    Work work = Work::Print;
    End end = End::Completed;
    int done = 0;
    int detailLinesLeftOut = 0; // import: related rows beyond one bill
};

// The print tab's runs over the rows of the main table: printing a range in
// copies (paced by the "StartPrint" flag and the spool queue), importing a
// range as stored documents, and monitoring the rows not yet printed.
class ExternalDataRun : public QObject {
    Q_OBJECT
public:
    // How a run reaches the printer and the window's events; tests replace
    // them. print gives true when the job reached the printer or the file;
    // yield handles pending events; wait is one poll of the queue or pacing
    // wait: events handled for a short while, no core kept busy.
    struct Hooks {
        std::function<bool(int32_t docId, int16_t page)> print;
        std::function<int32_t()> jobCount;
        std::function<void()> yield;
        std::function<void()> wait;
    };

    // speed: the pacing in seconds as the caller has it; nothing: read from
    // the template.
    ExternalDataRun(ExternalDataModel& model, QObject* parent = nullptr, std::optional<int> speed = {});

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    // The speed in seconds (1..60): the pacing timer's interval.
    void setSpeed(int seconds);
    QTimer& pacingTimer() { return timer1_; }
    QTimer& monitorTimer() { return timer2_; }

    // The range as the boxes hold it.
    QString copiesText = QStringLiteral("1");
    QString firstText;
    QString endText;
    int16_t page = -1;
    // The document list of the template window, imported documents go there.
    Recordset* docRD = nullptr;
    // How many imported documents share one commit.
    ImportGroups::Limits importGroups;

    bool running() const { return running_; }
    // A run, an import or a read of the source is under way.
    bool busy() const { return running_ || reading_; }
    void requestStop() { stopRequested_ = true; }
    bool stopRequested() const { return stopRequested_; }

    // How a read of the source is done: `read` runs the work (which may
    // throw DbError, Work_Stopped_Error() when the user stopped it) where
    // the window shows its progress; by default it just runs it.
    using ReadHook = std::function<void(const std::function<void()>& work)>;
    void setReadHook(ReadHook read) { read_ = std::move(read); }
    // Reads through the hook: the main rows, the related table. Nothing
    // else starts meanwhile (a monitor tick, a run); a stop ends the read.
    void Read(const std::function<void()>& work);

    // 监控: switches the monitor timer. A source that cannot be written, a
    // table without PrintCount or one whose rows cannot each be told apart
    // refuses with a message that says why; gives the new state.
    bool setMonitoring(bool on);
    bool monitoring() const { return monitoring_; }

    // The name of a row's bill, for its PDF file: the template's title and
    // the row's key value (the key field, else the first field), or the
    // row's place in the table when that is empty.
    QString Bill_Title(int row) const;

    void Print_Run();
    void Monitor_Tick();
    void Import();
    // Builds the current row as document -1 and shows it in the preview.
    void Preview();

signals:
    void runningChanged(bool running);
    void progressChanged(int value, int maximum);
    void currentRowChanged(int row);
    // The rows were read again (a monitor tick): the grid shows them.
    void rowsReread();
    // Monitoring was switched off by the run itself (a failing tick).
    void monitoringChanged(bool on);
    // What a print run is doing, for the user: the row it prints, or what it
    // waits for (the spool queue, the pacing interval with the seconds
    // left); empty once it ends.
    void statusChanged(const QString& status);
    // A print run or an import is about to end (it is still running: nothing
    // else starts while a handler tells the user).
    void runEnded(const RunOutcome& outcome);

private:
    bool begin();
    void end();
    // The progress bar at `value` of the range: only work done is shown.
    void showProgress(int value);
    void showError(const DbError& e);
    // Whether the template has every table and field the documents are
    // built from and written to. One of an older structure is told once and
    // takes nothing: every row would fail on it, and a monitor tick would
    // meet it again, so monitoring stops, and a run ends as refused
    // (`outcome`).
    bool templateStructureHolds(RunOutcome* outcome = nullptr);
    void stopMonitoring();
    void showStatus(const QString& status);
    bool printCopies(DataDocumentBuilder& builder, DocumentNames& names, int row, int copies, int limit,
                     bool& endRun);

    ExternalDataModel& model_;
    Hooks hooks_;
    QTimer timer1_;
    QTimer timer2_;
    ReadHook read_;
    bool running_ = false;
    bool reading_ = false;
    bool stopRequested_ = false;
    bool monitoring_ = false;
    int progress_ = 0;
    int progressMax_ = 0;
    int printed_ = 0;   // copies of this run that reached the printer
    QString billTitle_; // of the bill being printed
    QString status_;
    // A tick found the template held by another program.
    bool pacingHeld_ = false;
};

} // namespace jh
