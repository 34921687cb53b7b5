#pragma once

#include "platform/external/ExternalSource.h"

namespace jh::external {

// An ODBC data source, opened by the driver manager and a driver of the
// machine's. Drivers are libraries that trust the files they read (a damaged
// Access file can make one crash, hang or allocate without end): this runs
// only in the reader process, under its limits; the program reaches ODBC
// sources through the reader (Open_External_Source). The connect text is
// checked before the driver manager sees it (platform/external/
// OdbcConnect.h), and DRIVER= and DSN= must name a registered driver and
// data source.
std::unique_ptr<ExternalSource> Open_Odbc_Source(const QString& connect, const QString& path);

} // namespace jh::external
