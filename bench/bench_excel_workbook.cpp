// Reading a large workbook: an .xls of 40,000 bills (a number, a customer,
// a date, an amount, a note) read as an outside source through the reader
// process, as the program reads it (its sheets listed by one reader, then
// the sheet read by another; a source asked again; a source opened and asked
// once), and in this process, paired in one run with FreeXL's own open and
// read of every cell of it. The reader's work is in other processes: the
// program's path counts their processor time too (cpu_ms); the figures in
// this process are also processor time.
//   build/bench/bench_excel_workbook [--benchmark_filter=...]
// The workbook is written by python3-xlwt into a folder of the run.
#include "platform/external/ExternalReaders.h"
#include "platform/external/ExternalSource.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <freexl.h>

#include <sys/resource.h>

using namespace jh;

namespace {

constexpr int kRows = 40000;
constexpr int kColumns = 5;

QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

// The workbook, written once; empty when xlwt could not write it. With
// `fewTexts` its texts are three customers and three notes, so that its table
// of texts fits one record; else each note is a text of its own, and texts
// go on over many records (which FreeXL reads wrong). The program reads
// either from its records alone.
QString billsBook(bool fewTexts = false) {
    static QString paths[2];
    QString& path = paths[fewTexts];
    if (!path.isNull()) return path;
    const QString file = workDir().filePath(fewTexts ? QStringLiteral("few.xls") : QStringLiteral("bills.xls"));
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys, datetime, xlwt\n"
                             "few = sys.argv[2] == '1'\n"
                             "b = xlwt.Workbook(encoding='utf-8')\n"
                             "day = xlwt.easyxf(num_format_str='yyyy-mm-dd')\n"
                             "s = b.add_sheet('账单')\n"
                             "for c, n in enumerate(['编号', '客户', '日期', '金额', '备注']): s.write(0, c, n)\n"
                             "names = ['上海华东贸易有限公司', '北京市朝阳区客户', '广州']\n"
                             "for r in range(1, %1 + 1):\n"
                             "    s.write(r, 0, r)\n"
                             "    s.write(r, 1, names[r % 3] if few else names[r % 3] + str(r % 500))\n"
                             "    s.write(r, 2, datetime.date(2020, 1, 1) + datetime.timedelta(days=r % 2000), day)\n"
                             "    s.write(r, 3, r * 1.25)\n"
                             "    s.write(r, 4, 'Invoice paid in part %d' % (r % 3) if few else 'Invoice %d paid in full' % r)\n"
                             "b.save(sys.argv[1])\n")
                  .arg(kRows),
              file, fewTexts ? QStringLiteral("1") : QStringLiteral("0")});
    if (!py.waitForFinished(600000) || py.exitCode() != 0) return path = QLatin1String("");
    return path = file;
}

void BM_ReadWorkbookThroughReader(benchmark::State& state) {
    const QString file = billsBook();
    if (file.isEmpty()) {
        state.SkipWithError("python3-xlwt could not write the workbook");
        return;
    }
    auto src = Open_External_Source(false, QStringLiteral("Excel 8.0;"), file);
    for (auto _ : state) {
        const ExternalTable t = src->readTable(QStringLiteral("账单"));
        if (t.rows.size() != kRows) state.SkipWithError("not every row was read");
        benchmark::DoNotOptimize(t.rows.size());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadWorkbookThroughReader)->Unit(benchmark::kMillisecond)->UseRealTime();

// A reader started, the workbook opened and its sheet read, as the first
// question of a window does.
void BM_OpenAndReadWorkbookThroughReader(benchmark::State& state) {
    const QString file = billsBook();
    if (file.isEmpty()) {
        state.SkipWithError("python3-xlwt could not write the workbook");
        return;
    }
    for (auto _ : state) {
        auto src = Open_External_Source(false, QStringLiteral("Excel 8.0;"), file);
        const ExternalTable t = src->readTable(QStringLiteral("账单"));
        if (t.rows.size() != kRows) state.SkipWithError("not every row was read");
        benchmark::DoNotOptimize(t.rows.size());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OpenAndReadWorkbookThroughReader)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same read in this process (the reader's own work, without the
// passing of rows), so that its processor time is measured: the workbook
// opened and its sheet read, every time, as a new reader does.
void BM_ReadWorkbookInProcess(benchmark::State& state) {
    const QString file = billsBook();
    if (file.isEmpty()) {
        state.SkipWithError("python3-xlwt could not write the workbook");
        return;
    }
    for (auto _ : state) {
        auto src = external::Open_Excel_File(file);
        const ExternalTable t = src->readTable(QStringLiteral("账单"));
        if (t.rows.size() != kRows) state.SkipWithError("not every row was read");
        benchmark::DoNotOptimize(t.rows.size());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadWorkbookInProcess)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Processor time of this process and of the processes it has started and
// seen end (the keepers and their readers), in seconds.
double cpuWithChildren() {
    double sum = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        getrusage(who, &u);
        sum += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return sum;
}

// The workbook as the program reads it: its sheets listed by one reader,
// then the sheet read by another (argument 1: the workbook of few texts). The counter cpu_ms is the processor time
// of an iteration in this process and the readers together, to be set
// beside BM_ReadWorkbookByFreeXl's.
void BM_ListThenReadWorkbookAsTheProgramDoes(benchmark::State& state) {
    const QString file = billsBook(state.range(0) == 1);
    if (file.isEmpty()) {
        state.SkipWithError("python3-xlwt could not write the workbook");
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpuWithChildren();
        {
            auto lister = Open_External_Source(false, QStringLiteral("Excel 8.0;"), file);
            if (lister->tableNames() != QStringList{QStringLiteral("账单")})
                state.SkipWithError("the sheet was not listed");
        }
        {
            auto src = Open_External_Source(false, QStringLiteral("Excel 8.0;"), file);
            const ExternalTable t = src->readTable(QStringLiteral("账单"));
            if (t.rows.size() != kRows) state.SkipWithError("not every row was read");
            benchmark::DoNotOptimize(t.rows.size());
        }
        cpu += cpuWithChildren() - before;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ListThenReadWorkbookAsTheProgramDoes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// FreeXL's own read: the workbook opened, its sheet chosen, and each cell's
// value asked for once (argument 1: the workbook of few texts). Its
// processor time (CPU) is what the program's own path (cpu_ms of
// BM_ListThenReadWorkbookAsTheProgramDoes) is set beside.
void BM_ReadWorkbookByFreeXl(benchmark::State& state) {
    const QString file = billsBook(state.range(0) == 1);
    if (file.isEmpty()) {
        state.SkipWithError("python3-xlwt could not write the workbook");
        return;
    }
    const QByteArray name = QFile::encodeName(file);
    for (auto _ : state) {
        const void* xls = nullptr;
        if (freexl_open(name.constData(), &xls) != FREEXL_OK || !xls ||
            freexl_select_active_worksheet(xls, 0) != FREEXL_OK) {
            state.SkipWithError("FreeXL could not open the workbook");
            if (xls) freexl_close(xls);
            return;
        }
        unsigned rows = 0;
        unsigned short columns = 0;
        freexl_worksheet_dimensions(xls, &rows, &columns);
        qint64 values = 0;
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(xls, r, c, &v) == FREEXL_OK && v.type != FREEXL_CELL_NULL) ++values;
            }
        freexl_close(xls);
        if (values != qint64(kRows + 1) * kColumns) state.SkipWithError("not every cell was read");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadWorkbookByFreeXl)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Outside tables are read by the reader process of the build's program
    // folder, as in the other benchmarks.
    if (qEnvironmentVariableIsEmpty("JH_READER_PROGRAM")) qputenv("JH_READER_PROGRAM", JH_READER_PROGRAM);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
