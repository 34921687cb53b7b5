// Excel workbooks read as the file holds them or refused naming the sheet
// and cell: FreeXL's answers are checked against the workbook's own records
// (a workbook it gave up on, cells it left empty after a record it took for
// the end, cells it does not read), and a workbook changed byte by byte in
// its cells reads as the sound one or is refused. The workbooks are written
// by python3-xlwt, a writer of its own.

#include "platform/external/ExternalSource.h"

#include "support/JetSample.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <random>

using namespace jh;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A record of the workbook stream, which xlwt writes in one run of sectors
// from the first (byte 512 of the file).
struct Record {
    qint64 at = 0; // of its header, in the file
    quint16 type = 0;
    quint16 size = 0;
};

QList<Record> records(const QByteArray& book) {
    QList<Record> out;
    for (qint64 at = 512; at + 4 <= book.size();) {
        Record r{at, qFromLittleEndian<quint16>(book.constData() + at),
                 qFromLittleEndian<quint16>(book.constData() + at + 2)};
        if (r.type == 0 && r.size == 0) break;
        out << r;
        at += 4 + r.size;
    }
    return out;
}

// The workbook "book.xls", written once: a sheet 订单 of a header and 80
// bills (a number, a customer, a date, an amount, a formula with a date's
// format, a formula of a number), and a sheet 明细 of a header and two lines.
// xlwt leaves the formulas without results, which Excel would keep: they
// are written in the place Excel keeps them.
QByteArray soundBook() {
    static const QByteArray bytes = [] {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("book.xls"));
        QProcess py;
        py.start(
            QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                              : QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, datetime, xlwt\n"
                            "b = xlwt.Workbook(encoding='utf-8')\n"
                            "day = xlwt.easyxf(num_format_str='yyyy-mm-dd')\n"
                            "s = b.add_sheet('订单')\n"
                            "for c, n in enumerate(['号', '客户', '日期', '金额', '到期', '合计']):\n"
                            "    s.write(0, c, n)\n"
                            "for r in range(1, 81):\n"
                            "    s.write(r, 0, r)\n"
                            "    s.write(r, 1, '客户%d' % (r % 7))\n"
                            "    s.write(r, 2, datetime.date(2024, 1, 1) + datetime.timedelta(days=r), day)\n"
                            "    s.write(r, 3, r * 1.25)\n"
                            "    s.write(r, 4, xlwt.Formula('C%d+30' % (r + 1)), day)\n"
                            "    s.write(r, 5, xlwt.Formula('A%d*D%d' % (r + 1, r + 1)))\n"
                            "t = b.add_sheet('明细')\n"
                            "t.write(0, 0, '号'); t.write(0, 1, '品名')\n"
                            "t.write(1, 0, 1); t.write(1, 1, '纸')\n"
                            "t.write(2, 0, 2); t.write(2, 1, '墨')\n"
                            "b.save(sys.argv[1])\n"),
             file});
        if (!py.waitForFinished(60000) || py.exitCode() != 0) {
            ADD_FAILURE() << py.readAllStandardError().toStdString() << " (python3-xlwt writes the workbook)";
            return QByteArray();
        }
        QByteArray book = readAll(file);
        int formula = 0;
        for (const Record& r : records(book)) {
            if (r.type != 0x0006) continue;
            // E: C + 30 (2024-01-01 is day 45292), F: A * D.
            const int row = formula / 2 + 1;
            const double value = formula % 2 ? row * (row * 1.25) : 45292 + row + 30;
            qToLittleEndian(std::bit_cast<quint64>(value), book.data() + r.at + 4 + 6);
            ++formula;
        }
        return book;
    }();
    return bytes;
}

// The place of a cell in a table read from the sheet 订单.
struct Place {
    int row = -1; // of the table (the sheet's row less the header's)
    int column = -1;
};

quint16 u16(const QByteArray& b, qint64 at) {
    return qFromLittleEndian<quint16>(b.constData() + at);
}

// Each byte of the sheet 订单's cells that is a value of its own (a number,
// the place of a shared text, a formula's result), with the cell it belongs
// to; the other bytes of its cells (their rows, columns and formats, the
// records' types and sizes) are not.
QHash<qint64, Place> valueBytes(const QByteArray& book, const QList<Record>& sheet) {
    QHash<qint64, Place> out;
    for (const Record& r : sheet) {
        const qint64 data = r.at + 4;
        const int row = u16(book, data) - 1;
        const int column = u16(book, data + 2);
        auto mark = [&](qint64 first, qint64 count, int at) {
            for (qint64 i = 0; i < count; ++i)
                out.insert(data + first + i, {row, at});
        };
        switch (r.type) {
        case 0x027E: // RK
            mark(6, 4, column);
            break;
        case 0x0203: // NUMBER
        case 0x0006: // FORMULA
            mark(6, 8, column);
            break;
        case 0x00FD: // LABELSST
            mark(6, 4, column);
            break;
        case 0x00BD: // MULRK
            for (int k = 0; k < (r.size - 6) / 6; ++k)
                mark(6 + 6 * k, 4, column + k);
            break;
        default:
            break;
        }
    }
    return out;
}

std::unique_ptr<ExternalSource> excel(const QString& file) {
    return Open_External_Source(false, QStringLiteral("Excel 8.0;"), file);
}

QString shown(const Variant& v) {
    if (v.isNull()) return QStringLiteral("<null>");
    return QStringLiteral("%1:%2").arg(int(v.type())).arg(v.toText());
}

} // namespace

// The sound workbook: every value as the file holds it, formulas as their
// last results of each kind, dates of a date's format as dates.
TEST(ExternalXls, AWorkbookReadsAsItsRecordsHoldIt) {
    QByteArray book = soundBook();
    ASSERT_FALSE(book.isEmpty());
    const QList<Record> all = records(book);
    // The formulas of the sheet 订单: E (a date's format) and F, rows 2 to 81.
    QList<Record> formulas;
    for (const Record& r : all)
        if (r.type == 0x0006) formulas << r;
    ASSERT_EQ(formulas.size(), 160);
    auto result = [&](int at, QByteArray bytes) { book.replace(formulas[at].at + 4 + 6, 8, bytes); };
    auto number = [](double v) {
        QByteArray b(8, '\0');
        qToLittleEndian(std::bit_cast<quint64>(v), b.data());
        return b;
    };
    result(0, number(45000.75)); // E2: a date, its time of day dropped by the format
    result(1, number(12.5));     // F2
    result(3, QByteArray("\x01\x00\x01\x00\x00\x00\xFF\xFF", 8)); // F3: TRUE
    result(5, QByteArray("\x02\x00\x07\x00\x00\x00\xFF\xFF", 8)); // F4: #DIV/0!
    result(7, QByteArray("\x03\x00\x00\x00\x00\x00\xFF\xFF", 8)); // F5: an empty text
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("book.xls"));
    writeAll(file, book);
    auto source = excel(file);
    EXPECT_EQ(source->tableNames(), QStringList({QStringLiteral("订单"), QStringLiteral("明细")}));
    const ExternalTable t = source->readTable(QStringLiteral("订单"));
    ASSERT_EQ(t.rows.size(), 80);
    QStringList names;
    for (const ExternalField& f : t.fields)
        names << f.name;
    EXPECT_EQ(names, QStringList({"号", "客户", "日期", "金额", "到期", "合计"}));
    EXPECT_EQ(t.fields[2].type, FieldType::Date);
    EXPECT_EQ(t.fields[3].type, FieldType::Double);
    EXPECT_EQ(t.fields[4].type, FieldType::Date);
    EXPECT_EQ(t.fields[5].type, FieldType::Double);
    EXPECT_EQ(t.at(0, 1).toText(), QStringLiteral("客户1"));
    EXPECT_EQ(t.at(0, 2).toText(), QStringLiteral("2024-01-02"));
    EXPECT_DOUBLE_EQ(t.at(79, 3).toDouble(), 100);
    EXPECT_EQ(t.at(0, 4).toText(), QStringLiteral("2023-03-15"));
    EXPECT_EQ(t.at(1, 4).toText(), QStringLiteral("2024-02-02"));
    EXPECT_DOUBLE_EQ(t.at(0, 5).toDouble(), 12.5);
    EXPECT_DOUBLE_EQ(t.at(1, 5).toDouble(), 1);
    EXPECT_TRUE(t.at(2, 5).isNull());
    EXPECT_TRUE(t.at(3, 5).isNull());
    EXPECT_DOUBLE_EQ(t.at(4, 5).toDouble(), 31.25);
    const ExternalTable lines = source->readTable(QStringLiteral("明细"));
    ASSERT_EQ(lines.rows.size(), 2);
    EXPECT_EQ(lines.at(1, 1).toText(), QStringLiteral("墨"));
}

// A source asked again after its workbook was written over in place (the
// same file, of the same size, one value changed) reads what the file holds
// now, not what it held at the first question.
TEST(ExternalXls, AWorkbookWrittenOverIsReadAnew) {
    const QByteArray book = soundBook();
    ASSERT_FALSE(book.isEmpty());
    qint64 number = -1; // the RK of A2, the first bill's 号, which FreeXL reads
    for (const Record& r : records(book))
        if (number < 0 && r.type == 0x027E && u16(book, r.at + 4) == 1 && u16(book, r.at + 6) == 0)
            number = r.at + 4 + 6;
    ASSERT_GT(number, 0);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("book.xls"));
    writeAll(file, book);
    auto source = excel(file);
    EXPECT_DOUBLE_EQ(source->readTable(QStringLiteral("订单")).at(0, 0).toDouble(), 1);
    for (const qint32 now : {77, -5}) {
        QByteArray rk(4, '\0');
        qToLittleEndian(quint32(now) << 2 | 2, rk.data()); // an integer
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite)); // in place: no new file, no new size
        ASSERT_TRUE(f.seek(number));
        ASSERT_EQ(f.write(rk), 4);
        f.close();
        const ExternalTable t = source->readTable(QStringLiteral("订单"));
        EXPECT_DOUBLE_EQ(t.at(0, 0).toDouble(), now);
        EXPECT_DOUBLE_EQ(t.at(1, 0).toDouble(), 2);
    }
}

// A row's record gives the columns of its cells as a hint, which writers
// fill as they like (Gnumeric gives the whole sheet's for every row): rows
// said to reach further than their cells read as the sound workbook; a cell
// beyond what its row says is one whose column was changed.
TEST(ExternalXls, ARowsColumnsAreAHint) {
    const QByteArray good = soundBook();
    ASSERT_FALSE(good.isEmpty());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("book.xls"));
    writeAll(file, good);
    const ExternalTable sound = excel(file)->readTable(QStringLiteral("订单"));
    ASSERT_EQ(sound.rows.size(), 80);

    // Gnumeric gives every row the sheet's whole span; PHP's writers
    // (PhpSpreadsheet, PHPExcel, Spreadsheet_Excel_Writer) give every row
    // none (0 to 0).
    for (const auto& [first, past] : {std::pair<quint16, quint16>{0, 40}, {0, 0}}) {
        SCOPED_TRACE(testing::Message() << "every row said to span " << first << " to " << past);
        QByteArray hinted = good;
        int rows = 0;
        for (const Record& r : records(good)) {
            if (r.type != 0x0208) continue;
            qToLittleEndian(first, hinted.data() + r.at + 4 + 2);
            qToLittleEndian(past, hinted.data() + r.at + 4 + 4);
            ++rows;
        }
        ASSERT_GT(rows, 80);
        writeAll(file, hinted);
        const ExternalTable read = excel(file)->readTable(QStringLiteral("订单"));
        ASSERT_EQ(read.fields.size(), sound.fields.size());
        ASSERT_EQ(read.rows.size(), sound.rows.size());
        for (int r = 0; r < sound.rows.size(); ++r)
            for (int c = 0; c < sound.fields.size(); ++c)
                EXPECT_EQ(shown(read.at(r, c)), shown(sound.at(r, c))) << "row " << r << ", column " << c;
        EXPECT_EQ(excel(file)->readTable(QStringLiteral("明细")).rows.size(), 2);
    }

    QByteArray narrow = good;
    for (const Record& r : records(good))
        if (r.type == 0x0208 && u16(good, r.at + 4) == 1) // the first bill's row, A to F
            qToLittleEndian(quint16(3), narrow.data() + r.at + 4 + 4);
    writeAll(file, narrow);
    test::Expect_Reader_Refusal([&] { excel(file)->readTable(QStringLiteral("订单")); },
                                {"订单", "第 2 行的记录说它的单元格在第 1 到 3 列，文件中的却在第 1 到 6 列"});
}

// Damage FreeXL reads past as "OK", each refused naming the sheet and what
// is wrong: a record longer than Excel writes (FreeXL takes it for the end
// of the workbook and leaves the rest of the sheet, or every sheet, empty),
// a record of type and size 0 (another end to FreeXL), a cell of a format
// the workbook lacks or of a date's format in a column of numbers, a cell
// given twice, a record of no cell amid the cells (the cell it was is
// lost), a record of a cell's kind but not its size.
TEST(ExternalXls, DamageFreeXlReadsPastIsRefusedNamingTheSheet) {
    const QByteArray good = soundBook();
    ASSERT_FALSE(good.isEmpty());
    const QList<Record> all = records(good);
    // The first record of each kind in the sheet 订单 after its 30th row.
    auto find = [&](quint16 type, int fromRow) -> Record {
        for (const Record& r : all)
            if (r.type == type && r.type != 0x0208 && u16(good, r.at + 4) >= fromRow && r.at > all[60].at)
                return r;
        for (const Record& r : all)
            if (r.type == type && r.at > all[60].at) return r;
        return {};
    };
    const Record rk = find(0x027E, 30);    // A31
    const Record sst = find(0x00FD, 30);   // B31
    const Record mulrk = find(0x00BD, 30); // C31 and D31
    const Record row = find(0x0208, 30);
    const Record formula = find(0x0006, 30);
    const Record setup = find(0x00A1, 0);
    const Record format = [&] {
        for (const Record& r : all)
            if (r.type == 0x041E) return r;
        return Record();
    }();
    ASSERT_GT(format.at, 0);
    ASSERT_GT(rk.at, 0);
    ASSERT_GT(mulrk.at, 0);
    ASSERT_GT(formula.at, 0);
    // The last cell of the sheet 明细, B3.
    const Record last = [&] {
        Record found;
        for (const Record& r : all)
            if (r.type == 0x00FD) found = r;
        return found;
    }();
    // An integer as an RK value holds it.
    auto rkOf = [](quint32 n) {
        QByteArray b(4, '\0');
        qToLittleEndian(n << 2 | 0x02, b.data());
        return b;
    };
    const struct {
        const char* what;
        std::function<void(QByteArray&)> change;
        QStringList says;
        const char* sheet = "订单";
    } cases[] = {
        {"a record longer than Excel writes",
         [&](QByteArray& b) { b[rk.at + 3] = char(0x30); },
         {"订单", "不是 Excel 的记录"}},
        {"a record of type and size 0",
         [&](QByteArray& b) { b.replace(sst.at, 4, QByteArray(4, '\0')); },
         {"订单", "不是 Excel 的记录"}},
        {"a cell's format beyond the workbook's",
         [&](QByteArray& b) { b[rk.at + 4 + 5] = char(0x40); },
         {"订单", "单元格 A", "的格式号"}},
        {"a date's format in a column of numbers",
         [&](QByteArray& b) { b.replace(mulrk.at + 4 + 10, 2, QByteArray(b.mid(mulrk.at + 4 + 4, 2))); },
         {"订单", "列“金额”中单元格 D", "是日期"}},
        {"a number's format in a column of dates",
         [&](QByteArray& b) { b.replace(mulrk.at + 4 + 4, 2, QByteArray(b.mid(mulrk.at + 4 + 10, 2))); },
         {"订单", "列“日期”中单元格 C", "是数字"}},
        {"a cell given twice",
         [&](QByteArray& b) { b[rk.at + 4] = char(u16(b, rk.at + 4) - 1); },
         {"订单", "有两个记录"}},
        {"a cell's record of no kind",
         [&](QByteArray& b) { b[sst.at + 1] = char(0x70); },
         {"订单", "单元格之间夹着一个类型 0x70fd 的记录"}},
        {"a cell's record of another size",
         [&](QByteArray& b) {
             b[row.at] = char(0x01); /* ROW into BLANK, 16 bytes */
         },
         {"订单", "类型 0x0201 的记录长 16 字节"}},
        {"a formula swallowing the next row",
         [&](QByteArray& b) { b[formula.at + 2] = char(u16(b, formula.at + 2) + 4 + 16 + 14 + 14 + 22); },
         {"订单", "类型 0x0006 的记录长"}},
        {"a page setup swallowing what follows",
         [&](QByteArray& b) { b[setup.at + 2] = char(34 + 20); },
         {"订单", "类型 0x00a1 的记录长 54 字节，这类记录长 34 字节"}},
        {"a date beyond 9999",
         [&](QByteArray& b) { b.replace(mulrk.at + 4 + 6, 4, rkOf(3000000)); },
         {"订单", "单元格 C", "有日期的格式"}},
        // FreeXL opens a workbook whose sheets are not listed as one of
        // none.
        {"no sheet listed",
         [&](QByteArray& b) {
             for (const Record& r : all)
                 if (r.type == 0x0085) b[r.at + 1] = char(0x70);
         },
         {"工作簿中没有工作表"}},
        // A format's count of characters lost: no characters, its record
        // going on (FreeXL gives up on it, and answers "OK" with no
        // workbook).
        {"a format of no characters",
         [&](QByteArray& b) { b.replace(format.at + 4 + 2, 2, QByteArray(2, '\0')); },
         {"数字格式", "没有字符"}},
        {"a format's text running past its record",
         [&](QByteArray& b) { b[format.at + 4 + 2] = char(0x7F); },
         {"数字格式", "的文字超出了它的记录"}},
        {"the last cell of a row lost",
         [&](QByteArray& b) { b[last.at + 1] = char(0x70); },
         {"明细", "单元格 B3 的记录类型不符"},
         "明细"},
        // Where every row spans the whole sheet, as Gnumeric writes it.
        {"the last cell of a row lost, rows spanning the sheet",
         [&](QByteArray& b) {
             for (const Record& r : all)
                 if (r.type == 0x0208) qToLittleEndian(quint16(40), b.data() + r.at + 4 + 4);
             b[last.at + 1] = char(0x70);
         },
         {"明细", "单元格 B3 的记录类型不符"},
         "明细"},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("book.xls"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bad = good;
        c.change(bad);
        writeAll(file, bad);
        test::Expect_Reader_Refusal([&] { excel(file)->readTable(QString::fromUtf8(c.sheet)); }, c.says);
    }
}

// A seeded campaign of one-byte changes in the sheet 订单's table of cells
// (its rows, its cells' records and their values): every read that succeeds
// reads every sheet as the sound workbook, but for the one cell whose value
// the change hit. Each change is read by a reader of its own, so the changes
// are dealt out over slices, which ctest runs side by side in a few
// processes; each slice reaches damage that is refused, and changes that are
// not.
constexpr int kChangeSlices = 16;

class ExternalXlsChanges : public ::testing::TestWithParam<int> {};

TEST_P(ExternalXlsChanges, WorkbooksChangedInTheirCellsReadAsTheSoundOneOrAreRefused) {
    const QByteArray good = soundBook();
    ASSERT_FALSE(good.isEmpty());
    const QList<Record> all = records(good);
    // The sheet 订单: from its first ROW record to the record after its last cell.
    qint64 from = -1, to = -1;
    QList<Record> cells;
    int sheets = 0;
    for (const Record& r : all) {
        if (r.type == 0x0809) ++sheets;
        if (sheets != 2) continue;
        if (r.type == 0x0208 && from < 0) from = r.at;
        if (from >= 0 && to < 0 && r.type == 0x023E) to = r.at;
        if (from >= 0 && to < 0) cells << r;
    }
    ASSERT_GT(from, 0);
    ASSERT_GT(to, from);
    const QHash<qint64, Place> values = valueBytes(good, cells);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("book.xls"));
    writeAll(file, good);
    QList<ExternalTable> sound;
    for (const char* sheet : {"订单", "明细"})
        sound << excel(file)->readTable(QString::fromUtf8(sheet));
    ASSERT_EQ(sound[0].rows.size(), 80);
    std::mt19937 random(55);
    int refused = 0, tried = 0;
    const int changes = 150;
    for (int i = 0; i < changes; ++i) {
        const qint64 at = from + qint64(random() % quint64(to - from));
        QByteArray bad = good;
        bad[at] = char(uchar(bad[at]) ^ uchar(1 + random() % 255));
        if (i % kChangeSlices != GetParam()) continue;
        ++tried;
        const Place hit = values.value(at);
        SCOPED_TRACE(testing::Message() << "byte " << at << (hit.row >= 0 ? " of a value" : ""));
        writeAll(file, bad);
        QList<ExternalTable> read;
        try {
            auto source = excel(file);
            for (const char* sheet : {"订单", "明细"})
                read << source->readTable(QString::fromUtf8(sheet));
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), 3049) << e.description().toStdString();
            ++refused;
            continue;
        }
        for (int s = 0; s < 2; ++s) {
            ASSERT_EQ(read[s].fields.size(), sound[s].fields.size());
            ASSERT_EQ(read[s].rows.size(), sound[s].rows.size());
            for (int c = 0; c < sound[s].fields.size(); ++c) {
                EXPECT_EQ(read[s].fields[c].name, sound[s].fields[c].name);
                EXPECT_EQ(read[s].fields[c].type, sound[s].fields[c].type) << "column " << c;
            }
            for (int r = 0; r < sound[s].rows.size(); ++r)
                for (int c = 0; c < sound[s].fields.size(); ++c) {
                    if (s == 0 && r == hit.row && c == hit.column) continue;
                    EXPECT_EQ(shown(read[s].at(r, c)), shown(sound[s].at(r, c)))
                        << "row " << r << ", column " << c;
                }
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, tried);
}

INSTANTIATE_TEST_SUITE_P(Slices, ExternalXlsChanges, ::testing::Range(0, kChangeSlices));
