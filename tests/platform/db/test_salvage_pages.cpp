// The cells of a damaged table leaf as the salvage reads them: a pointer that
// leads nowhere, into a deleted row or into another cell is no row; a count
// raised past the real pointers adds none; cells out of order are rows all
// the same; a row that cannot be read is counted only where the page's bytes
// leave room for it, and pointers into a sector of zeros are rows lost.

#include "platform/db/pages/LeafCells.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>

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
