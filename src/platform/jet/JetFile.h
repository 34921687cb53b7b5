#pragma once

#include "platform/base/Variant.h"
#include "platform/db/Database.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace jh {

// Database files in the format older versions of the program wrote (Jet 3.x
// and 4.x, "Standard Jet DB" in the header; "Standard ACE DB" for the later
// format), read through mdbtools' libmdb.
bool Is_Jet_File(const QString& path);

// A column as the Jet file defines it: libmdb's type number (MDB_TEXT, ...),
// its size (characters for text) and the properties kept with it.
struct JetColumn {
    QString name;
    int type = 0;
    int size = 0;
    bool autoNumber = false;
    QMap<QString, QString> properties; // DefaultValue, AllowZeroLength, Required, Caption, Description, ...
};

// The field a column becomes in the database layer: type, size, counter,
// default, the permission of the empty text, Required, and the caption and
// description among the custom properties; binary and OLE columns (pictures
// among them) hold bytes. Nothing for a column whose kind the layer cannot
// hold (the attachments and multi-value lists of the later format).
std::optional<FieldDef> Jet_Field(const JetColumn& column);

// One row of a Jet table: a value per column in the order of columns().
// Binary and OLE columns are Null among the values; their bytes are in
// `bytes` under the column's index (absent for a Null value).
struct JetRow {
    QList<Variant> values;
    QMap<int, QByteArray> bytes;
};

// One Jet file, open for reading.
class JetDatabase {
public:
    // DbError 3024 when the file does not exist, 3049 when libmdb cannot
    // read it, 3343 when reading it made the reader process die or run over.
    // The file is read in the reader process.
    static std::unique_ptr<JetDatabase> open(const QString& path);
    // Reads the file in this process: only the reader process does.
    static std::unique_ptr<JetDatabase> openHere(const QString& path);
    ~JetDatabase();
    JetDatabase(const JetDatabase&) = delete;
    JetDatabase& operator=(const JetDatabase&) = delete;

    // The user tables, in the file's catalog order (the engine's own "MSys"
    // tables left out).
    QStringList tableNames() const;
    QList<JetColumn> columns(const QString& table) const;
    // Calls `row` with every row of the table in stored order, one value per
    // column in the order of columns(): numbers, dates (as dates), texts,
    // Yes/No as booleans, Null for an empty value. DbError when the table
    // cannot be read.
    void readRows(const QString& table, const std::function<void(const QList<Variant>&)>& row) const;
    // The same rows with the bytes of binary and OLE columns. Texts and
    // memos are read as the file stores them (UTF-16 in Jet 4, characters
    // beyond U+FFFF among them). A memo or OLE value longer than the file,
    // on a chain of pages that loops, that stops short of its length or
    // holds more, or that uses another value's rows; a text that is no
    // UTF-16; a table without the usage map of its pages, one whose
    // definition or rows contradict themselves (JetTableScan) and one whose
    // rows are not as many as its definition counts, are refused as damage
    // (DbError 3049), a row whose memos and OLE values hold more than its
    // share (Jet_Row_Share) as too large (DbError 3183).
    void readRowsWithBytes(const QString& table, const std::function<void(const JetRow&)>& row) const;

private:
    JetDatabase();
    // Set when the file is read in the reader process.
    struct Remote;
    std::shared_ptr<Remote> remote_;
    struct Handle;
    std::unique_ptr<Handle> h_;
    QStringList remoteTableNames() const;
    QList<JetColumn> remoteColumns(const QString& table) const;
    void remoteRows(const QString& table, const std::function<void(const JetRow&)>& row) const;
};

} // namespace jh
