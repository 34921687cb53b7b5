// A rollback journal read byte by byte: the page images it holds whole, and
// the records its counts promise that it lost.

#include "platform/db/pages/Journal.h"

#include <QList>

#include <gtest/gtest.h>

using namespace jh;

namespace {

// With 512-byte sectors and pages the header fills one sector, so records start at offset 512.
constexpr int kSector = 512;
constexpr int kPage = 512;
// The eight bytes that open every part's header.
const QByteArray kMagic("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);

// Big-endian: be32(0x01020304) gives bytes 01 02 03 04.
QByteArray be32(quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (24 - 8 * i)) & 0xff);
    return b;
}

// A record of `page`, every byte of its image `fill`; `sound`: its checksum
// holds (the nonce and every 200th byte from the end: 312 and 112).
QByteArray recordOf(quint32 page, char fill, quint32 nonce, bool sound = true) {
    // Both sampled bytes equal fill, so the sum is nonce + 2·fill, e.g. nonce 7 and 'b' (98) give
    // 203; an unsound record adds 1 so its sum fails. quint32 wraps on overflow.
    const quint32 sum = nonce + 2 * quint8(fill) + (sound ? 0 : 1);
    // Each record is 4 + 512 + 4 = 520 bytes.
    return be32(page) + QByteArray(kPage, fill) + be32(sum);
}

// A part's header, padded to a sector.
QByteArray headerOf(quint32 count, quint32 nonce, quint32 pagesBefore) {
    // Magic, record count, nonce, pages before, sector size and page size take 28 bytes, then
    // zeros up to 512.
    QByteArray h = kMagic + be32(count) + be32(nonce) + be32(pagesBefore) + be32(kSector) + be32(kPage);
    return h + QByteArray(kSector - h.size(), '\0');
}

// Bytes padded to the next sector's start.
QByteArray padded(QByteArray b) {
    // A size of 1040 gets 496 zeros to reach 1536; a size already on a sector boundary gets none.
    return b + QByteArray((kSector - b.size() % kSector) % kSector, '\0');
}

} // namespace

TEST(JournalImages, EveryRecordWhoseChecksumHoldsIsReadAndOnlyPromisedRecordsLostAreCounted) {
    constexpr quint32 kNonce = 0x1234567;
    const auto part = [](quint32 count, const QList<QByteArray>& records) {
        // Pages before is 20, so any page above 20 was new to the transaction and has no image to
        // restore.
        QByteArray b = headerOf(count, kNonce, 20);
        for (const QByteArray& r : records)
            b += r;
        return b;
    };
    // Each fill is 'a' + page − 1, which lets the loop below tell every image by its page; bad6
    // fails its checksum and past is page 30, above 20.
    const QByteArray r2 = recordOf(2, 'b', kNonce), r3 = recordOf(3, 'c', kNonce), r4 = recordOf(4, 'd', kNonce),
                     r5 = recordOf(5, 'e', kNonce), bad6 = recordOf(6, 'f', kNonce, false),
                     past = recordOf(30, 'z', kNonce);
    struct Case {
        const char* what;
        QByteArray journal;
        QList<quint32> pages; // the pages whose images are read
        qint64 lost;
    };
    const QList<Case> cases = {
        {"one part, whole", part(3, {r2, r3, r4}), {2, 3, 4}, 0},
        {"two parts, whole", padded(part(2, {r2, r3})) + part(2, {r4, r5}), {2, 3, 4, 5}, 0},
        {"the first part's count raised past its records", padded(part(40, {r2, r3})) + part(2, {r4, r5}),
         {2, 3, 4, 5}, 0},
        {"the last part's count raised", part(9, {r2, r3}), {2, 3}, 0},
        {"a record failing its checksum among others", padded(part(3, {r2, bad6, r3})) + part(1, {r4}),
         {2, 3, 4}, 1},
        {"cut inside the second record of three", (part(3, {r2, r3, r4})).left(kSector + 520 + 100), {2}, 2},
        {"the last part not synced: no count, its records hold", padded(part(1, {r2})) + part(0, {r3, r4}),
         {2, 3, 4}, 0},
        {"a part not synced, cut inside its record", padded(part(1, {r2})) + part(0, {r3}).left(kSector + 50),
         {2}, 0},
        {"a page new to the transaction is not read", part(2, {r2, past}), {2}, 0},
        {"a page journalled twice: its first image", part(2, {r2, recordOf(2, 'x', kNonce)}), {2}, 0},
        {"records of another nonce", part(2, {recordOf(2, 'b', kNonce + 1), r3}), {3}, 1},
        {"the header alone", headerOf(5, kNonce, 20).left(28), {}, 0},
        {"a header cut short", headerOf(5, kNonce, 20).left(20), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pages::JournalImages images = pages::Read_Journal(c.journal);
        EXPECT_EQ(images.pages.keys(), c.pages);
        EXPECT_EQ(images.recordsLost, c.lost);
        // Every image read must be all 'a' + page − 1, so page 2 journalled twice must come back
        // as 'b', its first image, not 'x'.
        for (auto it = images.pages.begin(); it != images.pages.end(); ++it)
            EXPECT_EQ(it.value(), QByteArray(kPage, char('a' + it.key() - 1))) << "page " << it.key();
    }
}

// In each case the journal is rejected whole: no images, no page size and no lost records.
TEST(JournalImages, AJournalSQLiteWouldNotRollBackGivesNoImages) {
    const QByteArray records = recordOf(2, 'b', 7) + recordOf(3, 'c', 7);
    struct Case {
        const char* what;
        QByteArray journal;
    };
    QByteArray cleared = headerOf(2, 7, 20) + records;
    // Zeroing the first 28 bytes clears the magic and every header field.
    cleared.replace(0, 28, QByteArray(28, '\0'));
    QByteArray oddSector = headerOf(2, 7, 20) + records;
    // Offset 20 is the sector size field (8 + 3·4), and 1000 is no power of two; offset 24 below
    // is the page size.
    oddSector.replace(20, 4, be32(1000));
    QByteArray oddPage = headerOf(2, 7, 20) + records;
    oddPage.replace(24, 4, be32(700));
    // A super-journal's name at the end: the lock page's number, the name,
    // its length, its checksum and the magic.
    const QByteArray name("/tmp/other-mj01");
    // The lock page's number here is 0x40000000 / 512 + 1 = 2097153.
    const QByteArray super = headerOf(2, 7, 20) + records + be32(0x40000000 / kPage + 1) + name +
                             be32(quint32(name.size())) + be32(0) + kMagic;
    for (const Case& c : {Case{"a header cleared at commit", cleared}, Case{"no journal", QByteArray()},
                          Case{"a sector size that is no power of two", oddSector},
                          Case{"a page size that is no power of two", oddPage},
                          Case{"a super-journal named", super}}) {
        SCOPED_TRACE(c.what);
        const pages::JournalImages images = pages::Read_Journal(c.journal);
        EXPECT_TRUE(images.pages.isEmpty());
        EXPECT_EQ(images.pageSize, 0);
        EXPECT_EQ(images.recordsLost, 0);
    }
}
