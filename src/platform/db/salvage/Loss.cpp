#include "platform/db/salvage/Loss.h"

#include <algorithm>

namespace jh::salvage {

using pages::Kind;
using pages::Node;
using pages::Range;

namespace {

constexpr qint64 kHuge = qint64(1) << 60; // more rows than any file holds

qint64 saturated(qint64 a, qint64 b) {
    return a > kHuge - b ? kHuge : a + b;
}

qint64 times(qint64 a, qint64 b) {
    return b != 0 && a > kHuge / b ? kHuge : a * b;
}

} // namespace

qint64 Unknown_Pages(const pages::Survey& survey) {
    // The first page holds the schema.
    qint64 n = survey.missingPages();
    for (qint64 p = 2; p <= survey.pages(); ++p) {
        const Kind k = survey.kind(p);
        if ((k == Kind::Garbage || k == Kind::Zero) && !survey.isFree(p) && !survey.isOverflow(p) &&
            !survey.likeOverflow(p) && !survey.referenced(p))
            ++n;
    }
    return n;
}

qint64 Leaf_Capacity(const pages::Survey& survey, const Placement& placement, qsizetype columns) {
    // The cell's pointer, its size and row id, the record's header.
    const qint64 empty = 2 + 1 + 1 + 1 + std::max<qint64>(1, columns);
    qint64 smallestRead = 0;
    for (const QList<Node>* leaves : {&placement.leaves, &placement.found})
        for (const Node& n : *leaves)
            if (const int bytes = survey.smallestCell(n.page); bytes > 0)
                smallestRead = smallestRead == 0 ? bytes : std::min<qint64>(smallestRead, bytes);
    const qint64 fewest = std::max(empty, smallestRead - smallestRead / 8);
    return std::max<qint64>(1, (survey.usable() - 8) / fewest);
}

std::vector<std::pair<qint64, qint64>> Merged(std::vector<std::pair<qint64, qint64>> spans) {
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<qint64, qint64>> merged;
    for (const auto& s : spans)
        if (!merged.empty() && s.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, s.second);
        else
            merged.push_back(s);
    return merged;
}

qint64 Unread_Ids(const TableRead& table, const Range& r) {
    const std::vector<qint64>& read = table.ids;
    const qint64 low = table.counter && (read.empty() || read.front() >= 1) ? 0 : kUnknownSequence;
    qint64 high = std::numeric_limits<qint64>::max();
    if (table.sequence != kUnknownSequence)
        high = std::max(table.sequence, read.empty() ? table.sequence : read.back());
    const qint64 lo = std::max(r.lo, low), hi = std::min(r.hi, high);
    if (hi <= lo) return 0;
    const qint64 span = (lo < 0 && hi > lo + kHuge) || hi - lo > kHuge ? kHuge : hi - lo;
    // The ids (lo, hi] within the span of a leaf read; the rows read.
    qint64 covered = 0;
    auto it = std::lower_bound(table.spans.begin(), table.spans.end(), lo + 1,
                               [](const std::pair<qint64, qint64>& s, qint64 id) { return s.second < id; });
    for (; it != table.spans.end() && it->first <= hi; ++it)
        covered = saturated(covered, std::min(it->second, hi) - std::max(it->first, lo + 1) + 1);
    const auto from = std::upper_bound(read.begin(), read.end(), lo);
    const auto to = std::upper_bound(read.begin(), read.end(), hi);
    // Ids of rows known deleted, outside the spans and the rows read.
    qint64 gone = 0;
    for (auto g = std::upper_bound(table.gone.begin(), table.gone.end(), lo);
         g != table.gone.end() && *g <= hi; ++g) {
        const auto s = std::lower_bound(
            table.spans.begin(), table.spans.end(), *g,
            [](const std::pair<qint64, qint64>& span, qint64 id) { return span.second < id; });
        if ((s == table.spans.end() || s->first > *g) && !std::binary_search(read.begin(), read.end(), *g))
            ++gone;
    }
    return std::max<qint64>(0, span - std::max<qint64>(covered, qint64(to - from)) - gone);
}

Bound Loss_Bound(const TableRead& table) {
    const auto unread = [&](const Range& r) { return Unread_Ids(table, r); };
    const Placement& p = *table.placement;
    Bound bound;
    qint64 wide = 0;
    bool anyWide = false;
    QList<Range> wideRanges;
    if (p.own < 0) {
        anyWide = true;
        wide = unread(Range{});
        wideRanges << Range{};
    }
    const bool nothingFound = p.leaves.isEmpty() && p.found.isEmpty();
    // A leaf read whose rows lie in a lost leaf's place is the leaf of that
    // place (found apart, or at another place of a damaged tree): the ids
    // there that no row has are rows deleted before.
    const auto foundThere = [&](const Range& r) {
        int found = 0;
        for (const QList<Node>* leaves : {&p.leaves, &p.found})
            for (const Node& n : *leaves) {
                const auto [first, last] = table.survey->rowIds(n.page);
                if (table.survey->cellCount(n.page) > 0 && r.contains(first) && r.contains(last)) ++found;
            }
        return found;
    };
    // Places whose level is not known (their tree reached no leaf) that each
    // hold one leaf read, and together all there are, stood with the leaves.
    bool unknownAreLeaves = false;
    {
        int places = 0, leaves = 0;
        bool one = true;
        for (const LostPlace& place : p.lost)
            if (place.level == LostPlace::Unknown) {
                ++places;
                const int found = foundThere(place.range);
                one = one && found == 1;
                leaves += found;
            }
        unknownAreLeaves = places > 0 && one && leaves == p.leaves.size() + p.found.size();
    }
    // Places that were a leaf or an inner page: their rows lie on their own
    // page, or on the pages that are nothing any more; either way among the
    // ids they leave unread, and never on both.
    qint64 maybeLeaves = 0;
    for (const LostPlace& place : p.lost) {
        const qint64 ids = unread(place.range);
        if (ids == 0) continue;
        if (place.level == LostPlace::Leaf || (place.level == LostPlace::Unknown && unknownAreLeaves)) {
            if (foundThere(place.range) > 0) continue;
            bound.lost = saturated(bound.lost, std::min(table.capacity, ids));
            bound.unread << place.range;
            continue;
        }
        // Nothing below it was found: it may have been a leaf itself.
        if (place.level == LostPlace::Unknown && nothingFound)
            maybeLeaves = saturated(maybeLeaves, std::min(table.capacity, ids));
        anyWide = true;
        wide = saturated(wide, ids);
        wideRanges << place.range;
    }
    if (anyWide) {
        const qint64 most = std::min(wide, saturated(maybeLeaves, times(table.unknown, table.capacity)));
        bound.lost = saturated(bound.lost, most);
        if (most > 0) bound.unread += wideRanges;
    }
    return bound;
}

std::optional<std::vector<qint64>> Named_By_Index(pages::Survey& survey, const pages::Tree& tree,
                                                  const IndexShape& index, const TableShape& table) {
    if (!tree.whole() || (tree.leaves.isEmpty() && tree.inner.isEmpty())) return std::nullopt;
    std::vector<qint64> named;
    const auto take = [&](const pages::RowShape& entry, const QList<pages::Value>&) {
        if (!index.takes(table, entry.types)) return false;
        named.push_back(entry.rowid);
        return true;
    };
    for (qint64 page : tree.inner)
        if (!survey.indexEntries(page, take)) return std::nullopt;
    for (const Node& leaf : tree.leaves)
        if (!survey.indexEntries(leaf.page, take)) return std::nullopt;
    std::sort(named.begin(), named.end());
    if (std::adjacent_find(named.begin(), named.end()) != named.end()) return std::nullopt;
    return named;
}

QHash<qint64, qint64> Indexed_Values(pages::Survey& survey, const pages::Tree& tree, int place,
                                     const std::vector<qint64>& rows) {
    QHash<qint64, qint64> values;
    const auto note = [&](const pages::RowShape& entry, const QList<pages::Value>& entryValues) {
        if (place < entryValues.size() && entryValues[place].type == 1 && // SQLITE_INTEGER
            std::binary_search(rows.begin(), rows.end(), entry.rowid))
            values.insert(entry.rowid, entryValues[place].integer);
        return true;
    };
    for (qint64 page : tree.inner)
        survey.indexEntries(page, note);
    for (const Node& leaf : tree.leaves)
        survey.indexEntries(leaf.page, note);
    return values;
}

qint64 Unplaced_Loss(const pages::Survey& survey, const Sorting& sorting,
                     const QList<const TableRead*>& tables, qint64 capacity, qint64 unknown) {
    qint64 lost = 0, wide = 0;
    bool anyWide = false;
    for (const Node& n : sorting.unplaced)
        lost += survey.cellCount(n.page);
    for (const LostPlace& place : sorting.unplacedLost) {
        qint64 ids = tables.isEmpty() ? kHuge : 0;
        for (const TableRead* t : tables)
            ids = std::max(ids, Unread_Ids(*t, place.range));
        if (place.level == LostPlace::Leaf) {
            lost = saturated(lost, std::min(capacity, ids));
        } else {
            anyWide = true;
            wide = saturated(wide, ids);
        }
    }
    if (anyWide) lost = saturated(lost, std::min(wide, times(unknown, capacity)));
    return lost;
}

} // namespace jh::salvage
