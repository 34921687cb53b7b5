/*
 * Turns template and printer sizes into twips for the design canvas, and derives from them the
 * scroll ranges, ruler ticks, picture sizes and stored picture paths. All canvas conversions use
 * kCanvasDpi, 96 dots per inch, so one pixel is 15 twips. The path overload of Paper_Twips opens
 * the template and passes to the Database overload, which reads the settings and leaves the choice
 * between template and printer to paperOf.
 */
#include "designer/PaperLayout.h"

#include "core/Helpers.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "output/PrintDocument.h"
#include "output/Printers.h"
#include "platform/base/Units.h"
#include "platform/base/Variant.h"
#include "platform/db/Database.h"

#include <QFileInfo>
#include <QPrinter>

#include <cmath>
#include <memory>

namespace jh {

int Canvas_Pixels(double twips) {
    // At 96 dots per inch a pixel is 15 twips: 1200 twips give 80 pixels.
    return Twips_To_Pixels(twips, kCanvasDpi);
}

double Canvas_Twips(double pixels) {
    return Device_To_Twips(pixels, kCanvasDpi);
}

namespace {

// Millimetres read from the template (0 when it has no size), in twips.
QSizeF paperOf(double widthMm, double heightMm, bool across, const std::function<QSizeF()>& printerPage) {
    QSizeF paper;
    // The template's size counts only when both sides are above 0.
    if (widthMm > 0 && heightMm > 0) {
        paper = QSizeF(Mm_To_Twips(widthMm), Mm_To_Twips(heightMm));
    } else {
        QSizeF page;
        try {
            if (printerPage) page = printerPage();
        } catch (const std::exception&) {
        }
        // Each side falls back on its own, and a printer side is rounded to whole twips.
        paper = QSizeF(page.width() > 0 ? std::round(page.width()) : kFallbackPaperWidth,
                       page.height() > 0 ? std::round(page.height()) : kFallbackPaperHeight);
    }
    // The quarter turn applies to either source: 11904 by 16836 becomes 16836 by 11904.
    if (across) paper.transpose();
    return paper;
}

} // namespace

QSizeF Paper_Twips(Database& templateDb, const std::function<QSizeF()>& printerPage) {
    const double width = Val_Number(Get_File_Setting(templateDb, QStringLiteral("纸张宽度")));
    const double height = Val_Number(Get_File_Setting(templateDb, QStringLiteral("纸张高度")));
    const bool across =
        Round_Half_Even(Val_Number(Get_File_Setting(templateDb, QStringLiteral("Orientation")))) == 2;
    return paperOf(width, height, across, printerPage);
}

QSizeF Paper_Twips(const QString& templatePath, const std::function<QSizeF()>& printerPage) {
    // A missing file is treated as a template without a size and is never turned.
    if (!QFileInfo::exists(templatePath)) return paperOf(0, 0, false, printerPage);
    const std::unique_ptr<Database> db = Database::open(templatePath, true);
    return Paper_Twips(*db, printerPage);
}

QSizeF Current_Printer_Page_Twips() {
    const std::unique_ptr<QPrinter> printer = Make_Printer(Current_Printer_Name());
    if (!printer) return {};
    const QSizeF points = printer->pageLayout().fullRect(QPageLayout::Point).size();
    // A point is 20 twips; each side is rounded to whole twips.
    return {std::round(Points_To_Twips(points.width())), std::round(Points_To_Twips(points.height()))};
}

ScrollRange Scroll_Range(double paperTwips, double viewportTwips) {
    // A paper overhanging the viewport by 17.3 mm gives 18, so the maximum is 28.
    const qint64 overhang = Ceil_Div(paperTwips - viewportTwips, kTwipsPerMm);
    if (overhang > 0) return {true, int(overhang + 10)};
    return {false, 1};
}

QList<RulerTick> Ruler_Ticks(double paperTwips) {
    QList<RulerTick> ticks;
    // Ticks run from 0 to last inclusive: a 210 mm paper gives ticks 0 to 220, labelled 0 to 22 at
    // the centimetres.
    const qint64 last = Ceil_Div(paperTwips, kTwipsPerMm) + 10;
    for (qint64 i = 0; i <= last; ++i) {
        RulerTick tick;
        tick.mm = int(i);
        tick.at = Mm_To_Twips(double(i));
        // The 10-mm test comes first, so a centimetre tick is never marked as a half centimetre.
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
    // Dots per metre times 0.0254 is dots per inch: 3780 gives about 96.01; a file recording 0
    // falls back to 96.
    const auto dpi = [](int dotsPerMeter) { return dotsPerMeter > 0 ? dotsPerMeter * 0.0254 : kCanvasDpi; };
    return {Device_To_Twips(picture.width(), dpi(picture.dotsPerMeterX())),
            Device_To_Twips(picture.height(), dpi(picture.dotsPerMeterY()))};
}

QString Picture_Path_For_Template(const QString& picturePath, const QString& templatePath) {
    const QString folder = Get_Dir_Of_Path(templatePath);
    QString path = picturePath;
    // Backslashes become slashes before the folder is matched; the "File.Path\" put in keeps its
    // backslash.
    path.replace(u'\\', u'/');
    path.replace(folder, QStringLiteral("File.Path\\"), Qt::CaseInsensitive);
    return path;
}

} // namespace jh
