#include "platform/db/WatchedCheck.h"

#include "platform/db/DbInternal.h"
#include "platform/db/RawSqlite.h"

#include <QScopeGuard>

#include <sqlite3.h>

#include <algorithm>
#include <exception>

namespace jh {

using dbi::Error;
using raw::textAt;

namespace {

// The reads of one check: the file's page count once known, the pages read,
// and whether the check was told to stop.
struct CheckReads {
    const CheckProgress* progress = nullptr;
    sqlite3* db = nullptr;
    qint64 pages = 0;
    qint64 read = 0;
    bool stopped = false;
    std::exception_ptr error; // what the progress threw, for after the check

    void counted() {
        ++read;
        if (stopped || pages <= 0) return;
        // Nothing may be thrown through SQLite's own frames.
        try {
            if ((*progress)(read, pages)) return;
        } catch (...) {
            error = std::current_exception();
        }
        stopped = true;
        sqlite3_interrupt(db);
    }
};

// The check whose connection is being opened: its database file counts its
// reads into it.
thread_local CheckReads* opening = nullptr;

// A file of the counting VFS: the file of the VFS below it, which follows
// in the same allocation, and the reads it counts into (its database file's
// only).
struct CountedFile {
    sqlite3_file base;
    sqlite3_file* real;
    CheckReads* reads;
};

sqlite3_file* realOf(sqlite3_file* f) {
    return reinterpret_cast<CountedFile*>(f)->real;
}
const sqlite3_io_methods& methodsOf(sqlite3_file* f) {
    return *realOf(f)->pMethods;
}

int fileRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    auto* file = reinterpret_cast<CountedFile*>(f);
    // A check told to stop reads nothing more, and so ends at once.
    if (file->reads && file->reads->stopped) return SQLITE_IOERR_READ;
    const int rc = methodsOf(f).xRead(file->real, buffer, amount, offset);
    if (file->reads) file->reads->counted();
    return rc;
}

const sqlite3_io_methods countedMethods = {
    2,
    [](sqlite3_file* f) { return methodsOf(f).xClose(realOf(f)); },
    fileRead,
    [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
        return methodsOf(f).xWrite(realOf(f), data, amount, offset);
    },
    [](sqlite3_file* f, sqlite3_int64 size) { return methodsOf(f).xTruncate(realOf(f), size); },
    [](sqlite3_file* f, int flags) { return methodsOf(f).xSync(realOf(f), flags); },
    [](sqlite3_file* f, sqlite3_int64* size) { return methodsOf(f).xFileSize(realOf(f), size); },
    [](sqlite3_file* f, int lock) { return methodsOf(f).xLock(realOf(f), lock); },
    [](sqlite3_file* f, int lock) { return methodsOf(f).xUnlock(realOf(f), lock); },
    [](sqlite3_file* f, int* out) { return methodsOf(f).xCheckReservedLock(realOf(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return methodsOf(f).xFileControl(realOf(f), op, arg); },
    [](sqlite3_file* f) { return methodsOf(f).xSectorSize(realOf(f)); },
    [](sqlite3_file* f) { return methodsOf(f).xDeviceCharacteristics(realOf(f)); },
    // A file some program keeps in write-ahead-log mode is read through the
    // log's shared memory.
    [](sqlite3_file* f, int region, int size, int extend, void volatile** memory) {
        return methodsOf(f).iVersion >= 2 ? methodsOf(f).xShmMap(realOf(f), region, size, extend, memory)
                                          : SQLITE_IOERR_SHMMAP;
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
        return methodsOf(f).iVersion >= 2 ? methodsOf(f).xShmLock(realOf(f), offset, n, flags)
                                          : SQLITE_IOERR_SHMLOCK;
    },
    [](sqlite3_file* f) {
        if (methodsOf(f).iVersion >= 2) methodsOf(f).xShmBarrier(realOf(f));
    },
    [](sqlite3_file* f, int deleteFlag) {
        return methodsOf(f).iVersion >= 2 ? methodsOf(f).xShmUnmap(realOf(f), deleteFlag) : SQLITE_OK;
    },
    nullptr,
    nullptr,
};

sqlite3_vfs* below(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

int openCounted(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* file = reinterpret_cast<CountedFile*>(f);
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->reads = (flags & SQLITE_OPEN_MAIN_DB) ? opening : nullptr;
    const int rc = below(vfs)->xOpen(below(vfs), name, file->real, flags, outFlags);
    file->base.pMethods = file->real->pMethods ? &countedMethods : nullptr;
    return rc;
}

// The VFS whose database files count the pages read from them: the default
// one as it was at the first check, with every file wrapped.
const char* countingVfs() {
    static sqlite3_vfs vfs = [] {
        sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
        sqlite3_vfs v{};
        v.iVersion = std::min(base->iVersion, 2);
        v.szOsFile = int(sizeof(CountedFile)) + base->szOsFile;
        v.mxPathname = base->mxPathname;
        v.zName = "jh_counted_reads";
        v.pAppData = base;
        v.xOpen = openCounted;
        v.xDelete = [](sqlite3_vfs* s, const char* n, int syncDir) {
            return below(s)->xDelete(below(s), n, syncDir);
        };
        v.xAccess = [](sqlite3_vfs* s, const char* n, int flags, int* out) {
            return below(s)->xAccess(below(s), n, flags, out);
        };
        v.xFullPathname = [](sqlite3_vfs* s, const char* n, int size, char* out) {
            return below(s)->xFullPathname(below(s), n, size, out);
        };
        v.xDlOpen = [](sqlite3_vfs* s, const char* n) { return below(s)->xDlOpen(below(s), n); };
        v.xDlError = [](sqlite3_vfs* s, int size, char* out) { below(s)->xDlError(below(s), size, out); };
        v.xDlSym = [](sqlite3_vfs* s, void* h, const char* sym) {
            return below(s)->xDlSym(below(s), h, sym);
        };
        v.xDlClose = [](sqlite3_vfs* s, void* h) { below(s)->xDlClose(below(s), h); };
        v.xRandomness = [](sqlite3_vfs* s, int size, char* out) {
            return below(s)->xRandomness(below(s), size, out);
        };
        v.xSleep = [](sqlite3_vfs* s, int micro) { return below(s)->xSleep(below(s), micro); };
        v.xCurrentTime = [](sqlite3_vfs* s, double* now) { return below(s)->xCurrentTime(below(s), now); };
        v.xGetLastError = [](sqlite3_vfs* s, int size, char* out) {
            return below(s)->xGetLastError(below(s), size, out);
        };
        if (v.iVersion >= 2)
            v.xCurrentTimeInt64 = [](sqlite3_vfs* s, sqlite3_int64* now) {
                return below(s)->xCurrentTimeInt64(below(s), now);
            };
        return v;
    }();
    static const bool registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    return registered ? vfs.zName : nullptr;
}

} // namespace

std::optional<QStringList> Integrity_Problems_Watched(const QString& path, const CheckProgress& progress) {
    CheckReads reads;
    reads.progress = &progress;
    sqlite3* db = nullptr;
    {
        opening = progress ? &reads : nullptr;
        const auto opened = qScopeGuard([] { opening = nullptr; });
        db = raw::openRaw(path, SQLITE_OPEN_READONLY, progress ? countingVfs() : nullptr);
    }
    const auto close = qScopeGuard([&] { sqlite3_close_v2(db); });
    reads.db = db;
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            reads.pages = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    QStringList problems;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(20)", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            if (const QString line = textAt(st, 0); line != QLatin1String("ok")) problems << line;
    }
    const QString failure = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    if (reads.error) std::rethrow_exception(reads.error);
    if (reads.stopped) return std::nullopt;
    if (rc != SQLITE_DONE) {
        switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            throw Error(3260);
        case SQLITE_NOTADB:
            // A file that is no database at all is not a damaged one.
            throw Error(3049, path);
        default:
            // Not even the schema, or a page the check needs, can be read.
            problems << failure;
        }
    }
    return problems;
}

} // namespace jh
