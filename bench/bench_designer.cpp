// Times the design canvas on a page of 300 item boxes: showing the page
// (boxes made from their rows and drawn) and saving the layout. Runs without
// a screen; the counters give the time per box.
//   build/bench/bench_designer
#include "core/AppState.h"
#include "core/DataStores.h"
#include "designer/CanvasWidgets.h"
#include "designer/DesignCanvas.h"
#include "DesignerBenchTemplate.h"
#include "platform/db/Database.h"
#include "template_window/frmDocument.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace jh;

namespace {

constexpr int kBoxes = 300;
constexpr int kDocuments = 50;

QString pageTemplate() {
    static QTemporaryDir dir;
    static const QString path = Page_Template(dir.filePath(QStringLiteral("三百.ftd")), kBoxes, kDocuments);
    return path;
}

std::unique_ptr<frmDocument> openWindow() {
    auto window = std::make_unique<frmDocument>();
    window->setFileName(pageTemplate());
    window->resize(1100, 700);
    window->show();
    window->ReadData();
    return window;
}

DesignCanvas& canvasOf(frmDocument& window) {
    return dynamic_cast<DesignCanvas&>(window.Canvas());
}

// A fresh window's canvas tab: the paper laid out, the 300 boxes made from
// their rows and every one drawn in the content view.
void BM_ShowPageOf300Boxes(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto window = openWindow();
        state.ResumeTiming();
        window->setCurrTab(frmDocument::TabCanvas);
        canvasOf(*window).pF->grab();
        state.PauseTiming();
        if (canvasOf(*window).Item_Boxes().size() != kBoxes + 1) state.SkipWithError("boxes missing");
        window.reset();
        state.ResumeTiming();
    }
    state.counters["per box"] = benchmark::Counter(
        double(kBoxes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ShowPageOf300Boxes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Saving after every box moved: 300 rows written, the items' copies in the
// documents' value rows checked, the items tidied.
void BM_SaveLayoutOf300MovedBoxes(benchmark::State& state) {
    auto window = openWindow();
    window->setCurrTab(frmDocument::TabCanvas);
    CanvasModel& model = canvasOf(*window).Model();
    double step = 56.7;
    for (auto _ : state) {
        for (const auto& [index, box] : model.All_Boxes())
            if (index > 0) box->setLeft(box->Left() + step);
        step = -step;
        window->NeedSave = true;
        window->SaveCoordinate();
        if (window->NeedSave) state.SkipWithError("save failed");
    }
    state.counters["per box"] = benchmark::Counter(
        double(kBoxes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SaveLayoutOf300MovedBoxes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Saving a layout that did not change (the page buttons save before every
// print): no row is written, the items' steps still run.
void BM_SaveUnchangedLayoutOf300Boxes(benchmark::State& state) {
    auto window = openWindow();
    window->setCurrTab(frmDocument::TabCanvas);
    for (auto _ : state) {
        window->NeedSave = true;
        window->SaveCoordinate();
    }
    state.counters["per box"] = benchmark::Counter(
        double(kBoxes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SaveUnchangedLayoutOf300Boxes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The program folder of the build, with its settings database.
    AppState state = AppState::forFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));
    state.CurOperator = QStringLiteral("SYSTEM");
    AppStateScope scope(state);
    Set_Template_Canvas_Factory(Designer_Canvas_Factory());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
