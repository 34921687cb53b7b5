/*
 * Small helpers: field values with their defined default as a fallback, null-to-empty conversions,
 * sums of integer ranges, letter numbering in base 26, and floored division and remainder. It also
 * covers a 16-colour palette, cutting text between markers, and key filters. Number_To_Letters is
 * built on Mod_Or_Divisor and Div_Down, and its results read back through Letters_To_Number. For
 * example, 52 gives "AZ", and "az" gives 52.
 */
#include "core/Helpers.h"

#include "platform/db/Recordset.h"

#include <cmath>
#include <stdexcept>

namespace jh {

namespace {
constexpr int kBackspace = 8;

void requireDivisor(double d) {
    if (d == 0) throw std::domain_error("Division by zero");
}

// Whole-number test of a quotient as the platform sees it: exact in binary.
bool isWhole(double q) { return std::isfinite(q) && q == std::floor(q); }

const QRgb kPalette[16] = {
    qRgb(0, 0, 0),       qRgb(0, 0, 128),     qRgb(0, 128, 0),   qRgb(0, 128, 128),
    qRgb(128, 0, 0),     qRgb(128, 0, 128),   qRgb(128, 128, 0), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(0, 0, 255),     qRgb(0, 255, 0),   qRgb(0, 255, 255),
    qRgb(255, 0, 0),     qRgb(255, 0, 255),   qRgb(255, 255, 0), qRgb(255, 255, 255),
};
} // namespace

// A non-null value is returned as it is. Otherwise the field's default text is converted by the
// field's type, and any error along the way gives a null Variant.
Variant Get_Field_Or_Default(const Recordset& rs, const QString& fieldName) {
    try {
        const Variant v = rs.value(fieldName);
        if (!v.isNull()) return v;
        const FieldDef def = rs.field(fieldName);
        QString dflt = def.defaultValue.trimmed();
        if (dflt.isEmpty()) return Variant();
        switch (def.type) {
        case FieldType::Text:
        case FieldType::Memo:
            // Every double quote is removed, not just the outer pair.
            return Variant(dflt.remove(u'"'));
        case FieldType::Boolean: {
            const bool on = dflt.compare(u"True", Qt::CaseInsensitive) == 0 ||
                            dflt.compare(u"Yes", Qt::CaseInsensitive) == 0 || Val_Number(dflt) != 0;
            // A true value is stored as -1. A default that is neither True nor Yes but reads as a
            // nonzero number is also true.
            return Variant(qint64(on ? -1 : 0));
        }
        case FieldType::Date:
            if (const auto serial = Parse_Date(QString(dflt).remove(u'#').remove(u'"')))
                return Variant::fromDateSerial(*serial);
            return Variant(dflt);
        default:
            if (Is_Numeric_Text(dflt)) {
                const double d = Val_Number(dflt);
                // Whole values below 9e15 in magnitude become integers. For example, "5" gives 5
                // as an integer, and "2.5" stays a double.
                if (d == std::floor(d) && std::fabs(d) < 9e15) return Variant(qint64(d));
                return Variant(d);
            }
            return Variant(dflt);
        }
    } catch (...) {
        return Variant();
    }
}

Variant Nz_Text(const Variant& v) { return v.isNull() ? Variant(QString()) : v; }

double Nz_Number(const Variant& v) { return v.isNull() ? 0 : Val_Number(v.toText()); }

qint32 Sum_Range(qint32& hi, qint32& lo) {
    // The swap goes back to the caller through the references, so hi and lo come back in order.
    // For example, lo 3 and hi 5 give a count of 3 and a sum of 8 * 3 / 2 = 12.
    if (hi < lo) std::swap(hi, lo);
    const qint64 count = qint64(hi) - lo + 1;
    const qint64 sum = (qint64(lo) + hi) * count / 2;
    if (sum > INT32_MAX || sum < INT32_MIN) throw std::overflow_error("Overflow");
    return qint32(sum);
}

qint64 Letters_To_Number(const QString& text) {
    qint64 result = 0;
    const qsizetype length = text.size();
    for (qsizetype i = 1; i <= length; ++i) {
        // Each character counts as its lower-case code minus 96, so 'a' and 'A' both count as 1.
        // Each position is weighted by a power of 26, so "ab" gives 1 * 26 + 2 = 28.
        const qint64 code = qint64(text[i - 1].toLower().unicode()) - 96;
        qint64 power = 1;
        for (qsizetype k = 0; k < length - i; ++k) power *= 26;
        result += code * power;
    }
    return result;
}

QString Number_To_Letters(qint64 n) {
    if (n <= 0) return QString();
    double nn = double(n), d = 26;
    // The remainder runs from 1 to 26, so a multiple of 26 ends in Z. For 26, the remainder is 26,
    // giving Z, and the rest is 1 - 1 = 0, so the result is just "Z".
    const qint64 m = Mod_Or_Divisor(nn, d);
    const QChar letter(u'A' + int(m) - 1);
    const qint64 rest = Div_Down(double(n), 26);
    return rest != 0 ? Number_To_Letters(rest) + letter : QString(letter);
}

// Both arguments are floored in place for the caller. A zero divisor throws std::domain_error. A
// remainder of 0 comes back as the divisor, so 52 and 26 give 26, and 53 and 26 give 1.
qint64 Mod_Or_Divisor(double& n, double& d) {
    n = std::floor(n);
    d = std::floor(d);
    requireDivisor(d);
    const qint64 r = qint64(std::fmod(n, d));
    return r == 0 ? qint64(d) : r;
}

qint64 Div_Down(double n, double d) {
    requireDivisor(d);
    const double q = n / d;
    // An exact quotient counts one less, so 52 / 26 gives 1 while 53 / 26 gives 2.
    return isWhole(q) ? qint64(q) - 1 : qint64(std::floor(q));
}

qint64 Ceil_Div(double a, double b) {
    requireDivisor(b);
    const double q = a / b;
    // An exact quotient stays as it is; any other quotient rounds up. For example, 6 / 2 gives 3
    // and 7 / 2 gives 4.
    return isWhole(q) ? qint64(q) : qint64(std::floor(q)) + 1;
}

// Any index outside 0 to 15 gives entry 0.
QColor QBColor(int index) { return QColor(kPalette[(index >= 0 && index < 16) ? index : 0]); }

int QBColor_Index(const QColor& colour) {
    // Alpha is forced to opaque to match the opaque table entries. A colour with no exact match
    // gives 0.
    const QRgb rgb = colour.rgb() | 0xFF000000u;
    for (int i = 0; i < 16; ++i)
        if (kPalette[i] == rgb) return i;
    return 0;
}

QString Text_Between(const QString& text, const QString& open, const QString& close, bool inclusive) {
    // Positions count from 1 as in the rule they implement; 0 is "none".
    const qsizetype p = text.indexOf(open) + 1;
    if (p == 0) return QString();
    // For example, "a(b)c" with "(" and ")" gives p = 2 and q = 4. The inclusive form is mid(1, 3)
    // = "(b)", and the other form is mid(2, 1) = "b". With no close marker, the text runs to the
    // end.
    qsizetype q = text.indexOf(close, p) + 1; // at or after position p + 1
    if (q == 0) q = text.size() + 1;
    if (q < p) return QString();
    if (inclusive) return text.mid(p - 1, q - p + 1);
    return text.mid(p, q - p - 1);
}

QString Get_Between(const QString& text, const QString& open, const QString& close) {
    // Both markers are found without regard to case. The result is empty when the close marker
    // starts at or before the end of the open marker.
    const qsizetype p = text.indexOf(open, 0, Qt::CaseInsensitive);
    if (p < 0) return QString();
    const qsizetype q = text.indexOf(close, p + 1, Qt::CaseInsensitive);
    if (q < 0) return QString();
    const qsizetype start = p + open.size();
    return q > start ? text.mid(start, q - start) : QString();
}

// Whole entries must match exactly, with letter case counting.
bool List_Contains(const QStringList& entries, const QString& text) { return entries.contains(text); }

int Key_Allow(int keyAscii, const QString& allowedChars, bool allowBackspace) {
    if (keyAscii == kBackspace && allowBackspace) return keyAscii;
    // A return of 0 swallows the key. The range check keeps the code within one QChar, and letters
    // match in either case.
    if (keyAscii > 0 && keyAscii < 0x10000 && allowedChars.contains(QChar(keyAscii), Qt::CaseInsensitive)) return keyAscii;
    return 0;
}

int Key_Deny(int keyAscii, const QString& deniedChars, bool allowBackspace) {
    // Backspace is decided by the flag alone. Every key not in the denied list passes, including
    // codes outside the QChar range.
    if (keyAscii == kBackspace) return allowBackspace ? keyAscii : 0;
    if (keyAscii > 0 && keyAscii < 0x10000 && deniedChars.contains(QChar(keyAscii), Qt::CaseInsensitive)) return 0;
    return keyAscii;
}

} // namespace jh
