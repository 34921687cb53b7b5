#pragma once

namespace jh {

// Lengths of the system. Templates store millimetres; positions on paper and
// on screen are worked in twips (1/1440 inch), kept as doubles and rounded
// only where a surface needs whole device units. Every conversion between
// the units goes through here, so that the canvas, the preview and the
// printer agree to the twip.

// The one factor from millimetres to twips (not the exact 56.6929): the forms
// were laid out with it, so a box stored at 10 mm prints at 567 twips.
inline constexpr double kTwipsPerMm = 56.7;
inline constexpr double kTwipsPerInch = 1440.0;
inline constexpr double kTwipsPerPoint = 20.0;

constexpr double Mm_To_Twips(double mm) {
    return mm * kTwipsPerMm;
}
constexpr double Twips_To_Mm(double twips) {
    return twips / kTwipsPerMm;
}
constexpr double Points_To_Twips(double points) {
    return points * kTwipsPerPoint;
}
constexpr double Twips_To_Points(double twips) {
    return twips / kTwipsPerPoint;
}

// Device units of a surface with the given resolution (dots per inch); a
// resolution below 1 counts as 1, as a widget not yet shown may report 0.
double Twips_To_Device(double twips, double dpi);
double Device_To_Twips(double units, double dpi);
// The same rounded to whole device units, halves away from zero: the one
// rounding of positions and sizes for widgets.
int Twips_To_Pixels(double twips, double dpi);
// Twips covered by one device unit.
double Twips_Per_Pixel(double dpi);

} // namespace jh
