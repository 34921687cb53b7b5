// Times SQLite's whole check of a template of 100,000 documents of 10 values
// each (about 130 MB), as the structure upgrade makes it before it changes
// anything: the check on the upgrade's own connection as it was made before
// (argument 0), the check that counts the pages it reads (1), and the whole
// upgrade of the template, which has the current structure, without its
// window (2) and with it (3: the window brought up to date and the
// program's events handled as the check goes).
//   QT_QPA_PLATFORM=offscreen build/bench/bench_upgrade_check
// The file is read from the system's cache after the first run: the figures
// are the check's own work, not the disk's.
#include "BenchTemplates.h"
#include "core/GoupData.h"
#include "platform/db/Database.h"
#include "platform/db/Maintenance.h"
#include "platform/db/WatchedCheck.h"

#include <QApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

using namespace jh;

namespace {

constexpr int kDocuments = 100000;
constexpr int kItems = 10;

// Made with SQLite's own statements: the time measured is the program's.
QString largeTemplate() {
    static const QString path = [] {
        const QString p = Bench_Dir().filePath(QStringLiteral("large.ftd"));
        QFile::copy(Bench_Reference_Template(), p);
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(p).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        const QByteArray sql =
            "BEGIN;"
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
            QByteArray::number(kItems) +
            ") INSERT INTO Item (TheName, DataType, Auto_ID) SELECT '项目' || x, '文本', x FROM n;"
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
            QByteArray::number(kDocuments) +
            ") INSERT INTO TaoDa (\"名称\", isChange) SELECT '文档 ' || x, 0 FROM n;"
            "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < " +
            QByteArray::number(kDocuments * kItems - 1) +
            ") INSERT INTO td_Item (TaoDa_id, TheName, Content, isPublic, Auto_ID) "
            "SELECT x / " +
            QByteArray::number(kItems) + " + 1, '项目' || (x % " + QByteArray::number(kItems) +
            " + 1), '收款单位名称及其账号 ' || x || ' ' || hex(randomblob(24)), 0, x % " +
            QByteArray::number(kItems) +
            " + 1 FROM n;"
            "COMMIT;";
        sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return p;
    }();
    return path;
}

void BM_UpgradeCheck(benchmark::State& state) {
    const QString path = largeTemplate();
    qint64 read = 0;
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0: {
            auto db = Database::open(path);
            Transaction tx(*db);
            if (!Integrity_Problems(*db).isEmpty()) state.SkipWithError("damaged");
            break;
        }
        case 1: {
            auto db = Database::open(path);
            Transaction tx(*db);
            const auto problems = Integrity_Problems_Watched(path, [&](qint64 n, qint64) {
                read = n;
                return true;
            });
            if (!problems || !problems->isEmpty()) state.SkipWithError("damaged");
            break;
        }
        default: {
            GoupData upgrade;
            upgrade.SourceFile = Bench_Reference_Template();
            upgrade.Destination = path;
            upgrade.isShow = state.range(0) == 3;
            upgrade.Run();
            if (!upgrade.OK) state.SkipWithError("not upgraded");
            break;
        }
        }
    }
    state.counters["pages_read"] = double(read);
    state.counters["megabytes"] = double(QFile(path).size()) / (1 << 20);
}
BENCHMARK(BM_UpgradeCheck)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
