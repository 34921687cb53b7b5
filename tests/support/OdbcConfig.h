#pragma once

// A private ODBC configuration for the tests: the SQLite driver registered
// under "SQLite3", the driver of faults (tests/support/odbc) under "JhFault"
// when the test program was given its path (JH_ODBC_FAULT_DRIVER), and its
// ANSI build under "JhFaultA" (JH_ODBC_FAULT_ANSI_DRIVER), mdbtools'
// Access driver under "MDBTools" (ANSI) and "MDBToolsW" (Unicode) when it is
// installed, and one data source
// "jh_orders" on a SQLite database the test writes. The reader
// processes the tests start inherit it through the environment.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace jh::test {

class OdbcConfig {
public:
    OdbcConfig() {
        QString drivers = QStringLiteral("[SQLite3]\nDescription=SQLite3\nDriver=%1\n").arg(sqliteDriver());
        if (!mdbDriver().isEmpty())
            drivers += QStringLiteral("[MDBTools]\nDescription=MDBTools\nDriver=%1\n").arg(mdbDriver());
        if (!mdbUnicodeDriver().isEmpty())
            drivers +=
                QStringLiteral("[MDBToolsW]\nDescription=MDBTools\nDriver=%1\n").arg(mdbUnicodeDriver());
#ifdef JH_ODBC_FAULT_DRIVER
        drivers += QStringLiteral("[JhFault]\nDescription=Faults\nDriver=%1\n").arg(faultDriver());
#endif
#ifdef JH_ODBC_FAULT_ANSI_DRIVER
        drivers += QStringLiteral("[JhFaultA]\nDescription=Faults\nDriver=%1\n")
                       .arg(QStringLiteral(JH_ODBC_FAULT_ANSI_DRIVER));
#endif
        write(QStringLiteral("odbcinst.ini"), drivers);
        write(QStringLiteral("odbc.ini"),
              QStringLiteral("[jh_orders]\nDriver=SQLite3\nDatabase=%1\n").arg(database()));
        for (const char* name :
             {"ODBCSYSINI", "ODBCINI", "JH_FAULT_ODBC_MARK", "JH_FAULT_ODBC_LOG", "JH_FAULT_ODBC_PIDS"})
            saved_.emplace_back(name, std::pair{qEnvironmentVariableIsSet(name), qgetenv(name)});
        qputenv("ODBCSYSINI", QFile::encodeName(dir_.path()));
        qputenv("ODBCINI", QFile::encodeName(dir_.filePath(QStringLiteral("odbc.ini"))));
        qputenv("JH_FAULT_ODBC_MARK", QFile::encodeName(loadMarks()));
        qputenv("JH_FAULT_ODBC_LOG", QFile::encodeName(connectLog()));
        qputenv("JH_FAULT_ODBC_PIDS", QFile::encodeName(strays()));
    }
    ~OdbcConfig() {
        for (const auto& [name, value] : saved_) {
            if (value.first)
                qputenv(name, value.second);
            else
                qunsetenv(name);
        }
    }
    OdbcConfig(const OdbcConfig&) = delete;
    OdbcConfig& operator=(const OdbcConfig&) = delete;

    // The database of "jh_orders" (written by the test).
    QString database() const {
        return dir_.filePath(QStringLiteral("orders.db"));
    }
    // A line for each time the driver of faults was loaded.
    QString loadMarks() const {
        return dir_.filePath(QStringLiteral("fault-loaded.txt"));
    }
    // The connect strings the driver of faults was given, a line each.
    QString connectLog() const {
        return dir_.filePath(QStringLiteral("fault-connects.txt"));
    }
    // The ids of the processes the driver of faults started (SERVER=fork).
    QString strays() const {
        return dir_.filePath(QStringLiteral("fault-strays.txt"));
    }

    static QString sqliteDriver() {
        const QString found = installedDriver("libsqlite3odbc.so");
        return found.isEmpty() ? QStringLiteral("libsqlite3odbc.so") : found;
    }
    // Empty when the package odbc-mdbtools is not installed.
    static QString mdbDriver() {
        return installedDriver("libmdbodbc.so");
    }
    // Empty when the package odbc-mdbtools is not installed.
    static QString mdbUnicodeDriver() {
        return installedDriver("libmdbodbcW.so");
    }
    // The data sources file, for a test that registers one more.
    QString dataSources() const {
        return dir_.filePath(QStringLiteral("odbc.ini"));
    }
    // The drivers file, for a test that registers one more or sets the
    // driver manager's own options (its "[ODBC]" section).
    QString drivers() const {
        return dir_.filePath(QStringLiteral("odbcinst.ini"));
    }
    // A file of the configuration's own folder.
    QString file(const QString& name) const {
        return dir_.filePath(name);
    }
    static void append(const QString& file, const QString& text) {
        QFile f(file);
        if (f.open(QIODevice::Append)) f.write(text.toUtf8());
    }
    static QString installedDriver(const char* library) {
        for (const char* folder :
             {"/usr/lib/x86_64-linux-gnu/odbc/", "/usr/lib/aarch64-linux-gnu/odbc/", "/usr/lib/odbc/"}) {
            const QString p = QString::fromUtf8(folder) + QString::fromUtf8(library);
            if (QFile::exists(p)) return p;
        }
        return {};
    }
#ifdef JH_ODBC_FAULT_DRIVER
    static QString faultDriver() {
        return QStringLiteral(JH_ODBC_FAULT_DRIVER);
    }
#endif

    static QByteArray read(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    void write(const QString& name, const QString& text) const {
        QFile f(dir_.filePath(name));
        if (f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
    }

    QTemporaryDir dir_;
    std::vector<std::pair<const char*, std::pair<bool, QByteArray>>> saved_;
};

} // namespace jh::test
