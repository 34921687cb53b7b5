/*
 * Tests the SQLite-backed Database layer end to end on files in a per-test temporary folder. It
 * covers opening and its error numbers, the rollback journal, a file another program switched to a
 * write-ahead log, and the lock file of process ids shared by connections. It also covers nested
 * transactions and savepoints, table definitions and their properties, typed values, the statement
 * cache, and connections kept between opens. Failures arrive as DbError, and dbErrorOf turns each
 * into a value numbered 0 when nothing was thrown, so successes and refusals are checked the same
 * way.
 */
#include "platform/db/Database.h"
#include "platform/db/DbInternal.h"
#include "platform/db/Recordset.h"
#include "support/LogHoldingProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

using namespace jh;

namespace {

// Returns the DbError that f throws, or one numbered 0 when f returns normally. Any other
// exception passes through to the test.
template <typename F> DbError dbErrorOf(F&& f) {
    try {
        f();
    } catch (const DbError& e) {
        return e;
    }
    return DbError(0, QString());
}

FieldDef makeField(const QString& name, FieldType type, int size = 0, const QString& dflt = QString()) {
    FieldDef f;
    f.name = name;
    f.type = type;
    f.size = size;
    f.defaultValue = dflt;
    return f;
}

// An auto-incrementing Long field, named "id" unless another name is given.
FieldDef counter(const QString& name = "id") {
    FieldDef f = makeField(name, FieldType::Long);
    f.autoIncrement = true;
    return f;
}

// One table with a field of every kind the callers use.
TableDef sampleTable(const QString& name = "Sample") {
    // TheName holds only 5 characters, so tests can overflow it cheaply. FontName's default is
    // given with its quotes, the form tableDef reports back. Tests below reach fields by position:
    // index 1 is TheName and index 3 is Num.
    TableDef t;
    t.name = name;
    t.fields = {counter(),
                makeField("TheName", FieldType::Text, 5),
                makeField("Flag", FieldType::Boolean),
                makeField("Num", FieldType::Long),
                makeField("Small", FieldType::Integer),
                makeField("Price", FieldType::Double),
                makeField("Day", FieldType::Date),
                makeField("Note", FieldType::Memo),
                makeField("FontName", FieldType::Text, 50, "\"宋体\"")};
    return t;
}

class DbTest : public ::testing::Test {
protected:
    // Each test's files live in its own QTemporaryDir, so names such as "data.ftd" never clash
    // between tests.
    QString path(const QString& name = "data.ftd") const { return dir.filePath(name); }
    // The path must not hold a database yet, since create refuses an existing file with 3204.
    std::unique_ptr<Database> createSample(const QString& name = "data.ftd") {
        auto db = Database::create(path(name));
        db->createTable(sampleTable());
        return db;
    }
    QTemporaryDir dir;
};

// Reads the lock file as Latin-1 lines, one process id per line. A missing lock file gives an
// empty list.
QStringList lockLines(const QString& dbPath) {
    QFile f(Lock_File_Path(dbPath));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

void writeLockLines(const QString& dbPath, const QStringList& lines) {
    QFile f(Lock_File_Path(dbPath));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Replaces the whole lock file with the given ids, newline-separated and ending in a newline,
    // so a test can plant entries of other processes.
    f.write(lines.join('\n').toLatin1() + '\n');
}

// Runs "true" and waits for it to end, giving the id of a process that has finished.
qint64 finishedPid() {
    QProcess p;
    p.start("true");
    p.waitForStarted();
    const qint64 pid = p.processId();
    p.waitForFinished();
    return pid;
}

} // namespace

// ---------------------------------------------------------------- opening

using DatabaseOpen = DbTest;

TEST_F(DatabaseOpen, FailuresHaveTheEnginesNumbers) {
    const DbError missing = dbErrorOf([&] { Database::open(path("none.ftd")); });
    // A missing file gives 3024, with the path quoted in the message.
    EXPECT_EQ(missing.number(), 3024);
    EXPECT_EQ(missing.description(), QString("找不到文件 '%1'。").arg(path("none.ftd")));

    QFile text(path("notes.ftd"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is no database, only some words that fill more than a header would need");
    text.close();
    // A text longer than any header and a zero-length file both give 3049.
    EXPECT_EQ(dbErrorOf([&] { Database::open(path("notes.ftd")); }).number(), 3049);
    QFile empty(path("empty.ftd"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_EQ(dbErrorOf([&] { Database::open(path("empty.ftd")); }).number(), 3049);

    createSample()->close();
    // create refuses a path that already holds a database.
    EXPECT_EQ(dbErrorOf([&] { Database::create(path()); }).number(), 3204);
}

TEST_F(DatabaseOpen, ADamagedDatabaseIsToldFromAFileThatIsNone) {
    // A sample of a few hundred rows, over many pages.
    {
        auto db = createSample();
        db->beginTrans();
        // 300 rows of 200-character notes, inserted in one transaction so there is a single
        // commit. The rows spread over many 4096-byte pages.
        for (int n = 0; n < 300; ++n)
            db->execute("insert into Sample (Note) values (?)", {Variant(QString(200, u'注'))});
        db->commitTrans();
    }
    const auto overwrite = [](const QString& file, qint64 page, char byte) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Pages count from 1, so page 1 is the first 4096 bytes, where the file header is.
        f.seek((page - 1) * 4096);
        f.write(QByteArray(4096, byte));
    };
    // Its header lost: SQLite takes it for no database.
    QFile::copy(path(), path("header.ftd"));
    overwrite(path("header.ftd"), 1, '\0');
    const DbError header = dbErrorOf([&] { Database::open(path("header.ftd")); });
    EXPECT_EQ(header.number(), 3049);
    EXPECT_TRUE(Is_File_Damaged_Error(header));
    // A page of rows lost: the file opens, and the read that meets it is
    // refused.
    QFile::copy(path(), path("rows.ftd"));
    // A page halfway through the file: size / 4096 is the page count, which is then halved.
    overwrite(path("rows.ftd"), QFileInfo(path("rows.ftd")).size() / 4096 / 2, '\0');
    auto rows = Database::open(path("rows.ftd"));
    // Opening succeeds because the header is intact; only the read that reaches the zeroed page is
    // refused.
    const DbError read = dbErrorOf([&] { rows->scalar("select sum(length(Note)) from Sample"); });
    EXPECT_EQ(read.number(), 3049);
    EXPECT_TRUE(Is_File_Damaged_Error(read));
    // Neither a text nor an empty file is a damaged database.
    QFile text(path("notes.ftd"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(8192, 'x'));
    text.close();
    QFile(path("empty.ftd")).open(QIODevice::WriteOnly);
    // Both get the same 3049 as a damaged file, yet Is_File_Damaged_Error tells them apart.
    for (const char* name : {"notes.ftd", "empty.ftd"}) {
        const DbError none = dbErrorOf([&] { Database::open(path(name)); });
        EXPECT_EQ(none.number(), 3049) << name;
        EXPECT_FALSE(Is_File_Damaged_Error(none)) << name;
    }
}

TEST_F(DatabaseOpen, NewFileIsADatabaseOnDiskAtOnce) {
    auto db = Database::create(path("new.ftd"));
    // create writes the database to disk at once, so a read-only open of the new file already sees
    // a valid, empty database.
    EXPECT_GT(QFileInfo(path("new.ftd")).size(), 0);
    auto again = Database::open(path("new.ftd"), true);
    EXPECT_TRUE(again->tableNames().isEmpty());
    EXPECT_TRUE(again->readOnly());
}

TEST_F(DatabaseOpen, RollbackJournalAndFullSync) {
    auto db = createSample();
    // Connections use the rollback journal in delete mode, with synchronous = 2, which SQLite
    // calls FULL.
    EXPECT_EQ(db->scalar("PRAGMA journal_mode").toText(), "delete");
    EXPECT_EQ(db->scalar("PRAGMA synchronous").toLong(), 2);
}

TEST_F(DatabaseOpen, ClosedDatabaseRefusesWork) {
    auto db = createSample();
    db->close();
    EXPECT_FALSE(db->isOpen());
    // Once closed, both statements and schema queries give 3420.
    EXPECT_EQ(dbErrorOf([&] { db->execute("delete from Sample"); }).number(), 3420);
    EXPECT_EQ(dbErrorOf([&] { db->tableNames(); }).number(), 3420);
}

// ---------------------------------------------------------------- write-ahead log

// Another program switches the file to a write-ahead log and keeps it open.
// Nothing the program does is refused or kept waiting for it; once it lets
// go, the program takes the file back to a rollback journal, so that every
// committed row is in the file itself: a copy of the file alone, made
// without its -wal, has them.
using DatabaseLog = DbTest;

namespace {

// Header_Journal_Bytes is compared with these two pairs: kRollbackJournal for a file on the
// rollback journal, and kLog for one marked for the log.
const QByteArray kRollbackJournal("\x01\x01", 2);
const QByteArray kLog("\x02\x02", 2);

qint64 rowsOf(Database& db) {
    return db.scalar("select count(*) from Sample").toLong();
}

// The rows a copy of the file alone holds, as someone who copies it gets it.
qint64 rowsOfCopy(const QString& file, const QString& copy) {
    // Any copy left by an earlier call is removed first, because QFile::copy does not overwrite an
    // existing file. -1 reports a failed copy.
    QFile::remove(copy);
    if (!QFile::copy(file, copy)) return -1;
    // Only the main file is copied, never its -wal, so rows still waiting in a log do not count.
    return rowsOf(*Database::open(copy, true));
}

} // namespace

TEST_F(DatabaseLog, AFileAnotherProgramSwitchedIsTakenBackAtTheFirstWriteAfterItLetsGo) {
    // Three connections of this process: window writes statements, helper writes through a
    // recordset, and reader only reads. All three must keep working across the switch.
    auto window = createSample();
    auto helper = Database::open(path());
    auto reader = Database::open(path(), true);
    window->execute("insert into Sample (TheName) values ('0')");
    ASSERT_EQ(rowsOf(*helper), 1);
    ASSERT_EQ(rowsOf(*reader), 1);

    test::LogHoldingProgram other(path());
    ASSERT_EQ(other.mode, QStringLiteral("wal"));
    // The other program adds 'x' as the second row after '0'. The 'a' and 'b' below bring reader's
    // count to 4.
    other.run(QStringLiteral("INSERT INTO Sample (TheName) VALUES ('x');"));
    // Every write goes on while the other program holds the file, the
    // program's connections all reading through its log.
    window->execute("insert into Sample (TheName) values ('a')");
    // This recordset is opened while the file is in the log and is used again after the switch
    // back.
    auto rows = helper->openRecordset("Sample");
    rows->AddNew();
    rows->setValue("TheName", "b");
    rows->Update();
    window->beginTrans();
    window->execute("update Sample set Num = 1 where TheName = 'a'");
    window->commitTrans();
    EXPECT_EQ(rowsOf(*reader), 4);
    EXPECT_EQ(test::Header_Journal_Bytes(path()), kLog) << "the other program still has its log";
    other.letGo();
    // Letting go changes nothing in the file by itself; only this program's next write takes the
    // file back.
    EXPECT_EQ(test::Header_Journal_Bytes(path()), kLog) << "nothing of the program's wrote since";

    // The next write takes the file back, the program's other connections
    // letting go of the log for that moment; they go on as before.
    window->execute("insert into Sample (TheName) values ('c')");
    EXPECT_EQ(test::Header_Journal_Bytes(path()), kRollbackJournal);
    EXPECT_FALSE(QFile::exists(path() + "-wal"));
    EXPECT_FALSE(QFile::exists(path() + "-shm"));
    // Rows '0', 'x', 'a', 'b' and 'c': the copy without -wal holds all 5.
    EXPECT_EQ(rowsOfCopy(path(), path("copy.ftd")), 5);
    rows->AddNew();
    rows->setValue("TheName", "d");
    rows->Update();
    // MoveFirst lands on the first row, '0', whose Num becomes 7, as reader then sees.
    rows->MoveFirst();
    rows->Edit();
    rows->setValue("Num", 7);
    rows->Update();
    EXPECT_EQ(rowsOf(*reader), 6);
    EXPECT_EQ(reader->scalar("select Num from Sample where TheName = '0'").toLong(), 7);
    // Each connection of this process reports delete mode afterwards, not only the one that wrote.
    for (Database* db : {window.get(), helper.get(), reader.get()})
        EXPECT_EQ(db->scalar("PRAGMA journal_mode").toText(), "delete");
    EXPECT_EQ(rowsOfCopy(path(), path("copy.ftd")), 6);
    EXPECT_EQ(test::Header_Journal_Bytes(path()), kRollbackJournal);
}

TEST_F(DatabaseLog, AFileLeftInALogIsTakenBackWhenItIsOpenedOrTheLastConnectionCloses) {
    // A fresh sample with one row, '0', whose connection closes as the temporary goes.
    createSample()->execute("insert into Sample (TheName) values ('0')");
    // A program that switched the file and went: the file stays marked.
    test::LogHoldingProgram(path()).run(QStringLiteral("INSERT INTO Sample (TheName) VALUES ('x');"));
    ASSERT_EQ(test::Header_Journal_Bytes(path()), kLog);
    {
        auto db = Database::open(path());
        // Opening alone takes the file back, and the copy holds both rows.
        EXPECT_EQ(test::Header_Journal_Bytes(path()), kRollbackJournal);
        EXPECT_EQ(rowsOfCopy(path(), path("copy.ftd")), 2);
    }

    // Held by the other program when the program opens it and writes: left
    // in the log, and taken back as the program's connection goes once
    // the other has let go.
    test::LogHoldingProgram other(path());
    ASSERT_EQ(other.mode, QStringLiteral("wal"));
    ASSERT_EQ(test::Header_Journal_Bytes(path()), kLog);
    auto db = Database::open(path());
    db->execute("insert into Sample (TheName) values ('a')");
    // While the other still holds the file, this program's write leaves it in the log.
    EXPECT_EQ(test::Header_Journal_Bytes(path()), kLog);
    other.letGo();
    db->close();
    // Closing the last connection after the other has let go takes the file back and removes -wal.
    // The copy then holds '0', 'x' and 'a'.
    EXPECT_EQ(test::Header_Journal_Bytes(path()), kRollbackJournal);
    EXPECT_FALSE(QFile::exists(path() + "-wal"));
    EXPECT_EQ(rowsOfCopy(path(), path("copy.ftd")), 3);
}

// ---------------------------------------------------------------- lock file

using DatabaseLock = DbTest;

TEST_F(DatabaseLock, PathReplacesTheLastThreeCharacters) {
    // The last three characters of the path become "ldb" whatever they are, so "x.db" turns into
    // "xldb" and loses its dot.
    EXPECT_EQ(Lock_File_Path("/a/bill.ftd"), "/a/bill.ldb");
    EXPECT_EQ(Lock_File_Path("ini/ini.itd"), "ini/ini.ldb");
    EXPECT_EQ(Lock_File_Path("x.db"), "xldb");
}

TEST_F(DatabaseLock, SharedByConnectionsAndGoneAtTheLastClose) {
    const QString self = QString::number(::getpid());
    auto a = createSample();
    EXPECT_TRUE(QFile::exists(Lock_File_Path(path())));
    EXPECT_TRUE(Is_Database_Locked(path()));
    auto b = Database::open(path());
    auto c = Database::open(path(), true);
    // Three connections in one process share one line with its id, not one line each.
    EXPECT_EQ(lockLines(path()), QStringList{self}); // one line for this process
    a->close();
    b.reset();
    // After a closes and b is destroyed, c alone still keeps the lock.
    EXPECT_TRUE(Is_Database_Locked(path()));
    c->close();
    // The last close deletes the lock file.
    EXPECT_FALSE(QFile::exists(Lock_File_Path(path())));
    EXPECT_FALSE(Is_Database_Locked(path()));
}

TEST_F(DatabaseLock, LockOfAProcessThatNoLongerRunsCountsAsAbsent) {
    createSample()->close();
    const QString dead = QString::number(finishedPid());
    writeLockLines(path(), {dead});
    // A lock file naming only a process that has ended counts as no lock.
    EXPECT_FALSE(Is_Database_Locked(path()));
    {
        auto db = Database::open(path());
        EXPECT_EQ(lockLines(path()), QStringList{QString::number(::getpid())}); // the dead line is dropped
    }
    // Closing deletes the file again, since no live entry is left in it.
    EXPECT_FALSE(QFile::exists(Lock_File_Path(path())));
}

TEST_F(DatabaseLock, TwoProcessesHoldOneFile) {
    createSample()->close();
    QProcess other; // stands for another copy of the program holding the file
    other.start("sleep", {"30"});
    ASSERT_TRUE(other.waitForStarted());
    const QString otherPid = QString::number(other.processId());
    // Plants the sleeping process's id as an entry of another holder.
    writeLockLines(path(), {otherPid});
    {
        auto db = Database::open(path());
        // Opening appends this process's id after the existing entry.
        EXPECT_EQ(lockLines(path()), QStringList({otherPid, QString::number(::getpid())}));
    }
    // Our close takes only our line away.
    EXPECT_EQ(lockLines(path()), QStringList{otherPid});
    EXPECT_TRUE(Is_Database_Locked(path()));
    other.kill();
    other.waitForFinished();
    // Once the other process is killed and reaped, its line no longer locks the file.
    EXPECT_FALSE(Is_Database_Locked(path()));
}

// ---------------------------------------------------------------- connections

using DatabaseConnections = DbTest;

TEST_F(DatabaseConnections, TwoConnectionsWriteAndReadOneFile) {
    auto window = createSample();
    auto helper = Database::open(path());
    window->execute("insert into Sample (TheName) values ('a')");
    // helper sees window's autocommitted insert at once.
    EXPECT_EQ(helper->scalar("select count(*) from Sample").toLong(), 1);

    // An open set holds no read lock: the other connection writes meanwhile.
    auto rows = window->openRecordset("Sample");
    helper->execute("insert into Sample (TheName) values ('b')");
    rows->AddNew();
    helper->execute("update Sample set Num = 7"); // no lock held between AddNew and Update
    rows->setValue("TheName", "c");
    rows->Update();
    rows->Edit();
    rows->setValue("Num", 8);
    rows->Update();
    // 'a', 'b' and the 'c' added through the set make 3 committed rows.
    EXPECT_EQ(helper->scalar("select count(*) from Sample").toLong(), 3);

    // While one connection is inside a transaction the other still reads the
    // last committed state.
    window->beginTrans();
    window->execute("delete from Sample");
    // helper still sees 3 rows while window's delete is uncommitted.
    EXPECT_EQ(helper->scalar("select count(*) from Sample").toLong(), 3);
    window->commitTrans();
    EXPECT_EQ(helper->scalar("select count(*) from Sample").toLong(), 0);
}

TEST_F(DatabaseConnections, TransactionsNestByCounting) {
    auto db = createSample();
    auto other = Database::open(path());
    db->beginTrans();
    db->beginTrans();
    EXPECT_TRUE(db->inTransaction());
    db->execute("insert into Sample (TheName) values ('a')");
    db->commitTrans(); // the inner level: nothing reaches the file yet
    EXPECT_EQ(other->scalar("select count(*) from Sample").toLong(), 0);
    db->commitTrans();
    EXPECT_EQ(other->scalar("select count(*) from Sample").toLong(), 1);

    db->beginTrans();
    db->beginTrans();
    db->execute("insert into Sample (TheName) values ('b')");
    db->rollback(); // rolls back the whole
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(db->scalar("select count(*) from Sample").toLong(), 1);
    // With no transaction left, a commit is refused with 3034.
    EXPECT_EQ(dbErrorOf([&] { db->commitTrans(); }).number(), 3034);
}

TEST_F(DatabaseConnections, ASavepointUndoesOnlyItsOwnPart) {
    auto db = createSample();
    auto other = Database::open(path());
    // names reads through the other connection, so it shows only what has been committed to the
    // file.
    const auto names = [&] {
        QStringList out;
        for (auto rs = other->openRecordset("select TheName from Sample order by id"); !rs->isEOF();
             rs->MoveNext())
            out << rs->value(0).toText();
        return out;
    };

    // Within a transaction: a part that goes without commit takes only
    // itself away, a part kept waits for the transaction's commit.
    {
        Transaction tx(*db);
        db->execute("insert into Sample (TheName) values ('a')");
        {
            Savepoint kept(*db);
            db->execute("insert into Sample (TheName) values ('b')");
            kept.commit();
        }
        {
            Savepoint failed(*db);
            db->execute("insert into Sample (TheName) values ('c')");
            // 'too long' has 8 characters, more than TheName's 5, so this insert is refused. The
            // savepoint is left without commit, so it also takes away 'c'.
            EXPECT_NE(
                dbErrorOf([&] { db->execute("insert into Sample (TheName) values ('too long')"); }).number(),
                0);
        }
        EXPECT_TRUE(db->inTransaction());
        // Nothing is committed yet, so the other connection sees no rows.
        EXPECT_TRUE(names().isEmpty());
        db->execute("insert into Sample (TheName) values ('d')");
        tx.commit();
    }
    EXPECT_EQ(names(), QStringList({"a", "b", "d"}));

    // The transaction undone takes its kept parts with it.
    {
        // tx is never committed, so leaving the block undoes it, 'e' included, even though its
        // savepoint was committed.
        Transaction tx(*db);
        Savepoint part(*db);
        db->execute("insert into Sample (TheName) values ('e')");
        part.commit();
    }
    EXPECT_EQ(names(), QStringList({"a", "b", "d"}));

    // Outside a transaction a part is a transaction of its own.
    {
        // This savepoint opens a transaction of its own. Left uncommitted at the block's end, it
        // undoes 'f' and ends that transaction.
        Savepoint part(*db);
        EXPECT_TRUE(db->inTransaction());
        db->execute("insert into Sample (TheName) values ('f')");
    }
    EXPECT_FALSE(db->inTransaction());
    {
        Savepoint part(*db);
        db->execute("insert into Sample (TheName) values ('g')");
        part.commit();
    }
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(names(), QStringList({"a", "b", "d", "g"}));

    // With no transaction open, db->savepoint() is refused with 3034, the same number as a commit
    // with none open.
    EXPECT_EQ(dbErrorOf([&] { db->savepoint(); }).number(), 3034);
}

// ---------------------------------------------------------------- definitions

using DatabaseSchema = DbTest;

TEST_F(DatabaseSchema, DeclaredColumnTypes) {
    auto db = Database::create(path());
    TableDef t;
    t.name = "Types";
    t.fields = {counter(),
                makeField("T", FieldType::Text, 20),
                makeField("M", FieldType::Memo),
                makeField("L", FieldType::Long),
                makeField("I", FieldType::Integer),
                makeField("B", FieldType::Byte),
                makeField("D", FieldType::Double),
                makeField("S", FieldType::Single),
                makeField("C", FieldType::Currency),
                makeField("W", FieldType::Date),
                makeField("Y", FieldType::Boolean),
                makeField("R", FieldType::Binary, 16),
                makeField("O", FieldType::LongBinary)};
    db->createTable(t);
    // Reads the CREATE statement SQLite stored, to check each field's declaration text.
    const QString sql = db->scalar("select sql from sqlite_master where name = 'Types'").toText();
    // Text fields compare without letter case and carry a CHECK on their length in characters.
    // Boolean is NOT NULL with default 0.
    for (const char* decl :
         {R"("id" INTEGER PRIMARY KEY AUTOINCREMENT)",
          R"("T" VARCHAR(20) COLLATE NOCASE CHECK (length("T") <= 20))", R"("M" LONGTEXT COLLATE NOCASE)",
          R"("L" INTEGER)", R"("I" SMALLINT)", R"("B" TINYINT)", R"("D" DOUBLE)", R"("S" FLOAT)",
          R"("C" CURRENCY)", R"("W" DATETIME)", R"("Y" BOOLEAN NOT NULL DEFAULT 0)", R"("R" VARBINARY(16))",
          R"("O" LONGBINARY)"})
        EXPECT_TRUE(sql.contains(QString::fromUtf8(decl))) << decl << "\n" << qPrintable(sql);
    // tableDef accepts the name in any letter case and maps each declaration back to its
    // FieldType. Sizes come back for the text field (index 1, 20) and the binary field (index 11,
    // 16).
    const TableDef back = db->tableDef("types");
    ASSERT_EQ(back.fields.size(), t.fields.size());
    for (qsizetype i = 0; i < t.fields.size(); ++i) {
        EXPECT_EQ(back.fields[i].name, t.fields[i].name);
        EXPECT_EQ(back.fields[i].type, t.fields[i].type) << qPrintable(t.fields[i].name);
        EXPECT_EQ(back.fields[i].autoIncrement, t.fields[i].autoIncrement);
    }
    EXPECT_EQ(back.fields[1].size, 20);
    EXPECT_EQ(back.fields[11].size, 16);
}

TEST_F(DatabaseSchema, DefinitionsRoundTrip) {
    auto db = Database::create(path());
    TableDef t = sampleTable("D_客户");
    // In sampleTable's order, field 1 is TheName and field 3 is Num.
    t.fields[1].allowZeroLength = false;
    t.fields[1].properties = {{"Caption", "17"}};
    t.fields[3].required = true;
    t.properties = {{"Description", "客户"}};
    // Two indexes: one on TheName, and one on Num and Day together.
    t.indexes = {{"TheName"}, {"Num", "Day"}};
    db->createTable(t);

    const TableDef back = db->tableDef("d_客户");
    // The name comes back as created, though it was asked for in lower case.
    EXPECT_EQ(back.name, "D_客户");
    EXPECT_EQ(back.properties, (QMap<QString, QString>{{"Description", "客户"}}));
    EXPECT_EQ(back.indexes, (QList<QStringList>{{"TheName"}, {"Num", "Day"}}));
    const FieldDef* name = back.field("thename");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->size, 5);
    EXPECT_FALSE(name->allowZeroLength);
    EXPECT_EQ(name->properties, (QMap<QString, QString>{{"Caption", "17"}}));
    EXPECT_TRUE(back.field("Note")->allowZeroLength);
    EXPECT_TRUE(back.field("Num")->required);
    EXPECT_FALSE(back.field("Price")->required);
    EXPECT_EQ(back.field("FontName")->defaultValue, "\"宋体\"");
    // Properties are read by table, field and name. An empty field name means the table's own
    // property, and an unknown property gives empty text.
    EXPECT_EQ(db->property("D_客户", "TheName", "Caption"), "17");
    EXPECT_EQ(db->property("D_客户", "", "Description"), "客户");
    EXPECT_EQ(db->property("D_客户", "", "Nothing"), "");
    // Creating the same table twice gives 3010.
    EXPECT_EQ(dbErrorOf([&] { db->createTable(t); }).number(), 3010);
}

TEST_F(DatabaseSchema, DefaultsComeBackInTheEnginesForm) {
    const struct {
        FieldType type;
        const char* given;
        const char* back;
        const char* newRow; // the value a new row gets, as text
    } cases[] = {
        {FieldType::Text, "\"宋体\"", "\"宋体\"", "宋体"},
        {FieldType::Text, "文本", "\"文本\"", "文本"},
        {FieldType::Text, R"("say ""hi"" 'x'")", R"("say ""hi"" 'x'")", R"(say "hi" 'x')"},
        {FieldType::Text, "0", "0", "0"},
        {FieldType::Double, "11", "11", "11"},
        {FieldType::Integer, "-3", "-3", "-3"},
        {FieldType::Boolean, "-1", "-1", "True"},
        {FieldType::Boolean, "True", "-1", "True"},
        {FieldType::Boolean, "0", "0", "False"},
        {FieldType::Boolean, "", "0", "False"},
        {FieldType::Date, "#2024-01-05#", "#2024-01-05#", "2024-01-05"},
        {FieldType::Long, "", "", ""},
    };
    auto db = Database::create(path());
    TableDef t;
    t.name = "Defaults";
    t.fields << counter();
    // Each case becomes field f<i> after id, so case i is field i + 1 in both the definition and
    // the row.
    for (size_t i = 0; i < std::size(cases); ++i)
        t.fields << makeField(QString("f%1").arg(i), cases[i].type, 50, QString::fromUtf8(cases[i].given));
    db->createTable(t);
    // One row made only from defaults, read back below.
    db->execute("insert into Defaults default values");
    const TableDef back = db->tableDef("Defaults");
    auto row = db->openRecordset("Defaults");
    for (size_t i = 0; i < std::size(cases); ++i) {
        // An unquoted text default comes back quoted ("文本" becomes "\"文本\""). A Boolean "True"
        // becomes -1 and an empty one 0. A Long with no default stays empty, and the row holds
        // null there, shown as empty text.
        EXPECT_EQ(back.fields[qsizetype(i) + 1].defaultValue, QString::fromUtf8(cases[i].back))
            << cases[i].given;
        EXPECT_EQ(row->value(int(i) + 1).toText(), QString::fromUtf8(cases[i].newRow)) << cases[i].given;
    }
}

TEST_F(DatabaseSchema, AddRenameAndDropFieldsKeepPropertiesInStep) {
    auto db = createSample();
    db->execute("insert into Sample (TheName) values ('a')");
    // 电话 holds 4 characters and defaults to "-", which the existing row takes when the field is
    // added.
    FieldDef extra = makeField("电话", FieldType::Text, 4, "\"-\"");
    extra.properties = {{"Caption", "9"}};
    db->addField("sample", extra);
    EXPECT_EQ(db->scalar("select 电话 from Sample").toText(), "-");
    EXPECT_EQ(db->property("Sample", "电话", "Caption"), "9");

    db->renameField("Sample", "电话", "手机");
    EXPECT_EQ(db->tableDef("Sample").field("电话"), nullptr);
    EXPECT_EQ(db->property("Sample", "手机", "Caption"), "9");
    EXPECT_EQ(db->property("Sample", "电话", "Caption"), "");
    // The size check follows the new name.
    EXPECT_EQ(dbErrorOf([&] { db->execute("update Sample set 手机 = '12345'"); }).number(), 3163);
    // Four characters fit.
    db->execute("update Sample set 手机 = '1234'");

    db->dropField("Sample", "手机");
    EXPECT_EQ(db->tableDef("Sample").field("手机"), nullptr);
    // dropField also removes the field's rows from MSysProperties.
    EXPECT_EQ(db->scalar("select count(*) from MSysProperties where FieldName = '手机'").toLong(), 0);

    const struct {
        std::function<void()> op;
        int number;
    } refused[] = {
        {[&] { db->addField("Sample", makeField("Num", FieldType::Long)); }, 3191},
        {[&] { db->addField("Nothing", makeField("X", FieldType::Long)); }, 3078},
        {[&] { db->renameField("Sample", "Nothing", "X"); }, 3265},
        {[&] { db->renameField("Sample", "Num", "price"); }, 3191},
        {[&] { db->dropField("Sample", "Nothing"); }, 3265},
        {[&] { db->dropField("Sample", "id"); }, 3280},
        {[&] { db->dropTable("Nothing"); }, 3078},
        {[&] { db->tableDef("Nothing"); }, 3078},
        {[&] { db->setProperty("Sample", "Nothing", "Caption", "x"); }, 3265},
    };
    // Field names clash without letter case, so "price" against Price gives 3191. An unknown table
    // gives 3078, an unknown field 3265, and dropping the id field 3280.
    for (const auto& r : refused)
        EXPECT_EQ(dbErrorOf(r.op).number(), r.number);
}

TEST_F(DatabaseSchema, IndexedFieldIsNotDropped) {
    auto db = Database::create(path());
    TableDef t = sampleTable();
    t.indexes = {{"Num"}};
    db->createTable(t);
    // A field in an index is refused with 3280, like the key field, and remains in the table.
    EXPECT_EQ(dbErrorOf([&] { db->dropField("Sample", "num"); }).number(), 3280);
    EXPECT_NE(db->tableDef("Sample").field("Num"), nullptr);
}

TEST_F(DatabaseSchema, TableNamesIgnoreCaseAndListThePropertiesTable) {
    auto db = Database::create(path());
    for (const char* name : {"ini", "Item", "TaoDa", "Coordinate", "td_Item"})
        db->createTable(sampleTable(name));
    // Names come sorted without regard to letter case, each in the letter case it was created
    // with.
    EXPECT_EQ(db->tableNames(), QStringList({"Coordinate", "ini", "Item", "TaoDa", "td_Item"}));
    // MSysProperties is listed once a property has been set.
    db->setProperty("Item", "", "Description", "items");
    EXPECT_EQ(db->tableNames(),
              QStringList({"Coordinate", "ini", "Item", "MSysProperties", "TaoDa", "td_Item"}));
    EXPECT_EQ(Database::propertiesTable(), "MSysProperties");
    EXPECT_TRUE(db->hasTable("TAODA"));
    // SQLite's sqlite_sequence table, which the autoincrement key creates, is not listed.
    EXPECT_FALSE(db->tableNames().contains("sqlite_sequence"));

    db->dropTable("item");
    EXPECT_FALSE(db->hasTable("Item"));
    // Dropping the table also removes its properties.
    EXPECT_EQ(db->scalar("select count(*) from MSysProperties").toLong(), 0);
}

TEST(EngineTables, AreTheTablesWhoseNamesBeginWithMSysInAnyLetterCase) {
    EXPECT_TRUE(Is_Engine_Table(Database::propertiesTable()));
    for (const char* name : {"MSysObjects", "msysACEs", "MSYSQUERIES", "mSyS", "MSys表"})
        EXPECT_TRUE(Is_Engine_Table(QString::fromUtf8(name))) << name;
    // Letters that only fold to those of "MSys" (U+017F, U+0130) are other
    // letters.
    for (const char* name :
         {"", "MSy", "Orders", "xMSysObjects", " MSysObjects", "MſysObjects", "Mİsys", "系统MSys"})
        EXPECT_FALSE(Is_Engine_Table(QString::fromUtf8(name))) << name;
}

// ---------------------------------------------------------------- values

using DatabaseValues = DbTest;

TEST_F(DatabaseValues, TextComparisonsIgnoreLetterCase) {
    // TheName compares without letter case in =, in bound parameters, in like and in in.
    auto db = createSample();
    for (const char* n : {"abd", "ABC", "Abe", "x"})
        db->execute("insert into Sample (TheName) values (?)", {n});
    EXPECT_EQ(db->scalar("select count(*) from Sample where TheName = 'abc'").toLong(), 1);
    EXPECT_EQ(db->scalar("select count(*) from Sample where TheName = ?", {"aBc"}).toLong(), 1);
    // like takes * as its wildcard, so "ab*" matches ABC, abd and Abe.
    EXPECT_EQ(db->scalar("select count(*) from Sample where TheName like 'ab*'").toLong(), 3);
    EXPECT_EQ(db->scalar("select count(*) from Sample where TheName in ('ABD', 'abe')").toLong(), 2);
    auto rows = db->openRecordset("select TheName from Sample order by TheName");
    QStringList order;
    for (; !rows->isEOF(); rows->MoveNext())
        order << rows->value(0).toText();
    // Ordering ignores letter case too: ABC, then abd, then Abe.
    EXPECT_EQ(order, QStringList({"ABC", "abd", "Abe", "x"}));
}

TEST_F(DatabaseValues, OverlongTextIsRefusedNeverCut) {
    auto db = createSample(); // TheName holds 5 characters
    const DbError e = dbErrorOf([&] { db->execute("insert into Sample (TheName) values (?)", {"123456"}); });
    EXPECT_EQ(e.number(), 3163);
    EXPECT_EQ(e.description(), "字段太小，不能接受所要添加的数据的数量。试着插入或粘贴较少的数据。");
    // A literal in the statement meets the file's own check.
    EXPECT_EQ(dbErrorOf([&] { db->execute("insert into Sample (TheName) values ('123456')"); }).number(),
              3163);
    // Neither refusal left a row behind.
    EXPECT_EQ(db->scalar("select count(*) from Sample").toLong(), 0);
    // Characters count, not bytes.
    db->execute("insert into Sample (TheName) values (?)", {"一二三四五"});
    EXPECT_EQ(db->scalar("select TheName from Sample").toText(), "一二三四五");
}

// A NUL character (a text file may hold one) is stored as nothing: no text
// the program writes holds one, which is how a repair tells a value a
// damaged page cut or zeroed.
TEST_F(DatabaseValues, TextsAreStoredWithoutNul) {
    auto db = createSample();
    // A three-character text with a NUL in the middle is stored as "ab", 2 bytes.
    db->execute("insert into Sample (TheName) values (?)", {QStringLiteral("a") + QChar(0) + QStringLiteral("b")});
    EXPECT_EQ(db->scalar("select TheName from Sample").toText(), "ab");
    EXPECT_EQ(db->scalar("select length(cast(TheName as blob)) from Sample").toLong(), 2);
    db->execute("update Sample set TheName = ?", {QString(3, QChar(0))});
    EXPECT_EQ(db->scalar("select TheName from Sample").toText(), "");
    // Three NULs become empty text, not null.
    EXPECT_EQ(db->scalar("select TheName is null from Sample").toLong(), 0);
}

TEST_F(DatabaseValues, YesNoIsNeverNull) {
    auto db = createSample();
    // 'unset' gives Flag no value at all; it still gets 0, read back as Boolean False.
    db->execute("insert into Sample (TheName) values ('unset')");
    const struct {
        Variant given;
        qint64 stored;
    } cases[] = {
        {Variant(), 0}, {Variant(true), -1}, {Variant("True"), -1}, {Variant("no"), 0}, {Variant(5), -1}};
    // Stored values: null gives 0, true and "True" give -1, "no" gives 0, and 5 gives -1. So Flag
    // = true counts 3 of the 'p' rows, and the 'unset' row stays 0.
    for (const auto& c : cases)
        db->execute("insert into Sample (TheName, Flag) values ('p', ?)", {c.given});
    EXPECT_EQ(db->scalar("select Flag from Sample where TheName = 'unset'").type(), VarType::Boolean);
    EXPECT_FALSE(db->scalar("select Flag from Sample where TheName = 'unset'").toBool());
    auto rows = db->openRecordset("select cast(Flag as integer) from Sample where TheName = 'p' order by id");
    for (const auto& c : cases) {
        EXPECT_EQ(rows->value(0).toLong(), c.stored) << qPrintable(c.given.toText());
        rows->MoveNext();
    }
    EXPECT_EQ(db->scalar("select count(*) from Sample where Flag = true").toLong(), 3);
    EXPECT_EQ(db->scalar("select count(*) from Sample where Flag is null").toLong(), 0);
}

TEST_F(DatabaseValues, ParametersTakeTheColumnsForm) {
    auto db = createSample();
    const QString insert = "insert into Sample (TheName, Num, Small, Price, Day) values ('r', ?, ?, ?, ?)";
    // Parameters take the column's type before binding: "12" becomes integer 12, and " 7 " is
    // trimmed to 7. "2024/1/5" becomes the datetime stored as "2024-01-05 00:00:00".
    db->execute(insert, {"12", " 7 ", 2.5, "2024/1/5"});
    EXPECT_EQ(db->scalar("select typeof(Num) || typeof(Small) || typeof(Price) from Sample").toText(),
              "integerintegerreal");
    EXPECT_EQ(db->scalar("select Num + Small from Sample").toLong(), 12 + 7);
    EXPECT_EQ(db->scalar("select Price from Sample").toDouble(), 2.5);
    EXPECT_EQ(db->scalar("select cast(Day as text) from Sample").toText(), "2024-01-05 00:00:00");
    db->execute("update Sample set Small = ?, Day = ?", {2.5, Variant::fromDate(QDate(2024, 2, 29))});
    EXPECT_EQ(db->scalar("select Small from Sample").toLong(), 2); // halves go to the even neighbour
    // A date parameter spelled another way still finds the stored date.
    EXPECT_EQ(db->scalar("select count(*) from Sample where Day = ?", {"2024-2-29"}).toLong(), 1);
    db->execute("update Sample set TheName = ?", {12.5});
    // A number bound to a text column is stored as its text, "12.5".
    EXPECT_EQ(db->scalar("select TheName from Sample").toText(), "12.5");

    const struct {
        const char* sql;
        Variant value;
        int number;
    } refused[] = {
        {"update Sample set Num = ?", Variant("abc"), 3421},
        {"update Sample set Num = ?", Variant(""), 3421},
        {"update Sample set Day = ?", Variant("someday"), 3421},
        {"update Sample set Small = ?", Variant(40000), 3349},
        {"update Sample set TheName = ?", Variant("toolong"), 3163},
    };
    // Text that is not a number or date gives 3421, 40000 (outside SMALLINT's range) gives 3349,
    // and overlong text gives 3163. Each refused update leaves the row as it was.
    for (const auto& r : refused)
        EXPECT_EQ(dbErrorOf([&] { db->execute(r.sql, {r.value}); }).number(), r.number) << r.sql;
    EXPECT_EQ(db->scalar("select TheName from Sample").toText(), "12.5");
    // Fewer values than ? markers gives 3061.
    EXPECT_EQ(dbErrorOf([&] { db->execute("update Sample set Num = ? where id = ?", {1}); }).number(), 3061);
}

TEST_F(DatabaseValues, ValuesReadBackTypedByColumn) {
    auto db = createSample();
    db->execute("insert into Sample (TheName, Flag, Num, Price, Day, Note) values ('n', true, 3, 1.5, "
                "#2024-01-05 08:30#, 'memo')");
    // Table columns take their type from the column definition, and computed ones from their
    // value. count(*) is Long, Price * 2 = 3.0 is Double printed "3", and 'x' & Num joins as text
    // "x3".
    auto rows = db->openRecordset("select *, count(*) as c, Price * 2 as p, 'x' & Num as j from Sample");
    const struct {
        const char* field;
        VarType type;
        const char* text;
    } cases[] = {
        {"TheName", VarType::Text, "n"},
        {"Flag", VarType::Boolean, "True"},
        {"Num", VarType::Long, "3"},
        {"Price", VarType::Double, "1.5"},
        {"Day", VarType::Date, "2024-01-05 08:30:00"},
        {"Note", VarType::Text, "memo"},
        {"Small", VarType::Null, ""},
        {"c", VarType::Long, "1"},
        {"p", VarType::Double, "3"},
        {"j", VarType::Text, "x3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rows->value(c.field).type(), c.type) << c.field;
        EXPECT_EQ(rows->value(c.field).toText(), QString::fromUtf8(c.text)) << c.field;
    }
    // A query that finds no row gives a null Variant.
    EXPECT_TRUE(db->scalar("select Num from Sample where id = 99").isNull());
}

TEST_F(DatabaseValues, MissingTableAndBadStatements) {
    auto db = createSample();
    const DbError e = dbErrorOf([&] { db->execute("select * from nosuch"); });
    EXPECT_EQ(e.number(), 3078);
    EXPECT_EQ(e.description(), "找不到输入表或查询 'nosuch'。");
    EXPECT_EQ(dbErrorOf([&] { db->openRecordset("nosuch"); }).number(), 3078);
    EXPECT_EQ(dbErrorOf([&] { db->openRecordset("[no such]"); }).number(), 3078);
    EXPECT_EQ(dbErrorOf([&] { db->execute("select Missing from Sample"); }).number(), 3061);
    // An unknown table gives 3078 with its name in the message, also through openRecordset with
    // plain or bracketed names. An unknown column gives 3061 and a misspelt keyword 3075.
    EXPECT_EQ(dbErrorOf([&] { db->execute("selec * from Sample"); }).number(), 3075);
    // The "Delete *" form is accepted. execute returns the number of changed rows: 0 on the empty
    // table, 2 for the update below.
    EXPECT_EQ(db->execute("Delete * from Sample"), 0);
    db->execute("insert into Sample (TheName) values ('a')");
    db->execute("insert into Sample (TheName) values ('b')");
    EXPECT_EQ(db->execute("update Sample set Num = 1"), 2);
}

// A statement that names a table or field the file lacks tells of an older
// structure, whatever it does with the name; other failures do not.
TEST_F(DatabaseValues, ATableOrFieldTheFileLacksIsAMissingStructure) {
    auto db = createSample();
    const char* const missing[] = {
        "select Missing from Sample",
        "select * from Sample where Missing = 1",
        "update Sample set Missing = 1",
        "insert into Sample (TheName, Missing) values ('a', 1)",
        "delete from Sample where Missing is null",
        "select * from Nosuch",
        "insert into Nosuch (a) values (1)",
    };
    for (const char* sql : missing) {
        const DbError e = dbErrorOf([&] { db->execute(sql); });
        EXPECT_TRUE(Is_Missing_Structure_Error(e)) << sql << ": " << e.number() << " " << e.description().toStdString();
    }
    // Reading an unknown field from a set by name, and asking for an unknown table's definition,
    // also count as missing structure.
    EXPECT_TRUE(Is_Missing_Structure_Error(dbErrorOf([&] { db->openRecordset("Sample")->value("Missing"); })));
    EXPECT_TRUE(Is_Missing_Structure_Error(dbErrorOf([&] { db->tableDef("Nosuch"); })));
    // A misspelt keyword, 300 characters into TheName and a write through a read-only open all
    // fail, but none counts as missing structure.
    const std::function<void()> others[] = {
        [&] { db->execute("selec * from Sample"); },
        [&] { db->execute("insert into Sample (TheName) values (?)", {QString(300, u'x')}); },
        [&] { Database::open(path(), true)->execute("delete from Sample"); },
    };
    for (const auto& other : others) {
        const DbError e = dbErrorOf(other);
        EXPECT_NE(e.number(), 0) << "no error";
        EXPECT_FALSE(Is_Missing_Structure_Error(e));
    }
}

TEST_F(DatabaseValues, ReadOnlyConnectionRefusesChanges) {
    createSample()->close();
    auto db = Database::open(path(), true);
    // A read-only open refuses both statements and property writes with 3027.
    EXPECT_EQ(dbErrorOf([&] { db->execute("insert into Sample (TheName) values ('a')"); }).number(), 3027);
    EXPECT_EQ(dbErrorOf([&] { db->setProperty("Sample", "", "Description", "x"); }).number(), 3027);
    EXPECT_EQ(db->scalar("select count(*) from Sample").toLong(), 0);
}

// ---------------------------------------------------------------- statements kept between calls

using DatabaseStatements = DbTest;

// Every step changes the schema one way; the statements, parameter forms and
// sets used before it must follow.
TEST_F(DatabaseStatements, StatementsUsedBeforeASchemaChangeFollowIt) {
    auto db = createSample();
    auto other = Database::open(path());
    const QString insert = "insert into Sample (TheName, Num) values ('r', ?)";
    auto fieldNames = [&] {
        auto rs = db->openRecordset("Sample");
        QStringList names;
        for (int i = 0; i < rs->fieldCount(); ++i)
            names << rs->fieldName(i);
        return names;
    };
    auto withTextNum = [](TableDef t) {
        t.fields[3] = makeField("Num", FieldType::Text, 10);
        return t;
    };
    // The expected field order after each step. Dropping and re-adding Num moves it to the end,
    // after Extra.
    const QStringList sample = {"id", "TheName", "Flag", "Num", "Small", "Price", "Day", "Note", "FontName"};
    const QStringList numLast = {"id",  "TheName", "Flag",     "Small", "Price",
                                 "Day", "Note",    "FontName", "Extra", "Num"};
    const QStringList numLastRenamed = {"id",  "TheName", "Flag",     "Small",  "Price",
                                        "Day", "Note",    "FontName", "Extra2", "Num"};
    const QStringList made = {"id", "TheName", "Num"};
    // Each step lists the field names expected in order. It also gives 3421 when Num is a number
    // and refuses "abc", 0 when Num is text and takes it, and the type "12" is stored as.
    const struct {
        const char* change;
        std::function<void()> op;
        QStringList fields;
        int abcIntoNum; // DbError of writing "abc" to Num, 0 when taken
        const char* storedAs;
    } steps[] = {
        {"as created", [] {}, sample, 3421, "integer"},
        {"field added here", [&] { db->addField("Sample", makeField("Extra", FieldType::Text, 10)); },
         sample + QStringList{"Extra"}, 3421, "integer"},
        {"Num made a text here",
         [&] {
             db->dropField("Sample", "Num");
             db->addField("Sample", makeField("Num", FieldType::Text, 10));
         },
         numLast, 0, "text"},
        {"Num made a number by another connection",
         [&] {
             other->dropField("Sample", "Num");
             other->addField("Sample", makeField("Num", FieldType::Long));
         },
         numLast, 3421, "integer"},
        {"field renamed here", [&] { db->renameField("Sample", "Extra", "Extra2"); }, numLastRenamed, 3421,
         "integer"},
        {"table made again here",
         [&] {
             // Dropped and made again with Num as a 10-character text in its old position.
             db->dropTable("Sample");
             db->createTable(withTextNum(sampleTable()));
         },
         sample, 0, "text"},
        {"table made again by statements",
         [&] {
             // Done through plain statements, so the layer's own definition calls are bypassed;
             // the new table has only id, TheName and Num.
             db->execute("drop table Sample");
             db->execute("create table Sample (id integer primary key autoincrement, TheName varchar(5), "
                         "Num integer)");
         },
         made, 3421, "integer"},
        {"field added and rolled back",
         [&] {
             db->beginTrans();
             db->addField("Sample", makeField("Temp", FieldType::Text, 10));
             db->execute(insert, {"1"});
             // Inside the transaction Sample has id, TheName, Num and Temp. The rollback takes
             // Temp away again.
             EXPECT_EQ(db->openRecordset("Sample")->fieldCount(), 4);
             db->rollback();
         },
         made, 3421, "integer"},
        {"table made again by another connection",
         [&] {
             // The same kind of rebuild, but through the other connection, so this connection's
             // kept statements must notice it from the file.
             other->dropTable("Sample");
             other->createTable(withTextNum(sampleTable()));
         },
         sample, 0, "text"},
    };
    for (const auto& s : steps) {
        s.op();
        EXPECT_EQ(fieldNames().join(",").toStdString(), s.fields.join(",").toStdString()) << s.change;
        EXPECT_EQ(db->tableDef("Sample").fields.size(), s.fields.size()) << s.change;
        // dbErrorOf gives 0 when the insert of "abc" is taken.
        EXPECT_EQ(dbErrorOf([&] { db->execute(insert, {"abc"}); }).number(), s.abcIntoNum) << s.change;
        // "12" is stored as an integer or as text, following Num's type at that step. The count
        // below, with "12" as a parameter, finds it either way.
        db->execute(insert, {"12"});
        EXPECT_EQ(
            db->scalar("select typeof(Num) from Sample where id = (select max(id) from Sample)").toText(),
            QString::fromUtf8(s.storedAs))
            << s.change;
        EXPECT_EQ(
            db->scalar("select count(*) from Sample where id = (select max(id) from Sample) and Num = ?",
                       {"12"})
                .toLong(),
            1)
            << s.change;
    }
}

// A write transaction keeps every other connection from changing the
// schema, so what was read of it holds until the transaction ends: the
// schema is read once for all the statements of an import, and again once
// the transaction is over, however it ended.
TEST_F(DatabaseStatements, AWriteTransactionReadsTheSchemaOnceAndAgainOnceItEnds) {
    auto db = createSample();
    auto other = Database::open(path());
    const QString insert = "insert into Sample (TheName, Num) values ('r', ?)";
    int schemaReads = 0;
    // Counts each statement run on this connection whose text contains "schema_version", one per
    // read of the schema. The callback returns 0, as SQLite's trace interface requires.
    sqlite3_trace_v2(
        db->handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* reads, void*, void* sql) {
            if (QByteArray(static_cast<const char*>(sql)).contains("schema_version"))
                ++*static_cast<int*>(reads);
            return 0;
        },
        &schemaReads);
    // Num: a number as created, then a text, a number, a text again, each
    // made by the other connection between two transactions of this one.
    const struct {
        const char* end;
        std::function<void()> op;
    } ends[] = {
        {"committed", [&] { db->commitTrans(); }},
        {"a savepoint's transaction committed",
         [&] {
             db->commitTrans();
             Savepoint part(*db);
             db->execute(insert, {"12"});
             part.commit();
         }},
        {"rolled back", [&] { db->rollback(); }},
    };
    // numIsText follows Num's type. It starts false, for the Long of sampleTable.
    bool numIsText = false;
    for (const auto& e : ends) {
        SCOPED_TRACE(e.end);
        db->beginTrans();
        schemaReads = 0;
        // Five inserts and one refused insert inside a single write transaction read the schema
        // once between them.
        for (int i = 0; i < 5; ++i)
            db->execute(insert, {"12"});
        EXPECT_EQ(dbErrorOf([&] { db->execute(insert, {"abc"}); }).number(), numIsText ? 0 : 3421);
        EXPECT_EQ(schemaReads, 1);
        e.op();
        // After each ending, the other connection flips Num between Long and Text. The next
        // transaction must see the new type and refuse or take "abc" to match.
        other->dropField("Sample", "Num");
        numIsText = !numIsText;
        other->addField("Sample", numIsText ? makeField("Num", FieldType::Text, 10)
                                            : makeField("Num", FieldType::Long));
        db->beginTrans();
        EXPECT_EQ(dbErrorOf([&] { db->execute(insert, {"abc"}); }).number(), numIsText ? 0 : 3421);
        db->commitTrans();
    }
    // Tracing is turned off before schemaReads, whose address the callback holds, goes out of
    // scope.
    sqlite3_trace_v2(db->handle(), 0, nullptr, nullptr);
}

TEST_F(DatabaseStatements, StatementFailingOnceWorksNextTime) {
    auto db = createSample();
    auto other = Database::open(path());
    db->execute("insert into Sample (TheName) values ('a')");
    const struct {
        const char* sql;
        QList<Variant> before, bad;
        int number;
        QList<Variant> after;
        const char* check; // counts 1 after the last run
    } cases[] = {
        {"insert into Sample (TheName) values (?)", {"abc"}, {"123456"}, 3163, {"abd"}, "TheName = 'abd'"},
        {"insert into Sample (id, TheName) values (?, 'x')", {100}, {1}, 3022, {101}, "id = 101"},
        // Refused while binding, with the first value already bound.
        {"update Sample set Num = ?, Small = ? where TheName = 'a'",
         {1, 2},
         {5, 40000},
         3349,
         {3, 4},
         "Num = 3 and Small = 4"},
        {"insert into Sample (TheName, Num) values (?, ?)", {"n", 1}, {"n"}, 3061, {"m", 2}, "Num = 2"},
    };
    // Each statement runs with good values, then with values that fail, then with good values
    // again. The kept statement must carry neither the failure nor the earlier binding into the
    // next run.
    for (const auto& c : cases) {
        EXPECT_EQ(db->execute(c.sql, c.before), 1) << c.sql;
        EXPECT_EQ(dbErrorOf([&] { db->execute(c.sql, c.bad); }).number(), c.number) << c.sql;
        EXPECT_EQ(db->execute(c.sql, c.after), 1) << c.sql;
        EXPECT_EQ(db->scalar(QString("select count(*) from Sample where ") + c.check).toLong(), 1) << c.sql;
    }
    // 'a' plus two inserts from each of the three insert cases make 7 rows; the update case adds
    // none.
    EXPECT_EQ(db->scalar("select count(*) from Sample").toLong(), 7);

    // A table gone and back, behind this connection's back.
    const QString countGone = "select count(*) from Gone";
    other->createTable(sampleTable("Gone"));
    EXPECT_EQ(db->scalar(countGone).toLong(), 0);
    other->dropTable("Gone");
    // After the other connection drops Gone, the kept statement gives 3078 rather than a stale
    // count. Once Gone is made again, the statement counts its new row.
    EXPECT_EQ(dbErrorOf([&] { db->scalar(countGone); }).number(), 3078);
    other->createTable(sampleTable("Gone"));
    other->execute("insert into Gone (TheName) values ('g')");
    EXPECT_EQ(db->scalar(countGone).toLong(), 1);
}

// The same text wanted again while it is still being read (a statement of the
// layer's own inside a caller's loop, say) gets a statement of its own.
TEST_F(DatabaseStatements, SameTextTwiceAtOnceGivesTwoStatements) {
    auto db = createSample();
    for (const char* n : {"a", "b", "c"})
        db->execute("insert into Sample (TheName) values (?)", {n});
    // A dbi::Connection over the same handle, so statements are taken from it directly.
    dbi::Connection connection(db->handle());
    const QString sql = "SELECT TheName FROM Sample ORDER BY id";
    auto text = [](const dbi::Statement& st) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
    };
    for (int round = 0; round < 2; ++round) { // the second round with what the first left in the cache
        QStringList outer, inner;
        dbi::Statement a(connection, sql);
        while (a.step()) {
            outer << text(a);
            // b has the same text while a is still mid-read, yet it starts from the first row, so
            // each inner pass reads "abc".
            dbi::Statement b(connection, sql);
            QString all;
            while (b.step())
                all += text(b);
            inner << all;
        }
        EXPECT_EQ(outer, QStringList({"a", "b", "c"})) << round;
        EXPECT_EQ(inner, QStringList({"abc", "abc", "abc"})) << round;
    }
}

// A statement being read is never finalized under its reader: not when the
// cache overflows, not when the schema is forgotten.
TEST_F(DatabaseStatements, StatementInUseOutlastsTheCache) {
    auto db = createSample();
    for (const char* n : {"a", "b", "c"})
        db->execute("insert into Sample (TheName) values (?)", {n});
    dbi::Connection connection(db->handle());
    const QString sql = "SELECT TheName FROM Sample ORDER BY id";
    auto text = [](const dbi::Statement& st) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
    };
    const struct {
        const char* meanwhile;
        std::function<void()> op;
    } cases[] = {
        {"many other statements",
         [&] {
             // 200 distinct statement texts overflow the cache while a is still being read.
             for (int i = 0; i < 200; ++i) {
                 dbi::Statement other(connection, QString("SELECT %1").arg(i));
                 ASSERT_TRUE(other.step());
                 EXPECT_EQ(sqlite3_column_int(other.get(), 0), i);
             }
         }},
        {"schema forgotten", [&] { connection.schemaChanged(); }},
    };
    for (const auto& c : cases) {
        QStringList names;
        {
            dbi::Statement a(connection, sql);
            ASSERT_TRUE(a.step());
            names << text(a);
            c.op();
            while (a.step())
                names << text(a);
        }
        EXPECT_EQ(names, QStringList({"a", "b", "c"})) << c.meanwhile;
        // After a is gone, the same text gives a statement that starts again from the first row.
        dbi::Statement again(connection, sql);
        ASSERT_TRUE(again.step()) << c.meanwhile;
        EXPECT_EQ(text(again), "a") << c.meanwhile;
    }
}

// Reads that stop before their last row leave no lock on the file: the other
// connection writes at once instead of waiting for it.
TEST_F(DatabaseStatements, ReadsLeaveNoLockBehind) {
    auto db = createSample();
    auto other = Database::open(path());
    for (const char* n : {"a", "b", "c"})
        db->execute("insert into Sample (TheName) values (?)", {n});
    // kept holds the recordset open across the later steps, so find runs on it and the set stays
    // open while other writes.
    std::unique_ptr<Recordset> kept;
    const struct {
        const char* read;
        std::function<void()> op;
    } reads[] = {
        {"scalar", [&] { db->scalar("select TheName from Sample order by id"); }},
        {"execute of a select", [&] { db->execute("select * from Sample"); }},
        {"recordset", [&] { kept = db->openRecordset("select * from Sample where TheName <> ?", {"b"}); }},
        {"find", [&] { kept->FindFirst("TheName = 'c'"); }},
        {"table definition", [&] { db->tableDef("Sample"); }},
        {"property", [&] { db->property("Sample", "", "Description"); }},
        {"refused statement", [&] { dbErrorOf([&] { db->scalar("select Missing from Sample"); }); }},
    };
    int n = 0;
    // After each kind of read the other connection must be able to write at once. ++n gives each
    // insert and update its own value.
    for (const auto& r : reads) {
        r.op();
        EXPECT_EQ(
            dbErrorOf([&] { other->execute("insert into Sample (TheName) values (?)", {++n}); }).number(), 0)
            << r.read;
        r.op(); // again, with what the first run left in the cache
        EXPECT_EQ(dbErrorOf([&] { other->execute("update Sample set Num = ?", {n}); }).number(), 0) << r.read;
    }
}

TEST(DatabaseNames, AnUnknownFieldIsAnErrorNotAText) {
    QTemporaryDir dir;
    auto db = jh::Database::create(dir.filePath("t.ftd"));
    db->execute("create table [T] ([id] integer primary key, [a] varchar(10))");
    db->execute("insert into [T] ([a]) values ('x')");
    // Bracketed names that are not fields of T are refused rather than read as text.
    EXPECT_THROW(db->scalar("select [Content] from [T]"), jh::DbError);
    EXPECT_THROW(db->scalar("select count(*) from [T] where [isChange] = True"), jh::DbError);
    EXPECT_EQ(db->scalar("select [a] from [T]").toText(), "x");
}

// ---------------------------------------------------------------- connections kept between opens

// A closed connection is kept for the next open of the same file; whatever
// happened to the file in between, the next open must see the file as it is.
using DatabaseReopen = DbTest;

namespace {

// Gives empty bytes when the file cannot be opened.
QByteArray fileBytes(const QString& p) {
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString firstName(const QString& p) {
    // Opens read-only, reads the first row by id, and closes again as the temporary goes. Each
    // call therefore opens the file again after a close.
    return Database::open(p, true)->scalar("select TheName from Sample order by id").toText();
}

// The file's bytes with every name changed to 乙 (through a copy at scratch)
// but its change counter and the version it is valid for kept, as in the
// file they replace: a copy over it that SQLite cannot tell from it.
QByteArray renamedKeepingTheCounter(const QString& file, const QString& scratch) {
    EXPECT_TRUE(QFile::copy(file, scratch));
    Database::open(scratch)->execute("update Sample set TheName='乙'");
    QByteArray replacement = fileBytes(scratch);
    const QByteArray original = fileBytes(file);
    EXPECT_EQ(replacement.size(), original.size());
    // In SQLite's file header, the 4 bytes at offset 24 and the 4 at offset 92 are the change
    // counter and the version-valid-for number.
    replacement.replace(24, 4, original.mid(24, 4));
    replacement.replace(92, 4, original.mid(92, 4));
    return replacement;
}

void overwriteInPlace(const QString& file, const QByteArray& bytes) {
    QFile target(file);
    ASSERT_TRUE(target.open(QIODevice::ReadWrite));
    // Writes over the file's bytes without truncating. The sizes are equal, so every byte is
    // replaced and the inode stays.
    ASSERT_EQ(target.write(bytes), bytes.size());
}

} // namespace

TEST_F(DatabaseReopen, AFileReplacedUnderTheSameNameIsReadAfresh) {
    {
        auto a = createSample("a.ftd");
        a->execute("insert into Sample (TheName) values ('甲')");
        auto b = createSample("b.ftd");
        b->execute("insert into Sample (TheName) values ('乙')");
    }
    EXPECT_EQ(firstName(path("a.ftd")), "甲");
    // Removing and copying gives the path a new file with b's content.
    ASSERT_TRUE(QFile::remove(path("a.ftd")));
    ASSERT_TRUE(QFile::copy(path("b.ftd"), path("a.ftd")));
    EXPECT_EQ(firstName(path("a.ftd")), "乙");
}

// A copy over the file keeps its inode, and a file made from the same
// original can carry the same change counter: the pages read before must not
// be served again.
TEST_F(DatabaseReopen, AFileOverwrittenInPlaceIsReadAfresh) {
    createSample("a.ftd")->execute("insert into Sample (TheName) values ('甲')");
    const QByteArray replacement = renamedKeepingTheCounter(path("a.ftd"), path("b.ftd"));
    // Reads once, so a connection for this file has been opened and closed before the overwrite.
    EXPECT_EQ(firstName(path("a.ftd")), "甲");
    overwriteInPlace(path("a.ftd"), replacement);
    EXPECT_EQ(firstName(path("a.ftd")), "乙");
}

// A connection let go while another one that then wrote was open stays in
// use for the next opens, and shows that write.
TEST_F(DatabaseReopen, AConnectionKeptWhileAnotherWroteShowsTheWrite) {
    createSample()->execute("insert into Sample (TheName) values ('甲')");
    {
        auto writer = Database::open(path());
        // A read-only open is made and closed while writer is open, and writer's update follows.
        EXPECT_EQ(firstName(path()), "甲");
        writer->execute("update Sample set TheName='乙'");
    }
    auto a = Database::open(path(), true);
    auto b = Database::open(path(), true);
    EXPECT_EQ(a->scalar("select TheName from Sample").toText(), "乙");
    EXPECT_EQ(b->scalar("select TheName from Sample").toText(), "乙");
}

// Only a connection's own writing vouches for the others kept meanwhile: a
// copy over the file while one that wrote nothing was open is read afresh.
TEST_F(DatabaseReopen, AFileOverwrittenWhileAConnectionThatWroteNothingWasOpenIsReadAfresh) {
    createSample("a.ftd")->execute("insert into Sample (TheName) values ('甲')");
    const QByteArray replacement = renamedKeepingTheCounter(path("a.ftd"), path("b.ftd"));
    {
        auto idle = Database::open(path("a.ftd"));
        // idle stays open while the bytes are replaced under it, but writes nothing.
        EXPECT_EQ(firstName(path("a.ftd")), "甲");
        overwriteInPlace(path("a.ftd"), replacement);
    }
    EXPECT_EQ(firstName(path("a.ftd")), "乙");
}

TEST_F(DatabaseReopen, ChangesOfAnotherConnectionAreSeen) {
    createSample()->execute("insert into Sample (TheName) values ('甲')");
    EXPECT_EQ(firstName(path()), "甲");
    // Another program writes rows and a column with SQLite directly.
    sqlite3* other = nullptr;
    // A plain SQLite connection, outside the layer, changes a row, adds a column and creates a
    // table.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "update Sample set TheName='乙'; alter table Sample add column Extra integer; "
                           "create table Later (x integer)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    auto db = Database::open(path(), true);
    EXPECT_EQ(db->scalar("select TheName from Sample").toText(), "乙");
    EXPECT_NE(db->tableDef("Sample").field("Extra"), nullptr);
    EXPECT_TRUE(db->hasTable("Later"));
}

TEST_F(DatabaseReopen, AClosedFileIsNotOpenAndKeepsNoUnfinishedWork) {
    createSample()->close();
    {
        auto db = Database::open(path());
        db->beginTrans();
        db->execute("insert into Sample (TheName) values ('甲')");
        // The transaction is left open and the Database is destroyed without commit or close.
        EXPECT_TRUE(Is_Database_Locked(path()));
    }
    // Destroying it released the lock and removed the lock file. The next open finds the insert
    // undone and no transaction open.
    EXPECT_FALSE(Is_Database_Locked(path()));
    EXPECT_FALSE(QFileInfo::exists(Lock_File_Path(path())));
    auto db = Database::open(path());
    EXPECT_EQ(db->scalar("select count(*) from Sample").toLong(), 0);
    EXPECT_FALSE(db->inTransaction());
    db->execute("insert into Sample (TheName) values ('乙')");
    EXPECT_EQ(db->scalar("select count(*) from Sample").toLong(), 1);
}

TEST_F(DatabaseReopen, ReadOnlyAndWritableOpensStayWhatTheyAsked) {
    createSample()->close();
    // A writable connection is opened and closed first, so the read-only open comes after it. That
    // read-only open is then followed by a writable one, and each must behave as it asked.
    Database::open(path())->close();
    auto readOnly = Database::open(path(), true);
    EXPECT_EQ(dbErrorOf([&] { readOnly->execute("insert into Sample (TheName) values ('a')"); }).number(),
              3027);
    readOnly.reset();
    auto writable = Database::open(path());
    EXPECT_EQ(writable->execute("insert into Sample (TheName) values ('a')"), 1);
}
