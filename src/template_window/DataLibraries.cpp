#include "template_window/DataLibraries.h"

#include "core/Helpers.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

namespace jh {

QStringList Data_Library_Names(Database& settings) {
    QStringList names;
    auto rs = settings.openRecordset(QStringLiteral("Select Datum from Datum"));
    for (; !rs->isEOF(); rs->MoveNext())
        names << Nz_Text(rs->value(0)).toText();
    return names;
}

} // namespace jh
