#pragma once

#include "platform/base/Variant.h"
#include "platform/jet/JetFile.h"

#include <QString>

#include <functional>

namespace jh {

class Database;

// Rows of a Jet table, handed one by one to the function given.
using JetRowReader = std::function<void(const std::function<void(const JetRow&)>&)>;

// Brings one table of a Jet file into the template `db`: the table is made
// from the Jet columns when the template lacks it (the first counter stays a
// counter), or gains the fields it lacks (plain ones, never required), and
// then receives every row, each column by name, counters included; binary
// and OLE values (pictures) come as they are, as bytes. The engine's own
// tables (names beginning with "MSys") are left alone. DbError for a column
// whose kind the database layer cannot hold (3421, naming the table and the
// column), or a row it refuses.
void Convert_Jet_Table(Database& db, const QString& table, const QList<JetColumn>& columns,
                       const JetRowReader& rows);

// Turns a template in the Jet format of older versions into a template of the
// current structure: a fresh file with every table of the reference template
// receives every row of the Jet file, table by table, each with its own
// counter value, so that the links between tables hold; tables and fields
// that only the Jet file has come along too. The fresh file then takes the
// template's name in one step and the Jet original stays beside it; its new
// name is given back. Throws DbError (a column whose kind the database layer
// cannot hold is one), and the template is then untouched.
QString Convert_Jet_Template(const QString& path, const QString& referencePath);

} // namespace jh
