#pragma once

#include "platform/external/ExternalSource.h"
#include "platform/reader/ReaderProcess.h"

#include <functional>

namespace jh::external {

// A source of a file kind read in the reader process: one process for the
// source's lifetime, rows streamed from it in batches.
std::unique_ptr<ExternalSource> Open_Reader_Source(ExternalKind kind, const QString& path);
// An ODBC data source, likewise: its driver runs in the reader process only.
// The connect text is checked here first (DbError 3151), and again where it
// is used; messages name the source by its database file or data source,
// never by the connect text (it may hold a password).
std::unique_ptr<ExternalSource> Open_Reader_Odbc_Source(const QString& connect, const QString& path);

// The reader process's side: opens the source itself (in this process) and
// answers the source requests; false for another request. ODBC sources are
// opened through `openOdbc`, which the reader program gives: the program
// itself links no ODBC.
using OdbcOpener =
    std::function<std::unique_ptr<ExternalSource>(const QString& connect, const QString& path)>;
std::unique_ptr<ExternalSource> Open_File_Source(ExternalKind kind, const QString& path);
bool Serve_Source_Request(ReaderOp op, QDataStream& in, ReaderReply& reply,
                          std::unique_ptr<ExternalSource>& source, const OdbcOpener& openOdbc = {});

} // namespace jh::external
