#include "platform/reader/ReaderProcess.h"

#include "platform/process/HelperProgram.h"
#include "platform/reader/LongWork.h"
#include "platform/reader/ProcStat.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

// A look counts as time without processor time when the reader used less
// than this share of it (its housekeeping threads, a sanitizer's watch, use
// a trace; a reader the machine runs at all uses far more).
constexpr qint64 kIdleShare = 50;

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
        if (tail_.size() > Kept) tail_.remove(0, tail_.size() - Kept);
        return Piece::Taken;
    }

    int from_ = -1;
    int wake_[2] = {-1, -1};
    std::thread drain_;
    mutable std::mutex lock_;
    QByteArray tail_;
};

namespace {

// The processor time, in clock ticks, /proc gives for a process: its own
// (all its threads') and that of its children it reaped; -1 when it is gone.
qint64 processTicks(pid_t pid) {
    const std::vector<long long> stat = Proc_Stat_Numbers(pid);
    if (stat.size() < 14) return -1;
    // utime, stime, cutime and cstime.
    return stat[10] + stat[11] + stat[12] + stat[13];
}

// The children of a process: of each of its threads.
void childrenOf(pid_t pid, std::vector<pid_t>& out) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task", int(pid));
    DIR* tasks = ::opendir(path);
    if (!tasks) return;
    while (const dirent* e = ::readdir(tasks)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        char file[320];
        std::snprintf(file, sizeof file, "/proc/%d/task/%s/children", int(pid), e->d_name);
        const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char text[4096];
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n <= 0) continue;
        text[n] = 0;
        for (char* at = text; *at;) {
            char* end = nullptr;
            const long child = std::strtol(at, &end, 10);
            if (end == at) break;
            if (child > 0) out.push_back(pid_t(child));
            at = end;
        }
    }
    ::closedir(tasks);
}

} // namespace

// A driver or a converter the reader started works for the reader: one
// that loops is the reader looping, and one that works is a reader at
// work. (Its keeper, at the top, adopts what lost its parent, and reaps
// it: the time of what ended below stays counted.)
qint64 Process_Tree_Processor_Ms(pid_t root) {
    static const long hz = std::max(1L, ::sysconf(_SC_CLK_TCK));
    qint64 ticks = 0;
    std::vector<pid_t> next{root};
    for (int seen = 0; !next.empty() && seen < 10000; ++seen) {
        const pid_t pid = next.back();
        next.pop_back();
        const qint64 own = processTicks(pid);
        if (own < 0) continue;
        ticks += own;
        childrenOf(pid, next);
    }
    return ticks * 1000 / hz;
}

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

// Ends a reader process started as the leader of its own group, and all it
// started; gives how it ended. Its keeper (Reader_Keep_Descendants) is asked
// and ends the reader and everything below it, then itself as the reader
// ended. A keeper that neither ends nor works for a while, or a reader
// without one, is killed, and its process group with it (what left the
// group is then left to itself: so a keeper that a busy machine runs
// slowly is waited for). The group is signalled while the leader is not yet
// reaped, so that its number cannot belong to another group by then.
int endKeptProcess(pid_t pid) {
    ::kill(pid, SIGTERM);
    const QDeadlineTimer most(kKeeperMostMs);
    QElapsedTimer sinceLook;
    sinceLook.start();
    qint64 used = -1;
    qint64 idle = 0;
    for (;;) {
        if (hasEnded(pid)) break; // (or not ours to wait for)
        if (sinceLook.elapsed() >= kLookEveryMs) {
            const qint64 slice = sinceLook.restart();
            const qint64 now = Process_Tree_Processor_Ms(pid);
            if (used >= 0 && (now - used) * kIdleShare < slice) idle += slice;
            used = now;
        }
        if (idle > kKeeperGraceMs || most.hasExpired()) {
            ::kill(pid, SIGKILL);
            break;
        }
        const timespec pause{0, 2 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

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
    : file_(std::move(file)), opening_(std::move(opening)) {}

ReaderProcess::~ReaderProcess() {
    stop();
}

QByteArray ReaderProcess::errorOutput() const {
    return errors_ ? errors_->tail() : QByteArray();
}

void ReaderProcess::stop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pid_ > 0) {
        // The reader keeps nothing unwritten between requests: ending it
        // loses nothing, and a reader stuck in a library cannot delay us.
        lastStatus_ = endKeptProcess(pid_);
        if (errors_) {
            errors_->finish();
            // A reader that died of its own accord (not by our kill, not by
            // a clean exit) leaves its last words for whoever reads the
            // program's error output: a sanitizer's report, say.
            const bool killed = WIFSIGNALED(lastStatus_) &&
                                (WTERMSIG(lastStatus_) == SIGKILL || WTERMSIG(lastStatus_) == SIGTERM);
            const bool clean = WIFEXITED(lastStatus_) && WEXITSTATUS(lastStatus_) == 0;
            const QByteArray last = errors_->tail();
            if (!killed && !clean && !last.isEmpty()) {
                const QByteArray head =
                    "jianheng-reader (" + QFile::encodeName(file_) + ") ended; its last error output:\n";
                std::fwrite(head.constData(), 1, size_t(head.size()), stderr);
                std::fwrite(last.constData(), 1, size_t(last.size()), stderr);
                if (!last.endsWith('\n')) std::fputc('\n', stderr);
                std::fflush(stderr);
            }
        }
    }
    pid_ = -1;
}

void ReaderProcess::fail(const QString& file) {
    const bool running = pid_ > 0;
    stop();
    const QString& named = file.isEmpty() ? file_ : file;
    // A reader that ran out of memory ended itself; one that ran over its
    // resident size in a sanitized build was ended by its watch.
    const bool outOfMemory = running && WIFEXITED(lastStatus_) &&
                             (WEXITSTATUS(lastStatus_) == Reader_Out_Of_Memory_Exit ||
                              WEXITSTATUS(lastStatus_) == kOverResidentExit);
    if (outOfMemory) throw Reader_Memory_Error(named, Reader_Limits().memoryBytes);
    throw Damaged_File_Error(named);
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
    const HelperStart started = Start_Helper_Program(argv, errors, defaults, true);
    if (errors >= 0) ::close(errors);
    if (started.failure == HelperStart::NoSocket)
        throw DbError(3170, QStringLiteral("无法启动读取文件的进程。"));
    if (started.failure == HelperStart::NoProgram) {
        errors_.reset();
        throw DbError(3170,
                      QStringLiteral("找不到读取文件的程序“%1”。").arg(QDir::toNativeSeparators(program)));
    }
    errors_ = std::move(errorOutput);
    pid_ = started.pid;
    fd_ = started.socket;
    ready_ = false;
    serverWait_ = false;
    if (errors >= 0) errors_->begin();
    // Its first word: ready. A reader that ends or stops before it is one
    // that could not start, whatever the file.
    ReaderAnswer kind{};
    overall_ = QDeadlineTimer(QDeadlineTimer::Forever);
    heard();
    try {
        received_ = 0;
        answerBytes_ = kMaxMessage;
        receive(kind, file_);
    } catch (const DbError& e) {
        stop();
        if (Is_Work_Stopped(e)) throw;
        throw DbError(3170, QStringLiteral("无法启动读取文件的进程。"));
    }
    if (kind != ReaderAnswer::Ready) {
        stop();
        throw DbError(3170, QStringLiteral("无法启动读取文件的进程。"));
    }
    ready_ = true;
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
    heard(); // its silence is counted from the request on
    const quint32 size = quint32(request.size());
    QByteArray frame(reinterpret_cast<const char*>(&size), sizeof size);
    frame += request;
    qint64 sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::send(fd_, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(file);
        sent += n;
    }
}

// The reader spoke (or was asked): its silence starts again.
void ReaderProcess::heard() {
    silence_.processorAtWord = -1;
    silence_.processorMs = 0;
    silence_.idleMs = 0;
    silence_.sinceLook.start();
}

// Looks, at most every kLookEveryMs, at what a silent reader does: how much
// processor time it and all it started used since its last word, and how
// long it neither spoke nor worked. A reader that used more processor time
// than it may, or whose keeper ended (whatever may still hold the channel),
// fails; one that did nothing for too long is named as not answering. The
// processor time between a word and the next look is not counted: a look
// costs a walk through /proc, too much for every batch of rows.
void ReaderProcess::lookAtSilence(const QString& file) {
    Silence& s = silence_;
    if (s.sinceLook.elapsed() < kLookEveryMs) return;
    if (hasEnded(pid_)) fail(file);
    const qint64 slice = s.sinceLook.restart();
    const qint64 used = Process_Tree_Processor_Ms(pid_);
    if (s.processorAtWord < 0) {
        s.processorAtWord = used;
        s.processorAtLook = used;
        return;
    }
    s.processorMs = std::max<qint64>(0, used - s.processorAtWord);
    if ((used - s.processorAtLook) * kIdleShare < slice) s.idleMs += slice;
    s.processorAtLook = used;
    const ReaderLimits& limits = Reader_Limits();
    const qint64 processor = !ready_ ? kStartProcessorMs : stall_ > 0 ? stall_ : limits.stallMilliseconds;
    const qint64 silent = !ready_ ? kStartSilentMs : limits.silentMilliseconds;
    if (s.processorMs > processor) fail(file); // it loops
    if (s.idleMs > silent) {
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
        if (!readExactly(reinterpret_cast<char*>(&size), sizeof size, file)) fail(file);
        received_ += size;
        if (size < 1 || size > kMaxMessage || received_ > answerBytes_) fail(file);
        QByteArray body(qsizetype(size), Qt::Uninitialized);
        if (!readExactly(body.data(), size, file)) fail(file);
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
            throw DbError(number, text);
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
    std::thread([bytes] {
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
    answer(ReaderAnswer::Ready, {});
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
