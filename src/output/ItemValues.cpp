#include "output/ItemValues.h"

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <QStringList>

#include <memory>

namespace jh {

namespace {

const QString kTypeText = QStringLiteral("文本");

// A field of the first row of a look-up; Null when there is no row. The row
// is read whole and the field taken by name, so that a field missing from an
// older file fails (DbError 3265) instead of reading as some other value.
Variant firstRowField(Database& db, const QString& select, const QList<Variant>& params,
                      const QString& field) {
    auto rs = db.openSnapshot(select, params);
    if (rs->isEOF()) return Variant();
    return rs->value(field);
}

Variant itemField(Database& db, const QString& field, const QString& itemName) {
    return firstRowField(db, QStringLiteral("select * from [Item] where [TheName] = ?"), {itemName}, field);
}

Variant docValue(Database& db, const QString& itemName, qint32 docId) {
    return firstRowField(db, QStringLiteral("select * from [td_Item] where [TheName] = ? and [TaoDa_id] = ?"),
                         {itemName, qint64(docId)}, QStringLiteral("Content"));
}

// An answer of a look-up that reports nothing: `fallback` when the file or
// its table cannot be read.
template <typename T, typename F> T quietly(const T& fallback, F&& lookUp) {
    try {
        return lookUp();
    } catch (const std::exception&) {
        return fallback;
    }
}

bool emptyIn(Database& db, const QString& itemName, qint32 docId, QStringList& chain) {
    // An automatic item already being tested up the chain: following it again
    // would never end.
    if (chain.contains(itemName.toCaseFolded())) return true;
    return quietly(true, [&] {
        auto item = db.openSnapshot(QStringLiteral("select * from [Item] where [TheName] = ?"), {itemName});
        if (item->isEOF()) return true;
        // Document 0 prints the template's sample values, so they are its
        // values; every other document, a temporary one too, prints its rows.
        if (docId == 0) return item->value(QStringLiteral("Content")).toText().isEmpty();

        const QString dflt = item->value(QStringLiteral("Default")).toText();
        if (item->value(QStringLiteral("isPublic")).toBool() && dflt.contains(u'[') && dflt.contains(u']')) {
            // An automatic item has a value as soon as one item it refers to
            // has one; the rest are not looked at.
            chain.append(itemName.toCaseFolded());
            bool answer = false;
            for (qsizetype open = dflt.indexOf(u'['); open >= 0; open = dflt.indexOf(u'[', open + 1)) {
                const qsizetype close = dflt.indexOf(u']', open + 1);
                if (close > open) answer = emptyIn(db, dflt.mid(open + 1, close - open - 1), docId, chain);
                if (!answer) break;
            }
            chain.removeLast();
            return answer;
        }

        return docValue(db, itemName, docId).toText().isEmpty();
    });
}

} // namespace

QString Get_Item_DataType(const QString& templatePath, const QString& itemName) {
    return quietly(kTypeText, [&] {
        auto db = Database::open(templatePath, true);
        return Get_Item_DataType(*db, itemName);
    });
}

QString Get_Item_DataType(Database& templateDb, const QString& itemName) {
    return quietly(kTypeText, [&] {
        const QString type = itemField(templateDb, QStringLiteral("DataType"), itemName).toText();
        return type.trimmed().isEmpty() ? kTypeText : type;
    });
}

QString Get_Item_AutoID(const QString& templatePath, const QString& itemName) {
    return quietly(QString(), [&] {
        auto db = Database::open(templatePath, true);
        return itemField(*db, QStringLiteral("Auto_ID"), itemName).toText();
    });
}

bool Is_Item_Public(const QString& templatePath, const QString& itemName) {
    return quietly(false, [&] {
        auto db = Database::open(templatePath, true);
        return itemField(*db, QStringLiteral("isPublic"), itemName).toBool();
    });
}

bool Is_Item_Empty(const QString& templatePath, const QString& itemName, qint32 docId) {
    return quietly(true, [&] {
        auto db = Database::open(templatePath, true);
        return Is_Item_Empty(*db, itemName, docId);
    });
}

bool Is_Item_Empty(Database& templateDb, const QString& itemName, qint32 docId) {
    QStringList chain;
    return emptyIn(templateDb, itemName, docId, chain);
}

qint32 Get_Max_Item_AutoID(const QString& templatePath) {
    auto db = Database::open(templatePath, true);
    if (!db->tableDef(QStringLiteral("Item")).field(QStringLiteral("Auto_ID")))
        throw DbError(3265, QStringLiteral("Auto_ID"));
    return qint32(db->scalar(QStringLiteral("select max([Auto_ID]) from [Item]")).toLong());
}

QString Get_File_Item_Content(const QString& itemName, const QString& templatePath) {
    auto db = Database::open(templatePath, true);
    return Get_File_Item_Content(itemName, *db);
}

QString Get_File_Item_Content(const QString& itemName, Database& templateDb) {
    return itemField(templateDb, QStringLiteral("Content"), itemName).toText();
}

QString Get_Doc_Item_Content(const QString& itemName, const QString& templatePath, qint32 docId) {
    auto db = Database::open(templatePath, true);
    return Get_Doc_Item_Content(itemName, *db, docId);
}

QString Get_Doc_Item_Content(const QString& itemName, Database& templateDb, qint32 docId) {
    return docValue(templateDb, itemName, docId).toText();
}

void Save_Doc_Item_Content(const QString& templatePath, qint32 docId, const QString& itemName,
                           const QString& value) {
    auto db = Database::open(templatePath);
    auto row =
        db->openRecordset(QStringLiteral("select * from [td_Item] where [TaoDa_id] = ? and [TheName] = ?"),
                          {qint64(docId), itemName});
    if (row->isEOF()) return;
    row->Edit();
    row->setValue(QStringLiteral("Content"), value);
    row->Update();
}

} // namespace jh
