// The repair of damaged templates: rows counted against what the file held,
// also when the pages that held its schema are gone.

#include "core/AppState.h"
#include "core/TemplateMaintenance.h"
#include "platform/db/Database.h"
#include "platform/db/Maintenance.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <numeric>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace jh;

namespace {

constexpr int kPage = 4096;

// A leaf page of a table and how many rows it holds, as SQLite's page
// statistics give them.
struct Leaf {
    QString table;
    qint64 page = 0;
    qint64 rows = 0;
};

QList<Leaf> leavesOf(const QString& path) {
    QList<Leaf> leaves;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(
            db,
            "SELECT s.name, s.pageno, s.ncell FROM dbstat s JOIN sqlite_master m ON m.name = s.name "
            "WHERE m.type = 'table' AND s.pagetype = 'leaf'",
            -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            leaves << Leaf{QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
                           sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2)};
    sqlite3_finalize(st);
    sqlite3_close(db);
    return leaves;
}

void overwrite(const QString& path, const QList<qint64>& pages) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    for (qint64 page : pages) {
        f.seek((page - 1) * kPage);
        f.write(QByteArray(kPage, char(0x5a)));
    }
}

qint64 rows(const QString& path, const QString& table) {
    return Database::open(path, true)
        ->scalar(QStringLiteral("select count(*) from [%1]").arg(table))
        .toLong();
}

class TemplateRepair : public ::testing::Test {
protected:
    // A template with items, documents and their values, enough for every
    // table of them to take several pages.
    QString filledTemplate(const QString& name) {
        const QString path = folder.newTemplate(name);
        const test::TemplateFixture t(path);
        test::TemplateFixture::Batch batch(t);
        QList<test::ItemDef> items;
        for (int i = 0; i < 40; ++i)
            items.push_back({.name = QStringLiteral("项目%1").arg(i), .sample = QString(50, u'样')});
        t.items(items);
        for (int n = 1; n <= 400; ++n)
            t.document(QStringLiteral("文档%1").arg(n),
                       {{QStringLiteral("项目1"), QStringLiteral("值%1").arg(n)},
                        {QStringLiteral("项目2"), QString(80, u'长')}});
        for (int n = 0; n < 300; ++n)
            t.execute(QStringLiteral("insert into Item_Field (ItemName, FieldName) values ('项%1', '%2')")
                          .arg(n)
                          .arg(QString(40, u'字')));
        return path;
    }
    test::ProgramFolder folder;
};

} // namespace

TEST_F(TemplateRepair, OverwrittenSchemaAndMiddlePagesGiveBackTheRowsOfTheIntactPages) {
    struct Case {
        const char* what;
        bool valueTablesFirstPage; // its leaves are then known by their rows alone
    };
    for (const Case& c : {Case{"schema and a middle range", false},
                          Case{"schema, the value table's first page and a middle range", true}}) {
        SCOPED_TRACE(c.what);
        const QString path = filledTemplate(QStringLiteral("坏%1.ftd").arg(c.valueTablesFirstPage));
        const QList<Leaf> leaves = leavesOf(path);
        if (leaves.isEmpty()) GTEST_SKIP() << "this SQLite has no page statistics";
        const qint64 pages = QFile(path).size() / kPage;
        ASSERT_GT(pages, 40);
        // Pages 1 and 2 (the file's header and schema, and the first table)
        // and a range in the middle.
        QList<qint64> damaged{1, 2};
        for (qint64 p = pages / 2; p < pages / 2 + 5; ++p)
            damaged << p;
        if (c.valueTablesFirstPage) {
            const qint64 root = Database::open(path, true)
                                    ->scalar("select rootpage from sqlite_master where name = 'td_Item'")
                                    .toLong();
            ASSERT_FALSE(std::any_of(leaves.begin(), leaves.end(), [&](const Leaf& l) {
                return l.page == root;
            })) << "the value table fits one page";
            damaged << root;
        }
        // What the file held, table by table, and what the damage took.
        QMap<QString, qint64> kept;
        qint64 lost = 0;
        for (const Leaf& l : leaves) {
            if (l.table.startsWith(QLatin1String("sqlite_"))) continue;
            if (damaged.contains(l.page))
                lost += l.rows;
            else
                kept[l.table] += l.rows;
        }
        ASSERT_GT(lost, 0);
        overwrite(path, damaged);
        EXPECT_THROW(Integrity_Problems(path), DbError); // no database to SQLite any more

        const RepairOutcome out = Repair_Template(path, App().BlankTemplateFile);
        ASSERT_EQ(out.kind, RepairOutcome::Rebuilt) << out.error.description.toStdString();
        EXPECT_TRUE(Integrity_Problems(path).isEmpty());
        auto db = Database::open(path, true);
        auto model = Database::open(App().BlankTemplateFile, true);
        for (const QString& table : model->tableNames()) {
            if (table.startsWith(QLatin1String("MSys"), Qt::CaseInsensitive)) continue;
            SCOPED_TRACE(table.toStdString());
            ASSERT_TRUE(db->hasTable(table));
            EXPECT_EQ(rows(path, table), kept.value(table));
        }
        EXPECT_EQ(out.copied, std::accumulate(kept.begin(), kept.end(), qint64(0)));
        EXPECT_TRUE(out.lostAtMost);
        EXPECT_GE(out.lost, lost);
        // The rows are whole: a document's values are there with their texts.
        EXPECT_EQ(db->scalar("select count(*) from td_Item where length(Content) = 80").toLong() +
                      db->scalar("select count(*) from td_Item where Content like '值*'").toLong(),
                  rows(path, "td_Item"));
        // New rows take numbers after the highest one read.
        EXPECT_GE(db->scalar("select seq from sqlite_sequence where name = 'td_Item'").toLong(),
                  db->scalar("select max(id) from td_Item").toLong());
        // The damaged original stays beside it.
        EXPECT_TRUE(QFile::exists(out.keptAs));
    }
}

TEST_F(TemplateRepair, AFileWithNoTablePagesIsNoTemplateToRepair) {
    const QString path = folder.file(QStringLiteral("文本.ftd"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5 * kPage, 'q'));
    f.close();
    const RepairOutcome out = Repair_Template(path, App().BlankTemplateFile);
    EXPECT_EQ(out.kind, RepairOutcome::Failed);
    EXPECT_EQ(out.error.number, 3049);
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("文本.ftd*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("文本.ftd")});
}

TEST_F(TemplateRepair, AFileSomeProgramHoldsIsNeverReplaced) {
    // The commands refuse a held file before they start; a file opened while
    // the work goes on is not replaced either.
    const QString path = filledTemplate(QStringLiteral("开.ftd"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek((f.size() / kPage / 2) * kPage);
        f.write(QByteArray(kPage, char(0x5a)));
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    const QStringList files = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    {
        // Repair reads the damaged file; the held sound copy below is
        // compacted.
        const auto held = Database::open(path, true);
        const RepairOutcome repair = Repair_Template(path, App().BlankTemplateFile);
        EXPECT_EQ(repair.kind, RepairOutcome::Failed);
        EXPECT_EQ(repair.error.number, 3260);
    }
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), files);

    const QString sound = filledTemplate(QStringLiteral("好.ftd"));
    const auto held = Database::open(sound, true);
    const qint64 size = QFile(sound).size();
    const CompactOutcome compact = Compact_Template(sound);
    EXPECT_FALSE(compact.ok);
    EXPECT_EQ(compact.error.number, 3260);
    EXPECT_EQ(QFile(sound).size(), size);
}
