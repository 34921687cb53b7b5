#pragma once

#include "platform/db/pages/Journal.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

struct sqlite3;

namespace jh {

class Database;

// Maintenance's hold on one database file for the whole of its work, from
// the first look at it to the swap of the file: taken once, let go when the
// object goes. It is taken only while the program's lock file names no
// holder (Is_Database_Locked), and SQLite's exclusive lock keeps every other
// connection from reading or writing the file meanwhile. Taking it lets
// SQLite do what it does on open before anything is read: a hot journal
// beside the file is rolled back, a write-ahead log is checkpointed into the
// file and the file goes back to a rollback journal (the program's files
// never keep a log), so that the file holds every committed write and
// nothing of an unfinished one.
//
// A file SQLite cannot take (its first page lost, no database at all, a file
// it may not write) is held by the same locks set on the file directly; what
// SQLite could not take in of a journal or log beside it then stays there
// (sidecars).
//
// While the hold lasts, the file is read only through the hold's own
// descriptor (copyTo): closing any other descriptor of the file would let go
// of every lock this process has on it.
class HeldFile {
public:
    // DbError 3024 when there is no file, 3260 when another holds it (listed
    // in the lock file, held by a connection of this process, or locked by
    // another connection for longer than the busy timeout): the file is then
    // left as it was.
    static std::unique_ptr<HeldFile> take(const QString& path);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    QString path() const { return path_; }
    // Whether SQLite took the file: its journal rolled back, its log
    // checkpointed. Otherwise what lies beside it may not be taken in.
    bool settled() const { return db_ != nullptr; }
    // The files beside it that belong to it (its journal, its log and the
    // log's index), as they lie now. After a settled take only stale ones can
    // be left (a journal whose header is cleared, which nothing reads).
    QStringList sidecars() const;
    // Writes the file's bytes as they stand to target, a new file. False when
    // a read or a write fails.
    bool copyTo(const QString& target) const;
    // Whether the lock file still names no holder: no other process, nor a
    // connection of this process, has opened the file since the take (their
    // reads wait for the hold, and fail).
    bool alone() const;
    // Puts a copy of source in the file's place in one step (Install_File).
    // With keepOldAs, the file as it was stays under that name, and its
    // sidecars go with it under that name and their suffixes, so that the
    // old file opens as it opened before. Without it, stale sidecars are
    // removed, and a file whose sidecars were not consumed is not replaced.
    // False when a step fails: the file and its sidecars are then as they
    // were.
    bool replaceWith(const QString& source, const QString& keepOldAs = QString());
    // Whether SQLite's rollback of the journal that lay beside the file left
    // pages of the unfinished transaction in it: records it did not reach
    // (a count past a part's records, a record failing its checksum before
    // others that hold), which copyTo rolls back onto the copy, or records
    // the journal promised and lost, whose pages may still hold what the
    // transaction wrote. Known once copyTo has run.
    bool rollbackIncomplete() const { return replayed_ || journal_.recordsLost > 0; }

private:
    explicit HeldFile(QString path);
    bool settle();
    bool settleLog();
    void holdDirectly();

    QString path_;
    sqlite3* db_ = nullptr; // SQLite's hold
    int fd_ = -1;           // the direct hold, when SQLite could not take the file
    pages::JournalImages journal_; // what the hot journal beside it held
    mutable bool replayed_ = false;
    void readJournal();
    bool rollBackOnto(const QString& copy) const;
};

// The names of a database's sidecars, by the suffix SQLite gives them.
QStringList Sidecar_Suffixes();

// Raises every counter of the database (its sqlite_sequence) that is below
// the highest id its table holds, or below the number `givenOut` names for
// the table: a counter below an id once given out would give that id again,
// to a new row taking the place of a deleted one. Throws DbError; gives the
// number of counters raised.
int Raise_Counters(sqlite3* db, const QMap<QString, qint64>& givenOut = {});

// Commits on db no longer wait for the disk. Only for a fresh file of one's
// own that is made durable as a whole before anything relies on it: a
// repair's copy in its private folder (written out and synced when it takes
// the template's place), a conversion's (synced by its last commit). On a
// busy machine each wait takes seconds.
void Write_Unsynced(sqlite3* db);

// What SQLite's own check finds wrong with the database at path: empty when
// the file is sound. DbError when the file cannot be opened as a database.
QStringList Integrity_Problems(const QString& path);
// The same check over a connection the caller holds open, within whatever
// transaction it holds (a write transaction keeps everyone else from
// changing the file meanwhile). A file another connection keeps from being
// read is no damage: DbError 3260.
QStringList Integrity_Problems(Database& db);

// Whether a row of the database at path holds a text that is no text this
// program writes (UTF-8 without NUL), or cannot be read: SQLite's check
// follows the pages a long value runs on, never what they hold, and a page
// of zeros or of another value passes it.
bool Holds_Damaged_Texts(const QString& path);

// The fields of each table of the database at path, as its definitions name
// them, in their stored order; the file is only read, nothing is made beside
// it. DbError when its schema cannot be read.
QMap<QString, QStringList> Stored_Fields(const QString& path);

// Whether the header of the database file at path (its first 100 bytes)
// contradicts what its pages show: the page size at which its b-tree pages
// parse and the bytes reserved at their end, the page count its length
// gives (a length of no whole number of pages contradicts any: the file was
// cut inside its last page), the fields SQLite allows one value in. SQLite
// trusts the header and reads a file whose header is damaged as garbage.
// With mend, the header is written as the pages show it. False when the file does not start as a
// database does (its pages are then read without SQLite).
bool Header_Contradicts_Pages(const QString& path, bool mend = false);

// The tables and indexes of the database at path whose stored definition
// differs from the model's in more than what this layer adds to a table of
// the model: a field added (a counter as a plain long integer, as the
// structure upgrade adds it), a table or field of its own whose definition is
// the one the layer writes for it. SQLite's check reads a definition only as
// far as it parses, never its sizes' checks or its defaults. By name, as
// stored; both files are only read. DbError when a schema cannot be read.
QStringList Differing_Definitions(const QString& path, const QString& modelPath);

// Writes a compacted copy of the database at path to target, complete on
// disk when this returns. The target must not exist (DbError 3204, as the
// engine refuses to compact over an existing file); the database itself is
// only read. Throws DbError.
void Compact_Database(const QString& path, const QString& target);

// Replaces target by source in one step: whoever opens target afterwards
// finds either the old file or the whole new one, also after a crash. False
// when the rename fails.
bool Replace_File(const QString& source, const QString& target);

// Puts a copy of source (a file anywhere, normally in a private work folder)
// in target's place in one step. The copy is written whole without any name
// in target's folder and only then named, so a process killed while copying
// leaves nothing beside target; the name it is given for the instant before
// the rename is unique and hidden. With keepOldAs, the file target named
// stays under that name too (a link, made just before the rename). False
// when any step fails; target is then as it was.
bool Install_File(const QString& source, const QString& target, const QString& keepOldAs = QString());

// A process stopped at the instant between naming its copy and the rename
// leaves that hidden copy beside target. Removes the copies of processes
// that are gone (each install does so first); gives how many it removed.
int Clear_Stale_Stages(const QString& target);

// Where the columns of a stored table definition go in the model's table:
// for each stored column, the index of the model's column it is, or -1 for a
// column the model does not have. Names match regardless of letter case. A
// stored name that matches none is taken for the model's column of the same
// place when that column's own name is missing from the stored definition:
// the definition's text is damaged there, and the records still hold the
// model's column.
QList<int> Match_Columns(const QStringList& stored, const QStringList& model);

} // namespace jh
