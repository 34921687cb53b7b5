/*
 * Tests that paths named relative to the program's current folder reach their files: text folders
 * and an Access file opened by path, and ODBC connect texts whose DATABASE= or DBQ= file is made
 * absolute against that folder. The helpers write files, build a small SQLite table, and change
 * the current folder under a guard that restores it when the test ends. Cases that need the Jet
 * sample file, or for ODBC also an MDBTools driver, are skipped when those are not found.
 */
#include "platform/external/ExternalSource.h"
#include "platform/external/OdbcConnect.h"

#include "support/JetSample.h"
#include "support/OdbcConfig.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sqlite3.h>

using namespace jh;

namespace {

// Missing parent folders are made first, so a nested path such as work/data/orders.csv can be
// written into an empty temporary folder.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Collects the field's value in each row as text, in row order, for comparison with a whole list
// such as {"甲", "乙"}.
QStringList texts(const ExternalTable& t, const QString& field) {
    QStringList out;
    for (int r = 0; r < t.rows.size(); ++r)
        out.append(t.value(r, field).toText());
    return out;
}

// Makes `folder` the current folder until the guard goes; the folder the
// test began in comes back.
[[nodiscard]] auto workIn(const QString& folder) {
    // The folder is taken before the change so that the guard's lambda holds its own copy and can
    // restore it, even when a test leaves early.
    const QString before = QDir::currentPath();
    EXPECT_TRUE(QDir::setCurrent(folder));
    // The guard must be kept in a variable, which is why the function is nodiscard; a guard that
    // is thrown away would restore the folder at once.
    return qScopeGuard([before] { QDir::setCurrent(before); });
}

// A table orders with the customers 甲, 乙.
void writeOrdersDb(const QString& path) {
    // SQLite creates a missing database file but not its folders, so the folders are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &h), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(h,
                           "create table orders (OrderNo text primary key, Customer text);"
                           "insert into orders values ('A1', '甲'), ('A2', '乙');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(h);
}

} // namespace

// A stored path after its macros may be relative to the program's current
// folder; the reader runs in a folder of its own and reads what the program
// found.
TEST(ExternalPaths, FilesAndFoldersNamedRelativeToTheCurrentFolderReadTheirRows) {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("work/data/orders.csv")),
              QStringLiteral("单号,客户\nA1,甲\nA2,乙\n").toUtf8());
    // Without a sample Jet file the Access case is skipped rather than failed.
    const bool access = !test::Jet_Sample_File().isEmpty();
    if (access)
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("db"))) &&
                    QFile::copy(test::Jet_Sample_File(), dir.filePath(QStringLiteral("db/dates.mdb"))));
    // From here on, "data/" resolves to dir/work/data and "../db/dates.mdb" to dir/db/dates.mdb.
    const auto back = workIn(dir.filePath(QStringLiteral("work")));
    struct Case {
        const char* connect;
        const char* path;
        const char* table;
        const char* field;
        qsizetype rows;
    };
    // The first three cases name one folder with and without a trailing slash and through "./";
    // each must list orders.csv and read its two customers.
    const Case cases[] = {
        {"Text;", "data/", "orders.csv", "客户", 2},
        {"Text;", "data", "orders.csv", "客户", 2},
        {"Text;", "./data/", "orders.csv", "客户", 2},
        {"Access", "../db/dates.mdb", "DateTest", "IDCol", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.connect) + " " + c.path);
        if (QByteArray(c.connect) == "Access" && !access) continue;
        try {
            auto src = Open_External_Source(false, QString::fromUtf8(c.connect), QString::fromUtf8(c.path));
            EXPECT_TRUE(src->tableNames().contains(QString::fromUtf8(c.table)));
            const ExternalTable t = src->readTable(QString::fromUtf8(c.table));
            EXPECT_EQ(t.rows.size(), c.rows);
            // Only the two-row text cases check the customers; the Access case only counts its six
            // rows.
            if (c.rows == 2) EXPECT_EQ(texts(t, QString::fromUtf8(c.field)), QStringList({"甲", "乙"}));
        } catch (const DbError& e) {
            ADD_FAILURE() << e.description().toStdString();
        }
    }
}

// The files of a connect text (DATABASE=, DBQ=) are the program's too; a
// name that is no file here (a server's database) goes on as written.
TEST(ExternalPaths, AConnectTextsFilesAreMadeAbsoluteAgainstTheCurrentFolder) {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("data/orders.db")), "x");
    const QString folder = dir.path();
    using external::Odbc_Connect_With_Absolute_Files;
    const QString absolute = dir.filePath(QStringLiteral("data/orders.db"));
    struct Case {
        QString connect;
        QString path;
        QString expected;
    };
    // The expected texts show the rules. DRIVER is moved ahead of the file while braces and other
    // keys are kept. A "./" path is joined to the folder as written. A database box value becomes
    // DSN=. A name that is no file, or a path already absolute, passes through unchanged.
    const QList<Case> cases{
        {"ODBC;DRIVER=SQLite3;DATABASE=data/orders.db", "", "ODBC;DRIVER=SQLite3;DATABASE=" + absolute},
        {"ODBC;DATABASE={data/orders.db};DRIVER=SQLite3;PWD=x", "",
         "ODBC;DRIVER=SQLite3;DATABASE={" + absolute + "};PWD=x"},
        {"ODBC;DRIVER=MDBTools;DBQ=./data/orders.db", "",
         "ODBC;DRIVER=MDBTools;DBQ=" + dir.path() + "/./data/orders.db"},
        // The data source comes from the database box, as the reader takes it.
        {"ODBC;DBQ=data/orders.db", "jh_orders", "ODBC;DSN=jh_orders;DBQ=" + absolute},
        {"ODBC;DRIVER=PostgreSQL;SERVER=db;DATABASE=orders", "",
         "ODBC;DRIVER=PostgreSQL;SERVER=db;DATABASE=orders"},
        {"ODBC;DRIVER=SQLite3;DATABASE=" + absolute, "", "ODBC;DRIVER=SQLite3;DATABASE=" + absolute},
        {"ODBC;DSN=jh_orders", "", "ODBC;DSN=jh_orders"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Odbc_Connect_With_Absolute_Files(c.connect, c.path, folder), c.expected)
            << c.connect.toStdString();
}

TEST(ExternalPaths, AnOdbcDatabaseNamedRelativeToTheCurrentFolderReadsItsRows) {
    test::OdbcConfig odbc;
    QTemporaryDir dir;
    writeOrdersDb(dir.filePath(QStringLiteral("work/data/orders.db")));
    // The MDBTools part needs both the Jet sample file and an MDBTools driver.
    const bool mdb = !test::Jet_Sample_File().isEmpty() && !test::OdbcConfig::mdbDriver().isEmpty();
    if (mdb)
        ASSERT_TRUE(
            test::Copy_Jet_Sample_Within_Mdbtools_Dates(dir.filePath(QStringLiteral("work/data/dates.mdb"))));
    const auto back = workIn(dir.filePath(QStringLiteral("work")));
    try {
        // The file named in the connect text is relative to dir/work, which is now the current
        // folder; reading its orders table must give the two customers.
        auto src = Open_External_Source(true, QStringLiteral("ODBC;DRIVER=SQLite3;DATABASE=data/orders.db"),
                                        QString());
        EXPECT_EQ(texts(src->readTable(QStringLiteral("orders")), QStringLiteral("Customer")),
                  QStringList({"甲", "乙"}));
        if (mdb) {
            auto access = Open_External_Source(
                true, QStringLiteral("ODBC;DRIVER=MDBTools;DBQ=data/dates.mdb"), QString());
            EXPECT_EQ(access->readTable(QStringLiteral("DateTest")).rows.size(), 6);
        }
    } catch (const DbError& e) {
        ADD_FAILURE() << e.description().toStdString();
    }
    // Nothing was made where the reader runs, nor here.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("work/data"))).entryList(QDir::Files).size(), mdb ? 2 : 1);
}
