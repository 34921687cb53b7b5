// Times SQLite's whole check of a template of 100,000 documents of 10 values
// each (about 130 MB), as the structure upgrade makes it before it changes
// anything: the check on the upgrade's own connection as it was made before
// (argument 0), the check that counts the pages it reads (1), and the whole
// upgrade of the template, which has the current structure, without its
// window (2) and with it (3: the window brought up to date and the
// program's events handled as the check goes).
//   QT_QPA_PLATFORM=offscreen build/bench/bench_upgrade_check
// The file's pages are dropped from the system's cache before each run
// (posix_fadvise), so that it is read from the disk as after a restart.
// longest_wait_ms: the longest time the checking went without a page read
// counted (1), or, with the window, without handling the program's events
// (3); without the window, the whole check.
#include "BenchTemplates.h"
#include "core/GoupData.h"
#include "platform/db/Database.h"
#include "platform/db/Maintenance.h"
#include "platform/db/WatchedCheck.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>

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

// The file's pages leave the system's cache.
void dropFromCache(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void BM_UpgradeCheck(benchmark::State& state) {
    const QString path = largeTemplate();
    qint64 read = 0;
    qint64 longest = 0;
    QElapsedTimer sinceLast;
    const auto noteTurn = [&] {
        if (sinceLast.isValid()) longest = std::max(longest, sinceLast.elapsed());
        sinceLast.start();
    };
    // With the window, the program's events: a timer without interval fires
    // at each turn of them.
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, noteTurn);
    for (auto _ : state) {
        state.PauseTiming();
        dropFromCache(path);
        sinceLast.start();
        state.ResumeTiming();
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
                noteTurn();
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
            if (upgrade.isShow) turns.start(0);
            upgrade.Run();
            turns.stop();
            if (!upgrade.OK) state.SkipWithError("not upgraded");
            break;
        }
        }
        noteTurn();
    }
    state.counters["pages_read"] = double(read);
    state.counters["longest_wait_ms"] = double(longest);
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
