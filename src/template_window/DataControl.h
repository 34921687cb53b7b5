#pragma once

#include "platform/base/Variant.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <QObject>
#include <QString>

#include <memory>

namespace jh {

// A data source of a window: a database file, a record source (a table name
// or a select statement with "?" parameters) and the recordset that the
// source opens, on a connection of its own. The controls bound to it show
// and edit its current row.
//
// Reposition is raised synchronously whenever the recordset settles on
// another row (or on none): after a move, a re-read, a delete, an update of
// the current row. Code that moves the list relies on whatever depends on the
// current row being rebound by the time the move returns.
class DataControl : public QObject {
    Q_OBJECT
public:
    explicit DataControl(QObject* parent = nullptr);
    ~DataControl() override;

    QString DatabaseName() const { return databaseName_; }
    // Pointing the control at another file drops its connection; the next
    // Refresh opens the new one.
    void setDatabaseName(const QString& path);
    QString RecordSource() const { return recordSource_; }
    void setRecordSource(const QString& source, const QList<Variant>& params = {});
    QList<Variant> RecordParams() const { return params_; }

    // Runs the record source again and moves to the first row. Opens the
    // database first when needed. Errors (DbError) reach the caller and leave
    // the control without a recordset.
    void Refresh();

    // Nullptr before the first Refresh and after Close.
    Recordset* recordset() const { return recordset_.get(); }
    // The control's connection; nullptr while none is open.
    Database* database() const { return database_.get(); }
    // Opens the connection without reading the rows; DbError on failure.
    Database& openDatabase();

    // True when the recordset stands on a row (neither before the first nor
    // after the last).
    bool hasCurrentRow() const;

    // Whether a stored change of the current row (an edit saved, a row
    // re-read) also counts as settling on a row. The document list wants it:
    // the print routine's update of its current row must reach Reposition.
    void setRepositionOnRowChanges(bool on) { repositionOnRowChanges_ = on; }

    // Drops the recordset, then the connection.
    void clearRecordset();
    void Close();

signals:
    void Reposition();
    // A new recordset object replaced the previous one (or none is left).
    void recordsetChanged(jh::Recordset* recordset);

private:
    void attach();

    QString databaseName_;
    QString recordSource_;
    QList<Variant> params_;
    std::unique_ptr<Database> database_;
    std::unique_ptr<Recordset> recordset_;
    bool repositionOnRowChanges_ = false;
};

} // namespace jh
