/*
 * Finds and starts helper programs without a shell. Helper_Program_Path picks the program from an
 * explicit choice, then an environment variable, then the running program's own folder.
 * Helper_Environment copies the environment, cutting each library search path down to its absolute
 * entries through Absolute_Search_Path. Start_Helper_Program spawns the program with one end of a
 * new socket pair as its standard input and returns the other end to the caller.
 */
#include "platform/process/HelperProgram.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

extern char** environ;

namespace jh {

QString Helper_Program_Path(const QString& chosen, const char* variable, const QString& name) {
    if (!chosen.isEmpty()) return chosen;
    const QString named = qEnvironmentVariable(variable);
    if (!named.isEmpty()) return named;
    // The canonical path resolves symbolic links, so `name` is looked up beside the real
    // executable.
    return QDir(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath()).filePath(name);
}

QByteArray Absolute_Search_Path(const QByteArray& path) {
    QByteArray out;
    for (const QByteArray& entry : path.split(':')) {
        if (!entry.startsWith('/')) continue;
        // `out` stays null until the first absolute entry, so no leading colon is written:
        // "lib:/usr/lib::/opt" gives "/usr/lib:/opt".
        if (!out.isNull()) out += ':';
        out += entry;
    }
    return out;
}

QList<QByteArray> Helper_Environment() {
    QList<QByteArray> out;
    for (char** e = environ; e && *e; ++e) {
        const QByteArray entry(*e);
        const qsizetype eq = entry.indexOf('=');
        const QByteArray name = entry.left(eq);
        if (eq > 0 && (name == "LD_LIBRARY_PATH" || name == "LTDL_LIBRARY_PATH")) {
            const QByteArray path = Absolute_Search_Path(entry.mid(eq + 1));
            // A search path with no absolute entry is dropped entirely instead of being passed on
            // empty.
            if (!path.isNull()) out.append(name + '=' + path);
            continue;
        }
        out.append(entry);
    }
    return out;
}

HelperStart Start_Helper_Program(char* const argv[], int errorOutput, const sigset_t& defaults,
                                 bool ownGroup, char* const* environment) {
    HelperStart started;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        started.failure = HelperStart::NoSocket;
        started.error = errno;
        return started;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errorOutput >= 0)
        posix_spawn_file_actions_adddup2(&actions, errorOutput, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Only descriptors 0 to 2 reach the child; pair[0] is also close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    // The empty mask means the child starts with nothing blocked, whatever the caller blocks.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownGroup) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attr, argv, environment ? environment : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pair[1]);
    // posix_spawn returns its error number instead of setting errno.
    if (spawned != 0) {
        ::close(pair[0]);
        started.failure = HelperStart::NoProgram;
        started.error = spawned;
        return started;
    }
    started.pid = pid;
    started.socket = pair[0];
    return started;
}

} // namespace jh
