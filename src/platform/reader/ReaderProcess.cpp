#include "platform/reader/ReaderProcess.h"

#include "platform/process/HelperProgram.h"
#include "platform/reader/LongWork.h"
#include "platform/reader/ProcStat.h"
#include "platform/reader/ReaderWork.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <malloc.h>
#include <mutex>
#include <new>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define JH_READER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define JH_READER_ASAN 1
#endif
#endif

#ifdef JH_READER_ASAN
// The sanitizer allocator's interface (not every compiler ships its header).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
size_t __sanitizer_get_current_allocated_bytes();
}
#endif

namespace jh {

namespace {

// The largest message either side accepts: rows come in batches far below
// it, so a larger length can only be damage.
constexpr quint32 kMaxMessage = 64u << 20;

// The size at which a batch of rows leaves.
constexpr qsizetype kBatchBytes = 256 * 1024;

// How a sanitized reader ends that its watch found over its resident size.
constexpr int kOverResidentExit = 6;

// How long a reader's keeper, asked to end the reader and what it started,
// may go neither ending nor working (using processor time, it or what is
// below it); and the longest it may take in all, working or not.
constexpr qint64 kKeeperGraceMs = 10000;
constexpr qint64 kKeeperMostMs = 120000;

// How often a silent reader's processor time is looked at.
constexpr qint64 kLookEveryMs = 100;

// A process asked to end that uses no processor time, nor has anything
// below it use any, over this many looks stands still (frozen, or not run
// by the machine): the program waits no longer for it. Nor does it wait
// more than kEndingLooks looks in all: what is left ends in the background.
constexpr int kStillLooks = 5;
constexpr int kEndingLooks = 30;

// A thread that is ending its process (/proc's PF_EXITING).
constexpr long long kExiting = 0x4;

// A reader's start, until it says it is ready, is not counted against the
// limits of the requests: loading its libraries on a busy machine can take
// long. These bound a start that never ends.
constexpr qint64 kStartProcessorMs = 60000;
constexpr qint64 kStartSilentMs = 120000;

enum class Tag : quint8 { Null, Boolean, Long, Double, Text, Date };

} // namespace

ReaderLimits& Reader_Limits() {
    static ReaderLimits limits;
    return limits;
}

namespace {
qint64 readerMemory = 0; // set once a reader starts serving
} // namespace

qint64 Reader_Memory_Limit() {
    return readerMemory;
}

QString Reader_Program() {
    return Helper_Program_Path(Reader_Limits().program, "JH_READER_PROGRAM",
                               QStringLiteral("jianheng-reader"));
}

DbError Damaged_File_Error(const QString& file) {
    return DbError(3343, QStringLiteral("文件已损坏或格式错误：%1").arg(QDir::toNativeSeparators(file)));
}

DbError Reader_Memory_Error(const QString& file, qint64 bytes) {
    return DbError(3183, QStringLiteral("表太大：读取“%1”所需的内存超过了 %2 MB。")
                             .arg(QDir::toNativeSeparators(file))
                             .arg(bytes >> 20));
}

DbError Reader_No_Answer_Error(const QString& file, qint64 seconds) {
    return DbError(
        3043, QStringLiteral("读取文件的进程没有回答：读取“%1”的进程 %2 秒没有回音，也没有在工作，已停止。")
                  .arg(QDir::toNativeSeparators(file))
                  .arg(seconds));
}

DbError Reader_Ended_Error(const QString& file, int signal) {
    return DbError(
        3171,
        QStringLiteral("读取文件的进程被结束：读取“%1”的进程被另一个程序或用户结束了（信号 %2），没有读完。")
            .arg(QDir::toNativeSeparators(file))
            .arg(signal));
}

DbError Reader_Machine_Memory_Error(const QString& file) {
    return DbError(3035,
                   QStringLiteral("系统内存不足：读取“%1”时机器的内存用尽，读取文件的进程被系统结束了。")
                       .arg(QDir::toNativeSeparators(file)));
}

DbError Server_No_Answer_Error(const QString& source, qint64 seconds) {
    return DbError(3234, QStringLiteral("数据库服务器没有回答：“%1”等了 %2 秒仍无回音，已停止等待。")
                             .arg(QDir::toNativeSeparators(source))
                             .arg(seconds));
}

DbError Reader_Overtime_Error(const QString& file, qint64 seconds) {
    return DbError(3183, QStringLiteral("表太大：读取“%1”用了 %2 秒仍未读完，已停止。")
                             .arg(QDir::toNativeSeparators(file))
                             .arg(seconds));
}

// ---------------------------------------------------------------- values

void Put_Variant(QDataStream& out, const Variant& v) {
    switch (v.type()) {
    case VarType::Null:
        out << quint8(Tag::Null);
        break;
    case VarType::Boolean:
        out << quint8(Tag::Boolean) << v.toBool();
        break;
    case VarType::Long:
        out << quint8(Tag::Long) << qint64(v.toLong());
        break;
    case VarType::Double:
        out << quint8(Tag::Double) << v.toDouble();
        break;
    case VarType::Text:
        out << quint8(Tag::Text) << v.toText();
        break;
    case VarType::Date:
        out << quint8(Tag::Date) << v.dateSerial();
        break;
    }
}

Variant Take_Variant(QDataStream& in) {
    quint8 tag = 0;
    in >> tag;
    switch (Tag(tag)) {
    case Tag::Null:
        return {};
    case Tag::Boolean: {
        bool b = false;
        in >> b;
        return Variant(b);
    }
    case Tag::Long: {
        qint64 n = 0;
        in >> n;
        return Variant(n);
    }
    case Tag::Double: {
        double d = 0;
        in >> d;
        return Variant(d);
    }
    case Tag::Text: {
        QString s;
        in >> s;
        return Variant(s);
    }
    case Tag::Date: {
        double d = 0;
        in >> d;
        return Variant::fromDateSerial(d);
    }
    }
    in.setStatus(QDataStream::ReadCorruptData);
    return {};
}

qint32 Take_Count(QDataStream& in, int least) {
    qint32 n = 0;
    in >> n;
    const QIODevice* device = in.device();
    const qint64 left = device ? device->bytesAvailable() : 0;
    if (in.status() != QDataStream::Ok || n < 0 || qint64(n) * qMax(least, 1) > left) {
        in.setStatus(QDataStream::ReadCorruptData);
        return 0;
    }
    return n;
}

void Put_Names(QDataStream& out, const QStringList& names) {
    out << qint32(names.size());
    for (const QString& n : names)
        out << n;
}

QStringList Take_Names(QDataStream& in) {
    QStringList names;
    const qint32 n = Take_Count(in, 4);
    for (qint32 i = 0; i < n && in.status() == QDataStream::Ok; ++i) {
        QString s;
        in >> s;
        names.append(s);
    }
    return names;
}

void Require_Intact(const QDataStream& in, const QString& file) {
    if (in.status() != QDataStream::Ok) throw Damaged_File_Error(file);
}

// ---------------------------------------------------------------- program side

// The error output of one reader process: a pipe that a thread of ours
// drains as the reader writes, keeping the last few kilobytes. A library
// warning about a damaged file can write hundreds of megabytes in seconds;
// read as it comes, it neither reaches the program's own error output nor
// stops the reader on a full pipe.
class ReaderProcess::ErrorOutput {
public:
    static constexpr qsizetype Kept = 16 * 1024;

    ~ErrorOutput() { finish(); }

    // The end the reader writes to (to be closed once it is spawned); -1
    // when no pipe can be made.
    int open() {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return -1;
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            return -1;
        }
        ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
        from_ = out[0];
        return out[1];
    }

    void begin() {
        drain_ = std::thread([this] { drain(); });
    }

    // Once the reader is gone: takes what is left in the pipe and stops the
    // draining (the pipe may still have other writers, a program the reader
    // started, so its end is not waited for).
    void finish() {
        if (drain_.joinable()) {
            const char stop = 0;
            while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
            }
            drain_.join();
        }
        for (int* fd : {&from_, &wake_[0], &wake_[1]}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }

    QByteArray tail() const {
        const std::lock_guard<std::mutex> hold(lock_);
        return tail_;
    }

private:
    void drain() {
        for (;;) {
            pollfd p[2] = {{from_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Everything there now; then wait again, or stop.
            Piece got;
            while ((got = take()) == Piece::Taken) {
            }
            if (got == Piece::Closed || p[1].revents != 0) return;
        }
    }

    enum class Piece { Taken, None, Closed };
    Piece take() {
        char piece[64 * 1024];
        const ssize_t n = ::read(from_, piece, sizeof piece);
        if (n < 0) return errno == EINTR ? Piece::Taken : errno == EAGAIN ? Piece::None : Piece::Closed;
        if (n == 0) return Piece::Closed; // every writer is gone
        const std::lock_guard<std::mutex> hold(lock_);
        tail_.append(piece, n);
        if (tail_.size() > Kept) {
            tail_.remove(0, tail_.size() - Kept);
            // From a line's start: a line cut anywhere could begin inside a
            // password, where no scrub would know it.
            const qsizetype line = tail_.indexOf('\n');
            if (line >= 0 && line + 1 < tail_.size()) tail_.remove(0, line + 1);
        }
        return Piece::Taken;
    }

    int from_ = -1;
    int wake_[2] = {-1, -1};
    std::thread drain_;
    mutable std::mutex lock_;
    QByteArray tail_;
};

namespace {

// Whether a child of ours has ended (left unreaped).
bool hasEnded(pid_t pid) {
    for (;;) {
        siginfo_t info{};
        const int r = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (r < 0 && errno == EINTR) continue;
        return r < 0 || info.si_pid == pid;
    }
}

// Reaps a child of ours that ended; its status (0 when someone else reaped
// it). Its process group is signalled first, while the leader is not yet
// reaped, so that its number cannot belong to another group by then.
int reapEnded(pid_t pid) {
    ::kill(-pid, SIGKILL);
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return got == pid ? status : 0;
}

void pause2ms() {
    const timespec pause{0, 2 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
}

// Whether a process and all below it stand still: the one stopped, or none
// of them using any processor time over kStillLooks looks (frozen by a
// cgroup, or the machine does not run them). Looked at every kLookEveryMs.
class Stillness {
public:
    explicit Stillness(pid_t pid) : pid_(pid) {}
    // Looks when a look is due; true when it stands still.
    bool look() {
        if (sinceLook_.isValid() && sinceLook_.elapsed() < kLookEveryMs) return false;
        sinceLook_.start();
        ++looks_;
        if (Process_Is_Stopped(pid_)) return true;
        const qint64 used = Process_Tree_Processor_Ms(pid_);
        quiet_ = used == used_ ? quiet_ + 1 : 0;
        used_ = used;
        return quiet_ >= kStillLooks;
    }
    int looks() const { return looks_; }

private:
    pid_t pid_;
    QElapsedTimer sinceLook_;
    qint64 used_ = -1;
    int quiet_ = 0;
    int looks_ = 0;
};

// The reader's last words, for the program's error output should it turn
// out to have died of its own accord (not by a kill, not by a clean exit):
// a sanitizer's report, say.
void tellLastWords(int status, const QByteArray& words) {
    const bool killed = WIFSIGNALED(status) && (WTERMSIG(status) == SIGKILL || WTERMSIG(status) == SIGTERM);
    const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (killed || clean || words.isEmpty()) return;
    std::fwrite(words.constData(), 1, size_t(words.size()), stderr);
    std::fflush(stderr);
}

// Why the reader program could not be started, naming it: one that is not
// there is told apart from one that is there but cannot run (no execute
// permission, a file of another machine or no program at all), and from a
// machine out of processes or memory.
QString startFailure(int error, const QString& program) {
    const QString name = QDir::toNativeSeparators(program);
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        // A script whose interpreter is missing fails the same way.
        if (!QFileInfo::exists(program)) return QStringLiteral("找不到读取文件的程序“%1”。").arg(name);
        break;
    case EAGAIN:
    case ENOMEM:
    case EMFILE:
    case ENFILE:
        return QStringLiteral("系统资源不足，无法启动读取文件的程序“%1”。").arg(name);
    case EACCES:
    case EPERM:
        return QStringLiteral("无法运行读取文件的程序“%1”：没有执行它的权限。").arg(name);
    case ENOEXEC:
        return QStringLiteral("无法运行读取文件的程序“%1”：它不是这台机器能运行的程序。").arg(name);
    default:
        break;
    }
    return QStringLiteral("无法运行读取文件的程序“%1”：%2。").arg(name, qt_error_string(error));
}

// Ends a reader process started as the leader of its own group, and all it
// started: its keeper (Reader_Keep_Descendants) is asked, and ends the
// reader and everything below it, then itself as the reader ended. Gives
// how it ended, or nothing when it is left to end in the background (see
// ReaderProcess::Ending): it stands still (stopped, frozen), or takes
// longer than kEndingLooks looks, so that no wait here blocks the window.
std::optional<int> endKeptProcess(pid_t pid) {
    ::kill(pid, SIGTERM);
    Stillness still(pid);
    for (;;) {
        if (hasEnded(pid)) return reapEnded(pid); // (or not ours to wait for)
        if (still.look() || still.looks() > kEndingLooks) return std::nullopt;
        pause2ms();
    }
}

// Whatever text a small system file holds (at most 64 KiB); empty when it
// cannot be read.
QByteArray smallFile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    QByteArray text;
    char piece[4096];
    while (text.size() < (64 << 10)) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(piece, n);
    }
    ::close(fd);
    return text;
}

// Where a cgroup file system is mounted: cgroup v1's hierarchy of the
// memory controller, or the v2 one (looked up once).
QByteArray cgroupMount(bool v2) {
    static const auto mounts = [] {
        std::pair<QByteArray, QByteArray> found;
        for (const QByteArray& line : smallFile("/proc/self/mounts").split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() < 4) continue;
            if (f[2] == "cgroup" && f[3].split(',').contains("memory") && found.first.isEmpty()) found.first = f[1];
            if (f[2] == "cgroup2" && found.second.isEmpty()) found.second = f[1];
        }
        return found;
    }();
    return v2 ? mounts.second : mounts.first;
}

// Whether `pid` is `keeper` or below it.
bool isKeptBy(pid_t pid, pid_t keeper) {
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
        if (pid == keeper) return true;
        const std::vector<long long> stat = Proc_Stat_Numbers(pid);
        if (stat.empty()) return false;
        pid = pid_t(stat[0]);
    }
    return false;
}

} // namespace

// The kernel's out-of-memory kills that can be told to be a reader's own:
// those counted in a memory cgroup that holds nothing but the reader, its
// keeper and what they started (cgroup v1's memory.oom_control, v2's
// memory.events). A group shared with other processes, the program's own
// included, counts their kills too, and the machine's count (/proc/vmstat)
// every process's: neither says anything of the reader.
struct ReaderProcess::OomCount {
    QByteArray counter; // the file that counts them; empty when there is none of the reader's own
    qint64 kills = -1;

    static qint64 read(const QByteArray& counter) {
        if (counter.isEmpty()) return -1;
        const QByteArray text = smallFile(counter.constData());
        const qsizetype at = text.startsWith("oom_kill ") ? 0 : text.indexOf("\noom_kill ");
        if (at < 0) return -1;
        bool ok = false;
        const qint64 n = text.mid(at + (at == 0 ? 9 : 10)).split('\n').value(0).trimmed().toLongLong(&ok);
        return ok ? n : -1;
    }

    static OomCount of(pid_t reader, pid_t keeper) {
        OomCount count;
        if (reader <= 0) return count;
        const QByteArray cgroups = smallFile(QByteArray("/proc/" + QByteArray::number(reader) + "/cgroup"));
        QByteArray dir;
        QByteArray file;
        for (const QByteArray& line : cgroups.split('\n')) {
            const QList<QByteArray> f = line.split(':');
            if (f.size() < 3) continue;
            const QByteArray path = line.mid(f[0].size() + f[1].size() + 2);
            if (f[1].split(',').contains("memory")) {
                dir = cgroupMount(false) + path;
                file = "memory.oom_control";
                break;
            }
            if (f[0] == "0" && f[1].isEmpty() && dir.isEmpty()) {
                dir = cgroupMount(true) + path;
                file = "memory.events";
            }
        }
        if (dir.isEmpty() || dir.endsWith('/')) return count;
        const QList<QByteArray> members = smallFile(dir + "/cgroup.procs").split('\n');
        bool any = false;
        for (const QByteArray& member : members) {
            if (member.isEmpty()) continue;
            if (!isKeptBy(pid_t(member.toInt()), keeper)) return count;
            any = true;
        }
        if (!any) return count;
        count.counter = dir + '/' + file;
        count.kills = read(count.counter);
        if (count.kills < 0) count.counter.clear();
        return count;
    }

    // Whether the group counted a kill since.
    bool grew() const { return kills >= 0 && read(counter) > kills; }
};

namespace {

// Whether the kernel's log, where this process may read it, says that the
// out-of-memory killer ended one of `pids` after `sinceTicks` (clock ticks
// since the machine started, as /proc gives a start). False when the log
// cannot be read (most users may not), or says nothing of them.
bool kernelLogSaysKilled(const std::vector<pid_t>& pids, long long sinceTicks) {
    const int fd = ::open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const long hz = ::sysconf(_SC_CLK_TCK);
    const long long sinceUs = hz > 0 ? (sinceTicks * 1000000LL) / hz : 0;
    bool found = false;
    // One record each read; the log's buffer is bounded, and so is this.
    char record[8192];
    for (int i = 0; i < 200000 && !found; ++i) {
        const ssize_t n = ::read(fd, record, sizeof record - 1);
        if (n < 0 && (errno == EINTR || errno == EPIPE)) continue; // EPIPE: records overwritten meanwhile
        if (n <= 0) break;
        record[n] = 0;
        // "priority,sequence,microseconds,flags;message"
        const char* text = std::strchr(record, ';');
        if (!text) continue;
        const QList<QByteArray> head = QByteArray(record, text - record).split(',');
        if (head.size() < 3 || head[2].toLongLong() < sinceUs) continue;
        const char* killed = std::strstr(text, "Killed process ");
        if (!killed || !std::strstr(text, "ut of memory")) continue;
        const long long pid = std::strtoll(killed + 15, nullptr, 10);
        for (pid_t p : pids)
            if (p > 0 && pid == p) found = true;
    }
    ::close(fd);
    return found;
}

// A reader that ran out of its memory ended itself; one that ran over its
// memory in a sanitized build was ended by its count or its watch.
bool ranOutOfItsMemory(int status) {
    return WIFEXITED(status) &&
           (WEXITSTATUS(status) == Reader_Out_Of_Memory_Exit || WEXITSTATUS(status) == kOverResidentExit);
}

// A signal that only another process sends (a user's kill, a session that
// ends, the out-of-memory killer): a reader ended by one was ended from
// outside. What a reader dies of by itself (a fault, an abort, its own
// limits) is none of them.
bool sentFromOutside(int signal) {
    for (int s : {SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2})
        if (signal == s) return true;
    return false;
}

} // namespace

// A keeper asked to end that did not end at once is left to end here, so
// that no wait of the program's blocks its window: a thread of the
// program's looks at it now and then, kills it and its group once it
// neither ends nor works (uses processor time, it or what is below it) for
// kKeeperGraceMs, or takes kKeeperMostMs in all, and reaps it. A keeper
// killed while frozen ends when it is thawed; should the program end first,
// the keeper sees it gone and ends the rest itself.
class ReaderProcess::Ending {
public:
    Ending(pid_t pid, QByteArray lastWords) : pid_(pid), lastWords_(std::move(lastWords)) {}

    static std::shared_ptr<Ending> leave(pid_t pid, QByteArray lastWords) {
        auto ending = std::make_shared<Ending>(pid, std::move(lastWords));
        ending->asked_ = nowMs();
        All& all = everyOne();
        const std::lock_guard<std::mutex> hold(all.lock);
        all.list.push_back(ending);
        if (!all.running) {
            all.running = true;
            std::thread(run).detach();
        }
        return ending;
    }

    static int left() {
        All& all = everyOne();
        const std::lock_guard<std::mutex> hold(all.lock);
        return int(all.list.size());
    }

    // How it ended; waits for that.
    int status() {
        std::unique_lock<std::mutex> hold(lock_);
        ended_.wait(hold, [this] { return done_; });
        return status_;
    }

private:
    struct All {
        std::mutex lock;
        std::vector<std::shared_ptr<Ending>> list;
        bool running = false;
    };
    // Never destroyed: the thread may outlive the program's static objects.
    static All& everyOne() {
        static All* all = new All;
        return *all;
    }

    static qint64 nowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    static void run() {
        All& all = everyOne();
        for (;;) {
            std::vector<std::shared_ptr<Ending>> now;
            {
                const std::lock_guard<std::mutex> hold(all.lock);
                if (all.list.empty()) {
                    all.running = false;
                    return;
                }
                now = all.list;
            }
            for (const std::shared_ptr<Ending>& e : now) {
                if (!e->look()) continue;
                const std::lock_guard<std::mutex> hold(all.lock);
                all.list.erase(std::find(all.list.begin(), all.list.end(), e));
            }
            const timespec pause{0, 10 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
    }

    // True once it ended and was reaped.
    bool look() {
        if (hasEnded(pid_)) {
            const int status = reapEnded(pid_);
            tellLastWords(status, lastWords_);
            {
                const std::lock_guard<std::mutex> hold(lock_);
                status_ = status;
                done_ = true;
            }
            ended_.notify_all();
            return true;
        }
        const qint64 now = nowMs();
        if (now - lastLook_ < kLookEveryMs) return false;
        lastLook_ = now;
        const qint64 used = Process_Tree_Processor_Ms(pid_);
        if (used != used_) {
            used_ = used;
            quietSince_ = now;
        }
        if (!killed_ && (now - quietSince_ > kKeeperGraceMs || now - asked_ > kKeeperMostMs)) {
            ::kill(pid_, SIGKILL);
            ::kill(-pid_, SIGKILL);
            killed_ = true;
        }
        return false;
    }

    const pid_t pid_;
    const QByteArray lastWords_;
    qint64 asked_ = 0;
    qint64 lastLook_ = 0;
    qint64 quietSince_ = 0;
    qint64 used_ = -1;
    bool killed_ = false;
    std::mutex lock_;
    std::condition_variable ended_;
    bool done_ = false;
    int status_ = 0;
};

int ReaderProcess::keepersEnding() {
    return Ending::left();
}

// One request at a time: a second one sent while the first is answered (from
// the events a wait hands the window) would read the first one's answer.
class ReaderProcess::Busy {
public:
    explicit Busy(ReaderProcess& p) : p_(p) {
        if (p_.busy_)
            throw DbError(3211, QStringLiteral("读取文件“%1”的进程正在回答另一个请求。")
                                    .arg(QDir::toNativeSeparators(p_.file_)));
        p_.busy_ = true;
    }
    ~Busy() { p_.busy_ = false; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    ReaderProcess& p_;
};

ReaderProcess::ReaderProcess(QString file, QByteArray opening)
    : file_(std::move(file)), opening_(std::move(opening)), oom_(std::make_shared<OomCount>()) {}

ReaderProcess::~ReaderProcess() {
    stop();
}

QByteArray ReaderProcess::errorOutput() const {
    return scrubbed(errors_ ? errors_->tail() : QByteArray());
}

QByteArray ReaderProcess::scrubbed(const QByteArray& output) const {
    if (!scrub_ || output.isEmpty()) return output;
    // Byte for byte: the scrub knows the secrets' UTF-8 and GBK bytes each
    // taken as a character, and what is not a secret stays as it came.
    return scrub_(QString::fromLatin1(output)).toLatin1();
}

void ReaderProcess::stop() {
    end();
}

std::optional<int> ReaderProcess::end() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    std::optional<int> status;
    if (pid_ > 0) {
        // The reader keeps nothing unwritten between requests: ending it
        // loses nothing, and a reader stuck in a library cannot delay us.
        status = endKeptProcess(pid_);
        QByteArray lastWords;
        if (errors_) {
            errors_->finish();
            const QByteArray last = scrubbed(errors_->tail());
            if (!last.isEmpty())
                lastWords = "jianheng-reader (" + QFile::encodeName(file_) +
                            ") ended; its last error output:\n" + last + (last.endsWith('\n') ? "" : "\n");
        }
        if (status) {
            lastStatus_ = *status;
            ending_.reset();
            tellLastWords(*status, lastWords);
        } else {
            lastStatus_ = 0;
            ending_ = Ending::leave(pid_, std::move(lastWords));
        }
    }
    pid_ = -1;
    return status;
}

int ReaderProcess::lastStatus() const {
    return ending_ ? ending_->status() : lastStatus_;
}

void ReaderProcess::fail(const QString& file) {
    const bool running = pid_ > 0;
    const std::optional<int> status = end();
    const QString& named = file.isEmpty() ? file_ : file;
    if (running && status && ranOutOfItsMemory(*status))
        throw Reader_Memory_Error(named, Reader_Limits().memoryBytes);
    throw Damaged_File_Error(named);
}

// The reader let go of its channel, or its keeper ended, before anything
// of ours asked it to end: it died, or someone else ended it. How it ended
// says which. A reader whose own limits ended it, or that died of a fault,
// is a file it could not read; one ended by a signal that only another
// process sends was ended from outside, and when the kernel's
// out-of-memory killer ended something meanwhile, the machine ran out of
// memory. Neither says that the file is damaged.
void ReaderProcess::ended(const QString& file) {
    const OwnEnd own = awaitOwnEnd();
    const std::optional<int> reaped = end();
    const std::optional<int> status = own.status ? own.status : own.keeperEnded ? reaped : std::nullopt;
    const QString& named = file.isEmpty() ? file_ : file;
    if (status && ranOutOfItsMemory(*status)) throw Reader_Memory_Error(named, Reader_Limits().memoryBytes);
    if (status && WIFSIGNALED(*status) && sentFromOutside(WTERMSIG(*status))) {
        if (WTERMSIG(*status) == SIGKILL && (oom_->grew() || kernelLogSaysKilled({readerPid_, pid_}, startedAt_)))
            throw Reader_Machine_Memory_Error(named);
        throw Reader_Ended_Error(named, WTERMSIG(*status));
    }
    throw Damaged_File_Error(named);
}

// How the reader ended, as far as it can be told before anything of ours
// asks its keeper to end (which would end a reader still there by our own
// kill). The keeper ends as its reader ended (or by the kill that ended
// it): it is waited for, the window handed its events meanwhile, while the
// reader is ending or ended; a reader's zombie that its keeper has not
// reaped yet tells it too. Nothing is known when the reader lives on
// without its channel, or its keeper stands still (see Stillness).
ReaderProcess::OwnEnd ReaderProcess::awaitOwnEnd() {
    Stillness still(pid_);
    for (;;) {
        if (hasEnded(pid_)) return {true, std::nullopt};
        ProcStat reader;
        if (readerPid_ != pid_ && readerPid_ > 0 && Read_Proc_Stat(readerPid_, reader) &&
            reader.numbers.size() > 18 && reader.numbers[18] == readerStart_) {
            // A zombie's status, in waitpid's form (0 for a clean exit, or
            // where /proc does not give it).
            if (reader.state == 'Z' && reader.numbers.size() > 48 && reader.numbers[48] != 0)
                return {false, int(reader.numbers[48])};
            if (reader.state != 'Z' && reader.state != 'X' && !(reader.numbers[5] & kExiting)) return {};
        }
        if (still.look()) return {};
        if (Long_Work_Watched()) tick();
        pause2ms();
    }
}

void ReaderProcess::tick() {
    try {
        Long_Work_Tick();
    } catch (...) {
        // Stopped mid-answer: the process cannot take another request
        // before it is done, so it goes.
        stop();
        throw;
    }
}

void ReaderProcess::start() {
    stop();
    const QString program = Reader_Program();
    const QByteArray exe = QFile::encodeName(program);
    const ReaderLimits& limits = Reader_Limits();
    const QByteArray memory = QByteArray::number(limits.memoryBytes);
    const QByteArray cpu = QByteArray::number(limits.cpuSeconds);
    // A reader waiting on a server says so several times within the
    // silence it is allowed, and at least once a second for the window's
    // display.
    const QByteArray waiting = QByteArray::number(qBound(20, limits.silentMilliseconds / 6, 1000));
    char* argv[] = {const_cast<char*>(exe.constData()),     const_cast<char*>("--memory"),
                    const_cast<char*>(memory.constData()),  const_cast<char*>("--cpu"),
                    const_cast<char*>(cpu.constData()),     const_cast<char*>("--waiting-every"),
                    const_cast<char*>(waiting.constData()), nullptr};

    // The reader gets one socket both ways as its standard input; its error
    // output goes to a pipe of ours (see ErrorOutput), or nowhere.
    auto errorOutput = std::make_shared<ErrorOutput>();
    const int errors = errorOutput->open();
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGXCPU, SIGSEGV, SIGBUS, SIGABRT, SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&defaults, s);
    // Drivers are loaded by name: no search path of the reader's may lead
    // to its current folder.
    const QList<QByteArray> environment = Helper_Environment();
    std::vector<char*> envp;
    for (const QByteArray& entry : environment)
        envp.push_back(const_cast<char*>(entry.constData()));
    envp.push_back(nullptr);
    const HelperStart started = Start_Helper_Program(argv, errors, defaults, true, envp.data());
    if (errors >= 0) ::close(errors);
    if (started.failure == HelperStart::NoSocket)
        throw DbError(3170, QStringLiteral("无法启动读取文件的进程。"));
    if (started.failure == HelperStart::NoProgram) {
        errors_.reset();
        throw DbError(3170, startFailure(started.error, program));
    }
    errors_ = std::move(errorOutput);
    pid_ = started.pid;
    fd_ = started.socket;
    ready_ = false;
    serverWait_ = false;
    work_ = ReaderWork(pid_);
    readerPid_ = 0;
    readerStart_ = 0;
    *oom_ = OomCount::of(pid_, pid_);
    startedAt_ = 0;
    if (ProcStat keeper; Read_Proc_Stat(pid_, keeper) && keeper.numbers.size() > 18)
        startedAt_ = keeper.numbers[18];
    if (errors >= 0) errors_->begin();
    // Its first word: ready. A reader that ends or stops before it is one
    // that could not start, whatever the file.
    ReaderAnswer kind{};
    overall_ = QDeadlineTimer(QDeadlineTimer::Forever);
    heard();
    QByteArray ready;
    try {
        received_ = 0;
        answerBytes_ = kMaxMessage;
        ready = receive(kind, file_);
    } catch (const DbError& e) {
        stop();
        // Ended by someone else (a kill, the out-of-memory killer) while it
        // started: said as such, with the signal, as later on.
        if (Is_Work_Stopped(e) || e.number() == 3171 || e.number() == 3035) throw;
        throw DbError(3170, QStringLiteral("无法启动读取文件的进程。"));
    }
    if (kind != ReaderAnswer::Ready) {
        stop();
        throw DbError(3170, QStringLiteral("无法启动读取文件的进程。"));
    }
    ready_ = true;
    takeReady(ready);
    if (opening_.isEmpty()) return;
    stall_ = openingStall_;
    try {
        send(opening_, file_, -1);
        openAnswer_ = receive(kind, file_);
    } catch (...) {
        stall_ = 0;
        stop();
        throw;
    }
    stall_ = 0;
    if (kind != ReaderAnswer::Value) fail(file_);
}

// Ready names the reader (the keeper's child; the keeper itself when it
// runs unkept) and the thread of its own that watches its memory, if any.
// Believed only as far as /proc bears it out: a reader that is no child of
// its keeper is not looked at, a watch that is no thread of the reader's
// is counted as work.
void ReaderProcess::takeReady(const QByteArray& body) {
    qint64 reader = 0;
    qint64 watch = 0;
    if (body.size() != qsizetype(sizeof reader + sizeof watch)) return;
    std::memcpy(&reader, body.constData(), sizeof reader);
    std::memcpy(&watch, body.constData() + sizeof reader, sizeof watch);
    ProcStat stat;
    if (reader <= 0 || reader > INT_MAX || !Read_Proc_Stat(pid_t(reader), stat) || stat.numbers.size() < 19 ||
        (reader != pid_ && stat.numbers[0] != pid_))
        return;
    readerPid_ = pid_t(reader);
    readerStart_ = stat.numbers[18];
    ProcStat thread;
    const bool isThread = watch > 0 && watch <= INT_MAX && Read_Proc_Stat(readerPid_, thread, pid_t(watch));
    work_.setReader(readerPid_, isThread ? pid_t(watch) : 0);
}

QByteArray ReaderProcess::open() {
    Busy busy(*this);
    if (!running()) start();
    return openAnswer_;
}

void ReaderProcess::send(const QByteArray& request, const QString& file, qint64 sourceBytes) {
    const ReaderLimits& limits = Reader_Limits();
    received_ = 0;
    if (serverWait_) Long_Work_Waiting(-1);
    serverWait_ = false;
    answerBytes_ = sourceBytes >= 0 ? std::max(limits.replyBytes, 32 * sourceBytes) : limits.replyBytes;
    const qint64 mib = sourceBytes > 0 ? (sourceBytes + (1 << 20) - 1) >> 20 : 0;
    overallMs_ = (qint64(limits.overallSeconds) + mib * limits.secondsPerMiB) * 1000;
    overall_ = QDeadlineTimer(overallMs_);
    *oom_ = OomCount::of(readerPid_ > 0 ? readerPid_ : pid_, pid_);
    heard(); // its silence is counted from the request on
    const quint32 size = quint32(request.size());
    QByteArray frame(reinterpret_cast<const char*>(&size), sizeof size);
    frame += request;
    qint64 sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::send(fd_, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ended(file);
        sent += n;
    }
}

// The reader spoke (or was asked): its silence starts again.
void ReaderProcess::heard() {
    silence_.workAtWord = -1;
    silence_.processorMs = 0;
    silence_.sinceLook.start();
}

// Looks, at most every kLookEveryMs, at what a silent reader does (see
// ReaderWork): how much processor time it and all it started used since its
// last word, and how long it has used none at all. A reader that used more
// processor time than it may, or whose keeper ended (whatever may still
// hold the channel), fails; one that has used none for too long is named
// as not answering. Any work, however little (a tick of /proc), starts that
// count again: a reader the machine runs seldom is slow, not stuck. The
// processor time between a word and the next look is not counted: a look
// costs a walk through /proc, too much for every batch of rows.
void ReaderProcess::lookAtSilence(const QString& file) {
    Silence& s = silence_;
    if (s.sinceLook.elapsed() < kLookEveryMs) return;
    if (hasEnded(pid_)) ended(file);
    s.sinceLook.restart();
    const qint64 work = work_.look();
    if (s.workAtWord < 0) {
        s.workAtWord = work;
        s.workAtLook = work;
        s.sinceWork.start();
        return;
    }
    s.processorMs = work - s.workAtWord;
    if (work != s.workAtLook) {
        s.workAtLook = work;
        s.sinceWork.start();
    }
    const ReaderLimits& limits = Reader_Limits();
    const qint64 processor = !ready_ ? kStartProcessorMs : stall_ > 0 ? stall_ : limits.stallMilliseconds;
    const qint64 silent = !ready_ ? kStartSilentMs : limits.silentMilliseconds;
    if (s.processorMs > processor) fail(file); // it loops
    if (s.sinceWork.elapsed() > silent) {
        stop();
        throw Reader_No_Answer_Error(file.isEmpty() ? file_ : file, silent / 1000);
    }
}

// Reads the bytes, within the bounds of the reader's silence (see
// lookAtSilence) and the overall bound of the answer. It polls in short
// slices, looking at the silent reader between them; watched, it ticks
// between them too, so the window goes on while a reader works.
bool ReaderProcess::readExactly(char* data, qint64 size, const QString& file) {
    qint64 got = 0;
    while (got < size) {
        if (overall_.hasExpired()) {
            stop();
            const QString& named = file.isEmpty() ? file_ : file;
            // Ended while a driver waited on its server: the server is what
            // did not answer, not a table too large to read.
            if (serverWait_) throw Server_No_Answer_Error(named, overallMs_ / 1000);
            throw Reader_Overtime_Error(named, overallMs_ / 1000);
        }
        const bool watched = Long_Work_Watched();
        qint64 wait = kLookEveryMs;
        if (!overall_.isForever()) wait = std::min(wait, overall_.remainingTime());
        if (watched) wait = std::min<qint64>(wait, 50);
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(qMax<qint64>(0, wait)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false; // the channel broke
        if (ready == 0) {
            lookAtSilence(file);
            if (watched) tick();
            continue;
        }
        const ssize_t n = ::recv(fd_, data + got, size_t(size - got), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false; // the reader died
        got += n;
        heard();
    }
    return true;
}

QByteArray ReaderProcess::receive(ReaderAnswer& kind, const QString& file) {
    for (;;) {
        quint32 size = 0;
        if (!readExactly(reinterpret_cast<char*>(&size), sizeof size, file)) ended(file);
        received_ += size;
        if (size < 1 || size > kMaxMessage || received_ > answerBytes_) fail(file);
        QByteArray body(qsizetype(size), Qt::Uninitialized);
        if (!readExactly(body.data(), size, file)) ended(file);
        const quint8 tag = quint8(body[0]);
        if (tag < quint8(ReaderAnswer::Value) || tag > quint8(ReaderAnswer::Ready)) fail(file);
        kind = ReaderAnswer(tag);
        if (kind == ReaderAnswer::Ready && ready_) fail(file); // said once, at the start
        if (kind == ReaderAnswer::Waiting) {
            qint64 waited = -1;
            if (size == 1 + sizeof waited) std::memcpy(&waited, body.constData() + 1, sizeof waited);
            if (waited < 0) fail(file);
            serverWait_ = true;
            if (waited >= qint64(Reader_Limits().serverSeconds) * 1000) {
                stop();
                throw Server_No_Answer_Error(file.isEmpty() ? file_ : file, Reader_Limits().serverSeconds);
            }
            Long_Work_Waiting(waited);
            tick();
            continue;
        }
        if (serverWait_) {
            serverWait_ = false;
            Long_Work_Waiting(-1);
        }
        if (kind == ReaderAnswer::Alive) {
            tick();
            continue;
        }
        body.remove(0, 1);
        if (kind == ReaderAnswer::Error) {
            QDataStream in(body);
            qint32 number = 0;
            QString text;
            in >> number >> text;
            if (in.status() != QDataStream::Ok) fail(file);
            throw DbError(number, scrub_ ? scrub_(text) : text);
        }
        return body;
    }
}

QByteArray ReaderProcess::call(const QByteArray& request, const QString& file, qint64 sourceBytes) {
    Busy busy(*this);
    if (!running()) start();
    send(request, file, sourceBytes);
    ReaderAnswer kind{};
    QByteArray body = receive(kind, file);
    if (kind != ReaderAnswer::Value) fail(file);
    return body;
}

void ReaderProcess::streamBytes(const QByteArray& request, const std::function<void(QByteArrayView)>& rows,
                                const QString& file, const std::function<void(QDataStream&)>& value,
                                qint64 sourceBytes) {
    Busy busy(*this);
    if (!running()) start();
    send(request, file, sourceBytes);
    for (;;) {
        ReaderAnswer kind{};
        const QByteArray body = receive(kind, file);
        if (kind == ReaderAnswer::End) return;
        if (kind == ReaderAnswer::Value && !value) fail(file);
        try {
            if (kind == ReaderAnswer::Value) {
                QDataStream in(body);
                value(in);
                if (in.status() != QDataStream::Ok) fail(file);
            } else {
                rows(body);
            }
        } catch (...) {
            // The rest of the answer is still coming: the process cannot
            // take another request before it is done, so it goes.
            stop();
            throw;
        }
        tick();
    }
}

void ReaderProcess::stream(const QByteArray& request, const std::function<void(QDataStream&)>& rows,
                           const QString& file, const std::function<void(QDataStream&)>& value,
                           qint64 sourceBytes) {
    streamBytes(
        request,
        [&](QByteArrayView body) {
            QDataStream in(QByteArray::fromRawData(body.data(), body.size()));
            rows(in);
            if (in.status() != QDataStream::Ok) fail(file);
        },
        file, value, sourceBytes);
}

// ---------------------------------------------------------------- reader side

namespace {

// The channel is written by the thread answering requests and by the one
// that says a driver call still waits: one frame at a time.
std::mutex channel;

// The driver call under way (ServerWait), under `channel`: how deep, since
// when (steady clock, ms), and when the program last heard of us.
struct DriverCall {
    int depth = 0;
    qint64 since = 0;
    qint64 lastFrame = 0;
    int everyMs = 1000; // how often a waiting call is told
    bool watching = false;
    std::condition_variable changed;
};
DriverCall driverCall;

qint64 steadyMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void writeAll(const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(0, data, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(5); // the program is gone
        data += n;
        size -= n;
    }
}

void answer(ReaderAnswer kind, const QByteArray& body) {
    const quint32 size = quint32(body.size() + 1);
    QByteArray frame(reinterpret_cast<const char*>(&size), sizeof size);
    frame += char(kind);
    frame += body;
    const std::lock_guard<std::mutex> hold(channel);
    writeAll(frame.constData(), frame.size());
    driverCall.lastFrame = steadyMs();
}

// Says that the driver call under way waits, and for how long; `channel`
// held. Built on the stack: a reader out of memory still says it.
void tellWaiting(qint64 now) {
    const qint64 waited = now - driverCall.since;
    char frame[sizeof(quint32) + 1 + sizeof waited];
    const quint32 size = 1 + sizeof waited;
    std::memcpy(frame, &size, sizeof size);
    frame[sizeof size] = char(ReaderAnswer::Waiting);
    std::memcpy(frame + sizeof size + 1, &waited, sizeof waited);
    writeAll(frame, qint64(sizeof frame));
    driverCall.lastFrame = now;
}

// The thread that tells the program of a driver call that still waits. Its
// stack is small: the reader's address space is limited.
void* watchDriverCalls(void*) {
    std::unique_lock<std::mutex> hold(channel);
    for (;;) {
        driverCall.changed.wait(hold, [] { return driverCall.depth > 0; });
        const qint64 now = steadyMs();
        const qint64 due = driverCall.lastFrame + driverCall.everyMs;
        if (now >= due) {
            tellWaiting(now);
            continue;
        }
        driverCall.changed.wait_for(hold, std::chrono::milliseconds(due - now));
    }
    return nullptr;
}

bool readAll(char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::read(0, data, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

// Processor time from now on: the soft limit moves with each request and
// with each batch of an answer, so neither a reader kept open for hours nor
// one streaming a large table is ended by the sum of its work; only work
// that sends nothing for so long is.
int processorSeconds = 20;

void allowProcessorTime(int seconds) {
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    rlimit cpu{};
    ::getrlimit(RLIMIT_CPU, &cpu);
    // The limit is in whole seconds: what was used is rounded up, so that
    // the time allowed is never less than `seconds`.
    const qint64 usedUs = (qint64(used.ru_utime.tv_sec) + used.ru_stime.tv_sec) * 1000000 +
                          used.ru_utime.tv_usec + used.ru_stime.tv_usec;
    rlim_t soft = rlim_t((usedUs + 999999) / 1000000 + seconds);
    if (cpu.rlim_max != RLIM_INFINITY && soft > cpu.rlim_max) soft = cpu.rlim_max;
    cpu.rlim_cur = soft;
    ::setrlimit(RLIMIT_CPU, &cpu);
}

#ifdef JH_READER_ASAN
// What the sanitizer's allocator holds for the reader, counted as it
// allocates and frees.
std::atomic<qint64> allocatedBytes{0};
qint64 allocatedLimit = 0;

void countAllocation(const volatile void*, size_t size) {
    if (allocatedBytes.fetch_add(qint64(size), std::memory_order_relaxed) + qint64(size) > allocatedLimit)
        ::_exit(kOverResidentExit);
}

void countFree(const volatile void* p) {
    allocatedBytes.fetch_sub(qint64(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
}
#endif

// The thread that watches the reader's memory (in a sanitized build); 0
// when there is none. The program does not count its time as the reader's
// work.
pid_t memoryWatch = 0;

void limitMemory(qint64 bytes) {
    if (bytes <= 0) return;
#ifdef JH_READER_ASAN
    // AddressSanitizer reserves terabytes of address space for its shadow,
    // so an address-space limit would stop it at once. What is allocated is
    // counted instead, and the reader ends at the allocation that passes
    // the limit: a watch that only looks now and then is late by whatever
    // a swelling library allocated while the machine did not run the watch,
    // and the machine can run out of memory first. The resident size is
    // still watched, for memory taken past the allocator (mmap).
    allocatedLimit = bytes;
    allocatedBytes.store(qint64(__sanitizer_get_current_allocated_bytes()));
    __sanitizer_install_malloc_and_free_hooks(countAllocation, countFree);
    std::promise<pid_t> watching;
    std::future<pid_t> watch = watching.get_future();
    std::thread([bytes, watching = std::move(watching)]() mutable {
        watching.set_value(::gettid());
        const long page = ::sysconf(_SC_PAGESIZE);
        for (;;) {
            QFile statm(QStringLiteral("/proc/self/statm"));
            if (statm.open(QIODevice::ReadOnly)) {
                const QList<QByteArray> parts = statm.readAll().split(' ');
                if (parts.size() > 1 && parts[1].toLongLong() * page > bytes) ::_exit(kOverResidentExit);
            }
            ::usleep(20000);
        }
    }).detach();
    memoryWatch = watch.get();
#else
    rlimit as{rlim_t(bytes), rlim_t(bytes)};
    ::setrlimit(RLIMIT_AS, &as);
#endif
}

} // namespace

ServerWait::ServerWait() {
    const std::lock_guard<std::mutex> hold(channel);
    if (driverCall.depth++ > 0) return;
    const qint64 now = steadyMs();
    driverCall.since = now;
    if (!driverCall.watching) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 64 * 1024);
        pthread_t thread;
        // Without the thread (no memory left for it) a waiting call is
        // silent, and the program's stall limit ends it as before.
        if (::pthread_create(&thread, &attr, watchDriverCalls, nullptr) == 0) {
            ::pthread_detach(thread);
            driverCall.watching = true;
        }
        pthread_attr_destroy(&attr);
    }
    // The first word at once when the program has not heard from us for a
    // while (a connect right after the start, say), else from the thread.
    if (now - driverCall.lastFrame >= driverCall.everyMs) tellWaiting(now);
    driverCall.changed.notify_one();
}

ServerWait::~ServerWait() {
    const std::lock_guard<std::mutex> hold(channel);
    --driverCall.depth;
    driverCall.changed.notify_one();
}

void ReaderReply::value(const QByteArray& body) {
    answer(ReaderAnswer::Value, body);
}

void ReaderReply::rows(const QByteArray& body) {
    answer(ReaderAnswer::Rows, body);
    allowProcessorTime(processorSeconds);
}

void ReaderReply::alive() {
    answer(ReaderAnswer::Alive, {});
    allowProcessorTime(processorSeconds);
}

void ReaderReply::end() {
    answer(ReaderAnswer::End, {});
}

void ReaderReply::error(int number, const QString& text) {
    ReaderMessage m;
    m << qint32(number) << text;
    answer(ReaderAnswer::Error, m.bytes());
}

void ReaderRowBatches::begin() {
    batch_.clear();
    out_ = std::make_unique<QDataStream>(&batch_, QIODevice::WriteOnly);
    *out_ << qint32(0); // the count, filled in when the batch leaves
}

void ReaderRowBatches::added() {
    ++count_;
    if (batch_.size() >= kBatchBytes) flush();
}

void ReaderRowBatches::flush() {
    if (count_ == 0) return;
    out_.reset();
    QDataStream count(&batch_, QIODevice::ReadWrite);
    count << count_;
    reply_.rows(batch_);
    count_ = 0;
    begin();
}

int Reader_Serve(int argc, char** argv,
                 const std::function<bool(ReaderOp, QDataStream&, ReaderReply&)>& handle) {
    qint64 memory = 0;
    int cpu = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--memory") == 0) memory = QByteArray(argv[i + 1]).toLongLong();
        if (std::strcmp(argv[i], "--cpu") == 0) cpu = qMax(1, QByteArray(argv[i + 1]).toInt());
        if (std::strcmp(argv[i], "--waiting-every") == 0)
            driverCall.everyMs = qBound(10, QByteArray(argv[i + 1]).toInt(), 1000);
    }
    processorSeconds = cpu;
    readerMemory = std::max<qint64>(memory, 0);
    rlimit core{0, 0};
    ::setrlimit(RLIMIT_CORE, &core);
    limitMemory(memory);
    ReaderReply reply;
    // Loaded and limited: from here on the program counts our silence.
    // (Which process we are, below our keeper, and which thread of ours
    // only watches.)
    const qint64 ready[] = {qint64(::getpid()), qint64(memoryWatch)};
    answer(ReaderAnswer::Ready, QByteArray(reinterpret_cast<const char*>(ready), sizeof ready));
    for (;;) {
        quint32 size = 0;
        if (!readAll(reinterpret_cast<char*>(&size), sizeof size)) return 0; // the program closed us
        if (size > kMaxMessage) return 2;
        QByteArray request(qsizetype(size), Qt::Uninitialized);
        if (!readAll(request.data(), size)) return 2;
        QDataStream in(request);
        quint8 op = 0;
        in >> op;
        allowProcessorTime(cpu);
        try {
            if (!handle(ReaderOp(op), in, reply)) return 2;
        } catch (const DbError& e) {
            reply.error(e.number(), e.description());
        } catch (const std::bad_alloc&) {
            ::_exit(Reader_Out_Of_Memory_Exit); // the program says what was too large
        } catch (const std::exception&) {
            ::_exit(4);
        }
        // What a request freed goes back to the system, so a reader kept
        // open through a long run holds nothing of the tables it read.
        ::malloc_trim(0);
    }
}

} // namespace jh
