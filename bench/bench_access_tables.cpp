// Reading a whole Access table: 15,000 bills of the shared sample's table
// DateTest (a number, three dates, a memo kept in its row, a Chinese text),
// as an outside source and as the conversion of old templates reads it.
//   build/bench/bench_access_tables [--benchmark_filter=...]
// Nothing here writes Jet files, so the sample's table is given more pages
// of rows: data pages of its own, which its map of pages already covers,
// and the count of rows its definition keeps.
#include "platform/external/ExternalSource.h"
#include "platform/jet/JetFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>

using namespace jh;

namespace {

constexpr int kPage = 4096;
constexpr int kRows = 15000;

QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

template <typename T> QByteArray le(T v) {
    return QByteArray(reinterpret_cast<const char*>(&v), sizeof v);
}

// One row of DateTest: its count of columns, the fixed ones (IDCol and
// three dates), the memo (kept in the row) and the text (UTF-16), where
// the variable ones end and begin, their count and the null mask.
QByteArray billRow(int id) {
    static const QString names[] = {QStringLiteral("上海华东贸易有限公司"),
                                    QStringLiteral("北京市朝阳区客户"), QStringLiteral("广州")};
    const QString name = names[id % 3] + QString::number(id);
    const QByteArray text(reinterpret_cast<const char*>(name.utf16()), name.size() * 2);
    const QByteArray note = "\xFF\xFE"
                            "Invoice " +
                            QByteArray::number(id) + " paid in full";
    const QByteArray memo = le(quint32(note.size()) | 0x80000000u) + QByteArray(8, '\0') + note;
    const double day = 45000 + id % 3650;
    QByteArray row = le(quint16(6)) + le(qint32(id)) + le(day + 0.5) + le(day) + le(0.25);
    row += memo + text;
    row += le(quint16(row.size())) + le(quint16(30 + memo.size())) + le(quint16(30)) + le(quint16(2));
    return row + QByteArray(1, '\x3F');
}

// The sample with DateTest's six rows and kRows more; empty when the
// sample is not beside the source tree.
QString billsFile() {
    const QString path = workDir().filePath(QStringLiteral("bills.mdb"));
    if (QFile::exists(path)) return path;
    QFile in;
    for (const char* up : {"/../shared/data/", "/../../shared/data/"}) {
        const QString sample = QDir::cleanPath(QStringLiteral(JH_SOURCE_DIR) + QLatin1String(up) +
                                               QStringLiteral("DateTestDatabase.mdb"));
        if (!in.isOpen() && QFile::exists(sample)) {
            in.setFileName(sample);
            in.open(QIODevice::ReadOnly);
        }
    }
    QByteArray bytes = in.readAll();
    // DateTest's definition is page 18; its map of pages (a bitmap from
    // page 0) covers the pages up to 511.
    constexpr int kDefinition = 18;
    if (bytes.size() != 67 * kPage || bytes[kDefinition * kPage] != 2) return {};
    int id = 7;
    while (id < kRows + 7) {
        QByteArray page(kPage, '\0');
        page[0] = 1;
        page[1] = 1;
        page.replace(4, 4, le(quint32(kDefinition)));
        int end = kPage;
        int rows = 0;
        for (;; ++rows, ++id) {
            const QByteArray row = billRow(id);
            if (id >= kRows + 7 || end - row.size() < 14 + 2 * (rows + 1)) break;
            end -= int(row.size());
            page.replace(end, row.size(), row);
            page.replace(14 + 2 * rows, 2, le(quint16(end)));
        }
        page.replace(12, 2, le(quint16(rows)));
        const int number = int(bytes.size() / kPage);
        if (number >= 512) return {};
        bytes += page;
        // The page's bit in the map (on page 19, its first row, after the
        // map's kind and first page).
        bytes[19 * kPage + 4027 + 5 + number / 8] =
            char(bytes[19 * kPage + 4027 + 5 + number / 8] | (1 << (number % 8)));
    }
    bytes.replace(kDefinition * kPage + 16, 4, le(quint32(kRows + 6)));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return {};
    return path;
}

void BM_ReadAccessTable(benchmark::State& state) {
    const QString file = billsFile();
    if (file.isEmpty()) {
        state.SkipWithError("DateTestDatabase.mdb is not beside the source tree");
        return;
    }
    auto src = Open_External_Source(false, QStringLiteral("Access"), file);
    for (auto _ : state) {
        const ExternalTable t = src->readTable(QStringLiteral("DateTest"));
        if (t.rows.size() != kRows + 6) state.SkipWithError("not every row was read");
        benchmark::DoNotOptimize(t.rows.size());
    }
    state.SetItemsProcessed(state.iterations() * (kRows + 6));
}
BENCHMARK(BM_ReadAccessTable)->Unit(benchmark::kMillisecond);

void BM_ReadJetTable(benchmark::State& state) {
    const QString file = billsFile();
    if (file.isEmpty()) {
        state.SkipWithError("DateTestDatabase.mdb is not beside the source tree");
        return;
    }
    auto db = JetDatabase::open(file);
    for (auto _ : state) {
        qint64 rows = 0;
        db->readRows(QStringLiteral("DateTest"), [&](const QList<Variant>&) { ++rows; });
        if (rows != kRows + 6) state.SkipWithError("not every row was read");
    }
    state.SetItemsProcessed(state.iterations() * (kRows + 6));
}
BENCHMARK(BM_ReadJetTable)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Outside tables and old templates are read by the reader process of the
    // build's program folder, as in the other benchmarks.
    if (qEnvironmentVariableIsEmpty("JH_READER_PROGRAM")) qputenv("JH_READER_PROGRAM", JH_READER_PROGRAM);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
