#pragma once

// The page size and the bytes reserved at the end of each page of a
// database file, as its pages show them, whatever its header says.

#include <QByteArray>
#include <QFile>
#include <QList>

namespace jh::pages {

// Where a b-tree page's header begins: page 1 has the file's header first.
inline int Page_Header_At(qint64 page) {
    return page == 1 ? 100 : 0;
}

// The cells' offsets of a sound b-tree page (page n's bytes).
QList<int> Cell_Offsets(const QByteArray& page, qint64 n);

// Whether a page of `size` bytes at p holds a b-tree page's header (at h)
// whose cells lie where such a page keeps them. Strict: it tells the size at
// which a file's pages parse.
bool Btree_At(const uchar* p, int size, int h);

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

} // namespace jh::pages
