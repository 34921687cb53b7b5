// An ODBC driver of faults, for the tests of ODBC sources: the few entry
// points the reader calls, answered from a made-up database whose tables
// misbehave as their names say, the way drivers do on damaged files:
//
//   orders             three rows (No, Customer, Qty), two of them unprinted
//   MSysObjects, msysACEs   tables of the engine, one row each
//   crash              SQLGetData writes through a null pointer
//   hang               SQLFetch never returns, using no processor time
//   spin               SQLFetch never returns, looping
//   swell              SQLFetch allocates without end
//   error              SQLExecDirect fails with a message of the driver's
//   crash-open, hang-open   SQLExecDirect crashes or hangs (so listing the
//                      table's fields does too)
//   slow               the rows of "orders", the query answered only after
//                      a while, as a slow server answers
//
// DATABASE= in the connect string does the same for the connection:
// "crash", "hang", "swell", "slow", or "refuse" (a message of the driver's).
// "echo" refuses with a message that repeats the connect string as the
// driver got it (the ANSI build: each byte a character), "echo-narrow" with
// the low byte of each of its characters, "echo-cut" with it cut three
// characters short of its end, "echo-source" with the password its data
// source (DSN=) holds in odbc.ini, as drivers that repeat their settings do.
// The password (PWD=, else PASSWORD=) comes back after other keys and
// spacing ("echo-keys": "PWD = ", "Password: ", "Passwd="...), with each
// character outside ASCII as "?" ("echo-marks"), as \u and \x escapes
// ("echo-escapes"), URL-escaped in a URL's user ("echo-url"); the connect
// string over two records parted inside the password ("echo-split"); all
// of these on its error output ("echo-stderr", and then crashing:
// "echo-stderr-crash").
// PORT= gives how long "slow" takes, in milliseconds (12 s when not given).
// SERVER=fork makes the connection start two processes that never end, as
// drivers and the libraries they load may: a child, and one that left the
// session (setsid) and whose parent is gone.
//
// When JH_FAULT_ODBC_MARK names a file, loading the driver appends a line to
// it (so a test can tell that nothing loaded it); when JH_FAULT_ODBC_LOG
// does, each connection writes there the connect string it was given; when
// JH_FAULT_ODBC_PIDS does, the processes it started write there their ids,
// a line each, before the connection is made.
//
// Built with JH_FAULT_ANSI it is an ANSI driver: it connects through
// SQLDriverConnect alone, and logs the bytes it was given as they came.

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using Text = std::u16string;

struct Diag {
    Text state;
    Text message;
    std::string bytes; // the ANSI build's message as it gives it, when not the message in UTF-8
    Text next;         // a second record, when there is one
    std::string nextBytes;
};

struct Env {
    Diag diag;
};

struct Dbc {
    Diag diag;
    long slowMs = 12000; // how long "slow" takes
};

struct Column {
    Text name;
    SQLSMALLINT type;
};

struct Stmt {
    Dbc* dbc = nullptr;
    Diag diag;
    std::vector<Column> columns;
    std::vector<std::vector<Text>> rows; // an empty text is Null
    Text behaviour;
    long at = -1;
    SQLLEN rowCount = -1;
};

Text widen(const char* s) {
    Text out;
    for (; *s; ++s)
        out.push_back(char16_t(static_cast<unsigned char>(*s)));
    return out;
}

Text take(const SQLWCHAR* text, SQLINTEGER length) {
    if (!text) return {};
    Text out;
    if (length == SQL_NTS)
        for (; *text; ++text)
            out.push_back(char16_t(*text));
    else
        for (SQLINTEGER i = 0; i < length; ++i)
            out.push_back(char16_t(text[i]));
    return out;
}

// Copies a text into a buffer of `capacity` characters, ended by a NUL.
void give(const Text& text, SQLWCHAR* out, SQLINTEGER capacity, SQLSMALLINT* length) {
    if (length) *length = SQLSMALLINT(text.size());
    if (!out || capacity <= 0) return;
    const size_t n = std::min(text.size(), size_t(capacity - 1));
    for (size_t i = 0; i < n; ++i)
        out[i] = SQLWCHAR(text[i]);
    out[n] = 0;
}

SQLRETURN fail(Diag& diag, const char* state, const Text& message) {
    diag.state = widen(state);
    diag.message = message;
    diag.next.clear();
    diag.nextBytes.clear();
    return SQL_ERROR;
}

[[noreturn]] void crash() {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    std::abort();
}

[[noreturn]] void hang() {
    for (;;)
        ::sleep(1000);
}

void pauseFor(long milliseconds) {
    timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000};
    while (::nanosleep(&left, &left) != 0) {
    }
}

[[noreturn]] void spin() {
    volatile unsigned long n = 0;
    for (;;)
        n = n + 1;
}

// Allocates and touches 16 MiB at a time until the allocation fails, then
// uses the null pointer it got, as a driver that never checks would.
[[noreturn]] void swell() {
    for (;;) {
        char* block = static_cast<char*>(std::malloc(16u << 20));
        std::memset(block, 1, 16u << 20);
    }
}

bool act(const Text& behaviour) {
    if (behaviour == u"crash") crash();
    if (behaviour == u"hang") hang();
    if (behaviour == u"spin") spin();
    if (behaviour == u"swell") swell();
    return false;
}

// The value of a key of a connect string, found as this driver finds it.
Text valueOf(const Text& connect, const char16_t* key) {
    const Text k(key);
    size_t i = 0;
    while (i < connect.size()) {
        size_t end = connect.find(u';', i);
        if (end == Text::npos) end = connect.size();
        const Text part = connect.substr(i, end - i);
        const size_t eq = part.find(u'=');
        if (eq != Text::npos) {
            Text name = part.substr(0, eq);
            for (char16_t& c : name)
                if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
            if (name == k) return part.substr(eq + 1);
        }
        i = end + 1;
    }
    return {};
}

// UTF-8 of a text of the Basic Multilingual Plane (a surrogate as "?").
std::string utf8(const Text& text) {
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c < 0xE000) {
            out += '?';
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void note(const char* variable, const std::string& line) {
    const char* file = std::getenv(variable);
    if (!file || !*file) return;
    if (FILE* f = std::fopen(file, "a")) {
        std::fputs(line.c_str(), f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

__attribute__((constructor)) void loaded() {
    note("JH_FAULT_ODBC_MARK", "loaded");
}

// The tables listed ("slow" reads, but is not listed).
const char* const kTables[] = {"orders", "MSysObjects", "msysACEs", "crash",      "hang",
                               "spin",   "swell",       "error",    "crash-open", "hang-open"};

// Starts the two processes of SERVER=fork and waits until each has written
// its id.
void startStrays() {
    const char* file = std::getenv("JH_FAULT_ODBC_PIDS");
    int told[2];
    if (::pipe(told) != 0) return;
    const auto tell = [&] {
        const pid_t me = ::getpid();
        if (::write(told[1], &me, sizeof me) != sizeof me) ::_exit(1);
        for (;;)
            ::pause();
    };
    if (::fork() == 0) tell();
    const pid_t leaving = ::fork();
    if (leaving == 0) {
        ::setsid();
        if (::fork() == 0) tell();
        ::_exit(0);
    }
    ::close(told[1]);
    while (leaving > 0 && ::waitpid(leaving, nullptr, 0) < 0) {
    }
    std::string lines;
    pid_t pid = 0;
    for (int i = 0; i < 2 && ::read(told[0], &pid, sizeof pid) == sizeof pid; ++i)
        lines += (i ? "\n" : "") + std::to_string(pid);
    ::close(told[0]);
    if (file && *file)
        if (FILE* f = std::fopen(file, "a")) {
            std::fputs((lines + "\n").c_str(), f);
            std::fclose(f);
        }
}

// Fills a statement with a table's rows; false for a table there is not.
bool fill(Stmt& s, const Text& table, bool none, bool unprinted) {
    s.columns.clear();
    s.rows.clear();
    s.at = -1;
    s.behaviour.clear();
    if (table == u"orders" || table == u"slow") {
        if (table == u"slow") pauseFor(s.dbc ? s.dbc->slowMs : 12000);
        s.columns = {{u"No", SQL_VARCHAR}, {u"Customer", SQL_VARCHAR}, {u"PrintCount", SQL_INTEGER}};
        s.rows = {{u"A1", u"甲", u"0"}, {u"A2", u"乙", u"3"}, {u"A3", u"丙", u"0"}};
        if (unprinted) s.rows.erase(s.rows.begin() + 1);
    } else if (table == u"MSysObjects" || table == u"msysACEs") {
        s.columns = {{u"Id", SQL_INTEGER}};
        s.rows = {{u"1"}};
    } else if (table == u"crash" || table == u"hang" || table == u"spin" || table == u"swell") {
        s.columns = {{u"Value", SQL_VARCHAR}};
        s.rows = {{u"x"}, {u"y"}};
        s.behaviour = table;
    } else {
        return false;
    }
    if (none) s.rows.clear();
    return true;
}

} // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE parent, SQLHANDLE* out) {
    if (!out) return SQL_ERROR;
    switch (type) {
    case SQL_HANDLE_ENV:
        *out = new Env;
        return SQL_SUCCESS;
    case SQL_HANDLE_DBC:
        *out = new Dbc;
        return SQL_SUCCESS;
    case SQL_HANDLE_STMT: {
        auto* s = new Stmt;
        s->dbc = static_cast<Dbc*>(parent);
        *out = s;
        return SQL_SUCCESS;
    }
    default:
        return SQL_ERROR;
    }
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    switch (type) {
    case SQL_HANDLE_ENV:
        delete static_cast<Env*>(handle);
        return SQL_SUCCESS;
    case SQL_HANDLE_DBC:
        delete static_cast<Dbc*>(handle);
        return SQL_SUCCESS;
    case SQL_HANDLE_STMT:
        delete static_cast<Stmt*>(handle);
        return SQL_SUCCESS;
    default:
        return SQL_ERROR;
    }
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT) {
    static_cast<Stmt*>(stmt)->at = -1;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) {
    static_cast<Stmt*>(stmt)->at = -1;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
    return SQL_SUCCESS;
}

} // extern "C"

namespace {

// The password of a connect text, each character outside ASCII as
// `outside` makes it.
template <typename Outside> Text passwordAs(const Text& connect, Outside outside) {
    Text password = valueOf(connect, u"PWD");
    if (password.empty()) password = valueOf(connect, u"PASSWORD");
    Text out;
    for (char16_t c : password) {
        if (c < 0x80)
            out.push_back(c);
        else
            out += outside(c);
    }
    return out;
}

Text hexOf(const std::string& bytes, const char* format) {
    Text out;
    char piece[8];
    for (unsigned char b : bytes) {
        std::snprintf(piece, sizeof piece, format, unsigned(b));
        out += widen(piece);
    }
    return out;
}

// The bytes of an ANSI driver's message: each character's low byte (what it
// was given is UTF-8, a byte a character).
std::string lowBytes(const Text& text) {
    std::string out;
    for (char16_t c : text)
        out += char(c & 0xFF);
    return out;
}

// A refusal that repeats what the driver was given, in the way `how` says
// (see the top of this file).
SQLRETURN echo(Diag& diag, const Text& how, const Text& connect) {
    Text said = connect;
    // How the password reads in this build: the Unicode one was given
    // characters, the ANSI one UTF-8 bytes, each taken as a character.
    const auto plain = [](char16_t c) { return Text(1, c); };
#ifdef JH_FAULT_ANSI
    const auto bytesOf = [](char16_t c) { return std::string(1, char(c)); };
#else
    const auto bytesOf = [](char16_t c) { return utf8(Text(1, c)); };
#endif
    const Text head = u"[JhFault] 无法连接：“";
    const Text tail = u"”";
    if (how == u"echo-keys") {
        const Text p = passwordAs(connect, plain);
        said = u"PWD = " + p + u";PWD=\"" + p + u"\nPassword: " + p + u"\nPasswd=" + p + u";db_pass : " + p;
    } else if (how == u"echo-marks") {
        said = u"PWD=" + passwordAs(connect, [](char16_t) { return Text(u"?"); });
    } else if (how == u"echo-escapes") {
        // \u escapes of characters (an ANSI driver knows bytes alone), \x
        // escapes of their UTF-8 bytes.
        said = u"PWD=" + passwordAs(connect, [&](char16_t c) { return hexOf(bytesOf(c), "\\x%02x"); });
#ifndef JH_FAULT_ANSI
        said += u" PWD=" + passwordAs(connect, [&](char16_t c) {
                    char piece[8];
                    std::snprintf(piece, sizeof piece, "\\u%04x", unsigned(c));
                    return widen(piece);
                });
#endif
    } else if (how == u"echo-url") {
        said = u"odbc://u:" + passwordAs(connect, [&](char16_t c) { return hexOf(bytesOf(c), "%%%02X"); }) +
               u"@host/db";
    } else if (how == u"echo-split") {
        // The connect text over two records, parted inside the password.
        Text p = valueOf(connect, u"PWD");
        if (p.empty()) p = valueOf(connect, u"PASSWORD");
        const size_t at = connect.find(p);
        const size_t cut = at == Text::npos ? connect.size() / 2 : at + p.size() / 2;
        fail(diag, "08001", head + connect.substr(0, cut));
        diag.next = connect.substr(cut) + tail;
#ifdef JH_FAULT_ANSI
        diag.bytes = utf8(head) + lowBytes(connect.substr(0, cut));
        diag.nextBytes = lowBytes(connect.substr(cut)) + utf8(tail);
#endif
        return SQL_ERROR;
    } else if (how == u"echo-stderr" || how == u"echo-stderr-crash") {
        // On its error output, in each of the forms above, as a driver's
        // debugging output would.
        std::string out = lowBytes(connect) + "\n";
        for (const char* form : {"echo-keys", "echo-marks", "echo-escapes", "echo-url"}) {
            Diag d;
            echo(d, widen(form), connect);
            out += d.bytes.empty() ? utf8(d.message) : d.bytes;
            out += '\n';
        }
        std::fputs(out.c_str(), stderr);
        std::fflush(stderr);
        if (how == u"echo-stderr-crash") crash();
        said = u"(see the error output)";
    } else if (how == u"echo-narrow") {
        for (char16_t& c : said)
            c = char16_t(c & 0xFF);
    } else if (how == u"echo-cut") {
        said.resize(said.size() > 3 ? said.size() - 3 : 0);
    } else if (how == u"echo-source") {
        std::string source;
        for (char16_t c : valueOf(connect, u"DSN"))
            source += char(c); // a plain ASCII name in the tests
        char password[256] = {};
        SQLGetPrivateProfileString(source.c_str(), "Password", "", password, sizeof password, "odbc.ini");
        said = u"DSN=" + valueOf(connect, u"DSN") + u";PWD=";
        // The bytes of the setting, each a character, as an ANSI driver's
        // own text reaches the driver manager's wide calls.
        for (const char* p = password; *p; ++p)
            said.push_back(char16_t(static_cast<unsigned char>(*p)));
    }
    fail(diag, "08001", head + said + tail);
#ifdef JH_FAULT_ANSI
    // The bytes it was given, as they came.
    diag.bytes = utf8(head) + lowBytes(said) + utf8(tail);
#endif
    return SQL_ERROR;
}

SQLRETURN connectAs(Dbc* d, const Text& connect) {
    const Text port = valueOf(connect, u"PORT");
    if (!port.empty()) d->slowMs = std::strtol(utf8(port).c_str(), nullptr, 10);
    if (valueOf(connect, u"SERVER") == u"fork") startStrays();
    const Text database = valueOf(connect, u"DATABASE");
    act(database);
    if (database == u"slow") pauseFor(d->slowMs);
    if (database == u"refuse") return fail(d->diag, "08001", u"[JhFault] 数据库拒绝了连接：用户名或密码不对");
    if (database.rfind(u"echo", 0) == 0) return echo(d->diag, database, connect);
    return SQL_SUCCESS;
}

} // namespace

extern "C" {

#ifdef JH_FAULT_ANSI
SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR*,
                                   SQLSMALLINT, SQLSMALLINT* outLength, SQLUSMALLINT) {
    const std::string bytes = !in ? std::string()
                              : inLength == SQL_NTS
                                  ? std::string(reinterpret_cast<const char*>(in))
                                  : std::string(reinterpret_cast<const char*>(in), inLength);
    note("JH_FAULT_ODBC_LOG", bytes);
    if (outLength) *outLength = 0;
    Text connect;
    for (unsigned char c : bytes)
        connect.push_back(char16_t(c));
    return connectAs(static_cast<Dbc*>(dbc), connect);
}
#else
SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC dbc, SQLHWND, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
                                    SQLSMALLINT outMax, SQLSMALLINT* outLength, SQLUSMALLINT) {
    const Text connect = take(in, inLength);
    note("JH_FAULT_ODBC_LOG", utf8(connect));
    const SQLRETURN rc = connectAs(static_cast<Dbc*>(dbc), connect);
    if (rc == SQL_SUCCESS) give(connect, out, outMax, outLength);
    return rc;
}
#endif

SQLRETURN SQL_API SQLDisconnect(SQLHDBC) {
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT max,
                              SQLSMALLINT* length) {
    auto* d = static_cast<Dbc*>(dbc);
    const auto text = [&](const char16_t* t) {
        SQLSMALLINT chars = 0;
        give(Text(t), static_cast<SQLWCHAR*>(value), max / SQLSMALLINT(sizeof(SQLWCHAR)), &chars);
        if (length) *length = SQLSMALLINT(chars * sizeof(SQLWCHAR));
        return SQL_SUCCESS;
    };
    switch (type) {
    case SQL_IDENTIFIER_QUOTE_CHAR:
        return text(u"\"");
    case SQL_DRIVER_ODBC_VER:
        return text(u"03.00");
    default:
        return fail(d->diag, "HY096", u"[JhFault] no such information");
    }
}

static Diag* diagOf(SQLSMALLINT type, SQLHANDLE handle) {
    if (type == SQL_HANDLE_ENV) return &static_cast<Env*>(handle)->diag;
    if (type == SQL_HANDLE_DBC) return &static_cast<Dbc*>(handle)->diag;
    if (type == SQL_HANDLE_STMT) return &static_cast<Stmt*>(handle)->diag;
    return nullptr;
}

// The number of messages a handle has (SQL_DIAG_NUMBER), the one field asked.
static SQLRETURN diagCount(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                           SQLPOINTER value) {
    Diag* diag = diagOf(type, handle);
    if (!diag || record != 0 || field != SQL_DIAG_NUMBER || !value) return SQL_ERROR;
    *static_cast<SQLINTEGER*>(value) = diag->message.empty() ? 0 : diag->next.empty() ? 1 : 2;
    return SQL_SUCCESS;
}

#ifdef JH_FAULT_ANSI
// An ANSI driver's messages are its own bytes (UTF-8), which the driver
// manager converts for the Unicode calls.
SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* state,
                                SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT max, SQLSMALLINT* length) {
    Diag* diag = diagOf(type, handle);
    if (!diag || diag->message.empty() || record < 1 || record > (diag->next.empty() ? 1 : 2))
        return SQL_NO_DATA;
    const std::string state8 = utf8(diag->state);
    if (state) std::snprintf(reinterpret_cast<char*>(state), 6, "%s", state8.c_str());
    if (native) *native = 1;
    const std::string text = record == 2 ? (diag->nextBytes.empty() ? utf8(diag->next) : diag->nextBytes)
                             : diag->bytes.empty() ? utf8(diag->message)
                                                   : diag->bytes;
    if (length) *length = SQLSMALLINT(text.size());
    if (message && max > 0) {
        const size_t n = std::min(text.size(), size_t(max - 1));
        std::memcpy(message, text.data(), n);
        message[n] = 0;
    }
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                                  SQLPOINTER value, SQLSMALLINT, SQLSMALLINT*) {
    return diagCount(type, handle, record, field, value);
}
#else
SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* state,
                                 SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT max,
                                 SQLSMALLINT* length) {
    Diag* diag = diagOf(type, handle);
    if (!diag || diag->message.empty() || record < 1 || record > (diag->next.empty() ? 1 : 2))
        return SQL_NO_DATA;
    give(diag->state, state, 6, nullptr);
    if (native) *native = 1;
    give(record == 2 ? diag->next : diag->message, message, max, length);
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                                   SQLPOINTER value, SQLSMALLINT, SQLSMALLINT*) {
    return diagCount(type, handle, record, field, value);
}
#endif

SQLRETURN SQL_API SQLTablesW(SQLHSTMT stmt, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                             SQLSMALLINT, SQLWCHAR*, SQLSMALLINT) {
    auto* s = static_cast<Stmt*>(stmt);
    s->columns = {{u"TABLE_CAT", SQL_VARCHAR},
                  {u"TABLE_SCHEM", SQL_VARCHAR},
                  {u"TABLE_NAME", SQL_VARCHAR},
                  {u"TABLE_TYPE", SQL_VARCHAR},
                  {u"REMARKS", SQL_VARCHAR}};
    s->rows.clear();
    for (const char* t : kTables)
        s->rows.push_back({u"", u"", widen(t), u"TABLE", u""});
    s->at = -1;
    s->behaviour.clear();
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT stmt, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                  SQLWCHAR* table, SQLSMALLINT tableLength) {
    auto* s = static_cast<Stmt*>(stmt);
    s->columns = {{u"TABLE_CAT", SQL_VARCHAR},   {u"TABLE_SCHEM", SQL_VARCHAR}, {u"TABLE_NAME", SQL_VARCHAR},
                  {u"COLUMN_NAME", SQL_VARCHAR}, {u"KEY_SEQ", SQL_SMALLINT},    {u"PK_NAME", SQL_VARCHAR}};
    s->rows.clear();
    if (take(table, tableLength) == u"orders") s->rows.push_back({u"", u"", u"orders", u"No", u"1", u"pk"});
    s->at = -1;
    s->behaviour.clear();
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
    auto* s = static_cast<Stmt*>(stmt);
    const Text sql = take(text, length);
    const size_t open = sql.find(u'"');
    const size_t close = open == Text::npos ? Text::npos : sql.find(u'"', open + 1);
    const Text table = close == Text::npos ? Text() : sql.substr(open + 1, close - open - 1);
    if (table == u"error") return fail(s->diag, "HY000", u"[JhFault] 表“error”被另一个程序锁定");
    if (table.size() > 5 && table.compare(table.size() - 5, 5, u"-open") == 0)
        act(table.substr(0, table.size() - 5));
    if (sql.rfind(u"update", 0) == 0) {
        s->rowCount = table == u"orders" ? 1 : 0;
        s->columns.clear();
        s->rows.clear();
        return SQL_SUCCESS;
    }
    const bool none = sql.find(u"1=0") != Text::npos;
    const bool unprinted = sql.find(u"\"PrintCount\" = 0") != Text::npos;
    if (!fill(*s, table, none, unprinted))
        return fail(s->diag, "42S02", u"[JhFault] no such table: " + table);
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN,
                                   SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) {
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN* count) {
    if (count) *count = static_cast<Stmt*>(stmt)->rowCount;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) {
    if (count) *count = SQLSMALLINT(static_cast<Stmt*>(stmt)->columns.size());
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT stmt, SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT max,
                                  SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size,
                                  SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    auto* s = static_cast<Stmt*>(stmt);
    if (column < 1 || column > s->columns.size()) return fail(s->diag, "07009", u"[JhFault] no such column");
    const Column& c = s->columns[column - 1];
    give(c.name, name, max, nameLength);
    if (type) *type = c.type;
    if (size) *size = 255;
    if (digits) *digits = 0;
    if (nullable) *nullable = SQL_NULLABLE;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
    auto* s = static_cast<Stmt*>(stmt);
    if (s->behaviour != u"crash") act(s->behaviour);
    if (s->at + 1 >= long(s->rows.size())) return SQL_NO_DATA;
    ++s->at;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT, SQLPOINTER value, SQLLEN max,
                             SQLLEN* length) {
    auto* s = static_cast<Stmt*>(stmt);
    act(s->behaviour);
    if (s->at < 0 || s->at >= long(s->rows.size())) return fail(s->diag, "24000", u"[JhFault] no row");
    if (column < 1 || column > s->columns.size()) return fail(s->diag, "07009", u"[JhFault] no such column");
    const Text& v = s->rows[size_t(s->at)][column - 1];
    if (v.empty()) {
        if (length) *length = SQL_NULL_DATA;
        return SQL_SUCCESS;
    }
    SQLSMALLINT chars = 0;
    give(v, static_cast<SQLWCHAR*>(value), SQLINTEGER(max / SQLLEN(sizeof(SQLWCHAR))), &chars);
    if (length) *length = SQLLEN(v.size() * sizeof(SQLWCHAR));
    return SQL_SUCCESS;
}

} // extern "C"
