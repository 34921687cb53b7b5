#pragma once

#include "printing/ExternalDataSource.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace jh {

class Database;
class Recordset;

// The mapping tab's lists. Items: the template's manual items in table
// order; with a related table, a detail item 数量(3) is listed once as
// 数量(*). Tables: the main table, then the related one when it is set.
QStringList Mapping_Item_List(const QString& templatePath, bool withRelated);
QStringList Mapping_Table_List(const QString& table, const QString& table1);
// The entry of the table list an item guides to: 1 (the related table) for a
// name with "(*)" at its second character or later, 0 otherwise.
int Mapping_Table_For_Item(const QString& itemName);

// The documents of the template window's list by name (letter case
// ignored), the first of each name; kept up to date as documents are added.
class DocumentNames {
public:
    // From the window's list when there is one, else from every document.
    DocumentNames(Recordset* docRD, const QString& templatePath);
    DocumentNames() = default; // for temporary documents only
    std::optional<qint64> find(const QString& name) const;
    void add(const QString& name, qint64 id);

private:
    QHash<QString, qint64> ids_;
};

// What a build wrote.
struct DataDocumentResult {
    bool written = false;       // false: the user kept an existing document
    qint64 docId = 0;           // -1 for the temporary document
    int detailLinesLeftOut = 0; // related rows that did not fit on a stored document
};

// Turns rows of the external main table into documents of the template:
// manual items take the fields mapped to them (Item_Field), automatic items
// their expression, detail items (数量(1), 数量(2), ...) the related rows that
// share the row's key.
class DataDocumentBuilder {
public:
    DataDocumentBuilder(QString templatePath, ExternalSourceChoice choice, ExternalSource& source);
    ~DataDocumentBuilder();

    // An empty name builds the temporary document -1 (every older temporary
    // document goes first; related rows beyond one bill go to -2, -3, ...).
    // A name builds the stored document of that name: a new one, or, when
    // the user agrees to replace it, the existing one in place. A stored
    // document gets one bill's detail lines only: the rest would land on
    // another document. One transaction: a failed build writes nothing.
    DataDocumentResult Make_Data_Document(const ExternalTable& main, int row, const QString& name,
                                          DocumentNames& names);

private:
    struct Item {
        QString name;
        bool automatic = false;
        Variant dataType;
        Variant dflt;
        Variant order;
    };
    struct Mapping {
        QString itemName;
        QString fieldName;
    };
    void load(Database& db);
    const Mapping* mapping(const QString& itemName) const;
    void writeValue(Database& db, qint64 docId, const Item& item, const Variant& content, bool keepContent);
    int fillDetailItems(Database& db, qint64 docId, const ExternalTable& related);

    QString templatePath_;
    ExternalSourceChoice choice_;
    ExternalSource& source_;
    QList<Item> items_;
    QList<Mapping> mappings_;
    std::unique_ptr<Database> db_;
};

} // namespace jh
