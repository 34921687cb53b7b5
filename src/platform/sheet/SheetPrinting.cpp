#include "platform/sheet/SheetPrinting.h"

#include "platform/base/Units.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace jh {

namespace {

constexpr double ScreenDpi = 96;
constexpr double DigitPixels = 7;
constexpr double PaddingPixels = 5;
// The least row height: a row of the default 9-point font with its leading.
constexpr double LeastRowPoints = 13.5;
// Space between a cell's text and its edges.
constexpr double TextMarginPoints = 2;

QFont Cell_Font(const CellFormat& f) {
    QFont font(f.fontName);
    font.setPointSizeF(f.fontSize > 0 ? f.fontSize : 9);
    font.setBold(f.bold);
    return font;
}

Qt::Alignment Cell_Alignment(const Sheet& sheet, int row, int col, const CellFormat& f) {
    Qt::Alignment h = Qt::AlignLeft;
    switch (f.hAlign) {
    case HAlign::General:
        h = sheet.kind(row, col) == Sheet::Kind::Number ? Qt::AlignRight : Qt::AlignLeft;
        break;
    case HAlign::Left:
        h = Qt::AlignLeft;
        break;
    case HAlign::Right:
        h = Qt::AlignRight;
        break;
    case HAlign::Centre:
    case HAlign::CentreAcross:
        h = Qt::AlignHCenter;
        break;
    }
    const Qt::Alignment v = f.vAlign == VAlign::Centre ? Qt::AlignVCenter
                            : f.vAlign == VAlign::Top  ? Qt::AlignTop
                                                       : Qt::AlignBottom;
    return h | v;
}

// Painting in device units of one page: twips converted once per value.
struct Surface {
    QPainter& painter;
    double dpi;
    double scale;
    double x(double twips) const { return Twips_To_Device(twips * scale, dpi); }
};

QPen Line_Pen(BorderLine line, double dpi) {
    // A hairline is the thinnest line the device draws; a thin line is half
    // a point.
    QPen pen(Qt::black);
    pen.setWidthF(line == BorderLine::Thin ? Twips_To_Device(Points_To_Twips(0.5), dpi) : 0);
    return pen;
}

} // namespace

double Column_Width_To_Twips(int width) {
    const double pixels = width / 256.0 * DigitPixels + PaddingPixels;
    return Device_To_Twips(pixels, ScreenDpi);
}

int Twips_To_Column_Width(double twips) {
    const double pixels = Twips_To_Device(twips, ScreenDpi) - PaddingPixels;
    return std::max(0, int(std::lround(pixels / DigitPixels * 256)));
}

SheetPages Paginate_Sheet(const Sheet& sheet, const CellRange& area, double pageHeightTwips, double scale) {
    SheetPages out;
    const double least = Points_To_Twips(LeastRowPoints);
    const double margin = Points_To_Twips(TextMarginPoints);
    for (int r = area.row1; r <= area.row2; ++r) {
        double height = least;
        for (int c = area.col1; c <= area.col2; ++c) {
            if (!sheet.holds(r, c)) continue;
            const CellFormat f = sheet.format(r, c);
            const QString text = sheet.text(r, c);
            const QFontMetricsF metrics(Cell_Font(f));
            double h = metrics.height() * kTwipsPerInch / metrics.fontDpi();
            if (f.wrap && !text.isEmpty()) {
                const double width = Twips_To_Device(Column_Width_To_Twips(sheet.columnWidth(c)) - 2 * margin,
                                                     metrics.fontDpi());
                const QRectF box =
                    metrics.boundingRect(QRectF(0, 0, std::max(width, 1.0), 1e6), Qt::TextWordWrap, text);
                h = box.height() * kTwipsPerInch / metrics.fontDpi();
            }
            height = std::max(height, h + 2 * margin);
        }
        out.rowHeights.append(height);
    }
    double titleHeight = 0;
    for (int r = area.row1; r <= std::min(area.row2, sheet.titleRows()); ++r) {
        out.titleRows.append(r);
        titleHeight += out.rowHeights[r - area.row1];
    }
    const double room = pageHeightTwips / scale;
    QList<int> page;
    double used = titleHeight;
    for (int r = area.row1 + int(out.titleRows.size()); r <= area.row2; ++r) {
        const double h = out.rowHeights[r - area.row1];
        if (!page.isEmpty() && used + h > room) {
            out.pages.append(page);
            page.clear();
            used = titleHeight;
        }
        page.append(r);
        used += h;
    }
    if (!page.isEmpty() || out.pages.isEmpty()) out.pages.append(page);
    return out;
}

int Print_Sheet(const Sheet& sheet, const CellRange& area, QPrinter& printer) {
    if (area.row2 < area.row1 || area.col2 < area.col1) return 0;
    const double dpi = printer.resolution();
    const QRectF paper = printer.pageLayout().paintRectPixels(int(dpi));
    const double pageWidth = Device_To_Twips(paper.width(), dpi);
    const double pageHeight = Device_To_Twips(paper.height(), dpi);

    QList<double> left; // by column of the area, and one past the last
    double x = 0;
    for (int c = area.col1; c <= area.col2; ++c) {
        left.append(x);
        x += Column_Width_To_Twips(sheet.columnWidth(c));
    }
    left.append(x);
    const double scale = x > pageWidth ? pageWidth / x : 1.0;
    const SheetPages pages = Paginate_Sheet(sheet, area, pageHeight, scale);

    QPainter painter;
    if (!painter.begin(&printer)) return 0;
    Surface s{painter, dpi, scale};
    const double margin = Points_To_Twips(TextMarginPoints);

    auto paintRow = [&](int r, double top) {
        const double height = pages.rowHeights[r - area.row1];
        for (int c = area.col1; c <= area.col2; ++c) {
            if (!sheet.holds(r, c)) continue;
            const CellFormat f = sheet.format(r, c);
            const int i = c - area.col1;
            const QRectF cellBox(QPointF(s.x(left[i]), s.x(top)),
                                 QPointF(s.x(left[i + 1]), s.x(top + height)));
            auto line = [&](BorderLine kind, QPointF a, QPointF b) {
                if (kind == BorderLine::None) return;
                painter.setPen(Line_Pen(kind, dpi));
                painter.drawLine(a, b);
            };
            line(f.left, cellBox.topLeft(), cellBox.bottomLeft());
            line(f.right, cellBox.topRight(), cellBox.bottomRight());
            line(f.top, cellBox.topLeft(), cellBox.topRight());
            line(f.bottom, cellBox.bottomLeft(), cellBox.bottomRight());
            const QString text = sheet.text(r, c);
            if (text.isEmpty()) continue;
            // A centred-across text spreads over the empty cells to its right
            // that are centred across too.
            int last = i;
            if (f.hAlign == HAlign::CentreAcross) {
                while (last + area.col1 + 1 <= area.col2 &&
                       sheet.format(r, last + area.col1 + 1).hAlign == HAlign::CentreAcross &&
                       sheet.text(r, last + area.col1 + 1).isEmpty())
                    ++last;
            }
            const QRectF textBox(QPointF(s.x(left[i] + margin), s.x(top + margin)),
                                 QPointF(s.x(left[last + 1] - margin), s.x(top + height - margin)));
            QFont font = Cell_Font(f);
            font.setPointSizeF(font.pointSizeF() * scale);
            painter.setFont(font);
            painter.setPen(Qt::black);
            const int flags = int(Cell_Alignment(sheet, r, c, f)) | (f.wrap ? int(Qt::TextWordWrap) : 0);
            painter.save();
            painter.setClipRect(textBox.adjusted(-s.x(margin), -s.x(margin), s.x(margin), s.x(margin)));
            painter.drawText(textBox, flags, text);
            painter.restore();
        }
        return height;
    };

    for (qsizetype p = 0; p < pages.pages.size(); ++p) {
        if (p > 0) printer.newPage();
        double top = 0;
        for (int r : pages.titleRows)
            top += paintRow(r, top);
        for (int r : pages.pages[p])
            top += paintRow(r, top);
    }
    painter.end();
    return int(pages.pages.size());
}

} // namespace jh
