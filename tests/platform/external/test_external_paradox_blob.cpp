// BLOb, graphic and OLE fields of Paradox tables: their bytes read from the
// field's leader or from the memo file (.MB) beside the table, each byte one
// character of a text. The tables are written by pxlib.

#include "platform/external/ExternalSource.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

extern "C" {
#include <paradox.h>
}

#include <cstring>
#include <optional>

using namespace jh;

namespace {

// Every byte value once, and again: bytes that are no text in any code page.
QByteArray allBytes(int length) {
    QByteArray b(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        b[i] = char((i * 7 + 3) & 0xFF);
    return b;
}

// The values of the table PICS, one a record, the same in each of its three
// fields: none, bytes that fit the leader of ten, bytes that share a block
// of the memo file, bytes with a block of their own.
const struct {
    const char* what;
    QByteArray bytes;
} kValues[] = {
    {"empty", QByteArray()},
    {"short, in the leader", QByteArray("\x00\x01\xFF\x80z", 5)},
    {"ten bytes, the whole leader", allBytes(10)},
    {"eleven bytes, in a shared block", allBytes(11)},
    {"a few hundred bytes, in a shared block", allBytes(300)},
    {"long, in a block of its own", allBytes(9000)},
};
constexpr int kRecord = 6 + 3 * 20;
const char* const kFields[] = {"Pic", "Gra", "Ole"};
const char kTypes[] = {pxfBLOb, pxfGraphic, pxfOLE};

// PICS.DB (No, a text of 6; Pic a BLOb, Gra a graphic and Ole an OLE field,
// each of 20 bytes) and PICS.MB in the folder.
void makePics(const QString& folder) {
    const QByteArray table = QFile::encodeName(QDir(folder).filePath(QStringLiteral("PICS.DB")));
    const QByteArray blobs = QFile::encodeName(QDir(folder).filePath(QStringLiteral("PICS.MB")));
    pxdoc_t* doc = PX_new();
    auto* fields = static_cast<pxfield_t*>(doc->malloc(doc, 4 * sizeof(pxfield_t), "test"));
    fields[0] = {static_cast<char*>(doc->malloc(doc, 8, "test")), pxfAlpha, 6, 0};
    std::strcpy(fields[0].px_fname, "No");
    for (int k = 0; k < 3; ++k) {
        fields[k + 1] = {static_cast<char*>(doc->malloc(doc, 8, "test")), kTypes[k], 20, 0};
        std::strcpy(fields[k + 1].px_fname, kFields[k]);
    }
    ASSERT_EQ(PX_create_file(doc, fields, 4, table.constData(), pxfFileTypNonIndexDB), 0);
    ASSERT_EQ(PX_set_blob_file(doc, blobs.constData()), 0);
    int r = 0;
    for (const auto& v : kValues) {
        char record[kRecord] = {};
        QByteArray no = QByteArray::number(r++);
        PX_put_data_alpha(doc, record, 6, no.data());
        for (int k = 0; k < 3; ++k) {
            QByteArray bytes = v.bytes;
            if (!bytes.isEmpty()) PX_put_data_blob(doc, record + 6 + 20 * k, 20, bytes.data(), int(bytes.size()));
        }
        PX_put_record(doc, record);
    }
    PX_close(doc);
    PX_delete(doc);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Where the value of field `k` (0 to 2) of a record lies: the four bytes
// after its leader in the table's first data block (2 KB header, records
// from the block's sixth byte).
qint64 placeOf(int record, int k) {
    return 2048 + 6 + qint64(record) * kRecord + 6 + 20 * k + 10;
}

QString read(const QString& folder, const QString& table, ExternalTable* t) {
    try {
        *t = Open_External_Source(false, QStringLiteral("Paradox 5.x;"), folder)->readTable(table);
        return {};
    } catch (const DbError& e) {
        return e.description();
    }
}

} // namespace

TEST(ExternalParadoxBlob, BlobGraphicAndOleFieldsReadAsTheirBytes) {
    QTemporaryDir dir;
    makePics(dir.path());
    ExternalTable t;
    const QString said = read(dir.path(), QStringLiteral("PICS"), &t);
    ASSERT_TRUE(said.isEmpty()) << said.toStdString();
    ASSERT_EQ(t.fields.size(), 4);
    ASSERT_EQ(t.rows.size(), qsizetype(std::size(kValues)));
    for (int k = 0; k < 3; ++k) {
        const QString field = QString::fromLatin1(kFields[k]);
        EXPECT_EQ(t.fields[k + 1].type, FieldType::Text) << kFields[k];
        int r = 0;
        for (const auto& v : kValues) {
            SCOPED_TRACE(std::string(kFields[k]) + ": " + v.what);
            const Variant got = t.value(r++, field);
            if (v.bytes.isEmpty()) {
                EXPECT_TRUE(got.isNull());
                continue;
            }
            ASSERT_TRUE(got.isText());
            EXPECT_EQ(got.toText().toLatin1(), v.bytes);
            EXPECT_EQ(got.toText().size(), v.bytes.size());
        }
    }
}

// A value whose place in the memo file does not lead to it is refused
// naming the row and the field, whichever of the three kinds it is.
TEST(ExternalParadoxBlob, ValuesThatTheMemoFileDoesNotHoldAreRefusedNamingTheRow) {
    QTemporaryDir dir;
    makePics(dir.path());
    const QByteArray goodTable = readAll(dir.filePath(QStringLiteral("PICS.DB")));
    const QByteArray goodBlobs = readAll(dir.filePath(QStringLiteral("PICS.MB")));
    // Record 5's values share a block, record 6's have blocks of their own.
    const struct {
        const char* what;
        int record;
        int k;
        bool length; // the length changed, else the place
        quint32 to;
    } cases[] = {
        {"a shared BLOb's block beyond the file", 4, 0, false, 0x100000},
        {"a graphic's own block beyond the file", 5, 1, false, 0x1000FF},
        {"an OLE object's place in the memo file's header", 5, 2, false, 0xFF},
        {"a shared graphic's length longer", 4, 1, true, 301},
        {"a BLOb's own length longer", 5, 0, true, 9001},
        {"an OLE object's own length beyond the file", 5, 2, true, 0x7FFFFFFF},
    };
    int i = 0;
    for (const auto& c : cases) {
        QByteArray t = goodTable;
        const qint64 at = placeOf(c.record, c.k) + (c.length ? 4 : 0);
        if (!c.length) {
            // Keep the slot of a shared value.
            const quint32 slot = qFromLittleEndian<quint32>(t.constData() + at) & 0xFF;
            ASSERT_EQ(slot == 0xFF, c.record == 5) << c.what;
            qToLittleEndian<quint32>(c.to | (c.to & 0xFF ? 0 : slot), t.data() + at);
        } else {
            qToLittleEndian<quint32>(c.to, t.data() + at);
        }
        writeAll(dir.filePath(QStringLiteral("C%1.DB").arg(i)), t);
        writeAll(dir.filePath(QStringLiteral("C%1.MB").arg(i++)), goodBlobs);
    }
    // One source reads each case's table.
    auto source = Open_External_Source(false, QStringLiteral("Paradox 5.x;"), dir.path());
    i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString table = QStringLiteral("C%1").arg(i++);
        QString said;
        try {
            source->readTable(table);
        } catch (const DbError& e) {
            said = e.description();
        }
        const QString where =
            QStringLiteral("第 %1 行的字段“%2”的值").arg(c.record + 1).arg(QString::fromLatin1(kFields[c.k]));
        EXPECT_TRUE(said.contains(QStringLiteral("文件已损坏或格式错误")) &&
                    said.contains(table + QStringLiteral(".MB")) && said.contains(where))
            << said.toStdString();
    }
    // Without the memo file the values there cannot be had.
    QFile::remove(dir.filePath(QStringLiteral("PICS.MB")));
    ExternalTable t;
    EXPECT_TRUE(read(dir.path(), QStringLiteral("PICS"), &t).contains(QStringLiteral("找不到备注文件“PICS.MB”")));
}

// A BLOb field may have no leader (ten bytes, the place alone): every value
// then lies in the memo file.
TEST(ExternalParadoxBlob, FieldsWithoutALeaderReadFromTheMemoFile) {
    QTemporaryDir dir;
    const QByteArray table = QFile::encodeName(dir.filePath(QStringLiteral("BARE.DB")));
    const QByteArray blobs = QFile::encodeName(dir.filePath(QStringLiteral("BARE.MB")));
    const QByteArray values[] = {QByteArray("\x01", 1), QByteArray(), allBytes(40), allBytes(5000)};
    pxdoc_t* doc = PX_new();
    auto* fields = static_cast<pxfield_t*>(doc->malloc(doc, sizeof(pxfield_t), "test"));
    fields[0] = {static_cast<char*>(doc->malloc(doc, 8, "test")), pxfGraphic, 10, 0};
    std::strcpy(fields[0].px_fname, "Gra");
    ASSERT_EQ(PX_create_file(doc, fields, 1, table.constData(), pxfFileTypNonIndexDB), 0);
    ASSERT_EQ(PX_set_blob_file(doc, blobs.constData()), 0);
    for (QByteArray v : values) {
        char record[10] = {};
        if (!v.isEmpty()) PX_put_data_blob(doc, record, 10, v.data(), int(v.size()));
        PX_put_record(doc, record);
    }
    PX_close(doc);
    PX_delete(doc);
    ExternalTable t;
    const QString said = read(dir.path(), QStringLiteral("BARE"), &t);
    ASSERT_TRUE(said.isEmpty()) << said.toStdString();
    ASSERT_EQ(t.rows.size(), qsizetype(std::size(values)));
    for (int r = 0; r < t.rows.size(); ++r) {
        const Variant got = t.value(r, QStringLiteral("Gra"));
        if (values[r].isEmpty())
            EXPECT_TRUE(got.isNull()) << "record " << r + 1;
        else
            EXPECT_EQ(got.toText().toLatin1(), values[r]) << "record " << r + 1;
    }
}

// Paradox's bytes fields are bytes like a BLOb's, and its BCD numbers are
// the numbers written; a BCD of more significant digits than a double holds
// exactly is refused naming the row, never read rounded.
TEST(ExternalParadoxBlob, BytesAndBcdFieldsReadAsWritten) {
    const struct {
        QByteArray bytes;
        const char* decimal; // as written, with 2 decimal places
        std::optional<double> read;
    } cases[] = {
        {QByteArray(), nullptr, std::nullopt},
        {QByteArray("\x01\x00\xFF\x80", 4), "123.45", 123.45},
        {allBytes(12), "-0.01", -0.01},
        {QByteArray("AB", 2), "9999999999999.99", 9999999999999.99},
        {QByteArray("\x00\x00\x07", 3), "0.50", 0.5},
    };
    QTemporaryDir dir;
    const auto write = [&](const QString& name, const char* extra) {
        const QByteArray table = QFile::encodeName(dir.filePath(name + QStringLiteral(".DB")));
        pxdoc_t* doc = PX_new();
        auto* fields = static_cast<pxfield_t*>(doc->malloc(doc, 2 * sizeof(pxfield_t), "test"));
        fields[0] = {static_cast<char*>(doc->malloc(doc, 8, "test")), pxfBytes, 12, 0};
        std::strcpy(fields[0].px_fname, "Raw");
        fields[1] = {static_cast<char*>(doc->malloc(doc, 8, "test")), pxfBCD, 17, 2};
        std::strcpy(fields[1].px_fname, "Amount");
        ASSERT_EQ(PX_create_file(doc, fields, 2, table.constData(), pxfFileTypNonIndexDB), 0);
        for (const auto& c : cases) {
            char record[12 + 17] = {};
            QByteArray bytes = c.bytes;
            if (!bytes.isEmpty()) std::memcpy(record, bytes.constData(), size_t(bytes.size()));
            QByteArray decimal(c.decimal ? c.decimal : "");
            if (c.decimal) PX_put_data_bcd(doc, record + 12, 2, decimal.data());
            PX_put_record(doc, record);
        }
        if (extra) {
            char record[12 + 17] = {};
            QByteArray decimal(extra);
            PX_put_data_bcd(doc, record + 12, 2, decimal.data());
            PX_put_record(doc, record);
        }
        PX_close(doc);
        PX_delete(doc);
    };
    write(QStringLiteral("SOUND"), nullptr);
    ExternalTable t;
    const QString said = read(dir.path(), QStringLiteral("SOUND"), &t);
    ASSERT_TRUE(said.isEmpty()) << said.toStdString();
    ASSERT_EQ(t.rows.size(), qsizetype(std::size(cases)));
    EXPECT_EQ(t.fields[0].type, FieldType::Text);
    EXPECT_EQ(t.fields[1].type, FieldType::Double);
    for (int r = 0; r < t.rows.size(); ++r) {
        SCOPED_TRACE(testing::Message() << "record " << r + 1);
        const Variant raw = t.value(r, QStringLiteral("Raw"));
        if (cases[r].bytes.isEmpty()) {
            EXPECT_TRUE(raw.isNull());
        } else {
            // The field keeps its zeros to its end.
            QByteArray stored = cases[r].bytes;
            stored.append(QByteArray(12 - stored.size(), '\0'));
            EXPECT_EQ(raw.toText().toLatin1(), stored);
        }
        const Variant amount = t.value(r, QStringLiteral("Amount"));
        if (!cases[r].read)
            EXPECT_TRUE(amount.isNull());
        else
            EXPECT_DOUBLE_EQ(amount.toDouble(), *cases[r].read);
    }

    write(QStringLiteral("WIDE"), "12345678901234567.89");
    const QString refused = read(dir.path(), QStringLiteral("WIDE"), &t);
    EXPECT_TRUE(refused.contains(QStringLiteral("第 6 行的字段“Amount”"))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("12345678901234567.89"))) << refused.toStdString();
}
