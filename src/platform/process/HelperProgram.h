#pragma once

// Helper programs (the reader, the scanner program) run beside the program
// and are started without a shell, never in a fork of the windowed
// program: one socket both ways is their standard input, and they inherit
// no other descriptor of ours.

#include <QByteArray>
#include <QList>
#include <QString>

#include <signal.h>
#include <sys/types.h>

namespace jh {

// The helper program: `chosen` when set, else what the environment variable
// `variable` names, else `name` beside the running program.
QString Helper_Program_Path(const QString& chosen, const char* variable, const QString& name);

struct HelperStart {
    enum Failure { None, NoSocket, NoProgram };
    Failure failure = None;
    int error = 0; // the system's error number of a failure (ENOENT, EACCES, EMFILE...)
    pid_t pid = -1;
    int socket = -1; // our end, close-on-exec, blocking
};

// Starts `argv` (argv[0] the program, the list ending with nullptr) with
// one end of a new socket pair as its standard input: a socket, so that a
// write to a helper that is gone fails with EPIPE instead of a SIGPIPE that
// would end the program. Its standard output goes nowhere, its error output
// to `errorOutput` (left open for the caller to close), or nowhere when -1.
// It starts with no signal blocked and `defaults` at their default action;
// with `ownGroup`, as the leader of a process group of its own, so that what
// it starts can be ended with it (its pid is the group's).
// `environment` (ending with nullptr) is its environment; null: the
// program's own.
HelperStart Start_Helper_Program(char* const argv[], int errorOutput, const sigset_t& defaults,
                                 bool ownGroup = false, char* const* environment = nullptr);

// A search path of folders ("a:b", LD_LIBRARY_PATH's form) with only its
// absolute entries: an empty entry (a leading, trailing or doubled ":") or
// a relative one is looked up from the current folder. Null when none is
// left.
QByteArray Absolute_Search_Path(const QByteArray& path);

// The program's environment with every library search path (LD_LIBRARY_PATH,
// LTDL_LIBRARY_PATH) made absolute (see Absolute_Search_Path), one
// "NAME=value" each: what a helper that loads libraries by name is started
// with, so that no lookup of the dynamic linker or of a loader reaches its
// current folder.
QList<QByteArray> Helper_Environment();

} // namespace jh
