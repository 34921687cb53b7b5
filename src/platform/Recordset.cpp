/*
 * Opens a record set from a Jet-style SELECT or a table name, loads all its rows into memory at
 * once, and offers cursor moves, field access, editing, bookmarks and find over them. The rows and
 * the field definitions sit in RecordsetData, which a set shares with its clones; each Recordset
 * keeps only its own position, edit buffer, LastModified and NoMatch. A set that reads one
 * existing table of a writable database is updatable: a hidden rowid column leads each row, and
 * AddNew/Edit, setValue and Update write through that rowid and then read the row back. Each
 * change signals rowsChanged to every member.
 */
#include "platform/Recordset.h"

#include "platform/DbInternal.h"
#include "platform/JetSql.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace jh {

using dbi::Error;
using dbi::Quote_Id;
using dbi::Statement;

namespace {

// Alias of the hidden rowid column that updatable sets put at statement column 0, which is why
// firstColumn() is 1 for them.
const QString kRowidColumn = QStringLiteral("jh_rowid");

struct SetField {
    FieldDef def;   // named as the set names it; type, size and default from the table
    QString column; // the table column it writes to; "" for a computed or read-only column
    // Decides how Read_Column reads the stored values: from the table field's type, or from the
    // declared type for other columns.
    dbi::ValueKind kind = dbi::ValueKind::Auto;
    bool typed = true; // false: a computed column typed by its first value
};

// Deleted rows stay in the vector so that the indices and bookmarks of the other rows stay valid;
// rowid stays 0 in sets that are not updatable.
struct SetRow {
    qint64 bookmark = 0;
    qint64 rowid = 0;
    QList<Variant> values;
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
    // One column per set field: that field's DEFAULT, or NULL for fields with no table column or
    // no default; empty when the set has no fields.
    QString defaultsSql;  // the defaults of the set's fields, for AddNew
    QList<FieldDef> tableFields;

    // Excludes the hidden rowid column: field i is read from statement column i + firstColumn().
    QList<SetField> fields;
    // Learned once, at the first load; Requery reuses them.
    bool fieldsKnown = false;
    std::vector<SetRow> rows;
    // Must follow the deleted flags; RecordCount, isBOF and isEOF rely on it.
    int live = 0; // rows not deleted
    // Never reset, so Requery gives new bookmarks and older ones then fail with 3159.
    qint64 nextBookmark = 1;
    // The set and its clones, added by the constructor and removed by the destructor.
    QList<Recordset*> members;

    int firstColumn() const { return updatable ? 1 : 0; }

    // From -1 gives the first live row; -1 when no live row follows.
    int nextLive(int from) const {
        for (int i = from + 1; i < int(rows.size()); ++i)
            if (!rows[size_t(i)].deleted) return i;
        return -1;
    }
    // From rows.size() gives the last live row.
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
    // Skips deleted rows, so a deleted row that kept its rowid is not found again.
    int indexOfRowid(qint64 rowid) const {
        for (int i = 0; i < int(rows.size()); ++i)
            if (!rows[size_t(i)].deleted && rows[size_t(i)].rowid == rowid) return i;
        return -1;
    }
};

namespace {

// Type for a column with no table origin; Auto and Text both become Text of size 255.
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
void learnFields(RecordsetData& d, sqlite3* db, sqlite3_stmt* st) {
    // Each origin table is read once per call; one that cannot be read is cached as empty, so its
    // columns are treated as computed.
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
                    tables.insert(table, dbi::Read_Fields(db, table));
                } catch (const DbError&) {
                    tables.insert(table, {});
                }
            }
            const QString column = QString::fromUtf8(originColumn);
            // The last name matching without regard to case wins.
            for (const FieldDef& candidate : tables[table])
                if (candidate.name.compare(column, Qt::CaseInsensitive) == 0) origin = &candidate;
            // Only columns of the set's own table become writable.
            if (origin && d.updatable && table.compare(d.table, Qt::CaseInsensitive) == 0)
                f.column = origin->name;
        }
        if (origin) {
            f.def = *origin;
            // Keeps the set's alias: "SELECT Name AS N" gives a field N with Name's type that
            // writes to column Name.
            f.def.name = name;
            f.kind = dbi::Kind_Of_Field(origin->type);
        } else {
            f.kind = dbi::Kind_Of_Decl_Type(sqlite3_column_decltype(st, c));
            // An Auto column is untyped until readValues sees its first non-null value.
            f.typed = f.kind != dbi::ValueKind::Auto;
            f.def = computedField(name, f.kind);
        }
        d.fields << f;
    }
    d.fieldsKnown = true;
}

// Takes the data non-const because reading can fix the type of an untyped computed field.
QList<Variant> readValues(RecordsetData& d, sqlite3_stmt* st) {
    QList<Variant> values;
    values.reserve(d.fields.size());
    for (int i = 0; i < d.fields.size(); ++i) {
        SetField& f = d.fields[i];
        const int column = i + d.firstColumn();
        if (!f.typed && sqlite3_column_type(st, column) != SQLITE_NULL) {
            // A computed column takes the type of its first value.
            const int storage = sqlite3_column_type(st, column);
            // Only the reported type changes: first value 5 gives Long, first value 2.5 Double;
            // kind stays Auto, so later values are still read as they come.
            f.def.type = storage == SQLITE_INTEGER ? FieldType::Long
                         : storage == SQLITE_FLOAT ? FieldType::Double
                                                   : FieldType::Text;
            f.typed = true;
        }
        values << dbi::Read_Column(st, column, f.kind);
    }
    return values;
}

// Runs the set's statement and takes all its rows at once, so that no read
// lock stays on the file while the set is open.
void loadRows(RecordsetData& d, sqlite3* db) {
    Statement st(db, d.sql);
    dbi::Bind_Params(db, st, d.sql, d.params);
    // The column metadata is read from the prepared statement before the first step.
    if (!d.fieldsKnown) learnFields(d, db, st.get());
    // Rows are built apart and swapped in only after the last step, so a step that throws leaves
    // d.rows and d.live as they were.
    std::vector<SetRow> rows;
    while (st.step()) {
        SetRow row;
        row.bookmark = d.nextBookmark++;
        // Column 0 is the hidden rowid.
        if (d.updatable) row.rowid = sqlite3_column_int64(st.get(), 0);
        row.values = readValues(d, st.get());
        rows.push_back(std::move(row));
    }
    d.rows = std::move(rows);
    d.live = int(d.rows.size());
}

// One row of an updatable set, read again from the file: what defaults,
// conversions and the file's own rules made of what was written.
std::optional<QList<Variant>> readRow(RecordsetData& d, sqlite3* db, qint64 rowid) {
    // The select list is repeated in rowSql, so its parameters (the first rowSqlParams of params)
    // are bound before the rowid "?"; nullopt when the statement gives no row.
    Statement st(db, d.rowSql);
    QList<Variant> params = d.params.mid(0, d.rowSqlParams);
    params << Variant(rowid);
    dbi::Bind_Params(db, st, d.rowSql, params);
    if (!st.step()) return std::nullopt;
    return readValues(d, st.get());
}

// Skips blanks and opening brackets, so "(SELECT ...)" counts; the first other token decides.
bool startsWithSelect(const QString& text) {
    for (const jetsql::Token& t : jetsql::Tokenize(text)) {
        if (t.kind == jetsql::Tok::Space || t.kind == jetsql::Tok::LParen) continue;
        return jetsql::Is_Word(t, "SELECT");
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------- opening

std::unique_ptr<Recordset> Recordset::open(Database& db, const QString& source,
                                           const QList<Variant>& params) {
    auto d = std::make_shared<RecordsetData>();
    d->link = db.link_;
    d->source = source;
    d->params = params;
    sqlite3* h = db.db_;

    QString sql;
    const QString text = source.trimmed();
    // A SELECT is translated from Jet SQL; any other text is taken as a table name.
    if (startsWithSelect(text)) {
        sql = Translate_Jet_Sql(text);
    } else {
        // A table name, bracketed or not.
        QString name = text;
        if (name.startsWith(u'[') && name.endsWith(u']')) name = name.mid(1, name.size() - 2);
        const QString stored = dbi::Stored_Table_Name(h, name);
        // A missing table gives 3078.
        if (stored.isEmpty()) throw Error(3078, name);
        sql = QStringLiteral("SELECT * FROM ") + Quote_Id(stored);
    }

    const jetsql::StatementShape shape = jetsql::Analyze(sql);
    // Updatable only when Analyze finds a single table that exists and the database is not
    // read-only.
    const QString table = shape.singleTable ? dbi::Stored_Table_Name(h, shape.table) : QString();
    if (!table.isEmpty() && !db.readOnly()) {
        d->updatable = true;
        d->table = table;
        const QString rowid = Quote_Id(shape.qualifier) + QStringLiteral(".rowid");
        const QString hidden = rowid + QStringLiteral(" AS ") + Quote_Id(kRowidColumn);
        // The hidden rowid goes right after SELECT, ahead of the select list, giving each row its
        // rowid at column 0.
        d->sql = sql.left(shape.selectEnd) + u' ' + hidden + u',' + sql.mid(shape.selectEnd);
        // Reads one row through the same select list and FROM clause, picked by rowid.
        d->rowSql = QStringLiteral("SELECT %1, %2 %3 WHERE %4 = ?")
                        .arg(hidden, shape.selectList, shape.fromClause.trimmed(), rowid);
        d->rowSqlParams = shape.selectListParams;
        d->findSql = QStringLiteral("SELECT ") + rowid + u' ' + shape.fromClause.trimmed() +
                     QStringLiteral(" WHERE (");
        d->tableFields = dbi::Read_Fields(h, table);
        // The last auto-increment field wins; counter stays "" when there is none.
        for (const FieldDef& f : d->tableFields)
            if (f.autoIncrement) d->counter = f.name;
    } else {
        d->sql = sql;
    }
    // Runs after d->updatable and d->table are set, because learnFields uses them to mark the
    // writable columns.
    loadRows(*d, h);

    // Built after loadRows, which learns the fields it needs.
    if (d->updatable) {
        QStringList defaults;
        for (const SetField& f : d->fields) {
            const QString dflt = f.column.isEmpty() ? QString() : dbi::Default_Sql(f.def);
            defaults << (dflt.isEmpty() ? QStringLiteral("NULL") : dflt);
        }
        if (!defaults.isEmpty())
            d->defaultsSql = QStringLiteral("SELECT ") + defaults.join(QStringLiteral(", "));
    }
    return std::unique_ptr<Recordset>(new Recordset(std::move(d)));
}

// Each new member, clones included, starts on the first live row, or at BOF when there is none.
Recordset::Recordset(std::shared_ptr<RecordsetData> data) : d_(std::move(data)) {
    d_->members << this;
    const int first = d_->nextLive(-1);
    pos_ = first >= 0 ? first : kBOF;
}

Recordset::~Recordset() {
    d_->members.removeOne(this);
}

// 3420 when the database has gone (its link cleared) or was closed.
Database& Recordset::liveDatabase() const {
    Database* db = d_->link ? d_->link->db : nullptr;
    if (!db || !db->isOpen()) throw Error(3420);
    return *db;
}

// 3027 for a set that is not updatable.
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

// Counts the live rows before the current one: rows [live, deleted, live] with pos_ 2 give 1; -1
// without a current row or on a deleted one.
int Recordset::AbsolutePosition() const {
    if (pos_ < 0 || d_->rows[size_t(pos_)].deleted) return -1;
    int n = 0;
    for (int i = 0; i < pos_; ++i)
        if (!d_->rows[size_t(i)].deleted) ++n;
    return n;
}

// Walks from the first live row; 3001 outside 0 to live - 1.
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
    // From BOF the first live row comes next; past the last live row the set goes to EOF.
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

// Without regard to case; the first match wins, -1 when none.
int Recordset::fieldIndex(const QString& name) const {
    for (int i = 0; i < d_->fields.size(); ++i)
        if (d_->fields[i].def.name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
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

// During AddNew or Edit the buffer is read, so values show before Update; otherwise 3021 without a
// current row and 3167 on a deleted one.
const Variant& Recordset::currentValue(int index) const {
    checkIndex(index);
    if (editMode_ != EditNone) return buffer_[index];
    if (pos_ < 0) throw Error(3021);
    const SetRow& row = d_->rows[size_t(pos_)];
    if (row.deleted) throw Error(3167);
    return row.values[index];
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
    // 3164 for a computed or read-only column.
    if (f.column.isEmpty()) throw Error(3164);
    // The counter may be given when a row is added (copies keep their ids),
    // never changed afterwards.
    if (editMode_ == EditInProgress && f.column == d_->counter) throw Error(3164);
    // The strict conversion may throw 3421, 3163 or 3349, leaving the buffer as it was.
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

// The buffer starts from the fields' defaults, each loosely converted; a value that does not fit
// is kept as read.
void Recordset::AddNew() {
    sqlite3* h = writableDatabase().handle();
    dropEdit();
    QList<Variant> buffer;
    if (!d_->defaultsSql.isEmpty()) {
        Statement st(h, d_->defaultsSql);
        st.step();
        for (int i = 0; i < d_->fields.size(); ++i) {
            const SetField& f = d_->fields[i];
            const Variant v = dbi::Read_Column(st.get(), i, f.kind);
            const auto converted = dbi::Convert_For_Field(f.def, v, false);
            buffer << (converted ? *converted : v);
        }
    }
    qint64 id = 0;
    if (!d_->counter.isEmpty()) {
        // The new row's number is known at once: take it now, in a short
        // transaction of its own, and insert with it at Update. No lock is
        // held until then, so other connections keep working; a cancelled
        // row leaves its number unused, as the engine does.
        dbi::WriteTransaction tx(h);
        Statement q(h, QStringLiteral("SELECT (SELECT seq FROM sqlite_sequence WHERE name = ?), "
                                      "(SELECT max(rowid) FROM %1)")
                           .arg(Quote_Id(d_->table)));
        q.bind(1, d_->table);
        q.step();
        // One above the larger of the stored sequence and the highest rowid: sequence 10 and rowid
        // 12 give 13; NULLs read as 0, so an empty table with no sequence row gives 1.
        id = std::max(sqlite3_column_int64(q.get(), 0), sqlite3_column_int64(q.get(), 1)) + 1;
        Statement up(h, QStringLiteral("UPDATE sqlite_sequence SET seq = ? WHERE name = ?"));
        up.bind(1, Variant(id));
        up.bind(2, d_->table);
        up.step();
        // No sequence row yet for the table: one is inserted.
        if (sqlite3_changes(h) == 0) {
            Statement in(h, QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"));
            in.bind(1, d_->table);
            in.bind(2, Variant(id));
            in.step();
        }
        tx.commit();
        for (int i = 0; i < d_->fields.size(); ++i)
            if (d_->fields[i].column == d_->counter) buffer[i] = Variant(id);
    }
    buffer_ = buffer;
    dirty_ = QList<bool>(d_->fields.size(), false);
    pendingId_ = id;
    editMode_ = EditAdd;
    // Signalled though pos_ stays, because the values now come from the buffer.
    emit currentChanged();
}

// Copies the current row into the buffer; nothing is written until Update.
void Recordset::Edit() {
    writableDatabase();
    if (pos_ < 0) throw Error(3021);
    const SetRow& row = d_->rows[size_t(pos_)];
    if (row.deleted) throw Error(3167);
    dropEdit();
    buffer_ = row.values;
    dirty_ = QList<bool>(d_->fields.size(), false);
    editMode_ = EditInProgress;
}

void Recordset::Update() {
    if (editMode_ == EditNone) throw Error(3020);
    sqlite3* h = writableDatabase().handle();
    QStringList columns;
    QList<Variant> values;
    for (int i = 0; i < d_->fields.size(); ++i) {
        const SetField& f = d_->fields[i];
        // A column shown twice is written once, from its first field; computed fields are skipped.
        if (f.column.isEmpty() || columns.contains(f.column, Qt::CaseInsensitive)) continue;
        // Edit writes only changed fields; AddNew writes every field, defaults included.
        if (editMode_ == EditInProgress && !dirty_[i]) continue;
        columns << f.column;
        values << buffer_[i];
    }

    if (editMode_ == EditAdd) {
        // The number taken at AddNew is inserted unless the counter was set.
        if (!d_->counter.isEmpty() && !columns.contains(d_->counter, Qt::CaseInsensitive)) {
            columns << d_->counter;
            values << Variant(pendingId_);
        }
        QString sql;
        if (columns.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(Quote_Id(d_->table));
        } else {
            QStringList quoted, marks;
            for (const QString& c : columns) {
                quoted << Quote_Id(c);
                marks << QStringLiteral("?");
            }
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(Quote_Id(d_->table), quoted.join(QStringLiteral(", ")),
                           marks.join(QStringLiteral(", ")));
        }
        Statement st(h, sql);
        for (int i = 0; i < values.size(); ++i)
            st.bind(i + 1, values[i]);
        st.step();
        // The new row goes to the end of the set whatever its order; pos_ does not move.
        const qint64 rowid = sqlite3_last_insert_rowid(h);
        SetRow row;
        row.rowid = rowid;
        row.bookmark = d_->nextBookmark++;
        // Falls back to the buffer when the row cannot be read through the set's select list.
        row.values = readRow(*d_, h, rowid).value_or(buffer_);
        lastModified_ = row.bookmark;
        d_->rows.push_back(std::move(row));
        ++d_->live;
        dropEdit();
        emitRowsChanged();
        emit currentChanged(); // back on the row that was current before AddNew
        return;
    }

    SetRow& row = d_->rows[size_t(pos_)];
    // An Edit with nothing changed writes nothing but still sets LastModified.
    if (!columns.isEmpty()) {
        QStringList sets;
        for (const QString& c : columns)
            sets << Quote_Id(c) + QStringLiteral(" = ?");
        Statement st(h, QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                            .arg(Quote_Id(d_->table), sets.join(QStringLiteral(", "))));
        for (int i = 0; i < values.size(); ++i)
            st.bind(i + 1, values[i]);
        st.bind(int(values.size()) + 1, Variant(row.rowid));
        st.step();
        if (sqlite3_changes(h) == 0) throw Error(3167); // deleted meanwhile by another connection
        // When the row cannot be read back, the old values stay in memory.
        if (auto fresh = readRow(*d_, h, row.rowid)) row.values = *fresh;
    }
    lastModified_ = row.bookmark;
    dropEdit();
    emitRowsChanged();
}

// currentChanged only after AddNew, since an Edit never changed what the current row shows.
void Recordset::CancelUpdate() {
    if (editMode_ == EditNone) throw Error(3020);
    const bool adding = editMode_ == EditAdd;
    dropEdit();
    if (adding) emit currentChanged();
}

// The row is deleted from the file at once; without a current row 3021, on a deleted one 3167.
void Recordset::Delete() {
    sqlite3* h = writableDatabase().handle();
    if (pos_ < 0) throw Error(3021);
    SetRow& row = d_->rows[size_t(pos_)];
    if (row.deleted) throw Error(3167);
    dropEdit();
    Statement st(h, QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(Quote_Id(d_->table)));
    st.bind(1, Variant(row.rowid));
    st.step();
    // The row keeps its place until the set moves on: reading it gives 3167.
    row.deleted = true;
    --d_->live;
    emitRowsChanged();
    emit currentChanged();
}

void Recordset::emitRowsChanged() {
    // A copy, so that slots that open or close sets do not disturb the loop.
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
    // 3159 for a bookmark that is unknown, from before a Requery, or of a deleted row.
    if (i < 0 || d_->rows[size_t(i)].deleted) throw Error(3159);
    moveTo(i);
}

// Kept per member: the bookmark of the row this set last added or updated.
qint64 Recordset::LastModified() const {
    return lastModified_;
}

// Reloads the shared rows; every member drops its edit, and each goes to the first live row unless
// it is a clone that finds its row again.
void Recordset::Requery() {
    sqlite3* h = liveDatabase().handle();
    // Clones keep their row where it is still there.
    QHash<Recordset*, qint64> kept;
    for (Recordset* m : std::as_const(d_->members))
        if (m != this && m->pos_ >= 0 && d_->updatable) kept.insert(m, d_->rows[size_t(m->pos_)].rowid);
    loadRows(*d_, h);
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

// Shares the rows and edits of this set but starts on the first live row, with a position of its
// own.
std::unique_ptr<Recordset> Recordset::Clone() const {
    return std::unique_ptr<Recordset>(new Recordset(d_));
}

// ---------------------------------------------------------------- find

void Recordset::FindFirst(const QString& criteria) {
    find(-1, criteria);
}

// From EOF NoMatch is set without a query; from BOF the search starts at the first row.
void Recordset::FindNext(const QString& criteria) {
    if (pos_ == kEOF) {
        noMatch_ = true;
        return;
    }
    find(pos_ == kBOF ? -1 : pos_, criteria);
}

// Searches the live rows after `after` in set order; without a match the position stays and
// NoMatch is true.
void Recordset::find(int after, const QString& criteria) {
    sqlite3* h = liveDatabase().handle();
    const QString condition = Translate_Jet_Sql(criteria);
    int found = -1;
    if (d_->updatable) {
        // Ask the table which rows meet the criteria, compared as the file
        // compares (letter case ignored), then take the first in set order.
        const QString sql = d_->findSql + condition + u')';
        Statement st(h, sql);
        // No values are bound, so a "?" in the criteria gives 3061.
        dbi::Bind_Params(h, st, sql, {});
        QSet<qint64> rowids;
        while (st.step())
            rowids.insert(sqlite3_column_int64(st.get(), 0));
        // The rowids come from the whole table; set order picks the first of them that the set
        // holds.
        for (int i = d_->nextLive(after); i >= 0 && found < 0; i = d_->nextLive(i))
            if (rowids.contains(d_->rows[size_t(i)].rowid)) found = i;
    } else {
        // No rowids: run the set's own statement with the criteria and match
        // the rows by their values.
        const QString sql = QStringLiteral("SELECT * FROM (%1) WHERE (%2)").arg(d_->sql, condition);
        Statement st(h, sql);
        dbi::Bind_Params(h, st, sql, d_->params);
        QList<QList<Variant>> matches;
        while (st.step())
            matches << readValues(*d_, st.get());
        for (int i = d_->nextLive(after); i >= 0 && found < 0; i = d_->nextLive(i))
            if (matches.contains(d_->rows[size_t(i)].values)) found = i;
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

// Throws 3420 once the database has gone or was closed.
Database& Recordset::database() const {
    return liveDatabase();
}

} // namespace jh
