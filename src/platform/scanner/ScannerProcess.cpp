#include "platform/scanner/ScannerProcess.h"

#include "platform/process/HelperProgram.h"
#include "platform/scanner/SaneStatus.h"
#include "platform/scanner/Scanner.h"
#include "platform/scanner/ScannerWire.h"
#include "platform/scanner/ScanPage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace jh {

using scanwire::Answer;

ScannerLimits& Scanner_Limits() {
    static ScannerLimits limits;
    return limits;
}

QString Scanner_Program() {
    return Helper_Program_Path(Scanner_Limits().program, "JH_SCANNER_PROGRAM",
                               QStringLiteral("jianheng-scanner"));
}

namespace {

// ------------------------------------------------------------ the helpers started

// Every scanner program started and not yet reaped. This is the only place
// that kills or reaps them, so a process id is never signalled after it was
// reaped (and perhaps reused). It is never destroyed: the exit handler kills
// what is left.
class Helpers {
public:
    static Helpers& instance() {
        static Helpers* helpers = [] {
            auto* h = new Helpers;
            std::atexit([] { Helpers::instance().killAll(); });
            return h;
        }();
        return *helpers;
    }

    void add(pid_t pid) { list_.push_back({pid, false, false, {}}); }

    // The helper may go on letting go of its device for `graceMs`; it is
    // killed after that.
    void release(pid_t pid, int graceMs) {
        for (Helper& h : list_)
            if (h.pid == pid && !h.released) {
                h.released = true;
                h.killAt = QDeadlineTimer(qMax(graceMs, 0));
            }
        tick();
    }

    // Released helpers still letting go.
    bool lingering() {
        tick();
        for (const Helper& h : list_)
            if (h.released) return true;
        return false;
    }

    QList<pid_t> all() {
        tick();
        QList<pid_t> pids;
        for (const Helper& h : list_)
            pids << h.pid;
        return pids;
    }

private:
    struct Helper {
        pid_t pid;
        bool released;
        bool killed;
        QDeadlineTimer killAt;
    };

    // Reaps the helpers that ended and kills the released ones whose time
    // ran out; looks again shortly while any is left.
    void tick() {
        for (auto it = list_.begin(); it != list_.end();) {
            const pid_t done = ::waitpid(it->pid, nullptr, WNOHANG);
            if (done == it->pid || (done < 0 && errno == ECHILD)) {
                it = list_.erase(it);
                continue;
            }
            if (it->released && !it->killed && it->killAt.hasExpired()) {
                ::kill(it->pid, SIGKILL);
                it->killed = true;
            }
            ++it;
        }
        bool waiting = false;
        for (const Helper& h : list_)
            waiting = waiting || h.released;
        if (!waiting) return;
        if (!ticker_) {
            QCoreApplication* app = QCoreApplication::instance();
            if (!app) return; // looked at again at the next use
            ticker_ = new QTimer(app);
            ticker_->setInterval(50);
            QObject::connect(ticker_, &QTimer::timeout, ticker_, [this] { tick(); });
        }
        if (!ticker_->isActive()) ticker_->start();
    }

    void killAll() {
        for (const Helper& h : list_)
            ::kill(h.pid, SIGKILL);
    }

    std::vector<Helper> list_;
    QPointer<QTimer> ticker_;
};

QString duration(int milliseconds) {
    if (milliseconds >= 60000 && milliseconds % 60000 == 0)
        return QStringLiteral("%1 分钟").arg(milliseconds / 60000);
    return QStringLiteral("%1 秒").arg((milliseconds + 999) / 1000);
}

const QString kNonsense = QStringLiteral("扫描程序的回答有误。");

// Why the scanner program could not be started, naming it: one that is not
// there, one that cannot run, and a machine out of processes, descriptors
// or memory are different troubles for whoever mends them.
QString startFailure(const HelperStart& started, const QString& program) {
    const QString name = QDir::toNativeSeparators(program);
    switch (started.error) {
    case ENOENT:
    case ENOTDIR:
        // A script whose interpreter is missing fails the same way.
        if (!QFileInfo::exists(program)) return QStringLiteral("找不到扫描程序“%1”。").arg(name);
        break;
    case EAGAIN:
    case ENOMEM:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
        return QStringLiteral("系统资源不足，无法启动扫描程序“%1”。").arg(name);
    case EACCES:
    case EPERM:
        return QStringLiteral("无法运行扫描程序“%1”：没有执行它的权限。").arg(name);
    case ENOEXEC:
        return QStringLiteral("无法运行扫描程序“%1”：它不是这台机器能运行的程序。").arg(name);
    default:
        break;
    }
    return QStringLiteral("无法运行扫描程序“%1”：%2。").arg(name, qt_error_string(started.error));
}

// The reason an Error answer gives, for the user.
QString errorReason(scanwire::Reader& in) {
    const qint32 status = in.i32();
    const QString text = QString::fromStdString(in.text()).left(1000);
    if (status == scanwire::NoLastFrame) return QStringLiteral("扫描仪送来了三遍，却没有一遍是最后一遍。");
    return Sane_Status_Text(status, text) + u'。';
}

// ------------------------------------------------------------ one scanner program

// One scanner program and its socket: sends the request, hands each message
// of the answer on, and watches that the answer keeps coming.
class HelperChannel {
public:
    using OnMessage = std::function<void(Answer, const char*, qsizetype)>;
    using OnFailure = std::function<void(const QString&)>;

    // `totalMs`: the longest the whole answer may take; `activity` names
    // the work in the reasons ("扫描"). `onHeard` (may be empty) follows
    // the messages that came together.
    HelperChannel(OnMessage onMessage, OnFailure onFailure, int totalMs, QString activity,
                  std::function<void()> onHeard = {})
        : onMessage_(std::move(onMessage)), onFailure_(std::move(onFailure)), onHeard_(std::move(onHeard)),
          totalMs_(totalMs), activity_(std::move(activity)) {
        silence_.setSingleShot(true);
        total_.setSingleShot(true);
        QObject::connect(&silence_, &QTimer::timeout, &silence_, [this] {
            fail(QStringLiteral("扫描仪 %1没有响应，已停止%2。")
                     .arg(duration(Scanner_Limits().silenceMilliseconds), activity_));
        });
        QObject::connect(&total_, &QTimer::timeout, &total_, [this] {
            fail(QStringLiteral("%2超过 %1还没有完成，已停止%2。").arg(duration(totalMs_), activity_));
        });
    }
    ~HelperChannel() { release(Scanner_Limits().stopMilliseconds); }
    HelperChannel(const HelperChannel&) = delete;
    HelperChannel& operator=(const HelperChannel&) = delete;

    // Starts the scanner program with the request; the reason when it
    // cannot be started.
    QString start(const std::string& request) {
        const QString program = Scanner_Program();
        const QByteArray exe = QFile::encodeName(program);
        const QByteArray parent = QByteArray::number(qint64(::getpid()));
        char* argv[] = {const_cast<char*>(exe.constData()), const_cast<char*>("--parent"),
                        const_cast<char*>(parent.constData()), nullptr};

        // The scanner program's standard output and error go nowhere, so
        // one that lingers holds nothing, not even a test runner's output.
        sigset_t defaults;
        sigfillset(&defaults);
        const HelperStart started = Start_Helper_Program(argv, -1, defaults);
        if (started.failure != HelperStart::None) return startFailure(started, program);
        pid_ = started.pid;
        fd_ = started.socket;
        Helpers::instance().add(pid_);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        // The request is far smaller than the socket's buffer.
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
            release(0);
            return QStringLiteral("无法启动扫描程序。");
        }
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this] { readable(); });
        silence_.start(Scanner_Limits().silenceMilliseconds);
        total_.start(totalMs_);
        return {};
    }

    // Closes the socket (the scanner program stops and lets go of its
    // device) and leaves the program `graceMs` to end before it is killed.
    void release(int graceMs) {
        silence_.stop();
        total_.stop();
        notifier_.reset();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (pid_ > 0) Helpers::instance().release(pid_, graceMs);
        pid_ = -1;
    }

    bool open() const { return fd_ >= 0; }

    // Gives up on the scanner program: killed now, the reason reported.
    void fail(const QString& reason) {
        if (!open()) return;
        release(0);
        onFailure_(reason);
    }

private:
    void readable() {
        // At most a few pieces at a time, so that the windows keep painting
        // while a fast device fills the socket.
        qint64 budget = qint64(4) << 20;
        bool ended = false;
        bool heard = false;
        while (budget > 0) {
            constexpr qsizetype kPiece = 256 * 1024;
            const qsizetype had = buffer_.size();
            buffer_.resize(had + kPiece);
            const ssize_t n = ::recv(fd_, buffer_.data() + had, size_t(kPiece), 0);
            buffer_.resize(had + qMax<qsizetype>(n, 0));
            if (n > 0) {
                heard = true;
                budget -= n;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            ended = true; // the scanner program ended or broke the socket
            break;
        }
        if (heard) silence_.start(Scanner_Limits().silenceMilliseconds);

        qsizetype at = 0;
        while (open() && buffer_.size() - at >= qsizetype(sizeof(quint32))) {
            quint32 length = 0;
            std::memcpy(&length, buffer_.constData() + at, sizeof length);
            if (length < 1 || length > scanwire::kMaxMessage) return fail(kNonsense);
            if (buffer_.size() - at - qsizetype(sizeof length) < qsizetype(length)) break;
            const char* message = buffer_.constData() + at + sizeof length;
            at += qsizetype(sizeof length) + length;
            onMessage_(Answer(quint8(message[0])), message + 1, qsizetype(length) - 1);
        }
        if (!open()) return;
        buffer_.remove(0, at);
        if (ended) return fail(QStringLiteral("扫描程序意外结束。"));
        if (at > 0 && onHeard_) onHeard_();
    }

    OnMessage onMessage_;
    OnFailure onFailure_;
    std::function<void()> onHeard_;
    int totalMs_;
    QString activity_;
    pid_t pid_ = -1;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer silence_;
    QTimer total_;
    QByteArray buffer_;
};

// ------------------------------------------------------------ a request

// What a scan and a listing share: one request to a scanner program, begun
// from the event loop (so that even a program that cannot start is
// reported through `finished`), ended at once by stop(), and one result at
// the most. `Job` is the interface, `Result` what its `finished` carries:
// the picture or the scanners, and the reason when there is none.
template <typename Job, typename Result> class HelperJob : public Job {
public:
    void stop() override {
        beginning_.stop();
        done_ = true;
        if (channel_) channel_->release(Scanner_Limits().stopMilliseconds);
    }

protected:
    HelperJob() {
        beginning_.setSingleShot(true);
        QObject::connect(&beginning_, &QTimer::timeout, this, [this] { begin(); });
        beginning_.start(0);
    }

    // Called from the event loop; may put itself off with beginLater().
    virtual void begin() = 0;
    virtual void answer(Answer kind, const char* body, qsizetype size) = 0;

    void beginLater(int milliseconds) { beginning_.start(milliseconds); }

    // Starts the scanner program with the request; see HelperChannel.
    void send(const std::string& request, int totalMs, const QString& activity,
              std::function<void()> onHeard = {}) {
        channel_ = std::make_unique<HelperChannel>(
            [this](Answer kind, const char* body, qsizetype size) { answer(kind, body, size); },
            [this](const QString& reason) {
                end(Result{{}, reason});
            },
            totalMs, activity, std::move(onHeard));
        if (const QString failed = channel_->start(request); !failed.isEmpty()) end(Result{{}, failed});
    }

    // The scanner program said it could not: it may let go of its device.
    void failed(scanwire::Reader& in) {
        const QString reason = errorReason(in);
        if (!in.ok() || in.left() != 0) return giveUp(kNonsense);
        channel_->release(Scanner_Limits().releaseMilliseconds);
        end(Result{{}, reason});
    }

    // The answer cannot be right: the scanner program is killed.
    void giveUp(const QString& reason) {
        channel_->release(0);
        end(Result{{}, reason});
    }

    void end(const Result& result) {
        if (done_) return;
        done_ = true;
        emit this->finished(result);
    }

    std::unique_ptr<HelperChannel> channel_;

private:
    QTimer beginning_;
    bool done_ = false;
};

// ------------------------------------------------------------ a page

class HelperScanJob final : public HelperJob<ScanJob, ScanResult> {
public:
    explicit HelperScanJob(QString deviceName) : deviceName_(std::move(deviceName)) {
        // A scanner program still letting go of its device would keep it
        // busy: the scan starts when it has ended (or was killed).
        waitUntil_ = QDeadlineTimer(Scanner_Limits().releaseMilliseconds + 2000);
    }

private:
    void begin() override {
        if (Helpers::instance().lingering() && !waitUntil_.hasExpired()) return beginLater(20);
        scanwire::Writer request(quint8(scanwire::Request::Scan));
        request.text(deviceName_.toStdString()).i32(kScanDpi);
        // Progress is reported once for the messages that came together: a
        // device that gives a few bytes a read sends many.
        send(request.finished(), Scanner_Limits().pageMilliseconds, QStringLiteral("扫描"), [this] {
            if (std::exchange(moved_, false)) emit progress(page_.progress());
        });
    }

    void answer(Answer kind, const char* body, qsizetype size) override {
        scanwire::Reader in(body, size_t(size));
        switch (kind) {
        case Answer::Opened:
            if (opened_ || size != 0) return giveUp(kNonsense);
            opened_ = true;
            moved_ = true;
            return;
        case Answer::Frame: {
            const scanwire::FrameParameters frame = scanwire::readFrame(in);
            if (!opened_ || !in.ok() || in.left() != 0) return giveUp(kNonsense);
            if (const QString wrong = page_.beginFrame(frame); !wrong.isEmpty()) return giveUp(wrong);
            moved_ = true;
            return;
        }
        case Answer::Data:
            if (const QString wrong = page_.addBytes(body, size); !wrong.isEmpty()) return giveUp(wrong);
            moved_ = true;
            return;
        case Answer::Page: {
            const double dpi = in.f64();
            if (!in.ok() || in.left() != 0) return giveUp(kNonsense);
            channel_->release(Scanner_Limits().releaseMilliseconds);
            // The whole page shows as received before it is reported.
            if (std::exchange(moved_, false)) emit progress(page_.progress());
            return end(page_.picture(dpi));
        }
        case Answer::Error:
            return failed(in);
        default:
            return giveUp(kNonsense);
        }
    }

    QString deviceName_;
    ScanPage page_;
    QDeadlineTimer waitUntil_;
    bool opened_ = false;
    bool moved_ = false; // progress not reported yet
};

// ------------------------------------------------------------ the list of scanners

class HelperListJob final : public HelperJob<ScannerListJob, ScannerListing> {
private:
    void begin() override {
        // A backend that looks for scanners on the network may take long,
        // but not longer than a device may stay silent.
        scanwire::Writer request(quint8(scanwire::Request::List));
        send(request.finished(), Scanner_Limits().silenceMilliseconds, QStringLiteral("查找扫描仪"));
    }

    void answer(Answer kind, const char* body, qsizetype size) override {
        scanwire::Reader in(body, size_t(size));
        if (kind == Answer::Error) return failed(in);
        const qint32 count = in.i32();
        // Each device takes at least its four lengths.
        if (kind != Answer::Devices || count < 0 || size_t(count) > in.left() / 16) return giveUp(kNonsense);
        ScannerListing listing;
        for (qint32 i = 0; i < count && in.ok(); ++i) {
            ScannerDevice d;
            d.name = QString::fromStdString(in.text());
            d.vendor = QString::fromStdString(in.text());
            d.model = QString::fromStdString(in.text());
            d.type = QString::fromStdString(in.text());
            listing.devices << d;
        }
        if (!in.ok() || in.left() != 0) return giveUp(kNonsense);
        channel_->release(Scanner_Limits().releaseMilliseconds);
        end(listing);
    }
};

// ------------------------------------------------------------ the access

class SaneScannerAccess final : public ScannerAccess {
public:
    std::unique_ptr<ScannerListJob> Start_Listing() override { return std::make_unique<HelperListJob>(); }

    std::unique_ptr<ScanJob> Start_Scan(const QString& deviceName) override {
        return std::make_unique<HelperScanJob>(deviceName);
    }
};

} // namespace

QList<pid_t> Scanner_Helpers() {
    return Helpers::instance().all();
}

std::unique_ptr<ScannerAccess> Make_Sane_Scanner_Access() {
    return std::make_unique<SaneScannerAccess>();
}

} // namespace jh
