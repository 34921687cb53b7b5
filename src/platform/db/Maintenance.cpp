#include "platform/db/Maintenance.h"

#include "platform/db/DbInternal.h"
#include "platform/db/pages/Survey.h"
#include "platform/db/RawSqlite.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace jh {

using dbi::Error;
using dbi::Quote_Id;
using namespace raw;


QStringList Integrity_Problems(const QString& path) {
    sqlite3* db = openRaw(path, SQLITE_OPEN_READONLY);
    QStringList problems;
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check(20)", -1, &st, nullptr) != SQLITE_OK) {
            // Not even the schema can be read.
            problems << QString::fromUtf8(sqlite3_errmsg(db));
        } else {
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                const QString line = textAt(st, 0);
                if (line != QLatin1String("ok")) problems << line;
            }
            if (rc != SQLITE_DONE) problems << QString::fromUtf8(sqlite3_errmsg(db));
        }
        sqlite3_finalize(st);
    }
    const int rc = sqlite3_errcode(db);
    sqlite3_close_v2(db);
    // A file that is no database at all is not a damaged one.
    if ((rc & 0xff) == SQLITE_NOTADB) throw Error(3049, path);
    return problems;
}

QStringList Integrity_Problems(Database& db) {
    sqlite3* handle = db.handle();
    if (!handle) throw Error(3420);
    QStringList problems;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(handle, "PRAGMA integrity_check(20)", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            if (const QString line = textAt(st, 0); line != QLatin1String("ok")) problems << line;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) throw Error(3260);
        // Not even the schema or a page the check needs can be read.
        problems << QString::fromUtf8(sqlite3_errstr(rc));
    }
    return problems;
}

bool Holds_Damaged_Texts(const QString& path) {
    sqlite3* db = openRaw(path, SQLITE_OPEN_READONLY);
    const auto close = qScopeGuard([&] { sqlite3_close_v2(db); });
    QStringList tables;
    {
        RawStatement st(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
        while (st.step() == SQLITE_ROW)
            tables << textAt(st.st, 0);
    }
    for (const QString& table : std::as_const(tables)) {
        RawStatement rows(db, QStringLiteral("SELECT * FROM %1").arg(Quote_Id(table)));
        const int columns = sqlite3_column_count(rows.st);
        int rc;
        while ((rc = rows.step()) == SQLITE_ROW)
            for (int i = 0; i < columns; ++i)
                if (sqlite3_column_type(rows.st, i) == SQLITE_TEXT &&
                    !soundText(reinterpret_cast<const char*>(sqlite3_column_text(rows.st, i)),
                               sqlite3_column_bytes(rows.st, i)))
                    return true;
        if (rc != SQLITE_DONE) return true;
    }
    return false;
}

QMap<QString, QStringList> Stored_Fields(const QString& path) {
    sqlite3* db = openRaw(path, SQLITE_OPEN_READONLY);
    const auto close = qScopeGuard([&] { sqlite3_close_v2(db); });
    QMap<QString, QStringList> fields;
    RawStatement tables(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    int rc;
    while ((rc = tables.step()) == SQLITE_ROW)
        fields.insert(textAt(tables.st, 0), {});
    if (rc != SQLITE_DONE) dbi::Throw_Sqlite(db, rc);
    for (auto it = fields.begin(); it != fields.end(); ++it)
        for (const ColumnInfo& c : columnsOf(db, it.key()))
            it.value() << c.name;
    return fields;
}

bool Header_Contradicts_Pages(const QString& path, bool mend) {
    QFile file(path);
    if (!file.open((mend ? QIODevice::ReadWrite : QIODevice::ReadOnly) | QIODevice::Unbuffered)) return false;
    const pages::Geometry g = pages::Find_Geometry(file);
    if (!g.headerIntact || g.pageSize == 0 || !file.seek(0)) return false;
    const QByteArray head = file.read(100);
    if (head.size() != 100) return false;
    QByteArray right = head;
    const auto number = [&](int at, int bytes) {
        quint32 v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | quint8(head[at + i]);
        return v;
    };
    const auto put = [&](int at, quint32 value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i, value >>= 8)
            right[at + i] = char(value & 0xff);
    };
    put(16, g.pageSize == 65536 ? 1 : quint32(g.pageSize), 2);
    right[20] = char(g.reserved);
    // Fields SQLite allows one value in (or a few): any other is damage.
    for (int at : {18, 19})
        if (right[at] != 1 && right[at] != 2) right[at] = 1;
    right[21] = 64;
    right[22] = 32;
    right[23] = 32;
    if (number(44, 4) < 1 || number(44, 4) > 4) put(44, 4, 4);
    // The page count is SQLite's to trust while the change counter it was
    // written at is the file's: then the file's length gives it, a last
    // page cut short counted as SQLite counts it (its missing bytes read
    // as zeros).
    const quint32 pages = quint32((file.size() + g.pageSize - 1) / g.pageSize);
    if (number(92, 4) == number(24, 4) && number(28, 4) != pages) put(28, pages, 4);
    // This program's files are UTF-8; an encoding SQLite knows not, or one
    // the schema's text is not written in, is damage.
    const quint32 encoding = number(56, 4);
    if (encoding < 1 || encoding > 3 ||
        (encoding != 1 && file.seek(100) && file.read(g.pageSize - 100).contains("CREATE TABLE")))
        put(56, 1, 4);
    // A file cut inside its last page: SQLite reads the missing bytes as
    // zeros, and a check of its trees may pass, but the cut took what lay
    // there.
    const bool cut = file.size() % g.pageSize != 0;
    if (right == head) return cut;
    if (mend) {
        file.seek(0);
        file.write(right);
        file.flush();
    }
    return true;
}

namespace {

// The pieces of a CREATE TABLE statement between its parentheses (its
// columns and table constraints), each as written.
QStringList definitionPieces(const QString& sql) {
    QStringList pieces;
    const qsizetype open = sql.indexOf(u'(');
    if (open < 0) return pieces;
    int depth = 0;
    QChar quote;
    qsizetype start = open + 1;
    for (qsizetype i = open + 1; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'' || c == u'`') {
            quote = c;
        } else if (c == u'[') {
            quote = u']';
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')' && depth > 0) {
            --depth;
        } else if ((c == u',' && depth == 0) || c == u')') {
            pieces << sql.mid(start, i - start).trimmed();
            start = i + 1;
            if (c == u')') break;
        }
    }
    return pieces;
}

// The name a piece of a definition begins with.
QString leadingName(const QString& piece) {
    if (piece.isEmpty()) return QString();
    const QChar q = piece[0];
    if (q == u'"' || q == u'`' || q == u'[') {
        const QChar close = q == u'[' ? u']' : q;
        QString name;
        for (qsizetype i = 1; i < piece.size(); ++i) {
            if (piece[i] == close) {
                if (close != u']' && i + 1 < piece.size() && piece[i + 1] == close) {
                    name += close;
                    ++i;
                    continue;
                }
                return name;
            }
            name += piece[i];
        }
        return name;
    }
    return piece.section(u' ', 0, 0);
}

} // namespace

QStringList Differing_Definitions(const QString& path, const QString& modelPath) {
    struct Entry {
        QString type, name, table, sql;
    };
    const auto entriesOf = [](sqlite3* db) {
        QList<Entry> entries;
        RawStatement st(db, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE sql IS NOT NULL "
                                           "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
        int rc;
        while ((rc = st.step()) == SQLITE_ROW)
            entries << Entry{textAt(st.st, 0), textAt(st.st, 1), textAt(st.st, 2), textAt(st.st, 3)};
        if (rc != SQLITE_DONE) dbi::Throw_Sqlite(db, rc);
        return entries;
    };
    const auto find = [](const QList<Entry>& entries, const QString& type, const QString& name) -> const Entry* {
        for (const Entry& e : entries)
            if (e.type == type && e.name.compare(name, Qt::CaseInsensitive) == 0) return &e;
        return nullptr;
    };
    QList<Entry> model, own;
    {
        sqlite3* db = openRaw(modelPath, SQLITE_OPEN_READONLY);
        const auto close = qScopeGuard([&] { sqlite3_close_v2(db); });
        model = entriesOf(db);
    }
    sqlite3* db = openRaw(path, SQLITE_OPEN_READONLY);
    const auto close = qScopeGuard([&] { sqlite3_close_v2(db); });
    own = entriesOf(db);
    dbi::Connection connection(db);

    QStringList differing;
    for (const Entry& e : std::as_const(own)) {
        if (Is_Engine_Table(e.name)) continue;
        const Entry* m = find(model, e.type, e.name);
        if (e.type == QLatin1String("index")) {
            if (m && m->sql != e.sql) differing << e.name;
            continue;
        }
        if (e.type != QLatin1String("table")) continue;
        // The name it is stored under is the one its text gives.
        const QString created = e.sql.section(u'(', 0, 0).trimmed();
        if (leadingName(created.mid(created.indexOf(QLatin1String("TABLE"), 0, Qt::CaseInsensitive) + 5).trimmed()) !=
            e.name) {
            differing << e.name;
            continue;
        }
        QMap<QString, QString> modelColumns;
        if (m)
            for (const QString& piece : definitionPieces(m->sql))
                modelColumns.insert(leadingName(piece).toLower(), piece);
        QList<FieldDef> fields;
        try {
            fields = dbi::Read_Fields(connection, e.name);
        } catch (const DbError&) {
            differing << e.name;
            continue;
        }
        for (const QString& piece : definitionPieces(e.sql)) {
            const QString name = leadingName(piece);
            bool sound = false;
            if (const auto it = modelColumns.constFind(name.toLower()); it != modelColumns.cend()) {
                // As the model writes it, or its counter added to a table
                // that existed as a plain long integer (the structure
                // upgrade's way).
                const QString counter = QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
                sound = piece == *it || (it->endsWith(counter) && piece == it->chopped(counter.size()) + " INTEGER");
            } else {
                // A field of its own: as the layer writes the field it reads.
                for (const FieldDef& f : std::as_const(fields))
                    if (f.name == name) {
                        try {
                            sound = dbi::Column_Sql(f) == piece;
                        } catch (const DbError&) {
                        }
                    }
            }
            if (!sound) {
                differing << e.name;
                break;
            }
        }
    }
    return differing;
}

void Compact_Database(const QString& path, const QString& target) {
    if (QFileInfo::exists(target)) throw Error(3204);
    sqlite3* db = openRaw(path, SQLITE_OPEN_READONLY);
    try {
        RawStatement st(db, QStringLiteral("VACUUM INTO ?"));
        const QByteArray name = QFile::encodeName(target);
        sqlite3_bind_text(st.st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        if (const int rc = st.step(); rc != SQLITE_DONE) dbi::Throw_Sqlite(db, rc);
    } catch (...) {
        sqlite3_close_v2(db);
        // What a failed run wrote is no copy of anything.
        if (QFileInfo::exists(target)) QFile::remove(target);
        throw;
    }
    sqlite3_close_v2(db);
    syncPath(target, false);
}

bool Replace_File(const QString& source, const QString& target) {
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
        return false;
    syncPath(QFileInfo(target).absolutePath(), true);
    return true;
}

namespace {

bool writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min<qint64>(size, 1 << 20)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

// Copies the file at source into fd; false on any short read or write.
bool copyInto(const QString& source, int fd) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QByteArray chunk;
    for (;;) {
        chunk = in.read(1 << 20);
        if (chunk.isEmpty()) return in.atEnd() && in.error() == QFileDevice::NoError;
        if (!writeAll(fd, chunk.constData(), chunk.size())) return false;
    }
}

} // namespace

int Clear_Stale_Stages(const QString& target) {
    const QFileInfo info(target);
    const QString prefix = QStringLiteral(".") + info.fileName() + QStringLiteral(".~");
    QDir folder(info.absolutePath());
    int cleared = 0;
    for (const QString& name : folder.entryList({prefix + QStringLiteral("*")}, QDir::Files | QDir::Hidden)) {
        // ".name.~<pid>.<n>": only a copy whose process is gone is stale; a
        // live process of that number may still be about to rename it.
        const QStringList parts = name.mid(prefix.size()).split(u'.');
        bool pidOk = false, nOk = false;
        const qint64 pid = parts.size() == 2 ? parts[0].toLongLong(&pidOk) : 0;
        if (parts.size() == 2) parts[1].toInt(&nOk);
        if (!pidOk || !nOk || pid <= 0) continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        if (folder.remove(name)) ++cleared;
    }
    return cleared;
}

namespace {

// Writes a copy of source whole beside target, under a unique hidden name
// that it gets only once it is complete and durable: a process stopped while
// it copies leaves nothing in the folder. The name, or empty when a step
// fails (nothing is then left).
QString stageBeside(const QString& source, const QString& target) {
    const QFileInfo info(target);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    Clear_Stale_Stages(target);
    const QString hidden =
        info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".~%1").arg(::getpid());
    // The mode of the file replaced, or what a new file would get.
    struct stat st {};
    const mode_t mode = ::stat(QFile::encodeName(target).constData(), &st) == 0 ? (st.st_mode & 07777) : 0644;

    // A file without a name: whatever stops this process before the link
    // below, nothing of it stays in the folder.
    int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    QString named; // the file system has no unnamed files: a hidden name at once
    if (fd < 0) {
        for (int n = 0; fd < 0 && n < 100; ++n) {
            named = hidden + QStringLiteral(".%1").arg(n);
            fd = ::open(QFile::encodeName(named).constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        }
        if (fd < 0) return QString();
    }
    const auto fail = [&] {
        ::close(fd);
        if (!named.isEmpty()) ::unlink(QFile::encodeName(named).constData());
        return QString();
    };
    if (!copyInto(source, fd) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return fail();
    if (named.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        for (int n = 0; named.isEmpty() && n < 100; ++n) {
            const QString candidate = hidden + QStringLiteral(".%1").arg(n);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(candidate).constData(),
                         AT_SYMLINK_FOLLOW) == 0)
                named = candidate;
            else if (errno != EEXIST)
                break;
        }
        if (named.isEmpty()) return fail();
    }
    ::close(fd);
    return named;
}

} // namespace

bool Install_File(const QString& source, const QString& target, const QString& keepOldAs) {
    const QString named = stageBeside(source, target);
    if (named.isEmpty()) return false;
    // A file system without hard links gets a copy.
    if (!keepOldAs.isEmpty() &&
        ::link(QFile::encodeName(target).constData(), QFile::encodeName(keepOldAs).constData()) != 0 &&
        !Install_File(target, keepOldAs)) {
        ::unlink(QFile::encodeName(named).constData());
        return false;
    }
    if (::rename(QFile::encodeName(named).constData(), QFile::encodeName(target).constData()) != 0) {
        ::unlink(QFile::encodeName(named).constData());
        if (!keepOldAs.isEmpty()) ::unlink(QFile::encodeName(keepOldAs).constData());
        return false;
    }
    syncPath(QFileInfo(target).absolutePath(), true);
    return true;
}

// ---------------------------------------------------------------- the hold

QStringList Sidecar_Suffixes() {
    return {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};
}

namespace {

// Where SQLite's locks of a database file lie (its unix VFS): the pending
// byte, the reserved byte after it, then the range readers share.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kLockBytes = 2 + 510;

bool isBusy(int rc) {
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

} // namespace

HeldFile::HeldFile(QString path) : path_(std::move(path)) {}

std::unique_ptr<HeldFile> HeldFile::take(const QString& path) {
    if (!QFileInfo(path).isFile()) throw Error(3024, path);
    // The program's lock file names every process that has the file open
    // (this one too, while a connection of its own holds it). The hold adds
    // no line of its own: the engine's lock keeps others out, and a run
    // killed at any moment leaves nothing beside the file.
    if (Is_Database_Locked(path)) throw Error(3260);
    std::unique_ptr<HeldFile> held(new HeldFile(path));
    // Read before SQLite rolls it back and removes it: its rollback stops at
    // the first record it cannot use.
    if (QFileInfo(path).size() > 0 && !QFileInfo::exists(path + QStringLiteral("-wal"))) held->readJournal();
    // An empty file is no database yet: SQLite would write one into it.
    if (QFileInfo(path).size() == 0 || !held->settle()) held->holdDirectly();
    // The index of a log that is gone (taken in, or dropped as no log) is
    // no one's: every connection of a log keeps the log open.
    if (!QFileInfo::exists(path + QStringLiteral("-wal"))) QFile::remove(path + QStringLiteral("-shm"));
    // A run stopped just before its rename left its copy: the file is ours now.
    Clear_Stale_Stages(path);
    return held;
}

namespace {

// A connection of the hold's own; nullptr when SQLite cannot open the file.
sqlite3* openForHold(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, Busy_Timeout());
    return db;
}

void closeHold(sqlite3* db) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
}

enum class Taken { Yes, Held, Cannot };

// Takes the file's exclusive lock: Held when another connection keeps it
// longer than the busy timeout, Cannot when SQLite cannot take the file for
// what it holds (or is).
Taken beginExclusive(sqlite3* db) {
    const int rc = sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return Taken::Yes;
    return isBusy(rc) ? Taken::Held : Taken::Cannot;
}

} // namespace

// SQLite's exclusive lock, taken by a connection in the normal locking mode,
// so that what it consumes on the way it removes at once: a hot journal is
// rolled back and deleted. The connection then keeps the lock (the exclusive
// locking mode) with no journal of its own open, so that letting it go after
// the swap touches no file of that name. A file with a log is first taken in
// the exclusive locking mode, which no connection of the log's shares: its
// readers hold the file all along, and a checkpoint among them would reset
// the log under their feet (their next write would fail). False when SQLite
// cannot take the file for what it holds; throws 3260 when another
// connection keeps it.
bool HeldFile::settle() {
    // A log taken in, then the file taken again: a log written between two
    // rounds is another program at work.
    for (int round = 0; round < 3; ++round) {
        if (QFileInfo::exists(path_ + QStringLiteral("-wal"))) {
            if (!settleLog()) return false;
            continue;
        }
        sqlite3* db = openForHold(path_);
        if (!db) return false;
        switch (beginExclusive(db)) {
        case Taken::Held:
            closeHold(db);
            throw Error(3260);
        case Taken::Cannot:
            closeHold(db);
            return false;
        case Taken::Yes:
            break;
        }
        // A file in a log's mode whose log nobody has open: taken in the
        // exclusive locking mode next round.
        if (dbi::In_Log_Mode(db)) {
            closeHold(db);
            continue;
        }
        if (sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            closeHold(db);
            return false;
        }
        db_ = db;
        return true;
    }
    throw Error(3260);
}

// Brings a log into the file and leaves the log's mode, the file taken in
// the exclusive locking mode: its index in memory, no other connection in.
// The journal that leaving the mode writes stays open until the connection
// goes, and SQLite removes it then, before the file is let go; the index
// file of the log's former connections is removed here. False when SQLite
// cannot take the file; throws 3260 when another connection has it open.
bool HeldFile::settleLog() {
    sqlite3* db = openForHold(path_);
    if (!db) return false;
    if (sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        closeHold(db);
        return false;
    }
    const Taken taken = beginExclusive(db);
    if (taken != Taken::Yes) {
        closeHold(db);
        if (taken == Taken::Held) throw Error(3260);
        return false;
    }
    const bool log = dbi::In_Log_Mode(db);
    bool done = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (done && log) {
        sqlite3_stmt* st = nullptr;
        done = sqlite3_prepare_v2(db, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &st, nullptr) == SQLITE_OK &&
               sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 0;
        sqlite3_finalize(st);
        done = done && dbi::Leave_Log_Mode(db);
    }
    if (done) QFile::remove(path_ + QStringLiteral("-shm"));
    closeHold(db);
    // A log SQLite did not take in stays beside the file.
    return done && !QFileInfo::exists(path_ + QStringLiteral("-wal"));
}

// The locks SQLite would set, set on the file directly, for a file SQLite
// cannot take. Locks of the open file description: no other descriptor of
// this process lets go of them when it is closed, and every SQLite
// connection, of this process or another, sees them.
void HeldFile::holdDirectly() {
    const QByteArray name = QFile::encodeName(path_);
    bool writable = true;
    fd_ = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        writable = false;
        fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    }
    if (fd_ < 0) throw Error(3051, path_);
    struct flock lock {};
    // Readers of a file that may not be written change nothing.
    lock.l_type = writable ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kPendingByte;
    lock.l_len = kLockBytes;
    QDeadlineTimer wait(Busy_Timeout());
    while (::fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
        if ((errno != EAGAIN && errno != EACCES && errno != EINTR) || wait.hasExpired()) {
            ::close(fd_);
            fd_ = -1;
            throw Error(3260);
        }
        ::usleep(10000);
    }
}

HeldFile::~HeldFile() {
    if (db_) sqlite3_close_v2(db_);
    if (fd_ >= 0) ::close(fd_);
}

QStringList HeldFile::sidecars() const {
    QStringList found;
    for (const QString& suffix : Sidecar_Suffixes())
        if (QFileInfo::exists(path_ + suffix)) found << path_ + suffix;
    return found;
}

bool HeldFile::copyTo(const QString& target) const {
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    constexpr qint64 kChunk = 1 << 20;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    bool ok = true;
    if (db_) {
        // SQLite's own descriptor of the file, which holds its locks.
        sqlite3_file* file = nullptr;
        sqlite3_int64 size = 0;
        ok = sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file &&
             file->pMethods && file->pMethods->xFileSize(file, &size) == SQLITE_OK;
        for (sqlite3_int64 at = 0; ok && at < size; at += kChunk) {
            const int n = int(std::min<sqlite3_int64>(kChunk, size - at));
            ok = file->pMethods->xRead(file, chunk.data(), n, at) == SQLITE_OK &&
                 out.write(chunk.constData(), n) == n;
        }
    } else {
        for (off_t at = 0; ok;) {
            const ssize_t n = ::pread(fd_, chunk.data(), size_t(kChunk), at);
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) break;
            ok = n > 0 && out.write(chunk.constData(), n) == n;
            at += n;
        }
    }
    ok = ok && out.flush();
    out.close();
    ok = ok && rollBackOnto(target);
    if (!ok) QFile::remove(target);
    return ok;
}

void HeldFile::readJournal() {
    QFile file(path_ + QStringLiteral("-journal"));
    if (file.open(QIODevice::ReadOnly)) journal_ = pages::Read_Journal(file.readAll());
}

// The journal's images written over the copy's pages, as a rollback that
// goes past what SQLite's stopped at writes them: every page it holds whole
// gets its image back, and the pages the transaction added go. A page
// SQLite rolled back already is left as it is.
bool HeldFile::rollBackOnto(const QString& copy) const {
    if (journal_.pageSize == 0) return true;
    QFile file(copy);
    if (!file.open(QIODevice::ReadWrite)) return false;
    const qint64 size = journal_.pageSize;
    for (auto it = journal_.pages.cbegin(); it != journal_.pages.cend(); ++it) {
        const qint64 at = (qint64(it.key()) - 1) * size;
        if (!file.seek(at)) return false;
        if (file.read(size) == it.value()) continue;
        if (!file.seek(at) || file.write(it.value()) != size) return false;
        replayed_ = true;
    }
    if (journal_.pagesBefore > 0 && file.size() > journal_.pagesBefore * size) {
        if (!file.resize(journal_.pagesBefore * size)) return false;
        replayed_ = true;
    }
    return file.flush();
}

bool HeldFile::alone() const {
    return !Is_Database_Locked(path_);
}

bool HeldFile::replaceWith(const QString& source, const QString& keepOldAs) {
    const QStringList sides = sidecars();
    if (keepOldAs.isEmpty()) {
        if (!sides.isEmpty() && !settled()) return false;
        // Stale: nothing reads them, and the new file is to stand alone.
        for (const QString& side : sides)
            QFile::remove(side);
        return Install_File(source, path_);
    }
    // The new file is written whole before the old one gets its second name:
    // a run stopped while it copies leaves the template as it was and
    // nothing beside it.
    const QString staged = stageBeside(source, path_);
    if (staged.isEmpty()) return false;
    const QByteArray old = QFile::encodeName(path_);
    const QByteArray kept = QFile::encodeName(keepOldAs);
    if (::link(old.constData(), kept.constData()) != 0) {
        // A file system without hard links: a copy, named when whole.
        const QString building = keepOldAs + QStringLiteral(".~%1").arg(::getpid());
        QFile::remove(building);
        if (!copyTo(building) || ::rename(QFile::encodeName(building).constData(), kept.constData()) != 0) {
            QFile::remove(building);
            ::unlink(QFile::encodeName(staged).constData());
            return false;
        }
    }
    // The journal or log the file had goes with it: replayed onto the kept
    // file when that is opened, never onto the new one.
    QStringList moved;
    const auto undo = [&] {
        for (const QString& side : std::as_const(moved))
            ::rename(QFile::encodeName(keepOldAs + side.mid(path_.size())).constData(),
                     QFile::encodeName(side).constData());
        ::unlink(kept.constData());
        ::unlink(QFile::encodeName(staged).constData());
        return false;
    };
    for (const QString& side : sides) {
        if (::rename(QFile::encodeName(side).constData(),
                     QFile::encodeName(keepOldAs + side.mid(path_.size())).constData()) != 0)
            return undo();
        moved << side;
    }
    if (::rename(QFile::encodeName(staged).constData(), old.constData()) != 0) return undo();
    syncPath(QFileInfo(path_).absolutePath(), true);
    if (QFileInfo(keepOldAs).absolutePath() != QFileInfo(path_).absolutePath())
        syncPath(QFileInfo(keepOldAs).absolutePath(), true);
    return true;
}

void Write_Unsynced(sqlite3* db) {
    raw::exec(db, "PRAGMA synchronous = OFF");
}

int Raise_Counters(sqlite3* db, const QMap<QString, qint64>& givenOut) {
    // Only a table declared with AUTOINCREMENT keeps a counter. No LIKE: the
    // layer's connections match it with the engine's wildcards.
    QStringList tables;
    {
        RawStatement st(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                           "instr(upper(sql), 'AUTOINCREMENT') > 0 AND "
                                           "substr(name, 1, 7) <> 'sqlite_'"));
        int rc;
        while ((rc = st.step()) == SQLITE_ROW)
            tables << textAt(st.st, 0);
        if (rc != SQLITE_DONE) dbi::Throw_Sqlite(db, rc);
    }
    int raised = 0;
    for (const QString& table : std::as_const(tables)) {
        qint64 highest = 0;
        {
            RawStatement st(db, QStringLiteral("SELECT max(rowid) FROM %1").arg(Quote_Id(table)));
            if (const int rc = st.step(); rc != SQLITE_ROW) dbi::Throw_Sqlite(db, rc);
            highest = sqlite3_column_int64(st.st, 0);
        }
        for (auto it = givenOut.begin(); it != givenOut.end(); ++it)
            if (it.key().compare(table, Qt::CaseInsensitive) == 0) highest = std::max(highest, it.value());
        if (highest <= 0) continue;
        const QByteArray name = table.toUtf8();
        std::optional<qint64> counter;
        {
            RawStatement st(db, QStringLiteral("SELECT max(seq) FROM sqlite_sequence WHERE name = ?"));
            sqlite3_bind_text(st.st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            if (const int rc = st.step(); rc != SQLITE_ROW) dbi::Throw_Sqlite(db, rc);
            if (sqlite3_column_type(st.st, 0) != SQLITE_NULL) counter = sqlite3_column_int64(st.st, 0);
        }
        if (counter && *counter >= highest) continue;
        RawStatement st(db, counter
                                ? QStringLiteral("UPDATE sqlite_sequence SET seq = ? WHERE name = ?")
                                : QStringLiteral("INSERT INTO sqlite_sequence (seq, name) VALUES (?, ?)"));
        sqlite3_bind_int64(st.st, 1, highest);
        sqlite3_bind_text(st.st, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        if (const int rc = st.step(); rc != SQLITE_DONE) dbi::Throw_Sqlite(db, rc);
        ++raised;
    }
    return raised;
}

// ---------------------------------------------------------------- salvage

QList<int> Match_Columns(const QStringList& stored, const QStringList& model) {
    const auto indexIn = [](const QStringList& names, const QString& name) {
        for (qsizetype i = 0; i < names.size(); ++i)
            if (names[i].compare(name, Qt::CaseInsensitive) == 0) return int(i);
        return -1;
    };
    QList<int> to;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        int j = indexIn(model, stored[i]);
        // A name the model does not know, where the model's column of that
        // place is missing from the stored definition: the definition's text
        // is damaged there, the records still hold that column.
        if (j < 0 && i < model.size() && indexIn(stored, model[i]) < 0) j = int(i);
        to << j;
    }
    return to;
}

} // namespace jh
