// SQLite's whole check of a file, told page by page how far it has got: it
// finds what the check without progress finds, and stops when told to.

#include "platform/db/Database.h"
#include "platform/db/Maintenance.h"
#include "platform/db/WatchedCheck.h"

#include "support/RawSql.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>

using namespace jh;

namespace {

class WatchedCheck : public ::testing::Test {
protected:
    void SetUp() override { previousTimeout_ = Set_Busy_Timeout(50); }
    void TearDown() override { Set_Busy_Timeout(previousTimeout_); }

    // A database of about 400 pages: a table of 20,000 rows and an index.
    QString filled(const char* name) const {
        const QString path = dir.filePath(QString::fromLatin1(name));
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
        test::Exec_Raw(
            db,
            QStringLiteral("CREATE TABLE Rows (id INTEGER PRIMARY KEY, Text TEXT);"
                           "CREATE INDEX RowsText ON Rows (Text);"
                           "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 20000) "
                           "INSERT INTO Rows (Text) SELECT printf('%040d', x) FROM n;"));
        sqlite3_close(db);
        return path;
    }
    static qint64 pageCount(const QString& path) {
        return Database::open(path, true)->scalar(QStringLiteral("PRAGMA page_count")).toLong();
    }

    QTemporaryDir dir;
    int previousTimeout_ = 0;
};

// Every page is read at least once; the count goes up by one at a time and
// the page count stays that of the file. A damaged file gives what the
// check without progress gives.
TEST_F(WatchedCheck, ItReadsEveryPageAndFindsWhatTheCheckFinds) {
    const QString sound = filled("sound.db");
    const QString damaged = filled("damaged.db");
    const QList<qint64> leaves = test::Leaf_Pages(damaged, "Rows");
    ASSERT_GT(leaves.size(), 20);
    test::Zero_Pages(damaged, {leaves[leaves.size() / 2]});
    ASSERT_FALSE(Integrity_Problems(damaged).isEmpty());
    for (const QString& path : {sound, damaged}) {
        SCOPED_TRACE(path.toStdString());
        const qint64 pages = pageCount(path);
        qint64 last = 0;
        bool steady = true;
        const std::optional<QStringList> problems =
            Integrity_Problems_Watched(path, [&](qint64 read, qint64 count) {
                steady = steady && (last == 0 || read == last + 1) && count == pages;
                last = read;
                return true;
            });
        ASSERT_TRUE(problems);
        EXPECT_EQ(*problems, Integrity_Problems(path));
        EXPECT_TRUE(steady);
        EXPECT_GE(last, pages - 1);
    }
}

// Told to stop, the check reads nothing more and gives nothing.
TEST_F(WatchedCheck, ToldToStopItEndsAtOnce) {
    const QString path = filled("stop.db");
    int told = 0;
    EXPECT_FALSE(Integrity_Problems_Watched(path, [&](qint64, qint64) { return ++told < 10; }));
    EXPECT_EQ(told, 10);
}

// A file another program keeps from being read is held, not damaged; one
// kept in a write-ahead log is read through it; a text is no database.
TEST_F(WatchedCheck, AHeldFileIsNoDamageAndALoggedOneIsRead) {
    const QString path = filled("held.db");
    {
        sqlite3* other = nullptr;
        ASSERT_EQ(
            sqlite3_open_v2(QFile::encodeName(path).constData(), &other, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
        test::Exec_Raw(other, QStringLiteral("BEGIN EXCLUSIVE"));
        try {
            Integrity_Problems_Watched(path, [](qint64, qint64) { return true; });
            ADD_FAILURE() << "a held file was checked";
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), 3260);
        }
        test::Exec_Raw(other, QStringLiteral("ROLLBACK; PRAGMA journal_mode = WAL; "
                                             "INSERT INTO Rows (Text) VALUES ('logged')"));
        const std::optional<QStringList> problems =
            Integrity_Problems_Watched(path, [](qint64, qint64) { return true; });
        ASSERT_TRUE(problems);
        EXPECT_TRUE(problems->isEmpty()) << problems->join(u'|').toStdString();
        sqlite3_close(other);
    }
    const QString text = dir.filePath(QStringLiteral("text.db"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    try {
        Integrity_Problems_Watched(text, [](qint64, qint64) { return true; });
        ADD_FAILURE() << "a text was checked";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3049);
    }
}

} // namespace
