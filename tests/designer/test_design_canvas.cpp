// The canvas in a real template window: paper and rulers, scrolling, the
// boxes at their pixels, the toolbar's page and view, closing.

#include "CanvasWindow.h"

#include "designer/CanvasWidgets.h"
#include "designer/vyqControl.h"
#include "output/frmPage.h"
#include "platform/base/Units.h"
#include "platform/db/Recordset.h"
#include "platform/widgets/ActiveBar.h"

#include <QFrame>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace jh;
using jh::test::BoxDef;

namespace {

using DesignCanvasTest = test::CanvasWindow;

TEST_F(DesignCanvasTest, PaperTakesTheTemplatesSizeAndOrientation) {
    struct Case {
        const char* width;
        const char* height;
        const char* orientation;
        bool printerPage;
        QSizeF paper; // when not the printer's
    };
    const Case cases[] = {
        {"210", "297", "1", false, {11907, 16839.9}},
        {"210", "297", "2", false, {16839.9, 11907}},
        {"100", "", "1", true, {}},
        {"0", "297", "1", true, {}},
        {"abc", "297", "1", true, {}},
    };
    frmDocument* window = open();
    DesignCanvas& c = canvas(window);
    for (const Case& k : cases) {
        fixture.setting(QStringLiteral("纸张宽度"), QString::fromLatin1(k.width));
        fixture.setting(QStringLiteral("纸张高度"), QString::fromLatin1(k.height));
        fixture.setting(QStringLiteral("Orientation"), QString::fromLatin1(k.orientation));
        c.Paint_XY();
        QSizeF want = k.paper;
        if (k.printerPage) {
            want = Current_Printer_Page_Twips();
            ASSERT_GT(want.width(), 0);
        }
        EXPECT_NEAR(c.PaperWidth, want.width(), 1e-9) << k.width << " " << k.height;
        EXPECT_NEAR(c.PaperHeight, want.height(), 1e-9) << k.width << " " << k.height;
        EXPECT_EQ(c.pF->size(), QSize(Canvas_Pixels(c.PaperWidth), Canvas_Pixels(c.PaperHeight)));
        EXPECT_TRUE(c.pF->isVisible());
        // Each ruler runs 567 twips beyond the paper.
        EXPECT_EQ(c.pH->width(), Canvas_Pixels(c.PaperWidth + 567));
        EXPECT_EQ(c.pV->height(), Canvas_Pixels(c.PaperHeight + 567));
    }
}

TEST_F(DesignCanvasTest, RulersCountMillimetresToTenBeyondThePaper) {
    DesignCanvas& c = canvas(open());
    const QList<RulerTick>& across = c.pH->Ticks();
    ASSERT_EQ(across.size(), 221); // 0 to 220 mm
    EXPECT_EQ(across.back().label, QStringLiteral("22"));
    EXPECT_EQ(across[50].kind, RulerTick::Centimetre);
    EXPECT_EQ(across[55].kind, RulerTick::HalfCentimetre);
    EXPECT_EQ(across[57].kind, RulerTick::Millimetre);
    EXPECT_DOUBLE_EQ(across[57].at, 57 * 56.7);
    const QList<RulerTick>& down = c.pV->Ticks();
    ASSERT_EQ(down.size(), 308); // 0 to 307 mm
    EXPECT_EQ(down[300].label, QStringLiteral("30"));
    EXPECT_EQ(down[307].label, QString());

    // A smaller paper: fewer ticks.
    fixture.setting(QStringLiteral("纸张宽度"), QStringLiteral("100"));
    fixture.setting(QStringLiteral("纸张高度"), QStringLiteral("50"));
    c.Paint_XY();
    EXPECT_EQ(c.pH->Ticks().size(), 111);
    EXPECT_EQ(c.pV->Ticks().size(), 61);
}

TEST_F(DesignCanvasTest, ScrollBarsMovePaperAndRulersTogetherByMillimetres) {
    fixture.setting(QStringLiteral("纸张宽度"), QStringLiteral("400"));
    fixture.setting(QStringLiteral("纸张高度"), QStringLiteral("500"));
    frmDocument* window = open();
    DesignCanvas& c = canvas(window);
    const int ruler = Canvas_Pixels(255);
    // The rulers begin where the viewport's inner area begins.
    EXPECT_EQ(c.pBView->mapTo(c.pB->parentWidget(), QPoint(0, 0)), QPoint(ruler, ruler));
    ASSERT_TRUE(c.HS->isEnabled());
    ASSERT_TRUE(c.VS->isEnabled());
    // Both bars stand whole on the canvas tab, right of and below the frame.
    for (QScrollBar* bar : {c.HS, c.VS})
        EXPECT_TRUE(bar->parentWidget()->rect().contains(bar->geometry())) << bar->orientation();
    EXPECT_EQ(c.HS->y(), window->pBack->geometry().bottom() + 2);
    EXPECT_EQ(c.VS->x(), window->pBack->geometry().right() + 2);
    EXPECT_EQ(c.HS->maximum(), Scroll_Range(c.PaperWidth, Canvas_Twips(c.pB->width())).maximum);

    c.HS->setValue(30);
    EXPECT_EQ(c.pF->x(), Canvas_Pixels(-1701));
    EXPECT_EQ(c.pH->x(), Canvas_Pixels(-1446));
    c.VS->setValue(12);
    EXPECT_EQ(c.pF->y(), Canvas_Pixels(-12 * 56.7));
    EXPECT_EQ(c.pV->y(), Canvas_Pixels(-12 * 56.7 + 255));
    // Each ruler starts where the paper starts, so its ticks line up with it.
    const QPoint inner = c.pBView->mapTo(c.pB->parentWidget(), QPoint(0, 0));
    EXPECT_EQ(c.pH->x(), inner.x() + c.pF->x());
    EXPECT_EQ(c.pV->y(), inner.y() + c.pF->y());
    // The corner square stays over the rulers.
    const QObjectList& order = c.pB->parentWidget()->children();
    EXPECT_GT(order.indexOf(c.Picture1), order.indexOf(c.pH));
    EXPECT_GT(order.indexOf(c.Picture1), order.indexOf(c.pV));

    // A new layout puts paper and rulers back at the origin; the bars keep
    // their values.
    c.Paint_XY();
    EXPECT_EQ(c.pF->pos(), QPoint(0, 0));
    EXPECT_EQ(c.HS->value(), 30);

    // A paper that fits leaves its bar off.
    fixture.setting(QStringLiteral("纸张宽度"), QStringLiteral("50"));
    fixture.setting(QStringLiteral("纸张高度"), QStringLiteral("30"));
    c.Paint_XY();
    EXPECT_FALSE(c.HS->isEnabled());
    EXPECT_EQ(c.HS->maximum(), 1);
    EXPECT_EQ(c.pF->pos(), QPoint(0, 0));
    EXPECT_FALSE(c.VS->isEnabled());
}

TEST_F(DesignCanvasTest, BoxesStandAtTheirPixelsAndFollowTheirModel) {
    const qint32 id = box({.item = QStringLiteral("金额"), .x = 10, .y = 20, .x1 = 30, .y1 = 25});
    frmDocument* window = open();
    DesignCanvas& c = canvas(window);
    vyqControl* control = c.Control(id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->parentWidget(), c.pF);
    // 567, 1134 to 1701, 1417.5 twips at 15 twips a pixel.
    EXPECT_EQ(control->geometry(), QRect(38, 76, 75, 19));
    EXPECT_TRUE(control->isVisible());

    ItemBox& b = *c.Model().Box(id);
    b.Move(1500, 3000);
    EXPECT_EQ(control->pos(), QPoint(100, 200));
    b.setVisible(false);
    EXPECT_FALSE(control->isVisible());
}

TEST_F(DesignCanvasTest, TheActiveBoxSizesByItsHandleAndReportsTheGesture) {
    const qint32 id = box({.item = QStringLiteral("金额"), .x = 10, .y = 20, .x1 = 50, .y1 = 30});
    frmDocument* window = open();
    vyqControl* control = canvas(window).Control(id);
    ItemBox& b = *canvas(window).Model().Box(id);
    const QPoint corner = control->rect().bottomRight() - QPoint(2, 2);
    // Handles count only while they show.
    for (int state : {0, 3}) {
        b.setState(state);
        EXPECT_EQ(control->Part_At(corner), -1) << state;
    }
    b.setState(2);
    ASSERT_EQ(control->Part_At(corner), 7);

    QStringList events;
    QObject::connect(control, &vyqControl::MouseDown, [&](int button, int, double x, double y) {
        events << QStringLiteral("down %1 %2,%3").arg(button).arg(x).arg(y);
    });
    QObject::connect(control, &vyqControl::MouseUp, [&](int button, int, double x, double y) {
        events << QStringLiteral("up %1 %2,%3 fx %4").arg(button).arg(x).arg(y).arg(b.FX);
    });
    QObject::connect(control, &vyqControl::Resize, [&] { events << QStringLiteral("resize"); });
    const QRectF before = b.Rect();
    QTest::mousePress(control, Qt::LeftButton, {}, corner);
    QMouseEvent move(QEvent::MouseMove, QPointF(corner + QPoint(15, 10)),
                     control->mapToGlobal(QPointF(corner + QPoint(15, 10))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(control, &move);
    EXPECT_EQ(b.FX, 7);
    QTest::mouseRelease(control, Qt::LeftButton, {}, corner + QPoint(15, 10));
    ASSERT_EQ(events.size(), 3) << events.join(u'|').toStdString();
    EXPECT_TRUE(events[0].startsWith(QStringLiteral("down 1"))) << events[0].toStdString();
    EXPECT_EQ(events[2], QStringLiteral("resize"));
    // The corner follows the pointer's travel, 15 by 10 pixels, wherever in
    // the handle it was pressed.
    EXPECT_NEAR(b.Width(), before.width() + 225, 1e-6);
    EXPECT_NEAR(b.Height(), before.height() + 150, 1e-6);
    EXPECT_EQ(b.Rect().topLeft(), before.topLeft());
}

TEST_F(DesignCanvasTest, ToolbarPageAndViewReachTheCanvas) {
    fixture.items({{.name = QStringLiteral("金额"), .sample = QStringLiteral("100")},
                   {.name = QStringLiteral("日期"), .sample = QStringLiteral("2024-1-1")}});
    const qint32 first = box({.item = QStringLiteral("金额"), .page = 0});
    const qint32 second = box({.item = QStringLiteral("日期"), .page = 1});
    frmDocument* window = open(false);
    DesignCanvas& c = canvas(window);
    ActiveBar& bar = *main->ActiveBar1();
    bar.chooseEntry(bar.tool(QStringLiteral("Items_View")), QStringLiteral("内容"));
    bar.tool(QStringLiteral("Page_Page"))->setText(QStringLiteral("1"));
    // The canvas is laid out and page 0 shown the first time its tab shows.
    EXPECT_EQ(c.Control(first), nullptr);
    EXPECT_FALSE(c.pF->isVisible());
    window->setCurrTab(frmDocument::TabCanvas);
    EXPECT_TRUE(c.pF->isVisible());
    EXPECT_EQ(bar.tool(QStringLiteral("Page_Page"))->text(), QStringLiteral("0"));
    ASSERT_NE(c.Control(first), nullptr);
    EXPECT_TRUE(c.Control(first)->isVisible());
    EXPECT_EQ(c.Control(second), nullptr); // page 1 not shown yet

    bar.chooseEntry(bar.tool(QStringLiteral("Page_Page")), QStringLiteral("1"));
    EXPECT_FALSE(c.Control(first)->isVisible());
    ASSERT_NE(c.Control(second), nullptr);
    EXPECT_TRUE(c.Control(second)->isVisible());
    EXPECT_EQ(c.Model().Box(second)->Caption(), QStringLiteral("2024-1-1"));

    bar.chooseEntry(bar.tool(QStringLiteral("Items_View")), QStringLiteral("名称"));
    EXPECT_EQ(c.Model().Box(second)->Caption(), QStringLiteral("日期"));
    EXPECT_EQ(c.Model().Box(first)->Caption(),
              QStringLiteral("100")); // another page: left alone while hidden

    // Every other page takes the view in force when it is shown, as a caption
    // only: no click on its boxes (the value editor keeps its box), no value
    // read again and no change of the layout.
    struct Step {
        const char* view; // switched on the page shown, unless empty
        const char* page; // then shown
        qint32 box;
        const char* caption;
    };
    const Step steps[] = {
        {"", "0", first, "金额"},
        {"内容", "1", second, "2024-1-1"},
        {"", "0", first, "100"},
        {"名称", "1", second, "日期"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.view) + " then page " + step.page);
        if (*step.view) choose("Items_View", step.view);
        const ValueTarget target = c.Editor().Value_Target;
        window->NeedSave = false;
        choose("Page_Page", step.page);
        EXPECT_TRUE(c.Control(step.box)->isVisible());
        EXPECT_EQ(c.Model().Box(step.box)->Caption(), QString::fromUtf8(step.caption));
        EXPECT_EQ(c.Model().Box(first)->style.content, QStringLiteral("100"));
        EXPECT_EQ(c.Model().Box(second)->style.content, QStringLiteral("2024-1-1"));
        EXPECT_EQ(c.Editor().Value_Target.tag, target.tag);
        EXPECT_EQ(c.Editor().Value_Target.item, target.item);
        EXPECT_FALSE(window->NeedSave);
    }
}

// What a box's widget shows, and what it draws when it draws anew.
std::pair<QImage, QImage> shownAndFresh(vyqControl* control) {
    const QImage shown = control->grab().toImage();
    control->Box().changed(ItemBox::Drawing);
    return {shown, control->grab().toImage()};
}

// A caption the same in both views still draws differently in each: the
// value view adds the box's prefix and suffix.
TEST_F(DesignCanvasTest, ABoxDrawsTheViewInForceWhenItsCaptionStaysTheSame) {
    fixture.item({.name = QStringLiteral("合计"), .sample = QStringLiteral("合计")});
    const qint32 id = box({.item = QStringLiteral("合计"),
                           .page = 1,
                           .x1 = 60,
                           .pre = QStringLiteral("【"),
                           .suf = QStringLiteral("】")});
    frmDocument* window = open(false);
    DesignCanvas& c = canvas(window);
    choose("Items_View", "名称");
    window->setCurrTab(frmDocument::TabCanvas);
    choose("Page_Page", "1");
    vyqControl* control = c.Control(id);
    ASSERT_NE(control, nullptr);
    const QImage names = shownAndFresh(control).first;

    for (const char* view : {"内容", "名称"}) {
        SCOPED_TRACE(view);
        choose("Page_Page", "0");
        choose("Items_View", view);
        choose("Page_Page", "1");
        EXPECT_EQ(c.Model().Box(id)->Caption(), QStringLiteral("合计"));
        const auto [shown, fresh] = shownAndFresh(control);
        EXPECT_EQ(shown, fresh);
        EXPECT_EQ(shown == names, QString::fromUtf8(view) == QStringLiteral("名称"));
    }
}

// The view tool reaches the active template window only: another one takes
// the view in force when it comes to the front.
TEST_F(DesignCanvasTest, AWindowBroughtToTheFrontTakesTheViewInForce) {
    fixture.items({{.name = QStringLiteral("金额"), .sample = QStringLiteral("100")},
                   {.name = QStringLiteral("合计"), .sample = QStringLiteral("合计")}});
    const qint32 amount = box({.item = QStringLiteral("金额"), .x1 = 60});
    // Its caption is the same in both views.
    const qint32 total = box({.item = QStringLiteral("合计"),
                              .y = 30,
                              .x1 = 60,
                              .y1 = 40,
                              .pre = QStringLiteral("【"),
                              .suf = QStringLiteral("】")});
    frmDocument* first = open();
    choose("Items_View", "内容");
    QMdiSubWindow* firstSub = main->mdiArea()->activeSubWindow();
    main->FileOpen(folder.newTemplate(QStringLiteral("收据.ftd")));
    auto* second = dynamic_cast<frmDocument*>(main->ActiveForm());
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    second->setCurrTab(frmDocument::TabCanvas);
    QMdiSubWindow* secondSub = main->mdiArea()->activeSubWindow();
    // Side by side: coming to the front changes no window's size (a new size
    // would show the canvas's first page again).
    main->mdiArea()->tileSubWindows();
    main->mdiArea()->setActiveSubWindow(secondSub);
    ASSERT_EQ(main->ActiveForm(), second);
    DesignCanvas& c = canvas(first);
    for (const qint32 id : {amount, total})
        shownAndFresh(c.Control(id));

    choose("Items_View", "名称");
    EXPECT_EQ(c.Model().Box(amount)->Caption(), QStringLiteral("100"));

    first->NeedSave = false;
    main->mdiArea()->setActiveSubWindow(firstSub);
    ASSERT_EQ(main->ActiveForm(), first);
    EXPECT_EQ(c.Model().Box(amount)->Caption(), QStringLiteral("金额"));
    EXPECT_EQ(c.Model().Box(total)->Caption(), QStringLiteral("合计"));
    for (const qint32 id : {amount, total}) {
        const auto [shown, fresh] = shownAndFresh(c.Control(id));
        EXPECT_EQ(shown, fresh) << id;
    }
    EXPECT_FALSE(first->NeedSave);
}

TEST_F(DesignCanvasTest, AcceptedPageSetupLaysThePaperOutAgain) {
    frmDocument* window = open();
    DesignCanvas& c = canvas(window);
    for (const bool accept : {false, true}) {
        c.PaperWidth = 0;
        QTimer::singleShot(0, [accept] {
            if (auto* page = qobject_cast<frmPage*>(QApplication::activeModalWidget()))
                (accept ? page->cmdOK() : page->cmdCancel())->click();
        });
        main->Tool_Click(QStringLiteral("File_PageSetup"));
        if (accept)
            EXPECT_EQ(c.PaperWidth, Paper_Twips(fixture.path(), Current_Printer_Page_Twips).width());
        else
            EXPECT_EQ(c.PaperWidth, 0);
    }
}

TEST_F(DesignCanvasTest, ClosingAfterMovingABoxAsksAndYesWritesTheLayout) {
    const qint32 id = box({.item = QStringLiteral("金额"), .x = 10, .y = 20, .x1 = 30, .y1 = 25});
    frmDocument* window = open();
    DesignCanvas& c = canvas(window);
    EXPECT_FALSE(window->NeedSave);
    vyqControl* control = c.Control(id);
    c.Model().Box(id)->setState(2); // the active box, as a click makes it
    const QPoint grab(10, 5);
    QTest::mousePress(control, Qt::LeftButton, {}, grab);
    QMouseEvent move(QEvent::MouseMove, QPointF(grab + QPoint(30, 15)),
                     control->mapToGlobal(QPointF(grab + QPoint(30, 15))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(control, &move);
    QTest::mouseRelease(control, Qt::LeftButton, {}, grab + QPoint(30, 15));
    EXPECT_EQ(control->pos(), QPoint(38 + 30, 76 + 15));
    EXPECT_TRUE(window->NeedSave);

    messages.answers = {vbYes};
    closeAll();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("是否存盘"));
    EXPECT_EQ(field(id, "X").toDouble(), Round_Half_Even((567 + 30 * 15) / 56.7, 1));
    EXPECT_EQ(field(id, "Y").toDouble(), Round_Half_Even((1134 + 15 * 15) / 56.7, 1));
}

TEST_F(DesignCanvasTest, ALayoutTheFileRefusesKeepsTheWindowOpenAndClosingAsksAgain) {
    const int previousTimeout = Set_Busy_Timeout(100);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    const qint32 id = box({.item = QStringLiteral("金额"), .x = 10, .y = 20, .x1 = 30, .y1 = 25});
    frmDocument* window = open();
    canvas(window).Model().Box(id)->setLeft(Mm_To_Twips(50));
    window->NeedSave = true;
    {
        auto other = Database::open(fixture.path());
        other->beginTrans();
        other->execute(QStringLiteral("update ini set Remark=Remark"));
        messages.answers = {vbYes};
        EXPECT_FALSE(window->parentWidget()->close());
        other->rollback();
    }
    EXPECT_EQ(messages.texts(),
              (QStringList{fixture.path(), QStringLiteral("文件正被其它程序使用，请稍后再试")}));
    EXPECT_TRUE(window->NeedSave);
    EXPECT_EQ(field(id, "X").toDouble(), 10.0);

    messages.answers = {vbYes};
    closeAll();
    EXPECT_EQ(messages.shown.size(), 3);
    EXPECT_EQ(messages.shown[2].title, QStringLiteral("是否存盘"));
    EXPECT_EQ(field(id, "X").toDouble(), 50.0);
    EXPECT_TRUE(main->mdiArea()->subWindowList().isEmpty());
}

TEST_F(DesignCanvasTest, NoOnClosingLeavesTheFileAndDropsBoxesDrawnSinceTheSave) {
    const qint32 id = box({.item = QStringLiteral("金额"), .x = 10, .y = 20, .x1 = 30, .y1 = 25});
    frmDocument* window = open();
    DesignCanvas& c = canvas(window);
    c.Model().Box(id)->setLeft(3000);
    const qint32 drawn = c.LoadNewC();
    ItemBox& fresh = c.Model().Create_Box(drawn);
    fresh.Tag = QStringLiteral("New");
    fresh.ToolTipText = QStringLiteral("金额");
    ASSERT_TRUE(rowExists(drawn));
    ASSERT_TRUE(window->NeedSave);

    messages.answers = {vbNo};
    closeAll();
    EXPECT_FALSE(rowExists(drawn));
    EXPECT_EQ(field(id, "X").toDouble(), 10.0);
}

TEST_F(DesignCanvasTest, DeleteGoesToTheToolbarOnlyFromTheCanvasTab) {
    const qint32 id = box({.item = QStringLiteral("金额")});
    int deletes = 0;
    frmDocument* window = open();
    main->Commands().Register_Command(QStringLiteral("AllEdit_Del"), [&](const QString&) { ++deletes; });
    main->Menu_Check(QStringLiteral("01"));
    vyqControl* control = canvas(window).Control(id);
    QApplication::setActiveWindow(main.get());
    control->setFocus();
    int boxKeys = 0;
    QObject::connect(control, &vyqControl::KeyDown, [&](int, int) { ++boxKeys; });
    QTest::keyClick(control, Qt::Key_Delete);
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(boxKeys, 0); // taken by the toolbar
    QTest::keyClick(control, Qt::Key_A);
    EXPECT_EQ(boxKeys, 1);

    window->setCurrTab(frmDocument::TabDocuments);
    window->TDBGrid4->setFocus();
    QTest::keyClick(window->TDBGrid4, Qt::Key_Delete);
    EXPECT_EQ(deletes, 1);
}

TEST_F(DesignCanvasTest, F12OpensThePreviewFromTheCanvasAndEveryTab) {
    const qint32 id = box({.item = QStringLiteral("金额")});
    QStringList previews;
    frmDocument* window = open();
    main->Commands().Register_Command(QStringLiteral("File_PrintPreview"),
                                      [&](const QString& key) { previews << key; });
    QApplication::setActiveWindow(main.get());
    vyqControl* control = canvas(window).Control(id);
    control->setFocus();
    int boxKeys = 0;
    QObject::connect(control, &vyqControl::KeyDown, [&](int, int) { ++boxKeys; });
    QTest::keyClick(control, Qt::Key_F12);
    EXPECT_EQ(previews.size(), 1);
    EXPECT_EQ(boxKeys, 0);

    window->setCurrTab(frmDocument::TabDocuments);
    window->TDBGrid4->setFocus();
    QTest::keyClick(window->TDBGrid4, Qt::Key_F12);
    EXPECT_EQ(previews.size(), 2);
}

} // namespace

namespace {

// The item definitions make the box of a first placement, place and style it
// through the window's canvas, and hide it when the placement is unticked. The
// box shows on its own page only.
TEST_F(DesignCanvasTest, AFirstPlacementMakesShowsAndHidesItsBox) {
    const qint32 elsewhere =
        box({.item = QStringLiteral("金额"), .page = 1, .x = 10, .y = 20, .x1 = 30, .y1 = 25});
    frmDocument* window = open();
    DesignCanvas& c = canvas(window);
    TemplateCanvas& host = window->Canvas();
    ASSERT_EQ(c.Model().Box(elsewhere), nullptr); // page 1 not shown yet
    // A placement written after the page was loaded, on the page shown.
    const qint32 here = box({.item = QStringLiteral("金额"), .x = 10, .y = 20, .x1 = 30, .y1 = 25});
    ASSERT_EQ(c.Model().Box(here), nullptr);
    const auto placed = [&](qint32 id) {
        host.Make_Item_Box(id);
        auto row = Database::open(fixture.path())
                       ->openRecordset(QStringLiteral("select * from Coordinate where id=?"), {Variant(id)});
        host.Place_Item(*row, id, kTwipsPerMm, kTwipsPerMm);
        host.Set_Box_From_Row(*row, id, QStringLiteral("100"));
        return c.Control(id);
    };
    // Shown at once on the page the canvas shows, at its millimetres.
    vyqControl* shown = placed(here);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->geometry(), QRect(38, 76, 75, 19));
    // On another page: made, placed and styled, but not shown on this one.
    vyqControl* control = placed(elsewhere);
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(control->isVisible());
    EXPECT_EQ(control->geometry(), QRect(38, 76, 75, 19));
    EXPECT_EQ(c.Model().Box(elsewhere)->style.page, 1);
    EXPECT_EQ(c.Model().Box(elsewhere)->style.content, QStringLiteral("100"));
    EXPECT_EQ(c.Model().Box(elsewhere)->Caption(), QStringLiteral("金额")); // the window shows 名称

    host.Hide_Item_Box(here);
    EXPECT_FALSE(shown->isVisible());
    // A box that exists keeps its visibility; unknown indexes are passed over.
    host.Make_Item_Box(here);
    EXPECT_FALSE(shown->isVisible());
    host.Hide_Item_Box(4321);
    EXPECT_EQ(c.Control(4321), nullptr);
    // The next page load shows the page's boxes only.
    window->Load_vyqC(1);
    EXPECT_TRUE(control->isVisible());
}

} // namespace
