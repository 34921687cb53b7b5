/*
 * Converts twips to and from device units by way of inches, with the resolution clamped to at
 * least 1 in every conversion; for example, 1440 twips at 96 dpi give 96 units.
 */
#include "platform/base/Units.h"

#include <algorithm>
#include <cmath>

namespace jh {

namespace {

double atLeastOne(double dpi) {
    return std::max(1.0, dpi);
}

} // namespace

double Twips_To_Device(double twips, double dpi) {
    return twips * atLeastOne(dpi) / kTwipsPerInch;
}

double Device_To_Twips(double units, double dpi) {
    return units * kTwipsPerInch / atLeastOne(dpi);
}

int Twips_To_Pixels(double twips, double dpi) {
    return int(std::lround(Twips_To_Device(twips, dpi)));
}

double Twips_Per_Pixel(double dpi) {
    return kTwipsPerInch / atLeastOne(dpi);
}

} // namespace jh
