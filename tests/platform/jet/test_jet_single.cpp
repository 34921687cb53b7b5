// Single-precision columns of a Jet file carry the value their digits show.

#include "platform/jet/JetFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <mdbtools.h>

#include <gtest/gtest.h>

using namespace jh;

namespace {

// A copy of the shared sample whose first column (IDCol, a Long holding 1 to
// 6) is declared a Single instead: the rows' bytes then hold the floats whose
// bit patterns are 1 to 6, the smallest subnormals, whose shortest digits
// (1e-45, 3e-45, ...) differ from their binary expansions (1.40129846432e-45).
// Empty when the sample is not there.
QString singleSample(const QTemporaryDir& dir) {
    QString sample;
    for (const char* up : {"/../shared/data/", "/../../shared/data/"}) {
        const QString path = QDir::cleanPath(QStringLiteral(JH_SOURCE_DIR) + QLatin1String(up) +
                                             QStringLiteral("DateTestDatabase.mdb"));
        if (QFile::exists(path)) sample = path;
    }
    if (sample.isEmpty()) return {};
    QFile in(sample);
    if (!in.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = in.readAll();
    // The table definition page of DateTest: a Jet 4 page of type 2 naming
    // IDCol; its column entries (25 bytes: type, ..., number at 5) follow
    // the 63-byte header when the table has no index.
    constexpr int Page = 4096;
    const QByteArray name = QByteArray("I\0D\0C\0o\0l\0", 10);
    for (qsizetype p = 0; p + Page <= bytes.size(); p += Page) {
        if (bytes[p] != 2 || bytes.mid(p, Page).indexOf(name) < 0) continue;
        const qsizetype entry = p + 63;
        if (bytes[entry] != char(MDB_LONGINT) || bytes[entry + 5] != 0) return {};
        bytes[entry] = char(MDB_FLOAT);
        const QString out = dir.filePath(QStringLiteral("single.mdb"));
        QFile f(out);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
        return out;
    }
    return {};
}

} // namespace

TEST(JetSingle, ValuesAreTheShortestDigitsOfTheFloat) {
    QTemporaryDir dir;
    const QString file = singleSample(dir);
    if (file.isEmpty()) GTEST_SKIP() << "DateTestDatabase.mdb is absent";
    auto db = JetDatabase::open(file);
    ASSERT_EQ(db->columns(QStringLiteral("DateTest")).value(0).type, MDB_FLOAT);
    QList<double> ids;
    db->readRows(QStringLiteral("DateTest"),
                 [&](const QList<Variant>& row) { ids << row.value(0).toDouble(); });
    ASSERT_GE(ids.size(), 2);
    EXPECT_EQ(ids[0], 1e-45);
    EXPECT_EQ(ids[1], 3e-45);
}
