/*
 * Checks a chosen external source against a template before any row is read. It looks for the key
 * field in each chosen table and, for every manual item with a mapped field, for that field in the
 * table its values come from. The template's mapping rows are read in id order, and the first row
 * naming an item wins; detail items are looked up under their "(*)" name. Each message appears
 * once, in the order found.
 */
#include "printing/ExternalDataCheck.h"

#include "platform/base/Text.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "printing/ExternalDataDocument.h"

namespace jh {

namespace {

bool hasField(const QStringList& fields, const QString& name) {
    return fields.contains(name, Qt::CaseInsensitive);
}

} // namespace

QString Key_Field_Missing_Text(const QString& key, const QString& table) {
    return QStringLiteral("关键字段“%1”不在表 %2 中").arg(key, table);
}

// Returns the table's own spelling: key "code" in a table holding "Code" gives "Code", so later
// queries use the table's case.
QString Key_Field_In(const QStringList& fields, const QString& key) {
    for (const QString& f : fields)
        if (!key.isEmpty() && f.compare(key, Qt::CaseInsensitive) == 0) return f;
    return QString();
}

QStringList Missing_Source_Fields(const QString& templatePath, const ExternalSourceChoice& choice,
                                  const QStringList& mainFields, const QStringList& relatedFields) {
    QStringList missing;
    auto add = [&missing](const QString& line) {
        if (!missing.contains(line)) missing << line;
    };
    // A key of only spaces counts as no key, so no key line is reported for the main table.
    const QString key = Trim_Spaces(choice.fieldKey).isEmpty() ? QString() : choice.fieldKey;
    if (!key.isEmpty() && !hasField(mainFields, key)) add(Key_Field_Missing_Text(key, choice.table));
    const bool withDetails = choice.hasRelated();
    if (withDetails && !hasField(relatedFields, key)) add(Key_Field_Missing_Text(key, choice.table1));

    // The mapping as the documents are made from it: the first row of an
    // item's name counts, and a detail item 数量(3) takes the row of 数量(*).
    auto db = Database::open(templatePath, true);
    QList<std::pair<QString, QString>> mappings;
    auto map =
        db->openRecordset(QStringLiteral("select [ItemName], [FieldName] from [Item_Field] order by [id]"));
    for (; !map->isEOF(); map->MoveNext())
        mappings.append({map->value(0).toText(), map->value(1).toText()});
    auto fieldOf = [&mappings](const QString& item) -> QString {
        for (const auto& [name, field] : mappings)
            if (name.compare(item, Qt::CaseInsensitive) == 0) return field;
        return QString();
    };
    auto items = db->openRecordset(
        QStringLiteral("select [TheName] from [Item] where [isPublic] = False order by [Auto_ID], [id]"));
    for (; !items->isEOF(); items->MoveNext()) {
        const QString item = items->value(0).toText();
        // A "(" makes an item a detail item only when there is a related table; without one, 数量(3)
        // is checked against the main table under its own name.
        const bool detail = withDetails && item.contains(u'(');
        const QString mapped = detail ? Detail_Mapping_Name(item) : item;
        const QString field = fieldOf(mapped);
        // An item with no mapping row, or with an empty field name, is not checked.
        if (field.isEmpty()) continue;
        const QString& table = detail ? choice.table1 : choice.table;
        if (!hasField(detail ? relatedFields : mainFields, field))
            add(QStringLiteral("内部字段“%1”对应的外部字段“%2”不在表 %3 中").arg(mapped, field, table));
    }
    return missing;
}

} // namespace jh
