// Times dragging a selection of 200 item boxes on the design canvas: one
// mouse move of the active box, on the model alone (the canvas's handler and
// the box's own move) and through the widgets (the move event sent to the
// box's widget, the other boxes' widgets placed and the paper repainted).
// Runs without a screen; the counters give the time per mouse move.
//   build/bench/bench_designer_drag
#include "core/AppState.h"
#include "designer/CanvasWidgets.h"
#include "designer/DesignCanvas.h"
#include "designer/vyqControl.h"
#include "DesignerBenchTemplate.h"
#include "platform/db/Database.h"
#include "template_window/frmDocument.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace jh;

namespace {

constexpr int kBoxes = 200;

QString pageTemplate() {
    static QTemporaryDir dir;
    static const QString path = Page_Template(dir.filePath(QStringLiteral("二百.ftd")), kBoxes, 1);
    return path;
}

// A window on its canvas tab with every box of the page selected and the
// first one pressed as the active box.
struct Dragging {
    std::unique_ptr<frmDocument> window = std::make_unique<frmDocument>();
    DesignCanvas* canvas = nullptr;
    qint32 active = 0;

    Dragging() {
        window->setFileName(pageTemplate());
        window->resize(1100, 700);
        window->show();
        window->ReadData();
        window->setCurrTab(frmDocument::TabCanvas);
        canvas = &dynamic_cast<DesignCanvas&>(window->Canvas());
        canvas->Editor().Select_All();
        for (const auto& [index, box] : canvas->Model().All_Boxes())
            if (index > 0) {
                active = index;
                break;
            }
        canvas->Editor().Box_Press(active, 1, 0, 60, 60);
        canvas->Model().Box(active)->Body_Pressed(1, 60, 60);
        QCoreApplication::processEvents();
    }
    bool allSelected() const {
        int selected = 0;
        for (const auto& [index, box] : canvas->Model().All_Boxes())
            selected += index > 0 && box->State() != 0;
        return selected == kBoxes && canvas->Model().Box(active)->State() == 2;
    }
};

void perMove(benchmark::State& state) {
    state.counters["per move"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The host of a canvas without a window: it keeps the count and the current
// box and ignores the reports.
class QuietHost final : public CanvasHost {
public:
    int iSelected() const override { return count; }
    void setISelected(int n) override { count = n; }
    qint32 CurrID() const override { return current; }
    void setCurrID(qint32 index) override { current = index; }
    void Menu_Check(const QString&) override {}
    void Read_Memuinfo(qint32) override {}
    void Show_Popup() override {}
    void New_Item(const QString&) override {}
    int count = 0;
    qint32 current = 0;
};

// The model alone, without widgets: the pointer moves 15 twips right and
// back, told relative to the box as its widget tells it.
void BM_DragMoveOnTheModel(benchmark::State& state) {
    auto db = Database::open(pageTemplate());
    LocalTools tools;
    bool needSave = false;
    CanvasModel model([] { return pageTemplate(); }, [&db]() -> Database& { return *db; }, tools, needSave);
    model.Load_vyqC(0);
    QuietHost host;
    CanvasEditor editor(model, host, needSave);
    editor.Select_All();
    const qint32 active = model.All_Boxes().rbegin()->first;
    editor.Box_Press(active, 1, 0, 60, 60);
    ItemBox& box = *model.Box(active);
    box.Body_Pressed(1, 60, 60);
    if (host.count != kBoxes || box.State() != 2) state.SkipWithError("selection incomplete");
    double step = 15;
    for (auto _ : state) {
        box.FX = -1;
        editor.Box_Pointer_Move(active, 1, 0, 60 + step, 60);
        box.Pointer_Over_Body(1, 0, 60 + step, 60);
        step = -step;
    }
    perMove(state);
}
BENCHMARK(BM_DragMoveOnTheModel)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same move as a mouse event on the active box's widget, with the
// repaint it causes.
void BM_DragMoveOnTheWidgets(benchmark::State& state) {
    Dragging d;
    if (!d.allSelected()) state.SkipWithError("selection incomplete");
    vyqControl* control = d.canvas->Control(d.active);
    // On the body, away from the handles.
    const QPointF grab = QRectF(control->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, grab, control->mapToGlobal(grab), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(control, &press);
    int step = 1;
    for (auto _ : state) {
        const QPointF at = grab + QPointF(step, 0);
        QMouseEvent move(QEvent::MouseMove, at, control->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(control, &move);
        QCoreApplication::processEvents();
        step = -step;
    }
    perMove(state);
}
BENCHMARK(BM_DragMoveOnTheWidgets)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppState state = AppState::forFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));
    state.CurOperator = QStringLiteral("SYSTEM");
    AppStateScope scope(state);
    Set_Template_Canvas_Factory(Designer_Canvas_Factory());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
