#pragma once

// Data libraries for tests, defined as the definition window saves them: the
// Datum row, the library's table, then each field's DatumFields row and its
// column, all on the shared settings connection.

#include "core/AppState.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "template_window/DatumTables.h"

#include <QList>
#include <QString>

#include <utility>

namespace jh::test {

struct LibraryField {
    QString name;
    int length = 20;
    bool key = false;
};

// Gives the library's id.
inline qint64 Define_Library(const QString& name, const QList<LibraryField>& fields) {
    Database& db = *Shared_Settings_DB();
    db.execute(QStringLiteral("insert into [Datum] ([Datum]) values (?)"), {name});
    const qint64 id = db.scalar(QStringLiteral("select max([id]) from [Datum]")).toLong();
    if (!Add_Datum_Field(name, 0, QStringLiteral("CreateTime"), 100)) throw DbError(3001, name);
    for (const LibraryField& f : fields) {
        Shared_Settings_DB()->execute(
            QStringLiteral(
                "insert into [DatumFields] ([DatumID], [FieldName], [FieldLen], [Key]) values (?, ?, ?, ?)"),
            {Variant(id), f.name, Variant(f.length), Variant(f.key)});
        const qint64 fieldId =
            Shared_Settings_DB()->scalar(QStringLiteral("select max([id]) from [DatumFields]")).toLong();
        if (!Add_Datum_Field(name, qint32(fieldId), f.name, f.length)) throw DbError(3001, f.name);
    }
    return id;
}

// Adds a row to the library's table.
inline void Add_Library_Row(const QString& library, const QList<std::pair<QString, Variant>>& values) {
    auto rs = Shared_Settings_DB()->openRecordset(Datum_Table(library));
    rs->AddNew();
    for (const auto& [column, value] : values)
        rs->setValue(column, value);
    rs->Update();
}

// The rows of the library's table, each as its values joined by "|" (Null as
// "<null>"), columns from the second on, in table order.
inline QStringList Library_Rows(const QString& library) {
    QStringList rows;
    auto rs = Shared_Settings_DB()->openRecordset(Datum_Table(library));
    for (; !rs->isEOF(); rs->MoveNext()) {
        QStringList cells;
        for (int i = 1; i < rs->fieldCount(); ++i) {
            const Variant v = rs->value(i);
            cells << (v.isNull() ? QStringLiteral("<null>") : v.toText());
        }
        rows << cells.join(u'|');
    }
    return rows;
}

} // namespace jh::test
