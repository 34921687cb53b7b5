// The layout of a Jet row read from its bytes, against where libmdb's own
// cracking of the row finds its columns: in Jet 3 (the old templates'
// format, of which no file can be written here) offsets are one byte each,
// with a table of where they pass another 256 bytes, which is easy to read
// wrong, and a sound row read wrong would be refused.

#include "platform/jet/JetRows.h"

#include "support/JetSample.h"

#include <QFile>
#include <QScopeGuard>

#include <mdbtools.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

using namespace jh;

namespace {

// A table of two fixed columns (a long, a double) and four variable ones,
// as libmdb describes it, to pack and crack rows with.
class LibmdbRows {
public:
    LibmdbRows(MdbHandle* mdb, bool jet3) : mdb_(mdb), saved_(mdb->f->jet_version) {
        mdb->f->jet_version = jet3 ? MDB_VER_JET3 : MDB_VER_JET4;
        entry_.mdb = mdb;
        table_.entry = &entry_;
        table_.columns = g_ptr_array_new();
        const int sizes[] = {4, 8};
        for (int i = 0; i < kColumns; ++i) {
            MdbColumn& c = columns_[size_t(i)];
            c.col_num = i;
            c.is_fixed = i < 2;
            c.col_type = i == 0 ? MDB_LONGINT : i == 1 ? MDB_DOUBLE : MDB_TEXT;
            c.col_size = i < 2 ? sizes[i] : 255;
            c.fixed_offset = i == 1 ? 4 : 0;
            c.var_col_num = i < 2 ? 0 : unsigned(i - 2);
            c.table = &table_;
            g_ptr_array_add(table_.columns, &c);
        }
        table_.num_cols = kColumns;
        table_.num_var_cols = kColumns - 2;
    }
    ~LibmdbRows() {
        g_ptr_array_free(table_.columns, TRUE);
        mdb_->f->jet_version = saved_;
    }

    // A row whose variable columns hold so many bytes (Null for a negative
    // count): packed by libmdb in Jet 4; in Jet 3 as the format keeps it
    // (libmdb's own packing writes one entry of the table of jumps where
    // the offsets pass two or more 256s at once, which no reader reads).
    QByteArray pack(const std::vector<int>& lengths) {
        if (mdb_->f->jet_version == MDB_VER_JET3) return packJet3(lengths);
        std::vector<MdbField> fields(kColumns);
        std::vector<QByteArray> values(kColumns);
        for (int i = 0; i < kColumns; ++i) {
            const int size = i < 2 ? columns_[size_t(i)].col_size : lengths[size_t(i - 2)];
            values[size_t(i)] = QByteArray(std::max(size, 0), char('a' + i));
            fields[size_t(i)] = {};
            fields[size_t(i)].value = values[size_t(i)].data();
            fields[size_t(i)].siz = std::max(size, 0);
            fields[size_t(i)].is_fixed = columns_[size_t(i)].is_fixed;
            fields[size_t(i)].is_null = size < 0;
            fields[size_t(i)].colnum = i;
        }
        std::vector<unsigned char> buffer(4096);
        const int n = mdb_pack_row(&table_, buffer.data(), kColumns, fields.data());
        return QByteArray(reinterpret_cast<const char*>(buffer.data()), n);
    }

    // A Jet 3 row: the count of columns, the fixed columns, the variable
    // ones; where the last ends and where each begins (a byte each, the
    // last column's first); for each 256 the data passes, the first of those
    // offsets past it, and one more (0xFF) where the whole row passes
    // another; the count of variable columns; the null mask. A row of fewer
    // variable columns than the table's is one written before the table
    // gained the others.
    static QByteArray packJet3(const std::vector<int>& lengths) {
        const int held = int(lengths.size());
        QByteArray row(1, char(2 + held));
        row += QByteArray(12, 'f');
        std::vector<int> offsets;
        QByteArray mask(1, '\x03');
        for (int k = 0; k < held; ++k) {
            offsets.push_back(int(row.size()));
            row += QByteArray(std::max(lengths[size_t(k)], 0), char('a' + k));
            if (lengths[size_t(k)] >= 0) mask[0] = char(mask[0] | (1 << (k + 2)));
        }
        const int data = int(row.size());
        offsets.push_back(data);
        row += char(data & 0xFF);
        for (int k = held - 1; k >= 0; --k)
            row += char(offsets[size_t(k)] & 0xFF);
        QByteArray jumps;
        for (int b = 1; b <= data / 256; ++b)
            for (int i = 0; i <= held; ++i)
                if (offsets[size_t(i)] >= b * 256) {
                    jumps += char(i);
                    break;
                }
        // The row is as long as the reader takes it to be: (length - 1) / 256
        // jumps.
        while ((int(row.size() + jumps.size()) + int(mask.size())) / 256 > int(jumps.size()))
            jumps += '\xFF';
        // The first jump lies nearest the count.
        std::reverse(jumps.begin(), jumps.end());
        return row + jumps + char(held) + mask;
    }

    // Where libmdb finds each variable column of the row, put on the page at
    // `start`: its start (from the row's) and its length; empty when libmdb
    // finds no row there.
    std::vector<std::pair<int, int>> crack(const QByteArray& row, int start) {
        std::memcpy(mdb_->pg_buf + start, row.constData(), size_t(row.size()));
        std::vector<MdbField> fields(kColumns);
        if (mdb_crack_row(&table_, start, size_t(row.size()), fields.data()) < 0) return {};
        std::vector<std::pair<int, int>> out;
        for (int i = 2; i < kColumns; ++i)
            out.emplace_back(fields[size_t(i)].start - start, fields[size_t(i)].siz);
        return out;
    }

    // Gives a column (by its place) another type.
    void retype(int column, int type) { columns_[size_t(column)].col_type = type; }

    const MdbTableDef* table() const { return &table_; }

    static constexpr int kColumns = 6;

private:
    MdbHandle* mdb_;
    guint32 saved_;
    MdbCatalogEntry entry_{};
    MdbTableDef table_{};
    std::array<MdbColumn, kColumns> columns_{};
};

} // namespace

TEST(JetRowLayouts, EveryWellFormedRowIsReadWhereLibmdbFindsItsColumns) {
    const QString sample = test::Jet_Sample_File();
    if (sample.isEmpty()) GTEST_SKIP() << "the shared test data is not beside the source tree";
    MdbHandle* mdb = mdb_open(QFile::encodeName(sample).constData(), MDB_NOFLAGS);
    ASSERT_NE(mdb, nullptr);
    const auto closing = qScopeGuard([&] { mdb_close(mdb); });
    for (const bool jet3 : {true, false}) {
        LibmdbRows rows(mdb, jet3);
        // Rows of every length from a few bytes to over 1,500, their offsets
        // passing 256, 512 and 768 at every place, some columns Null or
        // empty.
        for (int total = 0; total <= 1500; ++total) {
            for (const std::vector<int>& lengths :
                 {std::vector<int>{total, 0, 0, 0},
                  {total / 4, total / 4, total / 4, total - 3 * (total / 4)},
                  {-1, total, -1, 3},
                  {1, 1, total / 2, total - total / 2}}) {
                SCOPED_TRACE(testing::Message()
                             << (jet3 ? "Jet 3" : "Jet 4") << ", lengths " << lengths[0] << " " << lengths[1]
                             << " " << lengths[2] << " " << lengths[3]);
                const QByteArray row = rows.pack(lengths);
                ASSERT_GT(row.size(), 0);
                const std::vector<std::pair<int, int>> found = rows.crack(row, 100);
                ASSERT_EQ(found.size(), 4u);
                JetRowLayout layout;
                QString why;
                ASSERT_TRUE(Jet_Row_Layout(row, jet3, true, LibmdbRows::kColumns, 4, &layout, &why))
                    << why.toStdString();
                EXPECT_EQ(layout.columns, LibmdbRows::kColumns);
                EXPECT_EQ(layout.variable, 4);
                EXPECT_EQ(layout.fixedEnd, (jet3 ? 1 : 2) + 12);
                ASSERT_EQ(layout.offsets.size(), 5u);
                for (int k = 0; k < 4; ++k) {
                    EXPECT_EQ(layout.offsets[size_t(k)], found[size_t(k)].first) << "column " << k;
                    EXPECT_EQ(layout.offsets[size_t(k + 1)] - layout.offsets[size_t(k)],
                              found[size_t(k)].second)
                        << "column " << k;
                }
            }
        }
    }
}

TEST(JetRowLayouts, CountsAndOffsetsThatDoNotFitTheTableAreRefused) {
    const QString sample = test::Jet_Sample_File();
    if (sample.isEmpty()) GTEST_SKIP() << "the shared test data is not beside the source tree";
    MdbHandle* mdb = mdb_open(QFile::encodeName(sample).constData(), MDB_NOFLAGS);
    ASSERT_NE(mdb, nullptr);
    const auto closing = qScopeGuard([&] { mdb_close(mdb); });
    for (const bool jet3 : {true, false}) {
        LibmdbRows rows(mdb, jet3);
        // Offsets past 256, so that Jet 3 keeps a table of where they do.
        const QByteArray good = rows.pack({200, 100, 50, 10});
        const int n = int(good.size());
        const int count = jet3 ? 1 : 2;
        // From the end: the null mask (1 byte), the count of variable
        // columns, then (Jet 4) the offsets, the first at n - 5.
        const int variableAt = n - 1 - count;
        const struct {
            const char* why;
            int at;
            int value;
            int wrongVariable;
            const char* said;
        } cases[] = {
            {"more columns than the table's", 0, 7, -1, "7 个字段"},
            {"more variable columns than the table's", variableAt, 5, -1, "5 个变长字段"},
            // Jet 4 only: the second column's offset before the first's.
            {"offsets running backwards", jet3 ? -1 : n - 7, 10, 0, "位置不符"},
            {"the first offset inside the count", jet3 ? -1 : n - 5, 1, 0, "位置不符"},
            {"the end of the last column past the offsets", jet3 ? -1 : n - 13, n, 3, "位置不符"},
        };
        for (const auto& c : cases) {
            if (c.at < 0) continue;
            SCOPED_TRACE(testing::Message() << (jet3 ? "Jet 3: " : "Jet 4: ") << c.why);
            QByteArray row = good;
            row[c.at] = char(c.value);
            if (!jet3 && c.at > 0) row[c.at + 1] = char(c.value >> 8);
            JetRowLayout layout;
            QString why;
            EXPECT_FALSE(Jet_Row_Layout(row, jet3, true, LibmdbRows::kColumns, 4, &layout, &why));
            EXPECT_TRUE(why.contains(QString::fromUtf8(c.said))) << why.toStdString();
            EXPECT_EQ(layout.wrongVariable, c.wrongVariable);
        }
        // The same row is sound.
        JetRowLayout layout;
        QString why;
        EXPECT_TRUE(Jet_Row_Layout(good, jet3, true, LibmdbRows::kColumns, 4, &layout, &why))
            << why.toStdString();
    }
}

// libmdb reads a column a row does not count, and a value of no bytes, as
// Null whatever the row's null mask says. A row whose count was lowered, or
// whose memo an offset left with no bytes, is refused; a row written before
// its table gained columns, a Null memo and an empty text are not.
TEST(JetRowLayouts, RowsWhoseNullMaskOrOffsetsContradictTheirCountOrTheirTypesAreRefused) {
    const QString sample = test::Jet_Sample_File();
    if (sample.isEmpty()) GTEST_SKIP() << "the shared test data is not beside the source tree";
    MdbHandle* mdb = mdb_open(QFile::encodeName(sample).constData(), MDB_NOFLAGS);
    ASSERT_NE(mdb, nullptr);
    const auto closing = qScopeGuard([&] { mdb_close(mdb); });
    for (const bool jet3 : {true, false}) {
        LibmdbRows rows(mdb, jet3);
        const struct {
            const char* why;
            std::vector<int> lengths; // of the variable columns; -1 for Null
            bool memo;                // the first variable column a memo
            int counted;              // the row's count of columns made this; 0: as packed
            const char* said;         // nullptr: sound
        } cases[] = {
            {"every column, an empty text among them", {3, 0, 5, 7}, false, 0, nullptr},
            {"a Null memo", {-1, 4, 5, 6}, true, 0, nullptr},
            {"a memo of its header", {12, 4, 5, 6}, true, 0, nullptr},
            {"the count lowered under a value", {3, 4, 5, 6}, false, 5, "空值表却记有第 6 个字段"},
            {"the count lowered under a Null", {3, 4, 5, -1}, false, 5, "变长字段表却有第 6 个字段"},
            {"the count lowered under two", {3, 4, 5, 6}, false, 4, "空值表却记有第 5 个字段"},
            {"a memo the null mask holds, of no bytes", {0, 4, 5, 6}, true, 0, "没有字节"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (jet3 ? "Jet 3: " : "Jet 4: ") << c.why);
            rows.retype(2, MDB_TEXT);
            QByteArray row = rows.pack(c.lengths);
            if (c.memo) rows.retype(2, MDB_MEMO);
            if (c.counted > 0) {
                row[0] = char(c.counted);
                if (!jet3) row[1] = 0;
            }
            JetRowLayout layout;
            QString why;
            ASSERT_TRUE(Jet_Row_Layout(row, jet3, true, LibmdbRows::kColumns, 4, &layout, &why))
                << why.toStdString();
            EXPECT_EQ(Jet_Row_Fits_Columns(rows.table(), row, layout, &why), c.said == nullptr);
            if (c.said) EXPECT_TRUE(why.contains(QString::fromUtf8(c.said))) << why.toStdString();
        }
        rows.retype(2, MDB_TEXT);
        if (!jet3) continue;
        // Rows written before the table gained its last one or two
        // columns: their count, null mask and offsets agree, and the
        // columns they lack read as Null.
        for (const std::vector<int>& lengths : {std::vector<int>{3, 4, 5}, {3, 4}, {-1, 300}}) {
            SCOPED_TRACE(testing::Message() << "Jet 3: a row of " << lengths.size() << " variable columns");
            const QByteArray row = rows.pack(lengths);
            JetRowLayout layout;
            QString why;
            ASSERT_TRUE(Jet_Row_Layout(row, jet3, true, LibmdbRows::kColumns, 4, &layout, &why))
                << why.toStdString();
            EXPECT_EQ(layout.columns, 2 + int(lengths.size()));
            EXPECT_TRUE(Jet_Row_Fits_Columns(rows.table(), row, layout, &why)) << why.toStdString();
        }
    }
}
