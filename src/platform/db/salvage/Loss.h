#pragma once

// The salvage's last step: how many rows of a table could not be read. Where
// an index of the table can be read whole, its entries name every row the
// table had, and the loss is counted exactly. Otherwise it is bounded from
// above, place by place: the rows a lost place held are among the row ids
// its place in its tree leaves it (up to the highest number the table's
// counter gave out), as many as a leaf can hold where leaves stood; the rows
// under a lost inner page lie on the pages that are nothing any more (those
// of the file and those past its end, when it was cut short).

#include "platform/db/salvage/Shapes.h"

#include <QHash>
#include <QList>

#include <limits>
#include <optional>
#include <vector>

namespace jh::salvage {

constexpr qint64 kUnknownSequence = std::numeric_limits<qint64>::min();

// Pages that may have held rows and are nothing readable any more: neither
// free, nor a page a value runs on, nor one a sound page leads to (those are
// counted at their place), and the pages past the file's end.
qint64 Unknown_Pages(const pages::Survey& survey);

// The most rows a lost leaf of the table can have held: as many as fit a
// page at the fewest bytes a row takes. Rows of one table differ little in
// size, so no lost row is taken to be more than an eighth smaller than the
// smallest row read; without rows read, every value of a row may be empty.
qint64 Leaf_Capacity(const pages::Survey& survey, const Placement& placement, qsizetype columns);

// What a table's count is drawn from.
struct TableRead {
    const pages::Survey* survey = nullptr;
    const Placement* placement = nullptr;
    bool counter = false;               // its row id is a counter's value
    qint64 sequence = kUnknownSequence; // the highest number its counter gave out
    std::vector<qint64> ids;            // rows seen (read, or read damaged), sorted, each once
    // The row ids from the first to the last row taken from each leaf read,
    // merged (Merged): a leaf holds every row of the ids between its first
    // and its last, so an id there that no row has was deleted.
    std::vector<std::pair<qint64, qint64>> spans;
    // Row ids no live row can have (sorted, each once): rows deleted before
    // the damage, as the rows of another table tell.
    std::vector<qint64> gone;
    qint64 capacity = 1; // Leaf_Capacity
    qint64 unknown = 0;  // Unknown_Pages
};

// How many ids of the range no row of the table can have been read for (ids
// outside the spans of its leaves read), up to the highest number its
// counter gave out; as many as the range spans for a table whose row ids
// are no counter's.
qint64 Unread_Ids(const TableRead& table, const pages::Range& range);
// Spans of row ids (first, last), sorted and merged where they overlap.
std::vector<std::pair<qint64, qint64>> Merged(std::vector<std::pair<qint64, qint64>> spans);

// The bound of the rows lost at the table's places, and where they are: the
// ranges of row ids (lo < id <= hi) among which they may be.
struct Bound {
    qint64 lost = 0;
    QList<pages::Range> unread;
};
Bound Loss_Bound(const TableRead& table);

// The rows an index names (sorted, each once), where it can be read whole
// from its pages, each entry has the index's shape and it names no row twice
// (else it is another tree, or damaged itself); nothing otherwise.
std::optional<std::vector<qint64>> Named_By_Index(pages::Survey& survey, const pages::Tree& tree,
                                                  const IndexShape& index, const TableShape& table);
// The value the index's entries for the rows (sorted) hold at `place`
// among their values, where it is an integer, by row id.
QHash<qint64, qint64> Indexed_Values(pages::Survey& survey, const pages::Tree& tree, int place,
                                     const std::vector<qint64>& rows);

// The rows of leaves no table could be told for: as many as they hold, and
// as many as the lost places of trees no table could be told for can have
// held: whichever table's they were, no more than the ids of their range
// that table did not read, nor more than a leaf holds, and under lost inner
// pages no more than the pages that are nothing any more hold. `tables`: the
// tables read (those not read are taken to have read nothing).
qint64 Unplaced_Loss(const pages::Survey& survey, const Sorting& sorting,
                     const QList<const TableRead*>& tables, qint64 capacity, qint64 unknown);

} // namespace jh::salvage
