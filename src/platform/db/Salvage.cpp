#include "platform/db/Salvage.h"

#include "platform/db/DbInternal.h"
#include "platform/db/Maintenance.h"
#include "platform/db/PageSurvey.h"
#include "platform/db/RawSqlite.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace jh {

using dbi::Error;
using dbi::Quote_Id;
using namespace raw;

namespace {

using pages::Kind;
using pages::Node;
using pages::Range;
using pages::Row;
using pages::Tree;
using pages::Value;

constexpr qint64 kUnknown = std::numeric_limits<qint64>::min();
constexpr qint64 kHuge = qint64(1) << 60; // more rows than any file holds

// What the target's definition of a column allows.
struct ColumnLimit {
    int size = 0; // characters of a VARCHAR(n); 0: no limit
    bool notNull = false;
    bool text = false;
};

ColumnLimit limitOf(const ColumnInfo& c) {
    ColumnLimit limit;
    limit.text = c.type.contains(QLatin1String("CHAR")) || c.type.contains(QLatin1String("TEXT"));
    if (c.type.startsWith(QLatin1String("VARCHAR("))) limit.size = c.type.mid(8).section(u')', 0, 0).toInt();
    limit.notNull = c.notNull;
    return limit;
}

Value valueOf(sqlite3_value* v) {
    Value out;
    out.type = sqlite3_value_type(v);
    switch (out.type) {
    case SQLITE_INTEGER:
        out.integer = sqlite3_value_int64(v);
        break;
    case SQLITE_FLOAT:
        out.real = sqlite3_value_double(v);
        break;
    case SQLITE_TEXT:
        out.bytes = QByteArray(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
        break;
    case SQLITE_BLOB:
        out.bytes = QByteArray(static_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v));
        break;
    default:
        break;
    }
    return out;
}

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

// The value nearest to v that the column takes: a text cut to the field's
// size, an empty or zero value where one is required.
Value nearest(const Value& v, const ColumnLimit& limit) {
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

qint64 pragmaNumber(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    qint64 n = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

// Writes rows of a table of the damaged file into the target's table: the
// columns go where Match_Columns puts them, the row id into the target's
// counter. A row the target's constraints refuse is stored with the nearest
// value they take.
class TableWriter {
public:
    enum Result { Copied, Present, Refused, Damaged };

    TableWriter(sqlite3* target, const QString& table, const QStringList& sourceColumns)
        : db_(target), table_(table), width_(int(sourceColumns.size())) {
        const QList<ColumnInfo> targetColumns = columnsOf(target, table);
        QStringList names;
        for (const ColumnInfo& c : targetColumns)
            names << c.name;
        const QList<int> to = Match_Columns(sourceColumns, names);
        for (int i = 0; i < width_; ++i) {
            const int j = to[i];
            // The counter takes the row id: a damaged definition may no
            // longer say that the column is the row id.
            if (j < 0 || targetColumns[j].rowidAlias || placed_.contains(j)) {
                slots_ << -1;
                continue;
            }
            placed_ << j;
            slots_ << int(columns_.size());
            columns_ << Quote_Id(targetColumns[j].name);
            limits_ << limitOf(targetColumns[j]);
        }
    }

    // Some column of the source has a place in the target.
    bool usable() const { return !columns_.isEmpty(); }

    // A row read by SQLite: the row id in column 0, then the source's columns.
    Result write(sqlite3_stmt* from) {
        for (int i = 1; i <= width_; ++i)
            if (sqlite3_column_type(from, i) == SQLITE_TEXT &&
                !soundText(reinterpret_cast<const char*>(sqlite3_column_text(from, i)),
                           sqlite3_column_bytes(from, i)))
                return Damaged;
        sqlite3_stmt* st = statement(width_);
        sqlite3_bind_int64(st, 1, sqlite3_column_int64(from, 0));
        for (int i = 0; i < width_; ++i)
            if (slots_[i] >= 0) sqlite3_bind_value(st, slots_[i] + 2, sqlite3_column_value(from, i + 1));
        const int rc = run(st);
        if ((rc & 0xff) != SQLITE_CONSTRAINT || rc == SQLITE_CONSTRAINT_PRIMARYKEY) return settle(rc);
        QList<Value> values;
        for (int i = 0; i < width_; ++i)
            values << valueOf(sqlite3_column_value(from, i + 1));
        return settle(retry(st, sqlite3_column_int64(from, 0), values));
    }

    // A row read from its page: the values in the order of the source's
    // columns, fewer when the row was written before columns were added
    // (those take the target's defaults).
    Result write(qint64 rowid, const QList<Value>& values) {
        for (const Value& v : values)
            if (v.type == SQLITE_TEXT && !soundText(v.bytes.constData(), v.bytes.size())) return Damaged;
        const int width = int(std::min<qsizetype>(values.size(), width_));
        sqlite3_stmt* st = statement(width);
        sqlite3_bind_int64(st, 1, rowid);
        for (int i = 0; i < width; ++i)
            if (slots_[i] >= 0) bindValue(st, slots_[i] + 2, values[i]);
        const int rc = run(st);
        if ((rc & 0xff) != SQLITE_CONSTRAINT || rc == SQLITE_CONSTRAINT_PRIMARYKEY) return settle(rc);
        return settle(retry(st, rowid, values.mid(0, width)));
    }

    qint64 copied = 0;
    qint64 refused = 0;

private:
    // The insert of the row id and the first `width` source columns.
    sqlite3_stmt* statement(int width) {
        auto& st = statements_[width];
        if (!st) {
            QStringList names{QStringLiteral("rowid")}, marks{QStringLiteral("?1")};
            for (int i = 0; i < width; ++i) {
                if (slots_[i] < 0) continue;
                names << columns_[slots_[i]];
                marks << QStringLiteral("?%1").arg(slots_[i] + 2);
            }
            st = std::make_unique<RawStatement>(
                db_, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(Quote_Id(table_), names.join(u','), marks.join(u',')));
        }
        return st->st;
    }
    int run(sqlite3_stmt* st) {
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        return rc == SQLITE_DONE ? rc : sqlite3_extended_errcode(db_);
    }
    int retry(sqlite3_stmt* st, qint64 rowid, const QList<Value>& values) {
        sqlite3_clear_bindings(st);
        sqlite3_bind_int64(st, 1, rowid);
        for (qsizetype i = 0; i < values.size(); ++i)
            if (slots_[i] >= 0) bindValue(st, slots_[i] + 2, nearest(values[i], limits_[slots_[i]]));
        return run(st);
    }
    Result settle(int rc) {
        if (rc == SQLITE_DONE) {
            ++copied;
            return Copied;
        }
        // A row of that id is there already: the same row read again, or a
        // copy of it on a page it has since left.
        if (rc == SQLITE_CONSTRAINT_PRIMARYKEY) return Present;
        if ((rc & 0xff) != SQLITE_CONSTRAINT) dbi::Throw_Sqlite(db_, rc);
        ++refused;
        return Refused;
    }

    sqlite3* db_;
    QString table_;
    int width_;
    QList<int> slots_; // for each source column: its place among columns_, or -1
    QStringList columns_;
    QList<ColumnLimit> limits_;
    QSet<int> placed_;
    std::map<int, std::unique_ptr<RawStatement>> statements_;
};

// What a column takes, by its declared type: SQLite's affinities store
// integral reals as integers, numbers in text columns as texts, and dates
// here are texts.
struct ColumnKind {
    bool rowidAlias = false;
    bool integer = false, real = false, text = false;
};

ColumnKind kindOf(const ColumnInfo& c) {
    ColumnKind k;
    const QString& type = c.type;
    k.rowidAlias = c.rowidAlias;
    const bool date = type.contains(QLatin1String("DATE")) || type.contains(QLatin1String("CURRENCY"));
    k.integer = type.contains(QLatin1String("INT")) || type.contains(QLatin1String("BOOL")) || date;
    k.real = type.contains(QLatin1String("DOUB")) || type.contains(QLatin1String("FLOA")) ||
             type.contains(QLatin1String("REAL")) || date;
    k.text = (!k.integer && !k.real) || date || type.contains(QLatin1String("BINARY"));
    return k;
}

bool fits(const ColumnKind& c, const Value& v) {
    if (c.rowidAlias) return v.type == SQLITE_NULL;
    switch (v.type) {
    case SQLITE_NULL:
        return true;
    case SQLITE_INTEGER:
        return c.integer || c.real;
    case SQLITE_FLOAT:
        return c.real;
    default:
        return c.text;
    }
}

// The rows of a schema page: they describe tables and are none.
bool isSchemaRow(const Row& r) {
    return r.values.size() == 5 && r.values[0].type == SQLITE_TEXT && r.values[4].type == SQLITE_TEXT &&
           r.values[4].bytes.startsWith("CREATE ");
}

// One table of the damaged file as the salvage knows it.
struct KnownTable {
    QString name;        // in the damaged file
    QString into;        // the target's table
    QStringList columns; // in the order its records hold them
    QList<ColumnKind> kinds;
    bool counter = false;       // its row id is a counter's value
    qint64 root = 0;            // its tree's top; 0: not known
    qint64 sequence = kUnknown; // the highest number its counter gave out
    Tree tree;                  // the walk from its top
    QList<Tree> pieces;         // trees whose own top lost its parent, told to be this table's

    void describe(const QList<ColumnInfo>& info) {
        columns.clear();
        kinds.clear();
        for (const ColumnInfo& c : info) {
            columns << c.name;
            kinds << kindOf(c);
            counter = counter || c.rowidAlias;
        }
    }
    // No more values than it has columns, each of a kind its column takes.
    bool fitsRow(const Row& r) const {
        if (r.values.size() > kinds.size()) return false;
        for (qsizetype i = 0; i < r.values.size(); ++i)
            if (!fits(kinds[i], r.values[i])) return false;
        return true;
    }
    // Whether it misses the rows from `first` to `last`: they lie under one
    // page of its tree that is lost, or its tree's top is not known.
    bool misses(qint64 first, qint64 last) const {
        if (root == 0) return true;
        return std::any_of(tree.damaged.begin(), tree.damaged.end(),
                           [&](const Node& n) { return n.range.contains(first) && n.range.contains(last); });
    }
    QList<const Tree*> trees() const {
        QList<const Tree*> all;
        if (root != 0) all << &tree;
        for (const Tree& p : pieces)
            all << &p;
        return all;
    }
};

// The rows of the first leaves of a tree, by which its table is told.
QList<Row> sampleOf(pages::Survey& survey, const Tree& tree) {
    constexpr int kSampleLeaves = 8;
    QList<Row> sample;
    for (qsizetype i = 0; i < tree.leaves.size() && i < kSampleLeaves; ++i)
        sample += survey.rows(tree.leaves[i].page, nullptr);
    sample.removeIf(isSchemaRow);
    return sample;
}

// Tells whose the trees are whose top lost its parent: the one table whose
// columns take their rows and that misses rows where theirs lie (a table
// with as many columns as the longest row, where several would take them).
// Rows that tables take but none misses are copies on pages freed when the
// free list is lost: they are dropped. Trees whose table cannot be told are
// left in `unplaced`.
void placePieces(pages::Survey& survey, QList<KnownTable>& tables, QList<Tree> pieces,
                 QList<Tree>& unplaced) {
    for (qint64 top : survey.orphanTops())
        pieces << survey.walk(top, true);
    for (const Tree& piece : pieces) {
        const QList<Row> sample = sampleOf(survey, piece);
        if (sample.isEmpty()) {
            if (!piece.damaged.isEmpty()) unplaced << piece;
            continue;
        }
        qsizetype widest = 0;
        qint64 first = std::numeric_limits<qint64>::max(), last = std::numeric_limits<qint64>::min();
        for (const Row& r : sample) {
            widest = std::max(widest, r.values.size());
            first = std::min(first, r.rowid);
            last = std::max(last, r.rowid);
        }
        QList<KnownTable*> candidates;
        bool takenBySome = false;
        for (KnownTable& t : tables) {
            if (!std::all_of(sample.begin(), sample.end(), [&](const Row& r) { return t.fitsRow(r); }))
                continue;
            takenBySome = true;
            if (t.misses(first, last)) candidates << &t;
        }
        if (candidates.size() > 1)
            candidates.removeIf([&](const KnownTable* t) { return t->columns.size() != widest; });
        if (candidates.size() == 1)
            candidates.front()->pieces << piece;
        else if (candidates.size() > 1 || !takenBySome)
            unplaced << piece;
    }
}

// Pages that may have held rows and are no longer anything readable: not
// free, not where a value runs on, not a page some sound page leads to (those
// are told by their place in their tree). The first page holds the schema.
qint64 unknownPages(const pages::Survey& survey) {
    qint64 n = 0;
    for (qint64 p = 2; p <= survey.pages(); ++p) {
        const Kind k = survey.kind(p);
        if ((k == Kind::Garbage || k == Kind::Zero) && !survey.isFree(p) && !survey.isOverflow(p) &&
            !survey.referenced(p))
            ++n;
    }
    return n;
}

// The most rows a lost leaf of the table can have held: as many as fit a
// page at the fewest bytes a row takes. Rows of one table differ little in
// size, so no lost row is taken to be more than an eighth smaller than the
// smallest row read; without rows read, every value of a row may be empty.
qint64 leafCapacity(const pages::Survey& survey, const KnownTable& t) {
    // The cell's pointer, its size and row id, the record's header.
    const qint64 empty = 2 + 1 + 1 + 1 + std::max<qint64>(1, t.columns.size());
    qint64 smallestRead = 0;
    for (const Tree* tree : t.trees())
        for (const Node& n : tree->leaves)
            if (const int bytes = survey.smallestCell(n.page); bytes > 0)
                smallestRead = smallestRead == 0 ? bytes : std::min<qint64>(smallestRead, bytes);
    const qint64 fewest = std::max(empty, smallestRead - smallestRead / 8);
    return std::max<qint64>(1, (survey.usable() - 8) / fewest);
}

qint64 saturated(qint64 a, qint64 b) {
    return a > kHuge - b ? kHuge : a + b;
}

// Where the table may have lost rows: under its lost pages, or anywhere when
// its tree's top is not known.
QList<Range> mayHaveLost(const KnownTable& t) {
    if (t.root == 0) return {Range{}};
    QList<Range> ranges;
    for (const Tree* tree : t.trees())
        for (const Node& n : tree->damaged)
            ranges << n.range;
    return ranges;
}

// The most rows of the table that cannot have been read: rows read are known
// by id (sorted); the ids a lost leaf can have held are bounded by its place
// in its tree and by the table's counter, and their number by `capacity`;
// the rows under lost inner pages lie on the pages that are nothing any more
// (`unknown`).
qint64 boundLoss(const KnownTable& t, const std::vector<qint64>& read, qint64 capacity, qint64 unknown) {
    const qint64 low = t.counter && (read.empty() || read.front() >= 1) ? 0 : kUnknown;
    qint64 high = std::numeric_limits<qint64>::max();
    if (t.sequence != kUnknown) high = std::max(t.sequence, read.empty() ? t.sequence : read.back());
    const auto unread = [&](const Range& r) {
        const qint64 lo = std::max(r.lo, low), hi = std::min(r.hi, high);
        if (hi <= lo) return qint64(0);
        const qint64 span = (lo < 0 && hi > lo + kHuge) || hi - lo > kHuge ? kHuge : hi - lo;
        const auto from = std::upper_bound(read.begin(), read.end(), lo);
        const auto to = std::upper_bound(read.begin(), read.end(), hi);
        return std::max<qint64>(0, span - qint64(to - from));
    };
    qint64 lost = 0, wide = 0;
    bool anyWide = false;
    if (t.root == 0) {
        anyWide = true;
        wide = unread(Range{});
    }
    for (const Tree* tree : t.trees())
        for (const Node& n : tree->damaged) {
            const qint64 ids = unread(n.range);
            if (tree->atLeafLevel(n)) {
                lost = saturated(lost, std::min(capacity, ids));
                continue;
            }
            // Nothing below it was found: it may have been a leaf itself.
            if (tree->leafDepth < 0 && t.pieces.isEmpty()) lost = saturated(lost, std::min(capacity, ids));
            anyWide = true;
            wide = saturated(wide, ids);
        }
    if (anyWide)
        lost = saturated(lost, std::min(wide, unknown > kHuge / capacity ? kHuge : unknown * capacity));
    return lost;
}

// The rows of trees no table could be told for: as many as were read, and as
// many as their lost leaves and the pages that are nothing any more can hold.
qint64 unplacedLoss(pages::Survey& survey, const QList<Tree>& unplaced, qint64 capacity, qint64 unknown) {
    qint64 lost = 0;
    bool anyWide = false;
    for (const Tree& tree : unplaced) {
        for (const Node& n : tree.leaves)
            lost += survey.cellCount(n.page);
        for (const Node& n : tree.damaged)
            if (tree.atLeafLevel(n))
                lost += capacity;
            else
                anyWide = true;
    }
    if (anyWide) lost = saturated(lost, unknown * capacity);
    return lost;
}

void setSequence(sqlite3* target, const QString& table, qint64 sequence) {
    const QByteArray name = table.toUtf8();
    try {
        RawStatement seq(target,
                         QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?"));
        sqlite3_bind_int64(seq.st, 1, sequence);
        sqlite3_bind_text(seq.st, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        seq.step();
        if (sqlite3_changes(target) == 0) {
            RawStatement add(target, QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"));
            sqlite3_bind_text(add.st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(add.st, 2, sequence);
            add.step();
        }
    } catch (const DbError&) {
        // The target has no counter at all.
    }
}

// An entry of a schema: a table's or an index's name and first page.
struct SchemaEntry {
    QString type, name, table, sql;
    qint64 root = 0;
};

QList<SchemaEntry> schemaOf(sqlite3* db) {
    QList<SchemaEntry> entries;
    RawStatement master(db, QStringLiteral("SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master "
                                           "WHERE type IN ('table', 'index') ORDER BY rootpage"));
    while (master.step() == SQLITE_ROW)
        entries << SchemaEntry{textAt(master.st, 0), textAt(master.st, 1), textAt(master.st, 2),
                               textAt(master.st, 4), sqlite3_column_int64(master.st, 3)};
    return entries;
}

} // namespace

struct Salvage::Handles {
    sqlite3* damaged = nullptr;
    sqlite3* target = nullptr;
    std::unique_ptr<pages::Survey> survey;
    QList<KnownTable> tables;
    QList<SchemaEntry> schema;
    QList<Tree> unplaced;
    qint64 unknown = 0;
    ~Handles() {
        if (target) {
            if (sqlite3_get_autocommit(target) == 0)
                sqlite3_exec(target, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close_v2(target);
        }
        sqlite3_close_v2(damaged);
    }
    KnownTable* table(const QString& name) {
        for (KnownTable& t : tables)
            if (t.name == name) return &t;
        return nullptr;
    }
};

Salvage::Salvage(const QString& damagedPath, const QString& targetPath) : h_(std::make_unique<Handles>()) {
    h_->damaged = openRaw(damagedPath, SQLITE_OPEN_READONLY);
    h_->target = openRaw(targetPath, SQLITE_OPEN_READWRITE);
    exec(h_->target, "PRAGMA journal_mode = DELETE");
    exec(h_->target, "BEGIN IMMEDIATE");

    // The file's pages as they lie: the trees the schema names, and what is
    // left of trees whose inner pages are lost.
    h_->survey = std::make_unique<pages::Survey>(
        damagedPath, int(std::max<qint64>(512, pragmaNumber(h_->damaged, "PRAGMA page_size"))));
    if (!h_->survey->open()) throw Error(3051, damagedPath);
    pages::Survey& survey = *h_->survey;
    try {
        h_->schema = schemaOf(h_->damaged);
    } catch (const DbError&) {
        // Not even the schema can be read: tables() says so.
    }
    survey.walk(1, true);
    for (const SchemaEntry& e : std::as_const(h_->schema)) {
        if (e.root < 1) continue;
        if (e.type != QLatin1String("table")) {
            survey.walk(e.root, false);
            continue;
        }
        KnownTable t;
        t.name = e.name;
        t.root = e.root;
        try {
            t.describe(columnsOf(h_->damaged, e.name));
        } catch (const DbError&) {
        }
        t.tree = survey.walk(e.root, true);
        h_->tables << t;
    }
    survey.finish();
    placePieces(survey, h_->tables, {}, h_->unplaced);
    h_->unknown = unknownPages(survey);
}

Salvage::~Salvage() = default;

QStringList Salvage::tables() {
    QStringList names;
    RawStatement st(
        h_->damaged,
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                       "ESCAPE '\\' ORDER BY name"));
    int rc;
    while ((rc = st.step()) == SQLITE_ROW)
        names << textAt(st.st, 0);
    if (rc != SQLITE_DONE) dbi::Throw_Sqlite(h_->damaged, rc);
    return names;
}

SalvageCount Salvage::copyTable(const QString& table) {
    SalvageCount count;
    KnownTable none;
    KnownTable& known = h_->table(table) ? *h_->table(table) : none;
    if (known.columns.isEmpty()) known.describe(columnsOf(h_->damaged, table));
    TableWriter writer(h_->target, table, known.columns);
    if (!writer.usable()) return count;
    pages::Survey& survey = *h_->survey;

    // The columns are read by their place, never by their names: a name the
    // damage changed in the definition would name no column.
    const QString from = Quote_Id(table);
    RawStatement scan(h_->damaged,
                      QStringLiteral("SELECT rowid, * FROM %1 WHERE rowid >= ? ORDER BY rowid").arg(from));
    // The look-up past damage reads the values too: a row whose long value
    // lies on a damaged page counts as damage itself, not as a readable row
    // the reading would stop at again.
    RawStatement probe(
        h_->damaged, QStringLiteral("SELECT rowid, * FROM %1 WHERE rowid >= ? ORDER BY rowid LIMIT 1").arg(from));

    std::vector<qint64> ids; // of the rows read
    // Rows seen whose values are damaged: not copied, lost. Among them the
    // rows whose long value runs on pages that are not its own, which SQLite
    // reads without a word, another value's bytes in place of their own.
    QSet<qint64> damagedRows;
    QSet<qint64> brokenChains;
    for (const Tree* tree : known.trees())
        for (const Node& leaf : tree->leaves)
            for (qint64 id : survey.brokenRows(leaf.page))
                brokenChains.insert(id);
    const auto take = [&](qint64 id, TableWriter::Result written, std::vector<qint64>& into) {
        if (written == TableWriter::Damaged)
            damagedRows.insert(id);
        else
            into.push_back(id);
    };
    // Whether a look-up of the rows from `id` on gets past the damage.
    const auto readableFrom = [&](qint64 id) {
        probe.reset();
        sqlite3_bind_int64(probe.st, 1, id);
        const int rc = probe.step();
        probe.reset();
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) return true;
        if (!isDamage(rc)) dbi::Throw_Sqlite(h_->damaged, rc);
        return false;
    };

    // The highest number the counter gave out, where it can still be read.
    try {
        RawStatement seq(h_->damaged, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"));
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(seq.st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        if (seq.step() == SQLITE_ROW) known.sequence = sqlite3_column_int64(seq.st, 0);
    } catch (const DbError&) {
        // A table without counter, or a file without any.
    }

    // The reading in row-id order. Where a damaged page stops it, the first
    // row id past the damage is searched for by doubling the step and then
    // halving the interval (a damaged page fails every look-up that lands on
    // it, the pages after it answer), so that garbage ids cannot make the
    // search walk one id at a time; what the search jumps over is read from
    // the pages below. A tree one of whose leaves is a copy of another page,
    // or holds a cell that does not hold together, is read from its pages
    // alone: SQLite would give the copy's rows as the rows of that place, and
    // read whatever lies where a damaged cell points as a row.
    const qint64 limit =
        known.counter ? qint64(std::numeric_limits<qint32>::max()) : std::numeric_limits<qint64>::max();
    const qint64 pages = survey.pages();
    const bool bySqlite =
        known.tree.misplaced.isEmpty() && std::none_of(known.tree.leaves.begin(), known.tree.leaves.end(),
                                                       [&](const Node& n) { return survey.badCells(n.page) > 0; });
    bool damaged = !bySqlite;
    qint64 last = std::numeric_limits<qint64>::min();
    qint64 start = last;
    for (qint64 ranges = 0; bySqlite; ++ranges) {
        scan.reset();
        sqlite3_bind_int64(scan.st, 1, start);
        int rc;
        while ((rc = scan.step()) == SQLITE_ROW) {
            last = sqlite3_column_int64(scan.st, 0);
            if (brokenChains.contains(last))
                damagedRows.insert(last);
            else
                take(last, writer.write(scan.st), ids);
            if (last == std::numeric_limits<qint64>::max()) break;
        }
        scan.reset();
        if (rc == SQLITE_DONE || rc == SQLITE_ROW) break;
        if (!isDamage(rc)) dbi::Throw_Sqlite(h_->damaged, rc);
        damaged = true;
        if (ranges > pages + 1) break;
        qint64 lo = std::max<qint64>(last, 0);
        if (lo >= limit) break;
        qint64 hi = 0;
        for (qint64 step = 1;; step = step > (limit - lo) / 2 ? limit - lo : step * 2) {
            const qint64 id = lo + std::min(step, limit - lo);
            if (readableFrom(id)) {
                hi = id;
                break;
            }
            if (id >= limit) break;
            lo = id;
        }
        if (hi == 0) break;
        while (hi - lo > 1) {
            const qint64 mid = lo + (hi - lo) / 2;
            if (readableFrom(mid))
                hi = mid;
            else
                lo = mid;
        }
        last = hi - 1;
        start = hi;
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const auto merge = [&](std::vector<qint64>& more) {
        std::sort(more.begin(), more.end());
        const size_t before = ids.size();
        ids.insert(ids.end(), more.begin(), more.end());
        std::inplace_merge(ids.begin(), ids.begin() + qsizetype(before), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        more.clear();
    };
    const auto read = [&](qint64 id) {
        return std::binary_search(ids.begin(), ids.end(), id) || damagedRows.contains(id);
    };

    // What the reading could not get at: the rows of the table's sound
    // leaves, also of those whose inner pages are lost.
    const bool exact = !damaged && known.tree.damaged.isEmpty() && known.pieces.isEmpty();
    // The rows each index of the table names, where the reading did not
    // get every row: an index read whole tells which rows of pieces found
    // apart are live, and names the rows to look up.
    struct Named {
        std::vector<qint64> ids; // sorted, each once
        bool whole = false;      // read to its end
        bool distinct = true;    // no row named twice: no page of it is a copy of another
    };
    QList<Named> indexes;
    for (const SchemaEntry& e : std::as_const(h_->schema)) {
        if (exact || e.type != QLatin1String("index") || e.table != table) continue;
        Named named;
        try {
            RawStatement entries(h_->damaged,
                                 QStringLiteral("SELECT rowid FROM %1 INDEXED BY %2").arg(from, Quote_Id(e.name)));
            int rc;
            while ((rc = entries.step()) == SQLITE_ROW)
                named.ids.push_back(sqlite3_column_int64(entries.st, 0));
            named.whole = rc == SQLITE_DONE;
        } catch (const DbError&) {
            continue;
        }
        std::sort(named.ids.begin(), named.ids.end());
        const auto repeated = std::unique(named.ids.begin(), named.ids.end());
        named.distinct = repeated == named.ids.end();
        named.ids.erase(repeated, named.ids.end());
        indexes << named;
    }

    qint64 broken = 0;
    QList<Range> unread; // where rows may be lost
    std::vector<qint64> more;
    QSet<qint64> added;
    // The rows of a leaf not read yet; of those, only the ones `live` names
    // when it is given.
    const auto readLeaf = [&](const Node& leaf, const std::vector<qint64>* live) {
        const qint64 before = broken;
        for (const Row& r : survey.rows(leaf.page, &broken)) {
            if (read(r.rowid) || added.contains(r.rowid)) continue;
            if (live && !std::binary_search(live->begin(), live->end(), r.rowid)) continue;
            added.insert(r.rowid);
            if (!r.whole)
                damagedRows.insert(r.rowid);
            else
                take(r.rowid, writer.write(r.rowid, r.values), more);
        }
        if (broken > before) unread << leaf.range;
    };
    if (!exact) {
        for (const Node& leaf : known.tree.leaves) {
            // A leaf of the table's own tree holds the rows of its range: as
            // many read there as it has, it was read whole.
            const auto first = std::upper_bound(ids.begin(), ids.end(), leaf.range.lo);
            const auto end = std::upper_bound(ids.begin(), ids.end(), leaf.range.hi);
            if (end - first < survey.cellCount(leaf.page)) readLeaf(leaf, nullptr);
        }
        merge(more);
    }

    // Rows of pieces found apart (trees whose inner pages are lost, and
    // pages freed when the free list is lost) are live when an index that
    // names every row of the table's own tree names them: that index is
    // whole, and it never named a row deleted before the damage.
    const Named* witness = nullptr;
    for (const Named& n : std::as_const(indexes))
        if (!witness && n.whole && n.distinct && std::includes(n.ids.begin(), n.ids.end(), ids.begin(), ids.end()))
            witness = &n;
    for (const Tree& piece : std::as_const(known.pieces))
        for (const Node& leaf : piece.leaves)
            readLeaf(leaf, witness ? &witness->ids : nullptr);
    merge(more);

    // An index names rows too: each one named and not read yet is looked up
    // by its id. An index read to its end names every row the table had.
    bool counted = false;
    std::vector<qint64> missing;
    if (!exact) {
        RawStatement lookUp(h_->damaged, QStringLiteral("SELECT rowid, * FROM %1 WHERE rowid = ?").arg(from));
        for (const Named& named : std::as_const(indexes)) {
            std::vector<qint64> unreadIds;
            for (qint64 id : named.ids) {
                if (read(id)) continue;
                lookUp.reset();
                sqlite3_bind_int64(lookUp.st, 1, id);
                if (brokenChains.contains(id)) {
                    damagedRows.insert(id);
                } else if (lookUp.step() == SQLITE_ROW) {
                    take(id, writer.write(lookUp.st), more);
                } else {
                    unreadIds.push_back(id);
                }
            }
            lookUp.reset();
            merge(more);
            // An index that does not name a row read is itself damaged.
            if (named.whole && named.distinct && !counted &&
                std::includes(named.ids.begin(), named.ids.end(), ids.begin(), ids.end())) {
                counted = true;
                for (qint64 id : unreadIds)
                    if (!read(id)) missing.push_back(id);
            }
        }
    }

    count.copied = writer.copied;
    const qint64 spoilt = writer.refused + qint64(damagedRows.size());
    for (qint64 id : std::as_const(damagedRows))
        count.unread << std::pair(id - 1, id);
    if (exact) {
        count.lost = spoilt;
    } else if (counted) {
        count.lost = spoilt + qint64(missing.size());
        for (qint64 id : missing)
            count.unread << std::pair(id - 1, id);
    } else {
        std::vector<qint64> accounted(ids);
        accounted.insert(accounted.end(), damagedRows.begin(), damagedRows.end());
        std::sort(accounted.begin(), accounted.end());
        count.lost = spoilt + broken + boundLoss(known, accounted, leafCapacity(survey, known), h_->unknown);
        count.lostAtMost = true;
        for (const Range& r : std::as_const(unread))
            count.unread << std::pair(r.lo, r.hi);
        for (const Range& r : mayHaveLost(known))
            count.unread << std::pair(r.lo, r.hi);
    }
    // Numbers the damaged file gave out are not given again.
    if (known.sequence != kUnknown) setSequence(h_->target, table, known.sequence);
    return count;
}

SalvageCount Salvage::unplaced() {
    SalvageCount count;
    if (h_->unplaced.isEmpty()) return count;
    qint64 capacity = 1;
    for (const KnownTable& t : std::as_const(h_->tables))
        capacity = std::max(capacity, leafCapacity(*h_->survey, t));
    count.lost = unplacedLoss(*h_->survey, h_->unplaced, capacity, h_->unknown);
    count.lostAtMost = true;
    return count;
}

void Salvage::commit() {
    exec(h_->target, "COMMIT");
}

// ---------------------------------------------------------------- pages

namespace {

// The rows an index names (sorted, each once), when it can be read whole
// from its pages, its entries are of one shape and it names no row twice
// (else it is another tree, or damaged itself); nothing otherwise.
std::optional<std::vector<qint64>> namedByIndex(pages::Survey& survey, const Tree& index) {
    if (!index.whole() || (index.leaves.isEmpty() && index.inner.isEmpty())) return std::nullopt;
    std::vector<std::pair<qint64, int>> entries;
    for (qint64 page : index.inner)
        if (!survey.indexEntries(page, entries)) return std::nullopt;
    for (const Node& leaf : index.leaves)
        if (!survey.indexEntries(leaf.page, entries)) return std::nullopt;
    std::vector<qint64> named;
    named.reserve(entries.size());
    for (const auto& [id, width] : entries) {
        if (width != entries.front().second || width < 2) return std::nullopt;
        named.push_back(id);
    }
    std::sort(named.begin(), named.end());
    if (std::adjacent_find(named.begin(), named.end()) != named.end()) return std::nullopt;
    return named;
}

// The schema rows of the damaged file's first page, where it still holds them.
QList<SchemaEntry> storedSchema(pages::Survey& survey) {
    QList<SchemaEntry> entries;
    const Kind k = survey.kind(1);
    if (k != Kind::TableLeaf && k != Kind::TableInner) return entries;
    const Tree tree = survey.walk(1, true);
    const auto text = [](const Value& v) { return QString::fromUtf8(v.bytes); };
    for (const Node& leaf : tree.leaves)
        for (const Row& r : survey.rows(leaf.page, nullptr)) {
            if (r.values.size() != 5 || r.values[0].type != SQLITE_TEXT || r.values[1].type != SQLITE_TEXT ||
                r.values[3].type != SQLITE_INTEGER)
                continue;
            entries << SchemaEntry{text(r.values[0]), text(r.values[1]), text(r.values[2]), text(r.values[4]),
                                   r.values[3].integer};
        }
    return entries;
}

// The columns a stored table definition names, as SQLite reads its text;
// empty when the text no longer reads as one.
QList<ColumnInfo> columnsOfText(const SchemaEntry& e) {
    sqlite3* db = nullptr;
    QList<ColumnInfo> columns;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        (namesOnly(db), true) &&
        sqlite3_exec(db, e.sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK) {
        try {
            columns = columnsOf(db, e.name);
        } catch (const DbError&) {
        }
    }
    sqlite3_close_v2(db);
    return columns;
}

const SchemaEntry* entryNamed(const QList<SchemaEntry>& entries, const QString& type, const QString& name) {
    for (const SchemaEntry& e : entries)
        if (e.type == type && e.name.compare(name, Qt::CaseInsensitive) == 0) return &e;
    return nullptr;
}

} // namespace

SalvageCount Salvage_Pages(const QString& damagedPath, const QString& targetPath, const QString& modelPath,
                           QMap<QString, SalvageCount>* byTable) {
    SalvageCount count;
    QList<SchemaEntry> model;
    QMap<QString, QList<ColumnInfo>> modelColumns;
    int pageSize = 4096;
    {
        sqlite3* db = openRaw(modelPath, SQLITE_OPEN_READONLY);
        const auto close = qScopeGuard([&] { sqlite3_close_v2(db); });
        pageSize = int(pragmaNumber(db, "PRAGMA page_size"));
        model = schemaOf(db);
        for (const SchemaEntry& e : std::as_const(model))
            if (e.type == QLatin1String("table")) modelColumns.insert(e.name, columnsOf(db, e.name));
    }
    pages::Survey survey(damagedPath, std::max(512, pageSize));
    if (!survey.open()) throw Error(3024, damagedPath);

    // Where the tables are: as the file's own schema says, where its first
    // page still holds it, else where the model has them (every template
    // starts as a copy of it).
    const QList<SchemaEntry> stored = storedSchema(survey);
    const auto ownEntry = [&](const SchemaEntry& m) {
        const SchemaEntry* own = entryNamed(stored, m.type, m.name);
        return own && own->root >= 2 && own->root <= survey.pages() ? own : nullptr;
    };
    QList<KnownTable> tables;
    QList<Tree> foreign; // trees at a table's place that hold another table's rows
    QMap<QString, qint64> sequences;
    QList<std::pair<QString, Tree>> indexes; // by the model's name of their table
    for (const SchemaEntry& m : std::as_const(model)) {
        const SchemaEntry* own = ownEntry(m);
        const SchemaEntry& e = own ? *own : m;
        if (m.type == QLatin1String("index")) {
            indexes << std::pair(m.table, survey.walk(e.root, false));
            continue;
        }
        if (m.name == QLatin1String("sqlite_sequence")) {
            const Tree tree = survey.walk(e.root, true);
            for (const Node& leaf : tree.leaves)
                for (const Row& r : survey.rows(leaf.page, nullptr))
                    if (r.values.size() == 2 && r.values[0].type == SQLITE_TEXT &&
                        r.values[1].type == SQLITE_INTEGER)
                        sequences.insert(QString::fromUtf8(r.values[0].bytes).toLower(), r.values[1].integer);
            continue;
        }
        if (m.name.startsWith(QLatin1String("sqlite_"))) continue;
        KnownTable t;
        t.name = e.name;
        t.into = m.name;
        // The file's own definition names the columns its records hold,
        // where its text still reads as one.
        const QList<ColumnInfo> columns = own ? columnsOfText(*own) : QList<ColumnInfo>();
        t.describe(columns.isEmpty() ? modelColumns.value(m.name) : columns);
        t.root = e.root;
        t.tree = survey.walk(e.root, true);
        const QList<Row> sample = sampleOf(survey, t.tree);
        if (!std::all_of(sample.begin(), sample.end(), [&](const Row& r) { return t.fitsRow(r); })) {
            foreign << t.tree;
            t.root = 0;
            t.tree = Tree{};
        }
        tables << t;
    }
    for (KnownTable& t : tables)
        t.sequence = sequences.value(t.name.toLower(), sequences.value(t.into.toLower(), kUnknown));
    survey.finish();
    QList<Tree> unplaced;
    placePieces(survey, tables, foreign, unplaced);
    const qint64 unknown = unknownPages(survey);

    sqlite3* target = openRaw(targetPath, SQLITE_OPEN_READWRITE);
    const auto closeTarget = qScopeGuard([&] {
        if (sqlite3_get_autocommit(target) == 0) sqlite3_exec(target, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(target);
    });
    exec(target, "BEGIN IMMEDIATE");
    qint64 mostPerLeaf = 1;
    for (KnownTable& t : tables) {
        TableWriter writer(target, t.into, t.columns);
        std::optional<std::vector<qint64>> named;
        for (const auto& [table, index] : std::as_const(indexes))
            if (!named && table == t.into) named = namedByIndex(survey, index);
        std::vector<qint64> ids;
        QSet<qint64> damagedRows;
        QList<Range> unread;
        qint64 broken = 0;
        // Rows of pieces not named by `live` (when given) were deleted before
        // the damage. A row read again (a copy of it on another page) is
        // there already: the writer keeps the first.
        const auto readTree = [&](const Tree& tree, const std::vector<qint64>* live) {
            for (const Node& leaf : tree.leaves) {
                const qint64 before = broken;
                for (const Row& r : survey.rows(leaf.page, &broken)) {
                    if (live && !std::binary_search(live->begin(), live->end(), r.rowid)) continue;
                    if (!r.whole) {
                        damagedRows.insert(r.rowid);
                        continue;
                    }
                    if (!t.fitsRow(r)) {
                        ++broken;
                        continue;
                    }
                    if (writer.usable() && writer.write(r.rowid, r.values) == TableWriter::Damaged)
                        damagedRows.insert(r.rowid);
                    else
                        ids.push_back(r.rowid);
                }
                if (broken > before) unread << leaf.range;
            }
        };
        // The tree at the table's own place first: rows of pieces that name
        // the same row id again give way to it. An index read whole that
        // names every row of it tells which rows of the pieces are live.
        if (t.root != 0) readTree(t.tree, nullptr);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        const bool witness = named && std::includes(named->begin(), named->end(), ids.begin(), ids.end());
        for (const Tree& piece : std::as_const(t.pieces))
            readTree(piece, witness ? &*named : nullptr);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (auto it = damagedRows.begin(); it != damagedRows.end();)
            it = std::binary_search(ids.begin(), ids.end(), *it) ? damagedRows.erase(it) : std::next(it);

        const qint64 capacity = leafCapacity(survey, t);
        mostPerLeaf = std::max(mostPerLeaf, capacity);
        SalvageCount table;
        table.copied = writer.copied;
        table.lost = writer.refused + qint64(damagedRows.size());
        for (qint64 id : std::as_const(damagedRows))
            table.unread << std::pair(id - 1, id);
        if (named && std::includes(named->begin(), named->end(), ids.begin(), ids.end())) {
            for (qint64 id : *named)
                if (!std::binary_search(ids.begin(), ids.end(), id) && !damagedRows.contains(id)) {
                    ++table.lost;
                    table.unread << std::pair(id - 1, id);
                }
        } else {
            std::vector<qint64> accounted(ids);
            accounted.insert(accounted.end(), damagedRows.begin(), damagedRows.end());
            std::sort(accounted.begin(), accounted.end());
            table.lost += broken + boundLoss(t, accounted, capacity, unknown);
            for (const Range& r : std::as_const(unread))
                table.unread << std::pair(r.lo, r.hi);
            for (const Range& r : mayHaveLost(t))
                table.unread << std::pair(r.lo, r.hi);
        }
        if (!writer.usable()) table.lost += qint64(ids.size());
        table.lostAtMost = true;
        count.copied += table.copied;
        count.lost += table.lost;
        if (byTable) byTable->insert(t.into, table);
        if (t.sequence != kUnknown) setSequence(target, t.into, t.sequence);
    }
    count.lost += unplacedLoss(survey, unplaced, mostPerLeaf, unknown);
    count.lostAtMost = true;
    if (count.copied == 0) throw Error(3049, damagedPath);
    exec(target, "COMMIT");
    return count;
}

} // namespace jh
