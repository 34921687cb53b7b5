#pragma once

// A damaged database file read page by page, below SQLite: which pages are
// sound b-tree pages, which are free, which trees lead to which pages, and
// the rows of a table's leaf. The salvage of damaged templates builds on it;
// nothing here trusts a number read from the file without checking it
// against the file's size.

#include "platform/db/pages/Geometry.h"
#include "platform/db/pages/LeafCells.h"
#include "platform/db/pages/Records.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace jh::pages {

struct Row {
    qint64 rowid = 0;
    // The ids of the cells in order read before and after it in the order
    // of its leaf's pointers (the lowest and highest id for none): a row
    // whose id does not lie between them may be numbered wrong.
    qint64 before = std::numeric_limits<qint64>::min();
    qint64 after = std::numeric_limits<qint64>::max();
    // The id of the cell in order read after the one `after` names: where a
    // row holds the id of the cell after it, the ids the two may have lie
    // between `before` and this.
    qint64 beyond = std::numeric_limits<qint64>::max();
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
    // The free list was read whole from the header (as many pages as it
    // counts): its pages hold no live rows. A sound page that no tree
    // reaches and that is not free belonged to a tree that lost the way to
    // it, or is a stale copy the list lost (or that lies past the file's end
    // a compaction left): only a gap in a damaged tree tells which.
    bool freeListKnown() const { return freeListKnown_; }
    // A page of the file's live pages as the header tells them: with the
    // free list read whole, a page within the count the header vouches for
    // that is not free belongs to some tree, whether or not a walk reached
    // it (no freed page, no stale one past the file's end). Unless a page
    // of the shape of a free-list trunk that no walk or chain took lists it:
    // a header written back as it was before pages were freed gives a list
    // that is whole by its own count, and stale.
    bool vouched(qint64 n);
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
    // zeros for the last one, and the value's bytes (not a sector of zeros,
    // which a page of rows whose first sector was lost begins with). Such a
    // page no chain reached held part of a value whose pointer is lost, not
    // rows.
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
    // A sound table leaf whose header and pointers were lost with the zeros
    // at its head, and cells with them: its bad cells are as many as fit the
    // bytes the zeros took, at most; the ids its place leaves unread tell
    // more.
    bool headless(qint64 n) const { return flag(n, kHeadless); }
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
    // The same rows as shapes, read from the leaf alone: `visit` is given
    // each in turn (the shape it is given lasts until it returns).
    void eachShape(qint64 leaf, const std::function<void(const RowShape&)>& visit);
    QList<RowShape> shapes(qint64 leaf);

    // The entries of an index page (of an inner page too: each entry of an
    // index stands once in its tree) as shapes: the row id each names (its
    // last value) and the kinds of its values, each given to `visit` in turn
    // with its values; false when an entry does not hold together, or
    // `visit` refuses one.
    bool indexEntries(qint64 n, const std::function<bool(const RowShape&, const QList<Value>&)>& visit);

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
        kLikeOverflow = 32,
        kHeadless = 64,
        kGarbled = 128
    };
    // The cells of table leaf n (b): a leaf the walks found with its head
    // taken by other bytes is read from the cells below them.
    LeafCells leafCells(const QByteArray& b, qint64 n) const;
    // Whether page n, a page of no kind at a place of a table's tree, is a
    // leaf whose head other bytes took, the cells below them holding rows of
    // the place: it then counts as a leaf.
    bool garbledLeaf(qint64 n, const Range& range);
    bool flag(qint64 n, Flag f) const { return n >= 1 && n <= pages_ && (flags_[size_t(n)] & f); }
    // A b-tree's leaves all stand at one depth: the leaves of the tree met
    // at another are pages written at the place of others.
    void settleDepth(Tree& tree);
    // What a cell's payload read from its page and its chain of overflow
    // pages gives.
    enum class Payload { Whole, Undecodable, BrokenChain };
    Payload payloadAt(const QByteArray& b, qsizetype p, qint64 size, qint64 rowid, bool table,
                      QByteArray& payload);
    Payload readCell(const QByteArray& b, int at, Row& row);
    void set(qint64 n, Flag f) {
        if (n >= 1 && n <= pages_) flags_[size_t(n)] |= f;
    }
    Kind classify(const QByteArray& b, qint64 n);
    void noteLeaf(qint64 n, const LeafCells& cells);
    // The leaf pages of a free-list trunk page, when it is one.
    bool trunkOf(const QByteArray& b, qint64 n, std::vector<qint64>& leaves) const;
    void readFreeList(qint64 firstTrunk, bool fromHeader);
    void findDisplacement();
    // The chains of overflow pages of page n's cells: marks their pages and
    // whose they are. The chains of the trees walked (live) come first, and
    // a chain from a page no walk reached gives way to them: it may be a
    // stale or freed page whose chain's pages were given to a live value
    // since. Of two live chains on one page, the one that comes to it from
    // the page before it keeps it (a value's pages are written one after
    // the other; the other chain's pointer is what is damaged), else
    // neither.
    void claimChains(qint64 n, bool live);
    // Page p of a chain that starts at `first` (from the cell of row `row`),
    // reached from page `from`.
    void claimPage(qint64 p, qint64 from, qint64 first, qint64 row, bool live);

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
    std::vector<qint64> ownerFrom_;          // the page the owner's chain comes to it from
    std::vector<bool> liveOwner_;
    std::vector<quint32> visited_; // by the walk of one chain (walkStamp_)
    std::vector<bool> listed_;     // pages a trunk-shaped page lists (vouched)
    quint32 walkStamp_ = 0;
};

} // namespace jh::pages
