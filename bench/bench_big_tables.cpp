// Large outside tables read as the 数据接口 window reads them: a bill table of
// ten fields (CSV and dBASE) listed and read (Load_Table_List and
// Read_Main_Rows), the same shown in the window's print tab, and the first
// rows of it imported. Each iteration reports its time and the peak of the
// resident memory of the program and its reader processes together, sampled
// every 10 ms.
//   build/bench/bench_big_tables [--benchmark_filter=...]
// The tables are written once per run into a temporary folder (about 330 MB
// at a million rows), or once into the folder JH_BENCH_DIR names.
#include "core/DataStores.h"
#include "core/Settings.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBox.h"
#include "printing/ExternalDataRun.h"
#include "printing/ExternalDataSource.h"
#include "printing/frmData.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <shapefil.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

using namespace jh;

namespace {

// JH_BENCH_DIR names a folder that keeps the tables between runs (they
// take a while to write); otherwise a temporary one.
struct WorkDir {
    QTemporaryDir temp;
    QString kept = qEnvironmentVariable("JH_BENCH_DIR");
    QString filePath(const QString& name) const {
        return kept.isEmpty() ? temp.filePath(name) : kept + u'/' + name;
    }
};

WorkDir& workDir() {
    static WorkDir dir;
    return dir;
}

// ------------------------------------------------------------ memory

qint64 residentBytes(const QByteArray& pid) {
    QFile statm("/proc/" + pid + "/statm");
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

// The resident memory of a process and all its descendants.
qint64 treeBytes(const QByteArray& pid) {
    qint64 sum = residentBytes(pid);
    const QDir tasks("/proc/" + QString::fromLatin1(pid) + "/task");
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + "/children"));
        if (!children.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& child : children.readAll().split(' '))
            if (!child.trimmed().isEmpty()) sum += treeBytes(child.trimmed());
    }
    return sum;
}

// Samples this process with its children every 10 ms while alive.
class PeakMemory {
public:
    PeakMemory()
        : thread_([this] {
              const QByteArray self = QByteArray::number(::getpid());
              while (!done_) {
                  peak_ = std::max<qint64>(peak_, treeBytes(self));
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          }) {}
    ~PeakMemory() { stop(); }
    qint64 stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        return peak_;
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<qint64> peak_{0};
    std::thread thread_;
};

// ------------------------------------------------------------ tables

// Ten fields of a bill: number, date, customer, address, telephone, goods,
// quantity, price, amount and a remark, in Chinese where a clerk would
// write Chinese. About 130 bytes a line in CSV, 189 a record in dBASE.
struct Bill {
    QString no, date, customer, address, phone, goods, remark;
    int qty;
    double price, amount;
};

Bill bill(int r) {
    Bill b;
    b.no = QStringLiteral("B%1").arg(r, 7, 10, QLatin1Char('0'));
    b.date = QStringLiteral("2024-%1-%2")
                 .arg(1 + r % 12, 2, 10, QLatin1Char('0'))
                 .arg(1 + r % 28, 2, 10, QLatin1Char('0'));
    b.customer = QStringLiteral("客户公司%1").arg(r % 5000);
    b.address = QStringLiteral("北京市朝阳区建国路%1号").arg(r % 999);
    b.phone = QStringLiteral("138%1").arg(r % 100000000, 8, 10, QLatin1Char('0'));
    b.goods = QStringLiteral("商品名称%1").arg(r % 300);
    b.qty = 1 + r % 97;
    b.price = 12.5 + r % 40;
    b.amount = b.qty * b.price;
    b.remark = QStringLiteral("备注文字%1").arg(r % 13);
    return b;
}

QString folderFor(int rows, bool dbf) {
    const QString folder = workDir().filePath(QStringLiteral("%1-%2").arg(dbf ? "dbf" : "csv").arg(rows));
    if (QDir(folder).exists()) return folder;
    QDir().mkpath(folder);
    if (!dbf) {
        QFile f(folder + QStringLiteral("/bills.csv"));
        if (!f.open(QIODevice::WriteOnly)) return folder;
        f.write(QStringLiteral("单号,日期,客户,地址,电话,商品,数量,单价,金额,备注\r\n").toUtf8());
        QByteArray block;
        for (int r = 0; r < rows; ++r) {
            const Bill b = bill(r);
            block += QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10\r\n")
                         .arg(b.no, b.date, b.customer, b.address, b.phone, b.goods)
                         .arg(b.qty)
                         .arg(b.price)
                         .arg(b.amount)
                         .arg(b.remark)
                         .toUtf8();
            if (block.size() > (1 << 20)) {
                f.write(block);
                block.clear();
            }
        }
        f.write(block);
        return folder;
    }
    QStringEncoder gbk("GB18030");
    auto name = [&](const char* utf8) { return QByteArray(gbk.encode(QString::fromUtf8(utf8))); };
    DBFHandle h =
        DBFCreateEx(QFile::encodeName(folder + QStringLiteral("/bills.dbf")).constData(), "LDID/77");
    DBFAddField(h, name("单号").constData(), FTString, 10, 0);
    DBFAddField(h, name("日期").constData(), FTDate, 8, 0);
    DBFAddField(h, name("客户").constData(), FTString, 30, 0);
    DBFAddField(h, name("地址").constData(), FTString, 40, 0);
    DBFAddField(h, name("电话").constData(), FTString, 12, 0);
    DBFAddField(h, name("商品").constData(), FTString, 30, 0);
    DBFAddField(h, name("数量").constData(), FTInteger, 8, 0);
    DBFAddField(h, name("单价").constData(), FTDouble, 12, 2);
    DBFAddField(h, name("金额").constData(), FTDouble, 12, 2);
    DBFAddField(h, name("备注").constData(), FTString, 26, 0);
    for (int r = 0; r < rows; ++r) {
        const Bill b = bill(r);
        DBFWriteStringAttribute(h, r, 0, b.no.toLatin1().constData());
        QByteArray date = b.date.toLatin1();
        date.replace('-', "");
        DBFWriteAttributeDirectly(h, r, 1, date.data());
        DBFWriteStringAttribute(h, r, 2, QByteArray(gbk.encode(b.customer)).constData());
        DBFWriteStringAttribute(h, r, 3, QByteArray(gbk.encode(b.address)).constData());
        DBFWriteStringAttribute(h, r, 4, b.phone.toLatin1().constData());
        DBFWriteStringAttribute(h, r, 5, QByteArray(gbk.encode(b.goods)).constData());
        DBFWriteIntegerAttribute(h, r, 6, b.qty);
        DBFWriteDoubleAttribute(h, r, 7, b.price);
        DBFWriteDoubleAttribute(h, r, 8, b.amount);
        DBFWriteStringAttribute(h, r, 9, QByteArray(gbk.encode(b.remark)).constData());
    }
    DBFClose(h);
    return folder;
}

ExternalSourceChoice choiceFor(int rows, bool dbf) {
    ExternalSourceChoice c;
    c.connect = dbf ? QStringLiteral("dBASE IV;") : QStringLiteral("Text;");
    c.dbName = folderFor(rows, dbf) + QLatin1Char('/');
    c.table = dbf ? QStringLiteral("bills") : QStringLiteral("bills.csv");
    c.fieldKey = QStringLiteral("单号");
    return c;
}

QString templateFile() {
    static const QString path = [] {
        const QString p = workDir().filePath(QStringLiteral("bill.ftd"));
        QFile::remove(p);
        Create_Reference_Template(p);
        return p;
    }();
    return path;
}

void report(benchmark::State& state, qint64 rows, qint64 peak) {
    state.counters["rows"] = double(rows);
    state.counters["peak_MB"] = double(peak) / (1 << 20);
    state.SetItemsProcessed(state.iterations() * rows);
}

// The model as the window drives it: the table list, then every row.
void BM_ReadMainRows(benchmark::State& state) {
    const int rows = int(state.range(0));
    const bool dbf = state.range(1) != 0;
    const ExternalSourceChoice choice = choiceFor(rows, dbf);
    qint64 got = 0;
    qint64 peak = 0;
    qint64 readerAfter = 0;
    for (auto _ : state) {
        PeakMemory sampler;
        try {
            ExternalDataModel model(templateFile());
            model.choice = choice;
            model.Load_Table_List();
            model.Read_Main_Rows();
            got = model.rows().rows.size();
            // What the reader keeps once the rows are read: it stays open
            // as long as the window does (through a run or an import).
            const QByteArray self = QByteArray::number(::getpid());
            readerAfter = treeBytes(self) - residentBytes(self);
        } catch (const DbError& e) {
            state.SkipWithError(e.description().toStdString().c_str());
        }
        peak = std::max(peak, sampler.stop());
    }
    report(state, got, peak);
    state.counters["reader_after_MB"] = double(readerAfter) / (1 << 20);
}

// The window itself: its source tab filled from the template's settings,
// then the print tab entered (the rows read and put in the grid).
void BM_WindowShowsRows(benchmark::State& state) {
    const int rows = int(state.range(0));
    const bool dbf = state.range(1) != 0;
    const ExternalSourceChoice choice = choiceFor(rows, dbf);
    Save_Data_Settings(templateFile(), choice);
    qint64 got = 0;
    qint64 peak = 0;
    for (auto _ : state) {
        PeakMemory sampler;
        {
            frmData w(templateFile(), nullptr);
            w.SSTab1->setCurrentIndex(2);
            got = w.txtSum->text().toLongLong();
        }
        peak = std::max(peak, sampler.stop());
    }
    if (got != rows) state.SkipWithError("not every row was shown");
    report(state, got, peak);
}

// A template of the bill's ten items, each mapped to its field: a fresh
// one for each import.
QString importTemplate() {
    const QString p = workDir().filePath(QStringLiteral("import.ftd"));
    QFile::remove(p);
    Create_Reference_Template(p);
    auto db = Database::open(p);
    db->beginTrans();
    int order = 0;
    for (const char* name :
         {"单号", "日期", "客户", "地址", "电话", "商品", "数量", "单价", "金额", "备注"}) {
        db->execute(
            QStringLiteral("insert into [Item] ([TheName], [isPublic], [Auto_ID]) values (?, False, ?)"),
            {Variant(QString::fromUtf8(name)), Variant(++order)});
        db->execute(QStringLiteral("insert into [Item_Field] ([ItemName], [FieldName]) values (?, ?)"),
                    {Variant(QString::fromUtf8(name)), Variant(QString::fromUtf8(name))});
    }
    db->commitTrans();
    return p;
}

// The import of the first 20,000 rows of the table as documents, the whole
// table read first (time and memory of the import alone: what the reader
// keeps while it runs shows in the peak).
void BM_ImportFromBigTable(benchmark::State& state) {
    const int rows = int(state.range(0));
    const bool dbf = state.range(1) != 0;
    constexpr int kImported = 20000;
    qint64 peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ExternalDataModel model(importTemplate());
        model.choice = choiceFor(rows, dbf);
        model.Read_Main_Rows();
        ExternalDataRun run(model);
        run.firstText = QStringLiteral("1");
        run.endText = QString::number(kImported);
        state.ResumeTiming();
        PeakMemory sampler;
        run.Import();
        peak = std::max(peak, sampler.stop());
    }
    state.counters["peak_MB"] = double(peak) / (1 << 20);
    state.SetItemsProcessed(state.iterations() * kImported);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int rows : {500000, 1000000})
        for (int dbf : {0, 1})
            b->Args({rows, dbf});
    b->ArgNames({"rows", "dbf"})->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}
BENCHMARK(BM_ReadMainRows)->Apply(Sizes);
BENCHMARK(BM_WindowShowsRows)->Apply(Sizes);
BENCHMARK(BM_ImportFromBigTable)
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->ArgNames({"rows", "dbf"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("JH_READER_PROGRAM")) qputenv("JH_READER_PROGRAM", JH_READER_PROGRAM);
    QApplication app(argc, argv);
    Set_Msg_Box_Handler([](const MsgBoxRequest& r) {
        fprintf(stderr, "message: %s\n", qPrintable(r.text));
        return int(vbOK);
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
