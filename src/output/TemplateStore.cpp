/*
 * Keeps a template's database in order: TaoDa rows are documents, Item rows define the items,
 * td_Item rows hold one document's value for one item (linked by TaoDa_id and TheName), and
 * Coordinate rows are boxes. Make_Value_Rows creates or updates a document's td_Item rows under a
 * ValueRowRule, and the two ready-made rules give the record bar's save and the canvas's
 * behaviour. Add_Canvas_Document and Write_Box_Value build on it inside one transaction. The
 * remaining methods are single passes over Item and td_Item: typing, numbering, de-duplicating
 * order numbers, copying item facts into value rows, and deleting unused manual items. Most of
 * them read first and write only the rows that differ.
 */
#include "output/TemplateStore.h"

#include "core/Helpers.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <QDateTime>
#include <QHash>

namespace jh {

namespace {

// Items and value rows are listed by their order number, then by id; an item
// without an order number comes first.
const QString kItemOrder = QStringLiteral("auto_id, id");

// Goes through Nz_Text, so a Null field gives text rather than a Null variant; readItem and the
// look-ups rely on this to get plain QStrings.
QString text(const Variant& v) {
    return Nz_Text(v).toText();
}

// The declared default of a text field, without its double quotes.
QString textDefault(const Recordset& rs, const QString& field) {
    // Read from the recordset's field definition, not from a row, so it works even when the table
    // has no rows. For example, a declared default of "文本" with its quotes gives 文本; a lone quote
    // character is kept as it is.
    QString dflt = rs.field(field).defaultValue;
    if (dflt.size() >= 2 && dflt.startsWith(u'"') && dflt.endsWith(u'"')) dflt = dflt.mid(1, dflt.size() - 2);
    return dflt;
}

ItemDefinition readItem(const Recordset& items) {
    ItemDefinition item;
    item.name = text(items.value(QStringLiteral("TheName")));
    item.isPublic = items.value(QStringLiteral("isPublic")).toBool();
    // DataType and Auto_ID stay Variants, so a Null survives until Make_Value_Rows decides whether
    // to fall back to the field default.
    item.dataType = items.value(QStringLiteral("DataType"));
    item.dflt = text(items.value(QStringLiteral("Default")));
    item.sample = text(items.value(QStringLiteral("Content")));
    item.autoId = items.value(QStringLiteral("Auto_ID"));
    return item;
}

// Whether a stored value already is the one to write: a text only as text
// (a Null is no empty text), a Yes/No by its truth, a number by its value.
bool holds(const Variant& stored, const Variant& wanted) {
    // Stored and wanted values are compared by their Yes/No truth, so the check does not depend on
    // how the driver represents Yes/No.
    if (wanted.isBoolean()) return stored.toBool() == wanted.toBool();
    if (wanted.isText()) return stored.isText() && stored.toText() == wanted.toText();
    return stored == wanted;
}

} // namespace

QString Documents_Source() {
    return QStringLiteral("select * from TaoDa order by id");
}

QString Items_Source() {
    return QStringLiteral("select * from Item order by ") + kItemOrder;
}

QString Manual_Values_Source() {
    // The single ? parameter is the document's TaoDa id; only manual (isPublic=False) value rows
    // are listed.
    return QStringLiteral("select * from td_Item where isPublic=False and TaoDa_id=? order by ") + kItemOrder;
}

QString No_Values_Source() {
    // Gives td_Item's columns with no rows, because no row is looked up with id -1;
    // Add_Canvas_Document opens TaoDa the same way before AddNew.
    return QStringLiteral("select * from td_Item where id=-1");
}

ValueRowRule Saved_Document_Rows() {
    // This rule fills each new row with the item's default, writes the item's type (or the field's
    // declared default when the item has none) and Auto_ID, and leaves a row that already exists
    // untouched.
    ValueRowRule rule;
    rule.order = ValueRowRule::Order::ItemOrder;
    rule.content = ValueRowRule::Content::ItemDefault;
    rule.type = ValueRowRule::Type::ItemOrFieldDefault;
    rule.writeAutoId = true;
    rule.copyDefault = false;
    rule.existing = ValueRowRule::Existing::Keep;
    return rule;
}

ValueRowRule Canvas_Document_Rows() {
    // As the record bar's save, but the boxes give the content.
    ValueRowRule rule = Saved_Document_Rows();
    rule.content = ValueRowRule::Content::NotWritten;
    rule.copyDefault = true;
    rule.existing = ValueRowRule::Existing::Overwrite;
    return rule;
}

ItemTable TemplateStore::Read_Items(ValueRowRule::Order order) {
    auto items = db_.openRecordset(order == ValueRowRule::Order::ItemOrder
                                       ? QStringLiteral("select * from [Item] order by ") + kItemOrder
                                       : QStringLiteral("select * from [Item]"));
    ItemTable table;
    // The DataType field's declared default is read once per call, before the loop moves off the
    // first row.
    table.typeDefault = textDefault(*items, QStringLiteral("DataType"));
    for (; !items->isEOF(); items->MoveNext())
        table.items << readItem(*items);
    return table;
}

void TemplateStore::Make_Value_Rows(qint32 docId, const ValueRowRule& rule) {
    Make_Value_Rows(docId, rule, Read_Items(rule.order));
}

void TemplateStore::Make_Value_Rows(qint32 docId, const ValueRowRule& rule, const ItemTable& table) {
    using Rule = ValueRowRule;
    const QString& typeDefault = table.typeDefault;
    for (const ItemDefinition& item : table.items) {
        // When a takes filter is set, only the items it accepts get a row; an empty filter accepts
        // every item.
        if (rule.takes && !rule.takes(item)) continue;
        // The document's row of the item. Looked up after the content is
        // computed, which may yield to window events, unless a row that
        // exists is kept anyway: then nothing is computed for it.
        const auto lookUp = [&] {
            return db_.openRecordset(
                QStringLiteral("select * from [td_Item] where [TaoDa_id] = ? and [TheName] = ?"),
                {qint64(docId), item.name});
        };
        std::unique_ptr<Recordset> row;
        // With Keep, an existing row is skipped before any content is computed, so rule.compute
        // never runs for it.
        if (rule.existing == Rule::Existing::Keep) {
            row = lookUp();
            if (!row->isEOF()) continue;
        }

        // The fields to write, in the order they are written.
        QList<std::pair<QString, Variant>> fields;
        fields.append({QStringLiteral("isPublic"), Variant(item.isPublic)});
        switch (rule.content) {
        case Rule::Content::ItemDefault:
            fields.append({QStringLiteral("Content"), Variant(item.dflt)});
            break;
        case Rule::Content::ItemSample:
            fields.append({QStringLiteral("Content"), Variant(item.sample)});
            break;
        case Rule::Content::Computed:
            // If the rule says Computed but has no compute function, Content is written as an
            // empty Variant.
            fields.append({QStringLiteral("Content"), rule.compute ? rule.compute(item) : Variant()});
            break;
        case Rule::Content::NotWritten:
            break;
        }
        if (rule.writeAutoId) fields.append({QStringLiteral("Auto_ID"), item.autoId});
        if (rule.type != Rule::Type::NotWritten) {
            QString type = text(item.dataType);
            // For example, an item with an empty DataType and a declared field default of 文本 is
            // written as 文本 under ItemOrFieldDefault; under the item-only rule it stays empty.
            if (type.isEmpty() && rule.type == Rule::Type::ItemOrFieldDefault) type = typeDefault;
            fields.append({QStringLiteral("DataType"), Variant(type)});
        }
        if (rule.copyDefault) fields.append({QStringLiteral("Default"), Variant(item.dflt)});

        // A row already looked up by the Keep branch is reused; otherwise the look-up happens
        // here, after the content is computed.
        if (!row) row = lookUp();
        if (row->isEOF()) {
            row->AddNew();
            // The two key fields are set only on a new row; an existing row already holds them and
            // is only edited.
            row->setValue(QStringLiteral("TaoDa_id"), qint64(docId));
            row->setValue(QStringLiteral("TheName"), item.name);
        } else {
            bool same = true;
            for (const auto& [field, value] : fields)
                same = same && holds(row->value(field), value);
            // Each stored row is a write to disk of its own.
            if (same) continue;
            row->Edit();
        }
        for (const auto& [field, value] : fields)
            row->setValue(field, value);
        row->Update();
    }
}

void TemplateStore::Stamp_Edit(qint32 docId, const QString& operatorName) {
    db_.execute(QStringLiteral("update TaoDa set isChange=True, EditMan=?, EditDate=Now() where id=?"),
                {Variant(operatorName), Variant(qint64(docId))});
}

void TemplateStore::Count_Print(qint32 docId, const Variant& operatorName, const Variant& when) {
    // The read and the write are two separate statements; a Null count counts as 0, so the first
    // print stores 1.
    const Variant old =
        db_.scalar(QStringLiteral("select [打印数量] from [TaoDa] where [id]=?"), {qint64(docId)});
    db_.execute(QStringLiteral("update [TaoDa] set [打印数量]=?, [PrintMan]=?, [PrintDate]=? where [id]=?"),
                {qint64(Nz_Number(old)) + 1, operatorName, when, qint64(docId)});
}

void TemplateStore::Count_Print_On_Row(Recordset& list, const Variant& operatorName, const Variant& when) {
    const QString count = QStringLiteral("打印数量");
    // Updates the list's current row instead of re-querying, so the caller's recordset shows the
    // new count straight away.
    try {
        list.Edit();
        list.setValue(count, qint64(Nz_Number(list.value(count))) + 1);
        list.setValue(QStringLiteral("PrintMan"), operatorName);
        list.setValue(QStringLiteral("PrintDate"), when);
        list.Update();
    } catch (const DbError&) {
        try {
            // A failed update could leave the recordset in edit mode; it is cancelled so the
            // caller can still move through it, and any error from the cancel is dropped so that
            // the original DbError is the one rethrown.
            if (list.EditMode() != Recordset::EditNone) list.CancelUpdate();
        } catch (const DbError&) {
        }
        throw;
    }
}

QList<Variant> TemplateStore::Pages() {
    QList<Variant> pages;
    auto rs = db_.openRecordset(
        QStringLiteral("select DISTINCT  Page from Coordinate where  isSYS<>true order by page"));
    for (; !rs->isEOF(); rs->MoveNext())
        pages << rs->value(0);
    return pages;
}

void TemplateStore::Delete_Orphan_Values() {
    db_.execute(QStringLiteral("Delete * from td_item where TaoDa_id not in(select id from taoda)"));
}

void TemplateStore::Delete_Document_Values(qint32 docId) {
    db_.execute(QStringLiteral("delete from [td_Item] where [TaoDa_id]=?"), {Variant(qint64(docId))});
}

void TemplateStore::Delete_Listed_Documents(Recordset& list) {
    // An empty list returns before a transaction is opened.
    if (list.RecordCount() == 0) return;
    Transaction tx(db_);
    list.MoveFirst();
    while (!list.isEOF()) {
        // The document's value rows are deleted before the document row itself, while the current
        // row's id can still be read.
        Delete_Document_Values(qint32(list.value(QStringLiteral("id")).toLong()));
        list.Delete();
        list.MoveNext();
    }
    // Commits only after every listed document and its values have been deleted.
    tx.commit();
}

bool TemplateStore::Go_To_Document(Recordset& list, qint32 id) {
    // Matches by the criteria text; the caller decides what to do when no row matches.
    list.FindFirst(QStringLiteral("id=%1").arg(id));
    return !list.NoMatch();
}

void TemplateStore::Delete_Box_Rows(const QList<qint32>& ids) {
    // Each id is deleted by its own statement, and system boxes (issys) are never deleted, even
    // when listed.
    for (const qint32 id : ids)
        db_.execute(QStringLiteral("delete * from Coordinate where issys=false and id=?"), {qint64(id)});
}

void TemplateStore::Number_Unordered_Items() {
    // Asked first: an update takes the file's write lock even when it
    // changes nothing, and a template another program is writing to opens
    // all the same when it has nothing to number.
    const QString unordered = QStringLiteral("isnull(auto_id)=true or auto_id=0");
    if (db_.scalar(QStringLiteral("select count(*) from Item where ") + unordered).toLong() == 0) return;
    // An unordered item takes its own id as its order number.
    db_.execute(QStringLiteral("update Item set auto_id=id  where ") + unordered);
}

qint32 TemplateStore::Add_Canvas_Document(const QString& operatorName, const QList<BoxValue>& boxes) {
    Transaction tx(db_);
    auto doc = db_.openRecordset(QStringLiteral("select * from [TaoDa] where [id] = -1"));
    doc->AddNew();
    // The new id is read right after AddNew, before Update, because it is needed at once for the
    // name; for example, id 42 gives the name "文档 42".
    const qint32 id = qint32(doc->value(QStringLiteral("id")).toLong());
    doc->setValue(QStringLiteral("日期"), Variant::fromDateTime(QDateTime::currentDateTime()));
    doc->setValue(QStringLiteral("CreateMan"), operatorName);
    doc->setValue(QStringLiteral("名称"), QStringLiteral("文档 %1").arg(id));
    doc->setValue(QStringLiteral("isChange"), Variant(false));
    doc->Update();
    // The item rows come first, with Overwrite and no content; then each box's value is written
    // over its item's row.
    Make_Value_Rows(id, Canvas_Document_Rows());
    for (const BoxValue& box : boxes)
        Write_Box_Value(id, box);
    tx.commit();
    return id;
}

void TemplateStore::Write_Box_Value(qint32 docId, const BoxValue& box) {
    // The kind, order and type of the item of that name, as the look-ups by
    // name give them: a manual text without order number when there is none.
    auto item = db_.openRecordset(
        QStringLiteral("select top 1 [isPublic], [Auto_ID], [DataType] from [Item] where [TheName] = ?"),
        {box.name});
    bool isPublic = false;
    Variant autoId;
    QString type;
    if (!item->isEOF()) {
        isPublic = item->value(0).toBool();
        autoId = item->value(1);
        type = text(item->value(2));
    }
    // A box whose item is unknown or untyped is stored as 文本, with isPublic false and an empty
    // Auto_ID.
    if (type.isEmpty()) type = QStringLiteral("文本");

    auto row =
        db_.openRecordset(QStringLiteral("select * from [td_Item] where [TaoDa_id] = ? and [TheName] = ?"),
                          {qint64(docId), box.name});
    if (row->isEOF()) {
        row->AddNew();
        row->setValue(QStringLiteral("TaoDa_id"), qint64(docId));
        row->setValue(QStringLiteral("TheName"), box.name);
    } else {
        // Unlike Make_Value_Rows, the row is always written, even when it already holds these
        // values.
        row->Edit();
    }
    row->setValue(QStringLiteral("Content"), box.content);
    row->setValue(QStringLiteral("isPublic"), Variant(isPublic));
    row->setValue(QStringLiteral("Auto_ID"), autoId);
    row->setValue(QStringLiteral("DataType"), type);
    row->Update();
}

void TemplateStore::Normalise_Item_Types() {
    // Both Null and blank DataType values become 文本, so later readers always see a type.
    db_.execute(QStringLiteral("update Item set DataType=? where DataType is null or trim(DataType)=''"),
                {Variant(QStringLiteral("文本"))});
}

void TemplateStore::Copy_Item_Facts_To_Values() {
    struct Facts {
        Variant order, kind, type;
    };
    // By name as the database compares names; of two items with one name the
    // later one wins, as writing them in table order would leave it.
    QHash<QString, Facts> items;
    {
        auto rows =
            db_.openRecordset(QStringLiteral("select TheName, Auto_ID, isPublic, DataType from Item"));
        for (; !rows->isEOF(); rows->MoveNext())
            items.insert(text(rows->value(0)).toCaseFolded(),
                         {rows->value(1), rows->value(2), rows->value(3)});
    }
    // Read once and written only where a row differs: most rows already hold
    // their item's facts at every save.
    QList<std::pair<qint64, const Facts*>> stale;
    {
        auto rows =
            db_.openRecordset(QStringLiteral("select id, TheName, Auto_ID, isPublic, DataType from td_Item"));
        for (; !rows->isEOF(); rows->MoveNext()) {
            const auto it = items.constFind(text(rows->value(1)).toCaseFolded());
            // A value row whose name matches no item is left as it is.
            if (it == items.constEnd()) continue;
            if (holds(rows->value(2), it->order) && holds(rows->value(3), it->kind) &&
                holds(rows->value(4), it->type))
                continue;
            // The pointer into the hash stays valid because the hash is not changed after it is
            // filled; the updates run only after this recordset has been closed.
            stale.append({rows->value(0).toLong(), &*it});
        }
    }
    for (const auto& [id, facts] : stale)
        db_.execute(QStringLiteral("update td_Item set Auto_ID=?, isPublic=?, DataType=? where id=?"),
                    {facts->order, facts->kind, facts->type, Variant(id)});
}

int TemplateStore::Delete_Unused_Manual_Items() {
    QStringList boxItems;
    {
        auto rows = db_.openRecordset(QStringLiteral("select distinct Item from Coordinate"));
        for (; !rows->isEOF(); rows->MoveNext())
            boxItems << text(rows->value(0));
    }
    struct Row {
        qint64 id;
        QString name;
        bool manual;
        QString dflt;
        bool gone = false;
    };
    QList<Row> items;
    {
        auto rows = db_.openRecordset(QStringLiteral("select id, TheName, isPublic, [Default] from Item"));
        for (; !rows->isEOF(); rows->MoveNext())
            items.append({rows->value(0).toLong(), text(rows->value(1)), !rows->value(2).toBool(),
                          text(rows->value(3))});
    }
    // Items are decided in table order, each against the defaults of the
    // items still there: an item only a deleted item named goes as well.
    const auto used = [&](const QString& name) {
        for (const QString& item : boxItems)
            if (item.compare(name, Qt::CaseInsensitive) == 0) return true;
        for (const Row& other : items)
            if (!other.gone && other.dflt.contains(name, Qt::CaseInsensitive)) return true;
        return false;
    };
    int deleted = 0;
    for (Row& item : items) {
        if (!item.manual || used(item.name)) continue;
        // A failed delete is ignored: the item counts as still there, both for the return count
        // and for the later checks.
        try {
            if (db_.execute(QStringLiteral("delete from Item where id=?"), {Variant(item.id)}) > 0) {
                item.gone = true;
                ++deleted;
            }
        } catch (const DbError&) {
        }
    }
    return deleted;
}

void TemplateStore::Unique_AutoID(QList<qint64>& orders) {
    // Expects orders in rising order, as Make_Orders_Distinct reads them. Each tie pushes every
    // later entry up by 1: [1,1,1,2] becomes [1,2,2,3] and then [1,2,3,4].
    for (qsizetype k = 0; k + 1 < orders.size(); ++k) {
        if (orders[k] != orders[k + 1]) continue;
        for (qsizetype m = k + 1; m < orders.size(); ++m)
            ++orders[m];
    }
}

void TemplateStore::Make_Orders_Distinct() {
    QList<qint64> ids;
    QList<qint64> orders;
    {
        auto rows = db_.openRecordset(QStringLiteral("select id, Auto_ID from Item order by ") + kItemOrder);
        for (; !rows->isEOF(); rows->MoveNext()) {
            ids << rows->value(0).toLong();
            // Orders are rounded half to even before comparing, so 2.5 becomes 2, and a row whose
            // stored 2.5 gives 2 is rewritten only if de-duplication moves it.
            orders << qint64(Round_Half_Even(Nz_Number(rows->value(1))));
        }
    }
    if (orders.isEmpty()) return;
    QList<qint64> distinct = orders;
    Unique_AutoID(distinct);
    for (qsizetype k = 0; k < ids.size(); ++k) {
        // Only the rows whose order number changed are written; a failed write leaves that row's
        // old order number in place.
        if (distinct[k] == orders[k]) continue;
        try {
            db_.execute(QStringLiteral("update Item set Auto_ID=? where id=?"),
                        {Variant(distinct[k]), Variant(ids[k])});
        } catch (const DbError&) {
        }
    }
}

QStringList TemplateStore::Item_Names_In_Order() {
    QStringList names;
    // The order matches Items_Source and Read_Items with ItemOrder, so the names line up with
    // those lists.
    auto rows = db_.openRecordset(QStringLiteral("select TheName from Item order by ") + kItemOrder);
    for (; !rows->isEOF(); rows->MoveNext())
        names << text(rows->value(0));
    return names;
}

} // namespace jh
