/*
 * Bounds how many rows a damaged file lost, from a page survey and where each table's pages were
 * placed. Unknown_Pages counts the pages that could have been lost leaves, and Leaf_Capacity
 * bounds the rows one leaf can hold. Loss_Bound combines both with a table's read row ids and
 * counter into a count and the id ranges left unread, while Unplaced_Loss does the same for pages
 * no table took. Named_By_Index gives exact ids from an index that reads whole. All sums and
 * products cap at kHuge, so stacked bounds never overflow.
 */
#include "platform/db/SalvageLoss.h"

#include <algorithm>

namespace jh::salvage {

using pages::Kind;
using pages::Node;
using pages::Range;

namespace {

constexpr qint64 kHuge = qint64(1) << 60; // more rows than any file holds

// Caps at kHuge instead of overflowing: saturated(kHuge - 1, 5) gives kHuge.
qint64 saturated(qint64 a, qint64 b) {
    return a > kHuge - b ? kHuge : a + b;
}

qint64 times(qint64 a, qint64 b) {
    // Checking b first keeps the division by zero out; times(0, x) and times(x, 0) give 0.
    return b != 0 && a > kHuge / b ? kHuge : a * b;
}

} // namespace

qint64 Unknown_Pages(const pages::Survey& survey) {
    // The first page holds the schema.
    qint64 n = survey.missingPages();
    for (qint64 p = 2; p <= survey.pages(); ++p) {
        const Kind k = survey.kind(p);
        // Only unreadable or zeroed pages that are not free, overflow or referenced by a tree can
        // have been a lost leaf.
        if ((k == Kind::Garbage || k == Kind::Zero) && !survey.isFree(p) && !survey.isOverflow(p) &&
            !survey.referenced(p))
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
    // Allows cells an eighth smaller than the smallest read: 40 bytes gives 35.
    const qint64 fewest = std::max(empty, smallestRead - smallestRead / 8);
    // The leaf header takes 8 bytes; with 4096 usable bytes and 35-byte cells this is 116 rows.
    return std::max<qint64>(1, (survey.usable() - 8) / fewest);
}

Bound Loss_Bound(const TableRead& table) {
    const std::vector<qint64>& read = table.ids;
    // With a counter and no read id below 1, ids start above 0; otherwise the lower edge stays
    // kUnknownSequence.
    const qint64 low = table.counter && (read.empty() || read.front() >= 1) ? 0 : kUnknownSequence;
    qint64 high = std::numeric_limits<qint64>::max();
    if (table.sequence != kUnknownSequence)
        high = std::max(table.sequence, read.empty() ? table.sequence : read.back());
    // The ids of the range that no row read has.
    const auto unread = [&](const Range& r) {
        const qint64 lo = std::max(r.lo, low), hi = std::min(r.hi, high);
        if (hi <= lo) return qint64(0);
        // Caps hi - lo at kHuge, also where a negative lo would make the subtraction overflow.
        const qint64 span = (lo < 0 && hi > lo + kHuge) || hi - lo > kHuge ? kHuge : hi - lo;
        const auto from = std::upper_bound(read.begin(), read.end(), lo);
        // Counts read ids in (lo, hi], so read must be sorted: lo = 10, hi = 20, read {12, 15, 20}
        // leaves 10 - 3 = 7 ids.
        const auto to = std::upper_bound(read.begin(), read.end(), hi);
        return std::max<qint64>(0, span - qint64(to - from));
    };
    const Placement& p = *table.placement;
    Bound bound;
    qint64 wide = 0;
    bool anyWide = false;
    QList<Range> wideRanges;
    // Without its own tree any id may be missing, so the whole range counts as wide.
    if (p.own < 0) {
        anyWide = true;
        wide = unread(Range{});
        wideRanges << Range{};
    }
    const bool nothingFound = p.leaves.isEmpty() && p.found.isEmpty();
    // A leaf found apart whose rows lie in a lost leaf's place is the leaf
    // of that place: the ids there that no row has are rows deleted before.
    const auto foundThere = [&](const Range& r) {
        return std::any_of(p.found.begin(), p.found.end(), [&](const Node& n) {
            const auto [first, last] = table.survey->rowIds(n.page);
            return table.survey->cellCount(n.page) > 0 && r.contains(first) && r.contains(last);
        });
    };
    for (const LostPlace& place : p.lost) {
        const qint64 ids = unread(place.range);
        if (ids == 0) continue;
        if (place.level == LostPlace::Leaf) {
            if (foundThere(place.range)) continue;
            // A lost leaf holds at most one leaf's rows and at most the ids it leaves unread.
            bound.lost = saturated(bound.lost, std::min(table.capacity, ids));
            bound.unread << place.range;
            continue;
        }
        // Nothing below it was found: it may have been a leaf itself.
        if (place.level == LostPlace::Unknown && nothingFound) {
            bound.lost = saturated(bound.lost, std::min(table.capacity, ids));
            bound.unread << place.range;
        }
        anyWide = true;
        wide = saturated(wide, ids);
        wideRanges << place.range;
    }
    if (anyWide) {
        // Higher places are bounded together by the pages that could have been their leaves.
        const qint64 most = std::min(wide, times(table.unknown, table.capacity));
        bound.lost = saturated(bound.lost, most);
        if (most > 0) bound.unread += wideRanges;
    }
    return bound;
}

std::optional<std::vector<qint64>> Named_By_Index(pages::Survey& survey, const pages::Tree& index,
                                                  int width) {
    if (!index.whole() || (index.leaves.isEmpty() && index.inner.isEmpty())) return std::nullopt;
    std::vector<std::pair<qint64, int>> entries;
    for (qint64 page : index.inner)
        if (!survey.indexEntries(page, entries)) return std::nullopt;
    for (const Node& leaf : index.leaves)
        if (!survey.indexEntries(leaf.page, entries)) return std::nullopt;
    std::vector<qint64> named;
    named.reserve(entries.size());
    for (const auto& [id, values] : entries) {
        // Any entry of another width, or a duplicate id below, makes the index unusable as a list
        // of rows.
        if (values != width || values < 2) return std::nullopt;
        named.push_back(id);
    }
    std::sort(named.begin(), named.end());
    if (std::adjacent_find(named.begin(), named.end()) != named.end()) return std::nullopt;
    return named;
}

qint64 Unplaced_Loss(const pages::Survey& survey, const Sorting& sorting, qint64 capacity, qint64 unknown) {
    qint64 lost = 0;
    bool anyWide = false;
    for (const Node& n : sorting.unplaced)
        lost += survey.cellCount(n.page);
    // A lost leaf adds one leaf's capacity; any lost higher place adds, once, the unknown pages'
    // capacity.
    for (const LostPlace& place : sorting.unplacedLost)
        if (place.level == LostPlace::Leaf)
            lost = saturated(lost, capacity);
        else
            anyWide = true;
    if (anyWide) lost = saturated(lost, times(unknown, capacity));
    return lost;
}

} // namespace jh::salvage
