#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace jh {

// How many rows of a damaged table came across and how many could not be
// read. The lost rows are counted from an index of the table that can still
// be read whole (its entries name every row the table had); without one,
// lost is only the most there can have been (lostAtMost), from the pages
// that are lost: a lost leaf holds no more rows than the fullest one read,
// nor more than the row ids its place in the tree leaves it, and ids go no
// further than the highest number the table's counter gave out.
// A row whose values are damaged (a text that is no text, a long value
// whose pages are not its own) counts as lost, as one that cannot be read.
struct SalvageCount {
    qint64 copied = 0;
    qint64 lost = 0;
    bool lostAtMost = false;
    // The row ids among which the lost rows are: each range holds the ids
    // lo < id <= hi.
    QList<std::pair<qint64, qint64>> unread;
};

// Reads what can still be read of a damaged database and writes it into a
// sound one (normally a fresh file of the same structure, without rows).
// Every way of reading a row is tried before it counts as lost: SQLite's
// reading in row-id order, which jumps past damaged pages; the table's leaf
// pages read straight from the file, also those whose inner pages are lost
// (told to be the table's by the kinds of their values and by their row ids
// lying where the table's tree misses rows); and a look-up by id of every row
// an index of the table names. Free pages are never read: rows deleted before
// the damage stay deleted; where the free list is lost, an index that reads
// whole tells which rows of the pieces are live. A tree holding a leaf that
// is a copy of another page, or a cell that does not hold together, is read
// from its pages alone (SQLite would read the copy's rows, or the bytes a
// damaged cell points at, as rows of that place), and the rows that place
// held count as lost; so do rows whose long value runs on pages that are not
// its own, and rows holding a text that is no text (Holds_Damaged_Texts),
// which SQLite reads without a word. A row the target's constraints refuse
// is stored with the nearest value they take (a text cut to the field's
// size, an empty or zero value where one is required).
class Salvage {
public:
    // DbError when either file cannot be opened.
    Salvage(const QString& damagedPath, const QString& targetPath);
    ~Salvage();
    Salvage(const Salvage&) = delete;
    Salvage& operator=(const Salvage&) = delete;

    // The tables of the damaged file as its schema names them; DbError when
    // even the schema cannot be read.
    QStringList tables();
    // Copies the table's readable rows into the target's table of the same
    // name, each column where Match_Columns puts it, so that a damaged
    // definition moves no value to another column; each row keeps its row id
    // (the counter). The target's counter goes on after the highest number
    // the damaged file had given out, where that can still be read.
    SalvageCount copyTable(const QString& table);
    // The rows of pages whose table cannot be told apart (they are not
    // guessed at): lost, as a most.
    SalvageCount unplaced();
    // Ends the target's transaction; until then nothing is written to it.
    void commit();

private:
    struct Handles;
    std::unique_ptr<Handles> h_;
};

// Reads the rows of a database whose schema SQLite cannot read (its first
// page overwritten, or its definitions' text damaged) straight from its table
// pages, and writes them into target, a sound file of the model's structure
// without rows. A table's pages are found from its first page, as the file's
// own schema page gives it where that page still holds it, else as the model
// has it (every template starts as a copy of it); pieces of a tree whose inner
// pages are lost are told to be a table's by the kinds of their values and by
// their row ids. Rows whose table cannot be told apart are not guessed at.
// Free pages are skipped (the free list is read from the file's header, or
// found by its shape when the header is lost), so that rows deleted before
// the damage stay deleted. The lost rows are only known as a most
// (lostAtMost), counted as Salvage counts them. Nothing is written to target
// when no row at all is found (DbError 3049: the file is no database).
// byTable, when given, receives the count of each table of the model.
SalvageCount Salvage_Pages(const QString& damagedPath, const QString& targetPath, const QString& modelPath,
                           QMap<QString, SalvageCount>* byTable = nullptr);

} // namespace jh
