#pragma once

#include <QStringList>

#include <functional>
#include <optional>

namespace jh {

// How far a check of a database file has got: the pages it has read from the
// file so far, and the file's page count. The check reads every page once to
// follow the trees, and, when the file is larger than its page cache, most
// of them again to compare the rows with their indexes. False stops it.
using CheckProgress = std::function<bool(qint64 pagesRead, qint64 pageCount)>;

// SQLite's whole check of the database at path, on a read-only connection of
// its own, telling `progress` of every page it reads: what the check found
// wrong (empty when the file is sound), or nothing when `progress` stopped
// it. A caller that holds the file's write lock on another connection keeps
// everyone else from changing it meanwhile; the check sees what was last
// committed. DbError 3260 when another connection keeps the file from being
// read, 3049 when it is no database, 3051 when it cannot be opened.
std::optional<QStringList> Integrity_Problems_Watched(const QString& path, const CheckProgress& progress);

} // namespace jh
