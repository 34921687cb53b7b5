#include "output/PageRenderer.h"

#include "core/Helpers.h"
#include "core/Paths.h"
#include "output/BoxText.h"
#include "output/Expression.h"
#include "output/ItemValues.h"
#include "output/WrappedText.h"
#include "platform/base/Units.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/draw/DrawTarget.h"
#include "platform/draw/Picture.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>
#include <exception>
#include <memory>
#include <stdexcept>

namespace jh {

namespace {

const QString kPicture = QStringLiteral("图片");
const QString kNumber = QStringLiteral("数字");
const QString kDate = QStringLiteral("日期");

// Every step of a box stands on its own: one that fails (a field, a look-up,
// a conversion, the target) is skipped and the box goes on with what it has.
template <typename Step> bool attempt(Step&& step) {
    try {
        step();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

double number(const Recordset& row, const char* field) {
    return Nz_Number(row.value(QString::fromLatin1(field)));
}

// A whole number in 16 bits, halves to the even neighbour; out of range fails.
int16_t toInt16(double v) {
    const double r = Round_Half_Even(v);
    if (!(r >= -32768 && r <= 32767)) throw std::range_error("not a 16-bit integer");
    return int16_t(r);
}

bool isTrue(const Variant& v) {
    if (v.isText()) return v.toText().compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0;
    return v.toDouble() == -1;
}

QString trimSpaces(const QString& s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s[b] == u' ')
        ++b;
    while (e > b && s[e - 1] == u' ')
        --e;
    return s.mid(b, e - b);
}

// A number value holding an item reference and an operator, or a date value
// holding a function call, was typed as an expression.
bool isExpression(const QString& value, const QString& dataType) {
    if (dataType == kDate) return value.contains(u'{');
    if (dataType == kNumber)
        return value.contains(u'[') && !Find_First_Of(value, QStringLiteral("+-*/^")).isEmpty();
    return false;
}

struct PageContext {
    DrawTarget& target;
    const QString& templatePath;
    int32_t docId = 0;
    double fontScale = 1;
    double offsetX = 0;
    double offsetY = 0;
};

void drawCells(DrawTarget& target, const QString& text, const Recordset& row, int cols, bool printLine,
               int16_t alignment, double x, double y, double x1, double y1) {
    const double w = (x1 - x) / cols;
    if (printLine) {
        double decimals = 0;
        attempt([&] { decimals = number(row, "XSW"); });
        const double keepY = target.CurrentY();
        for (int i = 1; i < cols; ++i) {
            // The red separator stands in front of the decimals' cells.
            const bool beforeDecimals = decimals > 0 && i == cols - decimals;
            const double sx = x + i * w;
            attempt(
                [&] { target.Line(sx, y, sx, y1, beforeDecimals ? QColor(255, 0, 0) : QColor(0, 0, 0)); });
        }
        target.setCurrentY(keepY);
    }
    QString cells = text;
    if (alignment == 1) {
        // Right-aligned digits keep the last cells: amounts line up on the
        // pre-printed units.
        cells = cells.size() > cols ? cells.right(cols) : QString(cols - cells.size(), u' ') + cells;
    }
    for (int i = 0; i < cols; ++i) {
        const QString ch = cells.mid(i, 1);
        attempt([&] {
            target.setCurrentX(x + i * w + (w - target.TextWidth(ch)) / 2);
            target.Print(ch, false);
        });
    }
}

void drawFrame(DrawTarget& target, const Recordset& row, double x, double y, double x1, double y1) {
    // The style stays set after the box: the cell separators of later boxes
    // are drawn in it.
    attempt([&] {
        const int16_t style = toInt16(number(row, "Model_ID"));
        if (style < 0 || style > 6) throw std::range_error("no such line style");
        target.setDrawStyle(style);
    });
    const QColor black(0, 0, 0);
    attempt([&] { target.Line(x, y, x, y1, black); });
    attempt([&] { target.LineTo(x1, y1, black); });
    attempt([&] { target.LineTo(x1, y, black); });
    attempt([&] { target.LineTo(x, y, black); });
}

void renderBox(const PageContext& page, const Recordset& row) {
    DrawTarget& target = page.target;
    const QString& path = page.templatePath;

    QCoreApplication::processEvents();

    double x = 0;
    double y = 0;
    double x1 = 0;
    double y1 = 0;
    int16_t alignment = 0;
    attempt([&] { x = Mm_To_Twips(number(row, "X") + page.offsetX); });
    attempt([&] { y = Mm_To_Twips(number(row, "Y") + page.offsetY); });
    attempt([&] { x1 = Mm_To_Twips(number(row, "X1") + page.offsetX); });
    attempt([&] { y1 = Mm_To_Twips(number(row, "Y1") + page.offsetY); });
    attempt([&] { alignment = toInt16(number(row, "Alignment")); });

    attempt([&] {
        const QString name = Get_Field_Or_Default(row, QStringLiteral("FontName")).toText();
        if (!name.isEmpty()) target.setFontName(name);
    });
    attempt([&] {
        target.setFontSize(Get_Field_Or_Default(row, QStringLiteral("FontSize")).toDouble() * page.fontScale);
    });
    attempt([&] {
        target.setFontUnderline(Get_Field_Or_Default(row, QStringLiteral("FontUnderline")).toBool());
    });
    attempt([&] { target.setFontBold(Get_Field_Or_Default(row, QStringLiteral("FontBold")).toBool()); });
    attempt([&] { target.setFontItalic(Get_Field_Or_Default(row, QStringLiteral("FontItalic")).toBool()); });
    attempt([&] {
        target.setForeColor(
            QBColor(toInt16(Get_Field_Or_Default(row, QStringLiteral("FontColor")).toDouble())));
    });

    // Line capacity in full-width characters, and the line height.
    int32_t perLine = 0;
    double lineHeight = 0;
    attempt([&] {
        const double w = target.TextWidth(QStringLiteral("众"));
        const double n = std::trunc((x1 - x) / w);
        if (!(n >= INT32_MIN && n <= INT32_MAX)) throw std::range_error("no line capacity");
        perLine = int32_t(n);
    });
    attempt([&] { lineHeight = target.TextHeight(QStringLiteral("重")); });

    QString item;
    attempt([&] { item = Nz_Text(row.value(QStringLiteral("Item"))).toText(); });
    const QString dataType = Get_Item_DataType(path, item);
    QString value;
    if (page.docId == 0) {
        attempt([&] { value = Get_File_Item_Content(item, path); });
    } else {
        attempt([&] { value = Get_Doc_Item_Content(item, path, page.docId); });
        if (isExpression(value, dataType)) {
            // Stored back so that the document shows what was printed.
            if (attempt([&] { value = trimSpaces(Evaluate_Expression(value, path, page.docId)); }))
                attempt([&] { Save_Doc_Item_Content(path, page.docId, item, value); });
        }
    }

    if (x <= 0 || y < 0) return; // off the page to the left or above: not even the frame

    bool printLine = false;
    attempt([&] { printLine = isTrue(Nz_Text(row.value(QStringLiteral("PrintLine")))); });

    if (dataType == kPicture) {
        attempt([&] {
            const QString file = Expand_Path_Macros(value, path);
            if (file.isEmpty() || !QFileInfo(file).isFile()) return;
            // An unreadable file paints nothing (the frame still follows).
            const QImage picture = Load_Picture(file);
            if (!picture.isNull()) target.PaintPicture(picture, x, y, x1 - x, y1 - y);
        });
    } else {
        QString text;
        attempt([&] { text = Format_Box_Text(value, dataType, row, path, page.docId); });
        double cols = 0;
        double placement = 0;
        attempt([&] { cols = number(row, "Cols"); });
        attempt([&] { placement = number(row, "zi"); });
        const auto lineCount = [&] {
            int16_t lines = 1; // a text too long to count takes one line
            attempt([&] { lines = Count_Wrapped_Lines(text, perLine); });
            return lines;
        };
        attempt([&] {
            if (placement == 1) {
                // Bottom: a text taller than its box rises above it, up to the
                // top of the page.
                const double top = y1 - lineCount() * lineHeight;
                target.setCurrentY(top > 0 ? top : 0);
            } else if (placement == 2 && cols < 2) {
                const double top = y + ((y1 - y) - lineCount() * lineHeight) / 2;
                target.setCurrentY(top > 0 && top <= target.ScaleHeight() - lineHeight ? top : y);
            } else if (placement == 2) {
                target.setCurrentY(y + ((y1 - y) - lineHeight) / 2);
            } else {
                target.setCurrentY(y);
            }
        });
        if (cols < 2) {
            attempt([&] { Draw_Wrapped_Text(target, text, x, x1, alignment); });
        } else {
            attempt([&] {
                if (cols > 32767) throw std::range_error("too many cells");
                drawCells(target, text, row, int(cols), printLine, alignment, x, y, x1, y1);
            });
        }
    }

    if (printLine) drawFrame(target, row, x, y, x1, y1);
}

} // namespace

void Render_Page(DrawTarget& target, const QString& templatePath, int32_t docId, int16_t page,
                 double& fontScale, double offsetX, double offsetY) {
    if (fontScale == 0) fontScale = 1;
    std::unique_ptr<Database> db;
    std::unique_ptr<Recordset> rows;
    try {
        db = Database::open(templatePath, true);
        rows =
            db->openRecordset(QStringLiteral("select * from [Coordinate] where [Page] = ? and [isSYS]<>True "
                                             "order by [Y], [id]"),
                              {Variant(int(page))});
    } catch (const std::exception&) {
        return;
    }
    const PageContext context{target, templatePath, docId, fontScale, offsetX, offsetY};
    try {
        for (; !rows->isEOF(); rows->MoveNext())
            renderBox(context, *rows);
    } catch (const std::exception&) {
        // A set that can no longer be moved through ends the page.
    }
}

} // namespace jh
