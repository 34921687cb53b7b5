#include "designer/BoxPainting.h"

#include "core/Paths.h"
#include "designer/ItemBox.h"
#include "output/CapitalNumerals.h"
#include "output/StepAttempt.h"
#include "output/WrappedText.h"
#include "platform/base/Text.h"
#include "platform/base/Variant.h"
#include "platform/draw/DrawTarget.h"
#include "platform/engine/Format.h"

#include <QColor>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <exception>

namespace jh {

namespace {

const QString kPicture = QStringLiteral("图片");
const QChar kPerMille = u'‰';
const QChar kCr = u'\r';

// A right-aligned line ends this far (1 mm) before the box's right edge.
constexpr double kRightGap = 56.7;
// A cell's character sits this far right of the cell's centre.
constexpr double kCellShift = 10;

// A digit count as the capital writers take it: the option's leading number
// rounded (halves to even). Counts far beyond 12 give the writers' empty text,
// so the count is only kept within range.
int digitCount(const QString& option) {
    const double v = Round_Half_Even(Val_Number(option));
    if (!std::isfinite(v)) return 0;
    return int(std::clamp(v, -1000.0, 1000.0));
}

// The box's format: "‰" shows the value in thousandths; any other pattern
// formats a text that reads as a number or a date as that number or date.
QString formatted(const QString& t, const QString& pattern) {
    if (pattern.contains(kPerMille)) return Format_Per_Mille(Val_Number(t), pattern);
    return Format_Value(Variant(t), pattern);
}

QString withCrLines(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    return t;
}

// The end of the line that starts at `start` if nothing wraps it: its
// carriage return, or the last character.
qsizetype lineEnd(const QString& t, qsizetype start) {
    const qsizetype cr = t.indexOf(kCr, start);
    return cr < 0 ? t.size() - 1 : cr;
}

// Prints one line at the target's current y between the box's edges (twips
// of the surface), placed by the alignment, and moves to the next line.
void printLine(DrawTarget& target, QString line, double left, double right, int alignment) {
    line.remove(kCr);
    const double width = right - left;
    const double w = target.TextWidth(line);
    double x = left;
    if (alignment == 1) {
        if (width - w > 0) x = right - w - kRightGap;
    } else if (alignment == 2) {
        const double centred = (width - w) / 2;
        if (centred > 0) x = left + centred;
    } else if (alignment >= 3 && line.size() >= 2) {
        // Spread over the box: the first character at the left edge, the
        // last one ending at the right edge.
        const qsizetype n = line.size();
        for (qsizetype j = 0; j < n; ++j) {
            target.setCurrentX(left + (width - w) * double(j) / double(n - 1) +
                               target.TextWidth(line.left(j)));
            target.Print(line.mid(j, 1), false);
        }
        target.Print(QString(), true);
        return;
    }
    target.setCurrentX(x);
    target.Print(line, true);
}

void drawCells(DrawTarget& target, QString t, const ItemBox& box, double y) {
    const int cols = box.Cols();
    const double cell = box.Width() / cols;
    if (box.style.alignment == 1) {
        // Right-aligned, the text keeps the last cells: amounts line up on
        // the pre-printed units.
        t = t.size() > cols ? t.right(cols) : QString(cols - t.size(), u' ') + t;
    }
    const qsizetype shown = std::min<qsizetype>(cols, t.size());
    for (qsizetype k = 0; k < shown; ++k) {
        const QString ch = t.mid(k, 1);
        Attempt_Step([&] {
            target.setCurrentX(box.Left() + double(k) * cell + (cell - target.TextWidth(ch)) / 2 +
                               kCellShift);
            target.setCurrentY(box.Top() + y);
            target.Print(ch, false);
        });
    }
}

} // namespace

QString Box_Shown_Text(const ItemBox& box, const BoxView& view) {
    QString t = box.Caption();
    if (!view.contentView) return t;
    const BoxStyle& s = box.style;
    const int xsw = box.XSW();
    if (xsw < 1) {
        // The capital options apply whatever the value holds: an empty or
        // non-numeric value is 0. A negative value has no capital digits or
        // number (the writers have no place for a sign): it keeps its text.
        try {
            if (!Trim_Spaces(s.bigRmb).isEmpty()) {
                t = Capital_Amount(Val_Number(t), digitCount(s.bigRmb), box.Cols() <= 1);
            } else if (!Trim_Spaces(s.numRmb).isEmpty()) {
                t = Capital_Digits(Val_Number(t), digitCount(s.numRmb));
            } else if (!Trim_Spaces(s.bigNum).isEmpty()) {
                t = Capital_Number(Val_Number(t), digitCount(s.bigNum), true);
            } else if (!s.vyqFormat.isEmpty() && (Is_Numeric_Text(t) || Reads_As_Date(t))) {
                t = formatted(t, s.vyqFormat);
            }
        } catch (const std::exception&) {
        }
    } else {
        // Decimals without their point, for forms that print one digit a
        // cell and have the point pre-printed; the capital options are then
        // ignored.
        t = Number_To_Text(Val_Number(t));
        if (!s.vyqFormat.isEmpty()) {
            t = formatted(t, s.vyqFormat);
            t.remove(u'.');
        } else if (xsw <= kMostCells) {
            const double scaled = Val_Number(t) * std::pow(10.0, xsw);
            if (std::isfinite(scaled)) t = Format_Number(scaled, QString(xsw + 1, u'0'));
        }
    }
    const QString trimmed = Trim_Spaces(t);
    // A blank value stays as it is, without prefix or suffix.
    if (!trimmed.isEmpty()) t = s.preString + trimmed + s.sufString;
    return t;
}

int Box_Line_Count(const DrawTarget& target, const QString& text, double width) {
    const QString t = withCrLines(text);
    const qsizetype len = t.size();
    int breaks = 0;
    qsizetype start = 0;
    qsizetype tried = -1;
    for (qsizetype i = 0; i < len; ++i) {
        if (tried != start) {
            tried = start;
            const qsizetype end = lineEnd(t, start);
            if (target.TextWidth(t.mid(start, end - start + 1)) < width) {
                // Nothing wraps before the line's end.
                if (t[end] == kCr) ++breaks;
                start = end + 1;
                i = end;
                continue;
            }
        }
        const double w = target.TextWidth(t.mid(start, i - start + 1));
        if (t[i] != kCr && w < width) continue;
        ++breaks;
        start = w > width && i - start > 1 ? i : i + 1;
    }
    return breaks + 1;
}

void Draw_Item_Box(DrawTarget& target, const ItemBox& box, const BoxView& view) {
    const double left = box.Left();
    const double top = box.Top();
    const double width = box.Width();
    const double height = box.Height();
    const int cols = box.Cols();
    if (cols > kMostCells) return;
    const bool cells = cols >= 2;

    if (cells) {
        const double cell = width / cols;
        const int xsw = box.XSW();
        for (int k = 1; k < cols; ++k) {
            // Where the decimal point would be.
            const bool point = xsw > 0 && k == cols - xsw;
            const double cx = left + k * cell;
            Attempt_Step([&] {
                target.Line(cx, top, cx, top + height, point ? QColor(255, 150, 10) : QColor(200, 200, 200));
            });
        }
    }

    const BoxFont& font = box.style.font;
    Attempt_Step([&] {
        if (!font.name.isEmpty()) target.setFontName(font.name);
    });
    Attempt_Step([&] { target.setFontSize(font.size * view.fontScale); });
    Attempt_Step([&] { target.setFontUnderline(font.underline); });
    Attempt_Step([&] { target.setFontBold(font.bold); });
    Attempt_Step([&] { target.setFontItalic(font.italic); });
    Attempt_Step([&] { target.setForeColor(box.style.foreColor); });

    if (view.contentView && view.dataType == kPicture) {
        Attempt_Step([&] {
            const QString file = Expand_Path_Macros(box.Caption(), view.templatePath);
            const QImage picture = view.picture ? view.picture(file) : QImage();
            if (!picture.isNull()) target.PaintPicture(picture, left, top, width, height);
        });
        return;
    }

    QString text;
    Attempt_Step([&] { text = Box_Shown_Text(box, view); });

    double lineHeight = 0;
    Attempt_Step([&] { lineHeight = target.TextHeight(QStringLiteral("重")); });
    double y = 0;
    Attempt_Step([&] {
        const int placement = box.style.alignmentV;
        if (placement == 1) {
            const double bottom = height - Box_Line_Count(target, text, width) * lineHeight;
            y = bottom > 0 ? bottom : 0;
        } else if (placement == 2 && cells) {
            y = (height - lineHeight) / 2;
        } else if (placement == 2) {
            const double v = (height - Box_Line_Count(target, text, width) * lineHeight) / 2;
            y = v > 0 && height - lineHeight >= v ? v : 0;
        }
    });

    if (cells) {
        drawCells(target, text, box, y);
        return;
    }
    Attempt_Step([&] {
        const QString t = withCrLines(text);
        if (t.isEmpty()) return;
        target.setCurrentY(top + y);
        const int alignment = box.style.alignment;
        for (const QString& line : Cut_Wrapped_Lines(target, t, width))
            printLine(target, line, left, left + width, alignment);
    });
}

} // namespace jh
