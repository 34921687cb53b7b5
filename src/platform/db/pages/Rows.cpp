// The rows of a table leaf and the entries of an index page, as far as they
// can be read.

#include "platform/db/pages/Survey.h"

namespace jh::pages {

// The payload-size and row-id varints are read within the usable area, and the payload starts
// right after them. A Whole payload whose record does not decode counts as Undecodable.
Survey::Payload Survey::readCell(const QByteArray& b, int at, Row& row) {
    const auto* raw = reinterpret_cast<const uchar*>(b.constData());
    qint64 size = 0;
    const int n1 = Varint_At(raw, at, usable_, size);
    const int n2 = n1 > 0 ? Varint_At(raw, at + n1, usable_, row.rowid) : 0;
    if (n2 == 0) return Payload::Undecodable;
    QByteArray payload;
    const Payload read = payloadAt(b, at + n1 + n2, size, row.rowid, true, payload);
    if (read != Payload::Whole) return read;
    return Decode_Record(payload, row.values) ? Payload::Whole : Payload::Undecodable;
}

// Each row gets the row ids of its neighbours among the in-order cells by pointer place. The
// comparator looks only at the place, so the bounds leave out the cell's own entry. For in-order
// places 0, 1 and 3 with ids 10, 11 and 13, the cell at place 1 gets before 10 and after 13. A
// cell at place 2 gets before 11 and after 13, and neither has a beyond.
QList<Row> Survey::rows(qint64 leaf, qint64* broken) {
    QList<Row> rows;
    if (kind(leaf) != Kind::TableLeaf) return rows;
    const QByteArray b = page(leaf);
    if (b.isEmpty()) return rows;
    const LeafCells cells = leafCells(b, leaf);
    if (broken) *broken += cells.bad;
    // The cells in order, in the order of their pointers: each cell's
    // neighbours among them.
    std::vector<std::pair<int, qint64>> byPointer; // pointer's place, row id
    byPointer.reserve(size_t(cells.sound.size()));
    for (const LeafCell& c : cells.sound)
        if (c.inOrder) byPointer.emplace_back(c.index, c.rowid);
    std::sort(byPointer.begin(), byPointer.end());
    const auto place = [](const std::pair<int, qint64>& a, const std::pair<int, qint64>& b) {
        return a.first < b.first;
    };
    rows.reserve(cells.sound.size());
    for (const LeafCell& c : cells.sound) {
        Row r;
        const auto before =
            std::lower_bound(byPointer.begin(), byPointer.end(), std::pair(c.index, c.rowid), place);
        const auto after =
            std::upper_bound(byPointer.begin(), byPointer.end(), std::pair(c.index, c.rowid), place);
        if (before != byPointer.begin()) r.before = std::prev(before)->second;
        if (after != byPointer.end()) r.after = after->second;
        if (after != byPointer.end() && std::next(after) != byPointer.end())
            r.beyond = std::next(after)->second;
        // Rows whose overflow chain is broken are kept as rows without values. Any other failure
        // only adds to *broken, when it is given.
        const Payload read = readCell(b, c.at, r);
        if (read == Payload::Whole) {
            rows << r;
        } else if (read == Payload::BrokenChain) {
            r.values.clear();
            r.whole = false;
            rows << r;
        } else if (broken) {
            ++*broken;
        }
    }
    return rows;
}

// The varint lengths go unchecked because leafCells only returns cells whose record header lies on
// the page. One RowShape is reused for every cell, so visit must copy it to keep it.
void Survey::eachShape(qint64 leaf, const std::function<void(const RowShape&)>& visit) {
    if (kind(leaf) != Kind::TableLeaf) return;
    const QByteArray b = page(leaf);
    if (b.isEmpty()) return;
    const auto* p = reinterpret_cast<const uchar*>(b.constData());
    RowShape shape;
    for (const LeafCell& c : leafCells(b, leaf).sound) {
        // The cell's record header lies on the page (its cell holds together).
        qint64 size = 0, rowid = 0, headerSize = 0;
        int at = c.at;
        at += Varint_At(p, at, usable_, size);
        at += Varint_At(p, at, usable_, rowid);
        const int header = at;
        at += Varint_At(p, at, usable_, headerSize);
        shape.rowid = c.rowid;
        shape.types.clear();
        while (at < header + headerSize) {
            qint64 type = 0;
            const int n = Varint_At(p, at, int(header + headerSize), type);
            if (n == 0) break;
            at += n;
            shape.types << Type_Of_Serial(type);
        }
        visit(shape);
    }
}

QList<RowShape> Survey::shapes(qint64 leaf) {
    QList<RowShape> shapes;
    eachShape(leaf, [&](const RowShape& shape) { shapes << shape; });
    return shapes;
}

// Inner index cells begin with a 4-byte child page number, which is skipped. Each entry's last
// value must be an integer and is taken as its row id. The first cell that fails, or a false from
// visit, ends the whole page with false.
bool Survey::indexEntries(qint64 n, const std::function<bool(const RowShape&, const QList<Value>&)>& visit) {
    const Kind k = kind(n);
    if (k != Kind::IndexLeaf && k != Kind::IndexInner) return false;
    const QByteArray b = page(n);
    if (b.isEmpty()) return false;
    const auto* raw = reinterpret_cast<const uchar*>(b.constData());
    RowShape entry;
    QByteArray payload;
    QList<Value> values;
    for (int at : Cell_Offsets(b, n)) {
        const int p = at + (k == Kind::IndexInner ? 4 : 0);
        qint64 size = 0;
        const int read = Varint_At(raw, p, usable_, size);
        values.clear();
        if (read == 0 || payloadAt(b, p + read, size, 0, false, payload) != Payload::Whole ||
            !Decode_Record(payload, values) || values.isEmpty() || values.back().type != 1)
            return false;
        entry.rowid = values.back().integer;
        entry.types.clear();
        for (const Value& v : values)
            entry.types << quint8(v.type);
        if (!visit(entry, values)) return false;
    }
    return true;
}

} // namespace jh::pages
