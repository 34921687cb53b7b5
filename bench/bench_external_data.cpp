// External data: rows of a text table with 5 detail lines each built into
// the temporary document and printed to the PDF printer (time per row), rows
// imported as stored documents one at a time (time per row), and whole
// imports of 100, 10 000 and 100 000 rows into an empty copy of the
// template (time per import, rows per second): by the print tab's 导入数据
// (BM_Import), through the data window itself (BM_ImportThroughWindow), and
// the same rows written by plain SQL in one transaction (BM_ImportPlainSql),
// the measure the import is held to. Each benchmark writes only into copies
// of the template of its own, so that its figure and its check of what was
// stored do not depend on which benchmarks ran before it. Figures from an
// optimised build only:
//   build-rel/bench/bench_external_data --benchmark_filter='BM_Import.*/100000'
#include "core/DataStores.h"
#include "output/PrintDocument.h"
#include "output/Printers.h"
#include "output/TemplateStore.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/draw/Fonts.h"
#include "platform/widgets/RecordsetModel.h"
#include "printing/ExternalDataDocument.h"
#include "printing/ExternalDataRun.h"
#include "printing/ExternalDataSource.h"
#include "printing/frmData.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTabWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>

#include <sqlite3.h>

using namespace jh;

namespace {

constexpr int kLines = 5;

QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

// A bill with a customer, an order number and five lines of quantity, price
// and an automatic amount; every item has a box on page 0. Made once and
// never written afterwards: benchmarks work on copies (billCopy).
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

// A fresh copy of bill() without documents, at `name` in the work folder;
// empty when it cannot be made.
QString billCopy(const QString& name) {
    const QString path = workDir().filePath(name);
    QFile::remove(path);
    return QFile::copy(bill(), path) ? path : QString();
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

// The orders of source(rows) with their lines, joined by the order number.
ExternalSourceChoice ordersChoice(int rows) {
    ExternalSourceChoice choice;
    choice.connect = QStringLiteral("Text;");
    choice.dbName = source(rows);
    choice.table = QStringLiteral("orders.csv");
    choice.table1 = QStringLiteral("lines.csv");
    choice.fieldKey = QStringLiteral("单号");
    return choice;
}

ExternalDataModel model(const QString& templatePath, int rows) {
    ExternalDataModel m(templatePath);
    m.choice = ordersChoice(rows);
    return m;
}

// One row built into document -1 and printed as one PDF job, per iteration.
void BM_BuildAndPrintRow(benchmark::State& state) {
    const QString path = billCopy(QStringLiteral("print-rows.ftd"));
    if (path.isEmpty()) {
        state.SkipWithError("the template cannot be copied");
        return;
    }
    {
        ExternalDataModel m = model(path, 10000);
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
    QFile::remove(path);
}
BENCHMARK(BM_BuildAndPrintRow)->Unit(benchmark::kMillisecond);

// One row imported as a new stored document, per iteration, into a copy of
// the template that starts without documents each time the benchmark runs.
void BM_ImportRow(benchmark::State& state) {
    const QString path = billCopy(QStringLiteral("import-rows.ftd"));
    if (path.isEmpty()) {
        state.SkipWithError("the template cannot be copied");
        return;
    }
    {
        ExternalDataModel m = model(path, 100000);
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
    QFile::remove(path);
}
BENCHMARK(BM_ImportRow)->Unit(benchmark::kMillisecond);

// One import per iteration, each into a fresh copy of the template without
// documents. `import` is called with the timing paused, times its own part
// (ResumeTiming to PauseTiming) and gives how many documents the copy holds
// afterwards, or skips the benchmark with its own error.
void ImportIntoCopies(benchmark::State& state, const QString& prefix,
                      const std::function<qint64(const QString& path)>& import) {
    const int rows = int(state.range(0));
    const QString empty = bill();
    int copy = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path =
            workDir().filePath(QStringLiteral("%1%2_%3.ftd").arg(prefix).arg(rows).arg(++copy));
        QFile::remove(path);
        if (!QFile::copy(empty, path)) {
            state.SkipWithError("the template cannot be copied");
            break;
        }
        const qint64 stored = import(path);
        QFile::remove(path);
        if (state.error_occurred()) break;
        if (stored != rows) {
            state.SkipWithError(
                QStringLiteral("%1 of %2 rows became documents").arg(stored).arg(rows).toUtf8());
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

qint64 storedDocuments(const QString& path) {
    return Database::open(path)->scalar(QStringLiteral("select count(*) from [TaoDa]")).toLong();
}

// The rows 1..N of the main table imported as N new documents named by the
// key, each with its five detail lines, by the print tab's 导入数据.
void BM_Import(benchmark::State& state) {
    const int rows = int(state.range(0));
    const ExternalSourceChoice choice = ordersChoice(rows);
    ImportIntoCopies(state, QStringLiteral("import"), [&](const QString& path) {
        ExternalDataModel target(path);
        target.choice = choice;
        target.Read_Main_Rows();
        ExternalDataRun run(target);
        run.firstText = QStringLiteral("1");
        run.endText = QString::number(rows);
        state.ResumeTiming();
        run.Import();
        state.PauseTiming();
        return storedDocuments(path);
    });
}
BENCHMARK(BM_Import)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);

// The import of BM_Import made the way a user makes it: 导入数据 clicked in
// the data window on its print tab, the rows of the main table read when
// the tab was entered, and the template window's document list (a grid
// over every document) beside it, which the import refreshes at its end.
// Timed from the click to the window being idle again; the progress bar,
// the events handled between groups and the list's refresh included.
void BM_ImportThroughWindow(benchmark::State& state) {
    const int rows = int(state.range(0));
    const ExternalSourceChoice choice = ordersChoice(rows);
    ImportIntoCopies(state, QStringLiteral("window"), [&](const QString& path) -> qint64 {
        Save_Data_Settings(path, choice);
        auto templateDb = Database::open(path);
        auto documents = templateDb->openRecordset(Documents_Source());
        RecordsetModel listModel;
        listModel.setRecordset(documents.get());
        QTableView list;
        list.setModel(&listModel);
        list.resize(600, 400);
        list.show();
        frmData window(path, documents.get());
        window.show();
        window.SSTab1->setCurrentIndex(2);
        QApplication::processEvents();
        if (window.txtEnd->text() != QString::number(rows) || !window.Command3->isEnabled()) {
            state.SkipWithError("the print tab did not show the rows");
            return 0;
        }
        state.ResumeTiming();
        window.Command3->click();
        QApplication::processEvents();
        state.PauseTiming();
        window.close();
        return documents->RecordCount();
    });
}
BENCHMARK(BM_ImportThroughWindow)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);

// What BM_Import is measured against: the same documents (a TaoDa row and
// seventeen td_Item rows each, with the values the import writes) written
// into a fresh copy of the template by plain prepared statements of SQLite's
// own, in one transaction, with the pragmas every template connection has.
// Timed from opening the file to closing it; the rows are made beforehand.
void BM_ImportPlainSql(benchmark::State& state) {
    const int rows = int(state.range(0));
    struct ValueRow {
        QByteArray name, dataType, content;
        bool automatic = false;
        qint64 order = 0;
    };
    struct Document {
        QByteArray name;
        QList<ValueRow> values; // in the order the import writes them
    };
    // The items as the import reads them: detail lines first, line by line,
    // then the others, each in item order.
    struct ItemRow {
        QString name;
        QByteArray dataType;
        QString dflt;
        bool automatic = false;
        qint64 order = 0;
    };
    QList<ItemRow> items;
    {
        auto db = Database::open(bill());
        auto rs = db->openSnapshot(QStringLiteral("select [TheName], [DataType], [Default], [isPublic], "
                                                  "[Auto_ID] from [Item] order by [Auto_ID], [id]"));
        for (; !rs->isEOF(); rs->MoveNext())
            items.append({rs->value(0).toText(), rs->value(1).toText().toUtf8(), rs->value(2).toText(),
                          rs->value(3).toBool(), rs->value(4).toLong()});
    }
    QList<Document> documents;
    documents.reserve(rows);
    for (int r = 1; r <= rows; ++r) {
        Document d{QStringLiteral("D%1").arg(r).toUtf8(), {}};
        const auto add = [&](const ItemRow& item, const QString& content) {
            d.values.append(
                {item.name.toUtf8(), item.dataType, content.toUtf8(), item.automatic, item.order});
        };
        for (int n = 1; n <= kLines; ++n) {
            const QString line = QStringLiteral("(%1)").arg(n);
            for (const ItemRow& item : items) {
                if (!item.name.endsWith(line)) continue;
                if (item.automatic)
                    add(item, item.dflt);
                else if (item.name.startsWith(QStringLiteral("数量")))
                    add(item, QString::number(n));
                else
                    add(item, QStringLiteral("%1.5").arg(r % 97));
            }
        }
        for (const ItemRow& item : items) {
            if (item.name.contains(QLatin1Char('('))) continue;
            add(item, item.name == QStringLiteral("客户") ? QStringLiteral("客户%1").arg(r)
                                                          : QString::fromUtf8(d.name));
        }
        documents.append(std::move(d));
    }
    const QByteArray stamp = Date_To_Storage_Text(DateTime_To_Serial(QDateTime::currentDateTime())).toUtf8();

    ImportIntoCopies(state, QStringLiteral("plain"), [&](const QString& path) -> qint64 {
        state.ResumeTiming();
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db,
                     "PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL; PRAGMA secure_delete = ON; "
                     "BEGIN IMMEDIATE",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* doc = nullptr;
        sqlite3_stmt* value = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO \"TaoDa\" (\"名称\", \"日期\", \"EditDate\", \"isChange\") "
                           "VALUES (?, ?, ?, -1)",
                           -1, &doc, nullptr);
        sqlite3_prepare_v2(db,
                           "INSERT INTO \"td_Item\" (\"TaoDa_id\", \"TheName\", \"isPublic\", "
                           "\"DataType\", \"Content\", \"Auto_ID\") VALUES (?, ?, ?, ?, ?, ?)",
                           -1, &value, nullptr);
        bool ok = doc && value;
        for (const Document& d : documents) {
            if (!ok) break;
            sqlite3_bind_text(doc, 1, d.name.constData(), int(d.name.size()), SQLITE_STATIC);
            sqlite3_bind_text(doc, 2, stamp.constData(), int(stamp.size()), SQLITE_STATIC);
            sqlite3_bind_text(doc, 3, stamp.constData(), int(stamp.size()), SQLITE_STATIC);
            ok = sqlite3_step(doc) == SQLITE_DONE;
            sqlite3_reset(doc);
            const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
            for (const ValueRow& v : d.values) {
                sqlite3_bind_int64(value, 1, id);
                sqlite3_bind_text(value, 2, v.name.constData(), int(v.name.size()), SQLITE_STATIC);
                sqlite3_bind_int(value, 3, v.automatic ? -1 : 0);
                sqlite3_bind_text(value, 4, v.dataType.constData(), int(v.dataType.size()), SQLITE_STATIC);
                sqlite3_bind_text(value, 5, v.content.constData(), int(v.content.size()), SQLITE_STATIC);
                sqlite3_bind_int64(value, 6, v.order);
                ok = ok && sqlite3_step(value) == SQLITE_DONE;
                sqlite3_reset(value);
            }
        }
        sqlite3_finalize(doc);
        sqlite3_finalize(value);
        ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        state.PauseTiming();
        return ok ? storedDocuments(path) : 0;
    });
}
BENCHMARK(BM_ImportPlainSql)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);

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
