#pragma once

#include <QString>

namespace jh {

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
