#include "platform/db/Database.h"

#include "platform/db/DbInternal.h"
#include "platform/db/LockFile.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlFunctions.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <list>
#include <optional>

#include <sys/stat.h>

namespace jh {

using dbi::Error;
using dbi::Exec;
using dbi::Quote_Id;
using dbi::Statement;

namespace {

const QString kPropertiesTable = QStringLiteral("MSysProperties");
// Kept among the custom properties, as the engine keeps it among a field's
// properties; read back into FieldDef::allowZeroLength.
const QString kAllowZeroLength = QStringLiteral("AllowZeroLength");

QString columnText(sqlite3_stmt* st, int column) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    return QString::fromUtf8(p, sqlite3_column_bytes(st, column));
}

const FieldDef* findField(const QList<FieldDef>& fields, const QString& name) {
    for (const FieldDef& f : fields)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0) return &f;
    return nullptr;
}

bool hasPropertiesTable(dbi::Connection& connection) {
    return !connection.storedTableName(kPropertiesTable).isEmpty();
}

void ensurePropertiesTable(dbi::Connection& connection) {
    if (hasPropertiesTable(connection)) return;
    Exec(connection.handle(), QStringLiteral("CREATE TABLE IF NOT EXISTS \"MSysProperties\" ("
                                             "\"TableName\" VARCHAR(255) COLLATE NOCASE NOT NULL, "
                                             "\"FieldName\" VARCHAR(255) COLLATE NOCASE NOT NULL DEFAULT '', "
                                             "\"PropName\" VARCHAR(255) COLLATE NOCASE NOT NULL, "
                                             "\"PropValue\" LONGTEXT, "
                                             "UNIQUE (\"TableName\", \"FieldName\", \"PropName\"))"));
    connection.schemaChanged();
}

// The properties of a field as stored: its custom ones and, when it refuses
// the empty text, AllowZeroLength.
QMap<QString, QString> storedProperties(const FieldDef& f) {
    QMap<QString, QString> props = f.properties;
    if (!f.allowZeroLength && (f.type == FieldType::Text || f.type == FieldType::Memo))
        props.insert(kAllowZeroLength, QStringLiteral("False"));
    return props;
}

// ---------------------------------------------------------------- connection pool

// Which file a path names now: a file replaced under the same name (a new
// template copied over a deleted one) is another file.
FileIdentity identityOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    const auto ns = [](const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return {true, quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

// True when nothing of the connection is in use: no transaction, no
// statement that has started and not been reset.
bool isIdle(sqlite3* handle) {
    if (sqlite3_get_autocommit(handle) == 0) return false;
    for (sqlite3_stmt* st = sqlite3_next_stmt(handle, nullptr); st; st = sqlite3_next_stmt(handle, st))
        if (sqlite3_stmt_busy(st)) return false;
    return true;
}

struct PooledConnection {
    QString path;
    bool readOnly = false;
    FileIdentity identity;
    sqlite3* handle = nullptr;
    std::unique_ptr<dbi::Connection> connection;
    qint64 idleSince = 0; // ms since the epoch
};

// Connections let go of lately, kept for the next open of the same file.
// Opening a template costs far more than reading from it (the schema is
// parsed, the functions registered, the statements prepared again), and the
// program opens its files once per read: the settings, every item look-up
// of the renderer and of the expression language. A kept connection holds
// no lock and no transaction; the file's lock file belongs to the Database
// objects alone, so a file counts as open exactly while one of them is.
class ConnectionPool {
public:
    ConnectionPool() = default;
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;
    ~ConnectionPool() {
        for (PooledConnection& p : kept_)
            closeIt(p);
    }

    std::optional<PooledConnection> take(const QString& path, bool readOnly, const FileIdentity& identity) {
        expire();
        std::optional<PooledConnection> found;
        for (auto it = kept_.begin(); it != kept_.end();) {
            if (it->path != path) {
                ++it;
                continue;
            }
            // A connection is of no more use when the name now leads to
            // another file, or when the file was written since it was let go
            // by someone who may not be SQLite (a copy over it keeps the
            // inode and can keep the change counter by which SQLite knows
            // that its cached pages are stale).
            if (!it->identity.sameState(identity)) {
                closeIt(*it);
                it = kept_.erase(it);
                continue;
            }
            if (!found && it->readOnly == readOnly) {
                found = std::move(*it);
                it = kept_.erase(it);
                continue;
            }
            ++it;
        }
        return found;
    }

    // A connection of the file was closed after writing to it, which changed
    // the file from `from` to `to`. Connections let go while the file stood
    // at `from` have seen what it had then, and SQLite shows them that
    // connection's writes as it shows them any other connection's: they stay
    // of use.
    void carryOver(const QString& path, const FileIdentity& from, const FileIdentity& to) {
        for (PooledConnection& p : kept_)
            if (p.path == path && p.identity.sameState(from)) p.identity = to;
    }

    void give(PooledConnection connection) {
        kept_.push_front(std::move(connection));
        while (kept_.size() > kMaxKept) {
            closeIt(kept_.back());
            kept_.pop_back();
        }
        expire();
    }

private:
    static constexpr size_t kMaxKept = 8;
    // A kept connection holds its file's descriptor: a deleted template's
    // space is given back only when the connection goes.
    static constexpr qint64 kMaxIdleMs = 10000;

    static void closeIt(PooledConnection& p) {
        p.connection.reset();
        sqlite3_close_v2(p.handle);
        p.handle = nullptr;
    }

    void expire() {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (auto it = kept_.begin(); it != kept_.end();) {
            if (now - it->idleSince > kMaxIdleMs) {
                closeIt(*it);
                it = kept_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::list<PooledConnection> kept_; // most recently let go first
};

std::atomic<int>& busyTimeout() {
    static std::atomic<int> ms{kDefaultBusyTimeoutMs};
    return ms;
}

int busyTimeoutMs() {
    return busyTimeout().load();
}

// Each thread keeps its own: a connection serves one thread at a time.
ConnectionPool& connectionPool() {
    thread_local ConnectionPool pool;
    return pool;
}

// The databases of this thread that have their file open: a connection that
// takes its file back from a write-ahead log needs the others of the same
// file to let go of the log for that moment.
std::vector<Database*>& openDatabases() {
    thread_local std::vector<Database*> open;
    return open;
}

void forget(Database* db) {
    auto& open = openDatabases();
    open.erase(std::remove(open.begin(), open.end(), db), open.end());
}

// A handle to the file, set up as every connection of the layer is, with
// nothing read from the file yet; nullptr, and SQLite's code in rc, when it
// cannot be opened.
sqlite3* connect(const QString& path, int flags, int& rc) {
    sqlite3* handle = nullptr;
    rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(handle);
        return nullptr;
    }
    sqlite3_extended_result_codes(handle, 1);
    // A double-quoted name is always a name: without this SQLite reads an
    // unknown "Field" as the text 'Field', and a query against a template of
    // an older structure would quietly give wrong rows instead of failing.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // Other connections (a window's, the settings helpers' one-call ones) may
    // write at the same moment: wait for them instead of failing at once.
    sqlite3_busy_timeout(handle, busyTimeoutMs());
    return handle;
}

// The settings of a connection that go with the file it has read.
void configure(sqlite3* handle) {
    sqlite3_exec(handle, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    // What a user deletes leaves the file: the space of deleted rows and the
    // pages freed are overwritten with zeros, so that a repair reading the
    // file's pages can never bring a deleted document back.
    sqlite3_exec(handle, "PRAGMA secure_delete = ON", nullptr, nullptr, nullptr);
    Register_Sql_Functions(handle);
}

} // namespace

int Set_Busy_Timeout(int milliseconds) {
    return busyTimeout().exchange(milliseconds);
}

int Busy_Timeout() {
    return busyTimeoutMs();
}

bool Is_File_Busy_Error(const DbError& error) {
    return error.number() == 3260;
}

bool Is_File_Damaged_Error(const DbError& error) {
    return error.number() == 3049 && error.fileDamaged();
}

DbError Damaged_Database_Error(const QString& path) {
    return Error(3049, path).markFileDamaged();
}

bool Is_Missing_Structure_Error(const DbError& error) {
    // 3078 no such table; 3265 no such field (of a recordset, or named by
    // a check of our own); 3061 a name the engine took for a parameter, which
    // is how it tells of a field that is not there (a statement that reads,
    // writes or inserts it). The program's own statements always bind every
    // parameter they name.
    return error.number() == 3078 || error.number() == 3265 || error.number() == 3061;
}

DbError::DbError(int number, const QString& description)
    : std::runtime_error(description.toStdString()), number_(number), description_(description) {}

const FieldDef* TableDef::field(const QString& name) const {
    return findField(fields, name);
}

// ---------------------------------------------------------------- opening

Database::~Database() {
    close();
    if (link_) link_->db = nullptr;
}

std::unique_ptr<Database> Database::open(const QString& path, bool readOnly) {
    const QFileInfo info(path);
    if (!info.isFile()) throw Error(3024, path);
    // An empty file would pass as an empty database; it is a broken copy.
    if (info.size() == 0) throw Error(3049, path);
    std::unique_ptr<Database> db(new Database);
    db->readOnly_ = readOnly;
    db->openHandle(path, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    return db;
}

std::unique_ptr<Database> Database::create(const QString& path) {
    if (QFileInfo::exists(path)) throw Error(3204);
    std::unique_ptr<Database> db(new Database);
    db->openHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // SQLite writes nothing until the first change; write the header now so
    // that the new file is a database on disk at once.
    Exec(db->db_, QStringLiteral("PRAGMA user_version = 0"));
    return db;
}

void Database::openHandle(const QString& path, int flags) {
    const bool readOnly = (flags & SQLITE_OPEN_READONLY) != 0;
    const bool creating = (flags & SQLITE_OPEN_CREATE) != 0;
    const FileIdentity identity = creating ? FileIdentity{} : identityOf(path);
    // A connection to the same file that an earlier caller let go: its
    // schema, functions and prepared statements are ready. It sees the file
    // as it is now, like a new one: SQLite checks the file's change counter
    // at every read, and the connection its schema cookie. It was let go in
    // a rollback journal's mode, and the file has not been written since.
    if (!creating) {
        if (std::optional<PooledConnection> pooled = connectionPool().take(path, readOnly, identity)) {
            db_ = pooled->handle;
            sqlite3_busy_timeout(db_, busyTimeoutMs());
            connection_ = std::move(pooled->connection);
            connection_->changesWhenTaken = sqlite3_total_changes64(db_);
            connection_->afterCommit = [this] { leaveLog(); };
            path_ = path;
            identity_ = identity;
            link_ = std::make_shared<DatabaseLink>(DatabaseLink{this});
            lock_ = LockHandle::acquire(path);
            openDatabases().push_back(this);
            return;
        }
    }

    int rc = SQLITE_OK;
    sqlite3* handle = connect(path, flags, rc);
    auto fail = [&](int code) {
        sqlite3_close_v2(handle);
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) throw dbi::Refused_File_Error(path);
        throw Error(3051, path);
    };
    if (!handle) fail(rc);
    // The first read tells whether the file is a database at all.
    if (const int check =
            sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        check != SQLITE_OK) {
        if ((check & 0xff) == SQLITE_BUSY || (check & 0xff) == SQLITE_LOCKED) {
            sqlite3_close_v2(handle);
            throw Error(3260);
        }
        fail(check & 0xff);
    }
    configure(handle);
    db_ = handle;
    connection_ = std::make_unique<dbi::Connection>(handle);
    connection_->changesWhenTaken = sqlite3_total_changes64(handle);
    connection_->afterCommit = [this] { leaveLog(); };
    path_ = path;
    identity_ = creating ? identityOf(path) : identity;
    link_ = std::make_shared<DatabaseLink>(DatabaseLink{this});
    lock_ = LockHandle::acquire(path);
    openDatabases().push_back(this);
    // A rollback journal, never a write-ahead log: template files are copied
    // byte for byte and must be complete on disk without their -wal file. A
    // file another program left in a log's mode goes back now, unless it
    // still holds it.
    leaveLog();
}

void Database::leaveLog() noexcept {
    try {
        if (!db_ || readOnly_ || transactionDepth_ > 0 || !connection_->idle()) return;
        if (!dbi::In_Log_Mode(db_) || dbi::Leave_Log_Mode(db_)) return;
        // Every connection in the log holds the file's shared lock for as
        // long as it is open: those of this thread let go for the moment the
        // file is taken back, each an idle one (a connection at work keeps
        // it, and the next try comes with the next write). Whatever another
        // program holds stays held, and the file with it in the log.
        std::vector<Database*> others;
        for (Database* d : openDatabases()) {
            if (d == this || !d->db_ || !d->identity_.sameFile(identity_) || !dbi::In_Log_Mode(d->db_))
                continue;
            if (d->transactionDepth_ > 0 || !d->connection_->idle()) return;
            others.push_back(d);
        }
        if (others.empty()) return;
        for (Database* d : others)
            d->letGoOfHandle();
        dbi::Leave_Log_Mode(db_);
        for (Database* d : others)
            d->takeHandleAgain();
    } catch (...) {
        // The file stays as it is: the next write tries again.
    }
}

void Database::letGoOfHandle() {
    sqlite3_close_v2(connection_->release());
    db_ = nullptr;
}

void Database::takeHandleAgain() {
    int rc = SQLITE_OK;
    sqlite3* handle = connect(path_, readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, rc);
    if (!handle) {
        // Closed, as if by close(): its owner opens the file again.
        connection_.reset();
        lock_.reset();
        forget(this);
        return;
    }
    configure(handle);
    connection_->adopt(handle);
    db_ = handle;
}

void Database::close() {
    if (!db_) return;
    if (transactionDepth_ > 0 && sqlite3_get_autocommit(db_) == 0)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    transactionDepth_ = 0;
    // The file is not left in a log's mode by the last connection that goes.
    leaveLog();
    forget(this);
    connection_->afterCommit = nullptr;
    // The file as it stands now, after this connection's own writes.
    const FileIdentity now = identityOf(path_);
    // A connection still in a log would keep the file's shared lock while
    // it waits in the pool.
    if (now.sameFile(identity_) && isIdle(db_) && !dbi::In_Log_Mode(db_)) {
        if (sqlite3_total_changes64(db_) != connection_->changesWhenTaken)
            connectionPool().carryOver(path_, identity_, now);
        connectionPool().give(PooledConnection{path_, readOnly_, now, db_, std::move(connection_),
                                               QDateTime::currentMSecsSinceEpoch()});
    } else {
        connection_.reset(); // finalizes its statements
        sqlite3_close_v2(db_);
    }
    db_ = nullptr;
    lock_.reset();
}

void Database::requireOpen() const {
    if (!db_) throw Error(3420);
}

QString Database::propertiesTable() {
    return kPropertiesTable;
}

bool Is_Engine_Table(const QString& name) {
    // ASCII letters only: a name is not made an engine's by a letter that
    // merely folds to one of these (U+017F "ſ" to "s").
    static constexpr char16_t prefix[] = u"msys";
    if (name.size() < 4) return false;
    for (int i = 0; i < 4; ++i) {
        char16_t c = name[i].unicode();
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        if (c != prefix[i]) return false;
    }
    return true;
}

// ---------------------------------------------------------------- statements

int Database::execute(const QString& jetSql, const QList<Variant>& params) {
    requireOpen();
    dbi::Connection::Call call(*connection_);
    const QString sql = connection_->translate(jetSql);
    int changes = 0;
    bool schema = false;
    try {
        Statement st(*connection_, sql);
        dbi::Bind_Params(st, params);
        while (st.step()) {
        }
        changes = st.get() && !sqlite3_stmt_readonly(st.get()) ? sqlite3_changes(db_) : 0;
        schema = st.get() && st.shape()->kind == jetsql::StatementShape::Other;
    } catch (const DbError&) {
        // A failed statement may have been a rollback of a schema change.
        if (connection_->shape(sql)->kind == jetsql::StatementShape::Other) connection_->schemaChanged();
        throw;
    }
    // CREATE, ALTER, DROP, ROLLBACK and the like: what was known of the
    // schema may be wrong now.
    if (schema) connection_->schemaChanged();
    return changes;
}

qint64 Database::lastInsertedId() const {
    requireOpen();
    return sqlite3_last_insert_rowid(db_);
}

Variant Database::scalar(const QString& jetSql, const QList<Variant>& params) {
    requireOpen();
    dbi::Connection::Call call(*connection_);
    const QString sql = connection_->translate(jetSql);
    Statement st(*connection_, sql);
    dbi::Bind_Params(st, params);
    if (!st.step() || st.columnCount() == 0) return Variant();
    return dbi::Read_Column(st.get(), 0, dbi::Kind_Of_Decl_Type(sqlite3_column_decltype(st.get(), 0)));
}

std::unique_ptr<Recordset> Database::openRecordset(const QString& source, const QList<Variant>& params) {
    requireOpen();
    dbi::Connection::Call call(*connection_);
    return Recordset::open(*this, source, params, !readOnly_);
}

std::unique_ptr<Recordset> Database::openSnapshot(const QString& source, const QList<Variant>& params) {
    requireOpen();
    dbi::Connection::Call call(*connection_);
    return Recordset::open(*this, source, params, false);
}

// ---------------------------------------------------------------- transactions

void Database::beginTrans() {
    requireOpen();
    // A file found in a log's mode at the last read goes back to a rollback
    // journal before it is written, when it can.
    if (transactionDepth_ == 0) leaveLog();
    // IMMEDIATE takes the write lock at once (waiting for other writers up to
    // the busy timeout) instead of failing later when a read turns into a write.
    if (transactionDepth_ == 0)
        Exec(db_, readOnly_ ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
    ++transactionDepth_;
}

void Database::commitTrans() {
    requireOpen();
    // The call's end takes the file back from a log the commit went into.
    dbi::Connection::Call call(*connection_);
    if (transactionDepth_ == 0) throw Error(3034);
    if (transactionDepth_ == 1) Exec(db_, QStringLiteral("COMMIT"));
    --transactionDepth_;
}

void Database::checkWritable() {
    requireOpen();
    if (readOnly_ || transactionDepth_ > 0 || sqlite3_get_autocommit(db_) == 0) return;
    Exec(db_, QStringLiteral("BEGIN IMMEDIATE"));
    // Nothing was done in between: what the connection knows of the schema
    // still holds.
    Exec(db_, QStringLiteral("ROLLBACK"));
    // The file as the lock found it: one another program left in a log's
    // mode goes back to a rollback journal before the write comes.
    leaveLog();
}

void Database::rollback() {
    requireOpen();
    if (transactionDepth_ == 0) throw Error(3034);
    transactionDepth_ = 0;
    // The transaction may have changed the schema.
    connection_->schemaChanged();
    if (sqlite3_get_autocommit(db_) == 0) Exec(db_, QStringLiteral("ROLLBACK"));
}

void Database::savepoint() {
    requireOpen();
    if (transactionDepth_ == 0) throw Error(3034);
    // Prepared once and kept: an import marks a part for every document.
    Statement st(*connection_, QStringLiteral("SAVEPOINT jh_part"));
    st.step();
}

void Database::releaseSavepoint() {
    requireOpen();
    if (transactionDepth_ == 0) throw Error(3034);
    Statement st(*connection_, QStringLiteral("RELEASE jh_part"));
    st.step();
}

void Database::rollbackToSavepoint() {
    requireOpen();
    if (transactionDepth_ == 0) throw Error(3034);
    connection_->schemaChanged();
    // ROLLBACK TO leaves the savepoint in place; the release ends it.
    Exec(db_, QStringLiteral("ROLLBACK TO jh_part"));
    Exec(db_, QStringLiteral("RELEASE jh_part"));
}

// ---------------------------------------------------------------- definitions

QStringList Database::tableNames() const {
    requireOpen();
    QStringList names;
    Statement st(*connection_, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                              "substr(name, 1, 7) <> 'sqlite_'"));
    while (st.step())
        names << columnText(st.get(), 0);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

bool Database::hasTable(const QString& name) const {
    requireOpen();
    dbi::Connection::Call call(*connection_);
    return !connection_->storedTableName(name).isEmpty();
}

TableDef Database::tableDef(const QString& name) const {
    requireOpen();
    dbi::Connection::Call call(*connection_);
    TableDef def;
    def.name = connection_->storedTableName(name);
    if (def.name.isEmpty()) throw Error(3078, name);
    def.fields = dbi::Read_Fields(*connection_, def.name);

    if (hasPropertiesTable(*connection_)) {
        Statement st(
            *connection_,
            QStringLiteral("SELECT \"FieldName\", \"PropName\", \"PropValue\" FROM \"MSysProperties\" "
                           "WHERE \"TableName\" = ? ORDER BY rowid"));
        st.bind(1, def.name);
        while (st.step()) {
            const QString field = columnText(st.get(), 0);
            const QString prop = columnText(st.get(), 1);
            const QString value = columnText(st.get(), 2);
            if (field.isEmpty()) {
                def.properties.insert(prop, value);
                continue;
            }
            for (FieldDef& f : def.fields) {
                if (f.name.compare(field, Qt::CaseInsensitive) != 0) continue;
                if (prop.compare(kAllowZeroLength, Qt::CaseInsensitive) == 0)
                    f.allowZeroLength = Variant(value).toBool();
                else
                    f.properties.insert(prop, value);
            }
        }
    }

    // Indexes made by createTable (those SQLite makes for itself have no SQL).
    Statement idx(*connection_,
                  QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? "
                                 "COLLATE NOCASE AND sql IS NOT NULL ORDER BY rowid"));
    idx.bind(1, def.name);
    while (idx.step()) {
        Statement cols(*connection_, QStringLiteral("SELECT name FROM pragma_index_info(?) ORDER BY seqno"));
        cols.bind(1, columnText(idx.get(), 0));
        QStringList columns;
        while (cols.step())
            columns << columnText(cols.get(), 0);
        def.indexes << columns;
    }
    return def;
}

void Database::createTable(const TableDef& def) {
    requireOpen();
    dbi::Connection::Call call(*connection_);
    if (def.name.trimmed().isEmpty() || def.fields.isEmpty()) throw Error(3001);
    if (hasTable(def.name)) throw Error(3010, def.name);
    QStringList columns;
    for (qsizetype i = 0; i < def.fields.size(); ++i) {
        for (qsizetype k = 0; k < i; ++k)
            if (def.fields[k].name.compare(def.fields[i].name, Qt::CaseInsensitive) == 0)
                throw Error(3191, def.fields[i].name);
        columns << dbi::Column_Sql(def.fields[i]);
    }
    dbi::WriteTransaction tx(*connection_);
    Exec(db_,
         QStringLiteral("CREATE TABLE %1 (%2)").arg(Quote_Id(def.name), columns.join(QStringLiteral(", "))));
    for (qsizetype k = 0; k < def.indexes.size(); ++k) {
        QStringList cols;
        for (const QString& c : def.indexes[k])
            cols << Quote_Id(c);
        Exec(db_, QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                      .arg(Quote_Id(QStringLiteral("%1_idx%2").arg(def.name).arg(k + 1)), Quote_Id(def.name),
                           cols.join(QStringLiteral(", "))));
    }
    connection_->schemaChanged();
    for (auto it = def.properties.begin(); it != def.properties.end(); ++it)
        writeProperty(def.name, QString(), it.key(), it.value());
    for (const FieldDef& f : def.fields) {
        const auto props = storedProperties(f);
        for (auto it = props.begin(); it != props.end(); ++it)
            writeProperty(def.name, f.name, it.key(), it.value());
    }
    tx.commit();
}

void Database::addField(const QString& table, const FieldDef& field) {
    requireOpen();
    dbi::Connection::Call call(*connection_);
    const QString stored = connection_->storedTableName(table);
    if (stored.isEmpty()) throw Error(3078, table);
    if (findField(dbi::Read_Fields(*connection_, stored), field.name)) throw Error(3191, field.name);
    // SQLite cannot add a primary key to a table that exists.
    if (field.autoIncrement)
        throw DbError(3001, QStringLiteral("不能向已有的表 '%1' 添加自动编号字段。").arg(stored));
    dbi::WriteTransaction tx(*connection_);
    Exec(db_, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(Quote_Id(stored), dbi::Column_Sql(field)));
    connection_->schemaChanged();
    const auto props = storedProperties(field);
    for (auto it = props.begin(); it != props.end(); ++it)
        writeProperty(stored, field.name, it.key(), it.value());
    tx.commit();
}

void Database::renameField(const QString& table, const QString& oldName, const QString& newName) {
    requireOpen();
    dbi::Connection::Call call(*connection_);
    const QString stored = connection_->storedTableName(table);
    if (stored.isEmpty()) throw Error(3078, table);
    const QList<FieldDef> fields = dbi::Read_Fields(*connection_, stored);
    const FieldDef* f = findField(fields, oldName);
    if (!f) throw Error(3265);
    if (f->name == newName) return;
    if (const FieldDef* other = findField(fields, newName); other && other != f) throw Error(3191, newName);
    const QString old = f->name;
    dbi::WriteTransaction tx(*connection_);
    // SQLite renames the column in its size check and in indexes as well.
    Exec(db_, QStringLiteral("ALTER TABLE %1 RENAME COLUMN %2 TO %3")
                  .arg(Quote_Id(stored), Quote_Id(old), Quote_Id(newName)));
    connection_->schemaChanged();
    if (hasPropertiesTable(*connection_)) {
        Statement st(*connection_,
                     QStringLiteral("UPDATE \"MSysProperties\" SET \"FieldName\" = ? WHERE \"TableName\" = ? "
                                    "AND \"FieldName\" = ?"));
        st.bind(1, newName);
        st.bind(2, stored);
        st.bind(3, old);
        st.step();
    }
    tx.commit();
}

void Database::dropField(const QString& table, const QString& name) {
    requireOpen();
    dbi::Connection::Call call(*connection_);
    const QString stored = connection_->storedTableName(table);
    if (stored.isEmpty()) throw Error(3078, table);
    const TableDef def = tableDef(stored);
    const FieldDef* f = def.field(name);
    if (!f) throw Error(3265);
    // As the engine does: a field that an index or the counter needs stays.
    if (f->autoIncrement) throw Error(3280);
    for (const QStringList& index : def.indexes)
        for (const QString& c : index)
            if (c.compare(f->name, Qt::CaseInsensitive) == 0) throw Error(3280);
    if (def.fields.size() == 1) throw Error(3280);
    const QString field = f->name;
    dbi::WriteTransaction tx(*connection_);
    Exec(db_, QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(Quote_Id(stored), Quote_Id(field)));
    connection_->schemaChanged();
    if (hasPropertiesTable(*connection_)) {
        Statement st(*connection_,
                     QStringLiteral("DELETE FROM \"MSysProperties\" WHERE \"TableName\" = ? AND "
                                    "\"FieldName\" = ?"));
        st.bind(1, stored);
        st.bind(2, field);
        st.step();
    }
    tx.commit();
}

void Database::dropTable(const QString& name) {
    requireOpen();
    dbi::Connection::Call call(*connection_);
    const QString stored = connection_->storedTableName(name);
    if (stored.isEmpty()) throw Error(3078, name);
    dbi::WriteTransaction tx(*connection_);
    Exec(db_, QStringLiteral("DROP TABLE %1").arg(Quote_Id(stored)));
    connection_->schemaChanged();
    if (hasPropertiesTable(*connection_)) {
        Statement st(*connection_, QStringLiteral("DELETE FROM \"MSysProperties\" WHERE \"TableName\" = ?"));
        st.bind(1, stored);
        st.step();
    }
    tx.commit();
}

void Database::setProperty(const QString& table, const QString& field, const QString& name,
                           const QString& value) {
    requireOpen();
    dbi::Connection::Call call(*connection_);
    const QString stored = connection_->storedTableName(table);
    if (stored.isEmpty()) throw Error(3078, table);
    QString storedField;
    if (!field.isEmpty()) {
        const QList<FieldDef> fields = dbi::Read_Fields(*connection_, stored);
        const FieldDef* f = findField(fields, field);
        if (!f) throw Error(3265);
        storedField = f->name;
    }
    dbi::WriteTransaction tx(*connection_);
    writeProperty(stored, storedField, name, value);
    tx.commit();
}

void Database::writeProperty(const QString& table, const QString& field, const QString& name,
                             const QString& value) {
    ensurePropertiesTable(*connection_);
    Statement st(
        *connection_,
        QStringLiteral("INSERT INTO \"MSysProperties\" (\"TableName\", \"FieldName\", \"PropName\", "
                       "\"PropValue\") VALUES (?, ?, ?, ?) ON CONFLICT (\"TableName\", \"FieldName\", "
                       "\"PropName\") DO UPDATE SET \"PropValue\" = excluded.\"PropValue\""));
    st.bind(1, table);
    st.bind(2, field.isNull() ? QStringLiteral("") : field);
    st.bind(3, name);
    st.bind(4, value.isNull() ? QStringLiteral("") : value);
    st.step();
}

QString Database::property(const QString& table, const QString& field, const QString& name) const {
    requireOpen();
    dbi::Connection::Call call(*connection_);
    const QString stored = connection_->storedTableName(table);
    if (stored.isEmpty()) throw Error(3078, table);
    if (!hasPropertiesTable(*connection_)) return QString();
    Statement st(*connection_,
                 QStringLiteral("SELECT \"PropValue\" FROM \"MSysProperties\" WHERE \"TableName\" = ? AND "
                                "\"FieldName\" = ? AND \"PropName\" = ?"));
    st.bind(1, stored);
    st.bind(2, field.isNull() ? QStringLiteral("") : field);
    st.bind(3, name);
    return st.step() ? columnText(st.get(), 0) : QString();
}

} // namespace jh
