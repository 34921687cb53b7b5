#pragma once

// What a rollback journal beside a database file holds: the images of the
// pages its unfinished transaction changed, as they were before it.

#include <QByteArray>
#include <QMap>

namespace jh::pages {

struct JournalImages {
    int pageSize = 0;
    quint32 pagesBefore = 0; // the file's length in pages before the transaction
    // Each page's image, of every record whose checksum holds, within the
    // file's length before the transaction.
    QMap<quint32, QByteArray> pages;
    // Records a part's count promises that the journal does not hold whole:
    // cut off, or failing their checksum. Their pages may keep what the
    // transaction wrote.
    qint64 recordsLost = 0;
};

// The journal's bytes read as SQLite rolls a hot journal back, record by
// record, but on past a record that fails its checksum or a count that
// runs past the part's records, to the next part's header. Empty when the
// journal has no header SQLite would read, or names a super-journal (SQLite
// then decides by that one whether to roll back).
JournalImages Read_Journal(const QByteArray& journal);

} // namespace jh::pages
