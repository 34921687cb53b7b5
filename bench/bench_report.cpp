// Times the statistics report over a large template: 100,000 documents of
// 10 report columns each (texts and numbers, with sums, averages, largest
// values and distinct counts). Runs without a screen.
//   build/bench/bench_report
#include "core/AppState.h"
#include "core/DataStores.h"
#include "platform/db/Database.h"
#include "platform/sheet/Sheet.h"
#include "platform/sheet/SheetFiles.h"
#include "template_window/StatisticsReport.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <sys/resource.h>

using namespace jh;

namespace {

constexpr int kDocuments = 100000;
constexpr int kColumns = 10;

// Built once per process; the directory is static too, so the file lasts until the program ends.
QString bigTemplate() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("大.ftd"));
        Create_Reference_Template(p);
        auto db = Database::open(p);
        // Made with SQLite's own statements: the time measured is the report's.
        // Even items are numbers; the columns cycle through the statistics.
        const QByteArray sql =
            QStringLiteral("begin;"
                           "with recursive n(i) as (select 1 union all select i+1 from n where i<%2) "
                           "insert into Item (TheName, DataType, isPublic, Auto_ID) "
                           "select '项目'||i, case when i % 2 = 0 then '数字' else '文本' end, 0, i from n;"
                           "insert into Report (TheName, isPrint, PrintOrder, Calc) "
                           "select TheName, -1, Auto_ID, Auto_ID % 6 from Item;"
                           "with recursive d(i) as (select 1 union all select i+1 from d where i<%1) "
                           "insert into TaoDa (名称, 打印数量, isChange) select '文档 '||i, 0, 0 from d;"
                           "insert into td_Item (TaoDa_id, TheName, Content, isPublic, Auto_ID, DataType) "
                           "select t.id, it.TheName, case when it.DataType='数字' then (t.id % 1000) * 0.1 "
                           "else '值'||(t.id % 5000) end, 0, it.Auto_ID, it.DataType from TaoDa t, Item it;"
                           "commit;")
                .arg(kDocuments)
                .arg(kColumns)
                .toUtf8();
        char* error = nullptr;
        // QString::arg fills the lowest placeholder first, so %1 takes kDocuments and %2 kColumns:
        // ten items, 100,000 documents and their cross join of 1,000,000 value rows, with numbers
        // such as 23.4 for document 1234. On failure the message is printed and freed and the path
        // is still returned, so the row check in BM_BuildReport reports it.
        if (sqlite3_exec(db->handle(), sql.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            fprintf(stderr, "template not made: %s\n", error);
            sqlite3_free(error);
        }
        return p;
    }();
    return path;
}

// ru_maxrss is the process's high-water mark in kilobytes on Linux, so dividing by 1024 gives MiB;
// it includes the template build and any earlier benchmark.
double Peak_Memory_MiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// The path comes from bigTemplate(), so the first call also builds the template.
ReportInputs Inputs(Database& db) {
    return ReportInputs{.templatePath = bigTemplate(),
                        .organisation = QStringLiteral("笺衡"),
                        .today = QDate(2024, 1, 1),
                        .documents = Report_Documents(db, QString(), {})};
}

void BM_BuildReport(benchmark::State& state) {
    auto db = Database::open(bigTemplate());
    const ReportInputs inputs = Inputs(*db);
    for (auto _ : state) {
        Sheet sheet;
        QStringList cols;
        // A fresh sheet each time; the build counts only if Load_Report_Data succeeds and the
        // sheet ends at row kDocuments + 6 = 100,006.
        if (!StatisticsReport(sheet, *db).Load_Report_Data(inputs, cols) || sheet.maxRow() != kDocuments + 6)
            state.SkipWithError("report not built");
    }
    state.counters["peak_MiB"] = Peak_Memory_MiB();
}
// Three fixed iterations measured in wall-clock time, as each run covers a million values.
BENCHMARK(BM_BuildReport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SaveReportAsWorkbook(benchmark::State& state) {
    auto db = Database::open(bigTemplate());
    Sheet sheet;
    QStringList cols;
    // The report is built once outside the loop, so only the writing is timed; every iteration
    // writes over the same r.xlsx.
    StatisticsReport(sheet, *db).Load_Report_Data(Inputs(*db), cols);
    QTemporaryDir out;
    for (auto _ : state)
        if (!Write_Sheet_Xlsx(sheet, out.filePath(QStringLiteral("r.xlsx"))))
            state.SkipWithError("not written");
    state.counters["peak_MiB"] = Peak_Memory_MiB();
}
BENCHMARK(BM_SaveReportAsWorkbook)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // Set unconditionally, so no display is ever used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Settings come from the bin folder next to the executable's own folder; the scope lasts until
    // main returns, covering every benchmark.
    AppState state = AppState::forFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));
    state.CurOperator = QStringLiteral("SYSTEM");
    AppStateScope scope(state);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
