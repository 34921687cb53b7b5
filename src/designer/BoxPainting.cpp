#include "designer/BoxPainting.h"

#include "core/Paths.h"
#include "designer/ItemBox.h"
#include "output/BoxDrawing.h"
#include "output/BoxText.h"
#include "output/StepAttempt.h"
#include "platform/draw/DrawTarget.h"

#include <QColor>

#include <exception>

namespace jh {

namespace {

const QString kPicture = QStringLiteral("图片");

} // namespace

QString Box_Shown_Text(const ItemBox& box, const BoxView& view) {
    if (!view.contentView) return box.Caption();
    BoxTextOptions options;
    options.item = box.ToolTipText;
    options.format = box.style.vyqFormat;
    options.xsw = box.XSW();
    options.bigRmb = box.style.bigRmb;
    options.numRmb = box.style.numRmb;
    options.bigNum = box.style.bigNum;
    options.cols = box.Cols();
    options.prefix = box.style.preString;
    options.suffix = box.style.sufString;
    return Format_Box_Text(box.Caption(), view.dataType, options, view.templatePath, 0);
}

void Draw_Item_Box(DrawTarget& target, const ItemBox& box, const BoxView& view) {
    const double x = box.Left();
    const double y = box.Top();
    const double x1 = x + box.Width();
    const double y1 = y + box.Height();

    const BoxFont& font = box.style.font;
    Attempt_Step([&] {
        if (!font.name.isEmpty()) target.setFontName(font.name);
    });
    Attempt_Step([&] { target.setFontSize(font.size * view.fontScale); });
    Attempt_Step([&] { target.setFontUnderline(font.underline); });
    Attempt_Step([&] { target.setFontBold(font.bold); });
    Attempt_Step([&] { target.setFontItalic(font.italic); });
    Attempt_Step([&] { target.setForeColor(box.style.foreColor); });

    const int cols = box.Cols();
    if (cols >= 2) {
        const double cell = box.Width() / cols;
        const int xsw = box.XSW();
        for (int k = 1; k < cols; ++k) {
            // Where the decimal point would be.
            const bool point = xsw > 0 && k == cols - xsw;
            const double cx = x + k * cell;
            Attempt_Step(
                [&] { target.Line(cx, y, cx, y1, point ? QColor(255, 150, 10) : QColor(200, 200, 200)); });
        }
    }

    if (view.contentView && view.dataType == kPicture) {
        Attempt_Step([&] {
            const QString file = Expand_Path_Macros(box.Caption(), view.templatePath);
            const QImage picture = view.picture ? view.picture(file) : QImage();
            if (!picture.isNull()) target.PaintPicture(picture, x, y, box.Width(), box.Height());
        });
        return;
    }
    QString text;
    Attempt_Step([&] { text = Box_Shown_Text(box, view); });
    Draw_Box_Text(target, text,
                  BoxPlacement{.x = x,
                               .y = y,
                               .x1 = x1,
                               .y1 = y1,
                               .alignment = int16_t(box.style.alignment),
                               .cols = double(cols),
                               .placement = double(box.style.alignmentV)});
}

} // namespace jh
