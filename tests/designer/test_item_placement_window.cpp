// A placement given to an item on the item definitions tab shows its box on
// the canvas at once, on its own page only.

#include "CanvasWindow.h"

#include "core/vyqOperate.h"
#include "designer/vyqControl.h"
#include "platform/base/Units.h"
#include "template_window/ItemDefinitions.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>

using namespace jh;

namespace {

class ItemPlacement : public test::CanvasWindow {
protected:
    // The tab clicked as the user does.
    void showTab(frmDocument* window, int tab) {
        QTabBar* bar = window->SSTab1->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        ASSERT_EQ(window->CurrTab(), tab);
    }
    void press(frmDocument* window, int button) {
        QTest::mouseClick(window->vyqOperate2->Command3(button), Qt::LeftButton);
    }
    void select(frmDocument* window, const QString& name) {
        QTableView& grid = *window->TDBGrid2;
        for (int r = 0; r < grid.model()->rowCount(); ++r)
            if (grid.model()->index(r, 0).data().toString() == name) {
                QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                                  grid.visualRect(grid.model()->index(r, 0)).center());
                return;
            }
        FAIL() << "no item " << name.toStdString();
    }
    // Types over a box of the 坐标 frame: 0 左, 1 右, 2 上, 3 下, 4 页码.
    static void typeInto(QLineEdit* box, const QString& text) {
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }
    static ItemBox* boxOf(DesignCanvas& c, const QString& item) {
        for (const auto& [index, box] : c.Model().All_Boxes())
            if (index != 0 && box->ToolTipText == item) return box.get();
        return nullptr;
    }
    // Shown on the paper, as the user sees it.
    static bool shown(DesignCanvas& c, const ItemBox* box) {
        const vyqControl* control = box ? c.Control(box->Index()) : nullptr;
        return control && control->isVisible();
    }
};

TEST_F(ItemPlacement, ABoxPlacedOnTheItemsTabShowsOnItsOwnPageOnlyAtOnce) {
    fixture.item({.name = QStringLiteral("A"), .order = 1});
    box({.item = QStringLiteral("A"), .x = 10, .y = 10, .x1 = 40, .y1 = 20});
    frmDocument* window = open();
    DesignCanvas& c = canvas(window);
    ItemBox* a = boxOf(c, QStringLiteral("A"));
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(shown(c, a));

    // A new item placed on page 1.
    showTab(window, frmDocument::TabItems);
    press(window, 0); // 添加
    QTest::keyClicks(window->Text2_0, QStringLiteral("B"));
    QTest::mouseClick(window->chkC, Qt::LeftButton, {}, QPoint(5, window->chkC->height() / 2));
    ASSERT_TRUE(window->chkC->isChecked());
    typeInto(window->txtC[0], QStringLiteral("5"));
    typeInto(window->txtC[1], QStringLiteral("25"));
    typeInto(window->txtC[2], QStringLiteral("6"));
    typeInto(window->txtC[3], QStringLiteral("16"));
    typeInto(window->txtC[kPlacementPageBox], QStringLiteral("1"));
    press(window, 0); // 保存
    ASSERT_EQ(fixture.scalar(QStringLiteral("select Page from Coordinate where Item='B'")).toLong(), 1);

    showTab(window, frmDocument::TabCanvas);
    ItemBox* b = boxOf(c, QStringLiteral("B"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->style.page, 1);
    EXPECT_FALSE(shown(c, b)) << "page 0 shows only its own boxes";
    EXPECT_TRUE(shown(c, a));

    choose("Page_Page", "1");
    EXPECT_TRUE(shown(c, b));
    EXPECT_FALSE(shown(c, a));
    EXPECT_DOUBLE_EQ(b->Left(), Mm_To_Twips(5));
    EXPECT_DOUBLE_EQ(b->Top(), Mm_To_Twips(6));
    choose("Page_Page", "0");
    EXPECT_FALSE(shown(c, b));
    EXPECT_TRUE(shown(c, a));

    // An item moved to another page leaves the page shown at once, and one
    // moved to it comes at once.
    showTab(window, frmDocument::TabItems);
    select(window, QStringLiteral("A"));
    press(window, 1); // 修改
    typeInto(window->txtC[kPlacementPageBox], QStringLiteral("1"));
    press(window, 0);
    select(window, QStringLiteral("B"));
    press(window, 1);
    typeInto(window->txtC[kPlacementPageBox], QStringLiteral("0"));
    press(window, 0);
    showTab(window, frmDocument::TabCanvas);
    EXPECT_FALSE(shown(c, a));
    EXPECT_EQ(a->style.page, 1);
    EXPECT_TRUE(shown(c, b));
    EXPECT_EQ(b->style.page, 0);
    choose("Page_Page", "1");
    EXPECT_TRUE(shown(c, a));
    EXPECT_FALSE(shown(c, b));
}

} // namespace
