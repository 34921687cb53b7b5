#include "printing/ExternalDataRun.h"

#include "core/FileInUse.h"
#include "core/GoupData.h"
#include "core/Helpers.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "output/PrintDocument.h"
#include "output/Printers.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/reader/LongWork.h"
#include "printing/PrintPacing.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPrinter>
#include <QScopeGuard>

#include <cmath>
#include <limits>

namespace jh {

namespace {

qint64 wholePart(double v) {
    return qint64(std::trunc(std::clamp(v, -9.0e15, 9.0e15)));
}

} // namespace

QString Normalize_Copies(const QString& text) {
    const double v = Val_Number(text);
    return v >= 1 ? QString::number(wholePart(v)) : QStringLiteral("1");
}

QString Normalize_First(const QString& text, qint64 total, const QString& endText) {
    if (total <= 0) return QString();
    const double v = Val_Number(text);
    qint64 first = v >= 1 ? wholePart(v) : 1;
    if (first > total) first = total;
    const double end = Val_Number(endText);
    if (double(first) > end) return endText;
    return QString::number(first);
}

QString Normalize_End(const QString& text, qint64 total, const QString& firstText) {
    if (total <= 0) return QString();
    double end = Val_Number(text);
    if (end > double(total)) end = double(total);
    if (Val_Number(firstText) > end) return firstText;
    return QString::number(wholePart(end));
}

QStringList Load_Pages(const QString& templatePath) {
    QStringList pages{QStringLiteral("全部")};
    if (templatePath.isEmpty()) return pages;
    try {
        auto db = Database::open(templatePath);
        auto rs = db->openRecordset(QStringLiteral("select distinct [Page] from [Coordinate] where [isSYS] = "
                                                   "False and [Page] is not null order by [Page]"));
        for (; !rs->isEOF(); rs->MoveNext())
            pages.append(rs->value(0).toText());
    } catch (const DbError&) {
        // An unreadable page list leaves "全部" alone.
    }
    return pages;
}

int Read_Print_Interval(const QString& templatePath) {
    double v = 0;
    try {
        v = Round_Half_Even(Val_Number(Get_File_Setting(templatePath, QStringLiteral("Print Interval"))));
    } catch (const DbError&) {
    }
    return (v < 1 || v > 60) ? 30 : int(v);
}

void Wait_For_Events(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

namespace {
DataPreviewOpener& previewOpener() {
    static DataPreviewOpener opener;
    return opener;
}
} // namespace

void Set_Data_Preview_Opener(DataPreviewOpener opener) {
    previewOpener() = std::move(opener);
}

const DataPreviewOpener& Data_Preview_Opener() {
    return previewOpener();
}

ExternalDataRun::ExternalDataRun(ExternalDataModel& model, QObject* parent, std::optional<int> speed)
    : QObject(parent), model_(model) {
    setSpeed(speed ? *speed : Read_Print_Interval(model.templatePath()));
    timer2_.setInterval(15000);
    connect(&timer1_, &QTimer::timeout, this, [this] {
        // A template another program holds cannot take the flag: the pacing
        // wait ends instead of lasting as long as it is held, and the next
        // copy finds out whether it still is.
        try {
            PacingFlag::InTemplate(model_.templatePath()).write(QStringLiteral("False"));
        } catch (const DbError&) {
            pacingHeld_ = true; // the flag's writer lets only a held file through
        }
    });
    connect(&timer2_, &QTimer::timeout, this, &ExternalDataRun::Monitor_Tick);
    // The current printer, reached the ordinary way.
    hooks_.yield = [] { QCoreApplication::processEvents(); };
    hooks_.wait = [] { Wait_For_Events(20); };
    hooks_.jobCount = [] { return Get_Printer_Job_Count(Current_Printer_Name()); };
    hooks_.print = [this](int32_t docId, int16_t pageNo) {
        auto printer = Make_Printer(Current_Printer_Name());
        if (!printer) return false;
        // Every bill is the temporary document: its file is named after the
        // row it came from, else all files would be told apart by time only.
        if (Is_Pdf_Printer(*printer) && !billTitle_.isEmpty()) {
            const QString file = Propose_Pdf_File(billTitle_);
            if (!file.isEmpty()) printer->setOutputFileName(file);
        }
        return Print_Document(*printer, model_.templatePath(), docId, pageNo, false).printed;
    };
}

void ExternalDataRun::setSpeed(int seconds) {
    timer1_.setInterval(std::clamp(seconds, 1, 60) * 1000);
}

bool ExternalDataRun::setMonitoring(bool on) {
    if (on && (!model_.source() || !model_.source()->writable() || !model_.Has_Print_Count())) {
        Msg_Box(
            QStringLiteral(
                "监控需要能写入 PrintCount 的数据源（ODBC 数据源或 dBASE、FoxPro 表），这个数据源不能监控。"),
            vbExclamation);
        on = false;
    }
    if (on) {
        // A printed row is marked by its key; without one the mark could fall
        // on other rows too, and their bills would never be printed.
        QString why;
        try {
            why = model_.source()->whyRowsCannotBeMarked(model_.choice.table);
        } catch (const DbError& e) {
            why = e.description();
        }
        if (!why.isEmpty()) {
            Msg_Box(QStringLiteral("不能监控：%1").arg(why), vbExclamation);
            on = false;
        }
    }
    monitoring_ = on;
    if (on && !running_)
        timer2_.start();
    else
        timer2_.stop();
    return on;
}

void ExternalDataRun::stopMonitoring() {
    if (!monitoring_ && !timer2_.isActive()) return;
    monitoring_ = false;
    timer2_.stop();
    emit monitoringChanged(false);
}

void ExternalDataRun::Read(const std::function<void()>& work) {
    if (reading_) return work();
    reading_ = true;
    if (!running_) stopRequested_ = false;
    struct Done {
        bool& reading;
        ~Done() { reading = false; }
    } done{reading_};
    if (read_)
        read_(work);
    else
        work();
}

bool ExternalDataRun::begin() {
    if (running_ || reading_) return false;
    running_ = true;
    stopRequested_ = false;
    emit runningChanged(true);
    return true;
}

void ExternalDataRun::end() {
    timer1_.stop();
    running_ = false;
    emit runningChanged(false);
}

void ExternalDataRun::showStatus(const QString& status) {
    if (status == status_) return;
    status_ = status;
    emit statusChanged(status);
}

void ExternalDataRun::showProgress(int value) {
    progress_ = std::clamp(value, 0, progressMax_);
    emit progressChanged(progress_, progressMax_);
}

void ExternalDataRun::showError(const DbError& e) {
    Report_Db_Error(e, vbCritical, QStringLiteral("错误号：%1").arg(e.number()));
}

bool ExternalDataRun::templateStructureHolds(RunOutcome* outcome) {
    try {
        Check_Template_Structure(*Database::open(model_.templatePath(), true));
    } catch (const DbError& e) {
        // Any other failure is met, and told, by the work itself.
        if (!Is_Missing_Structure_Error(e)) return true;
        stopMonitoring();
        Msg_Box(QStringLiteral("请关闭文件后升级该文件"), vbCritical | vbOKOnly);
        if (outcome) outcome->end = RunOutcome::End::Refused;
        return false;
    }
    return true;
}

QString ExternalDataRun::Bill_Title(int row) const {
    const ExternalTable& rows = model_.rows();
    const QString field = model_.Grid_Columns().value(0);
    QString key;
    if (!field.isEmpty() && row >= 0 && row < rows.rows.size() && rows.fieldIndex(field) >= 0)
        key = Nz_Text(rows.value(row, field)).toText().trimmed();
    // A row without a key value is named by its place in the table.
    if (key.isEmpty()) key = QString::number(row + 1);
    return Get_File_Title(model_.templatePath()) + QLatin1Char('_') + key;
}

// Prints the copies of one row; false when the run is to end. A row counts
// as printed only when every copy reached the printer or the file.
bool ExternalDataRun::printCopies(DataDocumentBuilder& builder, DocumentNames& names, int row, int copies,
                                  int limit, bool& endRun) {
    const QString path = model_.templatePath();
    bool all = true;
    for (int j = 1; j <= copies; ++j) {
        if (stopRequested_) return endRun = true, false;
        // The flag and the bill are both written to the template: one held by
        // another program is found here, after one wait, and ends the run.
        Database::open(path)->checkWritable();
        pacingHeld_ = false;
        Save_File_Setting(path, QStringLiteral("StartPrint"), QStringLiteral("True"));
        int32_t n = hooks_.jobCount();
        while (n >= limit) {
            if (stopRequested_) return endRun = true, false;
            showStatus(
                QStringLiteral("等待打印队列：队列中有 %1 个作业，").arg(n) +
                (limit == 1 ? QStringLiteral("清空后继续") : QStringLiteral("少于 %1 个时继续").arg(limit)));
            n = hooks_.jobCount();
            hooks_.wait();
        }
        if (n == -1) {
            if (Msg_Box(QStringLiteral("是否继续打印"), vbYesNo, QStringLiteral("打印机错误")) != vbYes)
                endRun = true;
            return false;
        }
        if (stopRequested_) return endRun = true, false;
        showStatus(copies > 1 ? QStringLiteral("正在打印第 %1 行（第 %2 份）").arg(row + 1).arg(j)
                              : QStringLiteral("正在打印第 %1 行").arg(row + 1));
        builder.Make_Data_Document(model_.rows(), row, QString(), names);
        billTitle_ = Bill_Title(row);
        // A job that failed was reported by the print routine; the row then
        // stays unprinted. The bar counts the copies printed, not those begun.
        if (hooks_.print(-1, page))
            showProgress(++printed_);
        else
            all = false;
        while (!pacingHeld_ &&
               Get_File_Setting(path, QStringLiteral("StartPrint")) == QStringLiteral("True")) {
            if (stopRequested_) return endRun = true, all && j == copies;
            // The pacing timer's next tick lets the run go on; a coarse timer
            // may be due a little after its interval, which is not shown.
            const int left =
                std::min((std::max(timer1_.remainingTime(), 0) + 999) / 1000, timer1_.interval() / 1000);
            showStatus(QStringLiteral("等待打印间隔：还有 %1 秒").arg(left));
            hooks_.wait();
        }
    }
    return all;
}

void ExternalDataRun::Print_Run() {
    if (!begin()) return;
    timer2_.stop();
    const int copies = int(std::clamp<qint64>(wholePart(Val_Number(copiesText)), 0, 32767));
    const qint64 first = wholePart(Val_Number(firstText));
    const qint64 last = wholePart(Val_Number(endText));
    progressMax_ = int(std::clamp<qint64>((last - first + 1) * copies, 0, std::numeric_limits<int>::max()));
    printed_ = 0;
    showProgress(0);
    RunOutcome outcome;

    ExternalTable& rows = model_.rows();
    int marked = 0;
    if (!rows.rows.isEmpty() && model_.source() && templateStructureHolds(&outcome)) {
        qint64 limit = 0;
        try {
            limit = qint64(Round_Half_Even(
                Val_Number(Get_File_Setting(model_.templatePath(), QStringLiteral("PrintJobs")))));
        } catch (const DbError&) {
        }
        if (limit < 1) limit = 1;
        timer1_.start();
        DataDocumentBuilder builder(model_.templatePath(), model_.choice, *model_.source());
        DocumentNames names;
        const bool mark = monitoring_ && model_.source()->writable() && model_.Has_Print_Count();
        qint64 i = 0;
        try {
            Read([this] { model_.Prepare_Related(); });
            for (int row = 0; row < rows.rows.size(); ++row) {
                ++i;
                if (stopRequested_) {
                    outcome.end = RunOutcome::End::Stopped;
                    break;
                }
                hooks_.yield();
                model_.currentRow = row;
                emit currentRowChanged(row);
                if (i >= first && i <= last) {
                    if (stopRequested_) {
                        outcome.end = RunOutcome::End::Stopped;
                        break;
                    }
                    bool endRun = false;
                    const bool printed = printCopies(builder, names, row, copies,
                                                     int(std::min<qint64>(limit, INT32_MAX)), endRun);
                    if (printed && mark) {
                        model_.source()->raisePrintCount(model_.choice.table, rows, row);
                        ++marked;
                    }
                    if (endRun) {
                        outcome.end = RunOutcome::End::Stopped;
                        break;
                    }
                } else if (i > last + 1) {
                    break;
                }
            }
        } catch (const DbError& e) {
            // A monitored source that fails (gone offline, the mark refused)
            // would fail again at every tick, each time with a new message
            // and, when the mark failed, with the same bills printed again.
            // A read the user stopped says nothing.
            stopMonitoring();
            outcome.end = Is_Work_Stopped(e) ? RunOutcome::End::Stopped : RunOutcome::End::Refused;
            if (!Is_Work_Stopped(e)) showError(e);
        }
    }
    if (marked > 0) {
        // The marks are in the table now: the rows are read again, as they
        // were read, so that the grid and the total show them.
        try {
            model_.Read_Main_Rows(model_.onlyUnprinted());
            emit rowsReread();
        } catch (const DbError& e) {
            stopMonitoring();
            showError(e);
        }
    }
    showStatus(QString());
    outcome.done = printed_;
    emit runEnded(outcome);
    end();
    if (monitoring_) timer2_.start();
}

void ExternalDataRun::Monitor_Tick() {
    if (running_ || reading_ || !monitoring_) return;
    try {
        Read([this] { model_.Read_Main_Rows(true); });
    } catch (const DbError& e) {
        // The rows are gone: the grid shows none. Monitoring is stopped
        // before the message, since the box waits for the user and the
        // timer would otherwise put another one on top every 15 seconds;
        // a read the user stopped stops monitoring too, quietly.
        emit rowsReread();
        stopMonitoring();
        if (!Is_Work_Stopped(e)) showError(e);
        return;
    }
    emit rowsReread();
    Print_Run();
}

void ExternalDataRun::Import() {
    if (!begin()) return;
    const qint64 first = wholePart(Val_Number(firstText));
    const qint64 last = wholePart(Val_Number(endText));
    progressMax_ = int(std::clamp<qint64>(last - first + 1, 0, std::numeric_limits<int>::max()));
    showProgress(0);
    RunOutcome outcome{.work = RunOutcome::Work::Import};

    ExternalTable& rows = model_.rows();
    ImportGroups::Totals done;
    if (!rows.rows.isEmpty() && model_.source() && templateStructureHolds(&outcome)) {
        const QStringList columns = model_.Grid_Columns();
        const QString nameField = columns.value(0);
        try {
            Read([this] { model_.Prepare_Related(); });
            DataDocumentBuilder builder(model_.templatePath(), model_.choice, *model_.source());
            DocumentNames names(docRD, model_.templatePath());
            ImportGroups groups(builder, names, importGroups);
            // What was committed, however the import ends.
            const auto totals = qScopeGuard([&] { done = groups.totals(); });
            qint64 i = 0;
            int built = 0; // rows of the range gone through add()
            for (int row = 0; row < rows.rows.size(); ++row) {
                ++i;
                if (i >= first && i <= last) {
                    // Documents are written in groups, each one commit; the
                    // window's events are handled between groups, never
                    // while one is open. A stop keeps every document built.
                    // The bar moves there too: what it shows is committed.
                    if (groups.full()) groups.commit();
                    if (!groups.open()) {
                        if (built != progress_) showProgress(built);
                        QCoreApplication::processEvents();
                    }
                    if (stopRequested_) {
                        outcome.end = RunOutcome::End::Stopped;
                        break;
                    }
                    model_.currentRow = row;
                    const QString name =
                        nameField.isEmpty() ? QString() : Nz_Text(rows.value(row, nameField)).toText();
                    groups.add(rows, row, name);
                    ++built;
                } else if (i > last + 1) {
                    break;
                }
            }
            groups.commit();
            showProgress(built);
        } catch (const DbError& e) {
            outcome.end = Is_Work_Stopped(e) ? RunOutcome::End::Stopped : RunOutcome::End::Refused;
            if (!Is_Work_Stopped(e)) showError(e);
        }
    }
    if (done.newDocuments && docRD) {
        try {
            docRD->Requery();
        } catch (const DbError&) {
        }
    }
    outcome.done = done.documents;
    outcome.detailLinesLeftOut = done.detailLinesLeftOut;
    emit runEnded(outcome);
    end();
}

void ExternalDataRun::Preview() {
    if (running_ || reading_ || !model_.source() || model_.currentRow < 0 ||
        model_.currentRow >= model_.rows().rows.size())
        return;
    if (!templateStructureHolds()) return;
    try {
        Read([this] { model_.Prepare_Related(); });
        DataDocumentBuilder builder(model_.templatePath(), model_.choice, *model_.source());
        DocumentNames names;
        builder.Make_Data_Document(model_.rows(), model_.currentRow, QString(), names);
        if (Data_Preview_Opener()) Data_Preview_Opener()(model_.templatePath(), -1);
    } catch (const DbError&) {
        // A preview that cannot be built ends without a message.
    }
}

} // namespace jh
