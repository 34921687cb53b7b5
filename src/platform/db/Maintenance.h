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

// How many rows of a damaged table came across and how many could not be
// read.
struct SalvageCount {
    qint64 copied = 0;
    qint64 lost = 0;
};

// Reads what can still be read of a damaged database and writes it into a
// sound one (normally a fresh file of the same structure, without rows).
// Rows are read in row-id order; where a damaged page stops the reading,
// every row id up to the next readable row is looked up alone, and each that
// cannot be read counts as lost (row ids inside the damaged range that held
// no row count too: nothing tells them apart any more).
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

} // namespace jh
