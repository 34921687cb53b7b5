#pragma once

// Inside the database layer: what Database and Recordset share. Not for the
// rest of the program, which sees only Database.h and Recordset.h.

#include "platform/Database.h"
#include "platform/Variant.h"

#include <sqlite3.h>

#include <optional>

namespace jh {

// A Recordset reaches its database through this link; the Database clears it
// when it goes, so a set that outlives its database fails cleanly (3420)
// instead of touching freed memory.
struct DatabaseLink {
    Database* db = nullptr;
};

namespace dbi {

// Error numbers with their fixed descriptions; `arg` fills the "%1" of those
// that name something (a file, a table, a field).
DbError Error(int number, const QString& arg = QString());
// The DbError for a failed SQLite call: locks, read-only files, the text-size
// check, missing tables and the like get their own numbers; SQLite's message
// follows the description where it says more than the number.
[[noreturn]] void Throw_Sqlite(sqlite3* db, int rc);

QString Quote_Id(const QString& name);
QString Quote_Text(const QString& text);
// Length in characters as SQLite's length() counts them (code points).
qsizetype Char_Count(const QString& text);

// One prepared statement, finalized when it goes.
class Statement {
  public:
    // `sql` is in SQLite's dialect: one statement; anything but blanks and ";"
    // after it is refused.
    Statement(sqlite3* db, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return st_; }
    int paramCount() const;
    void bind(int index, const Variant& value); // 1-based
    // True while there is a row; throws at an error.
    bool step();
    int columnCount() const;
    QString columnName(int index) const;

  private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
};

// Binds the values of a statement's "?" in order. Where the statement
// compares a "?" with a column or writes it to one ("col = ?", "SET col = ?",
// "INSERT INTO t (col) VALUES (?)"), the value is first put in the column's
// form: strictly when written, as far as it goes when compared. DbError 3061
// when there are fewer values than "?".
void Bind_Params(sqlite3* db, Statement& st, const QString& sql, const QList<Variant>& params);

// Runs statements without parameters or results (pragmas, BEGIN, DDL).
void Exec(sqlite3* db, const QString& sql);

// How a column's stored values are read back.
enum class ValueKind { Auto, Boolean, Date, Integer, Real, Text };
ValueKind Kind_Of_Decl_Type(const char* declType);
ValueKind Kind_Of_Field(FieldType type);
Variant Read_Column(sqlite3_stmt* st, int column, ValueKind kind);

// A value to be written to (strict) or compared with a field, in the form the
// field stores. Strict: a text that is no number for a number field, or no
// date for a date field, throws 3421; an over-long text 3163; a number out of
// the field's range 3349. Not strict: nothing when the value does not fit.
std::optional<Variant> Convert_For_Field(const FieldDef& field, const Variant& value, bool strict);
Variant Value_For_Field(const FieldDef& field, const Variant& value); // strict

// A field's DEFAULT clause in SQL from the engine's form ("宋体" → '宋体'), and
// back.
QString Default_Sql(const FieldDef& field);
QString Engine_Default(const QString& sqlDefault, FieldType type);
// The whole column definition as CREATE TABLE and ALTER TABLE ADD take it.
QString Column_Sql(const FieldDef& field);

// The table's name as stored, found without regard to case; "" when missing.
QString Stored_Table_Name(sqlite3* db, const QString& name);
// Its fields from the declared types (no custom properties); DbError 3078
// when the table is missing.
QList<FieldDef> Read_Fields(sqlite3* db, const QString& table);

// A write transaction of the layer's own: BEGIN IMMEDIATE when none is open,
// a savepoint inside the caller's transaction otherwise. Rolled back unless
// committed.
class WriteTransaction {
  public:
    explicit WriteTransaction(sqlite3* db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void commit();

  private:
    sqlite3* db_ = nullptr;
    bool savepoint_ = false;
    bool done_ = false;
};

} // namespace dbi
} // namespace jh
