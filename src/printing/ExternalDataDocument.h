#pragma once

#include "printing/ExternalDataSource.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace jh {

class Database;
class Recordset;
class Transaction;

// The mapping tab's lists. Items: the template's manual items in table
// order; with a related table, a detail item 数量(3) is listed once as
// 数量(*). Tables: the main table, then the related one when it is set.
QStringList Mapping_Item_List(const QString& templatePath, bool withRelated);
QStringList Mapping_Table_List(const QString& table, const QString& table1);
// The name a detail item is mapped by: 数量(3) takes the row of 数量(*).
QString Detail_Mapping_Name(const QString& itemName);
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
    // A document added and then undone (its transaction rolled back).
    void forget(const QString& name, qint64 id);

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
    // Takes the temporary documents it built with it (see
    // Remove_Temporary_Documents); a template it cannot write then keeps
    // them until the next build.
    ~DataDocumentBuilder();

    // An empty name builds the temporary document -1 (every older temporary
    // document goes first; related rows beyond one bill go to -2, -3, ...).
    // A name builds the stored document of that name: a new one, or, when
    // the user agrees to replace it, the existing one in place. A stored
    // document gets one bill's detail lines only: the rest would land on
    // another document. A failed build writes nothing: the document is
    // written as one transaction, or, within a transaction of the template
    // open on database(), as one part of it that is undone alone.
    DataDocumentResult Make_Data_Document(const ExternalTable& main, int row, const QString& name,
                                          DocumentNames& names);

    // Deletes the temporary documents (-1, -2, ...) once the print or the
    // preview they were built for is done: they hold a row of the source,
    // which has no place in a template that may be passed on. Nothing when
    // this builder built none.
    void Remove_Temporary_Documents();

    // The template as the builder writes it, opened with its items and
    // mapping at the first call; it stays open for the builder's lifetime.
    Database& database();

private:
    struct Mapping {
        QString itemName;
        QString fieldName;
    };
    struct Item {
        QString name;
        bool automatic = false;
        Variant dataType; // as written: Null as empty
        Variant dflt;     // as written: Null as empty
        Variant order;
        QString key;                            // the name as the database compares names
        qint64 line = 0;                        // n of a name ending in "(n)", else 0
        const Mapping* mapping = nullptr;       // mapped by its own name
        const Mapping* detailMapping = nullptr; // by its base name and "(*)"
    };
    // The value rows of the documents one build writes, by item name as
    // the database compares names; an id is Null for a row the build added.
    // Fresh: the documents had no rows when the build began.
    struct ValueRows {
        QHash<qint64, QHash<QString, Variant>> docs;
        bool fresh = false;
    };

    void load(Database& db);
    const Mapping* mapping(const QString& itemName) const;
    void writeValue(Database& db, ValueRows& rows, qint64 docId, const Item& item, const Variant& content,
                    bool keepContent);
    int fillDetailItems(Database& db, ValueRows& rows, qint64 docId, const ExternalTable& related);
    // The present time to the second, as 日期 and EditDate take it.
    Variant now();

    QString templatePath_;
    ExternalSourceChoice choice_;
    ExternalSource& source_;
    QList<Item> items_;
    QList<Mapping> mappings_;
    qint64 detailLines_ = 0; // lines of one bill, from the first detail mapping
    std::unique_ptr<Database> db_;
    bool builtTemporary_ = false; // the template may hold temporary documents of this builder
    qint64 nowSecond_ = -1;       // what now() gave last, and for which second
    Variant now_;
};

// When a group of an import ends: after this many rows or this much time
// since it began, whichever comes first. This bounds what a kill can lose
// and how long the window goes without handling its events; and each group
// costs a commit, which waits for the disk (tens of milliseconds on a busy
// one): shorter groups would leave the import waiting for it much of the
// time.
struct ImportGroupLimits {
    int rows = 5000;
    int milliseconds = 200;
};

// The documents of an import, written in groups that are each one commit:
// a commit waits for the disk, and one per document left an import of many
// rows waiting for it most of the time. Each document stays whole: it is
// one part of its group, undone alone when it fails; a kill loses at most
// the open group, never part of a document. A document is marked as
// imported only by itself (its row in TaoDa, named after the row's key),
// committed with its values, so a second import of the same rows meets
// exactly the documents stored.
//
// No window event may be handled while a group is open: a handler that
// writes the template (the speed bar's setting) would wait for the group's
// lock, and a stop or a closed window would come in the middle of it. The
// caller commits the open group before it yields, and asks full() before
// each row whether it is time to.
class ImportGroups {
public:
    using Limits = ImportGroupLimits;
    // What committed groups hold.
    struct Totals {
        int documents = 0;          // stored documents written (new or replaced)
        bool newDocuments = false;  // at least one was new
        int detailLinesLeftOut = 0; // related rows that did not fit on their document
    };

    ImportGroups(DataDocumentBuilder& builder, DocumentNames& names, Limits limits = {});
    // An open group is undone: commit() keeps it.
    ~ImportGroups();
    ImportGroups(const ImportGroups&) = delete;
    ImportGroups& operator=(const ImportGroups&) = delete;

    // Builds a row as Make_Data_Document does, into the open group (begun
    // when none is). A row named after a document that is already there is
    // asked about outside any group: the group so far is committed first,
    // and the document replaced is committed on its own. A row that fails
    // leaves nothing of itself; the documents before it are committed and
    // the error goes on.
    DataDocumentResult add(const ExternalTable& main, int row, const QString& name);

    bool open() const { return group_ != nullptr; }
    // The open group has reached a limit.
    bool full() const;
    // Commits the open group, when there is one.
    void commit();

    const Totals& totals() const { return committed_; }

private:
    void count(Totals& totals, const DataDocumentResult& r, bool known, const QString& name) const;

    DataDocumentBuilder& builder_;
    DocumentNames& names_;
    Limits limits_;
    std::unique_ptr<Transaction> group_;
    int groupRows_ = 0;
    QElapsedTimer groupTime_;
    Totals pending_;
    Totals committed_;
    QList<std::pair<QString, qint64>> groupNames_; // documents the open group added
};

} // namespace jh
