// dBASE, FoxPro and Paradox tables read in the code page their file names:
// every language driver byte in its own page, UTF-8 words in a table of
// any page, the texts of a column deciding for a text that cannot, and
// numbers a field cannot hold refused naming where.
#include "platform/external/ExternalSource.h"
#include "support/ParadoxSample.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <shapefil.h>

using namespace jh;

namespace {

QByteArray encoded(const char* codec, const QString& text) {
    QStringEncoder enc(codec);
    EXPECT_TRUE(enc.isValid()) << codec;
    const QByteArray bytes = enc.encode(text);
    EXPECT_FALSE(enc.hasError()) << codec << " " << text.toStdString();
    return bytes;
}

// A dBASE table of one character field NAME holding the bytes given, with
// the language driver ("LDID/n") or code page given ("" for none).
void makeDbfOfNames(const QString& file, const QList<QByteArray>& names, const QByteArray& codePage) {
    DBFHandle h = DBFCreateEx(QFile::encodeName(file).constData(), codePage.constData());
    ASSERT_NE(h, nullptr);
    DBFAddField(h, "NAME", FTString, 40, 0);
    for (int r = 0; r < names.size(); ++r)
        DBFWriteStringAttribute(h, r, 0, names[r].constData());
    DBFClose(h);
}

QStringList texts(const ExternalTable& t, const QString& field) {
    QStringList out;
    for (int r = 0; r < t.rows.size(); ++r)
        out.append(t.value(r, field).toText());
    return out;
}

// What reading the table says: empty when it reads.
QString refusal(ExternalSource& source, const QString& table, ExternalTable* read = nullptr) {
    try {
        ExternalTable t = source.readTable(table);
        if (read) *read = std::move(t);
        return {};
    } catch (const DbError& e) {
        return e.description();
    }
}

// Kamenický, the Czech DOS page, which this machine's converters lack.
QByteArray kamenicky(const QString& text) {
    const QString letters = QStringLiteral("ČüéďäĎŤčěĚĹÍľĺÄÁÉžŽôöÓůÚýÖÜŠĽÝŘťáíóúňŇŮÔšřŕŔ");
    QByteArray out;
    for (const QChar c : text) {
        const qsizetype at = letters.indexOf(c);
        out += at >= 0 ? char(0x80 + at) : char(c.unicode());
    }
    return out;
}

} // namespace

// Each language driver byte of dBASE, FoxPro and Visual FoxPro names its
// page: texts of the page's script read as written, in Big5 and Shift-JIS
// tables as much as in Greek, Hebrew or Thai ones.
TEST(ExternalCodePages, EveryLanguageDriverReadsItsTextsInItsOwnPage) {
    const QStringList big5 = {QStringLiteral("陳大文"), QStringLiteral("台北市信義區"), QStringLiteral("黃小明")};
    const QStringList japanese = {QStringLiteral("山田太郎"), QStringLiteral("東京都港区"), QStringLiteral("カタカナ")};
    const QStringList korean = {QStringLiteral("김철수"), QStringLiteral("서울특별시")};
    const QStringList thai = {QStringLiteral("สมชาย ใจดี"), QStringLiteral("กรุงเทพ")};
    const QStringList cyrillic = {QStringLiteral("Иванов Иван"), QStringLiteral("Пётр")};
    const QStringList polish = {QStringLiteral("Łódź"), QStringLiteral("Kraków"), QStringLiteral("Příliš žluťoučký kůň")};
    const QStringList turkish = {QStringLiteral("İstanbul Şişli"), QStringLiteral("Ağaç")};
    const QStringList greek = {QStringLiteral("Παπαδόπουλος"), QStringLiteral("Αθήνα")};
    const QStringList plainGreek = {QStringLiteral("ΠΑΠΑΔΟΠΟΥΛΟΣ"), QStringLiteral("Νικος")};
    const QStringList nordic = {QStringLiteral("Bjørn Ødegård"), QStringLiteral("Ærøskøbing")};
    const QStringList icelandic = {QStringLiteral("Þórður Guðjónsson")};
    const QStringList french = {QStringLiteral("Québec"), QStringLiteral("Trois-Rivières"), QStringLiteral("Ça va")};
    const QStringList portuguese = {QStringLiteral("São João"), QStringLiteral("Ação")};
    const QStringList baltic = {QStringLiteral("Rīga"), QStringLiteral("Šiauliai"), QStringLiteral("Kęstutis")};
    const QStringList western = {QStringLiteral("Zürich"), QStringLiteral("Crème brûlée"), QStringLiteral("Ça va")};
    const struct {
        int ldid;
        const char* codec;
        QStringList names;
    } cases[] = {
        {0x78, "windows-950", big5},      {0x4F, "windows-950", big5},
        {0x7B, "windows-932", japanese},  {0x13, "windows-932", japanese},
        {0x79, "windows-949", korean},    {0x4E, "windows-949", korean},
        {0x7C, "windows-874", thai},      {0x50, "windows-874", thai},
        {0xC8, "windows-1250", polish},   {0xC9, "windows-1251", cyrillic},
        {0xCA, "windows-1254", turkish},  {0xCB, "windows-1253", greek},
        {0x7D, "windows-1255", {QStringLiteral("שלום עולם")}},
        {0x7E, "windows-1256", {QStringLiteral("محمد علي")}},
        {0xCC, "windows-1257", baltic},   {0x01, "CP437", western},
        {0x1B, "CP437", western},         {0x02, "CP850", nordic},
        {0x37, "CP850", western},         {0x03, "windows-1252", western},
        {0x57, "windows-1252", nordic},   {0x64, "CP852", polish},
        {0x1F, "CP852", polish},          {0x87, "CP852", polish},
        {0x65, "CP866", cyrillic},        {0x26, "CP866", cyrillic},
        {0x66, "CP865", nordic},          {0x08, "CP865", nordic},
        {0x67, "CP861", icelandic},       {0x6A, "CP737", plainGreek},
        {0x86, "CP737", plainGreek},      {0x6B, "CP857", turkish},
        {0x88, "CP857", turkish},         {0x24, "CP860", portuguese},
        {0x1C, "CP863", french},          {0x6C, "CP863", french},
        {0x04, "macintosh", western},     {0x96, "x-mac-cyrillic", cyrillic},
        {0x97, "x-mac-centraleurroman", polish},
        {0x98, "x-mac-greek", greek},
        {0x68, nullptr, {QStringLiteral("Příliš žluťoučký kůň"), QStringLiteral("Ďábelské Ódy")}},
    };
    QTemporaryDir dir;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        QList<QByteArray> bytes;
        for (const QString& name : cases[i].names)
            bytes << (cases[i].codec ? encoded(cases[i].codec, name) : kamenicky(name));
        makeDbfOfNames(dir.filePath(QStringLiteral("t%1.dbf").arg(i)), bytes, "LDID/" + QByteArray::number(cases[i].ldid));
    }
    auto source = Open_External_Source(false, QStringLiteral("FoxPro 2.6;"), dir.path());
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(QStringLiteral("LDID 0x%1 %2").arg(c.ldid, 2, 16, QLatin1Char('0')).arg(QLatin1String(c.codec ? c.codec : "895")).toStdString());
        ExternalTable t;
        ASSERT_EQ(refusal(*source, QStringLiteral("t%1").arg(i), &t).toStdString(), "");
        EXPECT_EQ(texts(t, QStringLiteral("NAME")), c.names);
    }
}

// Bytes that are no text of the page the table names (a Big5, Shift-JIS
// or Korean lead byte with nothing after it, a byte Windows Greek or Thai
// leaves unassigned, UTF-8 cut short), and texts beyond ASCII of a page
// this program cannot read, are refused, naming the row and the field.
TEST(ExternalCodePages, ATextNotValidInItsPageIsRefusedNamingItsRowAndField) {
    const struct {
        const char* ldid;
        QByteArray bad;
    } cases[] = {
        {"LDID/120", encoded("windows-950", QStringLiteral("陳")) + "\xA4"},
        {"LDID/123", encoded("windows-932", QStringLiteral("山")) + "\x81"},
        {"LDID/121", QByteArray("\xB1\xE8\xB1")},
        {"LDID/203", QByteArray("\xC1\x81")},
        {"LDID/124", QByteArray("\xA1\xDB")},
        {"LDID/240", QByteArray("abc\xC3")},
        // Mazovia, a Polish DOS page this machine's converters lack.
        {"LDID/105", QByteArray("\x86")},
    };
    QTemporaryDir dir;
    for (int i = 0; i < int(std::size(cases)); ++i)
        makeDbfOfNames(dir.filePath(QStringLiteral("t%1.dbf").arg(i)), {"ok", cases[i].bad}, cases[i].ldid);
    auto source = Open_External_Source(false, QStringLiteral("dBASE IV;"), dir.path());
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].ldid);
        const QString said = refusal(*source, QStringLiteral("t%1").arg(i));
        EXPECT_TRUE(said.contains(QStringLiteral("第 2 行的字段“NAME”"))) << said.toStdString();
    }
}

// UTF-8 words, those that end in an accented letter among them, are UTF-8
// in dBASE and Paradox tables of every page and of none; a Latin letter of
// code page 437 at 0x80 before a letter is no GBK euro sign.
TEST(ExternalCodePages, Utf8WordsEndingInAnAccentedLetterAreUtf8InEveryPage) {
    const QStringList words = {QStringLiteral("José"), QStringLiteral("Café"), QStringLiteral("García"),
                               QStringLiteral("Ångström"), QStringLiteral("Niño Pérez")};
    QList<QByteArray> bytes;
    for (const QString& w : words)
        bytes << w.toUtf8();
    const struct {
        const char* ldid;
        int page;
    } pages[] = {{"", 0}, {"LDID/1", 437}, {"LDID/2", 850}, {"LDID/3", 1252}, {"LDID/201", 1251}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        QTemporaryDir dir;
        makeDbfOfNames(dir.filePath(QStringLiteral("names.dbf")), bytes, p.ldid);
        EXPECT_EQ(texts(Open_External_Source(false, QStringLiteral("dBASE IV;"), dir.path())
                            ->readTable(QStringLiteral("names")),
                        QStringLiteral("NAME")),
                  words);
        if (p.page == 0) continue; // a Paradox table always names one
        test::Make_Paradox_Of_Names(dir.filePath(QStringLiteral("NAMES.DB")), bytes, p.page);
        EXPECT_EQ(texts(Open_External_Source(false, QStringLiteral("Paradox 5.x;"), dir.path())
                            ->readTable(QStringLiteral("NAMES")),
                        QStringLiteral("Name")),
                  words);
    }
    // "Ça va" and "FRANÇAIS" of code page 437, Ç being 0x80 there.
    QTemporaryDir dir;
    const QList<QByteArray> dos = {"\x80" "a va", "FRAN\x80" "AIS", "Z\x81rich"};
    const QStringList read = {QStringLiteral("Ça va"), QStringLiteral("FRANÇAIS"), QStringLiteral("Zürich")};
    makeDbfOfNames(dir.filePath(QStringLiteral("dos.dbf")), dos, "LDID/1");
    test::Make_Paradox_Of_Names(dir.filePath(QStringLiteral("DOS.DB")), dos, 437);
    EXPECT_EQ(texts(Open_External_Source(false, QStringLiteral("dBASE IV;"), dir.path())->readTable(QStringLiteral("dos")),
                    QStringLiteral("NAME")),
              read);
    EXPECT_EQ(texts(Open_External_Source(false, QStringLiteral("Paradox 5.x;"), dir.path())->readTable(QStringLiteral("DOS")),
                    QStringLiteral("Name")),
              read);
}

// A text whose UTF-8 reading is lone letters ("ðþ") and whose GBK reading
// is sound (冒镁) cannot tell by itself; in a column of UTF-8 texts it is
// UTF-8, in a column of GBK ones GBK.
TEST(ExternalCodePages, TheTextsOfAColumnDecideForOneThatCannot) {
    QTemporaryDir dir;
    const QStringList utf8 = {QStringLiteral("ðþ"), QStringLiteral("José"), QStringLiteral("Þórður"), QStringLiteral("ë")};
    QList<QByteArray> utf8Bytes;
    for (const QString& w : utf8)
        utf8Bytes << w.toUtf8();
    makeDbfOfNames(dir.filePath(QStringLiteral("u.dbf")), utf8Bytes, "");
    const QStringList gbk = {QStringLiteral("冒镁"), QStringLiteral("北京华联"), QStringLiteral("毛")};
    QList<QByteArray> gbkBytes;
    for (const QString& w : gbk)
        gbkBytes << encoded("GB18030", w);
    makeDbfOfNames(dir.filePath(QStringLiteral("g.dbf")), gbkBytes, "");
    auto source = Open_External_Source(false, QStringLiteral("dBASE III;"), dir.path());
    EXPECT_EQ(texts(source->readTable(QStringLiteral("u")), QStringLiteral("NAME")), utf8);
    EXPECT_EQ(texts(source->readTable(QStringLiteral("g")), QStringLiteral("NAME")), gbk);
    // Paradox tables of the page pxlib writes, 1252, alike.
    test::Make_Paradox_Of_Names(dir.filePath(QStringLiteral("U.DB")), utf8Bytes, 1252);
    test::Make_Paradox_Of_Names(dir.filePath(QStringLiteral("G.DB")), gbkBytes, 1252);
    auto paradox = Open_External_Source(false, QStringLiteral("Paradox 5.x;"), dir.path());
    EXPECT_EQ(texts(paradox->readTable(QStringLiteral("U")), QStringLiteral("Name")), utf8);
    EXPECT_EQ(texts(paradox->readTable(QStringLiteral("G")), QStringLiteral("Name")), gbk);
}

// A number field without decimals holds whole numbers that a 64-bit
// integer holds; "1e300", "-1e19" or a fraction there, and a number past
// a double's range in any number field, are refused naming row and field.
TEST(ExternalDbfNumbers, ANumberTheFieldCannotHoldIsRefusedNamingRowAndField) {
    const struct {
        int width;
        int decimals;
        const char* text;
        const char* reads; // nullptr: refused
    } cases[] = {
        {9, 0, "1e300", nullptr},   {9, 0, "-1e19", nullptr},  {9, 0, "1.5", nullptr},
        {9, 0, "9e18", "9000000000000000000"},                 {9, 0, "-12", "-12"},
        {9, 0, "123456789", "123456789"},                      {20, 2, "1e400", nullptr},
        {20, 2, "-12.25", "-12.25"},
    };
    QTemporaryDir dir;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        DBFHandle h = DBFCreateEx(QFile::encodeName(dir.filePath(QStringLiteral("n%1.dbf").arg(i))).constData(), "");
        ASSERT_NE(h, nullptr);
        DBFAddField(h, "QTY", FTDouble, cases[i].width, cases[i].decimals);
        DBFWriteStringAttribute(h, 0, 0, "7");
        // Written as the characters of the field, as a writer of its own
        // would put them.
        QByteArray digits = QByteArray(cases[i].text).rightJustified(cases[i].width, ' ');
        DBFWriteAttributeDirectly(h, 1, 0, digits.data());
        DBFClose(h);
    }
    auto source = Open_External_Source(false, QStringLiteral("dBASE IV;"), dir.path());
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.text) + " in N(" + std::to_string(c.width) + "," + std::to_string(c.decimals) + ")");
        ExternalTable t;
        const QString said = refusal(*source, QStringLiteral("n%1").arg(i), &t);
        if (!c.reads) {
            EXPECT_TRUE(said.contains(QStringLiteral("第 2 行的字段“QTY”"))) << said.toStdString();
            continue;
        }
        ASSERT_EQ(said.toStdString(), "");
        EXPECT_EQ(t.value(1, QStringLiteral("QTY")).toText(), QString::fromLatin1(c.reads));
    }
}
