// Memo fields of dBASE and FoxPro tables, read from the memo file beside the
// table (the tables are written by python3-dbf, a writer of its own), and of
// Access tables, kept on pages of their own.

#include "platform/external/ExternalSource.h"
#include "platform/reader/ReaderProcess.h"

#include "support/JetSample.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace jh;

namespace {

// The table "orders" written once by python3-dbf in each kind ("db3", "fp",
// "vfp") and the code page cp936, in a folder of that name: a character field
// NO, a memo NOTE and a number AMT. Tests copy the folder they need.
QString written(const char* kind) {
    static QTemporaryDir dir;
    static const bool made = [] {
        QProcess py;
        py.setWorkingDirectory(dir.path());
        py.start(
            QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                              : QStringLiteral("python3"),
            {QStringLiteral("-W"), QStringLiteral("ignore"), QStringLiteral("-c"),
             QStringLiteral("import os, dbf\n"
                            "for kind in ('db3', 'fp', 'vfp'):\n"
                            "    os.mkdir(kind)\n"
                            "    t = dbf.Table(os.path.join(kind, 'orders'), 'NO C(6); NOTE M; AMT N(8,2)',\n"
                            "                  dbf_type=kind, codepage='cp936')\n"
                            "    t.open(dbf.READ_WRITE)\n"
                            "    t.append(('A1', '第一行备注\\r\\n第二行', 1.5))\n"
                            "    t.append(('A2', '', 2))\n"
                            "    t.append(('A3', '长' * 300 + 'end', 3))\n"
                            "    t.append(('A4', 'short', 4))\n"
                            "    t.close()\n")});
        const bool ok = py.waitForFinished(60000) && py.exitCode() == 0;
        if (!ok)
            ADD_FAILURE() << py.readAllStandardError().toStdString() << " (python3-dbf writes the tables)";
        return ok;
    }();
    return made ? dir.filePath(QString::fromLatin1(kind)) : QString();
}

// A copy of the written table of the kind in the folder.
void writeDbf(const QString& folder, const char* kind) {
    const QString from = written(kind);
    ASSERT_FALSE(from.isEmpty());
    for (const QString& f : QDir(from).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(QDir(from).filePath(f), QDir(folder).filePath(f)));
}

QStringList notes(const ExternalTable& t) {
    QStringList out;
    for (int r = 0; r < t.rows.size(); ++r) {
        const Variant v = t.value(r, QStringLiteral("NOTE"));
        out << (v.isNull() ? QStringLiteral("<null>") : v.toText());
    }
    return out;
}

QString memoFile(const QString& folder) {
    const QStringList found = QDir(folder).entryList({QStringLiteral("orders.*pt")}, QDir::Files);
    return found.isEmpty() ? QString() : QDir(folder).filePath(found.first());
}

void patch(const QString& path, qint64 at, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(at));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

const QStringList wanted = {QStringLiteral("第一行备注\r\n第二行"), QStringLiteral("<null>"),
                            QString(300, QChar(u'长')) + QStringLiteral("end"), QStringLiteral("short")};

} // namespace

TEST(ExternalMemo, MemosOfEachKindReadInTheTablesCodePage) {
    const struct {
        const char* kind;
        const char* connect;
    } cases[] = {
        {"db3", "dBASE III;"},  // .dbt, text up to the 0x1A mark
        {"fp", "FoxPro 2.6;"},  // .fpt, block numbers as digits
        {"vfp", "FoxPro 3.0;"}, // .fpt, block numbers as four bytes
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        writeDbf(dir.path(), c.kind);
        auto src = Open_External_Source(false, QString::fromLatin1(c.connect), dir.path());
        const ExternalTable t = src->readTable(QStringLiteral("orders"));
        ASSERT_EQ(t.fields.value(1).type, FieldType::Memo) << c.kind;
        EXPECT_EQ(notes(t), wanted) << c.kind;
        EXPECT_DOUBLE_EQ(t.value(3, QStringLiteral("AMT")).toDouble(), 4) << c.kind;
    }
}

// dBASE IV keeps the block size in the memo file's header and starts each
// memo with FF FF 08 00 and its length; python3-dbf does not write it, so the
// test turns a dBASE III table into one.
TEST(ExternalMemo, DbaseFourMemosHaveTheirLengthAndBlockSize) {
    QTemporaryDir dir;
    writeDbf(dir.path(), "db3");
    const QString table = dir.filePath(QStringLiteral("orders.dbf"));
    patch(table, 0, QByteArray(1, char(0x8B)));
    // Memos in 64-byte blocks, the header taking the first 512 bytes.
    QByteArray dbt(512, '\0');
    dbt[20] = 64;
    QList<qint64> blocks;
    for (const QByteArray& text : {QByteArray("a\x1A"
                                              "b"),
                                   QByteArray(), QByteArray(200, 'x'), QByteArray("end")}) {
        if (text.isEmpty()) {
            blocks << 0;
            continue;
        }
        blocks << dbt.size() / 64;
        QByteArray block("\xFF\xFF\x08\x00", 4);
        const quint32 length = quint32(text.size() + 8);
        for (int i = 0; i < 4; ++i)
            block += char(length >> (8 * i));
        block += text;
        block.resize((block.size() + 63) / 64 * 64, '\0');
        dbt += block;
    }
    QFile::remove(dir.filePath(QStringLiteral("orders.dbt")));
    QFile f(dir.filePath(QStringLiteral("ORDERS.DBT"))); // found without regard to case
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(dbt);
    f.close();
    // Header of 32 + 3 * 32 + 1 bytes; records of 25: the mark, NO (6), NOTE (10).
    for (int r = 0; r < 4; ++r)
        patch(table, 129 + 25 * r + 7, QByteArray::number(blocks[r]).rightJustified(10, ' '));

    auto src = Open_External_Source(false, QStringLiteral("dBASE IV;"), dir.path());
    const ExternalTable t = src->readTable(QStringLiteral("orders"));
    // The length, not a 0x1A mark, ends a dBASE IV memo.
    EXPECT_EQ(notes(t), QStringList({QStringLiteral("a\x1A"
                                                    "b"),
                                     QStringLiteral("<null>"), QString(200, u'x'), QStringLiteral("end")}));
}

TEST(ExternalMemo, ATableWithoutItsMemoFileSaysSo) {
    QTemporaryDir dir;
    writeDbf(dir.path(), "fp");
    ASSERT_TRUE(QFile::remove(memoFile(dir.path())));
    auto src = Open_External_Source(false, QStringLiteral("FoxPro 2.6;"), dir.path());
    try {
        src->readTable(QStringLiteral("orders"));
        ADD_FAILURE() << "read without its memo file";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3024);
        EXPECT_TRUE(e.description().contains(QStringLiteral("orders.fpt"))) << e.description().toStdString();
    }
}

TEST(ExternalMemo, DamagedMemoReferencesAreRefused) {
    // Record 1 (A1) of each table: where its memo reference sits and bytes
    // that point it outside the memo file.
    const struct {
        const char* kind;
        const char* why;
        bool inMemoFile; // the damage is in the memo file, not the table
        qint64 at;
        QByteArray bytes;
        const char* named; // the file the message names
    } cases[] = {
        {"db3", "block beyond the file", false, 129 + 7, QByteArray("    999999"), "orders.dbt"},
        {"db3", "not a number", false, 129 + 7, QByteArray("  12ab    "), "orders.dbf"},
        {"fp", "block beyond the file", false, 0x188 + 7, QByteArray("   9999999"), "orders.fpt"},
        {"vfp", "block beyond the file", false, 0x188 + 7, QByteArray("\xFF\xFF\xFF\x7F", 4), "orders.fpt"},
        // The first memo (block 4 of 128 bytes) claims 2 GB.
        {"fp", "length beyond the file", true, 512 + 4, QByteArray("\x7F\xFF\xFF\xFF", 4), "orders.fpt"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        writeDbf(dir.path(), c.kind);
        patch(c.inMemoFile ? memoFile(dir.path()) : dir.filePath(QStringLiteral("orders.dbf")), c.at,
              c.bytes);
        auto src = Open_External_Source(false, QStringLiteral("FoxPro 2.6;"), dir.path());
        try {
            src->readTable(QStringLiteral("orders"));
            ADD_FAILURE() << c.kind << ": " << c.why;
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), 3049) << c.kind << ": " << c.why;
            EXPECT_TRUE(e.description().contains(QStringLiteral("文件已损坏或格式错误")))
                << e.description().toStdString();
            EXPECT_TRUE(e.description().contains(QStringLiteral("“%1”").arg(QLatin1String(c.named))))
                << c.kind << ": " << c.why << ": " << e.description().toStdString();
        }
    }
}

// ------------------------------------------------------------ Access

namespace {

// A memo as Jet 4 keeps it: one byte a character after FF FE (the
// characters must be below 256), or UTF-16.
QByteArray jetMemo(const QString& text, bool compressed) {
    if (compressed) return QByteArray("\xFF\xFE", 2) + text.toLatin1();
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

QString longText(qsizetype size, const QString& alphabet) {
    return alphabet.repeated(size / alphabet.size() + 1).left(size);
}

} // namespace

TEST(ExternalMemo, AccessMemosAreReadWholeInEitherForm) {
    // Far longer than libmdb's text of a memo (16 KB).
    const struct {
        const char* why;
        QString text;
        bool compressed;
    } cases[] = {
        {"a byte a character", longText(100000, QStringLiteral("abcdefghij\r\n")), true},
        {"UTF-16", longText(50000, QStringLiteral("金额合计，")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("orders.mdb"));
        if (!test::Copy_Jet_Sample_With_Long_Memo(file, jetMemo(c.text, c.compressed)))
            GTEST_SKIP() << "DateTestDatabase.mdb is absent";
        const ExternalTable t = Open_External_Source(false, QStringLiteral("Access"), file)
                                    ->readTable(QStringLiteral("DateTest"));
        ASSERT_EQ(t.rows.size(), 6);
        const QString memo = t.value(0, QStringLiteral("LongTextCol")).toText();
        EXPECT_EQ(memo.size(), c.text.size());
        EXPECT_TRUE(memo == c.text);
        // The other rows' memos, kept in their rows, as before.
        EXPECT_EQ(t.value(1, QStringLiteral("LongTextCol")).toText(), QStringLiteral("Year 9999"));
    }
}

TEST(ExternalMemo, AnAccessMemoLargerThanTheReaderMayHoldIsTooLargeNotDamaged) {
    // Eight million characters, a byte each: in the reader, their stored
    // bytes and their text take far more than the 35 MB a reader limited to
    // 100 MB has left once it has started. The reader says so from the
    // length the memo declares, before it allocates for it, so the answer
    // does not depend on which of its limits a busy machine reaches first.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("orders.mdb"));
    const QString text = longText(8 << 20, QStringLiteral("0123456789"));
    if (!test::Copy_Jet_Sample_With_Long_Memo(file, jetMemo(text, true)))
        GTEST_SKIP() << "DateTestDatabase.mdb is absent";
    const ReaderLimits saved = Reader_Limits();
    Reader_Limits().memoryBytes = qint64(100) << 20;
    try {
        Open_External_Source(false, QStringLiteral("Access"), file)->readTable(QStringLiteral("DateTest"));
        ADD_FAILURE() << "read within the reader's memory";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3183) << e.description().toStdString();
        EXPECT_TRUE(e.description().startsWith(QStringLiteral("表太大："))) << e.description().toStdString();
        EXPECT_TRUE(e.description().contains(QDir::toNativeSeparators(file)))
            << e.description().toStdString();
        EXPECT_TRUE(e.description().contains(QStringLiteral("LongTextCol"))) << e.description().toStdString();
    }
    // With the usual limits it is read whole.
    Reader_Limits() = saved;
    const ExternalTable t =
        Open_External_Source(false, QStringLiteral("Access"), file)->readTable(QStringLiteral("DateTest"));
    ASSERT_EQ(t.rows.size(), 6);
    EXPECT_TRUE(t.value(0, QStringLiteral("LongTextCol")).toText() == text);
}

TEST(ExternalMemo, AccessMemosBeyondTheFileOrBeyondWhatARowMayCarryAreRefusedUnread) {
    const struct {
        const char* why;
        qint64 declared;
        qint64 fileSize; // the file made this long (with nothing), or left
        int number;
        const char* message;
    } cases[] = {
        {"a memo longer than the file", 0x3FFFFFFF, 0, 3049, "文件已损坏或格式错误"},
        // Each memo's byte may become three of UTF-8 on its way.
        {"a memo of 17 MB", qint64(17) << 20, qint64(32) << 20, 3183, "表太大："},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const QString file = dir.filePath(QStringLiteral("orders.mdb"));
        QFile::remove(file);
        if (!test::Copy_Jet_Sample_With_Long_Memo(file, QByteArray(100, 'x'), {.declared = c.declared}))
            GTEST_SKIP() << "DateTestDatabase.mdb is absent";
        if (c.fileSize > 0) {
            ASSERT_TRUE(QFile::resize(file, c.fileSize));
        }
        try {
            Open_External_Source(false, QStringLiteral("Access"), file)
                ->readTable(QStringLiteral("DateTest"));
            ADD_FAILURE() << "read without complaint";
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), c.number) << e.description().toStdString();
            EXPECT_TRUE(e.description().contains(QString::fromUtf8(c.message)))
                << e.description().toStdString();
            EXPECT_TRUE(e.description().contains(QStringLiteral("LongTextCol")))
                << e.description().toStdString();
        }
    }
}
