#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace jh {

// What SQLite's own check finds wrong with the database at path: empty when
// the file is sound. DbError when the file cannot be opened as a database.
QStringList Integrity_Problems(const QString& path);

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

// How many rows of a damaged table came across and how many could not be
// read. The lost rows are counted from an index of the table that can still
// be read whole (its entries name every row the table had); without one,
// lost is only the most there can have been (lostAtMost): the row ids the
// damaged ranges spanned (a range that runs to the end of the table no
// further than the highest number its counter gave out), and no more than
// the file's pages could hold.
struct SalvageCount {
    qint64 copied = 0;
    qint64 lost = 0;
    bool lostAtMost = false;
};

// Reads what can still be read of a damaged database and writes it into a
// sound one (normally a fresh file of the same structure, without rows).
// Rows are read in row-id order; where a damaged page stops the reading, the
// first row id past the damage is searched for by halving (a damaged page
// fails every look-up that lands on it, the pages after it answer), so that
// garbage ids cannot make the search walk one id at a time. A row the
// target's constraints refuse is stored with the nearest value they take (a
// text cut to the field's size, an empty or zero value where one is
// required).
class Salvage {
public:
    // DbError when either file cannot be opened.
    Salvage(const QString& damagedPath, const QString& targetPath);
    ~Salvage();
    Salvage(const Salvage&) = delete;
    Salvage& operator=(const Salvage&) = delete;

    // The tables of the damaged file as its schema names them; DbError when
    // even the schema cannot be read.
    QStringList tables();
    // Copies the table's readable rows into the target's table of the same
    // name, over the columns both have; each row keeps its values (the
    // counter among them). The target's counter goes on after the highest
    // number the damaged file had given out, where that can still be read.
    SalvageCount copyTable(const QString& table);
    // Ends the target's transaction; until then nothing is written to it.
    void commit();

private:
    struct Handles;
    std::unique_ptr<Handles> h_;
};

// Reads the rows of a database whose schema is lost (its first page
// overwritten: SQLite cannot open it) straight from its table pages, and
// writes them into target, a sound file of the model's structure without rows.
// The pages of one table are told by the links between them; a table is
// known by its first page where the model (every template starts as a copy of
// it) has that table, otherwise by the shape of its rows: their column count
// and the kinds of their values, which must fit one table of the model alone.
// Rows whose table cannot be told apart are not guessed at. The lost rows
// are only known as a most (lostAtMost): the rows the pages that could not be
// read can have held. Nothing is written to target when no row at all is
// found (DbError 3049: the file is no database).
SalvageCount Salvage_Pages(const QString& damagedPath, const QString& targetPath, const QString& modelPath);

} // namespace jh
