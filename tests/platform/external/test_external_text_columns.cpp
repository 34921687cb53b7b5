// Text tables whose first line names more columns than any source the
// program reads can have are refused at once, naming the count; up to that
// many are read, and a row longer than its header keeps the header's
// columns.

#include "platform/external/ExternalSource.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace jh;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A first line of `count` names, each quoted and holding the separator
// (which then separates nothing), joined by it.
QByteArray quotedNames(int count, char separator) {
    QByteArray line;
    for (int i = 0; i < count; ++i) {
        if (i > 0) line += separator;
        line += "\"c" + QByteArray::number(i + 1) + separator + "\"";
    }
    return line;
}

} // namespace

TEST(ExternalTextColumns, AFirstLineOfMoreColumnsThanAnySourceHasIsRefusedNamingTheCount) {
    const struct {
        const char* file;
        QByteArray header;
        const char* count;
    } cases[] = {
        {"million.csv", "a" + QByteArray(1000000, ','), "1000001"},
        {"wide.csv", quotedNames(4097, ','), "4097"},
        {"wide.tab", quotedNames(5000, '\t'), "5000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        QTemporaryDir dir;
        writeFile(dir.filePath(QString::fromLatin1(c.file)), c.header + "\r\n1,2,3\r\n");
        auto source = Open_External_Source(false, QStringLiteral("Text;"), dir.path());
        // Whether only the fields are asked for or the rows too.
        for (const bool rows : {false, true}) {
            try {
                if (rows)
                    source->readTable(QString::fromLatin1(c.file));
                else
                    source->fields(QString::fromLatin1(c.file));
                ADD_FAILURE() << "read without complaint";
            } catch (const DbError& e) {
                EXPECT_EQ(e.number(), 3190) << e.description().toStdString();
                for (const char* word : {c.file, c.count, "4096"})
                    EXPECT_TRUE(e.description().contains(QString::fromLatin1(word)))
                        << word << " in " << e.description().toStdString();
            }
        }
    }
}

TEST(ExternalTextColumns, TheMostColumnsAreReadAndLongerRowsAreRefusedNamingTheirLine) {
    QTemporaryDir dir;
    // 4096 columns (their quoted separators separate nothing); a row of as
    // many fields, one of two and an empty one between.
    QByteArray full = "1";
    for (int i = 2; i <= 4096; ++i)
        full += ',' + QByteArray::number(i);
    writeFile(dir.filePath(QStringLiteral("wide.csv")),
              quotedNames(4096, ',') + "\n" + full + "\n\n" + "a,b\n");
    // A row of a million fields is refused as soon as it is read, without
    // keeping them.
    QByteArray million = full;
    for (int i = 4097; i <= 1000000; ++i)
        million += ',' + QByteArray::number(i);
    writeFile(dir.filePath(QStringLiteral("longer.csv")), quotedNames(4096, ',') + "\n" + full + "\n" + million + "\n");
    auto source = Open_External_Source(false, QStringLiteral("Text;"), dir.path());
    const ExternalTable t = source->readTable(QStringLiteral("wide.csv"));
    ASSERT_EQ(t.fields.size(), 4096);
    EXPECT_EQ(t.fields.first().name, QStringLiteral("c1,"));
    EXPECT_EQ(t.fields.last().name, QStringLiteral("c4096,"));
    ASSERT_EQ(t.rows.size(), 2);
    EXPECT_EQ(t.value(0, QStringLiteral("c1,")).toText(), QStringLiteral("1"));
    EXPECT_EQ(t.value(0, QStringLiteral("c4096,")).toText(), QStringLiteral("4096"));
    EXPECT_EQ(t.value(1, QStringLiteral("c2,")).toText(), QStringLiteral("b"));
    EXPECT_TRUE(t.value(1, QStringLiteral("c3,")).isNull());
    try {
        source->readTable(QStringLiteral("longer.csv"));
        ADD_FAILURE() << "read without complaint";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3049) << e.description().toStdString();
        EXPECT_TRUE(e.description().contains(QStringLiteral("第 3 行有 1000000 个字段，第一行却只有 4096 个列名")))
            << e.description().toStdString();
    }
}

// ------------------------------------------------------------ encodings

namespace {

// A text in UTF-16 of the byte order given, with its byte-order mark.
QByteArray utf16(const QString& text, bool bigEndian) {
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

QByteArray gb18030(const QString& text) {
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

// Reading the table `file` is refused as damaged, saying `says`.
void expectDamaged(ExternalSource& source, const char* file, const QString& says) {
    try {
        source.readTable(QString::fromLatin1(file));
        ADD_FAILURE() << "read without complaint";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3049) << e.description().toStdString();
        EXPECT_TRUE(e.description().contains(says)) << e.description().toStdString();
    }
}

QList<QStringList> cells(const ExternalTable& t) {
    QList<QStringList> out;
    for (int r = 0; r < t.rows.size(); ++r) {
        QStringList row;
        for (int c = 0; c < t.fields.size(); ++c)
            row << (t.at(r, c).isNull() ? QStringLiteral("<null>") : t.at(r, c).toText());
        out << row;
    }
    return out;
}

} // namespace

// What a spreadsheet saves as "Unicode text" (UTF-16 with its mark), in
// either byte order, reads as its text, as UTF-8 with or without a mark and
// GBK do; a character outside the Basic Multilingual Plane too, also where
// its two units fall in two pieces of the file.
TEST(ExternalTextEncodings, TextsWithAByteOrderMarkReadInTheirEncoding) {
    const QString text = QStringLiteral("单号\t客户\t备注\r\nA1\t上海分公司\t\"两\n行\"\r\nA2\t表情😀\t\r\n");
    const QList<QStringList> expected{
        {QStringLiteral("A1"), QStringLiteral("上海分公司"), QStringLiteral("两\n行")},
        {QStringLiteral("A2"), QStringLiteral("表情😀"), QStringLiteral("<null>")}};
    QTemporaryDir dir;
    const struct {
        const char* file;
        QByteArray bytes;
    } cases[] = {
        {"le.txt", utf16(text, false)},
        {"be.txt", utf16(text, true)},
        {"marked.txt", "\xEF\xBB\xBF" + text.toUtf8()},
        {"utf8.txt", text.toUtf8()},
        {"gbk.txt", gb18030(text)},
        {"le.csv", utf16(QString(text).replace(u'\t', u','), false)},
    };
    for (const auto& c : cases)
        writeFile(dir.filePath(QString::fromLatin1(c.file)), c.bytes);
    // The mark (2 bytes), "v\n" (4), then units up to where the next piece
    // begins, less one unit: the pair straddles the piece boundary.
    const qsizetype fill = ((qsizetype(1) << 20) - 2 - 4 - 2) / 2;
    const QString straddling = QStringLiteral("v\n") + QString(fill, u'x') + QStringLiteral("😀\n");
    writeFile(dir.filePath(QStringLiteral("pieces-le.txt")), utf16(straddling, false));
    writeFile(dir.filePath(QStringLiteral("pieces-be.txt")), utf16(straddling, true));

    auto source = Open_External_Source(false, QStringLiteral("Text;"), dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ExternalTable t = source->readTable(QString::fromLatin1(c.file));
        ASSERT_EQ(t.fields.size(), 3);
        EXPECT_EQ(t.fields[0].name, QStringLiteral("单号"));
        EXPECT_EQ(t.fields[2].name, QStringLiteral("备注"));
        EXPECT_EQ(cells(t), expected);
    }
    for (const char* file : {"pieces-le.txt", "pieces-be.txt"}) {
        SCOPED_TRACE(file);
        const ExternalTable t = source->readTable(QString::fromLatin1(file));
        ASSERT_EQ(t.rows.size(), 1);
        EXPECT_EQ(t.at(0, 0).toText(), QString(fill, u'x') + QStringLiteral("😀"));
    }
}

// A text not in its encoding is refused, naming the line, rather than read
// as other characters: UTF-16 that is not, a file with a UTF-8 mark and a
// line that is not UTF-8, a file whose lines mix UTF-8 and GBK, a line that
// is neither.
TEST(ExternalTextEncodings, TextsNotInOneEncodingAreRefusedNamingTheLine) {
    const QByteArray utf8Head = QStringLiteral("姓名,城市\n张三丰,上海\n").toUtf8();
    const struct {
        const char* file;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"surrogate.txt", utf16(QStringLiteral("a\nx"), false) + QByteArray("\x3D\xD8\x61\x00", 4),
         "不成对的代理项"},
        {"odd.txt", utf16(QStringLiteral("a\nx"), false) + "y", "末尾的字符不完整"},
        {"marked.csv", "\xEF\xBB\xBF" + utf8Head + gb18030(QStringLiteral("李四,北京\n")),
         "以 UTF-8 标记开头，但第 3 行不是 UTF-8 文字"},
        {"mixed.csv", utf8Head + "ascii,only\n" + gb18030(QStringLiteral("李四,北京\n")),
         "第 2 行是 UTF-8 文字，第 4 行却不是（像是 GBK）"},
        // Every line of UTF-8 here reads as GBK too (as other characters).
        {"even.csv",
         QStringLiteral("姓名,城市\n张三,上海\n李四,北京\n").toUtf8() +
             gb18030(QStringLiteral("王五,广州\n")),
         "第 1 行是 UTF-8 文字，第 4 行却不是（像是 GBK）"},
        {"neither.csv", gb18030(QStringLiteral("姓名,城市\n李四,北京\n")) + "x,\xFF\xFE\n",
         "第 3 行既不是 UTF-8 也不是 GBK"},
        {"cut.csv", gb18030(QStringLiteral("姓名,城市\n李四,北京")) + "\xB1\n",
         "第 2 行既不是 UTF-8 也不是 GBK"},
        // The form of a four-byte GB18030 character that names none (found
        // as the rows are read: the fields alone read as they are).
        {"unnamed.csv", gb18030(QStringLiteral("姓名,城市\n李四,北京\n")) + "x,\x84\x31\xA5\x30\n",
         "第 3 行有 GBK 中没有的字符"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases)
        writeFile(dir.filePath(QString::fromLatin1(c.file)), c.bytes);
    auto source = Open_External_Source(false, QStringLiteral("Text;"), dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        for (const bool rows : {false, true}) {
            if (!rows && std::strcmp(c.file, "unnamed.csv") == 0) continue;
            try {
                if (rows)
                    source->readTable(QString::fromLatin1(c.file));
                else
                    source->fields(QString::fromLatin1(c.file));
                ADD_FAILURE() << "read without complaint";
            } catch (const DbError& e) {
                EXPECT_EQ(e.number(), 3049) << e.description().toStdString();
                EXPECT_TRUE(e.description().contains(QString::fromUtf8(c.says)))
                    << e.description().toStdString();
                EXPECT_TRUE(e.description().contains(QString::fromLatin1(c.file)))
                    << e.description().toStdString();
            }
        }
    }
}

// Every common character, in names of one to eight characters, in GBK and
// in UTF-8: each file reads as written, also where a GBK line happens to be
// valid UTF-8 too.
TEST(ExternalTextEncodings, EveryCommonCharacterReadsAsWrittenInGbkAndUtf8) {
    QByteArray gb;
    for (int row = 0xB0; row <= 0xD7; ++row)
        for (int cell = 0xA1; cell <= (row == 0xD7 ? 0xF9 : 0xFE); ++cell) {
            gb += char(row);
            gb += char(cell);
        }
    QStringDecoder decoder("GB18030");
    const QString common = decoder.decode(gb);
    ASSERT_EQ(common.size(), 3755);
    QString text = QStringLiteral("号,名\n");
    QStringList names;
    for (qsizetype i = 0, n = 1; i < common.size(); i += n, n = n % 8 + 1) {
        names << common.mid(i, n);
        text += QString::number(names.size()) + u',' + names.last() + u'\n';
    }
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("gbk.csv")), gb18030(text));
    writeFile(dir.filePath(QStringLiteral("utf8.csv")), text.toUtf8());
    auto source = Open_External_Source(false, QStringLiteral("Text;"), dir.path());
    for (const char* file : {"gbk.csv", "utf8.csv"}) {
        SCOPED_TRACE(file);
        const ExternalTable t = source->readTable(QString::fromLatin1(file));
        ASSERT_EQ(t.rows.size(), names.size());
        for (int r = 0; r < t.rows.size(); ++r)
            ASSERT_EQ(t.at(r, 1).toText(), names[r]) << r;
    }
}

// A file without a byte-order mark is read in the encoding whose characters
// are such as bills hold, whatever its bytes also form: a GBK file whose
// names happen to be valid UTF-8 too is GBK (as UTF-8, 郑伟 would be a
// Hebrew accent and a Greek letter), a UTF-8 file of names of one or two
// characters is UTF-8, code page 936's euro sign is the euro sign, and a
// line that reads as text either way goes with the file's other lines.
TEST(ExternalTextEncodings, EachFileReadsInTheEncodingItsCharactersSay) {
    const struct {
        const char* file;
        QByteArray bytes;
        QStringList names;
    } cases[] = {
        {"names.csv", gb18030(QStringLiteral("号,名\n1,郑伟\n2,毛\n")), {"郑伟", "毛"}},
        {"short.csv", QStringLiteral("号,名\n1,张三\n2,李四\n3,王五\n").toUtf8(), {"张三", "李四", "王五"}},
        {"euro.csv", gb18030(QStringLiteral("号,名\n1,咖啡 ")) + "\x80" + "5\n" + gb18030(QStringLiteral("2,茶\n")),
         {"咖啡 €5", "茶"}},
        {"latin.csv", QStringLiteral("号,名\n1,José\n2,张三丰\n").toUtf8(), {"José", "张三丰"}},
        {"rare.csv", QStringLiteral("号,名\n1,𠮷\n2,王五\n").toUtf8(), {"𠮷", "王五"}},
    };
    QTemporaryDir dir;
    for (const auto& c : cases)
        writeFile(dir.filePath(QString::fromLatin1(c.file)), c.bytes);
    auto source = Open_External_Source(false, QStringLiteral("Text;"), dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ExternalTable t = source->readTable(QString::fromLatin1(c.file));
        ASSERT_EQ(t.fields.size(), 2);
        EXPECT_EQ(t.fields[1].name, QStringLiteral("名"));
        QStringList names;
        for (int r = 0; r < t.rows.size(); ++r)
            names << t.at(r, 1).toText();
        EXPECT_EQ(names, c.names);
    }
}

// A file whose lines are in two encodings is refused naming a line of each,
// whichever encoding most of its lines are in and however short they are;
// one whose every line reads as text either way is refused naming them, with
// both readings.
TEST(ExternalTextEncodings, FilesOfTwoEncodingsOrOfEitherAreRefusedNamingTheLines) {
    const struct {
        const char* file;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"gbk-one-utf8.csv",
         gb18030(QStringLiteral("姓名,城市\n张三,上海\n李四,北京\n")) + QStringLiteral("王五,广州\n").toUtf8() +
             gb18030(QStringLiteral("赵六,深圳\n")),
         "第 4 行是 UTF-8 文字，第 1 行却不是（像是 GBK）"},
        {"gbk-short-utf8.csv",
         gb18030(QStringLiteral("号,名\n1,张\n2,李四\n")) + QStringLiteral("3,王五\n").toUtf8(),
         "第 4 行是 UTF-8 文字，第 1 行却不是（像是 GBK）"},
        {"utf8-short-gbk.csv",
         QStringLiteral("号,名\n1,张三\n2,李四\n").toUtf8() + gb18030(QStringLiteral("3,王五\n")),
         "第 1 行是 UTF-8 文字，第 4 行却不是（像是 GBK）"},
        // Words of another script in UTF-8 are told from GBK all the same.
        {"cyrillic-gbk.csv",
         QStringLiteral("id,name\n1,Иванов\n2,Пётр\n").toUtf8() + gb18030(QStringLiteral("3,张三\n")),
         "第 2 行是 UTF-8 文字，第 4 行却不是（像是 GBK）"},
        // 郑伟 in GBK is valid UTF-8, as "֣ΰ".
        {"utf8-gbk-utf8-too.csv",
         QStringLiteral("号,名\n1,张三\n").toUtf8() + gb18030(QStringLiteral("2,郑伟\n")),
         "第 1 行是 UTF-8 文字，第 3 行却不是（像是 GBK）"},
        {"either.csv", "no,name\n1,\xC3\xAB\n2,x\n3,\xC3\xAB\xC3\xAB\n",
         "第 2、4 行读作 UTF-8 是“1,ë”，读作 GBK 是“1,毛”"},
        // Lines of ASCII alone over more than a piece of the file are
        // counted all the same.
        {"late.csv",
         "no,name\n" + QByteArray("1,ascii\n").repeated(150000) + QStringLiteral("2,张三\n").toUtf8() +
             gb18030(QStringLiteral("3,李四\n")),
         "第 150002 行是 UTF-8 文字，第 150003 行却不是（像是 GBK）"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases)
        writeFile(dir.filePath(QString::fromLatin1(c.file)), c.bytes);
    auto source = Open_External_Source(false, QStringLiteral("Text;"), dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        expectDamaged(*source, c.file, QString::fromUtf8(c.says));
    }
}

// A quote that never closes would make the rest of the file one field: the
// file is refused naming the line the quote opened on, in the rows and in
// the header.
TEST(ExternalTextColumns, AQuoteThatNeverClosesIsRefusedNamingItsLine) {
    const struct {
        const char* file;
        QByteArray bytes;
        const char* line;
    } cases[] = {
        {"rows.csv", "no,name\n1,a\n2,\"b\n3,c\n4,d\n", "第 3 行"},
        {"header.csv", "no,\"name\n1,a\n", "第 1 行"},
        {"late.csv", "no,name\n1,\"a\nb\"\n2,c 12\" screen\n3,d\n", "第 4 行"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases)
        writeFile(dir.filePath(QString::fromLatin1(c.file)), c.bytes);
    writeFile(dir.filePath(QStringLiteral("closed.csv")), "no,name\n1,\"a\n\"\"b\"\"\"\n2,\"\"\n");
    auto source = Open_External_Source(false, QStringLiteral("Text;"), dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        expectDamaged(*source, c.file, QString::fromUtf8(c.line) + QStringLiteral("的引号直到文件末尾都没有配对"));
    }
    const ExternalTable t = source->readTable(QStringLiteral("closed.csv"));
    ASSERT_EQ(t.rows.size(), 2);
    EXPECT_EQ(t.at(0, 1).toText(), QStringLiteral("a\n\"b\""));
    EXPECT_TRUE(t.at(1, 1).isNull());
}

// A header that lost a separator would put each value under another
// column's name: a row with a value past the header's columns is refused,
// naming the line its record began on. Rows that end early, and empty
// fields after the last column (a trailing separator), are sound.
TEST(ExternalTextColumns, ARowWithValuesPastItsHeaderIsRefusedNamingItsLine) {
    const struct {
        const char* file;
        QByteArray bytes;
        const char* says;
    } refused[] = {
        {"lost.csv", "no,namecity\n1,a,b\n", "第 2 行有 3 个字段，第一行却只有 2 个列名"},
        {"late.csv", "no,name\n1,a\n2,b\n\n3,c,d\n", "第 5 行有 3 个字段"},
        {"quoted.csv", "no,name\n1,\"a\nb\"\n2,c,\"d\"\n", "第 4 行有 3 个字段"},
        {"past-empty.csv", "no,name\n1,a,,x\n", "第 2 行有 4 个字段"},
        {"lost.tab", "no\tnamecity\r\n1\ta\tb\r\n", "第 2 行有 3 个字段"},
        {"gbk.csv", gb18030(QStringLiteral("号,姓名城市\n1,张三,上海\n")), "第 2 行有 3 个字段，第一行却只有 2 个列名"},
    };
    QTemporaryDir dir;
    for (const auto& c : refused)
        writeFile(dir.filePath(QString::fromLatin1(c.file)), c.bytes);
    writeFile(dir.filePath(QStringLiteral("sound.csv")), "no,name,city\n1,a\n2,b,c,\n3,\"\",\"\",\"\"\n4,d,e\n");
    auto source = Open_External_Source(false, QStringLiteral("Text;"), dir.path());
    for (const auto& c : refused) {
        SCOPED_TRACE(c.file);
        expectDamaged(*source, c.file, QString::fromUtf8(c.says));
    }
    const ExternalTable t = source->readTable(QStringLiteral("sound.csv"));
    ASSERT_EQ(t.fields.size(), 3);
    EXPECT_EQ(cells(t), (QList<QStringList>{{"1", "a", "<null>"},
                                            {"2", "b", "c"},
                                            {"3", "<null>", "<null>"},
                                            {"4", "d", "e"}}));
}

// Sound files without a byte-order mark, of the scripts and writers a
// clerk meets, read as written: UTF-8 in any script, alone or beside
// Chinese, with accented letters or signs among ASCII; GBK Chinese, and
// GBK's own Cyrillic, Greek and kana.
TEST(ExternalTextEncodings, SoundFilesOfEveryScriptReadAsWritten) {
    const struct {
        const char* file;
        QString text;
        bool gbk;
    } cases[] = {
        {"russian.csv", QStringLiteral("id,name\n1,Иванов Иван\n2,Пётр и Мария\n"), false},
        {"greek.csv", QStringLiteral("id,name\n1,Παπαδόπουλος\n2,Νίκος Ευαγγέλου\n"), false},
        {"hebrew.csv", QStringLiteral("id,name\n1,דוד כהן\n2,שָׂרָה לוי\n"), false},
        {"arabic.csv", QStringLiteral("id,name\n1,محمد علي\n"), false},
        {"accents.csv", QStringLiteral("name,place\nJosé,Café\nMüller,Zürich\n"), false},
        {"degree.csv", QStringLiteral("item,temp\nwater,100°\n"), false},
        {"one-line.csv", QStringLiteral("Пётр,12\n"), false},
        {"water.csv", QStringLiteral("water,100°\n"), false},
        {"jose.csv", QStringLiteral("José,Café\n"), false},
        {"hebrew-line.csv", QStringLiteral("דוד,כהן\n"), false},
        {"short.csv", QStringLiteral("name,age\nПётр,12\n"), false},
        {"han-head.csv", QStringLiteral("姓名,城市\nИванов,Москва\nΝίκος,Αθήνα\n"), false},
        {"cjk-latin.csv", QStringLiteral("品名,型号\niPhone手机,A1座\nT恤,XL码\n"), false},
        {"kana.csv", QStringLiteral("名前,備考\n山田太郎,カタカナとひらがな\n"), false},
        {"vietnamese.csv", QStringLiteral("id,name\n1,Nguyễn Văn Ánh\n2,Trần Thị Ốc\n"), false},
        {"thai.csv", QStringLiteral("id,name\n1,สมชาย ใจดี\n"), false},
        {"korean.csv", QStringLiteral("id,name\n1,김민수\n"), false},
        {"polish.csv", QStringLiteral("miasto,ulica\nŁódź,Żółta 5\n"), false},
        {"emoji.csv", QStringLiteral("item,mark\ntea,👍\ncake,❤️\nkey,1️⃣\n"), false},
        {"decomposed.csv", QStringLiteral("name,place\nJose\u0301,Cafe\u0301\n"), false},
        {"gbk.csv", QStringLiteral("姓名,城市\n张三,上海\n郑伟,北京\n"), true},
        {"gbk-scripts.csv",
         QStringLiteral("姓名,备注\nИванов,Москва\nΑΛΦΑ,βητα\nカタカナ,ひらがな\nnǐ hǎo,Ａ座\n"), true},
        {"gbk-mixed.csv", QStringLiteral("品名,型号\niPhone手机,A1座\n伊万,Иван\n"), true},
    };
    QTemporaryDir dir;
    for (const auto& c : cases)
        writeFile(dir.filePath(QString::fromLatin1(c.file)), c.gbk ? gb18030(c.text) : c.text.toUtf8());
    auto source = Open_External_Source(false, QStringLiteral("Text;"), dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        QList<QStringList> lines;
        for (const QString& line : c.text.split(u'\n', Qt::SkipEmptyParts))
            lines << line.split(u',');
        const ExternalTable t = source->readTable(QString::fromLatin1(c.file));
        QStringList names;
        for (const auto& f : t.fields)
            names << f.name;
        EXPECT_EQ(names, lines.first());
        EXPECT_EQ(cells(t), lines.mid(1));
    }
}
