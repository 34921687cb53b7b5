// Times the expression evaluator on texts no template should hold but a
// pasted value may: calls nested thousands deep, long flat texts and many
// calls side by side. Each must come back at once, whatever its result.
//   build/bench/bench_expression [--benchmark_filter=...]
#include "core/AppState.h"
#include "core/DataStores.h"
#include "output/Expression.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace jh;

namespace {

QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

// A program folder with its settings database and a blank template; the run's
// state points at it.
const QString& templatePath() {
    static const QString path = [] {
        QDir(workDir().path()).mkpath(QStringLiteral("ini"));
        App() = AppState::forFolder(workDir().path());
        Create_Reference_Template(App().BlankTemplateFile);
        Create_Settings_Database(App().SettingsDBFile);
        return App().BlankTemplateFile;
    }();
    return path;
}

QString repeated(const char* piece, qint64 times) {
    return QString::fromUtf8(piece).repeated(times);
}

void evaluate(benchmark::State& state, const QString& text) {
    const QString& path = templatePath();
    for (auto _ : state)
        benchmark::DoNotOptimize(Evaluate_Expression(text, path, 1));
    state.counters["characters"] = double(text.size());
}

// Foo{Foo{...}}: each call goes to the engine, which refuses it.
void BM_NestedUnknownCalls(benchmark::State& state) {
    evaluate(state, repeated("Foo{", state.range(0)) + repeated("}", state.range(0)));
}
BENCHMARK(BM_NestedUnknownCalls)->Arg(500)->Arg(1000)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// {{{...}}}: calls without names.
void BM_NestedBraces(benchmark::State& state) {
    evaluate(state, repeated("{", state.range(0)) + repeated("}", state.range(0)));
}
BENCHMARK(BM_NestedBraces)->Arg(500)->Arg(1000)->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Left{'abc',Left{'abc',...1}}: an engine function the engine knows.
void BM_NestedEngineCalls(benchmark::State& state) {
    evaluate(state, repeated("Left{'abc',", state.range(0)) + QStringLiteral("1") + repeated("}", state.range(0)));
}
BENCHMARK(BM_NestedEngineCalls)->Arg(500)->Arg(1000)->Arg(2000)->Arg(9000)->Unit(benchmark::kMillisecond);

// Int{Int{...5}}: built-ins nested, each giving a plain value.
void BM_NestedBuiltins(benchmark::State& state) {
    evaluate(state, repeated("Int{", state.range(0)) + QStringLiteral("5") + repeated("}", state.range(0)));
}
BENCHMARK(BM_NestedBuiltins)->Arg(500)->Arg(1000)->Arg(2000)->Arg(9999)->Unit(benchmark::kMillisecond);

// Int{1}+Int{2}+...: distinct calls side by side.
void BM_CallsSideBySide(benchmark::State& state) {
    QString text;
    for (qint64 i = 0; i < state.range(0); ++i)
        text += QStringLiteral("Int{%1}+").arg(i);
    text += QStringLiteral("0");
    evaluate(state, text);
}
BENCHMARK(BM_CallsSideBySide)->Arg(500)->Arg(1000)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// 1+1+...+1: no call, one long computation.
void BM_LongFlatText(benchmark::State& state) {
    evaluate(state, QStringLiteral("1") + repeated("+1", state.range(0)));
}
BENCHMARK(BM_LongFlatText)->Arg(50000)->Unit(benchmark::kMillisecond);

// [x][x][x]...: references to an item the template does not have.
void BM_ManyReferences(benchmark::State& state) {
    evaluate(state, repeated("[x]", state.range(0)));
}
BENCHMARK(BM_ManyReferences)->Arg(500)->Arg(1000)->Arg(2000)->Arg(33000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
