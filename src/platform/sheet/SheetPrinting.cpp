#include "platform/sheet/SheetPrinting.h"

#include "platform/base/Units.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QTextLayout>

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

// The last column of the area a cell's text spreads over: its own, or for a
// centred-across text the empty cells to its right that are centred across
// too.
int Text_Last_Column(const Sheet& sheet, const CellRange& area, int row, int col, const CellFormat& f) {
    int last = col;
    if (f.hAlign == HAlign::CentreAcross) {
        while (last + 1 <= area.col2 && sheet.format(row, last + 1).hAlign == HAlign::CentreAcross &&
               sheet.text(row, last + 1).isEmpty())
            ++last;
    }
    return last;
}

// A cell's text in lines no wider than `widthTwips`, as the sheet on screen
// shows it: a text that fits stays on one line; a longer one breaks between
// words, and inside a word too long for the width ("Sum(420369.66)" in a
// narrow column), so that the whole text is seen. Breaking only between
// words, or drawing one line wider than the cell, would let the cell's edges
// cut the text off.
QStringList Cell_Lines(const QFont& font, QString text, double widthTwips) {
    const QFontMetricsF metrics(font);
    const double width = std::max(Twips_To_Device(widthTwips, metrics.fontDpi()), 1.0);
    text.replace(u'\n', QChar::LineSeparator);
    if (!text.contains(QChar::LineSeparator) && metrics.horizontalAdvance(text) <= width) return {text};
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        QString part = text.mid(line.textStart(), line.textLength());
        while (!part.isEmpty() && (part.back() == u' ' || part.back() == QChar::LineSeparator))
            part.chop(1);
        lines << part;
    }
    layout.endLayout();
    return lines;
}

// The height of `lines` lines of text in the font, in twips.
double Lines_Height(const QFont& font, qsizetype lines) {
    const QFontMetricsF metrics(font);
    const double device =
        metrics.height() + double(std::max<qsizetype>(lines, 1) - 1) * metrics.lineSpacing();
    return Device_To_Twips(device, metrics.fontDpi());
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
    QList<double> left; // by column of the area, and one past the last
    double x = 0;
    for (int c = area.col1; c <= area.col2; ++c) {
        left.append(x);
        x += Column_Width_To_Twips(sheet.columnWidth(c));
    }
    left.append(x);
    for (int r = area.row1; r <= area.row2; ++r) {
        double height = least;
        for (int c = area.col1; c <= area.col2; ++c) {
            if (!sheet.holds(r, c)) continue;
            const CellFormat f = sheet.format(r, c);
            const QString text = sheet.text(r, c);
            const QFont font = Cell_Font(f);
            qsizetype lines = 1;
            if (!text.isEmpty()) {
                const int last = Text_Last_Column(sheet, area, r, c, f);
                const double width = left[last - area.col1 + 1] - left[c - area.col1] - 2 * margin;
                lines = Cell_Lines(font, text, width).size();
            }
            height = std::max(height, Lines_Height(font, lines) + 2 * margin);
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
            const int last = Text_Last_Column(sheet, area, r, c, f) - area.col1;
            const QRectF textBox(QPointF(s.x(left[i] + margin), s.x(top + margin)),
                                 QPointF(s.x(left[last + 1] - margin), s.x(top + height - margin)));
            const QFont cellFont = Cell_Font(f);
            // Lines are broken where the row's height was measured, so the
            // printed text takes the height its row was given.
            const QStringList lines = Cell_Lines(cellFont, text, left[last + 1] - left[i] - 2 * margin);
            QFont font = cellFont;
            font.setPointSizeF(font.pointSizeF() * scale);
            painter.setFont(font);
            painter.setPen(Qt::black);
            const Qt::Alignment align = Cell_Alignment(sheet, r, c, f);
            const double lineHeight = s.x(Lines_Height(cellFont, 1));
            const double lineStep = s.x(Lines_Height(cellFont, 2)) - lineHeight;
            const double block = s.x(Lines_Height(cellFont, lines.size()));
            double y = textBox.top();
            if (align & Qt::AlignVCenter)
                y += (textBox.height() - block) / 2;
            else if (align & Qt::AlignBottom)
                y += textBox.height() - block;
            painter.save();
            painter.setClipRect(textBox.adjusted(-s.x(margin), -s.x(margin), s.x(margin), s.x(margin)));
            for (const QString& line : lines) {
                painter.drawText(QRectF(textBox.left(), y, textBox.width(), lineHeight),
                                 int((align & Qt::AlignHorizontal_Mask) | Qt::AlignTop), line);
                y += lineStep;
            }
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
