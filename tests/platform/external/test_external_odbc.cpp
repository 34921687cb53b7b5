#include "platform/external/ExternalSource.h"
#include "platform/reader/ReaderProcess.h"

#include "platform/reader/LongWork.h"

#include "support/ChildProcesses.h"
#include "support/JetSample.h"
#include "support/odbc/FaultStrays.h"
#include "support/OdbcConfig.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <sys/wait.h>

using namespace jh;

namespace {

// Each test with a private ODBC configuration (the reader processes it
// starts read it afresh) and a fresh database behind "jh_orders".
class ExternalOdbc : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = odbc_.database();
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(db_).constData(), &h), SQLITE_OK);
        const char* sql =
            "create table orders (OrderNo text primary key, Customer text, ODate timestamp, "
            "PrintCount integer);"
            "insert into orders values ('A1', '甲', '2024-03-01 00:00:00', 0);"
            "insert into orders values ('A2', '乙', '2024-03-02 00:00:00', 3);"
            "insert into orders values ('A3', '丙', '2024-03-03 00:00:00', 0);"
            "insert into orders values ('A4', '丁', '2024-03-04 00:00:00', null);"
            "create table lines (OrderNo text, Qty integer, Price real);"
            "insert into lines values ('A1', 2, 1.5), ('A2', 1, 9), ('A1', 5, 2.25);"
            // Bills told apart only by their amount, through a unique index.
            "create table amounts (Customer text, Amount real, Note text, PrintCount integer);"
            "create unique index amounts_key on amounts (Customer, Amount);"
            "insert into amounts values ('甲', 10.5, 'x', 0), ('甲', 20.25, 'x', 0), ('乙', 10.5, 'x', 0);"
            // Rows that nothing tells apart.
            "create table loose (Customer text, Amount real, PrintCount integer);"
            "insert into loose values ('甲', 10.5, 0), ('甲', 20.25, 0);";
        ASSERT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(h);
    }
    void TearDown() override { Reader_Limits() = saved_; }

    static QStringList column(const ExternalTable& t, const QString& field) {
        QStringList out;
        for (int r = 0; r < t.rows.size(); ++r)
            out.append(t.value(r, field).toText());
        return out;
    }

    test::OdbcConfig odbc_;
    QString db_;
    ReaderLimits saved_ = Reader_Limits();
};

} // namespace

TEST_F(ExternalOdbc, ReadsTablesRowsAndRelatedRowsOfADataSource) {
    auto src = Open_External_Source(true, QStringLiteral("ODBC;DSN=jh_orders"), QString());
    const QStringList tables = src->tableNames();
    EXPECT_TRUE(tables.contains(QStringLiteral("orders")));
    EXPECT_TRUE(tables.contains(QStringLiteral("lines")));
    const ExternalTable orders = src->readTable(QStringLiteral("orders"));
    EXPECT_EQ(column(orders, QStringLiteral("Customer")), QStringList({"甲", "乙", "丙", "丁"}));
    EXPECT_EQ(orders.fields[2].type, FieldType::Date);

    const ExternalTable lines =
        src->readRelated(QStringLiteral("lines"), QStringLiteral("OrderNo"), Variant("A1"));
    EXPECT_EQ(column(lines, QStringLiteral("Qty")), QStringList({"2", "5"}));
    EXPECT_EQ(column(lines, QStringLiteral("Price")), QStringList({"1.5", "2.25"}));
    EXPECT_THROW(src->readTable(QStringLiteral("nothing")), DbError);

    // The database box may name the data source instead of the connect text.
    auto byPath = Open_External_Source(true, QStringLiteral("ODBC;"), QStringLiteral("jh_orders"));
    EXPECT_EQ(byPath->readTable(QStringLiteral("lines")).rows.size(), 3);
}

TEST_F(ExternalOdbc, UnprintedRowsAreMarkedOneByOne) {
    auto src = Open_External_Source(true, QStringLiteral("ODBC;DSN=jh_orders"), QString());
    const ExternalTable unprinted = src->readUnprinted(QStringLiteral("orders"));
    ASSERT_EQ(column(unprinted, QStringLiteral("OrderNo")), QStringList({"A1", "A3"}));
    src->raisePrintCount(QStringLiteral("orders"), unprinted, 1);
    EXPECT_EQ(column(src->readUnprinted(QStringLiteral("orders")), QStringLiteral("OrderNo")),
              QStringList({"A1"}));
    const ExternalTable all = src->readTable(QStringLiteral("orders"));
    EXPECT_EQ(column(all, QStringLiteral("PrintCount")), QStringList({"0", "3", "1", ""}));
    src->raisePrintCount(QStringLiteral("orders"), all, 3); // an empty count stays empty
    EXPECT_TRUE(src->readTable(QStringLiteral("orders")).value(3, QStringLiteral("PrintCount")).isNull());
}

TEST_F(ExternalOdbc, AMarkFallsOnTheRowsKeyAlone) {
    auto src = Open_External_Source(true, QStringLiteral("ODBC;DSN=jh_orders"), QString());
    EXPECT_TRUE(src->whyRowsCannotBeMarked(QStringLiteral("orders")).isEmpty());
    EXPECT_TRUE(src->whyRowsCannotBeMarked(QStringLiteral("amounts")).isEmpty());

    // Two bills of one customer differ only in their amount: marking the
    // second leaves the first unprinted.
    const ExternalTable amounts = src->readUnprinted(QStringLiteral("amounts"));
    ASSERT_EQ(amounts.rows.size(), 3);
    src->raisePrintCount(QStringLiteral("amounts"), amounts, 1);
    EXPECT_EQ(column(src->readTable(QStringLiteral("amounts")), QStringLiteral("PrintCount")),
              QStringList({"0", "1", "0"}));

    // A table without a key is refused, with the reason, and nothing is
    // marked.
    const QString why = src->whyRowsCannotBeMarked(QStringLiteral("loose"));
    EXPECT_TRUE(why.contains(QStringLiteral("loose"))) << why.toStdString();
    const ExternalTable loose = src->readTable(QStringLiteral("loose"));
    EXPECT_THROW(src->raisePrintCount(QStringLiteral("loose"), loose, 0), DbError);
    EXPECT_EQ(column(src->readTable(QStringLiteral("loose")), QStringLiteral("PrintCount")),
              QStringList({"0", "0"}));

    // A row that is gone cannot be marked, and says so.
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(db_).constData(), &h), SQLITE_OK);
    sqlite3_exec(h, "delete from amounts where Amount = 20.25", nullptr, nullptr, nullptr);
    sqlite3_close(h);
    EXPECT_THROW(src->raisePrintCount(QStringLiteral("amounts"), amounts, 1), DbError);
}

// A connect text is stored in the template, a file from elsewhere: only
// keys that name a source, a database and a login reach the driver.
TEST_F(ExternalOdbc, ConnectTextsPassOnlyKnownHarmlessKeys) {
    struct Case {
        const char* connect;
        const char* says;
    } cases[] = {
        {"ODBC;DRIVER=SQLite3;DATABASE=%1;LoadExt=/tmp/jh_no_such.so;PWD=secret", "LoadExt"},
        {"ODBC;DSN=jh_orders;Timeout=100;PWD=secret", "Timeout"},
        // Braces that a driver without them would split into another key.
        {"ODBC;DRIVER=SQLite3;DATABASE=%1;PWD={secret;LoadExt=/tmp/jh_no_such.so}", "PWD"},
        {"ODBC;DRIVER=SQLite3;DATABASE=%1;PWD={secret", "PWD"},
        {"ODBC;DRIVER=SQLite3;DATABASE=%1;PWD={secret}x;LoadExt=/tmp/jh_no_such.so", "PWD"},
        // A part without a name is no pair at all.
        {"ODBC;DSN=jh_orders;secret", "名称=值"},
        {"ODBC;DSN=jh_orders;=secret", "名称"},
    };
    for (const auto& c : cases) {
        const QString connect = QString::fromUtf8(c.connect).replace(QStringLiteral("%1"), db_);
        try {
            Open_External_Source(true, connect, QString());
            ADD_FAILURE() << c.connect;
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), 3151) << c.connect;
            EXPECT_TRUE(e.description().contains(QString::fromUtf8(c.says))) << e.description().toStdString();
            EXPECT_FALSE(e.description().contains(QStringLiteral("secret"))) << c.connect;
            EXPECT_FALSE(e.description().contains(QStringLiteral("jh_no_such"))) << c.connect;
        }
    }
    // The known keys, in any letter case, braces around a value included.
    for (const char* connect :
         {"ODBC;DRIVER={SQLite3};Database=%1;UID=a;PWD={p w}", "odbc;dsn=jh_orders;uid=a;password=b;"}) {
        auto src = Open_External_Source(true, QString::fromUtf8(connect).replace(QStringLiteral("%1"), db_),
                                        QString());
        EXPECT_EQ(src->readTable(QStringLiteral("orders")).rows.size(), 4) << connect;
    }
}

TEST_F(ExternalOdbc, RefusesDriversByPathAndUnregisteredNames) {
    struct Case {
        const char* connect;
        const char* says;
    } cases[] = {
        {"ODBC;DRIVER=/tmp/evil.so;Database=x", "路径"},
        {"ODBC;DRIVER={/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so};PWD=secret", "路径"},
        {"ODBC;DRIVER=NoSuchDriver;PWD=secret", "NoSuchDriver"},
        {"ODBC;DSN=nowhere;UID=a;PWD=secret", "nowhere"},
        {"ODBC;FILEDSN=/tmp/a.dsn;PWD=secret", "FILEDSN"},
    };
    for (const auto& c : cases) {
        try {
            Open_External_Source(true, QString::fromUtf8(c.connect), QString());
            ADD_FAILURE() << c.connect;
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), 3151) << c.connect;
            EXPECT_TRUE(e.description().contains(QString::fromUtf8(c.says))) << e.description().toStdString();
            EXPECT_FALSE(e.description().contains(QStringLiteral("secret"))) << c.connect;
        }
    }
    // A registered driver named by its name is let through.
    auto src =
        Open_External_Source(true, QStringLiteral("ODBC;DRIVER={SQLite3};Database=%1").arg(db_), QString());
    EXPECT_EQ(src->readTable(QStringLiteral("orders")).rows.size(), 4);
}

// ------------------------------------------------------------ connect texts as the driver manager reads them

namespace {

std::optional<DbError> openError(const QString& connect, const QString& path = {}) {
    try {
        Open_External_Source(true, connect, path);
    } catch (const DbError& e) {
        return e;
    }
    return std::nullopt;
}

// A text with its placeholders filled: %L the library of the driver of
// faults, %D the test's database, %0 a NUL.
// The reader, asked directly (as a template may hold the text), refuses the
// connect text itself (3151) before its driver manager sees it.
void expectReaderRefuses(const QString& connect) {
    SCOPED_TRACE(connect.toStdString());
    ReaderMessage open(ReaderOp::OpenOdbc);
    open << connect << QString();
    ReaderProcess reader(QStringLiteral("odbc"), open.bytes());
    try {
        reader.open();
        ADD_FAILURE() << "opened";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3151) << e.description().toStdString();
    }
}

QString filled(const char16_t* text, const QString& db) {
    return QString::fromUtf16(text)
        .replace(QStringLiteral("%L"), test::OdbcConfig::faultDriver())
        .replace(QStringLiteral("%D"), db)
        .replace(QStringLiteral("%0"), QString(QChar(u'\0')));
}

} // namespace

TEST_F(ExternalOdbc, HiddenSeparatorsAndLookAlikeNamesAreRefusedBeforeTheDriverManagerSeesThem) {
    const QString library = test::OdbcConfig::faultDriver();
    // Every unit whose low byte is a separator, a brace, an equals sign or a
    // NUL, between a database and a DRIVER= naming a library: narrowed, the
    // driver manager would read a second DRIVER= and load the library.
    int tried = 0;
    for (int unit = 0; unit <= 0xFFFF; ++unit) {
        const int low = unit & 0xFF;
        if (low != ';' && low != '=' && low != '{' && low != '}' && low != 0) continue;
        ++tried;
        const QString connect = QStringLiteral("ODBC;DRIVER=SQLite3;DATABASE=") + db_ +
                                QChar(char16_t(unit)) + QStringLiteral("DRIVER=") + library;
        const auto error = openError(connect);
        ASSERT_TRUE(error.has_value()) << std::hex << unit;
        EXPECT_EQ(error->number(), 3151) << std::hex << unit;
        const QString text = error->description();
        EXPECT_TRUE(text.contains(QStringLiteral("“DATABASE”")) || text.contains(QStringLiteral("“DRIVER”")))
            << std::hex << unit << ": " << text.toStdString();
        EXPECT_FALSE(text.contains(library)) << std::hex << unit;
    }
    EXPECT_EQ(tried, 5 * 256);

    struct Case {
        const char16_t* connect;
        const char16_t* path;
        const char* says;
    } cases[] = {
        // Keys that fold or narrow to a usable one, or hide a separator.
        {u"ODBC;DRİVER=%L", u"", "不是可以使用的项目"},
        {u"ODBC;DRıVER=%L", u"", "不是可以使用的项目"},
        {u"ODBC;ＤＲＩＶＥＲ=%L", u"", "不是可以使用的项目"},
        {u"ODBC;DſN=jh_orders", u"", "不是可以使用的项目"},
        {u"ODBC;DRIVER\u200B=%L;DSN=jh_orders", u"", "不是可以使用的项目"},
        {u"ODBC;DSN=jh_orders\u013BDRIVER=%L", u"", "“DSN”"},
        {u"ODBC;DS%0N=jh_orders", u"", "不是可以使用的项目"},
        // Driver and data source names that fold to registered ones.
        {u"ODBC;DRIVER=ſQLite3;DATABASE=%D", u"", "驱动程序名"},
        {u"ODBC;DRIVER=SQLİte3;DATABASE=%D", u"", "驱动程序名"},
        {u"ODBC;DRIVER=ＳQLite3;DATABASE=%D", u"", "驱动程序名"},
        {u"ODBC;DSN=jh_orderſ", u"", "数据源名"},
        {u"ODBC;", u"jh_orderſ", "数据源名"},
        {u"ODBC;", u"jh_orders;DRIVER=%L", "“DSN”"},
        // NULs and line breaks in values.
        {u"ODBC;DSN=jh_orders;UID=a%0b", u"", "“UID”"},
        {u"ODBC;DSN=jh_orders;PWD={a%0;DRIVER=%L}", u"", "“PWD”"},
        {u"ODBC;DSN=jh_orders;PWD=a\nb", u"", "“PWD”"},
        {u"ODBC;DSN=jh_orders;PWD={a\r\nLoadExt=x}", u"", "“PWD”"},
        {u"ODBC;DSN=jh_orders;PWD=a\u0085b", u"", "“PWD”"},
        {u"ODBC;DRIVER=SQLite3;DATABASE=%D\u2028x", u"", "“DATABASE”"},
        // One key twice: one reader takes the first, another the last.
        {u"ODBC;DRIVER=SQLite3;DATABASE=%D;DATABASE=x", u"", "不止一次"},
        {u"ODBC;DRIVER=SQLite3;DATABASE=%D;driver=JhFault", u"", "不止一次"},
    };
    for (const Case& c : cases) {
        const QString connect = filled(c.connect, db_);
        SCOPED_TRACE(connect.toStdString());
        const auto error = openError(connect, filled(c.path, db_));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->number(), 3151);
        EXPECT_TRUE(error->description().contains(QString::fromUtf8(c.says)))
            << error->description().toStdString();
        EXPECT_FALSE(error->description().contains(library));
    }

    // The reader checks them too, before its driver manager sees them.
    for (const char16_t* connect : {u"ODBC;DRIVER=SQLite3;DATABASE=%D\u013BDRIVER=%L", u"ODBC;DRIVER=ſQLite3",
                                    u"ODBC;DſN=jh_orders", u"ODBC;DRIVER=%L", u"ODBC;DRIVER=NoSuchDriver"}) {
        expectReaderRefuses(filled(connect, db_));
    }
    test::Expect_No_Children();
    EXPECT_FALSE(QFile::exists(odbc_.loadMarks())) << test::OdbcConfig::read(odbc_.loadMarks()).toStdString();
}

TEST_F(ExternalOdbc, PlainConnectTextsStillConnectAndTheDriverGetsThePairsThatWereChecked) {
    struct Case {
        const char16_t* connect;
        const char16_t* path;
    } cases[] = {
        {u"ODBC;DRIVER=SQLite3;DATABASE=%D", u""},
        {u"odbc; driver = {sqlite3} ; database=%D;uid=a;pwd={p w}", u""},
        {u"ODBC;DSN=JH_ORDERS", u""},
        {u"ODBC;", u" jh_orders "},
    };
    for (const Case& c : cases) {
        const QString connect = filled(c.connect, db_);
        SCOPED_TRACE(connect.toStdString());
        auto src = Open_External_Source(true, connect, filled(c.path, db_));
        EXPECT_EQ(src->kind(), ExternalKind::Odbc);
        EXPECT_EQ(src->readTable(QStringLiteral("orders")).rows.size(), 4);
    }

    // The driver is given the pairs as they were checked, its registered
    // name as registered, values (a password with blanks at its ends
    // included) as written.
    auto src = Open_External_Source(
        true, QStringLiteral("ODBC; Driver=jhfault;Database=fine ;UID=甲;PWD={ p w };"), QString());
    EXPECT_EQ(src->readTable(QStringLiteral("orders")).rows.size(), 3);
    EXPECT_EQ(test::OdbcConfig::read(odbc_.connectLog()),
              QStringLiteral("Driver=JhFault;Database=fine;UID=甲;PWD={ p w }\n").toUtf8());
}

// ------------------------------------------------------------ drivers that fail

TEST_F(ExternalOdbc, AFaultyDriverEndsInOneMessageAndTheProgramGoesOn) {
    {
        // Limits low enough that each fault is stopped within a second or
        // two of the reader's processor time (a machine slow to run the
        // reader changes nothing), given back for the rest. (A driver that
        // waits without end is a server that does not answer: see below.)
        struct Restore {
            ReaderLimits saved = Reader_Limits();
            ~Restore() { Reader_Limits() = saved; }
        } restore;
        Reader_Limits().memoryBytes = qint64(256) << 20;
        // A driver that swells writes through the null pointer of its
        // failed allocation, and dies of it; a sanitized reader has no
        // limit that fails an allocation, and is ended by the count of its
        // allocations first: out of memory, the table too large. Filling
        // 256 MB of fresh memory takes a second of processor time and more
        // on a busy machine (the kernel clears each page it hands out): it
        // keeps the usual processor limits, so that its memory is what
        // ends it at any load.
#if defined(__SANITIZE_ADDRESS__)
        constexpr bool swellIsTooLarge = true;
#else
        constexpr bool swellIsTooLarge = false;
#endif
        struct Case {
            const char* database; // the connection does this
            const char* table;    // reading this table does, when set
            bool tooLarge;        // out of the reader's memory, not damaged
        } cases[] = {
            {"crash", nullptr, false}, {"swell", nullptr, swellIsTooLarge},  {"faults", "crash", false},
            {"faults", "spin", false}, {"faults", "swell", swellIsTooLarge},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.database) + " " + (c.table ? c.table : ""));
            const bool swells = std::string_view(c.table ? c.table : c.database) == "swell";
            Reader_Limits().cpuSeconds = swells ? restore.saved.cpuSeconds : 1;
            Reader_Limits().stallMilliseconds = swells ? restore.saved.stallMilliseconds : 1500;
            const QString database = QString::fromLatin1(c.database);
            try {
                auto src = Open_External_Source(
                    true, QStringLiteral("ODBC;DRIVER=JhFault;DATABASE=%1;PWD=secret").arg(database),
                    QString());
                if (c.table) src->readTable(QString::fromLatin1(c.table));
                ADD_FAILURE() << "no error";
            } catch (const DbError& e) {
                if (c.tooLarge) {
                    EXPECT_EQ(e.number(), 3183);
                    EXPECT_TRUE(e.description().startsWith(QStringLiteral("表太大：读取“%1”").arg(database)))
                        << e.description().toStdString();
                } else {
                    EXPECT_EQ(e.number(), 3343);
                    EXPECT_EQ(e.description(), QStringLiteral("文件已损坏或格式错误：%1").arg(database));
                }
            }
            test::Expect_No_Children();
        }
    }

    // The driver's own words pass as it said them.
    try {
        Open_External_Source(true, QStringLiteral("ODBC;DRIVER=JhFault;DATABASE=refuse"), QString());
        ADD_FAILURE() << "connected";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3151);
        EXPECT_TRUE(e.description().contains(QStringLiteral("[JhFault] 数据库拒绝了连接")))
            << e.description().toStdString();
    }
    auto src = Open_External_Source(true, QStringLiteral("ODBC;DRIVER=JhFault;DATABASE=faults"), QString());
    try {
        src->readTable(QStringLiteral("error"));
        ADD_FAILURE() << "read";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3146);
        EXPECT_TRUE(e.description().contains(QStringLiteral("[JhFault] 表“error”被另一个程序锁定")))
            << e.description().toStdString();
    }

    // The program goes on, and so does the source: its sound table reads.
    const ExternalTable orders = src->readTable(QStringLiteral("orders"));
    EXPECT_EQ(column(orders, QStringLiteral("Customer")), QStringList({"甲", "乙", "丙"}));
}

// The driver of mdbtools crashes in SQLGetData on the engine's own tables of
// a sound Access file: the reader dies, the program says so, and the file's
// own tables still read.
TEST_F(ExternalOdbc, AnAccessDriverThatCrashesOnTheEnginesTablesTakesOnlyTheReaderDown) {
    const QString file = test::Jet_Sample_File();
    if (file.isEmpty()) GTEST_SKIP() << "DateTestDatabase.mdb is absent";
    if (test::OdbcConfig::mdbDriver().isEmpty()) GTEST_SKIP() << "the MDBTools ODBC driver is not installed";
    auto src = Open_External_Source(true, QStringLiteral("ODBC;DRIVER=MDBTools;DBQ=%1").arg(file), QString());
    const QStringList tables = src->tableNames();
    EXPECT_TRUE(tables.contains(QStringLiteral("DateTest"))) << tables.join(u' ').toStdString();
    try {
        src->readTable(QStringLiteral("MSysACEs"));
        ADD_FAILURE() << "the engine's table was read";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3343);
        EXPECT_EQ(e.description(), QStringLiteral("文件已损坏或格式错误：%1").arg(file));
    }
    EXPECT_EQ(src->readTable(QStringLiteral("DateTest")).rows.size(), 6);
    src.reset();
    test::Expect_No_Children();
}

// ------------------------------------------------------------ servers that are slow or silent

// A driver call that waits on its server is the server's time, not a hung
// reader's: the reader says it waits, the wait is shown, and only a server
// bound (counted by the reader) or the answer's overall bound ends it, with
// a message that names the server. The driver here waits for longer than the
// reader may work without a word: waiting is not working.
TEST_F(ExternalOdbc, ASlowServerIsWaitedForAndItsWaitIsShown) {
    Reader_Limits().stallMilliseconds = 1500;
    struct Case {
        const char* connect;
        const char* table;
    } cases[] = {
        {"ODBC;DRIVER=JhFault;DATABASE=slow;PORT=3200", "orders"}, // the connect
        {"ODBC;DRIVER=JhFault;DATABASE=faults;PORT=3200", "slow"}, // the query
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connect);
        qint64 longest = -1;
        LongWorkWatch watch([&](const WorkProgress& p) {
            longest = std::max(longest, p.serverWait);
            return true;
        });
        auto src = Open_External_Source(true, QString::fromLatin1(c.connect), QString());
        const ExternalTable t = src->readTable(QString::fromLatin1(c.table));
        EXPECT_EQ(column(t, QStringLiteral("Customer")), QStringList({"甲", "乙", "丙"}));
        EXPECT_GE(longest, 1000);
    }
}

TEST_F(ExternalOdbc, AServerThatNeverAnswersIsNamedAsSuchNeverAsADamagedFile) {
    Reader_Limits().stallMilliseconds = 1500;
    struct Case {
        const char* database;
        const char* table; // nullptr: the connect itself never answers
        int serverSeconds;
        int overallSeconds;
    } cases[] = {
        {"hang", nullptr, 1, 300},
        {"faults", "hang-open", 1, 300}, // the query
        {"faults", "hang", 1, 300},      // the fetch
        {"faults", "hang", 600, 3},      // the answer's overall bound
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.database) + " " + (c.table ? c.table : ""));
        Reader_Limits().serverSeconds = c.serverSeconds;
        try {
            auto src = Open_External_Source(
                true,
                QStringLiteral("ODBC;DRIVER=JhFault;DATABASE=%1;PWD=secret").arg(QLatin1String(c.database)),
                QString());
            // The overall bound is the read's, lowered once the source is
            // open (the opening has its own).
            Reader_Limits().overallSeconds = c.overallSeconds;
            if (c.table) src->readTable(QString::fromLatin1(c.table));
            ADD_FAILURE() << "no error";
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), 3234) << e.description().toStdString();
            EXPECT_TRUE(e.description().startsWith(
                QStringLiteral("数据库服务器没有回答：“%1”").arg(QLatin1String(c.database))))
                << e.description().toStdString();
            EXPECT_FALSE(e.description().contains(QStringLiteral("secret")));
        }
        Reader_Limits().overallSeconds = saved_.overallSeconds;
        test::Expect_No_Children();
    }
}

// ------------------------------------------------------------ processes a driver starts

// A driver that starts processes (a child, and one that left the session
// and lost its parent): they end with the reader, however the reader ends:
// closed after a sound read, dead of the driver's crash or of its processor
// limit, stopped on a server that does not answer or by the user.
TEST_F(ExternalOdbc, WhateverADriverStartsEndsWithTheReader) {
    Reader_Limits().stallMilliseconds = 1500;
    Reader_Limits().memoryBytes = qint64(256) << 20;
    struct Case {
        const char* database;
        const char* table; // nullptr: nothing read
        int cpuSeconds;
        int serverSeconds;
        bool stopOnceHeld; // the user stops the read once the processes are there
        int error;         // the error number, 0 for none
    } cases[] = {
        {"faults", "orders", 20, 300, false, 0}, {"faults", "crash", 20, 300, false, 3343},
        {"faults", "spin", 1, 300, false, 3343}, {"faults", "hang", 20, 1, false, 3234},
        {"faults", "hang", 20, 600, true, 3059}, {"hang", nullptr, 20, 600, true, 3059},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.database) + " " + (c.table ? c.table : "") +
                     (c.stopOnceHeld ? " stopped" : ""));
        Reader_Limits().cpuSeconds = c.cpuSeconds;
        Reader_Limits().serverSeconds = c.serverSeconds;
        test::FaultStrays strays(odbc_);
        std::unique_ptr<ExternalSource> src;
        int error = 0;
        {
            LongWorkWatch watch([&](const WorkProgress&) { return !(strays.take() == 2 && c.stopOnceHeld); });
            try {
                src = Open_External_Source(
                    true,
                    QStringLiteral("ODBC;DRIVER=JhFault;SERVER=fork;DATABASE=%1;PWD=secret")
                        .arg(QLatin1String(c.database)),
                    QString());
                // Both there, and running as long as the reader does.
                ASSERT_EQ(strays.take(), 2);
                EXPECT_EQ(strays.runningAfter(0), 2);
                if (c.table) {
                    EXPECT_EQ(src->readTable(QString::fromLatin1(c.table)).rows.size(), 3);
                }
                EXPECT_EQ(strays.runningAfter(0), 2);
            } catch (const DbError& e) {
                error = e.number();
            }
        }
        EXPECT_EQ(error, c.error);
        src.reset();
        EXPECT_EQ(strays.held(), 2);
        EXPECT_EQ(strays.runningAfter(10000), 0);
        test::Expect_No_Children();
    }
}

// ------------------------------------------------------------ what a driver is given

TEST_F(ExternalOdbc, ControlCharactersAreRefusedAndCharactersThatMerelyNarrowToThemAreNot) {
    // Every unit whose low byte is a control character: a control character
    // itself is refused; any other (上 U+4E0A, 会 U+4F1A...) reaches a
    // Unicode driver as it is, since the driver manager splits the text on
    // no control byte.
    QString accepted;
    int refused = 0;
    for (int unit = 1; unit <= 0xFFFF; ++unit) {
        const int low = unit & 0xFF;
        if (low >= 0x20 && low != 0x7F) continue;
        if (unit >= 0xD800 && unit < 0xE000) continue; // not a character alone
        const QChar c{char16_t(unit)};
        if (c.category() != QChar::Other_Control && c.category() != QChar::Separator_Line &&
            c.category() != QChar::Separator_Paragraph) {
            accepted += c;
            continue;
        }
        ++refused;
        const auto error =
            openError(QStringLiteral("ODBC;DRIVER=JhFault;DATABASE=x") + c + QStringLiteral("y;PWD=p"));
        ASSERT_TRUE(error.has_value()) << std::hex << unit;
        EXPECT_EQ(error->number(), 3151) << std::hex << unit;
        EXPECT_TRUE(error->description().contains(QStringLiteral("“DATABASE”的值含有控制字符或换行")))
            << std::hex << unit;
    }
    EXPECT_EQ(refused, 0x1F + 1); // U+0001 to U+001F and U+007F
    for (qsizetype i = 0; i < accepted.size(); i += 1000) {
        const QString value = accepted.mid(i, 1000);
        auto src = Open_External_Source(
            true, QStringLiteral("ODBC;DRIVER=JhFault;DATABASE=%1;PWD=p").arg(value), QString());
        EXPECT_EQ(test::OdbcConfig::read(odbc_.connectLog()),
                  QStringLiteral("DRIVER=JhFault;DATABASE=%1;PWD=p\n").arg(value).toUtf8());
        QFile::remove(odbc_.connectLog());
    }

    // As a template may hold them, and as the reader is asked directly.
    const QString hidden =
        QString::fromUtf16(u"ODBC;DRIVER=JhFaultA;DATABASE=x\u000Ay;PWD=p\u000D\u000A[ODBC]");
    const auto error = openError(hidden);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->number(), 3151);
    expectReaderRefuses(QString::fromUtf16(u"ODBC;DRIVER=JhFault;DATABASE=x\u001By"));
    test::Expect_No_Children();
}

// An ANSI driver is called through the ANSI call with the text in UTF-8,
// which the driver manager passes on unchanged: ASCII values and Chinese
// ones reach it as written, through a data source too.
TEST_F(ExternalOdbc, AnAnsiDriverIsGivenItsValuesInUtf8AsWritten) {
    struct Case {
        const char16_t* connect;
        const char16_t* given;
    } cases[] = {
        {u"ODBC;DRIVER=jhfaulta;Database=fine;UID=a;PWD={ p w }",
         u"DRIVER=JhFaultA;Database=fine;UID=a;PWD={ p w }"},
        {u"ODBC;DRIVER=JhFaultA;DATABASE=数据.mdb", u"DRIVER=JhFaultA;DATABASE=数据.mdb"},
        {u"ODBC;DRIVER=JhFaultA;DATABASE=fine;PWD={口令}", u"DRIVER=JhFaultA;DATABASE=fine;PWD={口令}"},
        {u"ODBC;UID=é;DRIVER=JhFaultA", u"DRIVER=JhFaultA;UID=é"},
    };
    for (const Case& c : cases) {
        const QString connect = QString::fromUtf16(c.connect);
        SCOPED_TRACE(connect.toStdString());
        auto src = Open_External_Source(true, connect, QString());
        EXPECT_EQ(test::OdbcConfig::read(odbc_.connectLog()), (QString::fromUtf16(c.given) + u'\n').toUtf8());
        QFile::remove(odbc_.connectLog());
    }
    // SQLite's driver is an ANSI one, named or through a data source.
    for (const char16_t* connect :
         {u"ODBC;DRIVER=SQLite3;DATABASE=%D;UID=甲", u"ODBC;DSN=jh_orders;UID=甲"}) {
        auto src = Open_External_Source(true, filled(connect, db_), QString());
        EXPECT_EQ(src->readTable(QStringLiteral("orders")).rows.size(), 4);
    }
    test::Expect_No_Children();
}
