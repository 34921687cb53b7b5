// Outside tables read in the reader process against the same tables read in
// this process (time per table): what the separate process costs a batch
// print of thousands of rows. One source stays open across iterations, as
// a print run keeps its source.
//   build/bench/bench_reader_process [--benchmark_filter=...]
#include "platform/external/ExternalSource.h"
#include "platform/external/ReaderSource.h"
#include "platform/reader/ReaderProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <shapefil.h>

using namespace jh;

namespace {

constexpr int kRows = 20000;

QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

// A dBASE table and a CSV table of kRows orders each: number, customer (in
// Chinese), quantity, price and date.
QString folder() {
    static const QString path = [] {
        const QString dir = workDir().path();
        QStringEncoder gbk("GB18030");
        DBFHandle h = DBFCreateEx(QFile::encodeName(dir + "/orders.dbf").constData(), "LDID/77");
        DBFAddField(h, "ORDERNO", FTString, 10, 0);
        DBFAddField(h, "CUSTOMER", FTString, 30, 0);
        DBFAddField(h, "QTY", FTInteger, 8, 0);
        DBFAddField(h, "PRICE", FTDouble, 12, 2);
        DBFAddField(h, "ODATE", FTDate, 8, 0);
        QByteArray csv = "单号,客户,数量,单价,日期\r\n";
        for (int r = 0; r < kRows; ++r) {
            const QString customer = QStringLiteral("客户公司%1").arg(r % 500);
            DBFWriteStringAttribute(h, r, 0, QByteArray("N" + QByteArray::number(r)).constData());
            DBFWriteStringAttribute(h, r, 1, QByteArray(gbk.encode(customer)).constData());
            DBFWriteIntegerAttribute(h, r, 2, r % 97);
            DBFWriteDoubleAttribute(h, r, 3, 1.25 * (r % 1000));
            const QByteArray date = QByteArray::number(20240101 + r % 28);
            DBFWriteAttributeDirectly(h, r, 4, const_cast<char*>(date.constData()));
            csv += QStringLiteral("N%1,%2,%3,%4,2024-01-%5\r\n")
                       .arg(r)
                       .arg(customer)
                       .arg(r % 97)
                       .arg(1.25 * (r % 1000))
                       .arg(1 + r % 28)
                       .toUtf8();
        }
        DBFClose(h);
        QFile f(dir + "/orders.csv");
        f.open(QIODevice::WriteOnly);
        f.write(csv);
        return dir;
    }();
    return path;
}

void readTable(benchmark::State& state, std::unique_ptr<ExternalSource> source, const QString& table) {
    qsizetype rows = 0;
    for (auto _ : state) {
        const ExternalTable t = source->readTable(table);
        rows = t.rows.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
    state.SetItemsProcessed(state.iterations() * rows);
}

void BM_DbfHere(benchmark::State& state) {
    readTable(state, external::Open_File_Source(ExternalKind::DBase, folder()), QStringLiteral("orders"));
}
void BM_DbfInReader(benchmark::State& state) {
    readTable(state, Open_External_Source(false, QStringLiteral("dBASE IV;"), folder()),
              QStringLiteral("orders"));
}
void BM_CsvHere(benchmark::State& state) {
    readTable(state, external::Open_File_Source(ExternalKind::Text, folder()), QStringLiteral("orders.csv"));
}
void BM_CsvInReader(benchmark::State& state) {
    readTable(state, Open_External_Source(false, QStringLiteral("Text;"), folder()),
              QStringLiteral("orders.csv"));
}

// Opening a source: the reader process's start.
void BM_OpenReader(benchmark::State& state) {
    folder();
    for (auto _ : state) {
        auto source = Open_External_Source(false, QStringLiteral("dBASE IV;"), folder());
        benchmark::DoNotOptimize(source.get());
    }
}

// One look at what a silent reader does (ReaderWork): the processor time of
// itself and all it started, from /proc. A waiting program looks ten times
// a second.
void BM_LookAtASilentReader(benchmark::State& state) {
    ReaderMessage open(ReaderOp::OpenSource);
    open << qint32(ExternalKind::DBase) << folder();
    ReaderProcess process(folder(), open.bytes());
    process.open();
    ReaderWork work(process.pid());
    for (auto _ : state)
        benchmark::DoNotOptimize(work.look());
}

BENCHMARK(BM_DbfHere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DbfInReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvHere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvInReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookAtASilentReader)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("JH_READER_PROGRAM")) qputenv("JH_READER_PROGRAM", JH_READER_PROGRAM);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
