#pragma once

// The salvage's second step: the rows of a damaged file's pages told apart by
// their shape. A table's first page as the schema names it is a hint, not a
// fact: a damaged schema names another table's tree, and a damaged pointer
// cuts a leaf off its tree. Every tree the pages hold is walked (from the
// first pages the schema names, and from the sound pages no walk reached),
// and its leaves go to the table whose shape their rows have: as many values
// as the table has columns at most, each of a kind its column takes, the row
// id where the table keeps it apart. Rows no table's shape takes, or that
// several take alike, are not guessed at. A leaf of a tree whose rows its
// table takes but for a damaged one (on a leaf of few rows, one is more
// than an eighth) is that table's: the damaged row is lost alone.

#include "platform/db/pages/Survey.h"

#include <QHash>
#include <QList>
#include <QString>

namespace jh::salvage {

// What a column takes, by its declared type: SQLite's affinities store
// integral reals as integers, numbers in text columns as texts, and dates
// here are texts or numbers.
struct ColumnKind {
    bool rowidAlias = false; // the row id: its place in the record is empty
    bool integer = false, real = false, text = false;
};
ColumnKind Kind_Of_Column(const QString& declaredType, bool rowidAlias);

// A table of the damaged file as the salvage tells its rows apart.
struct TableShape {
    QString name;            // as the damaged file names it
    QList<ColumnKind> kinds; // of the columns its records hold, in their order
    qint64 root = 0;         // its first page as the schema names it; 0: none
    // Whether a row of these kinds of values (SQLite's datatype codes) is
    // one of this table: no more values than it has columns, each of a kind
    // its column takes.
    bool takes(const QList<quint8>& types) const;
};

// An index of a table, by which the salvage counts what the table lost.
struct IndexShape {
    int table = -1;  // among the shapes
    qint64 root = 0; // as the schema names it
    // The table's columns it holds, by their place among the table's (-1:
    // the row id, or an expression); empty when its definition does not
    // tell. An entry holds their values, then the row id.
    QList<int> columns;
    // Whether an entry of these kinds of values is one of this index of
    // the table.
    bool takes(const TableShape& table, const QList<quint8>& types) const;
};

// A place of a tree whose rows are not there: a page that is lost, one that
// another place holds, or one holding another table's rows.
struct LostPlace {
    pages::Range range;
    // Where leaves stand, above them, or not known (no leaf of its tree was
    // found): what it held is bounded by a leaf's capacity only where it
    // stood with the leaves.
    enum Level { Leaf, Above, Unknown } level = Unknown;
};

// Where a table's rows lie.
struct Placement {
    // The tree at the table's place: its first page as some table's schema
    // entry names it, holding this table's rows. -1 when there is none: the
    // table's rows are all found apart, and any of them may be lost.
    int own = -1;
    QList<pages::Node> leaves; // the own tree's leaves holding its rows, in key order
    // Leaves found apart from it, holding its rows: of trees that lost the
    // way to them, or at another table's place. Stale and freed pages look
    // the same: only leaves whose rows the table misses (they lie under a
    // lost place of its own tree, or it has none) are taken.
    QList<pages::Node> found;
    QList<LostPlace> lost; // places of its trees (own and found apart) whose rows are not there
    // Leaves its own tree leads to whose rows lie outside the place leading
    // there, in places of it that were read: a stale copy, or a page of
    // another layout of the same rows copied over a leaf. Only rows that an
    // index read whole names and that no leaf read holds are taken of them.
    QList<pages::Node> outOfPlace;
    // Rows of leaves apart from its own tree numbered past the number its
    // counter gave out, where that holds: another file's, not read.
    qint64 foreign = 0;
};

struct Sorting {
    QList<pages::Tree> trees;      // every table tree walked
    QList<Placement> tables;       // by shape
    QList<pages::Tree> indexes;    // by index shape
    QList<pages::Node> unplaced;   // leaves whose table cannot be told
    QList<LostPlace> unplacedLost; // lost places of trees whose table cannot be told
    // The highest number each table's counter gave out, by the table's name
    // in lower case: the rows of the counter table ("sqlite_sequence").
    QHash<QString, qint64> sequences;
    // The counter table was read whole at its place: a table it names not
    // had its counter give out no number (it never held a row).
    bool sequencesWhole = false;
};

// Walks the trees of the survey's file (the schema's at page 1, the tables'
// and indexes' first pages as the shapes name them, then the sound table
// pages no walk reached), finishes the survey, and tells whose each leaf is.
Sorting Sort_By_Shape(pages::Survey& survey, const QList<TableShape>& tables,
                      const QList<IndexShape>& indexes);

} // namespace jh::salvage
