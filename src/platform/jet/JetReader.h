#pragma once

#include "platform/jet/JetFile.h"
#include "platform/reader/ReaderProcess.h"

namespace jh {

// The reader process's side of Jet files: opens them in that process and
// answers their requests; false for another request.
bool Serve_Jet_Request(ReaderOp op, QDataStream& in, ReaderReply& reply, std::unique_ptr<JetDatabase>& jet);

} // namespace jh
