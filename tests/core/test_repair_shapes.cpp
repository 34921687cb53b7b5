// The repair of templates whose pages lead to the wrong places: a table's
// first page named wrong in the schema, a leaf cut off its tree, pages
// shifted, long values whose pages are not their own, cells that are no
// rows, a file cut short. Every repaired file is compared row by row with
// the template before the damage.

#include "core/AppState.h"
#include "core/TemplateMaintenance.h"
#include "platform/db/Database.h"
#include "platform/db/Maintenance.h"
#include "support/ProgramFolder.h"
#include "support/RawCell.h"
#include "support/RawSql.h"

#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>
#include <random>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace jh;

namespace {

constexpr int kPage = 4096;
constexpr int kDocuments = 600;
constexpr int kItems = 8;

// A long note whose text tells its document: a value spliced from another
// one's pages reads differently.
QString longNote(int document) {
    return QStringLiteral("第%1号单据的附言。").arg(document).repeated(500 + document % 90);
}

// Documents, each with a value of every item; every 15th has a note long
// enough to run on overflow pages.
QStringList documents(int from, int to) {
    static const char* const kTypes[] = {"文本", "数字", "日期"};
    QStringList sql;
    for (int d = from; d <= to; ++d) {
        sql << QStringLiteral("INSERT INTO TaoDa (id, \"名称\", \"日期\", CreateMan, isChange, \"打印数量\") "
                              "VALUES (%1, '文档 %1', '2024-03-01 10:00:00', 'SYSTEM', 0, %2)")
                   .arg(d)
                   .arg(d % 4);
        for (int i = 1; i <= kItems; ++i) {
            QString content = QStringLiteral("收款单位%1-%2").arg(d).arg(i);
            if (i == 3 && d % 15 == 0) content = longNote(d);
            sql << QStringLiteral(
                       "INSERT INTO td_Item (TaoDa_id, TheName, Content, isPublic, Auto_ID, DataType) "
                       "VALUES (%1, '项目%2', '%3', 0, %2, '%4')")
                       .arg(d)
                       .arg(i)
                       .arg(content)
                       .arg(QString::fromUtf8(kTypes[i % 3]));
        }
    }
    return sql;
}

// A template as an office fills it: items with their boxes, settings,
// report columns and documents. Some documents were deleted by an older
// version (their rows stay on the freed pages, which later documents partly
// took again), ten by this one.
void fillTemplate(const QString& path) {
    static const char* const kTypes[] = {"文本", "数字", "日期"};
    QStringList sql{QStringLiteral("BEGIN")};
    for (int i = 1; i <= kItems; ++i) {
        sql << QStringLiteral("INSERT INTO Item (TheName, DataType, isPublic, Content, Auto_ID) "
                              "VALUES ('项目%1', '%2', 0, '样本%1', %1)")
                   .arg(i)
                   .arg(QString::fromUtf8(kTypes[i % 3]));
        sql << QStringLiteral("INSERT INTO Report (TheName, isPrint, PrintOrder, ColWidth) "
                              "VALUES ('项目%1', 1, %1, 12.5)")
                   .arg(i);
        sql << QStringLiteral("INSERT INTO Item_Field (ItemName, TableName, FieldName) VALUES ('项目%1', "
                              "'客户', '字段%1')")
                   .arg(i);
    }
    for (int b = 1; b <= 90; ++b)
        sql << QStringLiteral("INSERT INTO Coordinate (Item, Page, X, Y, X1, Y1, FontName, FontSize, Format) "
                              "VALUES ('项目%1', %2, %3, %4, %5, %6, '宋体', 10.5, '0.00')")
                   .arg(1 + b % kItems)
                   .arg(b / kItems)
                   .arg(10.0 + b)
                   .arg(5.5 * b)
                   .arg(40.0 + b)
                   .arg(5.5 * b + 6);
    for (const char* key : {"页边距", "客户", "纸张宽度", "纸张高度", "Orientation"})
        sql << QStringLiteral("INSERT INTO ini (KeyName, KeyValue) VALUES ('%1', '2100')")
                   .arg(QString::fromUtf8(key));
    sql << documents(1, kDocuments - 40) << QStringLiteral("COMMIT");
    sql << QStringLiteral("PRAGMA secure_delete = OFF")
        << QStringLiteral("DELETE FROM td_Item WHERE TaoDa_id BETWEEN 121 AND 165")
        << QStringLiteral("DELETE FROM TaoDa WHERE id BETWEEN 121 AND 165") << QStringLiteral("BEGIN")
        << documents(kDocuments - 39, kDocuments) << QStringLiteral("COMMIT");
    test::Exec_On_File(path, sql);
    auto db = Database::open(path);
    db->execute("delete from td_Item where TaoDa_id between 301 and 310");
    db->execute("delete from TaoDa where id between 301 and 310");
}

// A row of a table, as the comparison names it.
using RowKey = std::pair<QString, qint64>;
// Every row of every table of a template, each as the text of its values in
// the columns of the reference template.
using Snapshot = QMap<QString, QHash<qint64, QByteArray>>;

Snapshot snapshotOf(const QString& path) {
    Snapshot snapshot;
    sqlite3* ref = nullptr;
    sqlite3_open_v2(QFile::encodeName(App().BlankTemplateFile).constData(), &ref, SQLITE_OPEN_READONLY,
                    nullptr);
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* tables = nullptr;
    sqlite3_prepare_v2(ref, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'",
                       -1, &tables, nullptr);
    while (sqlite3_step(tables) == SQLITE_ROW) {
        const QString table =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(tables, 0)));
        QStringList columns;
        sqlite3_stmt* info = nullptr;
        sqlite3_prepare_v2(ref,
                           QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table).toUtf8(), -1,
                           &info, nullptr);
        while (sqlite3_step(info) == SQLITE_ROW)
            columns << u'"' + QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info, 0))) +
                           u'"';
        sqlite3_finalize(info);
        sqlite3_stmt* st = nullptr;
        const QByteArray sql =
            QStringLiteral("SELECT rowid, %1 FROM \"%2\"").arg(columns.join(u','), table).toUtf8();
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr), SQLITE_OK) << sql.constData();
        auto& rows = snapshot[table];
        while (sqlite3_step(st) == SQLITE_ROW) {
            QByteArray row;
            for (int i = 1; i < sqlite3_column_count(st); ++i) {
                row += QByteArray::number(sqlite3_column_type(st, i)) + ':' +
                       QByteArray(reinterpret_cast<const char*>(sqlite3_column_blob(st, i)),
                                  sqlite3_column_bytes(st, i)) +
                       '|';
            }
            rows.insert(sqlite3_column_int64(st, 0), row);
        }
        sqlite3_finalize(st);
    }
    sqlite3_finalize(tables);
    sqlite3_close(db);
    sqlite3_close(ref);
    return snapshot;
}

// Where the rows of a template lie, as SQLite's page statistics give it: each
// table's first page, inner pages and leaves (in the order of its tree, each
// with the ids of its rows) and the overflow pages of each long value.
struct Layout {
    struct Leaf {
        qint64 page = 0;
        QList<qint64> ids;
    };
    QMap<QString, qint64> roots;
    QMap<QString, QList<qint64>> inner;
    QMap<QString, QList<Leaf>> leaves;
    QMap<RowKey, QList<qint64>> overflow;

    // The rows of the pages (leaves and overflow pages) that lie at or after
    // `page`.
    QSet<RowKey> rowsFrom(qint64 page) const {
        QSet<RowKey> rows;
        for (auto t = leaves.begin(); t != leaves.end(); ++t)
            for (const Leaf& l : t.value())
                if (l.page >= page)
                    for (qint64 id : l.ids)
                        rows.insert({t.key(), id});
        for (auto o = overflow.begin(); o != overflow.end(); ++o)
            if (std::any_of(o->begin(), o->end(), [&](qint64 p) { return p >= page; })) rows.insert(o.key());
        return rows;
    }
};

Layout layoutOf(const QString& path, const Snapshot& rows) {
    Layout layout;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT s.name, s.path, s.pageno, s.pagetype, s.ncell FROM dbstat s "
                                 "JOIN sqlite_master m ON m.name = s.name WHERE m.type = 'table' "
                                 "ORDER BY s.name, s.path",
                                 -1, &st, nullptr),
              SQLITE_OK);
    QString table;
    QList<qint64> ids;
    qsizetype next = 0;
    QMap<QString, QList<qint64>> idsOfLeaf; // by the leaf's path
    while (sqlite3_step(st) == SQLITE_ROW) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        const QString at = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        const qint64 page = sqlite3_column_int64(st, 2);
        const QByteArray type(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
        if (name != table) {
            table = name;
            ids = rows.value(table).keys();
            std::sort(ids.begin(), ids.end());
            next = 0;
            idsOfLeaf.clear();
        }
        if (at == QLatin1String("/")) layout.roots[name] = page;
        if (type == "internal") {
            layout.inner[name] << page;
        } else if (type == "leaf") {
            Layout::Leaf leaf{page, {}};
            for (qint64 i = 0; i < sqlite3_column_int64(st, 4) && next < ids.size(); ++i)
                leaf.ids << ids[next++];
            idsOfLeaf[at] = leaf.ids;
            layout.leaves[name] << leaf;
        } else if (type == "overflow") {
            // "<leaf>/<cell>+<n>": the cell's number in hexadecimal.
            const QString cell = at.section(u'+', 0, 0);
            const QString leaf = cell.left(cell.lastIndexOf(u'/') + 1);
            const int index = cell.mid(cell.lastIndexOf(u'/') + 1).toInt(nullptr, 16);
            layout.overflow[{name, idsOfLeaf.value(leaf).value(index)}] << page;
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return layout;
}

QByteArray pageOf(const QString& path, qint64 page) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    f.seek((page - 1) * kPage);
    return f.read(kPage);
}

void writeAt(const QString& path, qint64 at, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(at);
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray be32(qint64 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (24 - 8 * i)) & 0xff);
    return b;
}

quint32 be(const QByteArray& b, qsizetype at, int bytes) {
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | quint8(b[at + i]);
    return v;
}

// The table's first page as the schema names it.
void nameRoot(const QString& path, const QString& table, qint64 root) {
    test::Exec_On_File(path,
          {QStringLiteral("PRAGMA writable_schema = ON"),
           QStringLiteral("UPDATE sqlite_master SET rootpage = %1 WHERE name = '%2'").arg(root).arg(table)});
}

// Where the cells of a table leaf begin on its page, in the order of the
// page's pointers.
QList<int> cellsOf(const QByteArray& page) {
    QList<int> cells;
    const int header = quint8(page[0]) == 0x05 || quint8(page[0]) == 0x02 ? 12 : 8;
    for (quint32 i = 0; i < be(page, 3, 2); ++i)
        cells << int(be(page, header + 2 * i, 2));
    return cells;
}

// Where the pointer to a long value's first overflow page lies in the file:
// at the end of the part of its cell that stays on the leaf.
qint64 overflowPointerAt(const QString& path, const Layout& layout, const RowKey& row) {
    for (const Layout::Leaf& leaf : layout.leaves.value(row.first)) {
        const qsizetype index = leaf.ids.indexOf(row.second);
        if (index < 0) continue;
        const QByteArray page = pageOf(path, leaf.page);
        const int cell = cellsOf(page)[index];
        // The cell begins with its payload's size and its row id; the part
        // on the page is followed by the pointer, whose value is known.
        const QByteArray first = be32(layout.overflow.value(row).front());
        const qsizetype at = page.indexOf(first, cell);
        EXPECT_GT(at, cell);
        return (leaf.page - 1) * kPage + at;
    }
    ADD_FAILURE() << "no leaf holds the row";
    return 0;
}

class RepairShapes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new test::ProgramFolder;
        pristine = folder->newTemplate(QStringLiteral("原.ftd"));
        fillTemplate(pristine);
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    static inline test::ProgramFolder* folder = nullptr;
    static inline QString pristine;
};

} // namespace

TEST_F(RepairShapes, EveryRowGoesBackToItsOwnTableAndTheLossIsCountedHonestly) {
    const Snapshot before = snapshotOf(pristine);
    const Layout layout = layoutOf(pristine, before);
    ASSERT_EQ(before.value("TaoDa").size(), kDocuments - 55);
    ASSERT_GT(layout.inner.value("td_Item").size(), 0) << "the value table fits under one page";
    ASSERT_GT(layout.inner.value("TaoDa").size(), 0) << "the documents table fits under one page";
    ASSERT_GE(layout.overflow.size(), 30);
    const QList<RowKey> longValues = layout.overflow.keys();

    struct Case {
        const char* what;
        // Damages the file; gives the rows the damage may take, beyond those
        // every reading loses.
        std::function<QSet<RowKey>(const QString& path)> damage;
    };
    // One bit of a child pointer of the table's top page flipped, so that it
    // leads to another leaf (of the table where one bit reaches one): the
    // leaf of that place is reached by nothing.
    const auto cutOffLeaf = [&](const QString& table) {
        return [&, table](const QString& path) {
            const qint64 top = layout.roots.value(table);
            const QByteArray page = pageOf(path, top);
            QSet<qint64> own, any;
            for (auto t = layout.leaves.begin(); t != layout.leaves.end(); ++t)
                for (const Layout::Leaf& l : t.value())
                    (t.key() == table ? own : any).insert(l.page);
            // The children's pointers: at the start of each cell, and the
            // rightmost one in the page's header.
            const QList<int> pointers = cellsOf(page) << 8;
            for (const QSet<qint64>* to : {&own, &any})
                for (int at : pointers)
                    for (int bit = 0; bit < 16; ++bit) {
                        const qint64 child = be(page, at, 4);
                        if (own.contains(child) && to->contains(child ^ (1 << bit))) {
                            writeAt(path, (top - 1) * kPage + at, be32(child ^ (1 << bit)));
                            return QSet<RowKey>();
                        }
                    }
            ADD_FAILURE() << "no child to flip";
            return QSet<RowKey>();
        };
    };
    const QList<Case> cases = {
        {"td_Item's first page named as TaoDa's",
         [&](const QString& path) {
             nameRoot(path, "td_Item", layout.roots.value("TaoDa"));
             return QSet<RowKey>();
         }},
        {"the first pages of TaoDa and td_Item swapped",
         [&](const QString& path) {
             nameRoot(path, "td_Item", layout.roots.value("TaoDa"));
             nameRoot(path, "TaoDa", layout.roots.value("td_Item"));
             return QSet<RowKey>();
         }},
        {"TaoDa's first page named as Coordinate's",
         [&](const QString& path) {
             nameRoot(path, "TaoDa", layout.roots.value("Coordinate"));
             return QSet<RowKey>();
         }},
        // Both tables have the same columns: the counters and the ids the
        // other table has tell them apart.
        {"Item_Field's first page named as ini's",
         [&](const QString& path) {
             nameRoot(path, "Item_Field", layout.roots.value("ini"));
             return QSet<RowKey>();
         }},
        {"td_Item's first page named as Item's",
         [&](const QString& path) {
             nameRoot(path, "td_Item", layout.roots.value("Item"));
             return QSet<RowKey>();
         }},
        {"a value leaf cut off its tree", cutOffLeaf(QStringLiteral("td_Item"))},
        {"a document leaf cut off its tree", cutOffLeaf(QStringLiteral("TaoDa"))},
        // Compaction writes the tables one after the other: their first
        // pages are no longer the reference template's, which is all that is
        // left to tell where they are.
        {"the schema page of a compacted template overwritten",
         [&](const QString& path) {
             const QString compacted = path + QStringLiteral(".compacted");
             test::Exec_On_File(path, {QStringLiteral("VACUUM INTO '%1'").arg(compacted)});
             EXPECT_NE(layoutOf(compacted, before).roots.value("TaoDa"), layout.roots.value("TaoDa"));
             EXPECT_TRUE(QFile::remove(path));
             EXPECT_TRUE(QFile::rename(compacted, path));
             writeAt(path, 0, QByteArray(kPage, char(0x5a)));
             return QSet<RowKey>();
         }},
        // Every page from there on lies four further: the trees lead to the
        // wrong pages, the leaves are whole. Long values whose pages lie
        // there run on other values' pages.
        {"four zeroed pages inserted among the values",
         [&](const QString& path) {
             const qint64 at = layout.overflow.value(longValues[longValues.size() / 3]).front();
             QFile f(path);
             EXPECT_TRUE(f.open(QIODevice::ReadOnly));
             QByteArray bytes = f.readAll();
             f.close();
             bytes.insert((at - 1) * kPage, QByteArray(4 * kPage, '\0'));
             EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(bytes);
             QSet<RowKey> mayGo;
             for (const RowKey& row : longValues) {
                 const QList<qint64> chain = layout.overflow.value(row);
                 if (std::any_of(chain.begin(), chain.end(), [&](qint64 p) { return p >= at; }))
                     mayGo.insert(row);
             }
             return mayGo;
         }},
        // Before the tables' first pages: every table's place is wrong, and
        // an index's names another index's tree.
        {"five zeroed pages inserted before the tables' first pages",
         [&](const QString& path) {
             QFile f(path);
             EXPECT_TRUE(f.open(QIODevice::ReadOnly));
             QByteArray bytes = f.readAll();
             f.close();
             bytes.insert(3 * kPage, QByteArray(5 * kPage, '\0'));
             EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(bytes);
             return QSet<RowKey>(longValues.begin(), longValues.end());
         }},
        // Two long values of the same length whose cells lead to one chain
        // of pages: whose it is cannot be told, and neither reads as the
        // other.
        {"two long values leading to one chain",
         [&](const QString& path) {
             for (const RowKey& a : longValues)
                 for (const RowKey& b : longValues)
                     if (a.second < b.second &&
                         layout.overflow.value(a).size() == layout.overflow.value(b).size()) {
                         writeAt(path, overflowPointerAt(path, layout, a),
                                 be32(layout.overflow.value(b).front()));
                         return QSet<RowKey>{a, b};
                     }
             ADD_FAILURE() << "no two long values of one length";
             return QSet<RowKey>();
         }},
        // The value is whole by its length: the chain is read that far, each
        // page once.
        {"a long value's last page leading back to its first",
         [&](const QString& path) {
             const QList<qint64> chain = layout.overflow.value(longValues[2]);
             writeAt(path, (chain.back() - 1) * kPage, be32(chain.front()));
             return QSet<RowKey>();
         }},
        // Pointers past the real ones lead to no row, or to bytes inside a
        // row: none of them is a row of its own.
        {"a document leaf's cell count raised by 40",
         [&](const QString& path) {
             const qint64 leaf = layout.leaves.value("TaoDa")[3].page;
             const QByteArray page = pageOf(path, leaf);
             writeAt(path, (leaf - 1) * kPage + 3, QByteArray(be32(be(page, 3, 2) + 40)).mid(2));
             return QSet<RowKey>();
         }},
        {"the file cut at 61 % of its length",
         [&](const QString& path) {
             const qint64 pages = QFile(path).size() / kPage;
             const qint64 kept = pages * 61 / 100;
             EXPECT_TRUE(QFile(path).resize(kept * kPage));
             return layout.rowsFrom(kept + 1);
         }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder->file(QStringLiteral("坏%1.ftd").arg(&c - cases.data()));
        ASSERT_TRUE(QFile::copy(pristine, path));
        const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        const int failures = result->total_part_count();
        const QSet<RowKey> mayGo = c.damage(path);
        if (result->total_part_count() != failures) continue; // the damage could not be made

        const RepairOutcome out = Repair_Template(path, App().BlankTemplateFile);
        ASSERT_EQ(out.kind, RepairOutcome::Rebuilt) << out.error.description.toStdString();
        EXPECT_TRUE(Integrity_Problems(path).isEmpty());
        const Snapshot after = snapshotOf(path);

        // Every row there is the row it was, in its own table and columns;
        // every row missing is one the damage may take.
        qint64 lost = 0;
        QStringList wrong, leftOut;
        for (auto table = before.begin(); table != before.end(); ++table) {
            const auto& now = after.value(table.key());
            for (auto row = now.begin(); row != now.end(); ++row)
                if (!table->contains(row.key()) || table->value(row.key()) != row.value())
                    wrong << table.key() + u' ' + QString::number(row.key());
            for (auto row = table->begin(); row != table->end(); ++row)
                if (!now.contains(row.key())) {
                    ++lost;
                    if (!mayGo.contains({table.key(), row.key()}))
                        leftOut << table.key() + u' ' + QString::number(row.key());
                }
        }
        EXPECT_TRUE(wrong.isEmpty()) << wrong.size() << " rows that were not there so, "
                                     << wrong.mid(0, 6).join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(leftOut.isEmpty()) << leftOut.size() << " readable rows left out, "
                                       << leftOut.mid(0, 6).join(QStringLiteral(", ")).toStdString();
        // The count: never below the rows lost, and not far above.
        EXPECT_GE(out.lost, lost);
        EXPECT_LE(out.lost, lost + lost / 4 + 5) << "lost " << lost;
        EXPECT_EQ(out.copied, std::accumulate(after.begin(), after.end(), qint64(0),
                                              [](qint64 n, const auto& rows) { return n + rows.size(); }));
        // New rows take numbers none had before.
        auto db = Database::open(path, true);
        for (auto table = before.begin(); table != before.end(); ++table) {
            if (table->isEmpty()) continue;
            const QList<qint64> ids = table->keys();
            EXPECT_GE(db->scalar("select seq from sqlite_sequence where name = ?", {table.key()}).toLong(),
                      *std::max_element(ids.begin(), ids.end()))
                << table.key().toStdString();
        }
    }
}

namespace {

// A template of few items, boxes and settings: each of those tables is one
// leaf of fewer than eight rows. Its values are longer than the other
// template's (leaves of few rows), every 15th document has a long note of
// over 16 KB, and documents and values were deleted by an older version
// (freed leaves, free blocks on the leaves).
void fillSmallTemplate(const QString& path) {
    static const char* const kTypes[] = {"文本", "数字", "日期"};
    QStringList sql{QStringLiteral("BEGIN")};
    for (int i = 1; i <= 6; ++i) {
        sql << QStringLiteral("INSERT INTO Item (TheName, DataType, isPublic, Content, Auto_ID) "
                              "VALUES ('项目%1', '%2', 0, '样本%1', %1)")
                   .arg(i)
                   .arg(QString::fromUtf8(kTypes[i % 3]));
        sql << QStringLiteral("INSERT INTO Report (TheName, isPrint, PrintOrder, ColWidth) "
                              "VALUES ('项目%1', 1, %1, 12.5)")
                   .arg(i);
    }
    for (int b = 1; b <= 6; ++b)
        sql << QStringLiteral("INSERT INTO Coordinate (Item, Page, X, Y, X1, Y1, FontName, FontSize, Format) "
                              "VALUES ('项目%1', 0, %2, %3, %4, %5, '宋体', 10.5, '0.00')")
                   .arg(b)
                   .arg(10.0 + b)
                   .arg(5.5 * b)
                   .arg(40.0 + b)
                   .arg(5.5 * b + 6);
    for (const char* key : {"纸张宽度", "纸张高度", "Orientation", "客户"})
        sql << QStringLiteral("INSERT INTO ini (KeyName, KeyValue) VALUES ('%1', '297')")
                   .arg(QString::fromUtf8(key));
    for (int d = 1; d <= 400; ++d) {
        sql << QStringLiteral("INSERT INTO TaoDa (id, \"名称\", \"日期\", CreateMan, isChange, \"打印数量\") "
                              "VALUES (%1, '文档 %1', '2024-03-01 10:00:00', 'SYSTEM', 0, %2)")
                   .arg(d)
                   .arg(d % 4);
        for (int i = 1; i <= 6; ++i) {
            QString content = QStringLiteral("收款单位%1-%2").arg(d).arg(i);
            if (i == 4) content = QStringLiteral("备注%1 ").arg(d) + QString(150 + d * 37 % 200, u'注');
            if (i == 3 && d % 15 == 0) content = longNote(d).repeated(2);
            sql << QStringLiteral(
                       "INSERT INTO td_Item (TaoDa_id, TheName, Content, isPublic, Auto_ID, DataType) "
                       "VALUES (%1, '项目%2', '%3', 0, %2, '%4')")
                       .arg(d)
                       .arg(i)
                       .arg(content)
                       .arg(QString::fromUtf8(kTypes[i % 3]));
        }
    }
    sql << QStringLiteral("COMMIT") << QStringLiteral("PRAGMA secure_delete = OFF")
        << QStringLiteral("DELETE FROM td_Item WHERE TaoDa_id BETWEEN 200 AND 240")
        << QStringLiteral("DELETE FROM TaoDa WHERE id BETWEEN 200 AND 240")
        << QStringLiteral("DELETE FROM td_Item WHERE TaoDa_id BETWEEN 300 AND 360 AND TaoDa_id % 4 = 0")
        << QStringLiteral("DELETE FROM TaoDa WHERE id BETWEEN 300 AND 360 AND id % 4 = 0")
        << QStringLiteral("DELETE FROM td_Item WHERE TaoDa_id BETWEEN 300 AND 360 AND id % 5 = 0");
    test::Exec_On_File(path, sql);
}

// A row's cell as it lies in the file, and its place among its leaf's
// pointers.
struct CellPlace : test::RawCell {
    int index = 0;
};

CellPlace cellOf(const QString& path, const Layout& layout, const RowKey& row) {
    CellPlace c;
    for (const Layout::Leaf& leaf : layout.leaves.value(row.first)) {
        const qsizetype index = leaf.ids.indexOf(row.second);
        if (index < 0) continue;
        const QByteArray page = pageOf(path, leaf.page);
        static_cast<test::RawCell&>(c) = test::Raw_Cell(page, leaf.page, cellsOf(page)[index]);
        c.index = int(index);
        EXPECT_EQ(c.rowid, row.second);
        return c;
    }
    ADD_FAILURE() << "no leaf holds " << row.first.toStdString() << ' ' << row.second;
    return c;
}

// The rows SQLite's own reading of a damaged file gives back: by a scan of
// each table as far as it goes, and by each id `before` has.
Snapshot readBySqlite(const QString& path, const Snapshot& before) {
    Snapshot read;
    sqlite3* ref = nullptr;
    sqlite3_open_v2(QFile::encodeName(App().BlankTemplateFile).constData(), &ref, SQLITE_OPEN_READONLY, nullptr);
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const auto rowOf = [](sqlite3_stmt* st, int from) {
        QByteArray row;
        for (int i = from; i < sqlite3_column_count(st); ++i)
            row += QByteArray::number(sqlite3_column_type(st, i)) + ':' +
                   QByteArray(reinterpret_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i)) +
                   '|';
        return row;
    };
    for (auto t = before.begin(); t != before.end(); ++t) {
        sqlite3_stmt* info = nullptr;
        QStringList columns;
        sqlite3_prepare_v2(ref, QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(t.key()).toUtf8(), -1,
                           &info, nullptr);
        while (sqlite3_step(info) == SQLITE_ROW)
            columns << u'"' + QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info, 0))) + u'"';
        sqlite3_finalize(info);
        auto& rows = read[t.key()];
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db,
                               QStringLiteral("SELECT rowid, %1 FROM \"%2\"").arg(columns.join(u','), t.key()).toUtf8(),
                               -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                rows.insert(sqlite3_column_int64(st, 0), rowOf(st, 1));
        sqlite3_finalize(st);
        st = nullptr;
        if (sqlite3_prepare_v2(
                db, QStringLiteral("SELECT %1 FROM \"%2\" WHERE rowid = ?").arg(columns.join(u','), t.key()).toUtf8(),
                -1, &st, nullptr) == SQLITE_OK)
            for (auto r = t->begin(); r != t->end(); ++r) {
                sqlite3_bind_int64(st, 1, r.key());
                if (sqlite3_step(st) == SQLITE_ROW && !rows.contains(r.key())) rows.insert(r.key(), rowOf(st, 0));
                sqlite3_reset(st);
            }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    sqlite3_close(ref);
    return read;
}

// What a damage did to a template, as far as the test knows it without
// SQLite's reading: the rows it may take (those SQLite still reads as they
// were must come back all the same), the rows it left whole by their own
// bytes (they come back even where SQLite no longer reads them), and the
// rows of another template it brought, past the counter (left out, and
// counted apart).
struct Damage {
    Damage(QSet<RowKey> rows = {}) : taken(std::move(rows)) {}
    QSet<RowKey> taken;
    QSet<RowKey> whole;
    qint64 foreign = 0;
};

// The number each table's counter had given out.
QMap<QString, qint64> countersOf(const QString& path) {
    QMap<QString, qint64> counters;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, seq FROM sqlite_sequence", -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            counters.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
                            sqlite3_column_int64(st, 1));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return counters;
}

// A template damaged, repaired and compared row by row with its rows before
// the damage: every row there is the row it was, in its own table, columns
// and document (never another row's values under its id, never a row
// deleted before); every row missing is one the damage took; the count is
// at least the rows lost and not far above; no counter goes past the number
// it had given out.
// `damaged`: the rows as SQLite reads the damaged file, where the damage
// changed a value it still reads.
// `changed`: rows whose bytes the damage changed (any reading gives them
// changed). `random`: damage at random places, after which the file may read
// as sound, and a value row whose document id was changed is one of no
// document.
void expectRepaired(const QString& path, const Snapshot& before, const Snapshot& damaged,
                    const QSet<RowKey>& mayGo, const QMap<QString, qint64>& counters, const Damage& damage,
                    const QSet<RowKey>& changed = {}, bool random = false) {
    const RepairOutcome out = Repair_Template(path, App().BlankTemplateFile);
    if (random && (out.kind == RepairOutcome::Sound || out.kind == RepairOutcome::Tidied)) {
        EXPECT_LE(out.orphans, changed.size());
    } else {
        ASSERT_EQ(out.kind, RepairOutcome::Rebuilt) << out.error.description.toStdString();
    }
    EXPECT_TRUE(Integrity_Problems(path).isEmpty());
    const Snapshot after = snapshotOf(path);
    qint64 lost = 0;
    QStringList wrong, leftOut;
    // A row whose values another row had is that row under a wrong id.
    QMap<QString, QSet<QByteArray>> valuesOf;
    for (auto table = before.begin(); table != before.end(); ++table)
        for (const QByteArray& values : *table)
            valuesOf[table.key()].insert(values);
    for (auto table = before.begin(); table != before.end(); ++table) {
        const auto& now = after.value(table.key());
        for (auto row = now.begin(); row != now.end(); ++row)
            if ((!table->contains(row.key()) || table->value(row.key()) != row.value()) &&
                ((damaged.value(table.key()).value(row.key()) != row.value() &&
                  !changed.contains({table.key(), row.key()})) ||
                 (valuesOf[table.key()].contains(row.value()) &&
                  (!random || damaged.value(table.key()).value(row.key()) != row.value()))))
                wrong << table.key() + u' ' + QString::number(row.key());
        for (auto row = table->begin(); row != table->end(); ++row)
            if (!now.contains(row.key())) {
                ++lost;
                if (!mayGo.contains({table.key(), row.key()}) ||
                    damage.whole.contains({table.key(), row.key()}))
                    leftOut << table.key() + u' ' + QString::number(row.key());
            }
    }
    EXPECT_TRUE(wrong.isEmpty()) << wrong.size() << " rows that were not there so, "
                                 << wrong.mid(0, 6).join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(leftOut.isEmpty()) << leftOut.size() << " readable rows left out, "
                                   << leftOut.mid(0, 6).join(QStringLiteral(", ")).toStdString();
    if (out.kind != RepairOutcome::Rebuilt) return;
    // A value row whose document id the damage changed is said as one of no
    // document.
    const qint64 orphans = random ? std::min<qint64>(out.orphans, changed.size()) : 0;
    EXPECT_GE(out.lost + orphans, lost);
    EXPECT_LE(out.lost, lost + lost / 4 + 5) << "lost " << lost;
    // Where every row came back, no loss is said.
    if (mayGo.isEmpty() && !random) {
        EXPECT_EQ(out.lost, 0);
    }
    EXPECT_EQ(out.orphans, orphans);
    EXPECT_EQ(out.foreign, damage.foreign);
    EXPECT_EQ(out.copied, std::accumulate(after.begin(), after.end(), qint64(0),
                                          [](qint64 n, const auto& rows) { return n + rows.size(); }));
    // The counters go on after the numbers given out, and no further.
    if (random) return;
    const QMap<QString, qint64> now = countersOf(path);
    for (auto c = counters.begin(); c != counters.end(); ++c)
        EXPECT_LE(now.value(c.key()), c.value()) << c.key().toStdString();
}

// The leaves of a table holding from `least` to `most` rows.
QList<Layout::Leaf> leavesHolding(const Layout& layout, const QString& table, int least, int most) {
    QList<Layout::Leaf> found;
    for (const Layout::Leaf& leaf : layout.leaves.value(table))
        if (leaf.ids.size() >= least && leaf.ids.size() <= most) found << leaf;
    return found;
}

// The serial type of a value of the same width, of the other kind: a number
// stored as text, a text stored as a number.
qint64 otherKind(qint64 type) {
    static const QMap<qint64, qint64> kOther{{1, 15}, {2, 17}, {3, 19}, {4, 21}, {5, 25}, {6, 29}, {8, 13},
                                             {15, 1}, {17, 2}, {19, 3}, {21, 4}, {25, 5}, {29, 6}};
    EXPECT_TRUE(kOther.contains(type)) << "serial type " << type;
    return kOther.value(type, type);
}

constexpr int kSector = 512;

// A template of twenty items (its item page one leaf of twenty rows) and
// 1,100 documents, some of whose values were typed again a character
// shorter (the page keeps the bytes between as fragments), and of which an
// older version deleted 240 with their values (its freed pages keep their
// rows). `beforeDeletes`: the file before those deletes.
void fillLargeTemplate(const QString& path, const QString& beforeDeletes) {
    QStringList sql{QStringLiteral("BEGIN")};
    for (int i = 1; i <= 20; ++i)
        sql << QStringLiteral("INSERT INTO Item (TheName, DataType, isPublic, \"Default\", Content, Auto_ID) "
                              "VALUES ('金额%1', '文本', 0, '默认值%1', '样本%1', %1)")
                   .arg(i);
    sql << QStringLiteral(
               "WITH RECURSIVE n(d) AS (SELECT 1 UNION ALL SELECT d + 1 FROM n WHERE d < 1100) "
               "INSERT INTO TaoDa (id, \"名称\", \"日期\", CreateMan, isChange, \"打印数量\") "
               "SELECT d, '文档 ' || d, '2024-05-01 09:30:00', '经手人' || (d % 7), 0, d % 3 FROM n")
        << QStringLiteral(
               "INSERT INTO td_Item (TaoDa_id, TheName, Content, isPublic, Auto_ID, DataType) "
               "SELECT d.id, i.TheName, '第' || d.id || '单' || i.TheName || '的值', 0, i.Auto_ID, '文本' "
               "FROM TaoDa d, Item i ORDER BY d.id, i.Auto_ID")
        << QStringLiteral("COMMIT") << QStringLiteral("PRAGMA secure_delete = OFF")
        << QStringLiteral(
               "UPDATE td_Item SET Content = substr(Content, 1, length(Content) - 1) WHERE id % 53 = 0");
    test::Exec_On_File(path, sql);
    ASSERT_TRUE(QFile::copy(path, beforeDeletes));
    test::Exec_On_File(path, {QStringLiteral("PRAGMA secure_delete = OFF"), QStringLiteral("BEGIN"),
                              QStringLiteral("DELETE FROM td_Item WHERE TaoDa_id BETWEEN 601 AND 840"),
                              QStringLiteral("DELETE FROM TaoDa WHERE id BETWEEN 601 AND 840"),
                              QStringLiteral("COMMIT")});
}

// The bytes a table leaf's cell takes on its page, its pointer aside.
int cellBytes(const test::RawCell& c) {
    const qint64 usable = c.pageSize;
    const qint64 maxLocal = usable - 35, minLocal = (usable - 12) * 32 / 255 - 23;
    qint64 local = c.size;
    if (c.size > maxLocal) {
        local = minLocal + (c.size - minLocal) % (usable - 4);
        if (local > maxLocal) local = minLocal;
    }
    return int(c.headerAt - c.at + local + (local < c.size ? 4 : 0));
}

// The file's bytes, and the file made of others.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The pages of the file's free list, trunks first, as its header gives it.
QList<qint64> freeTrunks(const QString& path) {
    QList<qint64> trunks;
    for (qint64 t = be(pageOf(path, 1), 32, 4); t != 0 && trunks.size() < 100; t = be(pageOf(path, t), 0, 4))
        trunks << t;
    return trunks;
}

// One bit of a cell flipped: of its row id, its payload's size or its
// pointer, on a leaf of one of the tables with rows. Gives every row of the
// leaf; `hit` receives the leaf's page.
Damage flipOneBit(const QString& path, const Layout& layout, unsigned seed, QSet<qint64>& hit) {
    std::mt19937 random(seed * 104729);
    static const char* const kTables[] = {"TaoDa", "td_Item", "td_Item", "Coordinate", "Item"};
    QString table;
    Layout::Leaf leaf;
    while (leaf.ids.isEmpty()) {
        table = QString::fromUtf8(kTables[random() % 5]);
        const QList<Layout::Leaf> leaves = layout.leaves.value(table);
        if (!leaves.isEmpty()) leaf = leaves[qsizetype(random() % quint64(leaves.size()))];
    }
    const qsizetype index = qsizetype(random() % quint64(leaf.ids.size()));
    const CellPlace c = cellOf(path, layout, {table, leaf.ids[index]});
    int from = 0, bytes = 0;
    switch (random() % 3) {
    case 0:
        from = c.rowidAt;
        bytes = c.rowidBytes;
        break;
    case 1:
        from = c.at;
        bytes = c.sizeBytes;
        break;
    default:
        from = (leaf.page == 1 ? 100 : 0) + 8 + 2 * int(index);
        bytes = 2;
    }
    const int bit = int(random() % quint64(8 * bytes));
    const int at = from + bit / 8;
    const QByteArray page = pageOf(path, leaf.page);
    writeAt(path, (leaf.page - 1) * kPage + at, QByteArray(1, char(quint8(page[at]) ^ (1 << (bit % 8)))));
    hit.insert(leaf.page);
    QSet<RowKey> taken;
    for (qint64 id : leaf.ids)
        taken.insert({table, id});
    return Damage(taken);
}

// The page size the file's header gives.
qint64 pageSizeOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray head = f.read(100);
    const qint64 size = head.size() == 100 ? be(head, 16, 2) : 0;
    return size == 1 ? 65536 : size;
}

// The template written anew on pages of `pageSize` bytes, then damaged by
// `damage`, which is given the layout of the file so written.
template <typename Damaging>
auto onPages(int pageSize, Damaging damage) {
    return [=](const QString& path, const Layout&, const Snapshot& before) {
        test::Exec_On_File(path, {QStringLiteral("PRAGMA journal_mode = DELETE"),
                                  QStringLiteral("PRAGMA page_size = %1").arg(pageSize), QStringLiteral("VACUUM")});
        EXPECT_EQ(pageSizeOf(path), pageSize);
        EXPECT_EQ(snapshotOf(path), before) << "rewriting the file changed its rows";
        return Damage(damage(path, layoutOf(path, before), before));
    };
}

// Every row of a table, as rows a damage took and whose cells it left whole.
Damage everyRowWhole(const Snapshot& before, const QString& table) {
    Damage d;
    const auto rows = before.value(table);
    for (auto r = rows.begin(); r != rows.end(); ++r)
        d.taken.insert({table, r.key()});
    d.whole = d.taken;
    return d;
}

// The pages an inner page leads to.
QList<qint64> childrenOf(const QByteArray& inner) {
    QList<qint64> children;
    for (int at : cellsOf(inner))
        children << be(inner, at, 4);
    children << be(inner, 8, 4);
    return children;
}

// A leaf of a table and the inner page that leads to it swapped, each
// written at the other's page (one write of two pages gone astray): every
// row's cell is whole, but the tree leads to the leaf one level above its
// place, and the leaf's neighbours lie under a page nothing leads to.
auto swapWithParent(const char* table, qsizetype leafAt) {
    return [=](const QString& path, const Layout& layout, const Snapshot& before) {
        const qint64 size = pageSizeOf(path);
        const QString name = QString::fromUtf8(table);
        const QList<Layout::Leaf> leaves = layout.leaves.value(name);
        EXPECT_LT(leafAt, leaves.size());
        const qint64 leaf = leaves.value(std::min(leafAt, leaves.size() - 1)).page;
        const QByteArray bytes = bytesOf(path);
        qint64 parent = 0;
        for (qint64 inner : layout.inner.value(name))
            if (childrenOf(bytes.mid((inner - 1) * size, size)).contains(leaf)) parent = inner;
        EXPECT_GT(parent, 1) << "no inner page leads to the leaf";
        if (parent <= 1) return Damage();
        writeAt(path, (leaf - 1) * size, bytes.mid((parent - 1) * size, size));
        writeAt(path, (parent - 1) * size, bytes.mid((leaf - 1) * size, size));
        return everyRowWhole(before, name);
    };
}

// `damage`, and the header counting `free` free pages the file does not
// have: its free list no longer tells live pages from freed ones.
template <typename Damaging>
auto freeCountWrongAnd(qint64 free, Damaging damage) {
    return [=](const QString& path, const Layout& layout, const Snapshot& before) {
        const Damage d = damage(path, layout, before);
        writeAt(path, 36, be32(free));
        return d;
    };
}

// The table's first page named as a page of its own tree below it: an
// inner page, or the leaf `leafAt` where `leafAt` is not negative.
auto rootIntoSubtree(const char* table, qsizetype leafAt) {
    return [=](const QString& path, const Layout& layout, const Snapshot& before) {
        const QString name = QString::fromUtf8(table);
        qint64 to = 0;
        if (leafAt >= 0)
            to = layout.leaves.value(name).value(leafAt).page;
        else
            for (qint64 inner : layout.inner.value(name))
                if (inner != layout.roots.value(name) && to == 0) to = inner;
        EXPECT_GT(to, 1) << "no page below the table's first";
        if (to <= 1) return Damage();
        nameRoot(path, name, to);
        return everyRowWhole(before, name);
    };
}

// The last overflow page of the first `values` long values of a table
// leading on to page 1 in place of nowhere.
auto lastOverflowLeadsOn(const char* table, int values) {
    return [=](const QString& path, const Layout& layout, const Snapshot&) {
        const qint64 size = pageSizeOf(path);
        int done = 0;
        for (auto o = layout.overflow.begin(); o != layout.overflow.end() && done < values; ++o)
            if (o.key().first == QString::fromUtf8(table) && o->size() >= 2) {
                writeAt(path, (o->back() - 1) * size, be32(1));
                ++done;
            }
        EXPECT_EQ(done, values) << "not so many long values";
        return Damage();
    };
}

// Random bytes (seeded) over the first `bytes` of a table's leaf `leafAt`:
// the rows whose cells lie wholly below them are whole.
auto randomHead(const char* table, qsizetype leafAt, int bytes, unsigned seed) {
    return [=](const QString& path, const Layout& layout, const Snapshot&) {
        const qint64 size = pageSizeOf(path);
        const QString name = QString::fromUtf8(table);
        const QList<Layout::Leaf> leaves = layout.leaves.value(name);
        EXPECT_LT(leafAt, leaves.size());
        const Layout::Leaf leaf = leaves.value(std::min(leafAt, leaves.size() - 1));
        const QByteArray page = bytesOf(path).mid((leaf.page - 1) * size, size);
        const QList<int> cells = cellsOf(page);
        Damage d;
        for (qsizetype i = 0; i < leaf.ids.size(); ++i) {
            d.taken.insert({name, leaf.ids[i]});
            const test::RawCell c = test::Raw_Cell(page, leaf.page, cells.value(i));
            EXPECT_EQ(c.rowid, leaf.ids[i]);
            if (c.at >= bytes) d.whole.insert({name, leaf.ids[i]});
        }
        std::mt19937 random(seed);
        QByteArray noise(bytes, '\0');
        for (char& c : noise)
            c = char(random() & 0xff);
        writeAt(path, (leaf.page - 1) * size, noise);
        return d;
    };
}

// The kinds of damage of the test below are dealt out over slices, which
// ctest runs side by side in a few processes (a suite of more than a few
// tests is split); the templates they damage are built once in each.
constexpr int kSlices = 32;

class RepairShapesDamaged : public RepairShapes, public ::testing::WithParamInterface<int> {
protected:
    static void SetUpTestSuite() {
        RepairShapes::SetUpTestSuite();
        small = folder->newTemplate(QStringLiteral("小.ftd"));
        fillSmallTemplate(small);
        large = folder->newTemplate(QStringLiteral("大.ftd"));
        largeBeforeDeletes = folder->file(QStringLiteral("大删除前.ftd"));
        fillLargeTemplate(large, largeBeforeDeletes);
        const Snapshot largeRows = snapshotOf(large);
        largeLayout = layoutOf(large, largeRows);
        // The large template once more, a document deleted with its values, and
        // the leaf of the values' index that named them as it was before.
        deletedOne = folder->file(QStringLiteral("大删一.ftd"));
        {
            ASSERT_TRUE(QFile::copy(large, deletedOne));
            const QByteArray was = bytesOf(deletedOne);
            auto db = Database::open(deletedOne);
            db->execute("delete from td_Item where TaoDa_id = 450");
            db->execute("delete from TaoDa where id = 450");
            db.reset();
            const QByteArray now = bytesOf(deletedOne);
            sqlite3* raw = nullptr;
            sqlite3_open_v2(QFile::encodeName(deletedOne).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(raw,
                               "SELECT s.pageno FROM dbstat s JOIN sqlite_master m ON m.name = s.name "
                               "WHERE m.type = 'index' AND m.tbl_name = 'td_Item' AND s.pagetype = 'leaf'",
                               -1, &st, nullptr);
            int changedLeaves = 0;
            while (sqlite3_step(st) == SQLITE_ROW) {
                const qint64 page = sqlite3_column_int64(st, 0);
                if (was.mid((page - 1) * kPage, kPage) == now.mid((page - 1) * kPage, kPage)) continue;
                ++changedLeaves;
                staleIndexPage = page;
                staleIndexBytes = was.mid((page - 1) * kPage, kPage);
            }
            sqlite3_finalize(st);
            sqlite3_close(raw);
            ASSERT_EQ(changedLeaves, 1) << "the document's values were named by one index leaf";
        }
        // Templates of which an older version deleted two in three of the last
        // documents: the pages freed as their leaves were merged keep their rows,
        // and are among the file's last.
        const auto deletedAtEnd = [](const QString& from, const char* name, int first) {
            const QString path = folder->file(QString::fromUtf8(name));
            EXPECT_TRUE(QFile::copy(from, path));
            test::Exec_On_File(
                path,
                {QStringLiteral("PRAGMA secure_delete = OFF"), QStringLiteral("BEGIN"),
                 QStringLiteral("DELETE FROM td_Item WHERE TaoDa_id >= %1 AND TaoDa_id % 3 > 0").arg(first),
                 QStringLiteral("DELETE FROM TaoDa WHERE id >= %1 AND id % 3 > 0").arg(first),
                 QStringLiteral("COMMIT")});
            return path;
        };
        // The large template as it was before its older version's deletes, of
        // which this program deleted 46 documents (their bytes overwritten at
        // once): no freed page tells what was there.
        largeDeletedHere = folder->file(QStringLiteral("大删本.ftd"));
        {
            ASSERT_TRUE(QFile::copy(largeBeforeDeletes, largeDeletedHere));
            auto db = Database::open(largeDeletedHere);
            db->execute("delete from td_Item where TaoDa_id between 300 and 345");
            db->execute("delete from TaoDa where id between 300 and 345");
        }
        largeDeletedAtEnd = deletedAtEnd(large, "大删末.ftd", 941);
        smallDeletedAtEnd = deletedAtEnd(small, "小删末.ftd", 301);
        // The large template on pages of 16 KB and of 64 KB, written anew:
        // its leaves full.
        const auto onPagesOf = [](const char* name, int pageSize) {
            const QString path = folder->file(QString::fromUtf8(name));
            EXPECT_TRUE(QFile::copy(large, path));
            test::Exec_On_File(path, {QStringLiteral("PRAGMA journal_mode = DELETE"),
                                      QStringLiteral("PRAGMA page_size = %1").arg(pageSize), QStringLiteral("VACUUM")});
            EXPECT_EQ(pageSizeOf(path), pageSize);
            return path;
        };
        large16 = onPagesOf("大16.ftd", 16384);
        large64 = onPagesOf("大64.ftd", 65536);
        // The large and the small template written anew on pages of 2 KB and
        // of 512 bytes, after which an older version deleted the documents
        // `first` to `last` with their values: their leaves freed, their ids
        // a gap.
        const auto onPagesThenDeleted = [](const QString& from, const char* name, int pageSize, int first, int last) {
            const QString path = folder->file(QString::fromUtf8(name));
            EXPECT_TRUE(QFile::copy(from, path));
            test::Exec_On_File(path, {QStringLiteral("PRAGMA journal_mode = DELETE"),
                                      QStringLiteral("PRAGMA page_size = %1").arg(pageSize), QStringLiteral("VACUUM")});
            EXPECT_EQ(pageSizeOf(path), pageSize);
            test::Exec_On_File(
                path, {QStringLiteral("PRAGMA secure_delete = OFF"), QStringLiteral("BEGIN"),
                       QStringLiteral("DELETE FROM td_Item WHERE TaoDa_id BETWEEN %1 AND %2").arg(first).arg(last),
                       QStringLiteral("DELETE FROM TaoDa WHERE id BETWEEN %1 AND %2").arg(first).arg(last),
                       QStringLiteral("COMMIT")});
            return path;
        };
        large2Deleted = onPagesThenDeleted(largeBeforeDeletes, "大2删.ftd", 2048, 601, 840);
        large512Deleted = onPagesThenDeleted(largeBeforeDeletes, "大512删.ftd", 512, 601, 840);
        small2Deleted = onPagesThenDeleted(small, "小2删.ftd", 2048, 100, 160);
        small512Deleted = onPagesThenDeleted(small, "小512删.ftd", 512, 100, 160);
    }
    static inline QString small, large, largeBeforeDeletes, deletedOne, largeDeletedHere, largeDeletedAtEnd,
        smallDeletedAtEnd, large16, large64, large2Deleted, large512Deleted, small2Deleted, small512Deleted;
    static inline Layout largeLayout;
    static inline qint64 staleIndexPage = 0;
    static inline QByteArray staleIndexBytes;
};

} // namespace

TEST_P(RepairShapesDamaged, EveryRowSQLiteCanReadComesBackAndOnlyWhatIsGoneIsCounted) {
    ASSERT_GT(staleIndexPage, 0) << "the templates to damage were not made";
    struct Case {
        const char* what;
        const QString* pristine;
        // Damages the file; gives the rows the damage takes.
        std::function<Damage(const QString& path, const Layout& layout, const Snapshot& before)> damage;
        bool random = false;
    };
    QSet<qint64> hit; // the pages whose bytes a random damage changed
    // A value of a row stored as the other kind, of the same width: the
    // record still adds up, the row is no row of its table.
    const auto otherKindOf = [](const QString& table, int column, auto&& pick) {
        return [table, column, pick](const QString& path, const Layout& layout, const Snapshot& before) {
            const RowKey row{table, pick(layout, before)};
            const CellPlace c = cellOf(path, layout, row);
            if (c.types.size() <= column) {
                ADD_FAILURE() << "no such column";
                return QSet<RowKey>();
            }
            writeAt(path, c.fileOffset(c.typeAt[column]), test::Varint_Bytes(quint64(otherKind(c.types[column]))));
            return QSet<RowKey>{row};
        };
    };
    const auto nth = [](const char* table, int n) {
        return [table, n](const Layout& layout, const Snapshot&) {
            return layout.leaves.value(QString::fromUtf8(table)).value(0).ids.value(n);
        };
    };
    // A row in the middle of a value leaf of few rows.
    const auto onSmallLeaf = [](int leafFrom) {
        return [leafFrom](const Layout& layout, const Snapshot&) {
            const QList<Layout::Leaf> leaves = leavesHolding(layout, QStringLiteral("td_Item"), 3, 7);
            EXPECT_GT(leaves.size(), leafFrom);
            const Layout::Leaf leaf = leaves.value(std::min<qsizetype>(leafFrom, leaves.size() - 1));
            return leaf.ids.value(leaf.ids.size() / 2);
        };
    };
    const auto zeroLeaf = [](const QString& path, const Layout& layout, qsizetype which) {
        const QList<Layout::Leaf> leaves = layout.leaves.value(QStringLiteral("td_Item"));
        const Layout::Leaf leaf = leaves.value(which);
        writeAt(path, (leaf.page - 1) * kPage, QByteArray(kPage, '\0'));
        QSet<RowKey> gone;
        for (qint64 id : leaf.ids)
            gone.insert({QStringLiteral("td_Item"), id});
        return gone;
    };
    // Every trunk of the free list zeroed (`half`: the first keeps half of
    // its list), the header's count of free pages left as it was; then
    // `more`.
    const auto zeroTrunksAnd = [](auto more, bool half) {
        return [=](const QString& path, const Layout& layout, const Snapshot& before) {
            const QList<qint64> trunks = freeTrunks(path);
            EXPECT_FALSE(trunks.isEmpty()) << "no free list";
            for (qint64 trunk : trunks) {
                QByteArray t(kPage, '\0');
                if (half && trunk == trunks.front()) {
                    t = pageOf(path, trunk);
                    t.replace(0, 4, be32(0));
                    t.replace(4, 4, be32(be(t, 4, 4) / 2));
                }
                writeAt(path, (trunk - 1) * kPage, t);
            }
            return Damage(more(path, layout, before));
        };
    };
    // The leaf of a table after whose last id the ids leave the widest gap
    // (documents deleted before) zeroed.
    const auto zeroBeforeDeleted = [](const char* table) {
        return [=](const QString& path, const Layout& layout, const Snapshot&) {
            const QString name = QString::fromUtf8(table);
            const QList<Layout::Leaf> leaves = layout.leaves.value(name);
            qsizetype widest = -1;
            qint64 gap = 0;
            for (qsizetype l = 0; l + 1 < leaves.size(); ++l)
                if (!leaves[l].ids.isEmpty() && !leaves[l + 1].ids.isEmpty() &&
                    leaves[l + 1].ids.front() - leaves[l].ids.back() > gap) {
                    gap = leaves[l + 1].ids.front() - leaves[l].ids.back();
                    widest = l;
                }
            QSet<RowKey> gone;
            if (widest < 0 || gap < 10) {
                ADD_FAILURE() << "no gap in the ids";
                return gone;
            }
            writeAt(path, (leaves[widest].page - 1) * kPage, QByteArray(kPage, '\0'));
            for (qint64 id : leaves[widest].ids)
                gone.insert({name, id});
            return gone;
        };
    };
    // The documents' counter set to `counter` below the newest document's
    // id, and the value leaf `leaf` zeroed.
    const auto staleCounterAnd = [&](qint64 counter, qsizetype leaf) {
        return [=](const QString& path, const Layout& layout, const Snapshot& before) {
            const QHash<qint64, QByteArray> documents = before.value(QStringLiteral("TaoDa"));
            EXPECT_GT(documents.isEmpty() ? 0 : *std::max_element(documents.keyBegin(), documents.keyEnd()),
                      counter);
            EXPECT_FALSE(documents.contains(counter)) << "the id below the newest is no free one";
            test::Exec_On_File(path, {QStringLiteral("UPDATE sqlite_sequence SET seq = %1 WHERE name = 'TaoDa'")
                                          .arg(counter)});
            return Damage(zeroLeaf(path, layout, leaf));
        };
    };
    // Two cell pointers of a leaf swapped: every cell whole, their order not.
    const auto swapPointers = [](const char* table, qsizetype leafAt, int a, int b) {
        return [=](const QString& path, const Layout& layout, const Snapshot&) {
            const QList<Layout::Leaf> leaves = layout.leaves.value(QString::fromUtf8(table));
            const qint64 page = leaves.value(std::min(leafAt, leaves.size() - 1)).page;
            const QByteArray bytes = pageOf(path, page);
            const qsizetype pointers = (page - 1) * kPage + (page == 1 ? 108 : 8);
            writeAt(path, pointers + 2 * a, bytes.mid(8 + 2 * b, 2));
            writeAt(path, pointers + 2 * b, bytes.mid(8 + 2 * a, 2));
            return QSet<RowKey>();
        };
    };
    // A row's id changed to one another leaf of its table holds, of as many
    // bytes: two rows under one id, the one's place telling its own.
    const auto sameId = [](const char* table, qsizetype leafAt, int cell) {
        return [=](const QString& path, const Layout& layout, const Snapshot&) {
            const QList<Layout::Leaf> leaves = layout.leaves.value(QString::fromUtf8(table));
            const Layout::Leaf leaf = leaves.value(leafAt);
            const RowKey row{QString::fromUtf8(table), leaf.ids.value(cell)};
            const CellPlace c = cellOf(path, layout, row);
            for (qsizetype l = leafAt - 1; l >= 0; --l)
                for (qint64 other : leaves[l].ids)
                    if (test::Varint_Bytes(quint64(other)).size() == c.rowidBytes && other < row.second - 10) {
                        writeAt(path, c.fileOffset(c.rowidAt), test::Varint_Bytes(quint64(other)));
                        return QSet<RowKey>();
                    }
            ADD_FAILURE() << "no id of as many bytes";
            return QSet<RowKey>();
        };
    };
    // The leaf of a table whose ids leave the widest gap (documents deleted
    // before) zeroed; with `index`, the first page of the value table's
    // index too, so that no index names the rows the table had.
    const auto zeroAcrossDeleted = [](const char* table, bool index) {
        return [=](const QString& path, const Layout& layout, const Snapshot&) {
            const QList<Layout::Leaf> leaves = layout.leaves.value(QString::fromUtf8(table));
            qsizetype widest = -1;
            qint64 gap = 0, last = 0;
            for (qsizetype l = 0; l < leaves.size(); ++l)
                for (qint64 id : leaves[l].ids) {
                    if (id - last > gap) {
                        gap = id - last;
                        widest = l;
                    }
                    last = id;
                }
            QSet<RowKey> gone;
            if (widest < 0 || gap < 10) {
                ADD_FAILURE() << "no gap in the ids";
                return gone;
            }
            if (index) {
                sqlite3* db = nullptr;
                sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
                sqlite3_stmt* st = nullptr;
                sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE type = 'index' AND tbl_name = 'td_Item'",
                                   -1, &st, nullptr);
                const qint64 root = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
                sqlite3_finalize(st);
                sqlite3_close(db);
                EXPECT_GT(root, 1);
                writeAt(path, (root - 1) * kPage, QByteArray(kPage, '\0'));
            }
            writeAt(path, (leaves[widest].page - 1) * kPage, QByteArray(kPage, '\0'));
            for (qint64 id : leaves[widest].ids)
                gone.insert({QString::fromUtf8(table), id});
            return gone;
        };
    };
    // The last sector of each of the table's leaves named reads as zeros.
    const auto zeroLastSectors = [](const char* table, QList<qsizetype> which) {
        return [=](const QString& path, const Layout& layout, const Snapshot&) {
            const QString name = QString::fromUtf8(table);
            const QList<Layout::Leaf> leaves = layout.leaves.value(name);
            QSet<RowKey> taken;
            for (qsizetype w : which) {
                EXPECT_LT(w, leaves.size());
                const Layout::Leaf leaf = leaves.value(std::min(w, leaves.size() - 1));
                writeAt(path, leaf.page * kPage - kSector, QByteArray(kSector, '\0'));
                for (qint64 id : leaf.ids)
                    taken.insert({name, id});
            }
            return Damage(taken);
        };
    };
    // The id of a row on the leaf (or the next ones) flipped by its lowest
    // bit to the id of the row before it.
    const auto idToTheOneBefore = [](const char* table, qsizetype leafAt) {
        return [=](const QString& path, const Layout& layout, const Snapshot&) {
            const QString name = QString::fromUtf8(table);
            const QList<Layout::Leaf> leaves = layout.leaves.value(name);
            for (qsizetype l = leafAt; l < leaves.size(); ++l)
                for (qsizetype i = 1; i < leaves[l].ids.size(); ++i) {
                    const qint64 id = leaves[l].ids[i];
                    if (id % 2 == 0 || leaves[l].ids[i - 1] != id - 1) continue;
                    const CellPlace c = cellOf(path, layout, {name, id});
                    const int last = c.rowidAt + c.rowidBytes - 1;
                    const QByteArray page = pageOf(path, c.page);
                    writeAt(path, c.fileOffset(last), QByteArray(1, char(quint8(page[last]) ^ 1)));
                    return Damage(QSet<RowKey>{{name, id}});
                }
            ADD_FAILURE() << "no two rows of ids one apart";
            return Damage();
        };
    };
    // Eight rows of the leaf whose records lie on it declare 2, 3 or 4
    // bytes more than their record.
    const auto longerPayloads = [](const char* table, qsizetype leafAt) {
        return [=](const QString& path, const Layout& layout, const Snapshot&) {
            const QString name = QString::fromUtf8(table);
            const Layout::Leaf leaf = layout.leaves.value(name).value(leafAt);
            Damage d;
            for (qint64 id : leaf.ids) {
                if (d.whole.size() == 8) break;
                const CellPlace c = cellOf(path, layout, {name, id});
                const QByteArray longer = test::Varint_Bytes(quint64(c.size + 2 + d.whole.size() % 3));
                if (c.size > kPage - 40 || longer.size() != c.sizeBytes) continue;
                writeAt(path, c.fileOffset(c.at), longer);
                d.whole.insert({name, id});
            }
            EXPECT_EQ(d.whole.size(), 8);
            return d;
        };
    };
    // The pointer of the nth value cell that follows a fragment lowered to
    // the fragment's first byte.
    const auto pointerIntoFragment = [](int nth) {
        return [=](const QString& path, const Layout& layout, const Snapshot&) {
            int seen = 0;
            for (const Layout::Leaf& leaf : layout.leaves.value(QStringLiteral("td_Item"))) {
                const QByteArray page = pageOf(path, leaf.page);
                if (quint8(page[7]) == 0) continue; // no fragment
                const QList<int> cells = cellsOf(page);
                // Where the bytes of each cell and free block end, by where
                // they begin.
                QMap<int, int> ends;
                for (int at : cells)
                    ends.insert(at, at + cellBytes(test::Raw_Cell(page, leaf.page, at)));
                for (quint32 b = be(page, 1, 2); b != 0 && ends.size() < 1000; b = be(page, b, 2))
                    ends.insert(int(b), int(b + be(page, b + 2, 2)));
                for (qsizetype i = 0; i < cells.size(); ++i) {
                    const auto it = ends.lowerBound(cells[i]);
                    if (it == ends.begin()) continue;
                    const int gap = cells[i] - std::prev(it).value();
                    if (gap < 1 || gap > 3 || seen++ < nth) continue;
                    writeAt(path, (leaf.page - 1) * kPage + 8 + 2 * i, be32(cells[i] - gap).mid(2));
                    Damage d;
                    d.whole.insert({QStringLiteral("td_Item"), leaf.ids.value(i)});
                    return d;
                }
            }
            ADD_FAILURE() << "no cell after a fragment";
            return Damage();
        };
    };
    // The freed leaves of documents dropped from the free list: from its
    // trunks' lists, and from the count of free pages the header keeps.
    const auto dropFreedLeaves = [](const QString& path, const Layout&, const Snapshot&) {
        quint32 dropped = 0;
        for (qint64 trunk : freeTrunks(path)) {
            QByteArray t = pageOf(path, trunk);
            QList<quint32> kept;
            for (quint32 i = 0; i < be(t, 4, 4); ++i) {
                const quint32 leaf = be(t, 8 + 4 * i, 4);
                const QByteArray p = pageOf(path, leaf);
                if (quint8(p[0]) == 0x0d && be(p, 3, 2) > 0 && p.contains(QStringLiteral("文档 ").toUtf8()))
                    ++dropped;
                else
                    kept << leaf;
            }
            t.replace(4, 4, be32(kept.size()));
            for (qsizetype i = 0; i < kept.size(); ++i)
                t.replace(8 + 4 * i, 4, be32(kept[i]));
            writeAt(path, (trunk - 1) * kPage, t);
        }
        EXPECT_GT(dropped, 0u) << "no freed leaf of documents";
        writeAt(path, 36, be32(be(pageOf(path, 1), 36, 4) - dropped));
        return Damage();
    };
    // VACUUM writes the file anew and cuts it short; here the cut did not
    // happen: the old pages stay past the size the header gives.
    const auto compactedWithOldPages = [](const QString& path, const Layout&, const Snapshot&) {
        const QByteArray old = bytesOf(path);
        test::Exec_On_File(path, {QStringLiteral("VACUUM")});
        const QByteArray compacted = bytesOf(path);
        EXPECT_LT(compacted.size(), old.size());
        writeFile(path, compacted + old.mid(compacted.size()));
        return Damage();
    };
    // The large template's document leaf holding `around` copied over a leaf
    // of the table: its rows are counted apart.
    const auto pasteLargeLeaf = [&](const QString& path, const Layout& layout, const QString& table,
                                    qsizetype which, qint64 around) {
        const QList<Layout::Leaf> leaves = layout.leaves.value(table);
        const Layout::Leaf over = which < 0 ? leaves.back() : leaves.value(which);
        Damage d;
        for (const Layout::Leaf& from : largeLayout.leaves.value(QStringLiteral("TaoDa")))
            if (from.ids.contains(around)) {
                writeAt(path, (over.page - 1) * kPage, pageOf(large, from.page));
                d.foreign = from.ids.size();
            }
        EXPECT_GT(d.foreign, 0) << "no such leaf";
        for (qint64 id : over.ids)
            d.taken.insert({table, id});
        return d;
    };
    // A long value's second page leads into another's third, the rest of
    // whose chain is as long as the first value's: SQLite reads the first
    // with the other's bytes, the repair never; the other is whole.
    const auto chainIntoAnother = [](const QString& path, const Layout& layout, const Snapshot&) {
        for (auto a = layout.overflow.begin(); a != layout.overflow.end(); ++a)
            for (auto b = layout.overflow.begin(); b != layout.overflow.end(); ++b)
                if (a.key() != b.key() && a.key().first == b.key().first && a->size() == b->size() &&
                    a->size() >= 3 && b->at(2) == b->at(1) + 1) {
                    writeAt(path, (a->at(1) - 1) * kPage, be32(b->at(2)));
                    return Damage(QSet<RowKey>{a.key()});
                }
        ADD_FAILURE() << "no two long values of one length";
        return Damage();
    };
    // Zeros over the head of a table's leaf (-1: the last), from `before`
    // bytes before its page up to `into` bytes into it. The rows of its
    // cells past the zeros are whole.
    const auto zeroLeafHead = [](const char* table, qsizetype leafAt, int before, int into) {
        return [=](const QString& path, const Layout& layout, const Snapshot& rows) {
            const qint64 pageSize = pageSizeOf(path);
            const QString name = QString::fromUtf8(table);
            const QList<Layout::Leaf> leaves = layout.leaves.value(name);
            EXPECT_LT(leafAt, leaves.size());
            const Layout::Leaf leaf = leafAt < 0 ? leaves.back() : leaves.value(std::min(leafAt, leaves.size() - 1));
            const QByteArray page = bytesOf(path).mid((leaf.page - 1) * pageSize, pageSize);
            Damage d;
            for (qsizetype i = 0; i < leaf.ids.size(); ++i) {
                d.taken.insert({name, leaf.ids[i]});
                if (int(be(page, 8 + 2 * i, 2)) >= into) d.whole.insert({name, leaf.ids[i]});
            }
            EXPECT_FALSE(d.whole.isEmpty());
            EXPECT_LT(d.whole.size(), leaf.ids.size()) << "no cell lay in the zeros";
            // The page before may be any table's.
            if (before > 0)
                for (auto t = rows.begin(); t != rows.end(); ++t)
                    for (auto r = t->begin(); r != t->end(); ++r)
                        d.taken.insert({t.key(), r.key()});
            writeAt(path, (leaf.page - 1) * pageSize - before, QByteArray(before + into, '\0'));
            return d;
        };
    };
    // The bytes of a table leaf's cell area moved `by` bytes on (back where
    // negative), its header and pointers as they were. Moved on, the cell at
    // the page's end loses its last bytes; the others are whole.
    const auto moveCells = [](const char* table, qsizetype leafAt, int by) {
        return [=](const QString& path, const Layout& layout, const Snapshot&) {
            const qint64 pageSize = pageSizeOf(path);
            const QString name = QString::fromUtf8(table);
            const QList<Layout::Leaf> leaves = layout.leaves.value(name);
            EXPECT_LT(leafAt, leaves.size());
            const Layout::Leaf leaf = leaves.value(std::min(leafAt, leaves.size() - 1));
            QByteArray page = bytesOf(path).mid((leaf.page - 1) * pageSize, pageSize);
            const int content = int(be(page, 5, 2));
            Damage d;
            int lastAt = 0;
            for (qsizetype i = 0; i < leaf.ids.size(); ++i) {
                d.taken.insert({name, leaf.ids[i]});
                d.whole.insert({name, leaf.ids[i]});
                lastAt = std::max(lastAt, int(be(page, 8 + 2 * i, 2)));
            }
            if (by > 0) {
                for (qsizetype i = 0; i < leaf.ids.size(); ++i)
                    if (int(be(page, 8 + 2 * i, 2)) == lastAt) d.whole.remove({name, leaf.ids[i]});
                page.replace(content + by, pageSize - content - by, page.mid(content, pageSize - content - by));
            } else {
                page.replace(content + by, pageSize - content, page.mid(content));
            }
            writeAt(path, (leaf.page - 1) * pageSize, page);
            return d;
        };
    };
    // The file cut `bytes` short, inside its last page.
    const auto cutShort = [](qint64 bytes) {
        return [=](const QString& path, const Layout&, const Snapshot& rows) {
            EXPECT_LT(bytes, pageSizeOf(path));
            QFile f(path);
            EXPECT_TRUE(f.resize(f.size() - bytes));
            Damage d;
            for (auto t = rows.begin(); t != rows.end(); ++t)
                for (auto r = t->begin(); r != t->end(); ++r)
                    d.taken.insert({t.key(), r.key()});
            return d;
        };
    };
    QList<Case> cases = {
        // A leaf and the inner page that leads to it swapped: the leaf met
        // above the depth of its tree's leaves is out of its place, and the
        // leaves no page leads to any more are read where they are.
        {"a document leaf of 2 KB pages swapped with the inner page leading to it", &large,
         onPages(2048, swapWithParent("TaoDa", 5))},
        {"a document leaf of 512-byte pages swapped with the inner page leading to it", &large,
         onPages(512, swapWithParent("TaoDa", 40))},
        {"a document leaf of 512-byte pages swapped with the inner page leading to it", &small,
         onPages(512, swapWithParent("TaoDa", 12))},
        {"a document leaf of 512-byte pages swapped with the inner page leading to it, the free list unknown",
         &large, onPages(512, freeCountWrongAnd(7, swapWithParent("TaoDa", 40)))},
        {"a value leaf of 2 KB pages swapped with the inner page leading to it", &small,
         onPages(2048, swapWithParent("td_Item", 30))},
        {"the documents' first page named as an inner page of their tree", &large,
         onPages(512, rootIntoSubtree("TaoDa", -1))},
        {"the documents' first page named as a leaf of their tree", &large, rootIntoSubtree("TaoDa", 3)},
        // The last page of a long value leading on: the value ends where its
        // length is reached.
        {"the last overflow page of two long values leading on to page 1", &pristine,
         lastOverflowLeadsOn("td_Item", 2)},
        {"the last overflow page of two long values of 2 KB pages leading on to page 1", &small,
         onPages(2048, lastOverflowLeadsOn("td_Item", 2))},
        // Random bytes over a leaf's head: the cells below them that hold
        // together are read.
        {"random bytes over the first 1 KB of a document leaf", &large, randomHead("TaoDa", 4, 1024, 7)},
        {"random bytes over the first 1 KB of a value leaf", &large, randomHead("td_Item", 30, 1024, 8)},
        {"random bytes over the first 1 KB of a document leaf of 16 KB pages", &large16,
         randomHead("TaoDa", 1, 1024, 9)},
        {"random bytes over the first 1 KB of a value leaf", &pristine, randomHead("td_Item", 20, 1024, 10)},
        {"random bytes over the first 600 bytes of a value leaf of few rows", &small,
         randomHead("td_Item", 12, 600, 11)},
        {"random bytes over the first 2,500 bytes of a value leaf", &large, randomHead("td_Item", 50, 2500, 12)},
        {"random bytes over the first 1,500 bytes of a document leaf", &pristine, randomHead("TaoDa", 2, 1500, 13)},
        {"random bytes over the first 3 KB of a document leaf of 16 KB pages", &large16,
         randomHead("TaoDa", 2, 3072, 14)},
        {"a box's page stored as empty text", &small,
         otherKindOf(QStringLiteral("Coordinate"), 2, nth("Coordinate", 3))},
        {"a setting's value stored as a number", &small,
         otherKindOf(QStringLiteral("ini"), 2, nth("ini", 1))},
        {"an item's order stored as text, and a value leaf zeroed", &small,
         [&](const QString& path, const Layout& layout, const Snapshot& before) {
             QSet<RowKey> gone = otherKindOf(QStringLiteral("Item"), 6, nth("Item", 2))(path, layout, before);
             return gone + zeroLeaf(path, layout, layout.leaves.value(QStringLiteral("td_Item")).size() / 2);
         }},
        {"a value's document stored as text on a leaf of few rows", &small,
         otherKindOf(QStringLiteral("td_Item"), 1, onSmallLeaf(0))},
        {"a value's document stored as text on another leaf of few rows", &small,
         otherKindOf(QStringLiteral("td_Item"), 1, onSmallLeaf(3))},
        {"a record's header size 127 beside a long value on a leaf of two or three rows", &small,
         [](const QString& path, const Layout& layout, const Snapshot&) {
             QList<Layout::Leaf> leaves = leavesHolding(layout, QStringLiteral("td_Item"), 2, 3);
             leaves.removeIf([&](const Layout::Leaf& l) {
                 return std::none_of(l.ids.begin(), l.ids.end(), [&](qint64 id) {
                     return layout.overflow.contains({QStringLiteral("td_Item"), id});
                 });
             });
             if (leaves.isEmpty()) {
                 ADD_FAILURE() << "no leaf of two or three rows with a long value";
                 return QSet<RowKey>();
             }
             // The row whose value is short.
             for (qint64 id : leaves.front().ids)
                 if (!layout.overflow.contains({QStringLiteral("td_Item"), id})) {
                     const RowKey row{QStringLiteral("td_Item"), id};
                     const CellPlace c = cellOf(path, layout, row);
                     writeAt(path, c.fileOffset(c.headerAt), QByteArray(1, char(0x7f)));
                     return QSet<RowKey>{row};
                 }
             ADD_FAILURE() << "no short row";
             return QSet<RowKey>();
         }},
        {"two cell pointers of a value leaf swapped", &pristine, swapPointers("td_Item", 40, 1, 2)},
        {"two cell pointers of a value leaf swapped, two apart", &small, swapPointers("td_Item", 20, 0, 2)},
        {"two cell pointers of a document leaf swapped", &pristine, swapPointers("TaoDa", 3, 3, 7)},
        {"a document's first id changed to one another leaf holds", &pristine, sameId("TaoDa", 4, 0)},
        {"a document's id in the middle of its leaf changed to one another leaf holds", &pristine,
         sameId("TaoDa", 6, 5)},
        {"a value's first id changed to one another leaf holds", &small, sameId("td_Item", 30, 0)},
        {"a value's id in the middle of its leaf changed to one another leaf holds", &pristine,
         sameId("td_Item", 50, 4)},
        // The record inside is whole by its own header: the chain holds it.
        {"a long value's payload declared three pages longer", &small,
         [](const QString& path, const Layout& layout, const Snapshot&) {
             for (auto o = layout.overflow.begin(); o != layout.overflow.end(); ++o) {
                 if (o.key().first != QLatin1String("td_Item")) continue;
                 const CellPlace c = cellOf(path, layout, o.key());
                 const QByteArray longer = test::Varint_Bytes(quint64(c.size + 3 * (kPage - 4)));
                 if (longer.size() != c.sizeBytes) continue;
                 writeAt(path, c.fileOffset(c.at), longer);
                 return QSet<RowKey>();
             }
             ADD_FAILURE() << "no long value";
             return QSet<RowKey>();
         }},
        // Its deleted rows are no rows, and nothing is lost.
        {"the value table's first page named as a freed leaf of its deleted rows", &small,
         [](const QString& path, const Layout&, const Snapshot&) {
             const QByteArray head = pageOf(path, 1);
             for (qint64 trunk = be(head, 32, 4); trunk != 0;) {
                 const QByteArray t = pageOf(path, trunk);
                 for (quint32 i = 0; i < be(t, 4, 4); ++i) {
                     const qint64 leaf = be(t, 8 + 4 * i, 4);
                     const QByteArray p = pageOf(path, leaf);
                     if (quint8(p[0]) == 0x0d && be(p, 3, 2) > 10 &&
                         p.contains(QStringLiteral("收款单位").toUtf8())) {
                         nameRoot(path, QStringLiteral("td_Item"), leaf);
                         return QSet<RowKey>();
                     }
                 }
                 trunk = be(t, 0, 4);
             }
             ADD_FAILURE() << "no freed leaf of values";
             return QSet<RowKey>();
         }},
        // Pages whose free space no longer reads as free: the rows on them
        // read all the same, and none is counted for the free space.
        {"a document leaf's first free block leading to itself", &small,
         [](const QString& path, const Layout& layout, const Snapshot&) {
             for (const Layout::Leaf& leaf : layout.leaves.value(QStringLiteral("TaoDa"))) {
                 const QByteArray p = pageOf(path, leaf.page);
                 const quint32 first = be(p, 1, 2);
                 if (first == 0 || be(p, first, 2) == 0) continue;
                 writeAt(path, (leaf.page - 1) * kPage + first, p.mid(1, 2));
                 return QSet<RowKey>();
             }
             ADD_FAILURE() << "no leaf with two free blocks";
             return QSet<RowKey>();
         }},
        {"a value leaf's free blocks in a loop", &small,
         [](const QString& path, const Layout& layout, const Snapshot&) {
             for (const QString& table : {QStringLiteral("td_Item"), QStringLiteral("TaoDa")})
                 for (const Layout::Leaf& leaf : layout.leaves.value(table)) {
                     const QByteArray p = pageOf(path, leaf.page);
                     QList<quint32> blocks;
                     for (quint32 b = be(p, 1, 2); b != 0 && blocks.size() < 50; b = be(p, b, 2))
                         blocks << b;
                     if (blocks.size() < 3) continue;
                     writeAt(path, (leaf.page - 1) * kPage + blocks[1], p.mid(1, 2));
                     return QSet<RowKey>();
                 }
             ADD_FAILURE() << "no leaf with three free blocks";
             return QSet<RowKey>();
         }},
        // The loss of a leaf whose ids cover documents deleted before: bound
        // by the ids the leaves beside it leave and by what a page holds.
        {"a document leaf across deleted documents zeroed", &small, zeroAcrossDeleted("TaoDa", false)},
        {"a document leaf across deleted documents zeroed", &pristine, zeroAcrossDeleted("TaoDa", false)},
        // The values read name every document the leaf held.
        {"a document leaf across documents this program deleted zeroed", &largeDeletedHere,
         zeroAcrossDeleted("TaoDa", false)},
        {"a value leaf across deleted documents and the values' index zeroed", &small,
         zeroAcrossDeleted("td_Item", true)},
        {"a value leaf across deleted documents and the values' index zeroed", &pristine,
         zeroAcrossDeleted("td_Item", true)},
        // The schema reads, and names a column more in the middle of the
        // value table: no record has its shape, each has the template's.
        {"a value column's type in its table's definition garbled into a comma", &small,
         [](const QString& path, const Layout&, const Snapshot&) {
             const QByteArray head = pageOf(path, 1);
             const qsizetype table = head.indexOf("CREATE TABLE \"td_Item\"");
             const qsizetype at = head.indexOf("LONGTEXT", table);
             EXPECT_GT(table, 0);
             EXPECT_GT(at, table);
             writeAt(path, at + 6, ",");
             return QSet<RowKey>();
         }},
        // Disks fail a sector at a time: the cells written first on a leaf
        // lie at its end, and their pointers lead into zeros. Those rows are
        // lost, and counted; the values of those documents stay.
        {"the last sector of three document leaves zeroed", &large, zeroLastSectors("TaoDa", {2, 7, 11})},
        {"the last sector of the document leaves zeroed", &pristine, zeroLastSectors("TaoDa", {1, 3, 6})},
        {"the last sector of the item page zeroed", &large, zeroLastSectors("Item", {0})},
        {"the last sector of two value leaves zeroed", &small, zeroLastSectors("td_Item", {4, 30})},
        // One flipped bit makes a row's id the one of the row before it on
        // its leaf: the place of each among the leaf's pointers tells which
        // holds the id, and the other takes the one its place leaves free.
        {"a document's id flipped to the one before it", &large, idToTheOneBefore("TaoDa", 4)},
        {"a document's id flipped to the one before it", &small, idToTheOneBefore("TaoDa", 2)},
        {"two values' ids flipped to the ones before them", &large,
         [&](const QString& path, const Layout& layout, const Snapshot& before) {
             return Damage(idToTheOneBefore("td_Item", 30)(path, layout, before).taken +
                           idToTheOneBefore("td_Item", 170)(path, layout, before).taken);
         }},
        {"a value's id flipped to the one before it", &pristine, idToTheOneBefore("td_Item", 12)},
        // The record is whole by its own header: the bytes its cell declares
        // past it are none of its values.
        {"eight values declaring a payload two to four bytes longer than their record", &small,
         longerPayloads("td_Item", 6)},
        {"eight documents declaring a payload two to four bytes longer than their record", &large,
         longerPayloads("TaoDa", 3)},
        // The pointer of the cell after a fragment lowered into the
        // fragment: the cell it meant begins right after it.
        {"a value's cell pointer landing in the fragment before its cell", &large, pointerIntoFragment(0)},
        {"another value's cell pointer landing in the fragment before its cell", &large,
         pointerIntoFragment(5)},
        // Pages no tree reaches give nothing while the trees are whole: the
        // deleted documents on the freed pages stay deleted.
        {"freed leaves dropped from the free list's trunk and its count", &large, dropFreedLeaves},
        {"freed leaves dropped from the free list's trunk and its count", &largeDeletedAtEnd,
         dropFreedLeaves},
        {"the first half of the first page as it was before 240 documents were deleted", &large,
         [&](const QString& path, const Layout&, const Snapshot&) {
             writeAt(path, 0, bytesOf(largeBeforeDeletes).left(kPage / 2));
             return Damage();
         }},
        {"a compacted template with its old pages left past the size its header gives", &largeDeletedAtEnd,
         compactedWithOldPages},
        {"a compacted template with its old pages left past the size its header gives", &smallDeletedAtEnd,
         compactedWithOldPages},
        // A page of another template copied over one of this template's:
        // its documents, numbered past this template's counter, are none
        // of this template's.
        {"another template's document leaf copied over a document leaf", &small,
         [&](const QString& path, const Layout& layout, const Snapshot&) {
             return pasteLargeLeaf(path, layout, QStringLiteral("TaoDa"), 3, 1000);
         }},
        {"another template's document leaf copied over a value leaf", &small,
         [&](const QString& path, const Layout& layout, const Snapshot&) {
             return pasteLargeLeaf(path, layout, QStringLiteral("td_Item"), 40, 950);
         }},
        // Another template's documents under numbers this one gave out: their
        // leaf stands where another of this template's belonged, and only
        // that leaf's rows are lost.
        {"another template's document leaf of numbers this one holds copied over a document leaf", &pristine,
         [&](const QString& path, const Layout& layout, const Snapshot&) {
             Damage d = pasteLargeLeaf(path, layout, QStringLiteral("TaoDa"), 6, 130);
             d.foreign = 0;
             return d;
         }},
        // An index leaf as it was before a document's values were deleted,
        // and a value leaf lost: the index names the deleted values too,
        // which no document owns any more.
        {"a stale index leaf naming a deleted document's values, and a value leaf's last sector zeroed",
         &deletedOne,
         [&](const QString& path, const Layout& layout, const Snapshot& before) {
             writeAt(path, (staleIndexPage - 1) * kPage, staleIndexBytes);
             return zeroLastSectors("td_Item", {100})(path, layout, before);
         }},
        // A long value's chain runs from its second page into another
        // value's third: that value is read whole, the first is not read
        // with its bytes.
        {"a long value's chain running into another value's third page", &pristine, chainIntoAnother},
        {"a long value's chain running into another value's third page", &small, chainIntoAnother},
        // Zeros over a leaf's head, as a file system loses a block of 4 KB
        // (or one of a torn larger page): of pages of 16 KB and 64 KB, at
        // the page's start and from before it. The rows whose cells lay
        // past the zeros come back, those that lay in them are counted, and
        // the values of those documents stay.
        {"a 4 KB block over the head of a document leaf of 16 KB pages zeroed", &large16,
         zeroLeafHead("TaoDa", 1, 0, 4096)},
        {"a 4 KB block over the head of a value leaf of 64 KB pages zeroed", &large64,
         zeroLeafHead("td_Item", 5, 0, 4096)},
        {"the one document leaf of 64 KB pages, its first five 4 KB blocks zeroed", &large64,
         zeroLeafHead("TaoDa", 0, 0, 5 * 4096)},
        {"the last document leaf of 16 KB pages torn, its first 4 KB block zeros", &large16,
         zeroLeafHead("TaoDa", -1, 0, 4096)},
        {"a 4 KB block not aligned to the page over a value leaf's head of 16 KB pages zeroed", &large16,
         zeroLeafHead("td_Item", 10, 1000, 3096)},
        {"a 4 KB block not aligned to the page over 2,500 bytes of a document leaf's head zeroed", &large16,
         zeroLeafHead("TaoDa", 2, 1596, 2500)},
        // The cell area of a leaf moved a few bytes from under its pointers:
        // the cells that hold together a few bytes off are read.
        {"the cells of a value leaf of 64 KB pages moved 3 bytes on", &large64, moveCells("td_Item", 4, 3)},
        {"the cells of a document leaf of 16 KB pages moved 2 bytes back", &large16, moveCells("TaoDa", 1, -2)},
        // A file cut inside its last page: what that page still holds is
        // read.
        {"a template of 64 KB pages cut 12 KB short", &large64, cutShort(12288)},
        {"a template of 16 KB pages cut 5,000 bytes short", &large16, cutShort(5000)},
        // Free-list trunks zeroed (the header still counting the free pages)
        // with the leaf whose place holds the ids of documents deleted
        // before: their freed leaves, which no list names any more, lie in
        // that place and do not take it; the live rows it held are counted
        // lost, and their values stay.
        {"the free list's trunks and the document leaf before deleted documents zeroed", &large,
         zeroTrunksAnd(zeroBeforeDeleted("TaoDa"), false)},
        {"the free list's trunks and the document leaf before deleted documents zeroed", &largeDeletedAtEnd,
         zeroTrunksAnd(zeroBeforeDeleted("TaoDa"), false)},
        {"the free list's trunk listing half its pages and the document leaf before deleted documents zeroed",
         &large, zeroTrunksAnd(zeroBeforeDeleted("TaoDa"), true)},
        {"the free list's trunks and the value leaf before deleted documents zeroed", &large,
         zeroTrunksAnd(zeroBeforeDeleted("td_Item"), false)},
        // The documents' counter stale, below the newest document's id, with
        // the id below it free: values that name the newest document say the
        // counter is what is wrong, and the document keeps its id.
        {"the documents' counter stale below the newest document, and a value leaf zeroed", &smallDeletedAtEnd,
         staleCounterAnd(397, 3)},
        {"the documents' counter a bit flipped below the newest document, and a value leaf zeroed",
         &largeDeletedAtEnd, staleCounterAnd(1096, 40)},
    };
    // Bytes changed at random places: whatever SQLite can still read of the
    // file comes back.
    QList<unsigned> seeds(60);
    std::iota(seeds.begin(), seeds.end(), 1u);
    seeds << 140;
    for (unsigned seed : std::as_const(seeds))
        cases.append(Case{"100 bytes changed at random places", seed % 2 ? &small : &pristine,
                          [seed, &hit](const QString& path, const Layout&, const Snapshot& before) {
                              std::mt19937 random(seed);
                              const qint64 size = QFile(path).size();
                              for (int i = 0; i < 100; ++i) {
                                  const qint64 at = qint64(random() % quint64(size));
                                  hit.insert(1 + at / kPage);
                                  writeAt(path, at, QByteArray(1, char(random() & 0xff)));
                              }
                              QSet<RowKey> all;
                              for (auto t = before.begin(); t != before.end(); ++t)
                                  for (auto r = t->begin(); r != t->end(); ++r)
                                      all.insert({t.key(), r.key()});
                              return all;
                          },
                          true});
    // Sectors read as zeros at random places.
    for (unsigned seed = 1; seed <= 6; ++seed)
        cases.append(
            Case{seed % 2 ? "16 sectors zeroed at random places" : "64 sectors zeroed at random places",
                 seed <= 4 ? &large : &pristine,
                 [seed, &hit](const QString& path, const Layout&, const Snapshot& before) {
                     std::mt19937 random(seed * 7919);
                     const qint64 sectors = QFile(path).size() / kSector;
                     for (int i = 0; i < (seed % 2 ? 16 : 64); ++i) {
                         const qint64 at = qint64(random() % quint64(sectors)) * kSector;
                         hit.insert(1 + at / kPage);
                         writeAt(path, at, QByteArray(kSector, '\0'));
                     }
                     QSet<RowKey> all;
                     for (auto t = before.begin(); t != before.end(); ++t)
                         for (auto r = t->begin(); r != t->end(); ++r)
                             all.insert({t.key(), r.key()});
                     return Damage(all);
                 },
                 true});
    // One bit flipped in a cell's row id, payload size or pointer.
    for (unsigned seed : {121u, 123u, 129u, 146u, 193u, 202u, 238u, 250u})
        cases.append(Case{"one bit flipped in a cell",
                          seed % 3 == 0   ? &small
                          : seed % 3 == 1 ? &large
                                          : &pristine,
                          [seed, &hit](const QString& path, const Layout& layout, const Snapshot&) {
                              return flipOneBit(path, layout, seed, hit);
                          },
                          true});
    // Rows whose only copy is on a free page: a page freed as its leaf was
    // merged with the next keeps the rows it moved there; that leaf is then
    // overwritten by another freed leaf. The index read whole names the
    // rows as live: they come back from the free page; the freed leaf's
    // own rows, deleted, do not.
    const auto freedOverLeafCopiedOnAFreePage = [](const char* table) {
        return [=](const QString& path, const Layout& layout, const Snapshot&) -> Damage {
            const QString name = QString::fromUtf8(table);
            QList<qint64> free;
            for (qint64 trunk : freeTrunks(path)) {
                free << trunk;
                const QByteArray t = pageOf(path, trunk);
                for (quint32 i = 0; i < be(t, 4, 4) && 12 + 4 * i <= quint32(kPage); ++i)
                    free << be(t, 8 + 4 * i, 4);
            }
            // The cells of a table leaf, by row id.
            const auto cellsByRow = [&](qint64 page) {
                QHash<qint64, QByteArray> cells;
                const QByteArray b = pageOf(path, page);
                if (b.size() != kPage || quint8(b[0]) != 0x0d) return cells;
                for (int at : cellsOf(b))
                    if (at >= 8 && at < kPage - 32) {
                        const test::RawCell c = test::Raw_Cell(b, page, at);
                        cells.insert(c.rowid, b.mid(at, cellBytes(c)));
                    }
                return cells;
            };
            QHash<qint64, QHash<qint64, QByteArray>> freeCells;
            for (qint64 page : std::as_const(free))
                freeCells.insert(page, cellsByRow(page));
            Layout::Leaf chosen;
            QSet<RowKey> copied;
            for (const Layout::Leaf& leaf : layout.leaves.value(name)) {
                const QHash<qint64, QByteArray> live = cellsByRow(leaf.page);
                QSet<RowKey> here;
                for (qint64 id : leaf.ids)
                    for (const auto& cells : std::as_const(freeCells))
                        if (cells.contains(id) && cells.value(id) == live.value(id)) here.insert({name, id});
                if (here.size() > copied.size()) {
                    copied = here;
                    chosen = leaf;
                }
            }
            if (copied.size() < 5) {
                ADD_FAILURE() << "no free page holds rows of a live leaf";
                return Damage();
            }
            // The freed leaf of most rows that holds none of the chosen
            // leaf's.
            qint64 over = 0;
            for (auto f = freeCells.begin(); f != freeCells.end(); ++f)
                if (std::none_of(chosen.ids.begin(), chosen.ids.end(), [&](qint64 id) { return f->contains(id); }) &&
                    (over == 0 || f->size() > freeCells.value(over).size()))
                    over = f.key();
            if (over == 0 || freeCells.value(over).isEmpty()) {
                ADD_FAILURE() << "no other freed leaf";
                return Damage();
            }
            writeAt(path, (chosen.page - 1) * kPage, pageOf(path, over));
            Damage d;
            for (qint64 id : chosen.ids)
                d.taken.insert({name, id});
            d.whole = copied;
            return d;
        };
    };
    cases.append({"a freed leaf written over a value leaf whose rows a free page holds too", &largeDeletedAtEnd,
                  freedOverLeafCopiedOnAFreePage("td_Item")});
    cases.append({"a freed leaf written over a value leaf whose rows a free page holds too", &smallDeletedAtEnd,
                  freedOverLeafCopiedOnAFreePage("td_Item")});
    // The cell area of a leaf moved a byte or two on, the first cell's last
    // bytes past the page's end: the bytes where that cell's pointer leads
    // are its neighbour's end and may parse; the neighbour, whole a byte
    // on, is read, as every cell moved with it is.
    cases.append({"the cells of a document leaf moved 1 byte on", &large, moveCells("TaoDa", 0, 1)});
    cases.append({"the cells of a document leaf moved 1 byte on", &small, moveCells("TaoDa", 0, 1)});
    cases.append({"the cells of a document leaf of 16 KB pages moved 1 byte on", &large16, moveCells("TaoDa", 0, 1)});
    cases.append({"the cells of a value leaf moved 2 bytes on", &pristine, moveCells("td_Item", 5, 2)});
    // Every trunk of the free list zeroed, the header's count of free pages
    // left as it was, and the leaf of a table holding the id after which the
    // ids leave their widest gap (documents deleted before; the leaf may
    // hold ids on both sides of it) zeroed; pages of any size.
    const auto zeroTrunksAndLeafBeforeDeleted = [](const char* table) {
        return [=](const QString& path, const Layout& layout, const Snapshot&) {
            const qint64 size = pageSizeOf(path);
            const QByteArray bytes = bytesOf(path);
            int trunks = 0;
            for (qint64 t = be(bytes, 32, 4); t > 1 && t * size <= bytes.size() && trunks < 10000; ++trunks) {
                writeAt(path, (t - 1) * size, QByteArray(size, '\0'));
                t = be(bytes, (t - 1) * size, 4);
            }
            EXPECT_GT(trunks, 0) << "no free list";
            const QString name = QString::fromUtf8(table);
            const QList<Layout::Leaf> leaves = layout.leaves.value(name);
            qsizetype widest = -1;
            qint64 gap = 0, previous = -1;
            for (qsizetype l = 0; l < leaves.size(); ++l)
                for (qint64 id : leaves[l].ids) {
                    if (previous >= 0 && id - previous > gap) {
                        gap = id - previous;
                        widest = leaves[l].ids.front() == id && l > 0 ? l - 1 : l;
                    }
                    previous = id;
                }
            QSet<RowKey> gone;
            if (widest < 0 || gap < 10) {
                ADD_FAILURE() << "no gap in the ids";
                return Damage(gone);
            }
            writeAt(path, (leaves[widest].page - 1) * size, QByteArray(size, '\0'));
            for (qint64 id : leaves[widest].ids)
                gone.insert({name, id});
            return Damage(gone);
        };
    };
    cases.append({"the free list's trunks and the document leaf before deleted documents of 2 KB pages zeroed",
                  &large2Deleted, zeroTrunksAndLeafBeforeDeleted("TaoDa")});
    cases.append({"the free list's trunks and the document leaf before deleted documents of 512-byte pages zeroed",
                  &large512Deleted, zeroTrunksAndLeafBeforeDeleted("TaoDa")});
    cases.append({"the free list's trunks and the document leaf before deleted documents of 2 KB pages zeroed",
                  &small2Deleted, zeroTrunksAndLeafBeforeDeleted("TaoDa")});
    cases.append({"the free list's trunks and the document leaf before deleted documents of 512-byte pages zeroed",
                  &small512Deleted, zeroTrunksAndLeafBeforeDeleted("TaoDa")});
    // Cells moved two bytes on (the first cell's neighbour's end parses
    // where the first's pointer leads) or back (each pointer leads into
    // the cell before its own, or before the cell area).
    cases.append({"the cells of a document leaf moved 2 bytes on", &large, moveCells("TaoDa", 0, 2)});
    cases.append({"the cells of a document leaf of 16 KB pages moved 2 bytes on", &large16, moveCells("TaoDa", 0, 2)});
    cases.append({"the cells of a value leaf moved 1 byte back", &pristine, moveCells("td_Item", 5, -1)});
    cases.append({"the cells of a value leaf moved 2 bytes back", &pristine, moveCells("td_Item", 5, -2)});
    // The first leaf's cell area begins right after its pointers: moved
    // back, its first cell takes bytes of the last pointer.
    cases.append({"the cells of a full value leaf moved 1 byte back over its last pointer", &pristine,
                  moveCells("td_Item", 0, -1)});
    cases.append({"the cells of a full value leaf moved 2 bytes back over its last pointer", &pristine,
                  moveCells("td_Item", 0, -2)});
    for (const Case& c : cases) {
        if ((&c - cases.data()) % kSlices != GetParam()) continue;
        SCOPED_TRACE(std::string(c.what) + " (case " + std::to_string(&c - cases.data()) + ")");
        const QString path = folder->file(QStringLiteral("读%1.ftd").arg(&c - cases.data()));
        ASSERT_TRUE(QFile::copy(*c.pristine, path));
        const Snapshot before = snapshotOf(path);
        const Layout layout = layoutOf(path, before);
        const QMap<QString, qint64> counters = countersOf(path);
        const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        const int failures = result->total_part_count();
        const Damage damage = c.damage(path, layout, before);
        if (result->total_part_count() != failures) continue; // the damage could not be made
        // What SQLite reads of the damaged file is no loss.
        QSet<RowKey> mayGo;
        const Snapshot damaged = readBySqlite(path, before);
        for (const RowKey& row : damage.taken)
            if (!damaged.value(row.first).contains(row.second) ||
                damaged.value(row.first).value(row.second) != before.value(row.first).value(row.second))
                mayGo.insert(row);
        QSet<RowKey> changed;
        for (auto t = layout.leaves.begin(); t != layout.leaves.end(); ++t)
            for (const Layout::Leaf& leaf : t.value())
                if (hit.contains(leaf.page))
                    for (qint64 id : leaf.ids)
                        changed.insert({t.key(), id});
        for (auto o = layout.overflow.begin(); o != layout.overflow.end(); ++o)
            if (std::any_of(o->begin(), o->end(), [&](qint64 p) { return hit.contains(p); })) changed.insert(o.key());
        hit.clear();
        expectRepaired(path, before, damaged, mayGo, counters, damage, changed, c.random);
    }
}

INSTANTIATE_TEST_SUITE_P(Slices, RepairShapesDamaged, ::testing::Range(0, kSlices));

// Pages of a template of the same shape written over a template's at the same
// page numbers: some of the rows they hold are the template's (the two were
// one file once), some are of documents the template deleted since. The
// values' index, read whole, names the rows the pages took though it does
// not name the other template's: the loss is counted from it.
TEST_F(RepairShapesDamaged, PagesOfATemplateOfTheSameShapeAreCountedByTheIndex) {
    struct Case {
        const QString* path;
        const QString* other;
    };
    for (const Case& c : {Case{&largeDeletedAtEnd, &large}, Case{&smallDeletedAtEnd, &small}}) {
        SCOPED_TRACE(c.path->toStdString());
        const QString path = folder->file(QStringLiteral("同形.ftd"));
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(*c.path, path));
        const Snapshot before = snapshotOf(path);
        const Layout layout = layoutOf(path, before);
        // The first twelve value leaves that differ from the other's pages.
        QSet<qint64> leaves;
        for (const Layout::Leaf& leaf : layout.leaves.value(QStringLiteral("td_Item")))
            leaves.insert(leaf.page);
        const QByteArray own = bytesOf(path), theirs = bytesOf(*c.other);
        int copied = 0;
        for (qint64 page = 2; page * kPage <= std::min(own.size(), theirs.size()) && copied < 12; ++page) {
            const QByteArray now = theirs.mid((page - 1) * kPage, kPage);
            if (!leaves.contains(page) || quint8(now[0]) != 0x0d || own.mid((page - 1) * kPage, kPage) == now)
                continue;
            writeAt(path, (page - 1) * kPage, now);
            ++copied;
        }
        ASSERT_EQ(copied, 12);
        // What SQLite still reads of the damaged file; of it, the rows that
        // are this file's own (not the other's, read under the same ids).
        const Snapshot readable = snapshotOf(path);

        const RepairOutcome out = Repair_Template(path, App().BlankTemplateFile);
        ASSERT_EQ(out.kind, RepairOutcome::Rebuilt) << out.error.description.toStdString();
        EXPECT_TRUE(Integrity_Problems(path).isEmpty());
        const Snapshot after = snapshotOf(path);
        qint64 ownRead = 0;
        for (auto table = readable.begin(); table != readable.end(); ++table)
            for (auto row = table->begin(); row != table->end(); ++row)
                if (before.value(table.key()).value(row.key()) == row.value()) {
                    ++ownRead;
                    EXPECT_EQ(after.value(table.key()).value(row.key()), row.value())
                        << "readable row left out: " << table.key().toStdString() << ' ' << row.key();
                }
        EXPECT_GT(ownRead, 0);
        qint64 lost = 0;
        for (auto table = before.begin(); table != before.end(); ++table) {
            const auto& now = after.value(table.key());
            for (auto row = now.begin(); row != now.end(); ++row)
                EXPECT_EQ(table->value(row.key()), row.value()) << table.key().toStdString() << ' ' << row.key();
            for (auto row = table->begin(); row != table->end(); ++row)
                lost += now.contains(row.key()) ? 0 : 1;
        }
        EXPECT_GT(lost, 0);
        EXPECT_GE(out.lost, lost);
        EXPECT_LE(out.lost, lost + lost / 4 + 5);
    }
}

namespace {

// Templates whose deleted rows left no trace: the small and the large one
// written anew (VACUUM drops the rows an older version left on freed pages)
// on pages of 4 KB, 2 KB and 512 bytes, and each of those once more with
// documents deleted by this program, which writes zeros over what it
// deletes.
class RepairCounts : public RepairShapes {
protected:
    struct Base {
        QString path;
        qint64 pageSize = 0;
        const char* what = "";
    };
    static void SetUpTestSuite() {
        RepairShapes::SetUpTestSuite();
        small = folder->newTemplate(QStringLiteral("小.ftd"));
        fillSmallTemplate(small);
        large = folder->newTemplate(QStringLiteral("大.ftd"));
        fillLargeTemplate(large, folder->file(QStringLiteral("大删除前.ftd")));
        for (const auto& [name, from] : {std::pair(QStringLiteral("小"), small), std::pair(QStringLiteral("大"), large)})
            for (const int pageSize : {4096, 2048, 512}) {
                const QString vacuumed = folder->file(QStringLiteral("%1%2压缩.ftd").arg(name).arg(pageSize));
                ASSERT_TRUE(QFile::copy(from, vacuumed));
                test::Exec_On_File(vacuumed, {QStringLiteral("PRAGMA journal_mode = DELETE"),
                                              QStringLiteral("PRAGMA page_size = %1").arg(pageSize),
                                              QStringLiteral("VACUUM")});
                ASSERT_EQ(pageSizeOf(vacuumed), pageSize);
                bases.push_back({vacuumed, pageSize, "written anew"});
                const QString deleted = folder->file(QStringLiteral("%1%2覆删.ftd").arg(name).arg(pageSize));
                ASSERT_TRUE(QFile::copy(vacuumed, deleted));
                test::Exec_On_File(
                    deleted,
                    {QStringLiteral("PRAGMA secure_delete = ON"), QStringLiteral("BEGIN"),
                     QStringLiteral("DELETE FROM td_Item WHERE TaoDa_id % 10 = 3 OR TaoDa_id BETWEEN 150 AND 190"),
                     QStringLiteral("DELETE FROM TaoDa WHERE id % 10 = 3 OR id BETWEEN 150 AND 190"),
                     QStringLiteral("COMMIT")});
                bases.push_back({deleted, pageSize, "deleted over with zeros"});
            }
    }
    static inline std::vector<Base> bases;
    static inline QString small, large;
};

} // namespace

// A template whose deleted rows left no trace, cut at a quarter, at half or
// at three quarters of its pages: what is left is read, and the rows lost
// are counted from what the file can have held. Where the file cannot tell
// the deleted rows from the lost ones (no index read whole, ids unread that
// may have been deleted), the count is a bound, said as one, and never more
// than the lost pages can hold of the table's rows.
TEST_F(RepairCounts, FilesCutShortCountNoMoreRowsLostThanTheyHeld) {
    for (const Base& base : bases)
        for (const int quarters : {1, 2, 3}) {
            SCOPED_TRACE(QStringLiteral("%1, %2 bytes a page (%3), cut at %4/4")
                             .arg(QString::fromUtf8(base.what))
                             .arg(base.pageSize)
                             .arg(base.path)
                             .arg(quarters)
                             .toStdString());
            const QString path = folder->file(QStringLiteral("截.ftd"));
            QFile::remove(path);
            QFile::remove(path + QStringLiteral(".damaged"));
            ASSERT_TRUE(QFile::copy(base.path, path));
            const Snapshot before = snapshotOf(path);
            const QMap<QString, qint64> counters = countersOf(path);
            const qint64 pages = QFile(path).size() / base.pageSize, kept = pages * quarters / 4;
            ASSERT_TRUE(QFile(path).resize(kept * base.pageSize));
            QSet<RowKey> all;
            for (auto t = before.begin(); t != before.end(); ++t)
                for (auto r = t->begin(); r != t->end(); ++r)
                    all.insert({t.key(), r.key()});
            const Snapshot damaged = readBySqlite(path, before);
            QSet<RowKey> mayGo;
            for (const RowKey& row : std::as_const(all))
                if (damaged.value(row.first).value(row.second) != before.value(row.first).value(row.second))
                    mayGo.insert(row);
            const qint64 lostPages = pages - kept;
            const RepairOutcome out = Repair_Template(path, App().BlankTemplateFile);
            ASSERT_EQ(out.kind, RepairOutcome::Rebuilt) << out.error.description.toStdString();
            const Snapshot after = snapshotOf(path);
            qint64 lost = 0, idsUnread = 0;
            bool tells = true;
            QStringList leftOut;
            for (auto t = before.begin(); t != before.end(); ++t) {
                const auto& now = after.value(t.key());
                qint64 firstLost = std::numeric_limits<qint64>::max();
                for (auto r = t->begin(); r != t->end(); ++r) {
                    if (now.contains(r.key())) {
                        EXPECT_EQ(now.value(r.key()), r.value()) << t.key().toStdString() << ' ' << r.key();
                        continue;
                    }
                    ++lost;
                    firstLost = std::min(firstLost, r.key());
                    if (!mayGo.contains({t.key(), r.key()})) leftOut << t.key() + u' ' + QString::number(r.key());
                }
                for (auto r = now.begin(); r != now.end(); ++r)
                    EXPECT_TRUE(t->contains(r.key())) << "a row back that was not there: " << t.key().toStdString()
                                                      << ' ' << r.key();
                // The ids the counter gave out that no row read has: the most
                // rows the table can have lost. Where rows were deleted among
                // the ids past the first row lost, nothing in a file cut short
                // without an index read whole tells them from rows lost.
                if (!counters.contains(t.key())) {
                    idsUnread += t->size() - now.size();
                    continue;
                }
                const qint64 counter = counters.value(t.key());
                idsUnread += counter - now.size();
                for (qint64 id = firstLost; id <= counter && tells; ++id)
                    tells = t->contains(id);
            }
            EXPECT_TRUE(leftOut.isEmpty()) << leftOut.size() << " readable rows left out, "
                                           << leftOut.mid(0, 6).join(QStringLiteral(", ")).toStdString();
            EXPECT_GE(out.lost, lost);
            EXPECT_EQ(out.orphans, 0);
            if (out.lost <= lost + lost / 4 + 5) continue;
            EXPECT_FALSE(tells) << "counted " << out.lost << " of " << lost << " lost, though the file tells";
            // A bound, said as one: no more than the ids unread, nor than the
            // lost pages can hold of rows of no values at all.
            EXPECT_TRUE(out.lostAtMost);
            EXPECT_LE(out.lost, idsUnread);
            constexpr int kSmallestCell = 2 + 1 + 1 + 1 + 8;
            EXPECT_LE(out.lost, lostPages * ((base.pageSize - 8) / kSmallestCell));
        }
}

// Another template's document leaf, and the leaves of its documents' values,
// written over a document leaf and as many value leaves of this one. Where
// the other's rows lie past this file's counters they are counted apart;
// where the other's leaf holds ids of this file's neighbouring leaves too, it
// is no page of this file and none of its rows is read. Every row of this
// file's pages written over is counted lost, and the values of its documents
// lost are kept.
TEST_F(RepairCounts, AnotherTemplatesDocumentsWithTheirValuesOverLeavesAreCountedLost) {
    struct Case {
        const QString* target;
        const QString* other;
        qint64 around; // a document of the other's leaf
    };
    for (const Case& c : {Case{&pristine, &large, 1000}, Case{&small, &large, 1000}, Case{&large, &pristine, 500},
                          Case{&small, &pristine, 200}}) {
        SCOPED_TRACE(c.target->toStdString() + " <- " + c.other->toStdString() + " " + std::to_string(c.around));
        const Snapshot others = snapshotOf(*c.other);
        const Layout otherLayout = layoutOf(*c.other, others);
        // The other's document leaf holding `around`, and the value leaves
        // holding only values of its documents.
        Layout::Leaf documentLeaf;
        for (const Layout::Leaf& leaf : otherLayout.leaves.value(QStringLiteral("TaoDa")))
            if (leaf.ids.contains(c.around)) documentLeaf = leaf;
        ASSERT_FALSE(documentLeaf.ids.isEmpty());
        QSet<qint64> values;
        {
            sqlite3* db = nullptr;
            sqlite3_open_v2(QFile::encodeName(*c.other).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT id FROM td_Item WHERE TaoDa_id BETWEEN ? AND ?", -1, &st, nullptr);
            sqlite3_bind_int64(st, 1, documentLeaf.ids.front());
            sqlite3_bind_int64(st, 2, documentLeaf.ids.back());
            while (sqlite3_step(st) == SQLITE_ROW)
                values.insert(sqlite3_column_int64(st, 0));
            sqlite3_finalize(st);
            sqlite3_close(db);
        }
        QList<Layout::Leaf> valueLeaves;
        for (const Layout::Leaf& leaf : otherLayout.leaves.value(QStringLiteral("td_Item")))
            if (!leaf.ids.isEmpty() &&
                std::all_of(leaf.ids.begin(), leaf.ids.end(), [&](qint64 id) { return values.contains(id); }))
                valueLeaves << leaf;
        ASSERT_GE(valueLeaves.size(), 1);
        const QString path = folder->file(QStringLiteral("他档.ftd"));
        QFile::remove(path);
        QFile::remove(path + QStringLiteral(".damaged"));
        ASSERT_TRUE(QFile::copy(*c.target, path));
        const Snapshot before = snapshotOf(path);
        const Layout layout = layoutOf(path, before);
        const QMap<QString, qint64> counters = countersOf(path);
        const bool past = counters.value(QStringLiteral("TaoDa")) < documentLeaf.ids.front();
        Damage damage;
        const QList<Layout::Leaf> ownDocuments = layout.leaves.value(QStringLiteral("TaoDa"));
        const Layout::Leaf over = ownDocuments[ownDocuments.size() / 2];
        writeAt(path, (over.page - 1) * kPage, pageOf(*c.other, documentLeaf.page));
        if (past) damage.foreign += documentLeaf.ids.size();
        for (qint64 id : over.ids)
            damage.taken.insert({QStringLiteral("TaoDa"), id});
        const QList<Layout::Leaf> ownValues = layout.leaves.value(QStringLiteral("td_Item"));
        for (qsizetype i = 0; i < valueLeaves.size(); ++i) {
            const Layout::Leaf& at = ownValues[ownValues.size() / 3 + i];
            writeAt(path, (at.page - 1) * kPage, pageOf(*c.other, valueLeaves[i].page));
            if (past) damage.foreign += valueLeaves[i].ids.size();
            for (qint64 id : at.ids)
                damage.taken.insert({QStringLiteral("td_Item"), id});
        }
        const Snapshot damaged = readBySqlite(path, before);
        QSet<RowKey> mayGo;
        for (const RowKey& row : std::as_const(damage.taken))
            if (damaged.value(row.first).value(row.second) != before.value(row.first).value(row.second))
                mayGo.insert(row);
        expectRepaired(path, before, damaged, mayGo, counters, damage);
    }
}
