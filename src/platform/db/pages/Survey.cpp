#include "platform/db/pages/Survey.h"

#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <unistd.h>

namespace jh::pages {

namespace {

constexpr int kMaxDepth = 40; // far deeper than any b-tree of a file this size

quint32 be(const QByteArray& b, qsizetype at, int bytes) {
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | quint8(b[at + i]);
    return v;
}

// A varint at `at`; false when it runs past `end`.
bool varint(const QByteArray& b, qsizetype& at, qsizetype end, qint64& out) {
    quint64 v = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= end) return false;
        const quint8 c = quint8(b[at++]);
        if (i == 8) {
            out = qint64((v << 8) | c);
            return true;
        }
        v = (v << 7) | (c & 0x7f);
        if (!(c & 0x80)) {
            out = qint64(v);
            return true;
        }
    }
    return false;
}

// Where the b-tree page's header begins (page 1 has the file header first).
int headerAt(qint64 page) {
    return page == 1 ? 100 : 0;
}

bool isInner(quint8 type) {
    return type == 0x02 || type == 0x05;
}

// How much of a payload of `size` bytes stays on its b-tree page, as SQLite
// decides it.
qint64 localSize(qint64 size, int usable, bool table) {
    const qint64 maxLocal = table ? usable - 35 : qint64(usable - 12) * 64 / 255 - 23;
    const qint64 minLocal = qint64(usable - 12) * 32 / 255 - 23;
    if (size <= maxLocal) return size;
    const qint64 local = minLocal + (size - minLocal) % (usable - 4);
    return local <= maxLocal ? local : minLocal;
}

quint32 be(const uchar* b, int bytes) {
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | b[i];
    return v;
}

// A varint in [at, end) of raw bytes; its length, 0 when it runs past end.
int varintAt(const uchar* b, int at, int end, qint64& out) {
    quint64 v = 0;
    for (int i = 0; i < 9; ++i) {
        if (at + i >= end) return 0;
        const uchar c = b[at + i];
        if (i == 8) {
            out = qint64((v << 8) | c);
            return 9;
        }
        v = (v << 7) | (c & 0x7f);
        if (!(c & 0x80)) {
            out = qint64(v);
            return i + 1;
        }
    }
    return 0;
}

// Whether a page of `size` bytes at p holds a b-tree page's header (at h)
// whose cells lie where such a page keeps them. Strict: it tells the size at
// which a file's pages parse.
bool btreeAt(const uchar* p, int size, int h) {
    const uchar type = p[h];
    if (type != 0x02 && type != 0x05 && type != 0x0a && type != 0x0d) return false;
    const int count = int(be(p + h + 3, 2));
    const int pointersEnd = h + (isInner(type) ? 12 : 8) + 2 * count;
    if (pointersEnd > size) return false;
    const int stored = int(be(p + h + 5, 2));
    const int content = stored == 0 ? 65536 : stored;
    if (content > size || content < pointersEnd || p[h + 7] > 60) return false;
    const int freeblock = int(be(p + h + 1, 2));
    if (freeblock != 0 && (freeblock < content || freeblock + 4 > size)) return false;
    // An empty page's content area begins where its usable part ends.
    if (count == 0) return content >= size - 255;
    for (int i = 0; i < count; ++i) {
        const int at = int(be(p + h + (isInner(type) ? 12 : 8) + 2 * i, 2));
        if (at < content || at >= size) return false;
    }
    return true;
}

// Where the cells and free blocks of a table page end, from those whose
// length does not depend on the usable size (a payload every usable size
// keeps on the page); 0 when none tells.
int cellsEnd(const uchar* p, int size, int h) {
    const uchar type = p[h];
    if (type != 0x05 && type != 0x0d) return 0;
    const int count = int(be(p + h + 3, 2));
    const int pointers = h + (type == 0x05 ? 12 : 8);
    int end = 0;
    for (int i = 0; i < count; ++i) {
        const int at = int(be(p + pointers + 2 * i, 2));
        qint64 payload = 0, key = 0;
        if (type == 0x05) {
            const int n = varintAt(p, at + 4, size, key);
            if (n > 0) end = std::max(end, at + 4 + n);
            continue;
        }
        const int n1 = varintAt(p, at, size, payload);
        const int n2 = n1 > 0 ? varintAt(p, at + n1, size, key) : 0;
        if (n2 == 0 || payload < 0 || payload > size - 35 - 255) continue;
        end = std::max<qint64>(end, at + n1 + n2 + payload);
    }
    int freeblock = int(be(p + h + 1, 2));
    for (int hops = 0; freeblock != 0 && freeblock + 4 <= size && hops < size / 4; ++hops) {
        end = std::max(end, freeblock + int(be(p + freeblock + 2, 2)));
        const int next = int(be(p + freeblock, 2));
        if (next <= freeblock) break;
        freeblock = next;
    }
    return end <= size ? end : 0;
}

// The bytes a value of the serial type takes in a record; -1 for no type.
// The reserved types 10 and 11 take none and read as Null, as SQLite reads
// them.
qint64 serialSize(qint64 type) {
    static const int widths[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    if (type < 0) return -1;
    if (type < 12) return widths[type];
    return (type - 12) / 2;
}

// SQLite's datatype code of a value of the serial type.
quint8 typeOfSerial(qint64 type) {
    if (type == 0 || type == 10 || type == 11) return 5; // SQLITE_NULL
    if (type <= 6 || type == 8 || type == 9) return 1; // SQLITE_INTEGER
    if (type == 7) return 2;                           // SQLITE_FLOAT
    return type % 2 ? 3 : 4;                           // SQLITE_TEXT : SQLITE_BLOB
}

// The bytes of the record whose header begins at p, as its header gives
// them, where its header lies in [p, end) and they are no more than `most`;
// -1 otherwise.
qint64 recordLength(const uchar* b, int p, int end, qint64 most) {
    qint64 headerSize = 0;
    const int n = varintAt(b, p, end, headerSize);
    if (n == 0 || headerSize < n || headerSize > end - p || headerSize > most) return -1;
    qint64 total = headerSize;
    for (int at = p + n; at < p + headerSize;) {
        qint64 type = 0;
        const int m = varintAt(b, at, int(p + headerSize), type);
        const qint64 bytes = m == 0 ? -1 : serialSize(type);
        if (bytes < 0) return -1;
        total += bytes;
        if (total > most) return -1;
        at += m;
    }
    return total;
}

// Whether the record whose header begins at p, of `size` bytes of which
// [p, end) lie on the page, holds together: its header lies on the page and
// its values' sizes add up to the record's. A record that runs on overflow
// pages holds together too where its values need fewer bytes than the cell
// declares, but more than the page holds: it is whole by its own header
// (the declared length is damaged), and its chain is read as far as it
// needs.
bool recordAddsUp(const uchar* b, int p, int end, qint64 size) {
    const qint64 total = recordLength(b, p, end, size);
    return total == size || (end - p < size && total > end - p);
}

// The bytes of a table cell's payload that belong to its record: the
// record's own length where the cell declares more than that and the
// record runs past the page (see recordAddsUp), else the declared size.
qint64 payloadSize(const QByteArray& b, qsizetype p, qint64 size, qint64 local) {
    if (local >= size) return size;
    const qint64 total =
        recordLength(reinterpret_cast<const uchar*>(b.constData()), int(p), int(p + local), size);
    return total > local && total < size ? total : size;
}

} // namespace

LeafCells Leaf_Cells(const QByteArray& page, qint64 n, int usable) {
    LeafCells out;
    const auto* b = reinterpret_cast<const uchar*>(page.constData());
    const int h = headerAt(n);
    if (page.size() < usable || usable < h + 8 || b[h] != 0x0d) return out;
    // The header's count and the start of its cell area may be damaged
    // themselves: the pointers are read as far as the page goes, and they
    // end where the first cell begins.
    const int entries = std::min(int(be(b + h + 3, 2)), (usable - h - 8) / 2);
    // The page's free blocks: cells never lie in them (a deleted row's bytes
    // may).
    std::vector<std::pair<int, int>> used; // the bytes of free blocks and of cells read
    for (int block = int(be(b + h + 1, 2)), hops = 0; block != 0 && hops < usable / 4; ++hops) {
        if (block < h + 8 || block + 4 > usable) break;
        const int size = int(be(b + block + 2, 2));
        if (size < 4 || block + size > usable) break;
        used.emplace_back(block, block + size);
        const int next = int(be(b + block, 2));
        if (next != 0 && next < block + size) break;
        block = next;
    }
    const size_t freeBlocks = used.size();
    const auto atFreeBlock = [&](int at) {
        return std::any_of(used.begin(), used.begin() + qsizetype(freeBlocks),
                           [at](const auto& f) { return at == f.first; });
    };
    const auto inFreeBlock = [&](int at) {
        return std::any_of(used.begin(), used.begin() + qsizetype(freeBlocks),
                           [at](const auto& f) { return at >= f.first && at < f.second; });
    };
    // The cell at `at`, where it holds together within [at, end): its row id
    // and the bytes it takes.
    struct Cell {
        qint64 rowid = 0;
        int bytes = 0;
    };
    const auto cellAt = [&](int at, int end) -> std::optional<Cell> {
        qint64 size = 0, rowid = 0;
        const int n1 = varintAt(b, at, end, size);
        const int n2 = n1 > 0 ? varintAt(b, at + n1, end, rowid) : 0;
        if (n2 == 0 || size < 1) return std::nullopt;
        const int p = at + n1 + n2;
        const qint64 local = localSize(size, usable, true);
        if (p + local + (local < size ? 4 : 0) > end || !recordAddsUp(b, p, int(p + local), size))
            return std::nullopt;
        return Cell{rowid, std::max<int>(4, int(p - at + local + (local < size ? 4 : 0)))};
    };
    // The cells of the first `limit` pointers: a cell lies past its pointer
    // and outside the free blocks. First those whose row ids rise in their
    // pointers' order (a leaf keeps its cells in row-id order), then the
    // others whose bytes no cell read holds and that lie in the cell area:
    // their order is a hint of damage, not a reason to drop the row. A
    // pointer into another cell, or repeating one, leads to none.
    const int storedContent = int(be(b + h + 5, 2));
    // SQLite reads a pointer within the page's size: one whose high bits
    // are damaged leads it to the cell all the same, and so it leads here.
    int mask = 511;
    while (mask < usable - 1)
        mask = mask * 2 + 1;
    const auto pointerAt = [&](int i) {
        const int at = int(be(b + h + 8 + 2 * i, 2));
        return at >= usable ? at & mask : at;
    };
    const auto read = [&](int limit, LeafCells& cells, std::vector<std::pair<int, int>>* bytes) {
        int first = usable;
        enum State : quint8 { None, Zero, Bad, Sound };
        std::vector<State> state(size_t(std::max(0, limit)), None);
        std::vector<char> inBlock(state.size(), 0); // cells inside a free block's extent
        std::vector<std::pair<int, int>> taken; // the bytes of the cells read
        const auto take = [&](int i, int at, const Cell& cell, bool inOrder) {
            state[size_t(i)] = Sound;
            taken.emplace_back(at, at + cell.bytes);
            if (bytes) bytes->emplace_back(at, at + cell.bytes);
            first = std::min(first, at);
            if (cells.smallest == 0 || cell.bytes + 2 < cells.smallest) cells.smallest = cell.bytes + 2;
            cells.sound << LeafCell{at, cell.rowid, i, inOrder};
        };
        // Each pointer's cell. A cell lies outside the free blocks; one whose
        // pointer leads inside a free block's extent, not to its start (a
        // deleted cell's first bytes are the block's header), is read where
        // its row id is in order: the free block's size is what is damaged.
        std::vector<Cell> all(state.size());
        for (int i = 0; i < limit; ++i) {
            const int pos = h + 8 + 2 * i;
            const int at = pointerAt(i);
            const std::optional<Cell> cell =
                at >= pos + 2 && at < usable && !atFreeBlock(at) ? cellAt(at, usable) : std::nullopt;
            if (!cell) {
                state[size_t(i)] = at == 0 ? Zero : Bad;
                continue;
            }
            state[size_t(i)] = Bad;
            all[size_t(i)] = *cell;
            inBlock[size_t(i)] = inFreeBlock(at);
        }
        // The most cells whose row ids rise in their pointers' order: where
        // a damaged pointer leads to another row's cell, that row stands
        // where its own pointer is.
        std::vector<int> tails, previous(state.size(), -1);
        for (int i = 0; i < limit; ++i) {
            if (all[size_t(i)].bytes == 0) continue;
            const qint64 id = all[size_t(i)].rowid;
            const auto it = std::lower_bound(tails.begin(), tails.end(), id,
                                             [&](int t, qint64 v) { return all[size_t(t)].rowid < v; });
            if (it != tails.begin()) previous[size_t(i)] = *std::prev(it);
            if (it == tails.end())
                tails.push_back(i);
            else
                *it = i;
        }
        std::vector<int> rising;
        for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = previous[size_t(i)])
            rising.push_back(i);
        taken.reserve(rising.size());
        cells.sound.reserve(qsizetype(rising.size()));
        for (auto it = rising.rbegin(); it != rising.rend(); ++it)
            take(*it, pointerAt(*it), all[size_t(*it)], true);
        // The cell area begins where the header says, where that can be so.
        const int pointersEnd = h + 8 + 2 * limit;
        const int area = storedContent >= pointersEnd && storedContent <= usable ? storedContent : pointersEnd;
        for (int i = 0; i < limit; ++i) {
            if (state[size_t(i)] != Bad || all[size_t(i)].bytes == 0 || inBlock[size_t(i)]) continue;
            const int at = pointerAt(i);
            const int end = at + all[size_t(i)].bytes;
            if (at < area || std::any_of(taken.begin(), taken.end(), [&](const std::pair<int, int>& t) {
                    return at < t.second && t.first < end;
                }))
                continue;
            take(i, at, all[size_t(i)], false);
        }
        // Pointers of zeros between sound ones were pointers once; other
        // pointers that lead to no cell stood for a row each.
        int pending = 0;
        for (int i = 0; i < limit; ++i) {
            if (state[size_t(i)] == Sound) {
                cells.bad += pending;
                pending = 0;
            } else if (state[size_t(i)] == Bad) {
                ++cells.bad;
            } else {
                ++pending;
            }
        }
        std::stable_sort(cells.sound.begin(), cells.sound.end(),
                         [](const LeafCell& a, const LeafCell& c) { return a.rowid < c.rowid; });
        return first;
    };
    // The pointers end where the first cell begins: a count raised by
    // damage runs on into the cells, whose bytes are no pointers.
    LeafCells all;
    const int first = read(entries, all, nullptr);
    int limit = entries;
    while (limit > 0 && h + 8 + 2 * limit > first)
        --limit;
    read(limit, out, &used);

    // Every byte of the cell area belongs to a cell read or a free block,
    // but for fragments of up to three bytes: no row of the page is unread,
    // whatever its pointers say. Otherwise the bytes left over are counted:
    // cells whose pointers are lost, one after the other, and what does not
    // hold together as a cell at the size of the smallest one read (one at
    // least: more than a fragment is part of a cell).
    std::sort(used.begin(), used.end());
    const int smallest = out.smallest > 2 ? out.smallest - 2 : 4;
    // The cell area begins where the header says, unless that is damaged.
    const int content = storedContent == 0 ? 65536 : storedContent;
    int at = used.empty() ? usable : used.front().first;
    if (content >= h + 8 + 2 * limit && content < at) at = content;
    int cells = 0, chunks = 0, chunkRows = 0; // the cells parsed there; what did not parse
    bool overlap = false;
    for (size_t i = 0; i <= used.size(); ++i) {
        const int end = i < used.size() ? used[i].first : usable;
        if (end < at) overlap = true;
        for (int gap = at; end - gap > 3;) {
            const int freeSize = int(be(b + gap + 2, 2));
            if (const std::optional<Cell> cell = cellAt(gap, end)) {
                ++cells;
                gap += cell->bytes;
            } else if (freeSize >= 4 && freeSize <= end - gap) {
                // A free block the page's list no longer leads to (the list
                // damaged, or running in a loop): no row.
                gap += freeSize;
            } else if (std::all_of(b + gap, b + end, [](uchar c) { return c == 0; })) {
                // Freed bytes, cleared.
                break;
            } else {
                ++chunks;
                chunkRows += std::max(1, (end - gap) / std::max(4, smallest - smallest / 8));
                break;
            }
        }
        if (i < used.size()) at = std::max(at, used[i].second);
    }
    out.accounted = cells == 0 && chunks == 0 && !overlap;
    // Each pointer that leads to no cell stood for one row, whose bytes may
    // be among those that do not parse; without such pointers (the count
    // lowered by damage) those bytes held as many rows as fit them.
    if (out.accounted)
        out.bad = 0;
    else
        out.bad = std::max(out.bad, cells + (out.bad > 0 ? chunks : chunkRows));
    return out;
}

Geometry Find_Geometry(QFile& file) {
    Geometry g;
    const qint64 length = file.size();
    if (!file.seek(0)) return g;
    const QByteArray head = file.read(100);
    if (head.size() == 100 && std::memcmp(head.constData(), "SQLite format 3\0", 16) == 0) {
        g.headerIntact = true;
        const int stored = int(be(head, 16, 2));
        const int size = stored == 1 ? 65536 : stored;
        const int reserved = quint8(head[20]);
        if (size >= 512 && size <= 65536 && (size & (size - 1)) == 0 && size - reserved >= 480) {
            g.headerPageSize = size;
            g.headerReserved = reserved;
        }
    }
    // Every size from 512 to 65536 divides a block of 65536 bytes: one pass
    // counts the pages that parse at each size, and where their cells end.
    constexpr int kSizes = 8; // 512 … 65536
    qint64 parsed[kSizes] = {};
    std::vector<qint64> ends(size_t(kSizes) * 256, 0); // by size, then by reserved bytes
    QByteArray block;
    for (qint64 at = 0; at < length; at += 65536) {
        if (!file.seek(at)) return g;
        block = file.read(65536);
        if (block.isEmpty()) break;
        const auto* b = reinterpret_cast<const uchar*>(block.constData());
        for (int k = 0; k < kSizes; ++k) {
            const int size = 512 << k;
            for (int off = 0; off + size <= block.size(); off += size) {
                const int h = at + off == 0 ? 100 : 0;
                if (!btreeAt(b + off, size, h)) continue;
                ++parsed[k];
                if (const int end = cellsEnd(b + off, size, h); end > 0 && end >= size - 255)
                    ++ends[size_t(k) * 256 + size_t(size - end)];
            }
        }
    }
    int best = -1;
    for (int k = 0; k < kSizes; ++k)
        if (parsed[k] > 0 && (best < 0 || parsed[k] > parsed[best] ||
                              (parsed[k] == parsed[best] && (512 << k) == g.headerPageSize)))
            best = k;
    if (best < 0) return g;
    g.pageSize = 512 << best;

    // The reserved bytes: where the pages' cells end, in most of them.
    const qint64* at = &ends[size_t(best) * 256];
    int reserved = g.headerPageSize == g.pageSize ? g.headerReserved : 0;
    for (int r = 0; r < 256; ++r)
        if (g.pageSize - r >= 480 && at[r] > at[reserved]) reserved = r;
    g.reserved = reserved;
    return g;
}

namespace {

// The cells' offsets of a sound b-tree page.
QList<int> cellOffsets(const QByteArray& b, qint64 page) {
    const int h = headerAt(page);
    const int count = int(be(b, h + 3, 2));
    const int pointers = h + (isInner(quint8(b[h])) ? 12 : 8);
    QList<int> cells;
    cells.reserve(count);
    for (int i = 0; i < count; ++i)
        cells << int(be(b, pointers + 2 * i, 2));
    return cells;
}

} // namespace

Survey::Survey(const QString& path, int pageSize) : file_(path), pageSize_(pageSize), usable_(pageSize) {}

QByteArray Survey::page(qint64 n) {
    if (n < 1 || n > pages_) return QByteArray();
    QByteArray b(pageSize_, Qt::Uninitialized);
    qint64 done = 0;
    while (done < pageSize_) {
        const ssize_t got = ::pread(file_.handle(), b.data() + done, size_t(pageSize_ - done),
                                    off_t((n - 1) * pageSize_ + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return QByteArray();
        done += got;
    }
    return b;
}

bool Survey::open() {
    if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
    // The header may be damaged itself: the size is the one at which the
    // pages parse, the header's only where they agree or none parses.
    const Geometry g = Find_Geometry(file_);
    if (g.pageSize > 0) {
        pageSize_ = g.pageSize;
        usable_ = g.pageSize - g.reserved;
    } else if (g.headerPageSize > 0) {
        pageSize_ = g.headerPageSize;
        usable_ = g.headerPageSize - g.headerReserved;
    }
    headerIntact_ = g.headerIntact;
    if (pageSize_ < 512) return false;
    qint64 firstTrunk = 0;
    pages_ = file_.size() / pageSize_;
    if (headerIntact_) {
        if (!file_.seek(0)) return false;
        const QByteArray head = file_.read(100);
        if (head.size() < 100) return false;
        firstTrunk = be(head, 32, 4);
        headerFree_ = be(head, 36, 4);
        // The page count, where the header vouches for it (it was written
        // by the same change as the counter beside it).
        if (be(head, 92, 4) == be(head, 24, 4) && be(head, 28, 4) < (1u << 31))
            headerPages_ = be(head, 28, 4);
    }
    kinds_.assign(size_t(pages_ + 1), quint8(Kind::Garbage));
    flags_.assign(size_t(pages_ + 1), 0);
    cells_.assign(size_t(pages_ + 1), 0);
    smallest_.assign(size_t(pages_ + 1), 0);
    bad_.assign(size_t(pages_ + 1), 0);
    firstKey_.assign(size_t(pages_ + 1), 0);
    lastKey_.assign(size_t(pages_ + 1), 0);
    owner_.assign(size_t(pages_ + 1), 0);
    ownerRow_.assign(size_t(pages_ + 1), 0);
    liveOwner_.assign(size_t(pages_ + 1), false);
    if (!file_.seek(0)) return false;
    // In blocks of pages: one read for many.
    const qint64 perBlock = std::max<qint64>(1, (1 << 20) / pageSize_);
    QByteArray block, b;
    for (qint64 n = 1; n <= pages_; ++n) {
        const qint64 at = (n - 1) % perBlock;
        if (at == 0) block = file_.read(perBlock * pageSize_);
        if (block.size() < (at + 1) * pageSize_) {
            pages_ = n - 1;
            break;
        }
        b = block.mid(at * pageSize_, pageSize_);
        const Kind k = classify(b, n);
        kinds_[size_t(n)] = quint8(k);
        if (k == Kind::Garbage && be(b, 0, 4) <= quint32(std::max(pages_, headerPages_)) && be(b, 0, 4) != n)
            set(n, kLikeOverflow);
    }
    if (headerIntact_) readFreeList(firstTrunk, true);
    return true;
}

Kind Survey::classify(const QByteArray& b, qint64 n) {
    const int h = headerAt(n);
    const quint8 type = quint8(b[h]);
    const auto zero = [&] {
        return std::all_of(b.begin(), b.begin() + usable_, [](char c) { return c == 0; }) ? Kind::Zero
                                                                                          : Kind::Garbage;
    };
    if (type != 0x02 && type != 0x05 && type != 0x0a && type != 0x0d) return zero();
    if (type == 0x0d) {
        // A table leaf is a leaf as long as most of its pointers lead to
        // cells that hold together, its cells account for its whole cell
        // area, or its header and pointers are those of a leaf: the rows of
        // the sound cells are read, the others count as damaged. (A leaf of
        // few rows with one damaged is a leaf all the same.)
        const LeafCells cells = Leaf_Cells(b, n, usable_);
        const int count = int(be(b, h + 3, 2));
        const auto* raw = reinterpret_cast<const uchar*>(b.constData());
        if (count > 0 && (cells.sound.isEmpty() || (!cells.accounted && cells.bad >= cells.sound.size() &&
                                                    !btreeAt(raw, usable_, h))))
            return Kind::Garbage;
        if (count == 0 && !cells.accounted) return Kind::Garbage;
        cells_[size_t(n)] = quint16(cells.sound.size() + cells.bad);
        bad_[size_t(n)] = quint16(cells.bad);
        smallest_[size_t(n)] = quint16(cells.smallest);
        if (!cells.sound.isEmpty()) {
            firstKey_[size_t(n)] = cells.sound.front().rowid;
            lastKey_[size_t(n)] = cells.sound.back().rowid;
        }
        return Kind::TableLeaf;
    }
    // Inner pages, whose pointers lead the way to other pages, and index
    // pages must be whole. A table's inner page may lead past the file's end
    // when it was cut short (its rising keys tell it from garbage): those
    // pages are lost, not the inner page.
    const int headerSize = isInner(type) ? 12 : 8;
    const int count = int(be(b, h + 3, 2));
    const int pointersEnd = h + headerSize + 2 * count;
    if (pointersEnd > usable_) return Kind::Garbage;
    const int content = int(be(b, h + 5, 2));
    if (count > 0 && (content == 0 ? 65536 : content) < pointersEnd) return Kind::Garbage;
    const qint64 limit = type == 0x05 ? qint64(0x7fffffff) : std::max(pages_, headerPages_);
    if (isInner(type)) {
        const qint64 right = be(b, h + 8, 4);
        if (right < 1 || right > limit || right == n) return Kind::Garbage;
    }
    qint64 lastKey = 0, least = 0, most = 0;
    for (int i = 0; i < count; ++i) {
        const int at = int(be(b, h + headerSize + 2 * i, 2));
        if (at < pointersEnd || at >= usable_) return Kind::Garbage;
        qsizetype p = at;
        if (isInner(type)) {
            if (at + 4 > usable_) return Kind::Garbage;
            const qint64 child = be(b, at, 4);
            if (child < 1 || child > limit || child == n) return Kind::Garbage;
            p += 4;
        }
        if (type == 0x05) {
            qint64 key = 0;
            if (!varint(b, p, usable_, key)) return Kind::Garbage;
            // The keys of an inner page rise strictly.
            if (i > 0 && key <= lastKey) return Kind::Garbage;
            lastKey = key;
            if (i == 0) least = key;
            most = key;
        }
    }
    cells_[size_t(n)] = quint16(count);
    firstKey_[size_t(n)] = least;
    lastKey_[size_t(n)] = most;
    switch (type) {
    case 0x05:
        return Kind::TableInner;
    case 0x02:
        return Kind::IndexInner;
    default:
        return Kind::IndexLeaf;
    }
}

bool Survey::trunkOf(const QByteArray& b, qint64 n, std::vector<qint64>& leaves) const {
    leaves.clear();
    if (b.size() < 8) return false;
    const qint64 next = be(b, 0, 4);
    const qint64 count = be(b, 4, 4);
    if (next > pages_ || next == n || count > usable_ / 4 - 2) return false;
    QSet<qint64> seen;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 leaf = be(b, 8 + 4 * i, 4);
        if (leaf < 2 || leaf > pages_ || leaf == n || seen.contains(leaf)) return false;
        seen.insert(leaf);
        leaves.push_back(leaf);
    }
    return true;
}

void Survey::readFreeList(qint64 firstTrunk, bool fromHeader) {
    std::vector<qint64> leaves;
    if (fromHeader) {
        QSet<qint64> seen;
        qint64 pages = 0;
        for (qint64 trunk = firstTrunk; trunk != 0;) {
            if (trunk < 2 || trunk > pages_ || seen.contains(trunk)) return;
            const QByteArray b = page(trunk);
            if (b.isEmpty() || !trunkOf(b, trunk, leaves)) return;
            seen.insert(trunk);
            set(trunk, kFree);
            for (qint64 leaf : leaves)
                set(leaf, kFree);
            pages += 1 + qint64(leaves.size());
            trunk = be(b, 0, 4);
        }
        freeListRead_ = true;
        // As many pages as the header counts: the list is the file's whole.
        freeListKnown_ = pages == headerFree_;
        return;
    }
    // Without the header the trunks are known by their shape: a page of no
    // other kind that lists pages of the file, each once, and leads to
    // nothing or to another such page. Pages that values run on are no
    // trunks; texts make far too large a count anyway.
    QList<qint64> trunks;
    QSet<qint64> candidates;
    for (qint64 n = 2; n <= pages_; ++n) {
        if (kind(n) != Kind::Garbage || isOverflow(n) || reached(n)) continue;
        const QByteArray b = page(n);
        if (!b.isEmpty() && trunkOf(b, n, leaves) && !leaves.empty()) candidates.insert(n);
    }
    for (qint64 n : std::as_const(candidates)) {
        const QByteArray b = page(n);
        const qint64 next = be(b, 0, 4);
        if (next != 0 && !candidates.contains(next)) continue;
        trunkOf(b, n, leaves);
        // A live page is never free.
        if (std::any_of(leaves.begin(), leaves.end(), [&](qint64 p) { return reached(p); })) continue;
        set(n, kFree);
        for (qint64 leaf : leaves)
            set(leaf, kFree);
    }
    freeListRead_ = !candidates.isEmpty();
}

Tree Survey::walk(qint64 top, bool table) {
    Tree tree;
    tree.top = top;
    const Kind inner = table ? Kind::TableInner : Kind::IndexInner;
    const Kind leaf = table ? Kind::TableLeaf : Kind::IndexLeaf;
    set(top, kReferenced);
    std::vector<Node> stack{Node{top, 0, Range{}}};
    while (!stack.empty()) {
        const Node node = stack.back();
        stack.pop_back();
        const qint64 n = node.page;
        const Kind k = kind(n);
        if (node.depth == 0 && freeListKnown_ && isFree(n)) {
            // A free page is no tree's top: rows deleted before the damage
            // stay deleted. The number that leads here is damaged.
            tree.damaged << node;
            continue;
        }
        if (reached(n)) {
            // Another place holds the page already (of this tree or of one
            // walked before): the pointer of this place is damaged, and the
            // page that belonged here lies elsewhere, if anywhere.
            tree.taken << node;
            if (table && !finished_) strayed_.emplace_back(n, node.range);
            if (k == leaf && tree.leafDepth < 0) tree.leafDepth = node.depth;
            continue;
        }
        if (k == leaf) {
            // A leaf of a table holds the row ids of its place; one whose
            // ids all lie elsewhere is a copy of another page written over
            // the one that belonged here, which is lost.
            if (table && cellCount(n) > badCells(n) &&
                (lastKey_[size_t(n)] <= node.range.lo || firstKey_[size_t(n)] > node.range.hi)) {
                tree.damaged << node;
                if (!finished_) strayed_.emplace_back(n, node.range);
                if (tree.leafDepth < 0) tree.leafDepth = node.depth;
                continue;
            }
            set(n, kReached);
            tree.leaves << node;
            if (tree.leafDepth < 0) tree.leafDepth = node.depth;
            continue;
        }
        if (k != inner || node.depth >= kMaxDepth) {
            tree.damaged << node;
            if (table && !finished_) strayed_.emplace_back(n, node.range);
            continue;
        }
        set(n, kReached);
        const QByteArray b = page(n);
        if (b.isEmpty()) {
            tree.damaged << node;
            continue;
        }
        tree.inner << n;
        const int h = headerAt(n);
        std::vector<Node> children;
        qint64 lo = node.range.lo;
        for (int at : cellOffsets(b, n)) {
            Node child{qint64(be(b, at, 4)), node.depth + 1, Range{lo, node.range.hi}};
            if (table) {
                qsizetype p = at + 4;
                qint64 key = 0;
                varint(b, p, usable_, key); // checked when the page was sorted
                child.range.hi = std::min(key, node.range.hi);
                lo = std::max(key, node.range.lo);
            }
            children.push_back(child);
        }
        children.push_back(Node{qint64(be(b, h + 8, 4)), node.depth + 1, Range{lo, node.range.hi}});
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            set(it->page, kReferenced);
            set(it->page, kChild);
            furthest_ = std::max(furthest_, it->page);
            stack.push_back(*it);
        }
    }
    return tree;
}

QList<qint64> Survey::orphanTops() {
    std::vector<bool> below(size_t(pages_ + 1), false);
    const auto orphan = [&](qint64 n) {
        const Kind k = kind(n);
        return (k == Kind::TableInner || k == Kind::TableLeaf) && !reached(n) && !isFree(n);
    };
    for (qint64 n = 1; n <= pages_; ++n) {
        if (kind(n) != Kind::TableInner || !orphan(n)) continue;
        const QByteArray b = page(n);
        if (b.isEmpty()) continue;
        QList<qint64> children;
        for (int at : cellOffsets(b, n))
            children << be(b, at, 4);
        children << be(b, headerAt(n) + 8, 4);
        for (qint64 c : children)
            if (c >= 1 && c <= pages_ && c != n) below[size_t(c)] = true;
    }
    QList<qint64> tops;
    for (qint64 n = 1; n <= pages_; ++n)
        if (orphan(n) && !below[size_t(n)]) tops << n;
    // Pages that lead to each other in a loop: any of them is a top.
    if (tops.isEmpty())
        for (qint64 n = 1; n <= pages_; ++n)
            if (orphan(n)) tops << n;
    return tops;
}

namespace {

// A chain of overflow pages as a cell gives it: where it starts and how many
// bytes run on it.
struct ChainStart {
    qint64 first = 0;
    qint64 bytes = 0;
    qint64 rowid = 0;
};

// The chains of the cells of page n (b) that run on overflow pages: of a
// table leaf's cells that hold together, of every cell of an index page.
QList<ChainStart> chainsOf(const QByteArray& b, qint64 n, Kind k, int usable) {
    QList<ChainStart> chains;
    QList<int> cells;
    if (k == Kind::TableLeaf) {
        for (const LeafCell& c : Leaf_Cells(b, n, usable).sound)
            cells << c.at;
    } else {
        cells = cellOffsets(b, n);
    }
    for (int at : std::as_const(cells)) {
        if (at < 0 || at >= usable) continue;
        qsizetype p = at + (k == Kind::IndexInner ? 4 : 0);
        qint64 size = 0, rowid = 0;
        if (!varint(b, p, usable, size) || size < 0) continue;
        if (k == Kind::TableLeaf && !varint(b, p, usable, rowid)) continue;
        const qint64 local = localSize(size, usable, k == Kind::TableLeaf);
        if (local >= size || p + local + 4 > usable) continue;
        if (k == Kind::TableLeaf) size = payloadSize(b, p, size, local);
        chains << ChainStart{be(b, p + local, 4), size - local, rowid};
    }
    return chains;
}

} // namespace

void Survey::claimChains(qint64 n, bool live) {
    const Kind k = kind(n);
    const QByteArray b = page(n);
    if (b.isEmpty()) return;
    std::vector<qint64> chain;
    for (const ChainStart& c : chainsOf(b, n, k, usable_)) {
        // Walks the chain until the value's length is reached: a sound one
        // runs on pages that are no b-tree page, each once, as many as its
        // bytes need, and ends there (its last page leads nowhere, or back
        // into the chain, which SQLite does not follow either).
        chain.clear();
        ++walkStamp_;
        bool sound = false;
        qint64 next = c.first;
        for (qint64 left = c.bytes; left > 0;) {
            if (next < 1 || next > pages_ || (kind(next) != Kind::Garbage && kind(next) != Kind::Zero) ||
                visited_[size_t(next)] == walkStamp_ || displaced(next) || (freeListKnown_ && isFree(next)))
                break;
            const QByteArray o = page(next);
            if (o.isEmpty()) break;
            visited_[size_t(next)] = walkStamp_;
            chain.push_back(next);
            set(next, kOverflow);
            next = be(o, 0, 4);
            left -= usable_ - 4;
            sound = left <= 0 && (next == 0 || (next <= pages_ && visited_[size_t(next)] == walkStamp_));
        }
        if (!sound) continue;
        for (qint64 page : chain) {
            const size_t p = size_t(page);
            if (owner_[p] == 0) {
                owner_[p] = c.first;
                ownerRow_[p] = c.rowid;
                liveOwner_[p] = live;
            } else if (owner_[p] == c.first && ownerRow_[p] == c.rowid) {
                // The same cell again, on a copy of its leaf: one value.
            } else if (live || freeListKnown_ || !liveOwner_[p]) {
                // Two values run on one page: whose it is cannot be told,
                // and neither is read with the other's bytes.
                owner_[p] = -1;
                liveOwner_[p] = live || liveOwner_[p];
            }
        }
    }
}

void Survey::findDisplacement() {
    // The sound leaves no walk reached, by their first row id.
    struct Orphan {
        qint64 first, last, page;
    };
    std::vector<Orphan> orphans;
    for (qint64 n = 2; n <= pages_; ++n)
        if (kind(n) == Kind::TableLeaf && !reached(n) && !isFree(n) && cellCount(n) > badCells(n))
            orphans.push_back(Orphan{firstKey_[size_t(n)], lastKey_[size_t(n)], n});
    std::sort(orphans.begin(), orphans.end(),
              [](const Orphan& a, const Orphan& b) { return a.first < b.first; });
    // For each place whose page was not its own, the one leaf found apart
    // whose rows lie in its range is the page that belonged there.
    std::map<qint64, std::pair<int, qint64>> shifts; // distance → places, lowest pointer
    for (const auto& [pointer, range] : strayed_) {
        auto it = std::upper_bound(orphans.begin(), orphans.end(), range.lo,
                                   [](qint64 lo, const Orphan& o) { return lo < o.first; });
        qint64 page = 0;
        int fitting = 0;
        for (; it != orphans.end() && it->first <= range.hi && fitting < 2; ++it)
            if (it->last <= range.hi) {
                page = it->page;
                ++fitting;
            }
        if (fitting != 1 || page == pointer) continue;
        auto& [places, lowest] = shifts[page - pointer];
        lowest = places++ == 0 ? pointer : std::min(lowest, pointer);
    }
    // One flipped pointer is no move of pages: several places moved alike are.
    int most = 0;
    for (const auto& [distance, found] : shifts)
        if (found.first >= 3 && found.first > most) {
            most = found.first;
            displacedFrom_ = found.second;
        }
    strayed_.clear();
    strayed_.shrink_to_fit();
}

void Survey::finish() {
    findDisplacement();
    finished_ = true;
    // The chains of the trees the schema names first: where the free list is
    // not known, a stale page that some other chain ran on gives way to them.
    visited_.assign(size_t(pages_ + 1), 0);
    for (qint64 n = 1; n <= pages_; ++n) {
        const Kind k = kind(n);
        if (reached(n) && (k == Kind::TableLeaf || k == Kind::IndexLeaf || k == Kind::IndexInner))
            claimChains(n, true);
    }
    if (!freeListRead_) readFreeList(0, false);
    for (qint64 n = 1; n <= pages_; ++n)
        if (kind(n) == Kind::TableLeaf && !reached(n) && !isFree(n)) claimChains(n, false);
    visited_.clear();
    visited_.shrink_to_fit();
}

namespace {

enum class Payload { Whole, Undecodable, BrokenChain };

// The payload of a cell whose `size` bytes begin at `p`, with what runs on
// overflow pages, the chain followed until the value's length is reached,
// each page once. A chain that runs onto a page that is no page of a value,
// onto one that another value's chain holds, or that ends before the value
// does or goes on after it is broken: what it gives is not the value. `rowid`: the cell's row id
// (0 for an index's cell).
Payload payloadAt(Survey& file, const QByteArray& b, qsizetype p, qint64 size, qint64 rowid, bool table,
                  QByteArray& payload) {
    const int usable = file.usable();
    if (size < 1) return Payload::Undecodable;
    const qint64 local = localSize(size, usable, table);
    if (p + local + (local < size ? 4 : 0) > usable) return Payload::Undecodable;
    if (table) size = payloadSize(b, p, size, local);
    if (size > file.pages() * usable) return Payload::BrokenChain;
    payload = b.mid(p, local);
    if (local < size) {
        QSet<qint64> chain;
        const qint64 first = be(b, p + local, 4);
        qint64 next = first;
        while (payload.size() < size) {
            const qint64 owner = file.chainOf(next);
            if (chain.contains(next) || (file.kind(next) != Kind::Garbage && file.kind(next) != Kind::Zero) ||
                (owner != 0 && (owner != first || file.chainRow(next) != rowid)) || file.displaced(next) ||
                (file.freeListKnown() && file.isFree(next)))
                return Payload::BrokenChain;
            const QByteArray o = file.page(next);
            if (o.isEmpty()) return Payload::BrokenChain;
            chain.insert(next);
            payload += o.mid(4, int(std::min<qint64>(usable - 4, size - payload.size())));
            next = be(o, 0, 4);
        }
        if (next != 0 && !chain.contains(next)) return Payload::BrokenChain;
    }
    return Payload::Whole;
}

// The values of a record: its header of serial types, then the values.
bool decodeRecord(const QByteArray& payload, QList<Value>& values) {
    qsizetype h = 0;
    qint64 headerSize = 0;
    if (!varint(payload, h, payload.size(), headerSize) || headerSize > payload.size() || headerSize < 1)
        return false;
    qsizetype body = headerSize;
    while (h < headerSize) {
        qint64 type = 0;
        if (!varint(payload, h, headerSize, type) || type < 0) return false;
        Value v;
        static const int widths[] = {0, 1, 2, 3, 4, 6, 8};
        if (type == 0 || type == 10 || type == 11) {
        } else if (type <= 6) {
            const int w = widths[type];
            if (body + w > payload.size()) return false;
            quint64 x = 0;
            for (int i = 0; i < w; ++i)
                x = (x << 8) | quint8(payload[body + i]);
            if (w < 8 && (x >> (8 * w - 1)) & 1) x |= ~quint64(0) << (8 * w); // sign
            v.type = 1;                                                       // SQLITE_INTEGER
            v.integer = qint64(x);
            body += w;
        } else if (type == 7) {
            if (body + 8 > payload.size()) return false;
            quint64 x = 0;
            for (int i = 0; i < 8; ++i)
                x = (x << 8) | quint8(payload[body + i]);
            v.type = 2; // SQLITE_FLOAT
            std::memcpy(&v.real, &x, sizeof x);
            body += 8;
        } else if (type == 8 || type == 9) {
            v.type = 1;
            v.integer = type - 8;
        } else {
            const qint64 n = (type - 12) / 2;
            if (n > payload.size() - body) return false;
            v.type = type % 2 ? 3 : 4; // SQLITE_TEXT : SQLITE_BLOB
            v.bytes = payload.mid(body, n);
            body += n;
        }
        values << v;
    }
    return body == payload.size();
}

// Reads the record of a table leaf cell.
Payload readCell(Survey& file, const QByteArray& b, int at, Row& row) {
    qsizetype p = at;
    qint64 size = 0;
    QByteArray payload;
    if (!varint(b, p, file.usable(), size) || !varint(b, p, file.usable(), row.rowid))
        return Payload::Undecodable;
    const Payload read = payloadAt(file, b, p, size, row.rowid, true, payload);
    if (read != Payload::Whole) return read;
    return decodeRecord(payload, row.values) ? Payload::Whole : Payload::Undecodable;
}

} // namespace

QList<Row> Survey::rows(qint64 leaf, qint64* broken) {
    QList<Row> rows;
    if (kind(leaf) != Kind::TableLeaf) return rows;
    const QByteArray b = page(leaf);
    if (b.isEmpty()) return rows;
    const LeafCells cells = Leaf_Cells(b, leaf, usable_);
    if (broken) *broken += cells.bad;
    // The cells' neighbours in order, in the order of the pointers.
    std::vector<std::pair<int, qint64>> byPointer; // pointer's place, row id
    byPointer.reserve(size_t(cells.sound.size()));
    for (const LeafCell& c : cells.sound)
        if (c.inOrder) byPointer.emplace_back(c.index, c.rowid);
    std::sort(byPointer.begin(), byPointer.end());
    for (const LeafCell& c : cells.sound) {
        Row r;
        const auto after = std::upper_bound(byPointer.begin(), byPointer.end(), std::pair(c.index, c.rowid),
                                            [](const auto& a, const auto& b) { return a.first < b.first; });
        auto before = std::lower_bound(byPointer.begin(), byPointer.end(), std::pair(c.index, c.rowid),
                                       [](const auto& a, const auto& b) { return a.first < b.first; });
        if (before != byPointer.begin()) r.before = std::prev(before)->second;
        if (after != byPointer.end()) r.after = after->second;
        const Payload read = readCell(*this, b, c.at, r);
        if (read == Payload::Whole) {
            rows << r;
        } else if (read == Payload::BrokenChain) {
            r.values.clear();
            r.whole = false;
            rows << r;
        } else if (broken) {
            ++*broken;
        }
    }
    return rows;
}

QList<RowShape> Survey::shapes(qint64 leaf) {
    QList<RowShape> shapes;
    if (kind(leaf) != Kind::TableLeaf) return shapes;
    const QByteArray b = page(leaf);
    if (b.isEmpty()) return shapes;
    const auto* p = reinterpret_cast<const uchar*>(b.constData());
    for (const LeafCell& c : Leaf_Cells(b, leaf, usable_).sound) {
        // The cell's record header lies on the page (its cell holds together).
        qint64 size = 0, rowid = 0, headerSize = 0;
        int at = c.at;
        at += varintAt(p, at, usable_, size);
        at += varintAt(p, at, usable_, rowid);
        const int header = at;
        at += varintAt(p, at, usable_, headerSize);
        RowShape shape{c.rowid, {}};
        while (at < header + headerSize) {
            qint64 type = 0;
            const int n = varintAt(p, at, int(header + headerSize), type);
            if (n == 0) break;
            at += n;
            shape.types << typeOfSerial(type);
        }
        shapes << shape;
    }
    return shapes;
}

bool Survey::indexEntries(qint64 n, std::vector<RowShape>& entries) {
    const Kind k = kind(n);
    if (k != Kind::IndexLeaf && k != Kind::IndexInner) return false;
    const QByteArray b = page(n);
    if (b.isEmpty()) return false;
    for (int at : cellOffsets(b, n)) {
        qsizetype p = at + (k == Kind::IndexInner ? 4 : 0);
        qint64 size = 0;
        QByteArray payload;
        QList<Value> values;
        if (!varint(b, p, usable_, size) ||
            payloadAt(*this, b, p, size, 0, false, payload) != Payload::Whole ||
            !decodeRecord(payload, values) || values.isEmpty() || values.back().type != 1)
            return false;
        RowShape entry{values.back().integer, {}};
        for (const Value& v : values)
            entry.types << quint8(v.type);
        entries.push_back(std::move(entry));
    }
    return true;
}

} // namespace jh::pages
