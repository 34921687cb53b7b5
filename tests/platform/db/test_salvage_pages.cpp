// The cells of a damaged table leaf as the salvage reads them: a pointer that
// leads nowhere, into a deleted row or into another cell is no row; a count
// raised past the real pointers adds none; cells out of order are rows all
// the same; a row that cannot be read is counted only where the page's bytes
// leave room for it, and pointers into a sector of zeros are rows lost.

#include "platform/db/pages/LeafCells.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <functional>
#include <random>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace jh;

namespace {

constexpr int kPage = 4096;
constexpr int kRows = 30;

quint32 be(const QByteArray& b, qsizetype at) {
    return (quint32(quint8(b[at])) << 8) | quint8(b[at + 1]);
}

void put(QByteArray& b, qsizetype at, quint32 v) {
    b[at] = char(v >> 8);
    b[at + 1] = char(v & 0xff);
}

// The one leaf of a table of kRows rows (ids 1 … kRows, written from the
// highest down), as SQLite wrote it; with `deleted` removed afterwards the
// way older versions deleted (its bytes left in the page's free space),
// giving the offset its cell had.
QByteArray leafOf(const QString& path, int deleted = 0, int* deletedAt = nullptr) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_exec(db,
                 "PRAGMA page_size = 4096; PRAGMA secure_delete = OFF;"
                 "CREATE TABLE Rows (id INTEGER PRIMARY KEY, Text TEXT);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "
                 "INSERT INTO Rows SELECT 31 - i, printf('行 %d %.*c', i, 40 + i, 'x') FROM n",
                 nullptr, nullptr, nullptr);
    const auto page = [&] {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        f.seek(kPage); // the table's page is the second
        return f.read(kPage);
    };
    if (deleted > 0) {
        if (deletedAt) *deletedAt = int(be(page(), 8 + 2 * (deleted - 1)));
        sqlite3_exec(db, QStringLiteral("DELETE FROM Rows WHERE id = %1").arg(deleted).toUtf8().constData(),
                     nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    return page();
}

QList<qint64> idsOf(const pages::LeafCells& cells) {
    QList<qint64> ids;
    for (const pages::LeafCell& c : cells.sound)
        ids << c.rowid;
    return ids;
}

QList<qint64> idsBut(std::initializer_list<qint64> missing) {
    QList<qint64> ids;
    for (qint64 id = 1; id <= kRows; ++id)
        if (std::find(missing.begin(), missing.end(), id) == missing.end()) ids << id;
    return ids;
}

} // namespace

TEST(SalvagePages, ALeafsCellsAreTheOnesThatHoldTogether) {
    QTemporaryDir dir;
    struct Case {
        const char* what;
        int deleted; // a row deleted before the damage
        std::function<void(QByteArray& page, int deletedAt)> damage;
        QList<qint64> ids; // the rows read
        int bad;           // rows of the page that cannot be read
    };
    const QList<Case> cases = {
        {"as written", 0, [](QByteArray&, int) {}, idsBut({}), 0},
        // The pointers past the real ones are the zeros before the cells.
        {"the cell count raised by 40", 0, [](QByteArray& p, int) { put(p, 3, be(p, 3) + 40); }, idsBut({}),
         0},
        // They would run into the cells themselves.
        {"the cell count raised past the cells", 0, [](QByteArray& p, int) { put(p, 3, 1900); }, idsBut({}),
         0},
        {"a pointer leading off the page", 0, [](QByteArray& p, int) { put(p, 8 + 2 * 4, 0xfff0); },
         idsBut({5}), 1},
        // Row 1 was written last: its cell begins the cell area.
        {"the first cell's pointer leading off the page", 0, [](QByteArray& p, int) { put(p, 8, 0xfff0); },
         idsBut({1}), 1},
        {"a pointer leading into the cells' header area", 0,
         [](QByteArray& p, int) { put(p, 8 + 2 * 4, 20); }, idsBut({5}), 1},
        // Row 7's pointer leads to row 6 again: not a row of its own.
        {"a pointer repeating the one before", 0,
         [](QByteArray& p, int) { put(p, 8 + 2 * 6, be(p, 8 + 2 * 5)); }, idsBut({7}), 1},
        // A byte of row 9's record header: its values no longer add up.
        {"a record's header damaged", 0,
         [](QByteArray& p, int) {
             const int at = int(be(p, 8 + 2 * 8));
             p[at + 3] = char(0x7f); // the first value's serial type, after size, row id and header size
         },
         idsBut({9}), 1},
        // Every cell whole, their order damaged: each is read.
        {"two pointers swapped", 0,
         [](QByteArray& p, int) {
             const quint32 a = be(p, 8 + 2 * 3), b = be(p, 8 + 2 * 11);
             put(p, 8 + 2 * 3, b);
             put(p, 8 + 2 * 11, a);
         },
         idsBut({}), 0},
        // SQLite reads a pointer within the page's size.
        {"a pointer's high bits set", 0, [](QByteArray& p, int) { put(p, 8 + 2 * 4, be(p, 8 + 2 * 4) | 0xc000); },
         idsBut({}), 0},
        // A sector a disk lost: the cells written first lie at the page's
        // end, and their pointers lead into zeros. The cell it cuts holds
        // together (its text's end reads as zeros).
        {"the last sector reading as zeros", 0,
         [](QByteArray& p, int) { p.replace(kPage - 512, 512, QByteArray(512, '\0')); },
         idsBut({22, 23, 24, 25, 26, 27, 28, 29, 30}), 9},
        // The header and the pointers lost with the first sector: the cells
        // lie one after the other up to the page's end.
        {"the first sector reading as zeros", 0, [](QByteArray& p, int) { p.replace(0, 512, QByteArray(512, '\0')); },
         idsBut({}), 0},
        // The record is whole by its own header; the next cell begins where
        // it ends.
        {"a cell declaring three bytes more than its record", 0,
         [](QByteArray& p, int) { p[be(p, 8 + 2 * 9)] = char(p[be(p, 8 + 2 * 9)] + 3); }, idsBut({}), 0},
        {"a pointer lowered by two bytes, into the cell before", 0,
         [](QByteArray& p, int) { put(p, 8 + 2 * 11, be(p, 8 + 2 * 11) - 2); }, idsBut({}), 0},
        // The deleted row's bytes are still on the page, in its free space,
        // and its id follows the last one's.
        {"a pointer past the real ones leading to a deleted row", kRows,
         [](QByteArray& p, int deletedAt) {
             const int count = int(be(p, 3));
             put(p, 8 + 2 * count, quint32(deletedAt));
             put(p, 3, quint32(count + 1));
         },
         idsBut({kRows}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("leaf%1.db").arg(&c - cases.data()));
        int deletedAt = 0;
        QByteArray page = leafOf(path, c.deleted, &deletedAt);
        ASSERT_EQ(quint8(page[0]), 0x0d);
        if (c.deleted > 0) {
            ASSERT_GT(deletedAt, 0);
        }
        c.damage(page, deletedAt);
        const pages::LeafCells cells = pages::Leaf_Cells(page, 2, kPage);
        EXPECT_EQ(idsOf(cells), c.ids);
        EXPECT_EQ(cells.bad, c.bad);
        EXPECT_EQ(cells.accounted, c.bad == 0);
    }
}

namespace {

// The first leaf of a table of `rows` rows (ids 1 … rows, written in that
// order: the leaves SQLite filled are full, and the highest ids of each lie
// first in its cell area) on pages of `pageSize` bytes; `cells`: where each
// of its rows' cells lies on it, by row id.
QByteArray leafOfSize(const QString& path, int pageSize, int rows, int text, QMap<qint64, int>& cells) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    const QByteArray sql = QStringLiteral("PRAGMA page_size = %1; PRAGMA secure_delete = OFF;"
                                          "CREATE TABLE Rows (id INTEGER PRIMARY KEY, Text TEXT, Man TEXT, Copies INTEGER);"
                                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
                                          "INSERT INTO Rows SELECT i, printf('行 %d %.*c', i, %3 + i % 7, 'x'), "
                                          "'经手人' || (i % 7), i % 3 FROM n")
                               .arg(pageSize)
                               .arg(rows)
                               .arg(text)
                               .toUtf8();
    EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = 'Rows' AND pagetype = 'leaf' ORDER BY path", -1,
                       &st, nullptr);
    const qint64 leaf = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_GT(leaf, 1);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    f.seek((leaf - 1) * pageSize);
    const QByteArray page = f.read(pageSize);
    EXPECT_EQ(quint8(page[0]), 0x0d);
    cells.clear();
    for (quint32 i = 0; i < be(page, 3); ++i) {
        const int at = int(be(page, 8 + 2 * i));
        int p = at;
        while (quint8(page[p]) & 0x80) // the payload's size
            ++p;
        qint64 rowid = 0;
        for (++p; quint8(page[p]) & 0x80; ++p)
            rowid = (rowid << 7) | (quint8(page[p]) & 0x7f);
        rowid = (rowid << 7) | quint8(page[p]);
        cells.insert(rowid, at);
    }
    return page;
}

} // namespace

// Zeros over a leaf's head, of whatever length (a sector, a file system's
// 4 KB block, one block of a torn larger page, at an offset not aligned to
// the page): the rows whose cells lay there are counted, as many as fit the
// bytes taken and no far more, and the others are read; where the zeros end
// in the free space before the cells (or in the pointers), nothing is lost.
TEST(SalvagePages, ZerosOverALeafsHeadTakeTheRowsWhoseCellsLayThere) {
    QTemporaryDir dir;
    struct Case {
        const char* what;
        int pageSize, rows, text; // the table: rows of about text + 15 bytes
        int zeros;                // bytes zeroed from the leaf's start
    };
    const QList<Case> cases = {
        {"a 4 KB block of a full 16 KB leaf", 16384, 400, 58, 4096},
        {"a 4 KB block of a full 64 KB leaf", 65536, 1200, 90, 4096},
        {"the head of a full 16 KB leaf, from a 4 KB block not aligned to the page", 16384, 400, 58, 3096},
        {"the head of a full 64 KB leaf, from a 4 KB block not aligned to the page", 65536, 1200, 90, 1700},
        {"600 bytes of a full 16 KB leaf", 16384, 400, 58, 600},
        {"a 4 KB block of a 16 KB leaf half full", 16384, 100, 58, 4096},
        {"a 4 KB block of a 64 KB leaf whose pointers run past it", 65536, 2200, 6, 4096},
        {"the head of a 16 KB leaf, ending in its pointers", 16384, 500, 6, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QMap<qint64, int> cells;
        QByteArray page = leafOfSize(dir.filePath(QStringLiteral("head%1.db").arg(&c - cases.data())), c.pageSize,
                                     c.rows, c.text, cells);
        ASSERT_FALSE(cells.isEmpty());
        page.replace(0, c.zeros, QByteArray(c.zeros, '\0'));
        QList<qint64> whole;
        int lost = 0;
        for (auto it = cells.begin(); it != cells.end(); ++it)
            if (it.value() >= c.zeros)
                whole << it.key();
            else
                ++lost;
        const pages::LeafCells read = pages::Leaf_Cells(page, 2, c.pageSize);
        EXPECT_TRUE(read.headless);
        EXPECT_EQ(idsOf(read), whole);
        EXPECT_GE(read.bad, lost);
        EXPECT_LE(read.bad, lost + lost / 4 + 5);
        EXPECT_EQ(read.accounted, lost == 0);
    }
}

namespace {

// The rows' cells turned into free blocks and their pointers taken out, as
// SQLite deletes without clearing the bytes; gives their ids.
QList<qint64> freeCells(QByteArray& p, const QMap<qint64, int>& cells, const QList<qint64>& ids) {
    QList<int> ends = cells.values();
    ends << int(p.size());
    std::sort(ends.begin(), ends.end());
    QList<int> blocks;
    for (qint64 id : ids)
        blocks << cells.value(id);
    std::sort(blocks.begin(), blocks.end());
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const int end = *std::upper_bound(ends.begin(), ends.end(), blocks[i]);
        put(p, blocks[i], i + 1 < blocks.size() ? quint32(blocks[i + 1]) : 0);
        put(p, blocks[i] + 2, quint32(end - blocks[i]));
    }
    put(p, 1, quint32(blocks.value(0)));
    QList<quint32> kept;
    for (quint32 i = 0; i < be(p, 3); ++i)
        if (!blocks.contains(int(be(p, 8 + 2 * i)))) kept << be(p, 8 + 2 * i);
    for (quint32 i = 0; i < be(p, 3); ++i)
        put(p, 8 + 2 * i, i < quint32(kept.size()) ? kept[i] : 0);
    put(p, 3, quint32(kept.size()));
    return ids;
}

// The bytes of the cell area moved `by` bytes on (back where negative), the
// header and pointers as they were; what the move leaves behind stays.
void moveCellArea(QByteArray& p, int by) {
    const int content = int(be(p, 5));
    if (by > 0)
        p.replace(content + by, p.size() - content - by, p.mid(content, p.size() - content - by));
    else
        p.replace(content + by, p.size() - content, p.mid(content));
}

} // namespace

// A 64 KB leaf whose cells or free blocks lie a few bytes off from where its
// header and pointers say: the cells that hold together a few bytes from
// their pointers are read, and so are those a free block's damaged pointer
// spans; rows that cannot be read are counted.
TEST(SalvagePages, CellsAFewBytesOffAreReadWhereTheyHoldTogether) {
    QTemporaryDir dir;
    struct Case {
        const char* what;
        int deleted; // rows of the highest ids freed on the leaf first (their cells lie first)
        std::function<void(QByteArray& page)> damage;
        int lost; // rows whose cells the damage took
    };
    const QList<Case> cases = {
        {"the cell area moved 2 bytes on", 0, [](QByteArray& p) { moveCellArea(p, 2); }, 1},
        {"the cell area moved 3 bytes on", 0, [](QByteArray& p) { moveCellArea(p, 3); }, 1},
        {"the cell area moved 4 bytes on", 0, [](QByteArray& p) { moveCellArea(p, 4); }, 1},
        {"the cell area moved 2 bytes back", 0, [](QByteArray& p) { moveCellArea(p, -2); }, 0},
        {"the cell area moved 4 bytes back", 0, [](QByteArray& p) { moveCellArea(p, -4); }, 0},
        // The first free block's pointer two bytes early: the size read there
        // is the next block's place, far past the cells between.
        {"the first free block's pointer two bytes early", 2, [](QByteArray& p) { put(p, 1, be(p, 1) - 2); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QMap<qint64, int> cells;
        QByteArray page =
            leafOfSize(dir.filePath(QStringLiteral("off%1.db").arg(&c - cases.data())), 65536, 1200, 90, cells);
        ASSERT_GT(cells.size(), 100);
        // Of the highest ids, the second and the 40th: the cells between lie
        // inside the span the damaged size gives the first block.
        QList<qint64> freed;
        if (c.deleted > 0) freed = freeCells(page, cells, {cells.lastKey() - 1, cells.lastKey() - 40});
        c.damage(page);
        QList<qint64> live;
        for (auto it = cells.begin(); it != cells.end(); ++it)
            if (!freed.contains(it.key())) live << it.key();
        const pages::LeafCells read = pages::Leaf_Cells(page, 2, 65536);
        QList<qint64> ids = idsOf(read);
        QList<qint64> missing;
        std::set_difference(live.begin(), live.end(), ids.begin(), ids.end(), std::back_inserter(missing));
        EXPECT_EQ(missing.size(), c.lost) << "first missing " << missing.value(0);
        for (qint64 id : ids)
            EXPECT_TRUE(live.contains(id)) << "row " << id << " deleted or never there";
        EXPECT_GE(read.bad, c.lost);
        EXPECT_LE(read.bad, c.lost + 1);
    }
}

// Bytes between cells that the header counts as fragments, several side by
// side (seven before the first cell, the header's count raised by them),
// are no damage; the same bytes uncounted are.
TEST(SalvagePages, FragmentBytesTheHeaderCountsAreNoDamage) {
    QTemporaryDir dir;
    for (const bool counted : {true, false}) {
        SCOPED_TRACE(counted ? "counted" : "not counted");
        QMap<qint64, int> cells;
        QByteArray page = leafOfSize(dir.filePath(QStringLiteral("fragments%1.db").arg(int(counted))), 2048, 40,
                                     20, cells);
        ASSERT_GT(cells.size(), 5);
        const int content = int(be(page, 5));
        ASSERT_GT(content - 7, 8 + 2 * int(be(page, 3))) << "no room before the cells";
        page.replace(content - 7, 7, QByteArray("\x9c\xac\xe6\x9c\xac\x9c\xac", 7));
        put(page, 5, quint32(content - 7));
        if (counted) page[7] = char(quint8(page[7]) + 7);
        const pages::LeafCells read = pages::Leaf_Cells(page, 2, 2048);
        EXPECT_EQ(idsOf(read), cells.keys());
        if (counted)
            EXPECT_EQ(read.bad, 0);
        else
            EXPECT_GT(read.bad, 0);
    }
}

// Random bytes over a leaf's head (its header, its pointers and the cells
// that lay there): the cells below them are read as below zeros, and no
// bytes of the noise are ever read as a row, whatever they are.
TEST(SalvagePages, RandomBytesOverALeafsHeadTakeTheCellsBelowThemAndNoNoise) {
    QTemporaryDir dir;
    struct Case {
        const char* what;
        int pageSize, rows, text, noise; // noise: bytes from the leaf's start
    };
    const QList<Case> cases = {
        {"1 KB of a full 4 KB leaf", 4096, 60, 20, 1024},
        {"2,000 bytes of a full 4 KB leaf", 4096, 60, 20, 2000},
        {"1 KB of a full 16 KB leaf", 16384, 400, 58, 1024},
        {"3,000 bytes of a 16 KB leaf of short rows", 16384, 500, 6, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QMap<qint64, int> cells;
        const QByteArray leaf = leafOfSize(dir.filePath(QStringLiteral("noise%1.db").arg(&c - cases.data())),
                                           c.pageSize, c.rows, c.text, cells);
        ASSERT_FALSE(cells.isEmpty());
        QList<qint64> whole;
        int lost = 0;
        for (auto it = cells.begin(); it != cells.end(); ++it)
            if (it.value() >= c.noise)
                whole << it.key();
            else
                ++lost;
        ASSERT_GT(whole.size(), 1);
        int allRead = 0;
        constexpr unsigned kSeeds = 1000;
        for (unsigned seed = 1; seed <= kSeeds; ++seed) {
            std::mt19937 random(seed);
            QByteArray page = leaf;
            for (int i = 0; i < c.noise; ++i)
                page[i] = char(random() & 0xff);
            const pages::LeafCells read = pages::Garbled_Leaf_Cells(page, 2, c.pageSize, 1000);
            for (const pages::LeafCell& cell : read.sound) {
                ASSERT_TRUE(cells.contains(cell.rowid) && cells.value(cell.rowid) == cell.at && cell.at >= c.noise)
                    << "seed " << seed << ": noise read as row " << cell.rowid << " at " << cell.at;
            }
            if (idsOf(read) == whole) {
                ++allRead;
                EXPECT_TRUE(read.headless);
                EXPECT_GE(read.bad, lost) << "seed " << seed;
            }
        }
        // Bytes of the noise that parse as a cell reaching the run may hide
        // a cell or two behind a free block they seem to end at; never most.
        EXPECT_GE(allRead, int(kSeeds * 9 / 10));
    }
    // Pages of noise alone, and pages that begin as a page a long value or
    // the free list runs on (a page number, or zeros) whatever lies below:
    // no rows.
    QMap<qint64, int> cells;
    const QByteArray leaf = leafOfSize(dir.filePath(QStringLiteral("noise.db")), 4096, 60, 20, cells);
    for (unsigned seed = 1; seed <= 2000; ++seed) {
        std::mt19937 random(seed);
        QByteArray page(4096, '\0');
        for (char& b : page)
            b = char(random() & 0xff);
        EXPECT_TRUE(pages::Garbled_Leaf_Cells(page, 2, 4096, 1000).sound.isEmpty()) << "seed " << seed;
    }
    for (quint32 first : {0u, 7u, 999u}) {
        QByteArray page = leaf;
        page.replace(0, 1024, QByteArray(1024, 'x'));
        for (int i = 0; i < 4; ++i)
            page[i] = char(first >> (24 - 8 * i));
        EXPECT_TRUE(pages::Garbled_Leaf_Cells(page, 2, 4096, 1000).sound.isEmpty()) << first;
    }
    // A page whose head is what it was: the leaf's own reading, not this.
    EXPECT_TRUE(pages::Garbled_Leaf_Cells(leaf, 2, 4096, 1000).sound.isEmpty());
}
