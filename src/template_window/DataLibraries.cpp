/*
 * Reads the settings database's library names from the Datum table and, through the id of a named
 * library, that library's field names from DatumFields, with each Null read as the empty text.
 */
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

QStringList Data_Library_Fields(Database& settings, const QString& library) {
    QStringList fields;
    const Variant id =
        settings.scalar(QStringLiteral("select [id] from [Datum] where [Datum] = ?"), {library});
    // A name with no Datum row gives no id, so the list comes back empty and DatumFields is never
    // queried.
    if (id.isNull()) return fields;
    auto rs = settings.openRecordset(
        QStringLiteral("select [FieldName] from [DatumFields] where [DatumID] = ?"), {id});
    for (; !rs->isEOF(); rs->MoveNext())
        fields << Nz_Text(rs->value(0)).toText();
    return fields;
}

} // namespace jh
