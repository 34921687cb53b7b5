#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace jh {

// How many rows of a damaged table came across and how many could not be
// read. The lost rows are counted exactly where the table's tree was read
// whole, or where an index of the table can be read whole (its entries name
// every row the table had, but for those of owners that no longer exist);
// otherwise lost is only the most there can have been (lostAtMost), from
// the places of the table's trees that are lost: a lost leaf holds no more
// rows than fit a page at the size of the smallest row read, nor more than
// the row ids its place in the tree leaves it, and ids go no further than
// the highest number the table's counter gave out (none for a table the
// counter table, read whole, does not name); the rows under a lost inner
// page lie on the pages that are nothing any more, those past the end of a
// file cut short among them. A leaf's pointers that lead into bytes no cell
// read holds (a sector of the disk read as zeros) are rows lost each. An
// index read whole that names most of the rows read but not all (rows of
// another file stand among them) is evidence all the same: the rows it
// names that were not read are lost, whatever the bound says.
// A row whose values are damaged (a text that is no text, a long value
// whose pages are not its own, a value of a kind its column never holds)
// counts as lost, as one that cannot be read; so does each row of two under
// one id where neither can be told to be that id's.
struct SalvageCount {
    qint64 copied = 0;
    qint64 lost = 0;
    bool lostAtMost = false;
    // Rows found apart from the table's tree numbered past the number its
    // counter gave out (where the rows of its tree lie within it): rows of
    // another file, a page of another template copied in. Not written, not
    // lost.
    qint64 foreign = 0;
    // The row ids among which the lost rows are: each range holds the ids
    // lo < id <= hi.
    QList<std::pair<qint64, qint64>> unread;
};

// Rows of one table that belong to rows of another (a document's values to
// the document): each names its owner's row id in a column. Where a place
// of either table is lost, what the other tells bounds its loss: rows of
// owners that no longer exist, found on free pages, were deleted, and so
// were owners whose owned rows are only found there while every owner read
// has some; and an owner lacks no more owned rows than the keys the other
// owners' rows have and its own rows read do not. Empty names: no such
// tables.
struct SalvageOwners {
    QString owners, owned, column;
    // The column of the owned rows of which an owner has one row of each
    // value at most (a document's value of each item); empty: none.
    QString key;
};

// Reads what can still be read of a damaged database and writes it into a
// sound one (normally a fresh file of the same structure, without rows).
// Its steps stand apart: the file's pages are read below SQLite (pages/),
// their rows told apart by their shape (Shapes), each table's rows copied
// (TableCopy, through Writer) and the loss counted (Loss).
// A table's first page as the schema names it is a hint, not a fact: every
// tree of the file is walked, and rows go to the table whose shape they have
// (as many values as its columns at most, each of a kind its column takes,
// the row ids its counter gave out), whatever first page led to them; a
// tree that does not hold a table's rows is not poured into it. Pages no
// live tree reaches are read only to fill the gaps a damaged tree leaves
// (rows of ids under a lost place of it): with its tree whole, a page apart
// from it is a stale copy (from before deletes, freed since, or left past
// the file's end by a compaction), and nothing comes from it. Free pages
// are never read, also where a table's first page is named as one: rows
// deleted before the damage stay deleted; where the free list is lost, an
// index that reads whole tells which rows found apart are live, and the
// owned rows, read whole, which owners are not (those no owned row names,
// where each owner read is named): a leaf of such owners alone is a freed
// page and fills no gap. Leaves found
// apart whose rows all lie past the number the table's counter gave out
// (where the rows of its tree lie within it) are another file's: counted
// apart, not written, the counter not raised.
// A cell that does not hold together (one pointing off its page, into free
// space, past the real ones of a count raised by damage) or whose record
// is no row of its table is none, and lost alone: the rows beside it on its
// leaf that fit its table are read, whatever the leaf's size. Cells are
// read whatever the order of their pointers; a record whole by its own
// header is read even where its cell declares more bytes than it holds.
// A row whose id lies outside its place or out of order among its
// neighbours is written once every row in order is: at its own id where no
// row holds it and nothing says the id is damaged (or the same row is there,
// read again), else at the one id its place leaves free; where there is
// none or several, it is lost, and counted, never dropped silently. Where
// nothing tells whether such a row's id or its order is damaged, it keeps
// its id and the one id its place leaves counts as lost. Of two cells under
// one id side by side on a leaf, their pointers' order tells which has it,
// the other takes the free id beside it; neither is written under the id
// where that cannot be told. A long value is read from its chain until
// its length is reached, each page once; one whose chain runs on pages that
// are not its own (another value's, pages that moved when pages were
// inserted into the file or taken out) counts as lost. Of two values whose
// chains run on one page, the one whose chain comes to it from the page
// before keeps it; where neither does, both are lost: no value is read with
// another's bytes. So do rows holding a text that is no text
// (Holds_Damaged_Texts). A row the target's constraints refuse is stored
// with the nearest value they take (a text cut to the field's size, an
// empty or zero value where one is required).
class Salvage {
public:
    // DbError when either file cannot be opened.
    Salvage(const QString& damagedPath, const QString& targetPath, const SalvageOwners& owners = {});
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
    // the damaged file had given out, where that can still be read, and
    // after the highest id read.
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
// page overwritten, or its definitions' text damaged) as Salvage does, and
// writes them into target, a sound file of the model's structure without
// rows. The tables' first pages are taken as the file's own schema page gives
// them where that page still holds it, else as the model has them (every
// template starts as a copy of it): hints, as the schema's are to Salvage.
// Tables the file's schema page names that the model lacks are read (so that
// their rows go to no other table) and not written. The lost rows are only
// known as a most (lostAtMost). Nothing is written to target when no row at
// all is found (DbError 3049: the file is no database).
// byTable, when given, receives the count of each table of the model.
SalvageCount Salvage_Pages(const QString& damagedPath, const QString& targetPath, const QString& modelPath,
                           QMap<QString, SalvageCount>* byTable = nullptr, const SalvageOwners& owners = {});

} // namespace jh
