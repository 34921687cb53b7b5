// dBASE III, FoxPro and Visual FoxPro tables as python3-dbf writes them,
// one for every language driver it writes, at 1, 200 and 2,000 rows, with
// texts of every script their code page holds (and UTF-8 and GBK texts in
// tables of no page), numbers, dates, logicals and memos: every value read
// is the value written (data/writers/make_dbf_corpus.py writes them and
// says what it wrote).
#include "platform/external/ExternalSource.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

using namespace jh;

namespace {

// The script writes the tables and an expected.json that lists each table's name, kind, language
// driver and written rows into the folder it is given as its argument.
QString corpusScript() {
    return QStringLiteral(JH_SOURCE_DIR "/tests/platform/external/data/writers/make_dbf_corpus.py");
}

// Why `read` is not the value `written` describes; empty when it is.
QString differs(const Variant& read, const QJsonValue& written) {
    // A JSON null stands for Null. Otherwise the one key in the object picks the check: t is text,
    // i an integer compared as qint64, n a number within 1e-9, d an ISO date compared by day only,
    // and b a logical. An object with none of these keys leaves same false, so it is reported.
    const QJsonObject w = written.toObject();
    bool same = false;
    if (written.isNull())
        same = read.isNull();
    else if (w.contains(QLatin1String("t")))
        same = read.isText() && read.toText() == w.value(QLatin1String("t")).toString();
    else if (w.contains(QLatin1String("i")))
        same = read.isNumber() && read.toLong() == qint64(w.value(QLatin1String("i")).toDouble());
    else if (w.contains(QLatin1String("n")))
        same = read.isNumber() && std::fabs(read.toDouble() - w.value(QLatin1String("n")).toDouble()) < 1e-9;
    else if (w.contains(QLatin1String("d")))
        same = read.isDate() &&
               read.toDateTime().date() == QDate::fromString(w.value(QLatin1String("d")).toString(), Qt::ISODate);
    else if (w.contains(QLatin1String("b")))
        same = read.isBoolean() && read.toBool() == w.value(QLatin1String("b")).toBool();
    if (same) return {};
    // The written value is wrapped in an array because QJsonDocument holds only arrays or objects,
    // not a bare value. So {"i":3} prints as [{"i":3}].
    return QStringLiteral("read “%1” (%2), written %3")
        .arg(read.isNull() ? QStringLiteral("Null") : read.toText())
        .arg(int(read.type()))
        .arg(QString::fromUtf8(QJsonDocument(QJsonArray{written}).toJson(QJsonDocument::Compact)));
}

} // namespace

TEST(ExternalDbfCorpus, EveryValueOfEveryLanguageDriverReadsAsWritten) {
    QTemporaryDir dir;
    QProcess py;
    py.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                               : QStringLiteral("python3"),
             {corpusScript(), dir.path()});
    // The script may take up to ten minutes to write every table.
    ASSERT_TRUE(py.waitForFinished(600000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString() << " (python3-dbf writes the tables)";
    QFile expectedFile(dir.filePath(QStringLiteral("expected.json")));
    ASSERT_TRUE(expectedFile.open(QIODevice::ReadOnly));
    const QJsonArray tables = QJsonDocument::fromJson(expectedFile.readAll()).object().value(QLatin1String("tables")).toArray();
    ASSERT_GT(tables.size(), 60);

    // One source reads every table of the folder: dBASE III, FoxPro and Visual FoxPro alike.
    auto source = Open_External_Source(false, QStringLiteral("FoxPro 3.0;"), dir.path());
    // These are the columns in the order of each written row's values, so written[c] pairs with
    // fields[c].
    const QStringList fields = {QStringLiteral("NAME"), QStringLiteral("QTY"), QStringLiteral("AMT"),
                                QStringLiteral("DAY"),  QStringLiteral("OK"),  QStringLiteral("NOTE")};
    qint64 compared = 0;
    for (const QJsonValue& tv : tables) {
        const QJsonObject table = tv.toObject();
        const QString name = table.value(QLatin1String("name")).toString();
        SCOPED_TRACE(QStringLiteral("%1 (%2, language driver 0x%3)")
                         .arg(name, table.value(QLatin1String("kind")).toString())
                         .arg(table.value(QLatin1String("ldid")).toInt(), 2, 16, QLatin1Char('0'))
                         .toStdString());
        ExternalTable t;
        try {
            t = source->readTable(name);
        } catch (const DbError& e) {
            // A refused table counts as one failure, and the other tables are still compared.
            ADD_FAILURE() << "refused: " << e.description().toStdString();
            continue;
        }
        const QJsonArray rows = table.value(QLatin1String("rows")).toArray();
        // The row counts must agree before rows are indexed by r.
        ASSERT_EQ(t.rows.size(), rows.size());
        int wrong = 0;
        for (int r = 0; r < rows.size(); ++r) {
            const QJsonArray written = rows[r].toArray();
            for (int c = 0; c < fields.size(); ++c) {
                const QString why = differs(t.value(r, fields[c]), written[c]);
                ++compared;
                if (why.isEmpty()) continue;
                // Only the first five wrong values of a table are printed, but wrong counts them
                // all for the check below.
                if (++wrong <= 5) ADD_FAILURE() << "row " << r + 1 << " " << fields[c].toStdString() << ": " << why.toStdString();
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    // Over 100000 values compared makes sure the corpus really ran. For example, 60 tables of 1,
    // 200 and 2000 rows with 6 fields each already pass it.
    EXPECT_GT(compared, 100000);
}
