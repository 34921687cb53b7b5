/*
 * Carries out the item-definition strip's work on the template database. The free functions check
 * keys, order targets and picture paths without touching the database. ItemStore runs
 * parameterised statements on the connection it is given. Placements are found by the item's
 * stored name and then written under its new name, so a renamed item keeps its Coordinate row. The
 * order-number helpers shift Auto_ID ranges, and the caller pairs them with its own insert or
 * delete.
 */
#include "template_window/ItemDefinitions.h"

#include "core/Helpers.h"
#include "core/Paths.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <limits>

namespace jh {

// Numbers outside the 16-bit range give nothing; a number inside it is cut to a whole number by
// the conversion, so 12.7 aims at 12.
std::optional<qint16> Target_Order(double number) {
    if (number < std::numeric_limits<qint16>::min() || number > std::numeric_limits<qint16>::max())
        return std::nullopt;
    return qint16(number);
}

QString Picture_Default_Text(const QString& picturePath, const QString& templatePath) {
    // Only a leading template folder is that folder; letter case counts, as
    // it does in the names of this file system.
    const QString folder = Get_Dir_Of_Path(templatePath);
    // A folder of one character or none leaves the picture's path unchanged.
    if (folder.size() <= 1 || !picturePath.startsWith(folder)) return picturePath;
    QString rest = picturePath.mid(folder.size());
    rest.replace(u'/', u'\\');
    return QStringLiteral("File.Path\\") + rest;
}

bool Name_Key_Allowed(QChar c) {
    // Every character from 0x80 up passes without asking Key_Allow, which is how Chinese names get
    // through.
    if (c.unicode() >= 0x80) return true;
    return Key_Allow(c.unicode(), QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789()"), true) != 0;
}

std::optional<QChar> Coordinate_Key(QChar c, bool pageBox) {
    // The full-width "。" becomes "." before the check, so the box receives a plain point.
    if (c == QChar(0x3002)) c = u'.';
    const QString allowed = pageBox ? QStringLiteral("0123456789.-") : QStringLiteral("0123456789.");
    if (Key_Allow(c.unicode(), allowed, true) == 0) return std::nullopt;
    return c;
}

bool ItemStore::Name_Taken(const QString& name, qint32 exceptId) {
    // Leaving exceptId out of the count lets an item keep its own name when it is saved again.
    return db_.scalar(QStringLiteral("select count(*) from [Item] where [TheName] = ? and [id] <> ?"),
                      {name, qint64(exceptId)})
               .toLong() > 0;
}

std::optional<qint32> ItemStore::First_Placement(const QString& itemName) {
    // The system rows hold the page margins; no item takes one over.
    const Variant id = db_.scalar(
        QStringLiteral(
            "select top 1 [id] from [Coordinate] where [Item] = ? and [isSYS] = False order by [id]"),
        {itemName});
    if (id.isNull()) return std::nullopt;
    return qint32(id.toLong());
}

std::unique_ptr<Recordset> ItemStore::Placement_Row(qint32 id) {
    auto row = db_.openRecordset(QStringLiteral("select * from [Coordinate] where [id] = ?"), {qint64(id)});
    if (row->isEOF()) return nullptr;
    return row;
}

QString ItemStore::Sample_Value(const QString& itemName) {
    return Nz_Text(db_.scalar(QStringLiteral("select top 1 [Content] from [Item] where [TheName] = ?"),
                              {itemName}))
        .toText();
}

PlacementOutcome ItemStore::Place_First_Box(const PlacementRequest& request) {
    const std::optional<qint32> first = First_Placement(request.storedName);
    // When no placement is wanted and none exists, the default outcome (Untouched, id 0) is
    // returned; an existing row gives Hide whether or not it is deleted.
    if (!request.wanted) {
        if (!first) return {};
        if (request.deleteUnwanted)
            db_.execute(QStringLiteral("delete from [Coordinate] where [id] = ?"), {qint64(*first)});
        return {PlacementOutcome::Box::Hide, *first};
    }
    std::unique_ptr<Recordset> row;
    if (first) {
        row = Placement_Row(*first);
        row->Edit();
    } else {
        // Selecting id -1 opens an empty recordset of the Coordinate columns for AddNew to append
        // to.
        row = db_.openRecordset(QStringLiteral("select * from [Coordinate] where [id] = -1"));
        row->AddNew();
    }
    const qint32 id = qint32(row->value(QStringLiteral("id")).toLong());
    // The lookup used the stored name and the write uses the new name, so renaming an item moves
    // its placement with it.
    row->setValue(QStringLiteral("Item"), request.newName);
    // Each box gives the number its text begins with; an empty page is page 0.
    for (size_t i = 0; i < kPlacementFields.size(); ++i)
        row->setValue(QLatin1String(kPlacementFields[i]), Nz_Number(Variant(request.texts[i])));
    row->Update();
    return {PlacementOutcome::Box::Show, id};
}

void ItemStore::Open_Order(qint32 from) {
    // Example: with orders 1, 2, 3, 4, Open_Order(3) gives 1, 2, 4, 5 and leaves 3 free for an
    // insert.
    db_.execute(QStringLiteral("update [Item] set [Auto_ID] = [Auto_ID] + 1 where [Auto_ID] >= ?"),
                {qint64(from)});
}

void ItemStore::Close_Order(qint32 after) {
    // Example: after order 3 is deleted, orders 1, 2, 4, 5 become 1, 2, 3, 4 with Close_Order(3).
    db_.execute(QStringLiteral("update [Item] set [Auto_ID] = [Auto_ID] - 1 where [Auto_ID] > ?"),
                {qint64(after)});
}

void ItemStore::Swap_Order(qint32 firstId, qint32 secondId) {
    Transaction tx(db_);
    const QString read = QStringLiteral("select [Auto_ID] from [Item] where [id] = ?");
    // Both numbers are read before either is written, so the second update still has the first
    // item's original number.
    const Variant first = db_.scalar(read, {qint64(firstId)});
    const Variant second = db_.scalar(read, {qint64(secondId)});
    const QString write = QStringLiteral("update [Item] set [Auto_ID] = ? where [id] = ?");
    db_.execute(write, {second, qint64(firstId)});
    db_.execute(write, {first, qint64(secondId)});
    tx.commit();
}

void ItemStore::Mark_All_Documents_Changed() {
    db_.execute(QStringLiteral("Update TaoDa set ischange=true"));
}

int ItemStore::Delete_Values(qint32 itemId, const QString& itemName) {
    // The not-exists test keeps shared values: when another item id carries the same name, no rows
    // are deleted and 0 is returned.
    return db_.execute(QStringLiteral("delete from [td_Item] where [TheName] = ? and not exists "
                                      "(select 1 from [Item] where [TheName] = ? and [id] <> ?)"),
                       {itemName, itemName, qint64(itemId)});
}

} // namespace jh
