#pragma once

#include <QString>

namespace jh {

// The name older versions compacted a template through: the path with its
// last three characters replaced by "bak" ("a.ftd" → "a.bak"). Compaction
// now works in a private folder and never writes or looks at this name: a
// file under it belongs to the user.
QString Compaction_Target(const QString& path);

// A name beside path that no file has yet, nor a journal or log of one:
// path + suffix, or path, a number and the suffix when that is taken.
QString Free_Backup_Name(const QString& path, const QString& suffix);

// An error of a maintenance run, numbered and described as the database
// engine reports it.
struct MaintenanceError {
    int number = 0;
    QString description;
};

// Compacts the template at path: the file is taken for this run alone
// (HeldFile: a journal beside it rolled back, a log checkpointed, nobody else
// reading or writing it until the end), a compacted copy is written in a
// private work folder and then replaces the file in one step. The copy holds
// the live rows only: value rows whose document does not exist are dropped,
// and nothing deleted comes along; the counters go on after every id given
// out. A file another program holds is refused in the one wording of a held
// file (3260, File_Busy_Text), one that SQLite's check finds damaged or whose
// journal or log cannot be taken in (3049, pointing to the repair); either
// stays as it is. Any failure leaves the template untouched, and a run killed
// at any moment leaves the template and nothing else beside it. Nothing (ok)
// or the error.
struct CompactOutcome {
    bool ok = false;
    MaintenanceError error;
};
CompactOutcome Compact_Template(const QString& path);

// Whether the database at path has any table of the reference template: a
// file without one (an empty file among them) is no template at all. True
// when its schema cannot be read.
bool Holds_Template_Tables(const QString& path, const QString& referencePath);

// The template's definitions that are damaged, which SQLite's check does not
// see: a table or index whose stored definition differs from the reference
// template's in more than what the program itself adds
// (Differing_Definitions), given by its name; and fields whose stored name
// is damaged: a name the reference template does not know, standing where a
// field of the reference is missing from the definition (Match_Columns),
// given as "table.name".
QStringList Damaged_Definitions(const QString& path, const QString& referencePath);

// Repairs the template at path, which it takes once for the whole run
// (HeldFile) and holds from the first look to the swap: a file another
// program holds is refused in the one wording of a held file (3260,
// File_Busy_Text) and left alone. Taking it lets SQLite roll back a hot
// journal and take in a write-ahead log, as on every open; everything after
// reads a copy of the file as it then stands.
//
// A file that SQLite's check finds sound, whose header agrees with its pages
// and whose definitions are the reference template's (Damaged_Definitions),
// keeps its bytes (Sound) unless its own rows are out of order: a counter
// below an id given out is raised, and value rows whose document does not
// exist are dropped, their bytes overwritten (Tidied, orphans); a sound
// database without any table of a template is refused (3049).
// A damaged one is rebuilt from what can still be read (Salvage): a fresh
// file with every table of the reference template (and the tables and fields
// that only the damaged file has) receives every row that can be read, in the
// reference's fields, keeping its counter; it then takes the file's name in
// one step, and the damaged original stays beside it (keptAs), with the
// journal or log SQLite could not take in, so that it opens as it did and
// nothing is left beside the repaired file. A file whose
// schema SQLite cannot read gives back the rows of its intact table pages,
// into the reference template's structure (Salvage_Pages). Free pages are
// never read, nor pages no live tree reaches where the trees are whole, so
// deleted documents stay deleted (what this program deletes is overwritten
// at once; older versions left it on the freed pages, which the free list
// names); where the free list is lost, an index read whole tells the live
// rows, and value rows whose document does not exist are left out and
// counted apart (orphans), as are rows of another file numbered past the
// counters (foreign). A row holding a value the program never
// writes counts as lost. The work is done in a private folder: a run
// killed at any moment leaves the template as it was and nothing beside it.
// Errors name the template, never the work folder's copies.
struct RepairOutcome {
    enum Kind { Sound, Tidied, Rebuilt, Failed };
    Kind kind = Failed;
    qint64 copied = 0;
    qint64 lost = 0;         // rows that could not be read
    bool lostAtMost = false; // lost is only the most there can have been
    qint64 orphans = 0;      // value rows of no document, left out
    // Rows found past the number the table's counter had given out: rows of
    // another file (a page of another template copied in), left out.
    qint64 foreign = 0;
    QString keptAs;          // the damaged original
    MaintenanceError error;
};
RepairOutcome Repair_Template(const QString& path, const QString& referencePath);

// Makes a new database at path with every table of the model (the engine's
// own tables aside) as the model defines it, indexes and custom properties
// included, and no rows. Throws DbError.
void Create_Empty_Like(const QString& modelPath, const QString& path);

} // namespace jh
