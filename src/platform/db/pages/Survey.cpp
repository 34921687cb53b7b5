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
    return Big_Endian(b, at, bytes);
}

// A varint at `at`; false when it runs past `end`.
bool varint(const QByteArray& b, qsizetype& at, qsizetype end, qint64& out) {
    const int n = Varint_At(reinterpret_cast<const uchar*>(b.constData()), int(at), int(end), out);
    at += n;
    return n > 0;
}

bool isInner(quint8 type) {
    return type == 0x02 || type == 0x05;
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
        if (got == 0 && n == pages_ && done > 0) {
            // The file ends inside its last page: what the cut took reads as
            // zeros, as SQLite reads it.
            std::memset(b.data() + done, 0, size_t(pageSize_ - done));
            break;
        }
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
    // A file cut inside its last page keeps that page's first bytes: its
    // cells there are read as SQLite reads them, the rest as zeros.
    pages_ = (file_.size() + pageSize_ - 1) / pageSize_;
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
    ownerFrom_.assign(size_t(pages_ + 1), 0);
    liveOwner_.assign(size_t(pages_ + 1), false);
    if (!file_.seek(0)) return false;
    // In blocks of pages: one read for many.
    const qint64 perBlock = std::max<qint64>(1, (1 << 20) / pageSize_);
    QByteArray block, b;
    for (qint64 n = 1; n <= pages_; ++n) {
        const qint64 at = (n - 1) % perBlock;
        if (at == 0) block = file_.read(perBlock * pageSize_);
        if (block.size() <= at * pageSize_) {
            pages_ = n - 1;
            break;
        }
        b = block.mid(at * pageSize_, pageSize_);
        if (b.size() < pageSize_) b.append(QByteArray(pageSize_ - b.size(), '\0'));
        const Kind k = classify(b, n);
        kinds_[size_t(n)] = quint8(k);
        // A page whose first sector past its pointer reads as zeros lost that
        // sector: a value's bytes run on from the pointer.
        if (k == Kind::Garbage && be(b, 0, 4) <= quint32(std::max(pages_, headerPages_)) &&
            be(b, 0, 4) != n &&
            !std::all_of(b.begin() + 4, b.begin() + std::min(512, usable_), [](char c) { return c == 0; }))
            set(n, kLikeOverflow);
    }
    if (headerIntact_) readFreeList(firstTrunk, true);
    return true;
}

void Survey::noteLeaf(qint64 n, const LeafCells& cells) {
    cells_[size_t(n)] = quint16(cells.sound.size() + cells.bad);
    bad_[size_t(n)] = quint16(cells.bad);
    smallest_[size_t(n)] = quint16(cells.smallest);
    if (cells.headless && cells.bad > 0) set(n, kHeadless);
    if (!cells.sound.isEmpty()) {
        firstKey_[size_t(n)] = cells.sound.front().rowid;
        lastKey_[size_t(n)] = cells.sound.back().rowid;
    }
}

Kind Survey::classify(const QByteArray& b, qint64 n) {
    const int h = Page_Header_At(n);
    const quint8 type = quint8(b[h]);
    const auto zero = [&] {
        return std::all_of(b.begin(), b.begin() + usable_, [](char c) { return c == 0; }) ? Kind::Zero
                                                                                          : Kind::Garbage;
    };
    if (type != 0x02 && type != 0x05 && type != 0x0a && type != 0x0d) {
        const LeafCells cells = Leaf_Cells(b, n, usable_);
        if (!cells.headless) return zero();
        noteLeaf(n, cells);
        return Kind::TableLeaf;
    }
    if (type == 0x0d) {
        // A table leaf is a leaf as long as most of its pointers lead to
        // cells that hold together, its cells account for its whole cell
        // area, or its header and pointers are those of a leaf: the rows of
        // the sound cells are read, the others count as damaged. (A leaf of
        // few rows with one damaged is a leaf all the same, and so is one
        // whose every pointer leads into a sector of zeros.)
        const LeafCells cells = Leaf_Cells(b, n, usable_);
        const int count = int(be(b, h + 3, 2));
        const auto* raw = reinterpret_cast<const uchar*>(b.constData());
        const bool leafHeader = Btree_At(raw, usable_, h);
        if (count > 0 && cells.sound.isEmpty() && !(leafHeader && cells.intoZeros == count))
            return Kind::Garbage;
        if (count > 0 && !cells.accounted && cells.bad >= cells.sound.size() && !leafHeader)
            return Kind::Garbage;
        if (count == 0 && !cells.accounted) return Kind::Garbage;
        noteLeaf(n, cells);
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
        if (table && k == Kind::Garbage && garbledLeaf(n, node.range)) {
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
        const int h = Page_Header_At(n);
        std::vector<Node> children;
        qint64 lo = node.range.lo;
        for (int at : Cell_Offsets(b, n)) {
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
    settleDepth(tree);
    return tree;
}

bool Survey::vouched(qint64 n) {
    if (!freeListKnown_ || headerPages_ <= 0 || n < 2 || n > headerPages_ || n > pages_ || isFree(n))
        return false;
    if (listed_.empty()) {
        listed_.assign(size_t(pages_ + 1), false);
        std::vector<qint64> leaves;
        for (qint64 p = 2; p <= pages_; ++p) {
            if (kind(p) != Kind::Garbage || isOverflow(p) || chainOf(p) != 0 || reached(p)) continue;
            const QByteArray b = page(p);
            if (b.isEmpty() || !trunkOf(b, p, leaves)) continue;
            for (qint64 leaf : leaves)
                listed_[size_t(leaf)] = true;
        }
    }
    return !listed_[size_t(n)];
}

LeafCells Survey::leafCells(const QByteArray& b, qint64 n) const {
    return flag(n, kGarbled) ? Garbled_Leaf_Cells(b, n, usable_, std::max(pages_, headerPages_))
                             : Leaf_Cells(b, n, usable_);
}

bool Survey::garbledLeaf(qint64 n, const Range& range) {
    if (isFree(n) || reached(n) || isOverflow(n) || chainOf(n) != 0) return false;
    const QByteArray b = page(n);
    if (b.isEmpty()) return false;
    const LeafCells cells = Garbled_Leaf_Cells(b, n, usable_, std::max(pages_, headerPages_));
    // Rows of another place are no sign that the page is this place's leaf.
    if (cells.sound.isEmpty() || std::any_of(cells.sound.begin(), cells.sound.end(),
                                             [&](const LeafCell& c) { return !range.contains(c.rowid); }))
        return false;
    kinds_[size_t(n)] = quint8(Kind::TableLeaf);
    set(n, kGarbled);
    noteLeaf(n, cells);
    return true;
}

void Survey::settleDepth(Tree& tree) {
    // The depth of the most leaves (of two alike, the deeper: a leaf stands
    // below every inner page) is the tree's, as SQLite's integrity check
    // holds each child's depth to its siblings'. A leaf met above it is a
    // leaf written at the place of the inner page that led to it (the two
    // pages swapped, or the leaf copied there): the place is damaged, and
    // the leaves under the lost inner page are found apart, the leaf with
    // them. One met below it stands under an inner page written at a
    // leaf's place, and is found apart the same way.
    std::map<int, int> atDepth;
    for (const Node& leaf : std::as_const(tree.leaves))
        ++atDepth[leaf.depth];
    if (atDepth.size() < 2) return;
    int depth = -1, most = 0;
    for (const auto& [d, count] : atDepth)
        if (count >= most) {
            most = count;
            depth = d;
        }
    tree.leafDepth = depth;
    QList<Node> kept;
    kept.reserve(tree.leaves.size());
    for (const Node& leaf : std::as_const(tree.leaves)) {
        if (leaf.depth == depth) {
            kept << leaf;
            continue;
        }
        flags_[size_t(leaf.page)] &= quint8(~kReached);
        tree.damaged << leaf;
    }
    tree.leaves = kept;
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
        for (int at : Cell_Offsets(b, n))
            children << be(b, at, 4);
        children << be(b, Page_Header_At(n) + 8, 4);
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
    // The chains of the trees walked first: a stale page that some other
    // chain ran on gives way to them.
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

} // namespace jh::pages
