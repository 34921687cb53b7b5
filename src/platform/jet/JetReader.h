#pragma once

#include "platform/jet/JetFile.h"
#include "platform/reader/ReaderProcess.h"

namespace jh {

// The reader process's side of Jet files: opens them in that process and
// answers their requests; false for another request.
bool Serve_Jet_Request(ReaderOp op, QDataStream& in, ReaderReply& reply, std::unique_ptr<JetDatabase>& jet);

// For the reader process, before it reads: libmdb allocates through GLib,
// which ends the process with a trap when an allocation fails, as a damaged
// file makes a library do. From then on it ends as a failed allocation of
// ours does (Reader_Out_Of_Memory_Exit), and the program says what was too
// large rather than that the file is damaged.
void Jet_Out_Of_Memory_Ends_Reader();

} // namespace jh
