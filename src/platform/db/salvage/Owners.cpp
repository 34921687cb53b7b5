#include "platform/db/salvage/Owners.h"

#include "platform/db/salvage/Reading.h"

#include <QHash>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <limits>

namespace jh::salvage {

using pages::Node;
using pages::Range;
using pages::Row;

std::optional<qint64> OwnerColumns::ownerOf(const Row& r) const {
    if (!r.whole || r.values.size() <= ownerColumn || r.values[ownerColumn].type != SQLITE_INTEGER)
        return std::nullopt;
    return r.values[ownerColumn].integer;
}

void OwnedKeys::note(const Row& r) {
    const std::optional<qint64> owner = pair_.ownerOf(r);
    const int key = pair_.keyColumn;
    if (!sound_ || !owner || *owner < 1 || *owner > std::numeric_limits<qint32>::max() ||
        r.values.size() <= key || r.values[key].type != SQLITE_TEXT) {
        sound_ = false;
        return;
    }
    const qint32 by = qint32(*owner);
    keys_.emplace_back(by, quint32(qHash(QByteArrayView(r.values[key].bytes), 0)));
    if (!runs_.empty() && runs_.back().owner == by && r.rowid > runs_.back().last)
        runs_.back().last = r.rowid;
    else
        runs_.push_back(Run{r.rowid, r.rowid, by});
}

void OwnedKeys::renumber(qint64 from, qint64 to) {
    for (auto it = runs_.rbegin(); it != runs_.rend(); ++it)
        if (it->first <= from && from <= it->last) {
            runs_.push_back(Run{to, to, it->owner});
            return;
        }
}

std::optional<qint64> OwnedKeys::missing(const std::vector<qint64>& owning, const QList<Range>& places) {
    if (!sound_ || pair_.keyColumn < 0 || keys_.empty()) return std::nullopt;
    std::sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
    bool inOrder = true;
    for (size_t i = 1; i < runs_.size() && inOrder; ++i)
        inOrder = runs_[i].first > runs_[i - 1].last && runs_[i].owner >= runs_[i - 1].owner;
    // The owners the rows of the places can have, as ranges (lo <= owner <= hi).
    std::vector<std::pair<qint64, qint64>> mayOwn;
    for (const Range& r : places) {
        qint64 lo = std::numeric_limits<qint64>::min(), hi = std::numeric_limits<qint64>::max();
        if (inOrder) {
            // The run of the last row read at or before the place's start,
            // and of the first read after its end.
            const auto byFirst = [](qint64 id, const Run& run) { return id < run.first; };
            const auto before = std::upper_bound(runs_.begin(), runs_.end(), r.lo, byFirst);
            auto after = std::upper_bound(runs_.begin(), runs_.end(), r.hi, byFirst);
            if (before != runs_.begin()) lo = std::prev(before)->owner;
            if (after != runs_.begin() && std::prev(after)->last > r.hi) --after;
            if (after != runs_.end()) hi = after->owner;
        }
        mayOwn.emplace_back(lo, hi);
    }
    // The keys each owner has, once each.
    std::sort(keys_.begin(), keys_.end());
    QSet<quint32> distinct;
    for (const Key& k : keys_)
        distinct.insert(k.second);
    const qint64 keys = distinct.size();
    QHash<qint64, qint64> held; // keys, by owner
    bool someWhole = false;
    for (size_t i = 0; i < keys_.size();) {
        size_t j = i + 1;
        for (; j < keys_.size() && keys_[j].first == keys_[i].first; ++j)
            if (keys_[j].second == keys_[j - 1].second) return std::nullopt;
        if (!std::binary_search(owning.begin(), owning.end(), qint64(keys_[i].first))) return std::nullopt;
        held.insert(keys_[i].first, qint64(j - i));
        someWhole = someWhole || qint64(j - i) == keys;
        i = j;
    }
    if (!someWhole) return std::nullopt;
    qint64 missing = 0;
    for (qint64 owner : owning)
        if (owner >= 1 && std::any_of(mayOwn.begin(), mayOwn.end(), [&](const auto& m) {
                return m.first <= owner && owner <= m.second;
            }))
            missing += keys - held.value(owner);
    return missing;
}

// ---------------------------------------------------------------- what the pair tells

std::vector<std::pair<qint64, qint64>> Reading::freedOwned() {
    std::vector<std::pair<qint64, qint64>> rows;
    if (!survey->freeListKnown()) return rows;
    for (qint64 p = 2; p <= survey->pages(); ++p) {
        if (!survey->isFree(p) || survey->kind(p) != pages::Kind::TableLeaf) continue;
        for (const Row& r : survey->rows(p, nullptr)) {
            QList<quint8> types;
            for (const pages::Value& v : r.values)
                types << quint8(v.type);
            const std::optional<qint64> owner = pair.ownerOf(r);
            if (owner && sources[pair.owned].shape.takes(types)) rows.emplace_back(r.rowid, *owner);
        }
    }
    return rows;
}

const std::optional<std::vector<qint64>>& Reading::namedOwners() {
    if (named_) return *named_;
    named_.emplace();
    const Placement& p = sorting.tables[pair.owned];
    if (p.own < 0 || !p.lost.isEmpty() || !p.found.isEmpty()) return *named_;
    std::vector<qint64> named;
    qint64 broken = 0;
    for (const Node& leaf : p.leaves)
        for (const Row& r : survey->rows(leaf.page, &broken)) {
            const std::optional<qint64> owner = pair.ownerOf(r);
            if (!owner) return *named_;
            named.push_back(*owner);
        }
    if (broken > 0) return *named_;
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    *named_ = std::move(named);
    return *named_;
}

bool Reading::ownedRowsName(int t, qint64 owner) {
    if (t != pair.owners || !pair.related()) return false;
    // Owners are numbered as they are made, and their rows written with
    // them: the rows naming the newest owners lie on the last leaves.
    const Placement& p = sorting.tables[pair.owned];
    for (const QList<Node>* leaves : {&p.leaves, &p.found})
        for (auto leaf = leaves->rbegin(); leaf != leaves->rend(); ++leaf)
            for (const Row& r : survey->rows(leaf->page, nullptr))
                if (pair.ownerOf(r) == owner) return true;
    return false;
}

// Owned rows: those on free pages whose owner (a real one, above 0) is none
// of the owners, which were counted exactly: no live row has that id (the
// counter gives none twice), or it would be one of no owner. Owners: those
// that owned rows on free pages name, where the owned table's tree was read
// whole and names them nowhere, while every owner read owns some of its rows.
std::vector<qint64> Reading::deletedRows(int t, const std::vector<qint64>& read) {
    std::vector<qint64> gone;
    if (t == pair.owned && exact.contains(pair.owners) && reads.contains(pair.owners) &&
        sequenceOf(sources[t]) != kUnknownSequence) {
        const std::vector<qint64>& owning = reads[pair.owners].ids;
        for (const auto& [rowid, owner] : freedOwned())
            if (owner >= 1 && !std::binary_search(owning.begin(), owning.end(), owner)) gone.push_back(rowid);
    } else if (t == pair.owners && !read.empty()) {
        // Owners not read that freed owned rows name: only they can be told
        // deleted, and the owned rows are read for them alone.
        std::vector<qint64> freed;
        for (const auto& [rowid, owner] : freedOwned())
            if (owner >= 1 && !std::binary_search(read.begin(), read.end(), owner)) freed.push_back(owner);
        if (freed.empty()) return gone;
        const std::optional<std::vector<qint64>>& named = namedOwners();
        if (!named) return gone;
        for (qint64 id : read)
            if (id >= 1 && !std::binary_search(named->begin(), named->end(), id)) return gone;
        for (qint64 owner : freed)
            if (!std::binary_search(named->begin(), named->end(), owner)) gone.push_back(owner);
    }
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    return gone;
}

} // namespace jh::salvage
