// Values as the outside readers give them: Access singles, pictures and
// binary data, Excel date-times, and the rows of text tables.

#include "platform/external/ExternalSource.h"
#include "platform/jet/JetFile.h"

#include "support/JetSample.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <mdbtools.h>

using namespace jh;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A copy of the shared sample Access file whose first column (IDCol, a Long
// holding 1 to 6) is declared a Single: its rows then hold the floats whose
// bit patterns are 1 to 6, whose shortest digits (1e-45, 3e-45, ...) differ
// from their binary expansions (1.40129846432482e-45). Empty when the sample
// is not there.
QString singleSample(const QTemporaryDir& dir) {
    QString sample;
    for (const char* up : {"/../shared/data/", "/../../shared/data/"}) {
        const QString path = QDir::cleanPath(QStringLiteral(JH_SOURCE_DIR) + QLatin1String(up) +
                                             QStringLiteral("DateTestDatabase.mdb"));
        if (QFile::exists(path)) sample = path;
    }
    QFile in(sample);
    if (sample.isEmpty() || !in.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = in.readAll();
    // DateTest's definition: the Jet 4 page of type 2 naming IDCol; its
    // 25-byte column entries (type first, number at 5) follow the 63-byte
    // header, the table having no index.
    constexpr int Page = 4096;
    const QByteArray name = QByteArray("I\0D\0C\0o\0l\0", 10);
    for (qsizetype p = 0; p + Page <= bytes.size(); p += Page) {
        if (bytes[p] != 2 || bytes.mid(p, Page).indexOf(name) < 0) continue;
        if (bytes[p + 63] != char(MDB_LONGINT) || bytes[p + 63 + 5] != 0) return {};
        bytes[p + 63] = char(MDB_FLOAT);
        const QString out = dir.filePath(QStringLiteral("single.mdb"));
        writeFile(out, bytes);
        return out;
    }
    return {};
}

} // namespace

TEST(ExternalValues, AccessSinglesAreTheShortestDigitsOfTheFloat) {
    QTemporaryDir dir;
    const QString file = singleSample(dir);
    if (file.isEmpty()) GTEST_SKIP() << "DateTestDatabase.mdb is absent";
    auto src = Open_External_Source(false, QStringLiteral("Access"), file);
    const ExternalTable t = src->readTable(QStringLiteral("DateTest"));
    ASSERT_GE(t.rows.size(), 2);
    EXPECT_EQ(t.value(0, QStringLiteral("IDCol")).toDouble(), 1e-45);
    EXPECT_EQ(t.value(1, QStringLiteral("IDCol")).toDouble(), 3e-45);
    EXPECT_EQ(t.value(0, QStringLiteral("ShortTextCol")).toText(), QStringLiteral("Hello"));
}

TEST(ExternalValues, AccessPicturesAndBinaryDataAreTheBytesTheFileHolds) {
    // The bytes of an OLE object or of binary data come as a text of one
    // character a byte: the same bytes the conversion of old templates reads,
    // not the 12 bytes of the header that points at them.
    QTemporaryDir dir;
    const QString inRows = dir.filePath(QStringLiteral("pictures.mdb"));
    if (!test::Copy_Jet_Sample_With_Pictures(inRows)) GTEST_SKIP() << "DateTestDatabase.mdb is absent";
    // A picture of 300,000 bytes on a chain of pages of its own.
    QByteArray picture(300000, '\0');
    for (qsizetype i = 0; i < picture.size(); ++i)
        picture[i] = char(i * 7 % 251);
    const QString onPages = dir.filePath(QStringLiteral("large.mdb"));
    ASSERT_TRUE(test::Copy_Jet_Sample_With_Long_Memo(onPages, picture, {.picture = true}));
    for (const QString& file : {inRows, onPages}) {
        SCOPED_TRACE(file.toStdString());
        QList<JetRow> stored;
        JetDatabase::open(file)->readRowsWithBytes(QStringLiteral("DateTest"),
                                                   [&](const JetRow& r) { stored << r; });
        const ExternalTable t = Open_External_Source(false, QStringLiteral("Access"), file)
                                    ->readTable(QStringLiteral("DateTest"));
        ASSERT_EQ(t.rows.size(), 6);
        ASSERT_EQ(stored.size(), 6);
        for (int row = 0; row < 6; ++row) {
            SCOPED_TRACE(row);
            for (const int column : {4, 5}) {
                const Variant v = t.at(row, column);
                if (!stored[row].bytes.contains(column)) {
                    EXPECT_TRUE(v.isNull());
                    continue;
                }
                ASSERT_TRUE(v.isText());
                const QString text = v.toText();
                EXPECT_EQ(text.size(), stored[row].bytes[column].size());
                EXPECT_TRUE(text == QString::fromLatin1(stored[row].bytes[column]));
            }
        }
    }
    // The first row's values as stored: the texts "Hello" of the sample (FF
    // FE, then a byte a character), then the long picture.
    const ExternalTable small =
        Open_External_Source(false, QStringLiteral("Access"), inRows)->readTable(QStringLiteral("DateTest"));
    EXPECT_EQ(small.value(0, QStringLiteral("LongTextCol")).toText(), QStringLiteral("\u00FF\u00FEHello"));
    EXPECT_EQ(small.value(0, QStringLiteral("ShortTextCol")).toText(), QStringLiteral("\u00FF\u00FEHello"));
    const ExternalTable large =
        Open_External_Source(false, QStringLiteral("Access"), onPages)->readTable(QStringLiteral("DateTest"));
    EXPECT_TRUE(large.value(0, QStringLiteral("LongTextCol")).toText() == QString::fromLatin1(picture));
}

TEST(ExternalValues, AccessCharactersBeyondTheBasicPlaneAreReadAsStored) {
    // 𪚥𠮷龘 in a text and in a memo's runs of two-byte characters, 𠀀𠀁 on
    // a memo's pages, 𠮷 in a column's name: pairs of UTF-16 surrogates in
    // the file, not "?".
    const test::JetSampleRareCharacters rare = test::Jet_Sample_Rare_Characters();
    if (rare.bytes.isEmpty()) GTEST_SKIP() << "DateTestDatabase.mdb is absent";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rare.mdb"));
    writeFile(file, rare.bytes);
    const ExternalTable t =
        Open_External_Source(false, QStringLiteral("Access"), file)->readTable(QStringLiteral("DateTest"));
    ASSERT_EQ(t.rows.size(), 6);
    ASSERT_EQ(t.fields.size(), 6);
    EXPECT_EQ(t.fields[5].name, rare.column);
    EXPECT_EQ(t.value(4, rare.column).toText(), rare.text);
    EXPECT_EQ(t.value(4, QStringLiteral("LongTextCol")).toText(), rare.memo);
    EXPECT_TRUE(t.value(0, QStringLiteral("LongTextCol")).toText() == rare.longMemo);
    EXPECT_EQ(t.value(0, rare.column).toText(), QStringLiteral("Hello"));
    EXPECT_EQ(t.value(1, QStringLiteral("LongTextCol")).toText(), QStringLiteral("Year 9999"));
}

TEST(ExternalValues, ExcelCellsKeepTheTimeTheirFormatShows) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("times.xls"));
    QProcess py;
    py.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                               : QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral(
                  "import sys, xlwt, datetime as d\n"
                  "b = xlwt.Workbook(encoding='utf-8')\n"
                  "s = b.add_sheet('t')\n"
                  "cols = [('日期时间', 'yyyy-mm-dd hh:mm:ss', d.datetime(2024, 2, 29, 13, 45, 10)),\n"
                  "        ('中文格式', 'yyyy\"年\"m\"月\"d\"日\" h:mm', d.datetime(2024, 2, 29, 8, 5)),\n"
                  "        ('日期', 'yyyy-mm-dd', d.datetime(2024, 2, 29)),\n"
                  "        ('时间', 'hh:mm:ss', d.time(13, 45, 10)),\n"
                  "        ('近午夜', 'yyyy-mm-dd hh:mm:ss', 45351.999999999)]\n"
                  "for c, (name, fmt, value) in enumerate(cols):\n"
                  "    s.write(0, c, name)\n"
                  "    s.write(1, c, value, xlwt.easyxf(num_format_str=fmt))\n"
                  "b.save(sys.argv[1])\n"),
              file});
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString()
                                << " (python3-xlwt writes the workbook)";

    auto src = Open_External_Source(false, QStringLiteral("Excel 8.0;"), file);
    const ExternalTable t = src->readTable(QStringLiteral("t"));
    const struct {
        const char* field;
        QDateTime want;
    } cases[] = {
        {"日期时间", QDateTime(QDate(2024, 2, 29), QTime(13, 45, 10))},
        {"中文格式", QDateTime(QDate(2024, 2, 29), QTime(8, 5))},
        {"日期", QDateTime(QDate(2024, 2, 29), QTime(0, 0))},
        {"时间", QDateTime(QDate(1899, 12, 30), QTime(13, 45, 10))},
        {"近午夜", QDateTime(QDate(2024, 3, 1), QTime(0, 0))}, // rounds up to the next day
    };
    for (const auto& c : cases) {
        const QString field = QString::fromUtf8(c.field);
        ASSERT_GE(t.fieldIndex(field), 0) << c.field;
        EXPECT_EQ(t.fields[t.fieldIndex(field)].type, FieldType::Date) << c.field;
        EXPECT_EQ(t.value(0, field).toDateTime(), c.want) << c.field;
    }
}

TEST(ExternalValues, TextTablesAreReadInTheEncodingOfTheWholeFile) {
    // The encoding is decided on all of the file's bytes, not on a first
    // piece of it.
    const QByteArray ascii = QByteArray("NAME\r\n") + QByteArray(65530, 'a') + "\r\n";
    QStringEncoder gbk("GB18030");
    const struct {
        const char* why;
        QByteArray bytes;
        const char* last;
    } cases[] = {
        {"UTF-8 with a mark", QByteArray("\xEF\xBB\xBFNAME\nA\n") + QStringLiteral("张三").toUtf8(), "张三"},
        {"UTF-8 across 64 KB", ascii + QStringLiteral("张三").toUtf8(), "张三"},
        {"GBK after 64 KB of ASCII", ascii + QByteArray(gbk.encode(QStringLiteral("张三"))), "张三"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("t.csv")), c.bytes);
        auto src = Open_External_Source(false, QStringLiteral("Text;"), dir.path());
        const ExternalTable t = src->readTable(QStringLiteral("t.csv"));
        ASSERT_FALSE(t.rows.isEmpty()) << c.why;
        EXPECT_EQ(t.fields.value(0).name, QStringLiteral("NAME")) << c.why;
        EXPECT_EQ(t.value(int(t.rows.size() - 1), QStringLiteral("NAME")).toText().left(2),
                  QString::fromUtf8(c.last).left(2))
            << c.why;
    }
}

TEST(ExternalValues, ShortTextLinesReadTheirMissingFieldsAsNull) {
    QTemporaryDir dir;
    // A wide header over short lines: the missing fields are Null wherever
    // they are read, and the lines cost no more than what they hold.
    QByteArray text = "单号,客户,PrintCount,备注\n";
    text += "A1,甲,0,x\n";
    text += "A2\n";
    text += "A3,,,\n";
    text += "A4,丁,0\n";
    writeFile(dir.filePath(QStringLiteral("t.csv")), text);
    auto src = Open_External_Source(false, QStringLiteral("Text;"), dir.path());
    const ExternalTable t = src->readTable(QStringLiteral("t.csv"));
    ASSERT_EQ(t.rows.size(), 4);
    for (int r : {1, 2}) {
        for (const char* f : {"客户", "PrintCount", "备注"})
            EXPECT_TRUE(t.value(r, QString::fromUtf8(f)).isNull()) << r << f;
        EXPECT_LE(t.rows[r].size(), 1) << r;
    }
    // Related rows and unprinted rows over fields that short lines lack.
    const ExternalTable related =
        src->readRelated(QStringLiteral("t.csv"), QStringLiteral("备注"), Variant("x"));
    ASSERT_EQ(related.rows.size(), 1);
    EXPECT_EQ(related.value(0, QStringLiteral("单号")).toText(), QStringLiteral("A1"));
    EXPECT_TRUE(
        src->readRelated(QStringLiteral("t.csv"), QStringLiteral("客户"), Variant("")).rows.isEmpty());
    const ExternalTable unprinted = src->readUnprinted(QStringLiteral("t.csv"));
    QStringList numbers;
    for (int r = 0; r < unprinted.rows.size(); ++r)
        numbers << unprinted.value(r, QStringLiteral("单号")).toText();
    EXPECT_EQ(numbers, QStringList({"A1", "A4"}));
}
