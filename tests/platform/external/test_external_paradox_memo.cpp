// Memo fields of Paradox tables, read from the field's leader or from the
// memo file (.MB) beside the table. The tables are written by pxlib.

#include "platform/external/ExternalSource.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtEndian>

extern "C" {
#include <paradox.h>
}

#include <cstring>
#include <functional>

using namespace jh;

namespace {

// The memos of the table NOTES, one a record: those that fit the leader of
// ten bytes stay in the field, a longer one of up to a few hundred bytes
// shares a block of the memo file, a long one has a block of its own.
const QStringList& memos() {
    static const QStringList m = {
        QStringLiteral("short"),
        QStringLiteral("exactly10!"),
        QStringLiteral("a longer memo that goes into the MB file"),
        QString(), // none
        QString(5000, QLatin1Char('x')) + QStringLiteral("end"),
        QStringLiteral("中文备注：第二行\r\n写在备注文件里的较长文字"),
        QStringLiteral("eleven byte"),
    };
    return m;
}

// NOTES.DB (No, a text of 6; Note, a memo of a 20-byte field; in code page
// 936) and NOTES.MB in the folder; `formatted` makes Note a formatted memo.
void makeNotes(const QString& folder, bool formatted = false) {
    const QByteArray table = QFile::encodeName(QDir(folder).filePath(QStringLiteral("NOTES.DB")));
    const QByteArray blobs = QFile::encodeName(QDir(folder).filePath(QStringLiteral("NOTES.MB")));
    pxdoc_t* doc = PX_new();
    auto* fields = static_cast<pxfield_t*>(doc->malloc(doc, 2 * sizeof(pxfield_t), "test"));
    fields[0] = {static_cast<char*>(doc->malloc(doc, 8, "test")), pxfAlpha, 6, 0};
    std::strcpy(fields[0].px_fname, "No");
    fields[1] = {static_cast<char*>(doc->malloc(doc, 8, "test")), char(formatted ? pxfFmtMemoBLOb : pxfMemoBLOb),
                 20, 0};
    std::strcpy(fields[1].px_fname, "Note");
    ASSERT_EQ(PX_create_file(doc, fields, 2, table.constData(), pxfFileTypNonIndexDB), 0);
    ASSERT_EQ(PX_set_value(doc, "codepage", 936), 0);
    ASSERT_EQ(PX_set_blob_file(doc, blobs.constData()), 0);
    QStringEncoder gbk("GB18030");
    for (int r = 0; r < memos().size(); ++r) {
        char record[26] = {};
        QByteArray no = QByteArray::number(r);
        PX_put_data_alpha(doc, record, 6, no.data());
        QByteArray memo = gbk.encode(memos()[r]);
        if (!memo.isEmpty()) PX_put_data_blob(doc, record + 6, 20, memo.data(), int(memo.size()));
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

QString readNotes(const QString& folder, ExternalTable* t) {
    try {
        *t = Open_External_Source(false, QStringLiteral("Paradox 5.x;"), folder)->readTable(QStringLiteral("NOTES"));
        return {};
    } catch (const DbError& e) {
        return e.description();
    }
}

// Where the memo of a record lies: the four bytes after the leader of its
// field in the table's first data block (2 KB header, records of 26 bytes
// from the block's sixth byte).
qint64 placeOf(int record) {
    return 2048 + 6 + qint64(record) * 26 + 6 + 10;
}

} // namespace

TEST(ExternalParadoxMemo, MemosReadFromTheirLeaderOrTheMemoFileAsWritten) {
    QTemporaryDir dir;
    makeNotes(dir.path());
    ExternalTable t;
    const QString said = readNotes(dir.path(), &t);
    ASSERT_TRUE(said.isEmpty()) << said.toStdString();
    ASSERT_EQ(t.fields.size(), 2);
    EXPECT_EQ(t.fields[1].type, FieldType::Memo);
    ASSERT_EQ(t.rows.size(), memos().size());
    for (int r = 0; r < memos().size(); ++r) {
        const Variant v = t.value(r, QStringLiteral("Note"));
        if (memos()[r].isEmpty())
            EXPECT_TRUE(v.isNull()) << "record " << r + 1;
        else
            EXPECT_EQ(v.toText(), memos()[r]) << "record " << r + 1;
    }
}

// A memo whose place in the memo file does not lead to it is refused naming
// the memo file and the row; a memo file that is not there is named.
TEST(ExternalParadoxMemo, MemosThatTheMemoFileDoesNotHoldAreRefusedNamingTheRow) {
    QTemporaryDir dir;
    makeNotes(dir.path());
    const QString table = dir.filePath(QStringLiteral("NOTES.DB"));
    const QString blobs = dir.filePath(QStringLiteral("NOTES.MB"));
    const QByteArray goodTable = readAll(table);
    const QByteArray goodBlobs = readAll(blobs);
    // Record 3's memo shares a block (its slot in the low byte), record 5's
    // has one of its own (FFh).
    const quint32 shared = qFromLittleEndian<quint32>(goodTable.constData() + placeOf(2));
    const quint32 own = qFromLittleEndian<quint32>(goodTable.constData() + placeOf(4));
    ASSERT_NE(shared & 0xFF, 0xFFu);
    ASSERT_EQ(own & 0xFF, 0xFFu);
    const auto place = [&](int record, quint32 at) {
        return [=](QByteArray& t, QByteArray&) { qToLittleEndian(at, t.data() + placeOf(record)); };
    };
    const auto length = [&](int record, quint32 n) {
        return [=](QByteArray& t, QByteArray&) { qToLittleEndian(n, t.data() + placeOf(record) + 4); };
    };
    const auto blob = [&](qint64 at, char byte) { return [=](QByteArray&, QByteArray& b) { b[at] = byte; }; };
    const struct {
        const char* what;
        std::function<void(QByteArray&, QByteArray&)> change;
        const char* says;
    } cases[] = {
        {"a shared memo's block beyond the file", place(2, 0x100000 | (shared & 0xFF)), "第 3 行的字段“Note”的备注"},
        {"a memo's own block beyond the file", place(4, 0x100000 | 0xFF), "第 5 行的字段“Note”的备注"},
        {"a place in the memo file's header", place(2, shared & 0xFF), "第 3 行的字段“Note”的备注"},
        {"a shared memo taken for one of its own", place(2, (shared & ~0xFFu) | 0xFF), "第 3 行的字段“Note”"},
        {"a memo of its own taken for a shared one", place(4, own & ~0xFFu), "第 5 行的字段“Note”"},
        {"a slot past the 64 of a block", place(2, (shared & ~0xFFu) | 64), "第 3 行的字段“Note”"},
        {"a shared memo's length longer", length(2, 41), "第 3 行的字段“Note”"},
        {"a memo's own length longer", length(4, 5004), "第 5 行的字段“Note”"},
        {"a memo's own length beyond the file", length(4, 0x7FFFFFFF), "第 5 行的字段“Note”"},
        {"a memo's own block's length changed", blob((own & ~0xFFu) + 4, '\x7F'), "第 5 行的字段“Note”"},
        {"a memo's own block's type changed", blob(own & ~0xFFu, '\x03'), "第 5 行的字段“Note”"},
        {"a shared block's type changed", blob(shared & ~0xFFu, '\x02'), "第 3 行的字段“Note”"},
        {"a shared slot's length changed", blob((shared & ~0xFFu) + 12 + 5 * (shared & 0xFF) + 1, '\x09'),
         "第 3 行的字段“Note”"},
        {"the memo file cut short", [](QByteArray&, QByteArray& b) { b.truncate(0x2100); },
         "第 5 行的字段“Note”的备注超出备注文件"},
    };
    // Each case a table of its own with its memo file, read by one source.
    const auto name = [](int i) { return QStringLiteral("C%1").arg(i); };
    int i = 0;
    for (const auto& c : cases) {
        QByteArray t = goodTable;
        QByteArray b = goodBlobs;
        c.change(t, b);
        writeAll(dir.filePath(name(i) + QStringLiteral(".DB")), t);
        writeAll(dir.filePath(name(i++) + QStringLiteral(".MB")), b);
    }
    auto source = Open_External_Source(false, QStringLiteral("Paradox 5.x;"), dir.path());
    i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString caseName = name(i++);
        QString said;
        try {
            source->readTable(caseName);
        } catch (const DbError& e) {
            said = e.description();
        }
        EXPECT_TRUE(said.contains(QStringLiteral("文件已损坏或格式错误")) &&
                    said.contains(caseName + QStringLiteral(".MB")) && said.contains(QString::fromUtf8(c.says)))
            << said.toStdString();
    }
    writeAll(table, goodTable);
    QFile::remove(blobs);
    ExternalTable read;
    EXPECT_TRUE(readNotes(dir.path(), &read).contains(QStringLiteral("找不到备注文件“NOTES.MB”")));
}

// A formatted memo keeps its text in a form of Paradox's own: its column is
// refused naming it rather than read as Null.
TEST(ExternalParadoxMemo, FormattedMemosAreRefusedNamingTheField) {
    QTemporaryDir dir;
    makeNotes(dir.path(), true);
    ExternalTable t;
    const QString said = readNotes(dir.path(), &t);
    EXPECT_TRUE(said.contains(QStringLiteral("第 2 个字段“Note”是格式化备注"))) << said.toStdString();
}
