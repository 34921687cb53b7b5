#pragma once

#include <QString>
#include <QStringList>

namespace jh::external {

// How a driver library takes its connect text, read from its ELF dynamic
// symbol table without loading it (loading runs the library's own code):
// Unicode when it defines SQLDriverConnectW, ANSI when it defines only
// SQLDriverConnect. Unknown for anything else: a missing file, another
// format or machine, a table that does not fit in its file, a library
// without either call.
enum class DriverKind { Unknown, Ansi, Unicode };
DriverKind Driver_Library_Kind(const QString& path);

// The files the driver manager may load for a library registered as
// `registered` (odbcinst.ini's "Driver=", odbc.ini's): the value itself
// when it is an absolute path (opened as it is; a relative one gives none,
// as it would be opened from the current folder), else every readable file
// with that name where unixODBC's loader (libltdl) and, after it, the
// dynamic linker look: unixODBC's folder of drivers, the absolute folders
// of LTDL_LIBRARY_PATH and LD_LIBRARY_PATH, the dynamic linker's cache
// (/etc/ld.so.cache) and the system's library folders. Which one loads
// depends on an order that may change with the versions of both, so a
// caller relies on what all of them agree on. Empty when none is found.
// The name comes from the machine's ODBC configuration, never from a
// connect text.
QStringList Driver_Library_Files(const QString& registered);

} // namespace jh::external
