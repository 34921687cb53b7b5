// Access files whose memo chains loop or whose tables lack the map of their
// pages, read as an outside source: each is refused with the message for a
// damaged file and its reason, by the reader itself (3049), never by its
// death (3343) or by reading round a loop until a declared length is
// reached.

#include "platform/external/ExternalSource.h"

#include "support/JetSample.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace jh;

namespace {

// The reader's own refusal, in the message for a damaged file.
void expectRefused(const std::function<void()>& read, QStringList words) {
    // Each refusal must carry the damaged-file message on top of the case's own words, so a
    // refusal for some other reason does not pass.
    words << QStringLiteral("文件已损坏或格式错误");
    test::Expect_Reader_Refusal(read, words);
}

// Each call opens a new source on the file, so every read in these tests starts from the bytes
// just written, not from state left by an earlier read.
std::unique_ptr<ExternalSource> access(const QString& file) {
    return Open_External_Source(false, QStringLiteral("Access"), file);
}

} // namespace

TEST(ExternalAccessDamage, MemosOnChainsThatComeBackToAPageAreRefusedNamingTheirColumn) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("orders.mdb"));
    // Each looping chain from the helper is tried in turn, and SCOPED_TRACE names the loop in any
    // failure.
    for (const test::JetSampleLoop& loop : test::Jet_Sample_Looping_Chains()) {
        SCOPED_TRACE(loop.why);
        // Removing the file first makes each case start from a new copy of the sample, not from
        // the previous case's damaged bytes.
        QFile::remove(file);
        // An unsuccessful copy is taken to mean the sample database is missing, so the test is
        // skipped rather than failed.
        if (!test::Copy_Jet_Sample_With_Long_Value_Chain(file, loop.chunks,
                                                         {.declared = test::kJetSampleLoopDeclared}))
            GTEST_SKIP() << "DateTestDatabase.mdb is absent";
        // The file is grown 1 MiB past the declared length, so reaching the end of the file cannot
        // be what stops a reader going round the loop. Only noticing the loop can refuse it.
        ASSERT_TRUE(QFile::resize(file, test::kJetSampleLoopDeclared + (1 << 20)));
        // The expected words are the table, the memo column and the word telling that the chain
        // came back to a page.
        expectRefused([&] { access(file)->readTable(QStringLiteral("DateTest")); },
                      {QStringLiteral("DateTest"), QStringLiteral("LongTextCol"), QStringLiteral("回到")});
    }
    // The same chain on pages of its own, each once, is read whole.
    const QByteArray piece(39, 'x');
    // Here each chunk sits on a page of its own and none is revisited. Only the looping layout
    // differs from the cases above, so the refusals come from the loop.
    ASSERT_TRUE(test::Copy_Jet_Sample_With_Long_Value_Chain(
        file, {{0, 0, "\xFF\xFE" + piece, 1, 0}, {1, 0, piece, 2, 0}, {2, 0, piece, -1, 0}}));
    const ExternalTable t = access(file)->readTable(QStringLiteral("DateTest"));
    ASSERT_EQ(t.rows.size(), 6);
    // The text read is the three 39-byte pieces, 117 characters, and the two bytes ahead of the
    // first piece are not part of it.
    EXPECT_EQ(t.value(0, QStringLiteral("LongTextCol")).toText(), QString::fromLatin1(piece.repeated(3)));
}

TEST(ExternalAccessDamage, TablesWithoutAUsableMapOfTheirPagesAreRefused) {
    const QByteArray good = test::Jet_Sample_Bytes();
    const QList<test::JetSampleDamage> tables = test::Jet_Sample_Usage_Map_Damages(good);
    const QList<test::JetSampleDamage> catalogs = test::Jet_Sample_Usage_Map_Damages(good, true);
    // Either list comes back empty when the sample file is absent, and then nothing can be
    // damaged.
    if (tables.isEmpty() || catalogs.isEmpty()) GTEST_SKIP() << "DateTestDatabase.mdb is absent";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("orders.mdb"));
    for (const test::JetSampleDamage& d : tables) {
        SCOPED_TRACE(d.why);
        ASSERT_TRUE(test::Write_Jet_Sample_Damaged(file, good, d));
        auto source = access(file);
        // The catalog still lists the table. The damaged map is only met when its fields or rows
        // are read, and both reads must be refused.
        EXPECT_TRUE(source->tableNames().contains(QStringLiteral("DateTest")));
        expectRefused([&] { source->fields(QStringLiteral("DateTest")); }, {QStringLiteral("DateTest")});
        expectRefused([&] { source->readTable(QStringLiteral("DateTest")); }, {QStringLiteral("DateTest")});
    }
    for (const test::JetSampleDamage& d : catalogs) {
        SCOPED_TRACE(std::string("the catalog: ") + d.why);
        ASSERT_TRUE(test::Write_Jet_Sample_Damaged(file, good, d));
        // When the catalog's own map is damaged, even listing the tables is refused, and the
        // refusal names MSysObjects.
        expectRefused([&] { access(file)->tableNames(); }, {QStringLiteral("MSysObjects")});
    }
    // A map of a kind libmdb does not know has it look at every page for
    // the table's: the rows are all there.
    const test::JetSampleUsageMap map = test::Jet_Sample_Usage_Map(good);
    ASSERT_TRUE(test::Write_Jet_Sample_Damaged(file, good, {"", {{map.start, QByteArray(1, '\7')}}}));
    const ExternalTable t = access(file)->readTable(QStringLiteral("DateTest"));
    ASSERT_EQ(t.rows.size(), 6);
    EXPECT_EQ(t.value(5, QStringLiteral("ShortTextCol")).toText(), QStringLiteral("No new line"));
}

TEST(ExternalAccessDamage, MemosAndPicturesThatStopShortOfTheirLengthAreRefusedNamingThePage) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("orders.mdb"));
    // The same broken cases are built once with a memo in the long column and once with a picture.
    for (const bool picture : {false, true}) {
        const QList<test::JetSampleBroken> cases = test::Jet_Sample_Broken_Long_Values(picture);
        if (cases.isEmpty()) GTEST_SKIP() << "DateTestDatabase.mdb is absent";
        for (const test::JetSampleBroken& c : cases) {
            SCOPED_TRACE(std::string(c.why) + (picture ? ", a picture" : ", a memo"));
            // The damaged bytes come whole from the case, so no further damage is applied.
            ASSERT_TRUE(test::Write_Jet_Sample_Damaged(file, c.bytes, {}));
            expectRefused([&] { access(file)->readTable(QStringLiteral("DateTest")); },
                          {QStringLiteral("DateTest"), QStringLiteral("第 1 行"),
                           QStringLiteral("LongTextCol"), QStringLiteral("中断"),
                           QStringLiteral("第 %1 页").arg(c.page)});
        }
    }
}

TEST(ExternalAccessDamage, TablesWhoseRowsAreNotAsManyAsTheirDefinitionCountsAreRefusedNamingBoth) {
    const QByteArray good = test::Jet_Sample_Bytes();
    const QList<test::JetSampleCountDamage> cases = test::Jet_Sample_Row_Count_Damages(good);
    if (cases.isEmpty()) GTEST_SKIP() << "DateTestDatabase.mdb is absent";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("orders.mdb"));
    for (const test::JetSampleCountDamage& c : cases) {
        SCOPED_TRACE(c.damage.why);
        ASSERT_TRUE(test::Write_Jet_Sample_Damaged(file, good, c.damage));
        // The refusal must name the table, the row count its definition records and the count
        // actually found.
        const QStringList words = {QString::fromLatin1(c.table), QStringLiteral("记有 %1 行").arg(c.counted),
                                   QStringLiteral("却是 %1 行").arg(c.found)};
        // A wrong count in MSysObjects is already met while listing the tables, so DateTest is
        // never reached in that case.
        if (QByteArray(c.table) == "MSysObjects") {
            expectRefused([&] { access(file)->tableNames(); }, words);
            continue;
        }
        expectRefused([&] { access(file)->readTable(QStringLiteral("DateTest")); }, words);
    }
}

TEST(ExternalAccessDamage, EveryTableOfASoundFileIsReadWithTheRowsItsDefinitionCounts) {
    const QString sample = test::Jet_Sample_File();
    if (sample.isEmpty()) GTEST_SKIP() << "DateTestDatabase.mdb is absent";
    // The engine's own tables too: their definitions keep their counts as a
    // user table's, and their long values (properties, query texts) are
    // on pages of long values as a memo's.
    auto source = access(sample);
    const QStringList tables = source->tableNames();
    // MSysObjects must be among the names listed, so the loop reads the engine's tables as well as
    // the user's.
    ASSERT_TRUE(tables.contains(QStringLiteral("MSysObjects")));
    for (const QString& table : tables) {
        SCOPED_TRACE(table.toStdString());
        EXPECT_NO_THROW(source->readTable(table));
    }
    // These counts are those of the sound sample: 25 catalog rows and 6 rows in DateTest.
    EXPECT_EQ(source->readTable(QStringLiteral("MSysObjects")).rows.size(), 25);
    EXPECT_EQ(source->readTable(QStringLiteral("DateTest")).rows.size(), 6);
}

namespace {

// The seeded campaign of the Jet path, read as an outside source, dealt out
// over slices as there.
constexpr int kMutantSlices = 8;

void Expect_Mutants_Read_As_Sound_Or_Refused(bool picture, int slice) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("orders.mdb"));
    const QByteArray base = test::Jet_Sample_Mutation_Base(picture);
    const QList<test::JetSampleMutant> mutants = test::Jet_Sample_Mutants(base, 120, picture ? 11 : 5);
    if (mutants.isEmpty()) GTEST_SKIP() << "DateTestDatabase.mdb is absent";
    // The unmutated base is written and read first. Its reading is the reference every mutant is
    // compared with.
    ASSERT_TRUE(test::Write_Jet_Sample_Damaged(file, base, {}));
    const ExternalTable sound = access(file)->readTable(QStringLiteral("DateTest"));
    ASSERT_EQ(sound.rows.size(), 6);
    // The long value in column 4 holds 3000 characters for a picture and 2998 for a memo (3000 −
    // 2·1).
    ASSERT_EQ(sound.at(0, 4).toText().size(), 3000 - 2 * !picture);
    int refused = 0;
    int tried = 0;
    for (const test::JetSampleMutant& m : mutants) {
        // The mutants are dealt out by index modulo 8. For example, slice 3 takes mutants 3, 11,
        // 19 and so on, so the 8 slices of each kind cover every mutant once.
        if ((&m - mutants.data()) % kMutantSlices != slice) continue;
        ++tried;
        SCOPED_TRACE(testing::Message() << (picture ? "a picture" : "a memo") << ", byte " << m.at);
        ASSERT_TRUE(test::Write_Jet_Sample_Damaged(file, m.bytes, {}));
        ExternalTable t;
        try {
            t = access(file)->readTable(QStringLiteral("DateTest"));
        } catch (const DbError& e) {
            // Any refusal passes except number 3343; other DbError numbers are simply counted.
            EXPECT_NE(e.number(), 3343) << e.description().toStdString();
            ++refused;
            continue;
        }
        // A mutant that reads must give as many rows as the sound file.
        ASSERT_EQ(t.rows.size(), sound.rows.size());
        for (int r = 0; r < t.rows.size(); ++r) {
            for (int c = 0; c < sound.fields.size(); ++c) {
                // Cells the mutation is allowed to change are skipped. Every other cell must equal
                // the sound reading.
                if (m.mayDiffer.contains(std::pair{r, c})) continue;
                EXPECT_TRUE(t.at(r, c) == sound.at(r, c)) << "row " << r << ", column " << c;
            }
        }
    }
    // Each slice must hit at least one refused mutant and at least one that reads, so both
    // outcomes are exercised.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, tried);
}

class ExternalAccessMutants : public ::testing::TestWithParam<std::tuple<bool, int>> {};

} // namespace

TEST_P(ExternalAccessMutants, FilesChangedAtTheirLongValuesOrUsageMapsReadAsTheSoundFileOrAreRefused) {
    // The parameter pairs the picture flag with a slice number.
    Expect_Mutants_Read_As_Sound_Or_Refused(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

// Combine gives 2 × 8 = 16 instances: memo and picture, each over slices 0 to 7.
INSTANTIATE_TEST_SUITE_P(Slices, ExternalAccessMutants,
                         ::testing::Combine(::testing::Bool(), ::testing::Range(0, kMutantSlices)));

TEST(ExternalAccessDamage, DefinitionsRowsAndTextsThatContradictThemselvesAreRefusedNamingWhere) {
    const QList<test::JetSampleContradiction> cases = test::Jet_Sample_Contradictions();
    if (cases.isEmpty()) GTEST_SKIP() << "DateTestDatabase.mdb is absent";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("orders.mdb"));
    for (const test::JetSampleContradiction& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(test::Write_Jet_Sample_Damaged(file, c.bytes, {}));
        // Each contradiction names the table to read and the words its refusal must contain.
        expectRefused([&] { access(file)->readTable(c.table); }, c.words);
    }
}
