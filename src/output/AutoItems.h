#pragma once

#include <QString>

namespace jh {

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

} // namespace jh
