// Writing the canvas back to Coordinate: what a box's row receives, which
// rows go, and that loading and saving without edits changes nothing.

#include "CanvasFixture.h"

#include "platform/base/Units.h"

#include <QFile>
#include <QScopeGuard>
#include <QtEndian>

using namespace jh;
using jh::test::BoxDef;
using jh::test::ItemDef;

namespace {

using LayoutSave = test::CanvasModelTest;

// A new box as drawing one makes it: its row first, then the box.
ItemBox& drawBox(CanvasModel& model, const QRectF& twips, const QString& item) {
    // The Coordinate row is made first so the box can be created under its id. The New tag marks a
    // box whose row still has to be written, and a save clears it.
    const qint32 id = model.LoadNewC();
    ItemBox& box = model.Create_Box(id);
    box.Move(twips.left(), twips.top());
    box.setWidth(twips.width());
    box.setHeight(twips.height());
    box.ToolTipText = item;
    box.Tag = QStringLiteral("New");
    box.setVisible(true);
    return box;
}

TEST_F(LayoutSave, PositionsGoToMillimetresWithOneDecimal) {
    struct Case {
        QRectF twips;
        double x, y, x1, y1;
    };
    // At 56.7 twips a millimetre, 300 twips is 5.29 and is stored as 5.3, and 1134 + 283.5 =
    // 1417.5 is 25.0. 14.175 is 0.25 and rounds to the even 0.2, and 14.175 + 56.7 = 70.875 is
    // 1.25, stored as 1.2.
    const Case cases[] = {
        {{0, 0, 1134, 300}, 0.0, 0.0, 20.0, 5.3},
        {{567, 1134, 1134, 283.5}, 10.0, 20.0, 30.0, 25.0},
        {{14.175, 28.35, 56.7, 56.7}, 0.2, 0.5, 1.2, 1.5}, // quarter and half millimetres
        {{2.835, 0, 120, 120}, 0.0, 0.0, 2.2, 2.1},        // 0.05 mm: the half goes to the even 0.0
    };
    QList<qint32> ids;
    for (const Case& c : cases)
        ids << drawBox(model(), c.twips, QStringLiteral("金额")).Index();
    // One save writes every drawn box's row; the fields are then read back by id.
    ASSERT_TRUE(model().Save_Layout());
    for (qsizetype i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(field(ids[i], "X").toDouble(), cases[i].x) << i;
        EXPECT_EQ(field(ids[i], "Y").toDouble(), cases[i].y) << i;
        EXPECT_EQ(field(ids[i], "X1").toDouble(), cases[i].x1) << i;
        EXPECT_EQ(field(ids[i], "Y1").toDouble(), cases[i].y1) << i;
    }
}

TEST_F(LayoutSave, StyleFieldsAreWrittenAsTheBoxHoldsThem) {
    struct Case {
        const char* what;
        // Captureless lambdas convert to this plain function pointer, and each one changes a
        // single thing on a fresh box.
        void (*edit)(ItemBox&);
        const char* field;
        Variant want;
    };
    // Pre and format strings of blanks only are stored as null and the format is trimmed, while
    // pre and suf keep their inner and trailing blanks. The colour (0, 0, 255) goes in as palette
    // index 9, and a quote in the item's name is stored as typed.
    const Case cases[] = {
        {"prefix of blanks", [](ItemBox& b) { b.style.preString = QStringLiteral("   "); }, "pre", Variant()},
        {"prefix with a leading blank", [](ItemBox& b) { b.style.preString = QStringLiteral(" ￥"); }, "pre",
         Variant(QStringLiteral(" ￥"))},
        {"suffix", [](ItemBox& b) { b.style.sufString = QStringLiteral("元 "); }, "suf",
         Variant(QStringLiteral("元 "))},
        {"format typed with blanks", [](ItemBox& b) { b.style.vyqFormat = QStringLiteral(" 0.00 "); },
         "Format", Variant(QStringLiteral("0.00"))},
        {"blank format", [](ItemBox& b) { b.style.vyqFormat = QStringLiteral("  "); }, "Format", Variant()},
        {"palette colour", [](ItemBox& b) { b.style.foreColor = QColor(0, 0, 255); }, "FontColor",
         Variant(9)},
        {"alignment", [](ItemBox& b) { b.style.alignment = 2; }, "Alignment", Variant(2)},
        {"placement", [](ItemBox& b) { b.style.alignmentV = 1; }, "zi", Variant(1)},
        {"cells", [](ItemBox& b) { b.setCols(6); }, "Cols", Variant(6)},
        {"decimals", [](ItemBox& b) { b.setXSW(2); }, "XSW", Variant(2)},
        {"font", [](ItemBox& b) { b.style.font.name = QStringLiteral("楷体_GB2312"); }, "FontName",
         Variant(QStringLiteral("楷体_GB2312"))},
        {"size", [](ItemBox& b) { b.setFontSize(14); }, "FontSize", Variant(14.0)},
        {"bold", [](ItemBox& b) { b.style.font.bold = true; }, "FontBold", Variant(true)},
        {"frame", [](ItemBox& b) { b.style.printLine = true; }, "PrintLine", Variant(true)},
        {"lock", [](ItemBox& b) { b.style.locked = true; }, "lock", Variant(true)},
        {"capital amount", [](ItemBox& b) { b.style.bigRmb = QStringLiteral("8"); }, "BigRMB",
         Variant(QStringLiteral("8"))},
        {"item with a quote", [](ItemBox& b) { b.ToolTipText = QStringLiteral("O'Neil"); }, "Item",
         Variant(QStringLiteral("O'Neil"))},
    };
    QList<qint32> ids;
    for (const Case& c : cases) {
        ItemBox& b = drawBox(model(), {567, 567, 1134, 300}, QStringLiteral("金额"));
        c.edit(b);
        ids << b.Index();
    }
    ASSERT_TRUE(model().Save_Layout());
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const Variant stored = field(ids[i], cases[i].field);
        // A null expectation demands a real null, not an empty string.
        if (cases[i].want.isNull())
            EXPECT_TRUE(stored.isNull()) << cases[i].what << " " << stored.toText().toStdString();
        else
            EXPECT_EQ(stored.toText(), cases[i].want.toText()) << cases[i].what;
    }
}

TEST_F(LayoutSave, AColourOutsideThePaletteKeepsTheStoredOne) {
    const qint32 id = box({.item = QStringLiteral("金额"), .fontColor = 4});
    model().Load_vyqC(0);
    // (1, 2, 3) matches no palette entry, so the row's FontColor stays 4, while the left edge
    // moved to 1134 twips is still written as 20.0.
    shown(id).style.foreColor = QColor(1, 2, 3);
    shown(id).setLeft(1134);
    // needSave is set by hand as the editor would after a change; when it is false, the save
    // writes no box row.
    needSave = true;
    ASSERT_TRUE(model().Save_Layout());
    EXPECT_EQ(field(id, "FontColor").toLong(), 4);
    EXPECT_EQ(field(id, "X").toDouble(), 20.0);
}

TEST_F(LayoutSave, DeletedBoxesLoseTheirRowsAndBoxesOfEveryPageAreWritten) {
    const qint32 onZero = box({.item = QStringLiteral("甲"), .page = 0});
    const qint32 onOne = box({.item = QStringLiteral("乙"), .page = 1});
    const qint32 deleted = box({.item = QStringLiteral("丙"), .page = 0});
    const qint32 system = box({.item = QStringLiteral("页边距"), .isSys = true});
    // Page 1 is loaded before page 0, so the model holds boxes of both pages and the save must
    // write both.
    model().Load_vyqC(1);
    model().Load_vyqC(0);
    ItemBox& drawnThenDeleted = drawBox(model(), {100, 100, 1134, 300}, QStringLiteral("丁"));
    // A box drawn and deleted before any save already has a row from LoadNewC, and the save
    // removes that row.
    drawnThenDeleted.Tag += QStringLiteral("Delete");
    drawnThenDeleted.setVisible(false);
    shown(deleted).Tag += QStringLiteral("Delete");
    shown(onOne).Move(Mm_To_Twips(70), Mm_To_Twips(80));
    shown(onZero).Move(Mm_To_Twips(5), Mm_To_Twips(6));
    ItemBox& drawn = drawBox(model(), {567, 567, 1134, 300}, QStringLiteral("戊"));

    // One save clears needSave, deletes both Delete rows, keeps the isSys row, and writes the
    // moved boxes of both pages and the new one.
    ASSERT_TRUE(model().Save_Layout());
    EXPECT_FALSE(needSave);
    EXPECT_FALSE(rowExists(deleted));
    EXPECT_FALSE(rowExists(drawnThenDeleted.Index()));
    EXPECT_TRUE(rowExists(system));
    EXPECT_EQ(field(onOne, "X").toDouble(), 70.0);
    EXPECT_EQ(field(onOne, "Page").toLong(), 1);
    EXPECT_EQ(field(onZero, "Y").toDouble(), 6.0);
    EXPECT_EQ(field(drawn.Index(), "Item").toText(), QStringLiteral("戊"));
    // Written boxes lose their marks; a deleted one keeps its own and is
    // passed over from now on.
    EXPECT_EQ(drawn.Tag, QString());
    // The deleted box keeps its Delete tag, and a second save that passes it over still succeeds.
    EXPECT_EQ(shown(deleted).Tag, QStringLiteral("Delete"));
    needSave = true;
    EXPECT_TRUE(model().Save_Layout());
}

TEST_F(LayoutSave, WithoutChangesNoBoxRowIsTouchedButItemsAreBroughtInLine) {
    // 备注's blank type and the document's td_Item row, set below to Auto_ID 99 and 文本, are what the
    // save brings in line with Item.
    fixture.items({{.name = QStringLiteral("金额"), .type = QStringLiteral("数字"), .order = 4},
                   {.name = QStringLiteral("备注"), .type = QStringLiteral("  ")}});
    const qint64 doc = fixture.document(QStringLiteral("一号"), {{QStringLiteral("金额"), Variant(5)}});
    fixture.execute(QStringLiteral("update td_Item set Auto_ID=99, DataType='文本' where TaoDa_id=?"),
                    {Variant(doc)});
    const qint32 id = box({.item = QStringLiteral("金额")});
    model().Load_vyqC(0);
    shown(id).Move(3000, 3000);
    // With needSave false, the box moved to 3000 twips is not written, so X stays at its stored
    // 10.0.
    needSave = false;
    ASSERT_TRUE(model().Save_Layout());
    EXPECT_EQ(field(id, "X").toDouble(), 10.0);
    EXPECT_EQ(
        fixture.scalar(QStringLiteral("select DataType from Item where TheName=?"), {QStringLiteral("备注")})
            .toText(),
        QStringLiteral("文本"));
    // The document's copy of 金额 matches Item again, with order 4 and type 数字.
    EXPECT_EQ(fixture.scalar(QStringLiteral("select Auto_ID from td_Item where TaoDa_id=?"), {Variant(doc)})
                  .toLong(),
              4);
    EXPECT_EQ(fixture.scalar(QStringLiteral("select DataType from td_Item where TaoDa_id=?"), {Variant(doc)})
                  .toText(),
              QStringLiteral("数字"));
}

TEST_F(LayoutSave, LoadingAndSavingAHundredTimesLeavesTheRowsAsTheyWere) {
    fixture.item({.name = QStringLiteral("金额"), .sample = QStringLiteral("12")});
    box({.item = QStringLiteral("金额"), .x = 10, .y = 20, .x1 = 30, .y1 = 25});
    box({.item = QStringLiteral("金额"),
         .x = 10.25,
         .y = 0.05,
         .x1 = 10.3,
         .y1 = 11.12345});                                                              // finer than stored
    box({.item = QStringLiteral("金额"), .page = 1, .x = 0, .y = 0, .x1 = 1, .y1 = 1}); // below the least
                                                                                        // size
    box({.item = QStringLiteral("金额"),
         .zi = 9,
         .fontColor = 20,
         .cols = 4,
         .fontSize = 10.5,
         .bold = true});
    const qint32 noRight = box({.item = QStringLiteral("金额"), .x = 3, .y = 4});
    fixture.execute(QStringLiteral("update Coordinate set X1=Null, FontName=Null where id=?"),
                    {Variant(noRight)});
    // These rows are the reference. Values finer than one decimal, a box below the least size, set
    // style fields and a row whose X1 and FontName are null must all come back exactly from every
    // load and save.
    const std::string before = coordinateRows();
    const auto cycles = [&](int n) {
        for (int cycle = 0; cycle < n; ++cycle) {
            model().Load_vyqC(0);
            model().Load_vyqC(1);
            needSave = true; // selecting a box marks the layout
            ASSERT_TRUE(model().Save_Layout()) << cycle;
            closeWindow();
        }
    };
    cycles(100);
    EXPECT_EQ(coordinateRows(), before);

    // A box moved by a quarter millimetre is stored rounded once, and stays so.
    model().Load_vyqC(0);
    // From 3 millimetres, which is 170.1 twips, a move of 14.175 gives 184.275 twips, or 3.25
    // millimetres, stored once as the even 3.2.
    shown(noRight).setLeft(shown(noRight).Left() + 14.175);
    needSave = true;
    ASSERT_TRUE(model().Save_Layout());
    closeWindow();
    EXPECT_EQ(field(noRight, "X").toDouble(), 3.2);
    const std::string moved = coordinateRows();
    // A hundred more cycles leave that 3.2 row as it was.
    cycles(100);
    EXPECT_EQ(coordinateRows(), moved);
}

TEST_F(LayoutSave, AFieldTheFileLacksIsLeftOutAndTheSaveCountsAsFailed) {
    const qint32 loaded = box({.item = QStringLiteral("甲"), .lock = true});
    // The lock field is dropped after the row was written, so the file no longer has it.
    fixture.db()->dropField(QStringLiteral("Coordinate"), QStringLiteral("lock"));
    model().Load_vyqC(0);
    EXPECT_FALSE(shown(loaded).style.locked); // unread, left as made
    shown(loaded).setLeft(Mm_To_Twips(40));
    ItemBox& drawn = drawBox(model(), {567, 567, 1134, 300}, QStringLiteral("乙"));
    drawn.style.locked = true;
    needSave = true;

    // The save writes everything else and reports FieldsMissing; the moved X, the new box's row
    // and its cleared tag show the rest went in.
    EXPECT_EQ(model().Save_Layout().end, CanvasModel::SaveEnd::FieldsMissing);
    EXPECT_FALSE(needSave); // written as far as the file can hold it
    EXPECT_EQ(field(loaded, "X").toDouble(), 40.0);
    EXPECT_EQ(field(drawn.Index(), "Item").toText(), QStringLiteral("乙"));
    EXPECT_EQ(drawn.Tag, QString()); // its row is written
}

TEST_F(LayoutSave, ARefusedSaveWritesNothingKeepsNeedSaveAndTheNextSaveWritesAll) {
    // A busy timeout of 100 keeps the refused save short, and the guard restores the previous
    // value however the test ends.
    const int previousTimeout = Set_Busy_Timeout(100);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    fixture.item({.name = QStringLiteral("备注"), .type = QString()});
    const qint32 loaded = box({.item = QStringLiteral("甲")});
    model().Load_vyqC(0);
    ItemBox& drawn = drawBox(model(), {567, 567, 1134, 300}, QStringLiteral("乙"));
    shown(loaded).setLeft(Mm_To_Twips(40));
    const std::string before = coordinateRows();
    {
        // Another program is writing the file.
        auto other = Database::open(fixture.path());
        other->beginTrans();
        // A write inside the other connection's open transaction, even one that changes nothing,
        // holds the file's write lock until the rollback.
        other->execute(QStringLiteral("update ini set Remark=Remark"));
        // Told apart from an older file: the same save succeeds once the
        // file is let go.
        EXPECT_EQ(model().Save_Layout().end, CanvasModel::SaveEnd::FileBusy);
        other->rollback();
    }
    // A refused save is all or nothing. needSave stays true, the new box keeps its New tag, the
    // Coordinate rows read as before, and 备注's type is not yet set to 文本.
    EXPECT_TRUE(needSave);
    EXPECT_EQ(drawn.Tag, QStringLiteral("New"));
    EXPECT_EQ(coordinateRows(), before);
    EXPECT_NE(fixture.scalar(QStringLiteral("select DataType from Item")).toText(), QStringLiteral("文本"));

    // Once the lock is gone, the same model saves everything it held, including the item fix-up.
    EXPECT_TRUE(model().Save_Layout());
    EXPECT_FALSE(needSave);
    EXPECT_EQ(field(loaded, "X").toDouble(), 40.0);
    EXPECT_EQ(field(drawn.Index(), "Item").toText(), QStringLiteral("乙"));
    EXPECT_EQ(fixture.scalar(QStringLiteral("select DataType from Item")).toText(), QStringLiteral("文本"));
}

TEST_F(LayoutSave, ASaveTheDamagedFileRefusesIsToldApartAndKeepsNeedSave) {
    const qint32 loaded = box({.item = QStringLiteral("甲")});
    model().Load_vyqC(0);
    shown(loaded).setLeft(Mm_To_Twips(40));
    needSave = true; // as the editor marks a moved box
    const qint64 root =
        fixture.scalar(QStringLiteral("select rootpage from sqlite_master where name = 'Coordinate'")).toLong();
    const qint64 pageSize = fixture.scalar(QStringLiteral("pragma page_size")).toLong();
    // A root above 1 keeps page 1, which holds the file header and the schema, out of the zeroing.
    ASSERT_GT(root, 1);
    {
        // Another program damaged the boxes' page; the file's change counter
        // moves on as its write would, so no connection keeps the old page.
        QFile f(fixture.path());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek((root - 1) * pageSize);
        f.write(QByteArray(int(pageSize), '\0'));
        // Bytes 24 to 27 of the SQLite header hold the big-endian file change counter, which is
        // read and written back one higher.
        f.seek(24);
        uchar counter[4];
        ASSERT_EQ(f.read(reinterpret_cast<char*>(counter), 4), 4);
        qToBigEndian(qFromBigEndian<quint32>(counter) + 1, counter);
        f.seek(24);
        f.write(reinterpret_cast<const char*>(counter), 4);
    }
    // Neither an older file nor a held one: what mends it is the repair,
    // and the layout waits to be saved.
    EXPECT_EQ(model().Save_Layout().end, CanvasModel::SaveEnd::FileDamaged);
    EXPECT_TRUE(needSave);
}

} // namespace
