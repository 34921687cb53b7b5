#include "output/BoxDrawing.h"

#include "output/StepAttempt.h"
#include "output/WrappedText.h"
#include "platform/draw/DrawTarget.h"

#include <QColor>

#include <climits>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace jh {

namespace {

void drawCells(DrawTarget& target, const QString& text, const BoxPlacement& box, int cols) {
    const double w = (box.x1 - box.x) / cols;
    if (box.printLine) {
        const double keepY = target.CurrentY();
        for (int i = 1; i < cols; ++i) {
            // The red separator stands in front of the decimals' cells.
            const bool beforeDecimals = box.decimals > 0 && i == cols - box.decimals;
            const double sx = box.x + i * w;
            Attempt_Step([&] {
                target.Line(sx, box.y, sx, box.y1, beforeDecimals ? QColor(255, 0, 0) : QColor(0, 0, 0));
            });
        }
        target.setCurrentY(keepY);
    }
    QString cells = text;
    if (box.alignment == 1) {
        // Right-aligned digits keep the last cells: amounts line up on the
        // pre-printed units.
        cells = cells.size() > cols ? cells.right(cols) : QString(cols - cells.size(), u' ') + cells;
    }
    for (int i = 0; i < cols; ++i) {
        const QString ch = cells.mid(i, 1);
        Attempt_Step([&] {
            target.setCurrentX(box.x + i * w + (w - target.TextWidth(ch)) / 2);
            target.Print(ch, false);
        });
    }
}

} // namespace

void Draw_Box_Text(DrawTarget& target, const QString& text, const BoxPlacement& box) {
    // Line capacity in full-width characters, and the line height.
    int32_t perLine = 0;
    double lineHeight = 0;
    Attempt_Step([&] {
        const double w = target.TextWidth(QStringLiteral("众"));
        const double n = std::trunc((box.x1 - box.x) / w);
        if (!(n >= INT32_MIN && n <= INT32_MAX)) throw std::range_error("no line capacity");
        perLine = int32_t(n);
    });
    Attempt_Step([&] { lineHeight = target.TextHeight(QStringLiteral("重")); });

    const auto lineCount = [&] {
        int16_t lines = 1; // a text too long to count takes one line
        Attempt_Step([&] { lines = Count_Wrapped_Lines(text, perLine); });
        return lines;
    };
    Attempt_Step([&] {
        if (box.placement == 1) {
            // Bottom: a text taller than its box rises above it, up to the
            // top of the page.
            const double top = box.y1 - lineCount() * lineHeight;
            target.setCurrentY(top > 0 ? top : 0);
        } else if (box.placement == 2 && box.cols < 2) {
            const double top = box.y + ((box.y1 - box.y) - lineCount() * lineHeight) / 2;
            target.setCurrentY(top > 0 && top <= target.ScaleHeight() - lineHeight ? top : box.y);
        } else if (box.placement == 2) {
            target.setCurrentY(box.y + ((box.y1 - box.y) - lineHeight) / 2);
        } else {
            target.setCurrentY(box.y);
        }
    });
    if (box.cols < 2) {
        Attempt_Step([&] { Draw_Wrapped_Text(target, text, box.x, box.x1, box.alignment); });
    } else {
        Attempt_Step([&] {
            if (box.cols > 32767) throw std::range_error("too many cells");
            drawCells(target, text, box, int(box.cols));
        });
    }
}

} // namespace jh
