#pragma once

#include "designer/PaperLayout.h"

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QWidget>

#include <vector>

namespace jh {

// The paper of the canvas (pF): white, as large as the template's paper,
// with the page's scanned form as its background, drawn at the picture's own
// size from the paper's top-left corner and cut off at its edges. Holds the
// item boxes, and the outlines drawn over the picture (a band being dragged,
// the copies of a Ctrl-drag). The pointer events that miss every box reach
// it; it tells them in twips of the paper, with the runtime's masks.
class PaperWidget : public QWidget {
    Q_OBJECT
public:
    explicit PaperWidget(QWidget* parent = nullptr);

    const QImage& Picture() const { return picture_; }
    void setPicture(const QImage& picture);
    void clearPicture();
    // Unfilled rectangles in twips of the paper; none clears them.
    void setOutlines(const std::vector<QRectF>& outlines);
    const std::vector<QRectF>& Outlines() const { return outlines_; }

signals:
    void MouseDown(int button, int shift, double x, double y);
    void MouseMove(int button, int shift, double x, double y);
    void MouseUp(int button, int shift, double x, double y);
    // A left button pressed and released on the paper, after its MouseUp.
    void Click();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage picture_;
    QPixmap shown_; // the picture at its size on the canvas
    std::vector<QRectF> outlines_;
    bool leftPressed_ = false;
};

// A ruler along the paper (pH, pV): a tick every millimetre (long at
// centimetres, middle at half centimetres), the centimetre numbers in blue,
// a red guide line across it and a grey bar showing an extent along it (both
// hidden until the mouse handling shows them).
class RulerWidget : public QWidget {
    Q_OBJECT
public:
    explicit RulerWidget(Qt::Orientation orientation, QWidget* parent = nullptr);

    Qt::Orientation orientation() const { return orientation_; }
    // The ticks for a paper of that length in twips.
    void setPaperLength(double twips);
    const QList<RulerTick>& Ticks() const { return ticks_; }

    // The guide line (HL on the horizontal ruler, VH on the vertical one) at
    // a position along the ruler, in twips.
    void setGuide(double at, bool visible);
    // The bar (lblBH, lblBV) over an extent along the ruler, in twips.
    void setBar(double from, double length, bool visible);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation orientation_;
    QList<RulerTick> ticks_;
    double guide_ = -1000;
    bool guideShown_ = false;
    double barFrom_ = 0;
    double barLength_ = 0;
    bool barShown_ = false;
};

} // namespace jh
