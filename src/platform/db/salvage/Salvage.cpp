#include "platform/db/salvage/Salvage.h"

#include "platform/db/DbInternal.h"
#include "platform/db/Maintenance.h"
#include "platform/db/pages/Survey.h"
#include "platform/db/RawSqlite.h"
#include "platform/db/salvage/Loss.h"
#include "platform/db/salvage/Shapes.h"
#include "platform/db/salvage/Writer.h"

#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace jh {

using dbi::Error;
using namespace raw;
using namespace salvage;
using pages::Node;
using pages::Range;
using pages::Row;

namespace {

const auto kSequenceTable = QStringLiteral("sqlite_sequence");

qint64 pragmaNumber(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    qint64 n = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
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

// The places among its table's columns of the columns an index holds (-1:
// the row id or an expression); empty when its definition does not tell.
QList<int> indexColumns(sqlite3* db, const QString& index) {
    QList<int> columns;
    try {
        RawStatement st(db, QStringLiteral("SELECT cid FROM pragma_index_info(?) ORDER BY seqno"));
        const QByteArray name = index.toUtf8();
        sqlite3_bind_text(st.st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        while (st.step() == SQLITE_ROW)
            columns << sqlite3_column_int(st.st, 0);
    } catch (const DbError&) {
        columns.clear();
    }
    return columns;
}

// One table of the damaged file as the salvage reads it.
struct Source {
    TableShape shape;
    QStringList columns; // in the order its records hold them
    QString into;        // the target's table; empty: none (its rows are read, not written)
    bool counter = false;
};

QStringList namesOf(const QList<ColumnInfo>& columns) {
    QStringList names;
    for (const ColumnInfo& c : columns)
        names << c.name;
    return names;
}

// The shape of a table whose records hold `columns`: each column takes what
// the reference's column of its name (where it has one) is declared to
// take, for the program writes its values by the reference's types; the
// engine's counter table holds names and numbers.
Source sourceOf(const QString& name, const QList<ColumnInfo>& columns, const QList<ColumnInfo>& reference) {
    Source s;
    s.shape.name = name;
    if (name.compare(kSequenceTable, Qt::CaseInsensitive) == 0) {
        s.columns = {QStringLiteral("name"), QStringLiteral("seq")};
        s.shape.kinds = {Kind_Of_Column(QStringLiteral("TEXT"), false),
                         Kind_Of_Column(QStringLiteral("INTEGER"), false)};
        return s;
    }
    const QStringList names = namesOf(columns);
    const QList<int> to = Match_Columns(names, namesOf(reference));
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QString& type = to[i] >= 0 ? reference[to[i]].type : columns[i].type;
        s.shape.kinds << Kind_Of_Column(type, columns[i].rowidAlias);
        s.counter = s.counter || columns[i].rowidAlias;
    }
    s.columns = names;
    return s;
}

// Whether a table's definition in the file lays its columns out otherwise
// than its reference: one stands where the reference has another, or where
// the reference has none.
bool laidOutOtherwise(const QList<ColumnInfo>& columns, const QList<ColumnInfo>& reference) {
    if (columns.isEmpty() || reference.isEmpty()) return false;
    const QStringList names = namesOf(columns);
    const QList<int> to = Match_Columns(names, namesOf(reference));
    for (qsizetype i = 0; i < to.size(); ++i)
        if (to[i] != i) return true;
    return false;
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

// Everything the salvage knows of the damaged file after its pages were read
// and their rows told apart: the tables, their indexes, where their rows lie.
struct Reading {
    std::unique_ptr<pages::Survey> survey;
    QList<Source> sources;
    QList<IndexShape> indexes;
    Sorting sorting;
    qint64 unknown = 0;
    // What each table's count was drawn from, once it was copied.
    QMap<int, TableRead> reads;
    QSet<int> exact; // the tables copied whose loss was counted exactly

    // The tables of owners and of owned rows, among the sources (-1: none),
    // and the place of the owner's id in the owned rows' records.
    int owners = -1, owned = -1, ownerColumn = -1, keyColumn = -1;

    void relate(const SalvageOwners& o) {
        for (qsizetype t = 0; t < sources.size(); ++t) {
            if (!o.owners.isEmpty() && sources[t].shape.name.compare(o.owners, Qt::CaseInsensitive) == 0)
                owners = int(t);
            if (!o.owned.isEmpty() && sources[t].shape.name.compare(o.owned, Qt::CaseInsensitive) == 0) {
                owned = int(t);
                for (qsizetype c = 0; c < sources[t].columns.size(); ++c) {
                    if (sources[t].columns[c].compare(o.column, Qt::CaseInsensitive) == 0)
                        ownerColumn = int(c);
                    if (!o.key.isEmpty() && sources[t].columns[c].compare(o.key, Qt::CaseInsensitive) == 0)
                        keyColumn = int(c);
                }
            }
        }
        if (owners < 0 || owned < 0 || ownerColumn < 0 || owners == owned)
            owners = owned = ownerColumn = keyColumn = -1;
    }

    // The owners and keys of the owned rows read: an owner has one owned row
    // of each key at most.
    struct OwnedKeys {
        const Reading* reading = nullptr;
        struct Owned {
            qint64 rowid, owner, key;
        };
        std::vector<Owned> rows;
        bool sound = true; // each row read names a real owner and a key
        void note(const Row& r) {
            const std::optional<qint64> owner = reading->ownerOf(r);
            const int key = reading->keyColumn;
            if (!sound || !owner || *owner < 1 || r.values.size() <= key ||
                r.values[key].type != SQLITE_TEXT) {
                sound = false;
                return;
            }
            // A key by its hash: two keys alike in 64 bits are not met in a file.
            rows.push_back(Owned{r.rowid, *owner, qint64(qHash(QByteArrayView(r.values[key].bytes), 0))});
        }
    };

    // The most owned rows the table can have lost among the ids of
    // `places`: the keys the owners counted exactly lack, where the rows
    // read show every owner's rows to have different keys, each row to
    // name a real owner, and some owner read to have every key. Owners that
    // no longer exist have none: their rows were deleted with them. Where
    // the rows read name their owners in the order of their ids (rows
    // written owner by owner), the rows of a place belong to the owners
    // from the one of the row read before it to the one of the row read
    // after it. Nothing where the rows read do not show it so.
    std::optional<qint64> missingKeys(OwnedKeys& k, const QList<Range>& places) const {
        if (!k.sound || keyColumn < 0 || !exact.contains(owners) || !reads.contains(owners) || k.rows.empty())
            return std::nullopt;
        using Owned = OwnedKeys::Owned;
        std::sort(k.rows.begin(), k.rows.end(),
                  [](const Owned& a, const Owned& b) { return a.rowid < b.rowid; });
        const bool inOrder = std::is_sorted(k.rows.begin(), k.rows.end(),
                                            [](const Owned& a, const Owned& b) { return a.owner < b.owner; });
        // The owners the rows of the places can have, as ranges (lo <= owner <= hi).
        std::vector<std::pair<qint64, qint64>> mayOwn;
        const auto byId = [](qint64 id, const Owned& row) { return id < row.rowid; };
        for (const Range& r : places) {
            qint64 lo = std::numeric_limits<qint64>::min(), hi = std::numeric_limits<qint64>::max();
            if (inOrder) {
                const auto before = std::upper_bound(k.rows.begin(), k.rows.end(), r.lo, byId);
                const auto after = std::upper_bound(k.rows.begin(), k.rows.end(), r.hi, byId);
                if (before != k.rows.begin()) lo = std::prev(before)->owner;
                if (after != k.rows.end()) hi = after->owner;
            }
            mayOwn.emplace_back(lo, hi);
        }
        // The keys each owner has, once each.
        std::vector<Owned> byOwner = k.rows;
        std::sort(byOwner.begin(), byOwner.end(), [](const Owned& a, const Owned& b) {
            return a.owner != b.owner ? a.owner < b.owner : a.key < b.key;
        });
        const std::vector<qint64>& owning = reads[owners].ids;
        std::vector<qint64> distinct;
        for (const Owned& row : k.rows)
            distinct.push_back(row.key);
        std::sort(distinct.begin(), distinct.end());
        const qint64 keys = std::unique(distinct.begin(), distinct.end()) - distinct.begin();
        QHash<qint64, qint64> held; // keys, by owner
        bool someWhole = false;
        for (size_t i = 0; i < byOwner.size(); ++i) {
            if (i > 0 && byOwner[i].owner == byOwner[i - 1].owner && byOwner[i].key == byOwner[i - 1].key)
                return std::nullopt;
            if (i > 0 && byOwner[i].owner == byOwner[i - 1].owner) continue;
            if (!std::binary_search(owning.begin(), owning.end(), byOwner[i].owner)) return std::nullopt;
            size_t j = i;
            while (j < byOwner.size() && byOwner[j].owner == byOwner[i].owner)
                ++j;
            held.insert(byOwner[i].owner, qint64(j - i));
            someWhole = someWhole || qint64(j - i) == keys;
        }
        if (!someWhole) return std::nullopt;
        qint64 missing = 0;
        for (qint64 owner : owning)
            if (owner >= 1 && std::any_of(mayOwn.begin(), mayOwn.end(), [&](const auto& m) {
                    return m.first <= owner && owner <= m.second;
                }))
                missing += keys - held.value(owner);
        return missing;
    }

    // The owner id of an owned row; nothing where the row names none.
    std::optional<qint64> ownerOf(const Row& r) const {
        if (!r.whole || r.values.size() <= ownerColumn || r.values[ownerColumn].type != SQLITE_INTEGER)
            return std::nullopt;
        return r.values[ownerColumn].integer;
    }

    // The owned rows on free pages (the free list read whole): deleted
    // before the damage, or copies of live rows a page left when the tree
    // was rebalanced. Their row ids and owners.
    std::vector<std::pair<qint64, qint64>> freedOwned() {
        std::vector<std::pair<qint64, qint64>> rows;
        if (!survey->freeListKnown()) return rows;
        for (qint64 p = 2; p <= survey->pages(); ++p) {
            if (!survey->isFree(p) || survey->kind(p) != pages::Kind::TableLeaf) continue;
            for (const Row& r : survey->rows(p, nullptr)) {
                QList<quint8> types;
                for (const pages::Value& v : r.values)
                    types << quint8(v.type);
                const std::optional<qint64> owner = ownerOf(r);
                if (owner && sources[owned].shape.takes(types)) rows.emplace_back(r.rowid, *owner);
            }
        }
        return rows;
    }

    // The ids of table t's rows that were deleted before the damage, as the
    // other table of the pair tells; `read`: the ids of t's rows read.
    // Owned rows: those on free pages whose owner (a real one, above 0) is
    // none of the owners, which were counted exactly: no live row has that
    // id (the counter gives none twice), or it would be one of no owner.
    // Owners: those that owned rows on free pages name, where the owned
    // table's tree was read whole and names them nowhere, while every owner
    // read owns some of its rows.
    std::vector<qint64> deletedRows(int t, const std::vector<qint64>& read) {
        std::vector<qint64> gone;
        if (t == owned && exact.contains(owners) && reads.contains(owners) &&
            sequenceOf(sources[t]) != kUnknownSequence) {
            const std::vector<qint64>& owning = reads[owners].ids;
            for (const auto& [rowid, owner] : freedOwned())
                if (owner >= 1 && !std::binary_search(owning.begin(), owning.end(), owner))
                    gone.push_back(rowid);
        } else if (t == owners && !read.empty()) {
            const Placement& p = sorting.tables[owned];
            if (p.own < 0 || !p.lost.isEmpty() || !p.found.isEmpty()) return gone;
            // Owners not read that freed owned rows name: only they can be
            // told deleted, and the owned rows are read for them alone.
            std::vector<qint64> freed;
            for (const auto& [rowid, owner] : freedOwned())
                if (owner >= 1 && !std::binary_search(read.begin(), read.end(), owner))
                    freed.push_back(owner);
            if (freed.empty()) return gone;
            QSet<qint64> named;
            qint64 broken = 0;
            for (const Node& leaf : p.leaves)
                for (const Row& r : survey->rows(leaf.page, &broken)) {
                    const std::optional<qint64> owner = ownerOf(r);
                    if (!owner) return gone;
                    named.insert(*owner);
                }
            if (broken > 0) return gone;
            for (qint64 id : read)
                if (id >= 1 && !named.contains(id)) return gone;
            for (qint64 owner : freed)
                if (!named.contains(owner)) gone.push_back(owner);
        }
        std::sort(gone.begin(), gone.end());
        gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
        return gone;
    }

    // Tables whose definition in the file lays its columns out otherwise
    // than the reference (the target's table, which has the file's own
    // columns too), each with its reading by the reference's definition. A damaged
    // definition text still reads as one where a letter became a comma: the
    // column it split in two puts a column in the middle that no record
    // holds, and every value after it would be read a column off. The
    // records tell: where the table's rows (rows no other table takes) have
    // the reference's shape and next to none has the file's, the reference
    // is the table's definition. A column the program does not know that
    // the records do hold keeps the file's.
    QList<std::pair<int, Source>> alternatives;

    void preferRowShapes() {
        if (alternatives.isEmpty()) return;
        QList<qint64> ownOnly(alternatives.size(), 0), referenceOnly(alternatives.size(), 0);
        for (qint64 p = 2; p <= survey->pages(); ++p) {
            if (survey->kind(p) != pages::Kind::TableLeaf) continue;
            for (const pages::RowShape& r : survey->shapes(p))
                for (qsizetype a = 0; a < alternatives.size(); ++a) {
                    const int t = alternatives[a].first;
                    const bool own = sources[t].shape.takes(r.types);
                    const bool reference = alternatives[a].second.shape.takes(r.types);
                    if (own == reference) continue;
                    bool other = false;
                    for (qsizetype o = 0; o < sources.size() && !other; ++o)
                        other = o != t && sources[o].shape.takes(r.types);
                    if (other) continue;
                    ++(own ? ownOnly : referenceOnly)[a];
                }
        }
        for (qsizetype a = 0; a < alternatives.size(); ++a) {
            if (referenceOnly[a] == 0 || referenceOnly[a] <= 8 * ownOnly[a]) continue;
            Source& s = sources[alternatives[a].first];
            Source& by = alternatives[a].second;
            by.shape.root = s.shape.root;
            by.into = s.into;
            s = by;
        }
        alternatives.clear();
    }

    void sort() {
        preferRowShapes();
        QList<TableShape> shapes;
        for (const Source& s : std::as_const(sources))
            shapes << s.shape;
        sorting = Sort_By_Shape(*survey, shapes, indexes);
        unknown = Unknown_Pages(*survey);
    }

    qint64 sequenceOf(const Source& s) const {
        return sorting.sequences.value(s.shape.name.toLower(),
                                       sorting.sequences.value(s.into.toLower(), kUnknownSequence));
    }

    // Reads the rows of table t into the writer (when given) and counts
    // what it lost.
    SalvageCount copy(int t, TableWriter* writer, sqlite3* target);

    // The rows of places whose table cannot be told, after the tables were
    // copied; `capacity`: the most rows a leaf of any table holds.
    qint64 unplaced(qint64 capacity) const {
        QList<const TableRead*> tables;
        for (const TableRead& r : reads)
            tables << &r;
        return Unplaced_Loss(*survey, sorting, tables, capacity, unknown);
    }
};

SalvageCount Reading::copy(int t, TableWriter* writer, sqlite3* target) {
    const Source& source = sources[t];
    const Placement& placement = sorting.tables[t];
    pages::Survey& pages = *survey;

    // The rows each whole index of the table names: every row it had.
    QList<std::vector<qint64>> named;
    for (qsizetype i = 0; i < indexes.size(); ++i)
        if (indexes[i].table == t)
            if (auto ids = Named_By_Index(pages, sorting.indexes[i], indexes[i], source.shape))
                named << std::move(*ids);

    std::vector<qint64> ids; // rows read
    // The owners and keys of the owned rows read, where the loss may be
    // bounded by them: no index is read whole, and places are lost.
    OwnedKeys keys;
    keys.reading = this;
    const bool noting = t == owned && named.isEmpty() && (placement.own < 0 || !placement.lost.isEmpty());
    // No row of a counter's table has an id above the highest number the
    // counter gave out (where that can be read).
    const qint64 sequence = source.counter && sequenceOf(source) != kUnknownSequence
                                ? sequenceOf(source)
                                : std::numeric_limits<qint64>::max();
    QSet<qint64> damagedRows;
    qint64 broken = 0, unwritten = 0, twice = 0;
    QList<Range> brokenPlaces, twiceUnread;
    // Rows whose id does not lie where their cell stands (outside the ids of
    // their place, or not between the cells next to it): written once every
    // row that stands where its id says is, for their id may be wrong.
    struct Astray {
        Row row;
        Range range;
        // The ids of the rows of its leaf that stand where their ids say
        // (first > last: none).
        qint64 first = 0, last = -1;
    };
    std::vector<Astray> astray;
    // The rows of a leaf; of those, only the ones `live` names when it is
    // given. A row read again (on a copy of its page) is there already.
    std::vector<std::pair<qint64, qint64>> spans; // of the rows taken from each leaf
    const auto readLeaf = [&](const Node& leaf, const std::vector<qint64>* live) {
        const qint64 before = broken;
        const size_t astrayBefore = astray.size();
        qint64 first = std::numeric_limits<qint64>::max(), last = std::numeric_limits<qint64>::min();
        for (Row& r : pages.rows(leaf.page, &broken)) {
            if (live && !std::binary_search(live->begin(), live->end(), r.rowid)) continue;
            if (!r.whole) {
                first = std::min(first, r.rowid);
                last = std::max(last, r.rowid);
                damagedRows.insert(r.rowid);
                continue;
            }
            QList<quint8> types;
            for (const pages::Value& v : r.values)
                types << quint8(v.type);
            // A cell that does not parse as a row of its table is none.
            if (!source.shape.takes(types)) {
                first = std::min(first, r.rowid);
                last = std::max(last, r.rowid);
                ++broken;
                continue;
            }
            if (writer && (!leaf.range.contains(r.rowid) || r.before >= r.rowid || r.after <= r.rowid)) {
                astray.push_back(Astray{std::move(r), leaf.range});
                continue;
            }
            first = std::min(first, r.rowid);
            last = std::max(last, r.rowid);
            const TableWriter::Result written =
                writer ? writer->write(r.rowid, r.values) : TableWriter::Copied;
            if (written == TableWriter::Damaged) {
                damagedRows.insert(r.rowid);
                continue;
            }
            // Two rows under one id, both where it belongs: which one is
            // that id's cannot be told, and the other is lost.
            if (written == TableWriter::Present && !writer->holds(r.rowid, r.values)) {
                ++twice;
                twiceUnread << Range{r.rowid - 1, r.rowid};
            }
            if (!writer) ++unwritten;
            ids.push_back(r.rowid);
            if (noting) keys.note(r);
        }
        if (first <= last) spans.emplace_back(first, last);
        for (size_t a = astrayBefore; a < astray.size(); ++a) {
            astray[a].first = first;
            astray[a].last = last;
        }
        if (broken > before) brokenPlaces << leaf.range;
    };
    const auto settle = [&] {
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    };
    for (const Node& leaf : placement.leaves)
        readLeaf(leaf, nullptr);
    settle();
    // Rows found apart are live where an index that names every row of the
    // own tree names them: that index is whole, and it never named a row
    // deleted before the damage.
    const std::vector<qint64>* witness = nullptr;
    for (const std::vector<qint64>& n : std::as_const(named))
        if (!witness && std::includes(n.begin(), n.end(), ids.begin(), ids.end())) witness = &n;
    for (const Node& leaf : placement.found)
        readLeaf(leaf, witness);
    settle();
    // The rows astray. A row whose id no other row holds keeps it (cells
    // whose order alone is damaged), unless its id is damaged itself: it
    // lies outside its place and out of order, or either above the highest
    // number its table's counter gave out, or it is out of order where its
    // neighbours in order leave exactly one id no row holds, and an index
    // read whole names that id and not the row's own, or (without such an
    // index) the row's id lies beyond the ids of the other rows of its leaf.
    // Where none tells, the row keeps its id and the one id its neighbours
    // leave counts as lost. A row whose id another row holds is that row
    // read again where it holds the same values; else its id is damaged
    // too. A row whose id is damaged takes the one id its place leaves
    // free: between its neighbours in order and within its place, an id no
    // row read holds. Where its place leaves none or several, it is lost,
    // and counted, never dropped silently.
    // The counter's number is damaged itself where rows in order lie above it.
    const qint64 counted =
        ids.empty() || ids.back() <= sequence ? sequence : std::numeric_limits<qint64>::max();
    const std::vector<qint64>* index = nullptr; // an index read whole that names every row in order
    for (const std::vector<qint64>& n : std::as_const(named))
        if (!index && std::includes(n.begin(), n.end(), ids.begin(), ids.end())) index = &n;
    const auto indexed = [&](qint64 id) { return std::binary_search(index->begin(), index->end(), id); };
    std::vector<qint64> held; // the ids of the rows astray
    for (const Astray& a : astray)
        held.push_back(a.row.rowid);
    std::sort(held.begin(), held.end());
    std::vector<qint64> placed;
    const auto taken = [&](qint64 id) {
        return std::binary_search(ids.begin(), ids.end(), id) ||
               std::binary_search(placed.begin(), placed.end(), id);
    };
    const auto place = [&](qint64 id) {
        placed.insert(std::upper_bound(placed.begin(), placed.end(), id), id);
    };
    constexpr qint64 kNone = std::numeric_limits<qint64>::max();
    for (Astray& a : astray) {
        Row& r = a.row;
        // The one id the row's place leaves free; kNone for none or several.
        const qint64 lo = std::max(r.before, a.range.lo);
        qint64 hi = a.range.hi == kNone ? r.after : std::min(r.after, a.range.hi + 1);
        if (counted != kNone) hi = std::min(hi, counted + 1);
        const bool bounded = lo != std::numeric_limits<qint64>::min() && hi != kNone && hi - lo <= 4096;
        qint64 free = kNone, freeIds = 0;
        if (bounded)
            for (qint64 id = lo + 1; id < hi && freeIds < 2; ++id)
                if (!taken(id) && !std::binary_search(held.begin(), held.end(), id)) {
                    free = id;
                    ++freeIds;
                }
        if (freeIds != 1) free = kNone;
        const bool outside = !a.range.contains(r.rowid),
                   disordered = r.before >= r.rowid || r.after <= r.rowid;
        bool misnumbered = (outside && disordered) || (r.rowid > counted && (outside || disordered));
        bool doubt = false;
        if (!misnumbered && disordered && free != kNone) {
            if (index)
                misnumbered = !indexed(r.rowid) && indexed(free);
            else
                misnumbered = a.first <= a.last && (r.rowid < a.first || r.rowid > a.last);
            doubt = !misnumbered && !(index && indexed(r.rowid));
        }
        if (!misnumbered && !taken(r.rowid)) {
            const TableWriter::Result written = writer->write(r.rowid, r.values);
            if (written == TableWriter::Damaged) {
                damagedRows.insert(r.rowid);
                continue;
            }
            if (written != TableWriter::Present) {
                place(r.rowid);
                if (noting) keys.note(r);
                if (doubt) {
                    ++twice;
                    twiceUnread << Range{free - 1, free};
                }
                continue;
            }
        }
        if (!misnumbered && writer->holds(r.rowid, r.values)) continue;
        if (free != kNone) {
            const TableWriter::Result written = writer->write(free, r.values);
            if (written == TableWriter::Copied) {
                place(free);
                if (noting) keys.note(r);
                continue;
            }
            if (written == TableWriter::Damaged) {
                damagedRows.insert(free);
                continue;
            }
        }
        ++twice;
        if (bounded && hi - 1 > lo)
            twiceUnread << Range{lo, hi - 1};
        else
            twiceUnread << Range{r.rowid - 1, r.rowid};
    }
    ids.insert(ids.end(), placed.begin(), placed.end());
    for (qint64 id : placed)
        spans.emplace_back(id, id);
    settle();
    // A row damaged on one page and read whole on another (a copy) is read.
    for (auto it = damagedRows.begin(); it != damagedRows.end();)
        it = std::binary_search(ids.begin(), ids.end(), *it) ? damagedRows.erase(it) : std::next(it);

    SalvageCount count;
    count.copied = writer ? writer->copied : 0;
    const qint64 spoilt = (writer ? writer->refused : 0) + unwritten + qint64(damagedRows.size()) + twice;
    for (qint64 id : std::as_const(damagedRows))
        count.unread << std::pair(id - 1, id);
    for (const Range& r : std::as_const(twiceUnread))
        count.unread << std::pair(r.lo, r.hi);
    TableRead& read = reads[t];
    read.survey = &pages;
    read.placement = &placement;
    read.counter = source.counter;
    read.sequence = sequenceOf(source);
    read.ids = ids;
    read.ids.insert(read.ids.end(), damagedRows.begin(), damagedRows.end());
    std::sort(read.ids.begin(), read.ids.end());
    read.spans = Merged(std::move(spans));
    read.capacity = Leaf_Capacity(pages, placement, source.shape.kinds.size());
    read.unknown = unknown;
    const std::vector<qint64>* counting = nullptr;
    for (const std::vector<qint64>& n : std::as_const(named))
        if (!counting && std::includes(n.begin(), n.end(), ids.begin(), ids.end())) counting = &n;
    if (placement.own >= 0 && placement.lost.isEmpty() && broken == 0) {
        // The table's tree was read whole.
        count.lost = spoilt;
        exact.insert(t);
    } else if (counting) {
        // An index read whole names every row the table had.
        count.lost = spoilt;
        exact.insert(t);
        for (qint64 id : *counting)
            if (!std::binary_search(ids.begin(), ids.end(), id) && !damagedRows.contains(id)) {
                ++count.lost;
                count.unread << std::pair(id - 1, id);
            }
    } else {
        if (t == owners || t == owned) read.gone = deletedRows(t, ids);
        Bound bound = Loss_Bound(read);
        if (t == owned)
            if (const std::optional<qint64> missing = missingKeys(keys, bound.unread))
                bound.lost = std::min(bound.lost, *missing);
        count.lost = spoilt + broken + bound.lost;
        count.lostAtMost = true;
        for (const Range& r : bound.unread + brokenPlaces)
            count.unread << std::pair(r.lo, r.hi);
    }
    // Numbers the damaged file gave out are not given again: none below the
    // highest its counter gave, nor below the rows read and named.
    if (writer && target) {
        qint64 highest = sequenceOf(source);
        if (!ids.empty()) highest = std::max(highest, ids.back());
        for (const std::vector<qint64>& n : std::as_const(named))
            if (!n.empty()) highest = std::max(highest, n.back());
        if (highest != kUnknownSequence && (source.counter || sequenceOf(source) != kUnknownSequence))
            setSequence(target, source.into, highest);
    }
    return count;
}

} // namespace

// ---------------------------------------------------------------- a readable schema

struct Salvage::Handles {
    sqlite3* damaged = nullptr;
    sqlite3* target = nullptr;
    Reading reading;
    QString path;
    bool schemaRead = false;
    ~Handles() {
        if (target) {
            if (sqlite3_get_autocommit(target) == 0)
                sqlite3_exec(target, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close_v2(target);
        }
        sqlite3_close_v2(damaged);
    }
};

Salvage::Salvage(const QString& damagedPath, const QString& targetPath, const SalvageOwners& owners)
    : h_(std::make_unique<Handles>()) {
    h_->path = damagedPath;
    h_->damaged = openRaw(damagedPath, SQLITE_OPEN_READONLY);
    h_->target = openRaw(targetPath, SQLITE_OPEN_READWRITE);
    exec(h_->target, "PRAGMA journal_mode = DELETE");
    exec(h_->target, "BEGIN IMMEDIATE");

    Reading& reading = h_->reading;
    reading.survey = std::make_unique<pages::Survey>(
        damagedPath, int(std::max<qint64>(512, pragmaNumber(h_->damaged, "PRAGMA page_size"))));
    if (!reading.survey->open()) throw Error(3051, damagedPath);
    QList<SchemaEntry> schema;
    try {
        schema = schemaOf(h_->damaged);
        h_->schemaRead = true;
    } catch (const DbError&) {
        // Not even the schema can be read: tables() says so.
        return;
    }
    // The tables as the file defines them, each column taking what the
    // target's column of its name is declared to take.
    for (const SchemaEntry& e : std::as_const(schema)) {
        if (e.type != QLatin1String("table")) continue;
        QList<ColumnInfo> columns, reference;
        try {
            columns = columnsOf(h_->damaged, e.name);
        } catch (const DbError&) {
        }
        try {
            reference = columnsOf(h_->target, e.name);
        } catch (const DbError&) {
        }
        Source s = sourceOf(e.name, columns.isEmpty() ? reference : columns, reference);
        s.shape.root = e.root;
        s.into = e.name;
        if (laidOutOtherwise(columns, reference))
            reading.alternatives << std::pair(int(reading.sources.size()),
                                              sourceOf(e.name, reference, reference));
        reading.sources << s;
    }
    for (const SchemaEntry& e : std::as_const(schema)) {
        if (e.type != QLatin1String("index")) continue;
        IndexShape index;
        index.root = e.root;
        index.columns = indexColumns(h_->damaged, e.name);
        for (qsizetype t = 0; t < reading.sources.size(); ++t)
            if (reading.sources[t].shape.name.compare(e.table, Qt::CaseInsensitive) == 0)
                index.table = int(t);
        reading.indexes << index;
    }
    reading.sort();
    reading.relate(owners);
}

Salvage::~Salvage() = default;

QStringList Salvage::tables() {
    if (!h_->schemaRead) throw Error(3049, h_->path);
    QStringList names;
    for (const Source& s : std::as_const(h_->reading.sources))
        if (!s.shape.name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)) names << s.shape.name;
    std::sort(names.begin(), names.end());
    return names;
}

SalvageCount Salvage::copyTable(const QString& table) {
    Reading& reading = h_->reading;
    int t = -1;
    for (qsizetype i = 0; i < reading.sources.size() && t < 0; ++i)
        if (reading.sources[i].shape.name == table) t = int(i);
    for (qsizetype i = 0; i < reading.sources.size() && t < 0; ++i)
        if (reading.sources[i].shape.name.compare(table, Qt::CaseInsensitive) == 0) t = int(i);
    if (t < 0) return SalvageCount{};
    TableWriter writer(h_->target, reading.sources[t].into, reading.sources[t].columns);
    if (!writer.usable()) return SalvageCount{};
    return reading.copy(t, &writer, h_->target);
}

SalvageCount Salvage::unplaced() {
    SalvageCount count;
    const Reading& reading = h_->reading;
    if (reading.sorting.unplaced.isEmpty() && reading.sorting.unplacedLost.isEmpty()) return count;
    qint64 capacity = 1;
    for (qsizetype t = 0; t < reading.sources.size(); ++t)
        capacity = std::max(capacity, Leaf_Capacity(*reading.survey, reading.sorting.tables[t],
                                                    reading.sources[t].shape.kinds.size()));
    count.lost = reading.unplaced(capacity);
    count.lostAtMost = true;
    return count;
}

void Salvage::commit() {
    exec(h_->target, "COMMIT");
}

// ---------------------------------------------------------------- a lost schema

namespace {

// The schema rows of the damaged file's first page, where it still holds them.
QList<SchemaEntry> storedSchema(pages::Survey& survey) {
    QList<SchemaEntry> entries;
    const pages::Kind k = survey.kind(1);
    if (k != pages::Kind::TableLeaf && k != pages::Kind::TableInner) return entries;
    const pages::Tree tree = survey.walk(1, true);
    const auto text = [](const pages::Value& v) { return QString::fromUtf8(v.bytes); };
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
                           QMap<QString, SalvageCount>* byTable, const SalvageOwners& owners) {
    QList<SchemaEntry> model;
    QMap<QString, QList<ColumnInfo>> modelColumns;
    QMap<QString, QList<int>> modelIndexes;
    int pageSize = 4096;
    {
        sqlite3* db = openRaw(modelPath, SQLITE_OPEN_READONLY);
        const auto close = qScopeGuard([&] { sqlite3_close_v2(db); });
        pageSize = int(pragmaNumber(db, "PRAGMA page_size"));
        model = schemaOf(db);
        for (const SchemaEntry& e : std::as_const(model))
            if (e.type == QLatin1String("table"))
                modelColumns.insert(e.name, columnsOf(db, e.name));
            else
                modelIndexes.insert(e.name, indexColumns(db, e.name));
    }
    Reading reading;
    reading.survey = std::make_unique<pages::Survey>(damagedPath, std::max(512, pageSize));
    if (!reading.survey->open()) throw Error(3024, damagedPath);

    // Where the tables are: as the file's own schema says, where its first
    // page still holds it, else where the model has them (every template
    // starts as a copy of it). Either is a hint: the rows go where their
    // shape says.
    const QList<SchemaEntry> stored = storedSchema(*reading.survey);
    const auto ownEntry = [&](const SchemaEntry& m) {
        const SchemaEntry* own = entryNamed(stored, m.type, m.name);
        return own && own->root >= 2 && own->root <= reading.survey->pages() ? own : nullptr;
    };
    for (const SchemaEntry& m : std::as_const(model)) {
        if (m.type != QLatin1String("table")) continue;
        if (m.name.startsWith(QLatin1String("sqlite_")) && m.name != kSequenceTable) continue;
        const SchemaEntry* own = ownEntry(m);
        // The file's own definition names the columns its records hold,
        // where its text still reads as one.
        const QList<ColumnInfo> columns = own ? columnsOfText(*own) : QList<ColumnInfo>();
        const QList<ColumnInfo>& reference = modelColumns[m.name];
        Source s = sourceOf(m.name, columns.isEmpty() ? reference : columns, reference);
        s.shape.root = own ? own->root : m.root;
        if (m.name != kSequenceTable) s.into = m.name;
        if (m.name != kSequenceTable && laidOutOtherwise(columns, reference))
            reading.alternatives << std::pair(int(reading.sources.size()),
                                              sourceOf(m.name, reference, reference));
        reading.sources << s;
    }
    // Tables of the file's own: their rows are no rows of the model's.
    for (const SchemaEntry& e : stored) {
        if (e.type != QLatin1String("table") || e.name.startsWith(QLatin1String("sqlite_")) ||
            entryNamed(model, e.type, e.name) || e.root < 2 || e.root > reading.survey->pages())
            continue;
        const QList<ColumnInfo> columns = columnsOfText(e);
        if (columns.isEmpty()) continue;
        Source s = sourceOf(e.name, columns, {});
        s.shape.root = e.root;
        reading.sources << s;
    }
    for (const SchemaEntry& m : std::as_const(model)) {
        if (m.type != QLatin1String("index")) continue;
        const SchemaEntry* own = ownEntry(m);
        IndexShape index;
        index.root = own ? own->root : m.root;
        index.columns = modelIndexes.value(m.name);
        for (qsizetype t = 0; t < reading.sources.size(); ++t)
            if (reading.sources[t].shape.name.compare(m.table, Qt::CaseInsensitive) == 0)
                index.table = int(t);
        reading.indexes << index;
    }
    reading.sort();
    reading.relate(owners);

    sqlite3* target = openRaw(targetPath, SQLITE_OPEN_READWRITE);
    const auto closeTarget = qScopeGuard([&] {
        if (sqlite3_get_autocommit(target) == 0) sqlite3_exec(target, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(target);
    });
    exec(target, "BEGIN IMMEDIATE");
    SalvageCount count;
    qint64 mostPerLeaf = 1;
    // The owners first: what they hold bounds the owned rows' loss.
    QList<int> order;
    if (reading.owners >= 0) order << reading.owners;
    for (qsizetype t = 0; t < reading.sources.size(); ++t)
        if (t != reading.owners) order << int(t);
    for (int t : std::as_const(order)) {
        const Source& s = reading.sources[t];
        if (s.into.isEmpty()) continue;
        TableWriter writer(target, s.into, s.columns);
        const SalvageCount table = reading.copy(int(t), writer.usable() ? &writer : nullptr, target);
        mostPerLeaf = std::max(
            mostPerLeaf, Leaf_Capacity(*reading.survey, reading.sorting.tables[t], s.shape.kinds.size()));
        count.copied += table.copied;
        count.lost += table.lost;
        if (byTable) byTable->insert(s.into, table);
    }
    count.lost += reading.unplaced(mostPerLeaf);
    count.lostAtMost = true;
    if (count.copied == 0) throw Error(3049, damagedPath);
    exec(target, "COMMIT");
    return count;
}

} // namespace jh
