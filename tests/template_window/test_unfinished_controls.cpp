// Controls whose work is not in the program yet must not look usable.

#include "template_window/frmDocument.h"

#include "core/vyqOperate.h"
#include "template_window/DocumentFilling.h"

#include <QPushButton>
#include <QToolButton>

using namespace jh;
using namespace jh::test;

namespace {

class UnfinishedControls : public DocumentFilling {};

TEST_F(UnfinishedControls, QueryButtonShowsButCannotBePressed) {
    open();
    EXPECT_TRUE(window->cmdFind->isVisible());
    EXPECT_FALSE(window->cmdFind->isEnabled());
    window->vyqOperate1->Operate(0); // 增  加
    window->vyqOperate1->Operate(1); // 取  消
    EXPECT_FALSE(window->cmdFind->isEnabled());
}

TEST_F(UnfinishedControls, ItemBarNeitherAddsNorDeletes) {
    open();
    window->setCurrTab(frmDocument::TabItems);
    vyqOperate& bar = *window->vyqOperate2;
    const qint64 items = fixture->scalar(QStringLiteral("select count(*) from Item")).toLong();
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(bar.Command3(0)->isEnabled()) << round;
        EXPECT_FALSE(bar.Command3(2)->isEnabled()) << round;
        // 增  加, then 保  存 would store an item without a name.
        QTest::mouseClick(bar.Command3(0), Qt::LeftButton);
        QTest::mouseClick(bar.Command3(0), Qt::LeftButton);
        // 删  除, answered Yes.
        QTest::mouseClick(bar.Command3(2), Qt::LeftButton);
        EXPECT_EQ(fixture->scalar(QStringLiteral("select count(*) from Item")).toLong(), items);
        // Editing and cancelling hands the buttons back to the bar.
        bar.Operate(1);
        bar.Operate(1);
    }
    EXPECT_TRUE(messages.shown.empty());
}

} // namespace
