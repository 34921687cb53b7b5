// Rows of outside tables as they are sent and kept: the compact record of a
// row, the blocks of a large table written out to a temporary file, and
// text tables read piece by piece.

#include "platform/external/ExternalReaders.h"
#include "platform/external/ExternalRows.h"
#include "platform/external/ExternalSource.h"
#include "platform/external/ReaderSource.h"
#include "platform/reader/RowRecord.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

using namespace jh;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void expectSame(const Variant& got, const Variant& want, const char* what) {
    ASSERT_EQ(got.type(), want.type()) << what;
    EXPECT_EQ(got.toText(), want.toText()) << what;
    if (want.isNumber() || want.isDate()) {
        EXPECT_EQ(got.toDouble(), want.toDouble()) << what;
    }
}

// The size of a text table's pieces: what a boundary case is placed on.
constexpr qsizetype kPiece = qsizetype(1) << 20;

} // namespace

TEST(RowRecords, EveryValueComesBackAsItWent) {
    struct Case {
        const char* what;
        Variant value;
    } cases[] = {
        {"null", Variant()},
        {"true", Variant(true)},
        {"false", Variant(false)},
        {"zero", Variant(qint64(0))},
        {"negative", Variant(qint64(-1))},
        {"largest whole", Variant(std::numeric_limits<qint64>::max())},
        {"smallest whole", Variant(std::numeric_limits<qint64>::min())},
        {"fraction", Variant(0.1 + 0.2)},
        {"huge", Variant(1e300)},
        {"negative zero", Variant(-0.0)},
        {"date and time", Variant::fromDateSerial(45366.75)},
        {"empty text", Variant(QString())},
        {"chinese", Variant(QStringLiteral("客户公司，北京"))},
        {"NUL inside", Variant(QString(QStringLiteral("a%1b")).arg(QChar(0)))},
        {"long text", Variant(QString(70000, QLatin1Char('x')))},
    };
    RowRecord record;
    record.start(-7);
    for (const Case& c : cases)
        record.value(c.value);
    const QByteArray bytes = record.bytes().toByteArray();
    ASSERT_TRUE(Row_Record_Fits(bytes, std::size(cases)));
    EXPECT_FALSE(Row_Record_Fits(bytes, std::size(cases) - 1));
    EXPECT_EQ(Row_Record_Id(bytes), -7);
    const QList<Variant> values = Row_Record_Values(bytes);
    ASSERT_EQ(values.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < values.size(); ++i) {
        expectSame(values[i], cases[i].value, cases[i].what);
        expectSame(Row_Record_Value(bytes, i), cases[i].value, cases[i].what);
    }
    EXPECT_TRUE(std::signbit(values[9].toDouble()));
    EXPECT_TRUE(Row_Record_Value(bytes, qsizetype(std::size(cases))).isNull()); // beyond the row
}

TEST(RowRecords, NullsAtTheEndAreDroppedAndOthersKept) {
    RowRecord record;
    record.start(3);
    record.null();
    record.text(QStringLiteral("a"));
    record.null();
    record.null();
    record.trimNulls();
    const QList<Variant> values = Row_Record_Values(record.bytes());
    ASSERT_EQ(values.size(), 2);
    EXPECT_TRUE(values[0].isNull());
    EXPECT_EQ(values[1].toText(), QStringLiteral("a"));
    EXPECT_EQ(record.count(), 2);
}

TEST(RowRecords, ARowThatIsNoRowIsRefused) {
    struct Case {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"nothing at all", QByteArray()},
        {"an id that never ends", QByteArray("\x80\x80", 2)},
        {"an id longer than ten bytes", QByteArray(11, '\x80') + '\x01'},
        {"a type of no kind", QByteArray("\x00\x07", 2)},
        {"a number cut short", QByteArray("\x00\x04\x01\x02", 4)},
        {"a text longer than the row", QByteArray("\x00\x05\x04"
                                                  "abc",
                                                  6)},
        {"a text length that never ends", QByteArray("\x00\x05\xFF\xFF", 4)},
        {"a huge text length", QByteArray("\x00\x05\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 11)},
        {"a whole number cut short", QByteArray("\x00\x03\x80", 3)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(Row_Record_Fits(c.bytes, 10)) << c.what;
    EXPECT_TRUE(Row_Record_Fits(QByteArray("\x00", 1), 0)); // a row of no values
}

TEST(ExternalRowsStore, ALargeTableIsWrittenOutAndReadBackWhole) {
    // About 60 MB of rows: the first half stays in memory, the rest goes to
    // the temporary file; every row reads back, in any order, and a copy
    // sees the same rows while growing on its own.
    ExternalRows rows;
    const int n = 60000;
    auto textOf = [](int r) { return QStringLiteral("行%1-").arg(r) + QString(330, QChar(u'字' + r % 7)); };
    for (int r = 0; r < n; ++r)
        rows.append({Variant(qint64(r)), Variant(textOf(r)), r % 5 ? Variant(r * 0.5) : Variant()}, 1000 + r);
    ASSERT_EQ(rows.size(), n);
    for (const int r : {0, 1, n / 2, n - 2, n - 1, 7, n - 3, 12345, 54321}) {
        const QList<Variant> row = rows[r];
        ASSERT_EQ(row.size(), 3) << r;
        EXPECT_EQ(row[0].toLong(), r);
        EXPECT_EQ(row[1].toText(), textOf(r));
        EXPECT_EQ(rows.value(r, 2).isNull(), r % 5 == 0) << r;
        EXPECT_EQ(rows.id(r), 1000 + r);
    }
    qint64 sum = 0;
    for (int r = 0; r < n; ++r)
        sum += rows.value(r, 0).toLong();
    EXPECT_EQ(sum, qint64(n) * (n - 1) / 2);

    ExternalRows copy = rows;
    copy.append({Variant(QStringLiteral("more"))}, -1);
    EXPECT_EQ(rows.size(), n);
    ASSERT_EQ(copy.size(), n + 1);
    EXPECT_EQ(copy.value(n, 0).toText(), QStringLiteral("more"));
    EXPECT_EQ(copy.value(n - 1, 1).toText(), textOf(n - 1));
    rows.clear();
    EXPECT_EQ(copy.value(3, 1).toText(), textOf(3)); // the copy keeps the blocks it shares
    EXPECT_THROW(copy.value(n + 1, 0), DbError);
}

// Text tables are read a megabyte at a time: what straddles two pieces
// reads as it would inside one.
TEST(TextTablesInPieces, WhatStraddlesTwoPiecesReadsAsInOne) {
    struct Case {
        const char* what;
        QByteArray straddling; // the second field of a line
        int last;              // its byte that is the last of the first piece
        const char* field;     // what that field reads
    } cases[] = {
        {"a doubled quote", "\"a\"\"b\"", 2, "a\"b"},
        {"a closing quote before the separator", "\"ab\",x", 3, "ab"},
        {"a separator", "ab,x", 2, "ab"},
        {"CR LF", "xy\r\n", 2, "xy"},
        {"a line's end", "xy\n", 2, "xy"},
        {"a character of three bytes, after one", "\xE5\xAD\x97z", 0, "字z"},
        {"a character of three bytes, after two", "\xE5\xAD\x97z", 1, "字z"},
        {"a quoted line break", "\"1\r\n2\"", 2, "1\r\n2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        // The byte-order mark counts in the first piece. A third column
        // takes what follows a straddling separator.
        QByteArray text = "\xEF\xBB\xBFno,value,more\n";
        const QByteArray filler = "0,filler text of a line\n";
        while (text.size() + filler.size() < kPiece - 80)
            text += filler;
        const QByteArray head = "1,";
        const qsizetype at = kPiece - 1 - c.last; // where the field begins
        text += QByteArray(at - head.size() - 1 - text.size(), 'p') + "\n";
        text += head;
        ASSERT_EQ(text.size(), at);
        text += c.straddling;
        if (!c.straddling.endsWith('\n')) text += "\n";
        text += "2,last\n";
        writeFile(dir.filePath(QStringLiteral("t.csv")), text);
        for (const bool inReader : {false, true}) {
            auto src = inReader ? Open_External_Source(false, QStringLiteral("Text;"), dir.path())
                                : external::Open_File_Source(ExternalKind::Text, dir.path());
            const ExternalTable t = src->readTable(QStringLiteral("t.csv"));
            ASSERT_GE(t.rows.size(), 3);
            EXPECT_EQ(t.fields.value(0).name, QStringLiteral("no"));
            const int r = int(t.rows.size()) - 2;
            EXPECT_EQ(t.at(r, 0).toText(), QStringLiteral("1"));
            EXPECT_EQ(t.at(r, 1).toText(), QString::fromUtf8(c.field));
            EXPECT_EQ(t.at(r + 1, 1).toText(), QStringLiteral("last"));
        }
    }
}

TEST(TextTablesInPieces, OneGbkLineAfterTheFirstPieceOfAUtf8FileIsSeenAndTheFileRefused) {
    QTemporaryDir dir;
    QStringEncoder gbk("GB18030");
    // The encoding is judged on the whole file: a GBK line two megabytes on
    // in a UTF-8 file is found, and the file refused rather than read whole
    // as GBK (its UTF-8 lines would read as other characters); a file all
    // UTF-8 reads as UTF-8.
    const QByteArray utf8Line = QStringLiteral("甲,乙\n").toUtf8();
    QByteArray text = QStringLiteral("名,值\n").toUtf8();
    while (text.size() < 2 * kPiece)
        text += utf8Line;
    writeFile(dir.filePath(QStringLiteral("utf8.csv")), text);
    writeFile(dir.filePath(QStringLiteral("gbk.csv")),
              text + QByteArray(gbk.encode(QStringLiteral("丙,丁\n"))));
    auto src = Open_External_Source(false, QStringLiteral("Text;"), dir.path());
    const ExternalTable utf8 = src->readTable(QStringLiteral("utf8.csv"));
    EXPECT_EQ(utf8.fields.value(0).name, QStringLiteral("名"));
    EXPECT_EQ(utf8.at(0, 0).toText(), QStringLiteral("甲"));
    const qsizetype gbkLine = utf8.rows.size() + 2;
    try {
        src->readTable(QStringLiteral("gbk.csv"));
        ADD_FAILURE() << "read without complaint";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3049);
        EXPECT_TRUE(
            e.description().contains(QStringLiteral("第 1 行是 UTF-8 文字，第 %1 行却不是").arg(gbkLine)))
            << e.description().toStdString();
    }
}

TEST(TextTablesInPieces, FieldsAloneAreReadWithoutTheRows) {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("t.csv")), "a;b;c\n1;2;3\n");
    writeFile(dir.filePath(QStringLiteral("empty.csv")), "");
    auto src = Open_External_Source(false, QStringLiteral("Text;"), dir.path());
    QStringList names;
    for (const ExternalField& f : src->fields(QStringLiteral("t.csv")))
        names << f.name;
    EXPECT_EQ(names, QStringList({"a", "b", "c"}));
    EXPECT_TRUE(src->fields(QStringLiteral("empty.csv")).isEmpty());
    EXPECT_TRUE(src->readTable(QStringLiteral("empty.csv")).rows.isEmpty());
    EXPECT_THROW(src->fields(QStringLiteral("none.csv")), DbError);
}
