#include "platform/db/salvage/Shapes.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>

namespace jh::salvage {

using pages::Kind;
using pages::Node;
using pages::Tree;

ColumnKind Kind_Of_Column(const QString& declaredType, bool rowidAlias) {
    ColumnKind k;
    const QString type = declaredType.toUpper();
    k.rowidAlias = rowidAlias;
    const bool date = type.contains(QLatin1String("DATE")) || type.contains(QLatin1String("CURRENCY"));
    k.integer = type.contains(QLatin1String("INT")) || type.contains(QLatin1String("BOOL")) || date;
    k.real = type.contains(QLatin1String("DOUB")) || type.contains(QLatin1String("FLOA")) ||
             type.contains(QLatin1String("REAL")) || date;
    k.text = (!k.integer && !k.real) || date || type.contains(QLatin1String("BINARY"));
    return k;
}

bool TableShape::takes(const QList<quint8>& types) const {
    if (types.size() > kinds.size()) return false;
    for (qsizetype i = 0; i < types.size(); ++i) {
        const ColumnKind& c = kinds[i];
        const int type = types[i];
        if (c.rowidAlias) {
            if (type != 5) return false; // SQLITE_NULL
            continue;
        }
        switch (type) {
        case 5: // SQLITE_NULL
            break;
        case 1: // SQLITE_INTEGER
            if (!c.integer && !c.real) return false;
            break;
        case 2: // SQLITE_FLOAT
            if (!c.real) return false;
            break;
        default: // text, blob
            if (!c.text) return false;
        }
    }
    return true;
}

bool IndexShape::takes(const TableShape& table, const QList<quint8>& types) const {
    if (columns.isEmpty() || types.size() != columns.size() + 1 || types.back() != 1)
        return false; // SQLITE_INTEGER
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const int column = columns[i];
        if (column < 0 || column >= table.kinds.size()) continue;
        ColumnKind kind = table.kinds[column];
        kind.rowidAlias = false; // an index holds the row id's value itself
        if (kind.integer || table.kinds[column].rowidAlias) kind.integer = true;
        TableShape one;
        one.kinds = {kind};
        if (!one.takes({types[i]})) return false;
    }
    return true;
}

namespace {

// A leaf and the tables its rows have the shape of.
struct LeafShape {
    Node node;
    int tree = -1;
    int rows = 0;
    qint64 first = 0, last = 0; // its rows' ids
    // Tables that take (nearly) all its rows: a cell that happens to hold
    // together in damaged bytes is no row of the leaf's table, and does not
    // make it another's.
    QList<int> takenBy;
    // Of those, the ones of the fewest columns: rows written before a
    // column was added have fewer values, none has more than its table's
    // columns, so the narrowest table that takes them is theirs.
    QList<int> narrowest;
    // How many of its rows each table takes: where no table takes (nearly)
    // all of them, a row that does not fit is that row's loss, not its
    // neighbours'. A leaf of few rows allows none that does not fit.
    QList<int> fits;
    // The tables that take most of its rows where none takes (nearly) all.
    QList<int> most;
};

LeafShape shapeOf(pages::Survey& survey, const Node& leaf, int tree, const QList<TableShape>& tables) {
    LeafShape out;
    out.node = leaf;
    out.tree = tree;
    QList<int> refused(tables.size(), 0);
    survey.eachShape(leaf.page, [&](const pages::RowShape& r) {
        if (out.rows++ == 0) out.first = r.rowid;
        out.last = r.rowid;
        for (qsizetype t = 0; t < tables.size(); ++t)
            if (!tables[t].takes(r.types)) ++refused[t];
    });
    if (out.rows == 0) return out;
    const int allowed = out.rows / 8; // rows it may not take
    int best = 0;
    for (qsizetype t = 0; t < tables.size(); ++t) {
        if (refused[t] <= allowed) out.takenBy << int(t);
        out.fits << out.rows - refused[t];
        best = std::max(best, out.rows - refused[t]);
    }
    if (out.takenBy.isEmpty() && best * 2 > out.rows)
        for (qsizetype t = 0; t < tables.size(); ++t)
            if (out.fits[t] == best) out.most << int(t);
    qsizetype fewest = std::numeric_limits<qsizetype>::max();
    for (int t : std::as_const(out.takenBy))
        fewest = std::min(fewest, tables[t].kinds.size());
    for (int t : std::as_const(out.takenBy))
        if (tables[t].kinds.size() == fewest) out.narrowest << t;
    return out;
}

LostPlace placeOf(const Node& n, const Tree& tree) {
    LostPlace place;
    place.range = n.range;
    place.level = tree.leafDepth < 0          ? LostPlace::Unknown
                  : n.depth == tree.leafDepth ? LostPlace::Leaf
                                              : LostPlace::Above;
    return place;
}

} // namespace

namespace {

// The sorting of one file's trees and leaves, step by step.
class Sorter {
public:
    Sorter(pages::Survey& survey, const QList<TableShape>& tables, const QList<IndexShape>& indexes)
        : survey_(survey), tables_(tables), indexes_(indexes) {
        out_.tables.resize(tables.size());
        out_.indexes.resize(indexes.size());
    }

    Sorting run() {
        walk();
        shape();
        for (qsizetype i = 0; i < out_.trees.size(); ++i)
            tell(int(i));
        readSequences();
        for (qsizetype i = 0; i < out_.trees.size(); ++i)
            if (alike_[i].size() > 1) tell(int(i));
        chooseOwn();
        placeTrees();
        placeLoose();
        placeUntold();
        return std::move(out_);
    }

private:
    // Pages read: the schema's tree first, then the trees at the places the
    // schema names, in the order of their pages, then the sound table pages
    // no walk reached (the pieces of trees that lost the way to them).
    void walk() {
        const Kind first = survey_.kind(1);
        if (first == Kind::TableLeaf || first == Kind::TableInner) survey_.walk(1, true);
        struct Root {
            qint64 page;
            int table, index;
        };
        QList<Root> roots;
        for (qsizetype t = 0; t < tables_.size(); ++t)
            roots << Root{tables_[t].root, int(t), -1};
        for (qsizetype i = 0; i < indexes_.size(); ++i)
            roots << Root{indexes_[i].root, -1, int(i)};
        std::stable_sort(roots.begin(), roots.end(),
                         [](const Root& a, const Root& b) { return a.page < b.page; });
        for (const Root& r : std::as_const(roots)) {
            if (r.page < 2 || r.page > survey_.pages()) continue;
            if (r.index >= 0) {
                out_.indexes[r.index] = survey_.walk(r.page, false);
            } else if (!byTop_.contains(r.page)) {
                byTop_.insert(r.page, int(out_.trees.size()));
                out_.trees << survey_.walk(r.page, true);
            }
        }
        named_ = out_.trees.size();
        survey_.finish();
        // A page such a piece leads to without taking it (a leaf whose ids
        // lie outside the place that leads to it) is the top of a piece of
        // its own.
        for (QList<qint64> tops = survey_.orphanTops(); !tops.isEmpty(); tops = survey_.orphanTops())
            for (qint64 top : std::as_const(tops)) {
                if (survey_.reached(top)) continue;
                byTop_.insert(top, int(out_.trees.size()));
                out_.trees << survey_.walk(top, true);
            }
    }

    // Rows classified by shape: each leaf by its rows, each tree by most of
    // its rows; every leaf with rows by its first row id, with the one table
    // of fewest columns that takes them (-1 where several do).
    void shape() {
        leaves_.resize(out_.trees.size());
        alike_.resize(out_.trees.size());
        tableOf_.fill(-1, out_.trees.size());
        for (qsizetype i = 0; i < out_.trees.size(); ++i) {
            QList<qint64> votes(tables_.size(), 0);
            for (const Node& leaf : out_.trees[i].leaves) {
                leaves_[i] << shapeOf(survey_, leaf, int(i), tables_);
                for (int t : std::as_const(leaves_[i].back().narrowest))
                    votes[t] += leaves_[i].back().rows;
            }
            const qint64 most = votes.isEmpty() ? 0 : *std::max_element(votes.begin(), votes.end());
            for (qsizetype t = 0; t < tables_.size(); ++t)
                if (most > 0 ? votes[t] == most : names(int(t), int(i))) alike_[i] << int(t);
        }
        for (const QList<LeafShape>& tree : std::as_const(leaves_))
            for (const LeafShape& leaf : tree)
                if (leaf.rows > 0)
                    keys_.push_back(Keys{leaf.first, leaf.last,
                                         leaf.narrowest.size() == 1 ? leaf.narrowest.front() : -1});
        std::sort(keys_.begin(), keys_.end(), [](const Keys& a, const Keys& b) { return a.first < b.first; });
    }

    // Whether table t takes all of the leaf's rows but one (or one in eight),
    // and has fewer columns than the tables that take them all.
    bool looselyTakes(const LeafShape& leaf, int t) const {
        const int fits = leaf.fits.value(t);
        if (fits < 1 || leaf.rows - fits > std::max(1, leaf.rows / 8)) return false;
        return std::all_of(leaf.narrowest.begin(), leaf.narrowest.end(),
                           [&](int other) { return tables_[t].kinds.size() < tables_[other].kinds.size(); });
    }

    // Whether table t's entry names tree i's top as its first page.
    bool names(int t, int i) const { return tables_[t].root == out_.trees[i].top; }

    // The table whose leaves lie in most of the places a tree leads to that
    // are not its own (a tree whose pointers mostly lead elsewhere, pages
    // having moved, is told by its keys): where one table's leaves lie in
    // more than half of them, and in more than any other table's.
    int byKeys(int i) const {
        const Tree& tree = out_.trees[i];
        const qsizetype places = tree.damaged.size() + tree.taken.size();
        QHash<int, int> votes; // places in which a leaf of the table lies
        for (const QList<Node>* nodes : {&tree.damaged, &tree.taken})
            for (const Node& n : *nodes) {
                QSet<int> there;
                auto it = std::upper_bound(keys_.begin(), keys_.end(), n.range.lo,
                                           [](qint64 lo, const Keys& k) { return lo < k.first; });
                for (; it != keys_.end() && it->first <= n.range.hi; ++it)
                    if (it->last <= n.range.hi && it->table >= 0) there.insert(it->table);
                for (int t : std::as_const(there))
                    ++votes[t];
            }
        int best = -1, most = 0, next = 0;
        for (auto v = votes.begin(); v != votes.end(); ++v)
            if (v.value() > most) {
                next = most;
                most = v.value();
                best = v.key();
            } else {
                next = std::max(next, v.value());
            }
        return most * 2 > places && most > next ? best : -1;
    }

    // Tells tree i's table. A tree whose few leaves do not tell it (most of
    // its places are not its own) is the table's whose entry names it where
    // its leaves are that table's too, else it is told by its keys, else by
    // that entry; a tree of no leaves that no entry names, by its keys. Where
    // several tables take its rows alike: a table whose counter did not give
    // out the tree's highest id does not (once the counters are read), and a
    // table whose entry names the tree does.
    void tell(int i) {
        const Tree& tree = out_.trees[i];
        QList<int> winners = alike_[i];
        QList<int> naming;
        for (qsizetype t = 0; t < tables_.size(); ++t)
            if (names(int(t), i)) naming << int(t);
        // The table whose entry names the tree, where it takes all its rows
        // but a damaged one on a leaf and has fewer columns than those that
        // take them all: the rows are its, one of them damaged so that it
        // reads as a row of a wider table.
        for (int t : std::as_const(naming))
            if (!leaves_[i].isEmpty() &&
                std::all_of(leaves_[i].begin(), leaves_[i].end(), [&](const LeafShape& leaf) {
                    return leaf.rows == 0 || leaf.narrowest.contains(t) || looselyTakes(leaf, t);
                }) &&
                std::any_of(leaves_[i].begin(), leaves_[i].end(), [&](const LeafShape& leaf) {
                    return leaf.rows > 0 && !leaf.narrowest.contains(t);
                })) {
                tableOf_[i] = t;
                return;
            }
        if (tree.damaged.size() + tree.taken.size() > tree.leaves.size()) {
            QList<int> both;
            for (int t : std::as_const(winners))
                if (naming.contains(t)) both << t;
            if (!both.isEmpty())
                winners = both;
            else if (const int t = byKeys(i); t >= 0 && (!naming.isEmpty() || tree.leaves.isEmpty()))
                winners = {t};
            else if (!naming.isEmpty())
                winners = naming;
        }
        const auto keep = [&](auto&& wanted) {
            if (winners.size() < 2) return;
            QList<int> kept;
            for (int t : std::as_const(winners))
                if (wanted(t)) kept << t;
            if (!kept.isEmpty()) winners = kept;
        };
        qint64 highest = std::numeric_limits<qint64>::min();
        for (const LeafShape& leaf : std::as_const(leaves_[i]))
            if (leaf.rows > 0) highest = std::max(highest, leaf.last);
        keep([&](int t) { return highest <= sequenceOf(t); });
        keep([&](int t) { return naming.contains(t); });
        tableOf_[i] = winners.size() == 1 ? winners.front() : -1;
    }

    qint64 sequenceOf(int t) const {
        return out_.sequences.value(tables_[t].name.toLower(), std::numeric_limits<qint64>::max());
    }

    // The numbers the counters gave out, from the rows of the counter
    // table's trees.
    void readSequences() {
        int trees = 0;
        bool whole = true;
        for (qsizetype i = 0; i < out_.trees.size(); ++i) {
            const int t = tableOf_[i];
            if (t < 0 || tables_[t].name.compare(QLatin1String("sqlite_sequence"), Qt::CaseInsensitive) != 0)
                continue;
            ++trees;
            whole = whole && out_.trees[i].whole() && byTop_.value(tables_[t].root, -1) == i;
            for (const Node& leaf : out_.trees[i].leaves) {
                qint64 broken = 0;
                for (const pages::Row& r : survey_.rows(leaf.page, &broken)) {
                    if (r.values.size() != 2 || r.values[0].type != 3 ||
                        r.values[1].type != 1) { // text, integer
                        whole = false;
                        continue;
                    }
                    const QString name = QString::fromUtf8(r.values[0].bytes).toLower();
                    out_.sequences.insert(
                        name, std::max(out_.sequences.value(name, r.values[1].integer), r.values[1].integer));
                }
                whole = whole && broken == 0;
            }
        }
        out_.sequencesWhole = trees == 1 && whole;
    }

    bool ownOf(int i) const {
        return std::any_of(out_.tables.begin(), out_.tables.end(),
                           [&](const Placement& p) { return p.own == i; });
    }

    // Each table's own tree: the one at its named place when it holds its
    // rows; else a whole tree some other table's entry names that holds them
    // (two entries' places swapped) and that is no part of another tree.
    // Last, a tree at the table's named place that no table took as its own,
    // that no other table's entry names and that neither its rows nor its
    // keys tell to be another table's, is the table's own all the same (its
    // pointers may lead to other tables' leaves: those places are lost, and
    // the leaves go where they belong).
    void chooseOwn() {
        for (qsizetype t = 0; t < tables_.size(); ++t) {
            const int at = byTop_.value(tables_[t].root, -1);
            if (at >= 0 && at < named_ && tableOf_[at] == t &&
                (!out_.trees[at].leaves.isEmpty() || out_.trees[at].whole()))
                out_.tables[t].own = at;
        }
        for (qsizetype i = 0; i < named_; ++i) {
            const int t = tableOf_[i];
            if (t < 0 || out_.tables[t].own >= 0 || !out_.trees[i].whole() ||
                survey_.isChild(out_.trees[i].top) || ownOf(int(i)))
                continue;
            out_.tables[t].own = int(i);
        }
        // A table whose first page as named is a free page (the number is
        // damaged): its own tree is the one whole tree found apart that
        // holds its rows and that no page leads to, and the named place is
        // nothing.
        for (qsizetype t = 0; t < tables_.size(); ++t) {
            const int at = byTop_.value(tables_[t].root, -1);
            if (out_.tables[t].own >= 0 || at < 0 || at >= named_ || !survey_.freeListKnown() ||
                !survey_.isFree(tables_[t].root))
                continue;
            int found = -1, whole = 0;
            for (qsizetype i = named_; i < out_.trees.size(); ++i)
                if (tableOf_[i] == t && out_.trees[i].whole() && !survey_.isChild(out_.trees[i].top) &&
                    !ownOf(int(i))) {
                    found = int(i);
                    ++whole;
                }
            if (whole != 1) continue;
            out_.tables[t].own = found;
            nothing_.insert(at);
        }
        for (qsizetype t = 0; t < tables_.size(); ++t) {
            const int at = byTop_.value(tables_[t].root, -1);
            if (out_.tables[t].own >= 0 || at < 0 || at >= named_ || ownOf(at) || nothing_.contains(at) ||
                (tableOf_[at] >= 0 && tableOf_[at] != t))
                continue;
            const auto naming = std::count_if(tables_.begin(), tables_.end(), [&](const TableShape& other) {
                return other.root == tables_[t].root;
            });
            if (naming != 1) continue;
            out_.tables[t].own = at;
            tableOf_[at] = int(t);
        }
    }

    // Whether the table may miss the rows from `from` to `to`: they lie under
    // a lost place of its own tree, or it has none. With its tree whole, a
    // page apart from it that holds its rows is a stale copy (of a page
    // before deletes, or freed since), and none of its rows is read.
    bool misses(int t, qint64 from, qint64 to) const {
        if (out_.tables[t].own < 0) return true;
        return std::any_of(ownLost_[t].begin(), ownLost_[t].end(), [&](const LostPlace& p) {
            return p.range.contains(from) && p.range.contains(to);
        });
    }

    // Whether the leaf's rows lie past the number the table's counter gave
    // out, where that number holds (the rows of its own tree lie within it):
    // they are rows of another file, a page of another template copied in.
    bool pastCounter(int t, const LeafShape& leaf) const {
        return out_.tables[t].own >= 0 && leaf.rows > 0 && ownHighest_[t] != std::numeric_limits<qint64>::min() &&
               ownHighest_[t] <= sequenceOf(t) && leaf.first > sequenceOf(t);
    }

    // Whether the table's own tree leads to the page at a place that does
    // not hold its ids.
    bool ledFromOwn(const Placement& p, qint64 page) const {
        if (p.own < 0) return false;
        const QList<Node>& damaged = out_.trees[p.own].damaged;
        return std::any_of(damaged.begin(), damaged.end(), [&](const Node& n) { return n.page == page; });
    }

    // Whether a leaf of tree i, found apart, is one of table t's own tree
    // that lost the way to it though no place of that tree is lost (a leaf
    // swapped with the first page it stood under, the table's first page
    // named as a page below it): the free list read whole and the header
    // say the page is live, so it is no freed or stale page; its rows lie
    // within the counter's numbers, and no leaf taken holds ids among
    // theirs (a copy of a page read already does).
    bool lostTheWay(int i, int t, const LeafShape& leaf) const {
        if (i < named_ || leaf.rows == 0 || !survey_.vouched(leaf.node.page) || leaf.last > sequenceOf(t))
            return false;
        return std::none_of(spans_[t].begin(), spans_[t].end(), [&](const auto& s) {
            return s.first <= leaf.last && leaf.first <= s.second;
        });
    }

    // The spans of row ids of tree i's leaves that hold only ids of their
    // place, sorted.
    std::vector<std::pair<qint64, qint64>> spansInPlace(int i) const {
        std::vector<std::pair<qint64, qint64>> spans;
        for (const LeafShape& leaf : leaves_[i])
            if (leaf.rows > 0 && leaf.node.range.contains(leaf.first) && leaf.node.range.contains(leaf.last))
                spans.emplace_back(leaf.first, leaf.last);
        std::sort(spans.begin(), spans.end());
        return spans;
    }

    // Whether the leaf holds rows outside its place, more than one, each
    // under an id that leaves of the tree at their own places hold between
    // their first and last rows: the page is another file's (or another
    // time's) written over the leaf of the place, and its rows within the
    // place are no more this file's than those outside it. A single row
    // outside its place is a damaged id, read as such.
    bool overOthersRows(const LeafShape& leaf, const std::vector<std::pair<qint64, qint64>>& inPlace) {
        if (leaf.rows < 2 || (leaf.node.range.contains(leaf.first) && leaf.node.range.contains(leaf.last)))
            return false;
        int outside = 0;
        bool held = true;
        survey_.eachShape(leaf.node.page, [&](const pages::RowShape& r) {
            if (leaf.node.range.contains(r.rowid)) return;
            ++outside;
            const auto s = std::upper_bound(inPlace.begin(), inPlace.end(), std::pair(r.rowid, std::numeric_limits<qint64>::max()));
            held = held && s != inPlace.begin() && std::prev(s)->second >= r.rowid;
        });
        return outside >= 2 && held;
    }

    // Tree i's leaves that hold its table's rows go to that table, the
    // others are loose; its places whose rows are not there are the table's
    // lost places. A tree found apart whose rows the table does not miss
    // gives only the leaves it misses, and no lost places.
    void placeTree(int i, bool own) {
        const int t = tableOf_[i];
        Placement& p = out_.tables[t];
        const Tree& tree = out_.trees[i];
        qint64 from = std::numeric_limits<qint64>::max(), to = std::numeric_limits<qint64>::min();
        for (const LeafShape& leaf : std::as_const(leaves_[i]))
            if (leaf.rows > 0) {
                from = std::min(from, leaf.first);
                to = std::max(to, leaf.last);
            }
        const bool whole = own || from > to || misses(t, from, to);
        const std::vector<std::pair<qint64, qint64>> inPlace = own ? spansInPlace(i) : decltype(inPlace){};
        for (const LeafShape& leaf : std::as_const(leaves_[i])) {
            if (own && overOthersRows(leaf, inPlace)) {
                p.outOfPlace << leaf.node;
                p.lost << placeOf(leaf.node, tree);
                continue;
            }
            // A leaf no table takes whole is the tree's table's where some
            // of its rows fit it: those are read, the others lost alone.
            if (leaf.rows == 0 || leaf.narrowest.contains(t) ||
                (leaf.takenBy.isEmpty() && leaf.fits.value(t) > 0) || looselyTakes(leaf, t)) {
                if (!own && pastCounter(t, leaf)) {
                    p.foreign += leaf.rows;
                    continue;
                }
                if (!whole && (leaf.rows == 0 || !misses(t, leaf.first, leaf.last))) {
                    if (leaf.rows > 0 && ledFromOwn(p, leaf.node.page)) {
                        p.outOfPlace << leaf.node;
                        continue;
                    }
                    if (!lostTheWay(i, t, leaf)) continue;
                }
                (own ? p.leaves : p.found) << leaf.node;
                if (leaf.rows > 0) spans_[t] << std::pair(leaf.first, leaf.last);
                if (own && leaf.rows > 0) ownHighest_[t] = std::max(ownHighest_[t], leaf.last);
                continue;
            }
            if (!whole) continue;
            loose_ << leaf;
            p.lost << placeOf(leaf.node, tree);
        }
        if (!whole) return;
        for (const QList<Node>* nodes : {&tree.damaged, &tree.taken})
            for (const Node& n : *nodes)
                p.lost << placeOf(n, tree);
        if (own) ownLost_[t] = p.lost;
    }

    // The own trees, then the trees found apart.
    void placeTrees() {
        ownLost_.resize(tables_.size());
        spans_.resize(tables_.size());
        ownHighest_.fill(std::numeric_limits<qint64>::min(), tables_.size());
        for (const Placement& p : std::as_const(out_.tables))
            if (p.own >= 0) placeTree(p.own, true);
        for (qsizetype i = 0; i < out_.trees.size(); ++i) {
            const int t = tableOf_[i];
            if ((t >= 0 && out_.tables[t].own == i) || nothing_.contains(int(i))) continue;
            if (t < 0) {
                for (const LeafShape& leaf : std::as_const(leaves_[i]))
                    loose_ << leaf;
                if (!out_.trees[i].damaged.isEmpty()) untold_ << int(i);
                continue;
            }
            placeTree(int(i), false);
        }
    }

    // Narrows the tables that take a loose leaf's rows alike: the ones that
    // miss them, of the fewest columns, whose counter gave out their ids,
    // that have no rows of those ids yet. False: no table misses its rows.
    bool narrow(const LeafShape& leaf, QList<int>& candidates) const {
        candidates.removeIf([&](int t) { return !misses(t, leaf.first, leaf.last); });
        if (candidates.isEmpty()) return false;
        const auto keep = [&](auto&& wanted) {
            if (candidates.size() < 2) return;
            QList<int> kept;
            for (int t : std::as_const(candidates))
                if (wanted(t)) kept << t;
            if (!kept.isEmpty()) candidates = kept;
        };
        qsizetype fewest = std::numeric_limits<qsizetype>::max();
        for (int t : std::as_const(candidates))
            fewest = std::min(fewest, tables_[t].kinds.size());
        keep([&](int t) { return tables_[t].kinds.size() == fewest; });
        keep([&](int t) { return leaf.last <= sequenceOf(t); });
        keep([&](int t) {
            return std::none_of(spans_[t].begin(), spans_[t].end(), [&](const auto& s) {
                return s.first <= leaf.last && leaf.first <= s.second;
            });
        });
        return true;
    }

    // Leaves apart from their tree's table: each goes to the one table that
    // takes its rows and misses them, or that is left where several take
    // them alike; leaves told so tell others. Rows past the counters of all
    // the tables that take them are counted apart.
    void placeLoose() {
        loose_.removeIf([](const LeafShape& leaf) { return leaf.rows == 0; });
        for (bool told = true; told && !loose_.isEmpty();) {
            told = false;
            for (qsizetype i = 0; i < loose_.size();) {
                const LeafShape& leaf = loose_[i];
                QList<int> candidates = leaf.takenBy.isEmpty() ? leaf.most : leaf.takenBy;
                if (!candidates.isEmpty() && std::all_of(candidates.begin(), candidates.end(),
                                                         [&](int t) { return pastCounter(t, leaf); })) {
                    out_.tables[candidates.front()].foreign += leaf.rows;
                    loose_.removeAt(i);
                    continue;
                }
                if (!candidates.isEmpty() && !narrow(leaf, candidates)) {
                    loose_.removeAt(i);
                    continue;
                }
                if (candidates.size() != 1) {
                    ++i;
                    continue;
                }
                out_.tables[candidates.front()].found << leaf.node;
                spans_[candidates.front()] << std::pair(leaf.first, leaf.last);
                loose_.removeAt(i);
                told = true;
            }
        }
        for (const LeafShape& leaf : std::as_const(loose_))
            out_.unplaced << leaf.node;
    }

    // A tree whose table neither its rows nor its keys tell (it leads to no
    // leaf of its own) is the one table whose leaves lie in each place it
    // leads to where leaves stand: those places are found, not lost.
    void placeUntold() {
        for (int i : std::as_const(untold_)) {
            const Tree& tree = out_.trees[i];
            QList<LostPlace> places;
            for (const Node& n : tree.damaged)
                places << placeOf(n, tree);
            const bool leafPlaces = std::any_of(
                places.begin(), places.end(), [](const LostPlace& l) { return l.level == LostPlace::Leaf; });
            int owner = -1, owners = 0;
            for (qsizetype t = 0; t < tables_.size() && owners < 2 && leafPlaces; ++t) {
                const Placement& p = out_.tables[t];
                const auto holds = [&](const LostPlace& place) {
                    for (const QList<Node>* nodes : {&p.leaves, &p.found})
                        for (const Node& n : *nodes) {
                            const auto [from, to] = survey_.rowIds(n.page);
                            if (survey_.cellCount(n.page) > 0 && place.range.contains(from) &&
                                place.range.contains(to))
                                return true;
                        }
                    return false;
                };
                if (std::all_of(places.begin(), places.end(),
                                [&](const LostPlace& l) { return l.level != LostPlace::Leaf || holds(l); })) {
                    owner = int(t);
                    ++owners;
                }
            }
            if (owners == 1)
                out_.tables[owner].lost += places;
            else
                out_.unplacedLost += places;
        }
    }

    struct Keys {
        qint64 first, last;
        int table;
    };

    pages::Survey& survey_;
    const QList<TableShape>& tables_;
    const QList<IndexShape>& indexes_;
    Sorting out_;
    QHash<qint64, int> byTop_; // trees by their top
    qsizetype named_ = 0;      // the trees walked from the places the schema names come first
    QList<QList<LeafShape>> leaves_;
    QList<QList<int>> alike_; // the tables that take a tree's rows most
    QList<int> tableOf_;
    std::vector<Keys> keys_;
    QList<QList<LostPlace>> ownLost_;
    QList<QList<std::pair<qint64, qint64>>> spans_; // the row ids of the leaves each table took so far
    QList<qint64> ownHighest_;                      // the highest row id of each table's own tree
    QList<LeafShape> loose_;                        // leaves whose tree is another table's, or none's
    QList<int> untold_;                             // trees of no table that lead to lost places
    QSet<int> nothing_;                             // trees at a named place that is a free page
};

} // namespace

Sorting Sort_By_Shape(pages::Survey& survey, const QList<TableShape>& tables,
                      const QList<IndexShape>& indexes) {
    return Sorter(survey, tables, indexes).run();
}

} // namespace jh::salvage
