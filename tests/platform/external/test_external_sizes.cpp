// Values longer than any source has (a text line of many megabytes, a
// dBASE memo without its end mark) are refused as soon as they pass the
// bound, saying which file, which line or row, what size and what bound;
// long values below it are read whole.

#include "platform/external/ExternalSource.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <functional>

using namespace jh;

namespace {

constexpr qint64 kMiB = qint64(1) << 20;

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Expects `read` to be refused with `number` and every one of `words`.
void expectRefused(const std::function<void()>& read, int number, const QStringList& words) {
    try {
        read();
        ADD_FAILURE() << "read without complaint";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), number) << e.description().toStdString();
        for (const QString& w : words)
            EXPECT_TRUE(e.description().contains(w))
                << w.toStdString() << " in " << e.description().toStdString();
    }
}

// A dBASE table "t" of one row (NO, and the memo NOTE in block 1), in the
// version given (0x83 dBASE III, 0x8B dBASE IV, 0xF5 FoxPro), and its memo
// file (.dbt, or .fpt of 512-byte blocks) holding `memo` from block 1 on.
void writeMemoTable(const QString& folder, quint8 version, const QByteArray& memo) {
    QByteArray dbf(32, '\0');
    dbf[0] = char(version);
    dbf[1] = 124;
    dbf[2] = 1;
    dbf[3] = 1;
    qToLittleEndian<quint32>(1, dbf.data() + 4);
    qToLittleEndian<quint16>(32 + 2 * 32 + 1, dbf.data() + 8);
    qToLittleEndian<quint16>(1 + 6 + 10, dbf.data() + 10);
    const auto field = [&](const char* name, char type, int width) {
        QByteArray d(32, '\0');
        std::memcpy(d.data(), name, std::strlen(name));
        d[11] = type;
        d[16] = char(width);
        dbf += d;
    };
    field("NO", 'C', 6);
    field("NOTE", 'M', 10);
    dbf += '\x0D';
    dbf += " A1             1";
    dbf += '\x1A';
    writeFile(QDir(folder).filePath(QStringLiteral("t.dbf")), dbf);
    QByteArray head(512, '\0');
    if (version == 0xF5) {
        qToBigEndian<quint32>(quint32(1 + (memo.size() + 511) / 512), head.data());
        qToBigEndian<quint16>(512, head.data() + 6);
        writeFile(QDir(folder).filePath(QStringLiteral("t.fpt")), head + memo);
        return;
    }
    qToLittleEndian<quint32>(quint32(1 + (memo.size() + 511) / 512), head.data());
    if (version == 0x8B) qToLittleEndian<quint16>(512, head.data() + 20);
    writeFile(QDir(folder).filePath(QStringLiteral("t.dbt")), head + memo);
}

} // namespace

TEST(ExternalSizes, ATextLineLongerThanAnyTableHasIsRefusedAtOnceNamingItsLineAndTheBound) {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("long.txt")), "a\tb\n1\t2\n" + QByteArray(17 * kMiB, 'x'));
    writeFile(dir.filePath(QStringLiteral("quote.csv")),
              "a,b\n1,2\n3,\"" + QByteArray(17 * kMiB, 'x') + "\n4,5\n");
    // Long, but within the bound: read whole.
    writeFile(dir.filePath(QStringLiteral("wide.txt")), "a\tb\n1\t" + QByteArray(15 * kMiB, 'y') + "\n");
    auto src = Open_External_Source(false, QStringLiteral("Text;"), dir.path());
    expectRefused([&] { src->readTable(QStringLiteral("long.txt")); }, 3183,
                  {QStringLiteral("表太大"), QStringLiteral("“long.txt”"), QStringLiteral("第 3 行"),
                   QStringLiteral("16 MB")});
    expectRefused([&] { src->readTable(QStringLiteral("quote.csv")); }, 3049,
                  {QStringLiteral("“quote.csv”"), QStringLiteral("第 3 行起引号"), QStringLiteral("16 MB")});
    const ExternalTable wide = src->readTable(QStringLiteral("wide.txt"));
    ASSERT_EQ(wide.rows.size(), 1);
    EXPECT_EQ(wide.at(0, 1).toText().size(), 15 * kMiB);
}

TEST(ExternalSizes, ADbaseMemoLongerThanAnyTableHasIsRefusedWithItsSizeAndOneWithoutItsEndAsDamaged) {
    const QByteArray end("\x1A\x1A", 2);
    {
        // A megabyte is read whole.
        QTemporaryDir dir;
        writeMemoTable(dir.path(), 0x83, QByteArray(kMiB, 'm') + end);
        auto src = Open_External_Source(false, QStringLiteral("dBASE III;"), dir.path());
        const ExternalTable t = src->readTable(QStringLiteral("t"));
        ASSERT_EQ(t.rows.size(), 1);
        EXPECT_EQ(t.value(0, QStringLiteral("NOTE")).toText(), QString(kMiB, u'm'));
    }
    {
        // dBASE III: the memo runs to its end mark, found past the bound.
        QTemporaryDir dir;
        writeMemoTable(dir.path(), 0x83, QByteArray(17 * kMiB, 'm') + end);
        auto src = Open_External_Source(false, QStringLiteral("dBASE III;"), dir.path());
        expectRefused([&] { src->readTable(QStringLiteral("t")); }, 3183,
                      {QStringLiteral("表太大"), QStringLiteral("第 1 行"), QStringLiteral("16 MB"),
                       QStringLiteral("“NOTE”"), QString::number(17 * kMiB), QStringLiteral("“t.dbt”")});
    }
    {
        // dBASE III without the end mark: damaged, said so.
        QTemporaryDir dir;
        writeMemoTable(dir.path(), 0x83, QByteArray(17 * kMiB, 'm'));
        auto src = Open_External_Source(false, QStringLiteral("dBASE III;"), dir.path());
        expectRefused([&] { src->readTable(QStringLiteral("t")); }, 3049,
                      {QStringLiteral("“t.dbt”"), QStringLiteral("第 1 块"), QStringLiteral("16 MB"),
                       QStringLiteral("没有结束标记")});
    }
    {
        // dBASE IV: the block says its length, refused before it is read.
        QTemporaryDir dir;
        QByteArray block("\xFF\xFF\x08\x00", 4);
        block.resize(8);
        qToLittleEndian<quint32>(quint32(17 * kMiB + 8), block.data() + 4);
        writeMemoTable(dir.path(), 0x8B, block + QByteArray(17 * kMiB, 'm'));
        auto src = Open_External_Source(false, QStringLiteral("dBASE IV;"), dir.path());
        expectRefused([&] { src->readTable(QStringLiteral("t")); }, 3183,
                      {QStringLiteral("表太大"), QStringLiteral("16 MB"), QString::number(17 * kMiB)});
    }
    {
        // FoxPro: a text block says its length too; a picture block of the
        // same size is no text and not refused.
        for (const quint32 type : {1u, 0u}) {
            QTemporaryDir dir;
            QByteArray block(8, '\0');
            qToBigEndian<quint32>(type, block.data());
            qToBigEndian<quint32>(quint32(17 * kMiB), block.data() + 4);
            writeMemoTable(dir.path(), 0xF5, block + QByteArray(17 * kMiB, 'm'));
            auto src = Open_External_Source(false, QStringLiteral("FoxPro 2.6;"), dir.path());
            if (type == 1) {
                expectRefused(
                    [&] { src->readTable(QStringLiteral("t")); }, 3183,
                    {QStringLiteral("表太大"), QStringLiteral("“t.fpt”"), QString::number(17 * kMiB)});
            } else {
                const ExternalTable t = src->readTable(QStringLiteral("t"));
                ASSERT_EQ(t.rows.size(), 1);
                EXPECT_TRUE(t.value(0, QStringLiteral("NOTE")).isNull());
            }
        }
    }
}
