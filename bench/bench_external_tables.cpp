// Reading whole outside tables: a text table of bills (eight short fields a
// line) and the same under a wide header with one-field lines (time per
// table; the peak memory of a run shows with /usr/bin/time -v).
//   build/bench/bench_external_tables [--benchmark_filter=...]
#include "platform/external/ExternalSource.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace jh;

namespace {

QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

// The table "<name>-<rows>.csv", written once.
QString textTable(const char* name, int rows, bool wide) {
    const QString file = QStringLiteral("%1-%2.csv").arg(QLatin1String(name)).arg(rows);
    const QString path = workDir().filePath(file);
    if (QFile::exists(path)) return file;
    QByteArray text;
    if (wide) {
        for (int c = 0; c < 200; ++c)
            text += (c ? ",F" : "F") + QByteArray::number(c);
        text += '\n';
        for (int r = 0; r < rows; ++r)
            text += "x\n";
    } else {
        text = QStringLiteral("单号,客户,日期,数量,单价,金额,备注,PrintCount\n").toUtf8();
        const QByteArray names[] = {QStringLiteral("张三").toUtf8(), QStringLiteral("李四").toUtf8(),
                                    QStringLiteral("王五").toUtf8()};
        for (int r = 0; r < rows; ++r)
            text += "A" + QByteArray::number(r) + "," + names[r % 3] + ",2024-03-" +
                    QByteArray::number(1 + r % 28) + "," + QByteArray::number(r % 97) + ",12.50," +
                    QByteArray::number((r % 97) * 12.5) + ",,0\n";
    }
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(text);
    return file;
}

void BM_ReadTextTable(benchmark::State& state) {
    const bool wide = state.range(1) != 0;
    const QString table = textTable(wide ? "wide" : "bills", int(state.range(0)), wide);
    auto src = Open_External_Source(false, QStringLiteral("Text;"), workDir().path());
    for (auto _ : state) {
        const ExternalTable t = src->readTable(table);
        benchmark::DoNotOptimize(t.rows.size());
    }
}
BENCHMARK(BM_ReadTextTable)->Args({100000, 0})->Args({1000000, 1})->Unit(benchmark::kMillisecond);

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
