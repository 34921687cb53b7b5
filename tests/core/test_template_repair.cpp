// The repair of damaged templates: rows counted against what the file held,
// also when the pages that held its schema are gone.

#include "core/AppState.h"
#include "core/FileInUse.h"
#include "core/GoupData.h"
#include "core/TemplateMaintenance.h"
#include "platform/db/Database.h"
#include "platform/db/Maintenance.h"
#include "support/ProgramFolder.h"
#include "support/RawCell.h"
#include "support/RawSql.h"
#include "support/TemplateFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <fcntl.h>
#include <numeric>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace jh;

namespace {

constexpr int kPage = 4096;

// A leaf page of a table and how many rows it holds, as SQLite's page
// statistics give them; a table's leaves in the order of its tree.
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
            "WHERE m.type = 'table' AND s.pagetype = 'leaf' ORDER BY s.name, s.path",
            -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            leaves << Leaf{QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
                           sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2)};
    sqlite3_finalize(st);
    sqlite3_close(db);
    return leaves;
}

void overwrite(const QString& path, const QList<qint64>& pages, char fill = 0x5a) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    for (qint64 page : pages) {
        f.seek((page - 1) * kPage);
        f.write(QByteArray(kPage, fill));
    }
}

qint64 rootOf(const QString& path, const char* table) {
    return Database::open(path, true)
        ->scalar(QStringLiteral("select rootpage from sqlite_master where name = '%1'").arg(table))
        .toLong();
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
            const qint64 root = rootOf(path, "td_Item");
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
    // The message names the user's file, not the copy the repair read.
    EXPECT_TRUE(out.error.description.contains(path)) << out.error.description.toStdString();
    EXPECT_FALSE(out.error.description.contains(QLatin1String("jh-maintenance")));
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("文本.ftd*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("文本.ftd")});
}

TEST_F(TemplateRepair, AnEmptyFileOrADatabaseWithoutTemplateTablesIsNoTemplate) {
    // SQLite finds nothing wrong with either: they are sound, and no
    // template.
    struct Case {
        const char* what;
        std::function<void(const QString&)> make;
    };
    const QList<Case> cases = {
        {"an empty file",
         [](const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         }},
        {"a database of other tables",
         [](const QString& path) {
             auto db = Database::create(path);
             FieldDef name;
             name.name = QStringLiteral("Name");
             name.type = FieldType::Text;
             name.size = 50;
             db->createTable(TableDef{.name = QStringLiteral("Other"), .fields = {name}});
             db->execute("insert into Other (Name) values ('x')");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder.file(QStringLiteral("非模板%1.ftd").arg(&c - cases.data()));
        c.make(path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        const RepairOutcome out = Repair_Template(path, App().BlankTemplateFile);
        EXPECT_EQ(out.kind, RepairOutcome::Failed);
        EXPECT_EQ(out.error.number, 3049);
        EXPECT_TRUE(out.error.description.contains(path)) << out.error.description.toStdString();
        EXPECT_TRUE(out.error.description.contains(QStringLiteral("不是套打模板"))) << out.error.description.toStdString();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
        EXPECT_EQ(QDir(folder.path()).entryList({QFileInfo(path).fileName() + u'*'}, QDir::Files | QDir::Hidden),
                  QStringList{QFileInfo(path).fileName()});
    }
}

TEST_F(TemplateRepair, WhatTheProgramAddsToADefinitionIsNoDamage) {
    // A template of an older structure brought up to the reference's by the
    // upgrade (a table made anew, fields added), with a table and a field of
    // its own: SQLite finds it sound, and so does the repair.
    const QString path = filledTemplate(QStringLiteral("升级.ftd"));
    {
        auto db = Database::open(path);
        db->dropTable(QStringLiteral("Item_Field"));
        db->dropField(QStringLiteral("Item"), QStringLiteral("Auto_ID"));
        db->dropField(QStringLiteral("td_Item"), QStringLiteral("DataType"));
        FieldDef note;
        note.name = QStringLiteral("备注");
        note.type = FieldType::Text;
        note.size = 80;
        db->addField(QStringLiteral("TaoDa"), note);
        db->createTable(TableDef{.name = QStringLiteral("自己的"), .fields = {note}});
    }
    GoupData upgrade;
    upgrade.SourceFile = App().BlankTemplateFile;
    upgrade.Destination = path;
    upgrade.Run();
    ASSERT_TRUE(upgrade.OK);
    ASSERT_GT(upgrade.tablesAdded(), 0);
    EXPECT_EQ(Damaged_Definitions(path, App().BlankTemplateFile), QStringList());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    EXPECT_EQ(Repair_Template(path, App().BlankTemplateFile).kind, RepairOutcome::Sound);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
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

namespace {

// ---------------------------------------------------------------- a filled template

constexpr int kDocuments = 1200;
constexpr int kItems = 20;

// A row of a table, its values in the order of the reference template's
// columns, each with its kind.
using Values = QByteArray;
// Every row of every table of a template, by table and row id.
using Snapshot = QMap<QString, QHash<qint64, Values>>;

QStringList columnsOf(sqlite3* db, const QString& table) {
    QStringList names;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid", -1, &st, nullptr);
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return names;
}

void appendValue(QByteArray& row, sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
        row += "int " + QByteArray::number(sqlite3_column_int64(st, i));
        break;
    case SQLITE_FLOAT:
        row += "real " + QByteArray::number(sqlite3_column_double(st, i), 'g', 17);
        break;
    case SQLITE_NULL:
        row += "null";
        break;
    default:
        row += "text " + QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                    sqlite3_column_bytes(st, i));
    }
    row += " | ";
}

// The rows of the template's tables, each column named as in the reference
// template.
Snapshot snapshotOf(const QString& path) {
    Snapshot snapshot;
    sqlite3* ref = nullptr;
    sqlite3_open_v2(QFile::encodeName(App().BlankTemplateFile).constData(), &ref, SQLITE_OPEN_READONLY,
                    nullptr);
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (const QString& table : Database::open(App().BlankTemplateFile, true)->tableNames()) {
        QStringList quoted;
        for (const QString& c : columnsOf(ref, table))
            quoted << u'"' + c + u'"';
        sqlite3_stmt* st = nullptr;
        const QByteArray sql = QStringLiteral("SELECT rowid, %1 FROM \"%2\"")
                                   .arg(quoted.join(QStringLiteral(", ")), table)
                                   .toUtf8();
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr), SQLITE_OK) << sql.constData();
        auto& rows = snapshot[table];
        while (sqlite3_step(st) == SQLITE_ROW) {
            Values values;
            for (int i = 1; i < sqlite3_column_count(st); ++i)
                appendValue(values, st, i);
            rows.insert(sqlite3_column_int64(st, 0), values);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    sqlite3_close(ref);
    return snapshot;
}

// Which table leaf holds each row: a table's leaves, in the order of its
// tree, hold its rows in row-id order, as many as each one's cells.
QMap<qint64, QList<std::pair<QString, qint64>>> rowsByLeaf(const QString& path, const Snapshot& rows) {
    QMap<qint64, QList<std::pair<QString, qint64>>> byLeaf;
    QString table;
    QList<qint64> ids;
    qsizetype next = 0;
    for (const Leaf& leaf : leavesOf(path)) {
        if (leaf.table != table) {
            table = leaf.table;
            ids = rows.value(table).keys();
            std::sort(ids.begin(), ids.end());
            next = 0;
        }
        for (qint64 i = 0; i < leaf.rows && next < ids.size(); ++i)
            byLeaf[leaf.page] << std::pair(table, ids[next++]);
    }
    return byLeaf;
}

// A template as an office fills it: items with their boxes, documents each
// with a value of every item, settings, report columns.
void fillTemplate(const QString& path) {
    const test::TemplateFixture t(path);
    test::TemplateFixture::Batch batch(t);
    static const char* const kTypes[] = {"文本", "数字", "日期"};
    QList<test::ItemDef> items;
    for (int i = 1; i <= kItems; ++i)
        items.push_back({.name = QStringLiteral("项目%1").arg(i),
                         .type = QString::fromUtf8(kTypes[i % 3]),
                         .sample = QStringLiteral("样本%1").arg(i),
                         .order = i});
    t.items(items);
    for (int i = 1; i <= kItems; ++i) {
        t.box({.item = QStringLiteral("项目%1").arg(i), .page = 0, .x = 10.0 + i, .y = 5.0 * i});
        t.execute("insert into Report (TheName, isPrint, PrintOrder) values (?, True, ?)",
                  {QStringLiteral("项目%1").arg(i), i});
    }
    t.execute("insert into ini (KeyName, KeyValue) values ('纸张宽度', '2100')");
}

void fillDocuments(const QString& path) {
    static const char* const kTypes[] = {"文本", "数字", "日期"};
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    test::Exec_Raw(db, "BEGIN");
    sqlite3_stmt* doc = nullptr;
    sqlite3_stmt* value = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO TaoDa (\"名称\", \"日期\", CreateMan, isChange, \"打印数量\") "
                       "VALUES (?, '2024-03-01 10:00:00', 'SYSTEM', 0, ?)",
                       -1, &doc, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO td_Item (TaoDa_id, TheName, Content, isPublic, Auto_ID, DataType) "
                       "VALUES (?, ?, ?, 0, ?, ?)",
                       -1, &value, nullptr);
    const auto bind = [](sqlite3_stmt* st, int at, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(st, at, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    };
    for (int d = 1; d <= kDocuments; ++d) {
        bind(doc, 1, QStringLiteral("文档 %1").arg(d));
        sqlite3_bind_int(doc, 2, d % 4);
        ASSERT_EQ(sqlite3_step(doc), SQLITE_DONE);
        sqlite3_reset(doc);
        for (int i = 1; i <= kItems; ++i) {
            QString content;
            switch (i % 3) {
            case 1:
                content = QStringLiteral("%1.%2").arg(d * 37 % 10000).arg(i % 100, 2, 10, QLatin1Char('0'));
                break;
            case 2:
                content = QStringLiteral("2024-%1-%2").arg(1 + d % 12).arg(1 + i);
                break;
            default:
                content = QStringLiteral("收款单位%1-%2").arg(d).arg(i);
            }
            // Now and then a long note, whose text runs on overflow pages.
            if (i == 3 && d % 40 == 0) content = QStringLiteral("附言%1 ").arg(d) + QString(4000 + d, u'长');
            sqlite3_bind_int(value, 1, d);
            bind(value, 2, QStringLiteral("项目%1").arg(i));
            bind(value, 3, content);
            sqlite3_bind_int(value, 4, i);
            bind(value, 5, QString::fromUtf8(kTypes[i % 3]));
            ASSERT_EQ(sqlite3_step(value), SQLITE_DONE);
            sqlite3_reset(value);
        }
    }
    sqlite3_finalize(doc);
    sqlite3_finalize(value);
    test::Exec_Raw(db, "COMMIT");
    sqlite3_close(db);
}

// The documents a user deleted, with their values: a run of them and some
// here and there. Deleted through a connection of the kind older versions
// opened (freed pages keep what they held) or through the program's own.
void deleteDocuments(const QString& path, bool olderVersion) {
    const QString which =
        QStringLiteral("(id between 201 and 300 or (id between 500 and 700 and id % 9 = 0))");
    const QString values = QStringLiteral("TaoDa_id between 201 and 300 or (TaoDa_id between 500 and 700 and "
                                          "TaoDa_id % 9 = 0)");
    if (olderVersion) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        test::Exec_Raw(db, "PRAGMA secure_delete = OFF");
        test::Exec_Raw(db, QStringLiteral("DELETE FROM td_Item WHERE ") + values);
        test::Exec_Raw(db, QStringLiteral("DELETE FROM TaoDa WHERE ") + which);
        sqlite3_close(db);
    } else {
        auto db = Database::open(path);
        db->execute(QStringLiteral("delete from td_Item where ") + values);
        db->execute(QStringLiteral("delete from TaoDa where ") + which);
    }
}

// Leaves of the table's tree, in its order.
QList<qint64> leavesOfTable(const QString& path, const char* table) {
    QList<qint64> pages;
    for (const Leaf& leaf : leavesOf(path))
        if (leaf.table == QLatin1String(table)) pages << leaf.page;
    return pages;
}

// Changes one byte of a stored definition: the name that `quoted` ends with
// (in its double quotes), the first one after `after`, is another name; a
// byte above 127 makes it a name that is no UTF-8.
void damageDefinition(const QString& path, const QByteArray& name, char byte = 'Q', const QByteArray& after = {}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray head = f.read(kPage);
    const qsizetype at = head.indexOf(name, after.isEmpty() ? 0 : head.indexOf(after));
    ASSERT_GT(at, 0);
    head[at + name.size() - 2] = byte;
    f.seek(0);
    f.write(head);
}

// Writes bytes into the file at `at`.
void patch(const QString& path, qint64 at, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(at);
    f.write(bytes);
}

QByteArray pageOf(const QString& path, qint64 page) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    f.seek((page - 1) * kPage);
    return f.read(kPage);
}

quint32 headerNumber(const QString& path, int at) {
    const QByteArray head = pageOf(path, 1);
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | quint8(head[at + i]);
    return v;
}

// The overflow pages of each row of the table that has any, in the order of
// its chain, as SQLite's page statistics give them: a leaf's cells hold its
// rows in row-id order.
QMap<qint64, QList<qint64>> overflowPages(const QString& path, const QString& table, const Snapshot& rows) {
    QList<qint64> ids = rows.value(table).keys();
    std::sort(ids.begin(), ids.end());
    QMap<QString, QList<qint64>> rowsOfLeaf; // by the leaf's path
    QMap<qint64, QList<qint64>> chains;
    qsizetype next = 0;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT pageno, path, pagetype, ncell FROM dbstat WHERE name = ? ORDER BY path", -1,
                           &st, nullptr) == SQLITE_OK) {
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const QString at = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
            const QByteArray type(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
            if (type == "leaf") {
                for (qint64 i = 0; i < sqlite3_column_int64(st, 3) && next < ids.size(); ++i)
                    rowsOfLeaf[at] << ids[next++];
            } else if (type == "overflow") {
                // "/leaf/cell+index": the cell's number in hexadecimal.
                const QString cell = at.section(u'+', 0, 0);
                const QString leaf = cell.left(cell.lastIndexOf(u'/') + 1);
                const int index = cell.mid(cell.lastIndexOf(u'/') + 1).toInt(nullptr, 16);
                chains[rowsOfLeaf.value(leaf).value(index)] << sqlite3_column_int64(st, 0);
            }
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return chains;
}

// A row of a table, as the comparison names it.
using RowKey = std::pair<QString, qint64>;

// The cell of the leaf's `index`th row.
test::RawCell cellOn(const QString& path, qint64 page, int index) {
    const QByteArray b = pageOf(path, page);
    return test::Raw_Cell(b, page, int((quint8(b[8 + 2 * index]) << 8) | quint8(b[9 + 2 * index])));
}

// The cases of the test below are dealt out over slices, which ctest runs
// side by side in a few processes (a suite of more than a few tests is
// split); the template they damage is filled once in each.
constexpr int kSlices = 16;

class TemplateRepairDamaged : public TemplateRepair, public ::testing::WithParamInterface<int> {
protected:
    // The filled template, copied into this test's folder.
    QString pristine() {
        static QTemporaryDir kept;
        const QString filled = kept.filePath(QStringLiteral("filled.ftd"));
        const QString path = folder.file(QStringLiteral("原.ftd"));
        if (!QFile::exists(filled)) {
            const QString made = folder.newTemplate(QStringLiteral("原.ftd"));
            fillTemplate(made);
            fillDocuments(made);
            EXPECT_TRUE(QFile::copy(made, filled));
            return made;
        }
        EXPECT_TRUE(QFile::copy(filled, path));
        return path;
    }
};

} // namespace

TEST_P(TemplateRepairDamaged, EveryReadableRowComesBackInItsOwnColumnsAndDeletedDocumentsStayDeleted) {
    const QString pristine = this->pristine();
    if (leavesOfTable(pristine, "td_Item").isEmpty()) GTEST_SKIP() << "this SQLite has no page statistics";
    enum class Deleted { None, ByOlderVersion, ByThisVersion };
    struct Case {
        const char* what;
        Deleted deleted;
        // The pages to overwrite, given the file; none: the definition text
        // of `renamed` is damaged (its last letter becomes `byte`), or
        // `damage` damages the file and gives the rows it takes.
        std::function<QList<qint64>(const QString&)> pages;
        char fill = 0x5a;
        QByteArray renamed = {};
        char byte = 'Q';
        QByteArray in = {}; // the definition `renamed` is found in (the first one that names it)
        std::function<QSet<RowKey>(const QString& path, const Snapshot& rows)> damage = nullptr;
    };
    const auto header = [](int at, QByteArray bytes) {
        return [at, bytes](const QString& path, const Snapshot&) {
            patch(path, at, bytes);
            return QSet<RowKey>();
        };
    };
    // Long notes (rows whose value runs on three overflow pages).
    const auto longNotes = [](const QString& path, const Snapshot& rows) {
        QMap<qint64, QList<qint64>> chains = overflowPages(path, QStringLiteral("td_Item"), rows);
        chains.removeIf([](const auto& c) { return c.value().size() < 3; });
        EXPECT_GE(chains.size(), 5);
        return chains.size() >= 5 ? chains : QMap<qint64, QList<qint64>>{};
    };
    const auto fixed = [](QList<qint64> pages) { return [pages](const QString&) { return pages; }; };
    const auto range = [](qint64 from, qint64 to) {
        QList<qint64> pages;
        for (qint64 p = from; p <= to; ++p)
            pages << p;
        return pages;
    };
    const auto valueRoot = [](const QString& path) { return QList<qint64>{rootOf(path, "td_Item")}; };
    const auto middle = [&](const QString& path) {
        const qint64 at = QFile(path).size() / kPage / 2;
        return range(at, at + 6);
    };
    const QList<Case> cases = {
        // The index's definition comes first on the page: SQLite cannot read
        // the schema any more.
        {"a field's name in the definition of the value table's index", Deleted::None, nullptr, 0,
         "\"TaoDa_id\""},
        // The table's own: the schema reads, the name is no column's.
        {"a field's name in the definition of the value table", Deleted::None, nullptr, 0, "\"TaoDa_id\"", 'Q',
         "CREATE TABLE \"td_Item\""},
        // No index on the table: SQLite's check finds nothing wrong.
        {"a field's name in the definition of the documents table", Deleted::None, nullptr, 0,
         "\"CreateMan\""},
        {"the name of the documents table in its definition", Deleted::None, nullptr, 0,
         "CREATE TABLE \"TaoDa\""},
        {"first page", Deleted::None, fixed({1})},
        {"first two pages and a middle range", Deleted::None, fixed(QList<qint64>{1, 2} + range(36, 41))},
        {"root of the value table", Deleted::None, valueRoot},
        // Past a long damaged run the reading jumps far: the leaves between
        // the ones after it are read all the same.
        {"a run of value leaves, then every other one", Deleted::None,
         [](const QString& path) {
             const QList<qint64> leaves = leavesOfTable(path, "td_Item");
             const qsizetype from = leaves.size() / 3;
             QList<qint64> pages;
             for (qsizetype i = from; i < from + 8; ++i)
                 pages << leaves[i];
             for (qsizetype i = from + 9; i < from + 16; i += 2)
                 pages << leaves[i];
             return pages;
         }},
        {"middle pages", Deleted::None, middle},
        {"middle pages zeroed", Deleted::None, middle, 0},
        {"first page, documents deleted by an older version", Deleted::ByOlderVersion, fixed({1})},
        {"root of the value table, documents deleted by an older version", Deleted::ByOlderVersion,
         valueRoot},
        {"first page and the value table's root, documents deleted by an older version",
         Deleted::ByOlderVersion, [&](const QString& path) { return QList<qint64>{1} + valueRoot(path); }},
        {"first page and the value table's root, documents deleted by this version", Deleted::ByThisVersion,
         [&](const QString& path) { return QList<qint64>{1} + valueRoot(path); }},
        {"middle pages, documents deleted by an older version", Deleted::ByOlderVersion, middle},
        {"first page, the value table's root and leaves, documents deleted by an older version",
         Deleted::ByOlderVersion,
         [&](const QString& path) {
             const QList<qint64> leaves = leavesOfTable(path, "td_Item");
             return QList<qint64>{1} + valueRoot(path) + leaves.mid(leaves.size() / 2, 4);
         }},
        {"first page and leaves of the documents table, documents deleted by an older version",
         Deleted::ByOlderVersion,
         [&](const QString& path) { return QList<qint64>{1} + leavesOfTable(path, "TaoDa").mid(1, 2); }},
        // The header read as it is makes garbage of every page.
        {"page size in the header 1024", Deleted::None, nullptr, 0, {}, 0, {}, header(16, QByteArray("\x04\x00", 2))},
        {"page size in the header 8192, documents deleted by an older version", Deleted::ByOlderVersion, nullptr,
         0, {}, 0, {}, header(16, QByteArray("\x20\x00", 2))},
        {"reserved bytes in the header 32", Deleted::None, nullptr, 0, {}, 0, {}, header(20, QByteArray("\x20", 1))},
        // Without the free list the pages it held look like pieces of the
        // value table: the values of the deleted documents on them are no
        // rows of it (the table's index still names the live ones).
        {"free-list trunk and the value table's root, documents deleted by an older version",
         Deleted::ByOlderVersion,
         [&](const QString& path) { return QList<qint64>{qint64(headerNumber(path, 32))} + valueRoot(path); }},
        // The copy holds rows of another place: the ones of this place are
        // lost, and counted.
        {"a value leaf overwritten by a copy of another", Deleted::None, nullptr, 0, {}, 0, {},
         [](const QString& path, const Snapshot&) {
             const QList<qint64> leaves = leavesOfTable(path, "td_Item");
             const qint64 at = leaves[leaves.size() / 2];
             QSet<RowKey> lost;
             for (const auto& row : rowsByLeaf(path, snapshotOf(path)).value(at))
                 lost.insert(row);
             patch(path, (at - 1) * kPage, pageOf(path, leaves[leaves.size() / 3]));
             return lost;
         }},
        // SQLite reads such rows without a word: the other value's bytes, or
        // zeros, in place of the text and the fields stored after it.
        {"a long value's middle overflow page replaced by another one's first", Deleted::None, nullptr, 0, {}, 0, {},
         [&](const QString& path, const Snapshot& rows) {
             const auto chains = longNotes(path, rows);
             const QList<qint64> ids = chains.keys();
             if (ids.isEmpty()) return QSet<RowKey>();
             patch(path, (chains[ids[1]][1] - 1) * kPage, pageOf(path, chains[ids[4]][0]));
             return QSet<RowKey>{{QStringLiteral("td_Item"), ids[1]}};
         }},
        {"a long value's last overflow page zeroed", Deleted::None, nullptr, 0, {}, 0, {},
         [&](const QString& path, const Snapshot& rows) {
             const auto chains = longNotes(path, rows);
             if (chains.isEmpty()) return QSet<RowKey>();
             const qint64 id = chains.keys()[2];
             patch(path, (chains[id].back() - 1) * kPage, QByteArray(kPage, 0));
             return QSet<RowKey>{{QStringLiteral("td_Item"), id}};
         }},
        // SQLite's check does not evaluate a CHECK clause: the file reads as
        // sound, and every new value would be refused.
        {"the size check of a field in a definition", Deleted::None, nullptr, 0, {}, 0, {},
         [](const QString& path, const Snapshot&) {
             const QByteArray head = pageOf(path, 1);
             const qsizetype table = head.indexOf("CREATE TABLE \"td_Item\"");
             const qsizetype at = head.indexOf("<= 100)", table);
             EXPECT_GT(table, 0);
             EXPECT_GT(at, table);
             patch(path, at + 3, "0");
             return QSet<RowKey>();
         }},
        // A name that is no UTF-8 is no name any statement can give.
        {"a field's name in the definition of the value table, made a non-ASCII one", Deleted::None, nullptr, 0,
         "\"TaoDa_id\"", char(0xe4), "CREATE TABLE \"td_Item\""},
        // Every cell whole, two of their pointers swapped: every row reads.
        {"two cell pointers of a value leaf swapped", Deleted::None, nullptr, 0, {}, 0, {},
         [](const QString& path, const Snapshot&) {
             const qint64 page = leavesOfTable(path, "td_Item").value(7);
             const QByteArray b = pageOf(path, page);
             patch(path, (page - 1) * kPage + 8 + 2 * 1, b.mid(8 + 2 * 4, 2));
             patch(path, (page - 1) * kPage + 8 + 2 * 4, b.mid(8 + 2 * 1, 2));
             return QSet<RowKey>();
         }},
        // A row that does not fit its table (a document id stored as text) is
        // its own loss, on a leaf of few rows too.
        {"a value's document stored as text on the value leaf of fewest rows", Deleted::None, nullptr, 0, {}, 0, {},
         [](const QString& path, const Snapshot& rows) {
             const auto byLeaf = rowsByLeaf(path, rows);
             qint64 fewest = 0;
             for (const qint64 page : leavesOfTable(path, "td_Item"))
                 if (byLeaf.value(page).size() >= 2 &&
                     (fewest == 0 || byLeaf.value(page).size() < byLeaf.value(fewest).size()))
                     fewest = page;
             EXPECT_LT(byLeaf.value(fewest).size(), 8);
             for (int i = 0; i < byLeaf.value(fewest).size(); ++i) {
                 const test::RawCell c = cellOn(path, fewest, i);
                 if (c.types.size() < 2 || c.types[1] < 1 || c.types[1] > 2) continue;
                 patch(path, c.fileOffset(c.typeAt[1]), test::Varint_Bytes(quint64(c.types[1] == 1 ? 15 : 17)));
                 return QSet<RowKey>{byLeaf.value(fewest).value(i)};
             }
             ADD_FAILURE() << "no value of a document id of one or two bytes";
             return QSet<RowKey>();
         }},
        // Two rows under one id: the one whose place tells another id takes
        // it, and its document keeps its values.
        {"a document's id changed to one another leaf holds", Deleted::None, nullptr, 0, {}, 0, {},
         [](const QString& path, const Snapshot& rows) {
             const QList<qint64> leaves = leavesOfTable(path, "TaoDa");
             const auto byLeaf = rowsByLeaf(path, rows);
             const test::RawCell c = cellOn(path, leaves.value(5), 3);
             for (const auto& row : byLeaf.value(leaves.value(2)))
                 if (test::Varint_Bytes(quint64(row.second)).size() == c.rowidBytes) {
                     patch(path, c.fileOffset(c.rowidAt), test::Varint_Bytes(quint64(row.second)));
                     return QSet<RowKey>();
                 }
             ADD_FAILURE() << "no id of as many bytes";
             return QSet<RowKey>();
         }},
        // The record is whole by its own header: its chain holds it.
        {"a long value's payload declared longer than its chain", Deleted::None, nullptr, 0, {}, 0, {},
         [&](const QString& path, const Snapshot& rows) {
             const auto chains = longNotes(path, rows);
             const auto byLeaf = rowsByLeaf(path, rows);
             for (auto leaf = byLeaf.begin(); leaf != byLeaf.end(); ++leaf)
                 for (int i = 0; i < leaf->size(); ++i) {
                     if (leaf->value(i).first != QLatin1String("td_Item") || !chains.contains(leaf->value(i).second))
                         continue;
                     const test::RawCell c = cellOn(path, leaf.key(), i);
                     for (int pages = 3; pages >= 1; --pages) {
                         const QByteArray longer = test::Varint_Bytes(quint64(c.size + pages * (kPage - 4)));
                         if (longer.size() != c.sizeBytes) continue;
                         patch(path, c.fileOffset(c.at), longer);
                         return QSet<RowKey>();
                     }
                 }
             ADD_FAILURE() << "no long value whose size keeps its bytes";
             return QSet<RowKey>();
         }},
        // A cell that points off its page: the other rows of the page are
        // read all the same.
        {"a cell of three value leaves pointing off the page", Deleted::None, nullptr, 0, {}, 0, {},
         [](const QString& path, const Snapshot& rows) {
             const QList<qint64> leaves = leavesOfTable(path, "td_Item");
             const auto byLeaf = rowsByLeaf(path, rows);
             QSet<RowKey> lost;
             for (qsizetype i : {leaves.size() / 4, leaves.size() / 2, leaves.size() - 2}) {
                 const qint64 page = leaves[i];
                 patch(path, (page - 1) * kPage + 8 + 2 * 2, QByteArray("\xff\xf0", 2));
                 lost.insert(byLeaf.value(page).value(2));
             }
             return lost;
         }},
    };
    // One case: an assertion that fails ends that case only.
    const auto check = [&](const Case& c) {
        const QString path = folder.file(QStringLiteral("坏.ftd"));
        QFile::remove(path);
        for (const QString& old : QDir(folder.path()).entryList({QStringLiteral("坏.ftd.*")}, QDir::Files))
            QFile::remove(folder.file(old));
        ASSERT_TRUE(QFile::copy(pristine, path));
        if (c.deleted != Deleted::None) deleteDocuments(path, c.deleted == Deleted::ByOlderVersion);
        const Snapshot before = snapshotOf(path);
        ASSERT_EQ(before.value("TaoDa").size(), c.deleted == Deleted::None ? kDocuments : kDocuments - 122);

        // The rows the damage takes: those of the leaves overwritten.
        const auto byLeaf = rowsByLeaf(path, before);
        ASSERT_FALSE(byLeaf.isEmpty());
        QList<qint64> damaged;
        QSet<RowKey> taken;
        if (c.damage) {
            taken = c.damage(path, before);
        } else if (c.pages) {
            damaged = c.pages(path);
            overwrite(path, damaged, c.fill);
        } else {
            damageDefinition(path, c.renamed, c.byte, c.in);
        }
        const RepairOutcome out = Repair_Template(path, App().BlankTemplateFile);
        ASSERT_EQ(out.kind, RepairOutcome::Rebuilt) << out.error.description.toStdString();
        EXPECT_TRUE(Integrity_Problems(path).isEmpty());
        const Snapshot after = snapshotOf(path);

        // Row by row: every row of the repaired file is the row it was, with
        // each value in its own column; rows of deleted documents were none
        // before the damage and are none after the repair.
        qint64 lost = 0;
        QSet<std::pair<QString, qint64>> gone;
        for (auto table = before.begin(); table != before.end(); ++table) {
            SCOPED_TRACE(table.key().toStdString());
            const auto& now = after.value(table.key());
            for (auto row = now.begin(); row != now.end(); ++row) {
                ASSERT_TRUE(table->contains(row.key())) << "a row that was not there: " << row.key();
                ASSERT_EQ(row.value().toStdString(), table->value(row.key()).toStdString())
                    << "row " << row.key();
            }
            for (auto row = table->begin(); row != table->end(); ++row)
                if (!now.contains(row.key())) {
                    ++lost;
                    gone.insert({table.key(), row.key()});
                }
        }
        // No row of a page that is still whole is left out.
        QSet<std::pair<QString, qint64>> onDamagedLeaves = taken;
        for (qint64 page : damaged)
            for (const auto& row : byLeaf.value(page))
                onDamagedLeaves.insert(row);
        QStringList leftOut;
        for (const auto& row : std::as_const(gone))
            if (!onDamagedLeaves.contains(row)) leftOut << row.first + u' ' + QString::number(row.second);
        EXPECT_TRUE(leftOut.isEmpty()) << leftOut.size() << " rows of whole pages left out, "
                                       << leftOut.mid(0, 5).join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(gone.size(), onDamagedLeaves.size());
        // The count: never below the rows lost, at most a quarter above.
        EXPECT_GE(out.lost, lost);
        EXPECT_LE(out.lost, lost + lost / 4) << "lost " << lost;
        // Every value belongs to a document, or to one the damage took;
        // none of a deleted document came back to be put aside.
        for (const Values& row : after.value("td_Item")) {
            const qint64 document = row.split('|').value(1).trimmed().split(' ').value(1).toLongLong();
            EXPECT_TRUE(after.value("TaoDa").contains(document) || gone.contains({"TaoDa", document}))
                << "a value of document " << document;
        }
        EXPECT_EQ(out.orphans, 0);
        auto db = Database::open(path, true);
        // New documents and values take numbers none had before.
        for (const char* table : {"TaoDa", "td_Item"}) {
            const QList<qint64> ids = before.value(table).keys();
            EXPECT_GE(db->scalar("select seq from sqlite_sequence where name = ?", {QString::fromUtf8(table)})
                          .toLong(),
                      *std::max_element(ids.begin(), ids.end()))
                << table;
        }
    };
    for (const Case& c : cases) {
        if ((&c - cases.data()) % kSlices != GetParam()) continue;
        SCOPED_TRACE(c.what);
        check(c);
    }
}

INSTANTIATE_TEST_SUITE_P(Slices, TemplateRepairDamaged, ::testing::Range(0, kSlices));

TEST_F(TemplateRepair, ValuesOfDocumentsThatDoNotExistAreLeftOutAndCountedApart) {
    // Documents deleted by an older version left their values on the freed
    // pages. With the free list, the value table's root and its index lost,
    // nothing tells those pages from the table's own but the documents: a
    // value of a document that does not exist is no live row.
    const QString path = folder.newTemplate(QStringLiteral("孤.ftd"));
    fillTemplate(path);
    fillDocuments(path);
    if (leavesOfTable(path, "td_Item").isEmpty()) GTEST_SKIP() << "this SQLite has no page statistics";
    deleteDocuments(path, true);
    const Snapshot before = snapshotOf(path);
    const qint64 trunk = headerNumber(path, 32);
    ASSERT_GT(trunk, 1) << "no free list";
    overwrite(path, {trunk, rootOf(path, "td_Item"), rootOf(path, "td_Item_idx1")});

    const RepairOutcome out = Repair_Template(path, App().BlankTemplateFile);
    ASSERT_EQ(out.kind, RepairOutcome::Rebuilt) << out.error.description.toStdString();
    const Snapshot after = snapshotOf(path);
    // Every row is the one it was, and no row of a whole page is lost.
    for (auto table = before.begin(); table != before.end(); ++table) {
        SCOPED_TRACE(table.key().toStdString());
        const auto& now = after.value(table.key());
        EXPECT_EQ(now.size(), table->size());
        for (auto row = now.begin(); row != now.end(); ++row)
            ASSERT_EQ(row.value().toStdString(), table->value(row.key()).toStdString()) << "row " << row.key();
    }
    // The values of the deleted documents found on the freed pages were put
    // aside and said so; they are no loss.
    EXPECT_GT(out.orphans, 0);
    EXPECT_LE(out.orphans, 122 * kItems);
    EXPECT_EQ(out.copied, std::accumulate(after.begin(), after.end(), qint64(0),
                                          [](qint64 n, const auto& rows) { return n + rows.size(); }));
}

TEST_F(TemplateRepair, AValueNoProgramWritesIsNoIntactRow) {
    // Bytes of a damaged page read as a value: the file is sound to SQLite,
    // the row is none the program wrote. It counts as lost, exactly.
    struct Case {
        const char* what;
        const char* sql;
    };
    const QList<Case> cases = {
        {"an order below zero", "UPDATE td_Item SET Auto_ID = -77 WHERE id = 50"},
        {"a type no item has", "UPDATE td_Item SET DataType = 'Qx' WHERE id = 50"},
        {"a text with NUL bytes", "UPDATE td_Item SET Content = 'ab' || char(0, 0) WHERE id = 50"},
        {"a text that is no UTF-8", "UPDATE td_Item SET Content = CAST(x'e4e4' AS TEXT) WHERE id = 50"},
        {"an item's type", "UPDATE Item SET DataType = char(0, 0, 0) WHERE id = 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = filledTemplate(QStringLiteral("值%1.ftd").arg(&c - cases.data()));
        const Snapshot before = snapshotOf(path);
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
                      SQLITE_OK);
            test::Exec_Raw(db, c.sql);
            sqlite3_close(db);
        }
        ASSERT_TRUE(Integrity_Problems(path).isEmpty());
        const RepairOutcome out = Repair_Template(path, App().BlankTemplateFile);
        ASSERT_EQ(out.kind, RepairOutcome::Rebuilt) << out.error.description.toStdString();
        EXPECT_EQ(out.lost, 1);
        EXPECT_FALSE(out.lostAtMost);
        const Snapshot after = snapshotOf(path);
        qint64 gone = 0;
        for (auto table = before.begin(); table != before.end(); ++table)
            for (auto row = table->begin(); row != table->end(); ++row) {
                if (!after.value(table.key()).contains(row.key()))
                    ++gone;
                else
                    EXPECT_EQ(after.value(table.key()).value(row.key()), row.value()) << row.key();
            }
        EXPECT_EQ(gone, 1);
    }
}

TEST_F(TemplateRepair, RowsTheRebuiltTableRefusesAreKeptWithTheNearestValueAlsoFromThePages) {
    // Values the reference's fields do not take (written by a version whose
    // fields were longer): the rows stay, their texts cut to the field's size,
    // whether the rows are read through SQLite or from the pages.
    for (const bool schemaLost : {false, true}) {
        SCOPED_TRACE(schemaLost ? "first page lost" : "a middle page lost");
        const QString path = folder.newTemplate(QStringLiteral("长%1.ftd").arg(schemaLost));
        {
            const test::TemplateFixture t(path);
            test::TemplateFixture::Batch batch(t);
            for (int n = 1; n <= 600; ++n)
                t.execute("insert into Item_Field (ItemName, FieldName) values (?, ?)",
                          {QStringLiteral("项%1").arg(n), QStringLiteral("字段")});
        }
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(
                sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
                SQLITE_OK);
            test::Exec_Raw(db, "PRAGMA ignore_check_constraints = ON");
            test::Exec_Raw(db, QStringLiteral("UPDATE Item_Field SET ItemName = '%1' || id WHERE id % 50 = 0")
                            .arg(QString(120, u'名')));
            sqlite3_close(db);
        }
        const QList<qint64> leaves = leavesOfTable(path, "Item_Field");
        ASSERT_GT(leaves.size(), 3);
        overwrite(path, schemaLost ? QList<qint64>{1} : QList<qint64>{leaves[1]});
        const RepairOutcome out = Repair_Template(path, App().BlankTemplateFile);
        ASSERT_EQ(out.kind, RepairOutcome::Rebuilt) << out.error.description.toStdString();
        auto db = Database::open(path, true);
        qint64 rowsNow = 0;
        for (const QString& table : db->tableNames())
            if (!table.startsWith(QLatin1String("MSys"))) rowsNow += rows(path, table);
        EXPECT_EQ(out.copied, rowsNow);
        EXPECT_EQ(
            db->scalar("select count(*) from Item_Field where ItemName = ?", {QString(100, u'名')}).toLong(),
            schemaLost ? 12 : db->scalar("select count(*) from Item_Field where id % 50 = 0").toLong());
        if (schemaLost) EXPECT_EQ(out.lost, 0);
    }
}

// ---------------------------------------------------------------- what lies beside the file

namespace {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

quint32 bigEndian(const QByteArray& bytes, qsizetype at) {
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | quint8(bytes[at + i]);
    return v;
}

const QStringList kSidecars{QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};

// A template with what lay beside it when its writer stopped: the files of
// one moment, laid down again once the writer is gone.
struct Moment {
    QMap<QString, QByteArray> files; // by suffix: "" the template itself

    static Moment of(const QString& path) {
        Moment m;
        for (const QString& suffix : QStringList{QString()} + kSidecars)
            if (QFileInfo::exists(path + suffix)) m.files.insert(suffix, bytesOf(path + suffix));
        return m;
    }
    void lay(const QString& path) const {
        for (const QString& suffix : QStringList{QString()} + kSidecars)
            QFile::remove(path + suffix);
        for (auto it = files.begin(); it != files.end(); ++it)
            writeBytes(path + it.key(), it.value());
    }
    // The pages whose images the journal or the log holds: rolled back onto
    // the file, or copied into it, whatever the file held there.
    QSet<qint64> pagesBeside() const {
        QSet<qint64> pages;
        if (const QByteArray log = files.value("-wal"); log.size() >= 32) {
            const qint64 frame = 24 + bigEndian(log, 8);
            for (qint64 at = 32; at + frame <= log.size(); at += frame)
                pages << bigEndian(log, at);
        }
        // Each part of a journal: a header of a sector, then records of a
        // page number, the page and a check sum.
        const QByteArray journal = files.value("-journal");
        const QByteArray magic("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
        for (qint64 at = 0; at + 28 <= journal.size() && journal.mid(at, 8) == magic;) {
            const qint64 sector = bigEndian(journal, at + 20);
            const qint64 record = 8 + bigEndian(journal, at + 24);
            if (sector <= 0 || record <= 8) break;
            for (at += sector; at + record <= journal.size() && journal.mid(at, 8) != magic; at += record)
                pages << bigEndian(journal, at);
            at = (at + sector - 1) / sector * sector;
        }
        return pages;
    }
};

// The transaction of a writer that stops: sixty new documents with their
// values, thirty deleted with theirs, 240 values changed, all at the end of
// the tables.
const QStringList kWrites = {
    "INSERT INTO TaoDa (\"名称\", \"日期\", CreateMan, isChange, \"打印数量\") "
    "SELECT '新 ' || id, '2024-03-02 10:00:00', 'SYSTEM', 0, 0 FROM TaoDa WHERE id <= 60",
    "INSERT INTO td_Item (TaoDa_id, TheName, Content, isPublic, Auto_ID, DataType) "
    "SELECT d.id, v.TheName, '新值 ' || d.id || ' ' || v.TheName, 0, v.Auto_ID, v.DataType "
    "FROM TaoDa d JOIN td_Item v ON v.TaoDa_id = 1 WHERE d.id > 1200",
    "DELETE FROM td_Item WHERE TaoDa_id BETWEEN 1101 AND 1130",
    "DELETE FROM TaoDa WHERE id BETWEEN 1101 AND 1130",
    "UPDATE td_Item SET Content = '改 ' || id WHERE TaoDa_id BETWEEN 1001 AND 1012",
};

// The files beside the template, hidden ones too.
QStringList filesBeside(const QString& path) {
    return QDir(QFileInfo(path).absolutePath())
        .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The files a writer of kWrites leaves when it stops: with `log`, its
// transaction committed to a log; else half-written, its journal hot (a
// small cache sends pages of the unfinished transaction to the file before
// its end).
Moment stoppedWriter(const QString& path, bool log) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    test::Exec_Raw(db, log ? "PRAGMA journal_mode = WAL" : "PRAGMA cache_size = 8");
    if (log) test::Exec_Raw(db, "PRAGMA wal_autocheckpoint = 0");
    test::Exec_Raw(db, "BEGIN");
    for (const QString& sql : kWrites)
        test::Exec_Raw(db, sql);
    if (log) test::Exec_Raw(db, "COMMIT");
    const Moment left = Moment::of(path);
    sqlite3_close(db);
    return left;
}

// `count` leaves of the first half of the value table, away from the pages
// `beside` names, and their rows.
std::pair<QList<qint64>, QSet<RowKey>> valueLeavesAwayFrom(const QString& path, const Snapshot& rows,
                                                            const QSet<qint64>& beside, int count) {
    QList<qint64> damaged;
    const QList<qint64> leaves = leavesOfTable(path, "td_Item");
    for (qsizetype i = leaves.size() / 8; damaged.size() < count && i < leaves.size() / 2; i += 7)
        if (!beside.contains(leaves[i])) damaged << leaves[i];
    QSet<RowKey> gone;
    const auto byLeaf = rowsByLeaf(path, rows);
    for (qint64 page : damaged)
        for (const auto& row : byLeaf.value(page))
            gone.insert(row);
    return {damaged, gone};
}

// Row by row: every row of `after` is the row it was in `before`, and the
// rows missing are `gone`, those of the damaged pages.
void expectRows(const Snapshot& before, const Snapshot& after, const QSet<RowKey>& gone) {
    QSet<RowKey> missing;
    for (auto table = before.begin(); table != before.end(); ++table) {
        SCOPED_TRACE(table.key().toStdString());
        const auto& now = after.value(table.key());
        for (auto row = now.begin(); row != now.end(); ++row) {
            ASSERT_TRUE(table->contains(row.key())) << "a row that was not there: " << row.key();
            ASSERT_EQ(row.value().toStdString(), table->value(row.key()).toStdString())
                << "row " << row.key();
        }
        for (auto row = table->begin(); row != table->end(); ++row)
            if (!now.contains(row.key())) missing.insert({table.key(), row.key()});
    }
    EXPECT_EQ(missing.size(), gone.size());
    EXPECT_TRUE(missing == gone) << (missing - gone).size() << " rows of whole pages left out";
}

} // namespace

TEST_F(TemplateRepair, AJournalIsRolledBackAndALogTakenInBeforeAPageIsRead) {
    const QString base = folder.newTemplate(QStringLiteral("基.ftd"));
    fillTemplate(base);
    fillDocuments(base);
    if (leavesOfTable(base, "td_Item").isEmpty()) GTEST_SKIP() << "this SQLite has no page statistics";
    const Snapshot original = snapshotOf(base);
    struct Case {
        const char* what;
        bool log;    // a log with the transaction committed; else a hot journal of it half-written
        int damaged; // value leaves overwritten with zeros, of those neither touches
    };
    for (const Case& c :
         {Case{"a hot journal", false, 0}, Case{"a hot journal and three zeroed leaves", false, 3},
          Case{"a committed log", true, 0}, Case{"a committed log and three zeroed leaves", true, 3}}) {
        SCOPED_TRACE(c.what);
        const QString path = folder.file(QStringLiteral("写.ftd"));
        for (const QString& old : QDir(folder.path()).entryList({QStringLiteral("写.ftd*")}, QDir::Files))
            QFile::remove(folder.file(old));
        ASSERT_TRUE(QFile::copy(base, path));
        const Moment left = stoppedWriter(path, c.log);
        ASSERT_TRUE(left.files.contains(c.log ? "-wal" : "-journal"));
        // What the template holds once SQLite has done what it does on open.
        const QString settled = folder.file(QStringLiteral("写.settled"));
        left.lay(settled);
        test::Exec_On_File(settled, {"SELECT count(*) FROM sqlite_master", "PRAGMA journal_mode = DELETE"});
        const Snapshot before = snapshotOf(settled);
        if (c.log) {
            EXPECT_EQ(before.value("TaoDa").size(), kDocuments + 60 - 30);
        } else {
            EXPECT_EQ(before, original);
            // Read alone, the file holds half of the transaction.
            writeBytes(settled, left.files.value(QString()));
            EXPECT_NE(snapshotOf(settled).value("td_Item"), original.value("td_Item"));
            left.lay(settled);
            test::Exec_On_File(settled, {"SELECT count(*) FROM sqlite_master"});
        }

        // Leaves of the first half of the value table, away from what the
        // journal or the log holds.
        const QSet<qint64> beside = left.pagesBeside();
        ASSERT_FALSE(beside.isEmpty());
        const auto [damaged, gone] = valueLeavesAwayFrom(settled, before, beside, c.damaged);
        ASSERT_EQ(damaged.size(), c.damaged);
        left.lay(path);
        overwrite(path, damaged, 0);

        const RepairOutcome out = Repair_Template(path, App().BlankTemplateFile);
        ASSERT_NE(out.kind, RepairOutcome::Failed) << out.error.description.toStdString();
        EXPECT_EQ(out.kind, c.damaged == 0 ? RepairOutcome::Sound : RepairOutcome::Rebuilt);
        expectRows(before, snapshotOf(path), gone);
        EXPECT_GE(out.lost, qint64(gone.size()));
        EXPECT_LE(out.lost, qint64(gone.size() + gone.size() / 4));
        // Nothing stays beside the template or its kept original: SQLite took
        // in the journal or the log before the repair read a page.
        QStringList expected{QStringLiteral("写.ftd"), QStringLiteral("写.settled")};
        if (c.damaged > 0) expected << QStringLiteral("写.ftd.damaged");
        expected.sort();
        QStringList now = filesBeside(path).filter(QStringLiteral("写"));
        now.sort();
        EXPECT_EQ(now.join(u'|').toStdString(), expected.join(u'|').toStdString());
        EXPECT_TRUE(Integrity_Problems(path).isEmpty());
        EXPECT_EQ(bytesOf(path).at(18), 1) << "left in the log's mode";
        auto db = Database::open(path, true);
        for (const char* table : {"TaoDa", "td_Item"})
            EXPECT_GE(db->scalar("select seq from sqlite_sequence where name = ?", {QString::fromUtf8(table)})
                          .toLong(),
                      db->scalar(QStringLiteral("select max(id) from %1").arg(table)).toLong());
        db.reset();
        if (c.damaged > 0) continue;
        // The compaction takes them in first too.
        left.lay(path);
        const CompactOutcome compacted = Compact_Template(path);
        ASSERT_TRUE(compacted.ok) << compacted.error.description.toStdString();
        expectRows(before, snapshotOf(path), {});
        for (const QString& suffix : kSidecars)
            EXPECT_FALSE(QFileInfo::exists(path + suffix)) << suffix.toStdString();
    }
}

// A journal that SQLite's rollback cannot take whole: a part's record count
// raised past its records (SQLite then reads the next part's header as a
// record and stops, the later parts' pages keep what the unfinished
// transaction wrote), or the journal cut inside a record of its first part
// (the later records are gone). Every record the journal holds whole is
// rolled back; what it lost is damage.
TEST_F(TemplateRepair, AJournalSQLiteCannotRollBackWholeIsRolledBackAsFarAsItsRecordsHold) {
    const QString base = folder.newTemplate(QStringLiteral("基.ftd"));
    fillTemplate(base);
    fillDocuments(base);
    if (leavesOfTable(base, "td_Item").isEmpty()) GTEST_SKIP() << "this SQLite has no page statistics";
    const Snapshot original = snapshotOf(base);
    const QByteArray magic("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
    enum class Journal { CountRaised, CutInARecord };
    struct Case {
        const char* what;
        Journal journal;
        int damaged; // value leaves overwritten with zeros, of those the journal does not hold
    };
    for (const Case& c : {Case{"the first part's count raised", Journal::CountRaised, 0},
                          Case{"the first part's count raised, and three zeroed leaves", Journal::CountRaised, 3},
                          Case{"the journal cut inside a record of its first part", Journal::CutInARecord, 0},
                          Case{"the journal cut inside a record, and three zeroed leaves", Journal::CutInARecord,
                               3}}) {
        SCOPED_TRACE(c.what);
        const QString path = folder.file(QStringLiteral("写.ftd"));
        for (const QString& old : QDir(folder.path()).entryList({QStringLiteral("写.ftd*")}, QDir::Files))
            QFile::remove(folder.file(old));
        ASSERT_TRUE(QFile::copy(base, path));
        Moment left = stoppedWriter(path, false);
        QByteArray& journal = left.files["-journal"];
        ASSERT_GE(journal.size(), 28);
        const qint64 sector = bigEndian(journal, 20);
        const qint64 record = 8 + bigEndian(journal, 24);
        const qint64 first = bigEndian(journal, 8);
        // The transaction's pages went to the file in several rounds, each
        // after a part of the journal.
        ASSERT_GT(first, 1);
        ASSERT_EQ(journal.mid((sector + first * record + sector - 1) / sector * sector, 8), magic);
        const QSet<qint64> beside = left.pagesBeside();
        if (c.journal == Journal::CountRaised) {
            journal.replace(8, 4, QByteArray("\x00\x00\x10\x00", 4));
        } else {
            journal.truncate(sector + record + record / 2);
        }

        const auto [damaged, gone] = valueLeavesAwayFrom(base, original, beside, c.damaged);
        ASSERT_EQ(damaged.size(), c.damaged);
        left.lay(path);
        overwrite(path, damaged, 0);

        const RepairOutcome out = Repair_Template(path, App().BlankTemplateFile);
        ASSERT_EQ(out.kind, RepairOutcome::Rebuilt) << out.error.description.toStdString();
        const Snapshot after = snapshotOf(path);
        if (c.journal == Journal::CountRaised) {
            // Every record is there: the file is as it was before the
            // transaction, the damaged leaves aside.
            expectRows(original, after, gone);
            EXPECT_GE(out.lost, qint64(gone.size()));
            EXPECT_LE(out.lost, qint64(gone.size() + gone.size() / 4));
        } else {
            // Nothing the unfinished transaction wrote comes back as a row.
            for (auto table = after.begin(); table != after.end(); ++table)
                for (auto row = table->begin(); row != table->end(); ++row)
                    ASSERT_TRUE(original.value(table.key()).value(row.key()) == row.value())
                        << table.key().toStdString() << " row " << row.key() << " was not so";
            qint64 missing = 0;
            for (auto table = original.begin(); table != original.end(); ++table)
                for (auto row = table->begin(); row != table->end(); ++row)
                    missing += !after.value(table.key()).contains(row.key());
            // The pages whose records the cut took are not known: the count
            // is at least what is gone, and said as the most it can be
            // where it may be more.
            EXPECT_GE(out.lost, missing);
            if (!out.lostAtMost) {
                EXPECT_LE(out.lost, missing + missing / 4 + 5);
            }
        }
        EXPECT_TRUE(Integrity_Problems(path).isEmpty());
    }
}

// ---------------------------------------------------------------- a file another program holds

namespace {

const char* kHoldKind = "JH_HOLD_KIND";
const char* kHoldFile = "JH_HOLD_FILE";

// A line the other program writes or reads, waited for by what it says
// (bounded by counting, never by how long it took).
QByteArray lineFrom(QProcess& child) {
    for (int i = 0; i < 600 && !child.canReadLine(); ++i)
        if (!child.waitForReadyRead(100) && child.state() == QProcess::NotRunning) break;
    return child.readLine().trimmed();
}

} // namespace

// The other program's side: a connection of its own holding the file in the
// way it is told, until the test tells it to commit. Skipped when the test
// program runs on its own.
TEST(HoldingChild, HoldsUntilToldToCommit) {
    const QString kind = qEnvironmentVariable(kHoldKind);
    if (kind.isEmpty()) GTEST_SKIP() << "runs only as the child of the tests below";
    const QByteArray path = QFile::encodeName(qEnvironmentVariable(kHoldFile));
    QFile out, in;
    ASSERT_TRUE(out.open(stdout, QIODevice::WriteOnly));
    ASSERT_TRUE(in.open(stdin, QIODevice::ReadOnly));
    const auto say = [&](const char* what) {
        out.write(what);
        out.write("\n");
        out.flush();
    };
    const char* insert = "INSERT INTO TaoDa (\"名称\") VALUES ('另一程序的文档')";
    if (kind == QLatin1String("lock bytes")) {
        // What a connection of another program holds while it reads, on a
        // file no SQLite of this program can take.
        const int fd = ::open(path.constData(), O_RDONLY);
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0x40000000 + 2;
        lock.l_len = 510;
        ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
        say("held");
        in.readLine();
        say("committed");
        return;
    }
    sqlite3* db = nullptr;
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    const bool log = kind.startsWith(QLatin1String("log"));
    if (log) test::Exec_Raw(db, "PRAGMA journal_mode = WAL");
    if (kind == QLatin1String("shared") || kind == QLatin1String("log reader")) {
        test::Exec_Raw(db, "BEGIN");
        test::Exec_Raw(db, "SELECT count(*) FROM TaoDa");
    } else if (kind == QLatin1String("pending")) {
        // A writer whose commit waits for a reader: it keeps the pending lock,
        // which lets no new reader in, once the reader is gone.
        ASSERT_EQ(sqlite3_open_v2(path.constData(), &reader, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        test::Exec_Raw(reader, "BEGIN");
        test::Exec_Raw(reader, "SELECT count(*) FROM TaoDa");
        test::Exec_Raw(db, "BEGIN IMMEDIATE");
        test::Exec_Raw(db, insert);
        sqlite3_busy_timeout(db, 0);
        ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) & 0xff, SQLITE_BUSY);
        sqlite3_busy_timeout(db, 10000);
        test::Exec_Raw(reader, "COMMIT");
    } else {
        test::Exec_Raw(db, kind == QLatin1String("exclusive") ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE");
        test::Exec_Raw(db, insert);
    }
    say("held");
    in.readLine();
    if (kind == QLatin1String("shared") || kind == QLatin1String("log reader")) test::Exec_Raw(db, insert);
    test::Exec_Raw(db, "COMMIT");
    sqlite3_close(reader);
    sqlite3_close(db);
    say("committed");
}

TEST_F(TemplateRepair, AFileAnotherProgramHoldsIsNotTouchedAndItsWriteLandsInIt) {
    const int timeout = Set_Busy_Timeout(200);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(timeout); });
    // Damaged: were it not held, the repair would rebuild it and the
    // compaction refuse it as damaged.
    const QString pristine = filledTemplate(QStringLiteral("原.ftd"));
    const QList<qint64> leaves = leavesOfTable(pristine, "td_Item");
    if (leaves.size() < 4) GTEST_SKIP() << "this SQLite has no page statistics";
    overwrite(pristine, {leaves[leaves.size() / 2]});
    struct Case {
        const char* kind;
        bool firstPageLost; // no SQLite takes the file: its locks are set directly
    };
    for (const Case& c :
         {Case{"shared", false}, Case{"reserved", false}, Case{"pending", false}, Case{"exclusive", false},
          Case{"log writer", false}, Case{"log reader", false}, Case{"lock bytes", true}}) {
        SCOPED_TRACE(c.kind);
        const QString path = folder.file(QStringLiteral("占.ftd"));
        for (const QString& old : QDir(folder.path()).entryList({QStringLiteral("占.ftd*")}, QDir::Files))
            QFile::remove(folder.file(old));
        ASSERT_TRUE(QFile::copy(pristine, path));
        if (c.firstPageLost) overwrite(path, {1});

        QProcess other;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kHoldKind, QString::fromUtf8(c.kind));
        env.insert(kHoldFile, path);
        other.setProcessEnvironment(env);
        other.setProcessChannelMode(QProcess::SeparateChannels);
        other.setReadChannel(QProcess::StandardOutput);
        other.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=HoldingChild.*")});
        ASSERT_TRUE(other.waitForStarted());
        const auto end = qScopeGuard([&] {
            other.closeWriteChannel();
            if (!other.waitForFinished(30000)) other.kill();
            other.waitForFinished();
        });
        // The line may come after gtest's own lines.
        QByteArray line;
        for (int i = 0; i < 20 && line != "held"; ++i)
            line = lineFrom(other);
        ASSERT_EQ(line, QByteArray("held"));
        const QStringList files = filesBeside(path);
        const Moment before = Moment::of(path);

        const RepairOutcome repair = Repair_Template(path, App().BlankTemplateFile);
        EXPECT_EQ(repair.kind, RepairOutcome::Failed);
        EXPECT_EQ(repair.error.number, 3260);
        EXPECT_EQ(repair.error.description, File_Busy_Text());
        const CompactOutcome compact = Compact_Template(path);
        EXPECT_FALSE(compact.ok);
        EXPECT_EQ(compact.error.number, 3260);
        EXPECT_EQ(compact.error.description, File_Busy_Text());
        // Nothing renamed, made or written.
        EXPECT_EQ(filesBeside(path).join(u'|').toStdString(), files.join(u'|').toStdString());
        EXPECT_TRUE(Moment::of(path).files == before.files);

        other.write("commit\n");
        ASSERT_EQ(lineFrom(other), QByteArray("committed"));
        if (c.firstPageLost) continue;
        // The other program's write is in the file, and stays there when the
        // file is repaired now.
        const auto written = [&] {
            return Database::open(path)
                ->scalar(QStringLiteral("select count(*) from TaoDa where [名称] = '另一程序的文档'"))
                .toLong();
        };
        EXPECT_EQ(written(), 1);
        const RepairOutcome later = Repair_Template(path, App().BlankTemplateFile);
        ASSERT_EQ(later.kind, RepairOutcome::Rebuilt) << later.error.description.toStdString();
        EXPECT_EQ(written(), 1);
    }
}

// ---------------------------------------------------------------- rows of an older version

TEST_F(TemplateRepair, ValuesOfNoDocumentAndALowCounterOfASoundFileGoWithRepairAndCompaction) {
    // A template written by an older version: the last sixty documents were
    // deleted without their values (which it cleaned up only at the next
    // delete), on pages it left as they were, and its documents' counter is
    // far below the ids given out.
    const QString pristine = folder.newTemplate(QStringLiteral("旧.ftd"));
    {
        const test::TemplateFixture t(pristine);
        test::TemplateFixture::Batch batch(t);
        t.items({{.name = QStringLiteral("备注")},
                 {.name = QStringLiteral("金额"), .type = QStringLiteral("数字")}});
        for (int n = 1; n <= 300; ++n)
            t.document(QStringLiteral("单据%1号").arg(n),
                       {{QStringLiteral("备注"), QStringLiteral("留言%1号，").arg(n) + QString(30, u'记')},
                        {QStringLiteral("金额"), QString::number(n)}});
    }
    test::Exec_On_File(pristine, {"PRAGMA secure_delete = OFF", "DELETE FROM TaoDa WHERE id > 240",
                      "UPDATE sqlite_sequence SET seq = 10 WHERE name = 'TaoDa'"});
    ASSERT_EQ(rows(pristine, "td_Item"), 600);
    // What a text of a deleted document looks like in the file's bytes.
    const auto traces = [](const QString& path) {
        const QByteArray bytes = bytesOf(path);
        QStringList found;
        for (int n = 241; n <= 300; ++n)
            for (const QString& text : {QStringLiteral("留言%1号").arg(n), QStringLiteral("单据%1号").arg(n)})
                if (bytes.contains(text.toUtf8())) found << text;
        return found;
    };
    ASSERT_FALSE(traces(pristine).isEmpty());
    Snapshot live = snapshotOf(pristine);
    live["td_Item"].removeIf([](const auto& row) {
        return row.value().split('|').value(1).trimmed().split(' ').value(1).toLongLong() > 240;
    });
    ASSERT_EQ(live.value("td_Item").size(), 480);

    struct Case {
        const char* what;
        bool compact;
    };
    for (const Case& c : {Case{"repair", false}, Case{"compaction", true}}) {
        SCOPED_TRACE(c.what);
        const QString path = folder.file(QStringLiteral("旧%1.ftd").arg(c.compact));
        ASSERT_TRUE(QFile::copy(pristine, path));
        if (c.compact) {
            const CompactOutcome out = Compact_Template(path);
            ASSERT_TRUE(out.ok) << out.error.description.toStdString();
            // Nothing deleted comes along, the documents' names included.
            EXPECT_EQ(traces(path), QStringList());
        } else {
            const RepairOutcome out = Repair_Template(path, App().BlankTemplateFile);
            ASSERT_EQ(out.kind, RepairOutcome::Tidied) << out.error.description.toStdString();
            EXPECT_EQ(out.orphans, 120);
            EXPECT_TRUE(out.keptAs.isEmpty());
            // The values' texts are overwritten where they were.
            for (const QString& text : traces(path))
                EXPECT_FALSE(text.startsWith(QStringLiteral("留言"))) << text.toStdString();
            // Done once: the next repair finds the file sound and leaves it.
            const QByteArray tidied = bytesOf(path);
            EXPECT_EQ(Repair_Template(path, App().BlankTemplateFile).kind, RepairOutcome::Sound);
            EXPECT_EQ(bytesOf(path), tidied);
        }
        expectRows(live, snapshotOf(path), {});
        EXPECT_EQ(filesBeside(path).filter(QFileInfo(path).completeBaseName()),
                  QStringList{QFileInfo(path).fileName()});
        // The next document takes an id none had: not one of the deleted
        // documents', whose values were there.
        EXPECT_GE(Database::open(path, true)
                      ->scalar("select seq from sqlite_sequence where name = 'TaoDa'")
                      .toLong(),
                  300);
    }
}

TEST_F(TemplateRepair, ACounterBelowTheLargestIdIsRaisedByTheRepairAndTheUpgrade) {
    struct Case {
        const char* what;
        bool upgrade;
    };
    for (const Case& c : {Case{"repair", false}, Case{"upgrade", true}}) {
        SCOPED_TRACE(c.what);
        const QString path = filledTemplate(QStringLiteral("号%1.ftd").arg(c.upgrade));
        test::Exec_On_File(path, {"UPDATE sqlite_sequence SET seq = 10 WHERE name = 'TaoDa'",
                      "DELETE FROM sqlite_sequence WHERE name = 'td_Item'"});
        const Snapshot before = snapshotOf(path);
        if (c.upgrade) {
            GoupData upgrade;
            upgrade.SourceFile = App().BlankTemplateFile;
            upgrade.Destination = path;
            upgrade.Run();
            EXPECT_TRUE(upgrade.OK);
        } else {
            const RepairOutcome out = Repair_Template(path, App().BlankTemplateFile);
            EXPECT_EQ(out.kind, RepairOutcome::Tidied) << out.error.description.toStdString();
            EXPECT_EQ(out.orphans, 0);
        }
        expectRows(before, snapshotOf(path), {});
        auto db = Database::open(path, true);
        for (const char* table : {"TaoDa", "td_Item"})
            EXPECT_EQ(db->scalar("select seq from sqlite_sequence where name = ?", {QString::fromUtf8(table)})
                          .toLong(),
                      db->scalar(QStringLiteral("select max(id) from %1").arg(table)).toLong())
                << table;
    }
}

TEST_F(TemplateRepair, ALogIsTakenInAlsoBesideAFileWhoseFirstPageIsLostAndNothingStaysBesideTheRepair) {
    // A log of changed values beside a file whose first page is lost (the
    // log does not hold it), and a journal whose header is cleared, which
    // nothing reads.
    const QString path = filledTemplate(QStringLiteral("日志.ftd"));
    Moment left;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        for (const char* sql : {"PRAGMA journal_mode = WAL", "PRAGMA wal_autocheckpoint = 0",
                                "UPDATE td_Item SET Content = '改' WHERE id <= 100"})
            test::Exec_Raw(db, sql);
        left = Moment::of(path);
        sqlite3_close(db);
    }
    ASSERT_TRUE(left.files.contains("-wal"));
    ASSERT_FALSE(left.pagesBeside().contains(1));
    left.files.insert("-journal", QByteArray(4096, 0));
    left.lay(path);
    overwrite(path, {1});

    const RepairOutcome out = Repair_Template(path, App().BlankTemplateFile);
    ASSERT_EQ(out.kind, RepairOutcome::Rebuilt) << out.error.description.toStdString();
    // The log is in the kept original; the journal went with it.
    EXPECT_EQ(bytesOf(out.keptAs).left(kPage), QByteArray(kPage, char(0x5a)));
    EXPECT_EQ(bytesOf(out.keptAs + QStringLiteral("-journal")), QByteArray(4096, 0));
    EXPECT_EQ(filesBeside(path).join(u'|').toStdString(),
              QStringList({QFileInfo(path).fileName(), QFileInfo(out.keptAs).fileName(),
                           QFileInfo(out.keptAs).fileName() + QStringLiteral("-journal")})
                  .join(u'|')
                  .toStdString());
    EXPECT_TRUE(Integrity_Problems(path).isEmpty());
    EXPECT_EQ(bytesOf(path).at(18), 1);
    // The log's values are read with the pages.
    auto db = Database::open(path, true);
    EXPECT_EQ(db->scalar("select count(*) from td_Item where id <= 100 and Content = '改'").toLong(),
              db->scalar("select count(*) from td_Item where id <= 100").toLong());
    EXPECT_GT(db->scalar("select count(*) from td_Item where id <= 100").toLong(), 0);
}
