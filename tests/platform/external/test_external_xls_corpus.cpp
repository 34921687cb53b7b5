// Workbooks of every writer at every size read value for value as written:
// Gnumeric's (Excel 97 and Excel 95, its texts in the GBK of a Chinese
// clerk's locale) and LibreOffice Calc's, kept in data/writers/corpus with
// the script that made them, and python3-xlwt's, written here by the same
// script. Each holds 1, 200, 2,000 or 20,000 rows on one to three sheets, in
// either date system: numbers, texts, booleans, errors, formulas of each
// result kind, dates from 1900 to 9999 (the century years that are no leap
// years among them), dates with times, and times of day; some cells and
// rows are empty. Every cell is a function of its sheet, row and column,
// computed here as the script computes it.

#include "platform/external/ExternalSource.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cctype>

using namespace jh;

namespace {

QString writers() {
    return QStringLiteral(JH_SOURCE_DIR "/tests/platform/external/data/writers");
}

struct CorpusCase {
    std::string file; // in data/writers/corpus, or xlwt's, written here
    int rows = 0;     // below the header
    int sheets = 0;
    int system = 1900; // of its dates
    bool wide = true;  // every column, or the few of the largest
};

void PrintTo(const CorpusCase& c, std::ostream* os) {
    *os << c.file;
}

QList<CorpusCase> listed(const QString& list) {
    QList<CorpusCase> out;
    QFile f(list);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QStringList p = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (p.size() != 5) continue;
        out.append(
            {p[0].toStdString(), p[1].toInt(), p[2].toInt(), p[3].toInt(), p[4] == QStringLiteral("wide")});
    }
    return out;
}

// The kept workbooks, and xlwt's of the same sizes.
std::vector<CorpusCase> allCases() {
    std::vector<CorpusCase> out;
    for (const CorpusCase& c : listed(writers() + QStringLiteral("/corpus/cases.txt"))) {
        out.push_back(c);
        if (c.file.rfind("gnumeric8-", 0) == 0) {
            CorpusCase x = c;
            x.file = "xlwt-" + c.file.substr(std::string("gnumeric8-").size());
            out.push_back(x);
        }
    }
    return out;
}

// xlwt's workbooks, written once for the process.
QString xlwtFolder() {
    static QTemporaryDir dir;
    static const bool written = [] {
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"),
                 {writers() + QStringLiteral("/make_corpus.py"), QStringLiteral("xlwt"), dir.path()});
        if (!py.waitForFinished(600000) || py.exitCode() != 0) {
            ADD_FAILURE() << py.readAllStandardError().toStdString() << " (python3-xlwt writes them)";
            return false;
        }
        return true;
    }();
    return written ? dir.path() : QString();
}

const QStringList kWide = {"号",   "文字",   "数",     "日期",   "时刻",   "时间",  "真假",
                           "错误", "公式数", "公式文", "公式真", "公式错", "公式日"};
const QStringList kNarrow = {"号", "文字", "日期"};

bool emptyRow(int i) {
    return i == 182 || i % 859 == 0;
}

// The day of the date columns, as the script gives it.
QDate day(int sheet, int i, int system) {
    static const QList<QDate> special1900 = {{9999, 12, 31}, {2100, 3, 1}, {2100, 2, 28},  {1900, 3, 1},
                                             {2000, 2, 29},  {2200, 3, 1}, {2300, 12, 31}, {1904, 1, 1},
                                             {9999, 1, 1},   {2400, 2, 29}};
    static const QList<QDate> special1904 = {{1904, 1, 1}, {9999, 12, 31}, {2100, 3, 1}, {2100, 2, 28},
                                             {1904, 1, 2}, {2000, 2, 29},  {2200, 3, 1}, {2300, 12, 31},
                                             {9999, 1, 1}, {2400, 2, 29}};
    const QList<QDate>& special = system == 1904 ? special1904 : special1900;
    const int k = i - 1 + sheet * 3;
    if (k < special.size()) return special[k];
    const QDate first = system == 1904 ? QDate(1904, 1, 1) : QDate(1900, 3, 1);
    const qint64 span = i % 50 == 0 ? first.daysTo(QDate(9999, 12, 31)) + 1 : 100000;
    return first.addDays((qint64(i) * 7919 + qint64(sheet) * 104729) % span);
}

QTime timeOf(int i, int step) {
    const int s = 1 + int(qint64(i) * step % 86399);
    return QTime(s / 3600, s / 60 % 60, s % 60);
}

// A value as the test shows it ("-" for Null), as written in the column
// `name` of the data row `i` (from 1) of the sheet `sheet` (from 0).
QString written(const QString& name, int sheet, int i, int system, bool formulaResults) {
    const qint64 n = i + 1000 * sheet;
    const QString text =
        QStringLiteral("客户%1-%2").arg(sheet).arg(i % 300) + QStringLiteral("甲乙丙丁").left(i % 5);
    if (name.startsWith(QStringLiteral("公式")) && !formulaResults) return QStringLiteral("-");
    if (name == QStringLiteral("号")) return QString::number(n);
    if (name == QStringLiteral("文字")) return text;
    if (name == QStringLiteral("数"))
        return i % 11 == 0 ? QStringLiteral("-") : Variant(i * 1.25 - 7).toText();
    if (name == QStringLiteral("日期") || name == QStringLiteral("公式日"))
        return day(sheet, i, system).toString(QStringLiteral("yyyy-MM-dd"));
    if (name == QStringLiteral("时刻"))
        return day(sheet, i + 5, system).toString(QStringLiteral("yyyy-MM-dd ")) +
               timeOf(i, 3607).toString(QStringLiteral("HH:mm:ss"));
    if (name == QStringLiteral("时间")) return timeOf(i, 61).toString(QStringLiteral("HH:mm:ss"));
    if (name == QStringLiteral("真假") || name == QStringLiteral("公式真"))
        return n % 3 == 0 ? QStringLiteral("1") : QStringLiteral("0");
    if (name == QStringLiteral("错误") || name == QStringLiteral("公式错")) return QStringLiteral("-");
    if (name == QStringLiteral("公式数")) return QString::number(n * 2);
    if (name == QStringLiteral("公式文")) return text + QStringLiteral("号");
    ADD_FAILURE() << "no column " << name.toStdString();
    return {};
}

FieldType typeOf(const QString& name, bool formulaResults) {
    if (name.startsWith(QStringLiteral("公式")) && !formulaResults) return FieldType::Text;
    if (name == QStringLiteral("文字") || name == QStringLiteral("错误") ||
        name == QStringLiteral("公式文") || name == QStringLiteral("公式错"))
        return FieldType::Text;
    if (name == QStringLiteral("日期") || name == QStringLiteral("时刻") || name == QStringLiteral("时间") ||
        name == QStringLiteral("公式日"))
        return FieldType::Date;
    return FieldType::Double;
}

QString shown(const Variant& v) {
    return v.isNull() ? QStringLiteral("-") : v.toText();
}

class ExternalXlsCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(ExternalXlsCorpus, EveryValueReadsAsWritten) {
    const CorpusCase& c = GetParam();
    const QString name = QString::fromStdString(c.file);
    const bool xlwt = name.startsWith(QStringLiteral("xlwt-"));
    QString file;
    if (xlwt) {
        const QString folder = xlwtFolder();
        ASSERT_FALSE(folder.isEmpty());
        file = folder + QLatin1Char('/') + name;
    } else {
        file = writers() + QStringLiteral("/corpus/") + name;
    }
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    // xlwt keeps no results of its formulas: they read empty.
    const bool results = !xlwt;
    const QStringList& columns = c.wide ? kWide : kNarrow;

    auto source = Open_External_Source(false, QStringLiteral("Excel 8.0;"), file);
    QStringList sheets;
    for (int s = 0; s < c.sheets; ++s)
        sheets << QStringLiteral("表%1").arg(s + 1);
    ASSERT_EQ(source->tableNames(), sheets);
    for (int s = 0; s < c.sheets; ++s) {
        SCOPED_TRACE(sheets[s].toStdString());
        const ExternalTable t = source->readTable(sheets[s]);
        ASSERT_EQ(t.fields.size(), columns.size());
        for (qsizetype k = 0; k < columns.size(); ++k) {
            EXPECT_EQ(t.fields[k].name, columns[k]);
            EXPECT_EQ(t.fields[k].type, typeOf(columns[k], results)) << columns[k].toStdString();
        }
        int row = 0, wrong = 0;
        for (int i = 1; i <= c.rows; ++i) {
            if (emptyRow(i)) continue;
            ASSERT_LT(row, t.rows.size()) << "row " << i + 1 << " of the sheet not read";
            for (qsizetype k = 0; k < columns.size(); ++k) {
                const QString expected = written(columns[k], s, i, c.system, results);
                const QString read = shown(t.at(row, int(k)));
                if (read == expected) continue;
                // The first few: a fault of the calendar is in thousands.
                if (++wrong <= 8)
                    ADD_FAILURE() << "row " << i + 1 << ", " << columns[k].toStdString() << ": read \""
                                  << read.toStdString() << "\", written \"" << expected.toStdString() << "\"";
            }
            ++row;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(t.rows.size(), row);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ExternalXlsCorpus, ::testing::ValuesIn(allCases()), [](const auto& info) {
    std::string n = info.param.file.substr(0, info.param.file.size() - 4);
    for (char& ch : n)
        if (!std::isalnum(uchar(ch))) ch = '_';
    return n;
});

} // namespace
