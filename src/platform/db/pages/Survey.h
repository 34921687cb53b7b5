#pragma once

// A damaged database file read page by page, below SQLite: which pages are
// sound b-tree pages, which are free, which trees lead to which pages, and
// the rows of a table's leaf. The salvage of damaged templates builds on it;
// nothing here trusts a number read from the file without checking it
// against the file's size.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace jh::pages {

// A value of a record as SQLite stores it; `type` is SQLite's datatype code
// (SQLITE_INTEGER … SQLITE_NULL).
struct Value {
    int type = 5; // SQLITE_NULL
    qint64 integer = 0;
    double real = 0;
    QByteArray bytes; // text (UTF-8) or blob
};

struct Row {
    qint64 rowid = 0;
    // The ids of the cells in order read before and after it in the order
    // of its leaf's pointers (the lowest and highest id for none): a row
    // whose id does not lie between them may be numbered wrong.
    qint64 before = std::numeric_limits<qint64>::min();
    qint64 after = std::numeric_limits<qint64>::max();
    QList<Value> values;
    // False: the row's long value runs on pages that are not its own (its
    // chain of overflow pages is broken); its values are not given.
    bool whole = true;
};

// The row ids a node of a table's tree can hold: lo < id <= hi.
struct Range {
    qint64 lo = std::numeric_limits<qint64>::min();
    qint64 hi = std::numeric_limits<qint64>::max();
    bool contains(qint64 id) const { return id > lo && id <= hi; }
};

struct Node {
    qint64 page = 0;
    int depth = 0; // 0 at the tree's top
    Range range;
};

// What a row looks like without its values: its id and the kind of each of
// its values (SQLite's datatype codes), as its record's header gives them.
struct RowShape {
    qint64 rowid = 0;
    QList<quint8> types;
};

// What a walk from a tree's top found.
struct Tree {
    // Every page it leads to is sound and its own.
    bool whole() const { return damaged.isEmpty() && taken.isEmpty(); }
    qint64 top = 0;
    QList<Node> leaves;  // sound leaves, in key order
    QList<qint64> inner; // its sound inner pages
    QList<Node> damaged; // pages the tree leads to that are no sound page of it
    // Places whose page some place walked before holds already (a pointer
    // that a flipped bit turned to another page, a loop): the page that
    // belonged there lies elsewhere, if anywhere.
    QList<Node> taken;
    int leafDepth = -1; // the leaves' depth (a b-tree's leaves are all at one depth); -1: none found
};

enum class Kind : quint8 { Garbage, Zero, TableInner, TableLeaf, IndexInner, IndexLeaf };

// A cell of a table leaf that holds together: where it begins, its row id.
struct LeafCell {
    int at = 0;
    qint64 rowid = 0;
    int index = 0; // its pointer's place among the page's pointers
    // Among the most cells whose row ids rise in their pointers' order.
    bool inOrder = true;
};

// The cells of a table leaf, as far as they hold together, in row-id order.
// A cell holds together when it lies past its pointer and outside the
// page's free blocks, its record's header lies on the page and its values'
// sizes add up to the record's (or, where the record runs on overflow pages,
// to no more than the cell declares: a record whole by its own header is a
// row); a cell whose row id does not follow the one before (a leaf keeps its
// cells in row-id order) is read as well where it lies in the cell area and
// no other cell read holds its bytes: a pointer raised past the real ones,
// or one that leads into a deleted row's bytes or into another cell, leads
// to none. The pointers are read as far as the page goes and end where the
// first cell begins (the header's count and cell-area start may be damaged
// themselves). `bad` counts the rows of the page that cannot be read: none
// when the sound cells and the free blocks account for every byte of the
// cell area but for fragments (`accounted`); else the cells whose bytes no
// pointer leads to any more, and as many rows as the bytes left over hold,
// or one for each pointer that leads to no cell where there are such
// pointers.
struct LeafCells {
    QList<LeafCell> sound;
    int bad = 0;
    int smallest = 0; // bytes of the smallest sound cell, its pointer included
    bool accounted = false;
};
// Page n's bytes as a table leaf, whose cells end at `usable`; nothing when
// the page is no table leaf.
LeafCells Leaf_Cells(const QByteArray& page, qint64 n, int usable);

// The page size and the bytes reserved at the end of each page, as the
// file's pages show them: the size at which its b-tree pages parse (a wrong
// size leaves most of them unreadable), and the end of the pages' cells.
struct Geometry {
    int pageSize = 0; // 0: no b-tree page found at any size
    int reserved = 0;
    bool headerIntact = false; // the file starts as a database file does
    int headerPageSize = 0;    // as its header gives them; 0 when not a valid size
    int headerReserved = 0;
};
Geometry Find_Geometry(QFile& file);

class Survey {
public:
    // pageSize is taken when no page of the file tells its own.
    Survey(const QString& path, int pageSize);

    // Finds the file's page size from its pages (Find_Geometry), reads its
    // header's free list and sorts its pages; false when it cannot be read
    // at all.
    bool open();

    qint64 pages() const { return pages_; }
    int pageSize() const { return pageSize_; }
    int usable() const { return usable_; }
    // The first page still starts as a database file does.
    bool headerIntact() const { return headerIntact_; }
    // The free list was read whole from the header: a sound page that no
    // tree reaches and that is not free belonged to a tree that lost the way
    // to it, and its rows are live.
    bool freeListKnown() const { return freeListKnown_; }
    // Whether the pages of the file moved (pages inserted or taken out) so
    // that what the pointer names is not what it named when it was written:
    // from some page number on, as the leaves of several places of the
    // trees walked show, each found elsewhere by the same distance. Known
    // after finish(). A long value whose chain runs on such a page is not
    // read.
    bool displaced(qint64 pointer) const { return displacedFrom_ > 0 && pointer >= displacedFrom_; }
    // Pages the file had beyond its end, as its header or the pointers of
    // the sound inner pages walked tell: a file cut short lost them.
    qint64 missingPages() const { return std::max<qint64>(0, std::max(headerPages_, furthest_) - pages_); }

    Kind kind(qint64 n) const { return n >= 1 && n <= pages_ ? Kind(kinds_[size_t(n)]) : Kind::Garbage; }
    bool isFree(qint64 n) const { return flag(n, kFree); }
    bool isOverflow(qint64 n) const { return flag(n, kOverflow); }
    // A page some walk reached as a page of its tree.
    bool reached(qint64 n) const { return flag(n, kReached); }
    // A page a sound inner page of some walk leads to, sound or not.
    bool referenced(qint64 n) const { return flag(n, kReferenced); }
    // A page a sound inner page of some walk leads to: no tree's top.
    bool isChild(qint64 n) const { return flag(n, kChild); }
    // A page that is no b-tree page and not all zeros, and begins as a page a
    // long value runs on does: with the number of a page of the file, or
    // zeros for the last one. Such a page no chain reached held part of a
    // value whose pointer is lost, not rows.
    bool likeOverflow(qint64 n) const { return flag(n, kLikeOverflow); }

    // Walks the tree under top (a table's or an index's). Pages that another
    // walk reached already are left to it: the places that lead to them are
    // the tree's `taken`. A leaf whose row ids all lie outside the range its
    // place holds is a copy of another page written over the one that
    // belonged there: the place is damaged, the copy left to be found apart.
    // A top that the free list (read whole) holds is no tree: its place is
    // damaged.
    Tree walk(qint64 top, bool table);

    // After the walks of the trees the schema names: marks the pages that
    // the long values of their rows run on and, when the header did not give
    // the free list, finds its pages by their shape.
    void finish();

    // The sound table pages no walk reached and no free page: the pieces of
    // trees whose inner pages are lost (or, when the free list is lost, freed
    // pages). Only the tops: pages no other such page leads to (all of them
    // where they lead to each other in a loop). A page such a top leads to
    // without reaching it is a top once the top was walked.
    QList<qint64> orphanTops();

    // Rows a sound leaf holds (those whose cell is damaged included).
    int cellCount(qint64 n) const { return n >= 1 && n <= pages_ ? cells_[size_t(n)] : 0; }
    // Cells of a sound table leaf that do not hold together (one pointing
    // off the page, into free space or into another cell, one whose record
    // does not add up to its size, one whose row id does not follow the
    // one before): rows of the page that cannot be read. Pointers past the
    // real ones (a count raised by damage) lead to bytes that other cells
    // and the page's free space account for, and are none.
    int badCells(qint64 n) const { return n >= 1 && n <= pages_ ? bad_[size_t(n)] : 0; }
    // The lowest and the highest row id of a sound table leaf's rows; both 0
    // for an empty one.
    std::pair<qint64, qint64> rowIds(qint64 n) const {
        return n >= 1 && n <= pages_ ? std::pair(firstKey_[size_t(n)], lastKey_[size_t(n)])
                                     : std::pair<qint64, qint64>();
    }
    // The fewest bytes of the page a row of a sound table leaf takes (its
    // pointer included); 0 for other pages and empty leaves.
    int smallestCell(qint64 n) const { return n >= 1 && n <= pages_ ? smallest_[size_t(n)] : 0; }

    // The rows of a table leaf, in the order of its cells. A cell that does
    // not hold together is counted in broken; a row whose long value's pages
    // are not its own comes without values (Row::whole).
    QList<Row> rows(qint64 leaf, qint64* broken);
    // The same rows as shapes, read from the leaf alone.
    QList<RowShape> shapes(qint64 leaf);

    // The entries of an index page (of an inner page too: each entry of an
    // index stands once in its tree) as shapes: the row id each names (its
    // last value) and the kinds of its values; false when an entry does not
    // hold together.
    bool indexEntries(qint64 n, std::vector<RowShape>& entries);

    // Page n (from 1); empty when it cannot be read.
    QByteArray page(qint64 n);

    // Whom a page a long value runs on belongs to: the first page of the one
    // chain that runs on it, 0 for none, -1 for several.
    qint64 chainOf(qint64 n) const { return n >= 1 && n <= pages_ ? owner_[size_t(n)] : 0; }
    // The row of the cell that chain starts from (0 for an index's).
    qint64 chainRow(qint64 n) const { return n >= 1 && n <= pages_ ? ownerRow_[size_t(n)] : 0; }

private:
    enum Flag : quint8 {
        kFree = 1,
        kOverflow = 2,
        kReached = 4,
        kReferenced = 8,
        kChild = 16,
        kLikeOverflow = 32
    };
    bool flag(qint64 n, Flag f) const { return n >= 1 && n <= pages_ && (flags_[size_t(n)] & f); }
    void set(qint64 n, Flag f) {
        if (n >= 1 && n <= pages_) flags_[size_t(n)] |= f;
    }
    Kind classify(const QByteArray& b, qint64 n);
    // The leaf pages of a free-list trunk page, when it is one.
    bool trunkOf(const QByteArray& b, qint64 n, std::vector<qint64>& leaves) const;
    void readFreeList(qint64 firstTrunk, bool fromHeader);
    void findDisplacement();
    // The chains of overflow pages of page n's cells: marks their pages and
    // whose they are. Where the free list is not known, the chains of the
    // trees the schema names (live) come first, and a piece's chain gives
    // way to them: the piece may be a freed page whose chain's pages were
    // given to a live value since.
    void claimChains(qint64 n, bool live);

    QFile file_;
    int pageSize_ = 4096;
    int usable_ = 4096;
    qint64 pages_ = 0;
    bool headerIntact_ = false;
    bool freeListRead_ = false;
    bool freeListKnown_ = false;
    qint64 headerPages_ = 0; // the page count the header gives, where it vouches for it
    qint64 headerFree_ = 0;  // the free pages the header counts
    qint64 furthest_ = 0;    // the furthest page a walk was led to
    qint64 displacedFrom_ = 0;
    bool finished_ = false;
    // Places of table trees whose page was not theirs: the page their
    // pointer names, the row ids they hold.
    std::vector<std::pair<qint64, Range>> strayed_;
    std::vector<quint8> kinds_; // by page number; [0] unused
    std::vector<quint8> flags_;
    std::vector<quint16> cells_;
    std::vector<quint16> smallest_;
    std::vector<quint16> bad_;
    std::vector<qint64> firstKey_, lastKey_; // of a table page's sound cells
    std::vector<qint64> owner_;              // chainOf
    std::vector<qint64> ownerRow_;           // chainRow
    std::vector<bool> liveOwner_;
    std::vector<quint32> visited_; // by the walk of one chain (walkStamp_)
    quint32 walkStamp_ = 0;
};

} // namespace jh::pages
