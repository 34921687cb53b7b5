/*
 * Checks the external-source readers through Open_External_Source. Each test writes a small table
 * in one format into a temporary folder: CSV or tab text, dBASE through shapelib, Paradox through
 * pxlib, an xls through a Python script, or a shipped Access file. It then opens that table with a
 * connect text and checks table names, field names and types, values and nulls. The helpers at the
 * top write files, encode GB18030, and pull out one column's texts or a table's field names. The
 * dBASE test also drives the writable path, where readUnprinted and raisePrintCount change counts
 * on disk that a later read sees. The code-page tests check that text bytes read in the page a
 * table names, or as UTF-8 or GBK where the bytes plainly are, and are otherwise refused with
 * error 3049.
 */
#include "platform/external/ExternalSource.h"
#include "support/ParadoxSample.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>

extern "C" {
#include <paradox.h>
}
#include <shapefil.h>
#include <sqlite3.h>

using namespace jh;

namespace {

// An ASSERT inside a void helper ends only this helper, not the calling test; the failure is still
// recorded, so the test reports it but carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// GB18030 is a superset of GBK, so Chinese text encoded here gives the GBK bytes that old tables
// and files hold.
QByteArray gbk(const QString& text) {
    QStringEncoder enc("GB18030");
    return enc.encode(text);
}

// Reads one column by name for every row through toText; a null cell comes back as an empty
// string, as the Paradox blank-row checks show.
QStringList texts(const ExternalTable& t, const QString& field) {
    QStringList out;
    for (int r = 0; r < t.rows.size(); ++r)
        out.append(t.value(r, field).toText());
    return out;
}

QStringList fieldNames(const ExternalTable& t) {
    QStringList out;
    for (const auto& f : t.fields)
        out.append(f.name);
    return out;
}

} // namespace

// ------------------------------------------------------------ kinds

TEST(ExternalKinds, ConnectTextsNameKindsAndFolders) {
    // Each connect text comes with its expected kind and whether that kind opens a folder of
    // tables rather than one file; the folder kinds are the ones opened with dir.path() elsewhere
    // in this file.
    struct Case {
        const char* connect;
        ExternalKind kind;
        bool folder;
    } cases[] = {
        {"Access", ExternalKind::Access, false},     {"dBASE III;", ExternalKind::DBase, true},
        {"dBASE 5;", ExternalKind::DBase, true},     {"Paradox 3.x ;", ExternalKind::Paradox, true},
        {"FoxPro 2.6;", ExternalKind::FoxPro, true}, {"Lotus wk3;", ExternalKind::Lotus, false},
        {"Excel 8.0;", ExternalKind::Excel, false},  {"Text;", ExternalKind::Text, true},
        {"ODBC;DSN=x", ExternalKind::Odbc, false},   {"something else", ExternalKind::Other, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(External_Kind(QString::fromUtf8(c.connect)), c.kind) << c.connect;
        EXPECT_EQ(External_Kind_Is_Folder(External_Kind(QString::fromUtf8(c.connect))), c.folder)
            << c.connect;
    }
}

// Text keys match without regard to case but not to trailing spaces; numbers match across integer
// and double; numeric text matches a number only when all of it is a number; ISO date text matches
// a date; a null never matches, not even another null.
TEST(ExternalKinds, KeysMatchByTheKeysType) {
    EXPECT_TRUE(External_Key_Matches(Variant("ab"), Variant("AB")));
    EXPECT_FALSE(External_Key_Matches(Variant("ab "), Variant("ab")));
    EXPECT_TRUE(External_Key_Matches(Variant(qint64(7)), Variant(7.0)));
    EXPECT_TRUE(External_Key_Matches(Variant("7"), Variant(qint64(7))));
    EXPECT_FALSE(External_Key_Matches(Variant("7x"), Variant(qint64(7))));
    EXPECT_TRUE(External_Key_Matches(Variant("2024-03-01"), Variant::fromDate(QDate(2024, 3, 1))));
    EXPECT_FALSE(External_Key_Matches(Variant(), Variant()));
    EXPECT_FALSE(External_Key_Matches(Variant(qint64(0)), Variant()));
}

// Folder kinds and file kinds alike throw DbError 3024 when the path does not exist.
TEST(ExternalKinds, MissingDatabasesAreRefused) {
    QTemporaryDir dir;
    for (const char* connect : {"Text;", "dBASE IV;", "Paradox 4.x;", "Excel 8.0;", "Access"}) {
        try {
            Open_External_Source(false, QString::fromUtf8(connect), dir.filePath(QStringLiteral("nothing")));
            ADD_FAILURE() << connect;
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), 3024) << connect;
        }
    }
}

// ------------------------------------------------------------ text

TEST(ExternalText, ReadsQuotedFieldsInUtf8AndGbk) {
    QTemporaryDir dir;
    // One CSV holds CRLF endings, a quoted field with a comma, doubled quotes, and an LF inside
    // quotes; the last field of row A2 is empty after its comma and so reads as null.
    writeFile(dir.filePath(QStringLiteral("orders.csv")),
              QStringLiteral("单号,客户,备注\r\nA1,\"张三, 李四\",\"说\"\"好\"\"\n两行\"\r\nA2,王五,\r\n")
                  .toUtf8());
    // A tab-separated file in GBK with LF endings, read by the same source as the UTF-8 CSV.
    writeFile(dir.filePath(QStringLiteral("lines.txt")),
              gbk(QStringLiteral("单号\t数量\nA1\t3\nA1\t4\nA2\t5\n")));
    // The .doc file is left out of tableNames; only the .txt and .csv files are listed.
    writeFile(dir.filePath(QStringLiteral("notes.doc")), "x");

    auto src = Open_External_Source(false, QStringLiteral("Text;"), dir.path());
    EXPECT_EQ(src->tableNames(), QStringList({"lines.txt", "orders.csv"}));

    const ExternalTable orders = src->readTable(QStringLiteral("orders.csv"));
    EXPECT_EQ(fieldNames(orders), QStringList({"单号", "客户", "备注"}));
    EXPECT_EQ(texts(orders, QStringLiteral("客户")), QStringList({"张三, 李四", "王五"}));
    EXPECT_EQ(orders.value(0, QStringLiteral("备注")).toText(), QStringLiteral("说\"好\"\n两行"));
    EXPECT_TRUE(orders.value(1, QStringLiteral("备注")).isNull());

    // The table name is matched without regard to case, and key "a1" matches "A1", so only the
    // quantities 3 and 4 come back.
    const ExternalTable lines =
        src->readRelated(QStringLiteral("LINES.TXT"), QStringLiteral("单号"), Variant("a1"));
    EXPECT_EQ(texts(lines, QStringLiteral("数量")), QStringList({"3", "4"}));
    // A text source is read-only, and asking for a table that does not exist throws DbError.
    EXPECT_FALSE(src->writable());
    EXPECT_THROW(src->readTable(QStringLiteral("none.csv")), DbError);
}

// ------------------------------------------------------------ dBASE

namespace {

// Writes three rows. ORDERNO holds N1..N3, CUSTOMER holds GBK bytes, and ODATE holds raw YYYYMMDD
// text. AMOUNT is 10.5*(r+1), giving 10.5, 21 and 31.5. PrintCount holds 0, 3 and null. An empty
// codePage leaves the table without a language driver.
void makeDbf(const QString& path, const char* codePage) {
    DBFHandle h = DBFCreateEx(QFile::encodeName(path).constData(), codePage);
    ASSERT_NE(h, nullptr);
    DBFAddField(h, "ORDERNO", FTString, 10, 0);
    DBFAddField(h, "CUSTOMER", FTString, 30, 0);
    DBFAddField(h, "ODATE", FTDate, 8, 0);
    DBFAddField(h, "AMOUNT", FTDouble, 12, 2);
    DBFAddField(h, "PrintCount", FTInteger, 5, 0);
    const QByteArray names[] = {gbk(QStringLiteral("甲公司")), gbk(QStringLiteral("乙公司")),
                                gbk(QStringLiteral("丙公司"))};
    const char* dates[] = {"20240301", "20240302", "20240303"};
    for (int r = 0; r < 3; ++r) {
        DBFWriteStringAttribute(h, r, 0, QByteArray("N").append(QByteArray::number(r + 1)).constData());
        DBFWriteStringAttribute(h, r, 1, names[r].constData());
        DBFWriteAttributeDirectly(h, r, 2, (void*)dates[r]); // a date field takes its text as it is
        DBFWriteDoubleAttribute(h, r, 3, 10.5 * (r + 1));
        // Only N1 starts with a count of 0; N3's count is null, so the unprinted checks can tell
        // zero from empty.
        if (r == 2)
            DBFWriteNULLAttribute(h, r, 4);
        else
            DBFWriteIntegerAttribute(h, r, 4, r == 0 ? 0 : 3);
    }
    // DBFClose writes the header and records out; the source must not read the file before this.
    DBFClose(h);
}

} // namespace

TEST(ExternalDbf, ReadsGbkTablesAndMarksRowsPrinted) {
    QTemporaryDir dir;
    // The same driver tag that the code-page test pairs with page 936.
    makeDbf(dir.filePath(QStringLiteral("orders.dbf")), "LDID/77");
    auto src = Open_External_Source(false, QStringLiteral("dBASE IV;"), dir.path());
    // The table name is the file name without its .dbf extension.
    EXPECT_EQ(src->tableNames(), QStringList({"orders"}));
    const ExternalTable t = src->readTable(QStringLiteral("orders"));
    EXPECT_EQ(fieldNames(t), QStringList({"ORDERNO", "CUSTOMER", "ODATE", "AMOUNT", "PrintCount"}));
    EXPECT_EQ(texts(t, QStringLiteral("CUSTOMER")), QStringList({"甲公司", "乙公司", "丙公司"}));
    EXPECT_EQ(t.fields[2].type, FieldType::Date);
    // Row 1's ODATE text is 20240302, so it reads as the serial of 2 March 2024.
    EXPECT_EQ(t.value(1, QStringLiteral("ODATE")).dateSerial(), Date_To_Serial(QDate(2024, 3, 2)));
    // Row 2's amount is 10.5 * 3 = 31.5.
    EXPECT_DOUBLE_EQ(t.value(2, QStringLiteral("AMOUNT")).toDouble(), 31.5);

    // Only a count of 0 is unprinted; an empty count is neither selected nor raised.
    const ExternalTable unprinted = src->readUnprinted(QStringLiteral("orders"));
    ASSERT_EQ(texts(unprinted, QStringLiteral("ORDERNO")), QStringList({"N1"}));
    ASSERT_TRUE(src->writable());
    src->raisePrintCount(QStringLiteral("orders"), unprinted, 0);
    src->raisePrintCount(QStringLiteral("orders"), t, 2);
    const ExternalTable after = src->readTable(QStringLiteral("orders"));
    // After both calls N1 reads 1 and N3's empty count is still null, and readUnprinted then finds
    // no row with a count of 0.
    EXPECT_EQ(after.value(0, QStringLiteral("PrintCount")).toLong(), 1);
    EXPECT_TRUE(after.value(2, QStringLiteral("PrintCount")).isNull());
    EXPECT_TRUE(src->readUnprinted(QStringLiteral("orders")).rows.isEmpty());

    // A date key matches the ODATE held as 20240303, so only N3 comes back.
    const ExternalTable byDate = src->readRelated(QStringLiteral("orders"), QStringLiteral("ODATE"),
                                                  Variant::fromDate(QDate(2024, 3, 3)));
    EXPECT_EQ(texts(byDate, QStringLiteral("ORDERNO")), QStringList({"N3"}));
}

// The table is written with no language driver, yet the GBK customer names still read correctly.
TEST(ExternalDbf, GuessesTheCodePageOfAnUnmarkedTable) {
    QTemporaryDir dir;
    makeDbf(dir.filePath(QStringLiteral("a.dbf")), "");
    // The FoxPro connect reads the same kind of .dbf file, and "A" finds a.dbf without regard to
    // case.
    auto src = Open_External_Source(false, QStringLiteral("FoxPro 2.6;"), dir.path());
    EXPECT_EQ(texts(src->readTable(QStringLiteral("A")), QStringLiteral("CUSTOMER")),
              QStringList({"甲公司", "乙公司", "丙公司"}));
}

// ------------------------------------------------------------ Paradox

TEST(ExternalParadox, ReadsAWrittenTable) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("ORDERS.DB")));
    {
        pxdoc_t* doc = PX_new();
        // The field array and each 8-byte name buffer come from the document's own allocator;
        // "OrderNo" is seven characters plus its terminator.
        auto* fields = static_cast<pxfield_t*>(doc->malloc(doc, 2 * sizeof(pxfield_t), "test"));
        fields[0] = {static_cast<char*>(doc->malloc(doc, 8, "test")), pxfAlpha, 10, 0};
        strcpy(fields[0].px_fname, "OrderNo");
        fields[1] = {static_cast<char*>(doc->malloc(doc, 8, "test")), pxfLong, 4, 0};
        strcpy(fields[1].px_fname, "Qty");
        ASSERT_EQ(PX_create_file(doc, fields, 2, path.constData(), pxfFileTypNonIndexDB), 0);
        // A record is 14 bytes: 10 for the alpha field, then 4 for the long.
        char record[14];
        for (int r = 0; r < 2; ++r) {
            memset(record, 0, sizeof record);
            char no[] = "P0";
            // Numbers the rows P1 and P2, with Qty 5 and 10.
            no[1] = char('1' + r);
            PX_put_data_alpha(doc, record, 10, no);
            PX_put_data_long(doc, record + 10, 4, 5 * (r + 1));
            PX_put_record(doc, record);
        }
        PX_close(doc);
        PX_delete(doc);
    }
    auto src = Open_External_Source(false, QStringLiteral("Paradox 5.x;"), dir.path());
    // The listed name keeps the file's upper case, while readTable("orders") finds it without
    // regard to case.
    EXPECT_EQ(src->tableNames(), QStringList({"ORDERS"}));
    const ExternalTable t = src->readTable(QStringLiteral("orders"));
    EXPECT_EQ(texts(t, QStringLiteral("OrderNo")), QStringList({"P1", "P2"}));
    EXPECT_EQ(texts(t, QStringLiteral("Qty")), QStringList({"5", "10"}));
}

TEST(ExternalParadox, DatesTimesTimestampsAndBlanksKeepTheirValues) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("TIMES.DB")));
    {
        pxdoc_t* doc = PX_new();
        const struct {
            const char* name;
            int type, length;
        } kinds[] = {
            {"Day", pxfDate, 4}, {"At", pxfTime, 4}, {"Stamp", pxfTimestamp, 8}, {"Qty", pxfLong, 4}};
        auto* fields = static_cast<pxfield_t*>(doc->malloc(doc, 4 * sizeof(pxfield_t), "test"));
        for (int i = 0; i < 4; ++i) {
            // The field type goes into the struct as a char; every name here fits the 8-byte
            // buffer with its terminator.
            fields[i] = {static_cast<char*>(doc->malloc(doc, 8, "test")), char(kinds[i].type),
                         kinds[i].length, 0};
            strcpy(fields[i].px_fname, kinds[i].name);
        }
        ASSERT_EQ(PX_create_file(doc, fields, 4, path.constData(), pxfFileTypNonIndexDB), 0);
        // Days and milliseconds since 1 January of the year 1, milliseconds
        // since midnight, a quantity of 0; the second record is blank.
        const long day = PX_GregorianToSdn(2024, 3, 5) - 1721425;
        // 14:07:09 is (14*60+7)*60+9 = 50829 seconds, which is 50,829,000 milliseconds.
        const long time = ((14 * 60 + 7) * 60 + 9) * 1000L;
        // Offsets 0, 4, 8 and 16 hold the date, time, timestamp and quantity, 20 bytes in all.
        char record[20] = {};
        PX_put_data_long(doc, record, 4, int(day));
        PX_put_data_long(doc, record + 4, 4, int(time));
        // The timestamp is the day count times 86,400,000 plus the time in milliseconds.
        PX_put_data_double(doc, record + 8, 8, double(day) * 86400000.0 + double(time));
        PX_put_data_long(doc, record + 16, 4, 0);
        PX_put_record(doc, record);
        // The second record is all zero bytes, that is, blank.
        memset(record, 0, sizeof record);
        PX_put_record(doc, record);
        PX_close(doc);
        PX_delete(doc);
    }
    auto src = Open_External_Source(false, QStringLiteral("Paradox 5.x;"), dir.path());
    const ExternalTable t = src->readTable(QStringLiteral("TIMES"));
    ASSERT_EQ(t.rows.size(), 2);
    // The timestamp and the time column are both typed Date.
    EXPECT_EQ(t.fields.value(2).type, FieldType::Date);
    EXPECT_EQ(t.fields.value(1).type, FieldType::Date);
    EXPECT_EQ(texts(t, QStringLiteral("Day")), QStringList({"2024-03-05", ""}));
    EXPECT_EQ(texts(t, QStringLiteral("At")), QStringList({"14:07:09", ""}));
    EXPECT_EQ(texts(t, QStringLiteral("Stamp")), QStringList({"2024-03-05 14:07:09", ""}));
    // Qty 0 in the first row reads "0", while the blank row reads empty, so a stored zero is not
    // taken for a blank.
    EXPECT_EQ(texts(t, QStringLiteral("Qty")), QStringList({"0", ""}));
    for (const char* field : {"Day", "At", "Stamp", "Qty"})
        EXPECT_TRUE(t.value(1, QString::fromLatin1(field)).isNull()) << field;
}

// ------------------------------------------------------------ Excel

TEST(ExternalExcel, EachWorksheetIsATableWithItsFirstRowAsFields) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("book.xls"));
    // The Python script writes sheet 订单 with a header row and two rows, dates formatted
    // yyyy-mm-dd, then an empty sheet 空, and saves to the path passed as its argument.
    QProcess py;
    // The system's own interpreter: the one python3-xlwt belongs to.
    py.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                               : QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys, xlwt, datetime\n"
                             "b = xlwt.Workbook(encoding='utf-8')\n"
                             "s = b.add_sheet('订单')\n"
                             "for c, v in enumerate(['单号', '客户', '日期', '金额']): s.write(0, c, v)\n"
                             "d = xlwt.easyxf(num_format_str='yyyy-mm-dd')\n"
                             "s.write(1, 0, 'X1'); s.write(1, 1, '甲'); s.write(1, 2, datetime.date(2024, 5, "
                             "6), d); s.write(1, 3, 12.5)\n"
                             "s.write(2, 0, 'X2'); s.write(2, 1, '乙'); s.write(2, 2, datetime.date(2024, 5, "
                             "7), d); s.write(2, 3, 3)\n"
                             "b.add_sheet('空')\n"
                             "b.save(sys.argv[1])\n"),
              file});
    // Waits up to 60 seconds; a missing interpreter or xlwt shows up in the exit-code check with
    // its stderr.
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString()
                                << " (python3-xlwt writes the workbook)";

    auto src = Open_External_Source(false, QStringLiteral("Excel 8.0;"), file);
    // Both sheets are listed, the empty one included.
    EXPECT_EQ(src->tableNames(), QStringList({"订单", "空"}));
    const ExternalTable t = src->readTable(QStringLiteral("订单"));
    EXPECT_EQ(fieldNames(t), QStringList({"单号", "客户", "日期", "金额"}));
    EXPECT_EQ(texts(t, QStringLiteral("客户")), QStringList({"甲", "乙"}));
    // The yyyy-mm-dd number format makes the date column typed Date.
    EXPECT_EQ(t.fields[2].type, FieldType::Date);
    EXPECT_EQ(t.value(0, QStringLiteral("日期")).dateSerial(), Date_To_Serial(QDate(2024, 5, 6)));
    EXPECT_DOUBLE_EQ(t.value(1, QStringLiteral("金额")).toDouble(), 3);
    // A sheet with no header row gives a table with no rows rather than an error.
    EXPECT_TRUE(src->readTable(QStringLiteral("空")).rows.isEmpty());
}

TEST(ExternalLotus, WithoutLibreOfficeSaysWhatIsMissing) {
    // Runs only where soffice is not on the PATH; otherwise the test is skipped.
    if (!QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        GTEST_SKIP() << "LibreOffice is installed";
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("a.wk1")), "x");
    try {
        Open_External_Source(false, QStringLiteral("Lotus wk1;"), dir.filePath(QStringLiteral("a.wk1")));
        ADD_FAILURE();
    } catch (const DbError& e) {
        // The error text must name LibreOffice so the user knows what to install.
        EXPECT_TRUE(e.description().contains(QStringLiteral("LibreOffice"))) << e.description().toStdString();
    }
}

// ------------------------------------------------------------ Access

TEST(ExternalAccess, ListsAndReadsAJet4File) {
    QString file;
    // Looks in two places under JH_SOURCE_DIR; if both exist, the later one wins.
    for (const char* candidate :
         {"/../shared/data/DateTestDatabase.mdb", "/../../shared/data/DateTestDatabase.mdb"}) {
        const QString path = QStringLiteral(JH_SOURCE_DIR) + QString::fromUtf8(candidate);
        if (QFileInfo::exists(path)) file = path;
    }
    // Without the sample database the test is skipped rather than failed.
    if (file.isEmpty()) GTEST_SKIP() << "DateTestDatabase.mdb is absent";
    auto src = Open_External_Source(false, QStringLiteral("Access"), file);
    const QStringList tables = src->tableNames();
    EXPECT_TRUE(tables.contains(QStringLiteral("DateTest")));
    // System tables such as MSysObjects are listed alongside user tables.
    EXPECT_TRUE(tables.contains(QStringLiteral("MSysObjects")));
    const ExternalTable t = src->readTable(QStringLiteral("DateTest"));
    // Only the first three field names are checked; the table has more, such as ShortTextCol.
    EXPECT_EQ(fieldNames(t).mid(0, 3), QStringList({"IDCol", "DateTimeCol", "DateCol"}));
    ASSERT_GE(t.rows.size(), 1);
    EXPECT_EQ(t.value(0, QStringLiteral("IDCol")).toLong(), 1);
    EXPECT_EQ(t.value(0, QStringLiteral("ShortTextCol")).toText(), QStringLiteral("Hello"));
    EXPECT_EQ(t.value(0, QStringLiteral("DateCol")).toDateTime().date(), QDate(2021, 12, 2));
    // An Access source is read-only.
    EXPECT_FALSE(src->writable());
}

// ------------------------------------------------------------ code pages

namespace {

void makeParadoxOfNames(const QString& file, const QList<QByteArray>& names, int codePage) {
    test::Make_Paradox_Of_Names(file, names, codePage);
}

// A dBASE table of one character field NAME holding the bytes given, with
// the language driver byte given.
void makeDbfOfNames(const QString& file, const QList<QByteArray>& names, const char* codePage) {
    DBFHandle h = DBFCreateEx(QFile::encodeName(file).constData(), codePage);
    ASSERT_NE(h, nullptr);
    DBFAddField(h, "NAME", FTString, 30, 0);
    // One row per name, in order; the bytes are written as given, with no conversion.
    for (int r = 0; r < names.size(); ++r)
        DBFWriteStringAttribute(h, r, 0, names[r].constData());
    DBFClose(h);
}

} // namespace

// Chinese Paradox and dBASE tables were long written under code pages 437
// or 1252 with GBK texts in them: both readers read a table's texts in the
// same way, GBK where its words are sound in those pages, and in the page
// named a text that is not GBK of sound words.
TEST(ExternalCodePages, ParadoxAndDbaseTablesReadTheirTextsAlike) {
    // Two GBK names, plain ASCII, and GBK followed by byte 0x80; the expected reading turns 0x80
    // into the euro sign.
    const QList<QByteArray> names = {gbk(QStringLiteral("北京华联")), gbk(QStringLiteral("郑伟")), "ABC",
                                     gbk(QStringLiteral("咖啡")) + " \x80" + "5"};
    const QStringList read = {QStringLiteral("北京华联"), QStringLiteral("郑伟"), QStringLiteral("ABC"),
                              QStringLiteral("咖啡 €5")};
    const struct {
        int page;
        const char* ldid;
    } pages[] = {{1252, "LDID/3"}, {437, "LDID/1"}, {936, "LDID/77"}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        QTemporaryDir dir;
        makeParadoxOfNames(dir.filePath(QStringLiteral("NAMES.DB")), names, p.page);
        makeDbfOfNames(dir.filePath(QStringLiteral("names.dbf")), names, p.ldid);
        // The Paradox helper names its field "Name" and the dBASE helper "NAME", so each read uses
        // its own field name.
        EXPECT_EQ(texts(Open_External_Source(false, QStringLiteral("Paradox 5.x;"), dir.path())
                            ->readTable(QStringLiteral("NAMES")),
                        QStringLiteral("Name")),
                  read);
        EXPECT_EQ(texts(Open_External_Source(false, QStringLiteral("dBASE IV;"), dir.path())
                            ->readTable(QStringLiteral("names")),
                        QStringLiteral("NAME")),
                  read);
    }
    // Latin text in a table of code page 1252 is neither UTF-8 nor GBK.
    QTemporaryDir dir;
    // Single-byte Latin text in page 1252, with tag LDID/3 on the dBASE side, reads as café and
    // Ångström in both formats.
    makeParadoxOfNames(dir.filePath(QStringLiteral("LATIN.DB")), {"caf\xE9", "\xC5ngstr\xF6m"}, 1252);
    makeDbfOfNames(dir.filePath(QStringLiteral("latin.dbf")), {"caf\xE9", "\xC5ngstr\xF6m"}, "LDID/3");
    const QStringList latin = {QStringLiteral("café"), QStringLiteral("Ångström")};
    EXPECT_EQ(texts(Open_External_Source(false, QStringLiteral("Paradox 5.x;"), dir.path())
                        ->readTable(QStringLiteral("LATIN")),
                    QStringLiteral("Name")),
              latin);
    EXPECT_EQ(texts(Open_External_Source(false, QStringLiteral("dBASE IV;"), dir.path())
                        ->readTable(QStringLiteral("latin")),
                    QStringLiteral("NAME")),
              latin);
}

// A text that is no text in any reading the table allows is refused,
// naming its row and field, never read with stand-in characters.
TEST(ExternalCodePages, ATextOfNoReadingIsRefusedNamingItsRowAndField) {
    QTemporaryDir dir;
    // Row 2 is GBK followed by a 0xFF byte, which reads in none of the allowed encodings.
    const QList<QByteArray> names = {"ABC", gbk(QStringLiteral("北京")) + "\xFF"};
    makeParadoxOfNames(dir.filePath(QStringLiteral("BAD.DB")), names, 936);
    makeDbfOfNames(dir.filePath(QStringLiteral("bad.dbf")), names, "LDID/77");
    // A dBASE table with no driver tag is refused in the same way as a marked one.
    makeDbfOfNames(dir.filePath(QStringLiteral("unmarked.dbf")), names, "");
    const struct {
        const char* connect;
        const char* table;
        const char* field;
    } cases[] = {{"Paradox 5.x;", "BAD", "Name"}, {"dBASE IV;", "bad", "NAME"}, {"dBASE IV;", "unmarked", "NAME"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        try {
            Open_External_Source(false, QString::fromLatin1(c.connect), dir.path())
                ->readTable(QString::fromLatin1(c.table));
            ADD_FAILURE() << "read without complaint";
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), 3049) << e.description().toStdString();
            // The message names row 2 and the field, so a user can find the bad cell.
            EXPECT_TRUE(e.description().contains(QStringLiteral("第 2 行的字段“%1”").arg(c.field)))
                << e.description().toStdString();
        }
    }
}

namespace {

// Checks that the codec exists and that the text encodes without error, so no case can lose
// characters before it is written.
QByteArray encoded(const char* codec, const QString& text) {
    QStringEncoder encoder(codec);
    EXPECT_TRUE(encoder.isValid()) << codec;
    const QByteArray bytes = encoder.encode(text);
    EXPECT_FALSE(encoder.hasError()) << codec;
    return bytes;
}

} // namespace

// A table's texts are read in the code page it names, unless they are
// plainly not in it: valid UTF-8 words are UTF-8 in a table of any page or
// none, and GBK (its Cyrillic too) in the pages Chinese tables were
// written under.
TEST(ExternalCodePages, EachTableReadsItsTextsAsWritten) {
    // Each case writes names under a driver tag ("" means none) in a codec (nullptr means UTF-8).
    // For example, tag 201 with windows-1251 bytes and tag 201 with UTF-8 bytes must both read as
    // the same Cyrillic.
    const QStringList cyrillic = {QStringLiteral("Иванов Иван"), QStringLiteral("Пётр"), QStringLiteral("ООО Ромашка")};
    const QStringList greek = {QStringLiteral("Παπαδόπουλος"), QStringLiteral("Νίκος")};
    const QStringList chinese = {QStringLiteral("北京华联"), QStringLiteral("郑伟"), QStringLiteral("毛")};
    const QStringList latin = {QStringLiteral("José"), QStringLiteral("Café"), QStringLiteral("Ångström")};
    const struct {
        const char* ldid;
        const char* codec; // nullptr: UTF-8
        QStringList names;
    } cases[] = {
        {"", nullptr, cyrillic},
        {"", nullptr, greek},
        {"", "GB18030", chinese},
        {"LDID/201", "windows-1251", cyrillic},
        {"LDID/201", nullptr, cyrillic},
        {"LDID/101", "IBM866", cyrillic},
        {"LDID/101", nullptr, cyrillic},
        {"LDID/38", "IBM866", cyrillic},
        {"LDID/134", "IBM737", {QStringLiteral("Παπαδοπουλος"), QStringLiteral("Νικος")}},
        {"LDID/203", "windows-1253", greek},
        {"LDID/203", nullptr, greek},
        {"LDID/3", "windows-1252", latin},
        {"LDID/3", "GB18030", cyrillic},
        {"LDID/3", "GB18030", chinese},
        {"LDID/3", nullptr, cyrillic},
        {"LDID/77", "GB18030", chinese},
        {"LDID/77", "GB18030", cyrillic},
    };
    // One folder of tables, read by one reader.
    QTemporaryDir dir;
    // Each case gets its own file t<i>.dbf in one folder, so one reader must pick each table's
    // encoding separately.
    for (int i = 0; i < int(std::size(cases)); ++i) {
        QList<QByteArray> bytes;
        for (const QString& name : cases[i].names)
            bytes << (cases[i].codec ? encoded(cases[i].codec, name) : name.toUtf8());
        makeDbfOfNames(dir.filePath(QStringLiteral("t%1.dbf").arg(i)), bytes, cases[i].ldid);
    }
    auto source = Open_External_Source(false, QStringLiteral("dBASE IV;"), dir.path());
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto& c = cases[i];
        // The trace shows the tag, the codec and the first name, to tell which case failed.
        SCOPED_TRACE(std::string(c.ldid) + " " + (c.codec ? c.codec : "UTF-8") + " " +
                     c.names.first().toStdString());
        EXPECT_EQ(texts(source->readTable(QStringLiteral("t%1").arg(i)), QStringLiteral("NAME")), c.names);
    }
}
