// A process killed in the middle of an upgrade or a compaction leaves the
// template whole: the old file or the new one, never a mix. The work runs in
// a child process (this test program again, told by its environment what to
// do), which the test kills with SIGKILL.

#include "core/AppState.h"
#include "core/GoupData.h"
#include "core/TemplateMaintenance.h"
#include "platform/db/Database.h"
#include "platform/db/Maintenance.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

using namespace jh;

namespace {

const char* kWhat = "JH_CHILD_WORK";
const char* kFile = "JH_CHILD_FILE";
const char* kModel = "JH_CHILD_MODEL";

QString markerOf(const QString& path) {
    return path + QStringLiteral(".started");
}

// Starts this program as the child that works on `path`.
void startChild(QProcess& child, const QString& what, const QString& path, const QString& model = QString()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kWhat, what);
    env.insert(kFile, path);
    env.insert(kModel, model);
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
    } else {
        marker.open(QIODevice::WriteOnly);
        marker.close();
        for (;;) {
            Compact_Template(path);
            QFile::remove(Compaction_Target(path));
        }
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
    // Killed at different points of the copy and of the replacement.
    for (const int delayMs : {0, 20, 60, 150}) {
        SCOPED_TRACE(delayMs);
        QFile::remove(markerOf(path));
        QProcess child;
        startChild(child, "compact", path);
        ASSERT_TRUE(waitForMarker(path, child));
        QThread::msleep(delayMs);
        killChild(child);
        EXPECT_TRUE(Integrity_Problems(path).isEmpty());
        EXPECT_EQ(rows(path, "td_Item"), before);
        // What the killed run left under the target's name is reported by
        // the next compaction; the test clears it as the user would.
        QFile::remove(Compaction_Target(path));
    }
}
