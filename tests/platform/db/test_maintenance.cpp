// Below the maintenance commands: SQLite's check, compaction into a new file
// and the salvage of what a damaged file still holds.

#include "platform/db/Database.h"
#include "platform/db/Maintenance.h"
#include "platform/db/Recordset.h"
#include "platform/db/salvage/Salvage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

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
    // A leaf holds rows itself; an inner page only leads to the leaves below
    // it, which are still read, from the file's pages.
    for (const Case& c : {Case{"leaf", "leaf"}, Case{"inner page", "internal"}}) {
        SCOPED_TRACE(c.what);
        QList<Page> candidates;
        for (const Page& p : pages)
            if (p.type == c.type && p.path != "/") candidates << p;
        ASSERT_FALSE(candidates.isEmpty());
        const Page damaged = candidates[candidates.size() / 2];
        const qint64 expectedLost = c.type == "leaf" ? damaged.cells : 0;
        ASSERT_GT(damaged.cells, 0);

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

namespace {

// A table with `rows` rows of `text` characters each, every third row then
// deleted, so that the row ids have holes; with an index on the text when
// asked for.
void holesTable(const QString& path, const TableDef& def, int rows) {
    auto db = Database::create(path);
    db->createTable(def);
    Transaction tx(*db);
    for (int i = 0; i < rows; ++i)
        db->execute(QStringLiteral("insert into [%1] (Text) values (?)").arg(def.name),
                    {QString(300, QChar(u'a' + i % 26))});
    ASSERT_EQ(sqlite3_exec(
                  db->handle(),
                  QStringLiteral("DELETE FROM \"%1\" WHERE rowid % 3 = 0").arg(def.name).toUtf8().constData(),
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    tx.commit();
}

// The leaf page in the middle of the table's pages.
Page middleLeaf(const QString& file, const char* table) {
    QList<Page> leaves;
    for (const Page& p : pagesOf(file, table))
        if (p.type == "leaf" && p.path != "/") leaves << p;
    return leaves.isEmpty() ? Page{} : leaves[leaves.size() / 2];
}

} // namespace

TEST_F(Maintenance, LostRowsAreCountedFromAnIndexThatSurvived) {
    if (pagesOf(file, "Rows").isEmpty()) GTEST_SKIP() << "this SQLite has no page statistics";
    struct Case {
        const char* what;
        bool index;
    };
    for (const Case& c : {Case{"with an index", true}, Case{"without an index", false}}) {
        SCOPED_TRACE(c.what);
        TableDef def = rowsTable();
        def.name = "Holes";
        if (c.index) def.indexes = {{"Text"}};
        const QString damagedFile = dir.filePath(QStringLiteral("holes-%1.ftd").arg(c.index));
        holesTable(damagedFile, def, 3000);
        const Page damaged = middleLeaf(damagedFile, "Holes");
        ASSERT_GT(damaged.cells, 0);
        overwritePage(damagedFile, damaged.number);

        const QString fresh = dir.filePath(QStringLiteral("holes-fresh-%1.ftd").arg(c.index));
        Database::create(fresh)->createTable(def);
        Salvage salvage(damagedFile, fresh);
        const SalvageCount n = salvage.copyTable("Holes");
        salvage.commit();
        EXPECT_EQ(n.copied, 2000 - damaged.cells);
        if (c.index) {
            // The holes of the damaged range were no rows.
            EXPECT_FALSE(n.lostAtMost);
            EXPECT_EQ(n.lost, damaged.cells);
        } else {
            // Only the ids the damaged range spanned are known: a third more.
            EXPECT_TRUE(n.lostAtMost);
            EXPECT_GE(n.lost, damaged.cells);
            EXPECT_LE(n.lost, damaged.cells * 3 / 2 + 2);
        }
    }
}

TEST_F(Maintenance, ARowWhoseLongValueIsDamagedIsLostAloneAndTheReadingGoesOn) {
    // Values longer than two pages continue on pages of their own; the first
    // of those leads to the next, so damage there is seen.
    TableDef def = rowsTable();
    def.name = "Long";
    def.indexes = {{"id"}};
    const QString damagedFile = dir.filePath("long.ftd");
    constexpr int kLong = 60;
    {
        auto db = Database::create(damagedFile);
        db->createTable(def);
        Transaction tx(*db);
        for (int i = 0; i < kLong; ++i)
            db->execute("insert into Long (Text) values (?)", {QString(12000, QChar(u'a' + i % 26))});
        tx.commit();
    }
    QList<Page> firstOverflows;
    for (const Page& p : pagesOf(damagedFile, "Long"))
        if (p.type == "overflow" && p.path.endsWith("+000000")) firstOverflows << p;
    if (firstOverflows.isEmpty()) GTEST_SKIP() << "this SQLite has no page statistics";
    overwritePage(damagedFile, firstOverflows[firstOverflows.size() / 2].number);

    const QString fresh = dir.filePath("long-fresh.ftd");
    Database::create(fresh)->createTable(def);
    Salvage salvage(damagedFile, fresh);
    const SalvageCount n = salvage.copyTable("Long");
    salvage.commit();
    EXPECT_EQ(n.copied, kLong - 1);
    EXPECT_EQ(n.lost, 1);
    EXPECT_FALSE(n.lostAtMost);
}

TEST_F(Maintenance, SalvageGetsPastDamageAcrossAnyRangeOfRowIds) {
    if (pagesOf(file, "Rows").isEmpty()) GTEST_SKIP() << "this SQLite has no page statistics";
    // Row ids spread over the whole range a table can hold, as garbage ids of
    // a damaged page would make them: the reading must jump, not walk.
    FieldDef n;
    n.name = "N";
    n.type = FieldType::Long;
    FieldDef text;
    text.name = "Text";
    text.type = FieldType::Memo;
    TableDef def;
    def.name = "Spread";
    def.fields = {n, text};
    const QString damagedFile = dir.filePath("spread.ftd");
    constexpr int kSpread = 2000;
    constexpr qint64 kStep = std::numeric_limits<qint64>::max() / (kSpread + 1);
    {
        auto db = Database::create(damagedFile);
        db->createTable(def);
        Transaction tx(*db);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db->handle(), "INSERT INTO Spread (rowid, N, Text) VALUES (?, ?, ?)", -1,
                                     &st, nullptr),
                  SQLITE_OK);
        const QByteArray value(300, 'v');
        for (int i = 1; i <= kSpread; ++i) {
            sqlite3_bind_int64(st, 1, i * kStep);
            sqlite3_bind_int(st, 2, i);
            sqlite3_bind_text(st, 3, value.constData(), int(value.size()), SQLITE_STATIC);
            ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        tx.commit();
    }
    const Page damaged = middleLeaf(damagedFile, "Spread");
    ASSERT_GT(damaged.cells, 0);
    overwritePage(damagedFile, damaged.number);

    const QString fresh = dir.filePath("spread-fresh.ftd");
    Database::create(fresh)->createTable(def);
    {
        Salvage salvage(damagedFile, fresh);
        const SalvageCount c = salvage.copyTable("Spread");
        salvage.commit();
        EXPECT_EQ(c.copied, kSpread - damaged.cells);
        EXPECT_TRUE(c.lostAtMost);
        EXPECT_GE(c.lost, damaged.cells);
        // No more than the file's pages could hold, however many ids the
        // damaged range spanned.
        EXPECT_LT(c.lost, QFileInfo(damagedFile).size());
    }
    auto db = Database::open(fresh, true);
    EXPECT_EQ(db->scalar("select max(N) from Spread").toLong(), kSpread);
    EXPECT_EQ(db->scalar("select count(*) from Spread").toLong(), kSpread - damaged.cells);
}

TEST_F(Maintenance, RowsTheRebuiltTableRefusesAreKeptWithTheNearestValue) {
    // The damaged file's table takes any text; the rebuilt one has a short,
    // required text and a required memo.
    TableDef wide = rowsTable();
    wide.name = "Kept";
    FieldDef note;
    note.name = "Note";
    note.type = FieldType::Memo;
    wide.fields << note;
    TableDef narrow = wide;
    narrow.fields[1].type = FieldType::Text;
    narrow.fields[1].size = 5;
    narrow.fields[1].required = true;
    narrow.fields[2].required = true;

    struct Case {
        Variant text, note;
        QString wantText, wantNote;
    };
    const QList<Case> cases = {
        {"短", "x", "短", "x"},
        {"五个字正好", "y", "五个字正好", "y"},
        {"六个字多一个", "z", "六个字多一", "z"},
        {"abcdefghij", Variant(), "abcde", ""},
        {Variant(), Variant(), "", ""},
    };
    const QString source = dir.filePath("kept.ftd");
    {
        auto db = Database::create(source);
        db->createTable(wide);
        for (const Case& c : cases)
            db->execute("insert into Kept (Text, Note) values (?, ?)", {c.text, c.note});
    }
    const QString fresh = dir.filePath("kept-fresh.ftd");
    Database::create(fresh)->createTable(narrow);
    {
        Salvage salvage(source, fresh);
        const SalvageCount n = salvage.copyTable("Kept");
        salvage.commit();
        EXPECT_EQ(n.copied, cases.size());
        EXPECT_EQ(n.lost, 0);
    }
    auto rs = Database::open(fresh, true)->openRecordset("select Text, Note from Kept order by id");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toText().toStdString());
        ASSERT_FALSE(rs->isEOF());
        EXPECT_EQ(rs->value(0).toText(), c.wantText);
        EXPECT_EQ(rs->value(1).toText(), c.wantNote);
        EXPECT_FALSE(rs->value(1).isNull());
        rs->MoveNext();
    }
    EXPECT_TRUE(rs->isEOF());
}

TEST(InstallFile, PutsTheWholeCopyInPlaceAndNothingElse) {
    struct Case {
        const char* what;
        bool keepOld;
        bool sourceExists;
    };
    for (const Case& c : {Case{"replacing", false, true}, Case{"keeping the old file", true, true},
                          Case{"from a missing source", true, false}}) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder, work;
        const QString target = folder.filePath("a.ftd");
        {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        QFile::setPermissions(target,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        const QString source = work.filePath("built.ftd");
        if (c.sourceExists) {
            QFile f(source);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(3 << 20, 'n')); // more than one chunk of the copy
        }
        const QString keep = c.keepOld ? folder.filePath("a.ftd.damaged") : QString();
        EXPECT_EQ(Install_File(source, target, keep), c.sourceExists);

        QFile t(target);
        ASSERT_TRUE(t.open(QIODevice::ReadOnly));
        const QByteArray now = t.readAll();
        QStringList expected{"a.ftd"};
        if (c.sourceExists) {
            EXPECT_EQ(now, QByteArray(3 << 20, 'n'));
            EXPECT_EQ(QFile::permissions(target), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadGroup | QFileDevice::ReadUser |
                                                      QFileDevice::WriteUser);
            if (c.keepOld) expected << "a.ftd.damaged";
        } else {
            EXPECT_EQ(now, QByteArray("old"));
        }
        if (!keep.isEmpty() && c.sourceExists) {
            QFile k(keep);
            ASSERT_TRUE(k.open(QIODevice::ReadOnly));
            EXPECT_EQ(k.readAll(), QByteArray("old"));
        }
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
                  expected);
    }
}

// A copy left by a process stopped just before its rename goes with the next
// install; one of a process still running, and any other file, stays.
TEST(InstallFile, ClearsOnlyTheCopiesOfProcessesThatAreGone) {
    // A process of this test's, ended and reaped: its number names no one.
    QProcess gone;
    gone.start(QStringLiteral("true"));
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 pid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    ASSERT_NE(::kill(pid_t(pid), 0), 0);

    QTemporaryDir folder, work;
    const QString target = folder.filePath("a.ftd");
    const auto make = [&](const QString& name, const QByteArray& bytes) {
        QFile f(folder.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    make("a.ftd", "old");
    make(QStringLiteral(".a.ftd.~%1.0").arg(pid), "stale");
    make(QStringLiteral(".a.ftd.~%1.0").arg(::getpid()), "ours");
    make(QStringLiteral(".b.ftd.~%1.0").arg(pid), "another file's");
    make(".a.ftd.~x.0", "not a copy's name");
    const QString source = work.filePath("built.ftd");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("new");
    }
    ASSERT_TRUE(Install_File(source, target));
    QStringList expected{QStringLiteral(".a.ftd.~%1.0").arg(::getpid()), QStringLiteral(".a.ftd.~x.0"),
                         QStringLiteral(".b.ftd.~%1.0").arg(pid), QStringLiteral("a.ftd")};
    expected.sort();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), expected);
    EXPECT_EQ(Clear_Stale_Stages(target), 0);
}

TEST(MatchColumns, ADamagedNameTakesTheModelsColumnOfItsPlace) {
    struct Case {
        const char* what;
        QStringList stored, model;
        QList<int> to;
    };
    const QStringList model{"id", "TaoDa_id", "TheName", "Content"};
    const QList<Case> cases = {
        {"the same", model, model, {0, 1, 2, 3}},
        {"another letter case", {"ID", "taoda_id", "THENAME", "content"}, model, {0, 1, 2, 3}},
        {"one name damaged", {"id", "TaoDa_iQ", "TheName", "Content"}, model, {0, 1, 2, 3}},
        {"two names damaged", {"iQ", "TaoDa_id", "TheNQme", "Content"}, model, {0, 1, 2, 3}},
        {"an older structure without the last fields", {"id", "TaoDa_id"}, model, {0, 1}},
        {"a field of its own after the model's",
         {"id", "TaoDa_id", "TheName", "Content", "Note"},
         model,
         {0, 1, 2, 3, -1}},
        // Another order: every name is the model's, each goes by its name.
        {"the model's fields in another order",
         {"id", "Content", "TaoDa_id", "TheName"},
         model,
         {0, 3, 1, 2}},
        // The model's field of that place is there under its own name: the
        // unknown one is a field of its own.
        {"a field of its own in the middle",
         {"id", "Note", "TaoDa_id", "TheName", "Content"},
         model,
         {0, -1, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Match_Columns(c.stored, c.model), c.to);
    }
}

TEST_F(Maintenance, AFieldWhoseNameIsDamagedInTheDefinitionKeepsItsValues) {
    // The definition text of the damaged file names the second field "TexQ";
    // its records hold the values of Text all the same.
    const QString damagedFile = dir.filePath("renamed.ftd");
    QFile::copy(file, damagedFile);
    {
        QFile f(damagedFile);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray head = f.read(4096);
        const qsizetype at = head.indexOf("\"Text\"");
        ASSERT_GT(at, 0);
        head[at + 4] = 'Q';
        f.seek(0);
        f.write(head);
    }
    ASSERT_EQ(Database::open(damagedFile, true)->tableDef("Rows").fields[1].name, QStringLiteral("TexQ"));
    const QString fresh = freshFile();
    {
        Salvage salvage(damagedFile, fresh);
        const SalvageCount n = salvage.copyTable("Rows");
        salvage.commit();
        EXPECT_EQ(n.copied, kRows);
        EXPECT_EQ(n.lost, 0);
    }
    auto db = Database::open(fresh, true);
    EXPECT_EQ(db->scalar("select count(*) from Rows where Text = ?", {QString(900, u'a')}).toLong(),
              (kRows + 25) / 26);
    EXPECT_EQ(db->scalar("select count(*) from Rows where Text is null").toLong(), 0);
}

TEST_F(Maintenance, ThePageReadingTakesAnyBytes) {
    // Pages of the file overwritten in part with bytes of every kind: what
    // the reading gives is no more than the file held, and it neither stops
    // nor reads outside what it was given.
    quint32 seed = 12345;
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const QString damagedFile = dir.filePath(QStringLiteral("noise-%1.ftd").arg(round));
        QFile::copy(file, damagedFile);
        {
            QFile f(damagedFile);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            const qint64 pages = f.size() / 4096;
            for (int hit = 0; hit < 200; ++hit) {
                const qint64 page = 1 + round % 2 + next() % (pages - 1);
                const int at = int(next() % 4096);
                QByteArray noise(int(std::min<quint32>(4096 - at, 1 + next() % 64)), '\0');
                for (char& c : noise)
                    c = char(round < 3 ? next() : (next() % 3 == 0 ? 0xff : 0x00));
                f.seek((page - 1) * 4096 + at);
                f.write(noise);
            }
        }
        // From the pages, and through SQLite where it still reads the file.
        const QString fresh = dir.filePath(QStringLiteral("noise-fresh-%1.ftd").arg(round));
        Database::create(fresh)->createTable(rowsTable());
        try {
            const SalvageCount n = Salvage_Pages(damagedFile, fresh, file);
            EXPECT_LE(n.copied, kRows);
            EXPECT_LE(count(fresh), kRows);
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), 3049);
        }
        const QString rows = dir.filePath(QStringLiteral("noise-rows-%1.ftd").arg(round));
        Database::create(rows)->createTable(rowsTable());
        try {
            Salvage salvage(damagedFile, rows);
            for (const QString& table : salvage.tables())
                EXPECT_LE(salvage.copyTable(table).copied, kRows);
            salvage.commit();
        } catch (const DbError&) {
            // Not even the schema reads.
        }
    }
}

namespace {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAt(const QString& path, qint64 at, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(at);
    f.write(bytes);
}

} // namespace

TEST_F(Maintenance, TheHeaderIsReadAsThePagesShowIt) {
    // Rows short and long (on overflow pages), in a file whose pages keep no
    // bytes reserved at their end and in one whose pages keep 40.
    const auto make = [](const QString& path, int reserve) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE Rows (id INTEGER PRIMARY KEY AUTOINCREMENT, Text LONGTEXT);"
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                               "INSERT INTO Rows (Text) SELECT printf('%.*c', 200 + i * 13 % 6000, 'r') FROM n",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    };
    const QString plainFile = dir.filePath("plain.ftd");
    const QString reservedFile = dir.filePath("reserved.ftd");
    make(plainFile, 0);
    make(reservedFile, 40);
    ASSERT_EQ(quint8(bytesOf(reservedFile)[20]), 40);
    struct Case {
        const char* what;
        const QString* file;
        int at;
        QByteArray bytes;
    };
    const QList<Case> cases = {
        {"page size 1024", &plainFile, 16, QByteArray("\x04\x00", 2)},
        {"page size 8192", &plainFile, 16, QByteArray("\x20\x00", 2)},
        {"page size 65536", &plainFile, 16, QByteArray("\x00\x01", 2)},
        {"page size 512", &plainFile, 16, QByteArray("\x02\x00", 2)},
        {"reserved bytes 32", &plainFile, 20, QByteArray("\x20", 1)},
        {"reserved bytes none where the pages keep 40", &reservedFile, 20, QByteArray("\x00", 1)},
        {"payload fractions", &plainFile, 21, QByteArray("\x10\x10\x10", 3)},
        {"a page count below the file's", &plainFile, 28, QByteArray("\x00\x00\x00\x02", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Header_Contradicts_Pages(*c.file));
        const QString damaged = dir.filePath(QStringLiteral("header-%1.ftd").arg(&c - cases.data()));
        QFile::remove(damaged);
        ASSERT_TRUE(QFile::copy(*c.file, damaged));
        writeAt(damaged, c.at, c.bytes);
        const QByteArray before = bytesOf(damaged);
        EXPECT_TRUE(Header_Contradicts_Pages(damaged));
        EXPECT_EQ(bytesOf(damaged), before); // only read
        // The header as it was, and only it changed.
        EXPECT_TRUE(Header_Contradicts_Pages(damaged, true));
        const QByteArray mended = bytesOf(damaged);
        EXPECT_EQ(mended.left(100), bytesOf(*c.file).left(100));
        EXPECT_EQ(mended.mid(100), before.mid(100));
        EXPECT_FALSE(Header_Contradicts_Pages(damaged));
        EXPECT_TRUE(Integrity_Problems(damaged).isEmpty());
        // The rows as they were, from the pages of the damaged file.
        writeAt(damaged, c.at, c.bytes);
        const QString fresh = dir.filePath(QStringLiteral("header-fresh-%1.ftd").arg(&c - cases.data()));
        QFile::remove(fresh);
        Database::create(fresh)->createTable(rowsTable());
        const SalvageCount n = Salvage_Pages(damaged, fresh, *c.file);
        EXPECT_EQ(n.copied, 600);
        EXPECT_EQ(count(fresh), 600);
    }
}

// A file cut inside its last page: SQLite reads the bytes the cut took as
// zeros and may find nothing wrong, but the file is damaged; its last page
// counts as SQLite counts it, and what that page still holds is read as
// from the same file with zeros in place of the cut bytes.
TEST_F(Maintenance, AFileCutInsideItsLastPageIsReadUpToItsEnd) {
    const QString whole = dir.filePath("whole-pages.ftd");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(whole).constData(), &db), SQLITE_OK);
        // Rows written in order: the last page is the table's last leaf.
        ASSERT_EQ(sqlite3_exec(db,
                               "PRAGMA page_size = 4096;"
                               "CREATE TABLE Rows (id INTEGER PRIMARY KEY AUTOINCREMENT, Text LONGTEXT);"
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                               "INSERT INTO Rows (Text) SELECT printf('行%d %.*c', i, 20 + i % 9, 'r') FROM n",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const QList<Page> pages = pagesOf(whole, "Rows");
    const qint64 size = QFileInfo(whole).size();
    const auto last = std::find_if(pages.begin(), pages.end(),
                                   [&](const Page& p) { return p.type == "leaf" && p.number == size / 4096; });
    ASSERT_NE(last, pages.end()) << "the last page is a leaf of the table";
    for (const qint64 cut : {1000, 1800}) {
        SCOPED_TRACE(cut);
        const QString cutFile = dir.filePath(QStringLiteral("cut-%1.ftd").arg(cut));
        const QString zeroed = dir.filePath(QStringLiteral("zeroed-%1.ftd").arg(cut));
        QFile::remove(cutFile);
        QFile::remove(zeroed);
        ASSERT_TRUE(QFile::copy(whole, cutFile));
        ASSERT_TRUE(QFile::copy(whole, zeroed));
        ASSERT_TRUE(QFile(cutFile).resize(size - cut));
        writeAt(zeroed, size - cut, QByteArray(int(cut), '\0'));
        EXPECT_FALSE(Header_Contradicts_Pages(zeroed));
        EXPECT_TRUE(Header_Contradicts_Pages(cutFile));
        // Mended, the header keeps the page count SQLite reads.
        EXPECT_TRUE(Header_Contradicts_Pages(cutFile, true));
        EXPECT_EQ(bytesOf(cutFile).left(100), bytesOf(whole).left(100));
        qint64 copied[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            const QString fresh = dir.filePath(QStringLiteral("cut-fresh-%1-%2.ftd").arg(cut).arg(i));
            QFile::remove(fresh);
            Database::create(fresh)->createTable(rowsTable());
            copied[i] = Salvage_Pages(i == 0 ? cutFile : zeroed, fresh, whole).copied;
        }
        // Some of the last leaf's rows are read, not all.
        EXPECT_EQ(copied[0], copied[1]);
        EXPECT_GT(copied[0], 1000 - last->cells);
        EXPECT_LT(copied[0], 1000);
    }
}

TEST_F(Maintenance, DefinitionsThatDifferFromTheModelsAreSeen) {
    FieldDef name;
    name.name = "Name";
    name.type = FieldType::Text;
    name.size = 50;
    name.defaultValue = "\"无\"";
    TableDef def = rowsTable();
    def.name = "Named";
    def.fields << name;
    def.indexes = {{"Name"}};
    const QString model = dir.filePath("model.ftd");
    Database::create(model)->createTable(def);

    struct Case {
        const char* what;
        std::function<void(const QString&)> change;
        QStringList differing;
    };
    // A byte of the stored text, the first one after `after`.
    const auto patch = [](QByteArray after, QByteArray from, QByteArray to) {
        return [=](const QString& path) {
            const QByteArray head = bytesOf(path).left(4096);
            const qsizetype at = head.indexOf(from, head.indexOf(after));
            ASSERT_GT(at, 0) << from.constData();
            writeAt(path, at, to);
        };
    };
    FieldDef own;
    own.name = "Note";
    own.type = FieldType::Text;
    own.size = 20;
    const QList<Case> cases = {
        {"the model's", [](const QString&) {}, {}},
        // What the program adds: a field of its own, a table of its own.
        {"a field and a table of its own",
         [&](const QString& path) {
             auto db = Database::open(path);
             db->addField("Named", own);
             db->createTable(rowsTable());
         },
         {}},
        {"the size check of a field", patch("CREATE TABLE", "<= 50", "<= 00"), {"Named"}},
        {"a field's default", patch("CREATE TABLE", "'\xe6\x97\xa0'", "'\xe6\x97\xa1'"), {"Named"}},
        {"the type of a field", patch("CREATE TABLE", "LONGTEXT", "LONGTEXQ"), {"Named"}},
        {"the index's field", patch("CREATE INDEX", "(\"Name\")", "(\"Text\")"), {"Named_idx1"}},
        {"the size check of a field of its own",
         [&](const QString& path) {
             Database::open(path)->addField("Named", own);
             // The added field's check is the last one of the text.
             QByteArray head = bytesOf(path).left(4096);
             const qsizetype at = head.indexOf("<= 20");
             ASSERT_GT(at, 0);
             writeAt(path, at + 3, "3");
         },
         {"Named"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("def-%1.ftd").arg(&c - cases.data()));
        ASSERT_TRUE(QFile::copy(model, path));
        c.change(path);
        EXPECT_EQ(Differing_Definitions(path, model), c.differing);
    }
    // A table the structure upgrade made: its counter a plain long integer.
    const QString upgraded = dir.filePath("def-upgraded.ftd");
    TableDef plain = def;
    plain.fields[0].autoIncrement = false;
    plain.indexes.clear();
    Database::create(upgraded)->createTable(plain);
    EXPECT_EQ(Differing_Definitions(upgraded, model), QStringList());
}

TEST_F(Maintenance, TextsThatNoProgramWritesAreSeen) {
    EXPECT_FALSE(Holds_Damaged_Texts(file));
    struct Case {
        const char* what;
        const char* sql;
    };
    const QList<Case> cases = {
        {"a NUL byte", "UPDATE Rows SET Text = 'ab' || char(0) || 'c' WHERE id = 7"},
        {"bytes that are no UTF-8", "UPDATE Rows SET Text = CAST(x'61e4e462' AS TEXT) WHERE id = 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("texts-%1.ftd").arg(&c - cases.data()));
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(file, path));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        EXPECT_TRUE(Integrity_Problems(path).isEmpty());
        EXPECT_TRUE(Holds_Damaged_Texts(path));
    }
}

namespace {

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

void execRaw(sqlite3* db, const char* sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "") << " in " << sql;
}

// A database file with what lay beside it when its writer stopped: the
// files of one moment, laid down again after the writer is gone.
struct Moment {
    QMap<QString, QByteArray> files; // by suffix: "" the file itself, "-journal", "-wal", "-shm"

    static Moment of(const QString& path) {
        Moment m;
        for (const QString& suffix :
             {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
            if (QFileInfo::exists(path + suffix)) m.files.insert(suffix, bytesOf(path + suffix));
        return m;
    }
    void lay(const QString& path) const {
        for (const QString& suffix : Sidecar_Suffixes())
            QFile::remove(path + suffix);
        for (auto it = files.begin(); it != files.end(); ++it)
            writeBytes(path + it.key(), it.value());
    }
};

// The texts of the rows, by id, as a connection that may write reads them
// (one that may not cannot roll a journal back).
QMap<qint64, QString> rowsOf(const QString& path) {
    QMap<qint64, QString> rows;
    auto rs = Database::open(path)->openSnapshot("select id, Text from Rows");
    for (; !rs->isEOF(); rs->MoveNext())
        rows.insert(rs->value(0).toLong(), rs->value(1).toText());
    return rows;
}

// The files beside a database of the folder, hidden ones too.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

TEST_F(Maintenance, TheHoldTakesInAJournalOrALogBeforeAnythingIsRead) {
    const int timeout = Set_Busy_Timeout(100);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(timeout); });
    struct Case {
        const char* what;
        bool log; // a write-ahead log with a committed transaction; else a hot journal
    };
    const QMap<qint64, QString> original = rowsOf(file);
    const Moment sound = Moment::of(file);
    for (const Case& c : {Case{"a writer stopped half-way, its journal beside the file", false},
                          Case{"a log with a committed transaction, never checkpointed", true}}) {
        SCOPED_TRACE(c.what);
        sound.lay(file);
        Moment left;
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(
                sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
                SQLITE_OK);
            if (c.log) {
                execRaw(db, "PRAGMA journal_mode = WAL");
                execRaw(db, "PRAGMA wal_autocheckpoint = 0");
            } else {
                // A small cache: changed pages go to the file before the end.
                execRaw(db, "PRAGMA cache_size = 2");
            }
            execRaw(db, "BEGIN");
            execRaw(db, "DELETE FROM Rows WHERE id % 3 = 0 AND id < 1200");
            execRaw(db, "UPDATE Rows SET Text = 'changed ' || id WHERE id % 3 = 1 AND id < 1200");
            execRaw(db, "INSERT INTO Rows (Text) SELECT 'new ' || id FROM Rows WHERE id < 300");
            if (c.log) execRaw(db, "COMMIT");
            left = Moment::of(file);
            sqlite3_close_v2(db); // rolls back or checkpoints: the moment is laid again below
        }
        ASSERT_TRUE(left.files.contains(c.log ? "-wal" : "-journal"));
        // What the file holds once SQLite has done what it does on open.
        const QString settledCopy = dir.filePath("settled.ftd");
        QFile::remove(settledCopy);
        left.lay(file);
        left.lay(settledCopy);
        const QMap<qint64, QString> expected = rowsOf(settledCopy);
        if (!c.log) EXPECT_EQ(expected, original);
        // The file alone holds something else: half a transaction, or
        // nothing of the log's.
        const QString alone = dir.filePath("alone.ftd");
        QFile::remove(alone);
        writeBytes(alone, left.files.value(QString()));
        try {
            ASSERT_NE(rowsOf(alone), expected);
        } catch (const DbError&) {
            // Half a transaction does not even read.
        }

        const QString copy = dir.filePath("copy.ftd");
        QFile::remove(copy);
        {
            const auto held = HeldFile::take(file);
            EXPECT_TRUE(held->settled());
            EXPECT_EQ(held->sidecars(), QStringList());
            ASSERT_TRUE(held->copyTo(copy));
            // Nobody else reads the file meanwhile.
            try {
                Database::open(file, true)->scalar("select count(*) from Rows");
                ADD_FAILURE() << "read while held";
            } catch (const DbError& e) {
                EXPECT_TRUE(Is_File_Busy_Error(e)) << e.description().toStdString();
            }
        }
        EXPECT_EQ(rowsOf(copy), expected);
        EXPECT_EQ(rowsOf(file), expected);
        EXPECT_TRUE(Integrity_Problems(file).isEmpty());
        for (const QString& suffix : Sidecar_Suffixes())
            EXPECT_FALSE(QFileInfo::exists(file + suffix)) << suffix.toStdString();
        EXPECT_EQ(bytesOf(file).at(18), 1) << "left in the log's mode";
    }
}

namespace {

// A lock on the bytes where SQLite keeps its locks, from a descriptor of the
// test's own: what another program's connection sets.
bool lockBytes(int fd, short type, bool test = false) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0x40000000;
    lock.l_len = 512;
    if (!test) return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
    EXPECT_EQ(::fcntl(fd, F_OFD_GETLK, &lock), 0);
    return lock.l_type == F_UNLCK;
}

} // namespace

TEST_F(Maintenance, AFileSQLiteCannotTakeIsHeldByTheSameLocks) {
    const int timeout = Set_Busy_Timeout(100);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(timeout); });
    // The first page overwritten: no database to SQLite.
    overwritePage(file, 1);
    const QByteArray before = bytesOf(file);
    const int other = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    {
        const auto held = HeldFile::take(file);
        EXPECT_FALSE(held->settled());
        // Every other connection finds the file locked.
        EXPECT_FALSE(lockBytes(other, F_RDLCK, true));
        const QString copy = dir.filePath("copy.ftd");
        ASSERT_TRUE(held->copyTo(copy));
        EXPECT_EQ(bytesOf(copy), before);
    }
    EXPECT_TRUE(lockBytes(other, F_RDLCK, true));
    // Another program's lock on it: the file is not taken.
    ASSERT_TRUE(lockBytes(other, F_RDLCK));
    try {
        HeldFile::take(file);
        ADD_FAILURE() << "taken while another program reads it";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3260);
    }
    ::close(other);
    EXPECT_EQ(bytesOf(file), before);
    EXPECT_EQ(filesIn(dir.path()), QStringList({"copy.ftd", "data.ftd"}));
}

TEST_F(Maintenance, CountersAreRaisedToEveryIdGivenOutAndNeverLowered) {
    struct Case {
        const char* what;
        const char* setUp;
        QMap<QString, qint64> givenOut;
        int raised;
        qint64 counter;
    };
    const QList<Case> cases = {
        {"a counter below the largest id", "UPDATE sqlite_sequence SET seq = 10", {}, 1, kRows},
        {"a counter missing", "DELETE FROM sqlite_sequence", {}, 1, kRows},
        {"an id given out beyond the rows, named in any letter case",
         "UPDATE sqlite_sequence SET seq = 10",
         {{"rows", kRows + 250}},
         1,
         kRows + 250},
        {"a counter above every id", "UPDATE sqlite_sequence SET seq = 9000", {{"Rows", 5000}}, 0, 9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto db = Database::open(file);
        execRaw(db->handle(), c.setUp);
        EXPECT_EQ(Raise_Counters(db->handle(), c.givenOut), c.raised);
        EXPECT_EQ(db->scalar("select seq from sqlite_sequence where name = 'Rows'").toLong(), c.counter);
        EXPECT_EQ(db->scalar("select count(*) from sqlite_sequence").toLong(), 1);
        db->execute("insert into Rows (Text) values ('next')");
        EXPECT_EQ(db->lastInsertedId(), c.counter + 1);
        db->execute("delete from Rows where Text = 'next'");
    }
}
