// The print paths a clerk waits on: a preview page flip and zoom change on a
// 40-box page, Print_Document of one document to the built-in PDF printer
// (and to a cups-pdf queue when CUPS_SERVER names a scheduler that has the
// queue given in JH_BENCH_QUEUE), the pages of many documents drawn into one
// job, and a continuous run of many documents at the shortest pacing, with
// the waits' own overhead reported apart.
//   build/bench/bench_printing [--benchmark_filter=...]
#include "core/AppState.h"
#include "core/DataStores.h"
#include "core/Settings.h"
#include "output/PageRenderer.h"
#include "output/PrintDocument.h"
#include "output/Printers.h"
#include "output/TemplateStore.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/draw/DrawTarget.h"
#include "platform/draw/Fonts.h"
#include "printing/ContinuousPrint.h"
#include "printing/PreviewModel.h"
#include "printing/PrintPacing.h"
#include "printing/RangePrinting.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPrinter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

using namespace jh;

namespace {

constexpr int kBoxes = 40;

// The process's resident memory in KB (Linux).
double residentKb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * (sysconf(_SC_PAGESIZE) / 1024.0) : 0;
}

QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

// A program folder (settings database, reference template) and a bill of
// 40 boxes with `documents` documents.
QString bill(int documents) {
    static bool folder = [] {
        QDir().mkpath(workDir().filePath(QStringLiteral("ini")));
        App() = AppState::forFolder(workDir().path() + QLatin1Char('/'));
        Create_Reference_Template(App().BlankTemplateFile);
        Create_Settings_Database(App().SettingsDBFile);
        App().CurOperator = QStringLiteral("SYSTEM");
        App().PdfOutputFolder = workDir().filePath(QStringLiteral("pdf"));
        return true;
    }();
    (void)folder;
    const QString p = workDir().filePath(QStringLiteral("bill%1.ftd").arg(documents));
    if (QFileInfo::exists(p)) return p;
    QFile::copy(App().BlankTemplateFile, p);
    auto db = Database::open(p);
    db->beginTrans();
    for (int i = 0; i < kBoxes; ++i) {
        const QString item = QStringLiteral("项目%1").arg(i + 1);
        db->execute(
            QStringLiteral("insert into [Item] ([TheName], [DataType], [Content]) values (?, '文本', '')"),
            {item});
        const double x = 10 + (i % 2) * 100;
        const double y = 8 + (i / 2) * 6.5;
        db->execute(
            QStringLiteral("insert into [Coordinate] ([Item], [Page], [X], [Y], [X1], [Y1], [FontName], "
                           "[FontSize]) values (?, 0, ?, ?, ?, ?, '宋体', 10.5)"),
            {item, x, y, x + 90, y + 6});
    }
    for (int d = 1; d <= documents; ++d) {
        db->execute(QStringLiteral("insert into [TaoDa] ([名称], [打印数量]) values (?, 0)"),
                    {QStringLiteral("单据%1").arg(d)});
        for (int i = 0; i < kBoxes; ++i)
            db->execute(
                QStringLiteral("insert into [td_Item] ([TaoDa_id], [TheName], [Content]) values (?, ?, ?)"),
                {d, QStringLiteral("项目%1").arg(i + 1),
                 QStringLiteral("北京市海淀区%1号").arg(d * 100 + i)});
    }
    db->commitTrans();
    Save_File_Setting(p, QStringLiteral("纸张宽度"), QStringLiteral("241"));
    Save_File_Setting(p, QStringLiteral("纸张高度"), QStringLiteral("93"));
    Save_File_Setting(p, QStringLiteral("PrintJobs"), QStringLiteral("100"));
    return p;
}

void BM_PreviewPageFlip(benchmark::State& state) {
    PreviewModel m;
    m.FileName = bill(3);
    m.DocID = 1;
    m.Load();
    m.zoomText = QStringLiteral("100");
    int i = 0;
    for (auto _ : state) {
        // Documents forward and back: the flip a clerk makes.
        m.ActivebarInfo((i++ % 4) < 2 ? QStringLiteral("NextD") : QStringLiteral("PreD"));
        benchmark::DoNotOptimize(m.Paint_Page());
    }
}
BENCHMARK(BM_PreviewPageFlip)->Unit(benchmark::kMillisecond);

void BM_PreviewZoomChange(benchmark::State& state) {
    PreviewModel m;
    m.FileName = bill(3);
    m.DocID = 1;
    m.Load();
    m.zoomText = QStringLiteral("100");
    int i = 0;
    for (auto _ : state) {
        m.ActivebarInfo(i++ % 2 ? QStringLiteral("P+") : QStringLiteral("P-"));
        benchmark::DoNotOptimize(m.Paint_Page());
    }
}
BENCHMARK(BM_PreviewZoomChange)->Unit(benchmark::kMillisecond);

void printOne(benchmark::State& state, const QString& printerName) {
    const QString path = bill(3);
    auto printer = Make_Printer(printerName);
    if (!printer) {
        state.SkipWithError("no such printer");
        return;
    }
    for (auto _ : state)
        Print_Document(*printer, path, 1, -1, false);
    state.counters["docs/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    QDir(App().PdfOutputFolder).removeRecursively();
}

void BM_PrintDocumentToPdfPrinter(benchmark::State& state) {
    printOne(state, Pdf_Printer_Name());
}
BENCHMARK(BM_PrintDocumentToPdfPrinter)->Unit(benchmark::kMillisecond);

void BM_PrintDocumentToQueue(benchmark::State& state) {
    const QString queue = qEnvironmentVariable("JH_BENCH_QUEUE");
    if (queue.isEmpty()) {
        state.SkipWithError("set CUPS_SERVER and JH_BENCH_QUEUE to a cups-pdf queue");
        return;
    }
    printOne(state, queue);
}
BENCHMARK(BM_PrintDocumentToQueue)->Unit(benchmark::kMillisecond);

// Many documents' pages drawn into one job on the PDF printer: what a page
// costs once the job's own set-up and the PDF file's fonts are shared.
void BM_PagesInOneJob(benchmark::State& state) {
    constexpr int kPages = 100;
    const QString path = bill(3);
    auto printer = Make_Printer(Pdf_Printer_Name());
    auto db = Database::open(path);
    for (auto _ : state) {
        Run_Print_Job(*printer, QStringLiteral("pages"), [&](PrinterTarget& target) {
            for (int i = 0; i < kPages; ++i) {
                if (i > 0) target.newPage();
                double scale = 1;
                Render_Page(target, *db, path, i % 3 + 1, 0, scale, 0, 0);
            }
        });
    }
    state.counters["time/page"] = benchmark::Counter(
        double(state.iterations()) * kPages, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    QDir(App().PdfOutputFolder).removeRecursively();
}
BENCHMARK(BM_PagesInOneJob)->Unit(benchmark::kMillisecond);

// A continuous run over every document of the template on the PDF printer,
// pacing at 1 ms. "wait_ms/doc" is the time per document spent outside the
// print routine (pacing and queue waits, list moves, yields).
void BM_ContinuousRun(benchmark::State& state) {
    const int documents = static_cast<int>(state.range(0));
    const QString path = bill(documents);
    auto printer = Make_Printer(Pdf_Printer_Name());
    double printMs = 0, totalMs = 0;
    double warmKb = 0, endKb = 0;
    for (auto _ : state) {
        auto db = Database::open(path);
        auto list = db->openRecordset(Documents_Source());
        ContinuousRun run(path, *list);
        run.timer().setInterval(1);
        Move_List_To(*list, 1);
        // Memory once the run is warm (a tenth of the way) and at its end:
        // a run must not grow with the number of documents.
        RunView view;
        view.progress = [&](int value, int) {
            if (value == std::max(1, documents / 10)) warmKb = residentKb();
        };
        QElapsedTimer total;
        total.start();
        run.run(*printer, 1, 1, documents, view);
        totalMs += total.nsecsElapsed() / 1e6;
        endKb = residentKb();
        state.PauseTiming();
        // The print routine alone, for the same documents.
        QElapsedTimer alone;
        alone.start();
        for (int d = 1; d <= std::min(documents, 50); ++d)
            Print_Document(*printer, path, d, -1, false);
        printMs += alone.nsecsElapsed() / 1e6 * documents / std::min(documents, 50);
        QDir(App().PdfOutputFolder).removeRecursively();
        state.ResumeTiming();
    }
    const double n = double(state.iterations()) * documents;
    state.counters["ms/doc"] = totalMs / n;
    state.counters["wait_ms/doc"] = (totalMs - printMs) / n;
    state.counters["rss_warm_MB"] = warmKb / 1024;
    state.counters["rss_end_MB"] = endKb / 1024;
}
BENCHMARK(BM_ContinuousRun)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Install_Font_Substitutions();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
