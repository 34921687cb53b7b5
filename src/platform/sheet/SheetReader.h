#pragma once

#include "platform/reader/ReaderProcess.h"
#include "platform/sheet/Sheet.h"

namespace jh {

// Read_Sheet_Xlsx in this process: only the reader process calls it.
bool Read_Sheet_Xlsx_Here(const QString& path, Sheet& sheet, QString* error = nullptr);

// A sheet as a message and back. Taking checks every count and number, and
// keeps only cells inside the sheet.
void Put_Sheet(QDataStream& out, const Sheet& sheet);
bool Take_Sheet(QDataStream& in, Sheet& sheet);

// The reader process's side of layout workbooks; false for another request.
bool Serve_Sheet_Request(ReaderOp op, QDataStream& in, ReaderReply& reply);

} // namespace jh
