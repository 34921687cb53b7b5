#include "platform/external/ExternalSource.h"
#include "platform/reader/ReaderProcess.h"

#include "platform/reader/LongWork.h"

#include "support/ChildProcesses.h"
#include "support/JetSample.h"
#include "support/odbc/FaultStrays.h"
#include "support/OdbcConfig.h"
#include "support/ReaderLocales.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cerrno>
#include <iostream>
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
        {u"ODBC;DSN=jh_orderſ", u"", "数据源“jh_orderſ”没有在系统中登记"},
        {u"ODBC;", u"jh_orderſ", "数据源“jh_orderſ”没有在系统中登记"},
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
// own tables still read (its dates made ones the driver can give).
TEST_F(ExternalOdbc, AnAccessDriverThatCrashesOnTheEnginesTablesTakesOnlyTheReaderDown) {
    if (test::Jet_Sample_File().isEmpty()) GTEST_SKIP() << "DateTestDatabase.mdb is absent";
    if (test::OdbcConfig::mdbDriver().isEmpty()) GTEST_SKIP() << "the MDBTools ODBC driver is not installed";
    const QString file = odbc_.file(QStringLiteral("dates.mdb"));
    ASSERT_TRUE(test::Copy_Jet_Sample_Within_Mdbtools_Dates(file));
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

// MDBTools' driver gives each date before 1900 or after 9998 as the text
// "1900-01-00 00:00:00", which names no day: it is refused naming the table, row and
// field, never kept as a text among dates, while the Access type reads the
// same file's dates as stored.
TEST_F(ExternalOdbc, AnAccessDriversDayZeroIsRefusedWhereTheAccessTypeReadsTheDate) {
    const QString file = test::Jet_Sample_File();
    if (file.isEmpty()) GTEST_SKIP() << "DateTestDatabase.mdb is absent";
    if (test::OdbcConfig::mdbDriver().isEmpty()) GTEST_SKIP() << "the MDBTools ODBC driver is not installed";
    for (const char* driver : {"MDBTools", "MDBToolsW"}) {
        if (QByteArray(driver) == "MDBToolsW" && test::OdbcConfig::mdbUnicodeDriver().isEmpty()) continue;
        SCOPED_TRACE(driver);
        auto src = Open_External_Source(
            true, QStringLiteral("ODBC;DRIVER=%1;DBQ=%2").arg(QLatin1String(driver), file), QString());
        try {
            src->readTable(QStringLiteral("DateTest"));
            ADD_FAILURE() << "a date of day 0 was read";
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), 3146) << e.description().toStdString();
            for (const char* word : {"DateTest", "第 2 行", "DateTimeCol", "1900-01-00 00:00:00", "不是日期"})
                EXPECT_TRUE(e.description().contains(QString::fromUtf8(word)))
                    << word << " in " << e.description().toStdString();
        }
    }
    const ExternalTable t =
        Open_External_Source(false, QStringLiteral("Access"), file)->readTable(QStringLiteral("DateTest"));
    ASSERT_EQ(t.rows.size(), 6);
    EXPECT_TRUE(t.value(1, QStringLiteral("DateTimeCol")) == Variant::fromDateSerial(2958101.0));
    EXPECT_TRUE(t.value(2, QStringLiteral("DateTimeCol")) == Variant::fromDateSerial(-728.0));
    // Without those dates the driver reads the table, its later dates as
    // stored.
    const QString later = odbc_.file(QStringLiteral("later.mdb"));
    ASSERT_TRUE(test::Copy_Jet_Sample_Within_Mdbtools_Dates(later));
    const ExternalTable read =
        Open_External_Source(true, QStringLiteral("ODBC;DRIVER=MDBTools;DBQ=%1").arg(later), QString())
            ->readTable(QStringLiteral("DateTest"));
    ASSERT_EQ(read.rows.size(), 6);
    EXPECT_TRUE(read.value(2, QStringLiteral("DateTimeCol")) == Variant::fromDateSerial(44532.0));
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
    // In texts of at most 1,000 bytes.
    for (qsizetype i = 0; i < accepted.size(); i += 300) {
        const QString value = accepted.mid(i, 300);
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

// ------------------------------------------------------------ what comes back, and what never does

// Column names outside ASCII through an ANSI driver (SQLite's): the driver
// manager gives their length in the driver's UTF-8 bytes and converts them
// by the process's locale; they come back whole, whatever the locale the
// reader is started in, and a row is found and marked by them.
TEST_F(ExternalOdbc, ChineseColumnNamesComeBackWholeInEveryLocale) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(db_).constData(), &h), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(h,
                     "create table 账单 (编号 text primary key, 客户 text, 金额 real, PrintCount integer);"
                     "insert into 账单 values ('甲1', '张三', 12.5, 0), ('乙2', '李四', 30, 0);",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(h);
    QStringList missing;
    int marked = 0;
    for (const test::ReaderLocale& locale : test::Reader_Test_Locales(&missing)) {
        SCOPED_TRACE(locale.name.isEmpty() ? "the test's own locale" : locale.name.toStdString());
        test::ScopedEnvironment environment;
        test::Use_Reader_Locale(environment, locale);
        for (const QString& connect : {QStringLiteral("ODBC;DSN=jh_orders"),
                                       QStringLiteral("ODBC;DRIVER=SQLite3;DATABASE=%1").arg(db_)}) {
            SCOPED_TRACE(connect.toStdString());
            auto src = Open_External_Source(true, connect, QString());
            EXPECT_TRUE(src->tableNames().contains(QStringLiteral("账单")));
            const ExternalTable bills = src->readTable(QStringLiteral("账单"));
            QStringList names;
            for (const ExternalField& f : bills.fields)
                names.append(f.name);
            EXPECT_EQ(names, QStringList({"编号", "客户", "金额", "PrintCount"}));
            ASSERT_EQ(bills.fieldIndex(QStringLiteral("客户")), 1);
            EXPECT_EQ(column(bills, QStringLiteral("客户")), QStringList({"张三", "李四"}));
            EXPECT_EQ(bills.value(0, QStringLiteral("金额")).toDouble(), 12.5);
            // Marked by its key, 编号.
            src->raisePrintCount(QStringLiteral("账单"), bills, 0);
            ++marked;
            EXPECT_EQ(column(src->readUnprinted(QStringLiteral("账单")), QStringLiteral("编号")),
                      QStringList({"乙2"}));
            EXPECT_EQ(column(src->readTable(QStringLiteral("账单")), QStringLiteral("PrintCount")),
                      QStringList({QString::number(marked), "0"}));
        }
    }
    if (!missing.isEmpty()) std::cout << "not compiled here: " << missing.join(u' ').toStdString() << "\n";
    test::Expect_No_Children();
}

namespace {

// What a message may not hold of a password: the password, its UTF-8 bytes
// each taken as a character, the low byte of each of its characters, and
// any start of these after "PWD=" or "PASSWORD=" (a message cut short); nor
// its ASCII part, its Chinese one, nor an escape of its first character
// (\x, \u, URL).
void expectNoPassword(const QString& message, const QString& password) {
    QString narrowed = password;
    for (QChar& c : narrowed)
        c = QChar(char16_t(c.unicode() & 0xFF));
    for (const QString& form : {password, QString::fromLatin1(password.toUtf8()), narrowed}) {
        EXPECT_FALSE(message.contains(form, Qt::CaseInsensitive)) << message.toStdString();
        for (qsizetype n = 1; n <= form.size(); ++n)
            for (const char* key : {"PWD=", "PASSWORD="})
                EXPECT_FALSE(message.contains(QLatin1String(key) + form.left(n), Qt::CaseInsensitive))
                    << message.toStdString();
    }
    QString ascii;
    QString chinese;
    for (QChar c : password)
        (c.unicode() < 0x80 ? ascii : chinese) += c;
    QString escapes[3];
    for (const char byte : password.left(1).toUtf8()) {
        escapes[0] += QString::asprintf("\\x%02x", unsigned(uchar(byte)));
        escapes[1] += QString::asprintf("%%%02X", unsigned(uchar(byte)));
    }
    escapes[2] = QString::asprintf("\\u%04x", unsigned(password[0].unicode()));
    for (const QString& piece : {ascii, chinese.left(2), escapes[0], escapes[1], escapes[2]})
        EXPECT_FALSE(!piece.isEmpty() && message.contains(piece, Qt::CaseInsensitive))
            << piece.toStdString() << " in " << message.toStdString();
}

} // namespace

// Drivers repeat the connect text they were given (mdbtools' does, cut to
// its buffer), or their data source's settings, in their messages: no form
// of a password reaches a message, nor the driver manager's trace file.
TEST_F(ExternalOdbc, NoFormOfAPasswordReachesAMessageOrATraceWhateverTheDriverSays) {
    // Tracing forced on, so that a program's switching it off is ignored,
    // in the machine's configuration and in the user's own.
    const QString trace = odbc_.file(QStringLiteral("trace.log"));
    const QString userTrace = odbc_.file(QStringLiteral("user-trace.log"));
    test::OdbcConfig::append(odbc_.drivers(),
                             QStringLiteral("[ODBC]\nTrace=Yes\nForceTrace=Yes\nTraceFile=%1\n").arg(trace));
    QTemporaryDir home;
    test::OdbcConfig::append(home.filePath(QStringLiteral(".odbcinst.ini")),
                             QStringLiteral("[ODBC]\nTrace=1\nForceTrace=1\nTraceFile=%1\n").arg(userTrace));
    test::ScopedEnvironment environment;
    environment.set("HOME", QFile::encodeName(home.path()));
    const QString secret = QStringLiteral("机密口令Abc123");
    test::OdbcConfig::append(odbc_.dataSources(),
                             QStringLiteral("[jh_secret]\nDriver=JhFault\nPassword=%1\n"
                                            "[jh_secret_a]\nDriver=JhFaultA\nPassword=%1\n")
                                 .arg(secret));
    struct Case {
        QString connect;
        const char* says; // the driver's words, still there
    };
    QList<Case> cases;
    for (const char* driver : {"JhFault", "JhFaultA"})
        for (const char* how :
             {"echo", "echo-narrow", "echo-cut", "echo-keys", "echo-marks", "echo-escapes", "echo-url", "echo-split"})
            for (const char* key : {"PWD", "PASSWORD"})
                cases.append({QStringLiteral("ODBC;DRIVER=%1;DATABASE=%2;UID=张三;%3=%4")
                                  .arg(QLatin1String(driver), QLatin1String(how), QLatin1String(key), secret),
                              "[JhFault] 无法连接"});
    for (const char* source : {"jh_secret", "jh_secret_a"})
        cases.append({QStringLiteral("ODBC;DSN=%1;DATABASE=echo-source").arg(QLatin1String(source)),
                      "[JhFault] 无法连接"});
    if (!test::OdbcConfig::mdbDriver().isEmpty()) {
        for (const char* driver : {"MDBTools", "MDBToolsW"})
            cases.append(
                {QStringLiteral("ODBC;DRIVER=%1;DATABASE=/nowhere;PWD=%2").arg(QLatin1String(driver), secret),
                 "Could not find DSN nor DBQ"});
        // Its message is cut at 255 bytes: with paths of these lengths it
        // ends `inside` bytes into the password, inside a character (the
        // driver manager then gives the bytes as they are) or after one
        // (it converts them). ("Could not find DSN nor DBQ in connect
        // string 'DRIVER=MDBTools;DATABASE=" and ";PWD=" take 76 bytes.
        // Its Unicode driver crashes on a message cut inside a character.)
        for (int inside : {1, 3, 7})
            cases.append({QStringLiteral("ODBC;DRIVER=MDBTools;DATABASE=/%1;PWD=%2")
                              .arg(QString(178 - inside, u'x'), secret),
                          "Could not find DSN nor DBQ"});
        cases.append({QStringLiteral("ODBC;DRIVER=MDBTools;DATABASE=/nowhere;PASSWORD=%1;UID=a").arg(secret),
                      "Could not find DSN nor DBQ"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connect.toStdString());
        const auto error = openError(c.connect);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->number(), 3151);
        EXPECT_TRUE(error->description().contains(QString::fromUtf8(c.says)))
            << error->description().toStdString();
        expectNoPassword(error->description(), secret);
    }
    // No trace at all: not even the calls before the connection.
    EXPECT_FALSE(QFile::exists(trace)) << test::OdbcConfig::read(trace).left(2000).toStdString();
    EXPECT_FALSE(QFile::exists(userTrace));
    test::Expect_No_Children();
}

// With connection pooling on (Pooling=Yes), unixODBC 2.3.11 copies the
// connect string into a buffer of 1,024 bytes whatever its length: a text
// of 1,441 bytes makes it abort, a shorter one writes past the buffer. A
// text longer than 1,000 bytes as the driver manager keeps them (UTF-8) is
// refused, saying so, before any driver loads; one of 1,000 opens, through
// either call.
TEST_F(ExternalOdbc, AConnectTextLongerThanTheDriverManagerKeepsSafelyIsRefusedBeforeAnyDriverLoads) {
    test::OdbcConfig::append(odbc_.drivers(), QStringLiteral("[ODBC]\nPooling=Yes\n"));
    // A text of `bytes` bytes in UTF-8, its value `head` made up with 数
    // (three bytes) and ASCII.
    const auto sized = [](const QString& head, qsizetype bytes) {
        QString text = head;
        while (text.toUtf8().size() + 3 <= bytes)
            text += u'数';
        while (text.toUtf8().size() < bytes)
            text += u'a';
        return text;
    };
    const QString unicode = QStringLiteral("DRIVER=JhFault;DATABASE=fine;UID=");
    const QString ansi = QStringLiteral("DRIVER=SQLite3;DATABASE=%1;UID=").arg(db_);
    for (qsizetype bytes : {1001, 1441, 2000, 4000}) {
        for (const QString& head : {unicode, ansi}) {
            const QString text = sized(head, bytes);
            SCOPED_TRACE(text.toStdString());
            const auto error = openError(QStringLiteral("ODBC;") + text);
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->number(), 3151);
            EXPECT_TRUE(error->description().startsWith(QStringLiteral("连接串太长：")))
                << error->description().toStdString();
            EXPECT_TRUE(error->description().contains(QStringLiteral("有 %1 字节").arg(bytes)));
            EXPECT_TRUE(error->description().contains(QStringLiteral("1000 字节")));
        }
        // The reader refuses it too, asked directly.
        expectReaderRefuses(QStringLiteral("ODBC;") + sized(unicode, bytes));
    }
    EXPECT_FALSE(QFile::exists(odbc_.loadMarks())) << test::OdbcConfig::read(odbc_.loadMarks()).toStdString();

    const QString unicodeText = sized(unicode, 1000);
    auto src = Open_External_Source(true, QStringLiteral("ODBC;") + unicodeText, QString());
    EXPECT_EQ(src->readTable(QStringLiteral("orders")).rows.size(), 3);
    EXPECT_EQ(test::OdbcConfig::read(odbc_.connectLog()), (unicodeText + u'\n').toUtf8());
    src = Open_External_Source(true, QStringLiteral("ODBC;") + sized(ansi, 1000), QString());
    EXPECT_EQ(src->readTable(QStringLiteral("orders")).rows.size(), 4);
    src.reset();
    test::Expect_No_Children();
}

// Debian registers its drivers by the library's bare name
// ("Driver=libsqlite3odbc.so"), which the driver manager's loader finds in
// its own folder of drivers, LTDL_LIBRARY_PATH, LD_LIBRARY_PATH and the
// system's folders (the test assumes SQLite's driver installed there, as
// the setup installs it). Found there, a Unicode driver is known as such and
// given Chinese values exactly, in any locale the reader is started in;
// where no file of the name is found the driver is refused, naming its
// library: the dynamic linker would look for it further, in ways that may
// reach the reader's current folder.
TEST_F(ExternalOdbc, ADriverRegisteredByItsLibrarysBareNameIsFoundAsTheDriverManagerFindsIt) {
    const QFileInfo unicode(test::OdbcConfig::faultDriver());
    const QFileInfo ansi(QStringLiteral(JH_ODBC_FAULT_ANSI_DRIVER));
    test::OdbcConfig::append(odbc_.drivers(), QStringLiteral("[JhBare]\nDriver=%1\n[JhBareA]\nDriver=%2\n"
                                                             "[JhNowhere]\nDriver=libjh_odbc_nowhere.so\n")
                                                  .arg(unicode.fileName(), ansi.fileName()));
    test::OdbcConfig::append(odbc_.drivers(), QStringLiteral("[SQLiteBare]\nDriver=libsqlite3odbc.so\n"
                                                             "[MDBToolsBareW]\nDriver=libmdbodbcW.so\n"));
    QString mdb;
    if (!test::Jet_Sample_File().isEmpty() && !test::OdbcConfig::mdbUnicodeDriver().isEmpty()) {
        mdb = odbc_.file(QStringLiteral("上海分公司.mdb"));
        ASSERT_TRUE(test::Copy_Jet_Sample_Within_Mdbtools_Dates(mdb));
    }
    const QString given = QStringLiteral("DATABASE=上海分公司;UID=张三;PWD=口令");
    QStringList missing;
    const QList<test::ReaderLocale> locales = test::Reader_Test_Locales(&missing);
    for (qsizetype i = 0; i < locales.size(); ++i) {
        for (const char* variable : {"LTDL_LIBRARY_PATH", "LD_LIBRARY_PATH"}) {
            SCOPED_TRACE(std::string(variable) + " " + locales[i].name.toStdString());
            test::ScopedEnvironment environment;
            test::Use_Reader_Locale(environment, locales[i]);
            environment.set(variable, QFile::encodeName(unicode.absolutePath()));
            for (const char* driver : {"JhBare", "JhBareA"}) {
                auto src = Open_External_Source(
                    true, QStringLiteral("ODBC;DRIVER=%1;%2").arg(QLatin1String(driver), given), QString());
                EXPECT_EQ(src->readTable(QStringLiteral("orders")).rows.size(), 3);
                EXPECT_EQ(test::OdbcConfig::read(odbc_.connectLog()),
                          QStringLiteral("DRIVER=%1;%2\n").arg(QLatin1String(driver), given).toUtf8());
                QFile::remove(odbc_.connectLog());
            }
            const auto error = openError(QStringLiteral("ODBC;DRIVER=JhNowhere;") + given);
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->number(), 3151);
            EXPECT_TRUE(error->description().contains(
                QStringLiteral("找不到 ODBC 驱动程序“JhNowhere”的库“libjh_odbc_nowhere.so”")))
                << error->description().toStdString();
        }
        // The machine's own drivers as Debian registers them, found in
        // unixODBC's folder of drivers: SQLite's (ANSI) and mdbtools'
        // Unicode one, with a Chinese user name and file name.
        SCOPED_TRACE(locales[i].name.toStdString());
        test::ScopedEnvironment environment;
        test::Use_Reader_Locale(environment, locales[i]);
        auto sqlite = Open_External_Source(
            true, QStringLiteral("ODBC;DRIVER=SQLiteBare;DATABASE=%1;UID=张三").arg(db_), QString());
        EXPECT_EQ(sqlite->readTable(QStringLiteral("orders")).rows.size(), 4);
        if (!mdb.isEmpty()) {
            auto access = Open_External_Source(
                true, QStringLiteral("ODBC;DRIVER=MDBToolsBareW;DBQ=%1").arg(mdb), QString());
            EXPECT_EQ(access->readTable(QStringLiteral("DateTest")).rows.size(), 6);
        }
    }
    // Not found anywhere: the same name with nothing to find it by.
    const auto error = openError(QStringLiteral("ODBC;DRIVER=JhBare;") + given);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->description().contains(QStringLiteral("找不到 ODBC 驱动程序“JhBare”的库")))
        << error->description().toStdString();
    if (!missing.isEmpty()) std::cout << "not compiled here: " << missing.join(u' ').toStdString() << "\n";
    test::Expect_No_Children();
}

// A driver registered without a library is loaded by its name, and a bare
// library name that is installed nowhere is looked for by the dynamic
// linker: with an empty entry in LD_LIBRARY_PATH (a leading or trailing
// ":", a common slip) either would load a file of that name from the
// reader's current folder. A library planted in the folder the program
// was started from is never loaded, in any locale: such drivers, and a
// library registered by a relative path, are refused, naming them.
TEST_F(ExternalOdbc, NoDriverLibraryIsLookedUpInTheCurrentFolder) {
    QTemporaryDir planted;
    for (const char* name : {"JhNoLibrary", "JhNoLibrary.so", "libjh_gone.so", "libJhNoLibrary.so"})
        ASSERT_TRUE(QFile::copy(test::OdbcConfig::faultDriver(), planted.filePath(QLatin1String(name))));
    QDir(planted.path()).mkdir(QStringLiteral("sub"));
    ASSERT_TRUE(QFile::copy(test::OdbcConfig::faultDriver(), planted.filePath(QStringLiteral("sub/libjh_gone.so"))));
    test::OdbcConfig::append(odbc_.drivers(), QStringLiteral("[JhNoLibrary]\nDescription=none\n"
                                                             "[JhGone]\nDriver=libjh_gone.so\n"
                                                             "[JhRelative]\nDriver=sub/libjh_gone.so\n"));
    test::OdbcConfig::append(odbc_.dataSources(), QStringLiteral("[jh_gone]\nDriver=libjh_gone.so\n"
                                                                 "[jh_no_library]\nDriver=JhNoLibrary\n"));
    const struct {
        const char* connect;
        const char* says;
    } cases[] = {
        {"ODBC;DRIVER=JhNoLibrary;DATABASE=fine", "ODBC 驱动程序“JhNoLibrary”的登记中没有写明驱动程序库"},
        {"ODBC;DSN=jh_no_library;DATABASE=fine", "ODBC 驱动程序“JhNoLibrary”的登记中没有写明驱动程序库"},
        {"ODBC;DRIVER=JhGone;DATABASE=fine", "找不到 ODBC 驱动程序“JhGone”的库“libjh_gone.so”"},
        {"ODBC;DSN=jh_gone;DATABASE=fine", "找不到 ODBC 驱动程序“libjh_gone.so”的库“libjh_gone.so”"},
        {"ODBC;DRIVER=JhRelative;DATABASE=fine", "找不到 ODBC 驱动程序“JhRelative”的库“sub/libjh_gone.so”"},
    };
    const QString here = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(planted.path()));
    QStringList missing;
    const QList<test::ReaderLocale> locales = test::Reader_Test_Locales(&missing);
    for (const test::ReaderLocale& locale : locales) {
        for (const char* searchPath : {":/usr/lib", "/usr/lib:", "/usr/lib::/lib", "."}) {
            SCOPED_TRACE(locale.name.toStdString() + " " + searchPath);
            test::ScopedEnvironment environment;
            test::Use_Reader_Locale(environment, locale);
            environment.set("LD_LIBRARY_PATH", searchPath);
            environment.set("LTDL_LIBRARY_PATH", searchPath);
            for (const auto& c : cases) {
                SCOPED_TRACE(c.connect);
                const auto error = openError(QString::fromUtf8(c.connect));
                ASSERT_TRUE(error.has_value());
                EXPECT_EQ(error->number(), 3151);
                EXPECT_TRUE(error->description().contains(QString::fromUtf8(c.says)))
                    << error->description().toStdString();
            }
        }
    }
    QDir::setCurrent(here);
    if (!missing.isEmpty()) std::cout << "not compiled here: " << missing.join(u' ').toStdString() << "\n";
    EXPECT_FALSE(QFile::exists(odbc_.loadMarks())) << test::OdbcConfig::read(odbc_.loadMarks()).toStdString();
    test::Expect_No_Children();
}
