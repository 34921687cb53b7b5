#pragma once

#include "platform/db/Database.h"

#include <QList>
#include <QString>

namespace jh {

class Recordset;

// The tables of a template file ("*.ftd") and of the settings database
// ("ini/ini.itd"): the one definition from which the build makes the
// reference template "ini/ini.ftd" and the shipped settings database, and
// which the structure upgrade reads through the reference template.
QList<TableDef> Template_Tables();
QList<TableDef> Settings_Tables();

// Makes a new reference template (every template table, and the one system
// row of Coordinate) or a new settings database (every table, the recent-file
// slot rows and the user "SYSTEM"). The file must not exist. Throws DbError.
void Create_Reference_Template(const QString& path);
void Create_Settings_Database(const QString& path);

// How many recent-file slot rows ("File1", "File2", ...) the shipped settings
// database holds: the bound of the recent-file list.
constexpr int kRecentFileSlots = 5;

// Appends every row of the source, from its current row to its end, to the
// target, field by field by name over the target's fields; a Null becomes the
// field's default and a field the source lacks keeps the default of a new
// row. The counter (the target's first field) takes the source's value, so
// that the links between tables (td_Item.TaoDa_id, the canvas' box ids)
// survive; only where the target already holds that id (the reference
// template's own rows) does the target number the row. False at the first
// error, with its description in *error; rows saved so far stay.
bool Copy_Rows(Recordset& source, Recordset& target, QString* error = nullptr);

// Appends the rows of every table of the source file (but the engine's own
// "MSys" tables) to the table of the same name in the target file, in the
// source's table order. False at the first table that cannot be opened or
// copied (the tables after it are not copied), with the reason in *error. An
// error while opening either file is thrown as DbError.
bool Copy_All_Tables(const QString& sourcePath, const QString& targetPath, QString* error = nullptr);

} // namespace jh
