#include "designer/PaperLayout.h"

#include "core/Helpers.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "output/PrintDocument.h"
#include "output/Printers.h"
#include "platform/base/Units.h"
#include "platform/base/Variant.h"

#include <QPrinter>

#include <cmath>
#include <memory>

namespace jh {

int Canvas_Pixels(double twips) {
    return Twips_To_Pixels(twips, kCanvasDpi);
}

double Canvas_Twips(double pixels) {
    return Device_To_Twips(pixels, kCanvasDpi);
}

QSizeF Paper_Twips(const QString& templatePath, const std::function<QSizeF()>& printerPage) {
    double width = 0;
    double height = 0;
    try {
        width = Val_Number(Get_File_Setting(templatePath, QStringLiteral("纸张宽度")));
        height = Val_Number(Get_File_Setting(templatePath, QStringLiteral("纸张高度")));
    } catch (const std::exception&) {
        width = height = 0;
    }
    QSizeF paper;
    if (width > 0 && height > 0) {
        paper = QSizeF(Mm_To_Twips(width), Mm_To_Twips(height));
    } else {
        QSizeF page;
        try {
            if (printerPage) page = printerPage();
        } catch (const std::exception&) {
        }
        paper = QSizeF(page.width() > 0 ? std::round(page.width()) : kFallbackPaperWidth,
                       page.height() > 0 ? std::round(page.height()) : kFallbackPaperHeight);
    }
    try {
        if (Get_File_Orientation(templatePath) == 2) paper.transpose();
    } catch (const std::exception&) {
    }
    return paper;
}

QSizeF Current_Printer_Page_Twips() {
    const std::unique_ptr<QPrinter> printer = Make_Printer(Current_Printer_Name());
    if (!printer) return {};
    const QSizeF points = printer->pageLayout().fullRect(QPageLayout::Point).size();
    return {std::round(Points_To_Twips(points.width())), std::round(Points_To_Twips(points.height()))};
}

ScrollRange Scroll_Range(double paperTwips, double viewportTwips) {
    const qint64 overhang = Ceil_Div(paperTwips - viewportTwips, kTwipsPerMm);
    if (overhang > 0) return {true, int(overhang + 10)};
    return {false, 1};
}

QList<RulerTick> Ruler_Ticks(double paperTwips) {
    QList<RulerTick> ticks;
    const qint64 last = Ceil_Div(paperTwips, kTwipsPerMm) + 10;
    for (qint64 i = 0; i <= last; ++i) {
        RulerTick tick;
        tick.mm = int(i);
        tick.at = Mm_To_Twips(double(i));
        if (i % 10 == 0) {
            tick.kind = RulerTick::Centimetre;
            tick.label = QString::number(i / 10);
        } else if (i % 5 == 0) {
            tick.kind = RulerTick::HalfCentimetre;
        }
        ticks << tick;
    }
    return ticks;
}

QSizeF Picture_Twips(const QImage& picture) {
    const auto dpi = [](int dotsPerMeter) { return dotsPerMeter > 0 ? dotsPerMeter * 0.0254 : kCanvasDpi; };
    return {Device_To_Twips(picture.width(), dpi(picture.dotsPerMeterX())),
            Device_To_Twips(picture.height(), dpi(picture.dotsPerMeterY()))};
}

QString Picture_Path_For_Template(const QString& picturePath, const QString& templatePath) {
    const QString folder = Get_Dir_Of_Path(templatePath);
    QString path = picturePath;
    path.replace(u'\\', u'/');
    path.replace(folder, QStringLiteral("File.Path\\"), Qt::CaseInsensitive);
    return path;
}

} // namespace jh
