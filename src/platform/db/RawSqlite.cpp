/*
 * Helpers for the raw SQLite connections of maintenance. openRaw checks the path, opens it, maps a
 * failed open to the layer's DbError codes and sets extended codes, the busy timeout and namesOnly
 * on the handle. RawStatement, exec and columnsOf throw through dbi::Throw_Sqlite when SQLite
 * fails. syncPath, soundText and isDamage stand alone: flushing to disk, checking a text's bytes
 * and sorting an error code by its primary part.
 */
#include "platform/db/RawSqlite.h"

#include "platform/db/DbInternal.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace jh::raw {

using dbi::Error;

QString textAt(sqlite3_stmt* st, int column) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    // The length comes from sqlite3_column_bytes, asked after sqlite3_column_text, so it counts
    // the UTF-8 bytes and the text is not cut at an embedded NUL.
    return QString::fromUtf8(p, sqlite3_column_bytes(st, column));
}

void namesOnly(sqlite3* db) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
}

sqlite3* openRaw(const QString& path, int flags, const char* vfs) {
    // A missing path fails as 3024 before SQLite is asked to open anything.
    if (!QFileInfo(path).isFile()) throw Error(3024, path);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, vfs);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails; closing it here keeps it from
        // leaking.
        sqlite3_close_v2(db);
        throw Error(rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT ? 3049 : 3051, path);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, Busy_Timeout());
    namesOnly(db);
    return db;
}

RawStatement::RawStatement(sqlite3* db, const QString& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
        // The code is read before sqlite3_finalize, which may change what the handle reports.
        const int rc = sqlite3_errcode(db);
        sqlite3_finalize(st);
        st = nullptr;
        dbi::Throw_Sqlite(db, rc);
    }
}

void exec(sqlite3* db, const char* sql) {
    if (const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK)
        dbi::Throw_Sqlite(db, rc);
}

QList<ColumnInfo> columnsOf(sqlite3* db, const QString& table) {
    QList<ColumnInfo> columns;
    RawStatement st(
        db, QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?) ORDER BY cid"));
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(st.st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    int keys = 0;
    while (st.step() == SQLITE_ROW) {
        ColumnInfo c;
        c.name = textAt(st.st, 0);
        c.type = textAt(st.st, 1).toUpper();
        c.notNull = sqlite3_column_int(st.st, 2) != 0;
        const int pk = sqlite3_column_int(st.st, 3);
        // A composite key numbers its columns 1, 2, …: PRIMARY KEY(a, b) gives keys 2, so neither
        // column is taken as the row id below.
        keys += pk > 0;
        c.rowidAlias = pk == 1 && c.type == QLatin1String("INTEGER");
        columns << c;
    }
    // Only a key of one INTEGER column is the row id.
    if (keys > 1)
        for (ColumnInfo& c : columns)
            c.rowidAlias = false;
    return columns;
}

void syncPath(const QString& path, bool directory) {
    const int fd = ::open(QFile::encodeName(path).constData(), directory ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    // A path that cannot be opened is left unsynced, without an error.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool soundText(const char* text, qsizetype size) {
    return size == 0 || (std::memchr(text, 0, size_t(size)) == nullptr && QByteArrayView(text, size).isValidUtf8());
}

bool isDamage(int rc) {
    // Extended codes keep their primary code in the low byte: SQLITE_IOERR_READ masks to
    // SQLITE_IOERR.
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_IOERR ||
           primary == SQLITE_FORMAT || primary == SQLITE_MISUSE || primary == SQLITE_RANGE ||
           primary == SQLITE_ERROR;
}

} // namespace jh::raw
