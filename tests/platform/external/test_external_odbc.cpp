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
            "create table orders (OrderNo text, Customer text, ODate timestamp, PrintCount integer);"
            "insert into orders values ('A1', '甲', '2024-03-01 00:00:00', 0);"
            "insert into orders values ('A2', '乙', '2024-03-02 00:00:00', 3);"
            "insert into orders values ('A3', '丙', '2024-03-03 00:00:00', 0);"
            "insert into orders values ('A4', '丁', '2024-03-04 00:00:00', null);"
            "create table lines (OrderNo text, Qty integer, Price real);"
            "insert into lines values ('A1', 2, 1.5), ('A2', 1, 9), ('A1', 5, 2.25);";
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
