#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace jh::test {

// Another program on a database file, in a process of its own (SQLite's
// shell): it switches the file to a write-ahead log and keeps it open, its
// connection in the log, until it lets go. A process, not a connection of
// the test's own: SQLite shares the locks of one process among its
// connections, and only another process holds the file as a user's other
// program does.
class LogHoldingProgram {
public:
    explicit LogHoldingProgram(const QString& path) {
        shell_.setProcessChannelMode(QProcess::SeparateChannels);
        shell_.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path});
        if (!shell_.waitForStarted()) {
            ADD_FAILURE() << "SQLite's shell (sqlite3) does not start";
            return;
        }
        // Waits for the test's own connections rather than failing at a
        // moment one of them reads. The read after the switch opens the log:
        // from then on the program holds the file in it.
        run(QStringLiteral(".timeout 20000\nPRAGMA journal_mode = WAL;\nSELECT count(*) FROM sqlite_master;"));
        mode = lastLines.isEmpty() ? QString() : lastLines.first();
    }
    ~LogHoldingProgram() { letGo(); }
    LogHoldingProgram(const LogHoldingProgram&) = delete;
    LogHoldingProgram& operator=(const LogHoldingProgram&) = delete;

    // Runs statements in the program and waits until it has done them; the
    // lines they printed are in lastLines.
    void run(const QString& statements) {
        static int round = 0;
        const QByteArray mark = "done " + QByteArray::number(++round);
        shell_.write(statements.toUtf8() + "\n.print " + mark + "\n");
        QByteArray out;
        // Decided by what the program prints: the wait's bound only keeps a
        // program that died from hanging the test.
        while (!out.contains(mark + '\n') && shell_.state() == QProcess::Running) {
            if (!shell_.waitForReadyRead(60000)) break;
            out += shell_.readAllStandardOutput();
        }
        out += shell_.readAllStandardOutput();
        EXPECT_TRUE(out.contains(mark + '\n'))
            << "the other program did not finish: " << shell_.readAllStandardError().toStdString();
        out.truncate(out.indexOf(mark));
        lastLines = QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
    }

    // The program ends, and its connection with it.
    void letGo() {
        if (shell_.state() == QProcess::NotRunning) return;
        shell_.write(".quit\n");
        shell_.closeWriteChannel();
        if (!shell_.waitForFinished(60000)) {
            shell_.kill();
            shell_.waitForFinished();
        }
    }

    QString mode; // the journal mode the switch gave: "wal"
    QStringList lastLines;

private:
    QProcess shell_;
};

// The journal mode the header of a database file names: bytes 18 and 19
// are 1 for a rollback journal, 2 for a write-ahead log.
inline QByteArray Header_Journal_Bytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(20).mid(18, 2);
}

} // namespace jh::test
