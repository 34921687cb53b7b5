// The keeper of a reader process (see Reader_Keep_Descendants in
// ReaderProcess.h). It runs before any library of the reader's has done
// anything, and does nothing but wait, end processes and reap them: plain
// system calls, no Qt.
#include "platform/reader/ReaderProcess.h"

#include "platform/reader/ProcStat.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace jh {

namespace {

// The parent of a process as /proc tells it; -1 when it is gone.
pid_t parentOf(pid_t pid) {
    const std::vector<long long> stat = Proc_Stat_Numbers(pid);
    return stat.empty() ? -1 : pid_t(stat[0]);
}

// Every process below this one, parents before their children.
std::vector<pid_t> descendants() {
    std::unordered_multimap<pid_t, pid_t> children;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* e = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(e->d_name, &end, 10);
            if (pid <= 0 || *end) continue;
            const pid_t parent = parentOf(pid_t(pid));
            if (parent > 0) children.emplace(parent, pid_t(pid));
        }
        ::closedir(proc);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> next{::getpid()};
    while (!next.empty()) {
        const pid_t of = next.back();
        next.pop_back();
        const auto [from, to] = children.equal_range(of);
        for (auto it = from; it != to; ++it) {
            found.push_back(it->second);
            next.push_back(it->second);
        }
    }
    return found;
}

bool contains(const std::vector<pid_t>& list, pid_t pid) {
    for (pid_t p : list)
        if (p == pid) return true;
    return false;
}

void reapEnded() {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Ends every process below this one. All of them are stopped first, looking
// again until no new one shows (a stopped process starts no other), then
// killed; what they leave comes here (a subreaper) and is reaped. A process
// we may not signal (one that took other rights) is left after a few rounds.
void endDescendants(const sigset_t& childEnded) {
    for (int round = 0; round < 100; ++round) {
        reapEnded();
        std::vector<pid_t> stopped;
        for (int pass = 0; pass < 1000; ++pass) {
            bool more = false;
            for (pid_t pid : descendants()) {
                if (contains(stopped, pid)) continue;
                ::kill(pid, SIGSTOP);
                stopped.push_back(pid);
                more = true;
            }
            if (!more) break;
        }
        bool killed = false;
        for (pid_t pid : stopped)
            if (::kill(pid, SIGKILL) == 0) killed = true;
        if (!killed) return;
        // One of them is a child of ours: wait for an end before looking
        // again, a tenth of a second at most.
        const timespec tenth{0, 100 * 1000 * 1000};
        ::sigtimedwait(&childEnded, nullptr, &tenth);
    }
    reapEnded();
}

// The reader's folder of its own: its current folder, and where it keeps
// the files it makes for the libraries it loads. A library looked up by a
// bare name can be found in the current folder (an empty entry in a search
// path is one), so the reader never runs in the folder the program was
// started from, nor in any other that someone else may write to: it gets a
// new one, empty, that only its user may enter (0700).
char privateFolder[4096] = {};

void makePrivateFolder() {
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR", static_cast<const char*>(nullptr)}) {
        const char* base = variable ? std::getenv(variable) : "/tmp";
        if (!base || base[0] != '/') continue;
        const int n = std::snprintf(privateFolder, sizeof privateFolder, "%s/jianheng-reader-XXXXXX", base);
        if (n > 0 && size_t(n) < sizeof privateFolder && ::mkdtemp(privateFolder)) {
            if (::chdir(privateFolder) == 0) return;
            ::rmdir(privateFolder);
        }
        privateFolder[0] = 0;
    }
    // None can be made: the root folder, which only the system writes.
    if (::chdir("/") != 0) {
    }
}

// Removes the folder and what the reader left in it (files; a folder a
// driver made in it is left, and the folder with it).
void removePrivateFolder() {
    if (!privateFolder[0]) return;
    if (::chdir("/") != 0) {
    }
    if (DIR* folder = ::opendir(privateFolder)) {
        const int fd = ::dirfd(folder);
        while (const dirent* e = ::readdir(folder)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            ::unlinkat(fd, e->d_name, 0);
        }
        ::closedir(folder);
    }
    ::rmdir(privateFolder);
    privateFolder[0] = 0;
}

// The signal a reader gets when its keeper is gone: a real-time one, which
// no library of a reader's uses, caught to take the reader's group along.
int keeperGoneSignal() {
    return SIGRTMAX;
}

// A reader whose keeper was killed outright ends, and so does everything it
// started that is still in its process group (the keeper's, which is gone):
// nobody else is left to end them.
void keeperGone(int) {
    ::kill(0, SIGKILL);
    ::_exit(1);
}

// The keeper's name as the system shows it (process name and command line),
// so that ending the reader by its name ("jianheng-reader") does not hit the
// keeper first. The command line is rewritten in place, in the area of the
// arguments as the program got them. The keeper takes its name before the
// reader exists, which gives itself back its own: so nobody sees a keeper
// under the reader's name.
class KeeperName {
public:
    KeeperName(int argc, char** argv) {
        ::prctl(PR_GET_NAME, comm_);
        if (argc < 1 || !argv || !argv[0]) return;
        begin_ = argv[0];
        char* end = begin_ + std::strlen(begin_);
        for (int i = 1; i < argc && argv[i] == end + 1; ++i)
            end = argv[i] + std::strlen(argv[i]);
        size_ = size_t(end - begin_);
        if (size_ >= sizeof kName - 1) saved_ = static_cast<char*>(std::malloc(size_));
        if (saved_) std::memcpy(saved_, begin_, size_);
    }
    ~KeeperName() { std::free(saved_); }
    KeeperName(const KeeperName&) = delete;
    KeeperName& operator=(const KeeperName&) = delete;

    void take() {
        ::prctl(PR_SET_NAME, kName);
        if (!saved_) return;
        std::memset(begin_, 0, size_);
        std::memcpy(begin_, kName, sizeof kName - 1);
    }
    void giveBack() {
        ::prctl(PR_SET_NAME, comm_);
        if (saved_) std::memcpy(begin_, saved_, size_);
    }

private:
    static constexpr char kName[] = "jianheng-keeper";
    char comm_[17] = {};
    char* begin_ = nullptr;
    size_t size_ = 0;
    char* saved_ = nullptr;
};

// Ends as the reader ended: the same exit code, or the same signal (with
// no core file: the reader's own end made whatever report there is).
[[noreturn]] void endAs(int status) {
    if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
    ::prctl(PR_SET_DUMPABLE, 0);
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

} // namespace

const char* Reader_Private_Folder() {
    return privateFolder[0] ? privateFolder : nullptr;
}

void Reader_Keep_Descendants(int argc, char** argv) {
    makePrivateFolder();
    const pid_t program = ::getppid();
    const pid_t keeper = ::getpid();
    sigset_t watched;
    sigemptyset(&watched);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&watched, s);
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &watched, &before);
    KeeperName name(argc, argv);
    name.take();
    // A subreaper before the reader exists: set after the fork, a busy
    // machine could run the reader, and let a driver's process lose its
    // parent, before the keeper had done so, and the process would go to
    // the system's first process instead of here.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t reader = ::fork();
    if (reader < 0) {
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        name.giveBack();
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        return;
    }
    if (reader == 0) {
        name.giveBack();
        // A keeper killed outright takes its reader along, and the reader
        // its group when that is the keeper's own (as the program starts
        // it; started from elsewhere, the group may be someone else's).
        if (::getpgrp() == keeper) {
            struct sigaction gone {};
            gone.sa_handler = keeperGone;
            sigemptyset(&gone.sa_mask);
            ::sigaction(keeperGoneSignal(), &gone, nullptr);
            ::prctl(PR_SET_PDEATHSIG, keeperGoneSignal());
        } else {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        }
        if (::getppid() != keeper) ::_exit(1);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        return;
    }

    // The channel and the error output are the reader's alone: held here
    // too, the program would not see the reader's end.
    const int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd : {0, 1, 2}) {
        if (nowhere >= 0)
            ::dup2(nowhere, fd);
        else
            ::close(fd);
    }
    if (nowhere > 2) ::close(nowhere);

    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    int status = 0;
    bool ended = false;
    const auto endReader = [&] {
        ::kill(reader, SIGKILL);
        while (::waitpid(reader, &status, 0) < 0 && errno == EINTR) {
        }
        ended = true;
    };
    while (!ended) {
        // Each second also looks whether the program is still there.
        const timespec second{1, 0};
        const int got = ::sigtimedwait(&watched, nullptr, &second);
        if (got == SIGTERM || got == SIGINT || got == SIGHUP) {
            endReader();
            break;
        }
        for (;;) {
            int s = 0;
            const pid_t done = ::waitpid(-1, &s, WNOHANG);
            if (done <= 0) break;
            if (done == reader) {
                status = s;
                ended = true;
            }
        }
        if (!ended && ::getppid() != program) endReader();
    }
    endDescendants(childEnded);
    removePrivateFolder();
    endAs(status);
}

} // namespace jh
