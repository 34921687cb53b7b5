// Reading Jet files (the format older versions wrote) through libmdb.

#include "platform/jet/JetFile.h"
#include "platform/reader/ReaderProcess.h"

#include "support/JetSample.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cstring>

#include <mdbtools.h>

#include <gtest/gtest.h>

using namespace jh;

namespace {

// The sample Access file of the shared test data, beside the source tree;
// empty when it is not there.
QString sampleFile() {
    // Tries the data folder one level and then two levels above the source directory, so the
    // sample is found from either layout. The first path that exists wins, and an empty string
    // tells callers to skip.
    for (const char* up : {"/../shared/data/", "/../../shared/data/"}) {
        const QString path = QDir::cleanPath(QStringLiteral(JH_SOURCE_DIR) + QLatin1String(up) +
                                             QStringLiteral("DateTestDatabase.mdb"));
        if (QFile::exists(path)) return path;
    }
    return QString();
}

// Builds a column the way the reader would report it, so Jet_Field can be fed every type without a
// file. Size, autoNumber and properties default to zero, false and none.
JetColumn column(const char* name, int type, int size = 0, bool autoNumber = false,
                 const QMap<QString, QString>& props = {}) {
    JetColumn c;
    c.name = QString::fromUtf8(name);
    c.type = type;
    c.size = size;
    c.autoNumber = autoNumber;
    c.properties = props;
    return c;
}

} // namespace

TEST(JetFields, ColumnsBecomeTheLayersFields) {
    // One row of the table below: the column's Jet type, size, autonumber flag and properties,
    // then the field type, size, autoincrement flag and default value that Jet_Field should give.
    struct Case {
        int type, size;
        bool autoNumber;
        QMap<QString, QString> props;
        FieldType want;
        int wantSize;
        bool counter;
        QString dflt;
    };
    // The defaults show the rules: plain numbers and quoted text pass through, expressions such as
    // "=Date()" and "Now()" become empty, and a Boolean "Yes" becomes "-1". Sizes survive only for
    // text and binary, MDB_REPID turns into text of size 38, and MDB_NUMERIC is read as Double.
    const QList<Case> cases = {
        {MDB_LONGINT, 4, true, {}, FieldType::Long, 0, true, ""},
        {MDB_LONGINT, 4, false, {{"DefaultValue", "0"}}, FieldType::Long, 0, false, "0"},
        {MDB_TEXT, 100, false, {{"DefaultValue", "\"文本\""}}, FieldType::Text, 100, false, "\"文本\""},
        {MDB_TEXT, 255, false, {{"DefaultValue", "=Date()"}}, FieldType::Text, 255, false, ""},
        {MDB_MEMO, 0, false, {}, FieldType::Memo, 0, false, ""},
        {MDB_BOOL, 1, false, {{"DefaultValue", "Yes"}}, FieldType::Boolean, 0, false, "-1"},
        {MDB_BYTE, 1, false, {}, FieldType::Byte, 0, false, ""},
        {MDB_INT, 2, false, {{"DefaultValue", "11"}}, FieldType::Integer, 0, false, "11"},
        {MDB_MONEY, 8, false, {}, FieldType::Currency, 0, false, ""},
        {MDB_FLOAT, 4, false, {}, FieldType::Single, 0, false, ""},
        {MDB_DOUBLE, 8, false, {{"DefaultValue", "1.5"}}, FieldType::Double, 0, false, "1.5"},
        {MDB_NUMERIC, 17, false, {}, FieldType::Double, 0, false, ""},
        {MDB_DATETIME, 8, false, {{"DefaultValue", "Now()"}}, FieldType::Date, 0, false, ""},
        {MDB_REPID, 16, false, {}, FieldType::Text, 38, false, ""},
        {MDB_BINARY, 16, false, {}, FieldType::Binary, 16, false, ""},
        {MDB_OLE, 0, false, {}, FieldType::LongBinary, 0, false, ""},
    };
    for (const Case& c : cases) {
        // The Jet type number is printed with any failure, so the failing row of the table can be
        // told apart.
        SCOPED_TRACE(c.type);
        const auto f = Jet_Field(column("F", c.type, c.size, c.autoNumber, c.props));
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->name, "F");
        EXPECT_EQ(f->type, c.want);
        EXPECT_EQ(f->size, c.wantSize);
        EXPECT_EQ(f->autoIncrement, c.counter);
        EXPECT_EQ(f->defaultValue, c.dflt);
    }
    // A column of type MDB_COMPLEX yields no field at all.
    EXPECT_FALSE(Jet_Field(column("F", MDB_COMPLEX)).has_value());
}

TEST(JetFields, PropertiesThatMatterComeAlong) {
    // The yes/no properties are given as the words "yes" and "no", which the flags are read from.
    const auto f = Jet_Field(
        column("TheName", MDB_TEXT, 50, false,
               {{"AllowZeroLength", "no"}, {"Required", "yes"}, {"Caption", "名称"}, {"ColumnWidth", "-1"}}));
    ASSERT_TRUE(f.has_value());
    EXPECT_FALSE(f->allowZeroLength);
    EXPECT_TRUE(f->required);
    // Of the four properties only Caption stays in the map. The two yes/no ones became the flags
    // checked above, and ColumnWidth is not kept.
    EXPECT_EQ(f->properties, (QMap<QString, QString>{{"Caption", "名称"}}));
}

TEST(JetFile, SampleAccessFileIsRead) {
    const QString sample = sampleFile();
    // Skipped rather than failed when the shared data cannot be found.
    if (sample.isEmpty()) GTEST_SKIP() << "the shared test data is not beside the source tree";
    EXPECT_TRUE(Is_Jet_File(sample));
    auto db = JetDatabase::open(sample);
    ASSERT_EQ(db->tableNames(), QStringList{"DateTest"});
    const QList<JetColumn> columns = db->columns("DateTest");
    QStringList names;
    for (const JetColumn& c : columns)
        names << c.name;
    EXPECT_EQ(names,
              (QStringList{"IDCol", "DateTimeCol", "DateCol", "TimeCol", "LongTextCol", "ShortTextCol"}));
    // Column order follows the file: 0 is the ID, 1 the date-time, 4 the memo and 5 the short text
    // of size 255.
    EXPECT_EQ(Jet_Field(columns[0])->type, FieldType::Long);
    EXPECT_EQ(Jet_Field(columns[1])->type, FieldType::Date);
    EXPECT_EQ(Jet_Field(columns[4])->type, FieldType::Memo);
    EXPECT_EQ(Jet_Field(columns[5])->type, FieldType::Text);
    EXPECT_EQ(Jet_Field(columns[5])->size, 255);

    QList<QList<Variant>> rows;
    // readRows calls the callback once per row with the values in column order; the rows are
    // collected here and checked afterwards.
    db->readRows("DateTest", [&](const QList<Variant>& r) { rows << r; });
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[0][0].toLong(), 1);
    ASSERT_TRUE(rows[0][1].isDate());
    EXPECT_EQ(rows[0][1].toDateTime().date(), QDate(2021, 12, 2));
    EXPECT_EQ(rows[0][4].toText(), "Hello");
    EXPECT_EQ(rows[1][4].toText(), "Year 9999");
    EXPECT_EQ(rows[1][5].toText(), "Year 1999");
    // Line breaks inside a memo come back as the stored CR LF, unconverted.
    EXPECT_EQ(rows[5][4].toText(), "New line\r\nin field");
    EXPECT_EQ(rows[5][5].toText(), "No new line");
}

TEST(JetFile, OtherFilesAreNoJetFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ftd");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Writes a file that starts with the SQLite header followed by 100 zero bytes, which
    // Is_Jet_File must turn down.
    f.write(QByteArray("SQLite format 3") + QByteArray(100, '\0'));
    f.close();
    EXPECT_FALSE(Is_Jet_File(path));
    // A missing file is not a Jet file either, and opening it throws DbError instead of returning
    // an empty database.
    EXPECT_FALSE(Is_Jet_File(dir.filePath("none.ftd")));
    EXPECT_THROW(JetDatabase::open(dir.filePath("none.ftd")), DbError);
}

namespace {

// The text of Jet 4 text bytes as they are stored: UTF-16, or one byte per
// character after the mark FF FE.
QString storedText(const QByteArray& bytes) {
    // For example, bytes FF FE 48 69 give "Hi", and bytes 48 00 69 00 read as host-order UTF-16
    // also give "Hi" on a little-endian machine. An odd trailing byte is dropped by the division.
    if (bytes.startsWith("\xff\xfe")) return QString::fromLatin1(bytes.mid(2));
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
}

struct Read {
    QStringList tables;
    QList<JetColumn> columns;
    QList<QList<Variant>> rows;
};

// Collects every table's columns into one list and every table's rows into another, in the order
// tableNames gives, so two databases can be compared whole.
Read readWhole(const JetDatabase& db) {
    Read out;
    out.tables = db.tableNames();
    for (const QString& t : out.tables) {
        out.columns += db.columns(t);
        db.readRows(t, [&](const QList<Variant>& r) { out.rows << r; });
    }
    return out;
}

} // namespace

TEST(JetFile, PictureAndBinaryColumnsAreReadAsTheirBytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("pictures.mdb");
    // Skipped when the copy with pictures cannot be made.
    if (!test::Copy_Jet_Sample_With_Pictures(path))
        GTEST_SKIP() << "the shared test data is not beside the source tree";
    auto db = JetDatabase::open(path);
    const QList<JetColumn> columns = db->columns("DateTest");
    ASSERT_EQ(columns.size(), 6);
    EXPECT_EQ(Jet_Field(columns[4])->type, FieldType::LongBinary);
    EXPECT_EQ(Jet_Field(columns[5])->type, FieldType::Binary);

    QList<JetRow> rows;
    // readRowsWithBytes hands over each row as a JetRow: its values plus a bytes map keyed by
    // column index.
    db->readRowsWithBytes("DateTest", [&](const JetRow& r) { rows << r; });
    ASSERT_EQ(rows.size(), 6);
    struct Want {
        int row;
        QString ole, binary;
    };
    for (const Want& w : {Want{0, "Hello", ""}, Want{1, "Year 9999", "Year 1999"},
                          Want{5, "New line\r\nin field", "No new line"}}) {
        SCOPED_TRACE(w.row);
        const JetRow& r = rows[w.row];
        EXPECT_EQ(r.values[0].toLong(), w.row + 1);
        // Columns 4 and 5 come back Null among the values; their content is found only in bytes.
        EXPECT_TRUE(r.values[4].isNull());
        EXPECT_TRUE(r.values[5].isNull());
        ASSERT_TRUE(r.bytes.contains(4));
        EXPECT_EQ(storedText(r.bytes[4]), w.ole);
        // Row 0 has no binary text to expect, so its column 5 is left unchecked.
        if (!w.binary.isEmpty()) {
            ASSERT_TRUE(r.bytes.contains(5));
            EXPECT_EQ(storedText(r.bytes[5]), w.binary);
        }
    }
    // The values of the other columns are read as before.
    ASSERT_TRUE(rows[0].values[1].isDate());
    EXPECT_EQ(rows[0].values[1].toDateTime().date(), QDate(2021, 12, 2));
}

TEST(JetFile, ReadInTheReaderProcessAsHere) {
    const QString sample = sampleFile();
    if (sample.isEmpty()) GTEST_SKIP() << "the shared test data is not beside the source tree";
    // openHere reads in this process, while open below goes through the reader process. Both must
    // report the same tables, columns and rows.
    const Read here = readWhole(*JetDatabase::openHere(sample));
    auto db = JetDatabase::open(sample);
    const Read there = readWhole(*db);
    EXPECT_EQ(there.tables, here.tables);
    ASSERT_EQ(there.columns.size(), here.columns.size());
    for (qsizetype i = 0; i < here.columns.size(); ++i) {
        EXPECT_EQ(there.columns[i].name, here.columns[i].name);
        EXPECT_EQ(there.columns[i].type, here.columns[i].type);
        EXPECT_EQ(there.columns[i].size, here.columns[i].size);
        EXPECT_EQ(there.columns[i].autoNumber, here.columns[i].autoNumber);
        EXPECT_EQ(there.columns[i].properties, here.columns[i].properties);
    }
    ASSERT_EQ(there.rows.size(), here.rows.size());
    for (qsizetype r = 0; r < here.rows.size(); ++r) {
        ASSERT_EQ(there.rows[r].size(), here.rows[r].size());
        for (qsizetype c = 0; c < here.rows[r].size(); ++c) {
            // Values are compared by type and by their text form.
            EXPECT_EQ(there.rows[r][c].type(), here.rows[r][c].type());
            EXPECT_EQ(there.rows[r][c].toText(), here.rows[r][c].toText());
        }
    }

    // A reader of rows that gives up halfway (a conversion whose insert
    // failed) leaves the file readable from the start.
    EXPECT_THROW(db->readRows(here.tables.first(),
                              [](const QList<Variant>&) { throw DbError(3022, QStringLiteral("stop")); }),
                 DbError);
    int rows = 0;
    // A second pass on the same database must start again from the first row and see all six.
    db->readRows(here.tables.first(), [&](const QList<Variant>&) { ++rows; });
    EXPECT_EQ(rows, 6);

    // Without its reader process the file is not read at all.
    const ReaderLimits saved = Reader_Limits();
    // Points the reader program at a path that does not exist, so starting the reader fails.
    Reader_Limits().program = QDir(QStringLiteral(JH_SOURCE_DIR)).filePath(QStringLiteral("no-such-reader"));
    try {
        JetDatabase::open(sample);
        ADD_FAILURE() << "read without the reader process";
    } catch (const DbError& e) {
        // Opening must fail with this error number; the file is not read at all without the
        // reader.
        EXPECT_EQ(e.number(), 3170);
    }
    // Put back so that later tests get the real reader.
    Reader_Limits() = saved;
}

TEST(JetFile, DamagedFilesAreAnsweredNotBelieved) {
    // A Jet header over pages of nothing, and over pages of noise: each
    // gives an error or what little can be read, in its own time.
    QTemporaryDir dir;
    // Four 4096-byte pages of zeros, with "Standard Jet DB" written at offset 4 so that the header
    // looks like Jet's.
    QByteArray zeros(4096 * 4, '\0');
    std::memcpy(zeros.data() + 4, "Standard Jet DB", 15);
    QByteArray noise = zeros;
    // Keeps the first 0x100 bytes, header included, and fills the rest with a pattern. At i =
    // 0x100 the value is (256 * 7919) >> 3 = 253408, which truncates to the byte 0xE0.
    for (int i = 0x100; i < noise.size(); ++i)
        noise[i] = char((i * 7919) >> 3);
    // Only the first 128 bytes of the noisy file: a header with no page behind it.
    QByteArray cut = noise.left(0x80);
    for (const auto& [name, bytes] :
         {std::pair{"zeros.ftd", zeros}, {"noise.ftd", noise}, {"cut.ftd", cut}}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        try {
            // Reading whatever can be read without an error is allowed; only an error other than
            // 3049 or 3343 fails the case.
            auto db = JetDatabase::open(path);
            readWhole(*db);
        } catch (const DbError& e) {
            EXPECT_TRUE(e.number() == 3049 || e.number() == 3343) << e.description().toStdString();
        }
    }
}

TEST(JetFile, TablesWhoseColumnsOrValuesCannotBeReadAreReportedNotEmptied) {
    const QByteArray good = test::Jet_Sample_Bytes();
    const test::JetSampleTable table = test::Jet_Sample_Table(good);
    // A negative page means the sample could not be located.
    if (table.page < 0) GTEST_SKIP() << "the shared test data is not beside the source tree";
    // DateTest's definition page: the next page at 4, the column count at
    // 45; its date 1898-01-01 stored once, as the double -728.
    const qsizetype date = good.indexOf(test::Jet_Stored_Date(-728));
    ASSERT_GT(date, 0);
    // Takes the first size bytes of v as it lies in memory. For example, le(0x5206, 2) gives 06 52
    // on a little-endian host, and 0x5206 is 20998.
    const auto le = [](quint32 v, int size) { return QByteArray(reinterpret_cast<const char*>(&v), size); };
    // Each case lists offsets and the bytes to put there. The cases are a column count of 20998; a
    // count of 200 with the next-page field set to 0x7FFFFF; and the stored date replaced by
    // 1e300.
    const test::JetSampleDamage cases[] = {
        {"a table of 20998 columns", {{table.page + 45, le(0x5206, 2)}}},
        {"a column list running on beyond the file",
         {{table.page + 45, le(200, 2)}, {table.page + 4, le(0x7FFFFF, 4)}}},
        {"a date beyond the year 9999", {{date, test::Jet_Stored_Date(1e300)}}},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const QString path = dir.filePath(QStringLiteral("damaged.ftd"));
        // The same path is overwritten for each case.
        ASSERT_TRUE(test::Write_Jet_Sample_Damaged(path, good, c));
        try {
            auto db = JetDatabase::open(path);
            // Either reading the column list or reading the rows must raise the error; getting
            // through both fails the case.
            db->columns(QStringLiteral("DateTest"));
            db->readRows(QStringLiteral("DateTest"), [](const QList<Variant>&) {});
            ADD_FAILURE() << "read without complaint";
        } catch (const DbError& e) {
            // Told by the reader itself, not by its death.
            EXPECT_EQ(e.number(), 3049) << e.description().toStdString();
            // The message must name the table whose columns or values failed.
            EXPECT_TRUE(e.description().contains(QStringLiteral("DateTest")))
                << e.description().toStdString();
        }
    }
}

TEST(JetFile, ColumnPropertiesAreReadFromTheTablesPropertyBlocks) {
    const QString sample = test::Jet_Sample_File();
    if (sample.isEmpty()) GTEST_SKIP() << "the shared test data is not beside the source tree";
    // Runs the same checks once in this process and once through the reader process, so both must
    // parse the property blocks alike.
    for (const bool here : {true, false}) {
        SCOPED_TRACE(here ? "here" : "in the reader process");
        const auto db = here ? JetDatabase::openHere(sample) : JetDatabase::open(sample);
        const QList<JetColumn> columns = db->columns(QStringLiteral("DateTest"));
        ASSERT_EQ(columns.size(), 6);
        // Numbers, Yes/No and texts, each in the block of its own column.
        EXPECT_EQ(columns[0].properties.value("DefaultValue"), "0");
        // Properties come back as text: DecimalPlaces 255 and ColumnWidth -1 are numbers written
        // out.
        EXPECT_EQ(columns[0].properties.value("DecimalPlaces"), "255");
        EXPECT_EQ(columns[0].properties.value("ColumnWidth"), "-1");
        EXPECT_EQ(columns[4].properties.value("AllowZeroLength"), "yes");
        EXPECT_EQ(columns[4].properties.value("UnicodeCompression"), "yes");
        for (const JetColumn& c : columns) {
            EXPECT_EQ(c.properties.value("Required"), "no") << c.name.toStdString();
            // Bytes (a GUID) are no text.
            EXPECT_FALSE(c.properties.contains("GUID")) << c.name.toStdString();
        }
        // Column 1, the date-time column, has no AllowZeroLength entry at all.
        EXPECT_FALSE(columns[1].properties.contains("AllowZeroLength"));
        // What the layer takes of them.
        EXPECT_EQ(Jet_Field(columns[0])->defaultValue, "0");
    }
}

TEST(JetFile, DamagedPropertyBlocksAreReportedByTheReaderAndTheRowsStillRead) {
    const QByteArray good = test::Jet_Sample_Bytes();
    // Each damage is a set of byte patches on the property blocks; an empty list means the sample
    // was not found.
    const QList<test::JetSampleDamage> damages = test::Jet_Sample_Property_Damages(good);
    if (damages.isEmpty()) GTEST_SKIP() << "the shared test data is not beside the source tree";
    // A reader caught in them would be stopped by its limits and the file
    // reported as damaged (3343): each is answered by the reader itself.
    QTemporaryDir dir;
    for (const test::JetSampleDamage& d : damages) {
        SCOPED_TRACE(d.why);
        const QString path = dir.filePath(QStringLiteral("damaged.ftd"));
        ASSERT_TRUE(test::Write_Jet_Sample_Damaged(path, good, d));
        auto db = JetDatabase::open(path);
        // Table names are still read despite the damaged property blocks.
        EXPECT_EQ(db->tableNames(), QStringList{"DateTest"});
        try {
            db->columns(QStringLiteral("DateTest"));
            ADD_FAILURE() << "read without complaint";
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), 3049) << e.description().toStdString();
            EXPECT_TRUE(e.description().contains(QStringLiteral("DateTest")))
                << e.description().toStdString();
        }
        // The rows do without the properties, and the reader is still there.
        int rows = 0;
        // The same database, after the error, still reads all six rows.
        db->readRows(QStringLiteral("DateTest"), [&](const QList<Variant>&) { ++rows; });
        EXPECT_EQ(rows, 6);
    }
}

TEST(JetFile, MemosAndPicturesOnPagesOfTheirOwnAreReadWhole) {
    QTemporaryDir dir;
    // Longer than the buffer libmdb's texts pass through (1 MB).
    const QString text = QStringLiteral("金额合计").repeated(300000);
    const QString memo = dir.filePath(QStringLiteral("memo.ftd"));
    // The memo is handed over as the UTF-16 bytes of the text, two bytes per character.
    if (!test::Copy_Jet_Sample_With_Long_Memo(
            memo, QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2)))
        GTEST_SKIP() << "the shared test data is not beside the source tree";
    QList<QList<Variant>> rows;
    JetDatabase::open(memo)->readRows(QStringLiteral("DateTest"),
                                      [&](const QList<Variant>& r) { rows << r; });
    ASSERT_EQ(rows.size(), 6);
    // The size is checked first, so a shortened memo shows as a length mismatch. The full
    // comparison sits inside EXPECT_TRUE, which prints no strings on failure.
    EXPECT_EQ(rows[0][4].toText().size(), text.size());
    EXPECT_TRUE(rows[0][4].toText() == text);
    EXPECT_EQ(rows[1][4].toText(), QStringLiteral("Year 9999"));

    QByteArray picture(300000, '\0');
    // A 300,000-byte pattern that repeats every 251 bytes; for example, byte 36 is 36 * 7 % 251 =
    // 1.
    for (qsizetype i = 0; i < picture.size(); ++i)
        picture[i] = char(i * 7 % 251);
    const QString pictures = dir.filePath(QStringLiteral("pictures.ftd"));
    // With picture set, the same helper stores these bytes as a picture instead of a memo.
    ASSERT_TRUE(test::Copy_Jet_Sample_With_Long_Memo(pictures, picture, {.picture = true}));
    QList<JetRow> withBytes;
    JetDatabase::open(pictures)->readRowsWithBytes(QStringLiteral("DateTest"),
                                                   [&](const JetRow& r) { withBytes << r; });
    ASSERT_EQ(withBytes.size(), 6);
    // Column 4's bytes must come back whole, byte for byte.
    EXPECT_TRUE(withBytes[0].bytes.value(4) == picture);
}

TEST(JetFile, LongValuesBeyondTheFileOrBeyondWhatARowMayCarryAreRefusedUnread) {
    const struct {
        const char* why;
        bool picture;
        qint64 declared;
        qint64 fileSize; // the file made this long (with nothing), or left
        int number;
        qint64 readerMemory = 0; // the reader's memory, or the usual
    } cases[] = {
        {"a memo longer than the file", false, 0x3FFFFFFF, 0, 3049},
        {"a picture longer than the file", true, 0x3FFFFFFF, 0, 3049},
        // Each memo's byte may become two of UTF-16 on its way.
        {"a memo of 30 MB", false, qint64(30) << 20, qint64(64) << 20, 3183},
        {"a picture of 50 MB", true, qint64(50) << 20, qint64(64) << 20, 3183},
        // Told from the length declared, whatever the reader would reach
        // first on a busy machine.
        {"a memo of 8 MB in a reader of 100 MB", false, qint64(8) << 20, qint64(16) << 20, 3183,
         qint64(100) << 20},
    };
    QTemporaryDir dir;
    // qScopeGuard restores the reader limits however the loop ends, including through GTEST_SKIP
    // and failed ASSERTs.
    const ReaderLimits saved = Reader_Limits();
    const auto restore = qScopeGuard([&] { Reader_Limits() = saved; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A readerMemory of 0 keeps the saved memory limit.
        Reader_Limits().memoryBytes = c.readerMemory > 0 ? c.readerMemory : saved.memoryBytes;
        const QString path = dir.filePath(QStringLiteral("long.ftd"));
        // Removed first, so that each case is copied onto a fresh path.
        QFile::remove(path);
        if (!test::Copy_Jet_Sample_With_Long_Memo(path, QByteArray(100, 'x'),
                                                  {.declared = c.declared, .picture = c.picture}))
            GTEST_SKIP() << "the shared test data is not beside the source tree";
        if (c.fileSize > 0) {
            // Grows the file to fileSize, so that 64 << 20 = 67,108,864 bytes leaves room for a 30
            // or 50 MB value; the refusal then comes from the declared length.
            ASSERT_TRUE(QFile::resize(path, c.fileSize));
        }
        try {
            // The callback does nothing; the error must arise while the rows are read.
            JetDatabase::open(path)->readRowsWithBytes(QStringLiteral("DateTest"), [](const JetRow&) {});
            ADD_FAILURE() << "read without complaint";
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), c.number) << e.description().toStdString();
            // Every message must name LongTextCol, the column whose length was declared.
            EXPECT_TRUE(e.description().contains(QStringLiteral("LongTextCol")))
                << e.description().toStdString();
            if (c.number == 3183) {
                // For the 3183 cases, the description must begin with this fixed prefix.
                EXPECT_TRUE(e.description().startsWith(QStringLiteral("表太大：")))
                    << e.description().toStdString();
            }
        }
    }
}

TEST(JetFile, CharactersBeyondTheBasicPlaneAreReadAsStored) {
    // Rare characters of names and places are pairs of UTF-16 surrogates in
    // the file, in a text, in a memo's runs of two-byte characters, on a
    // memo's pages (a pair split between two of them) and in a column's
    // name.
    const test::JetSampleRareCharacters rare = test::Jet_Sample_Rare_Characters();
    // Empty bytes mean the sample was not found.
    if (rare.bytes.isEmpty()) GTEST_SKIP() << "the shared test data is not beside the source tree";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rare.ftd"));
    // An empty damage writes the rare-character bytes unchanged.
    ASSERT_TRUE(test::Write_Jet_Sample_Damaged(path, rare.bytes, {}));
    auto db = JetDatabase::open(path);
    const QList<JetColumn> columns = db->columns(QStringLiteral("DateTest"));
    ASSERT_EQ(columns.size(), 6);
    // Column 5's own name holds the rare characters, while column 4 keeps its plain name.
    EXPECT_EQ(columns[5].name, rare.column);
    EXPECT_EQ(columns[4].name, QStringLiteral("LongTextCol"));
    QList<QList<Variant>> rows;
    db->readRows(QStringLiteral("DateTest"), [&](const QList<Variant>& r) { rows << r; });
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[4][5].toText(), rare.text);
    EXPECT_EQ(rows[4][4].toText(), rare.memo);
    // Compared with == so that the long memo is not printed on failure.
    EXPECT_TRUE(rows[0][4].toText() == rare.longMemo);
    // The other rows as the sample holds them.
    EXPECT_EQ(rows[0][5].toText(), QStringLiteral("Hello"));
    EXPECT_EQ(rows[1][4].toText(), QStringLiteral("Year 9999"));
    EXPECT_EQ(rows[5][5].toText(), QStringLiteral("No new line"));
}
