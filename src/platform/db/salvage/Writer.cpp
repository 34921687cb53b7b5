/*
 * Copies recovered rows into a target SQLite table, matching source columns to target columns by
 * name. The constructor maps each source column to a slot. `write` binds the row id as ?1 and each
 * placed value at its slot plus two, through insert statements cached by row width. If a
 * constraint other than a key clash fails, the row is tried once more with values bent to the
 * column's declared limits. `settle` turns the result code into `Copied`, `Present` or `Refused`
 * and keeps the counters. `holds` checks whether a row already stored at an id matches the given
 * values.
 */
#include "platform/db/salvage/Writer.h"

#include "platform/db/DbInternal.h"
#include "platform/db/Maintenance.h"

#include <algorithm>

namespace jh::salvage {

using dbi::Quote_Id;
using pages::Value;
using namespace raw;

namespace {

// Any type other than these four binds null. SQLITE_TRANSIENT makes SQLite take its own copy of
// the bytes, so the value need not outlive the step.
void bindValue(sqlite3_stmt* st, int index, const Value& v) {
    switch (v.type) {
    case SQLITE_INTEGER:
        sqlite3_bind_int64(st, index, v.integer);
        break;
    case SQLITE_FLOAT:
        sqlite3_bind_double(st, index, v.real);
        break;
    case SQLITE_TEXT:
        sqlite3_bind_text(st, index, v.bytes.constData(), int(v.bytes.size()), SQLITE_TRANSIENT);
        break;
    case SQLITE_BLOB:
        sqlite3_bind_blob(st, index, v.bytes.constData(), int(v.bytes.size()), SQLITE_TRANSIENT);
        break;
    default:
        sqlite3_bind_null(st, index);
        break;
    }
}

} // namespace

TableWriter::TableWriter(sqlite3* target, const QString& table, const QStringList& sourceColumns)
    : db_(target), table_(table), width_(int(sourceColumns.size())) {
    const QList<ColumnInfo> targetColumns = columnsOf(target, table);
    QStringList names;
    for (const ColumnInfo& c : targetColumns)
        names << c.name;
    // `to[i]` is the target column index for source column i, or negative when no target column
    // matches.
    const QList<int> to = Match_Columns(sourceColumns, names);
    for (int i = 0; i < width_; ++i) {
        const int j = to[i];
        // The counter takes the row id: a damaged definition may no longer
        // say that the column is the row id.
        if (j < 0 || targetColumns[j].rowidAlias || placed_.contains(j)) {
            slots_ << -1;
            continue;
        }
        placed_ << j;
        // The slot indexes `columns_` and `limits_`. Its parameter is slot plus two. With source
        // columns (x, b) where only b matches, `slots_` is [-1, 0] and b binds at ?2.
        slots_ << int(columns_.size());
        columns_ << Quote_Id(targetColumns[j].name);
        limits_ << limitOf(targetColumns[j]);
    }
}

TableWriter::Limit TableWriter::limitOf(const ColumnInfo& c) {
    Limit limit;
    limit.text = c.type.contains(QLatin1String("CHAR")) || c.type.contains(QLatin1String("TEXT"));
    // Only a type starting `VARCHAR(` gets a size. For `VARCHAR(10)`, `mid(8)` gives "10)" and the
    // section before ')' gives 10.
    if (c.type.startsWith(QLatin1String("VARCHAR("))) limit.size = c.type.mid(8).section(u')', 0, 0).toInt();
    limit.notNull = c.notNull;
    return limit;
}

// A null in a NOT NULL column becomes a default-built value of text or integer type. A value
// longer than the size is turned to text and cut by characters. For a size of 3, the integer 12345
// becomes "123".
Value TableWriter::nearest(const Value& v, const Limit& limit) {
    if (v.type == SQLITE_NULL) {
        if (!limit.notNull) return v;
        Value filled;
        filled.type = limit.text ? SQLITE_TEXT : SQLITE_INTEGER;
        return filled;
    }
    if (limit.size > 0) {
        QByteArray bytes = v.bytes;
        if (v.type == SQLITE_INTEGER) bytes = QByteArray::number(v.integer);
        if (v.type == SQLITE_FLOAT) bytes = QByteArray::number(v.real, 'g', 17);
        const QList<uint> chars = QString::fromUtf8(bytes).toUcs4(); // SQLite's length() counts characters
        if (chars.size() > limit.size) {
            Value cut;
            cut.type = SQLITE_TEXT;
            cut.bytes =
                QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), limit.size).toUtf8();
            return cut;
        }
    }
    return v;
}

TableWriter::Result TableWriter::write(qint64 rowid, const QList<Value>& values) {
    // One text value that fails `soundText` marks the whole row `Damaged` before anything is
    // written.
    for (const Value& v : values)
        if (v.type == SQLITE_TEXT && !soundText(v.bytes.constData(), v.bytes.size())) return Damaged;
    // Values past the source width are ignored. A shorter row uses a statement naming fewer
    // columns, so the missing ones take the table's defaults.
    const int width = int(std::min<qsizetype>(values.size(), width_));
    sqlite3_stmt* st = statement(width);
    sqlite3_bind_int64(st, 1, rowid);
    for (int i = 0; i < width; ++i)
        if (slots_[i] >= 0) bindValue(st, slots_[i] + 2, values[i]);
    const int rc = run(st);
    // Only constraint failures that are not key clashes get the second try. Key clashes and other
    // errors go straight to `settle`.
    if ((rc & 0xff) != SQLITE_CONSTRAINT || rc == SQLITE_CONSTRAINT_PRIMARYKEY ||
        rc == SQLITE_CONSTRAINT_ROWID)
        return settle(rc);
    return settle(retry(st, rowid, values.mid(0, width)));
}

// The insert of the row id and the first `width` source columns.
sqlite3_stmt* TableWriter::statement(int width) {
    // The statement is built the first time a width is seen and reused afterwards.
    auto& st = statements_[width];
    if (!st) {
        QStringList names{QStringLiteral("rowid")}, marks{QStringLiteral("?1")};
        for (int i = 0; i < width; ++i) {
            if (slots_[i] < 0) continue;
            names << columns_[slots_[i]];
            marks << QStringLiteral("?%1").arg(slots_[i] + 2);
        }
        st = std::make_unique<RawStatement>(db_,
                                            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                                .arg(Quote_Id(table_), names.join(u','), marks.join(u',')));
    }
    return st->st;
}

bool TableWriter::holds(qint64 rowid, const QList<Value>& values) {
    const int width = int(std::min<qsizetype>(values.size(), width_));
    auto& st = comparisons_[width];
    if (!st) {
        // Compared as the columns compare (their affinity applied to the
        // value), byte for byte.
        QStringList tests{QStringLiteral("rowid = ?1")};
        for (int i = 0; i < width; ++i)
            if (slots_[i] >= 0)
                tests << QStringLiteral("%1 IS ?%2 COLLATE BINARY").arg(columns_[slots_[i]]).arg(slots_[i] + 2);
        st = std::make_unique<RawStatement>(
            db_, QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(Quote_Id(table_), tests.join(QStringLiteral(" AND "))));
    }
    // The exact values are tried first, then the adjusted ones. A row stored by `retry` is
    // therefore still recognised.
    for (const bool near : {false, true}) {
        sqlite3_clear_bindings(st->st);
        sqlite3_bind_int64(st->st, 1, rowid);
        for (int i = 0; i < width; ++i)
            if (slots_[i] >= 0)
                bindValue(st->st, slots_[i] + 2, near ? nearest(values[i], limits_[slots_[i]]) : values[i]);
        const bool same = sqlite3_step(st->st) == SQLITE_ROW && sqlite3_column_int64(st->st, 0) > 0;
        sqlite3_reset(st->st);
        if (same) return true;
    }
    return false;
}

void TableWriter::renumber(qint64 from, qint64 to) {
    RawStatement st(db_, QStringLiteral("UPDATE %1 SET rowid = ?2 WHERE rowid = ?1").arg(Quote_Id(table_)));
    sqlite3_bind_int64(st.st, 1, from);
    sqlite3_bind_int64(st.st, 2, to);
    // Any failure throws, including a clash with a row that already has the new id.
    if (const int rc = st.step(); rc != SQLITE_DONE) dbi::Throw_Sqlite(db_, rc);
}

void TableWriter::remove(qint64 rowid) {
    RawStatement st(db_, QStringLiteral("DELETE FROM %1 WHERE rowid = ?1").arg(Quote_Id(table_)));
    sqlite3_bind_int64(st.st, 1, rowid);
    if (const int rc = st.step(); rc != SQLITE_DONE) dbi::Throw_Sqlite(db_, rc);
    // Rows deleted here come back off the copied count.
    copied -= sqlite3_changes(db_);
}

int TableWriter::run(sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    // The extended code lets `write` and `settle` tell a primary key or rowid clash from other
    // constraint failures.
    return rc == SQLITE_DONE ? rc : sqlite3_extended_errcode(db_);
}

int TableWriter::retry(sqlite3_stmt* st, qint64 rowid, const QList<Value>& values) {
    sqlite3_clear_bindings(st);
    sqlite3_bind_int64(st, 1, rowid);
    for (qsizetype i = 0; i < values.size(); ++i)
        if (slots_[i] >= 0) bindValue(st, slots_[i] + 2, nearest(values[i], limits_[slots_[i]]));
    return run(st);
}

TableWriter::Result TableWriter::settle(int rc) {
    if (rc == SQLITE_DONE) {
        ++copied;
        return Copied;
    }
    // A row of that id is there already: the same row read again, or a copy
    // of it on a page it has since left.
    if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_ROWID) return Present;
    // Constraint codes keep SQLITE_CONSTRAINT in their low byte. So a NOT NULL or CHECK failure
    // counts as refused, while any other error throws.
    if ((rc & 0xff) != SQLITE_CONSTRAINT) dbi::Throw_Sqlite(db_, rc);
    ++refused;
    return Refused;
}

} // namespace jh::salvage
