// Jet files whose page chains loop: each is answered by the reader itself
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

// Runs `read` and expects the reader's own refusal: DbError 3049 whose
// description holds each of `words`.
void expectRefused(const std::function<void()>& read, const QStringList& words) {
    try {
        read();
        ADD_FAILURE() << "read without complaint";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3049) << e.description().toStdString();
        for (const QString& w : words)
            EXPECT_TRUE(e.description().contains(w))
                << w.toStdString() << " in " << e.description().toStdString();
    }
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
            expectRefused(
                [&] { db->readRowsWithBytes(QStringLiteral("DateTest"), [](const JetRow&) {}); },
                {QStringLiteral("DateTest"), QStringLiteral("LongTextCol"), QStringLiteral("回到")});
        }
    }
}
