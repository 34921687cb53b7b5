#pragma once

#include "platform/external/ExternalSource.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace jh {

class Database;

// The external source a template prints from, as the template's settings
// keep it: "DefaultType", "Connect", "DBName", "Table", "Table1", "FieldKey".
struct ExternalSourceChoice {
    bool odbc = false; // engine "1 - UseODBC"
    QString connect;   // one of the connect types, or a text of its own
    QString dbName;    // as shown: may begin with "File.Path\"
    QString table;     // main table: one bill per row
    QString table1;    // related table of detail lines; blank for none
    QString fieldKey;  // joins main and related rows, names imported documents

    bool hasRelated() const; // related table and key field both set
    bool operator==(const ExternalSourceChoice&) const = default;
};

// Reads the six settings, over the caller's connection to the template or
// one opened for it; a missing setting gives an empty text (an empty
// "Connect" the first type, "Access"). DbError when the template cannot be
// read: a source is never taken from settings that were not read, nor
// written back as such.
ExternalSourceChoice Load_Data_Settings(Database& templateDb);
ExternalSourceChoice Load_Data_Settings(const QString& templatePath);
// Writes all six settings together, in one transaction: a source is never
// stored half of one choice and half of another. Over the template's own
// connection (the one its mapping is written on) or one opened for it;
// nothing for a template that does not exist. DbError when it cannot be
// written; nothing is written then.
void Save_Data_Settings(Database& templateDb, const ExternalSourceChoice& choice);
void Save_Data_Settings(const QString& templatePath, const ExternalSourceChoice& choice);

// The 19 connect types in their order ("Access", "dBASE III;", ...).
const QStringList& Connect_Types();
// The index of a connect text among them; -1 for a text of its own.
int Connect_Type_Index(const QString& connect);
// The open dialog's filter of a type ("*.mdb|*.mdb"); empty for -1.
QString Connect_Type_Filter(int index);
// Whether a type's database is a folder (dBASE, Paradox, FoxPro, Text).
bool Connect_Type_Is_Folder(int index);
// The database box's text after browsing: for a folder type the chosen
// file's folder; otherwise the path with the template's folder replaced by
// "File.Path\" (letter case ignored).
QString Browsed_Database_Path(int typeIndex, const QString& chosenFile, const QString& templatePath);

// The external side of the data window: the source of a choice, its tables,
// and the rows of its main table with a current row.
class ExternalDataModel {
public:
    explicit ExternalDataModel(QString templatePath) : templatePath_(std::move(templatePath)) {}

    const QString& templatePath() const { return templatePath_; }
    ExternalSourceChoice choice;

    // The database path with its macros expanded.
    QString databasePath() const;
    // False for a blank path, one where nothing exists (a folder without
    // files), and one of the other kind than the type reads (a folder for a
    // type whose database is a file, a file for a type that reads the files
    // of a folder); an ODBC source is named by its connect text and always
    // passes.
    bool databaseUsable() const;
    // What is wrong with a database path that is not blank, in words for the
    // user: nothing there, or a folder or a file where the type reads the
    // other. Empty when nothing is wrong, for a blank path and for ODBC.
    QString Database_Path_Problem() const;
    // Opens the source of the choice; DbError when it cannot be opened.
    std::unique_ptr<ExternalSource> Open_Source() const;

    // The tables to choose from; an Access database (or a connect text of its
    // own) and an ODBC source without the engine's "MSys" tables. Empty
    // without a usable path.
    QStringList Load_Table_List() const;
    // The fields of the main table; empty without a usable path, and for
    // the source whose table list last failed (its error was said then).
    QStringList Open_Main_Table() const;

    // Reads the main table (every row, or only the unprinted ones) into the
    // window's rows; the current row becomes the first. The rows are read
    // aside and put in place whole: a read that fails or is stopped throws
    // and leaves the window without rows, never with half a table. A long
    // read shows its progress when a LongWorkWatch is in scope.
    void Read_Main_Rows(bool onlyUnprinted = false);
    // Whether the rows last read are the unprinted ones only.
    bool onlyUnprinted() const { return onlyUnprinted_; }
    // Reads and indexes the related table of a source with a related table
    // and key, for the keys of the main table, so that no bill waits for it
    // (the read is long for a large table; done where its progress shows).
    void Prepare_Related();
    // No rows and no source.
    void Clear_Rows();
    ExternalTable& rows() { return rows_; }
    const ExternalTable& rows() const { return rows_; }
    int currentRow = -1;
    ExternalSource* source() { return source_.get(); }

    // The grid's columns: the key field first, then the others in table
    // order; and whether the table has "PrintCount" (monitoring possible).
    QStringList Grid_Columns() const;
    bool Has_Print_Count() const;

private:
    QString templatePath_;
    std::unique_ptr<ExternalSource> source_;
    ExternalTable rows_;
    bool onlyUnprinted_ = false;
};

} // namespace jh
