#include "platform/db/Maintenance.h"

#include "platform/db/DbInternal.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace jh {

using dbi::Error;
using dbi::Quote_Id;

namespace {

QString textAt(sqlite3_stmt* st, int column) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    return QString::fromUtf8(p, sqlite3_column_bytes(st, column));
}

// A raw connection of this file's own: maintenance works below the layer's
// lock files and pool, on files nobody else holds.
sqlite3* openRaw(const QString& path, int flags) {
    if (!QFileInfo(path).isFile()) throw Error(3024, path);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        throw Error(rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT ? 3049 : 3051, path);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 2000);
    return db;
}

struct RawStatement {
    RawStatement(sqlite3* db, const QString& sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
            const int rc = sqlite3_errcode(db);
            sqlite3_finalize(st);
            st = nullptr;
            dbi::Throw_Sqlite(db, rc);
        }
    }
    ~RawStatement() { sqlite3_finalize(st); }
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(st); }
    void reset() {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
    sqlite3* db_;
    sqlite3_stmt* st = nullptr;
};

void exec(sqlite3* db, const char* sql) {
    if (const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK)
        dbi::Throw_Sqlite(db, rc);
}

// Makes what was written to the file, or to the folder's list of names,
// durable.
void syncPath(const QString& path, bool directory) {
    const int fd = ::open(QFile::encodeName(path).constData(), directory ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool isDamage(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_IOERR ||
           primary == SQLITE_FORMAT || primary == SQLITE_MISUSE || primary == SQLITE_RANGE ||
           primary == SQLITE_ERROR;
}

} // namespace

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

bool Install_File(const QString& source, const QString& target, const QString& keepOldAs) {
    const QFileInfo info(target);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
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
        if (fd < 0) return false;
    }
    const auto fail = [&] {
        ::close(fd);
        if (!named.isEmpty()) ::unlink(QFile::encodeName(named).constData());
        return false;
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
    syncPath(info.absolutePath(), true);
    return true;
}

// ---------------------------------------------------------------- salvage

struct Salvage::Handles {
    sqlite3* damaged = nullptr;
    sqlite3* target = nullptr;
    ~Handles() {
        if (target) {
            if (sqlite3_get_autocommit(target) == 0)
                sqlite3_exec(target, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close_v2(target);
        }
        sqlite3_close_v2(damaged);
    }
};

Salvage::Salvage(const QString& damagedPath, const QString& targetPath) : h_(std::make_unique<Handles>()) {
    h_->damaged = openRaw(damagedPath, SQLITE_OPEN_READONLY);
    h_->target = openRaw(targetPath, SQLITE_OPEN_READWRITE);
    exec(h_->target, "PRAGMA journal_mode = DELETE");
    exec(h_->target, "BEGIN IMMEDIATE");
}

Salvage::~Salvage() = default;

QStringList Salvage::tables() {
    QStringList names;
    RawStatement st(
        h_->damaged,
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                       "ESCAPE '\\' ORDER BY name"));
    int rc;
    while ((rc = st.step()) == SQLITE_ROW)
        names << textAt(st.st, 0);
    if (rc != SQLITE_DONE) dbi::Throw_Sqlite(h_->damaged, rc);
    return names;
}

namespace {

// What the target's definition of a column allows.
struct ColumnLimit {
    int size = 0; // characters of a VARCHAR(n); 0: no limit
    bool notNull = false;
    bool text = false;
};

QMap<QString, ColumnLimit> limitsOf(sqlite3* db, const QString& table) {
    QMap<QString, ColumnLimit> limits;
    RawStatement st(db, QStringLiteral("SELECT name, type, \"notnull\" FROM pragma_table_info(?)"));
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(st.st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    while (st.step() == SQLITE_ROW) {
        ColumnLimit limit;
        const QString type = textAt(st.st, 1).toUpper();
        limit.text = type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("TEXT"));
        if (type.startsWith(QLatin1String("VARCHAR("))) limit.size = type.mid(8).section(u')', 0, 0).toInt();
        limit.notNull = sqlite3_column_int(st.st, 2) != 0;
        limits.insert(textAt(st.st, 0).toLower(), limit);
    }
    return limits;
}

// Binds the value nearest to v that the column takes.
void bindNearest(sqlite3_stmt* st, int index, sqlite3_value* v, const ColumnLimit& limit) {
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL) {
        if (!limit.notNull)
            sqlite3_bind_null(st, index);
        else if (limit.text)
            sqlite3_bind_text(st, index, "", 0, SQLITE_STATIC);
        else
            sqlite3_bind_int(st, index, 0);
        return;
    }
    if (limit.size > 0) {
        const QString text =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
        const QList<uint> chars = text.toUcs4(); // SQLite's length() counts characters
        if (chars.size() > limit.size) {
            const QByteArray cut =
                QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), limit.size).toUtf8();
            sqlite3_bind_text(st, index, cut.constData(), int(cut.size()), SQLITE_TRANSIENT);
            return;
        }
    }
    sqlite3_bind_value(st, index, v);
}

qint64 pragmaNumber(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    qint64 n = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

} // namespace

SalvageCount Salvage::copyTable(const QString& table) {
    SalvageCount count;
    const QMap<QString, ColumnLimit> limits = limitsOf(h_->target, table);
    QStringList columns;
    QList<ColumnLimit> columnLimits;
    bool counter = false; // the row id is a counter's value, a 32-bit number
    {
        RawStatement info(h_->damaged, QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?)"));
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(info.st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        while (info.step() == SQLITE_ROW) {
            const QString c = textAt(info.st, 0);
            if (sqlite3_column_int(info.st, 2) == 1 &&
                textAt(info.st, 1).compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
                counter = true;
            const auto limit = limits.find(c.toLower());
            if (limit == limits.end()) continue;
            columns << c;
            columnLimits << *limit;
        }
    }
    if (columns.isEmpty()) return count;

    QStringList quoted, marks;
    for (const QString& c : columns) {
        quoted << Quote_Id(c);
        marks << QStringLiteral("?");
    }
    const QString list = quoted.join(QStringLiteral(", "));
    RawStatement scan(h_->damaged, QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid >= ? ORDER BY rowid")
                                       .arg(list, Quote_Id(table)));
    // The look-up past damage reads the values too: a row whose long value
    // lies on a damaged page counts as damage itself, not as a readable row
    // the reading would stop at again.
    RawStatement probe(h_->damaged,
                       QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid >= ? ORDER BY rowid LIMIT 1")
                           .arg(list, Quote_Id(table)));
    RawStatement insert(h_->target, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                        .arg(Quote_Id(table), list, marks.join(QStringLiteral(", "))));

    std::vector<qint64> ids; // of the rows copied, ascending
    qint64 refused = 0;
    const auto copyRow = [&](sqlite3_stmt* from) {
        for (int i = 0; i < columns.size(); ++i)
            sqlite3_bind_value(insert.st, i + 1, sqlite3_column_value(from, i + 1));
        int rc = insert.step();
        insert.reset();
        if ((rc & 0xff) == SQLITE_CONSTRAINT) {
            // A value the damage garbled beyond what the field takes: the
            // row stays, with the nearest value the field takes.
            for (int i = 0; i < columns.size(); ++i)
                bindNearest(insert.st, i + 1, sqlite3_column_value(from, i + 1), columnLimits[i]);
            rc = insert.step();
            insert.reset();
        }
        if (rc == SQLITE_DONE) {
            ++count.copied;
            ids.push_back(sqlite3_column_int64(from, 0));
        } else {
            ++refused;
        }
    };
    // Whether a look-up of the rows from `id` on gets past the damage.
    const auto readableFrom = [&](qint64 id) {
        probe.reset();
        sqlite3_bind_int64(probe.st, 1, id);
        const int rc = probe.step();
        probe.reset();
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) return true;
        if (!isDamage(rc)) dbi::Throw_Sqlite(h_->damaged, rc);
        return false;
    };

    // The highest number the counter gave out, where it can still be read.
    qint64 sequence = std::numeric_limits<qint64>::min();
    try {
        RawStatement seq(h_->damaged, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"));
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(seq.st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        if (seq.step() == SQLITE_ROW) sequence = sqlite3_column_int64(seq.st, 0);
    } catch (const DbError&) {
        // A table without counter, or a file without any.
    }

    // The row ids the table can hold bound the search; the file's pages bound
    // how often the reading can meet damage.
    const qint64 limit =
        counter ? qint64(std::numeric_limits<qint32>::max()) : std::numeric_limits<qint64>::max();
    const qint64 pages = pragmaNumber(h_->damaged, "PRAGMA page_count");
    const qint64 pageSize = std::max<qint64>(512, pragmaNumber(h_->damaged, "PRAGMA page_size"));
    qint64 spanned = 0; // row ids inside the damaged ranges
    bool damaged = false;
    // Reading goes on from `from`, the id after the last row read. (A look-up
    // of the ids after some id starts at the page holding that id: after a
    // damaged page it must name the first id past it, not the last before.)
    qint64 last = std::numeric_limits<qint64>::min();
    qint64 from = last;
    for (qint64 ranges = 0;; ++ranges) {
        scan.reset();
        sqlite3_bind_int64(scan.st, 1, from);
        int rc;
        while ((rc = scan.step()) == SQLITE_ROW) {
            last = sqlite3_column_int64(scan.st, 0);
            copyRow(scan.st);
            if (last == std::numeric_limits<qint64>::max()) break;
        }
        scan.reset();
        if (rc == SQLITE_DONE || rc == SQLITE_ROW) break;
        if (!isDamage(rc)) dbi::Throw_Sqlite(h_->damaged, rc);
        damaged = true;
        if (ranges > pages + 1) break;
        // The damage begins after `last`: the first id past it, by doubling
        // the step and then halving the interval.
        qint64 lo = std::max<qint64>(last, 0);
        if (lo >= limit) break;
        qint64 hi = 0;
        for (qint64 step = 1;; step = step > (limit - lo) / 2 ? limit - lo : step * 2) {
            const qint64 id = lo + std::min(step, limit - lo);
            if (readableFrom(id)) {
                hi = id;
                break;
            }
            if (id >= limit) break;
            lo = id;
        }
        if (hi == 0) {
            // Nothing past the damage can be read: its rows can go no
            // further than the highest number the counter gave out.
            const qint64 end = sequence >= std::max<qint64>(last, 0) ? std::min(sequence, limit) : limit;
            spanned += end - std::max<qint64>(last, 0);
            break;
        }
        while (hi - lo > 1) {
            const qint64 mid = lo + (hi - lo) / 2;
            if (readableFrom(mid))
                hi = mid;
            else
                lo = mid;
        }
        spanned += hi - 1 - std::max<qint64>(last, 0);
        last = hi - 1;
        from = hi;
    }

    count.lost = refused;
    if (damaged) {
        // An index that can be read whole names every row the table had.
        std::sort(ids.begin(), ids.end());
        bool counted = false;
        QStringList indexes;
        try {
            RawStatement names(
                h_->damaged,
                QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ?"));
            const QByteArray name = table.toUtf8();
            sqlite3_bind_text(names.st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            while (names.step() == SQLITE_ROW)
                indexes << textAt(names.st, 0);
        } catch (const DbError&) {
        }
        for (const QString& index : indexes) {
            try {
                RawStatement entries(h_->damaged, QStringLiteral("SELECT rowid FROM %1 INDEXED BY %2")
                                                      .arg(Quote_Id(table), Quote_Id(index)));
                qint64 missing = 0;
                int rc;
                while ((rc = entries.step()) == SQLITE_ROW)
                    if (!std::binary_search(ids.begin(), ids.end(), sqlite3_column_int64(entries.st, 0)))
                        ++missing;
                if (rc != SQLITE_DONE) continue;
                count.lost = missing;
                counted = true;
                break;
            } catch (const DbError&) {
            }
        }
        if (!counted) {
            // No more rows than the file's pages could hold (a row takes at
            // least six bytes of a page).
            const qint64 capacity = pages * ((pageSize - 8) / 6);
            count.lost = refused + std::min(spanned, std::max<qint64>(0, capacity - count.copied));
            count.lostAtMost = true;
        }
    }
    // Numbers the damaged file gave out are not given again.
    if (sequence != std::numeric_limits<qint64>::min()) {
        const QByteArray name = table.toUtf8();
        try {
            RawStatement seq(h_->target,
                             QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?"));
            sqlite3_bind_int64(seq.st, 1, sequence);
            sqlite3_bind_text(seq.st, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            seq.step();
            if (sqlite3_changes(h_->target) == 0) {
                RawStatement add(h_->target,
                                 QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"));
                sqlite3_bind_text(add.st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(add.st, 2, sequence);
                add.step();
            }
        } catch (const DbError&) {
            // The target's table has no counter.
        }
    }
    return count;
}

void Salvage::commit() {
    exec(h_->target, "COMMIT");
}

// ---------------------------------------------------------------- pages

namespace {

// A value of a record as SQLite stores it.
struct PageValue {
    int type = SQLITE_NULL;
    qint64 integer = 0;
    double real = 0;
    QByteArray bytes; // text (UTF-8) or blob
};

struct PageRow {
    qint64 rowid = 0;
    QList<PageValue> values;
};

// The file's pages, read on demand and checked against its size.
class PageFile {
public:
    PageFile(const QString& path, int pageSize) : file_(path), pageSize_(pageSize) {}
    bool open() {
        if (!file_.open(QIODevice::ReadOnly)) return false;
        pages_ = file_.size() / pageSize_;
        return true;
    }
    qint64 pages() const { return pages_; }
    int pageSize() const { return pageSize_; }
    // Page n (from 1); empty when it is past the end.
    QByteArray page(qint64 n) {
        if (n < 1 || n > pages_) return QByteArray();
        if (!file_.seek((n - 1) * pageSize_)) return QByteArray();
        QByteArray b = file_.read(pageSize_);
        return b.size() == pageSize_ ? b : QByteArray();
    }

private:
    QFile file_;
    int pageSize_ = 4096;
    qint64 pages_ = 0;
};

quint32 be(const QByteArray& b, qsizetype at, int bytes) {
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | quint8(b[at + i]);
    return v;
}

// A varint at `at`; false when it runs past `end`.
bool varint(const QByteArray& b, qsizetype& at, qsizetype end, qint64& out) {
    quint64 v = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= end) return false;
        const quint8 c = quint8(b[at++]);
        if (i == 8) {
            v = (v << 8) | c;
            out = qint64(v);
            return true;
        }
        v = (v << 7) | (c & 0x7f);
        if (!(c & 0x80)) {
            out = qint64(v);
            return true;
        }
    }
    return false;
}

// Where the b-tree page's header begins (page 1 has the file header first).
int headerAt(qint64 page) {
    return page == 1 ? 100 : 0;
}

// The cells' offsets of a b-tree page, each inside the page; empty when the
// page is no sound b-tree page of the kind given.
QList<int> cellsOf(const QByteArray& b, qint64 page, quint8 kind) {
    const int h = headerAt(page);
    if (b.size() < h + 12 || quint8(b[h]) != kind) return {};
    const int headerSize = kind == 0x05 || kind == 0x02 ? 12 : 8;
    const int count = int(be(b, h + 3, 2));
    if (count == 0 || h + headerSize + 2 * count > b.size()) return {};
    QList<int> cells;
    for (int i = 0; i < count; ++i) {
        const int at = int(be(b, h + headerSize + 2 * i, 2));
        if (at < h + headerSize + 2 * count || at >= b.size()) return {};
        cells << at;
    }
    return cells;
}

// Reads the record of a table leaf cell; false when it does not hold
// together. Overflow pages it uses are added to `used`.
bool readCell(PageFile& file, const QByteArray& b, int at, int usable, PageRow& row, QSet<qint64>& used) {
    qsizetype p = at;
    qint64 size = 0;
    if (!varint(b, p, b.size(), size) || !varint(b, p, b.size(), row.rowid)) return false;
    if (size < 1 || size > qint64(file.pages()) * usable) return false;
    // How much of the payload is on this page, as SQLite decides it.
    const qint64 maxLocal = usable - 35;
    const qint64 minLocal = (qint64(usable - 12) * 32 / 255) - 23;
    qint64 local = size;
    if (size > maxLocal) {
        local = minLocal + (size - minLocal) % (usable - 4);
        if (local > maxLocal) local = minLocal;
    }
    if (p + local + (local < size ? 4 : 0) > b.size()) return false;
    QByteArray payload = b.mid(p, local);
    if (local < size) {
        qint64 next = be(b, p + local, 4);
        for (qint64 hops = 0; payload.size() < size; ++hops) {
            if (hops > file.pages() || used.contains(next)) return false;
            const QByteArray o = file.page(next);
            if (o.isEmpty()) return false;
            used.insert(next);
            payload += o.mid(4, int(std::min<qint64>(usable - 4, size - payload.size())));
            next = be(o, 0, 4);
        }
    }
    // The record: its header of serial types, then the values.
    qsizetype h = 0;
    qint64 headerSize = 0;
    if (!varint(payload, h, payload.size(), headerSize) || headerSize > payload.size() || headerSize < 1)
        return false;
    qsizetype body = headerSize;
    while (h < headerSize) {
        qint64 type = 0;
        if (!varint(payload, h, headerSize, type) || type < 0 || type == 10 || type == 11) return false;
        PageValue v;
        static const int widths[] = {0, 1, 2, 3, 4, 6, 8};
        if (type == 0) {
        } else if (type <= 6) {
            const int w = widths[type];
            if (body + w > payload.size()) return false;
            quint64 x = 0;
            for (int i = 0; i < w; ++i)
                x = (x << 8) | quint8(payload[body + i]);
            if (w < 8 && (x >> (8 * w - 1)) & 1) x |= ~quint64(0) << (8 * w); // sign
            v.type = SQLITE_INTEGER;
            v.integer = qint64(x);
            body += w;
        } else if (type == 7) {
            if (body + 8 > payload.size()) return false;
            quint64 x = 0;
            for (int i = 0; i < 8; ++i)
                x = (x << 8) | quint8(payload[body + i]);
            v.type = SQLITE_FLOAT;
            std::memcpy(&v.real, &x, sizeof x);
            body += 8;
        } else if (type == 8 || type == 9) {
            v.type = SQLITE_INTEGER;
            v.integer = type - 8;
        } else {
            const qint64 n = (type - 12) / 2;
            if (body + n > payload.size()) return false;
            v.type = type % 2 ? SQLITE_TEXT : SQLITE_BLOB;
            v.bytes = payload.mid(body, n);
            body += n;
        }
        row.values << v;
    }
    return body == payload.size();
}

// What a column of the model takes, by its declared type.
struct ModelColumn {
    QString name;
    bool rowidAlias = false;
    bool integer = false, real = false, text = false;
};

struct ModelTable {
    QString name;
    qint64 root = 0;
    QList<ModelColumn> columns;
};

bool fits(const ModelColumn& c, const PageValue& v) {
    if (c.rowidAlias) return v.type == SQLITE_NULL;
    switch (v.type) {
    case SQLITE_NULL:
        return true;
    case SQLITE_INTEGER:
        return c.integer || c.real;
    case SQLITE_FLOAT:
        return c.real;
    default:
        return c.text;
    }
}

// Whether the row fits the table: no more values than it has columns, each
// of a kind its column takes.
bool fitsRow(const ModelTable& t, const PageRow& r) {
    if (r.values.size() > t.columns.size()) return false;
    for (qsizetype i = 0; i < r.values.size(); ++i)
        if (!fits(t.columns[i], r.values[i])) return false;
    return true;
}

bool fitsTable(const ModelTable& t, const QList<PageRow>& rows) {
    return std::all_of(rows.begin(), rows.end(), [&](const PageRow& r) { return fitsRow(t, r); });
}

QList<ModelTable> modelTables(const QString& modelPath, int& pageSize) {
    sqlite3* db = openRaw(modelPath, SQLITE_OPEN_READONLY);
    QList<ModelTable> tables;
    try {
        pageSize = int(pragmaNumber(db, "PRAGMA page_size"));
        RawStatement master(db,
                            QStringLiteral("SELECT name, rootpage FROM sqlite_master WHERE type = 'table' "
                                           "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rootpage"));
        while (master.step() == SQLITE_ROW) {
            ModelTable t;
            t.name = textAt(master.st, 0);
            t.root = sqlite3_column_int64(master.st, 1);
            RawStatement info(db,
                              QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?) ORDER BY cid"));
            const QByteArray name = t.name.toUtf8();
            sqlite3_bind_text(info.st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            while (info.step() == SQLITE_ROW) {
                ModelColumn c;
                c.name = textAt(info.st, 0);
                const QString type = textAt(info.st, 1).toUpper();
                c.rowidAlias = sqlite3_column_int(info.st, 2) == 1 && type == QLatin1String("INTEGER");
                // SQLite's affinities: integral reals are stored as integers,
                // numbers in text columns as texts, dates here as texts.
                c.integer = type.contains(QLatin1String("INT")) || type.contains(QLatin1String("BOOL")) ||
                            type.contains(QLatin1String("DATE")) || type.contains(QLatin1String("CURRENCY"));
                c.real = type.contains(QLatin1String("DOUB")) || type.contains(QLatin1String("FLOA")) ||
                         type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("CURRENCY")) ||
                         type.contains(QLatin1String("DATE"));
                c.text = !c.integer && !c.real;
                if (type.contains(QLatin1String("DATE")) || type.contains(QLatin1String("CURRENCY")) ||
                    type.contains(QLatin1String("BINARY")))
                    c.text = true;
                t.columns << c;
            }
            tables << t;
        }
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    sqlite3_close_v2(db);
    return tables;
}

} // namespace

SalvageCount Salvage_Pages(const QString& damagedPath, const QString& targetPath, const QString& modelPath) {
    SalvageCount count;
    int pageSize = 4096;
    const QList<ModelTable> model = modelTables(modelPath, pageSize);
    // A file header that survived knows its page size better.
    {
        QFile f(damagedPath);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray head = f.read(100);
            if (head.size() == 100 && head.startsWith("SQLite format 3")) {
                const int stored = int(be(head, 16, 2));
                const int size = stored == 1 ? 65536 : stored;
                if (size >= 512 && size <= 65536 && (size & (size - 1)) == 0) pageSize = size;
            }
        }
    }
    if (pageSize < 512) throw Error(3049, damagedPath);
    PageFile file(damagedPath, pageSize);
    if (!file.open()) throw Error(3024, damagedPath);
    const int usable = pageSize; // templates keep no reserved bytes

    // The links between the table pages, and which pages are leaves. Rows
    // are read a leaf at a time further down: memory holds one page's rows,
    // whatever the file's size.
    QHash<qint64, qint64> parent;
    QList<qint64> leafPages;
    QSet<qint64> used; // pages that are part of something read
    for (qint64 n = 1; n <= file.pages(); ++n) {
        const QByteArray b = file.page(n);
        if (b.isEmpty()) continue;
        const quint8 kind = quint8(b[headerAt(n)]);
        if (kind == 0x05) {
            const QList<int> cells = cellsOf(b, n, 0x05);
            if (cells.isEmpty()) continue;
            used.insert(n);
            QList<qint64> children{qint64(be(b, headerAt(n) + 8, 4))};
            for (int at : cells)
                if (at + 4 <= b.size()) children << be(b, at, 4);
            for (qint64 child : children)
                if (child >= 1 && child <= file.pages() && child != n && !parent.contains(child))
                    parent.insert(child, n);
        } else if (kind == 0x0d) {
            if (!cellsOf(b, n, 0x0d).isEmpty()) leafPages << n;
        } else if (kind == 0x02 || kind == 0x0a) {
            if (!cellsOf(b, n, kind).isEmpty()) used.insert(n); // an index: no rows of its own
        }
    }
    // The rows of a leaf; false when any of them does not hold together.
    qint64 mostCells = 1;
    const auto readLeaf = [&](qint64 n, QList<PageRow>& rows) {
        rows.clear();
        const QByteArray b = file.page(n);
        QSet<qint64> overflow;
        for (int at : cellsOf(b, n, 0x0d)) {
            PageRow r;
            if (!readCell(file, b, at, usable, r, overflow)) return false;
            rows << r;
        }
        used.insert(n);
        used.unite(overflow);
        mostCells = std::max<qint64>(mostCells, rows.size());
        return true;
    };

    // The leaves of one tree, under the highest page that still leads to them.
    QMap<qint64, QList<qint64>> trees;
    for (qint64 leaf : leafPages) {
        qint64 top = leaf;
        for (int depth = 0; parent.contains(top) && depth < 64; ++depth)
            top = parent.value(top);
        trees[top] << leaf;
    }

    sqlite3* target = openRaw(targetPath, SQLITE_OPEN_READWRITE);
    const auto closeTarget = qScopeGuard([&] {
        if (sqlite3_get_autocommit(target) == 0) sqlite3_exec(target, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(target);
    });
    exec(target, "BEGIN IMMEDIATE");
    qint64 unplaced = 0;
    // Trees at the model's own first pages go first: rows of freed pages
    // that name the same row id again give way to them.
    QList<qint64> order;
    for (auto it = trees.begin(); it != trees.end(); ++it) {
        bool atRoot = false;
        for (const ModelTable& t : model)
            atRoot = atRoot || t.root == it.key();
        if (atRoot)
            order.prepend(it.key());
        else
            order.append(it.key());
    }
    // The rows of a schema page left elsewhere in the file: they describe
    // tables and are none.
    const auto schemaRow = [](const PageRow& r) {
        return r.values.size() == 5 && r.values[0].type == SQLITE_TEXT && r.values[4].type == SQLITE_TEXT &&
               r.values[4].bytes.startsWith("CREATE ");
    };
    // Which table a tree's rows belong to is judged on its first leaves.
    constexpr int kSampleLeaves = 8;
    for (qint64 top : order) {
        QList<PageRow> sample, rows;
        QList<qint64> leavesLeft;
        const QList<qint64>& treeLeaves = trees[top];
        for (qsizetype i = 0; i < treeLeaves.size(); ++i) {
            if (i >= kSampleLeaves)
                leavesLeft << treeLeaves[i];
            else if (readLeaf(treeLeaves[i], rows))
                sample += rows;
        }
        if (sample.isEmpty() || std::all_of(sample.begin(), sample.end(), schemaRow)) continue;
        const ModelTable* table = nullptr;
        for (const ModelTable& t : model)
            if (t.root == top && fitsTable(t, sample)) table = &t;
        if (!table) {
            // By the shape of the rows: one table of the model alone must
            // take them, with as many columns as the longest row has.
            qsizetype widest = 0;
            for (const PageRow& r : sample)
                widest = std::max(widest, r.values.size());
            int matches = 0;
            for (const ModelTable& t : model)
                if (t.columns.size() == widest && fitsTable(t, sample)) {
                    table = &t;
                    ++matches;
                }
            if (matches != 1) table = nullptr;
        }
        if (!table) {
            unplaced += sample.size();
            for (qint64 leaf : leavesLeft)
                if (readLeaf(leaf, rows)) unplaced += rows.size();
            continue;
        }
        QStringList names{QStringLiteral("rowid")}, marks{QStringLiteral("?")};
        for (const ModelColumn& c : table->columns) {
            names << Quote_Id(c.name);
            marks << QStringLiteral("?");
        }
        RawStatement insert(target, QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES (%3)")
                                        .arg(Quote_Id(table->name), names.join(QStringLiteral(", ")),
                                             marks.join(QStringLiteral(", "))));
        const auto insertRows = [&](const QList<PageRow>& some) {
            for (const PageRow& r : some) {
                if (!fitsRow(*table, r)) {
                    ++unplaced;
                    continue;
                }
                sqlite3_bind_int64(insert.st, 1, r.rowid);
                for (qsizetype i = 0; i < table->columns.size(); ++i) {
                    const int at = int(i) + 2;
                    if (table->columns[i].rowidAlias) {
                        sqlite3_bind_int64(insert.st, at, r.rowid);
                        continue;
                    }
                    if (i >= r.values.size()) {
                        sqlite3_bind_null(insert.st, at); // a field added after the row was written
                        continue;
                    }
                    const PageValue& v = r.values[i];
                    switch (v.type) {
                    case SQLITE_INTEGER:
                        sqlite3_bind_int64(insert.st, at, v.integer);
                        break;
                    case SQLITE_FLOAT:
                        sqlite3_bind_double(insert.st, at, v.real);
                        break;
                    case SQLITE_TEXT:
                        sqlite3_bind_text(insert.st, at, v.bytes.constData(), int(v.bytes.size()),
                                          SQLITE_TRANSIENT);
                        break;
                    case SQLITE_BLOB:
                        sqlite3_bind_blob(insert.st, at, v.bytes.constData(), int(v.bytes.size()),
                                          SQLITE_TRANSIENT);
                        break;
                    default:
                        sqlite3_bind_null(insert.st, at);
                        break;
                    }
                }
                const int rc = insert.step();
                insert.reset();
                if (rc == SQLITE_DONE && sqlite3_changes(target) == 1)
                    ++count.copied;
                else if (rc != SQLITE_DONE)
                    ++unplaced;
            }
        };
        insertRows(sample);
        for (qint64 leaf : leavesLeft)
            if (readLeaf(leaf, rows)) insertRows(rows);
    }
    if (count.copied == 0) throw Error(3049, damagedPath);
    exec(target, "COMMIT");
    // Pages that are nothing readable held the lost rows, as many as the
    // fullest page read holds at most.
    qint64 unread = 0;
    for (qint64 n = 1; n <= file.pages(); ++n)
        if (!used.contains(n)) ++unread;
    count.lost = unplaced + unread * mostCells;
    count.lostAtMost = true;
    return count;
}

} // namespace jh
