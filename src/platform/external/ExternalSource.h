#pragma once

#include "platform/base/Variant.h"
#include "platform/db/Database.h"
#include "platform/external/ExternalRows.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace jh {

// External databases that bills are printed and imported from: an Access
// file, a folder of dBASE/FoxPro, Paradox or text tables, an Excel or Lotus
// workbook, or an ODBC data source. Each kind has one reader; all of them
// give tables as field lists and rows in the table's own order.
//
// Errors throw DbError: 3024 a database or folder that is not there, 3078 a
// table that is not there, 3265 a field that is not there, 3146 a failing
// ODBC call, 3151 an ODBC connection refused or failed, 3170 a kind that
// cannot be read on this machine.

enum class ExternalKind { Access, DBase, Paradox, FoxPro, Lotus, Excel, Text, Odbc, Other };

struct ExternalField {
    QString name;
    FieldType type = FieldType::Text;
};

// The rows of one table (or of a selection of it), read whole and kept
// compactly (ExternalRows).
struct ExternalTable {
    QString name;
    QList<ExternalField> fields;
    // A row may hold fewer values than there are fields (a text table keeps
    // a short line short): the values missing at its end are Null, so read
    // them with value() or at(), never by index of the row's list.
    ExternalRows rows;

    int fieldIndex(const QString& field) const; // case-insensitive; -1 when missing
    // The value of a field in a row; DbError 3265 for an unknown field.
    Variant value(int row, const QString& field) const;
    // The value in a column of a row; Null beyond what the row holds.
    Variant at(int row, int column) const;
    // Where the row lives in its table, for the reader that writes it back
    // (a record number; ODBC finds a row by its key values instead).
    qint64 rowId(int row) const { return rows.id(row); }
};

// Where the rows of a table go as a reader reads them, one at a time, so
// that no reader holds a whole table.
class RowSink {
public:
    virtual ~RowSink() = default;
    // The table's name and fields, before its rows; false when only the
    // fields were wanted (the reader then stops).
    virtual bool begin(const QString& name, const QList<ExternalField>& fields) = 0;
    // One row, checked: at most as many values as there are fields.
    virtual void row(QByteArrayView record) = 0;
    // Long work that yields no rows (a first pass over a large file) says
    // now and then that it goes on.
    virtual void alive() {}
};

// A sink that keeps the rows in a table, counting them into the progress
// of long work (platform/reader/LongWork.h).
class TableSink : public RowSink {
public:
    explicit TableSink(ExternalTable& table) : table_(table) {}
    bool begin(const QString& name, const QList<ExternalField>& fields) override;
    void row(QByteArrayView record) override;

private:
    ExternalTable& table_;
};

class ExternalSource {
public:
    virtual ~ExternalSource() = default;

    virtual ExternalKind kind() const = 0;
    // Every table of the source (an Access file's "MSys" tables included).
    virtual QStringList tableNames() = 0;
    // The fields of a table, in table order.
    virtual QList<ExternalField> fields(const QString& table);
    // Every row of a table, in table order, handed to the sink as it is
    // read. A reader overrides this or readTable (each is made of the
    // other).
    virtual void scanTable(const QString& table, RowSink& sink);
    // Every row of a table, in table order.
    virtual ExternalTable readTable(const QString& table);
    // The rows of a table whose field equals the value: a text compared as
    // text (without regard to letter case), a date as a date, anything else
    // as a number. Null matches nothing. Readers without a query language
    // read the table once and keep an index of it by that field for the
    // source's lifetime.
    virtual ExternalTable readRelated(const QString& table, const QString& field, const Variant& key);
    // Reads and indexes the related table now (a long read, done where its
    // progress can be shown), for keys of that type; nothing for readers
    // that query each time.
    virtual void prepareRelated(const QString& table, const QString& field, VarType keyType);
    // The rows whose "PrintCount" is 0 (Null is not 0), to the sink or read
    // whole; DbError 3265 for a table without "PrintCount".
    virtual void scanUnprinted(const QString& table, RowSink& sink);
    virtual ExternalTable readUnprinted(const QString& table);

    // Whether rows can be marked printed (monitoring needs it).
    virtual bool writable() const { return false; }
    // Adds 1 to "PrintCount" of a row read by readTable/readUnprinted, and
    // to no other row; a Null count stays Null. DbError 3027 on a read-only
    // kind.
    virtual void raisePrintCount(const QString& table, const ExternalTable& rows, int row);
    // Empty when each row of a writable table can be marked on its own;
    // otherwise why not, for the user (a table without a key).
    virtual QString whyRowsCannotBeMarked(const QString& table) {
        Q_UNUSED(table);
        return {};
    }

private:
    struct RelatedIndex;
    const RelatedIndex& relatedIndex(const QString& table, const QString& field, VarType keyType);
    std::shared_ptr<RelatedIndex> related_;
};

// The kind a connect text names ("Access", "dBASE IV;", "FoxPro 2.6;",
// "Text;", an "ODBC;" text, ...); Other for a text that is none of these.
ExternalKind External_Kind(const QString& connect);
// Whether the kind's database is a folder of tables rather than one file.
bool External_Kind_Is_Folder(ExternalKind kind);

// Opens a source. useOdbc (or a connect text beginning with "ODBC;") opens an
// ODBC data source from the connect text; otherwise the connect text names
// the kind and path its file or folder. A connect text naming no kind is read
// as an Access file, as the engine did.
std::unique_ptr<ExternalSource> Open_External_Source(bool useOdbc, const QString& connect,
                                                     const QString& path);

// Whether a value of a related row equals a key value, by the key's type.
bool External_Key_Matches(const Variant& value, const Variant& key);
// The form in which a value is compared with a key of the key's type; none
// for Null and for a value that cannot be read in that type.
std::optional<QString> External_Key_Form(const Variant& value, VarType keyType);

// Texts in GBK.
QString Decode_Gbk(const QByteArray& bytes);

} // namespace jh
