// The property blocks of Jet tables, read with every length checked against
// what holds it.

#include "platform/jet/JetCatalog.h"

#include "support/JetSample.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

using namespace jh;

namespace {

// Copies the low size bytes of v straight from memory, so the result is little-endian only on a
// little-endian host; size must be at most 4. For example, le(0xFFFF, 2) gives FF FF.
QByteArray le(quint32 v, int size) {
    return QByteArray(reinterpret_cast<const char*>(&v), size);
}

// The raw UTF-16 code units of s, two bytes each in host order, with no terminator; "金额" gives
// four bytes.
QByteArray utf16(const QString& s) {
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

// A property: its length, a flag, its type, the place of its name in the
// list, the size of its value, the value.
QByteArray property(int type, int name, const QByteArray& value) {
    // The length counts the eight-byte head as well as the value, so a one-byte bool value gives a
    // property length of 9.
    return le(8 + value.size(), 2) + char(0) + char(type) + le(name, 2) + le(value.size(), 2) + value;
}

// A chunk: its length with its head, its kind, its body.
QByteArray chunk(int kind, const QByteArray& body) {
    // The length of 6 more than the body covers the four-byte length and the two-byte kind.
    return le(body.size() + 6, 4) + le(kind, 2) + body;
}

// Each name comes after its byte length in two bytes. A property's name number is its place in
// this list, so 0 is Caption and 9 is Scale.
QByteArray names(const QStringList& list) {
    QByteArray out;
    for (const QString& n : list)
        out += le(n.size() * 2, 2) + utf16(n);
    return out;
}

QByteArray block(const QString& name, const QList<QByteArray>& properties) {
    // The first length counts only the six-byte head and the name, not the properties that follow.
    // An empty name gives 6, which is how the table's own block is made.
    QByteArray out = le(6 + name.size() * 2, 4) + le(name.size() * 2, 2) + utf16(name);
    for (const QByteArray& p : properties)
        out += p;
    return out;
}

// Properties as Access keeps them for a table of one column "金额": the
// table's own block, then the column's; a chunk of a kind read by nothing
// between them.
struct Sample {
    // The tag that opens the properties; the case "not property blocks" overwrites it.
    QByteArray head = QByteArray("MR2\0", 4);
    QByteArray names = chunk(0x80, ::names({"Caption", "Required", "DecimalPlaces", "ColumnWidth", "Price",
                                            "Rate", "Since", "Format", "GUID", "Scale"}));
    QByteArray table = chunk(0x00, block({}, {property(MDB_TEXT, 0, utf16(QStringLiteral("账单"))),
                                              property(MDB_BOOL, 1, QByteArray(1, '\1'))}));
    // Ten bytes of filler. The reader must pass over this kind, since only two blocks are
    // expected.
    QByteArray other = chunk(0x05, QByteArray(10, 'x'));
    // The 0xFFFF width is expected back as -1. The GUID's sixteen bytes are expected to be left
    // out.
    QByteArray column =
        chunk(0x01, block(QStringLiteral("金额"),
                          {property(MDB_BYTE, 2, QByteArray(1, '\2')), property(MDB_INT, 3, le(0xFFFF, 2)),
                           property(MDB_DOUBLE, 4, QByteArray("\0\0\0\0\0\0\4\100", 8)), // 2.5
                           property(MDB_LONGINT, 9, le(12, 4)), property(MDB_BOOL, 1, QByteArray(1, '\0')),
                           property(MDB_MEMO, 7, QByteArray("\xFF\xFE#,##0.00", 10)), // one byte a character
                           property(MDB_BINARY, 8, QByteArray(16, '\x5A'))}));
    // The order matters: a block placed before the list of names is refused.
    QByteArray bytes() const { return head + names + table + other + column; }
};

class JetProperties : public ::testing::Test {
protected:
    void SetUp() override {
        // libmdb's text conversion needs an open file.
        const QString file = test::Jet_Sample_File();
        if (file.isEmpty()) GTEST_SKIP() << "the shared test data is not beside the source tree";
        mdb_.reset(mdb_open(QFile::encodeName(file).constData(), MDB_NOFLAGS));
        ASSERT_TRUE(mdb_);
    }
    // Starts null with mdb_close as its deleter, so the handle opened in SetUp is closed when the
    // test ends.
    std::unique_ptr<MdbHandle, void (*)(MdbHandle*)> mdb_{nullptr, mdb_close};
};

} // namespace

TEST_F(JetProperties, EachBlockHasItsNameAndItsPropertiesAsTexts) {
    QList<JetPropertyBlock> blocks;
    QString why;
    ASSERT_TRUE(Jet_Read_Properties(mdb_.get(), Sample().bytes(), &blocks, &why)) << why.toStdString();
    ASSERT_EQ(blocks.size(), 2);
    // The table's own block is the one with no name.
    EXPECT_EQ(blocks[0].name, QString());
    EXPECT_EQ(blocks[0].values,
              (QMap<QString, QString>{{"Caption", QStringLiteral("账单")}, {"Required", "yes"}}));
    EXPECT_EQ(blocks[1].name, QStringLiteral("金额"));
    // Bytes (a GUID) are no text.
    EXPECT_EQ(blocks[1].values, (QMap<QString, QString>{{"DecimalPlaces", "2"},
                                                        {"ColumnWidth", "-1"},
                                                        {"Price", "2.5"},
                                                        {"Scale", "12"},
                                                        {"Required", "no"},
                                                        {"Format", "#,##0.00"}}));
}

TEST_F(JetProperties, LengthsThatDoNotFitWhatHoldsThemAreRefused) {
    const Sample sample;
    // The offset of the names chunk, just past the four-byte tag.
    const qsizetype names = sample.head.size();
    // The offset of the column's chunk: the tag, the names, the table's chunk and the unread chunk
    // come before it.
    const qsizetype column = names + sample.names.size() + sample.table.size() + sample.other.size();
    // The column's block: its chunk's head (6), the block's head (6), its
    // name (4), then its first property.
    const qsizetype first = column + 16;
    // Overwrites bytes in place with a replacement of the same length, so the file keeps its size.
    // Fields inside a property lie at first+3 (type), first+4 (name number) and first+6 (value
    // size).
    const auto put = [](qsizetype at, const QByteArray& bytes) {
        return [at, bytes](QByteArray& b) { b.replace(at, bytes.size(), bytes); };
    };
    const struct {
        const char* why;
        std::function<void(QByteArray&)> damage;
    } cases[] = {
        {"not property blocks", put(0, "KKX")},
        {"cut inside the head", [](QByteArray& b) { b.truncate(3); }},
        {"a chunk of no length", put(column, le(0, 4))},
        {"a chunk shorter than its head", put(column, le(5, 4))},
        {"a chunk running past the end", put(column, le(0x7FFFFFFF, 4))},
        {"a chunk cut short by the end", [](QByteArray& b) { b.chop(1); }},
        {"a name running past the list", put(names + 6, le(0x7FFF, 2))},
        {"a list of names cut in a length", put(names, le(sample.names.size() + 1, 4))},
        {"a block's name running past the block", put(column + 10, le(0x7FFF, 2))},
        {"a property of no length", put(first, le(0, 2))},
        {"a property shorter than its value", put(first, le(8, 2))},
        {"a property running past its block", put(first, le(0x7FFF, 2))},
        {"a value longer than its property", put(first + 6, le(2, 2))},
        {"a property named beyond the list", put(first + 4, le(10, 2))},
        {"a double of one byte", put(first + 3, QByteArray(1, char(MDB_DOUBLE)))},
        {"a block before the list of names",
         [&](QByteArray& b) { b = sample.head + sample.table + sample.names + sample.column; }},
        {"the rest of a block too short for a property",
         [&](QByteArray& b) {
             // Seven zero bytes are one short of a property's eight-byte head.
             b = sample.head + sample.names + chunk(0x00, block({}, {}) + QByteArray(7, '\0'));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case damages a fresh copy, so one damage never masks another.
        QByteArray bytes = sample.bytes();
        c.damage(bytes);
        QList<JetPropertyBlock> blocks;
        QString why;
        EXPECT_FALSE(Jet_Read_Properties(mdb_.get(), bytes, &blocks, &why));
        // A refusal must also give a reason.
        EXPECT_FALSE(why.isEmpty());
    }
}
