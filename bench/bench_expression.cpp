// Times the expression evaluator on texts no template should hold but a
// pasted value may: calls nested thousands deep, long flat texts and many
// calls side by side. Each must come back at once, whatever its result; the
// label shows how its value begins (nothing: given up as too much work).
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
    QString result;
    for (auto _ : state)
        benchmark::DoNotOptimize(result = Evaluate_Expression(text, path, 1));
    state.counters["characters"] = double(text.size());
    state.SetLabel((result.size() > 24 ? result.left(24) + QStringLiteral("...") : result).toStdString());
}

// Foo{Foo{...}}: each call goes to the engine, which refuses it.
void BM_NestedUnknownCalls(benchmark::State& state) {
    evaluate(state, repeated("Foo{", state.range(0)) + repeated("}", state.range(0)));
}
BENCHMARK(BM_NestedUnknownCalls)->Arg(500)->Arg(1000)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// {{{...}}}: calls without names.
void BM_NestedBraces(benchmark::State& state) {
    evaluate(state, repeated("{", state.range(0)) + repeated("}", state.range(0)));
}
BENCHMARK(BM_NestedBraces)->Arg(500)->Arg(1000)->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Left{'abc',Left{'abc',...1}}: an engine function the engine knows.
void BM_NestedEngineCalls(benchmark::State& state) {
    evaluate(state,
             repeated("Left{'abc',", state.range(0)) + QStringLiteral("1") + repeated("}", state.range(0)));
}
BENCHMARK(BM_NestedEngineCalls)->Arg(500)->Arg(1000)->Arg(2000)->Arg(9000)->Unit(benchmark::kMillisecond);

// Int{Int{...5}}: built-ins nested, each giving a plain value.
void BM_NestedBuiltins(benchmark::State& state) {
    evaluate(state, repeated("Int{", state.range(0)) + QStringLiteral("5") + repeated("}", state.range(0)));
}
BENCHMARK(BM_NestedBuiltins)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(9999)
    ->Arg(19999)
    ->Unit(benchmark::kMillisecond);

// Int{1}+Int{2}+...: distinct calls side by side.
void BM_CallsSideBySide(benchmark::State& state) {
    QString text;
    for (qint64 i = 0; i < state.range(0); ++i)
        text += QStringLiteral("Int{%1}+").arg(i);
    text += QStringLiteral("0");
    evaluate(state, text);
}
BENCHMARK(BM_CallsSideBySide)->Arg(500)->Arg(1000)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// a{}+b{}+...+ab{}+...: the shortest distinct calls, each unknown to the engine.
void BM_ShortCallsSideBySide(benchmark::State& state) {
    QString text;
    for (qint64 i = 0; i < state.range(0); ++i) {
        QString name;
        for (qint64 n = i + 1; n > 0; n = (n - 1) / 26)
            name.prepend(QChar(u'a' + char16_t((n - 1) % 26)));
        text += name + QStringLiteral("{}+");
    }
    evaluate(state, text + QStringLiteral("0"));
}
BENCHMARK(BM_ShortCallsSideBySide)->Arg(1000)->Arg(2000)->Arg(16000)->Unit(benchmark::kMillisecond);

// LongName{1}+LongName{2}+...: distinct calls alike but for their arguments.
void BM_AlikeCallsSideBySide(benchmark::State& state) {
    QString text;
    for (qint64 i = 0; i < state.range(0); ++i)
        text += QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA{%1}+").arg(i, 5, 10, QChar(u'0'));
    evaluate(state, text + QStringLiteral("0"));
}
BENCHMARK(BM_AlikeCallsSideBySide)->Arg(2300)->Unit(benchmark::kMillisecond);

// aaa{}+aab{}+...: distinct calls of one length.
void BM_EvenCallsSideBySide(benchmark::State& state) {
    QString text;
    for (qint64 i = 0; i < state.range(0); ++i) {
        QString name;
        for (qint64 n = i, k = 0; k < 3; n /= 26, ++k)
            name.prepend(QChar(u'a' + char16_t(n % 26)));
        text += name + QStringLiteral("{}+");
    }
    evaluate(state, text + QStringLiteral("0"));
}
BENCHMARK(BM_EvenCallsSideBySide)->Arg(16000)->Unit(benchmark::kMillisecond);

// Calls side by side, each refused by the engine only inside 99 parentheses.
void BM_DeepRefusalsSideBySide(benchmark::State& state) {
    const QString call = QStringLiteral("a{") + repeated("(", 99) + QStringLiteral("x") + repeated(")", 99) +
                         QStringLiteral("}+");
    QString text;
    for (qint64 i = 0; i < state.range(0); ++i)
        text += QString(call).replace(QStringLiteral("x"), QString::number(i) + QStringLiteral("x"));
    evaluate(state, text + QStringLiteral("0"));
}
BENCHMARK(BM_DeepRefusalsSideBySide)->Arg(10)->Arg(480)->Unit(benchmark::kMillisecond);

// 1+1+...+1+{{{...x1...}}}+{{{...x2...}}}+...: calls nested 97 deep after a
// long flat text, each level refused by the engine after parsing all of it.
void BM_DeepRefusalsNested(benchmark::State& state) {
    QString text = repeated("1+", 40000);
    for (qint64 i = 0; i < state.range(0); ++i)
        text += repeated("{", 97) + QStringLiteral("x%1").arg(i) + repeated("}", 97) + QStringLiteral("+");
    evaluate(state, text + QStringLiteral("0"));
}
BENCHMARK(BM_DeepRefusalsNested)->Arg(100)->Unit(benchmark::kMillisecond);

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
