#pragma once

#include <QString>

namespace jh {

class Database;

// Brings the stored values of a document's automatic items up to date when the
// document is marked changed (TaoDa.isChange), and clears the mark first. Each
// automatic item's Default is computed when it holds "[", "]", "{" or "}" and
// stored as written otherwise; a quoted date loses its quotes. A document
// without td_Item rows for some automatic items gets them. A document that is
// not marked, and an id without a document (0, temporary negative ids), are
// left alone.
//
// Yields to pending window events once per automatic item and once at the end.
// A failure (an old file structure, a locked file) shows
// "请关闭文件后升级该文件" and stops; rows stored until then stay. Nothing is
// thrown to the caller.
void Refresh_Public_Items(const QString& templatePath, qint32 docId);
// The same over a connection to the template that the caller holds open (a
// print job keeps one). The caller holds no transaction open on it: the
// refresh yields to window events, and a transaction held over the yields
// would keep every other connection from writing.
void Refresh_Public_Items(Database& templateDb, qint32 docId);

} // namespace jh
