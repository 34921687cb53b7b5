// Controls whose work is not in the program yet must not look usable.

#include "template_window/frmDocument.h"

#include "core/vyqOperate.h"
#include "template_window/DocumentFilling.h"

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

} // namespace
