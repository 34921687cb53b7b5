// Pages per second of the page renderer: one bill page of 40 boxes (texts,
// numbers with format patterns, character cells, one amount in capital
// numerals) drawn for a stored document, into a PDF file and onto an image.
//   build/bench/bench_render [--benchmark_filter=...]
#include "core/DataStores.h"
#include "output/PageRenderer.h"
#include "platform/db/Database.h"
#include "platform/draw/DrawTarget.h"
#include "platform/draw/Fonts.h"

#include <QApplication>
#include <QImage>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace jh;

namespace {

constexpr int kBoxes = 40;

QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

// One box's settings: type goes to the item's DataType, value to the document's Content, and
// format, cols, xsw, bigRmb and alignment to the Coordinate columns of the same names; a null
// pointer becomes an empty Variant.
struct BoxSpec {
    const char* type;
    const char* value;
    const char* format;
    int cols;
    int xsw;
    const char* bigRmb;
    int alignment;
};

// Ten kinds of box, four of each; the capital amount only once.
const BoxSpec kKinds[] = {
    {"文本", "北京市海淀区中关村大街一号", nullptr, 0, 0, nullptr, 0},
    {"文本", "张三", nullptr, 0, 0, nullptr, 2},
    {"数字", "1234.5", "#,##0.00", 0, 0, nullptr, 1},
    {"数字", "0.0125", "0.0‰", 0, 0, nullptr, 1},
    {"日期", "2024-3-5", "yyyy年m月d日", 0, 0, nullptr, 0},
    {"数字", "98765.43", nullptr, 10, 2, nullptr, 1},
    {"文本", "110105199001011234", nullptr, 18, 0, nullptr, 0},
    {"文本", "货物或应税劳务名称规格型号单位数量单价金额税率税额", nullptr, 0, 0, nullptr, 3},
    {"数字", "17", "0.00", 0, 0, nullptr, 0},
    {"数字", "1234.56", nullptr, 0, 0, "0", 0},
};

// Built once per process: the lambda fills a fresh template file with one document and kBoxes
// items and hands back its path, which every benchmark then reads.
QString bill() {
    static const QString path = [] {
        const QString p = workDir().filePath(QStringLiteral("bill.ftd"));
        Create_Reference_Template(p);
        auto db = Database::open(p);
        db->beginTrans();
        // The values below name TaoDa_id 1, so this document has to be the first row the new table
        // gets.
        db->execute(QStringLiteral("insert into [TaoDa] ([名称]) values ('发票')"));
        for (int i = 0; i < kBoxes; ++i) {
            // Picks the kind as i % 10, except that i = 19, 29 and 39 fall back to kind 0, so only
            // i = 9 gets the kind with bigRmb.
            const int kind = i % 10 == 9 && i != 9 ? 0 : i % 10;
            const BoxSpec& b = kKinds[kind];
            const QString item = QStringLiteral("项目%1").arg(i + 1);
            db->execute(
                QStringLiteral("insert into [Item] ([TheName], [DataType], [Content]) values (?, ?, '')"),
                {item, QString::fromUtf8(b.type)});
            db->execute(
                QStringLiteral("insert into [td_Item] ([TaoDa_id], [TheName], [Content]) values (1, ?, ?)"),
                {item, QString::fromUtf8(b.value)});
            // Two columns of twenty boxes, each 90 by 6: i = 39 gives x = 110, y = 8 + 19 × 6.5 =
            // 131.5, and a far corner at (200, 137.5).
            const double x = 10 + (i % 2) * 100;
            const double y = 8 + (i / 2) * 6.5;
            // PrintLine is set only for the boxes with character cells (cols > 0).
            db->execute(
                QStringLiteral("insert into [Coordinate] ([Item], [Page], [X], [Y], [X1], [Y1], [Alignment], "
                               "[FontName], [FontSize], [Format], [Cols], [XSW], [BigRMB], [PrintLine]) "
                               "values (?, 0, ?, ?, ?, ?, ?, ?, 10.5, ?, ?, ?, ?, ?)"),
                {item, x, y, x + 90, y + 6, b.alignment, QStringLiteral("宋体"),
                 b.format ? Variant(QString::fromUtf8(b.format)) : Variant(), b.cols, b.xsw,
                 b.bigRmb ? Variant(QString::fromUtf8(b.bigRmb)) : Variant(), b.cols > 0});
        }
        db->commitTrans();
        return p;
    }();
    return path;
}

void BM_RenderPageToPdf(benchmark::State& state) {
    const QString path = bill();
    const QString pdf = workDir().filePath(QStringLiteral("bill.pdf"));
    // A new printer each iteration, so each one writes a whole PDF over the same file, and the
    // target.end() that finishes the file falls inside the timing.
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        // ExactMatch keeps the 210 by 148 millimetre sheet from being replaced by a nearby
        // standard size.
        printer.setPageSize(QPageSize(QSizeF(210, 148), QPageSize::Millimeter, QStringLiteral("bill"),
                                      QPageSize::ExactMatch));
        printer.setFullPage(true);
        printer.setPageMargins(QMarginsF(0, 0, 0, 0));
        PrinterTarget target(printer);
        double scale = 1;
        Render_Page(target, path, 1, 0, scale, 0, 0);
        target.end();
    }
    // kIsRate divides the iteration count by the elapsed time, giving pages per second.
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderPageToPdf)->Unit(benchmark::kMillisecond);

void BM_RenderPageToImage(benchmark::State& state) {
    const QString path = bill();
    // The preview's sheet at 100 %: 96 dots per inch.
    QImage img(qRound(210 / 25.4 * 96), qRound(148 / 25.4 * 96), QImage::Format_RGB32);
    // The image is made once, 794 by 559 pixels (210 mm and 148 mm at 96 dpi, rounded); filling it
    // white each time keeps one page from drawing over the last one's pixels.
    for (auto _ : state) {
        img.fill(Qt::white);
        ImageTarget target(img, 96 / 1440.0);
        double scale = 1;
        Render_Page(target, path, 1, 0, scale, 0, 0);
    }
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderPageToImage)->Unit(benchmark::kMillisecond);

// The same page measured but not drawn: what the template look-ups cost.
void BM_RenderPageRecordingOnly(benchmark::State& state) {
    const QString path = bill();
    for (auto _ : state) {
        RecordingTarget target;
        double scale = 1;
        Render_Page(target, path, 1, 0, scale, 0, 0);
        // Reading the number of recorded calls keeps the recording from being optimised away.
        benchmark::DoNotOptimize(target.calls().size());
    }
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderPageRecordingOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Falls back to offscreen only when neither is set, so a run on a desktop still uses its
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Done before the benchmarks start, so every page in them is drawn with the same font set-up.
    Install_Font_Substitutions();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
