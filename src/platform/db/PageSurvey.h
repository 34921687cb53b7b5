#pragma once

// A damaged database file read page by page, below SQLite: which pages are
// sound b-tree pages, which are free, which trees lead to which pages, and
// the rows of a table's leaf. The salvage of damaged templates builds on it;
// nothing here trusts a number read from the file without checking it
// against the file's size.

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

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

// What a walk from a tree's top found.
struct Tree {
    // Every page it leads to is sound.
    bool whole() const { return damaged.isEmpty(); }
    qint64 top = 0;
    QList<Node> leaves;  // sound leaves, in key order
    QList<qint64> inner; // its sound inner pages
    QList<Node> damaged; // pages the tree leads to that are no sound page of it
    // Sound leaves whose row ids lie outside the range their place holds: a
    // copy of another page written over the one that belonged there (also
    // among `damaged`).
    QList<qint64> misplaced;
    int leafDepth = -1;  // the leaves' depth (a b-tree's leaves are all at one depth); -1: none found
    // Whether a damaged node stood where leaves stand; unknown (false) when
    // no leaf was found.
    bool atLeafLevel(const Node& n) const { return leafDepth >= 0 && n.depth == leafDepth; }
};

enum class Kind : quint8 { Garbage, Zero, TableInner, TableLeaf, IndexInner, IndexLeaf };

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

    Kind kind(qint64 n) const { return n >= 1 && n <= pages_ ? Kind(kinds_[size_t(n)]) : Kind::Garbage; }
    bool isFree(qint64 n) const { return flag(n, kFree); }
    bool isOverflow(qint64 n) const { return flag(n, kOverflow); }
    // A page some walk reached as a page of its tree.
    bool reached(qint64 n) const { return flag(n, kReached); }
    // A page a sound inner page of some walk leads to, sound or not.
    bool referenced(qint64 n) const { return flag(n, kReferenced); }

    // Walks the tree under top (a table's or an index's). Pages that another
    // walk reached already are left to it.
    Tree walk(qint64 top, bool table);

    // After the walks of the trees the schema names: marks the pages that
    // the long values of their rows run on and, when the header did not give
    // the free list, finds its pages by their shape.
    void finish();

    // The sound table pages no walk reached and no free page: the pieces of
    // trees whose inner pages are lost (or, when the free list is lost, freed
    // pages). Only the tops: pages no other such page leads to.
    QList<qint64> orphanTops();

    // Rows a sound leaf holds (those whose cell is damaged included).
    int cellCount(qint64 n) const { return n >= 1 && n <= pages_ ? cells_[size_t(n)] : 0; }
    // Cells of a sound leaf that do not hold together (one pointing off the
    // page, …): SQLite reads what lies where they point as a row.
    int badCells(qint64 n) const { return n >= 1 && n <= pages_ ? bad_[size_t(n)] : 0; }
    // The row ids of the leaf's rows whose long value runs on pages that are
    // not its own (known after finish()): SQLite reads them as they lie,
    // other rows' bytes or garbage in place of their own.
    QList<qint64> brokenRows(qint64 leaf) const { return brokenRows_.value(leaf); }
    // The fewest bytes of the page a row of a sound table leaf takes (its
    // pointer included); 0 for other pages and empty leaves.
    int smallestCell(qint64 n) const { return n >= 1 && n <= pages_ ? smallest_[size_t(n)] : 0; }

    // The rows of a table leaf, in the order of its cells. A cell that does
    // not hold together is counted in broken; a row whose long value's pages
    // are not its own comes without values (Row::whole).
    QList<Row> rows(qint64 leaf, qint64* broken);

    // The row ids the entries of an index page name (of an inner page too:
    // each entry of an index stands once in its tree), each with the number
    // of values of its entry; false when an entry does not hold together.
    bool indexEntries(qint64 n, std::vector<std::pair<qint64, int>>& entries);

    // Page n (from 1); empty when it cannot be read.
    QByteArray page(qint64 n);

    // Whom a page a long value runs on belongs to: the first page of the one
    // chain that runs on it, 0 for none, -1 for several.
    qint64 chainOf(qint64 n) const { return n >= 1 && n <= pages_ ? owner_[size_t(n)] : 0; }

private:
    enum Flag : quint8 { kFree = 1, kOverflow = 2, kReached = 4, kReferenced = 8 };
    bool flag(qint64 n, Flag f) const { return n >= 1 && n <= pages_ && (flags_[size_t(n)] & f); }
    void set(qint64 n, Flag f) {
        if (n >= 1 && n <= pages_) flags_[size_t(n)] |= f;
    }
    Kind classify(const QByteArray& b, qint64 n);
    // The leaf pages of a free-list trunk page, when it is one.
    bool trunkOf(const QByteArray& b, qint64 n, std::vector<qint64>& leaves) const;
    void readFreeList(qint64 firstTrunk, bool fromHeader);
    // A sound chain of a live leaf's row: its pages are chainPages_[from, to).
    struct LiveChain {
        qint64 leaf = 0, rowid = 0, first = 0;
        size_t from = 0, to = 0;
    };
    // The chains of overflow pages of page n's cells: marks their pages and
    // whose they are. Live chains (of the trees the schema names) come first,
    // and a piece's chain gives way to them.
    void claimChains(qint64 n, bool live, std::vector<LiveChain>* record);

    QFile file_;
    int pageSize_ = 4096;
    int usable_ = 4096;
    qint64 pages_ = 0;
    bool headerIntact_ = false;
    bool freeListRead_ = false;
    std::vector<quint8> kinds_; // by page number; [0] unused
    std::vector<quint8> flags_;
    std::vector<quint16> cells_;
    std::vector<quint16> smallest_;
    std::vector<quint16> bad_;
    std::vector<qint64> firstKey_, lastKey_; // of a table page's sound cells
    std::vector<qint64> owner_;              // chainOf
    std::vector<bool> liveOwner_;
    std::vector<qint64> chainPages_;
    std::vector<quint32> visited_; // by the walk of one chain (walkStamp_)
    quint32 walkStamp_ = 0;
    QHash<qint64, QList<qint64>> brokenRows_;
};

} // namespace jh::pages
