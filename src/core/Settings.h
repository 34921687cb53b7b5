#pragma once

#include <QString>

namespace jh {

class Database;

// Settings rows (table "ini": KeyName, KeyValue, Remark) of the settings
// database and of each template, and the options file. Nothing is cached:
// every call opens the file, so a value written by one window is seen by the
// next read anywhere. A setting is found by its key name alone (remark "") or
// by key name and remark; names match without regard to letter case.

// Readers give "" for a missing row or a Null value; other database errors
// reach the caller as DbError. Get_File_Setting gives "" when the template
// file does not exist, without creating it.
QString Get_Setting(const QString& keyName, const QString& remark = QString());
QString Get_File_Setting(const QString& templatePath, const QString& keyName, const QString& remark = QString());
// The same over a connection to the template that the caller holds open: the
// row is still read from the file at the call.
QString Get_File_Setting(Database& templateDb, const QString& keyName, const QString& remark = QString());

// Writers edit the first matching row or add one; they report nothing and go
// on past a failing step. Save_File_Setting does nothing when the template
// file does not exist.
void Save_Setting(const QString& keyName, const QString& value, const QString& remark = QString());
void Save_File_Setting(const QString& templatePath, const QString& keyName, const QString& value,
                       const QString& remark = QString());
// The same over a connection to the template that the caller holds open (in
// a transaction of the caller's, where several settings go together); a
// failing step is not passed over but reaches the caller as DbError.
void Save_File_Setting(Database& templateDb, const QString& keyName, const QString& value,
                       const QString& remark = QString());

// The options file: "" when the file, the section or the key is missing; a
// value is read back at most 1023 bytes long (UTF-8), never cut inside a
// character. Write_Ini creates file, section and key as needed and reports
// nothing.
QString Read_Ini(const QString& file, const QString& section, const QString& key);
void Write_Ini(const QString& file, const QString& section, const QString& key, const QString& value);

} // namespace jh
