#pragma once

// The cells of a damaged table leaf page: which of its pointers lead to
// rows, and how many rows the page held that cannot be read.

#include <QByteArray>
#include <QList>

namespace jh::pages {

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
// page's free blocks, and its record's header lies on the page and gives its
// values' sizes: adding up to the record's as the cell declares it, or to
// fewer bytes where the record is whole by its own header (on the page, or
// running on overflow pages). A pointer lowered by a few bytes into the
// fragment before its cell leads to that cell, and so does one a few bytes
// off where the cells were moved from under their pointers: a record read
// at the pointer that is shorter than its cell says, with nothing beginning
// where it ends, is those bytes read askew. A cell whose row id does not
// follow the one before (a leaf keeps its cells in row-id order) is read as
// well where it lies in the cell area and no other cell read holds its
// bytes: a pointer raised past the real ones, or one that leads into a
// deleted row's bytes or into another cell, leads to none. The pointers are
// read as far as the page goes and end where the first cell begins (the
// header's count and cell-area start may be damaged themselves).
// `bad` counts the rows of the page that cannot be read: none when the
// sound cells and the free blocks account for every byte of the cell area
// but for fragments and bytes a delete cleared, and no pointer leads
// elsewhere (`accounted`); else the pointers that lead to bytes no cell read
// and no free block holds (zeros where a sector of the disk was lost, a
// cell that does not hold together), or, where more, the cells whose bytes
// no pointer leads to any more and as many rows as the bytes left over hold.
// A leaf whose first sector reads as zeros (a disk loses 512 bytes at a
// time, a file system 4 KB), its header and pointers lost, is read from its
// cells all the same: the ones that lie one after the other up to the page's
// end (`headless`). The zeros covered cells too unless the run begins where
// they end, past what is left of the pointers and the free space's zeros;
// those rows count as many as fit the bytes before the run.
struct LeafCells {
    QList<LeafCell> sound;
    int bad = 0;
    int smallest = 0; // bytes of the smallest sound cell, its pointer included
    bool accounted = false;
    bool headless = false;
    int intoZeros = 0; // pointers that lead into zeros where no cell read lies
};
// Page n's bytes as a table leaf, whose cells end at `usable`; nothing when
// the page is no table leaf.
LeafCells Leaf_Cells(const QByteArray& page, qint64 n, int usable);

// A leaf whose head other bytes took (a write of random bytes, of another
// page's head), its header and pointers with it, read as a leaf whose head
// reads as zeros is: its cells are the ones that lie one after the other
// up to the page's end, from the first that begins such a run, and what
// fits the bytes before them is lost (`headless`). Bytes that are no cell
// may happen to parse as one that ends where a cell begins: a cell at the
// run's front whose record does not have the shape of another of the run
// (as many values, each of a kind that place holds in another) is such
// bytes, and so is a run of one cell, which nothing vouches for. Nothing
// for a page that begins as a b-tree page or as a page a long value or the
// free list runs on (with the number of a page of the file's `pages`, or
// zeros), or whose first sector reads as zeros.
LeafCells Garbled_Leaf_Cells(const QByteArray& page, qint64 n, int usable, qint64 pages);

} // namespace jh::pages
