#pragma once

#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>

#include <functional>

namespace jh {

class Database;

// The canvas draws one pixel for every 15 twips: 96 dots per inch, the
// resolution the forms were laid out at. Positions stay in twips; this is
// the one resolution they are turned into pixels with.
inline constexpr double kCanvasDpi = 96;
// Twips to whole canvas pixels, and back.
int Canvas_Pixels(double twips);
double Canvas_Twips(double pixels);

// Paper without a size of its own on a machine without a printer page.
inline constexpr double kFallbackPaperWidth = 11904;
inline constexpr double kFallbackPaperHeight = 16836;
// The strip of a ruler, and how far a ruler runs beyond the paper (twips).
inline constexpr double kRulerThickness = 255;
inline constexpr double kRulerOverrun = 567;

// The canvas's paper in twips: the template's "纸张宽度" and "纸张高度"
// (millimetres) when both are above 0, else the printer page that
// printerPage gives (whole twips; a side it gives as 0 falls back to 11904
// by 16836), turned a quarter when the template's orientation is 2. Read
// over the caller's connection to the template. A read the file refuses
// (held by another program, damaged) reaches the caller as DbError: a
// template whose size cannot be read is not one without a size, and its
// paper is never the printer's.
QSizeF Paper_Twips(Database& templateDb, const std::function<QSizeF()>& printerPage);
// The same for a template file, opened for the reads; a file that does not
// exist has no size of its own.
QSizeF Paper_Twips(const QString& templatePath, const std::function<QSizeF()>& printerPage);
// The current printer's page in whole twips; 0 by 0 when there is none.
QSizeF Current_Printer_Page_Twips();

// A scroll bar's range for a paper length in a viewport length (twips): the
// overhang in whole millimetres (taken up) plus 10 when the paper overhangs,
// else disabled with maximum 1.
struct ScrollRange {
    bool enabled = false;
    int maximum = 1;
    bool operator==(const ScrollRange&) const = default;
};
ScrollRange Scroll_Range(double paperTwips, double viewportTwips);

// One millimetre mark of a ruler. Ticks run from 0 to the paper's length in
// whole millimetres (taken up) plus 10.
struct RulerTick {
    enum Kind { Centimetre, HalfCentimetre, Millimetre };
    int mm = 0;
    double at = 0; // twips from the ruler's start
    Kind kind = Millimetre;
    QString label; // the centimetre number at 10-mm ticks, else empty
};
QList<RulerTick> Ruler_Ticks(double paperTwips);

// The size of a picture on the paper in twips: its pixels at the resolution
// the file records (96 dots per inch when it records none), never stretched
// to the paper.
QSizeF Picture_Twips(const QImage& picture);

// The path of a background picture as the template stores it: every
// occurrence of the template's folder (letter case ignored) written as
// "File.Path\", so that the template and its pictures can move together.
QString Picture_Path_For_Template(const QString& picturePath, const QString& templatePath);

} // namespace jh
