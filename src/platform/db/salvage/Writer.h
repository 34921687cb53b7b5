#pragma once

// The salvage's third step: rows read from a damaged file's pages written
// into a sound file's table.

#include "platform/db/pages/Survey.h"
#include "platform/db/RawSqlite.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

namespace jh::salvage {

// Writes rows of a table of the damaged file into the target's table: the
// columns go where Match_Columns puts them, the row id into the target's
// counter. A row the target's constraints refuse is stored with the nearest
// value they take (a text cut to the field's size, an empty or zero value
// where one is required); a row holding a text the program never writes
// (Damaged) is not stored.
class TableWriter {
public:
    enum Result { Copied, Present, Refused, Damaged };

    // sourceColumns: the columns of the damaged file's records, in their
    // order. Throws DbError when the target's table cannot be read.
    TableWriter(sqlite3* target, const QString& table, const QStringList& sourceColumns);

    // Some column of the source has a place in the target.
    bool usable() const { return !columns_.isEmpty(); }

    // A row read from its page: the values in the order of the source's
    // columns, fewer when the row was written before columns were added
    // (those take the target's defaults). Present: a row of that id is
    // there already (the same row read again, on a copy of its page).
    Result write(qint64 rowid, const QList<pages::Value>& values);
    // Whether the row of that id written holds these values (as written,
    // or with the nearest values the target takes): the same row read
    // again, not another one under its id.
    bool holds(qint64 rowid, const QList<pages::Value>& values);
    // The row written under `from` moves to `to` (a free id), or is taken
    // out again: it was another row's id.
    void renumber(qint64 from, qint64 to);
    void remove(qint64 rowid);

    qint64 copied = 0;
    qint64 refused = 0;

private:
    sqlite3_stmt* statement(int width);
    int run(sqlite3_stmt* st);
    int retry(sqlite3_stmt* st, qint64 rowid, const QList<pages::Value>& values);
    Result settle(int rc);

    // What the target's definition of a column allows.
    struct Limit {
        int size = 0; // characters of a VARCHAR(n); 0: no limit
        bool notNull = false;
        bool text = false;
    };
    static Limit limitOf(const raw::ColumnInfo& c);
    static pages::Value nearest(const pages::Value& v, const Limit& limit);

    sqlite3* db_;
    QString table_;
    int width_;
    QList<int> slots_; // for each source column: its place among columns_, or -1
    QStringList columns_;
    QList<Limit> limits_;
    QSet<int> placed_;
    std::map<int, std::unique_ptr<raw::RawStatement>> statements_;
    std::map<int, std::unique_ptr<raw::RawStatement>> comparisons_;
};

} // namespace jh::salvage
