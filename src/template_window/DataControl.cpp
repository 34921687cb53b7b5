/*
 * Owns a database connection and one recordset for a bound data source, and passes the recordset's
 * moves on as Reposition. Refresh opens the connection when needed through openDatabase. It then
 * either requeries the current recordset or replaces it; a replacement raises recordsetChanged
 * before Reposition.
 */
#include "template_window/DataControl.h"

namespace jh {

DataControl::DataControl(QObject* parent) : QObject(parent) {}

DataControl::~DataControl() {
    // The recordset goes before its connection.
    recordset_.reset();
    database_.reset();
}

void DataControl::setDatabaseName(const QString& path) {
    // The same path keeps the open connection.
    if (path == databaseName_) return;
    databaseName_ = path;
    if (database_) Close();
}

void DataControl::setRecordSource(const QString& source, const QList<Variant>& params) {
    recordSource_ = source;
    params_ = params;
}

Database& DataControl::openDatabase() {
    // A closed connection is replaced. The old recordset is dropped first, because it was opened
    // on that connection.
    if (!database_ || !database_->isOpen()) {
        recordset_.reset();
        database_.reset();
        database_ = Database::open(databaseName_);
    }
    return *database_;
}

void DataControl::Refresh() {
    Database& db = openDatabase();
    // A re-read of the same source keeps the recordset object, so that the
    // record bar and the grid holding it stay attached.
    if (recordset_ && recordset_->source() == recordSource_ && params_.isEmpty()) {
        recordset_->Requery();
        return;
    }
    std::unique_ptr<Recordset> fresh;
    try {
        fresh = db.openRecordset(recordSource_, params_);
    } catch (...) {
        // On failure the old recordset is dropped as well, so no stale rows stay bound, and the
        // error is passed on.
        clearRecordset();
        throw;
    }
    recordset_ = std::move(fresh);
    attach();
    emit recordsetChanged(recordset_.get());
    emit Reposition();
}

void DataControl::attach() {
    connect(recordset_.get(), &Recordset::currentChanged, this, &DataControl::Reposition);
    connect(recordset_.get(), &Recordset::rowsChanged, this, [this] {
        if (repositionOnRowChanges_) emit Reposition();
    });
}

bool DataControl::hasCurrentRow() const {
    if (!recordset_) return false;
    try {
        // A row being added counts as current even while the cursor stands at BOF or EOF.
        if (recordset_->EditMode() == Recordset::EditAdd) return true;
        return !recordset_->isBOF() && !recordset_->isEOF();
    } catch (const DbError&) {
        return false;
    }
}

void DataControl::clearRecordset() {
    if (!recordset_) return;
    recordset_.reset();
    emit recordsetChanged(nullptr);
}

void DataControl::Close() {
    clearRecordset();
    if (database_) database_->close();
    database_.reset();
}

} // namespace jh
