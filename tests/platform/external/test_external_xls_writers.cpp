// Workbooks as the writers a clerk meets make them read value for value,
// none refused: each writer fills the records' hints (a row's span of
// columns, the sheet's dimensions, the index of its rows) in its own way,
// splits the shared texts over records where it likes, and keeps formulas,
// merged ranges and cells of a format alone as it likes. The workbooks of
// Gnumeric and LibreOffice are kept beside this file (data/writers, with
// the script that made them); xlwt's is written here.

#include "platform/external/ExternalSource.h"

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

INSTANTIATE_TEST_SUITE_P(Writers, ExternalXlsWriters,
                         ::testing::Values(Writer{"gnumeric", true}, Writer{"libreoffice", true},
                                           Writer{"xlwt", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
