#pragma once

#include <QString>

#include <memory>

namespace jh {

class Database;
class Recordset;
class Variant;

// The tables of the data libraries (资料库) in the settings database: one row
// per library in Datum, one per field in DatumFields, and one table
// "D_<library>" per library holding its records.
//
// A library table starts with the text column "CreateTime" (size 10), whose
// default is the day the table was made, "yyyy-mm-dd"; then one text column
// per field, sized from the field's length (Datum_Column_Size), carrying the
// field's id in its property "Caption". The column is always found through
// that property, never through its name, so that it follows every rename of
// the field. The table carries the library's name in its property
// "Description". The routines below are the only ones that create, alter or
// drop these tables.

// Library and field names become table and column names. A name is refused
// when it is empty, starts or ends with a blank, or holds a character that cannot
// stand in a table or column name: [ ] " ! . ` or a control character.
// Gives the reason for a refused name, or an empty text when it may be used.
QString Datum_Name_Fault(const QString& name);

// A field's name becomes a column name: besides the rules of a library name,
// the names under which the database keeps its own row number (rowid, oid,
// _rowid_, in any letter case) are refused. The reason, or an empty text.
QString Datum_Field_Name_Fault(const QString& name);

// The name as a quoted identifier for the engine's SQL ("[name]"), once
// Datum_Name_Fault accepted it; DbError 3125 otherwise. Every statement that
// names a library table or column takes the name through here.
QString Datum_Identifier(const QString& name);

// "D_" followed by the library's name.
QString Datum_Table(const QString& library);

// The size of a field's column: twice the field length, at most 255 and at
// least 2 (0 and 1 give 2, 10 gives 20, 127 gives 254, 128 and above 255).
int Datum_Column_Size(int fieldLen);

// The settings connection the program shares (App().SettingsDB), opened when
// there is none yet. DbError when the file cannot be opened.
std::shared_ptr<Database> Shared_Settings_DB();

// Makes the library's table when there is none whose name is exactly
// "D_" + libraryName (letter case counting), and, unless fieldName is exactly
// "CreateTime", renames the column of field fieldId to fieldName or, when the
// table has none, adds it with the size of fieldLen. The shared settings
// connection is opened anew first and stays the shared one. False when a step
// failed; the steps before it stay done.
bool Add_Datum_Field(const QString& libraryName, qint32 fieldId, const QString& fieldName, int fieldLen);

// Drops the column fieldName from the library's table on the shared settings
// connection. False when it could not (no table, no column, the table in
// use); nothing is reported. The first column "CreateTime" is never dropped:
// the rows editor and the column search rely on it being there.
bool Delete_Datum_Field(const QString& libraryName, const QString& fieldName);

// Drops the library's table; False when it could not. Nothing is reported.
bool Delete_Datum_Table(const QString& libraryName);

// The name of the column of `table` that belongs to the field fieldId (its
// "Caption" read as a number), searched from the second column on; empty
// when there is none. DbError when the table cannot be read.
QString Datum_Field_Column(Database& settings, const QString& table, qint32 fieldId);

// The rows of a library's table, every column; throws DbError when the
// table cannot be read.
std::unique_ptr<Recordset> Open_Datum_Rows(Database& settings, const QString& library);
// The libraries (the table Datum), every column, for the windows to show
// and edit. Throws DbError.
std::unique_ptr<Recordset> Open_Datum_Libraries(Database& settings);
// The field definitions of a library (its Datum id), every column, for the
// definition window to edit; a Null id gives an empty set over the same
// table. Throws DbError.
std::unique_ptr<Recordset> Open_Datum_Fields(Database& settings, const Variant& libraryId);
// At most one key per library: every field of the library but `keyField`
// loses its key mark. Throws DbError.
void Keep_Single_Datum_Key(Database& settings, const Variant& libraryId, const QString& keyField);

// The width (twips) the rows editor keeps for a field of a library; 0 when
// none is kept or it cannot be read.
double Datum_Column_Width(Database& settings, qint64 libraryId, const QString& fieldName);
// Keeps a field's width (twips) for the rows editor; throws DbError.
void Save_Datum_Column_Width(Database& settings, qint64 libraryId, const QString& fieldName, double twips);

} // namespace jh
