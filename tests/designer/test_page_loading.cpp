// Showing a page's item boxes: boxes made from their rows once, never read
// again; the view of their captions; new box rows.

#include "CanvasFixture.h"

#include "core/Helpers.h"
#include "platform/base/Units.h"

using namespace jh;
using jh::test::BoxDef;
using jh::test::ItemDef;

namespace {

using PageLoading = test::CanvasModelTest;

// Each case writes one box row in millimetres, with x, y as one corner and x1, y1 as the far
// corner, and checks the twips the loaded box ends with. At 56.7 twips a millimetre, x = 10 gives
// 567, y = 20 gives 1134, and the first case's 40 mm width (50 − 10) gives 2268.
TEST_F(PageLoading, PlacesBoxesFromTheirMillimetres) {
    struct Case {
        const char* what;
        double x, y, x1, y1;
        QRectF want; // twips, after the box's Refresh
    };
    // When the right edge is at or left of the left edge, the width is expected to become 1134 (20
    // mm). A bottom edge not below the top gives 300 twips. The last case is a normal 20 mm width
    // that happens to give the same 1134.
    const Case cases[] = {
        {"a plain box", 10, 20, 50, 25, {567, 1134, 2268, 283.5}},
        {"right edge on the left edge", 10, 20, 10, 25, {567, 1134, 1134, 283.5}},
        {"right edge left of the left edge", 10, 20, 5, 25, {567, 1134, 1134, 283.5}},
        {"bottom edge not below the top", 10, 20, 50, 20, {567, 1134, 2268, 300}},
        // Half a millimetre: one millimetre at least, then the box's own least size.
        {"lower than a millimetre", 10, 20, 50, 20.5, {567, 1134, 2268, 120}},
        {"the issue's box", 10, 20, 30, 25, {567, 1134, 1134, 283.5}},
    };
    // ids keeps the order of cases, so index i pairs each loaded box with its own expectation.
    QList<qint32> ids;
    for (const Case& c : cases)
        ids << box({.item = QStringLiteral("金额"), .x = c.x, .y = c.y, .x1 = c.x1, .y1 = c.y1});
    // A single load of page 0 makes every box from its row. None of the rows names a page, and all
    // of them are expected to be visible on page 0.
    model().Load_vyqC(0);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const ItemBox& b = shown(ids[i]);
        // The 1e-9 tolerance allows the fractional 283.5 from a 5 mm height while still demanding
        // the exact conversion.
        EXPECT_NEAR(b.Left(), cases[i].want.left(), 1e-9) << cases[i].what;
        EXPECT_NEAR(b.Top(), cases[i].want.top(), 1e-9) << cases[i].what;
        EXPECT_NEAR(b.Width(), cases[i].want.width(), 1e-9) << cases[i].what;
        EXPECT_NEAR(b.Height(), cases[i].want.height(), 1e-9) << cases[i].what;
        // A box with degenerate edges is still shown, not hidden.
        EXPECT_TRUE(b.Visible()) << cases[i].what;
    }
}

// Three boxes take different paths. plain has its font name and size nulled after the insert.
// styled fills every style column. nameless uses an item that has no Item row.
TEST_F(PageLoading, StylesANewBoxFromItsRow) {
    // Only 金额 gets an Item row, so its sample 12.5 becomes the content of both boxes that use it.
    fixture.item(
        {.name = QStringLiteral("金额"), .type = QStringLiteral("数字"), .sample = QStringLiteral("12.5")});
    const qint32 plain = box({.item = QStringLiteral("金额")});
    const qint32 styled = box({.item = QStringLiteral("金额"),
                               .alignment = 3,
                               .zi = 2,
                               .fontColor = 12,
                               .cols = 8,
                               .xsw = 2,
                               .fontName = QStringLiteral("黑体"),
                               .format = QStringLiteral("0.00"),
                               .pre = QStringLiteral("￥"),
                               .suf = QStringLiteral("元"),
                               .bigRmb = QStringLiteral("6"),
                               .fontSize = 10.5,
                               .bold = true,
                               .printLine = true,
                               .lock = true});
    const qint32 nameless = box({.item = QStringLiteral("备注")});
    // The nulls are written straight into Coordinate after the box helper has filled those
    // columns. The same update sets zi to 7, which loads as vertical alignment 0.
    fixture.execute(QStringLiteral("update Coordinate set FontName=Null, FontSize=Null, zi=7 where id=?"),
                    {Variant(plain)});
    model().Load_vyqC(0);

    const ItemBox& p = shown(plain);
    // A null font name and a null font size fall back to 宋体 and 11.
    EXPECT_EQ(p.style.font.name, QStringLiteral("宋体"));
    EXPECT_EQ(p.FontSize(), 11);
    EXPECT_EQ(p.style.alignmentV, 0);
    // With no colour index given, the colour is expected to be black.
    EXPECT_EQ(p.style.foreColor, QColor(0, 0, 0));
    EXPECT_EQ(p.Cols(), 0);
    // The tooltip keeps the item name whatever the caption shows.
    EXPECT_EQ(p.ToolTipText, QStringLiteral("金额"));
    EXPECT_EQ(p.style.content, QStringLiteral("12.5"));
    EXPECT_EQ(p.Caption(), QStringLiteral("12.5")); // the view tool shows 内容
    EXPECT_EQ(p.style.page, 0);

    const ItemBox& s = shown(styled);
    EXPECT_EQ(s.style.alignment, 3);
    // zi 2 becomes alignmentV 2, and alignment 3 is kept as written.
    EXPECT_EQ(s.style.alignmentV, 2);
    // Colour index 12 is expected as pure red.
    EXPECT_EQ(s.style.foreColor, QColor(255, 0, 0));
    EXPECT_EQ(s.Cols(), 8);
    EXPECT_EQ(s.XSW(), 2);
    EXPECT_EQ(s.style.font.name, QStringLiteral("黑体"));
    EXPECT_DOUBLE_EQ(s.style.font.size, 10.5);
    EXPECT_TRUE(s.style.font.bold);
    // Italic was not set in the row, so it stays false beside bold.
    EXPECT_FALSE(s.style.font.italic);
    EXPECT_TRUE(s.style.printLine);
    EXPECT_TRUE(s.style.locked);
    EXPECT_EQ(s.style.vyqFormat, QStringLiteral("0.00"));
    EXPECT_EQ(s.style.preString, QStringLiteral("￥"));
    EXPECT_EQ(s.style.sufString, QStringLiteral("元"));
    EXPECT_EQ(s.style.bigRmb, QStringLiteral("6"));
    // Only bigRmb is given in the row, so bigNum stays empty.
    EXPECT_EQ(s.style.bigNum, QString());

    // An item without a row shows an empty value.
    EXPECT_EQ(shown(nameless).Caption(), QString());
}

// Colour index 16 is off the palette and leaves the made box's black. A null X or Y keeps the
// placement the box was made with, which is compared against the model's Pattern box.
TEST_F(PageLoading, ColourOutsideThePaletteAndMissingPlacesLeaveTheBoxAsMade) {
    const qint32 colour = box({.item = QStringLiteral("甲"), .fontColor = 16});
    const qint32 noX = box({.item = QStringLiteral("乙"), .x = 30, .y = 40});
    const qint32 noY = box({.item = QStringLiteral("丙"), .x = 30, .y = 40});
    fixture.execute(QStringLiteral("update Coordinate set X=Null where id=?"), {Variant(noX)});
    fixture.execute(QStringLiteral("update Coordinate set Y=Null where id=?"), {Variant(noY)});
    const ItemBox& pattern = model().Pattern();
    model().Load_vyqC(0);
    EXPECT_EQ(shown(colour).style.foreColor, QColor(0, 0, 0));
    // With X null, the whole rectangle matches the pattern, so no edge from the row is applied.
    EXPECT_EQ(shown(noX).Rect(), pattern.Rect());
    EXPECT_EQ(shown(noX).ToolTipText, QStringLiteral("乙")); // styled all the same
    // With only Y null, X (30 mm) is still applied, but the top and the width stay the pattern's.
    // So without Y the right edge is not applied either.
    EXPECT_DOUBLE_EQ(shown(noY).Left(), Mm_To_Twips(30));
    EXPECT_EQ(shown(noY).Top(), pattern.Top());
    EXPECT_EQ(shown(noY).Width(), pattern.Width());
}

// Boxes are made once and kept by the model. A later load only changes which boxes are visible, so
// unsaved canvas edits survive a switch of pages.
TEST_F(PageLoading, ABoxIsReadOnceAndKeepsItsUnsavedChangesAcrossPages) {
    const qint32 a = box({.item = QStringLiteral("甲"), .page = 0});
    const qint32 five = box({.item = QStringLiteral("乙"), .page = 1});
    const qint32 seven = box({.item = QStringLiteral("丙"), .page = 1, .x = 50});
    model().Load_vyqC(1);
    // The move and the bold are made without a save, so only the box in memory holds them.
    shown(five).Move(3000, 3000);
    shown(five).style.font.bold = true;

    // Loading page 0 hides both page 1 boxes and writes the page number into the Page_Page tool.
    model().Load_vyqC(0);
    EXPECT_TRUE(shown(a).Visible());
    EXPECT_FALSE(shown(five).Visible());
    EXPECT_FALSE(shown(seven).Visible());
    EXPECT_EQ(tools.text(QStringLiteral("Page_Page")), QStringLiteral("0"));

    model().Load_vyqC(1);
    EXPECT_FALSE(shown(a).Visible());
    EXPECT_TRUE(shown(five).Visible());
    EXPECT_TRUE(shown(seven).Visible());
    // Back on page 1, five keeps its moved corner and its bold font. It is not read again from its
    // row, which still holds the old values.
    EXPECT_EQ(shown(five).Rect().topLeft(), QPointF(3000, 3000));
    EXPECT_TRUE(shown(five).style.font.bold);
    EXPECT_EQ(shown(five).style.page, 1);
    // CurrentPage follows the last page loaded.
    EXPECT_EQ(model().CurrentPage, 1);
    EXPECT_EQ(tools.text(QStringLiteral("Page_Page")), QStringLiteral("1"));
}

// A system box is never made. A box tagged Delete stays hidden when its page loads again. A page
// with no boxes hides every box the model holds.
TEST_F(PageLoading, DeletedBoxesStayHiddenAndAnEmptyPageShowsNothing) {
    const qint32 kept = box({.item = QStringLiteral("甲")});
    const qint32 deleted = box({.item = QStringLiteral("乙")});
    const qint32 system = box({.item = QStringLiteral("页边距"), .isSys = true});
    model().Load_vyqC(0);
    // The isSys row gets no box, so Box returns null for its index.
    EXPECT_EQ(model().Box(system), nullptr);
    // A deletion on the canvas both hides the box and tags it. The reload below must not show it
    // again.
    shown(deleted).setVisible(false);
    shown(deleted).Tag = QStringLiteral("Delete");
    model().Load_vyqC(0);
    EXPECT_TRUE(shown(kept).Visible());
    EXPECT_FALSE(shown(deleted).Visible());

    // No row was written for page 4, so every box made so far must be hidden.
    model().Load_vyqC(4);
    // All_Boxes yields index and box pointer pairs. The index goes into the failure message.
    for (const auto& [index, b] : model().All_Boxes())
        EXPECT_FALSE(b->Visible()) << index;
}

// After a load, tools.pressed is expected to hold only Font_Justify among the four alignment
// tools, though all four were checked.
TEST_F(PageLoading, ReleasesTheAlignmentToolsAndDoesNothingWithoutAFile) {
    for (const char* key : {"Font_Left", "Font_Right", "Font_Center", "Font_Justify"})
        tools.setChecked(QString::fromLatin1(key), true);
    model().Load_vyqC(0);
    EXPECT_EQ(tools.pressed, QSet<QString>{QStringLiteral("Font_Justify")});

    // This model is built like the fixture's but its first callback returns an empty string. Its
    // load is then expected to leave Page_Page at the 3 set below.
    CanvasModel fileless([] { return QString(); }, [this]() -> Database& { return connection(); }, tools,
                         needSave);
    tools.setText(QStringLiteral("Page_Page"), QStringLiteral("3"));
    fileless.Load_vyqC(0);
    EXPECT_EQ(tools.text(QStringLiteral("Page_Page")), QStringLiteral("3"));
}

// The Items_View tool chooses between 内容 and 名称 for the captions. A page's boxes take it when they
// are made or shown again, and Items_View reapplies it to boxes already made. style.content keeps
// the item's value whichever caption is in force.
TEST_F(PageLoading, CaptionViewReachesEachPageAsItIsShown) {
    fixture.items({{.name = QStringLiteral("金额"), .sample = QStringLiteral("100")},
                   {.name = QStringLiteral("日期"), .sample = QStringLiteral("2024-1-1")}});
    const qint32 onZero = box({.item = QStringLiteral("金额"), .page = 0});
    const qint32 onOne = box({.item = QStringLiteral("日期"), .page = 1});
    // Page 1 is loaded first, under the default view, so its box is made showing the sample value.
    model().Load_vyqC(1);
    EXPECT_EQ(shown(onOne).Caption(), QStringLiteral("2024-1-1"));
    // A box made under 名称 shows its item's name.
    tools.setText(QStringLiteral("Items_View"), QStringLiteral("名称"));
    // Page 0's box is made only now, under 名称, so it shows its item's name while its content still
    // holds 100.
    model().Load_vyqC(0);
    EXPECT_EQ(shown(onZero).Caption(), QStringLiteral("金额"));
    EXPECT_EQ(shown(onZero).style.content, QStringLiteral("100"));
    // Calling Items_View under the same view leaves the caption as it was.
    model().Items_View();
    EXPECT_EQ(shown(onZero).Caption(), QStringLiteral("金额"));
    // Page 1's box was made under 内容: shown again, it takes the view in
    // force and keeps its value.
    model().Load_vyqC(1);
    EXPECT_EQ(shown(onOne).Caption(), QStringLiteral("日期"));
    EXPECT_EQ(shown(onOne).style.content, QStringLiteral("2024-1-1"));
    model().Items_View();
    EXPECT_EQ(shown(onOne).Caption(), QStringLiteral("日期"));

    // Back to contents: the sample value is read again.
    fixture.execute(QStringLiteral("update Item set Content='2025-2-2' where TheName=?"),
                    {QStringLiteral("日期")});
    tools.setText(QStringLiteral("Items_View"), QStringLiteral("内容"));
    model().Items_View();
    // Both the caption and style.content follow the new 2025-2-2, not the 2024-1-1 the box was
    // made with, and no page load is needed.
    EXPECT_EQ(shown(onOne).Caption(), QStringLiteral("2025-2-2"));
    EXPECT_EQ(shown(onOne).style.content, QStringLiteral("2025-2-2"));
}

// LoadNewC inserts a box row and returns its id. The row's page comes from the Page_Page text
// through Val_Number, and each insert sets needSave.
TEST_F(PageLoading, NewBoxRowsLandOnThePageShownAndMarkTheLayoutChanged) {
    for (const char* page : {"2", "0", "x"}) {
        tools.setText(QStringLiteral("Page_Page"), QString::fromLatin1(page));
        // needSave is cleared for each page text, so each check sees only that insert.
        needSave = false;
        const qint32 id = model().LoadNewC();
        EXPECT_TRUE(rowExists(id)) << page;
        // The expected page is computed by Val_Number too, so the text "x" is held to the same
        // conversion rather than to a fixed number.
        EXPECT_EQ(field(id, "Page").toLong(), qint64(Val_Number(QString::fromLatin1(page)))) << page;
        EXPECT_FALSE(field(id, "isSYS").toBool()) << page;
        // A new row gets 宋体 as its font name.
        EXPECT_EQ(field(id, "FontName").toText(), QStringLiteral("宋体")) << page;
        EXPECT_TRUE(needSave) << page;
    }
}

} // namespace

namespace {

// The item definitions give an item's first placement to its box: style,
// name, the content they pass, the caption of the current view; never the
// page, and a colour off the palette leaves the box's own.
TEST_F(PageLoading, AFirstPlacementRowStylesItsBox) {
    // styled is written on page 2 while the model shows page 0, so applying its row hides it.
    const qint32 styled = box({.item = QStringLiteral("金额"),
                               .page = 2,
                               .alignment = 2,
                               .fontColor = 9,
                               .fontName = QStringLiteral("黑体"),
                               .format = QStringLiteral("0.00"),
                               .pre = QStringLiteral("￥"),
                               .suf = QStringLiteral("元"),
                               .fontSize = 14,
                               .bold = true,
                               .italic = true,
                               .underline = true});
    // After the update below, bare has null alignment, font size, font name, format and affixes,
    // and colour index 16. So each of these takes its fallback.
    const qint32 bare = box({.item = QStringLiteral("备注"), .fontColor = 16});
    fixture.execute(QStringLiteral("update Coordinate set Alignment=Null, FontSize=Null, FontName=Null, "
                                   "Format=Null, pre=Null, suf=Null where id=?"),
                    {Variant(bare)});
    // row opens a fresh recordset on a box's Coordinate row for each call. If the row is gone, the
    // test is marked failed but the recordset is still returned.
    const auto row = [&](qint32 id) {
        auto rs =
            connection().openRecordset(QStringLiteral("select * from Coordinate where id=?"), {Variant(id)});
        EXPECT_FALSE(rs->isEOF());
        return rs;
    };

    // Create_Box makes the box without reading a row. Page 5 is set beforehand to show that
    // Set_Box_From_Row replaces it with the row's page.
    ItemBox& s = model().Create_Box(styled);
    s.style.page = 5;
    // The third argument becomes style.content, and here also the caption.
    model().Set_Box_From_Row(*row(styled), styled, QStringLiteral("12.5"));
    EXPECT_EQ(s.style.alignment, 2);
    EXPECT_EQ(s.style.font.name, QStringLiteral("黑体"));
    EXPECT_EQ(s.FontSize(), 14);
    EXPECT_TRUE(s.style.font.bold && s.style.font.italic && s.style.font.underline);
    // Colour index 9 is expected as pure blue.
    EXPECT_EQ(s.style.foreColor, QColor(0, 0, 255));
    EXPECT_EQ(s.ToolTipText, QStringLiteral("金额"));
    EXPECT_EQ(s.style.content, QStringLiteral("12.5"));
    EXPECT_EQ(s.Caption(), QStringLiteral("12.5")); // the tools show 内容
    EXPECT_EQ(s.style.vyqFormat, QStringLiteral("0.00"));
    EXPECT_EQ(s.style.preString, QStringLiteral("￥"));
    EXPECT_EQ(s.style.sufString, QStringLiteral("元"));
    // Its row's page, which is not the page shown: hidden.
    EXPECT_EQ(s.style.page, 2);
    EXPECT_FALSE(s.Visible());

    // bare is given a non-default style first, so the checks below show which values the row's
    // nulls overwrite and which it leaves, the colour among them.
    ItemBox& b = model().Create_Box(bare);
    b.style.alignment = 3;
    b.style.font = {.name = QStringLiteral("楷体"), .size = 20, .bold = true};
    b.style.foreColor = QColor(1, 2, 3);
    b.style.vyqFormat = QStringLiteral("old");
    // With the view at 名称, the caption becomes the item name even though the content passed is
    // empty.
    tools.setText(QStringLiteral("Items_View"), QStringLiteral("名称"));
    model().Set_Box_From_Row(*row(bare), bare, QString());
    EXPECT_EQ(b.style.alignment, 0);
    EXPECT_EQ(b.style.font.name, QStringLiteral("宋体"));
    EXPECT_EQ(b.FontSize(), 11);
    EXPECT_FALSE(b.style.font.bold);
    EXPECT_EQ(b.style.foreColor, QColor(1, 2, 3)); // 16 is off the palette
    EXPECT_EQ(b.style.vyqFormat, QString());
    EXPECT_EQ(b.Caption(), QStringLiteral("备注")); // the tools show 名称
    // bare's row has no page of its own and lands on 0, the page shown, so it is visible.
    EXPECT_EQ(b.style.page, 0);
    EXPECT_TRUE(b.Visible());
    // A box deleted on the canvas stays hidden on its page.
    b.Tag = QStringLiteral("Delete");
    model().Set_Box_From_Row(*row(bare), bare, QString());
    EXPECT_FALSE(b.Visible());

    // No box of that index: nothing is made.
    model().Set_Box_From_Row(*row(bare), 9999, QString());
    EXPECT_EQ(model().Box(9999), nullptr);
}

} // namespace
