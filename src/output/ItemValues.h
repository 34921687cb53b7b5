#pragma once

#include <QString>

namespace jh {

class Database;

// Small look-ups and one write on a template file. Each opens the file for the
// one call and closes it again, so every answer is what is stored at that
// moment. Item names and document ids go to the database as parameters; names
// match without regard to letter case.
//
// The definition look-ups and the emptiness test never fail: a template that
// cannot be opened or read gives their "no such item" answer. The value
// operations and Get_Max_Item_AutoID throw DbError (a missing or locked file,
// a missing table), because their callers must not mistake a broken file for
// an empty value.

// The item's data type ("文本", "数字", "日期", "图片"); "文本" when the type is
// blank or there is no such item.
QString Get_Item_DataType(const QString& templatePath, const QString& itemName);
// The item's order number as text; empty when there is no such item.
QString Get_Item_AutoID(const QString& templatePath, const QString& itemName);
// True for an automatic item; false for a manual one or no such item.
bool Is_Item_Public(const QString& templatePath, const QString& itemName);

// True when the item has no value in the document, read where the page
// renderer takes the values it prints from: document 0 tests the template's
// sample value; any other document, a temporary one (negative id) included,
// its td_Item rows. There an automatic item whose Default refers to other
// items is empty when the items it refers to are: the references are tested
// in order until one has a value. An automatic item met again further down its
// own chain of references counts as empty there. Any other item tests its own
// td_Item row of the document.
bool Is_Item_Empty(const QString& templatePath, const QString& itemName, qint32 docId);

// The largest order number of the template's items; 0 when there is none.
qint32 Get_Max_Item_AutoID(const QString& templatePath);

// The template's sample value of the item (what document 0 shows).
QString Get_File_Item_Content(const QString& itemName, const QString& templatePath);
// The item's value in the document; empty when the document has no row for it.
QString Get_Doc_Item_Content(const QString& itemName, const QString& templatePath, qint32 docId);
// Stores the item's value in the document's existing row; a document without a
// row for the item is left as it is (no row is added).
void Save_Doc_Item_Content(const QString& templatePath, qint32 docId, const QString& itemName,
                           const QString& value);

// The same look-ups over a connection to the template that the caller holds
// open for a whole page or job, instead of opening the file for each call.
// Every call still queries the file, so the answers are as current as those
// above. Failures are answered as above.
QString Get_Item_DataType(Database& templateDb, const QString& itemName);
bool Is_Item_Empty(Database& templateDb, const QString& itemName, qint32 docId);
QString Get_File_Item_Content(const QString& itemName, Database& templateDb);
QString Get_Doc_Item_Content(const QString& itemName, Database& templateDb, qint32 docId);

} // namespace jh
