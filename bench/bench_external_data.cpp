// External data: rows of a text table with 5 detail lines each built into
// the temporary document and printed to the PDF printer (time per row), rows
// imported as stored documents one at a time (time per row), and whole
// imports of 10 000 and 100 000 rows by the print tab's 导入数据 into an empty
// copy of the template (time per import, rows per second).
//   build/bench/bench_external_data [--benchmark_filter=...]
#include "core/DataStores.h"
#include "output/PrintDocument.h"
#include "output/Printers.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/draw/Fonts.h"
#include "printing/ExternalDataDocument.h"
#include "printing/ExternalDataRun.h"
#include "printing/ExternalDataSource.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace jh;

namespace {

constexpr int kLines = 5;

QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

// A bill with a customer, an order number and five lines of quantity, price
// and an automatic amount; every item has a box on page 0.
QString bill() {
    static const QString path = [] {
        const QString p = workDir().filePath(QStringLiteral("bill.ftd"));
        Create_Reference_Template(p);
        auto db = Database::open(p);
        db->beginTrans();
        QStringList names{QStringLiteral("客户"), QStringLiteral("单号")};
        for (int n = 1; n <= kLines; ++n)
            names << QStringLiteral("数量(%1)").arg(n) << QStringLiteral("单价(%1)").arg(n)
                  << QStringLiteral("金额(%1)").arg(n);
        int order = 0;
        for (const QString& name : names) {
            const bool automatic = name.startsWith(QStringLiteral("金额"));
            const QString line = name.mid(name.indexOf(QLatin1Char('(')));
            db->execute(
                QStringLiteral(
                    "insert into [Item] ([TheName], [isPublic], [Default], [Auto_ID]) values (?, ?, ?, ?)"),
                {Variant(name), Variant(automatic),
                 automatic ? Variant(QStringLiteral("[数量%1]*[单价%1]").arg(line)) : Variant(),
                 Variant(++order)});
            const double y = 10 + 8 * order;
            db->execute(QStringLiteral("insert into [Coordinate] ([Item], [Page], [X], [Y], [X1], [Y1]) "
                                       "values (?, 0, 10, ?, 80, ?)"),
                        {Variant(name), Variant(y), Variant(y + 6)});
        }
        for (const char* m : {"客户|客户", "单号|单号", "数量(*)|Qty", "单价(*)|Price"}) {
            const QStringList pair = QString::fromUtf8(m).split(QLatin1Char('|'));
            db->execute(QStringLiteral("insert into [Item_Field] ([ItemName], [FieldName]) values (?, ?)"),
                        {Variant(pair[0]), Variant(pair[1])});
        }
        db->commitTrans();
        return p;
    }();
    return path;
}

// orders.csv with `rows` rows and lines.csv with five lines for each.
QString source(int rows) {
    const QString folder = workDir().filePath(QStringLiteral("data%1/").arg(rows));
    if (QDir(folder).exists()) return folder;
    QDir().mkpath(folder);
    QFile orders(folder + QStringLiteral("orders.csv"));
    QFile lines(folder + QStringLiteral("lines.csv"));
    if (!orders.open(QIODevice::WriteOnly) || !lines.open(QIODevice::WriteOnly)) return folder;
    orders.write("单号,客户\n");
    lines.write("单号,Qty,Price\n");
    for (int r = 1; r <= rows; ++r) {
        orders.write(QStringLiteral("D%1,客户%1\n").arg(r).toUtf8());
        for (int n = 1; n <= kLines; ++n)
            lines.write(QStringLiteral("D%1,%2,%3.5\n").arg(r).arg(n).arg(r % 97).toUtf8());
    }
    return folder;
}

ExternalDataModel model(int rows) {
    ExternalDataModel m(bill());
    m.choice.connect = QStringLiteral("Text;");
    m.choice.dbName = source(rows);
    m.choice.table = QStringLiteral("orders.csv");
    m.choice.table1 = QStringLiteral("lines.csv");
    m.choice.fieldKey = QStringLiteral("单号");
    return m;
}

// One row built into document -1 and printed as one PDF job, per iteration.
void BM_BuildAndPrintRow(benchmark::State& state) {
    ExternalDataModel m = model(10000);
    m.Read_Main_Rows();
    DataDocumentBuilder builder(m.templatePath(), m.choice, *m.source());
    DocumentNames names;
    auto printer = Make_Printer(Pdf_Printer_Name());
    const QString pdf = workDir().filePath(QStringLiteral("out.pdf"));
    builder.Make_Data_Document(m.rows(), 0, QString(), names);
    int row = 0;
    for (auto _ : state) {
        builder.Make_Data_Document(m.rows(), row, QString(), names);
        printer->setOutputFileName(pdf);
        if (!Print_Document(*printer, m.templatePath(), -1, -1)) state.SkipWithError("print failed");
        row = (row + 1) % int(m.rows().rows.size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildAndPrintRow)->Unit(benchmark::kMillisecond);

// One row imported as a new stored document, per iteration.
void BM_ImportRow(benchmark::State& state) {
    ExternalDataModel m = model(100000);
    m.Read_Main_Rows();
    DataDocumentBuilder builder(m.templatePath(), m.choice, *m.source());
    DocumentNames names(nullptr, m.templatePath());
    // The related table is read and indexed once per source, before timing.
    builder.Make_Data_Document(m.rows(), 0, QString(), names);
    int row = 0;
    for (auto _ : state) {
        builder.Make_Data_Document(m.rows(), row, QStringLiteral("B%1").arg(state.iterations()), names);
        row = (row + 1) % int(m.rows().rows.size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImportRow)->Unit(benchmark::kMillisecond);

// The rows 1..N of the main table imported as N new documents named by the
// key, each with its five detail lines; one import per iteration, each into
// a fresh copy of the template without documents.
void BM_Import(benchmark::State& state) {
    const int rows = int(state.range(0));
    const ExternalSourceChoice choice = model(rows).choice;
    const QString empty = bill();
    int copy = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = workDir().filePath(QStringLiteral("import%1_%2.ftd").arg(rows).arg(++copy));
        QFile::remove(path);
        if (!QFile::copy(empty, path)) {
            state.SkipWithError("the template cannot be copied");
            break;
        }
        ExternalDataModel target(path);
        target.choice = choice;
        target.Read_Main_Rows();
        ExternalDataRun run(target);
        run.firstText = QStringLiteral("1");
        run.endText = QString::number(rows);
        state.ResumeTiming();
        run.Import();
        state.PauseTiming();
        const qint64 stored =
            Database::open(path)->scalar(QStringLiteral("select count(*) from [TaoDa]")).toLong();
        QFile::remove(path);
        if (stored != rows) {
            state.SkipWithError(
                QStringLiteral("%1 of %2 rows became documents").arg(stored).arg(rows).toUtf8());
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_Import)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("JH_READER_PROGRAM")) qputenv("JH_READER_PROGRAM", JH_READER_PROGRAM);
    QApplication app(argc, argv);
    Install_Font_Substitutions();
    Set_Msg_Box_Handler([](const MsgBoxRequest&) { return int(vbYes); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
