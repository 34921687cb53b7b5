#include "platform/db/pages/Journal.h"

#include <algorithm>
#include <cstring>

namespace jh::pages {

namespace {

constexpr char kMagic[] = "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7";
constexpr int kHeaderFields = 28;

quint32 be32(const QByteArray& b, qint64 at) {
    const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

bool powerOfTwo(quint32 v, quint32 least, quint32 most) {
    return v >= least && v <= most && (v & (v - 1)) == 0;
}

// SQLite's checksum of a record: the part's nonce plus every 200th byte of
// the page, from its end.
quint32 checksum(const uchar* page, int pageSize, quint32 nonce) {
    quint32 sum = nonce;
    for (int i = pageSize - 200; i > 0; i -= 200)
        sum += page[i];
    return sum;
}

// A super-journal's name at the journal's end: its page number is the
// lock page's, then the name, its length, its checksum and the magic.
bool namesSuperJournal(const QByteArray& j, quint32 pageSize) {
    const qint64 size = j.size();
    if (size < kHeaderFields + 16 || std::memcmp(j.constData() + size - 8, kMagic, 8) != 0) return false;
    const qint64 length = be32(j, size - 16);
    const qint64 at = size - 16 - length - 4;
    return length > 0 && at >= kHeaderFields && be32(j, at) == 0x40000000u / pageSize + 1;
}

} // namespace

JournalImages Read_Journal(const QByteArray& j) {
    JournalImages out;
    const qint64 size = j.size();
    if (size < kHeaderFields || std::memcmp(j.constData(), kMagic, 8) != 0) return out;
    // Only the first header's sector and page sizes count, as SQLite reads them.
    const quint32 sector = be32(j, 20);
    const quint32 pageSize = be32(j, 24);
    if (!powerOfTwo(sector, 32, 65536) || !powerOfTwo(pageSize, 512, 65536)) return out;
    if (namesSuperJournal(j, pageSize)) return out;
    out.pageSize = int(pageSize);
    out.pagesBefore = be32(j, 16);
    const qint64 record = qint64(pageSize) + 8;
    const auto headerAt = [&](qint64 at) {
        return at % sector == 0 && at + kHeaderFields <= size && std::memcmp(j.constData() + at, kMagic, 8) == 0;
    };
    const auto* bytes = reinterpret_cast<const uchar*>(j.constData());
    // The first header at a sector's start in [from, to).
    const auto headerIn = [&](qint64 from, qint64 to) -> qint64 {
        for (qint64 q = (from + sector - 1) / sector * sector; q < to && q + kHeaderFields <= size; q += sector)
            if (headerAt(q)) return q;
        return -1;
    };
    for (qint64 at = 0; headerAt(at);) {
        const quint32 count = be32(j, at + 8);
        const quint32 nonce = be32(j, at + 12);
        const quint32 before = be32(j, at + 16);
        // A count of none (a part not yet synced) or of all (no syncs at
        // all) promises nothing: the records are what holds.
        const bool counted = count != 0 && count != 0xffffffffu;
        qint64 p = at + sector;
        quint32 n = 0; // records of the part stepped over
        qint64 next = -1;
        for (;;) {
            // The part ends where the next part's header begins, at the next
            // sector's start after its last record.
            const qint64 header = headerIn(p, p + record);
            if (header == p) {
                next = p;
                break;
            }
            if (p + record > size) {
                // A record cut off at the journal's end, and those after it.
                if (header < 0 && counted && n < count && p < size) out.recordsLost += count - n;
                next = header;
                break;
            }
            const quint32 page = be32(j, p);
            if (page != 0 && checksum(bytes + p + 4, int(pageSize), nonce) == be32(j, p + 4 + pageSize)) {
                // A page past the file's length then was new to the
                // transaction.
                if (page <= before && !out.pages.contains(page)) out.pages.insert(page, j.mid(p + 4, pageSize));
                ++n;
                p += record;
                continue;
            }
            if (header >= 0) {
                next = header;
                break;
            }
            // Past its count the part has ended; within it, a record the
            // count promises fails and the ones after it still hold.
            if (!counted || n >= count) break;
            ++out.recordsLost;
            ++n;
            p += record;
        }
        if (next < 0) next = headerIn(p, size);
        if (next < 0) break;
        at = next;
    }
    return out;
}

} // namespace jh::pages
