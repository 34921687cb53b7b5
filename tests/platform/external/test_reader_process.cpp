#include "platform/external/ExternalSource.h"
#include "platform/external/ReaderSource.h"
#include "platform/reader/LongWork.h"
#include "platform/reader/ReaderProcess.h"

#include "platform/process/HelperProgram.h"

#include "support/ChildProcesses.h"
#include "support/OdbcConfig.h"
#include "support/ReaderLocales.h"
#include "support/ParadoxSample.h"
#include "support/TestCgroup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <shapefil.h>

#include <QElapsedTimer>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace jh;

namespace {

// Limits low enough that a looping reader is stopped within a second or two
// of its processor time, and a fixture that gives the usual ones back. The
// wall-clock bound of a reader that neither speaks nor works stays as it is
// but for the one test of a reader that sleeps for good: whatever runs
// beside the tests, they give the same answers.
class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = Reader_Limits();
        ReaderLimits& l = Reader_Limits();
        l.memoryBytes = qint64(256) << 20;
        l.cpuSeconds = 1;
        l.stallMilliseconds = 5000;
        l.replyBytes = qint64(8) << 20;
        ASSERT_TRUE(dir_.isValid());
    }
    void TearDown() override { Reader_Limits() = saved_; }

    QString path(const QString& name) const { return dir_.filePath(name); }

    ReaderLimits saved_;
    QTemporaryDir dir_;
};

class HostileReader : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        Reader_Limits().program = QStringLiteral(JH_HOSTILE_READER);
    }
    std::unique_ptr<ExternalSource> open(const QString& script) {
        return external::Open_Reader_Source(ExternalKind::Excel, path(script));
    }
};

// What /proc says of a process (its "comm", its "cmdline").
QByteArray procText(pid_t pid, const char* what) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(what)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Whether a process ends within `milliseconds` (a bound on a failing test,
// never a measure of speed).
bool endsWithin(pid_t pid, int milliseconds) {
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, milliseconds);
    ::close(fd);
    return r == 1;
}

QByteArray openRequest(const QString& file) {
    ReaderMessage open(ReaderOp::OpenSource);
    open << qint32(ExternalKind::Excel) << file;
    return open.bytes();
}

void expectDamaged(const std::function<void()>& call, const QString& file, const char* what) {
    try {
        call();
        ADD_FAILURE() << what << ": no error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3343) << what;
        EXPECT_TRUE(e.description().contains(QStringLiteral("文件已损坏或格式错误"))) << what;
        EXPECT_TRUE(e.description().contains(QDir::toNativeSeparators(file))) << what;
    }
}

// The message of a reader ended by a signal that none of the program's
// sent: ended, never damaged.
void expectEnded(const std::function<void()>& call, const QString& file, int signal, const char* what) {
    try {
        call();
        ADD_FAILURE() << what << ": no error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3171) << what << ": " << e.description().toStdString();
        EXPECT_TRUE(e.description().startsWith(QStringLiteral("读取文件的进程被结束：")))
            << what << ": " << e.description().toStdString();
        EXPECT_TRUE(e.description().contains(QDir::toNativeSeparators(file)))
            << what << ": " << e.description().toStdString();
        EXPECT_TRUE(e.description().contains(QStringLiteral("（信号 %1）").arg(signal)))
            << what << ": " << e.description().toStdString();
    }
}

// A child of a process with that name (its "comm"), the first found; -1
// when there is none.
pid_t childNamed(pid_t parent, const QByteArray& name) {
    QDir tasks(QStringLiteral("/proc/%1/task").arg(parent));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& child : children.readAll().split(' ')) {
            const pid_t pid = pid_t(child.trimmed().toInt());
            if (pid > 0 && procText(pid, "comm") == name + '\n') return pid;
        }
    }
    return -1;
}

// The reader below a keeper: its first child.
pid_t readerOf(pid_t keeper) {
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(keeper));
    return children.open(QIODevice::ReadOnly) ? pid_t(children.readAll().split(' ').value(0).toInt()) : -1;
}

} // namespace

// ------------------------------------------------------------ a reader that fails

TEST_F(HostileReader, EveryWayOfFailingEndsInTheDamagedFileMessage) {
    // Each is something the reader did: died, looped, went away, or sent
    // what it may not. (One that only sleeps is another thing: see below.)
    Reader_Limits().stallMilliseconds = 600;
    enum class Call { Open, Tables, Fields, Read };
    struct Case {
        const char* script;
        Call call;
    } cases[] = {
        {"abort-on-open", Call::Open},    // dies while opening
        {"abort", Call::Tables},          // dies on a request
        {"segv", Call::Read},             // a library read past its buffer
        {"spin", Call::Read},             // loops: stopped by its processor time
        {"exit", Call::Fields},           // goes away without a word
        {"unknown-answer", Call::Tables}, // answers in no known kind
        {"huge-length", Call::Read},      // announces a message of 4 GB
        {"lying-count", Call::Tables},    // counts a billion names it does not send
        {"bad-type", Call::Fields},       // a field of no known type
        {"bad-value", Call::Read},        // a value of no known type
        {"long-row", Call::Read},         // a row with more values than fields
        {"cut-row", Call::Read},          // a text running past the end of its row
        {"endless-rows", Call::Read},     // rows beyond what the program can hold
        {"exit-mid-stream", Call::Read},  // dies between batches
    };
    for (const Case& c : cases) {
        const QString file = path(QString::fromLatin1(c.script));
        expectDamaged(
            [&] {
                auto source = open(QString::fromLatin1(c.script));
                switch (c.call) {
                case Call::Open:
                    break;
                case Call::Tables:
                    source->tableNames();
                    break;
                case Call::Fields:
                    source->fields(QStringLiteral("t"));
                    break;
                case Call::Read:
                    source->readTable(QStringLiteral("t"));
                    break;
                }
            },
            file, c.script);
        test::Expect_No_Children();
    }
}

TEST_F(HostileReader, AReaderOutOfMemoryIsToldApartFromADamagedFile) {
    // Allocating without end, through the C++ allocator or through GLib (as
    // libmdb does): stopped by its memory, it says what was too large. (Its
    // processor time, nor a wait on a loaded machine, is what stops it.)
    Reader_Limits().cpuSeconds = 60;
    Reader_Limits().stallMilliseconds = 60000;
    Reader_Limits().memoryBytes = qint64(128) << 20;
    for (const char* script : {"swell", "swell-glib"}) {
        SCOPED_TRACE(script);
        const QString file = path(QString::fromLatin1(script));
        try {
            open(QString::fromLatin1(script))->readTable(QStringLiteral("t"));
            ADD_FAILURE() << "no error";
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), 3183) << e.description().toStdString();
            EXPECT_TRUE(e.description().startsWith(QStringLiteral("表太大：")))
                << e.description().toStdString();
            EXPECT_TRUE(e.description().contains(QDir::toNativeSeparators(file)))
                << e.description().toStdString();
            EXPECT_TRUE(e.description().contains(QStringLiteral("128 MB"))) << e.description().toStdString();
        }
        test::Expect_No_Children();
    }
}

TEST_F(HostileReader, AReportedErrorPassesAndTheReaderStays) {
    ReaderMessage open(ReaderOp::OpenSource);
    open << qint32(ExternalKind::Excel) << path(QStringLiteral("error"));
    ReaderProcess process(path(QStringLiteral("error")), open.bytes());
    process.open();
    const pid_t pid = process.pid();
    for (int i = 0; i < 2; ++i) {
        try {
            process.call(ReaderMessage(ReaderOp::TableNames).bytes());
            ADD_FAILURE() << "no error";
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), 3078);
            EXPECT_EQ(e.description(), QStringLiteral("找不到输入表或查询“t”。"));
        }
    }
    EXPECT_EQ(process.pid(), pid);
    EXPECT_TRUE(process.running());
}

TEST_F(HostileReader, AReaderThatDiedIsStartedAgainAndReopened) {
    auto source = open(QStringLiteral("segv-on-read"));
    expectDamaged([&] { source->readTable(QStringLiteral("t")); }, path(QStringLiteral("segv-on-read")),
                  "read");
    EXPECT_EQ(source->tableNames(), QStringList{QStringLiteral("t")});
    source.reset();
    test::Expect_No_Children();
}

TEST_F(HostileReader, EachLimitStopsItsReader) {
    // Each with the other limits far off, so that the one named is the one
    // that ends the reader.
    constexpr int far = 600000;
    struct Case {
        const char* script;
        int stallMilliseconds;
        int cpuSeconds;
        int signal;   // the signal that ended it, or
        int exitCode; // its exit code
    } cases[] = {
        {"spin", far, 1, SIGXCPU, 0},        // its processor time, as it counts it
        {"spin", 500, 60, SIGKILL, 0},       // the processor time it used without a word: we killed it
        {"spin-child", 500, 60, SIGKILL, 0}, // the same used by a process it started
#if defined(__SANITIZE_ADDRESS__)
        {"swell", far, 60, 0, 6}, // its resident size, watched
#else
        {"swell", far, 60, 0, 3}, // its address space: allocation failed
#endif
        {"segv", far, 60, SIGSEGV, 0},
        {"abort", far, 60, SIGABRT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Reader_Limits().stallMilliseconds = c.stallMilliseconds;
        Reader_Limits().cpuSeconds = c.cpuSeconds;
        ReaderMessage open(ReaderOp::OpenSource);
        open << qint32(ExternalKind::Excel) << path(QString::fromLatin1(c.script));
        ReaderProcess process(path(QString::fromLatin1(c.script)), open.bytes());
        process.open();
        const pid_t pid = process.pid();
        EXPECT_THROW(process.call(ReaderMessage(ReaderOp::TableNames).bytes()), DbError);
        EXPECT_FALSE(process.running());
        const int status = process.lastStatus();
        if (c.signal) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), c.signal);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        }
        errno = 0;
        EXPECT_EQ(::kill(pid, 0), -1) << "the process is still there";
        EXPECT_EQ(errno, ESRCH);
    }
}

TEST_F(HostileReader, SlowButSteadyAnswersAreNotCutOff) {
    // Batches a fifth of a second apart, in all longer than the processor
    // time allowed without a word: a reader that sleeps between them
    // neither loops nor hangs.
    Reader_Limits().stallMilliseconds = 1000;
    auto source = open(QStringLiteral("slow-rows"));
    const ExternalTable t = source->readTable(QStringLiteral("t"));
    ASSERT_EQ(t.rows.size(), 15);
    EXPECT_EQ(t.rows.last().first().toText(), QStringLiteral("14"));
}

TEST_F(HostileReader, AnAnswerThatNeverEndsIsStoppedByItsOverallBound) {
    // Rows keep coming, a batch a tenth of a second. The bound is lowered
    // once the source is open, so that it is the read that reaches it.
    auto source = open(QStringLiteral("trickle"));
    Reader_Limits().overallSeconds = 1;
    try {
        source->readTable(QStringLiteral("t"));
        ADD_FAILURE() << "no error";
    } catch (const DbError& e) {
        // A bound that a sound but slow read could reach says so.
        EXPECT_EQ(e.number(), 3183);
        EXPECT_TRUE(e.description().startsWith(QStringLiteral("表太大："))) << e.description().toStdString();
    }
    source.reset();
    test::Expect_No_Children();
}

TEST_F(HostileReader, AReaderInAFirstPassThatSaysItIsAliveIsWaitedFor) {
    // Alive after each 150 ms of its processor time, ten times: more than
    // it may use without a word, counted afresh from each word.
    Reader_Limits().stallMilliseconds = 800;
    auto source = open(QStringLiteral("alive-then-rows"));
    const ExternalTable t = source->readTable(QStringLiteral("t"));
    ASSERT_EQ(t.rows.size(), 1);
    EXPECT_EQ(t.at(0, 0).toText(), QStringLiteral("done"));
}

TEST_F(HostileReader, AWatchedWaitHandsOverTheWindowAndStopsAtOnce) {
    // A reader that never answers (neither speaking nor working, with the
    // usual bound of that far off): only the watch ends the wait, and it
    // runs several times first.
    Reader_Limits().stallMilliseconds = 60000;
    auto source = open(QStringLiteral("hang"));
    int checks = 0;
    {
        LongWorkWatch watch([&](const WorkProgress&) { return ++checks < 4; });
        try {
            source->tableNames();
            ADD_FAILURE() << "no error";
        } catch (const DbError& e) {
            EXPECT_TRUE(Is_Work_Stopped(e)) << e.number();
        }
    }
    EXPECT_EQ(checks, 4);
    source.reset();
    test::Expect_No_Children();
}

TEST_F(HostileReader, AReaderThatNeitherSpeaksNorWorksIsNotAnsweringNeverDamaged) {
    // The one bound counted on the wall clock, short here alone: a reader
    // that sleeps for good uses no processor time however long it is
    // given, and a busy machine can only make it sleep longer. The bound is
    // set once the reader answered its opening, so that nothing but that
    // sleep reaches it. It ends the wait also while the window is handed
    // its events, and the process is killed.
    for (const bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "watched" : "not watched");
        const QString file = path(QStringLiteral("hang"));
        ReaderProcess process(file, openRequest(file));
        process.open();
        const pid_t pid = process.pid();
        Reader_Limits().silentMilliseconds = 1000;
        int checks = 0;
        std::optional<LongWorkWatch> watch;
        if (watched) watch.emplace([&](const WorkProgress&) { return ++checks > 0; });
        try {
            process.call(ReaderMessage(ReaderOp::TableNames).bytes());
            ADD_FAILURE() << "no error";
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), 3043) << e.description().toStdString();
            EXPECT_TRUE(e.description().startsWith(QStringLiteral("读取文件的进程没有回答：")))
                << e.description().toStdString();
            EXPECT_TRUE(e.description().contains(QDir::toNativeSeparators(file)))
                << e.description().toStdString();
        }
        watch.reset();
        Reader_Limits().silentMilliseconds = saved_.silentMilliseconds;
        if (watched) {
            EXPECT_GT(checks, 0);
        }
        EXPECT_FALSE(process.running());
        ASSERT_TRUE(WIFSIGNALED(process.lastStatus()));
        EXPECT_EQ(WTERMSIG(process.lastStatus()), SIGKILL);
        errno = 0;
        EXPECT_EQ(::kill(pid, 0), -1) << "the process is still there";
        EXPECT_EQ(errno, ESRCH);
    }
    test::Expect_No_Children();
}

TEST_F(HostileReader, AReaderTheMachineDoesNotRunIsWaitedFor) {
    // As a busy machine would, stopped for several times the processor time
    // it may use without a word (the whole group: the keeper, the reader):
    // a reader that does not run is not a reader that loops. Then it runs
    // again and the answer comes whole.
    Reader_Limits().stallMilliseconds = 300;
    const QString file = path(QStringLiteral("slow-rows"));
    ReaderProcess process(file, openRequest(file));
    process.open();
    const pid_t group = process.pid();
    QElapsedTimer stopped;
    bool resumed = false;
    int batches = 0;
    {
        LongWorkWatch watch([&](const WorkProgress&) {
            if (!stopped.isValid()) {
                ::kill(-group, SIGSTOP);
                stopped.start();
            } else if (!resumed && stopped.elapsed() > 2000) {
                ::kill(-group, SIGCONT);
                resumed = true;
            }
            return true;
        });
        ReaderMessage read(ReaderOp::ReadTable);
        read << QStringLiteral("t");
        process.stream(
            read.bytes(), [&](QDataStream&) { ++batches; }, file, [](QDataStream&) {});
    }
    if (!resumed) ::kill(-group, SIGCONT);
    EXPECT_TRUE(resumed);
    EXPECT_EQ(batches, 15);
    EXPECT_TRUE(process.running());
}

TEST_F(HostileReader, AKeeperKilledOutrightTakesTheReaderAndItsGroupAlong) {
    const QString file = path(QStringLiteral("family"));
    ReaderProcess process(file, openRequest(file));
    process.open();
    const pid_t keeper = process.pid();
    // Told apart from the reader: ending the reader by its name does not
    // hit the keeper first.
    EXPECT_EQ(procText(keeper, "comm"), QByteArray("jianheng-keeper\n"));
    const QByteArray keeperLine = procText(keeper, "cmdline");
    EXPECT_EQ(keeperLine.left(keeperLine.indexOf('\0')), QByteArray("jianheng-keeper"));
    EXPECT_FALSE(keeperLine.contains("hostile_reader")) << keeperLine.toStdString();

    QDataStream in(process.call(ReaderMessage(ReaderOp::TableNames).bytes()));
    const QStringList pids = Take_Names(in);
    ASSERT_EQ(pids.size(), 3);
    const pid_t reader = pids[0].toInt();
    const pid_t inGroup = pids[1].toInt();
    const pid_t leftGroup = pids[2].toInt();
    EXPECT_EQ(procText(reader, "comm"), QByteArray("hostile_reader\n"));
    EXPECT_TRUE(procText(reader, "cmdline").contains("hostile_reader"));

    ::kill(keeper, SIGKILL);
    EXPECT_TRUE(endsWithin(reader, 60000));
    EXPECT_TRUE(endsWithin(inGroup, 60000));
    // The one that left the group still holds the channel: the program
    // sees the keeper's end and does not wait on it. (Should it wait, the
    // watch stops the request after a minute of checks at the least.) The
    // keeper was killed from outside, not by the file.
    int checks = 0;
    {
        LongWorkWatch watch([&](const WorkProgress&) { return ++checks < 1200; });
        expectEnded([&] { process.call(ReaderMessage(ReaderOp::TableNames).bytes()); }, file, SIGKILL,
                    "keeper killed");
    }
    EXPECT_FALSE(process.running());
    ::kill(leftGroup, SIGKILL);
    test::Expect_No_Children();
}

TEST_F(HostileReader, AReaderThatWorksHoweverLittleIsNeverNamedAsNotAnswering) {
    // Each goes far longer without a word than the bound of a reader that
    // neither speaks nor works (lowered to 3 s once it is open), working
    // only now and then: by its own sleeps, at 4 % of a processor, or held
    // by the test (its whole group stopped for 0.6 s at a time, let go on
    // until it worked 40 ms more; what is left of the bound leaves room for
    // the test itself to be run late). Each gives the answer it gives at
    // rest: its table, or, looping, the damaged-file message.
    struct Case {
        const char* script;
        bool held;
        int stallMilliseconds;
        bool loops;
    } cases[] = {
        {"throttled", false, 5000, false},
        {"work-then-answer", true, 5000, false},
        {"spin", true, 400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Reader_Limits().stallMilliseconds = c.stallMilliseconds;
        const QString file = path(QString::fromLatin1(c.script));
        ReaderProcess process(file, openRequest(file));
        process.open();
        const pid_t group = process.pid();
        const pid_t reader = readerOf(group);
        Reader_Limits().silentMilliseconds = 3000;
        bool stopped = false;
        int holds = 0;
        QElapsedTimer since;
        qint64 workAtGo = -1;
        std::optional<DbError> error;
        QStringList names;
        {
            LongWorkWatch watch([&](const WorkProgress&) {
                if (!c.held) return true;
                if (stopped && since.elapsed() >= 600) {
                    ::kill(-group, SIGCONT);
                    stopped = false;
                    workAtGo = Process_Tree_Processor_Ms(reader);
                } else if (!stopped && (workAtGo < 0 || Process_Tree_Processor_Ms(reader) >= workAtGo + 40)) {
                    ::kill(-group, SIGSTOP);
                    stopped = true;
                    since.start();
                    ++holds;
                }
                return true;
            });
            try {
                QDataStream in(process.call(ReaderMessage(ReaderOp::TableNames).bytes()));
                names = Take_Names(in);
            } catch (const DbError& e) {
                error = e;
            }
        }
        if (stopped) ::kill(-group, SIGCONT);
        Reader_Limits().silentMilliseconds = saved_.silentMilliseconds;
        if (c.held) {
            EXPECT_GE(holds, 6); // held, in all, longer than the bound
        }
        if (c.loops) {
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->number(), 3343) << error->description().toStdString();
        } else {
            EXPECT_FALSE(error.has_value()) << error->description().toStdString();
            EXPECT_EQ(names, QStringList{QStringLiteral("t")});
        }
    }
    test::Expect_No_Children();
}

TEST_F(HostileReader, TheWorkOfChildrenLeftToTheSystemCountsAsTheReaders) {
    // Its children, reaped by the system as they end (SIGCHLD ignored), do
    // 6 s of work in all while it says nothing: it loops, as if it did that
    // work itself, though no process is left whose times hold theirs.
    Reader_Limits().stallMilliseconds = 1000;
    const QString file = path(QStringLiteral("ignore-children"));
    ReaderProcess process(file, openRequest(file));
    process.open();
    expectDamaged([&] { process.call(ReaderMessage(ReaderOp::TableNames).bytes()); }, file, "its children");
    ASSERT_TRUE(WIFSIGNALED(process.lastStatus()));
    EXPECT_EQ(WTERMSIG(process.lastStatus()), SIGKILL); // we killed it
    test::Expect_No_Children();
}

TEST_F(HostileReader, AReaderSideHeldAsAWholeEndsTheWaitAtOnceAndIsEndedOnceItRuns) {
    // Held, keeper and reader, by SIGSTOP of the group or by a cgroup
    // freezer (a killed frozen process ends only when it is thawed): the
    // reader is named as not answering once the bound is passed, and the
    // wait ends there, the keeper left to end in the background. It is let
    // go after a minute at the latest, so that a wait that does block ends
    // (and the test fails) rather than hangs.
    for (const bool frozen : {false, true}) {
        SCOPED_TRACE(frozen ? "frozen" : "stopped");
        std::optional<test::TestCgroup> cgroup;
        if (frozen) cgroup.emplace(test::TestCgroup::Freezer);
        if (frozen && !cgroup->usable()) {
            std::fprintf(
                stderr,
                "(no freezer cgroup of the test's own can be made here: the frozen case is left out)\n");
            continue;
        }
        const QString file = path(QStringLiteral("hang"));
        ReaderProcess process(file, openRequest(file));
        process.open();
        const pid_t keeper = process.pid();
        const pid_t reader = readerOf(keeper);
        ASSERT_GT(reader, 0);
        if (frozen) {
            ASSERT_TRUE(cgroup->add(keeper) && cgroup->add(reader) && cgroup->freeze(true));
        } else {
            ASSERT_EQ(::kill(-keeper, SIGSTOP), 0);
        }
        const auto letGo = [&] { frozen ? (void)cgroup->freeze(false) : (void)::kill(-keeper, SIGCONT); };
        std::mutex lock;
        std::condition_variable ask;
        bool asked = false;
        bool letGoFirst = false;
        std::thread guard([&] {
            std::unique_lock<std::mutex> hold(lock);
            if (!ask.wait_for(hold, std::chrono::seconds(60), [&] { return asked; })) letGoFirst = true;
            letGo();
        });
        Reader_Limits().silentMilliseconds = 1000;
        try {
            process.call(ReaderMessage(ReaderOp::TableNames).bytes());
            ADD_FAILURE() << "no error";
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), 3043) << e.description().toStdString();
        }
        Reader_Limits().silentMilliseconds = saved_.silentMilliseconds;
        // The wait ended while it was held: nothing of the program's waited
        // for the keeper.
        const bool keeperThere = ::kill(keeper, 0) == 0;
        {
            const std::lock_guard<std::mutex> hold(lock);
            EXPECT_FALSE(letGoFirst);
            asked = true;
        }
        ask.notify_one();
        guard.join();
        EXPECT_TRUE(keeperThere);
        // Once it runs, it ends (asked, or killed by the background's bound).
        ASSERT_TRUE(WIFSIGNALED(process.lastStatus()));
        EXPECT_EQ(WTERMSIG(process.lastStatus()), SIGKILL);
        test::Expect_No_Children();
    }
}

TEST_F(HostileReader, AStoppedKeeperHoldsUpNoAnswer) {
    // Its reader answers; ending them does not wait out the keeper's
    // grace, as a reader closed after one answer (a layout workbook's) is.
    const QString file = path(QStringLiteral("segv-on-read"));
    ReaderProcess process(file, openRequest(file));
    process.open();
    const pid_t keeper = process.pid();
    ASSERT_EQ(::kill(keeper, SIGSTOP), 0);
    QDataStream in(process.call(ReaderMessage(ReaderOp::TableNames).bytes()));
    EXPECT_EQ(Take_Names(in), QStringList{QStringLiteral("t")});
    process.stop();
    EXPECT_FALSE(process.running());
    // Left, stopped, to end in the background.
    EXPECT_EQ(::kill(keeper, 0), 0);
    EXPECT_TRUE(Process_Is_Stopped(keeper));
    ::kill(keeper, SIGCONT);
    process.lastStatus();
    test::Expect_No_Children();
}

TEST_F(HostileReader, AReaderTheOutOfMemoryKillerEndsRanOutOfTheMachinesMemory) {
    // Its group's memory limited below the reader's own: the kernel's
    // out-of-memory killer ends it, not its limit.
    test::TestCgroup cgroup(test::TestCgroup::Memory);
    if (!cgroup.usable()) GTEST_SKIP() << "no memory cgroup of the test's own can be made here";
    Reader_Limits().cpuSeconds = 60;
    Reader_Limits().stallMilliseconds = 60000;
    const QString file = path(QStringLiteral("swell"));
    ReaderProcess process(file, openRequest(file));
    process.open();
    const pid_t keeper = process.pid();
    const pid_t reader = readerOf(keeper);
    ASSERT_GT(reader, 0);
    ASSERT_TRUE(cgroup.limitMemory(qint64(64) << 20));
    ASSERT_TRUE(cgroup.add(keeper) && cgroup.add(reader));
    try {
        process.call(ReaderMessage(ReaderOp::TableNames).bytes());
        ADD_FAILURE() << "no error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3035) << e.description().toStdString();
        EXPECT_EQ(e.description(),
                  QStringLiteral("系统内存不足：读取“%1”时机器的内存用尽，读取文件的进程被系统结束了。")
                      .arg(QDir::toNativeSeparators(file)));
    }
    test::Expect_No_Children();
}

TEST_F(HostileReader, AWatchSeesTheRowsAndARequestFromItsEventsIsRefused) {
    auto source = open(QStringLiteral("slow-rows"));
    WorkProgress last;
    int refused = 0;
    LongWorkWatch watch([&](const WorkProgress& p) {
        last = p;
        // As if the window's events asked the same reader for something
        // while it answers: refused, and the answer under way goes on.
        try {
            source->tableNames();
        } catch (const DbError& e) {
            if (e.number() == 3211) ++refused;
        }
        return true;
    });
    Long_Work_Begin(QStringLiteral("t"));
    const ExternalTable t = source->readTable(QStringLiteral("t"));
    ASSERT_EQ(t.rows.size(), 15);
    EXPECT_EQ(t.at(14, 0).toText(), QStringLiteral("14"));
    EXPECT_GT(refused, 0);
    EXPECT_EQ(last.what, QStringLiteral("t"));
    EXPECT_GT(last.rows, 0);
}

TEST_F(HostileReader, InheritsNoDescriptorOfTheProgram) {
    // A descriptor opened without close-on-exec, as a library might.
    const QString secret = path(QStringLiteral("template.ftd"));
    QFile(secret).open(QIODevice::WriteOnly);
    const int fd = ::open(QFile::encodeName(secret).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    auto source = open(QStringLiteral("descriptors"));
    const QStringList seen = source->tableNames();
    ::close(fd);
    QStringList numbers;
    for (const QString& s : seen) {
        EXPECT_FALSE(s.contains(QStringLiteral("template.ftd"))) << s.toStdString();
        numbers << s.section(u'=', -1);
    }
    numbers.sort();
    EXPECT_EQ(numbers, QStringList({"0", "1", "2"})) << seen.join(u' ').toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("/dev/null=1"))) << seen.join(u' ').toStdString();
    EXPECT_TRUE(seen.filter(QStringLiteral("=0")).value(0).startsWith(QStringLiteral("socket:")));
}

// ------------------------------------------------------------ real files

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void patch32(QByteArray& bytes, int at, quint32 value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

void patch16(QByteArray& bytes, int at, quint16 value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// A dBASE table of every kind of value, Nulls among them.
void makeDbf(const QString& file, int rows) {
    DBFHandle h = DBFCreateEx(QFile::encodeName(file).constData(), "LDID/77");
    ASSERT_TRUE(h);
    DBFAddField(h, "NAME", FTString, 20, 0);
    DBFAddField(h, "QTY", FTInteger, 8, 0);
    DBFAddField(h, "PRICE", FTDouble, 12, 3);
    DBFAddField(h, "ODATE", FTDate, 8, 0);
    DBFAddField(h, "PAID", FTLogical, 1, 0);
    QStringEncoder gbk("GB18030");
    for (int r = 0; r < rows; ++r) {
        const QByteArray name = gbk.encode(QStringLiteral("客户%1").arg(r));
        DBFWriteStringAttribute(h, r, 0, name.constData());
        if (r % 7 == 3)
            DBFWriteNULLAttribute(h, r, 1);
        else
            DBFWriteIntegerAttribute(h, r, 1, r * 3 - 50);
        DBFWriteDoubleAttribute(h, r, 2, r * 1.125);
        const QByteArray date = QByteArray::number(20240101 + r % 28);
        DBFWriteAttributeDirectly(h, r, 3, const_cast<char*>(date.constData()));
        DBFWriteLogicalAttribute(h, r, 4, r % 2 ? 'T' : 'F');
    }
    DBFClose(h);
}

// Every table of a source read, as the program reads a source it prints
// from; the first error thrown.
std::optional<DbError> readEverything(const QString& connect, const QString& path) {
    try {
        auto source = Open_External_Source(false, connect, path);
        for (const QString& table : source->tableNames())
            source->readTable(table);
    } catch (const DbError& e) {
        return e;
    }
    return std::nullopt;
}

void expectSameTables(const ExternalTable& a, const ExternalTable& b) {
    EXPECT_EQ(a.name, b.name);
    ASSERT_EQ(a.fields.size(), b.fields.size());
    for (qsizetype i = 0; i < a.fields.size(); ++i) {
        EXPECT_EQ(a.fields[i].name, b.fields[i].name);
        EXPECT_EQ(a.fields[i].type, b.fields[i].type);
    }
    ASSERT_EQ(a.rows.size(), b.rows.size());
    for (qsizetype r = 0; r < a.rows.size(); ++r) {
        ASSERT_EQ(a.rows.id(r), b.rows.id(r));
        const QList<Variant> rowA = a.rows[r];
        const QList<Variant> rowB = b.rows[r];
        ASSERT_EQ(rowA.size(), rowB.size());
        for (qsizetype c = 0; c < rowA.size(); ++c) {
            const Variant& x = rowA[c];
            const Variant& y = rowB[c];
            ASSERT_EQ(x.type(), y.type()) << "row " << r << " column " << c;
            ASSERT_EQ(x.toText(), y.toText()) << "row " << r << " column " << c;
            if (x.isNumber() || x.isDate()) {
                ASSERT_EQ(x.toDouble(), y.toDouble());
            }
        }
    }
}

} // namespace

TEST_F(ReaderTest, TablesReadInTheReaderAreTheTablesReadHere) {
    // The usual limits: an AddressSanitizer build's reader is slower, and
    // holds freed memory back for a while.
    Reader_Limits() = saved_;
    // Enough rows for many batches; texts in GBK and UTF-8, numbers, dates,
    // Yes/No and Nulls.
    makeDbf(path(QStringLiteral("orders.dbf")), 6000);
    QByteArray csv = "单号,客户,金额,日期\r\n";
    for (int r = 0; r < 6000; ++r)
        csv +=
            QStringLiteral("N%1,\"甲, 乙%1\",%2,2024-03-%3\r\n").arg(r).arg(r * 0.5).arg(1 + r % 28).toUtf8();
    writeFile(path(QStringLiteral("orders.csv")), csv);
    test::Make_Paradox_Orders(path(QStringLiteral("ORDERS.DB")), 3000);

    struct Case {
        const char* connect;
        ExternalKind kind;
        const char* table;
    } cases[] = {
        {"dBASE IV;", ExternalKind::DBase, "orders"},
        {"Text;", ExternalKind::Text, "orders.csv"},
        {"Paradox 4.x;", ExternalKind::Paradox, "ORDERS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connect);
        auto here = external::Open_File_Source(c.kind, dir_.path());
        auto there = Open_External_Source(false, QString::fromLatin1(c.connect), dir_.path());
        EXPECT_EQ(there->kind(), here->kind());
        EXPECT_EQ(there->writable(), here->writable());
        EXPECT_EQ(there->tableNames(), here->tableNames());
        const QString table = QString::fromLatin1(c.table);
        const ExternalTable a = here->readTable(table);
        ASSERT_GT(a.rows.size(), 1000);
        expectSameTables(there->readTable(table), a);
        EXPECT_EQ(there->fields(table).size(), a.fields.size());
    }
}

TEST_F(ReaderTest, DamagedFilesOfEveryKindAreAnsweredAndTheProgramGoesOn) {
    Reader_Limits().program.clear(); // the program's own reader
    Reader_Limits().stallMilliseconds = 700;
    // Damage as it comes: headers that promise more than the file holds,
    // fields longer than their record, containers of nothing.
    makeDbf(path(QStringLiteral("sound.dbf")), 3);
    const QByteArray dbf = readFile(path(QStringLiteral("sound.dbf")));
    ASSERT_FALSE(dbf.isEmpty());
    test::Make_Paradox_Orders(path(QStringLiteral("SOUND.DB")), 3);
    const QByteArray px = readFile(path(QStringLiteral("SOUND.DB")));
    ASSERT_GT(px.size(), 0x80);

    QByteArray manyRecords = dbf;
    patch32(manyRecords, 4, 0x7FFFFFFF);
    QByteArray longField = dbf;
    patch16(longField, 10, 2); // a record of two bytes, fields of fifty
    QByteArray pxLongField = px;
    patch16(pxLongField, 0, 2);
    QByteArray pxManyRecords = px;
    patch32(pxManyRecords, 6, 0x7FFFFFFF);
    QByteArray xls("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    xls += QByteArray(0x1E - 8, '\0') + QByteArray("\xFF\xFF\xFF\xFF", 4) + QByteArray(4096, '\xFF');
    QByteArray jet(4096 * 4, '\0');
    std::memcpy(jet.data() + 4, "Standard Jet DB", 15);
    for (int i = 0x100; i < jet.size(); ++i)
        jet[i] = char((i * 7919) >> 3);

    // Each is answered, with an error or with what rows the reader could
    // make of it; a file whose promised rows cannot be read must not be
    // believed (read here, these two run for minutes and swell).
    struct Case {
        const char* connect;
        const char* file;
        QByteArray bytes;
        bool refused;
    } cases[] = {
        {"dBASE IV;", "many.dbf", manyRecords, true},    {"FoxPro 2.6;", "long.dbf", longField, false},
        {"Paradox 4.x;", "LONG.DB", pxLongField, false}, {"Paradox 4.x;", "MANY.DB", pxManyRecords, true},
        {"Excel 8.0;", "book.xls", xls, false},          {"Access", "orders.mdb", jet, false},
        {"Access", "empty.mdb", QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QTemporaryDir one;
        const QString file = one.filePath(QString::fromLatin1(c.file));
        writeFile(file, c.bytes);
        const ExternalKind kind = External_Kind(QString::fromLatin1(c.connect));
        const QString where = External_Kind_Is_Folder(kind) ? one.path() : file;
        const auto error = readEverything(QString::fromLatin1(c.connect), where);
        if (c.refused) {
            EXPECT_TRUE(error.has_value());
        }
    }
    test::Expect_No_Children();

    // The program goes on: a sound table still reads.
    Reader_Limits() = saved_;
    auto source = Open_External_Source(false, QStringLiteral("dBASE IV;"), dir_.path());
    EXPECT_EQ(source->readTable(QStringLiteral("sound")).rows.size(), 3);
}

TEST_F(ReaderTest, ATableLargerThanTheReaderCouldHoldIsReadAllTheSame) {
    // A million rows: read whole, they would need several times the
    // reader's memory; streamed, the reader holds a piece of the file and a
    // batch of rows at a time. (An AddressSanitizer reader keeps freed
    // memory back for a while, so it keeps its usual limit.)
    Reader_Limits() = saved_;
#if !defined(__SANITIZE_ADDRESS__)
    Reader_Limits().memoryBytes = qint64(160) << 20;
#endif
    QFile big(path(QStringLiteral("big.csv")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write("no,name\n");
    QByteArray block;
    for (int r = 0; r < 10000; ++r)
        block += QByteArray::number(r) + ",some customer name\n";
    for (int i = 0; i < 100; ++i)
        big.write(block);
    big.close();

    auto source = Open_External_Source(false, QStringLiteral("Text;"), dir_.path());
    const ExternalTable t = source->readTable(QStringLiteral("big.csv"));
    ASSERT_EQ(t.rows.size(), 1000000);
    EXPECT_EQ(t.value(0, QStringLiteral("no")).toText(), QStringLiteral("0"));
    EXPECT_EQ(t.value(999999, QStringLiteral("no")).toText(), QStringLiteral("9999"));
    EXPECT_EQ(t.value(999999, QStringLiteral("name")).toText(), QStringLiteral("some customer name"));
    EXPECT_EQ(t.rowId(999999), 999999);
}

TEST_F(ReaderTest, AReaderEndedFromOutsideMidReadIsSaidToBeEndedNeverTheFileDamaged) {
    // Sound files, large enough that the reader is still at them when the
    // program has its first rows: then the keeper or the reader is ended
    // as a user (or ending the reader by its name) would.
    Reader_Limits() = saved_;
    QFile csv(path(QStringLiteral("big.csv")));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("no,name\n");
    QByteArray block;
    for (int r = 0; r < 10000; ++r)
        block += QByteArray::number(r) + ",some customer name\n";
    for (int i = 0; i < 100; ++i)
        csv.write(block);
    csv.close();
    makeDbf(path(QStringLiteral("big.dbf")), 200000);

    struct Source {
        const char* connect;
        const char* table;
    } sources[] = {{"Text;", "big.csv"}, {"dBASE IV;", "big"}};
    struct Kill {
        const char* what;
        bool keeper;
        int signal;
    } kills[] = {
        {"kill -9 of the keeper", true, SIGKILL},
        {"kill -9 of the reader", false, SIGKILL},
        {"SIGTERM of the reader", false, SIGTERM},
    };
    for (const Source& source : sources) {
        for (const Kill& k : kills) {
            SCOPED_TRACE(std::string(source.connect) + " " + k.what);
            auto src = Open_External_Source(false, QString::fromLatin1(source.connect), dir_.path());
            pid_t killed = -1;
            LongWorkWatch watch([&](const WorkProgress& p) {
                if (killed > 0 || p.rows == 0) return true;
                const pid_t keeper = childNamed(::getpid(), "jianheng-keeper");
                killed = k.keeper ? keeper : childNamed(keeper, "jianheng-reader");
                EXPECT_GT(killed, 0);
                if (killed > 0) ::kill(killed, k.signal);
                return true;
            });
            expectEnded([&] { src->readTable(QString::fromLatin1(source.table)); }, dir_.path(), k.signal,
                        k.what);
            EXPECT_GT(killed, 0);
            src.reset();
            test::Expect_No_Children();
        }
    }
}

// ------------------------------------------------------------ starting the reader

// A reader ended by someone else before it says it is ready (its libraries
// still loading) was ended, and the message says by which signal, as for a
// reader ended later; never that it could not start.
TEST_F(HostileReader, AReaderEndedWhileItStartsIsSaidToBeEndedWithItsSignal) {
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal);
        const QString held = path(QStringLiteral("held-%1").arg(signal));
        test::ScopedEnvironment environment;
        environment.set("JH_HOSTILE_HOLD_START", QFile::encodeName(held));
        const QString file = path(QStringLiteral("t"));
        ReaderProcess process(file, openRequest(file));
        std::atomic<bool> done{false};
        std::thread killer([&] {
            // Until the reader wrote down its id (a bound on a failing test).
            for (int i = 0; i < 30000 && !done; ++i) {
                const pid_t reader = pid_t(test::OdbcConfig::read(held).trimmed().toInt());
                if (reader > 0) {
                    ::kill(reader, signal);
                    return;
                }
                ::usleep(1000);
            }
        });
        expectEnded([&] { process.open(); }, file, signal, "killed while starting");
        done = true;
        killer.join();
    }
    test::Expect_No_Children();
}

// A reader program that is missing is "not found"; one that is there but
// cannot be run (no execute permission, not a program of this machine) says
// so, naming it.
TEST_F(ReaderTest, AReaderProgramThatCannotRunIsToldApartFromAMissingOne) {
    const QString text = path(QStringLiteral("reader-text"));
    const QString bytes = path(QStringLiteral("reader-bytes"));
    for (const QString& name : {text, bytes}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name == text ? "not a program\n" : QByteArray(64, '\x7f'));
    }
    QFile::setPermissions(text, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::setPermissions(bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const struct {
        QString program;
        QString says;
    } cases[] = {
        {path(QStringLiteral("no-such-reader")), QStringLiteral("找不到读取文件的程序“%1”。")},
        {text, QStringLiteral("无法运行读取文件的程序“%1”：没有执行它的权限。")},
        {bytes, QStringLiteral("无法运行读取文件的程序“%1”：它不是这台机器能运行的程序。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        Reader_Limits().program = c.program;
        ReaderProcess process(c.program);
        try {
            process.open();
            ADD_FAILURE() << "started";
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), 3170);
            EXPECT_EQ(e.description(), c.says.arg(QDir::toNativeSeparators(c.program)));
        }
    }
}

// The reader runs in a folder of its own, new, empty and open to its user
// alone, never in the folder the program was started from; the folder goes
// with the reader.
TEST_F(HostileReader, TheReaderRunsInAFolderOfItsOwnThatGoesWithIt) {
    const QString file = path(QStringLiteral("t"));
    const QString here = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    QString folder;
    {
        ReaderProcess process(file, openRequest(file));
        process.open();
        const pid_t reader = readerOf(process.pid());
        ASSERT_GT(reader, 0);
        for (const pid_t pid : {process.pid(), reader}) {
            const QString cwd = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget();
            EXPECT_NE(cwd, QDir(dir_.path()).canonicalPath());
            if (folder.isEmpty()) folder = cwd;
            EXPECT_EQ(cwd, folder);
        }
        const QFileInfo info(folder);
        EXPECT_TRUE(info.isDir()) << folder.toStdString();
        EXPECT_EQ(info.ownerId(), ::getuid());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder.toStdString();
        EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        process.stop();
        process.lastStatus();
    }
    QDir::setCurrent(here);
    EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    test::Expect_No_Children();
}

// An empty entry of a search path (a leading, trailing or doubled ":") or a
// relative one is the current folder to the dynamic linker: only the
// absolute ones are kept, in their order.
TEST(HelperProgram, LibrarySearchPathsKeepOnlyTheirAbsoluteFolders) {
    const struct {
        const char* path;
        const char* kept; // null: none is left
    } cases[] = {
        {"/usr/lib:/opt/lib", "/usr/lib:/opt/lib"},
        {":/usr/lib", "/usr/lib"},
        {"/usr/lib:", "/usr/lib"},
        {"/usr/lib::/opt/lib", "/usr/lib:/opt/lib"},
        {".:lib:/usr/lib:./x:../y", "/usr/lib"},
        {"", nullptr},
        {":", nullptr},
        {"lib", nullptr},
    };
    for (const auto& c : cases) {
        const QByteArray kept = Absolute_Search_Path(QByteArray(c.path));
        EXPECT_EQ(kept.isNull(), c.kept == nullptr) << c.path;
        if (c.kept) {
            EXPECT_EQ(kept, QByteArray(c.kept)) << c.path;
        }
    }
    // The environment a helper is given: its search paths made absolute,
    // dropped when nothing is left, everything else as it is.
    test::ScopedEnvironment environment;
    environment.set("LD_LIBRARY_PATH", ":/usr/lib::");
    environment.set("LTDL_LIBRARY_PATH", ".:lib");
    environment.set("JH_TEST_KEPT", ":x:");
    const QList<QByteArray> given = Helper_Environment();
    EXPECT_TRUE(given.contains("LD_LIBRARY_PATH=/usr/lib"));
    EXPECT_TRUE(given.contains("JH_TEST_KEPT=:x:"));
    for (const QByteArray& entry : given)
        EXPECT_FALSE(entry.startsWith("LTDL_LIBRARY_PATH=")) << entry.constData();
}

// A user's kill -9 of a reader while the out-of-memory killer ends some
// other process on the machine (here another reader, in a memory cgroup of
// its own) is a kill, with its signal: the memory of the machine is blamed
// only on what is the reader's own.
TEST_F(HostileReader, AKillWhileAnotherProcessRunsOutOfMemoryIsAKill) {
    test::TestCgroup cgroup(test::TestCgroup::Memory);
    if (!cgroup.usable()) GTEST_SKIP() << "no memory cgroup of the test's own can be made here";
    Reader_Limits().cpuSeconds = 60;
    Reader_Limits().stallMilliseconds = 60000;
    const QString swell = path(QStringLiteral("swell"));
    ReaderProcess other(swell, openRequest(swell));
    other.open();
    ASSERT_TRUE(cgroup.limitMemory(qint64(64) << 20));
    ASSERT_TRUE(cgroup.add(other.pid()) && cgroup.add(readerOf(other.pid())));

    const QString file = path(QStringLiteral("hang"));
    ReaderProcess process(file, openRequest(file));
    process.open();
    const pid_t reader = readerOf(process.pid());
    ASSERT_GT(reader, 0);
    std::thread elsewhere([&] {
        // The other reader is ended by the out-of-memory killer first.
        try {
            other.call(ReaderMessage(ReaderOp::TableNames).bytes());
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), 3035) << e.description().toStdString();
        }
        ::kill(reader, SIGKILL);
    });
    expectEnded([&] { process.call(ReaderMessage(ReaderOp::TableNames).bytes()); }, file, SIGKILL,
                "a kill -9 while another process ran out of memory");
    elsewhere.join();
    test::Expect_No_Children();
}
