#pragma once

#include "platform/db/Database.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

namespace jh {

class frmMsg;

// Brings one template file up to the table structure of a model file (the
// reference template): every table and every field the model has and the
// file lacks is added, with the model's type, size, default value and custom
// properties, and nothing else changes: existing tables and fields keep their
// definitions, no rows, indexes or relations are copied. A table made here
// keeps the model's counter, so its ids are never given twice. A table of
// the file that lacks the model's counter is made again with the counter as
// its first field (SQLite cannot add one to a table that exists): its rows
// keep their values and are numbered in their stored order, and every new
// row gets its number again.
//
// Every counter of the file goes on after the largest id of its table.
//
// The whole run is one transaction on the file: a run that fails leaves the
// file as it was, also when the process dies half-way (SQLite's journal
// undoes the rest when the file is next opened).
//
// Usage: set the members, call Run(), read OK.
class GoupData {
public:
    GoupData();
    ~GoupData();
    GoupData(const GoupData&) = delete;
    GoupData& operator=(const GoupData&) = delete;

    // False when the file is in use (its lock file is held), when the model
    // file is missing, or when a table or field could not be made (nothing
    // is then kept).
    bool OK = true;
    QString SourceFile;  // the model
    QString Destination; // the template to upgrade; made when it does not exist
    bool isShow = false; // show the progress window frmMsg while working

    // Called at every table and field visited (field empty for the table
    // itself), after the progress window shows it.
    std::function<void(const QString& table, const QString& field)> onStep;

    // Runs the upgrade. An error while opening or creating either file, or
    // while reading the model's definitions, ends the run and is thrown
    // (DbError); the file is then unchanged. So does an existing file that
    // SQLite's check finds damaged, before anything is added to it
    // (Is_File_Damaged_Error): the repair mends it, not the upgrade. The
    // check reads the whole file; with the progress window shown, the
    // window shows how far it has got, the program's windows go on
    // painting, and its 停止 ends the run with Work_Stopped_Error(), the file
    // unchanged.
    void Run();

    // What the run added.
    int tablesAdded() const { return tablesAdded_; }
    int fieldsAdded() const { return fieldsAdded_; }

private:
    // -1 for a system table of the engine ("MSys..."), 1 when the target has
    // a table of that name (letter case aside), 0 otherwise.
    int Table_State(const QString& table) const;
    bool Field_Exists(const QString& table, const QString& field) const;
    void Create_Table_Like(const TableDef& def);
    void Add_Field_Like(const QString& table, const FieldDef& field);
    void Restore_Counter(const QString& table, const FieldDef& counter);
    // SQLite's whole check of the existing file, shown as it goes: throws
    // when it finds damage or is stopped.
    void checkWholeFile();
    // One page read by the check: the window is brought up to date and its
    // events handled now and then. False once 停止 was pressed.
    bool showCheck(qint64 read, qint64 pages);
    void upgradeInto(Database& target);
    // Every counter goes on after the largest id of its table.
    void raiseCounters(Database& target);
    // Shows the table (field empty) or the field at index in the progress
    // window.
    void show(int index, const QString& table, const QString& field);

    std::unique_ptr<Database> source_;
    Database* target_ = nullptr;
    std::unique_ptr<frmMsg> msg_;
    int tablesAdded_ = 0;
    int fieldsAdded_ = 0;
    bool checkStopped_ = false;
    QElapsedTimer lastLook_;
    // The check's bar, in steps; the window's events every so many pages,
    // and at least as often as this.
    static constexpr int kCheckSteps = 1000;
    static constexpr qint64 kPagesPerLook = 32;
    static constexpr qint64 kLookEveryMs = 50;
};

// Makes a table of the file again to the definition given (the table of
// that name, letter case aside): its rows keep the values of the fields the
// old and the new definition share, in the order they were stored, and a
// counter of the new definition that the old one lacks numbers them so. One
// transaction, or a part of the caller's that fails alone; throws DbError.
void Remake_Table(Database& db, const TableDef& def);

// The tables and fields of the model that a file lacks: a missing table by
// its name, a missing field of a table the file has as "table.field", in the
// model's order; empty when the file has them all. Names compare without
// regard to letter case, as the upgrade compares them, and the engine's own
// "MSys" tables are left out. Throws DbError when the definitions of either
// file cannot be read.
QStringList Missing_Structure(const Database& file, const Database& model);

// Whether a template has every table and field of the reference template
// (App().BlankTemplateFile), which is what the program reads and writes:
// throws the error of an older structure otherwise (DbError 3078 naming the
// first missing table, 3265 naming the first missing field; see
// Is_Missing_Structure_Error), before anything meets it half-way. Nothing
// is checked when the reference template cannot be opened: there is then
// nothing to compare with, nor to upgrade to.
void Check_Template_Structure(const Database& templateDb);

} // namespace jh
