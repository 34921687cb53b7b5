// Jet files whose page chains loop, whose tables lack the map of their pages
// or whose definitions are broken: each is answered by the reader itself
// with the reason (DbError 3049), never by its death (3343) or by reading
// round a loop until a declared length is reached.

#include "platform/jet/JetFile.h"

#include "support/JetSample.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace jh;

namespace {

QByteArray le(quint32 v, int size) {
    return QByteArray(reinterpret_cast<const char*>(&v), size);
}

} // namespace

TEST(JetDamage, LongValuesOnChainsThatComeBackToAPageAreRefusedNamingTheirColumn) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("loop.ftd"));
    for (const test::JetSampleLoop& loop : test::Jet_Sample_Looping_Chains()) {
        for (const bool picture : {false, true}) {
            SCOPED_TRACE(std::string(loop.why) + (picture ? ", a picture" : ", a memo"));
            QFile::remove(path);
            if (!test::Copy_Jet_Sample_With_Long_Value_Chain(
                    path, loop.chunks, {.declared = test::kJetSampleLoopDeclared, .picture = picture}))
                GTEST_SKIP() << "the shared test data is not beside the source tree";
            // As long as the length the value declares.
            ASSERT_TRUE(QFile::resize(path, test::kJetSampleLoopDeclared + (1 << 20)));
            auto db = JetDatabase::open(path);
            test::Expect_Reader_Refusal(
                [&] { db->readRowsWithBytes(QStringLiteral("DateTest"), [](const JetRow&) {}); },
                {QStringLiteral("DateTest"), QStringLiteral("LongTextCol"), QStringLiteral("回到")});
        }
    }
}

TEST(JetDamage, TablesWithoutAUsableMapOfTheirPagesAreRefused) {
    const QByteArray good = test::Jet_Sample_Bytes();
    const QList<test::JetSampleDamage> tables = test::Jet_Sample_Usage_Map_Damages(good);
    const QList<test::JetSampleDamage> catalogs = test::Jet_Sample_Usage_Map_Damages(good, true);
    if (tables.isEmpty() || catalogs.isEmpty())
        GTEST_SKIP() << "the shared test data is not beside the source tree";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.ftd"));
    for (const test::JetSampleDamage& d : tables) {
        SCOPED_TRACE(d.why);
        ASSERT_TRUE(test::Write_Jet_Sample_Damaged(path, good, d));
        auto db = JetDatabase::open(path);
        EXPECT_EQ(db->tableNames(), QStringList{"DateTest"});
        test::Expect_Reader_Refusal([&] { db->readRows(QStringLiteral("DateTest"), [](const QList<Variant>&) {}); },
                      {QStringLiteral("DateTest")});
    }
    // The catalog's own rows are read through its map when the file opens.
    for (const test::JetSampleDamage& d : catalogs) {
        SCOPED_TRACE(std::string("the catalog: ") + d.why);
        ASSERT_TRUE(test::Write_Jet_Sample_Damaged(path, good, d));
        test::Expect_Reader_Refusal([&] { JetDatabase::open(path); }, {QStringLiteral("MSysObjects")});
    }
}

TEST(JetDamage, AListedTableWhoseDefinitionIsBrokenIsDamagedNotMissing) {
    const QByteArray good = test::Jet_Sample_Bytes();
    const test::JetSampleTable table = test::Jet_Sample_Table(good);
    if (table.page < 0) GTEST_SKIP() << "the shared test data is not beside the source tree";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.ftd"));
    // The definition page made a data page.
    ASSERT_TRUE(test::Write_Jet_Sample_Damaged(path, good, {"", {{table.page, QByteArray(1, '\1')}}}));
    auto db = JetDatabase::open(path);
    EXPECT_EQ(db->tableNames(), QStringList{"DateTest"});
    test::Expect_Reader_Refusal([&] { db->columns(QStringLiteral("DateTest")); }, {QStringLiteral("DateTest")});
    test::Expect_Reader_Refusal([&] { db->readRows(QStringLiteral("DateTest"), [](const QList<Variant>&) {}); },
                  {QStringLiteral("DateTest")});
    // A table the catalog does not list is missing.
    try {
        db->columns(QStringLiteral("Orders"));
        ADD_FAILURE() << "a table that is not there";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3078) << e.description().toStdString();
    }
}

TEST(JetDamage, PropertiesThatCannotBeReadSayWhy) {
    const QByteArray good = test::Jet_Sample_Bytes();
    const test::JetSampleProperties p = test::Jet_Sample_Properties(good);
    if (p.header < 0) GTEST_SKIP() << "the shared test data is not beside the source tree";
    const struct {
        test::JetSampleDamage damage;
        qint64 fileSize; // the file made this long, or left
        const char* reason;
    } cases[] = {
        // On pages of their own, the first page's next being itself: the
        // length declared is within the limit and the file.
        {{"a chain of pages that loops back on itself",
          {{p.header, le((16 << 20) - 1, 4)}, {p.bytes, le(p.pageRow, 4)}}},
         qint64(32) << 20,
         "回到"},
        {{"a length beyond the limit of properties, within the file", {{p.header, le(17 << 20, 4)}}},
         qint64(32) << 20,
         "上限 16 MB"},
        {{"a length beyond the file", {{p.header, le(0x3FFFFFFF, 4)}}}, 0, "超出文件"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.ftd"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage.why);
        ASSERT_TRUE(test::Write_Jet_Sample_Damaged(path, good, c.damage));
        if (c.fileSize > 0) {
            ASSERT_TRUE(QFile::resize(path, c.fileSize));
        }
        auto db = JetDatabase::open(path);
        test::Expect_Reader_Refusal([&] { db->columns(QStringLiteral("DateTest")); },
                      {QStringLiteral("DateTest"), QString::fromUtf8(c.reason)});
    }
}

TEST(JetDamage, LongValuesThatStopShortOfTheirLengthAreRefusedNamingThePage) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.ftd"));
    for (const bool picture : {false, true}) {
        const QList<test::JetSampleBroken> cases = test::Jet_Sample_Broken_Long_Values(picture);
        if (cases.isEmpty()) GTEST_SKIP() << "the shared test data is not beside the source tree";
        for (const test::JetSampleBroken& c : cases) {
            SCOPED_TRACE(std::string(c.why) + (picture ? ", a picture" : ", a memo"));
            ASSERT_TRUE(test::Write_Jet_Sample_Damaged(path, c.bytes, {}));
            auto db = JetDatabase::open(path);
            test::Expect_Reader_Refusal(
                [&] { db->readRowsWithBytes(QStringLiteral("DateTest"), [](const JetRow&) {}); },
                {QStringLiteral("DateTest"), QStringLiteral("第 1 行"), QStringLiteral("LongTextCol"),
                 QStringLiteral("中断"), QStringLiteral("第 %1 页").arg(c.page)});
        }
    }
}

TEST(JetDamage, TablesWhoseRowsAreNotAsManyAsTheirDefinitionCountsAreRefusedNamingBoth) {
    const QByteArray good = test::Jet_Sample_Bytes();
    const QList<test::JetSampleCountDamage> cases = test::Jet_Sample_Row_Count_Damages(good);
    if (cases.isEmpty()) GTEST_SKIP() << "the shared test data is not beside the source tree";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.ftd"));
    for (const test::JetSampleCountDamage& c : cases) {
        SCOPED_TRACE(c.damage.why);
        ASSERT_TRUE(test::Write_Jet_Sample_Damaged(path, good, c.damage));
        const QStringList words = {QString::fromLatin1(c.table), QStringLiteral("记有 %1 行").arg(c.counted),
                                   QStringLiteral("却是 %1 行").arg(c.found)};
        // The catalog's rows are read when the file opens.
        if (QByteArray(c.table) == "MSysObjects") {
            test::Expect_Reader_Refusal([&] { JetDatabase::open(path); }, words);
            continue;
        }
        auto db = JetDatabase::open(path);
        int handed = 0;
        test::Expect_Reader_Refusal(
            [&] { db->readRows(QStringLiteral("DateTest"), [&](const QList<Variant>&) { ++handed; }); },
            words);
        // No row beyond the count is handed over.
        EXPECT_LE(handed, c.counted);
    }
}

namespace {

// A seeded campaign: one byte changed at a time where a memo or a picture on
// pages of their own and the table's map of its pages are kept. What is read
// without complaint is what the sound file holds, but for the value whose own
// bytes were changed. Each mutant is read by a reader of its own, so the
// mutants are dealt out over slices, which ctest runs side by side in a few
// processes; each slice reaches damage that is refused, and changes that are
// not.
constexpr int kMutantSlices = 8;

void Expect_Mutants_Read_As_Sound_Or_Refused(bool picture, int slice) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mutant.ftd"));
    const QByteArray base = test::Jet_Sample_Mutation_Base(picture);
    const QList<test::JetSampleMutant> mutants = test::Jet_Sample_Mutants(base, 120, picture ? 7 : 3);
    if (mutants.isEmpty()) GTEST_SKIP() << "the shared test data is not beside the source tree";
    ASSERT_TRUE(test::Write_Jet_Sample_Damaged(path, base, {}));
    QList<JetRow> sound;
    JetDatabase::open(path)->readRowsWithBytes(QStringLiteral("DateTest"),
                                               [&](const JetRow& r) { sound << r; });
    ASSERT_EQ(sound.size(), 6);
    ASSERT_EQ(picture ? sound[0].bytes.value(4).size() : sound[0].values[4].toText().size(),
              3000 - 2 * !picture);
    int refused = 0;
    int tried = 0;
    for (const test::JetSampleMutant& m : mutants) {
        if ((&m - mutants.data()) % kMutantSlices != slice) continue;
        ++tried;
        SCOPED_TRACE(testing::Message() << (picture ? "a picture" : "a memo") << ", byte " << m.at);
        ASSERT_TRUE(test::Write_Jet_Sample_Damaged(path, m.bytes, {}));
        QList<JetRow> rows;
        try {
            JetDatabase::open(path)->readRowsWithBytes(QStringLiteral("DateTest"),
                                                       [&](const JetRow& r) { rows << r; });
        } catch (const DbError& e) {
            // Refused by the reader, which did not die.
            EXPECT_NE(e.number(), 3343) << e.description().toStdString();
            ++refused;
            continue;
        }
        ASSERT_EQ(rows.size(), sound.size());
        for (int r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < rows[r].values.size(); ++c) {
                if (m.mayDiffer.contains(std::pair{r, c})) continue;
                EXPECT_TRUE(rows[r].values[c] == sound[r].values[c]) << "row " << r << ", column " << c;
                EXPECT_TRUE(rows[r].bytes.value(c) == sound[r].bytes.value(c))
                    << "row " << r << ", column " << c;
            }
        }
    }
    // Each slice reaches damage that is refused, and changes that are not.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, tried);
}

class JetMutants : public ::testing::TestWithParam<std::tuple<bool, int>> {};

} // namespace

TEST_P(JetMutants, FilesChangedAtTheirLongValuesOrUsageMapsReadAsTheSoundFileOrAreRefused) {
    Expect_Mutants_Read_As_Sound_Or_Refused(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Slices, JetMutants,
                         ::testing::Combine(::testing::Bool(), ::testing::Range(0, kMutantSlices)));

TEST(JetDamage, DefinitionsRowsAndTextsThatContradictThemselvesAreRefusedNamingWhere) {
    const QList<test::JetSampleContradiction> cases = test::Jet_Sample_Contradictions();
    if (cases.isEmpty()) GTEST_SKIP() << "the shared test data is not beside the source tree";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.ftd"));
    for (const test::JetSampleContradiction& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(test::Write_Jet_Sample_Damaged(path, c.bytes, {}));
        auto db = JetDatabase::open(path);
        test::Expect_Reader_Refusal(
            [&] { db->readRowsWithBytes(c.table, [](const JetRow&) {}); }, c.words);
    }
}
