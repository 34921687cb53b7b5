#include "platform/dialogs/MessageBox.h"
#include "platform/dialogs/WindowCaption.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

using namespace jh;

namespace {

// Shows a real message box and gives its width as it was shown; closes it
// with the first button.
int shownWidth(const QString& text, const QString& title) {
    int width = -1;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                width = box->width();
                box->buttons().first()->click();
            }
        }
    });
    Msg_Box(text, vbOKOnly, title);
    return width;
}

} // namespace

TEST(MessageBoxWindow, AShortTextLeavesRoomForTheWholeCaption) {
    // A frequent-template confirmation: a short path under a long caption.
    const QString title = QStringLiteral("设为常用格式成功");
    const int width = shownWidth(QStringLiteral("/tmp/a.ftd"), title);
    ASSERT_GT(width, 0);
    EXPECT_GE(width, Caption_Width(title, QApplication::font()));
}

TEST(MessageBoxWindow, CaptionWidthGrowsWithTheCaption) {
    const QFont font = QApplication::font();
    EXPECT_GT(Caption_Width(QStringLiteral("关于 笺衡票据套打系统"), font),
              Caption_Width(QStringLiteral("关于"), font));
    // Room for the icon and buttons even with no caption at all.
    EXPECT_GT(Caption_Width(QString(), font), 0);
}
