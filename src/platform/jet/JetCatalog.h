#pragma once

// The catalog of a Jet file (the rows of its system table MSysObjects) and
// the properties of its tables, read here rather than by libmdb. libmdb's
// own reading of the catalog parses every object's property blocks as it
// goes and trusts their lengths: a block whose record claims no length has
// it loop in place, allocating without end, and a long value whose page
// chain loops back on itself has it grow until the memory runs out. Here the
// list of objects is read without their properties, and a table's
// properties only when they are asked for, with every length checked
// against the block it lies in.

#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>

#include <mdbtools.h>

#include <memory>
#include <optional>
#include <vector>

namespace jh {

// One property block of an object: the block of the object itself (an empty
// name) or of one of its columns (the column's name), with its properties as
// texts: texts, Yes/No as "yes"/"no", numbers and dates. Properties that
// hold bytes (GUIDs, name maps) are left out.
struct JetPropertyBlock {
    QString name;
    QMap<QString, QString> values;
};

// The property blocks stored for an object ("MR2" in Jet 4, "KKD" in Jet 3:
// a list of property names, then blocks of properties that name theirs by
// their place in that list). False, with the reason in `why`, when the
// bytes cannot be such blocks: a length that does not fit what holds it, a
// name beyond the list, a number shorter than its type.
bool Jet_Read_Properties(MdbHandle* mdb, QByteArrayView stored, QList<JetPropertyBlock>* blocks,
                         QString* why);

// The objects of an open Jet file.
class JetCatalog {
public:
    JetCatalog() = default;
    JetCatalog(const JetCatalog&) = delete;
    JetCatalog& operator=(const JetCatalog&) = delete;

    // Reads the file's catalog. False, with the reason in `why`, when it
    // cannot be one: a definition of MSysObjects that is no table, lacks
    // the columns every catalog has or the usage map of its pages, a row
    // whose values cannot be read.
    bool read(MdbHandle* mdb, QString* why);

    // The tables (objects of type 1, the engine's own among them) in catalog
    // order; the entries live as long as this catalog and are what
    // mdb_read_table takes.
    QList<MdbCatalogEntry*> tables() const;
    // The table of that name, compared without regard to case; null when
    // there is none.
    MdbCatalogEntry* table(const QString& name) const;

    // Whether the table's definition page is its own. Each table of the
    // catalog names the page of its definition; two that name the same page
    // cannot both be right, and reading either would read the other's
    // columns and rows under its name. Nor can two pages of the same bytes:
    // a definition keeps the table's own row count and the place of its own
    // map of pages, so no two tables have the same, and a page that holds
    // another's (written to the wrong page) would read as that table's
    // columns under this one's name. False, with the reason in `why`, naming
    // both, when another table names the same page or a page of the same
    // bytes.
    bool ownsDefinition(const MdbCatalogEntry* table, QString* why) const;

    // The property blocks of a table, read from its catalog row; at most
    // `most` bytes of them. False, with the reason in `why`, when they
    // cannot be read (beyond the file, beyond `most`, on a chain of pages
    // that loops) or are no property blocks.
    bool properties(const MdbCatalogEntry* table, qint64 most, QList<JetPropertyBlock>* blocks,
                    QString* why) const;

private:
    // The first page of a table's definition; empty when it cannot be read.
    QByteArray definitionPage(const MdbCatalogEntry* table) const;

    MdbHandle* mdb_ = nullptr;
    std::vector<std::unique_ptr<MdbCatalogEntry>> entries_;
    // A digest of each table's first definition page, in the order of
    // `entries_`, taken when first asked for: pages of the same digest are
    // then compared byte by byte.
    mutable std::vector<std::optional<size_t>> digests_;
};

} // namespace jh
