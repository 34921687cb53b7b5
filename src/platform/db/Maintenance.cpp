#include "platform/db/Maintenance.h"

#include "platform/db/DbInternal.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <limits>
#include <unistd.h>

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

QStringList columnsOf(sqlite3* db, const QString& table) {
    QStringList columns;
    RawStatement st(db, QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(st.st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    while (st.step() == SQLITE_ROW)
        columns << textAt(st.st, 0);
    return columns;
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

SalvageCount Salvage::copyTable(const QString& table) {
    SalvageCount count;
    const QStringList have = columnsOf(h_->target, table);
    QStringList columns;
    for (const QString& c : columnsOf(h_->damaged, table))
        for (const QString& t : have)
            if (t.compare(c, Qt::CaseInsensitive) == 0) columns << c;
    if (columns.isEmpty()) return count;

    QStringList quoted, marks;
    for (const QString& c : columns) {
        quoted << Quote_Id(c);
        marks << QStringLiteral("?");
    }
    const QString list = quoted.join(QStringLiteral(", "));
    RawStatement scan(
        h_->damaged,
        QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid > ? ORDER BY rowid").arg(list, Quote_Id(table)));
    RawStatement probe(h_->damaged,
                       QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid = ?").arg(list, Quote_Id(table)));
    RawStatement insert(h_->target, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                        .arg(Quote_Id(table), list, marks.join(QStringLiteral(", "))));

    const auto copyRow = [&](sqlite3_stmt* from) {
        for (int i = 0; i < columns.size(); ++i)
            sqlite3_bind_value(insert.st, i + 1, sqlite3_column_value(from, i + 1));
        const int rc = insert.step();
        insert.reset();
        if (rc == SQLITE_DONE)
            ++count.copied;
        else
            ++count.lost; // a value the damage garbled beyond what the field takes
    };

    // The highest row id there may be: where the probing can stop.
    qint64 upper = std::numeric_limits<qint64>::min();
    {
        RawStatement max(h_->damaged, QStringLiteral("SELECT max(rowid) FROM %1").arg(Quote_Id(table)));
        if (max.step() == SQLITE_ROW && sqlite3_column_type(max.st, 0) != SQLITE_NULL)
            upper = sqlite3_column_int64(max.st, 0);
    }
    qint64 sequence = std::numeric_limits<qint64>::min();
    try {
        RawStatement seq(h_->damaged, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"));
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(seq.st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        if (seq.step() == SQLITE_ROW) sequence = sqlite3_column_int64(seq.st, 0);
    } catch (const DbError&) {
        // A table without counter, or a file without any.
    }
    upper = std::max(upper, sequence);

    qint64 last = std::numeric_limits<qint64>::min();
    for (;;) {
        scan.reset();
        sqlite3_bind_int64(scan.st, 1, last);
        int rc;
        while ((rc = scan.step()) == SQLITE_ROW) {
            last = sqlite3_column_int64(scan.st, 0);
            copyRow(scan.st);
        }
        if (rc == SQLITE_DONE) break;
        if (!isDamage(rc)) dbi::Throw_Sqlite(h_->damaged, rc);
        scan.reset();
        // The damage begins after `last`: look the row ids up one by one
        // until one can be read again, and scan on from there.
        if (last == std::numeric_limits<qint64>::min()) last = 0;
        if (upper < last) upper = last + 100000;
        bool resumed = false;
        while (last < upper) {
            const qint64 id = last + 1;
            probe.reset();
            sqlite3_bind_int64(probe.st, 1, id);
            const int p = probe.step();
            last = id;
            if (p == SQLITE_ROW) {
                copyRow(probe.st);
                resumed = true;
                break;
            }
            if (p == SQLITE_DONE) {
                resumed = true;
                break;
            }
            ++count.lost;
        }
        probe.reset();
        if (!resumed) break;
    }
    scan.reset();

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

} // namespace jh
