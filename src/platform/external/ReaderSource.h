#pragma once

#include "platform/external/ExternalSource.h"
#include "platform/reader/ReaderProcess.h"

namespace jh::external {

// A source of a file kind read in the reader process: one process for the
// source's lifetime, rows streamed from it in batches.
std::unique_ptr<ExternalSource> Open_Reader_Source(ExternalKind kind, const QString& path);

// The reader process's side: opens the source itself (in this process) and
// answers the source requests; false for another request.
std::unique_ptr<ExternalSource> Open_File_Source(ExternalKind kind, const QString& path);
bool Serve_Source_Request(ReaderOp op, QDataStream& in, ReaderReply& reply,
                          std::unique_ptr<ExternalSource>& source);

} // namespace jh::external
