// Bringing a template up to the reference template's table structure.

#include "core/AppState.h"
#include "core/frmMsg.h"
#include "core/GoupData.h"
#include "platform/base/Units.h"
#include "platform/db/Database.h"
#include "platform/db/Maintenance.h"
#include "platform/db/Recordset.h"
#include "platform/reader/LongWork.h"
#include "support/ProgramFolder.h"
#include "support/RawSql.h"
#include "support/TemplateFixture.h"
#include "support/UpgradeCheckWatch.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <algorithm>

#include <sqlite3.h>
#include <unistd.h>

using namespace jh;

namespace {

FieldDef fieldOf(const char* name, FieldType type, int size = 0, bool counter = false,
                 bool required = false) {
    FieldDef f;
    f.name = QString::fromUtf8(name);
    f.type = type;
    f.size = size;
    f.autoIncrement = counter;
    f.required = required;
    return f;
}

struct Removal {
    const char* table;
    const char* field; // empty: the whole table
};

class Upgrade : public ::testing::Test {
protected:
    // A template with a document, an item and a box, made by the current
    // program and then stripped of what an older version did not have.
    QString olderTemplate(const QString& name, const QList<Removal>& removals) {
        const QString path = folder.newTemplate(name);
        const test::TemplateFixture t(path);
        t.item({.name = QStringLiteral("金额"), .type = QStringLiteral("数字")});
        t.document(QStringLiteral("一号"), {{QStringLiteral("金额"), QStringLiteral("12")}});
        t.box({.item = QStringLiteral("金额")});
        auto db = Database::open(path);
        for (const Removal& r : removals) {
            if (*r.field)
                db->dropField(QString::fromUtf8(r.table), QString::fromUtf8(r.field));
            else
                db->dropTable(QString::fromUtf8(r.table));
        }
        return path;
    }

    static void prepare(GoupData& g, const QString& path) {
        g.SourceFile = App().BlankTemplateFile;
        g.Destination = path;
    }

    // Every table and field of the reference template is in the file, as
    // the reference defines it.
    static void expectReferenceStructure(const QString& path) {
        auto reference = Database::open(App().BlankTemplateFile, true);
        auto db = Database::open(path, true);
        for (const QString& name : reference->tableNames()) {
            if (name.startsWith(QStringLiteral("MSys"), Qt::CaseInsensitive)) continue;
            SCOPED_TRACE(name.toStdString());
            ASSERT_TRUE(db->hasTable(name));
            const TableDef want = reference->tableDef(name);
            const TableDef have = db->tableDef(name);
            for (const FieldDef& f : want.fields) {
                SCOPED_TRACE(f.name.toStdString());
                const FieldDef* g = have.field(f.name);
                ASSERT_NE(g, nullptr);
                EXPECT_EQ(g->type, f.type);
                EXPECT_EQ(g->autoIncrement, f.autoIncrement);
                EXPECT_EQ(g->size, f.size);
                EXPECT_EQ(g->defaultValue, f.defaultValue);
                EXPECT_EQ(g->allowZeroLength, f.allowZeroLength);
                EXPECT_EQ(g->properties, f.properties);
            }
        }
    }

    // An older template of about 2,500 pages: 60,000 value rows.
    QString largeOlderTemplate(const QString& name) {
        const QString path = olderTemplate(name, {{"Report", ""}});
        test::Exec_On_File(
            path,
            {QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 60000) "
                            "INSERT INTO td_Item (TaoDa_id, TheName, Content) "
                            "SELECT x / 20 + 2, '金额', printf('%0100d', x) FROM n")});
        return path;
    }
    static QByteArray bytes(const QString& file) {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    // A copy of the reference template to serve as a model of its own.
    QString modelCopy() const {
        const QString model = folder.file("model.ftd");
        QFile::copy(App().BlankTemplateFile, model);
        return model;
    }

    static qint64 count(const QString& path, const QString& table) {
        return Database::open(path, true)
            ->scalar(QStringLiteral("select count(*) from [%1]").arg(table))
            .toLong();
    }

    test::ProgramFolder folder;
};

} // namespace

TEST_F(Upgrade, OlderTemplatesGainWhatTheyLackAndKeepTheirRows) {
    struct Case {
        const char* what;
        QList<Removal> removals;
        int tables, fields;
    };
    const QList<Case> cases = {
        {"current", {}, 0, 0},
        {"no Item_Field", {{"Item_Field", ""}}, 1, 0},
        {"no Auto_ID", {{"Item", "Auto_ID"}}, 0, 1},
        {"no Report, fewer fields",
         {{"Report", ""}, {"Coordinate", "Model_ID"}, {"TaoDa", "打印数量"}},
         1,
         2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = olderTemplate(QStringLiteral("t%1.ftd").arg(++n), c.removals);
        GoupData g;
        prepare(g, path);
        g.Run();
        EXPECT_TRUE(g.OK);
        EXPECT_EQ(g.tablesAdded(), c.tables);
        EXPECT_EQ(g.fieldsAdded(), c.fields);
        expectReferenceStructure(path);
        EXPECT_EQ(count(path, "TaoDa"), 1);
        EXPECT_EQ(count(path, "td_Item"), 1);
        EXPECT_EQ(count(path, "Item"), 1);
        EXPECT_EQ(count(path, "Coordinate"), 2); // the system row and the box
        EXPECT_TRUE(Integrity_Problems(path).isEmpty());
        EXPECT_FALSE(Is_Database_Locked(path));
    }
}

// Each table of the reference template missing in turn, and each of its
// fields (the k-th field of every table at once, k = 0, 1, ...), from a
// template with rows in every table: the upgrade brings back every table and
// field as the reference defines them, and every row keeps the values it
// had.
TEST_F(Upgrade, EveryMissingTableOrFieldComesBackAndTheRowsKeepTheirValues) {
    const QString full = olderTemplate("full.ftd", {});
    {
        const test::TemplateFixture t(full);
        t.setting(QStringLiteral("纸张"), QStringLiteral("9"));
        t.execute("insert into Report (TheName, isPrint, PrintOrder, ColWidth, Calc) values (?, True, 1, 12.5, 1)",
                  {QStringLiteral("金额")});
        t.execute("insert into Item_Field (ItemName, TableName, FieldName) values (?, 'a.csv', 'b')",
                  {QStringLiteral("金额")});
    }
    // Every row of every table, field by field, but what was taken away.
    const auto rows = [](const QString& path, const QStringList& leftOut) {
        auto db = Database::open(path, true);
        QStringList out;
        for (const QString& table : db->tableNames()) {
            if (table.startsWith(QStringLiteral("MSys"), Qt::CaseInsensitive) || leftOut.contains(table)) continue;
            for (auto rs = db->openRecordset(table); !rs->isEOF(); rs->MoveNext()) {
                QStringList cells;
                for (int i = 0; i < rs->fieldCount(); ++i)
                    if (!leftOut.contains(table + u'.' + rs->fieldName(i)))
                        cells << rs->fieldName(i) + u'=' + rs->value(i).toText();
                cells.sort();
                out << table + u':' + cells.join(u'|');
            }
        }
        return out;
    };
    auto reference = Database::open(App().BlankTemplateFile, true);
    QList<TableDef> tables;
    for (const QString& table : reference->tableNames())
        if (!table.startsWith(QStringLiteral("MSys"), Qt::CaseInsensitive)) tables << reference->tableDef(table);
    ASSERT_FALSE(tables.isEmpty());
    QList<QStringList> rounds;
    for (const TableDef& t : tables)
        rounds << QStringList{t.name};
    for (int k = 0;; ++k) {
        QStringList round;
        for (const TableDef& t : tables)
            if (k < t.fields.size()) round << t.name + u'.' + t.fields[k].name;
        if (round.isEmpty()) break;
        rounds << round;
    }
    int n = 0;
    for (const QStringList& removals : rounds) {
        SCOPED_TRACE(removals.join(u' ').toStdString());
        const QString path = folder.file(QStringLiteral("m%1.ftd").arg(++n));
        ASSERT_TRUE(QFile::copy(full, path));
        {
            auto db = Database::open(path);
            for (const QString& removal : removals) {
                const QString table = removal.section(u'.', 0, 0);
                const QString field = removal.section(u'.', 1);
                if (field.isEmpty()) {
                    db->dropTable(table);
                    continue;
                }
                TableDef without = db->tableDef(table);
                without.fields.removeIf([&](const FieldDef& f) { return f.name == field; });
                without.indexes.removeIf([&](const QStringList& index) { return index.contains(field); });
                Remake_Table(*db, without);
            }
            ASSERT_EQ(Missing_Structure(*db, *reference), removals);
        }
        const QStringList before = rows(path, removals);
        GoupData g;
        prepare(g, path);
        g.Run();
        ASSERT_TRUE(g.OK);
        expectReferenceStructure(path);
        EXPECT_TRUE(Missing_Structure(*Database::open(path, true), *reference).isEmpty());
        EXPECT_EQ(rows(path, removals), before);
    }
}

TEST_F(Upgrade, WhatTheFileHasOfItsOwnStaysAsItIs) {
    const QString path = folder.file("own.ftd");
    {
        auto db = Database::create(path);
        // An older table under another letter case, a field of another size
        // and type, and a table and field the reference does not know.
        TableDef item;
        item.name = "item";
        item.fields = {fieldOf("id", FieldType::Long, 0, true), fieldOf("thename", FieldType::Text, 20),
                       fieldOf("Auto_ID", FieldType::Double), fieldOf("Mine", FieldType::Memo)};
        db->createTable(item);
        TableDef own;
        own.name = "Notes";
        own.fields = {fieldOf("Text", FieldType::Text, 10)};
        db->createTable(own);
        db->execute("insert into Notes (Text) values ('keep')");
        db->execute("insert into item (thename, Mine) values ('a', 'mine')");
    }
    GoupData g;
    prepare(g, path);
    g.Run();
    ASSERT_TRUE(g.OK);
    auto db = Database::open(path, true);
    QStringList items;
    for (const QString& t : db->tableNames())
        if (t.compare("item", Qt::CaseInsensitive) == 0) items << t;
    EXPECT_EQ(items, QStringList{"item"});
    const TableDef item = db->tableDef("Item");
    EXPECT_EQ(item.field("TheName")->size, 20);
    EXPECT_EQ(item.field("Auto_ID")->type, FieldType::Double);
    ASSERT_NE(item.field("Mine"), nullptr);
    ASSERT_NE(item.field("DataType"), nullptr);
    EXPECT_EQ(item.field("DataType")->defaultValue, QStringLiteral("\"文本\""));
    EXPECT_EQ(db->scalar("select Text from Notes").toText(), "keep");
    EXPECT_EQ(db->scalar("select DataType from item").toText(), QStringLiteral("文本"));
}

TEST_F(Upgrade, CustomPropertiesComeAlongAndSystemTablesStayBehind) {
    const QString model = modelCopy();
    {
        auto db = Database::open(model);
        db->setProperty("Item", "Content", "Caption", QStringLiteral("样本"));
        db->setProperty("Report", "", "Description", QStringLiteral("统计"));
        for (const char* name : {"MSysExtra", "msysOther"}) {
            TableDef sys;
            sys.name = name;
            sys.fields = {fieldOf("x", FieldType::Long)};
            db->createTable(sys);
        }
    }
    const QString path = olderTemplate("p.ftd", {{"Report", ""}, {"Item", "Content"}});
    GoupData g;
    g.SourceFile = model;
    g.Destination = path;
    g.Run();
    ASSERT_TRUE(g.OK);
    auto db = Database::open(path, true);
    EXPECT_EQ(db->property("Item", "Content", "Caption"), QStringLiteral("样本"));
    EXPECT_EQ(db->property("Report", "", "Description"), QStringLiteral("统计"));
    EXPECT_FALSE(db->hasTable("MSysExtra"));
    EXPECT_FALSE(db->hasTable("msysOther"));
}

// A table the upgrade makes has the model's counter; so has a table of the
// file that lacked it, made again with the counter first, its rows kept and
// numbered in their stored order. (A counter added as a plain field left
// every new row without a number: a document without its id.)
TEST_F(Upgrade, MadeTableKeepsItsCounterAndATableWithoutItsCounterGetsItBack) {
    const QString path = olderTemplate("c.ftd", {{"Report", ""}, {"Item_Field", ""}});
    {
        // An older Item_Field without its counter, with an index and rows.
        TableDef old;
        old.name = "Item_Field";
        old.fields = {fieldOf("ItemName", FieldType::Text, 100), fieldOf("FieldName", FieldType::Text, 100)};
        old.indexes = {{"ItemName"}};
        auto db = Database::open(path);
        db->createTable(old);
        db->execute("insert into Item_Field (ItemName, FieldName) values ('b', 'x')");
        db->execute("insert into Item_Field (ItemName, FieldName) values ('a', 'y')");
    }
    GoupData g;
    prepare(g, path);
    g.Run();
    ASSERT_TRUE(g.OK);
    EXPECT_EQ(g.tablesAdded(), 1);
    EXPECT_EQ(g.fieldsAdded(), 2); // the counter and TableName
    auto db = Database::open(path);
    EXPECT_TRUE(db->tableDef("Report").fields[0].autoIncrement);
    const TableDef mapping = db->tableDef("Item_Field");
    EXPECT_EQ(mapping.fields[0].name, "id");
    EXPECT_TRUE(mapping.fields[0].autoIncrement);
    EXPECT_EQ(mapping.indexes, QList<QStringList>{{"ItemName"}});
    QStringList rows;
    for (auto rs = db->openRecordset("Item_Field"); !rs->isEOF(); rs->MoveNext())
        rows << rs->value("id").toText() + rs->value("ItemName").toText() + rs->value("FieldName").toText();
    EXPECT_EQ(rows, (QStringList{"1bx", "2ay"}));
    db->execute("insert into Item_Field (ItemName) values ('c')");
    EXPECT_EQ(db->scalar("select id from Item_Field where ItemName = 'c'").toLong(), 3);
    db->execute("insert into Report (TheName) values ('a')");
    db->execute("insert into Report (TheName) values ('b')");
    db->execute("delete from Report where TheName = 'b'");
    db->execute("insert into Report (TheName) values ('c')");
    EXPECT_EQ(db->scalar("select id from Report where TheName = 'c'").toLong(), 3);
}

// A field name of the file's own that the statements cannot name: the table
// without its counter is not made again, and the run fails as a whole.
TEST_F(Upgrade, ATableWithoutItsCounterWhoseFieldCannotBeNamedFailsAndChangesNothing) {
    const QString path = olderTemplate("q.ftd", {{"Item_Field", ""}});
    {
        TableDef old;
        old.name = "Item_Field";
        old.fields = {fieldOf("ItemName", FieldType::Text, 100), fieldOf("a] from x; --", FieldType::Text, 10)};
        auto db = Database::open(path);
        db->createTable(old);
        db->execute("insert into Item_Field (ItemName) values ('keep')");
    }
    GoupData g;
    prepare(g, path);
    g.Run();
    EXPECT_FALSE(g.OK);
    auto db = Database::open(path, true);
    const TableDef mapping = db->tableDef("Item_Field");
    EXPECT_EQ(mapping.field("id"), nullptr);
    EXPECT_NE(mapping.field("a] from x; --"), nullptr);
    EXPECT_EQ(db->scalar("select ItemName from Item_Field").toText(), "keep");
}

TEST_F(Upgrade, MissingFileIsMadeWithEveryTableAndNoRows) {
    const QString path = folder.file("new.ftd");
    GoupData g;
    prepare(g, path);
    g.Run();
    ASSERT_TRUE(g.OK);
    expectReferenceStructure(path);
    EXPECT_EQ(count(path, "Coordinate"), 0);
    EXPECT_FALSE(QFile::exists(path + ".new"));
}

TEST_F(Upgrade, FileInUseOrMissingModelChangesNothing) {
    const QString path = olderTemplate("u.ftd", {{"Report", ""}});
    const auto bytes = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    const QByteArray before = bytes();
    {
        // Another running program holds the file.
        QFile lock(Lock_File_Path(path));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(qint64(::getppid())) + '\n');
    }
    GoupData held;
    prepare(held, path);
    held.Run();
    EXPECT_FALSE(held.OK);
    QFile::remove(Lock_File_Path(path));

    GoupData noModel;
    prepare(noModel, path);
    noModel.SourceFile = folder.file("ini/none.ftd");
    noModel.Run();
    EXPECT_FALSE(noModel.OK);
    EXPECT_EQ(bytes(), before);
}

TEST_F(Upgrade, FailureLeavesTheFileAsItWas) {
    // The model asks for a required field without default, which a table
    // with rows cannot take; the table the upgrade made before is undone.
    const QString model = modelCopy();
    {
        auto db = Database::open(model);
        TableDef taoda = db->tableDef("TaoDa");
        taoda.fields << fieldOf("Must", FieldType::Long, 0, false, true);
        db->dropTable("TaoDa");
        db->createTable(taoda);
    }
    const QString path = olderTemplate("f.ftd", {{"Item_Field", ""}});
    GoupData g;
    g.SourceFile = model;
    g.Destination = path;
    g.Run();
    EXPECT_FALSE(g.OK);
    auto db = Database::open(path, true);
    EXPECT_FALSE(db->hasTable("Item_Field"));
    EXPECT_EQ(db->tableDef("TaoDa").field("Must"), nullptr);
}

TEST_F(Upgrade, FileThatIsNoDatabaseIsAnError) {
    const QString path = folder.file("text.ftd");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2048, 'x'));
    f.close();
    GoupData g;
    prepare(g, path);
    EXPECT_THROW(g.Run(), DbError);
}

TEST_F(Upgrade, ADamagedFileIsRefusedAsSuchAndLeftAsItWas) {
    // An older file whose value rows lost a page: SQLite's check fails,
    // though its definitions read as ever. Adding what it lacks would
    // leave the damage and call the file upgraded.
    const QString path = olderTemplate("d.ftd", {{"Report", ""}});
    {
        auto db = Database::open(path);
        Transaction tx(*db);
        for (int n = 0; n < 400; ++n)
            db->execute("insert into td_Item (TaoDa_id, TheName, Content) values (?, '备注', ?)",
                        {Variant(n + 2), Variant(QString(100, u'款'))});
        tx.commit();
    }
    const QList<qint64> pages = test::Leaf_Pages(path, "td_Item");
    ASSERT_GT(pages.size(), 2);
    const qint64 page = pages[pages.size() / 2];
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek((page - 1) * 4096);
        f.write(QByteArray(4096, '\0'));
    }
    ASSERT_FALSE(Integrity_Problems(path).isEmpty());
    const auto bytes = [](const QString& file) {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    const QByteArray before = bytes(path);
    GoupData g;
    prepare(g, path);
    try {
        g.Run();
        ADD_FAILURE() << "a damaged file was upgraded";
    } catch (const DbError& e) {
        EXPECT_TRUE(Is_File_Damaged_Error(e)) << e.description().toStdString();
    }
    EXPECT_EQ(bytes(path), before);

    // A file that is no database at all is refused, but is not damaged.
    const QString text = folder.file("notes.ftd");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2048, 'x'));
    }
    GoupData notes;
    prepare(notes, text);
    try {
        notes.Run();
        ADD_FAILURE() << "a text was upgraded";
    } catch (const DbError& e) {
        EXPECT_FALSE(Is_File_Damaged_Error(e));
    }
}

TEST_F(Upgrade, ProgressWindowFollowsTablesAndFields) {
    const QString path = olderTemplate("w.ftd", {{"Item_Field", ""}});
    GoupData g;
    prepare(g, path);
    g.isShow = true;
    QStringList seen;
    int maxTables = 0;
    g.onStep = [&](const QString& table, const QString& field) {
        frmMsg* w = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<frmMsg*>(top); m && m->isVisible()) w = m;
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("正在升级 ") + path);
        maxTables = w->pb2->maximum();
        if (field.isEmpty())
            seen << w->Label1[2]->text() + QString::number(w->pb2->value());
        else if (table == "Item_Field")
            seen << w->Label1[1]->text() + QString::number(w->pb1->value());
    };
    g.Run();
    ASSERT_TRUE(g.OK);
    auto reference = Database::open(App().BlankTemplateFile, true);
    EXPECT_EQ(maxTables, reference->tableNames().size() + 1);
    EXPECT_TRUE(seen.contains(QStringLiteral("正在检查[Item_Field]表......") +
                              QString::number(reference->tableNames().indexOf("Item_Field") + 1)));
    EXPECT_TRUE(seen.contains(QStringLiteral("正在检查[FieldName]项......4")));
    // The window is gone once the run ends.
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<frmMsg*>(top) && top->isVisible());
}

// The check of the whole file, on a large template: the window shows how
// far it has got, again and again, with its 停止, and the program's events
// are handled meanwhile (each turn of them is seen); the run then goes on.
TEST_F(Upgrade, TheCheckOfALargeFileShowsHowFarItHasGotWhileTheProgramsEventsGoOn) {
    const QString path = largeOlderTemplate("大.ftd");
    test::UpgradeCheckWatch watch;
    GoupData g;
    prepare(g, path);
    g.isShow = true;
    g.Run();
    ASSERT_TRUE(g.OK);
    EXPECT_TRUE(Database::open(path, true)->hasTable("Report"));
    ASSERT_GT(watch.turns.size(), 2);
    QList<int> values;
    for (const test::UpgradeCheckWatch::Turn& turn : watch.turns) {
        EXPECT_EQ(turn.title, QStringLiteral("正在升级 ") + path);
        EXPECT_TRUE(turn.stopShown);
        EXPECT_LT(turn.value, turn.maximum);
        if (values.isEmpty() || values.back() != turn.value) values << turn.value;
    }
    // The bar moved forward, more than once.
    EXPECT_GT(values.size(), 2);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<frmMsg*>(top) && top->isVisible());
}

// 停止 during the check ends the run at once: nothing was written, and the
// file is as it was, with nothing beside it.
TEST_F(Upgrade, StopDuringTheCheckEndsTheRunAndLeavesTheFileAsItWas) {
    const QString path = largeOlderTemplate("停.ftd");
    const QByteArray before = bytes(path);
    test::UpgradeCheckWatch watch;
    watch.stopWhen = [](const test::UpgradeCheckWatch::Turn& turn) { return turn.value > 0; };
    GoupData g;
    prepare(g, path);
    g.isShow = true;
    try {
        g.Run();
        ADD_FAILURE() << "the run went on after 停止";
    } catch (const DbError& e) {
        EXPECT_TRUE(Is_Work_Stopped(e)) << e.description().toStdString();
    }
    // The turn that pressed it was the last one of the check.
    ASSERT_FALSE(watch.turns.isEmpty());
    EXPECT_EQ(
        std::count_if(watch.turns.begin(), watch.turns.end(), [](const auto& t) { return t.value > 0; }), 1);
    EXPECT_EQ(bytes(path), before);
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList({QFileInfo(path).fileName() + "*"}, QDir::Files),
              QStringList{QFileInfo(path).fileName()});
    EXPECT_FALSE(Database::open(path, true)->hasTable("Report"));
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<frmMsg*>(top) && top->isVisible());
}

TEST(UpgradeWindow, PanelsAndBarsStackOverTheWholeWidth) {
    frmMsg w;
    w.show();
    const auto px = [&](double twips) { return Twips_To_Pixels(twips, w.logicalDpiX()); };
    EXPECT_EQ(w.size(), QSize(px(4485), px(1485)));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("正在升级......"));
    const QList<QWidget*> stack = {w.Picture1[0], w.pb1, w.Picture1[1], w.pb2};
    const QList<int> heights = {px(465), px(285), px(435), px(285)};
    int top = 0;
    for (int i = 0; i < stack.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stack[i]->geometry(), QRect(0, top, w.width(), heights[i]));
        top += heights[i];
    }
    EXPECT_EQ(w.Label1[1]->parentWidget(), w.Picture1[0]);
    EXPECT_EQ(w.Label1[2]->parentWidget(), w.Picture1[1]);
    EXPECT_EQ(w.Label1[1]->pos(), QPoint(px(90), px(120)));
    EXPECT_EQ(w.Label1[1]->text(), QStringLiteral("正在检查[]项......"));
    EXPECT_EQ(w.Label1[2]->text(), QStringLiteral("正在检查[]表......"));
    EXPECT_TRUE(w.windowFlags() & Qt::Tool); // not in the task bar
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
}
