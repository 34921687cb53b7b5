// Times what secure deletion costs the writes of a template (deleting
// documents, editing values; argument 0: freed space kept as older versions
// did, 1: overwritten as now), and the repair of a damaged template of 20,000
// (or 50,000) documents of 20 items each.
//   build/bench/bench_maintenance [--benchmark_filter=...]
#include "BenchTemplates.h"
#include "core/TemplateMaintenance.h"
#include "platform/db/Database.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

using namespace jh;

namespace {

constexpr int kDocuments = 20000;
constexpr int kItems = 20;
constexpr int kPage = 4096;

void exec(sqlite3* db, const char* sql) {
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Made with SQLite's own statements: the time measured is the program's.
QString filledTemplate(int documents = kDocuments) {
    static QMap<int, QString> made;
    if (made.contains(documents)) return made.value(documents);
    const QString path = [documents] {
        const QString p = Bench_Dir().filePath(QStringLiteral("filled%1.ftd").arg(documents));
        QFile::copy(Bench_Reference_Template(), p);
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(p).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        exec(db, "BEGIN");
        for (int i = 1; i <= kItems; ++i) {
            const QByteArray sql = "INSERT INTO Item (TheName, DataType, Auto_ID) VALUES ('项目" +
                                   QByteArray::number(i) + "', '文本', " + QByteArray::number(i) + ")";
            exec(db, sql.constData());
        }
        sqlite3_stmt* doc = nullptr;
        sqlite3_stmt* value = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO TaoDa (\"名称\", isChange) VALUES (?, 0)", -1, &doc, nullptr);
        sqlite3_prepare_v2(db,
                           "INSERT INTO td_Item (TaoDa_id, TheName, Content, isPublic, Auto_ID) "
                           "VALUES (?, ?, ?, 0, ?)",
                           -1, &value, nullptr);
        for (int d = 1; d <= documents; ++d) {
            const QByteArray name = "文档 " + QByteArray::number(d);
            sqlite3_bind_text(doc, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_step(doc);
            sqlite3_reset(doc);
            for (int i = 1; i <= kItems; ++i) {
                const QByteArray item = "项目" + QByteArray::number(i);
                const QByteArray content = "内容 " + QByteArray::number(d) + '-' + QByteArray::number(i);
                sqlite3_bind_int(value, 1, d);
                sqlite3_bind_text(value, 2, item.constData(), int(item.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(value, 3, content.constData(), int(content.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int(value, 4, i);
                sqlite3_step(value);
                sqlite3_reset(value);
            }
        }
        sqlite3_finalize(doc);
        sqlite3_finalize(value);
        exec(db, "COMMIT");
        sqlite3_close(db);
        return p;
    }();
    made.insert(documents, path);
    return path;
}

// A copy of the filled template, opened through the program's layer with
// secure deletion as the benchmark's argument says.
std::unique_ptr<Database> openCopy(const benchmark::State& state, const QString& name) {
    const QString path = Bench_Dir().filePath(name);
    QFile::remove(path);
    QFile::copy(filledTemplate(), path);
    auto db = Database::open(path);
    exec(db->handle(), state.range(0) ? "PRAGMA secure_delete = ON" : "PRAGMA secure_delete = OFF");
    return db;
}

// The user deletes documents one by one, each with its values.
void BM_DeleteOneDocument(benchmark::State& state) {
    auto db = openCopy(state, QStringLiteral("delete-one.ftd"));
    qint64 doc = 1;
    for (auto _ : state) {
        Transaction tx(*db);
        db->execute(QStringLiteral("delete from [td_Item] where [TaoDa_id] = ?"), {doc});
        db->execute(QStringLiteral("delete from [TaoDa] where [id] = ?"), {doc});
        tx.commit();
        doc += 7;
    }
}
BENCHMARK(BM_DeleteOneDocument)->Arg(0)->Arg(1)->Iterations(400)->Unit(benchmark::kMillisecond);

// A thousand documents with their values in one transaction (whole pages
// are freed).
void BM_DeleteThousandDocuments(benchmark::State& state) {
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = openCopy(state, QStringLiteral("delete-many.ftd"));
        const qint64 from = 1 + 1000 * (run++ % 10);
        state.ResumeTiming();
        Transaction tx(*db);
        db->execute(QStringLiteral("delete from [td_Item] where [TaoDa_id] between ? and ?"),
                    {from, from + 999});
        db->execute(QStringLiteral("delete from [TaoDa] where [id] between ? and ?"), {from, from + 999});
        tx.commit();
    }
}
BENCHMARK(BM_DeleteThousandDocuments)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

// The values of one document typed again (the old texts' space is
// overwritten).
void BM_EditOneDocument(benchmark::State& state) {
    auto db = openCopy(state, QStringLiteral("edit.ftd"));
    qint64 doc = 1;
    int round = 0;
    for (auto _ : state) {
        Transaction tx(*db);
        db->execute(QStringLiteral("update [td_Item] set [Content] = ? where [TaoDa_id] = ?"),
                    {QStringLiteral("改过的内容 %1").arg(++round), doc});
        tx.commit();
        doc += 13;
    }
}
BENCHMARK(BM_EditOneDocument)->Arg(0)->Arg(1)->Iterations(400)->Unit(benchmark::kMillisecond);

// The repair of the template with pages of its values overwritten: with its
// schema (argument 0), with its first page lost too (1), or with the page
// size in its header damaged too (2: the pages tell the size); or with one
// page in twenty zeroed all over the file (3). The second argument: the
// documents of the template.
void BM_RepairDamagedTemplate(benchmark::State& state) {
    const QString path = Bench_Dir().filePath(QStringLiteral("damaged.ftd"));
    for (auto _ : state) {
        state.PauseTiming();
        for (const QString& old : {path, path + QStringLiteral(".damaged")})
            QFile::remove(old);
        QFile::copy(filledTemplate(int(state.range(1))), path);
        {
            QFile f(path);
            f.open(QIODevice::ReadWrite);
            const qint64 pages = f.size() / kPage;
            QList<qint64> damaged{pages / 3, pages / 3 + 1, pages / 2, pages / 2 + 5};
            if (state.range(0) == 1) damaged << 1;
            if (state.range(0) == 3)
                for (qint64 p = 7; p <= pages; p += 20)
                    damaged << p;
            for (qint64 p : damaged) {
                f.seek((p - 1) * kPage);
                f.write(QByteArray(kPage, state.range(0) == 3 ? '\0' : char(0x5a)));
            }
            if (state.range(0) == 2) {
                f.seek(16);
                f.write(QByteArray("\x04\x00", 2));
            }
        }
        state.ResumeTiming();
        const RepairOutcome out = Repair_Template(path, Bench_Reference_Template());
        if (out.kind != RepairOutcome::Rebuilt) state.SkipWithError("not repaired");
        state.counters["rows_lost"] = double(out.lost);
    }
    state.counters["value_rows"] = double(state.range(1)) * kItems;
}
BENCHMARK(BM_RepairDamagedTemplate)
    ->ArgsProduct({{0, 1, 2, 3}, {kDocuments}})
    ->Args({3, 50000})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
