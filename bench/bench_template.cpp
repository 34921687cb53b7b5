// Times the data layer on a large template: 100,000 documents of 20 items
// each (two million value rows).
//   build/bench/bench_template [--benchmark_filter=...]
#include "BenchTemplates.h"
#include "core/AppState.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <benchmark/benchmark.h>

using namespace jh;

namespace {

constexpr int kDocuments = 100000;
constexpr int kItems = 20;

// Writes kItems items and kDocuments documents, each with kItems values, inside one transaction.
void fill(const QString& path) {
    // The item names are the same for every document: made once, so that
    // the time is the data layer's.
    QStringList itemNames;
    for (int i = 1; i <= kItems; ++i)
        itemNames << QStringLiteral("项目%1").arg(i);
    auto db = Database::open(path);
    db->beginTrans();
    for (int i = 1; i <= kItems; ++i)
        db->execute(QStringLiteral("insert into Item (TheName, DataType, Auto_ID) values (?, '文本', ?)"),
                    {itemNames[i - 1], qint64(i)});
    auto docs = db->openRecordset(QStringLiteral("TaoDa"));
    // Opened on a query for TaoDa_id 0 so it starts with no document's values; it is used only to
    // add rows.
    auto values = db->openRecordset(QStringLiteral("select * from td_Item where TaoDa_id = 0"));
    for (int d = 1; d <= kDocuments; ++d) {
        docs->AddNew();
        // The id is read after AddNew and before Update, and the same value ties the document's
        // name and its kItems values together.
        const Variant id = docs->value(QStringLiteral("id"));
        docs->setValue(QStringLiteral("名称"), QStringLiteral("文档 %1").arg(id.toLong()));
        docs->setValue(QStringLiteral("isChange"), true);
        docs->Update();
        for (int i = 1; i <= kItems; ++i) {
            values->AddNew();
            values->setValue(QStringLiteral("TaoDa_id"), id);
            values->setValue(QStringLiteral("TheName"), itemNames[i - 1]);
            // For d = 3 and i = 7 the content is 内容 3-7.
            values->setValue(QStringLiteral("Content"),
                             QStringLiteral("内容 ") + QString::number(d) + u'-' + QString::number(i));
            values->setValue(QStringLiteral("Auto_ID"), qint64(i));
            values->Update();
        }
    }
    db->commitTrans();
}

// Built once per process from a copy of the reference template; QFile::copy does not overwrite, so
// the target name has to be new.
QString bigTemplate() {
    static const QString path = [] {
        const QString p = Bench_Dir().filePath(QStringLiteral("big.ftd"));
        QFile::copy(Bench_Reference_Template(), p);
        fill(p);
        return p;
    }();
    return path;
}

void BM_CreateTemplateInOneTransaction(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) {
        // A new file name per iteration, since QFile::copy will not overwrite; removing the file
        // is left out of the timing.
        const QString p = Bench_Dir().filePath(QStringLiteral("create%1.ftd").arg(n++));
        QFile::copy(Bench_Reference_Template(), p);
        fill(p);
        state.PauseTiming();
        QFile::remove(p);
        state.ResumeTiming();
    }
    state.counters["documents"] = kDocuments;
    // 2,000,000 value rows for one build.
    state.counters["value_rows"] = double(kDocuments) * kItems;
}
BENCHMARK(BM_CreateTemplateInOneTransaction)->Unit(benchmark::kSecond)->Iterations(1);

void BM_OpenAllDocumentsAndMoveLast(benchmark::State& state) {
    auto db = Database::open(bigTemplate());
    for (auto _ : state) {
        auto rs = db->openRecordset(QStringLiteral("select * from TaoDa order by id"));
        rs->MoveLast();
        benchmark::DoNotOptimize(rs->value(QStringLiteral("id")));
    }
}
BENCHMARK(BM_OpenAllDocumentsAndMoveLast)->Unit(benchmark::kMillisecond);

void BM_ReadOneDocumentsValues(benchmark::State& state) {
    auto db = Database::open(bigTemplate());
    qint64 doc = 1;
    for (auto _ : state) {
        auto rs = db->openRecordset(
            QStringLiteral("select * from td_Item where TaoDa_id = ? order by Auto_ID, id"), {doc});
        int count = 0;
        for (; !rs->isEOF(); rs->MoveNext()) {
            benchmark::DoNotOptimize(rs->value(QStringLiteral("Content")));
            ++count;
        }
        // Every document has exactly kItems values, so any other count means the template is not
        // as fill() made it.
        if (count != kItems) state.SkipWithError("wrong number of values");
        // Steps through documents 1 to kDocuments: from 1, (1 + 7919) % 100000 + 1 = 7921; the
        // modulo followed by + 1 keeps the id from reaching 0 or going past 100,000.
        doc = (doc + 7919) % kDocuments + 1;
    }
}
BENCHMARK(BM_ReadOneDocumentsValues)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
