/*
 * Reading's setup and summary steps, run in order. relate pairs an owners table with an owned
 * table by case-insensitive name. sort chooses each table's row shape, sorts the pages by shape
 * and counts unknown pages; sequenceOf and unplaced read the sorting it leaves. unplaced also
 * reads the tables copy has filled in.
 */
#include "platform/db/salvage/Reading.h"

namespace jh::salvage {

void Reading::relate(const SalvageOwners& o) {
    for (qsizetype t = 0; t < sources.size(); ++t) {
        if (!o.owners.isEmpty() && sources[t].shape.name.compare(o.owners, Qt::CaseInsensitive) == 0)
            pair.owners = int(t);
        if (!o.owned.isEmpty() && sources[t].shape.name.compare(o.owned, Qt::CaseInsensitive) == 0) {
            pair.owned = int(t);
            for (qsizetype c = 0; c < sources[t].columns.size(); ++c) {
                if (sources[t].columns[c].compare(o.column, Qt::CaseInsensitive) == 0)
                    pair.ownerColumn = int(c);
                if (!o.key.isEmpty() && sources[t].columns[c].compare(o.key, Qt::CaseInsensitive) == 0)
                    pair.keyColumn = int(c);
            }
        }
    }
    // The pair is dropped whole unless both tables and the owner column were found and are
    // different tables; keyColumn alone may stay -1.
    if (pair.owners < 0 || pair.owned < 0 || pair.ownerColumn < 0 || pair.owners == pair.owned)
        pair = OwnerColumns{};
}

void Reading::preferRowShapes() {
    if (alternatives.isEmpty()) return;
    QList<qint64> ownOnly(alternatives.size(), 0), referenceOnly(alternatives.size(), 0);
    for (qint64 p = 2; p <= survey->pages(); ++p) {
        if (survey->kind(p) != pages::Kind::TableLeaf) continue;
        survey->eachShape(p, [&](const pages::RowShape& r) {
            for (qsizetype a = 0; a < alternatives.size(); ++a) {
                const int t = alternatives[a].first;
                const bool own = sources[t].shape.takes(r.types);
                const bool reference = alternatives[a].second.shape.takes(r.types);
                // Rows both shapes take, or neither takes, tell nothing; rows another source also
                // takes are skipped too.
                if (own == reference) continue;
                bool other = false;
                for (qsizetype o = 0; o < sources.size() && !other; ++o)
                    other = o != t && sources[o].shape.takes(r.types);
                if (other) continue;
                ++(own ? ownOnly : referenceOnly)[a];
            }
        });
    }
    for (qsizetype a = 0; a < alternatives.size(); ++a) {
        // The reference wins only by more than eight to one: 9 reference-only rows against 1
        // own-only switch, 8 against 1 do not, and no reference-only rows never switch.
        if (referenceOnly[a] == 0 || referenceOnly[a] <= 8 * ownOnly[a]) continue;
        Source& s = sources[alternatives[a].first];
        Source& by = alternatives[a].second;
        by.shape.root = s.shape.root;
        by.into = s.into;
        by.kept = s.kept;
        s = by;
    }
    alternatives.clear();
}

void Reading::sort() {
    preferRowShapes();
    QList<TableShape> shapes;
    for (const Source& s : std::as_const(sources))
        shapes << s.shape;
    sorting = Sort_By_Shape(*survey, shapes, indexes);
    unknown = Unknown_Pages(*survey);
}

qint64 Reading::sequenceOf(const Source& s) const {
    // A kept counter missing from a whole counter table means 0 (no row ever held); looked up by
    // shape name, then by target name.
    const qint64 none = s.kept && sorting.sequencesWhole ? 0 : kUnknownSequence;
    return sorting.sequences.value(s.shape.name.toLower(), sorting.sequences.value(s.into.toLower(), none));
}

qint64 Reading::unplaced(qint64 capacity) const {
    QList<const TableRead*> tables;
    // reads holds only the tables already copied.
    for (const TableRead& r : reads)
        tables << &r;
    return Unplaced_Loss(*survey, sorting, tables, capacity, unknown);
}

} // namespace jh::salvage
