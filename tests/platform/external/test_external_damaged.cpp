// Outside files whose headers have been damaged: each is refused with the
// message for a damaged file before the reading library sees it. Every file
// is a valid one made by the test with some header bytes changed.

#include "platform/external/ExternalSource.h"

#include "support/JetSample.h"
#include "support/ParadoxSample.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstring>
#include <functional>

extern "C" {
// pxlib's scrambling of the blocks of a table with a password (exported,
// though its header does not declare it).
void px_encrypt_db_block(unsigned char* src, unsigned char* dest, unsigned long encryption,
                         unsigned long blocksize, unsigned long blockno);
void px_decrypt_db_block(unsigned char* src, unsigned char* dest, unsigned long encryption,
                         unsigned long blocksize, unsigned long blockno);
}
#include <shapefil.h>

using namespace jh;

namespace {

QByteArray le16(int v) {
    QByteArray b(2, '\0');
    b[0] = char(v & 0xFF);
    b[1] = char((v >> 8) & 0xFF);
    return b;
}

QByteArray le32(quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

quint32 at32(const QByteArray& b, qint64 at) {
    quint32 v = 0;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

// One damage: bytes written at an offset, or the file cut to a length.
struct Damage {
    const char* why;
    std::function<void(QByteArray&)> apply;
};

Damage put(const char* why, qint64 at, QByteArray bytes) {
    return {why, [at, bytes](QByteArray& b) { b.replace(at, bytes.size(), bytes); }};
}

// Several pieces written at once.
Damage puts(const char* why, const QList<std::pair<qint64, QByteArray>>& pieces) {
    return {why, [pieces](QByteArray& b) {
                for (const auto& [at, bytes] : pieces)
                    b.replace(at, bytes.size(), bytes);
            }};
}

Damage cut(const char* why, qint64 length) {
    return {why, [length](QByteArray& b) { b.truncate(length); }};
}

// Applies each damage to a fresh copy of the valid file and expects the
// reading (open, then every table) to fail with the damaged-file message that
// names the file.
void expectRefused(const QString& valid, const QList<Damage>& damages,
                   const std::function<void(const QString&)>& read) {
    const QByteArray good = readAll(valid);
    ASSERT_FALSE(good.isEmpty());
    for (const Damage& d : damages) {
        QByteArray bad = good;
        d.apply(bad);
        writeAll(valid, bad);
        try {
            read(valid);
            ADD_FAILURE() << d.why << ": read without complaint";
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), 3049) << d.why << ": " << e.description().toStdString();
            EXPECT_TRUE(e.description().contains(QStringLiteral("文件已损坏或格式错误")) &&
                        e.description().contains(QFileInfo(valid).fileName()))
                << d.why << ": " << e.description().toStdString();
        }
    }
    writeAll(valid, good);
    EXPECT_NO_THROW(read(valid)) << "the undamaged file";
}

void readEveryTable(const char* connect, const QString& path) {
    auto src = Open_External_Source(false, QString::fromLatin1(connect), path);
    for (const QString& t : src->tableNames())
        src->readTable(t);
}

} // namespace

TEST(ExternalDamaged, DbaseHeadersThatDoNotFitTheFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("orders.dbf"));
    {
        DBFHandle h = DBFCreateEx(QFile::encodeName(file).constData(), "LDID/77");
        ASSERT_NE(h, nullptr);
        DBFAddField(h, "ORDERNO", FTString, 10, 0);
        DBFAddField(h, "CUSTOMER", FTString, 30, 0);
        DBFAddField(h, "ODATE", FTDate, 8, 0);
        DBFAddField(h, "AMOUNT", FTDouble, 12, 2);
        for (int r = 0; r < 3; ++r) {
            DBFWriteStringAttribute(h, r, 0, "N1");
            DBFWriteStringAttribute(h, r, 1, "C");
            DBFWriteAttributeDirectly(h, r, 2, (void*)"20240301");
            DBFWriteDoubleAttribute(h, r, 3, 1.5);
        }
        DBFClose(h);
    }
    // Header: 32 bytes, four field descriptors of 32 (width at 16), the 0x0D
    // mark at 160; records of 1 + 10 + 30 + 8 + 12 = 61 bytes.
    expectRefused(file,
                  {
                      put("2^31 records", 4, le32(0x80000000u)),
                      put("one record more than the file holds", 4, le32(4)),
                      put("header longer than the file", 8, le16(0xFFFF)),
                      put("header shorter than one field", 8, le16(20)),
                      put("record length 0", 10, le16(0)),
                      put("record shorter than its fields", 10, le16(30)),
                      put("date field 200 wide", 96 + 16, QByteArray(1, char(200))),
                      put("character field beyond the record", 64 + 16, QByteArray("\xFA\x00", 2)),
                      put("field of width 0", 32 + 16, QByteArray(1, '\0')),
                      put("no end mark of the fields", 160, QByteArray("Z")),
                      cut("cut inside the header", 20),
                  },
                  [&](const QString&) { readEveryTable("dBASE IV;", dir.path()); });
}

namespace {

// The message of a refused read of every table of a folder; empty when all
// of them read, with the rows of the table named.
QString refusal(const char* connect, const QString& folder, const QString& table, qsizetype* rows) {
    try {
        auto src = Open_External_Source(false, QString::fromLatin1(connect), folder);
        *rows = src->readTable(table).rows.size();
        return {};
    } catch (const DbError& e) {
        return e.description();
    }
}

} // namespace

// A dBASE or FoxPro table whose header counts other than the records its
// file holds is refused naming both numbers: fewer, and shapelib would stop
// short of the rest. The end mark 0x1A after the records, or none, or a
// padding of end marks and zeros are how sound files end. A field whose
// type byte is no dBASE or FoxPro type is refused naming it.
TEST(ExternalDamaged, DbaseAndFoxProCountsAndTypesOtherThanTheFileHoldsAreRefusedNamingThem) {
    QTemporaryDir dir;
    QProcess py;
    py.setWorkingDirectory(dir.path());
    py.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                               : QStringLiteral("python3"),
             {QStringLiteral("-W"), QStringLiteral("ignore"), QStringLiteral("-c"),
              QStringLiteral("import os, dbf\n"
                             "for kind in ('db3', 'fp', 'vfp'):\n"
                             "    os.mkdir(kind)\n"
                             "    t = dbf.Table(os.path.join(kind, 'orders'), 'NO C(6); PAID L; DAY D; NOTE M',\n"
                             "                  dbf_type=kind, codepage='cp936')\n"
                             "    t.open(dbf.READ_WRITE)\n"
                             "    for i in range(40):\n"
                             "        t.append(('A%d' % i, i % 2 == 0, dbf.Date(2024, 1, 1 + i % 28), 'n%d' % i))\n"
                             "    t.close()\n")});
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString() << " (python3-dbf writes the tables)";
    const struct {
        const char* kind;
        const char* connect;
    } kinds[] = {{"db3", "dBASE III;"}, {"fp", "FoxPro 2.6;"}, {"vfp", "FoxPro 3.0;"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        const QString folder = dir.filePath(QString::fromLatin1(k.kind));
        const QString file = QDir(folder).filePath(QStringLiteral("orders.dbf"));
        const QByteArray good = readAll(file);
        const int header = qFromLittleEndian<quint16>(good.constData() + 8);
        const int record = qFromLittleEndian<quint16>(good.constData() + 10);
        const qint64 end = header + 40 * qint64(record);
        ASSERT_GE(good.size(), end);
        // The field descriptors: PAID's type byte at 32 + 32 + 11.
        ASSERT_EQ(good.at(75), 'L');
        const struct {
            const char* what;
            std::function<void(QByteArray&)> change;
            const char* says;
        } cases[] = {
            {"as written", [](QByteArray&) {}, nullptr},
            {"no end mark", [&](QByteArray& b) { b.truncate(end); }, nullptr},
            {"an end mark", [&](QByteArray& b) { b = b.left(end) + "\x1A"; }, nullptr},
            {"padded to a block of 512",
             [&](QByteArray& b) { b = b.left(end) + "\x1A" + QByteArray(511 - end % 512, '\0'); }, nullptr},
            {"39 counted", [](QByteArray& b) { b.replace(4, 4, le32(39)); }, "文件头记有 39 条记录，文件中却有 40 条"},
            {"0 counted", [](QByteArray& b) { b.replace(4, 4, le32(0)); }, "文件头记有 0 条记录，文件中却有 40 条"},
            {"41 counted", [](QByteArray& b) { b.replace(4, 4, le32(41)); }, "文件头记有 41 条记录，文件中却有 40 条"},
            {"a type byte X", [](QByteArray& b) { b[75] = 'X'; }, "第 2 个字段“PAID”的类型字节 0x58（“X”）"},
            {"a type byte 0", [](QByteArray& b) { b[75] = '\0'; }, "第 2 个字段“PAID”的类型字节 0x00 不是"},
            {"a type byte l", [](QByteArray& b) { b[75] = 'l'; }, "第 2 个字段“PAID”的类型字节 0x6c（“l”）"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            QByteArray bytes = good;
            c.change(bytes);
            writeAll(file, bytes);
            qsizetype rows = -1;
            const QString said = refusal(k.connect, folder, QStringLiteral("orders"), &rows);
            if (!c.says) {
                EXPECT_TRUE(said.isEmpty()) << said.toStdString();
                EXPECT_EQ(rows, 40);
            } else {
                EXPECT_TRUE(said.contains(QStringLiteral("文件已损坏或格式错误")) &&
                            said.contains(QString::fromUtf8(c.says)))
                    << said.toStdString();
            }
        }
        writeAll(file, good);
    }
}

TEST(ExternalDamaged, ParadoxHeadersThatDoNotFitTheFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ORDERS.DB"));
    test::Make_Paradox_Orders(file, 200); // two blocks of 2 KB
    // Header: record size at 0, header size at 2 (2048), file type at 4,
    // block size in KB at 5 (2), records at 6, blocks at 12, first block at
    // 14, field count at 0x21, then (type, length) pairs from 0x78. Each data
    // block begins with the next block, the previous one and the offset of
    // its last record.
    const qint64 block1 = 2048;
    expectRefused(file,
                  {
                      put("alpha field longer than the record", 0x79, QByteArray(1, char(200))),
                      put("long field of 40 bytes", 0x7B, QByteArray(1, char(40))),
                      put("unknown field type", 0x78, QByteArray(1, char(0x30))),
                      put("record size 0", 0, le16(0)),
                      put("record size beyond the block", 0, le16(4000)),
                      put("header size beyond the file", 2, le16(0xFFFF)),
                      put("an index file, not a table", 4, QByteArray(1, char(1))),
                      put("block size of 5 KB", 5, QByteArray(1, char(5))),
                      put("2^31 records", 6, le32(0x7FFFFFFF)),
                      put("more blocks than the file holds", 12, le16(50)),
                      put("no fields", 0x21, le16(0)),
                      put("300 fields", 0x21, le16(300)),
                      put("first block beyond the file", 14, le16(9)),
                      put("block chain looping back", block1, le16(1)),
                      puts("chain looping back, no records", {{6, le32(0)}, {block1, le16(1)}}),
                      // pxlib unscrambles the blocks of a table that has a
                      // key, and follows the chain it makes of them.
                      put("a key (first place) on a plain table", 0x25, le32(0x12345678)),
                      put("a key (second place) on a plain table", 0x5C, le32(0x6E25449A)),
                      put("version 13", 0x39, QByteArray(1, char(13))),
                      put("last record beyond the block", block1 + 4, le16(0x7FFF)),
                      cut("cut inside the header", 0x40),
                      cut("cut after the header, an 820-byte file", 820),
                  },
                  [&](const QString&) { readEveryTable("Paradox 5.x;", dir.path()); });
}

// A Paradox header that counts other records than its blocks hold is
// refused naming both: pxlib would read as many as the header says.
TEST(ExternalDamaged, ParadoxCountsOtherThanItsBlocksHoldAreRefusedNamingBoth) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ORDERS.DB"));
    test::Make_Paradox_Orders(file, 60);
    const QByteArray good = readAll(file);
    const struct {
        quint32 count;
        const char* says;
    } cases[] = {{60, nullptr},
                 {50, "文件头记有 50 条记录，数据块中却有 60 条"},
                 {0, "文件头记有 0 条记录，数据块中却有 60 条"},
                 {61, "文件头记有 61 条记录，数据块中却有 60 条"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        QByteArray bytes = good;
        bytes.replace(6, 4, le32(c.count));
        writeAll(file, bytes);
        qsizetype rows = -1;
        const QString said = refusal("Paradox 5.x;", dir.path(), QStringLiteral("ORDERS"), &rows);
        if (!c.says) {
            EXPECT_TRUE(said.isEmpty()) << said.toStdString();
            EXPECT_EQ(rows, 60);
        } else {
            EXPECT_TRUE(said.contains(QString::fromUtf8(c.says))) << said.toStdString();
        }
    }
}

TEST(ExternalDamaged, ParadoxTableWithAPasswordIsReadAndItsChainCheckedAsThePasswordUnscramblesIt) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("SECRET.DB"));
    test::Make_Paradox_Orders(file, 300, "secret"); // three blocks of 2 KB
    const QByteArray good = readAll(file);
    // The key in the second place (the first says so), blocks of 2 KB after
    // the 2 KB header.
    ASSERT_EQ(at32(good, 0x25), 0xFF00FF00u);
    const quint32 key = at32(good, 0x5C);
    ASSERT_NE(key, 0u);
    {
        auto src = Open_External_Source(false, QStringLiteral("Paradox 5.x;"), dir.path());
        const ExternalTable t = src->readTable(QStringLiteral("SECRET"));
        ASSERT_EQ(t.rows.size(), 300);
        EXPECT_EQ(t.value(299, QStringLiteral("Qty")).toLong(), 299);
    }

    // The first block's unscrambled head made to point back at itself.
    const qint64 block1 = 2048;
    QByteArray loop = good;
    auto* p = reinterpret_cast<unsigned char*>(loop.data()) + block1;
    px_decrypt_db_block(p, p, key, 2048, 1);
    ASSERT_EQ(p[0] | p[1] << 8, 2) << "the chain goes on to block 2";
    p[0] = 1;
    p[1] = 0;
    px_encrypt_db_block(p, p, key, 2048, 1);
    expectRefused(file, {{"scrambled chain looping back", [&](QByteArray& b) { b = loop; }}},
                  [&](const QString&) { readEveryTable("Paradox 5.x;", dir.path()); });
}

TEST(ExternalDamaged, ExcelContainersThatDoNotFitTheFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("book.xls"));
    QProcess py;
    py.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                               : QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys, xlwt\n"
                             "b = xlwt.Workbook(encoding='utf-8')\n"
                             "s = b.add_sheet('订单')\n"
                             "for r in range(300):\n"
                             "    s.write(r, 0, 'X%d' % r); s.write(r, 1, r * 1.5)\n"
                             "b.save(sys.argv[1])\n"),
              file});
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString()
                                << " (python3-xlwt writes the workbook)";

    // The compound-file header: byte order at 0x1C, sector shift at 0x1E,
    // allocation-table sectors at 0x2C, the directory's first sector at 0x30,
    // the first allocation-table sector at 0x4C; sector n at (n + 1) * 512.
    const QByteArray good = readAll(file);
    const quint32 fat = at32(good, 0x4C);
    const quint32 directory = at32(good, 0x30);
    const qint64 fatAt = (fat + 1) * 512;
    const qint64 dirAt = (directory + 1) * 512;
    // The directory entry of the workbook stream.
    qint64 workbook = -1;
    const QByteArray name = QByteArray("W\0o\0r\0k\0b\0o\0o\0k\0", 16);
    for (qint64 e = dirAt; e + 128 <= dirAt + 512; e += 128)
        if (good.mid(e, 16) == name) workbook = e;
    ASSERT_GE(workbook, 0);
    const quint32 bookStart = at32(good, workbook + 0x74);
    ASSERT_GE(at32(good, workbook + 0x78), 4096u) << "the workbook lives in ordinary sectors";
    expectRefused(file,
                  {
                      put("byte order mark", 0x1C, le16(0)),
                      put("sector shift 20", 0x1E, le16(20)),
                      put("1000 allocation sectors", 0x2C, le32(1000)),
                      put("allocation sector beyond the file", 0x4C, le32(0xFFFFFF)),
                      put("directory beyond the file", 0x30, le32(0xFFFFFF)),
                      put("directory chain looping", fatAt + 4 * directory, le32(directory)),
                      put("root name of 256 bytes", dirAt + 0x40, le16(256)),
                      put("workbook name of 0 bytes", workbook + 0x40, le16(0)),
                      put("workbook longer than the file", workbook + 0x78, le32(0x7FFFFFFF)),
                      put("workbook chain cut short", fatAt + 4 * bookStart, le32(0xFFFFFFFE)),
                      put("workbook chain leaving the file", fatAt + 4 * bookStart, le32(0xFFFFF)),
                      put("no workbook", workbook, QByteArray("X")),
                      cut("cut inside the header", 300),
                  },
                  [&](const QString& path) { readEveryTable("Excel 8.0;", path); });
}

TEST(ExternalDamaged, AccessCatalogsThatDoNotFitTheFile) {
    const QString sample = test::Jet_Sample_File();
    if (sample.isEmpty()) GTEST_SKIP() << "DateTestDatabase.mdb is absent";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("orders.mdb"));
    writeAll(file, readAll(sample));
    // Jet 4 pages of 4096 bytes; page 2 defines the catalog table: its
    // column count at 45, index counts at 47 and 51.
    const qint64 catalog = 2 * 4096;
    expectRefused(file,
                  {
                      cut("cut before the catalog", 2 * 4096),
                      put("catalog page of another type", catalog, QByteArray(1, char(1))),
                      put("catalog of no columns", catalog + 45, le16(0)),
                      put("catalog of 65535 columns", catalog + 45, le16(0xFFFF)),
                      put("catalog of 2^31 indexes", catalog + 47, le32(0x7FFFFFFF)),
                      put("more real indexes than indexes", catalog + 51, le32(200)),
                  },
                  [&](const QString& path) { readEveryTable("Access", path); });
}

TEST(ExternalDamaged, AccessTablesWhoseColumnsOrValuesCannotBeRead) {
    const QByteArray good = test::Jet_Sample_Bytes();
    const test::JetSampleTable table = test::Jet_Sample_Table(good);
    if (table.page < 0) GTEST_SKIP() << "DateTestDatabase.mdb is absent";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("orders.mdb"));
    writeAll(file, good);
    // DateTest's definition page: the next page of a definition that goes
    // on at 4, its column count at 45, index counts at 47 and 51; its first
    // column's type at firstColumn. Its first date of 1898-01-01 is stored
    // once in the file, as the double -728.
    const qint64 page = table.page;
    const qint64 date = good.indexOf(test::Jet_Stored_Date(-728));
    ASSERT_GT(date, 0);
    expectRefused(file,
                  {
                      put("a table of 20998 columns", page + 45, le16(0x5206)),
                      puts("a column list running on into a page beyond the file",
                           {{page + 45, le16(200)}, {page + 4, le32(0x7FFFFF)}}),
                      put("a column of a type no engine has", table.firstColumn, QByteArray(1, char(0x30))),
                      put("more real indexes than indexes", page + 51, le32(200)),
                      put("a date beyond the year 9999", date, test::Jet_Stored_Date(1e300)),
                      put("a date that is not a number", date, QByteArray(8, char(0xFF))),
                  },
                  [&](const QString& path) { readEveryTable("Access", path); });
}

TEST(ExternalDamaged, AccessTablesAreListedAndReadWithoutTheirPropertyBlocks) {
    const QByteArray good = test::Jet_Sample_Bytes();
    const QList<test::JetSampleDamage> damages = test::Jet_Sample_Property_Damages(good);
    if (damages.isEmpty()) GTEST_SKIP() << "DateTestDatabase.mdb is absent";
    // The properties of a table (captions, formats, defaults) are nothing
    // an external source needs: damaged ones are never read, so the table
    // is read whole. A reader caught in them instead would be stopped by
    // its limits and the file reported as damaged.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("orders.mdb"));
    for (const test::JetSampleDamage& d : damages) {
        SCOPED_TRACE(d.why);
        ASSERT_TRUE(test::Write_Jet_Sample_Damaged(file, good, d));
        try {
            auto source = Open_External_Source(false, QStringLiteral("Access"), file);
            EXPECT_TRUE(source->tableNames().contains(QStringLiteral("DateTest")));
            EXPECT_EQ(source->readTable(QStringLiteral("DateTest")).rows.size(), 6);
        } catch (const DbError& e) {
            ADD_FAILURE() << e.number() << " " << e.description().toStdString();
        }
    }
}
