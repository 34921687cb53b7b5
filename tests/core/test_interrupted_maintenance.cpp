// A process killed in the middle of an upgrade, a compaction or a repair
// leaves the template whole: the old file or the new one, never a mix, and
// nothing beside it. The work runs in a child process (this test program
// again, told by its environment what to do), which the test kills with
// SIGKILL.

#include "core/AppState.h"
#include "core/GoupData.h"
#include "core/TemplateMaintenance.h"
#include "platform/db/Database.h"
#include "platform/db/Maintenance.h"
#include "platform/db/Recordset.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace jh;

namespace {

const char* kWhat = "JH_CHILD_WORK";
const char* kFile = "JH_CHILD_FILE";
const char* kModel = "JH_CHILD_MODEL";

QString markerOf(const QString& path) {
    return path + QStringLiteral(".started");
}

const char* kDone = "JH_CHILD_DONE";

// Starts this program as the child that works on `path`; its private files go
// to `temp` when given.
void startChild(QProcess& child, const QString& what, const QString& path, const QString& model = QString(),
                const QString& temp = QString()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kWhat, what);
    env.insert(kFile, path);
    env.insert(kModel, model);
    env.insert(kDone, path + QStringLiteral(".done"));
    if (!temp.isEmpty()) env.insert(QStringLiteral("TMPDIR"), temp);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=InterruptedChild.*")});
    ASSERT_TRUE(child.waitForStarted());
}

// Waits (bounded, by counting) for the child to say it has begun.
bool waitForMarker(const QString& path, QProcess& child) {
    for (int i = 0; i < 3000; ++i) {
        if (QFile::exists(markerOf(path))) return true;
        if (child.state() == QProcess::NotRunning) return false;
        QThread::msleep(10);
    }
    return false;
}

void killChild(QProcess& child) {
    child.kill(); // SIGKILL: no destructor, no rollback of its own
    child.waitForFinished();
}

qint64 rows(const QString& path, const QString& table) {
    return Database::open(path, true)
        ->scalar(QStringLiteral("select count(*) from [%1]").arg(table))
        .toLong();
}

} // namespace

// The child's side; skipped when the test program runs on its own.
TEST(InterruptedChild, WorksUntilKilled) {
    const QString what = qEnvironmentVariable(kWhat);
    if (what.isEmpty()) GTEST_SKIP() << "runs only as the child of the tests below";
    const QString path = qEnvironmentVariable(kFile);
    QFile marker(markerOf(path));
    if (what == QLatin1String("upgrade")) {
        GoupData g;
        g.SourceFile = qEnvironmentVariable(kModel);
        g.Destination = path;
        int steps = 0;
        // Half-way through, with tables and fields already made inside the
        // transaction, the child stops and waits for its end.
        g.onStep = [&](const QString&, const QString&) {
            if (++steps == 40) {
                marker.open(QIODevice::WriteOnly);
                marker.close();
                QThread::sleep(60);
            }
        };
        g.Run();
    } else if (what == QLatin1String("write")) {
        // A writer of another program, with a small cache: pages of its
        // transaction reach the file before its end.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        for (const char* sql : {"PRAGMA cache_size = 4", "BEGIN", "DELETE FROM td_Item WHERE TaoDa_id > 300",
                                "UPDATE td_Item SET Content = 'half' WHERE TaoDa_id <= 300",
                                "INSERT INTO TaoDa (\"名称\") SELECT 'half' FROM TaoDa"})
            ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        marker.open(QIODevice::WriteOnly);
        marker.close();
        QThread::sleep(60);
    } else if (what == QLatin1String("repair")) {
        marker.open(QIODevice::WriteOnly);
        marker.close();
        const RepairOutcome out = Repair_Template(path, qEnvironmentVariable(kModel));
        QFile done(qEnvironmentVariable(kDone));
        done.open(QIODevice::WriteOnly);
        done.write(QByteArray::number(int(out.kind)));
        done.close();
        QThread::sleep(60);
    } else {
        marker.open(QIODevice::WriteOnly);
        marker.close();
        for (;;)
            Compact_Template(path);
    }
}

class Interrupted : public ::testing::Test {
protected:
    test::ProgramFolder folder;
};

TEST_F(Interrupted, KilledUpgradeLeavesTheOldFile) {
    const QString path = folder.newTemplate("old.ftd");
    {
        const test::TemplateFixture t(path);
        t.document(QStringLiteral("一号"));
        auto db = Database::open(path);
        db->dropTable("Item_Field");
        db->dropTable("Report");
        db->dropField("Coordinate", "Model_ID");
    }
    QProcess child;
    startChild(child, "upgrade", path, App().BlankTemplateFile);
    ASSERT_TRUE(waitForMarker(path, child));
    killChild(child);

    EXPECT_TRUE(Integrity_Problems(path).isEmpty());
    {
        auto db = Database::open(path, true);
        EXPECT_FALSE(db->hasTable("Item_Field"));
        EXPECT_FALSE(db->hasTable("Report"));
        EXPECT_EQ(db->tableDef("Coordinate").field("Model_ID"), nullptr);
    }
    EXPECT_EQ(rows(path, "TaoDa"), 1);
    // The dead process's lock does not keep the next upgrade out.
    GoupData again;
    again.SourceFile = App().BlankTemplateFile;
    again.Destination = path;
    again.Run();
    EXPECT_TRUE(again.OK);
    EXPECT_TRUE(Database::open(path, true)->hasTable("Item_Field"));
}

// The files of the template's folder, hidden ones included.
QStringList filesBeside(const QString& path) {
    return QDir(QFileInfo(path).absolutePath())
        .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The files beside the template once the runs of the processes killed were
// killed. A run killed in the instant between naming its whole copy and
// renaming it over the template leaves that hidden copy (".name.~pid.n"): no
// sequence of file operations closes that instant, so the next run that takes
// the file clears it instead. Those copies are left out here; any other file
// is not.
QStringList filesBesideAfterKill(const QString& path, const QList<qint64>& killed) {
    QStringList files = filesBeside(path);
    files.removeIf([&](const QString& name) {
        for (const qint64 pid : killed)
            if (name.startsWith(QStringLiteral(".") + QFileInfo(path).fileName() + QStringLiteral(".~%1.").arg(pid)))
                return true;
        return false;
    });
    return files;
}

TEST_F(Interrupted, KilledCompactionLeavesAWholeTemplate) {
    const QString path = folder.newTemplate("big.ftd");
    {
        const test::TemplateFixture t(path);
        test::TemplateFixture::Batch batch(t);
        for (int i = 0; i < 3000; ++i)
            t.document(QStringLiteral("文档%1").arg(i), {{QStringLiteral("备注"), QString(200, u'字')}});
        t.execute("delete from td_Item where id > 1500");
    }
    const qint64 before = rows(path, "td_Item");
    QTemporaryDir temp;
    QFile::remove(markerOf(path));
    const QStringList files = filesBeside(path);
    QList<qint64> killed;
    // Killed at different points of the check, the copy and the replacement.
    for (const int delayMs : {0, 5, 20, 40, 60, 100, 150, 250}) {
        SCOPED_TRACE(delayMs);
        QProcess child;
        startChild(child, "compact", path, QString(), temp.path());
        ASSERT_TRUE(waitForMarker(path, child));
        killed << child.processId();
        QThread::msleep(delayMs);
        killChild(child);
        EXPECT_TRUE(Integrity_Problems(path).isEmpty());
        EXPECT_EQ(rows(path, "td_Item"), before);
        // Nothing the killed run made stays beside the template to trip the
        // next one (the child's own mark of its start aside).
        QFile::remove(markerOf(path));
        EXPECT_EQ(filesBesideAfterKill(path, killed).join(u'|'), files.join(u'|'));
    }
    // The next run clears what a killed one may have left.
    EXPECT_EQ(Compact_Template(path).error.number, 0);
    EXPECT_EQ(filesBeside(path).join(u'|'), files.join(u'|'));
}

TEST_F(Interrupted, KilledRepairLeavesTheTemplateOrItsRepairAndNothingElse) {
    const QString path = folder.newTemplate("repair.ftd");
    {
        const test::TemplateFixture t(path);
        test::TemplateFixture::Batch batch(t);
        for (int i = 0; i < 1500; ++i)
            t.document(QStringLiteral("文档%1").arg(i), {{QStringLiteral("备注"), QString(100, u'字')}});
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray sound = f.readAll();
    f.close();
    QList<qint64> killed;
    // A page in the middle of the file (the rows are read through SQLite),
    // and the first page (read from the pages).
    for (const qint64 page : {qint64(sound.size() / 4096 / 2), qint64(0)}) {
        SCOPED_TRACE(page);
        QByteArray damaged = sound;
        damaged.replace(page * 4096, 4096, QByteArray(4096, char(0x5a)));
        {
            QFile write(path);
            ASSERT_TRUE(write.open(QIODevice::WriteOnly));
            write.write(damaged);
        }
        ASSERT_TRUE(page == 0 || !Integrity_Problems(path).isEmpty());
        const QString keptAs = path + QStringLiteral(".damaged");
        QFile::remove(keptAs);
        QFile::remove(markerOf(path));
        const QStringList files = filesBesideAfterKill(path, killed);
        QTemporaryDir temp;
        int finished = 0;
        // -1: killed only once the repair has said it is done.
        for (const int delayMs : {0, 5, 10, 20, 40, 70, 100, 150, 250, 400, -1}) {
            SCOPED_TRACE(delayMs);
            {
                QFile restore(path);
                ASSERT_TRUE(restore.open(QIODevice::WriteOnly));
                restore.write(damaged);
            }
            QFile::remove(keptAs);
            QFile::remove(path + QStringLiteral(".done"));
            QProcess child;
            startChild(child, "repair", path, App().BlankTemplateFile, temp.path());
            ASSERT_TRUE(waitForMarker(path, child));
            killed << child.processId();
            QFile::remove(markerOf(path));
            if (delayMs >= 0)
                QThread::msleep(delayMs);
            else
                for (int i = 0; i < 3000 && !QFile::exists(path + QStringLiteral(".done")); ++i)
                    QThread::msleep(10);
            killChild(child);
            const bool done = QFile::exists(path + QStringLiteral(".done"));
            QFile::remove(path + QStringLiteral(".done"));
            QFile now(path);
            ASSERT_TRUE(now.open(QIODevice::ReadOnly));
            if (now.readAll() == damaged) {
                // Killed before the end: the template as it was, nothing else.
                EXPECT_FALSE(done);
                EXPECT_EQ(filesBesideAfterKill(path, killed).join(u'|'), files.join(u'|'));
            } else {
                // The repair was complete: the rebuilt file, and the damaged
                // original kept beside it.
                ++finished;
                EXPECT_TRUE(Integrity_Problems(path).isEmpty());
                QFile kept(keptAs);
                ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
                EXPECT_EQ(kept.readAll(), damaged);
                QStringList withKept = files;
                withKept << QFileInfo(keptAs).fileName();
                withKept.sort();
                EXPECT_EQ(filesBesideAfterKill(path, killed).join(u'|'), withKept.join(u'|'));
            }
        }
        // The last run was let end, and it cleared what the killed ones may
        // have left.
        EXPECT_GT(finished, 0);
        QStringList withKept = files;
        withKept << QFileInfo(keptAs).fileName();
        withKept.sort();
        EXPECT_EQ(filesBeside(path).join(u'|'), withKept.join(u'|'));
    }
}

TEST_F(Interrupted, AWriterKilledMidTransactionLeavesATemplateTheRepairFindsSound) {
    const QString path = folder.newTemplate("written.ftd");
    {
        const test::TemplateFixture t(path);
        test::TemplateFixture::Batch batch(t);
        for (int i = 0; i < 600; ++i)
            t.document(QStringLiteral("文档%1").arg(i), {{QStringLiteral("备注"), QString(100, u'字')}});
    }
    const auto state = [](const QString& file) {
        QStringList rows;
        auto db = Database::open(file);
        for (const char* sql :
             {"select id, [名称] from TaoDa order by id", "select id, Content from td_Item order by id"})
            for (auto rs = db->openSnapshot(QString::fromUtf8(sql)); !rs->isEOF(); rs->MoveNext())
                rows << rs->value(0).toText() + u' ' + rs->value(1).toText();
        return rows;
    };
    const QStringList before = state(path);
    QProcess child;
    startChild(child, "write", path);
    ASSERT_TRUE(waitForMarker(path, child));
    killChild(child);
    QFile::remove(markerOf(path));
    ASSERT_TRUE(QFile::exists(path + QStringLiteral("-journal")));
    const QStringList files = filesBeside(path);

    const RepairOutcome out = Repair_Template(path, App().BlankTemplateFile);
    EXPECT_EQ(out.kind, RepairOutcome::Sound) << out.error.description.toStdString();
    // The journal rolled back: every row as it was before the transaction,
    // nothing renamed, and the journal gone.
    QStringList now = files;
    now.removeAll(QStringLiteral("written.ftd-journal"));
    EXPECT_EQ(filesBeside(path), now);
    EXPECT_EQ(state(path), before);
    EXPECT_TRUE(Integrity_Problems(path).isEmpty());
}
