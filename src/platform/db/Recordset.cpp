#include "platform/db/Recordset.h"

#include "platform/db/DbInternal.h"
#include "platform/db/JetSql.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace jh {

using dbi::Error;
using dbi::Quote_Id;
using dbi::Statement;

namespace {

const QString kRowidColumn = QStringLiteral("jh_rowid");

// How SQLite stores what is written to a column (its type affinity).
enum class Affinity { Blob, Text, Numeric, Integer, Real };

// SQLite's rules for the affinity of a declared type.
Affinity affinityOf(const char* declType) {
    const QByteArray t = QByteArray(declType).toUpper();
    if (t.contains("INT")) return Affinity::Integer;
    if (t.contains("CHAR") || t.contains("CLOB") || t.contains("TEXT")) return Affinity::Text;
    if (t.isEmpty() || t.contains("BLOB")) return Affinity::Blob;
    if (t.contains("REAL") || t.contains("FLOA") || t.contains("DOUB")) return Affinity::Real;
    return Affinity::Numeric;
}

struct SetField {
    FieldDef def;   // named as the set names it; type, size and default from the table
    QString column; // the table column it writes to; "" for a computed or read-only column
    dbi::ValueKind kind = dbi::ValueKind::Auto;
    bool typed = true; // false: a computed column typed by its first value
    // The column as SQLite declares it, when `column` is set and it is known.
    bool declared = false;
    Affinity affinity = Affinity::Blob;
    bool notNull = false;
    bool primaryKey = false;
};

// The values of one row packed into a single block: a count, then for each
// value a tag byte and what the value needs (8 bytes for a number or a date,
// 4 for a small whole number, a length and UTF-16 code units for a text,
// nothing for Null and Yes/No). A set keeps every row it has read or added;
// one block per row instead of a Variant and a string per cell keeps two
// million small rows within a few hundred megabytes.
class PackedValues {
public:
    PackedValues() = default;

    int size() const {
        quint16 n = 0;
        if (data_) std::memcpy(&n, data_.get(), sizeof n);
        return n;
    }
    Variant at(int index) const {
        const char* p = data_.get() + sizeof(quint16);
        for (int i = 0; i < index; ++i)
            p = skip(p);
        return read(p);
    }
    QList<Variant> toList() const {
        QList<Variant> values;
        const int n = size();
        values.reserve(n);
        const char* p = n ? data_.get() + sizeof(quint16) : nullptr;
        for (int i = 0; i < n; ++i) {
            values << read(p);
            p = skip(p);
        }
        return values;
    }

    static PackedValues of(const QList<Variant>& values);

private:
    enum Tag : char { Null, False, True, Int32, Int64, Double, Date, Text, NullText };
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };

    static const char* skip(const char* p) {
        switch (Tag(*p)) {
        case Int32:
            return p + 1 + 4;
        case Int64:
        case Double:
        case Date:
            return p + 1 + 8;
        case Text: {
            quint32 length = 0;
            std::memcpy(&length, p + 1, sizeof length);
            return textData(p) + length * sizeof(char16_t);
        }
        default:
            return p + 1;
        }
    }
    // The code units of a text cell: after the tag, the length and a byte
    // that keeps them on an even address, as QChar wants them.
    static const char* textData(const char* tag) {
        const auto at = reinterpret_cast<quintptr>(tag) + 1 + sizeof(quint32);
        return reinterpret_cast<const char*>(at + (at & 1));
    }
    static Variant read(const char* p) {
        switch (Tag(*p)) {
        case Null:
            return Variant();
        case False:
            return Variant(false);
        case True:
            return Variant(true);
        case Int32: {
            qint32 v = 0;
            std::memcpy(&v, p + 1, sizeof v);
            return Variant(qint64(v));
        }
        case Int64: {
            qint64 v = 0;
            std::memcpy(&v, p + 1, sizeof v);
            return Variant(v);
        }
        case Double:
        case Date: {
            double v = 0;
            std::memcpy(&v, p + 1, sizeof v);
            return Tag(*p) == Date ? Variant::fromDateSerial(v) : Variant(v);
        }
        case Text: {
            quint32 length = 0;
            std::memcpy(&length, p + 1, sizeof length);
            return Variant(QString(reinterpret_cast<const QChar*>(textData(p)), qsizetype(length)));
        }
        case NullText:
            return Variant(QString());
        }
        return Variant();
    }

    std::unique_ptr<char, Free> data_;
};

PackedValues PackedValues::of(const QList<Variant>& values) {
    // First the size of the block, then the values into it: one allocation.
    size_t size = sizeof(quint16);
    for (const Variant& v : values) {
        switch (v.type()) {
        case VarType::Long: {
            const qint64 x = v.toLong();
            size +=
                x >= std::numeric_limits<qint32>::min() && x <= std::numeric_limits<qint32>::max() ? 5 : 9;
            break;
        }
        case VarType::Double:
        case VarType::Date:
            size += 9;
            break;
        case VarType::Text: {
            const QString text = v.toText();
            if (!text.isNull()) {
                size += 1 + sizeof(quint32);
                size += size & 1; // keeps the code units on an even offset
                size += size_t(text.size()) * sizeof(char16_t);
                break;
            }
            size += 1;
            break;
        }
        default:
            size += 1;
            break;
        }
    }
    char* block = static_cast<char*>(std::malloc(size));
    if (!block) throw std::bad_alloc();
    PackedValues packed;
    packed.data_.reset(block);
    const auto count = quint16(values.size());
    std::memcpy(block, &count, sizeof count);
    // Offsets within the block stand for addresses: malloc aligns the block,
    // so an even offset is an even address.
    size_t at = sizeof(quint16);
    auto put = [&](const void* data, size_t n) {
        std::memcpy(block + at, data, n);
        at += n;
    };
    auto tag = [&](Tag t) { block[at++] = char(t); };
    for (const Variant& v : values) {
        switch (v.type()) {
        case VarType::Null:
            tag(Null);
            break;
        case VarType::Boolean:
            tag(v.toBool() ? True : False);
            break;
        case VarType::Long: {
            const qint64 x = v.toLong();
            if (x >= std::numeric_limits<qint32>::min() && x <= std::numeric_limits<qint32>::max()) {
                tag(Int32);
                const auto small = qint32(x);
                put(&small, sizeof small);
            } else {
                tag(Int64);
                put(&x, sizeof x);
            }
            break;
        }
        case VarType::Double: {
            tag(Double);
            const double x = v.toDouble();
            put(&x, sizeof x);
            break;
        }
        case VarType::Date: {
            tag(Date);
            const double x = v.dateSerial();
            put(&x, sizeof x);
            break;
        }
        case VarType::Text: {
            const QString text = v.toText();
            if (text.isNull()) {
                tag(NullText);
                break;
            }
            tag(Text);
            const auto length = quint32(text.size());
            put(&length, sizeof length);
            if (at & 1) block[at++] = 0;
            put(text.constData(), size_t(text.size()) * sizeof(char16_t));
            break;
        }
        }
    }
    return packed;
}

struct SetRow {
    qint64 bookmark = 0;
    qint64 rowid = 0;
    PackedValues values;
    bool deleted = false;
};

} // namespace

// The rows and the definition of a set, shared by the set and its clones.
struct RecordsetData {
    std::shared_ptr<DatabaseLink> link;
    QString source;
    QList<Variant> params;
    QString sql; // as run; for an updatable set the hidden rowid leads

    bool updatable = false;
    QString table;        // updatable: the table, as stored
    QString counter;      // its counter column, "" when it has none
    QString rowSql;       // reads one row of the set by rowid
    int rowSqlParams = 0; // how many of `params` stand in the select list
    QString findSql;      // selects the rowids of the table that meet a criteria: findSql + criteria + ")"
    QString defaultsSql;  // the defaults of the set's fields, for AddNew
    QList<FieldDef> tableFields;
    // Statements that are the same for every row, written once.
    QString counterSql;      // the counter's last number and the table's highest rowid
    QString deleteSql;       // one row by rowid
    QString insertSql;       // a row added by AddNew
    QList<int> insertFields; // the fields insertSql writes, in order; the counter follows when missing
    bool insertCounter = false;
    // The defaults row, when every default is a constant: the same for every AddNew.
    bool defaultsConstant = false;
    std::optional<QList<Variant>> defaults;
    // Whether an added row may be taken from the buffer instead of being read
    // back: every field a column of the table of its own, no triggers, and the
    // schema as it was when the set was opened (schemaEpoch).
    bool newRowFromBuffer = false;
    bool triggersChecked = false;
    quint64 schemaEpoch = 0;

    QList<SetField> fields;
    bool fieldsKnown = false;
    dbi::LruCache<int> fieldIndexes{128}; // names as callers spell them
    std::vector<SetRow> rows;
    int live = 0; // rows not deleted
    qint64 nextBookmark = 1;
    QList<Recordset*> members;

    int firstColumn() const { return updatable ? 1 : 0; }

    int nextLive(int from) const {
        for (int i = from + 1; i < int(rows.size()); ++i)
            if (!rows[size_t(i)].deleted) return i;
        return -1;
    }
    int prevLive(int from) const {
        for (int i = from - 1; i >= 0; --i)
            if (!rows[size_t(i)].deleted) return i;
        return -1;
    }
    int indexOfBookmark(qint64 bookmark) const {
        // Bookmarks grow along the rows: new rows are appended.
        const auto it = std::lower_bound(rows.begin(), rows.end(), bookmark,
                                         [](const SetRow& r, qint64 b) { return r.bookmark < b; });
        return it != rows.end() && it->bookmark == bookmark ? int(it - rows.begin()) : -1;
    }
    int indexOfRowid(qint64 rowid) const {
        for (int i = 0; i < int(rows.size()); ++i)
            if (!rows[size_t(i)].deleted && rows[size_t(i)].rowid == rowid) return i;
        return -1;
    }
};

namespace {

FieldDef computedField(const QString& name, dbi::ValueKind kind) {
    FieldDef f;
    f.name = name;
    switch (kind) {
    case dbi::ValueKind::Boolean:
        f.type = FieldType::Boolean;
        break;
    case dbi::ValueKind::Date:
        f.type = FieldType::Date;
        break;
    case dbi::ValueKind::Integer:
        f.type = FieldType::Long;
        break;
    case dbi::ValueKind::Real:
        f.type = FieldType::Double;
        break;
    default:
        f.type = FieldType::Text;
        f.size = 255;
        break;
    }
    return f;
}

// The set's fields from the first statement that reads it: columns that come
// straight from a table carry that table's definition.
void learnFields(RecordsetData& d, dbi::Connection& connection, sqlite3_stmt* st) {
    QHash<QString, QList<FieldDef>> tables;
    const int columns = sqlite3_column_count(st);
    for (int c = d.firstColumn(); c < columns; ++c) {
        SetField f;
        const QString name = QString::fromUtf8(sqlite3_column_name(st, c));
        const char* originTable = sqlite3_column_table_name(st, c);
        const char* originColumn = sqlite3_column_origin_name(st, c);
        const FieldDef* origin = nullptr;
        if (originTable && originColumn) {
            const QString table = QString::fromUtf8(originTable);
            if (!tables.contains(table)) {
                try {
                    tables.insert(table, dbi::Read_Fields(connection, table));
                } catch (const DbError&) {
                    tables.insert(table, {});
                }
            }
            const QString column = QString::fromUtf8(originColumn);
            for (const FieldDef& candidate : tables[table])
                if (candidate.name.compare(column, Qt::CaseInsensitive) == 0) origin = &candidate;
            if (origin && d.updatable && table.compare(d.table, Qt::CaseInsensitive) == 0) {
                f.column = origin->name;
                const char* declType = nullptr;
                int notNull = 0, primaryKey = 0;
                if (sqlite3_table_column_metadata(connection.handle(), sqlite3_column_database_name(st, c),
                                                  originTable, originColumn, &declType, nullptr, &notNull,
                                                  &primaryKey, nullptr) == SQLITE_OK) {
                    f.declared = true;
                    f.affinity = affinityOf(declType);
                    f.notNull = notNull != 0;
                    f.primaryKey = primaryKey != 0;
                }
            }
        }
        if (origin) {
            f.def = *origin;
            f.def.name = name;
            f.kind = dbi::Kind_Of_Field(origin->type);
        } else {
            f.kind = dbi::Kind_Of_Decl_Type(sqlite3_column_decltype(st, c));
            f.typed = f.kind != dbi::ValueKind::Auto;
            f.def = computedField(name, f.kind);
        }
        d.fields << f;
    }
    d.fieldsKnown = true;
}

// The current row of a statement of the set.
void readValues(RecordsetData& d, sqlite3_stmt* st, QList<Variant>& out) {
    out.clear();
    for (int i = 0; i < d.fields.size(); ++i) {
        SetField& f = d.fields[i];
        const int column = i + d.firstColumn();
        if (!f.typed && sqlite3_column_type(st, column) != SQLITE_NULL) {
            // A computed column takes the type of its first value.
            const int storage = sqlite3_column_type(st, column);
            f.def.type = storage == SQLITE_INTEGER ? FieldType::Long
                         : storage == SQLITE_FLOAT ? FieldType::Double
                                                   : FieldType::Text;
            f.typed = true;
        }
        out << dbi::Read_Column(st, column, f.kind);
    }
}

PackedValues readValues(RecordsetData& d, sqlite3_stmt* st) {
    QList<Variant> values;
    values.reserve(d.fields.size());
    readValues(d, st, values);
    return PackedValues::of(values);
}

// Runs the set's statement and takes all its rows at once, so that no read
// lock stays on the file while the set is open.
void loadRows(RecordsetData& d, dbi::Connection& connection) {
    Statement st(connection, d.sql);
    dbi::Bind_Params(st, d.params);
    // The columns are learnt after the first step: a statement kept from
    // before another connection changed the schema is prepared again by it.
    bool more = st.step();
    if (!d.fieldsKnown) learnFields(d, connection, st.get());
    std::vector<SetRow> rows;
    QList<Variant> values; // one list for every row: it keeps its room
    values.reserve(d.fields.size());
    for (; more; more = st.step()) {
        SetRow row;
        row.bookmark = d.nextBookmark++;
        if (d.updatable) row.rowid = sqlite3_column_int64(st.get(), 0);
        readValues(d, st.get(), values);
        row.values = PackedValues::of(values);
        rows.push_back(std::move(row));
    }
    d.rows = std::move(rows);
    d.live = int(d.rows.size());
}

// One row of an updatable set, read again from the file: what defaults,
// conversions and the file's own rules made of what was written.
std::optional<PackedValues> readRow(RecordsetData& d, dbi::Connection& connection, qint64 rowid) {
    Statement st(connection, d.rowSql);
    QList<Variant> params = d.params.mid(0, d.rowSqlParams);
    params << Variant(rowid);
    dbi::Bind_Params(st, params);
    if (!st.step()) return std::nullopt;
    return readValues(d, st.get());
}

// Whether the file gives back `value`, written to the field of a new row
// with the given rowid, as it is: a value of the field's own type that the
// column's affinity stores unchanged. Anything else (dates, which are stored
// to the second, texts in a number column, Null where NOT NULL may replace
// it) is read back.
bool keptAsWritten(const SetField& f, const Variant& value, qint64 rowid) {
    if (!f.declared) return false;
    // A rowid alias given Null takes a number of its own.
    if (f.primaryKey)
        return f.kind == dbi::ValueKind::Integer && value.type() == VarType::Long && value.toLong() == rowid;
    switch (value.type()) {
    case VarType::Null:
        return !f.notNull && f.kind != dbi::ValueKind::Boolean;
    case VarType::Boolean:
        return f.kind == dbi::ValueKind::Boolean; // -1/0 read back as Yes/No whatever the affinity
    case VarType::Long:
        return f.kind == dbi::ValueKind::Integer &&
               (f.affinity == Affinity::Integer || f.affinity == Affinity::Numeric ||
                f.affinity == Affinity::Blob);
    case VarType::Double:
        return f.kind == dbi::ValueKind::Real && f.affinity == Affinity::Real;
    case VarType::Text: {
        if (f.kind != dbi::ValueKind::Text || (f.affinity != Affinity::Text && f.affinity != Affinity::Blob))
            return false;
        // Read back through UTF-8, a text is never the null string, and a
        // broken surrogate would not survive.
        const QString text = value.toText();
        return !text.isNull() && text.isValidUtf16();
    }
    case VarType::Date:
        return false;
    }
    return false;
}

bool startsWithSelect(const QString& text) {
    for (const jetsql::Token& t : jetsql::Tokenize(text)) {
        if (t.kind == jetsql::Tok::Space || t.kind == jetsql::Tok::LParen) continue;
        return jetsql::Is_Word(t, "SELECT");
    }
    return false;
}

// The statements and facts an updatable set needs for every row, once its
// fields are known.
void prepareChanges(RecordsetData& d) {
    QStringList defaults;
    bool constant = true;
    for (const SetField& f : d.fields) {
        const QString dflt = f.column.isEmpty() ? QString() : dbi::Default_Sql(f.def);
        // Default_Sql gives expressions such as Now() in parentheses.
        if (dflt.startsWith(u'(')) constant = false;
        defaults << (dflt.isEmpty() ? QStringLiteral("NULL") : dflt);
    }
    if (!defaults.isEmpty()) d.defaultsSql = QStringLiteral("SELECT ") + defaults.join(QStringLiteral(", "));
    d.defaultsConstant = constant;

    const QString table = Quote_Id(d.table);
    d.counterSql = QStringLiteral("SELECT (SELECT seq FROM sqlite_sequence WHERE name = ?), "
                                  "(SELECT max(rowid) FROM %1)")
                       .arg(table);
    d.deleteSql = QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(table);

    // A new row writes every field that has a column, the first of each
    // column only, and the counter number reserved by AddNew when the set
    // does not show the counter.
    QStringList columns;
    bool distinct = true;
    for (int i = 0; i < d.fields.size(); ++i) {
        const SetField& f = d.fields[i];
        if (f.column.isEmpty()) continue;
        if (columns.contains(f.column, Qt::CaseInsensitive)) {
            distinct = false;
            continue;
        }
        columns << f.column;
        d.insertFields << i;
    }
    d.insertCounter = !d.counter.isEmpty() && !columns.contains(d.counter, Qt::CaseInsensitive);
    if (d.insertCounter) columns << d.counter;
    if (columns.isEmpty()) {
        d.insertSql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table);
    } else {
        QStringList quoted, marks;
        for (const QString& c : std::as_const(columns)) {
            quoted << Quote_Id(c);
            marks << QStringLiteral("?");
        }
        d.insertSql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(table, quoted.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    }

    bool plain = distinct;
    for (const SetField& f : d.fields)
        if (f.column.isEmpty() || !f.declared) plain = false;
    d.newRowFromBuffer = plain;
}

// A trigger may change the row it sees inserted.
bool hasTriggers(dbi::Connection& connection, const QString& table) {
    Statement st(connection, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' "
                                            "AND tbl_name = ? COLLATE NOCASE"));
    st.bind(1, table);
    return !st.step() || sqlite3_column_int64(st.get(), 0) != 0;
}

// Outside a transaction every statement takes and drops the file's read
// lock; the few statements of an opening share one, for as long as it lasts.
class ReadTransaction {
public:
    explicit ReadTransaction(dbi::Connection& connection) : connection_(connection) {
        if (!sqlite3_get_autocommit(connection_.handle())) return;
        Statement st(connection_, QStringLiteral("BEGIN"));
        st.step();
        began_ = true;
    }
    ~ReadTransaction() {
        sqlite3* h = connection_.handle();
        if (!began_ || sqlite3_get_autocommit(h)) return;
        try {
            Statement st(connection_, QStringLiteral("COMMIT"));
            st.step();
        } catch (const DbError&) {
            sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    dbi::Connection& connection_;
    bool began_ = false;
};

} // namespace

// ---------------------------------------------------------------- opening

std::unique_ptr<Recordset> Recordset::open(Database& db, const QString& source, const QList<Variant>& params,
                                           bool writable) {
    auto d = std::make_shared<RecordsetData>();
    d->link = db.link_;
    d->source = source;
    d->params = params;
    dbi::Connection& c = *db.connection_;
    ReadTransaction reading(c);

    QString sql;
    const QString text = source.trimmed();
    if (startsWithSelect(text)) {
        sql = c.translate(text);
    } else {
        // A table name, bracketed or not.
        QString name = text;
        if (name.startsWith(u'[') && name.endsWith(u']')) name = name.mid(1, name.size() - 2);
        const QString stored = c.storedTableName(name);
        if (stored.isEmpty()) throw Error(3078, name);
        sql = QStringLiteral("SELECT * FROM ") + Quote_Id(stored);
    }

    const std::shared_ptr<const jetsql::StatementShape> shape = c.shape(sql);
    const QString table = writable && shape->singleTable ? c.storedTableName(shape->table) : QString();
    if (!table.isEmpty()) {
        d->updatable = true;
        d->table = table;
        const QString rowid = Quote_Id(shape->qualifier) + QStringLiteral(".rowid");
        const QString hidden = rowid + QStringLiteral(" AS ") + Quote_Id(kRowidColumn);
        d->sql = sql.left(shape->selectEnd) + u' ' + hidden + u',' + sql.mid(shape->selectEnd);
        d->rowSql = QStringLiteral("SELECT %1, %2 %3 WHERE %4 = ?")
                        .arg(hidden, shape->selectList, shape->fromClause.trimmed(), rowid);
        d->rowSqlParams = shape->selectListParams;
        d->findSql = QStringLiteral("SELECT ") + rowid + u' ' + shape->fromClause.trimmed() +
                     QStringLiteral(" WHERE (");
        d->tableFields = dbi::Read_Fields(c, table);
        for (const FieldDef& f : std::as_const(d->tableFields))
            if (f.autoIncrement) d->counter = f.name;
    } else {
        d->sql = sql;
    }
    // Taken before the fields are learnt: any change of the schema from here
    // on makes added rows be read back.
    d->schemaEpoch = c.schemaEpoch();
    loadRows(*d, c);
    if (d->updatable) prepareChanges(*d);
    return std::unique_ptr<Recordset>(new Recordset(std::move(d)));
}

Recordset::Recordset(std::shared_ptr<RecordsetData> data) : d_(std::move(data)) {
    d_->members << this;
    const int first = d_->nextLive(-1);
    pos_ = first >= 0 ? first : kBOF;
}

Recordset::~Recordset() {
    d_->members.removeOne(this);
}

Database& Recordset::liveDatabase() const {
    Database* db = d_->link ? d_->link->db : nullptr;
    if (!db || !db->isOpen()) throw Error(3420);
    return *db;
}

Database& Recordset::writableDatabase() const {
    Database& db = liveDatabase();
    if (!d_->updatable) throw Error(3027);
    return db;
}

// ---------------------------------------------------------------- position

bool Recordset::isBOF() const {
    return pos_ == kBOF || (pos_ == kEOF && d_->live == 0);
}

bool Recordset::isEOF() const {
    return pos_ == kEOF || (pos_ == kBOF && d_->live == 0);
}

int Recordset::RecordCount() const {
    return d_->live;
}

int Recordset::AbsolutePosition() const {
    if (pos_ < 0 || d_->rows[size_t(pos_)].deleted) return -1;
    int n = 0;
    for (int i = 0; i < pos_; ++i)
        if (!d_->rows[size_t(i)].deleted) ++n;
    return n;
}

void Recordset::setAbsolutePosition(int position) {
    if (position < 0 || position >= d_->live) throw Error(3001);
    int i = d_->nextLive(-1);
    for (int k = 0; k < position; ++k)
        i = d_->nextLive(i);
    moveTo(i);
}

void Recordset::moveTo(int position) {
    // Moving away drops a pending AddNew or Edit, as the engine does.
    dropEdit();
    pos_ = position;
    emit currentChanged();
}

void Recordset::MoveFirst() {
    if (d_->live == 0) throw Error(3021);
    moveTo(d_->nextLive(-1));
}

void Recordset::MoveLast() {
    if (d_->live == 0) throw Error(3021);
    moveTo(d_->prevLive(int(d_->rows.size())));
}

void Recordset::MoveNext() {
    if (isEOF()) throw Error(3021);
    const int next = d_->nextLive(pos_ == kBOF ? -1 : pos_);
    moveTo(next >= 0 ? next : kEOF);
}

void Recordset::MovePrevious() {
    if (isBOF()) throw Error(3021);
    const int prev = d_->prevLive(pos_ == kEOF ? int(d_->rows.size()) : pos_);
    moveTo(prev >= 0 ? prev : kBOF);
}

// ---------------------------------------------------------------- fields

int Recordset::fieldCount() const {
    return int(d_->fields.size());
}

int Recordset::fieldIndex(const QString& name) const {
    // Callers name the same few fields again and again, row after row.
    if (const int* known = d_->fieldIndexes.find(name)) return *known;
    int index = -1;
    for (int i = 0; i < d_->fields.size() && index < 0; ++i)
        if (d_->fields[i].def.name.compare(name, Qt::CaseInsensitive) == 0) index = i;
    d_->fieldIndexes.put(name, index);
    return index;
}

void Recordset::checkIndex(int index) const {
    if (index < 0 || index >= d_->fields.size()) throw Error(3265);
}

int Recordset::checkedIndex(const QString& field) const {
    const int i = fieldIndex(field);
    if (i < 0) throw Error(3265);
    return i;
}

QString Recordset::fieldName(int index) const {
    checkIndex(index);
    return d_->fields[index].def.name;
}

FieldDef Recordset::field(int index) const {
    checkIndex(index);
    return d_->fields[index].def;
}

FieldDef Recordset::field(const QString& name) const {
    return field(checkedIndex(name));
}

Variant Recordset::currentValue(int index) const {
    checkIndex(index);
    if (editMode_ != EditNone) return buffer_[index];
    if (pos_ < 0) throw Error(3021);
    const SetRow& row = d_->rows[size_t(pos_)];
    if (row.deleted) throw Error(3167);
    return row.values.at(index);
}

Variant Recordset::value(const QString& field) const {
    return currentValue(checkedIndex(field));
}

Variant Recordset::value(int index) const {
    return currentValue(index);
}

void Recordset::setValue(const QString& field, const Variant& value) {
    setValue(checkedIndex(field), value);
}

void Recordset::setValue(int index, const Variant& value) {
    checkIndex(index);
    if (editMode_ == EditNone) throw Error(3020);
    const SetField& f = d_->fields[index];
    if (f.column.isEmpty()) throw Error(3164);
    // The counter may be given when a row is added (copies keep their ids),
    // never changed afterwards.
    if (editMode_ == EditInProgress && f.column == d_->counter) throw Error(3164);
    buffer_[index] = dbi::Value_For_Field(f.def, value);
    dirty_[index] = true;
}

// ---------------------------------------------------------------- changes

int Recordset::EditMode() const {
    return editMode_;
}

void Recordset::dropEdit() {
    editMode_ = EditNone;
    buffer_.clear();
    dirty_.clear();
    pendingId_ = 0;
}

void Recordset::AddNew() {
    dbi::Connection& c = *writableDatabase().connection_;
    dbi::Connection::Call call(c);
    sqlite3* h = c.handle();
    dropEdit();
    QList<Variant> buffer;
    if (d_->defaults) {
        buffer = *d_->defaults;
    } else if (!d_->defaultsSql.isEmpty()) {
        Statement st(c, d_->defaultsSql);
        st.step();
        for (int i = 0; i < d_->fields.size(); ++i) {
            const SetField& f = d_->fields[i];
            const Variant v = dbi::Read_Column(st.get(), i, f.kind);
            const auto converted = dbi::Convert_For_Field(f.def, v, false);
            buffer << (converted ? *converted : v);
        }
        if (d_->defaultsConstant) d_->defaults = buffer;
    }
    qint64 id = 0;
    if (!d_->counter.isEmpty()) {
        // The new row's number is known at once: take it now, in a short
        // transaction of its own, and insert with it at Update. No lock is
        // held until then, so other connections keep working; a cancelled
        // row leaves its number unused, as the engine does. Inside the
        // caller's transaction no savepoint is needed: only one statement
        // below writes, and SQLite keeps a statement whole.
        std::optional<dbi::WriteTransaction> tx;
        if (sqlite3_get_autocommit(h)) tx.emplace(c);
        {
            Statement q(c, d_->counterSql);
            q.bind(1, d_->table);
            q.step();
            id = std::max(sqlite3_column_int64(q.get(), 0), sqlite3_column_int64(q.get(), 1)) + 1;
        }
        bool stored = false;
        {
            Statement up(c, QStringLiteral("UPDATE sqlite_sequence SET seq = ? WHERE name = ?"));
            up.bind(1, Variant(id));
            up.bind(2, d_->table);
            up.step();
            stored = sqlite3_changes(h) != 0;
        }
        if (!stored) {
            Statement in(c, QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"));
            in.bind(1, d_->table);
            in.bind(2, Variant(id));
            in.step();
        }
        if (tx) tx->commit();
        for (int i = 0; i < d_->fields.size(); ++i)
            if (d_->fields[i].column == d_->counter) buffer[i] = Variant(id);
    }
    buffer_ = std::move(buffer);
    dirty_ = QList<bool>(d_->fields.size(), false);
    pendingId_ = id;
    editMode_ = EditAdd;
    emit currentChanged();
}

void Recordset::Edit() {
    writableDatabase();
    if (pos_ < 0) throw Error(3021);
    const SetRow& row = d_->rows[size_t(pos_)];
    if (row.deleted) throw Error(3167);
    dropEdit();
    buffer_ = row.values.toList();
    dirty_ = QList<bool>(d_->fields.size(), false);
    editMode_ = EditInProgress;
}

void Recordset::Update() {
    if (editMode_ == EditNone) throw Error(3020);
    dbi::Connection& c = *writableDatabase().connection_;
    dbi::Connection::Call call(c);
    sqlite3* h = c.handle();

    if (editMode_ == EditAdd) {
        qint64 rowid = 0;
        {
            Statement st(c, d_->insertSql);
            int n = 0;
            for (const int i : std::as_const(d_->insertFields))
                st.bind(++n, buffer_[i]);
            if (d_->insertCounter) st.bind(++n, Variant(pendingId_));
            st.step();
            rowid = sqlite3_last_insert_rowid(h);
        }
        // Read the row back only when the file may hold something else than
        // the buffer: the buffer already has the defaults, and setValue has
        // put every value in its field's form.
        // Triggers are looked for once, at the first row added; the schema
        // is read after that and after the insert, so an unchanged schema
        // means both met the schema the set was opened with.
        if (d_->newRowFromBuffer && !d_->triggersChecked) {
            d_->triggersChecked = true;
            d_->newRowFromBuffer = !hasTriggers(c, d_->table);
        }
        bool fromBuffer = d_->newRowFromBuffer && c.checkedSchemaEpoch() == d_->schemaEpoch;
        for (int i = 0; i < d_->fields.size() && fromBuffer; ++i)
            fromBuffer = keptAsWritten(d_->fields[i], buffer_[i], rowid);
        SetRow row;
        row.rowid = rowid;
        row.bookmark = d_->nextBookmark++;
        std::optional<PackedValues> fresh;
        if (!fromBuffer) fresh = readRow(*d_, c, rowid);
        row.values = fresh ? std::move(*fresh) : PackedValues::of(buffer_);
        lastModified_ = row.bookmark;
        d_->rows.push_back(std::move(row));
        ++d_->live;
        dropEdit();
        emitRowsChanged();
        emit currentChanged(); // back on the row that was current before AddNew
        return;
    }

    QStringList columns;
    QList<Variant> values;
    for (int i = 0; i < d_->fields.size(); ++i) {
        const SetField& f = d_->fields[i];
        if (f.column.isEmpty() || !dirty_[i] || columns.contains(f.column, Qt::CaseInsensitive)) continue;
        columns << f.column;
        values << buffer_[i];
    }
    SetRow& row = d_->rows[size_t(pos_)];
    if (!columns.isEmpty()) {
        QStringList sets;
        for (const QString& col : std::as_const(columns))
            sets << Quote_Id(col) + QStringLiteral(" = ?");
        {
            Statement st(c, QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                                .arg(Quote_Id(d_->table), sets.join(QStringLiteral(", "))));
            for (int i = 0; i < values.size(); ++i)
                st.bind(i + 1, values[i]);
            st.bind(int(values.size()) + 1, Variant(row.rowid));
            st.step();
        }
        if (sqlite3_changes(h) == 0) throw Error(3167); // deleted meanwhile by another connection
        if (auto fresh = readRow(*d_, c, row.rowid)) row.values = std::move(*fresh);
    }
    lastModified_ = row.bookmark;
    dropEdit();
    emitRowsChanged();
}

void Recordset::CancelUpdate() {
    if (editMode_ == EditNone) throw Error(3020);
    const bool adding = editMode_ == EditAdd;
    dropEdit();
    if (adding) emit currentChanged();
}

void Recordset::Delete() {
    dbi::Connection& c = *writableDatabase().connection_;
    dbi::Connection::Call call(c);
    if (pos_ < 0) throw Error(3021);
    SetRow& row = d_->rows[size_t(pos_)];
    if (row.deleted) throw Error(3167);
    dropEdit();
    {
        Statement st(c, d_->deleteSql);
        st.bind(1, Variant(row.rowid));
        st.step();
    }
    // The row keeps its place until the set moves on: reading it gives 3167.
    row.deleted = true;
    --d_->live;
    emitRowsChanged();
    emit currentChanged();
}

void Recordset::emitRowsChanged() {
    const QList<Recordset*> members = d_->members;
    for (Recordset* m : members)
        emit m->rowsChanged();
}

// ---------------------------------------------------------------- bookmarks

qint64 Recordset::Bookmark() const {
    if (pos_ < 0) throw Error(3021);
    return d_->rows[size_t(pos_)].bookmark;
}

void Recordset::setBookmark(qint64 bookmark) {
    const int i = d_->indexOfBookmark(bookmark);
    if (i < 0 || d_->rows[size_t(i)].deleted) throw Error(3159);
    moveTo(i);
}

qint64 Recordset::LastModified() const {
    return lastModified_;
}

void Recordset::Requery() {
    dbi::Connection& c = *liveDatabase().connection_;
    dbi::Connection::Call call(c);
    // Clones keep their row where it is still there.
    QHash<Recordset*, qint64> kept;
    for (Recordset* m : std::as_const(d_->members))
        if (m != this && m->pos_ >= 0 && d_->updatable) kept.insert(m, d_->rows[size_t(m->pos_)].rowid);
    loadRows(*d_, c);
    const int first = d_->nextLive(-1);
    for (Recordset* m : std::as_const(d_->members)) {
        int position = first >= 0 ? first : kBOF;
        if (m != this && kept.contains(m)) {
            const int i = d_->indexOfRowid(kept.value(m));
            if (i >= 0) position = i;
        }
        m->dropEdit();
        m->pos_ = position;
    }
    emitRowsChanged();
    const QList<Recordset*> members = d_->members;
    for (Recordset* m : members)
        emit m->currentChanged();
}

std::unique_ptr<Recordset> Recordset::Clone() const {
    return std::unique_ptr<Recordset>(new Recordset(d_));
}

// ---------------------------------------------------------------- find

void Recordset::FindFirst(const QString& criteria) {
    find(-1, criteria);
}

void Recordset::FindNext(const QString& criteria) {
    if (pos_ == kEOF) {
        noMatch_ = true;
        return;
    }
    find(pos_ == kBOF ? -1 : pos_, criteria);
}

void Recordset::find(int after, const QString& criteria) {
    dbi::Connection& c = *liveDatabase().connection_;
    dbi::Connection::Call call(c);
    const QString condition = c.translate(criteria);
    int found = -1;
    if (d_->updatable) {
        // Ask the table which rows meet the criteria, compared as the file
        // compares (letter case ignored), then take the first in set order.
        const QString sql = d_->findSql + condition + u')';
        QSet<qint64> rowids;
        {
            Statement st(c, sql);
            dbi::Bind_Params(st, {});
            while (st.step())
                rowids.insert(sqlite3_column_int64(st.get(), 0));
        }
        for (int i = d_->nextLive(after); i >= 0 && found < 0; i = d_->nextLive(i))
            if (rowids.contains(d_->rows[size_t(i)].rowid)) found = i;
    } else {
        // No rowids: run the set's own statement with the criteria and match
        // the rows by their values.
        const QString sql = QStringLiteral("SELECT * FROM (%1) WHERE (%2)").arg(d_->sql, condition);
        QList<QList<Variant>> matches;
        {
            Statement st(c, sql);
            dbi::Bind_Params(st, d_->params);
            QList<Variant> values;
            while (st.step()) {
                readValues(*d_, st.get(), values);
                matches << values;
            }
        }
        for (int i = d_->nextLive(after); i >= 0 && found < 0; i = d_->nextLive(i))
            if (matches.contains(d_->rows[size_t(i)].values.toList())) found = i;
    }
    noMatch_ = found < 0;
    if (found >= 0) moveTo(found);
}

bool Recordset::NoMatch() const {
    return noMatch_;
}

bool Recordset::updatable() const {
    return d_->updatable;
}

QString Recordset::source() const {
    return d_->source;
}

Database& Recordset::database() const {
    return liveDatabase();
}

} // namespace jh
