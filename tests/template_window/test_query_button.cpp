// The document list's 查 询 button: usable at rest, not while a document is
// being added or edited.

#include "template_window/frmDocument.h"

#include "core/vyqOperate.h"
#include "template_window/DocumentFilling.h"

#include <QToolButton>

using namespace jh;
using namespace jh::test;

namespace {

class QueryButton : public DocumentFilling {};

TEST_F(QueryButton, FollowsTheRecordBar) {
    open();
    EXPECT_TRUE(window->cmdFind->isVisible());
    EXPECT_TRUE(window->cmdFind->isEnabled());
    window->vyqOperate1->Operate(0); // 增  加
    EXPECT_FALSE(window->cmdFind->isEnabled());
    window->vyqOperate1->Operate(1); // 取  消
    EXPECT_TRUE(window->cmdFind->isEnabled());
}

} // namespace
