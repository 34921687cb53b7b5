// The copy of one table's rows from the damaged file into the target, and the
// count of what it lost.

#include "platform/db/salvage/Reading.h"

#include "platform/db/DbInternal.h"
#include "platform/db/RawSqlite.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace jh::salvage {

using pages::Node;
using pages::Range;
using pages::Row;
using namespace raw;

namespace {

constexpr qint64 kNone = std::numeric_limits<qint64>::max();
constexpr qint64 kLowest = std::numeric_limits<qint64>::min();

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

// The kinds of a row's values, into `types`.
const QList<quint8>& typesOf(const Row& r, QList<quint8>& types) {
    types.clear();
    for (const pages::Value& v : r.values)
        types << quint8(v.type);
    return types;
}

bool holdsId(const std::vector<qint64>& ids, qint64 id) {
    return std::binary_search(ids.begin(), ids.end(), id);
}

// One table's rows read and written, step by step: the rows of its own
// tree, those found apart where they fill its gaps, then the rows whose id
// does not lie where their cell stands; last the count of what it lost.
class TableCopy {
public:
    TableCopy(Reading& reading, int t, TableWriter* writer)
        : reading_(reading), t_(t), source_(reading.sources[t]), placement_(reading.sorting.tables[t]),
          pages_(*reading.survey), writer_(writer), keys_(reading.pair) {}

    SalvageCount run(sqlite3* target) {
        readIndexes();
        noting_ = t_ == reading_.pair.owned && named_.isEmpty() &&
                  (placement_.own < 0 || !placement_.lost.isEmpty());
        if (noting_) keys_.reserve(cellsOf(placement_.leaves) + cellsOf(placement_.found));
        // No row of a counter's table has an id above the highest number
        // the counter gave out (where that can be read).
        sequence_ = source_.counter && reading_.sequenceOf(source_) != kUnknownSequence
                        ? reading_.sequenceOf(source_)
                        : kNone;
        for (const Node& leaf : placement_.leaves)
            readLeaf(leaf, nullptr, false);
        settle();
        renumberPastCounter();
        // The counter holds where the rows of the own tree lie within it:
        // leaves found apart past it are another file's.
        if (placement_.own >= 0 && !ids_.empty() && ids_.back() <= sequence_) foreignFrom_ = sequence_;
        // Rows found apart are live where an index that names every row of
        // the own tree names them: that index is whole, and it never named a
        // row deleted before the damage.
        const std::vector<qint64>* witness = namingAll();
        learnDeleted();
        // A leaf whose rows were all deleted is a freed page (the free list
        // that would say so lost): it fills no gap of the table's tree.
        QSet<qint64> freed;
        for (const Node& leaf : placement_.found)
            if (readLeaf(leaf, witness, true)) freed.insert(leaf.page);
        placement_.found.removeIf([&](const Node& leaf) { return freed.contains(leaf.page); });
        settle();
        readOutOfPlace();
        placeAstray();
        ids_.insert(ids_.end(), placed_.begin(), placed_.end());
        for (qint64 id : placed_)
            spans_.emplace_back(id, id);
        settle();
        // A row damaged on one page and read whole on another (a copy) is read.
        for (auto it = damagedRows_.begin(); it != damagedRows_.end();)
            it = holdsId(ids_, *it) ? damagedRows_.erase(it) : std::next(it);
        SalvageCount count = this->count();
        if (writer_ && target) raiseCounter(target);
        return count;
    }

private:
    // A row whose id does not lie where its cell stands (outside the ids
    // of its place, or not between the cells next to it): written once
    // every row that stands where its id says is, for its id may be wrong.
    struct Astray {
        Row row;
        Range range;
        // The ids of the rows of its leaf that stand where their ids say
        // (first > last: none).
        qint64 first = 0, last = -1;
    };

    qint64 cellsOf(const QList<Node>& leaves) const {
        qint64 cells = 0;
        for (const Node& leaf : leaves)
            cells += pages_.cellCount(leaf.page);
        return cells;
    }

    // The rows each whole index of the table names: every row it had.
    void readIndexes() {
        for (qsizetype i = 0; i < reading_.indexes.size(); ++i)
            if (reading_.indexes[i].table == t_)
                if (auto ids = Named_By_Index(pages_, reading_.sorting.indexes[i], reading_.indexes[i],
                                              source_.shape))
                    named_ << std::pair(int(i), std::move(*ids));
    }

    // An index read whole that names every row read so far.
    const std::vector<qint64>* namingAll() const {
        for (const auto& [index, n] : named_)
            if (std::includes(n.begin(), n.end(), ids_.begin(), ids_.end())) return &n;
        return nullptr;
    }

    // What tells documents found apart to fill a gap of their own tree to
    // have been deleted before the damage (their page freed and left as it
    // was, the free list that said so lost): no value names them, where the
    // values were read whole and name each document read. (Values of a
    // document that does not exist are read, and put aside afterwards.)
    void learnDeleted() {
        if (placement_.own < 0 || placement_.found.isEmpty() || t_ != reading_.pair.owners) return;
        const std::optional<std::vector<qint64>>& named = reading_.namedOwners();
        if (named &&
            std::all_of(ids_.begin(), ids_.end(), [&](qint64 id) { return id < 1 || holdsId(*named, id); }))
            unnamed_ = &*named;
    }

    // Leaves the own tree leads to, holding rows of places that were read:
    // of them, the rows an index read whole names (it names most rows read)
    // that no leaf read holds. Where pages of another layout of the same
    // rows were copied over leaves, such rows are read nowhere else; a stale
    // copy's rows deleted since are named by no index, and stay deleted.
    // Free leaves are read the same way: a freed page keeps the rows it held
    // (a stale copy of rows a balance moved on), and where the leaf that
    // held them since is lost, that copy is the only one; rows the index
    // does not name stay deleted.
    void readOutOfPlace() {
        if (!writer_) return;
        const std::pair<int, std::vector<qint64>>* index = namingMost(ids_);
        if (!index) return;
        holdAstray();
        std::vector<qint64> unread;
        for (qint64 id : index->second)
            if (!holdsId(ids_, id) && !holdsId(held_, id)) unread.push_back(id);
        if (unread.empty()) return;
        const QList<Node> freed = freeLeavesHolding(unread);
        if (placement_.outOfPlace.isEmpty() && freed.isEmpty()) return;
        // Where the index holds the owner of each row, a row of another
        // file under an id it names is told by its owner.
        const OwnerColumns& pair = reading_.pair;
        const int place = reading_.indexes[index->first].columns.indexOf(pair.ownerColumn);
        if (t_ == pair.owned && place >= 0)
            indexedOwners_ = Indexed_Values(pages_, reading_.sorting.indexes[index->first], place, unread);
        for (const Node& leaf : std::as_const(placement_.outOfPlace))
            readLeaf(leaf, &unread, true);
        const size_t before = ids_.size();
        for (const Node& leaf : freed)
            readLeaf(leaf, &unread, true);
        readFreeByIndex_ = ids_.size() > before;
        indexedOwners_.clear();
        settle();
    }

    // The free table leaves whose ids reach one of `ids` (sorted), in the
    // order of their pages.
    QList<Node> freeLeavesHolding(const std::vector<qint64>& ids) const {
        QList<Node> found;
        for (qint64 n = 1; n <= pages_.pages(); ++n) {
            if (!pages_.isFree(n) || pages_.kind(n) != pages::Kind::TableLeaf || pages_.cellCount(n) == 0) continue;
            const auto [first, last] = pages_.rowIds(n);
            const auto at = std::lower_bound(ids.begin(), ids.end(), first);
            if (at != ids.end() && *at <= last) found << Node{n, 0, Range{}};
        }
        return found;
    }

    // Whether the index read names the row with another owner.
    bool ownedOtherwise(const Row& r) const {
        const auto named = indexedOwners_.constFind(r.rowid);
        return named != indexedOwners_.cend() && reading_.pair.ownerOf(r) != std::optional<qint64>(*named);
    }

    bool deleted(const Row& r) const { return unnamed_ && r.rowid >= 1 && !holdsId(*unnamed_, r.rowid); }

    // The rows of a leaf; of those, only the ones `live` names when it is
    // given. A row read again (on a copy of its page) is there already.
    // `apart`: the leaf was found apart from the table's own tree; rows of
    // it known deleted are not read. True: every row of the leaf was.
    bool readLeaf(const Node& leaf, const std::vector<qint64>* live, bool apart) {
        const qint64 brokenBefore = broken_;
        const size_t astrayBefore = astray_.size();
        qint64 first = kNone, last = kLowest;
        const auto span = [&](qint64 id) {
            first = std::min(first, id);
            last = std::max(last, id);
        };
        QList<Row> rows = pages_.rows(leaf.page, &broken_);
        if (pages_.headless(leaf.page)) headless_.emplace_back(leaf.range, pages_.badCells(leaf.page));
        // A leaf found apart whose rows all lie past the number the counter
        // gave out is another file's (one such row among others is one whose
        // id is damaged).
        if (apart && !rows.isEmpty() &&
            std::all_of(rows.begin(), rows.end(), [&](const Row& r) { return r.rowid > foreignFrom_; })) {
            foreign_ += rows.size();
            return false;
        }
        qsizetype told = 0;
        for (Row& r : rows) {
            if (live && (!holdsId(*live, r.rowid) || ownedOtherwise(r))) continue;
            if (apart && deleted(r)) {
                gone_.push_back(r.rowid);
                ++told;
                continue;
            }
            if (!r.whole) {
                span(r.rowid);
                damagedRows_.insert(r.rowid);
                continue;
            }
            // A cell that does not parse as a row of its table is none.
            if (!source_.shape.takes(typesOf(r, types_))) {
                span(r.rowid);
                ++broken_;
                continue;
            }
            if (writer_ && (!leaf.range.contains(r.rowid) || r.before >= r.rowid || r.after <= r.rowid)) {
                astray_.push_back(Astray{std::move(r), leaf.range});
                continue;
            }
            span(r.rowid);
            const TableWriter::Result written =
                writer_ ? writer_->write(r.rowid, r.values) : TableWriter::Copied;
            if (written == TableWriter::Damaged) {
                damagedRows_.insert(r.rowid);
                continue;
            }
            // Two rows under one id, both where it belongs: which one is
            // that id's cannot be told, and the other is lost.
            if (written == TableWriter::Present && !writer_->holds(r.rowid, r.values)) {
                ++twice_;
                twiceUnread_ << Range{r.rowid - 1, r.rowid};
            }
            if (!writer_) ++unwritten_;
            ids_.push_back(r.rowid);
            if (noting_) keys_.note(r);
        }
        if (first <= last) spans_.emplace_back(first, last);
        for (size_t a = astrayBefore; a < astray_.size(); ++a) {
            astray_[a].first = first;
            astray_[a].last = last;
        }
        if (broken_ > brokenBefore) brokenPlaces_ << leaf.range;
        return !rows.isEmpty() && told == rows.size();
    }

    void settle() {
        std::sort(ids_.begin(), ids_.end());
        ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
    }

    bool taken(qint64 id) const { return holdsId(ids_, id) || holdsId(placed_, id); }
    void place(qint64 id) { placed_.insert(std::upper_bound(placed_.begin(), placed_.end(), id), id); }
    bool indexed(qint64 id) const { return index_ && holdsId(*index_, id); }
    // An id no row read holds, that the index (where one names every row)
    // names.
    bool freeId(qint64 id) const { return !taken(id) && !holdsId(held_, id) && (!index_ || indexed(id)); }

    void holdAstray() {
        held_.clear();
        for (const Astray& a : astray_)
            held_.push_back(a.row.rowid);
        std::sort(held_.begin(), held_.end());
    }

    // The one row of the own tree past the number the counter gave out,
    // where every other row lies within it: its id is damaged (a flipped
    // bit sends the last row past the counter without leaving the order),
    // and it takes the one free id its place leaves below the counter.
    // Unless rows of the other table name that id: then it is the counter
    // that is stale (a write of its page that the disk lost, a bit of it
    // flipped), and the row keeps its id.
    void renumberPastCounter() {
        if (!writer_ || sequence_ == kNone || ids_.empty() || ids_.back() <= sequence_) return;
        const qint64 before = ids_.size() > 1 ? ids_[ids_.size() - 2] : 0;
        if (before > sequence_) return;
        if (reading_.ownedRowsName(t_, ids_.back())) return;
        index_ = namingAll();
        holdAstray();
        const std::vector<qint64> free = freeIds(before, sequence_ + 1);
        if (free.size() != 1) return;
        writer_->renumber(ids_.back(), free.front());
        keys_.renumber(ids_.back(), free.front());
        ids_.back() = free.front();
    }

    // The rows astray, once every row in order is written.
    void placeAstray() {
        // The counter's number is damaged itself where rows in order lie above it.
        counted_ = ids_.empty() || ids_.back() <= sequence_ ? sequence_ : kNone;
        index_ = namingAll();
        holdAstray();
        for (Astray& a : astray_)
            if (!(a.row.after == a.row.rowid && placePair(a))) placeOne(a);
    }

    // The ids a row astray may have: between its neighbours in order (`hi`
    // the one after), within its place and the counter's numbers; nothing
    // where they are too far apart to tell.
    std::optional<std::pair<qint64, qint64>> gapOf(const Astray& a, qint64 after) const {
        const qint64 lo = std::max(a.row.before, a.range.lo);
        qint64 hi = a.range.hi == kNone ? after : std::min(after, a.range.hi + 1);
        if (counted_ != kNone) hi = std::min(hi, counted_ + 1);
        if (lo == kLowest || hi == kNone || hi - lo > 4096) return std::nullopt;
        return std::pair(lo, hi);
    }

    // The free ids in (from, to), two at most.
    std::vector<qint64> freeIds(qint64 from, qint64 to) const {
        std::vector<qint64> found;
        for (qint64 id = from + 1; id < to && found.size() < 2; ++id)
            if (freeId(id)) found.push_back(id);
        return found;
    }

    // Two cells under one id X side by side on their leaf: the row and the
    // cell in order after it. Their ids rise in their pointers' order, so
    // where no id below X is free, the row is X and the cell after it is
    // not: that one takes the one free id above X (or is lost, where there
    // are several); where no id above X is free, the cell after it is X (as
    // placeOne leaves it). Where both are free, neither can be told: both
    // are lost. False where placeOne is to place the row.
    bool placePair(Astray& a) {
        Row& r = a.row;
        const qint64 id = r.rowid;
        if (!writer_ || !holdsId(ids_, id) || writer_->holds(id, r.values)) return false;
        const std::optional<std::pair<qint64, qint64>> gap = gapOf(a, r.beyond);
        if (!gap) return false;
        const auto [lo, hi] = *gap;
        const std::vector<qint64> below = freeIds(lo, id), above = freeIds(id, hi);
        if (above.empty()) return false;
        if (!below.empty()) {
            writer_->remove(id);
            ids_.erase(std::lower_bound(ids_.begin(), ids_.end(), id));
            twice_ += 2;
            twiceUnread_ << Range{lo, hi - 1};
            return true;
        }
        if (above.size() == 1) {
            writer_->renumber(id, above.front());
            keys_.renumber(id, above.front());
            place(above.front());
        } else {
            writer_->remove(id);
            ++twice_;
            twiceUnread_ << Range{id, hi - 1};
        }
        if (writer_->write(id, r.values) == TableWriter::Damaged) {
            damagedRows_.insert(id);
            ids_.erase(std::lower_bound(ids_.begin(), ids_.end(), id));
        } else if (noting_) {
            keys_.note(r);
        }
        return true;
    }

    // A row astray whose id no other row holds keeps it (cells whose order
    // alone is damaged), unless its id is damaged itself: it lies outside
    // its place and out of order, or either above the highest number its
    // table's counter gave out, or it is out of order where its neighbours
    // in order leave exactly one id no row holds, and an index read whole
    // names that id and not the row's own, or (without such an index) the
    // row's id lies beyond the ids of the other rows of its leaf. Where none
    // tells, the row keeps its id and the one id its neighbours leave counts
    // as lost. A row whose id another row holds is that row read again
    // where it holds the same values; else its id is damaged too. A row
    // whose id is damaged takes the one id its place leaves free: between
    // its neighbours in order and within its place, an id no row read
    // holds. Where its place leaves none or several, it is lost, and
    // counted, never dropped silently.
    void placeOne(Astray& a) {
        Row& r = a.row;
        const std::optional<std::pair<qint64, qint64>> gap = gapOf(a, r.after);
        qint64 free = kNone;
        if (gap) {
            qint64 freeIds = 0;
            for (qint64 id = gap->first + 1; id < gap->second && freeIds < 2; ++id)
                if (!taken(id) && !holdsId(held_, id)) {
                    free = id;
                    ++freeIds;
                }
            if (freeIds != 1) free = kNone;
        }
        const bool outside = !a.range.contains(r.rowid),
                   disordered = r.before >= r.rowid || r.after <= r.rowid;
        bool misnumbered = (outside && disordered) || (r.rowid > counted_ && (outside || disordered));
        bool doubt = false;
        if (!misnumbered && disordered && free != kNone) {
            if (index_)
                misnumbered = !indexed(r.rowid) && indexed(free);
            else
                misnumbered = a.first <= a.last && (r.rowid < a.first || r.rowid > a.last);
            doubt = !misnumbered && !indexed(r.rowid);
        }
        if (!misnumbered && !taken(r.rowid)) {
            const TableWriter::Result written = writer_->write(r.rowid, r.values);
            if (written == TableWriter::Damaged) {
                damagedRows_.insert(r.rowid);
                return;
            }
            if (written != TableWriter::Present) {
                place(r.rowid);
                if (noting_) keys_.note(r);
                if (doubt) {
                    ++twice_;
                    twiceUnread_ << Range{free - 1, free};
                }
                return;
            }
        }
        if (!misnumbered && writer_->holds(r.rowid, r.values)) return;
        if (free != kNone) {
            const TableWriter::Result written = writer_->write(free, r.values);
            if (written == TableWriter::Copied) {
                place(free);
                if (noting_) keys_.note(r);
                return;
            }
            if (written == TableWriter::Damaged) {
                damagedRows_.insert(free);
                return;
            }
        }
        ++twice_;
        if (gap && gap->second - 1 > gap->first)
            twiceUnread_ << Range{gap->first, gap->second - 1};
        else
            twiceUnread_ << Range{r.rowid - 1, r.rowid};
    }

    // The rows an index read whole names that were not seen, and that are
    // not known deleted: an owned row whose entry names an owner that no
    // longer exists (the owners counted exactly) was deleted with it (a
    // stale page of the index names it still).
    std::vector<qint64> namedNotRead(int index, const std::vector<qint64>& named,
                                     const std::vector<qint64>& seen) const {
        std::vector<qint64> missing;
        std::set_difference(named.begin(), named.end(), seen.begin(), seen.end(), std::back_inserter(missing));
        const OwnerColumns& pair = reading_.pair;
        const int place = reading_.indexes[index].columns.indexOf(pair.ownerColumn);
        if (missing.empty() || t_ != pair.owned || place < 0 || !reading_.exact.contains(pair.owners) ||
            !reading_.reads.contains(pair.owners))
            return missing;
        const QHash<qint64, qint64> owners =
            Indexed_Values(pages_, reading_.sorting.indexes[index], place, missing);
        const std::vector<qint64>& owning = reading_.reads[pair.owners].ids;
        missing.erase(std::remove_if(missing.begin(), missing.end(),
                                     [&](qint64 id) {
                                         return owners.contains(id) && owners[id] >= 1 &&
                                                !holdsId(owning, owners[id]);
                                     }),
                      missing.end());
        return missing;
    }

    // Of the indexes read whole, the one naming most of the rows seen,
    // where it names more than half of them.
    const std::pair<int, std::vector<qint64>>* namingMost(const std::vector<qint64>& seen) const {
        const std::pair<int, std::vector<qint64>>* best = nullptr;
        qint64 most = 0;
        for (const auto& n : named_) {
            qint64 both = 0;
            for (auto a = seen.begin(), b = n.second.begin(); a != seen.end() && b != n.second.end();)
                if (*a < *b) {
                    ++a;
                } else if (*b < *a) {
                    ++b;
                } else {
                    ++both;
                    ++a;
                    ++b;
                }
            if (both > most) {
                most = both;
                best = &n;
            }
        }
        return most * 2 > qint64(seen.size()) ? best : nullptr;
    }

    // The most owners lost beyond those seen damaged, as the owned rows
    // tell: every owner seen owns some rows, and the owned rows were read
    // whole; the owners lost are among those they name that were not seen.
    // Nothing where they do not tell.
    std::optional<qint64> ownersNamedNotSeen(const std::vector<qint64>& seen) {
        if (t_ != reading_.pair.owners) return std::nullopt;
        const std::optional<std::vector<qint64>>& named = reading_.namedOwners();
        if (!named) return std::nullopt;
        for (qint64 id : seen)
            if (id >= 1 && !holdsId(*named, id)) return std::nullopt;
        return qint64(
            std::count_if(named->begin(), named->end(), [&](qint64 o) { return o >= 1 && !holdsId(seen, o); }));
    }

    SalvageCount count() {
        SalvageCount count;
        count.copied = writer_ ? writer_->copied : 0;
        count.foreign = foreign_ + placement_.foreign;
        const qint64 spoilt =
            (writer_ ? writer_->refused : 0) + unwritten_ + qint64(damagedRows_.size()) + twice_;
        for (qint64 id : std::as_const(damagedRows_))
            count.unread << std::pair(id - 1, id);
        for (const Range& r : std::as_const(twiceUnread_))
            count.unread << std::pair(r.lo, r.hi);
        TableRead& read = reading_.reads[t_];
        read.survey = &pages_;
        read.placement = &placement_;
        read.counter = source_.counter;
        read.sequence = reading_.sequenceOf(source_);
        read.ids = std::move(ids_);
        read.ids.insert(read.ids.end(), damagedRows_.begin(), damagedRows_.end());
        std::sort(read.ids.begin(), read.ids.end());
        const std::vector<qint64>& seen = read.ids;
        read.spans = Merged(std::move(spans_));
        read.capacity = Leaf_Capacity(pages_, placement_, source_.shape.kinds.size());
        read.unknown = reading_.unknown;
        const std::pair<int, std::vector<qint64>>* counting = nullptr;
        for (const auto& n : std::as_const(named_))
            if (!counting && std::includes(n.second.begin(), n.second.end(), seen.begin(), seen.end()))
                counting = &n;
        if (placement_.own >= 0 && placement_.lost.isEmpty() && broken_ == 0) {
            // The table's tree was read whole.
            count.lost = spoilt;
            reading_.exact.insert(t_);
        } else if (counting) {
            // An index read whole names every row the table had.
            count.lost = spoilt;
            reading_.exact.insert(t_);
            for (qint64 id : namedNotRead(counting->first, counting->second, seen)) {
                ++count.lost;
                count.unread << std::pair(id - 1, id);
            }
        } else {
            if (t_ == reading_.pair.owners || t_ == reading_.pair.owned)
                read.gone = reading_.deletedRows(t_, seen);
            read.gone.insert(read.gone.end(), gone_.begin(), gone_.end());
            std::sort(read.gone.begin(), read.gone.end());
            read.gone.erase(std::unique(read.gone.begin(), read.gone.end()), read.gone.end());
            // The rows a leaf lost with the zeros at its head are counted as
            // many as fit the bytes the zeros took, which may have been free
            // space: no more than the ids its place leaves unread.
            qint64 broken = broken_;
            for (const auto& [range, bad] : headless_)
                broken -= bad - std::min<qint64>(bad, Unread_Ids(read, range));
            Bound bound = Loss_Bound(read);
            if (t_ == reading_.pair.owned && reading_.exact.contains(reading_.pair.owners) &&
                reading_.reads.contains(reading_.pair.owners))
                if (const std::optional<qint64> missing =
                        keys_.missing(reading_.reads[reading_.pair.owners].ids, bound.unread))
                    bound.lost = std::min(bound.lost, *missing);
            count.lost = spoilt + broken + bound.lost;
            if (const std::optional<qint64> named = ownersNamedNotSeen(seen))
                count.lost = spoilt + std::min(broken + bound.lost, *named);
            // An index read whole that names most rows read, not all (rows
            // of another file stand among them): the rows it names that
            // were not read are lost all the same.
            // Where rows were taken from free pages on that index's word, it
            // tells the rows lost too: the ids it does not name were deleted.
            if (const auto* partly = namingMost(seen)) {
                const std::vector<qint64> missing = namedNotRead(partly->first, partly->second, seen);
                if (spoilt + qint64(missing.size()) > count.lost || readFreeByIndex_) {
                    count.lost = spoilt + qint64(missing.size());
                    for (qint64 id : missing)
                        count.unread << std::pair(id - 1, id);
                }
            }
            count.lostAtMost = true;
            for (const Range& r : bound.unread + brokenPlaces_)
                count.unread << std::pair(r.lo, r.hi);
        }
        return count;
    }

    // Numbers the damaged file gave out are not given again: none below the
    // highest its counter gave, nor below the rows read and named.
    void raiseCounter(sqlite3* target) const {
        qint64 highest = reading_.sequenceOf(source_);
        if (const std::vector<qint64>& seen = reading_.reads[t_].ids; !seen.empty())
            highest = std::max(highest, seen.back());
        for (const auto& n : std::as_const(named_))
            if (!n.second.empty()) highest = std::max(highest, n.second.back());
        if (highest > 0 && (source_.counter || reading_.sequenceOf(source_) != kUnknownSequence))
            setSequence(target, source_.into, highest);
    }

    Reading& reading_;
    const int t_;
    const Source& source_;
    Placement& placement_;
    pages::Survey& pages_;
    TableWriter* const writer_;

    QList<std::pair<int, std::vector<qint64>>> named_; // by index read whole: the rows it names
    const std::vector<qint64>* index_ = nullptr;       // one of them that names every row in order
    std::vector<qint64> ids_;                          // rows read
    std::vector<qint64> placed_;                       // rows astray written, sorted
    std::vector<qint64> held_;                         // the ids of the rows astray, sorted
    std::vector<std::pair<qint64, qint64>> spans_;     // of the rows taken from each leaf
    std::vector<Astray> astray_;
    // The owners and keys of the owned rows read, where the loss may be
    // bounded by them: no index is read whole, and places are lost.
    OwnedKeys keys_;
    bool noting_ = false;
    qint64 sequence_ = kNone;
    qint64 counted_ = kNone;     // the counter's number, unless rows in order lie above it
    qint64 foreignFrom_ = kNone; // rows found apart past this are another file's
    QList<quint8> types_; // of the row read last
    QSet<qint64> damagedRows_;
    qint64 broken_ = 0, unwritten_ = 0, twice_ = 0, foreign_ = 0;
    std::vector<std::pair<Range, int>> headless_; // leaves read without their heads: place, bad cells
    QList<Range> brokenPlaces_, twiceUnread_;
    // learnDeleted: the owners the values name.
    const std::vector<qint64>* unnamed_ = nullptr;
    std::vector<qint64> gone_; // rows found apart known deleted
    bool readFreeByIndex_ = false; // readOutOfPlace took rows of free leaves
    QHash<qint64, qint64> indexedOwners_; // readOutOfPlace: the owner the index gives each row it names
};

} // namespace

SalvageCount Reading::copy(int t, TableWriter* writer, sqlite3* target) {
    return TableCopy(*this, t, writer).run(target);
}

} // namespace jh::salvage
