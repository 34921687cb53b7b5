#pragma once

#include "platform/base/Variant.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace jh {

class Database;
class Recordset;

// What the program does to the documents of a template (TaoDa, td_Item) and
// to the few rows of Item and Coordinate that go with them, in one place for
// every caller: the template window, the print routine, and the code that
// adds documents from the canvas, imports external rows or reads documents
// for the report. Statements go to the database as parameters; the texts are
// the program's own.
//
// A store works on a connection its caller gives it, because the caller
// decides which connection a change goes through (the template window writes
// through the connection of the data source that shows the rows). Every
// operation throws DbError; the callers decide what a failure means.

// Record sources of a template window's data sources.
// Every document, by id.
QString Documents_Source();
// Every item, by order number, then id.
QString Items_Source();
// The manual value rows of one document (its id is the one parameter), by
// order number, then id.
QString Manual_Values_Source();
// A source over td_Item that yields no rows: the value rows when there is no
// current document.
QString No_Values_Source();

// An item as the making of value rows reads it (a row of Item).
struct ItemDefinition {
    QString name; // TheName; "" for Null
    bool isPublic = false;
    Variant dataType; // DataType as stored
    QString dflt;     // Default (a manual item's default value, an automatic item's expression); "" for Null
    QString sample;   // Content, the template's sample value; "" for Null
    Variant autoId;   // Auto_ID as stored
};

// How a document's value rows are made from the template's items: the ways
// of making a document differ only in these choices.
struct ValueRowRule {
    enum class Order {
        ItemOrder,  // by order number, then id
        TableOrder, // as the table holds them
    };
    enum class Content {
        ItemDefault, // the item's Default
        ItemSample,  // the item's sample value (Item.Content)
        Computed,    // what `compute` gives for the item
        NotWritten,  // left as it is; a new row has none
    };
    enum class Type {
        ItemOrFieldDefault, // the item's type, the field's declared default ("文本") when it is empty
        Item,               // the item's type as stored, Null as empty
        NotWritten,         // left as it is; a new row takes the field's default
    };
    enum class Existing {
        Keep,      // a row the document has for the item is left alone
        Overwrite, // it is written like a new one
    };

    // Which items get a row; every item when empty.
    std::function<bool(const ItemDefinition&)> takes;
    Order order = Order::ItemOrder;
    Content content = Content::ItemDefault;
    // The content of Computed. Called once per item taken, in order, just
    // before its row is written; what it throws ends the making.
    std::function<Variant(const ItemDefinition&)> compute;
    Type type = Type::ItemOrFieldDefault;
    bool writeAutoId = true;  // Auto_ID := the item's order number
    bool copyDefault = false; // td_Item.Default := the item's Default
    Existing existing = Existing::Keep;
    // isPublic is always written: the item's kind.
};

// The record bar's save of a document: one row per item that has none yet,
// with the item's Default as content, its kind, order and type (the field's
// default for an empty type); rows that exist are kept as they are.
ValueRowRule Saved_Document_Rows();

// A document added from the canvas (添加到文档): one row per item, in item
// order, with the item's kind, order and type (the field's default for an
// empty type) and a copy of its Default; the content is left to the boxes;
// a row that exists is written over.
ValueRowRule Canvas_Document_Rows();

// The value an item box of the canvas shows, under the item name it carries.
struct BoxValue {
    QString name;
    QString content;
};

// The items as Make_Value_Rows reads them, for making the rows of many
// documents in one go while the items cannot change (in one transaction).
struct ItemTable {
    QList<ItemDefinition> items;
    QString typeDefault; // the declared default of Item.DataType
};

class TemplateStore {
public:
    explicit TemplateStore(Database& db) : db_(db) {}

    // One value row per item the rule takes, for the document docId (any id:
    // 0 and temporary negative ids have value rows without a document). A row
    // is the document's first row with the item's name; rows of names that
    // are no item are never touched. An overwritten row that already holds
    // every value the rule writes is not written again (after a change of the
    // items every document is refreshed, and most values come out the same).
    void Make_Value_Rows(qint32 docId, const ValueRowRule& rule);
    // The same over items read before.
    void Make_Value_Rows(qint32 docId, const ValueRowRule& rule, const ItemTable& items);
    ItemTable Read_Items(ValueRowRule::Order order);

    // Marks the document as edited: isChange, the operator as EditMan and
    // the engine's present time as EditDate. An older file without those
    // fields throws.
    void Stamp_Edit(qint32 docId, const QString& operatorName);

    // Adds 1 to the document's print count "打印数量" and records the
    // operator (PrintMan) and the time (PrintDate).
    void Count_Print(qint32 docId, const Variant& operatorName, const Variant& when);
    // The same through the current row of a document list, so that whoever
    // shows the list sees the new count. A row that cannot be stored is given
    // up (its pending edit cancelled) before the error goes on.
    static void Count_Print_On_Row(Recordset& list, const Variant& operatorName, const Variant& when);

    // The pages that have item boxes (system rows left out): each distinct
    // Page once, ascending, as stored (a Null page comes first).
    QList<Variant> Pages();

    // Deletes the value rows whose document no longer exists: rows that
    // files written before kept after their document was deleted.
    void Delete_Orphan_Values();

    // Deletes one document's value rows (any id: also a temporary document's).
    // A document leaves with its values, in the transaction of its delete:
    // what was typed into a deleted bill must not stay in the file.
    void Delete_Document_Values(qint32 docId);

    // Deletes every row the list holds (the documents a query left, or all of
    // them), each with its value rows, in one transaction: all of them go or,
    // on an error, none. The list must be open on this store's connection.
    // The rows are deleted through the list, so that whatever follows it
    // moves along; after an error its rows are marked deleted and it is to be
    // read again.
    void Delete_Listed_Documents(Recordset& list);

    // Moves the list to the document with that id; false when it holds none.
    static bool Go_To_Document(Recordset& list, qint32 id);

    // Deletes the box rows (Coordinate) of these ids; system rows and ids
    // without a row are passed over. Boxes drawn since the last layout save
    // go this way when the window closes without saving.
    void Delete_Box_Rows(const QList<qint32>& ids);

    // Items without an order number (Null or 0) take their id as order
    // number; numbers already set stay, even when two items share one.
    void Number_Unordered_Items();

    // Adds a document made from what the canvas shows, in one transaction:
    // its row (named "文档 " and its id, dated now, made by the operator, not
    // marked changed: its automatic items keep the boxes' values), one value
    // row per item (Canvas_Document_Rows), then, box by box, the box's value
    // into the row of its name: a name no item has gets a row of its own, a
    // manual text without order number; several boxes of one name write one
    // row, the last box leaving its value. Gives the new document's id. A
    // failure leaves nothing of the document behind.
    qint32 Add_Canvas_Document(const QString& operatorName, const QList<BoxValue>& boxes);

    // --- after a layout save ---------------------------------------------
    // Items whose data type is Null or blank become "文本".
    void Normalise_Item_Types();
    // Every item's order number, kind and data type into the value rows of
    // its name, in every document (temporary ones included); items are taken
    // in table order, so of two items with one name the later one wins.
    void Copy_Item_Facts_To_Values();
    // Deletes the manual items that nothing uses: no box (of any page, system
    // rows included) names them and no item's Default holds the name as
    // literal text (letter case ignored both ways). Their value rows stay.
    // Gives the number of items deleted. A delete that fails is passed over.
    int Delete_Unused_Manual_Items();
    // Makes the items' order numbers distinct, keeping their order (by order
    // number, Null first, then id): Unique_AutoID over the list, then every
    // item whose number changed is written. A Null order that stays 0 stays
    // Null. A write that fails is passed over.
    void Make_Orders_Distinct();
    // For k = 1 to n - 1: when entry k equals entry k + 1, every entry from
    // k + 1 on goes up by 1. A sorted list becomes strictly ascending without
    // closing or filling gaps: 1, 1, 1, 5 becomes 1, 2, 3, 7.
    static void Unique_AutoID(QList<qint64>& orders);
    // The item names by order number, then id; "" for a Null name.
    QStringList Item_Names_In_Order();

private:
    void Write_Box_Value(qint32 docId, const BoxValue& box);

    Database& db_;
};

} // namespace jh
