// The chains of overflow pages long values run on: whose each page is, and a
// cell's payload read from its page and its chain.

#include "platform/db/pages/Survey.h"

#include <QSet>

namespace jh::pages {

namespace {

// A chain of overflow pages as a cell gives it: where it starts and how many
// bytes run on it.
struct ChainStart {
    qint64 first = 0;
    qint64 bytes = 0;
    qint64 rowid = 0;
};

// The chains of the cells of page n (b) that run on overflow pages: of a
// table leaf's cells that hold together (`cells`), of every cell of an
// index page.
QList<ChainStart> chainsOf(const QByteArray& b, qint64 n, Kind k, int usable, const LeafCells& cells) {
    QList<ChainStart> chains;
    const auto* raw = reinterpret_cast<const uchar*>(b.constData());
    if (k == Kind::TableLeaf) {
        for (const LeafCell& c : cells.sound) {
            qint64 size = 0, rowid = 0;
            int p = c.at + Varint_At(raw, c.at, usable, size);
            p += Varint_At(raw, p, usable, rowid);
            const std::optional<CellPayload> payload = Cell_Payload(raw, p, size, usable, usable, true);
            if (!payload || payload->local >= payload->size) continue;
            chains << ChainStart{Big_Endian(raw + p + payload->local, 4), payload->size - payload->local,
                                 rowid};
        }
        return chains;
    }
    for (int at : Cell_Offsets(b, n)) {
        if (at < 0 || at >= usable) continue;
        int p = at + (k == Kind::IndexInner ? 4 : 0);
        qint64 size = 0;
        const int read = Varint_At(raw, p, usable, size);
        if (read == 0 || size < 0) continue;
        p += read;
        const qint64 local = Local_Size(size, usable, false);
        if (local >= size || p + local + 4 > usable) continue;
        chains << ChainStart{Big_Endian(raw + p + local, 4), size - local, 0};
    }
    return chains;
}

} // namespace

void Survey::claimChains(qint64 n, bool live) {
    const Kind k = kind(n);
    const QByteArray b = page(n);
    if (b.isEmpty()) return;
    std::vector<qint64> chain;
    for (const ChainStart& c : chainsOf(b, n, k, usable_, k == Kind::TableLeaf ? leafCells(b, n) : LeafCells())) {
        // Walks the chain until the value's length is reached: a sound one
        // runs on pages that are no b-tree page, each once, as many as its
        // bytes need, and ends there. Where its last page leads does not
        // matter: SQLite stops at the value's length and does not look.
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
            next = Big_Endian(o, 0, 4);
            left -= usable_ - 4;
            sound = left <= 0;
        }
        if (!sound) continue;
        for (size_t i = 0; i < chain.size(); ++i)
            claimPage(chain[i], i == 0 ? n : chain[i - 1], c.first, c.rowid, live);
    }
}

void Survey::claimPage(qint64 page, qint64 from, qint64 first, qint64 row, bool live) {
    const size_t p = size_t(page);
    const auto take = [&] {
        owner_[p] = first;
        ownerRow_[p] = row;
        ownerFrom_[p] = from;
        liveOwner_[p] = live;
    };
    if (owner_[p] == 0) return take();
    // The same cell again, on a copy of its leaf: one value.
    if (owner_[p] == first && ownerRow_[p] == row) return;
    if (owner_[p] < 0) {
        liveOwner_[p] = live || liveOwner_[p];
        return;
    }
    // A chain from a page no walk reached gives way to a live one.
    if (live != liveOwner_[p]) {
        if (live) take();
        return;
    }
    const qint64 before = ownerFrom_[p];
    if (before == from) {
        // Both come from the page before, whose owner was told already; or
        // from two cells of one page, which cannot be told apart.
        const size_t f = size_t(from);
        if (kind(from) != Kind::Garbage && kind(from) != Kind::Zero)
            owner_[p] = -1;
        else if (owner_[f] == first && ownerRow_[f] == row)
            take();
        else if (owner_[f] < 0)
            owner_[p] = -1;
        return;
    }
    // A value's pages follow one another where it was written whole; a
    // pointer that leads elsewhere into another value's pages is damaged.
    const bool ownerFollows = before + 1 == page, thisFollows = from + 1 == page;
    if (thisFollows && !ownerFollows) return take();
    if (ownerFollows && !thisFollows) return;
    // Two values run on one page: whose it is cannot be told, and neither
    // is read with the other's bytes.
    owner_[p] = -1;
}

Survey::Payload Survey::payloadAt(const QByteArray& b, qsizetype p, qint64 size, qint64 rowid, bool table,
                                  QByteArray& payload) {
    qint64 local = 0;
    if (table) {
        const std::optional<CellPayload> cell =
            Cell_Payload(reinterpret_cast<const uchar*>(b.constData()), int(p), size, usable_, usable_, true);
        if (!cell) return Payload::Undecodable;
        size = cell->size;
        local = cell->local;
    } else {
        if (size < 1) return Payload::Undecodable;
        local = Local_Size(size, usable_, false);
        if (p + local + (local < size ? 4 : 0) > usable_) return Payload::Undecodable;
    }
    if (size > pages_ * usable_) return Payload::BrokenChain;
    payload = b.mid(p, local);
    if (local >= size) return Payload::Whole;
    // The chain, followed until the value's length is reached, each page
    // once. A chain that runs onto a page that is no page of a value, onto
    // one that another value's chain holds, or that ends before the value
    // does is broken: what it gives is not the value. What the last page
    // leads to is not read, as SQLite does not read it.
    QSet<qint64> chain;
    const qint64 first = Big_Endian(b, p + local, 4);
    qint64 next = first;
    while (payload.size() < size) {
        const qint64 owner = chainOf(next);
        if (chain.contains(next) || (kind(next) != Kind::Garbage && kind(next) != Kind::Zero) ||
            (owner != 0 && (owner != first || chainRow(next) != rowid)) || displaced(next) ||
            (freeListKnown_ && isFree(next)))
            return Payload::BrokenChain;
        const QByteArray o = page(next);
        if (o.isEmpty()) return Payload::BrokenChain;
        chain.insert(next);
        payload += o.mid(4, int(std::min<qint64>(usable_ - 4, size - payload.size())));
        next = Big_Endian(o, 0, 4);
    }
    return Payload::Whole;
}

} // namespace jh::pages
