/*
 * Reads a database file page by page without SQLite, to see what each page is and what a damaged
 * file still holds. open comes first: it takes the page size from the file header when that header
 * is sound, sorts every whole page by the shape of its b-tree header, and follows the free list
 * the header names. walk then follows one tree down from its top, marking the pages it reaches,
 * and orphanTops gives the tops of table trees that no walk reached. finish depends on those
 * marks: it follows the value chains of reached pages and only then guesses the free list by
 * shape. rows and indexEntries decode the cells of one page, following value chains.
 */
#include "platform/db/PageSurvey.h"

#include <QSet>

#include <algorithm>
#include <cstring>

namespace jh::pages {

namespace {

constexpr int kMaxDepth = 40; // far deeper than any b-tree of a file this size

// Big-endian unsigned read of `bytes` bytes, e.g. 0x10 0x00 gives 4096; the caller keeps at +
// bytes inside b.
quint32 be(const QByteArray& b, qsizetype at, int bytes) {
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | quint8(b[at + i]);
    return v;
}

// A varint at `at`; false when it runs past `end`.
bool varint(const QByteArray& b, qsizetype& at, qsizetype end, qint64& out) {
    // SQLite's varint: seven bits from each byte while its top bit is set. For example, 0x81 0x00
    // gives 128.
    quint64 v = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= end) return false;
        const quint8 c = quint8(b[at++]);
        // The ninth byte gives all eight of its bits, so nine bytes carry 64 bits.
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
    // Cell offsets still count from the page's start, not from the b-tree header.
    return page == 1 ? 100 : 0;
}

// 0x05 is a table's inner page and 0x02 an index's. Their headers are 12 bytes, with the rightmost
// child at offset 8.
bool isInner(quint8 type) {
    return type == 0x02 || type == 0x05;
}

// How much of a payload of `size` bytes stays on its b-tree page, as SQLite
// decides it.
qint64 localSize(qint64 size, int usable, bool table) {
    // With usable 4096, a table payload of 10000 bytes has maxLocal 4061 and minLocal 489. local =
    // 489 + 9511 % 4092 = 1816, which is at most 4061, so 1816 bytes stay on the page and the rest
    // runs on.
    const qint64 maxLocal = table ? usable - 35 : qint64(usable - 12) * 64 / 255 - 23;
    const qint64 minLocal = qint64(usable - 12) * 32 / 255 - 23;
    if (size <= maxLocal) return size;
    const qint64 local = minLocal + (size - minLocal) % (usable - 4);
    return local <= maxLocal ? local : minLocal;
}

// The cells' offsets of a sound b-tree page.
QList<int> cellOffsets(const QByteArray& b, qint64 page) {
    // There are no bounds checks, so it is only for pages that classify sorted as a b-tree kind,
    // whose pointer array it found within the usable area.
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

// Without a readable header, the given page size stands and no bytes count as reserved.
Survey::Survey(const QString& path, int pageSize) : file_(path), pageSize_(pageSize), usable_(pageSize) {}

// Pages count from 1. An empty array means out of range or a short read, and callers take it as
// unreadable.
QByteArray Survey::page(qint64 n) {
    if (n < 1 || n > pages_) return QByteArray();
    if (!file_.seek((n - 1) * pageSize_)) return QByteArray();
    QByteArray b = file_.read(pageSize_);
    return b.size() == pageSize_ ? b : QByteArray();
}

bool Survey::open() {
    if (!file_.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file_.read(100);
    qint64 firstTrunk = 0;
    // Stored size 1 stands for 65536. The size must be a power of two from 512 up, with at least
    // 480 usable bytes. Offset 32 names the first trunk of the free list.
    if (head.size() == 100 && std::memcmp(head.constData(), "SQLite format 3\0", 16) == 0) {
        const int stored = int(be(head, 16, 2));
        const int size = stored == 1 ? 65536 : stored;
        const int reserved = quint8(head[20]);
        if (size >= 512 && size <= 65536 && (size & (size - 1)) == 0 && size - reserved >= 480) {
            pageSize_ = size;
            usable_ = size - reserved;
            headerIntact_ = true;
            firstTrunk = be(head, 32, 4);
        }
    }
    if (pageSize_ < 512) return false;
    // Only whole pages count, and a cut last page is ignored. Each vector is indexed by page
    // number, so slot 0 stays unused.
    pages_ = file_.size() / pageSize_;
    kinds_.assign(size_t(pages_ + 1), quint8(Kind::Garbage));
    flags_.assign(size_t(pages_ + 1), 0);
    cells_.assign(size_t(pages_ + 1), 0);
    smallest_.assign(size_t(pages_ + 1), 0);
    // The header read moved the position, so every page is read again from the start.
    if (!file_.seek(0)) return false;
    for (qint64 n = 1; n <= pages_; ++n) {
        const QByteArray b = file_.read(pageSize_);
        if (b.size() != pageSize_) {
            pages_ = n - 1;
            break;
        }
        const Kind k = classify(b, n);
        kinds_[size_t(n)] = quint8(k);
        // The cell count is kept only for pages of a b-tree kind.
        if (k != Kind::Garbage && k != Kind::Zero) cells_[size_t(n)] = quint16(be(b, headerAt(n) + 3, 2));
    }
    // Without a sound header the free list is left to finish, which guesses it by shape.
    if (headerIntact_) readFreeList(firstTrunk, true);
    return true;
}

Kind Survey::classify(const QByteArray& b, qint64 n) {
    const int h = headerAt(n);
    const quint8 type = quint8(b[h]);
    // A page that has no b-tree type is Zero when its usable bytes are all zero, otherwise
    // Garbage. Reserved bytes are not looked at.
    const auto zero = [&] {
        return std::all_of(b.begin(), b.begin() + usable_, [](char c) { return c == 0; }) ? Kind::Zero
                                                                                          : Kind::Garbage;
    };
    if (type != 0x02 && type != 0x05 && type != 0x0a && type != 0x0d) return zero();
    const int headerSize = isInner(type) ? 12 : 8;
    const int count = int(be(b, h + 3, 2));
    const int pointersEnd = h + headerSize + 2 * count;
    if (pointersEnd > usable_) return Kind::Garbage;
    const int content = int(be(b, h + 5, 2));
    // A content start of 0 stands for 65536. Cells cannot start before the end of the pointer
    // array.
    if (count > 0 && (content == 0 ? 65536 : content) < pointersEnd) return Kind::Garbage;
    if (isInner(type)) {
        const qint64 right = be(b, h + 8, 4);
        if (right < 1 || right > pages_ || right == n) return Kind::Garbage;
    }
    qint64 lastKey = 0, smallest = 0;
    for (int i = 0; i < count; ++i) {
        const int at = int(be(b, h + headerSize + 2 * i, 2));
        // Each cell must start after the pointer array and inside the usable area.
        if (at < pointersEnd || at >= usable_) return Kind::Garbage;
        qsizetype p = at;
        if (isInner(type)) {
            if (at + 4 > usable_) return Kind::Garbage;
            const qint64 child = be(b, at, 4);
            if (child < 1 || child > pages_ || child == n) return Kind::Garbage;
            p += 4;
        }
        qint64 key = 0, size = 0;
        // Only a table leaf's cell starts with its payload size. A table inner cell holds a child
        // and a key.
        if (type == 0x0d && (!varint(b, p, usable_, size) || size < 0)) return Kind::Garbage;
        if (type == 0x05 || type == 0x0d) {
            // The keys of a table's page rise strictly.
            if (!varint(b, p, usable_, key) || (i > 0 && key <= lastKey)) return Kind::Garbage;
            lastKey = key;
        }
        if (type == 0x0d) {
            const qint64 local = localSize(size, usable_, true);
            // Space a cell takes: its 2-byte pointer, its varints, the payload kept on the page,
            // and 4 bytes naming the next page when it runs on. A 20-byte payload with one-byte
            // varints takes 2 + 2 + 20 = 24.
            const qint64 bytes = 2 + (p - at) + local + (local < size ? 4 : 0);
            if (smallest == 0 || bytes < smallest) smallest = bytes;
        }
    }
    // Clamped to 16 bits. It stays 0 for a page with no table leaf cells.
    smallest_[size_t(n)] = quint16(std::min<qint64>(smallest, 65535));
    switch (type) {
    case 0x05:
        return Kind::TableInner;
    case 0x0d:
        return Kind::TableLeaf;
    case 0x02:
        return Kind::IndexInner;
    default:
        return Kind::IndexLeaf;
    }
}

// Trunk layout: next trunk at 0, leaf count at 4, leaf page numbers from 8. At most usable/4 - 2
// leaves fit after that 8-byte head.
bool Survey::trunkOf(const QByteArray& b, qint64 n, std::vector<qint64>& leaves) const {
    leaves.clear();
    if (b.size() < 8) return false;
    const qint64 next = be(b, 0, 4);
    const qint64 count = be(b, 4, 4);
    if (next > pages_ || next == n || count > usable_ / 4 - 2) return false;
    QSet<qint64> seen;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 leaf = be(b, 8 + 4 * i, 4);
        // Page 1 is never free, and a leaf listed twice or naming its own trunk marks no trunk.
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
        for (qint64 trunk = firstTrunk; trunk != 0;) {
            // Stops at a trunk out of range or met before, which would loop. Pages marked before a
            // failure keep their mark, but freeListRead_ stays false, so finish guesses again.
            if (trunk < 2 || trunk > pages_ || seen.contains(trunk)) return;
            const QByteArray b = page(trunk);
            if (b.isEmpty() || !trunkOf(b, trunk, leaves)) return;
            seen.insert(trunk);
            set(trunk, kFree);
            for (qint64 leaf : leaves)
                set(leaf, kFree);
            trunk = be(b, 0, 4);
        }
        freeListRead_ = true;
        return;
    }
    // Without the header the trunks are known by their shape: a page of no
    // other kind that lists pages of the file, each once, and leads to
    // nothing or to another such page. Pages that values run on are no
    // trunks; texts make far too large a count anyway.
    QList<qint64> trunks;
    QSet<qint64> candidates;
    // A trunk does not parse as a b-tree page, so only Garbage pages are looked at (Zero pages are
    // not), and only ones listing at least one leaf.
    for (qint64 n = 2; n <= pages_; ++n) {
        if (kind(n) != Kind::Garbage || isOverflow(n) || reached(n)) continue;
        const QByteArray b = page(n);
        if (!b.isEmpty() && trunkOf(b, n, leaves) && !leaves.empty()) candidates.insert(n);
    }
    for (qint64 n : std::as_const(candidates)) {
        const QByteArray b = page(n);
        const qint64 next = be(b, 0, 4);
        // The trunk must end the chain or lead to another candidate.
        if (next != 0 && !candidates.contains(next)) continue;
        trunkOf(b, n, leaves);
        // A live page is never free.
        if (std::any_of(leaves.begin(), leaves.end(), [&](qint64 p) { return reached(p); })) continue;
        set(n, kFree);
        for (qint64 leaf : leaves)
            set(leaf, kFree);
    }
    // True once any candidate was found, even if none of them was marked.
    freeListRead_ = !candidates.isEmpty();
}

// Depth-first, with its own stack. Each node carries the range of keys its parent's keys allow.
// With parent keys 10 and 20, the children get lo..10, 10..20 and 20..hi.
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
        if (reached(n)) continue; // another tree's, or a loop
        const Kind k = kind(n);
        if (k == leaf) {
            set(n, kReached);
            tree.leaves << node;
            // The first leaf popped is the leftmost, so leafDepth is that leaf's depth.
            if (tree.leafDepth < 0) tree.leafDepth = node.depth;
            continue;
        }
        // A page of the wrong kind, or one too deep, is listed as damaged and is not marked
        // reached.
        if (k != inner || node.depth >= kMaxDepth) {
            tree.damaged << node;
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
        // The rightmost child, from header offset 8, covers the keys after the last cell's key.
        children.push_back(Node{qint64(be(b, h + 8, 4)), node.depth + 1, Range{lo, node.range.hi}});
        // Pushed in reverse so the first child is popped first and leaves come out in key order.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            set(it->page, kReferenced);
            stack.push_back(*it);
        }
    }
    return tree;
}

// An orphan is a table page that no walk reached and no free list holds. The tops are the orphans
// that no orphan inner page points to.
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
    return tops;
}

void Survey::followOverflow(qint64 next, qint64 bytes) {
    // Every overflow page gives usable - 4 bytes after its 4-byte next pointer. The walk ends when
    // the bytes are used up, at a zero pointer, or after pages_ hops.
    for (qint64 hops = 0; next != 0 && bytes > 0 && hops <= pages_; ++hops) {
        // A page already marked overflow means a loop or a shared chain, and the walk stops there.
        if (next < 1 || next > pages_ || isOverflow(next)) return;
        const Kind k = kind(next);
        if (k != Kind::Garbage && k != Kind::Zero) return; // not where a value runs on
        set(next, kOverflow);
        const QByteArray o = page(next);
        if (o.isEmpty()) return;
        next = be(o, 0, 4);
        bytes -= usable_ - 4;
    }
}

void Survey::finish() {
    for (qint64 n = 1; n <= pages_; ++n) {
        const Kind k = kind(n);
        // Table inner cells hold no payload, so only reached leaves and index inner pages can
        // start value chains.
        if (!reached(n) || (k != Kind::TableLeaf && k != Kind::IndexLeaf && k != Kind::IndexInner)) continue;
        const QByteArray b = page(n);
        if (b.isEmpty()) continue;
        for (int at : cellOffsets(b, n)) {
            qsizetype p = at + (k == Kind::IndexInner ? 4 : 0);
            qint64 size = 0, rowid = 0;
            if (!varint(b, p, usable_, size)) continue;
            if (k == Kind::TableLeaf && !varint(b, p, usable_, rowid)) continue;
            const qint64 local = localSize(size, usable_, k == Kind::TableLeaf);
            // Skips cells whose payload fits on the page and cells whose chain pointer would lie
            // past the usable area.
            if (local >= size || p + local + 4 > usable_) continue;
            followOverflow(be(b, p + local, 4), size - local);
        }
    }
    // This runs after the overflow marks, so that pages a value runs on are not taken for trunks.
    if (!freeListRead_) readFreeList(0, false);
}

namespace {

// The payload of a cell whose `size` bytes begin at `p`, with what runs on
// overflow pages; false when it does not hold together.
bool payloadAt(Survey& file, const QByteArray& b, qsizetype p, qint64 size, bool table, QByteArray& payload) {
    const int usable = file.usable();
    // No payload can be larger than all the usable bytes of the file.
    if (size < 1 || size > file.pages() * usable) return false;
    const qint64 local = localSize(size, usable, table);
    if (p + local + (local < size ? 4 : 0) > usable) return false;
    payload = b.mid(p, local);
    if (local < size) {
        QSet<qint64> chain;
        qint64 next = be(b, p + local, 4);
        // A chain that ends (next 0) before `size` bytes fails, because page(0) is empty.
        while (payload.size() < size) {
            // A page a value runs on is no b-tree page.
            if (chain.contains(next) || (file.kind(next) != Kind::Garbage && file.kind(next) != Kind::Zero))
                return false;
            const QByteArray o = file.page(next);
            if (o.isEmpty()) return false;
            chain.insert(next);
            payload += o.mid(4, int(std::min<qint64>(usable - 4, size - payload.size())));
            next = be(o, 0, 4);
        }
    }
    return true;
}

// The values of a record: its header of serial types, then the values.
bool decodeRecord(const QByteArray& payload, QList<Value>& values) {
    qsizetype h = 0;
    qint64 headerSize = 0;
    // The header size counts its own varint and must fit inside the payload.
    if (!varint(payload, h, payload.size(), headerSize) || headerSize > payload.size() || headerSize < 1)
        return false;
    qsizetype body = headerSize;
    while (h < headerSize) {
        qint64 type = 0;
        // Types 10 and 11 are reserved in SQLite's record format.
        if (!varint(payload, h, headerSize, type) || type < 0 || type == 10 || type == 11) return false;
        Value v;
        static const int widths[] = {0, 1, 2, 3, 4, 6, 8};
        if (type == 0) {
        } else if (type <= 6) {
            const int w = widths[type];
            if (body + w > payload.size()) return false;
            quint64 x = 0;
            for (int i = 0; i < w; ++i)
                x = (x << 8) | quint8(payload[body + i]);
            // Sign extension: one byte 0xFF gives x = 255 with bit 7 set, and becomes -1.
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
            // Types 8 and 9 are the integers 0 and 1, with no bytes in the body.
            v.integer = type - 8;
        } else {
            // Types from 12 up: an even type is a blob and an odd one is text, of (type - 12) / 2
            // bytes. For example, 19 is text of 3 bytes.
            const qint64 n = (type - 12) / 2;
            if (n > payload.size() - body) return false;
            v.type = type % 2 ? 3 : 4; // SQLITE_TEXT : SQLITE_BLOB
            v.bytes = payload.mid(body, n);
            body += n;
        }
        values << v;
    }
    // The values must use the body exactly. Bytes left over mean the record does not hold
    // together.
    return body == payload.size();
}

// Reads the record of a table leaf cell; false when it does not hold
// together.
bool readCell(Survey& file, const QByteArray& b, int at, Row& row) {
    // A table leaf cell is the payload size, the rowid, then the payload.
    qsizetype p = at;
    qint64 size = 0;
    QByteArray payload;
    return varint(b, p, file.usable(), size) && varint(b, p, file.usable(), row.rowid) &&
           payloadAt(file, b, p, size, true, payload) && decodeRecord(payload, row.values);
}

} // namespace

// A cell that fails to decode is left out and counted in *broken when it is given. A page that is
// no table leaf gives no rows.
QList<Row> Survey::rows(qint64 leaf, qint64* broken) {
    QList<Row> rows;
    if (kind(leaf) != Kind::TableLeaf) return rows;
    const QByteArray b = page(leaf);
    if (b.isEmpty()) return rows;
    for (int at : cellOffsets(b, leaf)) {
        Row r;
        if (readCell(*this, b, at, r))
            rows << r;
        else if (broken)
            ++*broken;
    }
    return rows;
}

// The last value of an index record is the rowid it points to. Each cell appends that rowid and
// the record's value count, without clearing entries. At the first bad cell it returns false, and
// what was appended stays.
bool Survey::indexEntries(qint64 n, std::vector<std::pair<qint64, int>>& entries) {
    const Kind k = kind(n);
    if (k != Kind::IndexLeaf && k != Kind::IndexInner) return false;
    const QByteArray b = page(n);
    if (b.isEmpty()) return false;
    for (int at : cellOffsets(b, n)) {
        // An index inner cell starts with its 4-byte child page number.
        qsizetype p = at + (k == Kind::IndexInner ? 4 : 0);
        qint64 size = 0;
        QByteArray payload;
        QList<Value> values;
        if (!varint(b, p, usable_, size) || !payloadAt(*this, b, p, size, false, payload) ||
            !decodeRecord(payload, values) || values.isEmpty() || values.back().type != 1)
            return false;
        entries.emplace_back(values.back().integer, int(values.size()));
    }
    return true;
}

} // namespace jh::pages
