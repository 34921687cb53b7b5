// Workbooks as the writers a clerk meets make them read value for value,
// none refused: each writer fills the records' hints (a row's span of
// columns, the sheet's dimensions, the index of its rows) in its own way,
// splits the shared texts over records where it likes, and keeps formulas,
// merged ranges and cells of a format alone as it likes. The workbooks of
// Gnumeric and LibreOffice are kept beside this file (data/writers, with
// the script that made them); xlwt's is written here.

#include "platform/external/ExternalSource.h"

#include "support/JetSample.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace jh;

namespace {

QString writers() { return QStringLiteral(JH_SOURCE_DIR "/tests/platform/external/data/writers"); }

// The workbook of a writer: kept, or written by xlwt into `dir`.
QString workbook(const QString& writer, const QTemporaryDir& dir) {
    if (writer != QLatin1String("xlwt")) return writers() + QLatin1Char('/') + writer + QStringLiteral(".xls");
    const QString file = dir.filePath(QStringLiteral("xlwt.xls"));
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {writers() + QStringLiteral("/make_workbooks.py"), QStringLiteral("-"), file});
    if (!py.waitForFinished(120000) || py.exitCode() != 0) {
        ADD_FAILURE() << py.readAllStandardError().toStdString() << " (python3-xlwt writes it)";
        return {};
    }
    return file;
}

QString shown(const Variant& v) { return v.isNull() ? QStringLiteral("-") : v.toText(); }

// The cells of the sheet 账单 as every writer keeps them, by rows of the
// table (the sheet's empty eighth row is none); a formula's column as its
// last results.
const QStringList kBillFields = {"编号", "客户", "金额", "日期", "时刻", "合计", "说明", "已付", "比"};
const QList<QStringList> kBills = {
    {"1", "客户2", "25", "2024-03-02", "2024-03-02 08:30:02", "25", "客户2号", "1", "-0.5"},
    {"2", "客户3", "37.5", "2024-03-03", "2024-03-03 08:30:03", "75", "客户3号", "0", "-1"},
    {"3", "客户4", "50", "2024-03-04", "2024-03-04 08:30:04", "150", "客户4号", "1", "-"},
    {"4", "客户5", "62.5", "2024-03-05", "2024-03-05 08:30:05", "250", "客户5号", "0", "1"},
    {"5", "客户6", "75", "2024-03-06", "2024-03-06 08:30:06", "375", "客户6号", "1", "0.5"},
    {"6", "客户7", "87.5", "2024-03-07", "2024-03-07 08:30:07", "525", "客户7号", "0", "0.333333333333333"},
    {"99", "合并", "-", "-", "-", "-", "-", "-", "-"},
};

struct Writer {
    const char* name;
    bool formulaResults; // whether it keeps the last results of its formulas
};

void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

class ExternalXlsWriters : public ::testing::TestWithParam<Writer> {};

TEST_P(ExternalXlsWriters, EveryValueReadsAsWritten) {
    QTemporaryDir dir;
    const QString file = workbook(QString::fromLatin1(GetParam().name), dir);
    ASSERT_FALSE(file.isEmpty());
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    auto source = Open_External_Source(false, QStringLiteral("Excel 8.0;"), file);
    EXPECT_EQ(source->tableNames(), QStringList({QStringLiteral("账单"), QStringLiteral("名册")}));

    const ExternalTable bills = source->readTable(QStringLiteral("账单"));
    ASSERT_GE(bills.fields.size(), kBillFields.size());
    for (qsizetype c = 0; c < kBillFields.size(); ++c)
        EXPECT_EQ(bills.fields[c].name, kBillFields[c]);
    // A cell of a format alone (K9) may make empty fields of its columns.
    for (qsizetype c = kBillFields.size(); c < bills.fields.size(); ++c)
        EXPECT_EQ(bills.fields[c].name, QStringLiteral("F%1").arg(c + 1));
    ASSERT_EQ(bills.rows.size(), kBills.size());
    for (int r = 0; r < kBills.size(); ++r) {
        QStringList row;
        for (int c = 0; c < bills.fields.size(); ++c)
            row << shown(bills.at(r, c));
        QStringList expected = kBills[r];
        if (!GetParam().formulaResults) expected[5] = expected[6] = QStringLiteral("-");
        while (expected.size() < row.size())
            expected << QStringLiteral("-");
        EXPECT_EQ(row, expected) << "row " << r;
    }
    const QList<FieldType> types = {FieldType::Double, FieldType::Text,   FieldType::Double,
                                    FieldType::Date,   FieldType::Date,   FieldType::Double,
                                    FieldType::Text,   FieldType::Double, FieldType::Double};
    for (qsizetype c = 0; c < types.size(); ++c) {
        const bool empty = !GetParam().formulaResults && (c == 5 || c == 6);
        EXPECT_EQ(bills.fields[c].type, empty ? FieldType::Text : types[c]) << kBillFields[c].toStdString();
    }

    // 300 long texts: the workbook's table of texts goes on over several
    // records.
    const ExternalTable names = source->readTable(QStringLiteral("名册"));
    ASSERT_EQ(names.rows.size(), 300);
    for (int r = 0; r < 300; ++r) {
        ASSERT_EQ(names.at(r, 0).toDouble(), r + 1) << r;
        const QString name = QStringLiteral("第%1位客户：某某某有限公司").arg(r + 1, 3, 10, QLatin1Char('0'));
        ASSERT_EQ(names.at(r, 1).toText(), name) << r;
    }
}

// A workbook written by xlwt from `program` (Python, the workbook's path its
// first argument, `more` after it) into `dir`; empty when it could not be.
QString xlwtBook(const QTemporaryDir& dir, const QString& program, const QStringList& more = {}) {
    const QString file = dir.filePath(QStringLiteral("book.xls"));
    QFile::remove(file);
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), program, file} + more);
    if (!py.waitForFinished(120000) || py.exitCode() != 0) {
        ADD_FAILURE() << py.readAllStandardError().toStdString() << " (python3-xlwt writes it)";
        return {};
    }
    return file;
}

// The sheet `table` of a workbook written by xlwt from `program` (see
// xlwtBook); no rows when it could not be written.
ExternalTable xlwtTable(const QString& program, const QString& table, const QStringList& more = {}) {
    QTemporaryDir dir;
    const QString file = xlwtBook(dir, program, more);
    if (file.isEmpty()) return {};
    return Open_External_Source(false, QStringLiteral("Excel 8.0;"), file)->readTable(table);
}

// LibreOffice Calc of some versions writes each TRUE or FALSE (and error)
// record with a byte more than its fields: a record longer than its fields
// reads by its fields. Where what follows them is a record (the record's
// size swallowed the cell after it), the workbook is refused.
TEST(ExternalXlsRecords, ATrueOrFalseRecordLongerThanItsFieldsReadsByItsFields) {
    const QString program = QStringLiteral("import sys, xlwt, xlwt.BIFFRecords as R\n"
                                           "extra = bytes.fromhex(sys.argv[2])\n"
                                           "plain = R.BoolErrRecord.__init__\n"
                                           "def longer(self, *a):\n"
                                           "    plain(self, *a)\n"
                                           "    self._rec_data += extra\n"
                                           "R.BoolErrRecord.__init__ = longer\n"
                                           "b = xlwt.Workbook(encoding='utf-8')\n"
                                           "s = b.add_sheet('账单')\n"
                                           "for c, n in enumerate(['号', '已付', '错']):\n"
                                           "    s.write(0, c, n)\n"
                                           "for r in range(1, 7):\n"
                                           "    s.write(r, 0, r)\n"
                                           "    s.write(r, 1, r % 2 == 0)\n"
                                           "    s.row(r).set_cell_error(2, 0x2A)\n"
                                           "b.save(sys.argv[1])\n");
    for (const char* extra : {"00", "01", "000000"}) {
        SCOPED_TRACE(extra);
        const ExternalTable t = xlwtTable(program, QStringLiteral("账单"), {QString::fromLatin1(extra)});
        ASSERT_EQ(t.rows.size(), 6);
        for (int r = 0; r < 6; ++r) {
            EXPECT_EQ(t.at(r, 0).toText(), QString::number(r + 1));
            EXPECT_EQ(t.at(r, 1).toText(), (r + 1) % 2 == 0 ? QStringLiteral("1") : QStringLiteral("0")) << r;
            EXPECT_TRUE(t.at(r, 2).isNull()) << r;
        }
    }
    // A NUMBER record of D2 inside each: the size took the cell with it.
    test::Expect_Reader_Refusal(
        [&] { xlwtTable(program, QStringLiteral("账单"), {QStringLiteral("03020e00010003000f00000000000000f03f")}); },
        {"账单", "类型 0x0205 的记录长 26 字节，这类记录长 8 字节"});
}

// A row kept with no cell (a height of its own), where the writer's span of
// it promises cells, is an empty row: the record after the sheet's cells,
// the window's, whose first bytes read as a row and a column name that row
// (Excel's window flags of a second sheet are 182, of the first 1718), is
// no cell's record.
TEST(ExternalXlsRecords, ARowWithNoCellBeforeTheWindowsRecordIsAnEmptyRow) {
    const QString program = QStringLiteral("import sys, xlwt\n"
                                           "b = xlwt.Workbook(encoding='utf-8')\n"
                                           "for name, rows in (('首', 1800), ('次', 200)):\n"
                                           "    s = b.add_sheet(name)\n"
                                           "    s.write(0, 0, '号'); s.write(0, 1, '名')\n"
                                           "    for r in range(1, rows):\n"
                                           "        if r in (182, 1718):\n"
                                           "            s.row(r).height_mismatch = True\n"
                                           "            s.row(r).height = 600\n"
                                           "            continue\n"
                                           "        s.write(r, 0, r); s.write(r, 1, '名%d' % r)\n"
                                           "b.save(sys.argv[1])\n");
    QTemporaryDir dir;
    const QString file = xlwtBook(dir, program);
    ASSERT_FALSE(file.isEmpty());
    auto source = Open_External_Source(false, QStringLiteral("Excel 8.0;"), file);
    for (const auto& [sheet, rows] : {std::pair{"首", 1800}, {"次", 200}}) {
        SCOPED_TRACE(sheet);
        const ExternalTable t = source->readTable(QString::fromUtf8(sheet));
        const int kept = rows - 1 - (rows > 182 ? 1 : 0) - (rows > 1718 ? 1 : 0);
        ASSERT_EQ(t.rows.size(), kept);
        int row = 0;
        for (int r = 1; r < rows; ++r) {
            if (r == 182 || r == 1718) continue;
            ASSERT_EQ(t.at(row, 0).toText(), QString::number(r));
            ASSERT_EQ(t.at(row, 1).toText(), QStringLiteral("名%1").arg(r));
            ++row;
        }
    }
}

// A date is read from its cell's number by the program's calendar, in
// either date system: from 1 March 2100 on, the century years that are no
// leap years no longer take a day each, and the 1904 system's day 0 is
// 1 January 1904. Times of day, and dates with times, likewise.
TEST(ExternalXlsRecords, DatesReadByTheProgramsCalendarInEitherDateSystem) {
    const QString program = QStringLiteral(
        "import sys, datetime as d, xlwt\n"
        "b = xlwt.Workbook(encoding='utf-8')\n"
        "b.dates_1904 = sys.argv[2] == '1904'\n"
        "day = xlwt.easyxf(num_format_str='yyyy-mm-dd')\n"
        "stamp = xlwt.easyxf(num_format_str='yyyy-mm-dd hh:mm:ss')\n"
        "time = xlwt.easyxf(num_format_str='hh:mm:ss')\n"
        "s = b.add_sheet('日')\n"
        "for c, n in enumerate(['日期', '时刻', '时间']):\n"
        "    s.write(0, c, n)\n"
        "days = [d.date(1904, 1, 1), d.date(1904, 1, 2), d.date(2100, 2, 28), d.date(2100, 3, 1),\n"
        "        d.date(2100, 3, 2), d.date(2200, 3, 1), d.date(2400, 2, 29), d.date(9999, 12, 31)]\n"
        "for r, v in enumerate(days, 1):\n"
        "    s.write(r, 0, v, day)\n"
        "    s.write(r, 1, d.datetime.combine(v, d.time(23, 59, 58)), stamp)\n"
        "    s.write(r, 2, d.time(r, 2, 3), time)\n"
        "b.save(sys.argv[1])\n");
    const QStringList days = {"1904-01-01", "1904-01-02", "2100-02-28", "2100-03-01",
                              "2100-03-02", "2200-03-01", "2400-02-29", "9999-12-31"};
    for (const char* system : {"1900", "1904"}) {
        SCOPED_TRACE(system);
        const ExternalTable t = xlwtTable(program, QStringLiteral("日"), {QString::fromLatin1(system)});
        ASSERT_EQ(t.rows.size(), days.size());
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(t.fields[c].type, FieldType::Date) << c;
        for (int r = 0; r < days.size(); ++r) {
            EXPECT_EQ(t.at(r, 0).toText(), days[r]);
            EXPECT_EQ(t.at(r, 1).toText(), days[r] + QStringLiteral(" 23:59:58"));
            EXPECT_EQ(t.at(r, 2).toText(), QStringLiteral("%1:02:03").arg(r + 1, 2, 10, QLatin1Char('0')));
        }
    }
}

// A cell is a date, a time or a number by the text of the format the
// workbook gives it, whatever that format's number: here the workbook's own
// formats are numbered from 50, where Excel's Asian versions keep formats
// of dates of their own. The letters of a format's quoted words and of its
// brackets' colours and locales are no codes of it.
TEST(ExternalXlsRecords, ACellsKindIsItsFormatsTextWhateverItsNumber) {
    const QString program = QStringLiteral("import sys, datetime as d, xlwt, xlwt.Style\n"
                                           "xlwt.Style.FIRST_USER_DEFINED_NUM_FORMAT_IDX = 50\n"
                                           "b = xlwt.Workbook(encoding='utf-8')\n"
                                           "time = xlwt.easyxf(num_format_str='hh:mm:ss')\n"
                                           "number = xlwt.easyxf(num_format_str='0.000')\n"
                                           "day = xlwt.easyxf(num_format_str='yyyy-mm-dd')\n"
                                           "length = xlwt.easyxf(num_format_str='0.0\" dm\";[Red]-0.0\" dm\"')\n"
                                           "local = xlwt.easyxf(num_format_str='[$-804]yyyy\"年\"m\"月\"d\"日\"')\n"
                                           "hours = xlwt.easyxf(num_format_str='[h]:mm:ss')\n"
                                           "s = b.add_sheet('式')\n"
                                           "for c, n in enumerate(['时间', '数', '日期', '长度', '日子', '工时']):\n"
                                           "    s.write(0, c, n)\n"
                                           "for r in range(1, 5):\n"
                                           "    s.write(r, 0, d.time(r + 7, 30, r), time)\n"
                                           "    s.write(r, 1, r * 1000.5, number)\n"
                                           "    s.write(r, 2, d.date(2024, 5, r), day)\n"
                                           "    s.write(r, 3, r * 2.5, length)\n"
                                           "    s.write(r, 4, d.date(2024, 6, r), local)\n"
                                           "    s.write(r, 5, d.time(r, 15), hours)\n"
                                           "b.save(sys.argv[1])\n");
    const ExternalTable t = xlwtTable(program, QStringLiteral("式"));
    ASSERT_EQ(t.rows.size(), 4);
    EXPECT_EQ(t.fields[0].type, FieldType::Date);
    EXPECT_EQ(t.fields[1].type, FieldType::Double);
    EXPECT_EQ(t.fields[2].type, FieldType::Date);
    EXPECT_EQ(t.fields[3].type, FieldType::Double);
    EXPECT_EQ(t.fields[4].type, FieldType::Date);
    EXPECT_EQ(t.fields[5].type, FieldType::Date);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(t.at(r, 3).toText(), Variant((r + 1) * 2.5).toText());
        EXPECT_EQ(t.at(r, 4).toText(), QStringLiteral("2024-06-%1").arg(r + 1, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(t.at(r, 5).toText(), QStringLiteral("%1:15:00").arg(r + 1, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(t.at(r, 0).toText(), QStringLiteral("%1:30:%2")
                                           .arg(r + 8, 2, 10, QLatin1Char('0'))
                                           .arg(r + 1, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(t.at(r, 1).toText(), Variant((r + 1) * 1000.5).toText());
        EXPECT_EQ(t.at(r, 2).toText(), QStringLiteral("2024-05-%1").arg(r + 1, 2, 10, QLatin1Char('0')));
    }
}

// The date clerks write for "no end", 9999-12-31, in every row of a
// column of 20,000, read as written, with the numbers and truth values
// beside it: FreeXL's open alone spends about a minute of the processor on
// such a column, so long that the reader took the workbook for a damaged
// one.
TEST(ExternalXlsRecords, AColumnOfTwentyThousandNoEndDatesReadsAsWritten) {
    const QString program = QStringLiteral("import sys, datetime as d, xlwt\n"
                                           "b = xlwt.Workbook(encoding='utf-8')\n"
                                           "day = xlwt.easyxf(num_format_str='yyyy-mm-dd')\n"
                                           "s = b.add_sheet('期限')\n"
                                           "for c, n in enumerate(['止', '号', '有效']):\n"
                                           "    s.write(0, c, n)\n"
                                           "for r in range(1, 20001):\n"
                                           "    s.write(r, 0, d.date(9999, 12, 31), day)\n"
                                           "    s.write(r, 1, r)\n"
                                           "    s.write(r, 2, r % 3 == 0)\n"
                                           "b.save(sys.argv[1])\n");
    const ExternalTable t = xlwtTable(program, QStringLiteral("期限"));
    ASSERT_EQ(t.rows.size(), 20000);
    ASSERT_EQ(t.fields.size(), 3);
    EXPECT_EQ(t.fields[0].type, FieldType::Date);
    int wrong = 0;
    for (int r = 0; r < 20000; ++r) {
        const bool right = t.at(r, 0).toText() == QLatin1String("9999-12-31") &&
                           t.at(r, 1).toText() == QString::number(r + 1) &&
                           t.at(r, 2).toText() == QString::number((r + 1) % 3 == 0 ? 1 : 0);
        if (!right && ++wrong <= 3)
            ADD_FAILURE() << "row " << r + 1 << ": " << t.at(r, 0).toText().toStdString() << " "
                          << t.at(r, 1).toText().toStdString() << " " << t.at(r, 2).toText().toStdString();
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Writers, ExternalXlsWriters,
                         ::testing::Values(Writer{"gnumeric", true}, Writer{"libreoffice", true},
                                           Writer{"xlwt", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
