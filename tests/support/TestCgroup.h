#pragma once

// A control group of the test's own, below the one the test runs in, to
// hold processes of a reader: frozen as a whole (the freezer) or limited in
// memory. Made only where the system lets the test make one (cgroup v1's
// freezer or memory hierarchy, or v2's cgroup.freeze); elsewhere usable()
// is false and the test skips.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/types.h>
#include <unistd.h>

namespace jh::test {

class TestCgroup {
public:
    enum Kind { Freezer, Memory };

    explicit TestCgroup(Kind kind) : kind_(kind) {
        const QString controller = kind == Freezer ? QStringLiteral("freezer") : QStringLiteral("memory");
        const QString name = QStringLiteral("jh-test-%1-%2").arg(::getpid()).arg(++made());
        // cgroup v1: the hierarchy of the controller.
        QString root = mountOf(QStringLiteral("cgroup"), controller);
        QString own = ownPath(QStringLiteral(":%1:").arg(controller));
        if (root.isEmpty() && kind == Freezer) {
            // cgroup v2: every group can be frozen.
            root = mountOf(QStringLiteral("cgroup2"), {});
            own = ownPath(QStringLiteral("0::"));
            v2_ = true;
        }
        if (root.isEmpty() || own.isNull()) return;
        const QString dir = root + own + u'/' + name;
        if (!QDir().mkdir(dir)) return;
        dir_ = dir;
        const char* needed = kind == Memory ? "memory.limit_in_bytes"
                             : v2_          ? "cgroup.freeze"
                                            : "freezer.state";
        if (!QFile::exists(dir_ + u'/' + QLatin1String(needed))) {
            QDir().rmdir(dir_);
            dir_.clear();
        }
    }
    // Let go, and removed once the processes it held have ended (a process
    // that left its parent's end behind may still be ending).
    ~TestCgroup() {
        if (dir_.isEmpty()) return;
        if (kind_ == Freezer) freeze(false);
        for (int i = 0; i < 1000 && !QDir().rmdir(dir_); ++i)
            ::usleep(10000);
    }
    TestCgroup(const TestCgroup&) = delete;
    TestCgroup& operator=(const TestCgroup&) = delete;

    bool usable() const { return !dir_.isEmpty(); }
    bool add(pid_t pid) { return write("cgroup.procs", QByteArray::number(pid)); }
    bool freeze(bool frozen) {
        if (v2_) return write("cgroup.freeze", frozen ? "1" : "0");
        return write("freezer.state", frozen ? "FROZEN" : "THAWED");
    }
    // Memory (and memory with swap, where the system counts it) beyond
    // which the kernel's out-of-memory killer ends a process of the group.
    bool limitMemory(qint64 bytes) {
        const bool set = write("memory.limit_in_bytes", QByteArray::number(bytes));
        if (QFile::exists(dir_ + QStringLiteral("/memory.memsw.limit_in_bytes")))
            write("memory.memsw.limit_in_bytes", QByteArray::number(bytes));
        return set;
    }

private:
    static int& made() {
        static int n = 0;
        return n;
    }

    bool write(const char* file, const QByteArray& value) {
        QFile f(dir_ + u'/' + QLatin1String(file));
        return f.open(QIODevice::WriteOnly) && f.write(value) == value.size() && f.flush();
    }

    // Where a cgroup file system of that type (and, for v1, controller) is
    // mounted; empty when none is.
    static QString mountOf(const QString& type, const QString& controller) {
        QFile mounts(QStringLiteral("/proc/self/mounts"));
        if (!mounts.open(QIODevice::ReadOnly)) return {};
        for (const QByteArray& line : mounts.readAll().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() < 4 || QString::fromUtf8(f[2]) != type) continue;
            if (!controller.isEmpty() && !f[3].split(',').contains(controller.toUtf8())) continue;
            return QString::fromUtf8(f[1]);
        }
        return {};
    }

    // The test's own group in a hierarchy, from the line of /proc/self/cgroup
    // that holds `marker`; a null string when none does.
    static QString ownPath(const QString& marker) {
        QFile groups(QStringLiteral("/proc/self/cgroup"));
        if (!groups.open(QIODevice::ReadOnly)) return {};
        for (const QByteArray& line : groups.readAll().split('\n')) {
            const QString l = QString::fromUtf8(line);
            const qsizetype at = l.indexOf(marker);
            if (at < 0 || (marker.startsWith(u'0') && at != 0)) continue;
            const QString path = l.mid(at + marker.size());
            return path == QStringLiteral("/") ? QStringLiteral("") : path;
        }
        return {};
    }

    Kind kind_;
    bool v2_ = false;
    QString dir_;
};

} // namespace jh::test
