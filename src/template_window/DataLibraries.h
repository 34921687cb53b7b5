#pragma once

#include <QStringList>

namespace jh {

class Database;

// The names of the data libraries, as the settings database lists them
// (table Datum, in the order it returns the rows; Null as the empty text).
// Throws DbError.
QStringList Data_Library_Names(Database& settings);

// The field names of the data library of that name (table DatumFields, in the
// order it returns the rows; Null as the empty text); none when no library
// has the name. Throws DbError.
QStringList Data_Library_Fields(Database& settings, const QString& library);

} // namespace jh
