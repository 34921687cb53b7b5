#pragma once

// Rows of one table that belong to rows of another (a document's values to
// the document), as the salvage reads them: what the rows of each tell of
// the other's loss.

#include "platform/db/pages/Survey.h"

#include <QList>

#include <optional>
#include <vector>

namespace jh::salvage {

// The two tables among the salvage's sources (-1: none), the place of the
// owner's id in the owned rows' records, and of the key of which an owner
// has one owned row at most (-1: none).
struct OwnerColumns {
    int owners = -1, owned = -1, ownerColumn = -1, keyColumn = -1;
    bool related() const { return owners >= 0; }
    // The owner id of an owned row; nothing where the row names none.
    std::optional<qint64> ownerOf(const pages::Row& r) const;
};

// The owners and keys of the owned rows read: an owner has one owned row of
// each key at most. Kept small: the rows' ids only as runs of one owner.
class OwnedKeys {
public:
    explicit OwnedKeys(const OwnerColumns& pair) : pair_(pair) {}
    void reserve(qint64 rows) { keys_.reserve(size_t(std::max<qint64>(0, rows))); }
    void note(const pages::Row& r);
    // The row noted under `from` is the row of id `to`.
    void renumber(qint64 from, qint64 to);

    // The most owned rows the table can have lost among the ids of
    // `places`: the keys the owners (`owning`, the ids of the owners read,
    // counted exactly) lack, where the rows read show every owner's rows to
    // have different keys, each row to name a real owner, and some owner
    // read to have every key. Owners that no longer exist have none: their
    // rows were deleted with them. Where the rows read name their owners in
    // the order of their ids (rows written owner by owner), the rows of a
    // place belong to the owners from the one of the row read before it to
    // the one of the row read after it. Nothing where the rows read do not
    // show it so.
    std::optional<qint64> missing(const std::vector<qint64>& owning, const QList<pages::Range>& places);

private:
    // Rows noted one after the other, their ids rising, of one owner.
    struct Run {
        qint64 first, last;
        qint32 owner;
    };
    // The owner each noted row names, and its key's hash: two keys alike in
    // 32 bits are not met among a template's items.
    using Key = std::pair<qint32, quint32>;
    const OwnerColumns& pair_;
    std::vector<Run> runs_;
    std::vector<Key> keys_;
    bool sound_ = true; // each row read names a real owner and a key
};

} // namespace jh::salvage
