#include "platform/db/salvage/Salvage.h"

#include "platform/db/DbInternal.h"
#include "platform/db/Maintenance.h"
#include "platform/db/RawSqlite.h"
#include "platform/db/salvage/Reading.h"

#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace jh {

using dbi::Error;
using namespace raw;
using namespace salvage;
using pages::Node;
using pages::Row;

namespace {

const auto kSequenceTable = QStringLiteral("sqlite_sequence");

qint64 pragmaNumber(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    qint64 n = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

// An entry of a schema: a table's or an index's name and first page.
struct SchemaEntry {
    QString type, name, table, sql;
    qint64 root = 0;
};

QList<SchemaEntry> schemaOf(sqlite3* db) {
    QList<SchemaEntry> entries;
    RawStatement master(db, QStringLiteral("SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master "
                                           "WHERE type IN ('table', 'index') ORDER BY rootpage"));
    while (master.step() == SQLITE_ROW)
        entries << SchemaEntry{textAt(master.st, 0), textAt(master.st, 1), textAt(master.st, 2),
                               textAt(master.st, 4), sqlite3_column_int64(master.st, 3)};
    return entries;
}

// The places among its table's columns of the columns an index holds (-1:
// the row id or an expression); empty when its definition does not tell.
QList<int> indexColumns(sqlite3* db, const QString& index) {
    QList<int> columns;
    try {
        RawStatement st(db, QStringLiteral("SELECT cid FROM pragma_index_info(?) ORDER BY seqno"));
        const QByteArray name = index.toUtf8();
        sqlite3_bind_text(st.st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        while (st.step() == SQLITE_ROW)
            columns << sqlite3_column_int(st.st, 0);
    } catch (const DbError&) {
        columns.clear();
    }
    return columns;
}

QStringList namesOf(const QList<ColumnInfo>& columns) {
    QStringList names;
    for (const ColumnInfo& c : columns)
        names << c.name;
    return names;
}

// The shape of a table whose records hold `columns`: each column takes what
// the reference's column of its name (where it has one) is declared to
// take, for the program writes its values by the reference's types; the
// engine's counter table holds names and numbers.
Source sourceOf(const QString& name, const QList<ColumnInfo>& columns, const QList<ColumnInfo>& reference) {
    Source s;
    s.shape.name = name;
    if (name.compare(kSequenceTable, Qt::CaseInsensitive) == 0) {
        s.columns = {QStringLiteral("name"), QStringLiteral("seq")};
        s.shape.kinds = {Kind_Of_Column(QStringLiteral("TEXT"), false),
                         Kind_Of_Column(QStringLiteral("INTEGER"), false)};
        return s;
    }
    const QStringList names = namesOf(columns);
    const QList<int> to = Match_Columns(names, namesOf(reference));
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QString& type = to[i] >= 0 ? reference[to[i]].type : columns[i].type;
        s.shape.kinds << Kind_Of_Column(type, columns[i].rowidAlias);
        s.counter = s.counter || columns[i].rowidAlias;
    }
    s.columns = names;
    return s;
}

// Whether the counter of a table so defined is one the engine's counter
// table keeps.
bool keepsCounter(const QString& sql) {
    return sql.contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive);
}

// Whether a table's definition in the file lays its columns out otherwise
// than its reference: one stands where the reference has another, or where
// the reference has none.
bool laidOutOtherwise(const QList<ColumnInfo>& columns, const QList<ColumnInfo>& reference) {
    if (columns.isEmpty() || reference.isEmpty()) return false;
    const QStringList names = namesOf(columns);
    const QList<int> to = Match_Columns(names, namesOf(reference));
    for (qsizetype i = 0; i < to.size(); ++i)
        if (to[i] != i) return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------- a readable schema

struct Salvage::Handles {
    sqlite3* damaged = nullptr;
    sqlite3* target = nullptr;
    Reading reading;
    QString path;
    bool schemaRead = false;
    ~Handles() {
        if (target) {
            if (sqlite3_get_autocommit(target) == 0)
                sqlite3_exec(target, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close_v2(target);
        }
        sqlite3_close_v2(damaged);
    }
};

Salvage::Salvage(const QString& damagedPath, const QString& targetPath, const SalvageOwners& owners)
    : h_(std::make_unique<Handles>()) {
    h_->path = damagedPath;
    h_->damaged = openRaw(damagedPath, SQLITE_OPEN_READONLY);
    h_->target = openRaw(targetPath, SQLITE_OPEN_READWRITE);
    exec(h_->target, "PRAGMA journal_mode = DELETE");
    Write_Unsynced(h_->target);
    exec(h_->target, "BEGIN IMMEDIATE");

    Reading& reading = h_->reading;
    reading.survey = std::make_unique<pages::Survey>(
        damagedPath, int(std::max<qint64>(512, pragmaNumber(h_->damaged, "PRAGMA page_size"))));
    if (!reading.survey->open()) throw Error(3051, damagedPath);
    QList<SchemaEntry> schema;
    try {
        schema = schemaOf(h_->damaged);
        h_->schemaRead = true;
    } catch (const DbError&) {
        // Not even the schema can be read: tables() says so.
        return;
    }
    // The tables as the file defines them, each column taking what the
    // target's column of its name is declared to take.
    for (const SchemaEntry& e : std::as_const(schema)) {
        if (e.type != QLatin1String("table")) continue;
        QList<ColumnInfo> columns, reference;
        try {
            columns = columnsOf(h_->damaged, e.name);
        } catch (const DbError&) {
        }
        try {
            reference = columnsOf(h_->target, e.name);
        } catch (const DbError&) {
        }
        Source s = sourceOf(e.name, columns.isEmpty() ? reference : columns, reference);
        s.shape.root = e.root;
        s.into = e.name;
        s.kept = keepsCounter(e.sql);
        if (laidOutOtherwise(columns, reference))
            reading.alternatives << std::pair(int(reading.sources.size()),
                                              sourceOf(e.name, reference, reference));
        reading.sources << s;
    }
    for (const SchemaEntry& e : std::as_const(schema)) {
        if (e.type != QLatin1String("index")) continue;
        IndexShape index;
        index.root = e.root;
        index.columns = indexColumns(h_->damaged, e.name);
        for (qsizetype t = 0; t < reading.sources.size(); ++t)
            if (reading.sources[t].shape.name.compare(e.table, Qt::CaseInsensitive) == 0)
                index.table = int(t);
        reading.indexes << index;
    }
    reading.sort();
    reading.relate(owners);
}

Salvage::~Salvage() = default;

QStringList Salvage::tables() {
    if (!h_->schemaRead) throw Error(3049, h_->path);
    QStringList names;
    for (const Source& s : std::as_const(h_->reading.sources))
        if (!s.shape.name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)) names << s.shape.name;
    std::sort(names.begin(), names.end());
    return names;
}

SalvageCount Salvage::copyTable(const QString& table) {
    Reading& reading = h_->reading;
    int t = -1;
    for (qsizetype i = 0; i < reading.sources.size() && t < 0; ++i)
        if (reading.sources[i].shape.name == table) t = int(i);
    for (qsizetype i = 0; i < reading.sources.size() && t < 0; ++i)
        if (reading.sources[i].shape.name.compare(table, Qt::CaseInsensitive) == 0) t = int(i);
    if (t < 0) return SalvageCount{};
    TableWriter writer(h_->target, reading.sources[t].into, reading.sources[t].columns);
    if (!writer.usable()) return SalvageCount{};
    return reading.copy(t, &writer, h_->target);
}

SalvageCount Salvage::unplaced() {
    SalvageCount count;
    const Reading& reading = h_->reading;
    if (reading.sorting.unplaced.isEmpty() && reading.sorting.unplacedLost.isEmpty()) return count;
    qint64 capacity = 1;
    for (qsizetype t = 0; t < reading.sources.size(); ++t)
        capacity = std::max(capacity, Leaf_Capacity(*reading.survey, reading.sorting.tables[t],
                                                    reading.sources[t].shape.kinds.size()));
    count.lost = reading.unplaced(capacity);
    count.lostAtMost = true;
    return count;
}

void Salvage::commit() {
    exec(h_->target, "COMMIT");
}

// ---------------------------------------------------------------- a lost schema

namespace {

// The schema rows of the damaged file's first page, where it still holds them.
QList<SchemaEntry> storedSchema(pages::Survey& survey) {
    QList<SchemaEntry> entries;
    const pages::Kind k = survey.kind(1);
    if (k != pages::Kind::TableLeaf && k != pages::Kind::TableInner) return entries;
    const pages::Tree tree = survey.walk(1, true);
    const auto text = [](const pages::Value& v) { return QString::fromUtf8(v.bytes); };
    for (const Node& leaf : tree.leaves)
        for (const Row& r : survey.rows(leaf.page, nullptr)) {
            if (r.values.size() != 5 || r.values[0].type != SQLITE_TEXT || r.values[1].type != SQLITE_TEXT ||
                r.values[3].type != SQLITE_INTEGER)
                continue;
            entries << SchemaEntry{text(r.values[0]), text(r.values[1]), text(r.values[2]), text(r.values[4]),
                                   r.values[3].integer};
        }
    return entries;
}

// The columns a stored table definition names, as SQLite reads its text;
// empty when the text no longer reads as one.
QList<ColumnInfo> columnsOfText(const SchemaEntry& e) {
    sqlite3* db = nullptr;
    QList<ColumnInfo> columns;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        (namesOnly(db), true) &&
        sqlite3_exec(db, e.sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK) {
        try {
            columns = columnsOf(db, e.name);
        } catch (const DbError&) {
        }
    }
    sqlite3_close_v2(db);
    return columns;
}

const SchemaEntry* entryNamed(const QList<SchemaEntry>& entries, const QString& type, const QString& name) {
    for (const SchemaEntry& e : entries)
        if (e.type == type && e.name.compare(name, Qt::CaseInsensitive) == 0) return &e;
    return nullptr;
}

} // namespace

SalvageCount Salvage_Pages(const QString& damagedPath, const QString& targetPath, const QString& modelPath,
                           QMap<QString, SalvageCount>* byTable, const SalvageOwners& owners) {
    QList<SchemaEntry> model;
    QMap<QString, QList<ColumnInfo>> modelColumns;
    QMap<QString, QList<int>> modelIndexes;
    int pageSize = 4096;
    {
        sqlite3* db = openRaw(modelPath, SQLITE_OPEN_READONLY);
        const auto close = qScopeGuard([&] { sqlite3_close_v2(db); });
        pageSize = int(pragmaNumber(db, "PRAGMA page_size"));
        model = schemaOf(db);
        for (const SchemaEntry& e : std::as_const(model))
            if (e.type == QLatin1String("table"))
                modelColumns.insert(e.name, columnsOf(db, e.name));
            else
                modelIndexes.insert(e.name, indexColumns(db, e.name));
    }
    Reading reading;
    reading.survey = std::make_unique<pages::Survey>(damagedPath, std::max(512, pageSize));
    if (!reading.survey->open()) throw Error(3024, damagedPath);

    // Where the tables are: as the file's own schema says, where its first
    // page still holds it, else where the model has them (every template
    // starts as a copy of it). Either is a hint: the rows go where their
    // shape says.
    const QList<SchemaEntry> stored = storedSchema(*reading.survey);
    const auto ownEntry = [&](const SchemaEntry& m) {
        const SchemaEntry* own = entryNamed(stored, m.type, m.name);
        return own && own->root >= 2 && own->root <= reading.survey->pages() ? own : nullptr;
    };
    for (const SchemaEntry& m : std::as_const(model)) {
        if (m.type != QLatin1String("table")) continue;
        if (m.name.startsWith(QLatin1String("sqlite_")) && m.name != kSequenceTable) continue;
        const SchemaEntry* own = ownEntry(m);
        // The file's own definition names the columns its records hold,
        // where its text still reads as one.
        const QList<ColumnInfo> columns = own ? columnsOfText(*own) : QList<ColumnInfo>();
        const QList<ColumnInfo>& reference = modelColumns[m.name];
        Source s = sourceOf(m.name, columns.isEmpty() ? reference : columns, reference);
        s.shape.root = own ? own->root : m.root;
        s.kept = keepsCounter(m.sql);
        if (m.name != kSequenceTable) s.into = m.name;
        if (m.name != kSequenceTable && laidOutOtherwise(columns, reference))
            reading.alternatives << std::pair(int(reading.sources.size()),
                                              sourceOf(m.name, reference, reference));
        reading.sources << s;
    }
    // Tables of the file's own: their rows are no rows of the model's.
    for (const SchemaEntry& e : stored) {
        if (e.type != QLatin1String("table") || e.name.startsWith(QLatin1String("sqlite_")) ||
            entryNamed(model, e.type, e.name) || e.root < 2 || e.root > reading.survey->pages())
            continue;
        const QList<ColumnInfo> columns = columnsOfText(e);
        if (columns.isEmpty()) continue;
        Source s = sourceOf(e.name, columns, {});
        s.shape.root = e.root;
        s.kept = keepsCounter(e.sql);
        reading.sources << s;
    }
    for (const SchemaEntry& m : std::as_const(model)) {
        if (m.type != QLatin1String("index")) continue;
        const SchemaEntry* own = ownEntry(m);
        IndexShape index;
        index.root = own ? own->root : m.root;
        index.columns = modelIndexes.value(m.name);
        for (qsizetype t = 0; t < reading.sources.size(); ++t)
            if (reading.sources[t].shape.name.compare(m.table, Qt::CaseInsensitive) == 0)
                index.table = int(t);
        reading.indexes << index;
    }
    reading.sort();
    reading.relate(owners);

    sqlite3* target = openRaw(targetPath, SQLITE_OPEN_READWRITE);
    Write_Unsynced(target);
    const auto closeTarget = qScopeGuard([&] {
        if (sqlite3_get_autocommit(target) == 0) sqlite3_exec(target, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(target);
    });
    exec(target, "BEGIN IMMEDIATE");
    SalvageCount count;
    qint64 mostPerLeaf = 1;
    // The owners first: what they hold bounds the owned rows' loss.
    QList<int> order;
    if (reading.pair.owners >= 0) order << reading.pair.owners;
    for (qsizetype t = 0; t < reading.sources.size(); ++t)
        if (t != reading.pair.owners) order << int(t);
    for (int t : std::as_const(order)) {
        const Source& s = reading.sources[t];
        if (s.into.isEmpty()) continue;
        TableWriter writer(target, s.into, s.columns);
        const SalvageCount table = reading.copy(int(t), writer.usable() ? &writer : nullptr, target);
        mostPerLeaf = std::max(
            mostPerLeaf, Leaf_Capacity(*reading.survey, reading.sorting.tables[t], s.shape.kinds.size()));
        count.copied += table.copied;
        count.lost += table.lost;
        count.foreign += table.foreign;
        if (byTable) byTable->insert(s.into, table);
    }
    count.lost += reading.unplaced(mostPerLeaf);
    count.lostAtMost = true;
    if (count.copied == 0) throw Error(3049, damagedPath);
    exec(target, "COMMIT");
    return count;
}

} // namespace jh
