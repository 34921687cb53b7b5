/*
 * Builds the table definitions of templates and of the settings database from small field helpers,
 * creates new files from them in one transaction each, and copies rows between files.
 * Copy_All_Tables walks the source's tables and hands each pair of recordsets to Copy_Rows.
 * Copy_Rows keeps the source's ids where it can and leaves rows whose id the target already holds
 * until last. The whole copy sits in one target transaction that is committed even after a
 * failure.
 */
#include "core/DataStores.h"

#include "core/Helpers.h"
#include "platform/db/Recordset.h"

namespace jh {

namespace {

// An auto-increment Long, named "id" unless another name is given; Copy_Rows treats such a first
// field as the counter whose values it carries over.
FieldDef counter(const QString& name = QStringLiteral("id")) {
    FieldDef f;
    f.name = name;
    f.type = FieldType::Long;
    f.autoIncrement = true;
    return f;
}

// Only a non-null default is stored, and it is wrapped in double quotes as a text literal:
// text("DataType", 10, kTypeText) gets "文本" with its quotes as its default.
FieldDef text(const QString& name, int size, const QString& dflt = QString()) {
    FieldDef f;
    f.name = name;
    f.type = FieldType::Text;
    f.size = size;
    if (!dflt.isNull()) f.defaultValue = u'"' + dflt + u'"';
    return f;
}

FieldDef memo(const QString& name) {
    FieldDef f;
    f.name = name;
    f.type = FieldType::Memo;
    return f;
}

// The default goes in as written, unquoted, so numbers and booleans are given as "0" or "11".
FieldDef typed(const QString& name, FieldType type, const QString& dflt = QString()) {
    FieldDef f;
    f.name = name;
    f.type = type;
    f.defaultValue = dflt;
    return f;
}

FieldDef yesNo(const QString& name) { return typed(name, FieldType::Boolean, QStringLiteral("0")); }

TableDef table(const QString& name, QList<FieldDef> fields, QList<QStringList> indexes = {}) {
    TableDef t;
    t.name = name;
    t.fields = std::move(fields);
    t.indexes = std::move(indexes);
    return t;
}

// Settings rows: the same four fields in templates and in the settings database.
TableDef iniTable() {
    return table(QStringLiteral("ini"), {counter(), text(QStringLiteral("KeyName"), 100),
                                         text(QStringLiteral("KeyValue"), 255), text(QStringLiteral("Remark"), 100)},
                 {{QStringLiteral("KeyName")}});
}

// The default data type shared by Item.DataType, td_Item.DataType and DatumFields.FieldType.
const QString kTypeText = QStringLiteral("文本");

void createTables(Database& db, const QList<TableDef>& tables) {
    for (const TableDef& t : tables) db.createTable(t);
}

} // namespace

// Seven tables; the one-letter names only shorten the field types, and the ini table is the same
// definition the settings database uses.
QList<TableDef> Template_Tables() {
    const auto L = FieldType::Long;
    const auto I = FieldType::Integer;
    const auto D = FieldType::Double;
    const auto T = FieldType::Date;
    return {
        table(QStringLiteral("Item"),
              {counter(), text(QStringLiteral("TheName"), 100), text(QStringLiteral("DataType"), 10, kTypeText),
               yesNo(QStringLiteral("isPublic")), memo(QStringLiteral("Default")), memo(QStringLiteral("Content")),
               typed(QStringLiteral("Auto_ID"), L), text(QStringLiteral("Datum"), 100),
               text(QStringLiteral("DatumField"), 100), typed(QStringLiteral("Model_ID"), I, QStringLiteral("0"))},
              {{QStringLiteral("TheName")}}),
        table(QStringLiteral("td_Item"),
              {counter(), typed(QStringLiteral("TaoDa_id"), L), text(QStringLiteral("TheName"), 100),
               memo(QStringLiteral("Content")), memo(QStringLiteral("Default")), yesNo(QStringLiteral("isPublic")),
               typed(QStringLiteral("Auto_ID"), L), text(QStringLiteral("DataType"), 10, kTypeText)},
              {{QStringLiteral("TaoDa_id"), QStringLiteral("TheName")}}),
        table(QStringLiteral("TaoDa"),
              {counter(), text(QStringLiteral("名称"), 255), typed(QStringLiteral("日期"), T),
               text(QStringLiteral("CreateMan"), 50), yesNo(QStringLiteral("isChange")),
               text(QStringLiteral("EditMan"), 50), typed(QStringLiteral("EditDate"), T),
               text(QStringLiteral("PrintMan"), 50), typed(QStringLiteral("PrintDate"), T),
               typed(QStringLiteral("打印数量"), L, QStringLiteral("0"))}),
        table(QStringLiteral("Coordinate"),
              {counter(),
               text(QStringLiteral("Item"), 100),
               typed(QStringLiteral("Page"), I, QStringLiteral("0")),
               typed(QStringLiteral("X"), D),
               typed(QStringLiteral("Y"), D),
               typed(QStringLiteral("X1"), D),
               typed(QStringLiteral("Y1"), D),
               typed(QStringLiteral("Alignment"), I, QStringLiteral("0")),
               typed(QStringLiteral("zi"), I, QStringLiteral("0")),
               text(QStringLiteral("FontName"), 50, QStringLiteral("宋体")),
               typed(QStringLiteral("FontSize"), D, QStringLiteral("11")),
               yesNo(QStringLiteral("FontBold")),
               yesNo(QStringLiteral("FontItalic")),
               yesNo(QStringLiteral("FontUnderline")),
               typed(QStringLiteral("FontColor"), I, QStringLiteral("0")),
               text(QStringLiteral("Format"), 255),
               text(QStringLiteral("pre"), 255),
               text(QStringLiteral("suf"), 255),
               typed(QStringLiteral("Cols"), I, QStringLiteral("0")),
               typed(QStringLiteral("XSW"), I, QStringLiteral("0")),
               text(QStringLiteral("BigRMB"), 10),
               text(QStringLiteral("NumRMB"), 10),
               text(QStringLiteral("BigNum"), 10),
               yesNo(QStringLiteral("PrintLine")),
               yesNo(QStringLiteral("lock")),
               yesNo(QStringLiteral("isSYS")),
               // The frame's line style; 0 draws it solid.
               typed(QStringLiteral("Model_ID"), I, QStringLiteral("0"))},
              {{QStringLiteral("Page")}}),
        table(QStringLiteral("Report"),
              {counter(), text(QStringLiteral("TheName"), 100), yesNo(QStringLiteral("isPrint")),
               typed(QStringLiteral("PrintOrder"), L), typed(QStringLiteral("ColWidth"), D),
               typed(QStringLiteral("Calc"), I, QStringLiteral("0"))}),
        table(QStringLiteral("Item_Field"),
              {counter(), text(QStringLiteral("ItemName"), 100), text(QStringLiteral("TableName"), 100),
               text(QStringLiteral("FieldName"), 100)}),
        iniTable(),
    };
}

// Eight tables, starting with the same ini table as templates; Printers and UserOrder have no
// counter, so Copy_Rows carries no ids for them.
QList<TableDef> Settings_Tables() {
    const auto L = FieldType::Long;
    const auto I = FieldType::Integer;
    const auto D = FieldType::Double;
    return {
        iniTable(),
        table(QStringLiteral("Printers"),
              {text(QStringLiteral("DeviceName"), 255), typed(QStringLiteral("Left"), D, QStringLiteral("0")),
               typed(QStringLiteral("Top"), D, QStringLiteral("0")),
               typed(QStringLiteral("Orientation"), I, QStringLiteral("0")), yesNo(QStringLiteral("Selected")),
               yesNo(QStringLiteral("isDel"))}),
        table(QStringLiteral("UserOrder"),
              {text(QStringLiteral("Operator"), 50), text(QStringLiteral("PassWord"), 255),
               yesNo(QStringLiteral("Run")), yesNo(QStringLiteral("Design")), yesNo(QStringLiteral("Edit")),
               yesNo(QStringLiteral("Print")), yesNo(QStringLiteral("Find"))}),
        table(QStringLiteral("Datum"),
              {counter(), text(QStringLiteral("Datum"), 100), text(QStringLiteral("Remark"), 255)}),
        table(QStringLiteral("DatumFields"),
              {counter(), typed(QStringLiteral("DatumID"), L), text(QStringLiteral("FieldName"), 64),
               text(QStringLiteral("FieldType"), 10, kTypeText), typed(QStringLiteral("FieldLen"), I),
               yesNo(QStringLiteral("Key")), typed(QStringLiteral("Width"), D)}),
        table(QStringLiteral("TreeList1"), {counter(QStringLiteral("ID")), text(QStringLiteral("TheName"), 100)}),
        table(QStringLiteral("TreeList2"),
              {counter(QStringLiteral("ID")), typed(QStringLiteral("TreeList1"), L),
               text(QStringLiteral("TheName"), 100), text(QStringLiteral("FileName"), 255)}),
        table(QStringLiteral("Model"), {counter(QStringLiteral("ID")), text(QStringLiteral("TheName"), 100),
                                        text(QStringLiteral("Remark"), 255)}),
    };
}

void Create_Reference_Template(const QString& path) {
    auto db = Database::create(path);
    // The tables and the system row are committed together; an exception from either leaves the
    // function before commitTrans.
    db->beginTrans();
    createTables(*db, Template_Tables());
    // The system row: the page margins the canvas reads; never a box.
    db->execute(QStringLiteral("insert into [Coordinate] ([Item], [Page], [X], [Y], [X1], [Y1], [isSYS]) "
                               "values (?, 0, 0, 0, 0, 0, True)"),
                {QStringLiteral("页边距")});
    db->commitTrans();
}

void Create_Settings_Database(const QString& path) {
    auto db = Database::create(path);
    db->beginTrans();
    createTables(*db, Settings_Tables());
    // The recent-file list rotates the values of these rows and never adds
    // any; they also keep the settings table from being empty.
    for (int i = 1; i <= kRecentFileSlots; ++i)
        db->execute(QStringLiteral("insert into [ini] ([KeyName], [KeyValue], [Remark]) values (?, '', '')"),
                    {QStringLiteral("File%1").arg(i)});
    // The only user: SYSTEM, with an empty password and all five rights set.
    db->execute(QStringLiteral("insert into [UserOrder] ([Operator], [PassWord], [Run], [Design], [Edit], "
                               "[Print], [Find]) values ('SYSTEM', '', True, True, True, True, True)"));
    db->commitTrans();
}

// Reads from the source's current row, so a recordset already moved on copies only the rest; with
// no target fields nothing is read and the result is true.
bool Copy_Rows(Recordset& source, Recordset& target, QString* error) {
    try {
        const int fields = target.fieldCount();
        if (fields == 0) return true;
        const FieldDef first = target.field(0);
        // Ids are carried only when the target's first field is a counter and the source has a
        // field of the same name; otherwise copyRow is always given a Null id.
        const bool carryCounter = first.autoIncrement && source.fieldIndex(first.name) >= 0;
        // Counts the target rows already holding a given id; rows this call has just saved count
        // too, so an id repeated within the source is also deferred.
        const QString idTaken =
            QStringLiteral("select count(*) from [%1] where [%2] = ?").arg(target.source(), first.name);

        // A Null id leaves field 0 to the new row; fields 1 onward are matched by name and take
        // the source's value, or the field's default where that value is Null.
        auto copyRow = [&](const Variant& id) {
            target.AddNew();
            if (!id.isNull()) target.setValue(0, id);
            for (int i = 1; i < fields; ++i) {
                const QString name = target.fieldName(i);
                if (source.fieldIndex(name) < 0) continue; // keeps the new row's default
                target.setValue(i, Get_Field_Or_Default(source, name));
            }
            target.Update();
        };

        // Rows whose id the target already holds are numbered by the target
        // after all the others, so that a new number never takes an id that a
        // later row brings along.
        QList<qint64> numberedLater;
        // Example: the target holds id 1 and the source brings ids 1, 2, 3. Row 1 is deferred,
        // rows 2 and 3 keep their ids, then row 1 is added with a number of the target's choosing;
        // numbered first, it could have taken 2 and clashed with the source's row 2.
        for (; !source.isEOF(); source.MoveNext()) {
            Variant id;
            if (carryCounter) {
                id = source.value(first.name);
                if (!id.isNull() && target.database().scalar(idTaken, {id}).toLong() > 0) {
                    numberedLater << source.Bookmark();
                    continue;
                }
            }
            copyRow(id);
        }
        // Deferred rows are reached again through their bookmarks, in source order, each with a
        // Null id.
        for (const qint64 bookmark : numberedLater) {
            source.setBookmark(bookmark);
            copyRow(Variant());
        }
        return true;
    } catch (const DbError& e) {
        if (error) *error = e.description();
    } catch (const std::exception& e) {
        if (error) *error = QString::fromLocal8Bit(e.what());
    }
    // A row left open by AddNew is cancelled, so the target is not left mid-edit; a failure while
    // cancelling is ignored, so that the first error stays the one reported.
    try {
        if (target.EditMode() != Recordset::EditNone) target.CancelUpdate();
    } catch (...) {
    }
    return false;
}

// Every table goes into one transaction on the target, begun once both files are open.
bool Copy_All_Tables(const QString& sourcePath, const QString& targetPath, QString* error) {
    auto source = Database::open(sourcePath, true);
    auto target = Database::open(targetPath);
    bool ok = true;
    target->beginTrans();
    try {
        // Tables follow the source's order; engine tables are skipped before any recordset is
        // opened.
        for (const QString& name : source->tableNames()) {
            if (Is_Engine_Table(name)) continue;
            auto from = source->openRecordset(name);
            auto to = target->openRecordset(name);
            QString why;
            if (!Copy_Rows(*from, *to, &why)) {
                // The failing table's name goes first, as "TaoDa: " followed by the description
                // Copy_Rows gave.
                if (error) *error = QStringLiteral("%1: %2").arg(name, why);
                ok = false;
                break;
            }
        }
    } catch (const DbError& e) {
        // A DbError raised outside Copy_Rows, such as from tableNames or from opening a recordset,
        // also ends the copy, with its description alone.
        if (error) *error = e.description();
        ok = false;
    }
    // What was copied before a failure stays in the target.
    target->commitTrans();
    return ok;
}

} // namespace jh
