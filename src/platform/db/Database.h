#pragma once

#include "platform/base/Variant.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

struct sqlite3;

namespace jh {

class Recordset;
class LockHandle;
struct DatabaseLink;
namespace dbi {
class Connection;
}

// A failing database operation. `number` follows the engine the templates were
// designed against (3021 no current record, 3163 field too small, 3265 no such
// field, 3078 no such table, 3024 file not found, ...); `description` is the
// Chinese text a message box shows.
class DbError : public std::runtime_error {
public:
    DbError(int number, const QString& description);
    int number() const { return number_; }
    QString description() const { return description_; }
    // Whether the engine refused the file's pages as damaged (see
    // Is_File_Damaged_Error); marked where the layer meets it.
    bool fileDamaged() const { return fileDamaged_; }
    DbError& markFileDamaged() {
        fileDamaged_ = true;
        return *this;
    }

private:
    int number_;
    QString description_;
    bool fileDamaged_ = false;
};

// Field types, numbered as the engine numbers them.
enum class FieldType {
    Boolean = 1, // Yes/No: never Null, stored -1/0
    Byte = 2,
    Integer = 3, // 16-bit
    Long = 4,    // 32-bit; a counter is a Long with autoIncrement
    Currency = 5,
    Single = 6,
    Double = 7,
    Date = 8,
    Binary = 9,      // up to `size` bytes
    Text = 10,       // up to `size` characters (1..255)
    LongBinary = 11, // bytes of any length: OLE objects and pictures of older files
    Memo = 12,       // long text
};

struct FieldDef {
    QString name;
    FieldType type = FieldType::Text;
    int size = 0;               // characters for Text, bytes for Binary
    bool autoIncrement = false; // a counter: ids are never reused
    // Default in the engine's own form: text defaults between double quotes
    // ("宋体"), numbers plain (11), Yes/No as -1 or 0. Empty: no default.
    QString defaultValue;
    bool allowZeroLength = true; // recorded for copying definitions
    bool required = false;
    QMap<QString, QString> properties; // custom text properties such as "Caption"
};

struct TableDef {
    QString name;
    QList<FieldDef> fields;
    QMap<QString, QString> properties; // custom text properties such as "Description"
    QList<QStringList> indexes;        // plain (non-unique) indexes over these fields

    const FieldDef* field(const QString& name) const; // case-insensitive; nullptr when missing
};

// One open database file. Opening creates the lock file beside it (the path
// with its last three characters replaced by "ldb") for as long as a
// connection of this process holds the file; several connections to one file
// may be open at once.
//
// Statements are written in the engine's SQL ("select top 5 ...", "Delete *
// from ...", [bracketed] names, True/False, LIKE with * and ?, #date#
// literals, "text" literals, & for joining texts); they are translated in one
// place (Translate_Jet_Sql). LIKE patterns keep the engine's wildcards: every
// connection matches them with a like() of its own, so that a pattern passed
// as a parameter works as well. Values always go in as parameters ("?"), and
// where a "?" is written to or compared with a column, the value is first put
// in that column's form. Text comparisons ignore letter case.
// Which file a path named, and how it stood: device and inode, size and the
// times of its last change; valid when the file existed.
struct FileIdentity {
    bool valid = false;
    quint64 dev = 0;
    quint64 ino = 0;
    qint64 size = 0;
    qint64 modified = 0; // ns
    qint64 changed = 0;  // ns, of the inode: no tool can set it back
    bool sameFile(const FileIdentity& o) const { return valid && o.valid && dev == o.dev && ino == o.ino; }
    bool sameState(const FileIdentity& o) const {
        return sameFile(o) && size == o.size && modified == o.modified && changed == o.changed;
    }
};

class Database {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens an existing file; DbError 3024 when it does not exist, 3049 when it
    // is not a database.
    static std::unique_ptr<Database> open(const QString& path, bool readOnly = false);
    // Creates a new, empty database; DbError 3204 when the file exists.
    static std::unique_ptr<Database> create(const QString& path);

    void close();
    bool isOpen() const { return db_ != nullptr; }
    QString path() const { return path_; }
    bool readOnly() const { return readOnly_; }

    // Runs one statement; gives the number of rows it changed.
    int execute(const QString& jetSql, const QList<Variant>& params = {});
    // The counter value of the row that the last insert on this connection
    // added (of the table it named, not of rows a trigger added); 0 before
    // any.
    qint64 lastInsertedId() const;
    // First column of the first row, Null when there is none.
    Variant scalar(const QString& jetSql, const QList<Variant>& params = {});
    // A table name (the whole table, in its stored order) or a select statement.
    std::unique_ptr<Recordset> openRecordset(const QString& source, const QList<Variant>& params = {});
    // The same rows, read only (Edit, AddNew and Delete fail with 3027): a
    // look-up that only reads skips what a set needs to write its rows back.
    std::unique_ptr<Recordset> openSnapshot(const QString& source, const QList<Variant>& params = {});

    void beginTrans();
    void commitTrans();
    void rollback();
    bool inTransaction() const { return transactionDepth_ > 0; }
    // Takes the file's write lock and lets it go at once, writing nothing:
    // DbError 3260 when another connection keeps it longer than the busy
    // timeout. Tells, before work whose end is a write, whether the write
    // can be made now. Nothing to do inside a transaction, which holds the
    // lock already, or on a read-only connection.
    void checkWritable();
    // A savepoint within the open transaction (see Savepoint): marks where
    // a part begins, keeps it, or undoes it alone, the transaction going on.
    void savepoint();
    void releaseSavepoint();
    void rollbackToSavepoint();

    // Table definitions. tableNames() lists every table, the engine's own
    // "MSys" tables included, ordered by name without regard to case.
    QStringList tableNames() const;
    bool hasTable(const QString& name) const;
    TableDef tableDef(const QString& name) const; // DbError 3078 when missing
    void createTable(const TableDef& def);
    void addField(const QString& table, const FieldDef& field);
    void renameField(const QString& table, const QString& oldName, const QString& newName);
    void dropField(const QString& table, const QString& name);
    void dropTable(const QString& name);
    // Custom text properties of tables and fields (field "" means the table).
    void setProperty(const QString& table, const QString& field, const QString& name, const QString& value);
    QString property(const QString& table, const QString& field, const QString& name) const;

    sqlite3* handle() const { return db_; }

    // The name of the table that keeps the custom properties.
    static QString propertiesTable();

private:
    friend class Recordset;
    Database() = default;
    void openHandle(const QString& path, int flags);
    void requireOpen() const; // DbError 3420 once closed
    // Takes the file back from a write-ahead log to a rollback journal when
    // this connection reads it through one and nobody else holds it; tries
    // again at the next write, open or close otherwise. Never waits, never
    // fails the caller's work.
    void leaveLog() noexcept;
    // Lets go of the file for a moment (the handle closed, this object kept
    // with everything that refers to it), and takes it again.
    void letGoOfHandle();
    void takeHandleAgain();
    void writeProperty(const QString& table, const QString& field, const QString& name, const QString& value);

    sqlite3* db_ = nullptr;
    // The handle's prepared statements and what it has learnt of the SQL
    // and schema; goes before the handle is closed.
    std::unique_ptr<dbi::Connection> connection_;
    QString path_;
    // The file the path named when it was opened.
    FileIdentity identity_;
    bool readOnly_ = false;
    int transactionDepth_ = 0;
    std::unique_ptr<LockHandle> lock_;
    // Shared with the recordsets of this database; cleared when it goes.
    std::shared_ptr<DatabaseLink> link_;
};

// A transaction on a connection for the lifetime of the object: begun when it
// is made, rolled back when it goes without commit(). What a rollback undoes
// is the whole transaction of the connection, an enclosing one included.
class Transaction {
public:
    explicit Transaction(Database& db) : db_(db) { db_.beginTrans(); }
    ~Transaction() {
        if (done_) return;
        try {
            db_.rollback();
        } catch (const DbError&) {
            // A connection closed meanwhile has nothing left to undo.
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit() {
        db_.commitTrans();
        done_ = true;
    }

private:
    Database& db_;
    bool done_ = false;
};

// A part of a connection's work that is undone alone when the object goes
// without commit(): within an open transaction a savepoint, which leaves what
// came before it in the transaction as it was; outside one a transaction of
// its own. Many parts can so share one commit (one wait for the disk) while a
// failing part leaves nothing of itself behind.
class Savepoint {
public:
    explicit Savepoint(Database& db) : db_(db), own_(!db.inTransaction()) {
        if (own_)
            db_.beginTrans();
        else
            db_.savepoint();
    }
    ~Savepoint() {
        if (done_) return;
        try {
            if (own_)
                db_.rollback();
            else
                db_.rollbackToSavepoint();
        } catch (const DbError&) {
            // A connection closed meanwhile, or a transaction the engine has
            // already undone, has nothing left to undo.
        }
    }
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    void commit() {
        if (own_)
            db_.commitTrans();
        else
            db_.releaseSavepoint();
        done_ = true;
    }

private:
    Database& db_;
    bool own_;
    bool done_ = false;
};

// "SELECT TOP 5 * FROM [a b] WHERE x LIKE 'ab*' AND y=True" and the like,
// turned into SQLite's dialect.
QString Translate_Jet_Sql(const QString& jetSql);

// Whether a table is one of the database engine's own ("MSysObjects", this
// layer's "MSysProperties", an ODBC source's "MSysACEs"): its name begins
// with "MSys" in any letter case. Lists of tables offered to the user and
// copies of a file's tables leave these out.
bool Is_Engine_Table(const QString& name);

// How long a statement waits for another connection's write to end before it
// fails as busy (kDefaultBusyTimeoutMs unless set); applies to connections
// opened from now on. Gives the previous value.
//
// The program has one thread: a connection of its own that holds the file
// cannot go on while another one waits, so waiting only helps against
// another program, whose writes take milliseconds. A file another program
// keeps is to be told to the user within a few seconds, once per action;
// every wait of an action adds this much.
inline constexpr int kDefaultBusyTimeoutMs = 2000;
int Set_Busy_Timeout(int milliseconds);
// The wait set now, for connections of the layer's own making (maintenance's).
int Busy_Timeout();

// Whether an error says that another connection holds the file (busy or
// locked, DbError 3260): the file is in use, nothing is wrong with it, and
// the same action succeeds once it is let go.
bool Is_File_Busy_Error(const DbError& error);
// Whether an error says that SQLite refused to read a database file because
// it is damaged (3049: its pages corrupt, or its header no database's though
// the file begins as a database does): the repair mends it (as far as its
// pages can still be read), never an upgrade or a second try. A file that is
// no database at all (a text, an empty file) is not a damaged one.
bool Is_File_Damaged_Error(const DbError& error);
// The error of a damaged database file at path (3049, marked so).
DbError Damaged_Database_Error(const QString& path);

// Whether an error says that a table or a field a statement names is
// missing: the file has an older structure, which an upgrade mends.
bool Is_Missing_Structure_Error(const DbError& error);

// The lock file of a database path: its last three characters replaced by "ldb".
QString Lock_File_Path(const QString& dbPath);
// True while some running process holds the database open; a lock file whose
// owners no longer run counts as absent.
bool Is_Database_Locked(const QString& dbPath);

} // namespace jh
