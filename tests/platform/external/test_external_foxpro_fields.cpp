// The fields of Visual FoxPro tables (currency, date and time, integer,
// double, varchar and varbinary, fields that may be Null) read as the table
// declares them, and the deletion mark of dBASE and FoxPro records. The
// tables are written byte by byte here, as Visual FoxPro lays them out, and
// by python3-dbf, a writer of its own.

#include "platform/external/ExternalSource.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace jh;

namespace {

struct Field {
    const char* name;
    char type;
    int width;
    uchar flags = 0; // 0x02 may be Null, 0x04 bytes
    int decimals = 0;
};

template <typename T> QByteArray le(T v) {
    QByteArray b(sizeof(T), '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A Visual FoxPro table: the header, the field descriptors (with _NullFlags
// after the fields when `nullFlags` is not 0), the end mark 0x0D and the
// 263 bytes of the database's path, then the records, each its deletion
// mark and its fields' bytes (_NullFlags last), and the end mark 0x1A.
QByteArray vfpTable(QList<Field> fields, int nullFlags, const QList<QByteArray>& records, uchar version = 0x30) {
    if (nullFlags > 0) fields.append({"_NullFlags", '0', nullFlags, 0x05});
    int recordLength = 1;
    for (const Field& f : fields)
        recordLength += f.width;
    const int headerLength = 32 + 32 * int(fields.size()) + 1 + 263;
    QByteArray out(32, '\0');
    out[0] = char(version);
    out[1] = 124;
    out[2] = 3;
    out[3] = 1;
    out.replace(4, 4, le<quint32>(quint32(records.size())));
    out.replace(8, 2, le<quint16>(quint16(headerLength)));
    out.replace(10, 2, le<quint16>(quint16(recordLength)));
    out[29] = char(0x7A); // code page 936
    int offset = 1;
    for (const Field& f : fields) {
        QByteArray d(32, '\0');
        d.replace(0, int(std::strlen(f.name)), f.name);
        d[11] = f.type;
        d.replace(12, 4, le<quint32>(quint32(offset)));
        d[16] = char(f.width & 0xFF);
        d[17] = char(f.type == 'C' ? f.width >> 8 : f.decimals); // a wide character field's high byte
        d[18] = char(f.flags);
        out += d;
        offset += f.width;
    }
    out += '\x0D';
    out += QByteArray(263, '\0');
    for (const QByteArray& r : records) {
        EXPECT_EQ(r.size(), recordLength) << "a record of the test's own making";
        out += r;
    }
    out += '\x1A';
    return out;
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A table of a source read whole, or the message it was refused with.
QString readTable(ExternalSource& source, ExternalTable* out, const QString& table) {
    try {
        *out = source.readTable(table);
        return {};
    } catch (const DbError& e) {
        return e.description();
    }
}

// The table "t" of a folder.
QString readTable(const QString& folder, ExternalTable* out) {
    try {
        return readTable(*Open_External_Source(false, QStringLiteral("FoxPro 3.0;"), folder), out,
                         QStringLiteral("t"));
    } catch (const DbError& e) {
        return e.description();
    }
}

// The name of the table of a case: one table for each, read by one source.
QString caseTable(int i) {
    return QStringLiteral("c%1").arg(i);
}

double serialOf(int y, int m, int d, int h = 0, int min = 0, int s = 0, int ms = 0) {
    return Date_To_Serial(QDate(y, m, d)) + (((h * 60 + min) * 60 + s) * 1000 + ms) / 86400000.0;
}

QByteArray dateTime(int y, int m, int d, qint32 ms) {
    return le<qint32>(qint32(QDate(y, m, d).toJulianDay())) + le<qint32>(ms);
}

} // namespace

// Each type of Visual FoxPro's own read from its bytes as the table declares
// it: one record of one field each (and _NullFlags for one that may be Null).
TEST(ExternalFoxProFields, EachTypeIsReadAsTheTableDeclaresIt) {
    QTemporaryDir dir;
    const struct {
        const char* what;
        Field field;
        QByteArray bytes; // the field's bytes (then the _NullFlags byte for a field that may be Null)
        FieldType type;
        Variant value; // Null for a field read as Null
    } cases[] = {
        {"integer -1", {"N", 'I', 4}, le<qint32>(-1), FieldType::Long, Variant(qint64(-1))},
        {"integer 0", {"N", 'I', 4}, le<qint32>(0), FieldType::Long, Variant(qint64(0))},
        {"integer 1", {"N", 'I', 4}, le<qint32>(1), FieldType::Long, Variant(qint64(1))},
        {"integer 2", {"N", 'I', 4}, le<qint32>(2), FieldType::Long, Variant(qint64(2))},
        {"integer 2^31-1", {"N", 'I', 4}, le<qint32>(2147483647), FieldType::Long, Variant(qint64(2147483647))},
        {"integer -2^31", {"N", 'I', 4}, le<qint32>(std::numeric_limits<qint32>::min()), FieldType::Long,
         Variant(qint64(-2147483648LL))},
        {"integer 300 (no control character)", {"N", 'I', 4}, le<qint32>(300), FieldType::Long,
         Variant(qint64(300))},
        {"autoincrement integer", {"N", 'I', 4, 0x0C}, le<qint32>(17), FieldType::Long, Variant(qint64(17))},
        {"currency 12.3456", {"A", 'Y', 8}, le<qint64>(123456), FieldType::Double, Variant(12.3456)},
        {"currency -12.3456", {"A", 'Y', 8}, le<qint64>(-123456), FieldType::Double, Variant(-12.3456)},
        {"currency -1", {"A", 'Y', 8}, le<qint64>(-10000), FieldType::Double, Variant(-1.0)},
        {"currency 0", {"A", 'Y', 8}, le<qint64>(0), FieldType::Double, Variant(0.0)},
        {"currency 922337203685477.5807", {"A", 'Y', 8}, le<qint64>(std::numeric_limits<qint64>::max()),
         FieldType::Double, Variant(922337203685477.5807)},
        {"double 2.5", {"R", 'B', 8}, le<double>(2.5), FieldType::Double, Variant(2.5)},
        {"double -1e300", {"R", 'B', 8}, le<double>(-1e300), FieldType::Double, Variant(-1e300)},
        {"double 0.1", {"R", 'B', 8}, le<double>(0.1), FieldType::Double, Variant(0.1)},
        {"double 0", {"R", 'B', 8}, le<double>(0), FieldType::Double, Variant(0.0)},
        {"datetime with milliseconds", {"W", 'T', 8}, dateTime(2024, 3, 1, 49507123), FieldType::Date,
         Variant::fromDateSerial(serialOf(2024, 3, 1, 13, 45, 7, 123))},
        {"datetime at midnight", {"W", 'T', 8}, dateTime(2000, 2, 29, 0), FieldType::Date,
         Variant::fromDateSerial(serialOf(2000, 2, 29))},
        {"datetime before 1899-12-30", {"W", 'T', 8}, dateTime(1899, 12, 29, 6 * 3600000), FieldType::Date,
         Variant::fromDateSerial(-1.25)},
        {"datetime at the last millisecond of a day", {"W", 'T', 8}, dateTime(2024, 12, 31, 86399999),
         FieldType::Date, Variant::fromDateSerial(serialOf(2024, 12, 31, 23, 59, 59, 999))},
        {"empty datetime (zeros)", {"W", 'T', 8}, QByteArray(8, '\0'), FieldType::Date, Variant()},
        {"empty datetime (blanks)", {"W", 'T', 8}, QByteArray(8, ' '), FieldType::Date, Variant()},
        {"character", {"C", 'C', 6}, "abc   ", FieldType::Text, Variant("abc")},
        {"character in GBK", {"C", 'C', 6}, QByteArray("\xD6\xD0\xCE\xC4  "), FieldType::Text, Variant("中文")},
        {"character of bytes", {"C", 'C', 4, 0x04}, QByteArray("\x01\xFF\x80 ", 4), FieldType::Text,
         Variant(QString::fromLatin1("\x01\xFF\x80", 3))},
        {"date", {"D", 'D', 8}, "20200229", FieldType::Date, Variant::fromDateSerial(serialOf(2020, 2, 29))},
        {"numeric", {"N", 'N', 8, 0, 2}, "   -1.50", FieldType::Double, Variant(-1.5)},
        {"whole numeric", {"N", 'N', 5}, "  -12", FieldType::Long, Variant(qint64(-12))},
        // Those that may be Null: the field's bit in _NullFlags says so.
        {"integer -1, may be Null", {"N", 'I', 4, 0x02}, le<qint32>(-1) + '\0', FieldType::Long,
         Variant(qint64(-1))},
        {"integer Null", {"N", 'I', 4, 0x02}, le<qint32>(0) + '\x01', FieldType::Long, Variant()},
        {"currency Null", {"A", 'Y', 8, 0x02}, le<qint64>(0) + '\x01', FieldType::Double, Variant()},
        {"double Null", {"R", 'B', 8, 0x02}, le<double>(0) + '\x01', FieldType::Double, Variant()},
        {"datetime Null", {"W", 'T', 8, 0x02}, QByteArray(8, '\0') + '\x01', FieldType::Date, Variant()},
        {"character Null", {"C", 'C', 3, 0x02}, QByteArray("abc\x01"), FieldType::Text, Variant()},
        {"character blank, not Null", {"C", 'C', 3, 0x02}, QByteArray("ab \x00", 4), FieldType::Text,
         Variant("ab")},
        {"logical Null", {"L", 'L', 1, 0x02}, QByteArray("F\x01"), FieldType::Boolean, Variant()},
        {"logical false, may be Null", {"L", 'L', 1, 0x02}, QByteArray("F\x00", 2), FieldType::Boolean,
         Variant(false)},
        // Varchars: filled to the width, or shorter with their length in
        // their last byte and their length bit set.
        {"varchar filled", {"V", 'V', 5}, QByteArray("ab  c\x00", 6), FieldType::Text, Variant("ab  c")},
        {"varchar of 2 bytes", {"V", 'V', 5}, QByteArray("ab\x00\x00\x02\x01", 6), FieldType::Text,
         Variant("ab")},
        {"varchar keeps its blanks", {"V", 'V', 5}, QByteArray("a \x00\x00\x02\x01", 6), FieldType::Text,
         Variant("a ")},
        {"varchar in GBK", {"V", 'V', 6}, QByteArray("\xD6\xD0\0\0\0\x02\x01", 7), FieldType::Text,
         Variant("中")},
        {"varbinary of 3 bytes", {"Q", 'Q', 5}, QByteArray("\x00\xFF\x20\x00\x03\x01", 6), FieldType::Text,
         Variant(QString::fromLatin1("\x00\xFF\x20", 3))},
        // A varchar that may be Null: its length bit, then its Null bit.
        {"varchar Null", {"V", 'V', 4, 0x02}, QByteArray("\0\0\0\0\x02", 5), FieldType::Text, Variant()},
        {"varchar of 1 byte, may be Null", {"V", 'V', 4, 0x02}, QByteArray("x\0\0\x01\x01", 5), FieldType::Text,
         Variant("x")},
    };
    int i = 0;
    for (const auto& c : cases) {
        const bool flags = (c.field.flags & 0x02) || c.field.type == 'V' || c.field.type == 'Q';
        writeAll(dir.filePath(caseTable(i++) + QStringLiteral(".dbf")),
                 vfpTable({c.field}, flags ? 1 : 0, {' ' + c.bytes}, flags ? 0x32 : 0x30));
    }
    auto source = Open_External_Source(false, QStringLiteral("FoxPro 3.0;"), dir.path());
    i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExternalTable t;
        const QString said = readTable(*source, &t, caseTable(i++));
        ASSERT_TRUE(said.isEmpty()) << said.toStdString();
        ASSERT_EQ(t.fields.size(), 1) << "_NullFlags is no field of the user's";
        EXPECT_EQ(t.fields[0].name, QString::fromLatin1(c.field.name));
        EXPECT_EQ(t.fields[0].type, c.type);
        ASSERT_EQ(t.rows.size(), 1);
        const Variant v = t.at(0, 0);
        EXPECT_EQ(v.type(), c.value.type()) << v.toText().toStdString();
        if (c.value.isDate())
            EXPECT_NEAR(v.dateSerial(), c.value.dateSerial(), 1e-9);
        else
            EXPECT_EQ(v, c.value) << v.toText().toStdString();
    }
}

// _NullFlags keeps one bit for each field that may be Null and one for each
// varchar, in the order of the fields (a varchar's length bit before its
// Null bit); fields that may not be Null have none.
TEST(ExternalFoxProFields, NullFlagsAreGivenOutInTheOrderOfTheFieldsThatUseThem) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.dbf"));
    // Bits: A's Null 0, C's Null 1, D's length 2, D's Null 3, E's Null 4.
    const QList<Field> fields = {
        {"A", 'C', 2, 0x02}, {"B", 'I', 4}, {"C", 'I', 4, 0x02}, {"D", 'V', 3, 0x02}, {"E", 'Y', 8, 0x02}};
    const auto record = [](const char* a, qint32 b, qint32 c, const char* d, qint64 e, uchar flags) {
        return QByteArray(" ") + a + le<qint32>(b) + le<qint32>(c) + QByteArray(d, 3) + le<qint64>(e) + char(flags);
    };
    writeAll(file, vfpTable(fields, 1,
                            {record("x ", 1, 2, "abc", 30000, 0x00), record("p ", 0, 0, "xyz", 0, 0x01),
                             record("y ", 5, 4, "xyz", 0, 0x02), record("z ", 6, 7, "q\0\x01", 0, 0x04),
                             record("w ", 8, 9, "xyz", 10000, 0x08), record("v ", 9, 9, "ab\x02", 50000, 0x14),
                             record("u ", 3, 4, "xyz", 20000, 0x1B)},
                            0x32));
    ExternalTable t;
    const QString said = readTable(dir.path(), &t);
    ASSERT_TRUE(said.isEmpty()) << said.toStdString();
    ASSERT_EQ(t.fields.size(), 5);
    ASSERT_EQ(t.rows.size(), 7);
    const Variant null;
    const QList<QList<Variant>> expected = {
        {Variant("x"), Variant(qint64(1)), Variant(qint64(2)), Variant("abc"), Variant(3.0)},
        {null, Variant(qint64(0)), Variant(qint64(0)), Variant("xyz"), Variant(0.0)},
        {Variant("y"), Variant(qint64(5)), null, Variant("xyz"), Variant(0.0)},
        {Variant("z"), Variant(qint64(6)), Variant(qint64(7)), Variant("q"), Variant(0.0)},
        {Variant("w"), Variant(qint64(8)), Variant(qint64(9)), null, Variant(1.0)},
        {Variant("v"), Variant(qint64(9)), Variant(qint64(9)), Variant("ab"), null},
        {null, Variant(qint64(3)), null, null, null},
    };
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 5; ++c) {
            const Variant v = t.at(r, c);
            EXPECT_TRUE(v.type() == expected[r][c].type() && v == expected[r][c])
                << "row " << r + 1 << " field " << c + 1 << ": " << v.toText().toStdString();
        }
}

// A memo field's text and a general or blob field's bytes lie in the memo
// file (.fpt) beside the table, the field holding the number of the first
// block as four bytes: each block begins with its kind (1 a text, 0 or 2 a
// picture or an object) and its length, big-endian.
TEST(ExternalFoxProFields, MemoGeneralAndBlobFieldsReadFromTheMemoFile) {
    QTemporaryDir dir;
    const QList<Field> fields = {{"NOTE", 'M', 4, 0x02}, {"PIC", 'G', 4}, {"RAW", 'W', 4, 0x02}};
    const auto record = [](quint32 note, quint32 pic, quint32 raw, char flags) {
        return QByteArray(" ") + le<quint32>(note) + le<quint32>(pic) + le<quint32>(raw) + flags;
    };
    writeAll(dir.filePath(QStringLiteral("t.dbf")),
             vfpTable(fields, 1, {record(8, 9, 10, 0x00), record(0, 0, 0, 0x03), record(11, 9, 8, 0x00)}, 0x32));
    // Blocks of 64 bytes after a header of 512.
    const auto block = [](quint32 kind, const QByteArray& bytes) {
        QByteArray b(8, '\0');
        qToBigEndian(kind, b.data());
        qToBigEndian(quint32(bytes.size()), b.data() + 4);
        b += bytes;
        return b + QByteArray(64 - b.size(), '\0');
    };
    QByteArray memo(512, '\0');
    qToBigEndian(quint32(12), memo.data()); // the next free block
    qToBigEndian(quint16(64), memo.data() + 6);
    const QByteArray gbk = QStringEncoder("GB18030").encode(QStringLiteral("备注的文字"));
    memo += block(1, gbk) + block(2, QByteArray("\x00\x01\xFE\xFF OLE", 8)) +
            block(0, QByteArray("\x89PNG\r\n", 6)) + block(1, "second");
    writeAll(dir.filePath(QStringLiteral("t.fpt")), memo);
    ExternalTable t;
    const QString said = readTable(dir.path(), &t);
    ASSERT_TRUE(said.isEmpty()) << said.toStdString();
    ASSERT_EQ(t.fields.size(), 3);
    EXPECT_EQ(t.fields[0].type, FieldType::Memo);
    ASSERT_EQ(t.rows.size(), 3);
    const QString object = QString::fromLatin1("\x00\x01\xFE\xFF OLE", 8);
    const QString picture = QString::fromLatin1("\x89PNG\r\n", 6);
    EXPECT_EQ(t.at(0, 0), Variant(QStringLiteral("备注的文字")));
    EXPECT_EQ(t.at(0, 1), Variant(object));
    EXPECT_EQ(t.at(0, 2), Variant(picture));
    EXPECT_TRUE(t.at(1, 0).isNull());
    EXPECT_TRUE(t.at(1, 1).isNull());
    EXPECT_TRUE(t.at(1, 2).isNull());
    EXPECT_EQ(t.at(2, 0), Variant("second"));
    EXPECT_EQ(t.at(2, 1), Variant(object));
    EXPECT_EQ(t.at(2, 2), Variant(QString::fromLatin1(gbk))) << "a text's bytes to a blob field";
}

// dBASE's own types read from the record's bytes: a character field wider
// than 255 (its width's high byte where other fields keep their decimals)
// whole, and the fields after it from their own bytes.
TEST(ExternalFoxProFields, CharacterFieldsWiderThan255AndTheFieldsAfterThemReadWhole) {
    QTemporaryDir dir;
    const QByteArray wide = QByteArray(299, 'x') + 'z';
    writeAll(dir.filePath(QStringLiteral("t.dbf")),
             vfpTable({{"WIDE", 'C', 300}, {"B", 'C', 3}, {"QTY", 'N', 5}, {"AMT", 'N', 7, 0, 2}, {"DAY", 'D', 8},
                       {"OK", 'L', 1}},
                      0,
                      {" " + wide + "yyy   42  -1.25" + "20240229" + "T",
                       " " + QByteArray(300, ' ') + " a " + "     " + "*******" + "        " + "?"},
                      0x03));
    ExternalTable t;
    const QString said = readTable(dir.path(), &t);
    ASSERT_TRUE(said.isEmpty()) << said.toStdString();
    ASSERT_EQ(t.rows.size(), 2);
    EXPECT_EQ(t.at(0, 0), Variant(QString::fromLatin1(wide)));
    EXPECT_EQ(t.at(0, 1), Variant("yyy"));
    EXPECT_EQ(t.at(0, 2), Variant(qint64(42)));
    EXPECT_EQ(t.at(0, 3), Variant(-1.25));
    EXPECT_NEAR(t.at(0, 4).dateSerial(), serialOf(2024, 2, 29), 1e-9);
    EXPECT_EQ(t.at(0, 5), Variant(true));
    EXPECT_TRUE(t.at(1, 0).isNull());
    EXPECT_EQ(t.at(1, 1), Variant("a"));
    for (int c = 2; c < 6; ++c)
        EXPECT_TRUE(t.at(1, c).isNull()) << "field " << c + 1;
}

// Values no Visual FoxPro field can hold are refused naming the row and the
// field; a type byte the reader does not read is refused naming the field.
TEST(ExternalFoxProFields, ValuesAndTypesThatCannotBeReadAreRefusedNamingWhere) {
    QTemporaryDir dir;
    const struct {
        const char* what;
        QList<Field> fields;
        int nullFlags;
        QByteArray record;
        const char* says;
    } cases[] = {
        {"a datetime of day 0", {{"WHEN", 'T', 8}}, 0, QByteArray(" ") + le<qint32>(0) + le<qint32>(5),
         "第 1 行的字段“WHEN”不是日期时间"},
        {"a datetime past midnight", {{"WHEN", 'T', 8}}, 0, " " + dateTime(2024, 1, 1, 86400000),
         "第 1 行的字段“WHEN”不是日期时间"},
        {"a datetime of negative milliseconds", {{"WHEN", 'T', 8}}, 0, " " + dateTime(2024, 1, 1, -1),
         "第 1 行的字段“WHEN”不是日期时间"},
        {"a double that is no number", {{"RATE", 'B', 8}}, 0,
         " " + le<double>(std::numeric_limits<double>::quiet_NaN()), "第 1 行的字段“RATE”不是数"},
        {"a varchar longer than its field", {{"NOTE", 'V', 4}}, 1, QByteArray(" abc\x04\x01"),
         "第 1 行的字段“NOTE”记有 4 字节"},
        {"a field that may be Null and no _NullFlags", {{"QTY", 'I', 4, 0x02}}, 0, " " + le<qint32>(1),
         "没有 _NullFlags 字段"},
        {"a type byte 'Z'", {{"ODD", 'Z', 4}}, 0, QByteArray(" abcd"), "第 1 个字段“ODD”的类型字节 0x5a"},
        {"dBASE 7's timestamp", {{"STAMP", '@', 8}}, 0, QByteArray(" ") + QByteArray(8, '\0'),
         "第 1 个字段“STAMP”是 dBASE 7 的字段类型“@”"},
    };
    int i = 0;
    for (const auto& c : cases)
        writeAll(dir.filePath(caseTable(i++) + QStringLiteral(".dbf")),
                 vfpTable(c.fields, c.nullFlags, {c.record}, 0x32));
    auto source = Open_External_Source(false, QStringLiteral("FoxPro 3.0;"), dir.path());
    i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExternalTable t;
        const QString said = readTable(*source, &t, caseTable(i++));
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.says))) << said.toStdString();
    }
}

namespace {

// python3-dbf's tables of the three kinds in folders of their names.
bool writeWithPython(const QString& folder, const QString& script) {
    QProcess py;
    py.setWorkingDirectory(folder);
    py.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                               : QStringLiteral("python3"),
             {QStringLiteral("-W"), QStringLiteral("ignore"), QStringLiteral("-c"), script});
    if (!py.waitForFinished(60000) || py.exitCode() != 0) {
        ADD_FAILURE() << py.readAllStandardError().toStdString() << " (python3-dbf writes the tables)";
        return false;
    }
    return true;
}

} // namespace

// A Visual FoxPro table of python3-dbf's reads as python3-dbf itself reads
// it back: currency, date and time, integers, doubles, and fields that may
// be Null (those first, where python3-dbf numbers their bits as Visual
// FoxPro does).
TEST(ExternalFoxProFields, PythonDbfTablesReadAsTheirWriterReadsThem) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeWithPython(
        dir.path(),
        QStringLiteral(
            "import dbf, datetime\n"
            "t = dbf.Table('t', 'NAME C(10) NULL; QTY I NULL; NO C(6); AMT Y; WHEN T; CNT I; RATE B; DAY D',\n"
            "              dbf_type='vfp', codepage='cp936')\n"
            "t.open(dbf.READ_WRITE)\n"
            "t.append(('甲', 3, 'A', 12.5, datetime.datetime(2024, 3, 1, 13, 45, 7), -1, 2.5, dbf.Date(2020, 2, 29)))\n"
            "t.append((dbf.Null, dbf.Null, 'B', -0.25, None, -2147483647, -1e300, None))\n"
            "t.append(('n', 0, 'C', 0, datetime.datetime(1899, 12, 29, 6, 0, 0), 2147483646, 0.1, None))\n"
            "t.close()\n")));
    ExternalTable t;
    const QString said = readTable(dir.path(), &t);
    ASSERT_TRUE(said.isEmpty()) << said.toStdString();
    ASSERT_EQ(t.fields.size(), 8);
    ASSERT_EQ(t.rows.size(), 3);
    const Variant null;
    const QList<QList<Variant>> expected = {
        {Variant("甲"), Variant(qint64(3)), Variant("A"), Variant(12.5),
         Variant::fromDateSerial(serialOf(2024, 3, 1, 13, 45, 7)), Variant(qint64(-1)), Variant(2.5),
         Variant::fromDateSerial(serialOf(2020, 2, 29))},
        {null, null, Variant("B"), Variant(-0.25), null, Variant(qint64(-2147483647)), Variant(-1e300), null},
        {Variant("n"), Variant(qint64(0)), Variant("C"), Variant(0.0), Variant::fromDateSerial(-1.25),
         Variant(qint64(2147483646)), Variant(0.1), null},
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 8; ++c) {
            const Variant v = t.at(r, c);
            const bool same = v.isDate() && expected[r][c].isDate()
                                  ? std::fabs(v.dateSerial() - expected[r][c].dateSerial()) < 1e-9
                                  : v.type() == expected[r][c].type() && v == expected[r][c];
            EXPECT_TRUE(same) << "row " << r + 1 << " field " << t.fields[c].name.toStdString() << ": "
                              << v.toText().toStdString();
        }
}

// python3-dbf numbers the bits of _NullFlags by the fields' places, Visual
// FoxPro by the fields that may be Null: where the two differ, the flags
// set in the records say which numbering a table has. The same values
// written by python3-dbf (NAME's bit 2, QTY's 3) and byte by byte as Visual
// FoxPro lays them out (NAME's bit 0, QTY's 1) read the same.
TEST(ExternalFoxProFields, NullFlagsOfEitherNumberingReadTheValuesWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeWithPython(
        dir.path(), QStringLiteral("import dbf\n"
                                   "t = dbf.Table('p', 'NO C(2); AMT Y; NAME C(4) NULL; QTY I NULL',\n"
                                   "              dbf_type='vfp', codepage='cp936')\n"
                                   "t.open(dbf.READ_WRITE)\n"
                                   "t.append(('A', 1, dbf.Null, 5))\n"
                                   "t.append(('B', 2, 'x', dbf.Null))\n"
                                   "t.append(('C', 3, dbf.Null, dbf.Null))\n"
                                   "t.append(('D', 4, 'y', 6))\n"
                                   "t.close()\n")));
    const QList<Field> fields = {{"NO", 'C', 2}, {"AMT", 'Y', 8}, {"NAME", 'C', 4, 0x02}, {"QTY", 'I', 4, 0x02}};
    const auto record = [](const char* no, qint64 amt, const char* name, qint32 qty, char flags) {
        return QByteArray(" ") + no + le<qint64>(amt * 10000) + name + le<qint32>(qty) + flags;
    };
    writeAll(dir.filePath(QStringLiteral("v.dbf")),
             vfpTable(fields, 1,
                      {record("A ", 1, "    ", 5, 0x01), record("B ", 2, "x   ", 0, 0x02),
                       record("C ", 3, "    ", 0, 0x03), record("D ", 4, "y   ", 6, 0x00)}));
    auto source = Open_External_Source(false, QStringLiteral("FoxPro 3.0;"), dir.path());
    const Variant null;
    const QList<QList<Variant>> expected = {
        {Variant("A"), Variant(1.0), null, Variant(qint64(5))},
        {Variant("B"), Variant(2.0), Variant("x"), null},
        {Variant("C"), Variant(3.0), null, null},
        {Variant("D"), Variant(4.0), Variant("y"), Variant(qint64(6))},
    };
    for (const QString& name : {QStringLiteral("p"), QStringLiteral("v")}) {
        SCOPED_TRACE(name.toStdString());
        ExternalTable t;
        const QString said = readTable(*source, &t, name);
        ASSERT_TRUE(said.isEmpty()) << said.toStdString();
        ASSERT_EQ(t.fields.size(), 4);
        ASSERT_EQ(t.rows.size(), 4);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                const Variant v = t.at(r, c);
                EXPECT_TRUE(v.type() == expected[r][c].type() && v == expected[r][c])
                    << "row " << r + 1 << " field " << c + 1 << ": " << v.toText().toStdString();
            }
    }
}

// Only a blank and "*" mark a record: a deleted record stays out, and any
// other byte where the mark is kept is damage, refused naming the record,
// never a record read as if in use.
TEST(ExternalFoxProFields, DeletionMarksOtherThanABlankOrAStarAreRefusedNamingTheRecord) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeWithPython(dir.path(),
                                QStringLiteral("import os, dbf\n"
                                               "for kind in ('db3', 'fp', 'vfp'):\n"
                                               "    os.mkdir(kind)\n"
                                               "    t = dbf.Table(os.path.join(kind, 't'), 'NO C(6); QTY N(5,0); NOTE M',\n"
                                               "                  dbf_type=kind, codepage='cp936')\n"
                                               "    t.open(dbf.READ_WRITE)\n"
                                               "    for i in range(4):\n"
                                               "        t.append(('A%d' % i, i, 'n%d' % i))\n"
                                               "    dbf.delete(t[1])\n"
                                               "    t.close()\n")));
    const struct {
        const char* kind;
        const char* connect;
    } kinds[] = {{"db3", "dBASE III;"}, {"fp", "FoxPro 2.6;"}, {"vfp", "FoxPro 3.0;"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        const QString folder = dir.filePath(QString::fromLatin1(k.kind));
        const QString file = QDir(folder).filePath(QStringLiteral("t.dbf"));
        const QByteArray good = readAll(file);
        const int header = qFromLittleEndian<quint16>(good.constData() + 8);
        const int length = qFromLittleEndian<quint16>(good.constData() + 10);
        ASSERT_EQ(good.at(header), ' ');
        ASSERT_EQ(good.at(header + length), '*') << "python3-dbf marks the deleted record";
        const struct {
            const char* what;
            int record; // counted from 0
            char mark;
            const char* says; // nullptr: read, without the deleted record
        } cases[] = {
            {"as written", 0, ' ', nullptr},
            {"the deleted record's mark a zero", 1, '\0', "第 2 条记录的删除标记是 0x00"},
            {"the deleted record's mark a plus", 1, '+', "第 2 条记录的删除标记是 0x2b"},
            {"the deleted record's mark an end mark", 1, '\x1A', "第 2 条记录的删除标记是 0x1a"},
            {"a record in use marked '#'", 3, '#', "第 4 条记录的删除标记是 0x23"},
            {"a record in use marked deleted", 2, '*', nullptr},
        };
        // Each case a table of its own beside the one written, with a copy
        // of its memo file.
        const QString memo = QFile::exists(QDir(folder).filePath(QStringLiteral("t.fpt"))) ? QStringLiteral("fpt")
                                                                                          : QStringLiteral("dbt");
        int i = 0;
        for (const auto& c : cases) {
            QByteArray bytes = good;
            bytes[header + c.record * length] = c.mark;
            writeAll(QDir(folder).filePath(caseTable(i) + QStringLiteral(".dbf")), bytes);
            ASSERT_TRUE(QFile::copy(QDir(folder).filePath(QStringLiteral("t.") + memo),
                                    QDir(folder).filePath(caseTable(i++) + QLatin1Char('.') + memo)));
        }
        auto source = Open_External_Source(false, QString::fromLatin1(k.connect), folder);
        i = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            ExternalTable t;
            const QString said = readTable(*source, &t, caseTable(i++));
            if (c.says) {
                EXPECT_TRUE(said.contains(QStringLiteral("文件已损坏或格式错误")) &&
                            said.contains(QString::fromUtf8(c.says)))
                    << said.toStdString();
                continue;
            }
            ASSERT_TRUE(said.isEmpty()) << said.toStdString();
            QStringList read;
            for (int r = 0; r < t.rows.size(); ++r)
                read.append(t.value(r, QStringLiteral("NO")).toText());
            const bool thirdDeleted = c.mark == '*';
            EXPECT_EQ(read, thirdDeleted ? QStringList({QStringLiteral("A0"), QStringLiteral("A3")})
                                         : QStringList({QStringLiteral("A0"), QStringLiteral("A2"),
                                                        QStringLiteral("A3")}));
        }
    }
}
