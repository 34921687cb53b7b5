/*
 * Builds and places the upgrade's progress window: two framed panels, each holding one label, with
 * a progress bar under each, and a 停止 button inside the first panel. Every size is in twips,
 * turned into pixels at the widget's horizontal DPI for both directions. The constructor fixes the
 * window's size, resizeEvent stacks the children from the top, and showCentred only positions and
 * shows the window.
 */
#include "core/frmMsg.h"

#include "platform/base/Units.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace jh {

namespace {

// Heights in twips, from the top: field panel, field bar, table panel, table bar.
constexpr double kFieldPanel = 465;
constexpr double kBar = 285;
constexpr double kTablePanel = 435;
constexpr double kLabelLeft = 90;
constexpr double kLabelTop = 120;
// 停止 in the field panel, from its right edge.
constexpr double kStopWidth = 900;
constexpr double kStopMargin = 60;

} // namespace

frmMsg::frmMsg(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), owner_(owner) {
    setWindowTitle(QStringLiteral("正在升级......"));
    for (int i = 0; i < 2; ++i) {
        Picture1[i] = new QFrame(this);
        Picture1[i]->setFrameShape(QFrame::StyledPanel);
    }
    // Label1[0] is never created; only indexes 1 and 2 hold labels, and resizeEvent moves only
    // those.
    Label1[1] = new QLabel(QStringLiteral("正在检查[]项......"), Picture1[0]);
    Label1[2] = new QLabel(QStringLiteral("正在检查[]表......"), Picture1[1]);
    pb1 = new QProgressBar(this);
    pb2 = new QProgressBar(this);
    for (QProgressBar* bar : {pb1, pb2}) {
        bar->setTextVisible(false);
        // A range of 0..1 at 0 draws an empty bar until the upgrade sets its own range.
        bar->setRange(0, 1);
        bar->setValue(0);
    }
    cmdStop = new QPushButton(QStringLiteral("停止"), Picture1[0]);
    cmdStop->hide();
    // The four stacked heights (465 + 285 + 435 + 285) take 1470 of these 1485 twips.
    setFixedSize(px(4485), px(1485));
}

int frmMsg::px(double twips) const {
    return Twips_To_Pixels(twips, logicalDpiX());
}

void frmMsg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width();
    int y = 0;
    Picture1[0]->setGeometry(0, y, w, px(kFieldPanel));
    y += px(kFieldPanel);
    pb1->setGeometry(0, y, w, px(kBar));
    y += px(kBar);
    Picture1[1]->setGeometry(0, y, w, px(kTablePanel));
    y += px(kTablePanel);
    pb2->setGeometry(0, y, w, px(kBar));
    for (int i = 1; i <= 2; ++i) {
        Label1[i]->move(px(kLabelLeft), px(kLabelTop));
        Label1[i]->adjustSize();
    }
    // One margin is left above and below inside the field panel: 465 − 2 × 60 = 345 twips high.
    const int buttonHeight = px(kFieldPanel - 2 * kStopMargin);
    cmdStop->setGeometry(w - px(kStopWidth + kStopMargin), px(kStopMargin), px(kStopWidth), buttonHeight);
}

void frmMsg::showCentred() {
    QWidget* owner = owner_ ? owner_ : QApplication::activeWindow();
    QRect area = owner ? owner->frameGeometry() : QRect();
    // With no owner and no active window the rect is invalid, so the primary screen's free area is
    // used; with no screen either, the window shows where it already is.
    if (!area.isValid())
        if (QScreen* screen = QApplication::primaryScreen()) area = screen->availableGeometry();
    if (area.isValid()) move(area.center() - rect().center());
    show();
    raise();
}

} // namespace jh
