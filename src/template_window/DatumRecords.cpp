/*
 * Links a template's items to the data-library tables in the settings database, in three ways. It
 * fills an item's drop-down from its library or from recent documents. It looks up a picked key
 * value as one library row and hands that row's values to the other items. It writes a document's
 * values back into the libraries. Bindings come from the template's Item table, either per call
 * (bindingOf) or read once into DatumBindings. A look-up runs Resolve_Datum_Key once and then
 * Datum_Fill_Value for each item, with the same DatumMatch. Saving upserts one row per key item
 * inside one transaction per library and collects the outcome in a DatumSaveReport.
 */
#include "template_window/DatumRecords.h"

#include "core/FileInUse.h"
#include "core/Helpers.h"
#include "platform/base/Text.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "template_window/DatumTables.h"

namespace jh {

namespace {

QString text(const Variant& v) {
    return Nz_Text(v).toText();
}

// The link of the first Item row of that name; nothing when there is none.
std::optional<DatumBinding> bindingOf(Database& templateDb, const QString& itemName) {
    auto rs = templateDb.openRecordset(
        QStringLiteral("select [Datum], [DatumField] from [Item] where [TheName] = ?"), {itemName});
    // A row whose Datum or DatumField is empty still gives a binding; callers reject it through
    // bound().
    if (rs->isEOF()) return std::nullopt;
    return DatumBinding{text(rs->value(0)), text(rs->value(1))};
}

// A document's value of an item: the Content of its first value row (Null as
// the empty text); nothing when the document has no row for it.
std::optional<QString> documentValue(Database& templateDb, qint32 documentId, const QString& itemName) {
    auto rs = templateDb.openRecordset(
        QStringLiteral("select [Content] from [td_Item] where [TaoDa_id] = ? and [TheName] = ?"),
        {Variant(qint64(documentId)), itemName});
    if (rs->isEOF()) return std::nullopt;
    return text(rs->value(0));
}

// Trims before the emptiness test, so a value made only of blanks is dropped; duplicates that
// appear after trimming are kept.
void addEntry(QStringList& entries, const Variant& value) {
    const QString entry = Trim_Spaces(text(value));
    if (!entry.isEmpty()) entries << entry;
}

} // namespace

// Keys are lowercased and only the first row of each name is stored: for rows "Price" then
// "PRICE", the link of "Price" is kept, as bindingOf would return it.
DatumBindings::DatumBindings(Database& templateDb) {
    auto rs = templateDb.openRecordset(QStringLiteral("select [TheName], [Datum], [DatumField] from [Item]"));
    for (; !rs->isEOF(); rs->MoveNext()) {
        const QString key = text(rs->value(0)).toLower();
        if (!byName_.contains(key)) byName_.insert(key, DatumBinding{text(rs->value(1)), text(rs->value(2))});
    }
}

std::optional<DatumBinding> DatumBindings::of(const QString& itemName) const {
    // The name is lowercased the same way the keys were stored.
    const auto it = byName_.constFind(itemName.toLower());
    if (it == byName_.constEnd()) return std::nullopt;
    return *it;
}

QStringList Value_List_Entries(Database& templateDb, Database& settings, const QString& itemName,
                               bool libraryFallback) {
    QStringList entries;
    try {
        const std::optional<DatumBinding> binding = bindingOf(templateDb, itemName);
        // An unknown or unbound item skips the library block and takes the documents' values.
        if (binding && binding->bound()) {
            // A bound item offers its library's values only, even none; a
            // library that was deleted offers nothing, also when its table
            // could not be dropped with it.
            std::unique_ptr<Recordset> rs;
            try {
                const bool defined =
                    settings
                        .scalar(QStringLiteral("select count(*) from [Datum] where [Datum] = ?"),
                                {binding->library})
                        .toLong() > 0;
                // Without fallback, an undefined library ends here with an empty list; with
                // fallback, rs stays unset and the documents' values are read below.
                if (!defined && !libraryFallback) return entries;
                if (defined)
                    rs = settings.openRecordset(QStringLiteral("select distinct %1 from %2")
                                                    .arg(Datum_Identifier(binding->field),
                                                         Datum_Identifier(Datum_Table(binding->library))));
            } catch (const DbError&) {
                // Rethrown, the error reaches the outer catch, which returns the still empty list.
                if (!libraryFallback) throw;
            }
            // Returning here even for an empty library keeps document values out of a bound item's
            // list.
            if (rs) {
                for (; !rs->isEOF(); rs->MoveNext())
                    addEntry(entries, rs->value(0));
                return entries;
            }
        }
        // The values of the 20 newest documents that exist: value rows left
        // behind by a deleted document, whatever their number, are not
        // among them.
        auto rs = templateDb.openRecordset(
            QStringLiteral("select distinct Left([Content], 255) from [td_Item] where [TheName] = ? and "
                           "[TaoDa_id] in (select top 20 [id] from [TaoDa] order by [id] desc)"),
            {itemName});
        for (; !rs->isEOF(); rs->MoveNext())
            addEntry(entries, rs->value(0));
    } catch (const DbError&) {
        // What was read stays; nothing is reported.
    }
    return entries;
}

// Traces: "Part(A)x" gives open 4, close 6, inside "A", result "(A)"; "A)b" gives open -1, close
// 1, result "(A)"; "Part()" and "Part(A" give empty.
QString Lookup_Group_Suffix(const QString& name) {
    const qsizetype open = name.indexOf(u'(');
    const qsizetype close = name.indexOf(u')', open < 0 ? 0 : open + 1);
    if (close < 0) return QString();
    const qsizetype from = open < 0 ? 0 : open + 1;
    const QString inside = name.mid(from, close - from);
    return inside.isEmpty() ? QString() : u'(' + inside + u')';
}

std::optional<QString> DatumMatch::value(const QString& column) const {
    // columns and values are parallel lists filled together by Resolve_Datum_Key. A
    // case-insensitive scan returns the first matching column.
    if (!found) return std::nullopt;
    for (qsizetype i = 0; i < columns.size(); ++i)
        if (columns[i].compare(column, Qt::CaseInsensitive) == 0) return text(values[i]);
    return std::nullopt;
}

std::optional<DatumMatch> Resolve_Datum_Key(Database& templateDb, Database& settings, const QString& itemName,
                                            const QString& keyValue) {
    const std::optional<DatumBinding> binding = bindingOf(templateDb, itemName);
    if (!binding || !binding->bound()) return std::nullopt;
    const Variant library =
        settings.scalar(QStringLiteral("select [id] from [Datum] where [Datum] = ?"), {binding->library});
    if (library.isNull()) return std::nullopt;
    auto field = settings.openRecordset(
        QStringLiteral("select [Key] from [DatumFields] where [DatumID] = ? and [FieldName] = ?"),
        {library, binding->field});
    // No DatumFields row for the field, or a false Key flag, stops the look-up: only the library's
    // key field can resolve.
    if (field->isEOF() || !field->value(0).toBool()) return std::nullopt;

    DatumMatch match;
    // The group is set even when no row matches, so Datum_Fill_Value still sees it.
    match.group = Lookup_Group_Suffix(itemName);
    auto row = settings.openRecordset(
        QStringLiteral("select * from %1 where %2 = ?")
            .arg(Datum_Identifier(Datum_Table(binding->library)), Datum_Identifier(binding->field)),
        {keyValue});
    // An unmatched key still returns a match, but with found false; value() then gives nothing, so
    // every item keeps its value.
    if (row->isEOF()) return match;
    match.found = true;
    // Every column is copied, the first (CreateTime) included, in the recordset's order.
    for (int i = 0; i < row->fieldCount(); ++i) {
        match.columns << row->fieldName(i);
        match.values << row->value(i);
    }
    return match;
}

std::optional<QString> Datum_Fill_Value(const DatumMatch& match, const DatumBindings& bindings,
                                        const QString& itemName, DatumFillTarget target) {
    const std::optional<DatumBinding> binding = bindings.of(itemName);
    if (!binding || !binding->bound()) return std::nullopt;
    // Any bound item whose field names a column of the row takes its value,
    // whichever library it is bound to.
    const std::optional<QString> value = match.value(binding->field);
    if (!value) return std::nullopt;
    // An empty library value keeps the grid's document value but is passed on to the canvas, where
    // it clears the box.
    if (target == DatumFillTarget::ValueGrid && value->isEmpty()) return std::nullopt;
    // With group "(A)", "Price(a)" is filled and "Price(B)" is not; an empty group lets every
    // bound item through.
    if (!match.group.isEmpty() && !itemName.endsWith(match.group, Qt::CaseInsensitive)) return std::nullopt;
    return value;
}

int DatumSaveReport::added() const {
    int n = 0;
    for (const Library& l : stored)
        n += l.added;
    return n;
}

int DatumSaveReport::updated() const {
    int n = 0;
    for (const Library& l : stored)
        n += l.updated;
    return n;
}

QString DatumSaveReport::message() const {
    // One line per committed library with its added and updated counts.
    QStringList lines;
    for (const Library& l : stored)
        lines << QStringLiteral("%1：新增 %2 条，更新 %3 条").arg(l.name).arg(l.added).arg(l.updated);
    if (failed()) {
        QString m =
            QStringLiteral("保存到资料库「%1」时出错，该资料库未保存：\n%2").arg(failedLibrary, failure);
        // A failure message also lists the libraries committed before it.
        if (!lines.isEmpty()) m += QStringLiteral("\n\n已保存：\n") + lines.join(u'\n');
        return m;
    }
    // nothingStored holds the last reason the save set: its default, or the one for libraries that
    // changed no row.
    if (lines.isEmpty()) return QStringLiteral("没有资料保存到常用资料库：") + nothingStored;
    // Stored: the same words whatever was added or updated, as users know
    // them.
    return QStringLiteral("该文档资料成功保存到常用资料库");
}

DatumSaveReport Save_Document_To_Datum(Database& templateDb, Database& settings, qint32 documentId) {
    DatumSaveReport report;
    // The default reason stays when no library gets past the key-item checks.
    report.nothingStored = QStringLiteral("模板中没有与资料库主字段关联的项目。");
    QStringList libraries;
    {
        auto rs = templateDb.openRecordset(QStringLiteral("select DISTINCT [Datum] from [Item]"));
        for (; !rs->isEOF(); rs->MoveNext())
            libraries << text(rs->value(0));
    }
    for (const QString& library : libraries) {
        try {
            const Variant id =
                settings.scalar(QStringLiteral("select [id] from [Datum] where [Datum] = ?"), {library});
            // A library named in Item but missing from Datum is skipped without a report.
            if (id.isNull()) continue;
            // Only the first field marked as key is used; Keep_Single_Datum_Key keeps one mark per
            // library.
            auto keyField = settings.openRecordset(
                QStringLiteral("select [FieldName] from [DatumFields] where [DatumID] = ? and [Key] = True"),
                {id});
            if (keyField->isEOF()) continue;
            const QString key = text(keyField->value(0));
            QStringList keyItems;
            {
                auto rs = templateDb.openRecordset(
                    QStringLiteral("select [TheName] from [Item] where [Datum] = ? and [DatumField] = ?"),
                    {library, key});
                for (; !rs->isEOF(); rs->MoveNext())
                    keyItems << text(rs->value(0));
            }
            // A library with no item bound to its key field is skipped.
            if (keyItems.isEmpty()) continue;

            DatumSaveReport::Library done{library};
            const QString table = Datum_Identifier(Datum_Table(library));
            // commit is reached only when every key item's row was written; a DbError jumps past
            // it to the catch.
            Transaction tx(settings);
            for (const QString& keyItem : keyItems) {
                const QString group = Text_Between(keyItem, QStringLiteral("("), QStringLiteral(")"), true);
                const std::optional<QString> keyValue = documentValue(templateDb, documentId, keyItem);
                // A key item without a value row in the document adds or updates nothing.
                if (!keyValue) continue;
                auto row = settings.openRecordset(
                    QStringLiteral("select * from %1 where %2 = ?").arg(table, Datum_Identifier(key)),
                    {*keyValue});
                const bool adding = row->isEOF();
                if (adding) {
                    row->AddNew();
                    // Column 0 is never written, so a new row keeps that column's default; every
                    // later column starts as Null.
                    for (int c = 1; c < row->fieldCount(); ++c)
                        row->setValue(c, Variant());
                } else {
                    row->Edit();
                }
                // For each later column, the first item bound to it whose name ends with the key
                // item's group supplies the value. With no group, the first bound item supplies
                // it. A column with no such item, or no document value, keeps its old value, or
                // Null on a new row.
                for (int c = 1; c < row->fieldCount(); ++c) {
                    auto items = templateDb.openRecordset(
                        QStringLiteral("select [TheName] from [Item] where [Datum] = ? and [DatumField] = ?"),
                        {library, row->fieldName(c)});
                    std::optional<QString> item;
                    for (; !items->isEOF() && !item; items->MoveNext()) {
                        const QString name = text(items->value(0));
                        if (group.isEmpty() || name.endsWith(group, Qt::CaseInsensitive)) item = name;
                    }
                    if (!item) continue;
                    const std::optional<QString> value = documentValue(templateDb, documentId, *item);
                    if (!value) continue;
                    row->setValue(c, Variant(*value));
                }
                row->Update();
                // Each key item that got a value counts as one added or one updated row.
                ++(adding ? done.added : done.updated);
            }
            tx.commit();
            // A library whose key items all lacked document values is not listed, and it changes
            // the reason given.
            if (done.added + done.updated > 0)
                report.stored << done;
            else
                report.nothingStored = QStringLiteral("文档中没有与资料库主字段关联的项目的值。");
        } catch (const DbError& e) {
            // The first failing library ends the save; libraries committed before it stay in
            // stored.
            report.failedLibrary = library;
            report.fileBusy = Is_File_Busy_Error(e);
            report.failure = report.fileBusy ? File_Busy_Text() : e.description();
            break;
        }
    }
    return report;
}

} // namespace jh
