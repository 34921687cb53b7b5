#pragma once

#include <QList>
#include <QString>

namespace jh {

class Database;

// Brings the stored values of a document's automatic items up to date when the
// document is marked changed (TaoDa.isChange), and clears the mark. Each
// automatic item's Default is computed when it holds "[", "]", "{" or "}" and
// stored as written otherwise; a quoted date loses its quotes. A document
// without td_Item rows for some automatic items gets them. A document that is
// not marked, and an id without a document (0, temporary negative ids), are
// left alone.
//
// The values are computed first, yielding to pending window events once per
// automatic item and once at the end with no transaction open, and then
// stored in one transaction that also clears the mark. So a refresh cut short
// at any moment (a failure, the program killed) never leaves the document
// marked up to date without its values. A document edited while its values
// were computed, by this program or another, keeps its mark: the mark is
// cleared only when the document's rows and the item definitions are as they
// were when the computation began.
//
// A failure (an old file structure, a broken file) shows
// "请关闭文件后升级该文件" (a damaged file: Report_File_Damaged) and stops;
// the values computed until then are stored as far as they can be, and the
// document stays marked. A file that another program holds is told as such
// (Report_File_Busy), after one wait for it; nothing is stored and the
// document stays marked. Nothing is thrown to the caller.
//
// A refresh yields to window events, and a handler run in a yield may ask
// for a refresh of the same template (a print, the preview): that call does
// nothing, since two refreshes over the same rows would interleave, and says
// so (Running) when its document is marked, its stored automatic values
// perhaps old. It cannot wait for the running refresh, which goes on only
// once the handler has returned.
enum class RefreshResult {
    Done,     // up to date: refreshed now, or not marked
    Failed,   // "请关闭文件后升级该文件" or the damaged file's words shown; the document as it was
    FileBusy, // another program holds the file: told, the document as it was
    Running,  // a refresh of the template is running; the document is marked
};
RefreshResult Refresh_Public_Items(const QString& templatePath, qint32 docId);
// The same over a connection to the template that the caller holds open (a
// print job keeps one). The caller holds no transaction open on it: the
// refresh yields to window events, and a transaction held over the yields
// would keep every other connection from writing.
RefreshResult Refresh_Public_Items(Database& templateDb, qint32 docId);

// The automatic items of a temporary document (a negative id: a row of
// external data built to be printed or previewed) that it holds value rows
// for, computed and stored now as the refresh computes and stores them, over
// the caller's connection and within whatever transaction it holds. Such a
// document has no TaoDa row to carry the mark, and is built anew before each
// use, so it is computed when it is built; an item it has no row for (the
// amount of a detail line the row left empty) stays without one, as a value
// the build did not write. Neither yields nor shows anything; a failure
// throws DbError.
void Compute_Public_Items(Database& templateDb, qint32 docId);

// How the refresh of many documents groups its writes. The values of a group
// of documents are computed with no transaction open (yielding as above), then
// stored in one transaction that yields nowhere, which also clears the marks
// of the documents stored. A group ends at `documents` documents
// or once computing it has taken `milliseconds`, whichever comes first. Storing
// 50 documents of five automatic items takes about 10 ms with the commit, so a
// transaction keeps other windows and programs from writing only that long,
// and what is computed reaches the disk soon; 200 commits to the disk for
// 10,000 documents cost a fraction of a second.
struct RefreshBatching {
    int documents = 50;
    int milliseconds = 50;
};

// The refresh of each listed document in turn, as the one-document refresh
// would leave them, with one durable commit per group of documents instead of
// one per value. Each computation sees what this program stored before it (a
// window's write during a yield included); what another program stores is
// seen from the next document on.
//
// As with the one-document refresh, a document's mark is cleared only in the
// commit that stores its computed values, and only when the document and the
// item definitions did not change while they were computed. A failure shows
// "请关闭文件后升级该文件" once and stops: the groups stored until then
// stay, and so do the values computed since, as far as they can still be
// stored; every document not stored whole stays marked. A file another
// program holds is told once, as above. Called while a refresh of the
// template runs, it does nothing and gives Running.
RefreshResult Refresh_Public_Items(const QString& templatePath, const QList<qint32>& docIds,
                                   const RefreshBatching& batching = {});

} // namespace jh
