#pragma once

// Inside the database layer: the raw SQLite connections of maintenance (the
// checks, compaction and salvage), which work below the layer's lock files
// and pool. Not for the rest of the program.

#include <QList>
#include <QString>

#include <sqlite3.h>

namespace jh::raw {

QString textAt(sqlite3_stmt* st, int column);

// A double-quoted name is always a name, as on the layer's connections:
// otherwise a statement naming a column that a damaged definition no longer
// has would read the name itself, as a text, in every row.
void namesOnly(sqlite3* db);

// A raw connection of maintenance's own, through the named VFS (the default
// one when none is named): DbError 3024 when there is no file, 3049 when it
// is no database, 3051 when it cannot be opened.
sqlite3* openRaw(const QString& path, int flags, const char* vfs = nullptr);

struct RawStatement {
    // Throws DbError when the statement does not prepare.
    RawStatement(sqlite3* db, const QString& sql);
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

// Throws DbError when the statements fail.
void exec(sqlite3* db, const char* sql);

// A column as pragma table_info gives it.
struct ColumnInfo {
    QString name;
    QString type;
    bool notNull = false;
    bool rowidAlias = false;
};

QList<ColumnInfo> columnsOf(sqlite3* db, const QString& table);

// Makes what was written to the file, or to the folder's list of names,
// durable.
void syncPath(const QString& path, bool directory);

// A text as the program writes it: UTF-8 without NUL. What a damaged page
// gives in a text's place (zeros, bytes of another value cut anywhere)
// mostly is none, and a row holding one is no row the program wrote.
bool soundText(const char* text, qsizetype size);

// Whether a failed call's code says the file is damaged.
bool isDamage(int rc);

} // namespace jh::raw
