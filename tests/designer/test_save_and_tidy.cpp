// SaveCoordinate in a template window: the failure message, the tidy of the
// items after a save, new item rows, and the toolbar's mirror of a box.

#include "CanvasWindow.h"

#include "output/Printers.h"
#include "output/TemplateStore.h"
#include "platform/base/Units.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/PrintDialog.h"
#include "platform/widgets/ActiveBar.h"
#include "support/OtherConnection.h"
#include "template_window/DataControl.h"

#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

using namespace jh;
using jh::test::BoxDef;
using jh::test::ItemDef;

namespace {

using SaveAndTidy = test::CanvasWindow;

// Lists each Item row's Auto_ID in id order, which is the order the items were inserted.
QList<Variant> orders(const test::TemplateFixture& fixture) {
    QList<Variant> out;
    auto rows = fixture.db()->openRecordset(QStringLiteral("select Auto_ID from Item order by id"));
    for (; !rows->isEOF(); rows->MoveNext())
        out << rows->value(0);
    return out;
}

// Counts rows by TheName through a bound parameter, so a name with a quote such as O'Brien is
// matched as written.
bool itemExists(const test::TemplateFixture& fixture, const QString& name) {
    return fixture.scalar(QStringLiteral("select count(*) from Item where TheName=?"), {name}).toLong() > 0;
}

// Unique_AutoID works on the list in place. Each entry not above the one before is raised to one
// more than it, and the amount added so far carries to every later entry, so the gaps are kept.
// For {1, 1, 1, 5}, the third 1 is lifted by 2 to 3, and 5 is lifted by the same 2 to 7. Empty and
// one-entry lists come back unchanged.
TEST(UniqueAutoId, RaisesEveryEntryAfterATieKeepingTheGaps) {
    struct Case {
        QList<qint64> in, out;
    };
    const Case cases[] = {
        {{1, 1, 1, 5}, {1, 2, 3, 7}},
        {{2, 2, 3}, {2, 3, 4}},
        {{0, 0, 4}, {0, 1, 5}},
        {{1, 3, 9}, {1, 3, 9}},
        {{7}, {7}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        QList<qint64> list = c.in;
        TemplateStore::Unique_AutoID(list);
        EXPECT_EQ(list, c.out);
    }
}

// SaveCoordinate renumbers automatic items the same way. A null order stays null and does not tie
// with its neighbour.
TEST_F(SaveAndTidy, OrderNumbersBecomeDistinctOnEverySave) {
    frmDocument* window = open();
    // Made after the window bound its items: opening numbers unordered items.
    struct Case {
        QList<std::optional<qint64>> in;
        QList<Variant> out;
    };
    const Case cases[] = {
        {{1, 1, 1, 5}, {Variant(1), Variant(2), Variant(3), Variant(7)}},
        {{2, 2, 3}, {Variant(2), Variant(3), Variant(4)}},
        {{std::nullopt, 4}, {Variant(), Variant(4)}},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty Item table, so the rows of the previous case cannot tie
        // with these.
        fixture.execute(QStringLiteral("delete from Item"));
        QList<ItemDef> defs;
        for (const std::optional<qint64>& order : c.in)
            defs.append({.name = QStringLiteral("项%1").arg(defs.size()), .automatic = true, .order = order});
        fixture.items(defs);
        window->SaveCoordinate();
        const QList<Variant> got = orders(fixture);
        ASSERT_EQ(got.size(), c.out.size());
        // Values are compared as text, with a null written as Null, so a null and a number are
        // told apart in the failure output.
        for (qsizetype i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].isNull() ? QStringLiteral("Null") : got[i].toText(),
                      c.out[i].isNull() ? QStringLiteral("Null") : c.out[i].toText())
                << i;
    }
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(SaveAndTidy, ManualItemsThatNothingUsesGoAfterASave) {
    fixture.items({{.name = QStringLiteral("无用")},
                   {.name = QStringLiteral("O'Brien")},
                   {.name = QStringLiteral("有框")},
                   {.name = QStringLiteral("系统框")},
                   {.name = QStringLiteral("被引用")},
                   {.name = QStringLiteral("自引"), .dflt = QStringLiteral("自引的默认")},
                   {.name = QStringLiteral("合计"), .automatic = true, .dflt = QStringLiteral("[被引用]*2")},
                   {.name = QStringLiteral("常量"), .automatic = true}});
    // The document holds one value for 无用, so it can be checked that deleting the item keeps that
    // value row.
    const qint64 doc = fixture.document(QStringLiteral("一号"), {{QStringLiteral("无用"), Variant(1)}});
    box({.item = QStringLiteral("有框")});
    box({.item = QStringLiteral("系统框"), .isSys = true});
    frmDocument* window = open();
    // Data2's recordset holds all eight items here and is expected to hold six after the save, so
    // the tidy reaches it too.
    ASSERT_EQ(window->Data2->recordset()->RecordCount(), 8);

    window->SaveCoordinate();
    // Of the eight items, only the two manual ones with no box, no default and no mention in
    // another item's default go. O'Brien shows that a quoted name goes like any other.
    for (const char* gone : {"无用", "O'Brien"})
        EXPECT_FALSE(itemExists(fixture, QString::fromUtf8(gone))) << gone;
    for (const char* kept : {"有框", "系统框", "被引用", "自引", "合计", "常量"})
        EXPECT_TRUE(itemExists(fixture, QString::fromUtf8(kept))) << kept;
    // The value rows stay; the item definitions and the name tool follow.
    EXPECT_EQ(fixture.scalar(QStringLiteral("select count(*) from td_Item where TaoDa_id=?"), {Variant(doc)})
                  .toLong(),
              1);
    EXPECT_EQ(window->Data2->recordset()->RecordCount(), 6);
    // Font_ItemName's list drops the deleted names and keeps the automatic ones.
    const QStringList names = main->ActiveBar1()->tool(QStringLiteral("Font_ItemName"))->list();
    EXPECT_FALSE(names.contains(QStringLiteral("无用")));
    EXPECT_TRUE(names.contains(QStringLiteral("合计")));
    EXPECT_TRUE(messages.shown.isEmpty());
}

// The field went missing while the window was open (a template without it
// goes to the upgrade when it is opened).
TEST_F(SaveAndTidy, AFileOfAnOlderStructureIsReportedAndNotTidied) {
    fixture.items({{.name = QStringLiteral("无用")}, {.name = QStringLiteral("甲")}});
    const qint32 id = box({.item = QStringLiteral("甲")});
    frmDocument* window = open();
    // Dropping lock after the window opened makes the save meet a Coordinate table without that
    // column. The moved box's X of 44 mm still reaches its row, but the tidy that would delete 无用
    // does not run.
    fixture.db()->dropField(QStringLiteral("Coordinate"), QStringLiteral("lock"));
    canvas(window).Model().Box(id)->setLeft(Mm_To_Twips(44));
    window->NeedSave = true;
    window->SaveCoordinate();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("请关闭文件后升级该文件"));
    // Only the icon bits of the message style are compared.
    EXPECT_EQ(messages.shown[0].style & 0xF0, int(vbCritical));
    EXPECT_EQ(field(id, "X").toDouble(), 44.0);
    EXPECT_TRUE(itemExists(fixture, QStringLiteral("无用")));
}

TEST_F(SaveAndTidy, ASaveTheFileRefusesIsReportedAndTheNextOneWritesEverything) {
    // The busy timeout is cut to 100 so the blocked save gives up quickly. The guard restores the
    // old value even when an assertion ends the test early.
    const int previousTimeout = Set_Busy_Timeout(100);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    fixture.items({{.name = QStringLiteral("甲")}});
    const qint32 id = box({.item = QStringLiteral("甲")});
    frmDocument* window = open();
    DesignCanvas& c = canvas(window);
    c.Model().Box(id)->setLeft(Mm_To_Twips(44));
    // LoadNewC inserts the drawn box's row at once. The item name set on its box in memory reaches
    // the row's Item field only through a save.
    const qint32 drawn = c.LoadNewC();
    c.Model().Create_Box(drawn).ToolTipText = QStringLiteral("甲");
    {
        auto other = Database::open(fixture.path());
        other->beginTrans();
        // A write that changes nothing is enough to hold the file until the rollback, and
        // SaveCoordinate runs while it is held.
        other->execute(QStringLiteral("update ini set Remark=Remark"));
        window->SaveCoordinate();
        other->rollback();
    }
    // A file another program is writing is no older file.
    ASSERT_EQ(messages.texts(), QStringList{QStringLiteral("文件正被其它程序使用，请稍后再试")});
    // The refused save leaves NeedSave set and the row's X as it was, so nothing of the layout is
    // lost.
    EXPECT_TRUE(window->NeedSave);
    EXPECT_EQ(field(id, "X").toDouble(), 10.0);

    // The retry writes both the moved box and the drawn box's item, and adds no second message.
    window->SaveCoordinate();
    EXPECT_EQ(messages.shown.size(), 1);
    EXPECT_FALSE(window->NeedSave);
    EXPECT_EQ(field(id, "X").toDouble(), 44.0);
    EXPECT_EQ(field(drawn, "Item").toText(), QStringLiteral("甲"));
}

// File_Print saves the changed layout first. While the file is held, the failed save gives one
// message and no print dialog opens. Once the file is let go, the same click saves and prints
// once.
TEST_F(SaveAndTidy, PrintingAChangedLayoutOfAHeldFileIsToldOnceAndPrintsOnceItIsLetGo) {
    const int previousTimeout = Set_Busy_Timeout(100);
    const auto restoreTimeout = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    int printDialogs = 0;
    // The handler counts each dialog and returns true, as if the user accepted. The guard below
    // puts the previous handler back.
    const PrintDialogHandler previousDialog = Set_Print_Dialog_Handler([&](const PrintDialogRequest&) {
        ++printDialogs;
        return true;
    });
    const auto restoreDialog = qScopeGuard([&] { Set_Print_Dialog_Handler(previousDialog); });
    Set_Current_Printer_Name(Pdf_Printer_Name());
    fixture.items({{.name = QStringLiteral("甲")}});
    const qint32 id = box({.item = QStringLiteral("甲")});
    frmDocument* window = open();
    canvas(window).Model().Box(id)->setLeft(Mm_To_Twips(44));
    window->NeedSave = true;
    {
        // The other connection holds the file only within the braces, and the click happens inside
        // them.
        test::OtherConnection other(fixture.path(), test::OtherConnection::Hold::Immediate);
        main->Tool_Click(QStringLiteral("File_Print"));
    }
    // The save told why it failed; the print, which would meet the same or
    // print a layout other than the canvas's, is not started.
    ASSERT_EQ(messages.texts(), QStringList{QStringLiteral("文件正被其它程序使用，请稍后再试")});
    EXPECT_EQ(printDialogs, 0);
    EXPECT_TRUE(window->NeedSave);
    EXPECT_EQ(field(id, "X").toDouble(), 10.0);

    main->Tool_Click(QStringLiteral("File_Print"));
    EXPECT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(printDialogs, 1);
    EXPECT_FALSE(window->NeedSave);
    EXPECT_EQ(field(id, "X").toDouble(), 44.0);
}

// This is the same check through the first page button of the documents tab. While the file is
// held, no PDF is written and 打印数量 stays 0. The second click saves, writes one PDF and raises the
// count to 1.
TEST_F(SaveAndTidy, PageButtonOnAChangedLayoutOfAHeldFileIsToldOnceAndPrintsOnceItIsLetGo) {
    const int previousTimeout = Set_Busy_Timeout(100);
    const auto restoreTimeout = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    Set_Current_Printer_Name(Pdf_Printer_Name());
    fixture.items({{.name = QStringLiteral("甲")}});
    const qint32 id = box({.item = QStringLiteral("甲")});
    const qint64 doc = fixture.document(QStringLiteral("一"), {{QStringLiteral("甲"), QStringLiteral("x")}});
    frmDocument* window = open();
    canvas(window).Model().Box(id)->setLeft(Mm_To_Twips(44));
    window->NeedSave = true;
    // The page button is looked at only after switching to the documents tab, where it is expected
    // visible.
    window->setCurrTab(frmDocument::TabDocuments);
    QToolButton* page0 = window->cmdPage[0];
    ASSERT_TRUE(page0->isVisible());
    // Counts the PDF files in the application's output folder, so a print that went ahead shows as
    // one more file.
    const auto pdfs = [&] {
        return QDir(App().PdfOutputFolder).entryList({QStringLiteral("*.pdf")}, QDir::Files).size();
    };
    // Reads the document's 打印数量 from its TaoDa row.
    const auto printCount = [&] {
        return fixture.scalar(QStringLiteral("select [打印数量] from TaoDa where id=?"), {Variant(doc)}).toLong();
    };
    {
        test::OtherConnection other(fixture.path(), test::OtherConnection::Hold::Immediate);
        QTest::mouseClick(page0, Qt::LeftButton);
    }
    // The save told why it failed; the page is not printed from a layout
    // other than the canvas's, nor told a second time.
    ASSERT_EQ(messages.texts(), QStringList{QStringLiteral("文件正被其它程序使用，请稍后再试")});
    EXPECT_EQ(pdfs(), 0);
    EXPECT_EQ(printCount(), 0);
    EXPECT_TRUE(window->NeedSave);
    EXPECT_EQ(field(id, "X").toDouble(), 10.0);

    QTest::mouseClick(page0, Qt::LeftButton);
    EXPECT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(pdfs(), 1);
    EXPECT_EQ(printCount(), 1);
    EXPECT_FALSE(window->NeedSave);
    EXPECT_EQ(field(id, "X").toDouble(), 44.0);
}

// For an existing name, New_Item makes the item non-public and clears its default, keeps its type,
// content and Auto_ID, and adds nothing to the name list. For a new name, it inserts a row whose
// Auto_ID equals its id and appends the name to the list.
TEST_F(SaveAndTidy, NewItemMakesAFreshManualItem) {
    fixture.items({{.name = QStringLiteral("合计"),
                    .type = QStringLiteral("数字"),
                    .automatic = true,
                    .dflt = QStringLiteral("[甲]+1"),
                    .sample = QStringLiteral("5"),
                    .order = 9}});
    frmDocument* window = open();
    DesignCanvas& c = canvas(window);
    BarTool* names = main->ActiveBar1()->tool(QStringLiteral("Font_ItemName"));
    // listed is taken before, so the checks count only what New_Item adds.
    const qsizetype listed = names->list().size();

    c.New_Item(QStringLiteral("合计"));
    EXPECT_FALSE(
        fixture.scalar(QStringLiteral("select isPublic from Item where TheName=?"), {QStringLiteral("合计")})
            .toBool());
    EXPECT_EQ(
        fixture.scalar(QStringLiteral("select [Default] from Item where TheName=?"), {QStringLiteral("合计")})
            .toText(),
        QString());
    EXPECT_EQ(
        fixture.scalar(QStringLiteral("select DataType from Item where TheName=?"), {QStringLiteral("合计")})
            .toText(),
        QStringLiteral("数字"));
    EXPECT_EQ(
        fixture.scalar(QStringLiteral("select Content from Item where TheName=?"), {QStringLiteral("合计")})
            .toText(),
        QStringLiteral("5"));
    EXPECT_EQ(
        fixture.scalar(QStringLiteral("select Auto_ID from Item where TheName=?"), {QStringLiteral("合计")})
            .toLong(),
        9);
    EXPECT_EQ(names->list().size(), listed);

    c.New_Item(QStringLiteral("Item_5"));
    const qint64 id =
        fixture.scalar(QStringLiteral("select id from Item where TheName=?"), {QStringLiteral("Item_5")})
            .toLong();
    // A new row's Auto_ID is expected to be its own id.
    EXPECT_EQ(fixture.scalar(QStringLiteral("select Auto_ID from Item where id=?"), {Variant(id)}).toLong(),
              id);
    EXPECT_EQ(names->list().size(), listed + 1);
    EXPECT_EQ(names->list().back(), QStringLiteral("Item_5"));
}

TEST_F(SaveAndTidy, TheToolbarMirrorsTheBoxAndItsItem) {
    fixture.items({{.name = QStringLiteral("合计"), .automatic = true},
                   {.name = QStringLiteral("甲"), .dflt = QStringLiteral("默认")}});
    const qint32 id = box({.item = QStringLiteral("甲"),
                           .alignment = 3,
                           .zi = 1,
                           .fontColor = 12,
                           .cols = 6,
                           .xsw = 2,
                           .format = QStringLiteral("0.00"),
                           .fontSize = 14,
                           .bold = true});
    // The 锁定 setting of -1 is the only lock given here, and Item_Lock is expected pressed.
    fixture.setting(QStringLiteral("锁定"), QStringLiteral("-1"));
    frmDocument* window = open();
    QStringList clicked;
    // The handler registered as C_00 records each key it is called with. Reading the box is
    // expected to call it once, with C_12 for the box's colour index.
    main->Commands().Register_Command(QStringLiteral("C_00"), [&](const QString& key) { clicked << key; });
    window->NeedSave = false;
    // Read_Memuinfo fills the toolbar from the box's row and its item, and is expected to leave
    // NeedSave false.
    window->Read_Memuinfo(id);
    ActiveBar& bar = *main->ActiveBar1();
    const auto text = [&](const char* key) { return bar.tool(QString::fromLatin1(key))->text(); };
    const auto pressed = [&](const char* key) { return bar.tool(QString::fromLatin1(key))->checked(); };
    // Showing a box in the tools is no change of the layout.
    EXPECT_FALSE(window->NeedSave);
    EXPECT_EQ(text("Font_ItemName"), QStringLiteral("甲"));
    EXPECT_EQ(text("Font_ItemKind"), QStringLiteral("变量"));
    // 甲 is a manual item, shown as 变量 with its default 默认 as the value.
    EXPECT_EQ(text("Font_ItemValue"), QStringLiteral("默认"));
    EXPECT_TRUE(pressed("Font_Bold"));
    EXPECT_FALSE(pressed("Font_Italic"));
    EXPECT_EQ(text("Font_Cols"), QStringLiteral("6"));
    EXPECT_EQ(text("Font_XSW"), QStringLiteral("2"));
    // Alignment 3 presses Font_Justify and zi 1 presses Font_Button, leaving Font_Left and
    // Font_Top up.
    EXPECT_TRUE(pressed("Font_Justify"));
    EXPECT_FALSE(pressed("Font_Left"));
    EXPECT_TRUE(pressed("Font_Button"));
    EXPECT_FALSE(pressed("Font_Top"));
    EXPECT_TRUE(pressed("Item_Lock"));
    EXPECT_EQ(text("Font_FontSize"), QStringLiteral("14"));
    EXPECT_EQ(text("Font_Format"), QStringLiteral("0.00"));
    EXPECT_EQ(clicked, QStringList{QStringLiteral("C_12")});

    // The item tools alone: the name taken as it is, or trimmed from the tool.
    window->Read_Item_INFO(QStringLiteral("合计"));
    EXPECT_EQ(text("Font_ItemKind"), QStringLiteral("常量"));
    EXPECT_EQ(text("Font_ItemValue"), QString());
    // The padded name is looked up untrimmed, matches no item, and is shown as 变量.
    window->Read_Item_INFO(QStringLiteral(" 合计 "));
    EXPECT_EQ(text("Font_ItemKind"), QStringLiteral("变量"));
    bar.tool(QStringLiteral("Font_ItemName"))->setText(QStringLiteral(" 合计 "));
    // ChangeItemInfo reads Font_ItemName's text and trims it, so the same padded text finds 合计 and
    // shows 常量.
    window->ChangeItemInfo();
    EXPECT_EQ(text("Font_ItemKind"), QStringLiteral("常量"));
}

} // namespace
