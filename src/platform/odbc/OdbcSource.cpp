#include "platform/odbc/OdbcSource.h"

#include "platform/external/ExternalReaders.h"
#include "platform/external/OdbcConnect.h"
#include "platform/odbc/DriverLibrary.h"
#include "platform/reader/ReaderProcess.h"
#include "platform/reader/RowRecord.h"

#include <langinfo.h>
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// unixODBC's own: the folder it reads the machine's configuration from.
extern "C" char* odbcinst_system_file_path(char* buffer);

namespace jh::external {
namespace {

// A text of a buffer of `capacity` units, of the length a driver gave: a
// length beyond the buffer (or below nothing) is not believed.
QString fromWide(const SQLWCHAR* text, qsizetype chars, qsizetype capacity) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text),
                              qBound<qsizetype>(0, chars, capacity - 1));
}

// A name or message in a buffer of `capacity` units, to its terminator: for
// an ANSI driver the driver manager gives the length of the driver's own
// bytes (a column name of two Chinese characters is six UTF-8 bytes long),
// not of what it converted them to.
QString toTerminator(const SQLWCHAR* text, qsizetype chars, qsizetype capacity) {
    const qsizetype length = qBound<qsizetype>(0, chars, capacity - 1);
    qsizetype end = 0;
    while (end < length && text[end] != 0)
        ++end;
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), end);
}

std::u16string toWide(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

// A name or message a driver (or the driver manager) gives in a buffer it
// fills, read whole: when the length it gives does not fit, asked again with
// room for it. `call(buffer, capacity, &length)`.
template <typename Call> QString wholeText(Call call, SQLSMALLINT first = 512) {
    qsizetype capacity = first;
    for (;;) {
        std::vector<SQLWCHAR> buffer(size_t(capacity) + 1, 0);
        SQLSMALLINT length = 0;
        if (!call(buffer.data(), SQLSMALLINT(capacity), &length)) return {};
        if (length < capacity || capacity >= 0x7FFF) return toTerminator(buffer.data(), length, capacity);
        capacity = qMin<qsizetype>(qsizetype(length) + 2, 0x7FFF);
    }
}

// A driver handle, with the secrets of its connection: whatever a driver
// says goes through diagnostics() without them.
struct Handle {
    SQLSMALLINT type;
    SQLHANDLE h = SQL_NULL_HANDLE;
    const QStringList* secrets = nullptr;
    Handle(SQLSMALLINT t, SQLHANDLE parent) : type(t) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(t, parent, &h)))
            throw DbError(3146, QStringLiteral("ODBC 调用失败。"));
    }
    Handle(SQLSMALLINT t, const Handle& parent) : Handle(t, parent.h) { secrets = parent.secrets; }
    ~Handle() {
        if (h) SQLFreeHandle(type, h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

// The driver's messages of a failed call, without the connection's secrets
// in any form: drivers repeat the connect text they were given (mdbtools'
// does, password and all) or their data source's settings.
QString diagnostics(const Handle& handle) {
    QStringList parts;
    for (SQLSMALLINT i = 1; i < 10; ++i) {
        SQLWCHAR state[8] = {};
        SQLINTEGER native = 0;
        bool found = false;
        const QString text = wholeText(
            [&](SQLWCHAR* buffer, SQLSMALLINT capacity, SQLSMALLINT* length) {
                found = SQL_SUCCEEDED(
                    SQLGetDiagRecW(handle.type, handle.h, i, state, &native, buffer, capacity, length));
                return found;
            },
            1024);
        if (!found) break;
        parts.append(text);
    }
    // Scrubbed together: a driver may split a password over two records.
    return Odbc_Without_Secrets(parts, handle.secrets ? *handle.secrets : QStringList());
}

void check(SQLRETURN rc, const Handle& handle, int number = 3146) {
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
    QString text = diagnostics(handle);
    if (text.isEmpty()) text = QStringLiteral("ODBC 调用失败。");
    throw DbError(number, text);
}

// A driver call that may wait on the database server: the program hears
// that it waits (ServerWait), so a slow server is not taken for a hung
// reader.
template <typename Call> SQLRETURN onServer(Call call) {
    const ServerWait wait;
    return call();
}

// The next row of a statement; false at its end. A fetch that fails is
// said: a table cut short at its first bad row would print as if whole.
bool fetched(Handle& stmt) {
    const SQLRETURN rc = onServer([&] { return SQLFetch(stmt.h); });
    if (rc == SQL_NO_DATA) return false;
    check(rc, stmt);
    return true;
}

// A registered driver with its settings ("Driver=/usr/lib/...so", ...), or
// a data source with its driver (a driver's name or a library's path).
struct Registered {
    QString name;
    QStringList settings;
};

// Asked through the ANSI calls, which give the names and settings as the
// configuration files hold them (UTF-8): the Unicode ones widen each byte on
// its own, and a data source named 上海账单 would not read as itself.
QList<Registered> registered(SQLHENV env, bool drivers) {
    QList<Registered> found;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLCHAR name[512] = {};
        SQLCHAR attributes[4096] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT attributesLength = 0;
        const SQLRETURN rc = drivers ? SQLDrivers(env, direction, name, sizeof name, &nameLength, attributes,
                                                  sizeof attributes, &attributesLength)
                                     : SQLDataSources(env, direction, name, sizeof name, &nameLength,
                                                      attributes, sizeof attributes, &attributesLength);
        if (!SQL_SUCCEEDED(rc)) break;
        const char* n = reinterpret_cast<const char*>(name);
        const char* a = reinterpret_cast<const char*>(attributes);
        // A driver's settings come one after another, each ended by a NUL.
        QStringList settings;
        const QByteArray all(
            a, qBound(qsizetype(0), qsizetype(attributesLength), qsizetype(sizeof attributes) - 1));
        for (const QByteArray& setting : all.split('\0'))
            if (!setting.isEmpty()) settings.append(QString::fromUtf8(setting));
        found.append({QString::fromUtf8(n, qsizetype(qstrnlen(n, sizeof name - 1))), settings});
        direction = SQL_FETCH_NEXT;
    }
    return found;
}

// The registration the driver manager will find for a name: the same but
// for ASCII letter case. Null when none is.
const Registered* registeredAs(const QList<Registered>& list, const QString& name) {
    for (const Registered& r : list)
        if (Odbc_Same_Name(r.name, name)) return &r;
    return nullptr;
}

// A driver's library as registered, when the driver manager can only load
// the file it names: an absolute path, or a bare name found in the
// system's folders of libraries (see Driver_Library_Files). Anything else
// it would look up in ways that may reach the current folder (a relative
// path, a name found nowhere that the dynamic linker then searches for): a
// DbError 3151 naming the driver.
QString loadable(const QString& library, const QString& driver) {
    if (!Driver_Library_Files(library).isEmpty()) return library;
    throw DbError(3151, QStringLiteral("找不到 ODBC 驱动程序“%1”的库“%2”：驱动程序库须以绝对路径登记，或在系统的"
                                       "库文件夹中找得到，不予加载。")
                            .arg(driver, library));
}

// The libraries the driver manager may load for a registered driver: its
// 64-bit entry and its plain one, whichever it takes. A driver registered
// without either would be loaded by its name, looked up as a library: it
// is refused.
QStringList librariesOf(const Registered& driver, const QString& name) {
    QStringList libraries;
    for (const QString& setting : driver.settings) {
        const qsizetype eq = setting.indexOf(u'=');
        const QString key = setting.left(eq).trimmed();
        if (eq > 0 && (Odbc_Same_Name(key, QStringLiteral("Driver")) ||
                       Odbc_Same_Name(key, QStringLiteral("Driver64"))))
            libraries.append(loadable(setting.mid(eq + 1).trimmed(), name));
    }
    if (libraries.isEmpty())
        throw DbError(3151,
                      QStringLiteral("ODBC 驱动程序“%1”的登记中没有写明驱动程序库（Driver=），不予加载。").arg(name));
    return libraries;
}

FieldType typeOf(SQLSMALLINT sqlType) {
    switch (sqlType) {
    case SQL_BIT:
        return FieldType::Boolean;
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
        return FieldType::Long;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return FieldType::Double;
    case SQL_DATE:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIME:
    case SQL_TYPE_TIME:
        return FieldType::Date;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
        return FieldType::Memo;
    default:
        return FieldType::Text;
    }
}

// A date as a driver writes one (year, month and day by dashes) that names
// no day of the calendar: mdbtools' driver gives "1900-01-00 00:00:00" for
// every date before 1900. It is no value of the source, and is refused
// rather than kept as text in a column of dates.
bool namesNoDay(const QString& text) {
    static const QRegularExpression dated(QStringLiteral(R"(^\s*(\d{1,4})-(\d{1,2})-(\d{1,2})(?:[\sT]|$))"));
    const QRegularExpressionMatch m = dated.match(text);
    return m.hasMatch() &&
           !QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()).isValid();
}

// `where` names the value (its table, row and field) when it is refused.
template <typename Where> Variant typed(const QString& text, FieldType type, const Where& where) {
    switch (type) {
    case FieldType::Boolean:
        return Variant(Val_Number(text) != 0);
    case FieldType::Long:
        return Variant(qint64(Val_Number(text)));
    case FieldType::Double:
        return Variant(Val_Number(text));
    case FieldType::Date: {
        // Fractions of seconds are dropped: a bill shows whole seconds.
        QString t = text;
        const qsizetype dot = t.indexOf(QLatin1Char('.'));
        if (dot > 0) t.truncate(dot);
        const auto serial = Parse_Date(t);
        if (!serial && namesNoDay(t))
            throw DbError(3146, QStringLiteral("ODBC 数据源给出的%1的值“%2”不是日期。").arg(where(), text));
        return serial ? Variant::fromDateSerial(*serial) : Variant(text);
    }
    default:
        return Variant(text);
    }
}

// A value passed as a parameter; the buffers live as long as the statement.
struct Parameter {
    std::u16string text;
    double number = 0;
    SQLLEN indicator = 0;
};

// The folder the machine's odbcinst.ini and odbc.ini are in, as the driver
// manager finds it: ODBCSYSINI, else the folder it was built with (asked of
// it in a child process: it keeps the first answer it gives for good, and
// this process is about to point it elsewhere).
QByteArray systemIniFolder() {
    if (const char* set = std::getenv("ODBCSYSINI")) return QByteArray(set);
    QByteArray folder;
    int answer[2];
    if (::pipe2(answer, O_CLOEXEC) == 0) {
        const pid_t child = ::fork();
        if (child == 0) {
            char buffer[4096] = {};
            const char* path = odbcinst_system_file_path(buffer);
            const size_t n = path ? ::strnlen(path, sizeof buffer - 1) : 0;
            ::_exit(::write(answer[1], path, n) == ssize_t(n) ? 0 : 1);
        }
        ::close(answer[1]);
        char piece[4096];
        ssize_t n;
        while ((n = ::read(answer[0], piece, sizeof piece)) != 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            folder.append(piece, n);
        }
        ::close(answer[0]);
        while (child > 0 && ::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    return folder.isEmpty() ? QByteArray("/etc") : folder;
}

// The driver manager's settings of the [ODBC] section that make it trace:
// what it writes (every call, the connect text with its password, every
// message of a driver) goes to a file anyone set up may read.
bool isTraceSetting(QByteArrayView key) {
    for (const char* name : {"Trace", "TraceFile", "ForceTrace", "TracePid", "TraceLibrary"})
        if (key.compare(QByteArrayView(name), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The machine's odbcinst.ini as the reader hands it to the driver manager.
QByteArray untracedDrivers(const QByteArray& odbcinst) {
    // Its own [ODBC] section first, trace switched off: the driver manager
    // reads a setting from the first section of that name, and takes no
    // section of a user's ~/.odbcinst.ini that this file already has.
    QByteArray manager = "[ODBC]\nTrace=No\nForceTrace=No\n";
    QByteArray rest;
    bool inManager = false;
    for (const QByteArray& line : odbcinst.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            const qsizetype close = trimmed.indexOf(']');
            inManager = close > 0 && trimmed.mid(1, close - 1).trimmed().compare("ODBC", Qt::CaseInsensitive) == 0;
            if (inManager) continue;
        }
        if (inManager) {
            const qsizetype eq = trimmed.indexOf('=');
            const bool comment = trimmed.startsWith('#') || trimmed.startsWith(';');
            if (!comment && eq > 0 && !isTraceSetting(trimmed.left(eq).trimmed())) manager += trimmed + '\n';
            continue;
        }
        rest += line + '\n';
    }
    return manager + '\n' + rest;
}

// The driver manager reads its own settings from the machine's odbcinst.ini,
// and "ForceTrace=Yes" there makes it ignore a program that switches its
// trace off. So the reader gives it a copy of its own, in the reader's own
// folder: the drivers as registered, the manager's settings but those of its
// trace, and the machine's odbc.ini (a link to it) beside it. Done once,
// before the driver manager reads anything.
void useUntracedConfiguration() {
    static std::once_flag once;
    std::call_once(once, [] {
        QByteArray folder = Reader_Private_Folder();
        if (folder.isEmpty()) {
            QByteArray made = QFile::encodeName(QDir::tempPath()) + "/jianheng-reader-XXXXXX";
            if (!::mkdtemp(made.data())) return;
            folder = made;
        }
        const QByteArray system = systemIniFolder();
        const QByteArray name = qEnvironmentVariableIsSet("ODBCINSTINI") ? qgetenv("ODBCINSTINI")
                                                                         : QByteArray("odbcinst.ini");
        QFile original(QFile::decodeName(system + '/' + name));
        const QByteArray drivers = original.open(QIODevice::ReadOnly) ? original.readAll() : QByteArray();
        QFile own(QFile::decodeName(folder + "/odbcinst.ini"));
        if (!own.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        own.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QByteArray text = untracedDrivers(drivers);
        if (own.write(text) != text.size() || !own.flush()) return;
        own.close();
        const QByteArray sources = system + "/odbc.ini";
        if (::access(sources.constData(), F_OK) == 0) {
            if (::symlink(sources.constData(), (folder + "/odbc.ini").constData()) != 0) return;
        }
        qputenv("ODBCSYSINI", folder);
        qunsetenv("ODBCINSTINI");
    });
}

class OdbcSource : public ExternalSource {
public:
    // The driver manager's configuration is set before it reads any.
    OdbcSource() : env_((useUntracedConfiguration(), SQL_HANDLE_ENV), SQL_NULL_HANDLE) {
        SQLSetEnvAttr(env_.h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        dbc_ = std::make_unique<Handle>(SQL_HANDLE_DBC, env_.h);
        dbc_->secrets = &secrets_;
        // The driver manager's trace (Trace=Yes in odbcinst.ini) writes the
        // connect text with a PASSWORD= in it, and every message a driver
        // gives, to its file: none of it is written while the reader reads.
        SQLSetConnectAttr(dbc_->h, SQL_ATTR_TRACE, reinterpret_cast<SQLPOINTER>(SQL_OPT_TRACE_OFF), 0);
    }
    ~OdbcSource() override {
        if (connected_) SQLDisconnect(dbc_->h);
    }

    void connect(const QString& connect, const QString& path) {
        QList<OdbcConnectPair> pairs = Odbc_Connect_Pairs(connect, path);
        const QList<Registered> drivers = registered(env_.h, true);
        // Named as registered: the driver manager looks up exactly these
        // bytes, and loads a driver name it does not find as a library.
        QString driverName;
        QStringList libraries;
        QStringList secrets;
        for (OdbcConnectPair& p : pairs) {
            if (Odbc_Same_Name(p.key, QStringLiteral("DRIVER"))) {
                const Registered* driver = registeredAs(drivers, p.value);
                if (!driver)
                    throw DbError(3151, QStringLiteral("ODBC 驱动程序“%1”没有在系统中登记。").arg(p.value));
                p.value = driver->name;
                driverName = driver->name;
                libraries += librariesOf(*driver, driver->name);
            } else if (Odbc_Same_Name(p.key, QStringLiteral("DSN"))) {
                const QList<Registered> sources = registered(env_.h, false);
                const Registered* source = registeredAs(sources, p.value);
                if (!source)
                    throw DbError(3151, QStringLiteral("ODBC 数据源“%1”没有在系统中登记。").arg(p.value));
                p.value = source->name;
                // Its driver: a registered one's name, else a library (a
                // path or a bare name), as the driver manager takes it.
                const QString driver = source->settings.value(0).trimmed();
                if (driverName.isEmpty()) driverName = driver;
                if (const Registered* d = registeredAs(drivers, driver))
                    libraries += librariesOf(*d, d->name);
                else if (driver.isEmpty())
                    throw DbError(3151, QStringLiteral("ODBC 数据源“%1”的登记中没有写明驱动程序，不予连接。")
                                            .arg(source->name));
                else
                    libraries.append(loadable(driver, driver));
                // The password it holds, which its driver reads on its own.
                for (const char* key : {"Password", "PWD"})
                    secrets.append(storedSetting(source->name, key));
            } else if (Odbc_Same_Name(p.key, QStringLiteral("PWD")) ||
                       Odbc_Same_Name(p.key, QStringLiteral("PASSWORD"))) {
                secrets.append(p.value);
            }
        }
        for (const QString& secret : secrets)
            secrets_ += Odbc_Secret_Forms(secret);
        secrets_.removeDuplicates();
        std::stable_sort(secrets_.begin(), secrets_.end(),
                         [](const QString& a, const QString& b) { return a.size() > b.size(); });
        const OdbcCall call = callFor(pairs, driverName, kindOf(libraries));
        const QString text = Odbc_Connect_String(pairs, call);
        // No completed connect string is asked for: the driver manager reads
        // an ANSI driver's answer to its end, and mdbtools' has none.
        SQLRETURN rc;
        if (call == OdbcCall::Ansi) {
            const QByteArray utf8 = text.toUtf8();
            rc = onServer([&] {
                return SQLDriverConnect(dbc_->h, nullptr, (SQLCHAR*)utf8.constData(),
                                        SQLSMALLINT(utf8.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
            });
        } else {
            const std::u16string wide = toWide(text);
            rc = onServer([&] {
                return SQLDriverConnectW(dbc_->h, nullptr, (SQLWCHAR*)wide.c_str(), SQLSMALLINT(wide.size()),
                                         nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
            });
        }
        check(rc, *dbc_, 3151);
        connected_ = true;
        // Asked in ANSI, into a buffer of ours: for an ANSI driver the
        // driver manager would read the driver's answer to its end, and
        // mdbtools' answer has none. The quote is one ASCII character.
        char quote[8] = {};
        SQLSMALLINT quoteLength = 0;
        if (SQL_SUCCEEDED(onServer([&] {
                return SQLGetInfo(dbc_->h, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote - 1, &quoteLength);
            })))
            quote_ = QString::fromLatin1(quote, qsizetype(qstrnlen(quote, sizeof quote - 1))).trimmed();
    }

    ExternalKind kind() const override { return ExternalKind::Odbc; }
    bool writable() const override { return true; }

    QStringList tableNames() override {
        Handle stmt(SQL_HANDLE_STMT, *dbc_);
        const std::u16string types = toWide(QStringLiteral("TABLE,VIEW"));
        check(onServer([&] {
                  return SQLTablesW(stmt.h, nullptr, 0, nullptr, 0, nullptr, 0, (SQLWCHAR*)types.c_str(),
                                    SQL_NTS);
              }),
              stmt);
        QStringList names;
        while (fetched(stmt))
            names.append(nameColumn(stmt, 3));
        return names;
    }

    void scanTable(const QString& table, RowSink& sink) override {
        select(table, QStringLiteral("select * from %1").arg(quoted(table)), {}, sink);
    }

    ExternalTable readRelated(const QString& table, const QString& field, const Variant& key) override {
        ExternalTable out;
        TableSink sink(out);
        if (key.isNull())
            select(table, QStringLiteral("select * from %1 where 1=0").arg(quoted(table)), {}, sink);
        else
            select(table, QStringLiteral("select * from %1 where %2 = ?").arg(quoted(table), quoted(field)),
                   {key}, sink);
        return out;
    }

    // Related rows are queried for each key: nothing to read beforehand.
    void prepareRelated(const QString&, const QString&, VarType) override {}

    void scanUnprinted(const QString& table, RowSink& sink) override {
        select(table,
               QStringLiteral("select * from %1 where %2 = 0")
                   .arg(quoted(table), quoted(QStringLiteral("PrintCount"))),
               {}, sink);
    }

    QString whyRowsCannotBeMarked(const QString& table) override {
        if (!keyColumns(table).isEmpty()) return {};
        return QStringLiteral("表“%1”没有主键，也没有唯一索引，打印过的行无法逐行记下。").arg(table);
    }

    // The row is found by its key: matching its other values would also
    // mark rows that differ only in a column that cannot be compared exactly
    // (an amount, a memo), and their bills would never be printed.
    void raisePrintCount(const QString& table, const ExternalTable& rows, int row) override {
        const int column = rows.fieldIndex(QStringLiteral("PrintCount"));
        if (column < 0 || row < 0 || row >= rows.rows.size())
            throw DbError(3265, QStringLiteral("在此集合中找不到项目“PrintCount”。"));
        const QStringList keys = keyColumns(table);
        if (keys.isEmpty()) throw DbError(3027, whyRowsCannotBeMarked(table));
        QStringList conditions;
        QList<Variant> params;
        for (const QString& key : keys) {
            const int i = rows.fieldIndex(key);
            if (i < 0) throw DbError(3265, QStringLiteral("在此集合中找不到项目“%1”。").arg(key));
            const Variant v = rows.at(row, i);
            if (v.isNull())
                throw DbError(3027, QStringLiteral("这一行的关键字段“%1”是空的，无法记作已打印。").arg(key));
            conditions.append(QStringLiteral("%1 = ?").arg(quoted(key)));
            params.append(v);
        }
        const QString pc = quoted(rows.fields[column].name);
        const QString sql = QStringLiteral("update %1 set %2 = %2 + 1 where %3")
                                .arg(quoted(table), pc, conditions.join(QStringLiteral(" and ")));
        Handle stmt(SQL_HANDLE_STMT, *dbc_);
        std::vector<Parameter> buffers;
        run(stmt, sql, params, buffers);
        // A row that is no longer found (deleted, its key changed) is said:
        // left unmarked silently, it would be printed again at every tick.
        SQLLEN changed = -1;
        if (SQL_SUCCEEDED(SQLRowCount(stmt.h, &changed)) && changed == 0)
            throw DbError(3027, QStringLiteral("表“%1”中找不到这一行，无法记作已打印。").arg(table));
    }

private:
    // How a driver is given its connect text, judged from every file the
    // driver manager may load for it (read without loading them). An ANSI
    // driver is called through the ANSI call in UTF-8: through the Unicode
    // one the driver manager would give it the low byte of each unit, other
    // bytes than were written. A Unicode driver is called through the
    // Unicode call, which hands it the text unchanged. A data source named
    // outside ASCII is found only through the ANSI call (the Unicode one
    // looks up the low bytes), which a Unicode driver gets as the driver
    // manager converts it by the reader's locale: exactly, in UTF-8. A
    // driver whose files are not all of one kind, or not found, is given
    // plain ASCII alone, which both calls pass as it is.
    static OdbcCall callFor(const QList<OdbcConnectPair>& pairs, const QString& driver, DriverKind kind) {
        const auto outsideAscii = [](const QString& value) {
            return std::any_of(value.begin(), value.end(), [](QChar c) { return c.unicode() > 0x7F; });
        };
        if (kind == DriverKind::Unknown) {
            for (const OdbcConnectPair& p : pairs)
                if (outsideAscii(p.value))
                    throw DbError(3151, QStringLiteral(
                                            "无法确定 ODBC 驱动程序“%1”接收哪种编码的连接串，而连接串中“%2”"
                                            "的值含有英文字母、数字和符号以外的字符（汉字等），驱动程序收到的"
                                            "可能不是原样，不予连接。")
                                            .arg(driver, p.key.toUpper()));
            return OdbcCall::Unicode;
        }
        for (const OdbcConnectPair& p : pairs)
            if (Odbc_Same_Name(p.key, QStringLiteral("DSN")) && outsideAscii(p.value)) {
                if (kind == DriverKind::Unicode && std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
                    throw DbError(3151, QStringLiteral("读取进程的区域设置不是 UTF-8，驱动程序管理器无法把"
                                                       "数据源名“%1”原样交给驱动程序“%2”，不予连接。")
                                            .arg(p.value, driver));
                return OdbcCall::Ansi;
            }
        return kind == DriverKind::Unicode ? OdbcCall::Unicode : OdbcCall::Ansi;
    }

    // What every file the driver manager may load for these registered
    // libraries is; Unknown when they are not all of one kind, or one has
    // none.
    static DriverKind kindOf(const QStringList& libraries) {
        std::optional<DriverKind> kind;
        for (const QString& library : libraries) {
            const QStringList files = Driver_Library_Files(library);
            if (files.isEmpty()) return DriverKind::Unknown;
            for (const QString& file : files) {
                const DriverKind k = Driver_Library_Kind(file);
                if (k == DriverKind::Unknown || (kind && *kind != k)) return DriverKind::Unknown;
                kind = k;
            }
        }
        return kind.value_or(DriverKind::Unknown);
    }

    // A setting of a data source in odbc.ini, as the driver reads it.
    static QString storedSetting(const QString& source, const char* key) {
        char value[1024] = {};
        SQLGetPrivateProfileString(source.toUtf8().constData(), key, "", value, sizeof value, "odbc.ini");
        return QString::fromUtf8(value, qsizetype(qstrnlen(value, sizeof value - 1)));
    }

    QString quoted(const QString& name) const {
        if (quote_.isEmpty()) {
            // Names come from the template: without quotes they would be
            // read as SQL, so only plain names go unquoted.
            for (QChar c : name)
                if (!(c.isLetterOrNumber() || c == u'_'))
                    throw DbError(
                        3146, QStringLiteral("这个 ODBC 数据源不能给名称加引号，“%1”不能用作表名或字段名。")
                                  .arg(name));
            return name;
        }
        QString inner = name;
        inner.replace(quote_, quote_ + quote_);
        return quote_ + inner + quote_;
    }

    static QString textColumn(const Handle& stmt, SQLUSMALLINT column, bool* isNull = nullptr) {
        QString text;
        SQLWCHAR buffer[2048];
        for (;;) {
            SQLLEN length = 0;
            const SQLRETURN rc = onServer(
                [&] { return SQLGetData(stmt.h, column, SQL_C_WCHAR, buffer, sizeof buffer, &length); });
            if (rc == SQL_NO_DATA) break;
            check(rc, stmt);
            if (length == SQL_NULL_DATA) {
                if (isNull) *isNull = true;
                return {};
            }
            constexpr qsizetype capacity = qsizetype(sizeof buffer / sizeof(SQLWCHAR));
            const qsizetype chars =
                length == SQL_NO_TOTAL ? capacity : qsizetype(length / SQLLEN(sizeof(SQLWCHAR)));
            text += fromWide(buffer, chars, capacity);
            if (rc != SQL_SUCCESS_WITH_INFO) break;
        }
        if (isNull) *isNull = false;
        return text;
    }

    // A name in a catalog's column (a table's, a column's, an index's), to
    // its terminator as toTerminator() reads one.
    static QString nameColumn(const Handle& stmt, SQLUSMALLINT column, bool* isNull = nullptr) {
        const QString text = textColumn(stmt, column, isNull);
        return text.left(text.indexOf(QChar(u'\0')));
    }

    void run(Handle& stmt, const QString& sql, const QList<Variant>& params,
             std::vector<Parameter>& buffers) {
        buffers.resize(size_t(params.size()));
        for (qsizetype i = 0; i < params.size(); ++i) {
            Parameter& p = buffers[size_t(i)];
            const Variant& v = params[i];
            SQLRETURN rc;
            if (v.isNumber() && !v.isBoolean()) {
                p.number = v.toDouble();
                rc = SQLBindParameter(stmt.h, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE,
                                      0, 0, &p.number, 0, nullptr);
            } else {
                p.text = toWide(v.isDate() ? Date_To_Storage_Text(v.dateSerial()) : v.toText());
                p.indicator = SQLLEN(p.text.size() * sizeof(char16_t));
                rc = SQLBindParameter(stmt.h, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                      SQLULEN(qMax<size_t>(p.text.size(), 1)), 0, (SQLPOINTER)p.text.c_str(),
                                      p.indicator, &p.indicator);
            }
            check(rc, stmt);
        }
        const std::u16string wide = toWide(sql);
        check(onServer(
                  [&] { return SQLExecDirectW(stmt.h, (SQLWCHAR*)wide.c_str(), SQLINTEGER(wide.size())); }),
              stmt);
    }

    // The columns that tell one row of the table from every other: its
    // primary key, else the columns of its first unique index. Empty when
    // it has neither. Asked once per table.
    QStringList keyColumns(const QString& table) {
        const QString id = table.toLower();
        if (const auto it = keys_.constFind(id); it != keys_.constEnd()) return *it;
        const std::u16string name = toWide(table);
        QStringList columns;
        {
            Handle stmt(SQL_HANDLE_STMT, *dbc_);
            check(onServer([&] {
                      return SQLPrimaryKeysW(stmt.h, nullptr, 0, nullptr, 0, (SQLWCHAR*)name.c_str(),
                                             SQL_NTS);
                  }),
                  stmt);
            while (fetched(stmt))
                columns.append(nameColumn(stmt, 4));
        }
        if (columns.isEmpty()) {
            Handle stmt(SQL_HANDLE_STMT, *dbc_);
            check(onServer([&] {
                      return SQLStatisticsW(stmt.h, nullptr, 0, nullptr, 0, (SQLWCHAR*)name.c_str(), SQL_NTS,
                                            SQL_INDEX_UNIQUE, SQL_QUICK);
                  }),
                  stmt);
            QString chosen;
            while (fetched(stmt)) {
                // Rows of the table's own statistics name no index.
                bool noIndex = false;
                const QString index = nameColumn(stmt, 6, &noIndex);
                const QString column = nameColumn(stmt, 9);
                if (noIndex || index.isEmpty() || column.isEmpty()) continue;
                if (chosen.isEmpty()) chosen = index;
                if (index == chosen) columns.append(column);
            }
        }
        columns.removeDuplicates();
        keys_.insert(id, columns);
        return columns;
    }

    // The rows of a query, to the sink as they are fetched.
    void select(const QString& table, const QString& sql, const QList<Variant>& params, RowSink& sink) {
        Handle stmt(SQL_HANDLE_STMT, *dbc_);
        std::vector<Parameter> buffers;
        try {
            run(stmt, sql, params, buffers);
        } catch (const DbError&) {
            if (!tableNames().contains(table, Qt::CaseInsensitive)) Throw_No_Table(table);
            throw;
        }
        SQLSMALLINT columns = 0;
        check(SQLNumResultCols(stmt.h, &columns), stmt);
        QList<ExternalField> fields;
        for (SQLSMALLINT c = 1; c <= columns; ++c) {
            SQLSMALLINT type = 0;
            SQLULEN size = 0;
            SQLSMALLINT digits = 0;
            SQLSMALLINT nullable = 0;
            SQLRETURN rc = SQL_SUCCESS;
            const QString name = wholeText([&](SQLWCHAR* buffer, SQLSMALLINT capacity, SQLSMALLINT* length) {
                rc = SQLDescribeColW(stmt.h, c, buffer, capacity, length, &type, &size, &digits, &nullable);
                return SQL_SUCCEEDED(rc);
            });
            check(rc, stmt);
            fields.append({name, typeOf(type)});
        }
        if (!sink.begin(table, fields)) return;
        RowRecord record;
        QList<Variant> row;
        for (qint64 id = 0; fetched(stmt); ++id) {
            row.clear();
            for (SQLSMALLINT c = 1; c <= columns; ++c) {
                bool isNull = false;
                const QString text = textColumn(stmt, SQLUSMALLINT(c), &isNull);
                row.append(isNull ? Variant() : typed(text, fields[c - 1].type, [&] {
                    return QStringLiteral("表“%1”第 %2 行的字段“%3”")
                        .arg(table)
                        .arg(id + 1)
                        .arg(fields[c - 1].name);
                }));
            }
            Send_Row(sink, record, row, id);
            sink.alive(); // rows of a slow server come slowly
        }
    }

    Handle env_;
    std::unique_ptr<Handle> dbc_;
    bool connected_ = false;
    QString quote_ = QStringLiteral("\"");
    QHash<QString, QStringList> keys_; // by table name in lower case
    QStringList secrets_;              // every form of the connection's passwords, longest first
};

} // namespace

std::unique_ptr<ExternalSource> Open_Odbc_Source(const QString& connect, const QString& path) {
    auto source = std::make_unique<OdbcSource>();
    source->connect(connect, path);
    return source;
}

} // namespace jh::external
