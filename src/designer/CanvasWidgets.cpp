/*
 * Draws the designer's paper and its two rulers. Both widgets keep their geometry in twips and
 * turn it into pixels only when painting, through px. PaperWidget shows a background picture
 * scaled to its size in twips and box outlines on top of it. It also reports mouse events in
 * twips, with an extra Click for a left press followed by a left release. RulerWidget draws the
 * ticks derived from the paper length, an optional shaded bar and an optional red guide.
 */
#include "designer/CanvasWidgets.h"

#include "designer/vyqControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>

namespace jh {

namespace {

double px(double twips) {
    // Divides by the twips that one pixel covers, which converts twips to pixels.
    return twips / Canvas_Twips(1);
}

} // namespace

PaperWidget::PaperWidget(QWidget* parent) : QWidget(parent) {
    // Tracking makes MouseMove fire with no button held, and its button mask is then empty.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

void PaperWidget::setPicture(const QImage& picture) {
    picture_ = picture;
    const QSizeF twips = Picture_Twips(picture);
    // The size never drops below 1 by 1 pixel, and the picture is rescaled only when its pixel
    // size differs from that target, ignoring aspect so it fills the paper exactly.
    const QSize size(std::max(1, Canvas_Pixels(twips.width())), std::max(1, Canvas_Pixels(twips.height())));
    shown_ = QPixmap::fromImage(picture.size() == size
                                    ? picture
                                    : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    update();
}

void PaperWidget::clearPicture() {
    // This avoids a repaint when no picture is shown.
    if (picture_.isNull()) return;
    picture_ = QImage();
    shown_ = QPixmap();
    update();
}

void PaperWidget::setOutlines(const std::vector<QRectF>& outlines) {
    // The widget repaints on every call except one that keeps the outlines empty, even when the
    // new outlines equal the old.
    if (outlines.empty() && outlines_.empty()) return;
    outlines_ = outlines;
    update();
}

void PaperWidget::paintEvent(QPaintEvent* event) {
    // With nothing to draw, the white palette background filled by autofill is all that shows.
    if (shown_.isNull() && outlines_.empty()) return;
    QPainter painter(this);
    painter.setClipRect(event->rect());
    if (!shown_.isNull()) painter.drawPixmap(0, 0, shown_);
    // Drawn in the colour of button faces, one pixel wide.
    painter.setPen(palette().color(QPalette::Button));
    for (const QRectF& r : outlines_)
        painter.drawRect(QRectF(px(r.x()), px(r.y()), px(r.width()), px(r.height())));
}

void PaperWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) leftPressed_ = true;
    // A press reports the single button that caused it, while a move reports every button held.
    emit MouseDown(Button_Mask(event->button()), Shift_Mask(event->modifiers()),
                   Canvas_Twips(event->position().x()), Canvas_Twips(event->position().y()));
}

void PaperWidget::mouseMoveEvent(QMouseEvent* event) {
    emit MouseMove(Button_Mask(event->buttons()), Shift_Mask(event->modifiers()),
                   Canvas_Twips(event->position().x()), Canvas_Twips(event->position().y()));
}

void PaperWidget::mouseReleaseEvent(QMouseEvent* event) {
    // Click needs a left press on this widget first, and every left release clears the flag, so
    // only one release counts as a click.
    const bool click = event->button() == Qt::LeftButton && leftPressed_;
    if (event->button() == Qt::LeftButton) leftPressed_ = false;
    emit MouseUp(Button_Mask(event->button()), Shift_Mask(event->modifiers()),
                 Canvas_Twips(event->position().x()), Canvas_Twips(event->position().y()));
    if (click) emit Click();
}

// ---------------------------------------------------------------------------

RulerWidget::RulerWidget(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), orientation_(orientation) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    QFont small = font();
    // Tick labels are 180 twips high in pixels.
    small.setPixelSize(Canvas_Pixels(180));
    setFont(small);
}

void RulerWidget::setPaperLength(double twips) {
    // Ticks are recomputed only when the paper length is set, not on every paint.
    ticks_ = Ruler_Ticks(twips);
    update();
}

void RulerWidget::setGuide(double at, bool visible) {
    guide_ = at;
    guideShown_ = visible;
    update();
}

void RulerWidget::setBar(double from, double length, bool visible) {
    barFrom_ = from;
    barLength_ = length;
    barShown_ = visible;
    update();
}

void RulerWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool across = orientation_ == Qt::Horizontal;
    // A line across the ruler at `along`, from `from` to `to` twips of its
    // thickness (0 at the outer edge).
    const auto mark = [&](double along, double from, double to) {
        // On a horizontal ruler `along` is x and the thickness runs down y; on a vertical ruler
        // the two are swapped.
        if (across)
            painter.drawLine(QPointF(px(along), px(from)), QPointF(px(along), px(to)));
        else
            painter.drawLine(QPointF(px(from), px(along)), QPointF(px(to), px(along)));
    };
    // The bar is 165 twips thick from the outer edge, and it is painted before the ticks so they
    // stay visible over it.
    if (barShown_) {
        const QRectF bar = across ? QRectF(px(barFrom_), 0, px(barLength_), px(165))
                                  : QRectF(0, px(barFrom_), px(165), px(barLength_));
        painter.fillRect(bar, QColor(224, 224, 224));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawRect(bar);
    }
    const QColor ticks = palette().color(QPalette::WindowText);
    for (const RulerTick& tick : ticks_) {
        switch (tick.kind) {
        case RulerTick::Centimetre:
            painter.setPen(ticks);
            mark(tick.at, 0, 240);
            break;
        case RulerTick::HalfCentimetre:
            painter.setPen(ticks);
            mark(tick.at, 70, 240);
            break;
        case RulerTick::Millimetre:
            // Millimetre ticks run from 150 twips to the full ruler thickness. On a vertical ruler
            // they are drawn in plain black, not the palette's text colour.
            painter.setPen(across ? ticks : QColor(Qt::black));
            mark(tick.at, 150, kRulerThickness);
            break;
        }
    }
    painter.setPen(QColor(0, 0, 255));
    const QFontMetricsF metrics(font(), this);
    for (const RulerTick& tick : ticks_) {
        if (tick.label.isEmpty()) continue;
        // drawText takes a baseline, so the ascent is added below the intended top-left corner.
        const QPointF topLeft = across ? QPointF(px(tick.at + 30), px(-30)) : QPointF(0, px(tick.at + 15));
        painter.drawText(topLeft + QPointF(0, metrics.ascent()), tick.label);
    }
    // The guide is painted last, so it lies over the bar, ticks and labels.
    if (guideShown_) {
        painter.setPen(QColor(255, 0, 0));
        mark(guide_, 0, 300);
    }
}

} // namespace jh
