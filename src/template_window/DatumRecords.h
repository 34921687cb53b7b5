#pragma once

#include "platform/base/Variant.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace jh {

class Database;

// How the records of the data libraries meet a template's items: the
// drop-down values of a bound item, the look-up of a picked key value and the
// save of a document back into its libraries. Library and column names reach
// the statements only as checked identifiers (Datum_Identifier), values only
// as parameters.

// An item's data-library link (Item.Datum, Item.DatumField).
struct DatumBinding {
    QString library;
    QString field;
    bool bound() const { return !library.isEmpty() && !field.isEmpty(); }
};

// The links of the template's items by name, the first Item row of each name
// (names compared without regard to letter case, as the database compares
// them). DbError when the items cannot be read.
class DatumBindings {
public:
    explicit DatumBindings(Database& templateDb);
    // Nothing when the template has no item of that name.
    std::optional<DatumBinding> of(const QString& itemName) const;

private:
    QHash<QString, DatumBinding> byName_;
};

// The value list of an item's value cell: for an item bound to a library, the
// distinct non-empty values of its field in the library (trimmed, in the
// order the database gives them); for any other item, its distinct values in
// the 20 newest documents. A library that is no longer defined (no Datum row
// of its name) offers nothing. A failure ends the list where it stands: a
// library table or field that no longer exists gives what was read so far. The
// canvas's editor rather falls back to the documents' values when the
// library cannot be queried (libraryFallback).
QStringList Value_List_Entries(Database& templateDb, Database& settings, const QString& itemName,
                               bool libraryFallback = false);

// The group suffix of a key item, as the look-up forms it: the text between
// the name's first "(" and the first ")" after it (before that ")" when the
// name has no "("), put back between parentheses; empty when there is none.
QString Lookup_Group_Suffix(const QString& name);

// A key item's look-up: the library row that carries the picked value in the
// key field (the first the database gives), or none.
struct DatumMatch {
    QString group; // the key item's group suffix (Lookup_Group_Suffix)
    bool found = false;
    QStringList columns; // of the row, in table order
    QList<Variant> values;
    // The row's value of a column (found without regard to letter case), the
    // empty text for Null; nothing when there is no row or no such column.
    std::optional<QString> value(const QString& column) const;
};

// Resolves a picked key value. Nothing when the look-up stops: no item of that
// name, an unbound item, a library without its Datum row, a field that is not
// the library's key. DbError when a database step fails.
std::optional<DatumMatch> Resolve_Datum_Key(Database& templateDb, Database& settings, const QString& itemName,
                                            const QString& keyValue);

// Where a look-up's values go.
enum class DatumFillTarget {
    ValueGrid, // a document's value row: an empty library value leaves it as it is
    Canvas,    // an item box: an empty library value clears it
};

// The value that a resolved look-up gives an item, or nothing when the item
// keeps its value: it is unbound, outside the key item's group, or the row
// has no value for its field (an empty one, for the value grid).
std::optional<QString> Datum_Fill_Value(const DatumMatch& match, const DatumBindings& bindings,
                                        const QString& itemName, DatumFillTarget target);

// What saving a document into its data libraries did.
struct DatumSaveReport {
    struct Library {
        QString name;
        int added = 0;
        int updated = 0;
    };
    QList<Library> stored; // each library whose rows were committed
    QString failedLibrary; // the library whose save failed, if one did
    QString failure;       // the database's description of that failure
    bool fileBusy = false; // that failure: another program holds the file
    QString nothingStored; // why nothing was written, when nothing was tried
    int added() const;
    int updated() const;
    bool failed() const { return !failure.isEmpty(); }
    // The message the command shows.
    QString message() const;
};

// Stores the document's values of the items bound to a library's key and
// other fields into that library: the row that carries the document's key
// value is updated, or added when there is none; one row per key item, each
// filled from the items of the key item's group. The rows of one library are
// one transaction: a failure undoes that library's rows and ends the save,
// the libraries saved before stay saved.
DatumSaveReport Save_Document_To_Datum(Database& templateDb, Database& settings, qint32 documentId);

} // namespace jh
