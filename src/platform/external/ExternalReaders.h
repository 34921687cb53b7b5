#pragma once

#include "platform/external/ExternalSource.h"

namespace jh::external {

// One reader per kind; each checks its own path.
std::unique_ptr<ExternalSource> Open_Text_Folder(const QString& folder);
std::unique_ptr<ExternalSource> Open_Dbf_Folder(const QString& folder, ExternalKind kind);
std::unique_ptr<ExternalSource> Open_Paradox_Folder(const QString& folder);
std::unique_ptr<ExternalSource> Open_Excel_File(const QString& file);
std::unique_ptr<ExternalSource> Open_Lotus_File(const QString& file);
std::unique_ptr<ExternalSource> Open_Access_File(const QString& file);

// The files of a folder whose extension is one of the given (lower case,
// without dot), compared without regard to letter case, sorted by name.
QStringList Folder_Tables(const QString& folder, const QStringList& extensions);
// DbError 3024 for a folder that is not there.
void Require_Folder(const QString& folder);
void Require_File(const QString& file);
[[noreturn]] void Throw_No_Table(const QString& table);
// DbError 3049 for an outside file whose own description of itself cannot be
// true (a header that does not fit the file, a field longer than its record):
// "文件已损坏或格式错误" with the file's name and the reason. Readers check
// headers before a library sees the file, so that ordinary damage gets this
// message at once rather than a crash or an endless read.
[[noreturn]] void Throw_Damaged_File(const QString& file, const QString& why);

// Hands a row to a sink, encoded in `record` (kept from row to row so its
// buffer is reused).
void Send_Row(RowSink& sink, RowRecord& record, const QList<Variant>& row, qint64 id);

} // namespace jh::external
