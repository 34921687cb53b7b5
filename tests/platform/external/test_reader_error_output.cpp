// The reader's error output: a library may write to it without end, and none
// of that reaches the program's own; only the last words of a reader that
// died of its own accord do, once.

#include "platform/external/ExternalSource.h"
#include "platform/reader/ReaderProcess.h"

#include "support/OdbcConfig.h"
#include "support/ReaderLocales.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <cstdio>
#include <iostream>
#include <fcntl.h>
#include <unistd.h>

using namespace jh;

namespace {

// The program's error output (descriptor 2) sent to a file while it lives.
class CapturedErrorOutput {
public:
    explicit CapturedErrorOutput(const QString& path) : path_(path) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, 2);
        ::close(file);
    }
    ~CapturedErrorOutput() { restore(); }
    // What was written, the descriptor given back first.
    QByteArray text() {
        restore();
        QFile f(path_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    QString path_;
    int saved_ = -1;
};

} // namespace

TEST(ReaderErrorOutput, AFloodOfWarningsIsKeptToItsLastWordsAndStaysOutOfTheProgramsOwn) {
    const ReaderLimits saved = Reader_Limits();
    Reader_Limits().program = QStringLiteral(JH_HOSTILE_READER);
    QTemporaryDir dir;
    const struct {
        const char* script;
        bool dies;
    } cases[] = {{"noisy", false}, {"noisy-death", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const QString file = dir.filePath(QString::fromLatin1(c.script));
        ReaderMessage open(ReaderOp::OpenSource);
        open << qint32(0) << file;
        QByteArray program;
        {
            CapturedErrorOutput captured(dir.filePath(QStringLiteral("stderr.txt")));
            {
                ReaderProcess process(file, open.bytes());
                process.open();
                ReaderMessage names(ReaderOp::TableNames);
                if (c.dies) {
                    // Stopped by its own death, which the program reports.
                    EXPECT_THROW(process.call(names.bytes()), DbError);
                } else {
                    // Answered, the 64 MB of warnings notwithstanding.
                    QDataStream in(process.call(names.bytes()));
                    EXPECT_EQ(Take_Names(in), QStringList{"t"});
                }
                // All of it read once the reader is gone.
                process.stop();
                const QByteArray kept = process.errorOutput();
                EXPECT_LE(kept.size(), 16 * 1024);
                EXPECT_TRUE(kept.endsWith("last words of the reader\n"));
            }
            program = captured.text();
        }
        // The program's own error output has the last words of a reader
        // that died, once, and nothing of one that lived.
        EXPECT_LE(program.size(), 20 * 1024);
        EXPECT_EQ(program.count("last words of the reader"), c.dies ? 1 : 0);
    }
    Reader_Limits() = saved;
}

// A driver that writes the connect text, and the password in the forms it
// alters it to, to its error output and then crashes: the reader's last
// words reach the program's error output (and errorOutput()) without any
// form of the password.
TEST(ReaderErrorOutput, ADriversLastWordsReachTheProgramWithoutThePassword) {
    test::OdbcConfig odbc;
    const QString secret = QStringLiteral("机密口令Abc123");
    QTemporaryDir dir;
    QStringList missing;
    for (const test::ReaderLocale& locale : test::Reader_Test_Locales(&missing)) {
        for (const char* driver : {"JhFault", "JhFaultA"}) {
            for (const char* key : {"PWD", "PASSWORD"}) {
                SCOPED_TRACE(locale.name.toStdString() + " " + driver + " " + key);
                test::ScopedEnvironment environment;
                test::Use_Reader_Locale(environment, locale);
                QByteArray program;
                {
                    CapturedErrorOutput captured(dir.filePath(QStringLiteral("stderr.txt")));
                    try {
                        Open_External_Source(true,
                                             QStringLiteral("ODBC;DRIVER=%1;DATABASE=echo-stderr-crash;UID=a;%2=%3")
                                                 .arg(QLatin1String(driver), QLatin1String(key), secret),
                                             QString());
                        ADD_FAILURE() << "opened";
                    } catch (const DbError&) {
                    }
                    program = captured.text();
                }
                // The driver's words are there, its password in no form.
                EXPECT_TRUE(program.contains("DATABASE=echo-stderr-crash")) << program.toStdString();
                EXPECT_TRUE(program.contains("******")) << program.toStdString();
                QStringEncoder toGb("GB18030");
                const QString latin = QString::fromLatin1(program);
                for (const QString& piece :
                     {QStringLiteral("Abc123"), QString::fromLatin1(QStringLiteral("机").toUtf8()),
                      QString::fromLatin1(QByteArray(toGb.encode(QStringLiteral("机")))), QStringLiteral("%E6%9C"),
                      QStringLiteral("\\xe6\\x9c"), QStringLiteral("\\u673a"), QStringLiteral("PWD=?"),
                      QStringLiteral("PWD = ?"), QStringLiteral("Password: ?")})
                    EXPECT_FALSE(latin.contains(piece, Qt::CaseInsensitive))
                        << piece.toStdString() << " in " << program.toStdString();
            }
        }
    }
    if (!missing.isEmpty()) std::cout << "not compiled here: " << missing.join(u' ').toStdString() << "\n";
}
