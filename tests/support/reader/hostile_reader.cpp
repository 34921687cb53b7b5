// A reader process that misbehaves as its file name says, the way a reader
// broken by a damaged file would (or a reader a crafted file has taken
// over): it dies, hangs, spins, swells, or answers nonsense. The program's
// side must survive every one of them.
#include "platform/jet/JetReader.h"
#include "platform/reader/ReaderProcess.h"
#include "platform/reader/RowRecord.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <glib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace jh;

namespace {

void raw(const QByteArray& bytes) {
    if (::write(0, bytes.constData(), size_t(bytes.size())) != bytes.size()) ::_exit(9);
}

void frame(quint8 kind, const QByteArray& body) {
    const quint32 size = quint32(body.size() + 1);
    raw(QByteArray(reinterpret_cast<const char*>(&size), sizeof size) + char(kind) + body);
}

QByteArray header(int fields) {
    ReaderMessage m;
    m << QStringLiteral("t") << qint32(fields);
    for (int i = 0; i < fields; ++i)
        m << QStringLiteral("f%1").arg(i) << qint32(FieldType::Text);
    return m.bytes();
}

// A batch of rows as readers send them: the count, then each row's length
// and its record.
QByteArray batch(const QList<QByteArray>& records) {
    QByteArray out;
    Put_Varint(out, quint64(records.size()));
    for (const QByteArray& r : records) {
        Put_Varint(out, quint64(r.size()));
        out += r;
    }
    return out;
}

QByteArray textRows(int rows, const QString& text) {
    QList<QByteArray> records;
    RowRecord record;
    for (int r = 0; r < rows; ++r) {
        record.start(r);
        record.text(text);
        records.append(record.bytes().toByteArray());
    }
    return batch(records);
}

// The descriptors this process got, as "target=number", listed before it
// opens any of its own: only its channel and the standard ones should be
// there.
QStringList inherited;

void listInherited() {
    for (int fd = 0; fd < 1024; ++fd) {
        char target[512] = {};
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        if (n > 0) inherited << QString::fromLocal8Bit(target, n) + u'=' + QString::number(fd);
    }
}

// Dies of a segmentation fault as a reader does whose library read past its
// buffer: by the signal itself, not through a sanitizer's handler of it.
[[noreturn]] void segmentationFault() {
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
    std::abort();
}

// Works on the processor for `ms` of this thread's own processor time,
// however long the machine takes to give it that.
void work(int ms) {
    const auto used = [] {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    };
    const qint64 until = used() + ms;
    volatile unsigned long n = 0;
    while (used() < until)
        for (int i = 0; i < 10000; ++i)
            n = n + 1;
}

// Starts a process that does `what` (never returns in it); gives its id once
// it is under way.
template <typename What> pid_t startProcess(What what) {
    int ready[2];
    if (::pipe(ready) != 0) ::_exit(9);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        what(ready[1]);
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    if (pid < 0 || ::read(ready[0], &c, 1) != 1) ::_exit(9);
    ::close(ready[0]);
    return pid;
}

void started(int fd) {
    if (::write(fd, "x", 1) != 1) ::_exit(9);
    ::close(fd);
}

bool act(const QString& script, ReaderOp op, ReaderReply& reply) {
    if (script == "abort") std::abort();
    if (script == "segv-on-read") {
        if (op == ReaderOp::ReadTable) segmentationFault();
        ReaderMessage m;
        m << qint32(1) << QStringLiteral("t");
        reply.value(m.bytes());
        return true;
    }
    if (script == "segv") segmentationFault();
    if (script == "hang")
        for (;;)
            ::pause();
    if (script == "spin") {
        volatile unsigned long n = 0;
        for (;;)
            n = n + 1;
    }
    if (script == "spin-child") {
        // A process it started loops; the reader itself waits for it.
        startProcess([](int fd) {
            started(fd);
            volatile unsigned long n = 0;
            for (;;)
                n = n + 1;
        });
        for (;;)
            ::pause();
    }
    if (script == "family") {
        // Starts a process that stays in its group and one that leaves it
        // (both keep the channel), and names them after itself; then
        // answers nothing more.
        if (op != ReaderOp::TableNames)
            for (;;)
                ::pause();
        const pid_t inGroup = startProcess([](int fd) {
            started(fd);
            for (;;)
                ::pause();
        });
        const pid_t leftGroup = startProcess([](int fd) {
            ::setsid();
            started(fd);
            for (;;)
                ::pause();
        });
        ReaderMessage m;
        Put_Names(m.stream(),
                  {QString::number(::getpid()), QString::number(inGroup), QString::number(leftGroup)});
        reply.value(m.bytes());
        return true;
    }
    if (script == "swell") {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (;;) {
            blocks.emplace_back(new char[16 << 20]);
            std::memset(blocks.back().get(), 1, 16 << 20);
        }
    }
    if (script == "swell-glib") {
        // As libmdb does on a value it cannot hold.
        for (;;)
            std::memset(g_malloc(16 << 20), 1, 16 << 20);
    }
    if (script == "exit") ::_exit(0);
    if (script == "unknown-answer") {
        frame(99, {});
        return true;
    }
    if (script == "huge-length") {
        const quint32 size = 0xFFFFFFF0u;
        raw(QByteArray(reinterpret_cast<const char*>(&size), sizeof size));
        for (;;)
            ::pause();
    }
    if (script == "lying-count") {
        ReaderMessage m;
        m << qint32(1000000000);
        reply.value(m.bytes());
        return true;
    }
    if (script == "bad-type") {
        ReaderMessage m;
        m << QStringLiteral("t") << qint32(1) << QStringLiteral("f") << qint32(99);
        reply.value(m.bytes());
        reply.end();
        return true;
    }
    if (script == "bad-value") {
        reply.value(header(1));
        reply.rows(batch({QByteArray("\x00\x2A", 2)})); // row 0, a value of type 42
        reply.end();
        return true;
    }
    if (script == "long-row") {
        reply.value(header(1));
        RowRecord record;
        record.start(0);
        record.text(QStringLiteral("a"));
        record.text(QStringLiteral("b"));
        reply.rows(batch({record.bytes().toByteArray()}));
        reply.end();
        return true;
    }
    if (script == "cut-row") {
        // A text whose length runs past the end of its row.
        reply.value(header(1));
        reply.rows(batch({QByteArray("\x00\x05\x7F"
                                     "abc",
                                     6)}));
        reply.end();
        return true;
    }
    if (script == "endless-rows") {
        reply.value(header(1));
        for (;;)
            reply.rows(textRows(1000, QString(100, u'x')));
    }
    if (script == "exit-mid-stream") {
        reply.value(header(1));
        reply.rows(textRows(10, QStringLiteral("a")));
        ::_exit(0);
    }
    if (script == "error") {
        reply.error(3078, QStringLiteral("找不到输入表或查询“t”。"));
        return true;
    }
    if (script == "trickle") {
        // A batch of one row every tenth of a second, without end: never a
        // stall, only the overall bound of an answer stops it.
        reply.value(header(1));
        for (int i = 0;; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            reply.rows(textRows(1, QString::number(i)));
        }
    }
    if (script == "slow-table") {
        // A table "t" of one field "no" whose rows keep coming, a hundred a
        // tenth of a second, without end: a read as long as the user likes.
        if (op == ReaderOp::TableNames) {
            ReaderMessage m;
            Put_Names(m.stream(), {QStringLiteral("t")});
            reply.value(m.bytes());
            return true;
        }
        if (op == ReaderOp::Fields) {
            ReaderMessage m;
            m << qint32(1) << QStringLiteral("no") << qint32(FieldType::Text);
            reply.value(m.bytes());
            return true;
        }
        if (op != ReaderOp::ReadTable && op != ReaderOp::ReadUnprinted) return false;
        ReaderMessage m;
        m << QStringLiteral("t") << qint32(1) << QStringLiteral("no") << qint32(FieldType::Text);
        reply.value(m.bytes());
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            reply.rows(textRows(100, QStringLiteral("n")));
        }
    }
    if (script == "alive-then-rows") {
        // A long first pass over its file, working on the processor and
        // saying it is alive after each 150 ms of it, ten times: more
        // processor time in all than the test allows without a word. Then
        // one row.
        for (int i = 0; i < 10; ++i) {
            work(150);
            reply.alive();
        }
        reply.value(header(1));
        reply.rows(textRows(1, QStringLiteral("done")));
        reply.end();
        return true;
    }
    if (script == "slow-rows") {
        // Fifteen batches a fifth of a second apart: longer in all than the
        // wait the test allows for any one of them, which leaves the
        // reader's own start on a busy machine room to spare.
        reply.value(header(1));
        for (int i = 0; i < 15; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            reply.rows(textRows(1, QString::number(i)));
        }
        reply.end();
        return true;
    }
    if (script == "throttled" || script == "work-then-answer") {
        // Works on the processor, then names its one table: in a hundred
        // and sixty slices of 2 ms, each followed by a sleep of 48 ms (a
        // reader the machine gives 4 % of a processor), or in one go of
        // 400 ms (stopped and let go on again by the test).
        if (script == "throttled") {
            for (int i = 0; i < 160; ++i) {
                work(2);
                std::this_thread::sleep_for(std::chrono::milliseconds(48));
            }
        } else {
            work(400);
        }
        ReaderMessage m;
        Put_Names(m.stream(), {QStringLiteral("t")});
        reply.value(m.bytes());
        return true;
    }
    if (script == "ignore-children") {
        // As a driver that leaves its children to the system (SIGCHLD
        // ignored, so that they are reaped as they end and their time is
        // nobody's): forty of them, one after the other, each working
        // 150 ms of processor time. Then it names its one table.
        std::signal(SIGCHLD, SIG_IGN);
        for (int i = 0; i < 40; ++i) {
            int ended[2];
            if (::pipe(ended) != 0) ::_exit(9);
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(ended[0]);
                work(150);
                ::_exit(0);
            }
            ::close(ended[1]);
            char c = 0;
            while (::read(ended[0], &c, 1) < 0 && errno == EINTR) {
            }
            ::close(ended[0]);
        }
        ReaderMessage m;
        Put_Names(m.stream(), {QStringLiteral("t")});
        reply.value(m.bytes());
        return true;
    }
    if (script == "noisy" || script == "noisy-death") {
        // A library's warnings about a damaged file, 64 MB of them, then
        // its last words.
        const QByteArray line = "Warning: a column of a type this library does not know\n";
        QByteArray block;
        while (block.size() < (1 << 20))
            block += line;
        for (int i = 0; i < 64; ++i)
            if (::write(2, block.constData(), size_t(block.size())) != block.size()) ::_exit(9);
        const QByteArray last = "last words of the reader\n";
        if (::write(2, last.constData(), size_t(last.size())) != last.size()) ::_exit(9);
        if (script == "noisy-death") ::_exit(7);
        ReaderMessage m;
        m << qint32(1) << QStringLiteral("t");
        reply.value(m.bytes());
        return true;
    }
    if (script == "descriptors") {
        ReaderMessage m;
        m << qint32(inherited.size());
        for (const QString& e : inherited)
            m << e;
        reply.value(m.bytes());
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    Reader_Keep_Descendants(argc, argv);
    // A reader that never gets as far as saying it is ready (its libraries
    // still loading): it writes its id where JH_HOSTILE_HOLD_START says, and
    // waits to be ended.
    if (const char* hold = std::getenv("JH_HOSTILE_HOLD_START"); hold && *hold) {
        if (FILE* f = std::fopen(hold, "w")) {
            std::fprintf(f, "%d\n", int(::getpid()));
            std::fclose(f);
        }
        for (;;)
            ::pause();
    }
    listInherited();
    QCoreApplication app(argc, argv);
    Jet_Out_Of_Memory_Ends_Reader();
    QString script;
    return Reader_Serve(argc, argv, [&](ReaderOp op, QDataStream& in, ReaderReply& reply) {
        if (op == ReaderOp::OpenSource) {
            qint32 kind = 0;
            QString path;
            in >> kind >> path;
            script = QFileInfo(path).fileName();
            if (script == "abort-on-open") std::abort();
            ReaderMessage m;
            m << false;
            reply.value(m.bytes());
            return true;
        }
        return act(script, op, reply);
    });
}
