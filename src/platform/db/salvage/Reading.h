#pragma once

// Everything the salvage knows of a damaged file once its pages are read and
// their rows told apart: the tables, their indexes, where their rows lie; and
// the copy of each table's rows into the target, with the count of its loss.

#include "platform/db/pages/Survey.h"
#include "platform/db/salvage/Loss.h"
#include "platform/db/salvage/Owners.h"
#include "platform/db/salvage/Salvage.h"
#include "platform/db/salvage/Shapes.h"
#include "platform/db/salvage/Writer.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace jh::salvage {

// One table of the damaged file as the salvage reads it.
struct Source {
    TableShape shape;
    QStringList columns; // in the order its records hold them
    QString into;        // the target's table; empty: none (its rows are read, not written)
    bool counter = false;
    // Its counter is one the engine's counter table keeps (AUTOINCREMENT):
    // a table that table does not name never held a row.
    bool kept = false;
};

struct Reading {
    std::unique_ptr<pages::Survey> survey;
    QList<Source> sources;
    QList<IndexShape> indexes;
    // Tables whose definition in the file lays its columns out otherwise
    // than the reference (the target's table, which has the file's own
    // columns too), each with its reading by the reference's definition. A
    // damaged definition text still reads as one where a letter became a
    // comma: the column it split in two puts a column in the middle that no
    // record holds, and every value after it would be read a column off.
    // The records tell: where the table's rows (rows no other table takes)
    // have the reference's shape and next to none has the file's, the
    // reference is the table's definition. A column the program does not
    // know that the records do hold keeps the file's.
    QList<std::pair<int, Source>> alternatives;
    Sorting sorting;
    qint64 unknown = 0;
    // What each table's count was drawn from, once it was copied.
    QMap<int, TableRead> reads;
    QSet<int> exact; // the tables copied whose loss was counted exactly
    OwnerColumns pair;

    // The owners and owned rows among the sources (none where either is
    // missing).
    void relate(const SalvageOwners& o);
    // Reads the pages and tells their rows apart.
    void sort();
    // The highest number the table's counter gave out, where it can be read.
    qint64 sequenceOf(const Source& s) const;

    // Reads the rows of table t into the writer (when given) and counts
    // what it lost; with a target, its counter goes on after the numbers
    // the damaged file gave out.
    SalvageCount copy(int t, TableWriter* writer, sqlite3* target);

    // The rows of places whose table cannot be told, after the tables were
    // copied; `capacity`: the most rows a leaf of any table holds.
    qint64 unplaced(qint64 capacity) const;

    // The ids of table t's rows that were deleted before the damage, as the
    // other table of the pair tells; `read`: the ids of t's rows read.
    std::vector<qint64> deletedRows(int t, const std::vector<qint64>& read);
    // The owners the owned rows name (sorted, each once), where the owned
    // table's tree reads whole and each of its rows names one; nothing
    // otherwise.
    const std::optional<std::vector<qint64>>& namedOwners();
    // Whether some owned row read names the owner (rows of the owned
    // table's own tree and those found apart alike), where t is the owners'
    // table.
    bool ownedRowsName(int t, qint64 owner);

private:
    void preferRowShapes();
    // The owned rows on free pages (the free list read whole): their row
    // ids and owners.
    std::vector<std::pair<qint64, qint64>> freedOwned();
    std::optional<std::optional<std::vector<qint64>>> named_; // namedOwners, once read
};

} // namespace jh::salvage
