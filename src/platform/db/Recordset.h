#pragma once

#include "platform/base/Variant.h"
#include "platform/db/Database.h"

#include <QObject>

#include <memory>

namespace jh {

struct RecordsetData;

// A set of rows read from one database, moved through one row at a time, with
// the behaviour grids, record bars and the rest of the program rely on:
// BOF/EOF, AddNew/Edit/Update/CancelUpdate/Delete, bookmarks, clones that
// share the rows, Requery and FindFirst.
//
// The rows are read when the set is opened (or re-read by Requery). A set over
// one table (a table name, or a select from a single table without DISTINCT,
// GROUP BY or joins) can be changed; changes go to the file at Update and
// Delete. After AddNew the new row's counter value is already known; a
// cancelled AddNew uses up its number, so ids are never reused.
//
// Errors throw DbError.
class Recordset : public QObject {
    Q_OBJECT
public:
    enum EditModeValue { EditNone = 0, EditInProgress = 1, EditAdd = 2 };

    ~Recordset() override;

    // Before the first row / after the last row (EOF is a C macro, hence the names).
    bool isBOF() const;
    bool isEOF() const;
    int RecordCount() const;
    // 0-based position of the current row; -1 when there is none.
    int AbsolutePosition() const;
    void setAbsolutePosition(int position);

    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();

    void AddNew();
    void Edit();
    void Update();
    void CancelUpdate();
    void Delete();
    int EditMode() const;

    int fieldCount() const;
    int fieldIndex(const QString& name) const; // case-insensitive; -1 when missing
    QString fieldName(int index) const;
    // Definition of a field as the table declares it (type, size, default);
    // for a computed column, the type its values have.
    FieldDef field(int index) const;
    FieldDef field(const QString& name) const;

    // Values of the current row (or of the row being edited or added).
    // DbError 3021 without a current row, 3265 for an unknown field.
    Variant value(const QString& field) const;
    Variant value(int index) const;
    void setValue(const QString& field, const Variant& value);
    void setValue(int index, const Variant& value);
    Variant operator[](const QString& field) const { return value(field); }

    // Bookmarks are valid for this set and its clones.
    qint64 Bookmark() const;
    void setBookmark(qint64 bookmark);
    qint64 LastModified() const;

    void Requery();
    std::unique_ptr<Recordset> Clone() const;

    // Criteria in the engine's SQL ("TheName='abc'"), compared as the
    // database compares. Moves to the found row; NoMatch() tells whether one
    // was found (the current row stays when none is).
    void FindFirst(const QString& criteria);
    void FindNext(const QString& criteria);
    bool NoMatch() const;

    bool updatable() const;
    QString source() const;
    Database& database() const;

signals:
    // The current row changed: a move, a bookmark, Requery, Delete, a
    // FindFirst/FindNext that moved; also AddNew and the end of an AddNew
    // (Update or CancelUpdate), since what value() shows changes with them.
    void currentChanged();
    // Rows were added, changed, deleted or re-read.
    void rowsChanged();

private:
    friend class Database;
    explicit Recordset(std::shared_ptr<RecordsetData> data);
    static std::unique_ptr<Recordset> open(Database& db, const QString& source, const QList<Variant>& params,
                                           bool writable);

    // Positions besides row indexes.
    static constexpr int kBOF = -1;
    static constexpr int kEOF = -2;

    Database& liveDatabase() const;     // DbError 3420 once the database is closed
    Database& writableDatabase() const; // also 3027 for a read-only set
    int checkedIndex(const QString& field) const;
    void checkIndex(int index) const;
    Variant currentValue(int index) const;
    void moveTo(int position);
    void dropEdit();
    void find(int after, const QString& criteria);
    void emitRowsChanged();

    std::shared_ptr<RecordsetData> d_;
    // Index into the shared rows (deleted rows keep their place), or kBOF/kEOF.
    // Kept as BOF/EOF rather than an index so that rows appended through a
    // clone do not move this set.
    int pos_ = kBOF;
    int editMode_ = EditNone;
    QList<Variant> buffer_; // the row being edited or added
    QList<bool> dirty_;     // fields set since Edit or AddNew
    qint64 pendingId_ = 0;  // counter value reserved by AddNew
    bool noMatch_ = false;
    qint64 lastModified_ = -1;
};

} // namespace jh
