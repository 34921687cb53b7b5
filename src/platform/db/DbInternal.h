#pragma once

// Inside the database layer: what Database and Recordset share. Not for the
// rest of the program, which sees only Database.h and Recordset.h.

#include "platform/base/Variant.h"
#include "platform/db/Database.h"
#include "platform/db/JetSql.h"

#include <QHash>

#include <sqlite3.h>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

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

// The error of a file SQLite refused as no database or a corrupt one
// (3049): marked damaged when the file begins as a database does, so that
// a text or a picture under a template's name is not sent to the repair.
DbError Refused_File_Error(const QString& path);

QString Quote_Id(const QString& name);
QString Quote_Text(const QString& text);
// Length in characters as SQLite's length() counts them (code points).
qsizetype Char_Count(const QString& text);

// A small map that forgets the entry used least recently once it holds more
// than its capacity.
template <typename V> class LruCache {
public:
    explicit LruCache(int capacity) : capacity_(capacity) {}

    // The value, now the most recently used; nullptr when missing.
    V* find(const QString& key) {
        const auto it = index_.constFind(key);
        if (it == index_.constEnd()) return nullptr;
        order_.splice(order_.begin(), order_, *it);
        return &order_.front().second;
    }
    // Adds or replaces.
    void put(const QString& key, V value) {
        if (const auto it = index_.constFind(key); it != index_.constEnd()) {
            order_.erase(*it);
            index_.erase(it);
        }
        order_.emplace_front(key, std::move(value));
        index_.insert(key, order_.begin());
        while (int(order_.size()) > capacity_) {
            index_.remove(order_.back().first);
            order_.pop_back();
        }
    }
    void clear() {
        order_.clear();
        index_.clear();
    }

private:
    using Entry = std::pair<QString, V>;
    int capacity_;
    std::list<Entry> order_; // most recently used first
    QHash<QString, typename std::list<Entry>::iterator> index_;
};

// One connection and what it remembers between statements: prepared
// statements by their text, the translation of the engine's SQL and the
// analysis of statements (both pure functions of the text), and the stored
// names and fields of tables, which hold until the schema changes.
//
// Whatever comes from the schema is checked against the file's schema cookie
// before it is used, so changes made through other connections are seen as
// before; a change made here (or a rollback, which may undo one) clears it at
// once.
class Connection {
public:
    explicit Connection(sqlite3* db);
    ~Connection(); // finalizes every statement it keeps
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return db_; }

    // The rows the connection had changed when a Database last took it on:
    // more at its close means that Database wrote to the file itself.
    qint64 changesWhenTaken = 0;

    QString translate(const QString& jetSql); // Translate_Jet_Sql
    std::shared_ptr<const jetsql::StatementShape> shape(const QString& sqliteSql);

    // The table's name as stored, found without regard to case; "" when missing.
    QString storedTableName(const QString& name);
    // Its fields (Read_Fields); nullptr when the table is missing.
    std::shared_ptr<const QList<FieldDef>> fields(const QString& table);

    // Rises whenever what this connection knew of the schema may have become
    // wrong; reading it checks the file's schema cookie first: once per Call,
    // and once for a whole write transaction, which keeps every other
    // connection from changing the schema until it ends.
    quint64 schemaEpoch();
    // The same, always checked against the file.
    quint64 checkedSchemaEpoch();
    // The schema was changed, or a change may have been rolled back: forget
    // everything that came from it, prepared statements included.
    void schemaChanged();

    // One call into the layer (a Database or Recordset function): the schema
    // cookie is read at most once in it. Outside a transaction every read
    // of the cookie takes and drops the file's lock; a call's own statements
    // do not change the schema without saying so (schemaChanged).
    //
    // When the outermost call ends after a commit, afterCommit runs (see
    // there).
    class Call {
    public:
        explicit Call(Connection& connection) : connection_(connection) { ++connection_.calls_; }
        ~Call() {
            if (--connection_.calls_ == 0) connection_.callEnded();
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        Connection& connection_;
    };

    // Run once the outermost call that saw a commit on this connection has
    // ended (a commit made outside any call: at the end of the next one),
    // the connection then idle unless a caller's transaction or statement
    // goes on. Must not throw.
    std::function<void()> afterCommit;

    // Whether nothing of the connection is in use: no call under way, no
    // transaction, no statement but the ones it keeps, none of them lent.
    // Only then may its handle change (release, adopt).
    bool idle() const;
    // Gives up the handle, which the caller closes: every statement kept is
    // finalized, what was known of the schema is forgotten. The connection
    // has no handle until it adopts one; nothing may use it meanwhile.
    sqlite3* release();
    // Takes on a fresh handle to the same file, as if it were new; what was
    // known of the schema counts as changed for whoever remembers it.
    void adopt(sqlite3* db);

    // The field each "?" of a statement is written to or compared with
    // (nullptr: none), as Bind_Params converts the values for them.
    struct ParamFields {
        quint64 epoch = 0; // schemaEpoch() they were found under; 0: not found yet
        std::shared_ptr<const QList<FieldDef>> fields;         // holds what `targets` points into
        std::vector<std::pair<const FieldDef*, bool>> targets; // the field, and whether it is written
    };

private:
    friend class Statement;
    // A prepared statement kept by its text. It stays in the list while it
    // is lent out (busy), so that a second user of the same text at the same
    // time prepares one of its own instead of sharing it. What is known of
    // the statement's text is kept with it: a statement run again and again
    // (the rows of an import) is looked up once per run, not once for each
    // thing known of it.
    struct Kept {
        QString sql;
        sqlite3_stmt* st = nullptr;
        bool busy = false;
        bool dropped = false; // the schema changed while it was lent: finalized when it comes back
        std::shared_ptr<const jetsql::StatementShape> shape;
        ParamFields params;
    };
    using KeptIt = std::list<Kept>::iterator;
    static constexpr int kKeptStatements = 64;

    // The kept statement for the text, now busy; nothing when there is none
    // or it is in use (`busy` tells which).
    std::optional<KeptIt> lend(const QString& sql, bool& busy);
    KeptIt keep(const QString& sql, sqlite3_stmt* st); // a new one, lent at once
    void giveBack(KeptIt kept, bool reusable);
    void trim();
    void forgetSchema();
    static int onCommit(void* self);
    static void onRollback(void* self);
    void hook();
    void unhook();
    void callEnded();

    sqlite3* db_ = nullptr;
    std::list<Kept> kept_; // most recently used first
    QHash<QString, KeptIt> keptIndex_;
    LruCache<QString> translations_{256};
    LruCache<std::shared_ptr<const jetsql::StatementShape>> shapes_{256};
    LruCache<QString> tableNames_{64};
    LruCache<std::shared_ptr<const QList<FieldDef>>> tableFields_{64};
    qint64 cookie_ = -1; // schema cookie the two caches above were read under
    quint64 epoch_ = 1;
    int calls_ = 0;        // Call objects alive
    bool committed_ = false; // a commit since afterCommit last ran
    bool checked_ = false; // the cookie was read in the current call
    // Transactions ended (committed or rolled back) on this connection, and
    // that count when the cookie was last read inside a write transaction
    // (-1: it was not): while it still stands, that transaction is open.
    quint64 transactionsEnded_ = 0;
    qint64 checkedInWriteTransaction_ = -1;
};

// One prepared statement. It comes from the connection's cache when a free
// one with the same text is there and goes back to it (reset, bindings
// cleared) when this object goes; otherwise it is prepared afresh, and kept
// for next time unless the cached one is in use. Either way it is reset when
// it goes, so that no read lock outlives it.
class Statement {
public:
    // `sql` is in SQLite's dialect: one statement; anything but blanks and ";"
    // after it is refused.
    Statement(Connection& connection, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return st_; }
    // The analysis of the statement's text (Connection::shape).
    std::shared_ptr<const jetsql::StatementShape> shape();
    // The fields of its "?", found under the connection's present schema.
    const Connection::ParamFields& paramFields();
    int paramCount() const;
    void bind(int index, const Variant& value); // 1-based
    // True while there is a row; throws at an error.
    bool step();
    int columnCount() const;
    QString columnName(int index) const;

private:
    void prepare(const QString& sql, bool persistent);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
    Connection* connection_ = nullptr;
    QString sql_;
    std::optional<Connection::KeptIt> kept_; // lent by the connection's cache
    Connection::ParamFields ownParams_;      // for a statement that is not kept
    bool keep_ = true;                       // false after an error that may have come from the schema
    std::vector<QByteArray> texts_;          // bound texts, by parameter
};

// Binds the values of a statement's "?" in order. Where the statement
// compares a "?" with a column or writes it to one ("col = ?", "SET col = ?",
// "INSERT INTO t (col) VALUES (?)"), the value is first put in the column's
// form: strictly when written, as far as it goes when compared. DbError 3061
// when there are fewer values than "?".
void Bind_Params(Statement& st, const QList<Variant>& params);

// Runs statements without parameters or results (pragmas, BEGIN, DDL).
void Exec(sqlite3* db, const QString& sql);

// Whether the connection reads its file through a write-ahead log, as it
// found the file at its last read: another program may have switched the
// file to a log's mode, and SQLite follows the file.
bool In_Log_Mode(sqlite3* db);
// Takes the file out of a log's mode: the log is written into the file and
// removed, with its index, and the file is marked for a rollback journal
// again, so that it is whole on disk without anything beside it (templates
// are copied, mailed and kept on shared folders, where a log does not
// work). It needs the file to itself: while any other connection, of any
// process, has it open in the log's mode, it fails at once, waiting for
// nobody, and changes nothing. Outside a transaction only, with no other
// statement of the connection running. True when the file is in a rollback
// journal's mode now.
bool Leave_Log_Mode(sqlite3* db);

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

// A table's fields from the declared types (no custom properties); DbError 3078
// when the table is missing.
QList<FieldDef> Read_Fields(Connection& connection, const QString& table);

// A write transaction of the layer's own: BEGIN IMMEDIATE when none is open,
// a savepoint inside the caller's transaction otherwise. Rolled back unless
// committed.
class WriteTransaction {
public:
    explicit WriteTransaction(Connection& connection);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void commit();

private:
    Connection& connection_;
    bool savepoint_ = false;
    bool done_ = false;
};

} // namespace dbi
} // namespace jh
