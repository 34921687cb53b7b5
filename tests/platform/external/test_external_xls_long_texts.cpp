// Texts of every length a cell holds, up to Excel's 32,767 characters, read
// whole, character for character, from the workbooks of each writer: their
// shared texts go on over CONTINUE records, changing from one byte to two a
// character where a record ends, with runs of fonts (rich text) between;
// Excel 95 keeps them in LABEL and rich-text records that go on likewise.
// The workbooks of Gnumeric and LibreOffice are kept beside this file
// (data/writers, with the script that made them); xlwt's is written here.
// Each is read twice, from two folders, as the program reads it: its sheets
// listed, then the sheet read, through the reader process.

#include "platform/external/ExternalSource.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace jh;

namespace {

QString writers() { return QStringLiteral(JH_SOURCE_DIR "/tests/platform/external/data/writers"); }

const QList<int> kLengths = {1, 255, 4200, 8200, 8300, 9000, 12000, 32767};

// The texts as make_long_texts.py makes them.
QString asciiText(int n) {
    QString t;
    for (int i = 0; i < n; ++i)
        t += QChar(i == 0 ? 0x41 + n % 26 : 0x21 + (i * 7 + n) % 94);
    return t;
}
QString chineseText(int n) {
    QString t;
    for (int i = 0; i < n; ++i)
        t += QChar(0x4E00 + (i * 31 + n) % 0x5000);
    return t;
}
QString mixedText(int n) {
    QString t;
    for (int i = 0; i < n; ++i)
        t += QChar(i % 3 == 0 ? 0x4E00 + (i * 13 + n) % 0x5000 : 0x41 + (i + n) % 26);
    return t;
}
QString richText(int n) {
    QString t;
    for (int i = 0; i < std::min(n, 16000); ++i)
        t += QChar(i % 2 == 0 ? 0x5000 + (i * 17 + n) % 0x4000 : 0x61 + (i + n) % 26);
    return t;
}

struct Writer {
    const char* name;
    // Excel 95 keeps texts in the workbook's code page (1252 for Gnumeric):
    // a character outside it is written as "?".
    bool codePage;
};

void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

// The workbook of a writer: kept, or written by xlwt into `dir`.
QString workbook(const Writer& writer, const QTemporaryDir& dir) {
    const QString name = QString::fromLatin1(writer.name);
    if (name != QLatin1String("xlwt")) return writers() + QStringLiteral("/long-") + name + QStringLiteral(".xls");
    const QString file = dir.filePath(QStringLiteral("long-xlwt.xls"));
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {writers() + QStringLiteral("/make_long_texts.py"), QStringLiteral("-"), file});
    if (!py.waitForFinished(300000) || py.exitCode() != 0) {
        ADD_FAILURE() << py.readAllStandardError().toStdString() << " (python3-xlwt writes it)";
        return {};
    }
    return file;
}

// Where the first difference of two texts lies, for a message.
std::string firstDifference(const QString& read, const QString& written) {
    qsizetype i = 0;
    while (i < read.size() && i < written.size() && read[i] == written[i])
        ++i;
    return "read " + std::to_string(read.size()) + " of " + std::to_string(written.size()) +
           " characters, the first difference at " + std::to_string(i);
}

class ExternalXlsLongTexts : public ::testing::TestWithParam<Writer> {};

TEST_P(ExternalXlsLongTexts, EveryTextReadsWholeAsWrittenFromAnyFolder) {
    QTemporaryDir dir;
    const QString kept = workbook(GetParam(), dir);
    ASSERT_FALSE(kept.isEmpty());
    ASSERT_TRUE(QFile::exists(kept)) << kept.toStdString();
    // The same file in a folder of a longer name: what is read may not
    // depend on where the file lies.
    const QString deeper = dir.filePath(QStringLiteral("一个名字长得多的文件夹/再深一层的文件夹"));
    ASSERT_TRUE(QDir().mkpath(deeper));
    const QString copy = deeper + QStringLiteral("/长文.xls");
    ASSERT_TRUE(QFile::copy(kept, copy));
    const auto written = [&](const QString& text) {
        if (!GetParam().codePage) return text;
        QString t = text;
        for (QChar& c : t)
            if (c.unicode() > 0xFF) c = QLatin1Char('?');
        return t;
    };

    for (const QString& file : {kept, copy, kept}) {
        SCOPED_TRACE(file.toStdString());
        auto lister = Open_External_Source(false, QStringLiteral("Excel 8.0;"), file);
        ASSERT_EQ(lister->tableNames(), QStringList({written(QStringLiteral("长文"))}));
        auto source = Open_External_Source(false, QStringLiteral("Excel 8.0;"), file);
        const ExternalTable t = source->readTable(written(QStringLiteral("长文")));
        ASSERT_EQ(t.fields.size(), 6);
        EXPECT_EQ(t.fields[0].type, FieldType::Double);
        EXPECT_EQ(t.fields[5].type, FieldType::Date);
        ASSERT_EQ(t.rows.size(), kLengths.size());
        for (int r = 0; r < kLengths.size(); ++r) {
            const int n = kLengths[r];
            SCOPED_TRACE(n);
            EXPECT_EQ(t.at(r, 0).toDouble(), n);
            const QList<QString> texts = {asciiText(n), chineseText(n), mixedText(n), richText(n)};
            for (int c = 0; c < texts.size(); ++c) {
                const QString read = t.at(r, c + 1).toText();
                const QString expected = written(texts[c]);
                EXPECT_TRUE(read == expected)
                    << t.fields[c + 1].name.toStdString() << ": " << firstDifference(read, expected);
            }
            EXPECT_EQ(t.at(r, 5).toText(), QDate(2024, 1, 1).addDays(n % 3000).toString(Qt::ISODate));
        }
    }
}

// Rich-text runs and phonetic data of a shared text are skipped, not read as
// characters: xlwt's plain texts are rewritten in place into ones that keep
// them (the record keeps its size), and the texts after them still read.
TEST(ExternalXlsTexts, RichTextRunsAndPhoneticDataAreNoCharacters) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("runs.xls"));
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys, xlwt\n"
                             "b = xlwt.Workbook(encoding='utf-8')\n"
                             "s = b.add_sheet('文')\n"
                             "for r, t in enumerate(['名', 'P' * 20, 'R' * 20, '后面的字']): s.write(r, 0, t)\n"
                             "b.save(sys.argv[1])\n"),
              file});
    ASSERT_TRUE(py.waitForFinished(120000) && py.exitCode() == 0) << py.readAllStandardError().toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray book = f.readAll();
    // xlwt writes 20 plain one-byte characters as a count of 20, flags 0 and
    // the characters: 23 bytes, which the rewritten texts fill again.
    const auto rewrite = [&](char letter, const QByteArray& with) {
        const QByteArray plain = QByteArray("\x14\x00\x00", 3) + QByteArray(20, letter);
        const qsizetype at = book.indexOf(plain);
        ASSERT_GE(at, 0);
        ASSERT_EQ(with.size(), plain.size());
        book.replace(at, with.size(), with);
    };
    // 10 characters, phonetic data of 6 bytes.
    rewrite('P', QByteArray("\x0A\x00\x04\x06\x00\x00\x00", 7) + QByteArray(10, 'P') + QByteArray(6, '\x01'));
    // 8 characters, one run of fonts and phonetic data of 2 bytes.
    rewrite('R', QByteArray("\x08\x00\x0C\x01\x00\x02\x00\x00\x00", 9) + QByteArray(8, 'R') +
                     QByteArray("\x00\x00\x01\x00", 4) + QByteArray(2, '\x02'));
    ASSERT_TRUE(f.seek(0));
    ASSERT_EQ(f.write(book), book.size());
    f.close();

    auto source = Open_External_Source(false, QStringLiteral("Excel 8.0;"), file);
    const ExternalTable t = source->readTable(QStringLiteral("文"));
    ASSERT_EQ(t.rows.size(), 3);
    EXPECT_EQ(t.at(0, 0).toText(), QString(10, QLatin1Char('P')));
    EXPECT_EQ(t.at(1, 0).toText(), QString(8, QLatin1Char('R')));
    EXPECT_EQ(t.at(2, 0).toText(), QStringLiteral("后面的字"));
}

INSTANTIATE_TEST_SUITE_P(Writers, ExternalXlsLongTexts,
                         ::testing::Values(Writer{"gnumeric", false}, Writer{"gnumeric95", true},
                                           Writer{"libreoffice", false}, Writer{"xlwt", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
