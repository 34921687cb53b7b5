#include "platform/external/ExternalSource.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

using namespace jh;

namespace {

// A private ODBC configuration: the SQLite driver registered under "SQLite3"
// and one data source "jh_orders" on a database the test writes.
class ExternalOdbc : public ::testing::Test {
protected:
    // The driver manager keeps what it read of its configuration for the
    // process: one configuration for the suite, a fresh database per test.
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        writeIni(QStringLiteral("odbcinst.ini"),
                 QStringLiteral("[SQLite3]\nDescription=SQLite3\nDriver=%1\n").arg(driverPath()));
        writeIni(QStringLiteral("odbc.ini"),
                 QStringLiteral("[jh_orders]\nDriver=SQLite3\nDatabase=%1\n").arg(dbPath()));
        hadSys_ = qEnvironmentVariableIsSet("ODBCSYSINI");
        hadIni_ = qEnvironmentVariableIsSet("ODBCINI");
        saved_ = {qgetenv("ODBCSYSINI"), qgetenv("ODBCINI")};
        qputenv("ODBCSYSINI", QFile::encodeName(dir_->path()));
        qputenv("ODBCINI", QFile::encodeName(dir_->filePath(QStringLiteral("odbc.ini"))));
    }
    static void TearDownTestSuite() {
        if (hadSys_)
            qputenv("ODBCSYSINI", saved_.first);
        else
            qunsetenv("ODBCSYSINI");
        if (hadIni_)
            qputenv("ODBCINI", saved_.second);
        else
            qunsetenv("ODBCINI");
        delete dir_;
        dir_ = nullptr;
    }
    static QString dbPath() { return dir_->filePath(QStringLiteral("orders.db")); }

    void SetUp() override {
        db_ = dbPath();
        QFile::remove(db_);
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

    static QString driverPath() {
        for (const char* p :
             {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so",
              "/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so", "/usr/lib/odbc/libsqlite3odbc.so"})
            if (QFile::exists(QString::fromUtf8(p))) return QString::fromUtf8(p);
        return QStringLiteral("libsqlite3odbc.so");
    }

    static void writeIni(const QString& name, const QString& text) {
        QFile f(dir_->filePath(name));
        if (f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
    }

    static QStringList column(const ExternalTable& t, const QString& field) {
        QStringList out;
        for (int r = 0; r < t.rows.size(); ++r)
            out.append(t.value(r, field).toText());
        return out;
    }

    static inline QTemporaryDir* dir_ = nullptr;
    static inline std::pair<QByteArray, QByteArray> saved_;
    static inline bool hadSys_ = false;
    static inline bool hadIni_ = false;
    QString db_;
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
