// Below the maintenance commands: SQLite's check, compaction into a new file
// and the salvage of what a damaged file still holds.

#include "platform/db/Database.h"
#include "platform/db/Maintenance.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace jh;

namespace {

TableDef rowsTable() {
    FieldDef id;
    id.name = "id";
    id.type = FieldType::Long;
    id.autoIncrement = true;
    FieldDef text;
    text.name = "Text";
    text.type = FieldType::Memo;
    TableDef t;
    t.name = "Rows";
    t.fields = {id, text};
    return t;
}

// Pages of the table as SQLite's page statistics list them, with the number
// of cells each holds.
struct Page {
    qint64 number = 0;
    QString path;
    QString type;
    qint64 cells = 0;
};

QList<Page> pagesOf(const QString& file, const char* table) {
    QList<Page> pages;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT pageno, path, pagetype, ncell FROM dbstat WHERE name = ? ORDER BY path",
                           -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, table, -1, SQLITE_STATIC);
        while (sqlite3_step(st) == SQLITE_ROW)
            pages << Page{sqlite3_column_int64(st, 0),
                          QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))),
                          QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2))),
                          sqlite3_column_int64(st, 3)};
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return pages;
}

void overwritePage(const QString& file, qint64 page) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek((page - 1) * 4096);
    f.write(QByteArray(4096, char(0x33)));
}

class Maintenance : public ::testing::Test {
protected:
    void SetUp() override {
        file = dir.filePath("data.ftd");
        auto db = Database::create(file);
        db->createTable(rowsTable());
        Transaction tx(*db);
        for (int i = 0; i < kRows; ++i)
            db->execute("insert into Rows (Text) values (?)", {QString(900, QChar(u'a' + i % 26))});
        tx.commit();
    }
    // A fresh file of the same structure for the salvage.
    QString freshFile() {
        const QString fresh = dir.filePath("fresh.ftd");
        Database::create(fresh)->createTable(rowsTable());
        return fresh;
    }
    static qint64 count(const QString& path) {
        return Database::open(path, true)->scalar("select count(*) from Rows").toLong();
    }

    static constexpr int kRows = 4000;
    QTemporaryDir dir;
    QString file;
};

} // namespace

TEST_F(Maintenance, CompactionWritesASmallerCopyAndNeverOverAFile) {
    Database::open(file)->execute("delete from Rows where id > 100");
    Compact_Database(file, dir.filePath("data.bak"));
    EXPECT_LT(QFileInfo(dir.filePath("data.bak")).size(), QFileInfo(file).size() / 4);
    EXPECT_EQ(count(dir.filePath("data.bak")), 100);
    EXPECT_TRUE(Integrity_Problems(dir.filePath("data.bak")).isEmpty());
    try {
        Compact_Database(file, dir.filePath("data.bak"));
        FAIL() << "compacted over an existing file";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3204);
        EXPECT_EQ(e.description(), QStringLiteral("数据库已存在。"));
    }
}

TEST_F(Maintenance, SalvageLosesExactlyTheRowsOfTheDamagedPages) {
    const QList<Page> pages = pagesOf(file, "Rows");
    if (pages.isEmpty()) GTEST_SKIP() << "this SQLite has no page statistics";
    struct Case {
        const char* what;
        QString type;
    };
    // A leaf holds rows itself; an inner page leads to the leaves below it.
    for (const Case& c : {Case{"leaf", "leaf"}, Case{"inner page", "internal"}}) {
        SCOPED_TRACE(c.what);
        QList<Page> candidates;
        for (const Page& p : pages)
            if (p.type == c.type && p.path != "/") candidates << p;
        ASSERT_FALSE(candidates.isEmpty());
        const Page damaged = candidates[candidates.size() / 2];
        qint64 expectedLost = 0;
        for (const Page& p : pages)
            if (p.type == "leaf" && p.path.startsWith(damaged.path)) expectedLost += p.cells;

        const QString copy = dir.filePath(QStringLiteral("damaged-%1.ftd").arg(c.type));
        QFile::copy(file, copy);
        overwritePage(copy, damaged.number);
        ASSERT_FALSE(Integrity_Problems(copy).isEmpty());

        const QString fresh = dir.filePath(QStringLiteral("fresh-%1.ftd").arg(c.type));
        Database::create(fresh)->createTable(rowsTable());
        {
            Salvage salvage(copy, fresh);
            ASSERT_TRUE(salvage.tables().contains("Rows"));
            const SalvageCount n = salvage.copyTable("Rows");
            EXPECT_EQ(n.lost, expectedLost);
            EXPECT_EQ(n.copied, kRows - expectedLost);
            salvage.commit();
        }
        EXPECT_EQ(count(fresh), kRows - expectedLost);
        EXPECT_TRUE(Integrity_Problems(fresh).isEmpty());
        // The counter goes on after the highest number the damaged file gave.
        auto db = Database::open(fresh);
        db->execute("insert into Rows (Text) values ('new')");
        EXPECT_EQ(db->scalar("select id from Rows where Text = 'new'").toLong(), kRows + 1);
    }
}

TEST_F(Maintenance, SalvageWritesNothingUntilCommitted) {
    const QString fresh = freshFile();
    {
        Salvage salvage(file, fresh);
        EXPECT_EQ(salvage.copyTable("Rows").copied, kRows);
    }
    EXPECT_EQ(count(fresh), 0);
}
