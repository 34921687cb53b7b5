// Text tables of bills that do not say their encoding, read in the
// program's own process (no reader process to start): 1,000,000 lines in
// GBK, where every line is judged by the words of both readings, and the
// same lines in UTF-8, judged once as a whole file. Processor time per
// table.
//   build-rel/bench/bench_text_encodings [--benchmark_filter=...]
#include "platform/external/ExternalReaders.h"
#include "platform/external/ExternalSource.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace jh;

namespace {

QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

// "bills-<encoding>-<rows>.csv": a bill a line, with Chinese names and a
// Chinese remark, written once.
QString billsTable(bool gbk, int rows) {
    const QString file = QStringLiteral("bills-%1-%2.csv").arg(gbk ? QLatin1String("gbk") : QLatin1String("utf8")).arg(rows);
    const QString path = workDir().filePath(file);
    if (QFile::exists(path)) return file;
    QStringEncoder encode(gbk ? "GB18030" : "UTF-8");
    auto bytes = [&](const QString& s) -> QByteArray { return encode.encode(s); };
    QByteArray text = bytes(QStringLiteral("单号,客户,日期,数量,单价,金额,备注,PrintCount\n"));
    const QByteArray names[] = {bytes(QStringLiteral("张三")), bytes(QStringLiteral("李四")),
                                bytes(QStringLiteral("北京华联商厦有限公司"))};
    const QByteArray remark = bytes(QStringLiteral("月底结清"));
    text.reserve(qsizetype(rows) * 64);
    for (int r = 0; r < rows; ++r)
        text += "A" + QByteArray::number(r) + "," + names[r % 3] + ",2024-03-" + QByteArray::number(1 + r % 28) +
                "," + QByteArray::number(r % 97) + ",12.50," + QByteArray::number((r % 97) * 12.5) + "," +
                (r % 4 ? QByteArray() : remark) + ",0\n";
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(text);
    return file;
}

void BM_ReadTextTableInProcess(benchmark::State& state) {
    const bool gbk = state.range(0) != 0;
    const int rows = int(state.range(1));
    const QString table = billsTable(gbk, rows);
    auto src = external::Open_Text_Folder(workDir().path());
    for (auto _ : state) {
        const ExternalTable t = src->readTable(table);
        if (t.rows.size() != rows) state.SkipWithError("not every row was read");
        benchmark::DoNotOptimize(t.rows.size());
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetLabel(gbk ? "GBK" : "UTF-8");
}
BENCHMARK(BM_ReadTextTableInProcess)
    ->Args({1, 1000000})
    ->Args({0, 1000000})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
