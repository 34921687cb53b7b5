#include "platform/db/SalvageShapes.h"

#include <QHash>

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
};

LeafShape shapeOf(pages::Survey& survey, const Node& leaf, int tree, const QList<TableShape>& tables) {
    LeafShape out;
    out.node = leaf;
    out.tree = tree;
    const QList<pages::RowShape> rows = survey.shapes(leaf.page);
    out.rows = int(rows.size());
    if (rows.isEmpty()) return out;
    out.first = rows.front().rowid;
    out.last = rows.back().rowid;
    for (qsizetype t = 0; t < tables.size(); ++t) {
        const int allowed = out.rows / 8; // rows it may not take
        int refused = 0;
        for (const pages::RowShape& r : rows)
            if (!tables[t].takes(r.types) && ++refused > allowed) break;
        if (refused <= allowed) out.takenBy << int(t);
    }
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

Sorting Sort_By_Shape(pages::Survey& survey, const QList<TableShape>& tables,
                      const QList<IndexShape>& indexes) {
    Sorting out;
    out.tables.resize(tables.size());
    out.indexes.resize(indexes.size());

    // Pages read: the schema's tree first, then the trees at the places the
    // schema names, in the order of their pages, then the sound table pages
    // no walk reached (the pieces of trees that lost the way to them).
    const Kind first = survey.kind(1);
    if (first == Kind::TableLeaf || first == Kind::TableInner) survey.walk(1, true);
    struct Root {
        qint64 page;
        int table, index;
    };
    QList<Root> roots;
    for (qsizetype t = 0; t < tables.size(); ++t)
        roots << Root{tables[t].root, int(t), -1};
    for (qsizetype i = 0; i < indexes.size(); ++i)
        roots << Root{indexes[i].root, -1, int(i)};
    std::stable_sort(roots.begin(), roots.end(),
                     [](const Root& a, const Root& b) { return a.page < b.page; });
    QHash<qint64, int> byTop;
    for (const Root& r : std::as_const(roots)) {
        if (r.page < 2 || r.page > survey.pages()) continue;
        if (r.index >= 0) {
            out.indexes[r.index] = survey.walk(r.page, false);
        } else if (!byTop.contains(r.page)) {
            byTop.insert(r.page, int(out.trees.size()));
            out.trees << survey.walk(r.page, true);
        }
    }
    const qsizetype named = out.trees.size();
    survey.finish();
    for (qint64 top : survey.orphanTops()) {
        byTop.insert(top, int(out.trees.size()));
        out.trees << survey.walk(top, true);
    }

    // Rows classified by shape: each leaf by its rows, each tree by most of
    // its rows, a named tree preferably for the table that names it.
    QList<QList<LeafShape>> leaves(out.trees.size());
    QList<int> tableOf(out.trees.size(), -1);
    for (qsizetype i = 0; i < out.trees.size(); ++i) {
        QList<qint64> votes(tables.size(), 0);
        for (const Node& leaf : out.trees[i].leaves) {
            leaves[i] << shapeOf(survey, leaf, int(i), tables);
            for (int t : std::as_const(leaves[i].back().narrowest))
                votes[t] += leaves[i].back().rows;
        }
        const qint64 most = votes.isEmpty() ? 0 : *std::max_element(votes.begin(), votes.end());
        QList<int> winners;
        for (qsizetype t = 0; t < tables.size(); ++t)
            if (most > 0 ? votes[t] == most : tables[t].root == out.trees[i].top) winners << int(t);
        if (winners.size() > 1) {
            QList<int> naming;
            for (int t : std::as_const(winners))
                if (tables[t].root == out.trees[i].top) naming << t;
            if (!naming.isEmpty()) winners = naming;
        }
        if (winners.size() == 1) tableOf[i] = winners.front();
    }

    // The numbers the counters gave out, from the rows of the counter
    // table's trees: where several tables take a leaf alike, no table takes
    // ids beyond its counter's.
    for (qsizetype i = 0; i < out.trees.size(); ++i) {
        const int t = tableOf[i];
        if (t < 0 || tables[t].name.compare(QLatin1String("sqlite_sequence"), Qt::CaseInsensitive) != 0)
            continue;
        for (const Node& leaf : out.trees[i].leaves)
            for (const pages::Row& r : survey.rows(leaf.page, nullptr))
                if (r.values.size() == 2 && r.values[0].type == 3 && r.values[1].type == 1) { // text, integer
                    const QString name = QString::fromUtf8(r.values[0].bytes).toLower();
                    out.sequences.insert(
                        name, std::max(out.sequences.value(name, r.values[1].integer), r.values[1].integer));
                }
    }

    // Each table's own tree: the one at its named place when it holds its
    // rows, else a tree some other table's entry names that holds them (two
    // entries' places swapped) and that is no part of another tree.
    for (qsizetype t = 0; t < tables.size(); ++t) {
        const int at = byTop.value(tables[t].root, -1);
        if (at >= 0 && at < named && tableOf[at] == t) out.tables[t].own = at;
    }
    for (qsizetype i = 0; i < named; ++i) {
        const int t = tableOf[i];
        if (t < 0 || out.tables[t].own >= 0 || survey.isChild(out.trees[i].top)) continue;
        if (std::any_of(out.tables.begin(), out.tables.end(), [&](const Placement& p) { return p.own == i; }))
            continue;
        out.tables[t].own = int(i);
    }

    // Whether the table may miss the rows from `from` to `to`: they lie under
    // a lost place of its own tree, or it has none.
    QList<QList<LostPlace>> ownLost(tables.size());
    const auto misses = [&](int t, qint64 from, qint64 to) {
        if (out.tables[t].own < 0) return true;
        return std::any_of(ownLost[t].begin(), ownLost[t].end(), [&](const LostPlace& p) {
            return p.range.contains(from) && p.range.contains(to);
        });
    };
    // The row ids of the leaves each table took so far.
    QList<QList<std::pair<qint64, qint64>>> spans(tables.size());
    QList<LeafShape> loose; // leaves whose tree is another table's, or none's
    const auto placeTree = [&](int i, bool own) {
        const int t = tableOf[i];
        Placement& p = out.tables[t];
        const Tree& tree = out.trees[i];
        for (const LeafShape& leaf : std::as_const(leaves[i])) {
            if (leaf.rows == 0 || leaf.takenBy.contains(t)) {
                (own ? p.leaves : p.found) << leaf.node;
                if (leaf.rows > 0) spans[t] << std::pair(leaf.first, leaf.last);
                continue;
            }
            loose << leaf;
            p.lost << placeOf(leaf.node, tree);
        }
        for (const QList<Node>* nodes : {&tree.damaged, &tree.taken})
            for (const Node& n : *nodes)
                p.lost << placeOf(n, tree);
        if (own) ownLost[t] = p.lost;
    };
    for (Placement& p : out.tables)
        if (p.own >= 0) placeTree(p.own, true);

    // Trees found apart. Where the free list is not known, freed pages look
    // like them: a tree is taken only where its table misses its rows.
    for (qsizetype i = 0; i < out.trees.size(); ++i) {
        const int t = tableOf[i];
        if (t >= 0 && out.tables[t].own == i) continue;
        const Tree& tree = out.trees[i];
        if (t < 0) {
            for (const LeafShape& leaf : std::as_const(leaves[i]))
                loose << leaf;
            for (const Node& n : tree.damaged)
                out.unplacedLost << placeOf(n, tree);
            continue;
        }
        if (!survey.freeListKnown()) {
            qint64 from = std::numeric_limits<qint64>::max(), to = std::numeric_limits<qint64>::min();
            for (const LeafShape& leaf : std::as_const(leaves[i]))
                if (leaf.rows > 0) {
                    from = std::min(from, leaf.first);
                    to = std::max(to, leaf.last);
                }
            if (from <= to && !misses(t, from, to)) continue;
        }
        placeTree(int(i), false);
    }

    // Leaves apart from their tree's table: each goes to the one table that
    // takes its rows. Where several take them alike: the ones that miss them,
    // of the fewest columns, whose counter gave out their ids, that have no
    // rows of those ids yet; leaves told so tell others.
    const auto narrowed = [&](const LeafShape& leaf, QList<int>& candidates) {
        const auto keep = [&](auto&& wanted) {
            if (candidates.size() < 2 && survey.freeListKnown()) return true;
            QList<int> kept;
            for (int t : std::as_const(candidates))
                if (wanted(t)) kept << t;
            if (!kept.isEmpty()) candidates = kept;
            return !kept.isEmpty();
        };
        if (!keep([&](int t) { return misses(t, leaf.first, leaf.last); }) && !survey.freeListKnown())
            return false; // a freed page's copies
        qsizetype fewest = std::numeric_limits<qsizetype>::max();
        for (int t : std::as_const(candidates))
            fewest = std::min(fewest, tables[t].kinds.size());
        keep([&](int t) { return tables[t].kinds.size() == fewest; });
        keep([&](int t) {
            const qint64 seq =
                out.sequences.value(tables[t].name.toLower(), std::numeric_limits<qint64>::max());
            return leaf.last <= seq;
        });
        keep([&](int t) {
            return std::none_of(spans[t].begin(), spans[t].end(), [&](const auto& s) {
                return s.first <= leaf.last && leaf.first <= s.second;
            });
        });
        return true;
    };
    loose.removeIf([](const LeafShape& leaf) { return leaf.rows == 0; });
    for (bool told = true; told && !loose.isEmpty();) {
        told = false;
        for (qsizetype i = 0; i < loose.size();) {
            const LeafShape& leaf = loose[i];
            QList<int> candidates = leaf.takenBy;
            if (!candidates.isEmpty() && !narrowed(leaf, candidates)) {
                loose.removeAt(i);
                continue;
            }
            if (candidates.size() != 1) {
                ++i;
                continue;
            }
            out.tables[candidates.front()].found << leaf.node;
            spans[candidates.front()] << std::pair(leaf.first, leaf.last);
            loose.removeAt(i);
            told = true;
        }
    }
    for (const LeafShape& leaf : std::as_const(loose))
        out.unplaced << leaf.node;
    return out;
}

} // namespace jh::salvage
