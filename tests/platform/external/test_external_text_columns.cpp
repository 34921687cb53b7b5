// Text tables whose first line names more columns than any source the
// program reads can have are refused at once, naming the count; up to that
// many are read, and a row longer than its header keeps the header's
// columns.

#include "platform/external/ExternalSource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

TEST(ExternalTextColumns, TheMostColumnsAreReadAndLongerRowsKeepTheHeadersColumns) {
    QTemporaryDir dir;
    // 4096 columns (their quoted separators separate nothing); a row of a
    // million fields, one of two and an empty one between.
    QByteArray wide = "1";
    for (int i = 2; i <= 1000000; ++i)
        wide += ',' + QByteArray::number(i);
    writeFile(dir.filePath(QStringLiteral("wide.csv")),
              quotedNames(4096, ',') + "\n" + wide + "\n\n" + "a,b\n");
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
}
