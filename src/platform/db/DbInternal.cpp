/*
 * Turns SQLite's results into DbError values numbered as the engine numbers them, and wraps
 * prepared statements, value conversion, column definitions and write transactions for the rest of
 * the layer. A Statement borrows a prepared statement from its Connection's kept list (lend, keep,
 * giveBack, trimmed to kKeptStatements). Bind_Params puts each value in the form of the field it
 * targets before it is bound. Connection caches translations, statement shapes, stored table names
 * and field lists, and an epoch marks them stale whenever SQLite's schema_version cookie moves or
 * schemaChanged runs. The commit and rollback hooks count ended transactions, so schemaEpoch can
 * skip the cookie check inside a write transaction it has already checked.
 */
#include "platform/db/DbInternal.h"

#include "platform/db/JetSql.h"
#include "platform/db/pages/Survey.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <cstring>
#include <limits>

namespace jh::dbi {

namespace {

// The message text for each engine error number. Texts that hold %1 are filled in by Error with
// the table, file or field named. Any other number, 3000 included, gets the generic engine-error
// text.
QString errorText(int number) {
    switch (number) {
    case 3001:
        return QStringLiteral("参数无效。");
    case 3010:
        return QStringLiteral("表 '%1' 已存在。");
    case 3020:
        return QStringLiteral("没有 AddNew 或 Edit 的更新或 CancelUpdate。");
    case 3021:
        return QStringLiteral("无当前记录。");
    case 3022:
        return QStringLiteral("由于将在索引、主关键字或关系中创建重复的值，因此对表所请求的更改没有成功。");
    case 3024:
        return QStringLiteral("找不到文件 '%1'。");
    case 3027:
        return QStringLiteral("不能更新。数据库或对象为只读。");
    case 3034:
        return QStringLiteral("试图在没有开始事务的情况下提交或回滚事务。");
    case 3043:
        return QStringLiteral("磁盘或网络错误。");
    case 3049:
        return QStringLiteral(
            "无法打开数据库 '%1'。它可能不是您的应用程序可以识别的数据库，或者文件可能已损坏。");
    case 3051:
        return QStringLiteral("不能打开文件 '%1'。");
    case 3061:
        return QStringLiteral("参数不足，期待是 %1。");
    case 3075:
        return QStringLiteral("查询表达式中的语法错误。");
    case 3078:
        return QStringLiteral("找不到输入表或查询 '%1'。");
    case 3085:
        return QStringLiteral("表达式中 '%1' 函数未定义。");
    case 3142:
        return QStringLiteral("在 SQL 语句结束之后找到字符。");
    case 3159:
        return QStringLiteral("不是有效的书签。");
    case 3163:
        return QStringLiteral("字段太小，不能接受所要添加的数据的数量。试着插入或粘贴较少的数据。");
    case 3164:
        return QStringLiteral("不能更新字段。");
    case 3167:
        return QStringLiteral("记录已删除。");
    case 3191:
        return QStringLiteral("不能多次定义字段 '%1'。");
    case 3204:
        return QStringLiteral("数据库已存在。");
    case 3260:
        return QStringLiteral("目前无法更新；已被另一个用户锁定。");
    case 3265:
        return QStringLiteral("在此集合中找不到项目。");
    case 3280:
        return QStringLiteral("不能删除作为索引一部分的字段或系统关系所需的字段。");
    case 3314:
        return QStringLiteral("字段 '%1' 不能包含 Null 值，因为该字段的 Required 属性被设置为 True。"
                              "请在该字段中输入一个值。");
    case 3349:
        return QStringLiteral("数值字段溢出。");
    case 3420:
        return QStringLiteral("对象无效或不再被设置。");
    case 3421:
        return QStringLiteral("数据类型转换错误。");
    default:
        return QStringLiteral("数据库引擎错误。");
    }
}

// Adds SQLite's own message in parentheses after a number's fixed text, so nothing of the cause is
// lost; an empty detail leaves the text as it is. For example, ("text", "near x") gives "text
// (near x)".
QString withDetail(const QString& text, const QString& detail) {
    return detail.isEmpty() ? text : text + QStringLiteral(" (") + detail + u')';
}

// "no such table: main.Item" → "Item".
QString namedObject(const QString& message, const QString& prefix) {
    // The prefix is cut and the spaces trimmed before the schema is dropped, so "no such table:
    // main.Item" also gives "Item". Only the "main." schema is stripped; any other schema name
    // stays in the result.
    QString name = message.mid(prefix.size()).trimmed();
    if (name.startsWith(QLatin1String("main."))) name = name.mid(5);
    return name;
}

// The bounds for Convert_For_Field's range check. Byte is 0..255 and Integer is 16-bit; every
// other type, Long included, falls to the 32-bit bounds.
double integerLimit(FieldType type, bool upper) {
    switch (type) {
    case FieldType::Byte:
        return upper ? 255 : 0;
    case FieldType::Integer:
        return upper ? 32767 : -32768;
    default:
        return upper ? 2147483647.0 : -2147483648.0;
    }
}

bool isIntegerType(FieldType t) {
    return t == FieldType::Byte || t == FieldType::Integer || t == FieldType::Long;
}

bool isNumberType(FieldType t) {
    return isIntegerType(t) || t == FieldType::Currency || t == FieldType::Single || t == FieldType::Double;
}

// The text pointer is fetched before the byte count, so the count is the length of the UTF-8 form.
// A NULL column gives an empty QString.
QString textOf(sqlite3_stmt* st, int column) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    return QString::fromUtf8(p, sqlite3_column_bytes(st, column));
}

bool quotedBy(const QString& s, QChar q) {
    return s.size() >= 2 && s.front() == q && s.back() == q;
}

// Only valid once quotedBy has held. It drops the first and last characters and turns each doubled
// quote inside into a single one, so 'it''s' gives it's.
QString unquote(const QString& s) {
    const QChar q = s.front();
    return s.mid(1, s.size() - 2).replace(QString(2, q), QString(q));
}

// Date_To_Storage_Text, of which the last is kept: the rows written one after
// the other mostly carry the same time stamp, and the text takes a calendar.
QString storageText(double serial) {
    // Starts as NaN, which equals nothing, so the first call always converts. After that, only a
    // serial that differs from the last one pays for the conversion. Being thread_local, each
    // thread keeps a cache of its own.
    thread_local double lastSerial = std::numeric_limits<double>::quiet_NaN();
    thread_local QString lastText;
    if (serial != lastSerial) {
        lastText = Date_To_Storage_Text(serial);
        lastSerial = serial;
    }
    return lastText;
}

} // namespace

// Fills %1 only when the text has one. An argument given for a text without %1 is dropped, and a
// text with %1 but no argument gets an empty name.
DbError Error(int number, const QString& arg) {
    QString text = errorText(number);
    if (text.contains(QLatin1String("%1"))) text = text.arg(arg);
    return DbError(number, text);
}

// The error number is always 3049. It is marked damaged only when the file begins with SQLite's
// 16-byte header string (the terminating NUL included), or when the page survey still finds a page
// size. A file that cannot be opened, or a text or an empty file, gives an unmarked 3049.
DbError Refused_File_Error(const QString& path) {
    DbError error = Error(3049, path);
    // SQLite's mark at its start, or pages of a database's b-trees where
    // the header that would carry it is lost.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return error;
    if (file.read(16) == QByteArray("SQLite format 3", 16) || pages::Find_Geometry(file).pageSize > 0)
        error.markFileDamaged();
    return error;
}

// Maps a failure to a DbError and always throws. With a handle, it uses the extended code and the
// handle's message; without one, it uses rc and SQLite's generic text for it. The primary code
// chooses the kind first. What that leaves open is told apart by the English wording of SQLite's
// message.
void Throw_Sqlite(sqlite3* db, int rc) {
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    const QString message =
        db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    const QString file = db ? QString::fromUtf8(sqlite3_db_filename(db, "main")) : QString();
    // Masking with 0xff gives the primary result code, so an extended code such as
    // SQLITE_BUSY_SNAPSHOT still counts as busy.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw Error(3260);
    case SQLITE_READONLY:
        throw Error(3027);
    case SQLITE_CONSTRAINT:
        // Here the full extended code is compared, to tell the kinds of constraint apart.
        switch (code) {
        case SQLITE_CONSTRAINT_CHECK:
            // The only checks the layer declares are the sizes of text fields.
            throw Error(3163);
        case SQLITE_CONSTRAINT_NOTNULL:
            throw Error(3314, namedObject(message, QStringLiteral("NOT NULL constraint failed:")));
        case SQLITE_CONSTRAINT_PRIMARYKEY:
        case SQLITE_CONSTRAINT_UNIQUE:
            throw Error(3022);
        default:
            // Any other constraint failure, such as a foreign key or a trigger's RAISE, keeps
            // SQLite's message as the detail under 3022.
            throw DbError(3022, withDetail(errorText(3022), message));
        }
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        // Both not-a-database and corrupt pages go to Refused_File_Error, which decides from the
        // file's first bytes whether to mark the error damaged.
        throw Refused_File_Error(file);
    case SQLITE_CANTOPEN:
        throw Error(3051, file);
    case SQLITE_IOERR:
    case SQLITE_FULL:
        throw DbError(3043, withDetail(errorText(3043), message));
    default:
        break;
    }
    // Reached for codes the switch leaves open, chiefly SQLITE_ERROR, whose kind shows only in the
    // message.
    if (message.startsWith(QLatin1String("no such table:")))
        throw Error(3078, namedObject(message, QStringLiteral("no such table:")));
    // A name the engine does not know is taken for a parameter, as in the
    // engine the templates were designed against: a field that is not there.
    if (message.startsWith(QLatin1String("no such column:")) ||
        (message.startsWith(QLatin1String("table ")) && message.contains(QLatin1String(" has no column named "))))
        throw DbError(3061, withDetail(errorText(3061).arg(1), message));
    if (message.startsWith(QLatin1String("no such function:")))
        throw DbError(
            3085, withDetail(errorText(3085).arg(namedObject(message, QStringLiteral("no such function:"))),
                             message));
    if (message.contains(QLatin1String("syntax error")) ||
        message.contains(QLatin1String("incomplete input")) ||
        message.contains(QLatin1String("unrecognized token")))
        throw DbError(3075, withDetail(errorText(3075), message));
    // Anything not recognised becomes 3000, with the generic text and SQLite's message.
    throw DbError(3000, withDetail(errorText(3000), message));
}

// Each embedded double quote is doubled, so a"b becomes "a""b", which SQLite reads back as the one
// name.
QString Quote_Id(const QString& name) {
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// Each embedded single quote is doubled, so it's becomes 'it''s'.
QString Quote_Text(const QString& text) {
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// Counts code points, not UTF-16 units: the low half of a surrogate pair is skipped, so the pair
// counts once. The length() in the CHECK that Column_Sql writes also counts characters, so both
// limits agree.
qsizetype Char_Count(const QString& text) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!text[i].isLowSurrogate()) ++n;
    return n;
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Connection& connection, const QString& sql)
    : db_(connection.db_), connection_(&connection), sql_(sql) {
    // A kept statement for this exact SQL text is reused when it is free. busy reports that a kept
    // one exists but another Statement has it.
    bool busy = false;
    kept_ = connection.lend(sql, busy);
    if (kept_) {
        st_ = (*kept_)->st;
        return;
    }
    // In use already (a statement of the layer's own inside a caller's
    // loop, say): this one is prepared for the moment only.
    prepare(sql, !busy);
    if (!busy && st_) kept_ = connection.keep(sql, st_);
}

// Prepares only the first statement of the text. Anything after it other than semicolons and
// spaces fails with 3142 and frees what was prepared, so a text holding two statements never runs
// half. An empty text gives SQLITE_OK with a null st_, which the other methods treat as a
// statement without parameters or rows.
void Statement::prepare(const QString& sql, bool persistent) {
    const QByteArray utf8 = sql.toUtf8();
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db_, utf8.constData(), int(utf8.size()),
                                      persistent ? SQLITE_PREPARE_PERSISTENT : 0, &st_, &tail);
    if (rc != SQLITE_OK) Throw_Sqlite(db_, rc);
    if (tail) {
        const QString rest = QString::fromUtf8(tail).trimmed();
        for (QChar c : rest) {
            if (c != u';' && !c.isSpace()) {
                sqlite3_finalize(st_);
                st_ = nullptr;
                throw DbError(3142, withDetail(errorText(3142), rest));
            }
        }
    }
}

Statement::~Statement() {
    if (!st_) return;
    // Reset at once either way: a statement stopped before its last row
    // would keep the file's read lock.
    sqlite3_reset(st_);
    if (kept_) {
        // The bindings are cleared so the next borrower does not inherit this caller's values.
        // giveBack then keeps the statement, or finalizes it if a failed step cleared keep_ or
        // schemaChanged marked it dropped. texts_ is a member, so it is destroyed only after this
        // reset and clear.
        sqlite3_clear_bindings(st_);
        connection_->giveBack(*kept_, keep_);
    } else {
        sqlite3_finalize(st_);
    }
}

// A kept statement caches its shape in its entry. A statement made for the moment asks the
// connection's shape cache each time.
std::shared_ptr<const jetsql::StatementShape> Statement::shape() {
    if (!kept_) return connection_->shape(sql_);
    Connection::Kept& kept = **kept_;
    if (!kept.shape) kept.shape = connection_->shape(sql_);
    return kept.shape;
}

// Matches each "?" with the field it is written to or compared with, as the statement's shape
// found it, and keeps the result until the connection's schema epoch moves. A target stays
// {nullptr, false} when the statement names no table, the parameter has no column, or no field of
// that name exists (compared without regard to case). The field pointers point into the shared
// list held in found.fields, which keeps them alive.
const Connection::ParamFields& Statement::paramFields() {
    Connection::ParamFields& found = kept_ ? (*kept_)->params : ownParams_;
    const quint64 epoch = connection_->schemaEpoch();
    if (found.epoch == epoch) return found;
    // Cleared first, so a look-up that stops early leaves nothing from an older epoch.
    found = {};
    const int count = paramCount();
    found.targets.assign(size_t(count), {nullptr, false});
    const std::shared_ptr<const jetsql::StatementShape> sh = shape();
    if (!sh->table.isEmpty()) {
        // Only parameters that both SQLite and the shape count are matched; any beyond that stay
        // unmatched.
        for (int i = 0; i < count && i < sh->params.size(); ++i) {
            const jetsql::ParamTarget& target = sh->params[i];
            if (target.column.isEmpty()) continue;
            if (!found.fields) {
                try {
                    found.fields = connection_->fields(sh->table);
                } catch (const DbError&) {
                    // Not readable now: SQLite will say what is wrong at
                    // step. Nothing is kept, so the next run looks again.
                    found.targets.assign(size_t(count), {nullptr, false});
                    return found;
                }
                if (!found.fields) break; // no such table: SQLite says so at step
            }
            for (const FieldDef& f : *found.fields) {
                if (f.name.compare(target.column, Qt::CaseInsensitive) != 0) continue;
                found.targets[size_t(i)] = {&f, target.write};
                break;
            }
        }
    }
    found.epoch = epoch;
    return found;
}

int Statement::paramCount() const {
    return st_ ? sqlite3_bind_parameter_count(st_) : 0;
}

// Binds a Variant to the 1-based parameter index according to the Variant's own type. Boolean and
// Long go in as 64-bit integers, Double as a double, and Date and Text as UTF-8 text.
void Statement::bind(int index, const Variant& v) {
    if (!st_) return;
    int rc = SQLITE_OK;
    switch (v.type()) {
    case VarType::Null:
        rc = sqlite3_bind_null(st_, index);
        break;
    case VarType::Boolean:
    case VarType::Long:
        rc = sqlite3_bind_int64(st_, index, v.toLong());
        break;
    case VarType::Double:
        rc = sqlite3_bind_double(st_, index, v.toDouble());
        break;
    case VarType::Date:
    case VarType::Text: {
        // Dates are stored as sortable text.
        QByteArray utf8 = (v.isDate() ? storageText(v.dateSerial()) : v.toText()).toUtf8();
        // No text the program writes holds a NUL (one from a text file is
        // nothing the user can see or print): the repair takes a NUL in a
        // text for bytes of a damaged page.
        if (std::memchr(utf8.constData(), 0, size_t(utf8.size()))) utf8.replace(QByteArray(1, '\0'), QByteArray());
        // A null pointer would bind Null: the empty text must stay a text.
        if (utf8.isEmpty()) {
            rc = sqlite3_bind_text(st_, index, "", 0, SQLITE_STATIC);
            break;
        }
        // Kept here until the statement is reset, so SQLite need not copy it.
        if (index < 1 || index > sqlite3_bind_parameter_count(st_)) { // refused by SQLite
            rc = sqlite3_bind_text(st_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            break;
        }
        // One buffer per parameter, sized on first use. Binding the same parameter again replaces
        // both the buffer and SQLite's binding. The buffer lives until the statement is reset and
        // cleared.
        if (texts_.empty()) texts_.resize(size_t(sqlite3_bind_parameter_count(st_)));
        QByteArray& kept = texts_[size_t(index) - 1];
        kept = std::move(utf8);
        rc = sqlite3_bind_text(st_, index, kept.constData(), int(kept.size()), SQLITE_STATIC);
        break;
    }
    }
    if (rc != SQLITE_OK) Throw_Sqlite(db_, rc);
}

// Returns true for a row, and false when the statement is done or is null. Any other result
// throws.
bool Statement::step() {
    if (!st_) return false;
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // A refused value leaves the statement as good as new; after any other
    // error (a table gone, a schema SQLite could not catch up with) it is
    // prepared afresh next time.
    if ((rc & 0xff) != SQLITE_CONSTRAINT) keep_ = false;
    // A schema error drops every kept statement and cached definition of the connection, not only
    // this statement.
    if ((rc & 0xff) == SQLITE_SCHEMA && connection_) connection_->schemaChanged();
    Throw_Sqlite(db_, rc);
}

int Statement::columnCount() const {
    return st_ ? sqlite3_column_count(st_) : 0;
}

// Needs a prepared statement and an index in range; unlike columnCount, it does not check st_.
QString Statement::columnName(int index) const {
    return QString::fromUtf8(sqlite3_column_name(st_, index));
}

void Bind_Params(Statement& st, const QList<Variant>& params) {
    const int count = st.paramCount();
    // Fewer values than "?" marks fail with 3061, naming how many are missing (3 marks and 1 value
    // give 2). Extra values are ignored.
    if (params.size() < count) throw DbError(3061, errorText(3061).arg(count - params.size()));
    if (count == 0) return;
    const Connection::ParamFields& found = st.paramFields();
    // A value written to a column is converted strictly, so it fails here with 3163, 3349 or 3421
    // rather than in SQLite. A value compared with a column is converted when it can be, and bound
    // as given otherwise. An unmatched parameter is always bound as given.
    for (int i = 0; i < count; ++i) {
        const auto& [field, write] = found.targets[size_t(i)];
        if (!field) {
            st.bind(i + 1, params[i]);
        } else if (write) {
            st.bind(i + 1, Value_For_Field(*field, params[i]));
        } else if (const auto c = Convert_For_Field(*field, params[i], false)) {
            st.bind(i + 1, *c);
        } else {
            st.bind(i + 1, params[i]);
        }
    }
}

// Unlike Statement, this runs every statement in the text. SQLite's own error string is freed, and
// Throw_Sqlite reads the message from the handle instead.
void Exec(sqlite3* db, const QString& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    sqlite3_free(error);
    if (rc != SQLITE_OK) Throw_Sqlite(db, rc);
}

namespace {

// The journal mode a pragma gives, in lower case; "" when it fails.
QByteArray journalMode(sqlite3* db, const char* sql) {
    // The statement is finalized whether prepare or step worked; finalizing the null left by a
    // failed prepare does nothing.
    sqlite3_stmt* st = nullptr;
    QByteArray mode;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        mode = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))).toLower();
    sqlite3_finalize(st);
    return mode;
}

} // namespace

bool In_Log_Mode(sqlite3* db) {
    // Asks the connection only: nothing is read from the file.
    return journalMode(db, "PRAGMA main.journal_mode") == "wal";
}

bool Leave_Log_Mode(sqlite3* db) {
    // SQLite takes the file's exclusive lock without waiting, checkpoints
    // the whole log under it, removes the log and its index, and writes the
    // rollback journal's mark into the header; any other connection still
    // in the log keeps the lock from it, and the pragma fails as busy.
    return journalMode(db, "PRAGMA main.journal_mode = DELETE") == "delete";
}

// ---------------------------------------------------------------- values

ValueKind Kind_Of_Decl_Type(const char* declType) {
    // The tests run in this order and the first match wins. So DATETIME and TIMESTAMP read as
    // dates, BOOLEAN as Boolean, BIGINT as integer and VARCHAR as text. A null or empty type gives
    // Auto.
    if (!declType || !*declType) return ValueKind::Auto;
    const QString t = QString::fromUtf8(declType).toUpper();
    if (t.contains(QLatin1String("BOOL"))) return ValueKind::Boolean;
    if (t.contains(QLatin1String("DATE")) || t.contains(QLatin1String("TIME"))) return ValueKind::Date;
    if (t.contains(QLatin1String("INT"))) return ValueKind::Integer;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("TEXT")) ||
        t.contains(QLatin1String("CLOB")))
        return ValueKind::Text;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) ||
        t.contains(QLatin1String("DOUB")) || t.contains(QLatin1String("CURRENCY")) ||
        t.contains(QLatin1String("NUMERIC")) || t.contains(QLatin1String("DECIMAL")))
        return ValueKind::Real;
    return ValueKind::Auto;
}

// Binary and LongBinary get Auto: no conversion is chosen for them here.
ValueKind Kind_Of_Field(FieldType type) {
    switch (type) {
    case FieldType::Boolean:
        return ValueKind::Boolean;
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
        return ValueKind::Integer;
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double:
        return ValueKind::Real;
    case FieldType::Date:
        return ValueKind::Date;
    case FieldType::Text:
    case FieldType::Memo:
        return ValueKind::Text;
    case FieldType::Binary:
    case FieldType::LongBinary:
        return ValueKind::Auto;
    }
    return ValueKind::Auto;
}

// Reads a stored value into a Variant by the kind its field asks for, not by SQLite's storage
// class alone. Null stays Null, except for Boolean, which is never Null and reads as false.
Variant Read_Column(sqlite3_stmt* st, int column, ValueKind kind) {
    const int type = sqlite3_column_type(st, column);
    if (type == SQLITE_NULL) return kind == ValueKind::Boolean ? Variant(false) : Variant();
    switch (kind) {
    case ValueKind::Boolean:
        // Text in a Boolean column goes through Variant's own text-to-Boolean rule. A number is
        // true when it is nonzero, so -1 and 1 both read as true.
        if (type == SQLITE_TEXT) return Variant(Variant(textOf(st, column)).toBool());
        return Variant(sqlite3_column_double(st, column) != 0);
    case ValueKind::Date:
        // A date stored as a number is taken as a serial, and one stored as text is parsed. Text
        // that does not parse comes back as text.
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
            return Variant::fromDateSerial(sqlite3_column_double(st, column));
        if (const auto serial = Parse_Date(textOf(st, column))) return Variant::fromDateSerial(*serial);
        return Variant(textOf(st, column)); // not a date: shown as it is stored
    case ValueKind::Integer:
    case ValueKind::Real:
    case ValueKind::Auto:
        if (type == SQLITE_INTEGER)
            return kind == ValueKind::Real ? Variant(double(sqlite3_column_int64(st, column)))
                                           : Variant(qint64(sqlite3_column_int64(st, column)));
        if (type == SQLITE_FLOAT) return Variant(sqlite3_column_double(st, column));
        return Variant(textOf(st, column));
    case ValueKind::Text:
        // A number in a text column comes back as its text: an integer in decimal, a double
        // through Number_To_Text.
        if (type == SQLITE_INTEGER) return Variant(QString::number(sqlite3_column_int64(st, column)));
        if (type == SQLITE_FLOAT) return Variant(Number_To_Text(sqlite3_column_double(st, column)));
        return Variant(textOf(st, column));
    }
    return Variant();
}

// Puts a value in the form its field stores. strict is for writes: a refusal throws 3163 for an
// over-long text, 3349 for a number out of range or not finite, and 3421 for a value that cannot
// be converted. Without strict (comparisons), those cases give nullopt instead, and an over-long
// text passes unchanged.
std::optional<Variant> Convert_For_Field(const FieldDef& f, const Variant& v, bool strict) {
    auto refuse = [strict](int number) -> std::optional<Variant> {
        if (strict) throw Error(number);
        return std::nullopt;
    };
    // Handled before the Null test, so Null becomes false for a Boolean field.
    if (f.type == FieldType::Boolean) return Variant(v.toBool());
    if (v.isNull()) return Variant();
    if (f.type == FieldType::Text || f.type == FieldType::Memo) {
        const QString text = v.toText();
        // Measured in code points. A size of 0 or less sets no limit here.
        if (f.type == FieldType::Text && f.size > 0 && Char_Count(text) > f.size) {
            if (strict) throw Error(3163);
        }
        return Variant(text);
    }
    if (f.type == FieldType::Date) {
        if (v.isDate()) return v;
        // A number in a date field is taken as a date serial.
        if (v.isNumber()) return Variant::fromDateSerial(v.toDouble());
        if (const auto serial = Parse_Date(v.toText())) return Variant::fromDateSerial(*serial);
        return refuse(3421);
    }
    if (isNumberType(f.type)) {
        double x = 0;
        if (v.isNumber() || v.isDate()) {
            x = v.toDouble();
        } else if (Is_Numeric_Text(v.toText())) {
            x = Val_Number(v.toText());
        } else {
            return refuse(3421);
        }
        if (!std::isfinite(x)) return refuse(3349);
        if (isIntegerType(f.type)) {
            // A whole number stays as it is: spares the decimal rounding
            // for the common case.
            const double r = x == std::floor(x) && std::fabs(x) < 1e15 ? x : Round_Half_Even(x);
            // The range is checked after rounding, so for a Byte 255.4 passes as 255 while -1 is
            // refused.
            if (r < integerLimit(f.type, false) || r > integerLimit(f.type, true)) return refuse(3349);
            return Variant(qint64(r));
        }
        // Currency is rounded to four decimal places.
        if (f.type == FieldType::Currency) return Variant(Round_Half_Even(x, 4));
        return Variant(x);
    }
    // Binary fields take the value unchanged.
    return v;
}

Variant Value_For_Field(const FieldDef& field, const Variant& value) {
    // A strict conversion either gives a value or throws, so the dereference never meets nullopt.
    return *Convert_For_Field(field, value, true);
}

// ---------------------------------------------------------------- definitions

QString Default_Sql(const FieldDef& f) {
    // Turns a default in the engine's form into the SQL after DEFAULT. The cases are tried in
    // order: a quoted text (either quote), a Boolean as -1 or 0, a #date# literal, a number, a
    // bare text in a text field, a bare date in a date field. Anything else is taken for an
    // expression and translated. A #...# that does not parse fails with 3075.
    const QString d = f.defaultValue.trimmed();
    if (d.isEmpty()) return QString();
    if (quotedBy(d, u'"') || quotedBy(d, u'\'')) {
        const QString text = unquote(d);
        if (f.type == FieldType::Date)
            if (const auto serial = Parse_Date(text)) return Quote_Text(Date_To_Storage_Text(*serial));
        return Quote_Text(text);
    }
    // Reached only when the default is not quoted, for example -1, True or 0.
    if (f.type == FieldType::Boolean) return Variant(d).toBool() ? QStringLiteral("-1") : QStringLiteral("0");
    if (quotedBy(d, u'#')) {
        const auto serial = jetsql::Parse_Date_Literal(d.mid(1, d.size() - 2));
        if (!serial) throw Error(3075);
        return Quote_Text(Date_To_Storage_Text(*serial));
    }
    // Numbers are written in Number_To_Text's form, so " 11 " becomes 11.
    if (Is_Numeric_Text(d)) return Number_To_Text(Val_Number(d));
    if (f.type == FieldType::Text || f.type == FieldType::Memo) return Quote_Text(d); // unquoted text
    if (f.type == FieldType::Date)
        if (const auto serial = Parse_Date(d)) return Quote_Text(Date_To_Storage_Text(*serial));
    // An expression such as Now(): SQLite takes it in parentheses.
    return u'(' + Translate_Jet_Sql(d) + u')';
}

QString Engine_Default(const QString& sqlDefault, FieldType type) {
    QString s = sqlDefault.trimmed();
    if (s.isEmpty() || s.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) return QString();
    if (quotedBy(s, u'\'')) {
        const QString text = unquote(s);
        if (type == FieldType::Date)
            if (const auto serial = Parse_Date(text)) return u'#' + Date_To_Text(*serial) + u'#';
        return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
    }
    if (type == FieldType::Boolean) {
        if (s.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0) return QStringLiteral("-1");
        if (s.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) return QStringLiteral("0");
    }
    if (s.startsWith(u'(') && s.endsWith(u')')) s = s.mid(1, s.size() - 2).trimmed();
    return s;
}

QString Column_Sql(const FieldDef& f) {
    // A counter becomes INTEGER PRIMARY KEY AUTOINCREMENT, which keeps ids from being reused. For
    // a counter, the type, size, Required and default are all ignored.
    const QString name = Quote_Id(f.name);
    if (f.autoIncrement) return name + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
    QString sql = name + u' ';
    switch (f.type) {
    case FieldType::Text: {
        // Sizes over 255 fail with 3001, and 0 or less means 255. For example, size 20 on Name
        // gives "Name" VARCHAR(20) COLLATE NOCASE CHECK (length("Name") <= 20).
        if (f.size > 255) throw Error(3001);
        const int size = f.size > 0 ? f.size : 255;
        // The check refuses an over-long text whoever writes it, so nothing is
        // ever cut silently.
        sql += QStringLiteral("VARCHAR(%1) COLLATE NOCASE CHECK (length(%2) <= %1)").arg(size).arg(name);
        break;
    }
    case FieldType::Memo:
        // NOCASE on text and memo columns is what makes their comparisons ignore letter case.
        sql += QStringLiteral("LONGTEXT COLLATE NOCASE");
        break;
    case FieldType::Long:
        sql += QStringLiteral("INTEGER");
        break;
    case FieldType::Integer:
        sql += QStringLiteral("SMALLINT");
        break;
    case FieldType::Byte:
        sql += QStringLiteral("TINYINT");
        break;
    case FieldType::Double:
        sql += QStringLiteral("DOUBLE");
        break;
    case FieldType::Single:
        sql += QStringLiteral("FLOAT");
        break;
    case FieldType::Currency:
        sql += QStringLiteral("CURRENCY");
        break;
    case FieldType::Date:
        sql += QStringLiteral("DATETIME");
        break;
    case FieldType::Boolean:
        // A Boolean carries NOT NULL itself and always gets a default (0 unless one is given), so
        // a row added without it reads false.
        sql += QStringLiteral("BOOLEAN NOT NULL");
        break;
    // Bytes go in as they are: SQLite keeps a blob whatever the column says.
    case FieldType::Binary:
        sql += QStringLiteral("VARBINARY(%1)").arg(f.size > 0 ? f.size : 255);
        break;
    case FieldType::LongBinary:
        sql += QStringLiteral("LONGBINARY");
        break;
    }
    // Required is skipped for a Boolean, which already has NOT NULL, so the constraint is not
    // written twice.
    if (f.required && f.type != FieldType::Boolean) sql += QStringLiteral(" NOT NULL");
    QString dflt = Default_Sql(f);
    if (dflt.isEmpty() && f.type == FieldType::Boolean) dflt = QStringLiteral("0");
    if (!dflt.isEmpty()) sql += QStringLiteral(" DEFAULT ") + dflt;
    return sql;
}

QList<FieldDef> Read_Fields(Connection& connection, const QString& table) {
    // Unlike Connection::fields, a missing table fails here with 3078 naming it. The list is
    // copied out of the shared cache.
    const auto fields = connection.fields(table);
    if (!fields) throw Error(3078, table);
    return *fields;
}

namespace {

// The fields of a table as its declared types tell them; nothing when the
// table is missing.
std::optional<QList<FieldDef>> readFields(Connection& connection, const QString& table) {
    // Finds the table without regard to case, then reads its columns under the stored name.
    // AUTOINCREMENT is looked for anywhere in the CREATE text, and only a primary-key column of
    // type Long is marked as a counter.
    Statement master(connection,
                     QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name = ? "
                                    "COLLATE NOCASE"));
    master.bind(1, table);
    if (!master.step()) return std::nullopt;
    const QString stored = textOf(master.get(), 0);
    const bool autoIncrement =
        textOf(master.get(), 1).contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive);

    // Captures the number in, for example, VARCHAR(40) or VARBINARY( 8 ). Without a number, the
    // size is 255.
    static const QRegularExpression sizeRe(QStringLiteral(R"(\(\s*(\d+)\s*\))"));
    QList<FieldDef> fields;
    Statement info(connection,
                   QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?) "
                                  "ORDER BY cid"));
    info.bind(1, stored);
    while (info.step()) {
        FieldDef f;
        f.name = textOf(info.get(), 0);
        // Declared types are compared upper-cased, so varchar(40) reads like VARCHAR(40).
        const QString type = textOf(info.get(), 1).trimmed().toUpper();
        const bool notNull = sqlite3_column_int(info.get(), 2) != 0;
        const bool pk = sqlite3_column_int(info.get(), 4) != 0;
        if (type == QLatin1String("BOOLEAN"))
            f.type = FieldType::Boolean;
        else if (type == QLatin1String("DATETIME") || type == QLatin1String("DATE"))
            f.type = FieldType::Date;
        else if (type == QLatin1String("SMALLINT"))
            f.type = FieldType::Integer;
        else if (type == QLatin1String("TINYINT"))
            f.type = FieldType::Byte;
        else if (type == QLatin1String("DOUBLE") || type == QLatin1String("REAL"))
            f.type = FieldType::Double;
        else if (type == QLatin1String("FLOAT"))
            f.type = FieldType::Single;
        else if (type == QLatin1String("CURRENCY"))
            f.type = FieldType::Currency;
        else if (type == QLatin1String("LONGTEXT"))
            f.type = FieldType::Memo;
        else if (type == QLatin1String("LONGBINARY"))
            f.type = FieldType::LongBinary;
        else if (type.startsWith(QLatin1String("VARCHAR"))) {
            f.type = FieldType::Text;
            const auto m = sizeRe.match(type);
            f.size = m.hasMatch() ? m.captured(1).toInt() : 255;
        } else if (type.startsWith(QLatin1String("VARBINARY"))) {
            f.type = FieldType::Binary;
            const auto m = sizeRe.match(type);
            f.size = m.hasMatch() ? m.captured(1).toInt() : 255;
        } else {
            // A column this layer did not make: by SQLite's affinity rules.
            switch (Kind_Of_Decl_Type(type.toUtf8().constData())) {
            case ValueKind::Integer:
                f.type = FieldType::Long;
                break;
            case ValueKind::Real:
                f.type = FieldType::Double;
                break;
            case ValueKind::Boolean:
                f.type = FieldType::Boolean;
                break;
            case ValueKind::Date:
                f.type = FieldType::Date;
                break;
            default:
                // A column of no recognised kind, BLOB or an empty type included, reads as Memo.
                f.type = FieldType::Memo;
                break;
            }
        }
        f.autoIncrement = pk && autoIncrement && f.type == FieldType::Long;
        // Required is left false for a primary key and for a Boolean, whose NOT NULL comes from
        // their kind, as Column_Sql writes them.
        f.required = notNull && !pk && f.type != FieldType::Boolean;
        if (sqlite3_column_type(info.get(), 3) != SQLITE_NULL)
            f.defaultValue = Engine_Default(textOf(info.get(), 3), f.type);
        fields << f;
    }
    return fields;
}

} // namespace

// ---------------------------------------------------------------- Connection

Connection::Connection(sqlite3* db) : db_(db) {
    // The hooks receive this object's address, so they are removed before the handle is let go
    // (release) or the object is destroyed.
    hook();
}

Connection::~Connection() {
    // A released connection has no handle, and so nothing to unhook or finalize.
    if (!db_) return;
    unhook();
    for (const Kept& k : kept_)
        sqlite3_finalize(k.st);
}

void Connection::hook() {
    sqlite3_commit_hook(db_, &Connection::onCommit, this);
    sqlite3_rollback_hook(db_, &Connection::onRollback, this);
}

void Connection::unhook() {
    sqlite3_commit_hook(db_, nullptr, nullptr);
    sqlite3_rollback_hook(db_, nullptr, nullptr);
}

// Counts the end of a transaction and marks the commit for callEnded. Returning 0 lets the commit
// go ahead; a nonzero value would turn it into a rollback.
int Connection::onCommit(void* self) {
    auto* connection = static_cast<Connection*>(self);
    ++connection->transactionsEnded_;
    connection->committed_ = true;
    return 0; // the commit goes on
}

// Runs when a call into the layer ends. The schema is checked afresh on the next call, and
// afterCommit runs once for the commits seen, outside SQLite's hook.
void Connection::callEnded() {
    checked_ = false;
    if (!committed_ || !afterCommit) return;
    committed_ = false;
    afterCommit();
}

bool Connection::idle() const {
    // Idle only when no call into the layer is under way, no transaction is open, and every
    // prepared statement of the handle is a kept one that nobody has borrowed. For example, one
    // live Statement made for the moment makes the count one more than kept_.size().
    if (!db_ || calls_ > 0 || sqlite3_get_autocommit(db_) == 0) return false;
    size_t statements = 0;
    for (sqlite3_stmt* st = sqlite3_next_stmt(db_, nullptr); st; st = sqlite3_next_stmt(db_, st))
        ++statements;
    // A statement the connection does not keep belongs to a caller still at
    // work (a Statement alive, a raw one on handle()).
    if (statements != kept_.size()) return false;
    for (const Kept& k : kept_)
        if (k.busy) return false;
    return true;
}

sqlite3* Connection::release() {
    // Every kept statement is finalized before the handle is handed over. The caches are forgotten
    // and the epoch moves, since they described what was seen through this handle.
    unhook();
    for (const Kept& k : kept_)
        sqlite3_finalize(k.st);
    kept_.clear();
    keptIndex_.clear();
    schemaChanged();
    sqlite3* db = db_;
    db_ = nullptr;
    return db;
}

void Connection::adopt(sqlite3* db) {
    // Takes a handle after release: the hooks are set again, the kept statements start empty, and
    // the schema counts as unknown.
    db_ = db;
    hook();
    // A set that remembered the schema under the old handle reads it again.
    schemaChanged();
}

void Connection::onRollback(void* self) {
    // Counted like a commit, but not marked committed, so afterCommit does not run for it.
    ++static_cast<Connection*>(self)->transactionsEnded_;
}

std::optional<Connection::KeptIt> Connection::lend(const QString& sql, bool& busy) {
    // The entry found is moved to the front, so kept_ runs from most to least recently used, which
    // trim relies on. An entry in use is not lent twice; the caller then prepares its own
    // statement.
    const auto found = keptIndex_.constFind(sql);
    busy = found != keptIndex_.constEnd() && (*found)->busy;
    if (found == keptIndex_.constEnd() || busy) return std::nullopt;
    const KeptIt it = *found;
    kept_.splice(kept_.begin(), kept_, it);
    it->busy = true;
    return it;
}

Connection::KeptIt Connection::keep(const QString& sql, sqlite3_stmt* st) {
    // The new entry goes in front, marked busy, and then trim may drop unused older ones. List
    // iterators stay valid when other entries are erased, so the KeptIt a Statement holds survives
    // trimming.
    Kept kept;
    kept.sql = sql;
    kept.st = st;
    kept.busy = true;
    kept_.push_front(std::move(kept));
    keptIndex_.insert(sql, kept_.begin());
    trim();
    return kept_.begin();
}

void Connection::giveBack(KeptIt kept, bool reusable) {
    // An entry marked dropped was already removed from the index by schemaChanged, so only its
    // list entry goes. One not reusable after a failed step leaves both. A reusable one stays, and
    // trim runs, since a busy entry may have kept the list over its limit.
    kept->busy = false;
    if (!kept->dropped && reusable) {
        trim();
        return;
    }
    if (!kept->dropped) keptIndex_.remove(kept->sql);
    sqlite3_finalize(kept->st);
    kept_.erase(kept);
}

// Finalizes the least recently used statements beyond the limit; those in
// use wait until they come back.
void Connection::trim() {
    // Walks from the back, the least recently used end, skipping busy entries. It stops when the
    // list fits or the front is reached, so while many entries are busy the list can stay over the
    // limit.
    auto it = kept_.end();
    while (int(kept_.size()) > kKeptStatements && it != kept_.begin()) {
        --it;
        if (it->busy) continue;
        keptIndex_.remove(it->sql);
        sqlite3_finalize(it->st);
        it = kept_.erase(it);
    }
}

QString Connection::translate(const QString& jetSql) {
    // Each Jet text is translated once per connection for as long as translations_ still holds it.
    if (const QString* sql = translations_.find(jetSql)) return *sql;
    const QString sql = Translate_Jet_Sql(jetSql);
    translations_.put(jetSql, sql);
    return sql;
}

std::shared_ptr<const jetsql::StatementShape> Connection::shape(const QString& sqliteSql) {
    if (const auto* shape = shapes_.find(sqliteSql)) return *shape;
    auto shape = std::make_shared<const jetsql::StatementShape>(jetsql::Analyze(sqliteSql));
    shapes_.put(sqliteSql, shape);
    return shape;
}

quint64 Connection::schemaEpoch() {
    if (calls_ > 0 && checked_) return epoch_;
    // A write transaction holds the file's write lock from its start to its
    // end (the commit or rollback hook counts that end): no other connection
    // can change the schema meanwhile, and this one says when it does. Read
    // transactions are not trusted so: the commit hook does not see them end.
    if (checkedInWriteTransaction_ == qint64(transactionsEnded_) &&
        sqlite3_txn_state(db_, "main") == SQLITE_TXN_WRITE)
        return epoch_;
    return checkedSchemaEpoch();
}

quint64 Connection::checkedSchemaEpoch() {
    // schema_version moves whenever any connection changes the schema. A changed cookie drops the
    // caches and moves the epoch. The -1 set by schemaChanged matches no real cookie, so the next
    // check always forgets once more.
    qint64 cookie = 0;
    {
        Statement st(*this, QStringLiteral("PRAGMA schema_version"));
        if (st.step()) cookie = sqlite3_column_int64(st.get(), 0);
    }
    if (cookie != cookie_) {
        forgetSchema();
        cookie_ = cookie;
    }
    // checked_ holds only until callEnded clears it; outside a call it stays false.
    checked_ = calls_ > 0;
    checkedInWriteTransaction_ =
        sqlite3_txn_state(db_, "main") == SQLITE_TXN_WRITE ? qint64(transactionsEnded_) : -1;
    return epoch_;
}

void Connection::forgetSchema() {
    tableNames_.clear();
    tableFields_.clear();
    // Moving the epoch makes every Statement's paramFields look again, kept ones included.
    ++epoch_;
}

void Connection::schemaChanged() {
    forgetSchema();
    cookie_ = -1;
    checked_ = false;
    checkedInWriteTransaction_ = -1;
    // SQLite would prepare them again by itself; dropping them is cheaper
    // than reasoning about which still fit.
    keptIndex_.clear();
    for (auto it = kept_.begin(); it != kept_.end();) {
        if (it->busy) {
            it->dropped = true;
            ++it;
        } else {
            sqlite3_finalize(it->st);
            it = kept_.erase(it);
        }
    }
}

QString Connection::storedTableName(const QString& name) {
    // The name in its stored case, or empty when no table has it. Empty results are cached too,
    // until the epoch moves.
    schemaEpoch();
    if (const QString* stored = tableNames_.find(name)) return *stored;
    Statement st(
        *this,
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"));
    st.bind(1, name);
    const QString stored = st.step() ? textOf(st.get(), 0) : QString();
    tableNames_.put(name, stored);
    return stored;
}

std::shared_ptr<const QList<FieldDef>> Connection::fields(const QString& table) {
    schemaEpoch();
    // A missing table is cached as a null pointer, so within one epoch it is not looked up again.
    // Callers share the list, and paramFields keeps pointers into it.
    if (const auto* fields = tableFields_.find(table)) return *fields;
    std::shared_ptr<const QList<FieldDef>> fields;
    if (auto read = readFields(*this, table))
        fields = std::make_shared<const QList<FieldDef>>(std::move(*read));
    tableFields_.put(table, fields);
    return fields;
}

// ---------------------------------------------------------------- transactions

namespace {

void run(Connection& connection, const QString& sql) {
    // One step is enough for BEGIN, SAVEPOINT, COMMIT and RELEASE, which give no rows; a failure
    // throws from step.
    Statement st(connection, sql);
    st.step();
}

} // namespace

// BEGIN IMMEDIATE takes the write lock at once, so a busy file fails here with 3260 rather than at
// the first write. When a transaction is already open, autocommit is off and a named savepoint is
// used instead.
WriteTransaction::WriteTransaction(Connection& connection)
    : connection_(connection), savepoint_(sqlite3_get_autocommit(connection.handle()) == 0) {
    run(connection_, savepoint_ ? QStringLiteral("SAVEPOINT jh_work") : QStringLiteral("BEGIN IMMEDIATE"));
}

WriteTransaction::~WriteTransaction() {
    if (done_) return;
    sqlite3* db = connection_.handle();
    if (savepoint_) {
        // ROLLBACK TO undoes the savepoint's work but leaves the savepoint open; RELEASE then ends
        // it, and the enclosing transaction goes on. Errors are ignored, since a destructor must
        // not throw.
        sqlite3_exec(db, "ROLLBACK TO jh_work; RELEASE jh_work", nullptr, nullptr, nullptr);
    } else if (sqlite3_get_autocommit(db) == 0) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // What was undone may have been a change of the schema.
    connection_.schemaChanged();
}

void WriteTransaction::commit() {
    // If COMMIT or RELEASE throws, done_ stays false and the destructor undoes the work.
    run(connection_, savepoint_ ? QStringLiteral("RELEASE jh_work") : QStringLiteral("COMMIT"));
    done_ = true;
}

} // namespace jh::dbi
