#include "platform/db/LockFile.h"

#include "platform/db/Database.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jh {

namespace {

struct Holder {
    QString lockPath;
    int connections = 0;
};

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

QHash<QString, Holder>& registry() {
    static QHash<QString, Holder> holders;
    return holders;
}

bool processRuns(qint64 pid) {
    if (pid <= 0) return false;
    if (::kill(pid_t(pid), 0) == 0) return true;
    return errno == EPERM; // runs, under another user
}

QList<qint64> parsePids(const QByteArray& content) {
    QList<qint64> pids;
    for (const QByteArray& line : content.split('\n')) {
        bool ok = false;
        const qint64 pid = line.trimmed().toLongLong(&ok);
        if (ok && pid > 0) pids << pid;
    }
    return pids;
}

QByteArray readAll(int fd) {
    QByteArray content;
    char buf[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, offset);
        if (n <= 0) break;
        content.append(buf, n);
        offset += n;
    }
    return content;
}

// Opens the lock file, locks it exclusively and lets `edit` change its list of
// holders; writes the list back, or removes the file when the list is empty
// and `removeWhenEmpty`. False when the file cannot be opened.
bool editLockFile(const QString& lockPath, bool create, bool removeWhenEmpty,
                  const std::function<void(QList<qint64>&)>& edit) {
    const QByteArray path = QFile::encodeName(lockPath);
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
        if (fd < 0) return false;
        if (::flock(fd, LOCK_EX) != 0) {
            ::close(fd);
            return false;
        }
        // Another process may have removed the file between our open and our
        // lock; then we hold a lock on a file nobody else will see. Start over.
        struct stat opened {
        }, named{};
        if (::fstat(fd, &opened) != 0 || ::stat(path.constData(), &named) != 0 ||
            opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        QList<qint64> pids = parsePids(readAll(fd));
        edit(pids);
        if (pids.isEmpty() && removeWhenEmpty) {
            ::unlink(path.constData());
        } else {
            QByteArray content;
            for (qint64 pid : pids)
                content += QByteArray::number(pid) + '\n';
            // Written over the old list, then cut to its length: never cut to
            // zero first, which makes ext4 flush the file to disk on close
            // (its guard for files replaced by truncating) and costs every
            // open of a template a disk write.
            const ssize_t written = ::pwrite(fd, content.constData(), size_t(content.size()), 0);
            if (written == content.size() && ::ftruncate(fd, off_t(written)) != 0) {
                // A longer old list stays readable: its extra lines name
                // processes the next editor drops as no longer running.
            }
        }
        ::close(fd); // also releases the flock
        return true;
    }
    return false;
}

QString canonicalKey(const QString& dbPath) {
    const QFileInfo info(dbPath);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

std::unique_ptr<LockHandle> LockHandle::acquire(const QString& dbPath) {
    const QString key = canonicalKey(dbPath);
    std::lock_guard guard(registryMutex());
    auto& holders = registry();
    auto it = holders.find(key);
    if (it != holders.end()) {
        ++it->connections;
        return std::unique_ptr<LockHandle>(new LockHandle(key));
    }
    const QString lockPath = Lock_File_Path(dbPath);
    const qint64 self = ::getpid();
    const bool ok = editLockFile(lockPath, true, false, [self](QList<qint64>& pids) {
        // Lines of processes that no longer run are left-overs of a crash.
        pids.removeIf([self](qint64 pid) { return pid == self || !processRuns(pid); });
        pids << self;
    });
    if (!ok) return nullptr;
    holders.insert(key, Holder{lockPath, 1});
    return std::unique_ptr<LockHandle>(new LockHandle(key));
}

LockHandle::~LockHandle() {
    std::lock_guard guard(registryMutex());
    auto& holders = registry();
    auto it = holders.find(key_);
    if (it == holders.end()) return;
    if (--it->connections > 0) return;
    const QString lockPath = it->lockPath;
    holders.erase(it);
    const qint64 self = ::getpid();
    editLockFile(lockPath, false, true, [self](QList<qint64>& pids) {
        pids.removeIf([self](qint64 pid) { return pid == self || !processRuns(pid); });
    });
}

QString Lock_File_Path(const QString& dbPath) {
    return dbPath.left(dbPath.size() - 3) + QStringLiteral("ldb");
}

bool Is_Database_Locked(const QString& dbPath) {
    const QByteArray path = QFile::encodeName(Lock_File_Path(dbPath));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::flock(fd, LOCK_SH);
    const QList<qint64> pids = parsePids(readAll(fd));
    ::close(fd);
    for (qint64 pid : pids)
        if (processRuns(pid)) return true;
    return false;
}

} // namespace jh
