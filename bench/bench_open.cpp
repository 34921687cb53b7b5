// Times opening a template, which every one-call reader pays: the settings
// readers, the item look-ups of the renderer and of the expression language.
//   build/bench/bench_open
#include "core/AppState.h"
#include "core/DataStores.h"
#include "output/ItemValues.h"
#include "platform/db/Database.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace jh;

namespace {

QString smallTemplate() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("票据.ftd"));
        Create_Reference_Template(p);
        auto db = Database::open(p);
        db->execute(QStringLiteral("insert into Item (TheName, DataType, Auto_ID) values ('金额', '数字', 1)"));
        return p;
    }();
    return path;
}

void BM_OpenAndClose(benchmark::State& state) {
    const QString path = smallTemplate();
    const bool readOnly = state.range(0) != 0;
    for (auto _ : state) {
        auto db = Database::open(path, readOnly);
        benchmark::DoNotOptimize(db.get());
    }
}
BENCHMARK(BM_OpenAndClose)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same while a template window holds the file open, as it does while the
// user prints from it.
void BM_OpenAndCloseWhileHeld(benchmark::State& state) {
    const QString path = smallTemplate();
    auto held = Database::open(path);
    for (auto _ : state) {
        auto db = Database::open(path, true);
        benchmark::DoNotOptimize(db.get());
    }
}
BENCHMARK(BM_OpenAndCloseWhileHeld)->Unit(benchmark::kMicrosecond);

void BM_ItemTypeLookup(benchmark::State& state) {
    const QString path = smallTemplate();
    for (auto _ : state)
        benchmark::DoNotOptimize(Get_Item_DataType(path, QStringLiteral("金额")));
}
BENCHMARK(BM_ItemTypeLookup)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
