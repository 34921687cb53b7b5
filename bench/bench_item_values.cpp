// Times the item values: evaluations of "[单价]*[数量]" on a template of 50
// items, and the refresh of the automatic items (five each) of 10,000 changed
// documents, once with every value new and once with every value unchanged,
// each one call per document and all in one call stored in groups, and the
// refresh of one changed document as a print job asks for it.
//   build/bench/bench_item_values [--benchmark_filter=...]
#include "core/AppState.h"
#include "core/DataStores.h"
#include "output/AutoItems.h"
#include "output/Expression.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace jh;

namespace {

constexpr int kItems = 50;
constexpr int kDocuments = 10000;

struct Automatic {
    const char* name;
    const char* type;
    const char* dflt;
};

// The automatic items of the refresh: arithmetic, an engine function over a
// spliced expression, capital numerals, a built-in date and a text.
const Automatic kAutomatic[] = {
    {"金额", "数字", "[单价]*[数量]"},      {"税额", "数字", "Round{[金额]*0.13,2}"},
    {"大写", "文本", "RMB{Int{[金额]},0}"}, {"开票日", "日期", "date{}"},
    {"抬头", "文本", "[客户]&'先生'"},
};

QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

// A program folder with its settings database, and the run's state pointing
// at it.
void setUpProgramFolder() {
    static bool done = false;
    if (done) return;
    done = true;
    QDir(workDir().path()).mkpath(QStringLiteral("ini"));
    App() = AppState::forFolder(workDir().path());
    Create_Reference_Template(App().BlankTemplateFile);
    Create_Settings_Database(App().SettingsDBFile);
}

// 50 manual items (单价, 数量, 客户 and 47 others), the automatic ones when
// asked for, and `documents` documents marked changed with a value of every
// manual item.
QString makeTemplate(const QString& name, bool withAutomatic, int documents) {
    setUpProgramFolder();
    const QString path = workDir().filePath(name);
    QFile::remove(path);
    QFile::copy(App().BlankTemplateFile, path);
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);

    QStringList names = {QStringLiteral("单价"), QStringLiteral("数量"), QStringLiteral("客户")};
    for (int i = int(names.size()) + 1; i <= kItems; ++i)
        names << QStringLiteral("项目%1").arg(i);
    auto db = Database::open(path);
    db->beginTrans();
    qint64 order = 0;
    for (const QString& n : names)
        db->execute(
            QStringLiteral("insert into [Item] ([TheName], [DataType], [isPublic], [Auto_ID]) "
                           "values (?, ?, False, ?)"),
            {n, n == names[0] || n == names[1] ? QStringLiteral("数字") : QStringLiteral("文本"), ++order});
    if (withAutomatic)
        for (const Automatic& a : kAutomatic)
            db->execute(
                QStringLiteral("insert into [Item] ([TheName], [DataType], [isPublic], [Default], "
                               "[Auto_ID]) values (?, ?, True, ?, ?)"),
                {QString::fromUtf8(a.name), QString::fromUtf8(a.type), QString::fromUtf8(a.dflt), ++order});
    auto docs = db->openRecordset(QStringLiteral("TaoDa"));
    auto values = db->openRecordset(QStringLiteral("select * from td_Item where TaoDa_id = 0"));
    for (int d = 1; d <= documents; ++d) {
        docs->AddNew();
        const Variant id = docs->value(QStringLiteral("id"));
        docs->setValue(QStringLiteral("名称"), QStringLiteral("文档 %1").arg(id.toLong()));
        docs->setValue(QStringLiteral("isChange"), true);
        docs->Update();
        for (int i = 0; i < names.size(); ++i) {
            values->AddNew();
            values->setValue(QStringLiteral("TaoDa_id"), id);
            values->setValue(QStringLiteral("TheName"), names[i]);
            values->setValue(QStringLiteral("Content"), i == 0   ? QString::number(d % 997 + 0.5)
                                                        : i == 1 ? QString::number(d % 13 + 1)
                                                                 : QStringLiteral("客户%1").arg(d));
            values->setValue(QStringLiteral("Auto_ID"), qint64(i + 1));
            values->Update();
        }
    }
    db->commitTrans();
    return path;
}

void BM_EvaluatePriceTimesQuantity(benchmark::State& state) {
    static const QString path = makeTemplate(QStringLiteral("fifty.ftd"), false, 1);
    for (auto _ : state) {
        const QString v = Evaluate_Expression(QStringLiteral("[单价]*[数量]"), path, 1);
        if (v != QStringLiteral("3")) state.SkipWithError("wrong value");
        benchmark::DoNotOptimize(v);
    }
    state.counters["evaluations_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EvaluatePriceTimesQuantity)->Unit(benchmark::kMicrosecond)->UseRealTime();

QString refreshTemplate() {
    static const QString path = makeTemplate(QStringLiteral("refresh.ftd"), true, kDocuments);
    return path;
}

void markAllChanged(const QString& path) {
    Database::open(path)->execute(QStringLiteral("update [TaoDa] set [isChange] = True"));
}

// Every document, one call each as a print run asks for them, or all in one
// call in groups as the statistics report asks for them.
void refreshAll(benchmark::State& state, const QString& path, bool inGroups) {
    if (inGroups) {
        QList<qint32> ids;
        for (int d = 1; d <= kDocuments; ++d)
            ids << d;
        Refresh_Public_Items(path, ids);
    } else {
        for (int d = 1; d <= kDocuments; ++d)
            Refresh_Public_Items(path, d);
    }
    auto db = Database::open(path);
    if (db->scalar(QStringLiteral("select count(*) from [TaoDa] where [isChange] = True")).toLong() != 0 ||
        db->scalar(QStringLiteral("select count(*) from [td_Item] where [isPublic] = True")).toLong() !=
            qint64(kDocuments) * qint64(std::size(kAutomatic)))
        state.SkipWithError("documents left unrefreshed");
}

void countDocuments(benchmark::State& state) {
    state.counters["documents"] = kDocuments;
    state.counters["automatic_items"] = double(std::size(kAutomatic));
    state.counters["documents_per_second"] =
        benchmark::Counter(double(kDocuments) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Every document changed and none has values of its automatic items yet: each
// value is computed and a row added.
void refreshNewValues(benchmark::State& state, bool inGroups) {
    const QString path = refreshTemplate();
    for (auto _ : state) {
        state.PauseTiming();
        Database::open(path)->execute(QStringLiteral("delete * from [td_Item] where [isPublic] = True"));
        markAllChanged(path);
        state.ResumeTiming();
        refreshAll(state, path, inGroups);
    }
    countDocuments(state);
}

// Every document marked again, as a change of the item definitions marks them,
// with values that come out the same: computed and compared, not written.
void refreshSameValues(benchmark::State& state, bool inGroups) {
    const QString path = refreshTemplate();
    for (auto _ : state) {
        state.PauseTiming();
        if (Database::open(path)
                ->scalar(QStringLiteral("select count(*) from [td_Item] where [isPublic] = True"))
                .toLong() == 0) {
            markAllChanged(path);
            refreshAll(state, path, true);
        }
        markAllChanged(path);
        state.ResumeTiming();
        refreshAll(state, path, inGroups);
    }
    countDocuments(state);
}

void BM_RefreshChangedDocumentsNewValues(benchmark::State& state) {
    refreshNewValues(state, false);
}
BENCHMARK(BM_RefreshChangedDocumentsNewValues)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_RefreshChangedDocumentsSameValues(benchmark::State& state) {
    refreshSameValues(state, false);
}
BENCHMARK(BM_RefreshChangedDocumentsSameValues)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_RefreshChangedDocumentsInGroupsNewValues(benchmark::State& state) {
    refreshNewValues(state, true);
}
BENCHMARK(BM_RefreshChangedDocumentsInGroupsNewValues)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_RefreshChangedDocumentsInGroupsSameValues(benchmark::State& state) {
    refreshSameValues(state, true);
}
BENCHMARK(BM_RefreshChangedDocumentsInGroupsSameValues)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// One changed document refreshed as a print job refreshes the document it
// prints (over the job's connection) or as the preview does (over a
// connection of the refresh's own): its five automatic values computed and
// added, and its mark cleared.
void refreshOneDocument(benchmark::State& state, bool overConnection) {
    static const QString path = makeTemplate(QStringLiteral("one.ftd"), true, 1);
    auto db = Database::open(path);
    for (auto _ : state) {
        state.PauseTiming();
        db->execute(QStringLiteral("delete * from [td_Item] where [isPublic] = True"));
        db->execute(QStringLiteral("update [TaoDa] set [isChange] = True"));
        state.ResumeTiming();
        if (overConnection)
            Refresh_Public_Items(*db, 1);
        else
            Refresh_Public_Items(path, 1);
    }
    if (db->scalar(QStringLiteral("select count(*) from [td_Item] where [isPublic] = True")).toLong() !=
            qint64(std::size(kAutomatic)) ||
        db->scalar(QStringLiteral("select [isChange] from [TaoDa] where [id] = 1")).toBool())
        state.SkipWithError("document left unrefreshed");
}

void BM_RefreshOneChangedDocumentOverTheJobsConnection(benchmark::State& state) {
    refreshOneDocument(state, true);
}
BENCHMARK(BM_RefreshOneChangedDocumentOverTheJobsConnection)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RefreshOneChangedDocumentOverItsOwnConnection(benchmark::State& state) {
    refreshOneDocument(state, false);
}
BENCHMARK(BM_RefreshOneChangedDocumentOverItsOwnConnection)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
