/*
 * Holds Variant, a tagged value of six kinds, and the number and date conversions it relies on.
 * Booleans and integers share long_, doubles and dates share double_, and the to* methods convert
 * on demand without changing the stored kind. Numbers become text with 15 significant digits. Text
 * becomes a number through Val_Number, which stops at the first character it cannot use instead of
 * failing. Dates are day serials counted from the epoch below, with the time of day as a fraction,
 * and they go to and from QDateTime in UTC.
 */
#include "platform/base/Variant.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace jh {

namespace {

constexpr qint64 kSerialEpochJulian = 2415019; // QDate(1899, 12, 30).toJulianDay()
constexpr qint64 kSecondsPerDay = 86400;

// Only space, tab and line feed count; Val_Number skips them even between digits.
bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n'; }

// Gives the value of a hexadecimal digit in either case, or -1; callers also reject values at or
// above their base.
int digitValue(QChar c) {
    if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
    return -1;
}

// Decimal digits of |v| to 15 significant places: digits "ddddddddddddddd" and
// the power of ten of the first digit.
void decimalDigits(double v, std::string& digits, int& exponent) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));
    std::string s(buf);
    const auto e = s.find('e');
    // snprintf gives d.dddddddddddddde±xx, and dropping the point leaves the 15 digits, so 2.5
    // gives 250000000000000 with exponent 0.
    digits = s.substr(0, 1) + s.substr(2, e - 2);
    exponent = std::atoi(s.c_str() + e + 1);
}

} // namespace

// ---------------------------------------------------------------- Variant

Variant Variant::fromDateSerial(double serial) {
    Variant v;
    v.type_ = VarType::Date;
    v.double_ = serial;
    return v;
}

Variant Variant::fromDateTime(const QDateTime& dt) { return fromDateSerial(DateTime_To_Serial(dt)); }

Variant Variant::fromDate(const QDate& d) { return fromDateSerial(Date_To_Serial(d)); }

QString Variant::toText() const {
    switch (type_) {
    case VarType::Null:
        return QString();
    case VarType::Boolean:
        // A Boolean keeps its truth in long_ and prints as True or False.
        return long_ ? QStringLiteral("True") : QStringLiteral("False");
    case VarType::Long:
        return QString::number(long_);
    case VarType::Double:
        return Number_To_Text(double_);
    case VarType::Text:
        return text_;
    case VarType::Date:
        return Date_To_Text(double_);
    }
    return QString();
}

double Variant::toDouble() const {
    switch (type_) {
    case VarType::Null:
        return 0;
    case VarType::Boolean:
    case VarType::Long:
        return double(long_);
    case VarType::Double:
    case VarType::Date:
        return double_;
    case VarType::Text:
        return Val_Number(text_);
    }
    return 0;
}

qint64 Variant::toLong() const {
    if (type_ == VarType::Long || type_ == VarType::Boolean) return long_;
    // Other kinds are rounded half to even, so Text "2.5" gives 2 and 3.5 gives 4.
    return qint64(Round_Half_Even(toDouble()));
}

bool Variant::toBool() const {
    switch (type_) {
    case VarType::Null:
        return false;
    case VarType::Text: {
        // Text is true for True or Yes in any case, or else when it reads as a non-zero number, so
        // "abc" is false.
        const QString t = text_.trimmed();
        if (t.compare(u"True", Qt::CaseInsensitive) == 0 || t.compare(u"Yes", Qt::CaseInsensitive) == 0)
            return true;
        return Val_Number(t) != 0;
    }
    default:
        return toDouble() != 0;
    }
}

double Variant::dateSerial() const {
    switch (type_) {
    case VarType::Date:
    case VarType::Double:
        return double_;
    case VarType::Long:
    case VarType::Boolean:
        return double(long_);
    case VarType::Text:
        // Text that Parse_Date rejects gives serial 0, the epoch day.
        return Parse_Date(text_).value_or(0);
    case VarType::Null:
        return 0;
    }
    return 0;
}

QDateTime Variant::toDateTime() const { return Serial_To_DateTime(dateSerial()); }

bool Variant::operator==(const Variant& o) const {
    // When isNumber holds for both sides, values are compared across kinds, so Long 2 equals
    // Double 2.0; otherwise differing kinds are never equal.
    if (isNumber() && o.isNumber()) return toDouble() == o.toDouble();
    if (type_ != o.type_) return false;
    switch (type_) {
    case VarType::Null:
        return true;
    case VarType::Text:
        return text_ == o.text_;
    case VarType::Date:
        return double_ == o.double_;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- numbers

QString Number_To_Text(double v) {
    if (v == 0) return QStringLiteral("0"); // also -0
    if (std::isnan(v)) return QStringLiteral("NaN");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buf[64];
    // %.15G keeps 15 significant digits and drops trailing zeros, so 0.1 + 0.2 prints as 0.3 and
    // 1e20 as 1E+20.
    std::snprintf(buf, sizeof buf, "%.15G", v);
    return QString::fromLatin1(buf);
}

double Single_To_Double(float v) {
    if (!std::isfinite(v)) return double(v);
    char buf[32];
    // to_chars writes the shortest text that reads back as the same float, and reading that text
    // as a double turns 0.1f into 0.1 rather than 0.100000001490116.
    const auto written = std::to_chars(buf, buf + sizeof buf, v);
    double out = double(v);
    if (written.ec == std::errc()) std::from_chars(buf, written.ptr, out);
    return out;
}

double Val_Number(QStringView text) {
    std::string clean;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skip = [&] {
        while (i < n && isBlank(text[i])) ++i;
    };
    skip();
    // Only &H and &O start a based literal. Any other character after & falls through to the
    // decimal path, which finds no digits and gives 0.
    if (i < n && text[i] == u'&' && i + 1 < n) {
        const QChar kind = text[i + 1].toUpper();
        int base = kind == u'H' ? 16 : kind == u'O' ? 8 : 0;
        if (base) {
            i += 2;
            quint64 value = 0;
            int count = 0;
            for (; i < n; ++i) {
                if (isBlank(text[i])) continue;
                const int d = digitValue(text[i]);
                if (d < 0 || d >= base) break;
                value = value * base + quint64(d);
                ++count;
                // Stops once the value passes 32 bits; such a value is returned unsigned, without
                // the 16- or 32-bit reinterpretation.
                if (value > 0xFFFFFFFFull) break;
            }
            if (!count) return 0;
            // The engine types such a literal as a 16-bit or 32-bit integer, so
            // &HFFFF reads as -1 and &HFFFFFFFF as -1.
            if (value <= 0xFFFF) return double(qint16(quint16(value)));
            if (value <= 0xFFFFFFFFull) return double(qint32(quint32(value)));
            return double(value);
        }
    }
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        clean += char(text[i].unicode());
        ++i;
    }
    bool digits = false, point = false;
    // Blanks between digits are skipped, so " 1 2.5 " reads as 12.5. A second point or any other
    // character ends the number, so "12abc" gives 12.
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (isBlank(c)) continue;
        if (c >= u'0' && c <= u'9') {
            clean += char(c.unicode());
            digits = true;
        } else if (c == u'.' && !point) {
            clean += '.';
            point = true;
        } else {
            break;
        }
    }
    if (!digits) return 0;
    // Optional exponent: E or D, an optional sign and at least one digit.
    if (i < n && (text[i].toUpper() == u'E' || text[i].toUpper() == u'D')) {
        qsizetype j = i + 1;
        std::string exp = "e";
        while (j < n && isBlank(text[j])) ++j;
        if (j < n && (text[j] == u'+' || text[j] == u'-')) exp += char(text[j++].unicode());
        bool expDigits = false;
        for (; j < n; ++j) {
            if (isBlank(text[j])) continue;
            if (text[j] < u'0' || text[j] > u'9') break;
            exp += char(text[j].unicode());
            expDigits = true;
        }
        // An exponent with no digits is dropped, so "1E" gives 1, while "1D3" gives 1000.
        if (expDigits) clean += exp;
    }
    return std::strtod(clean.c_str(), nullptr);
}

bool Is_Numeric_Text(QStringView text) {
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*[+-]?\s*(\d+\.?\d*|\.\d+)([eEdD][+-]?\d+)?\s*$|^\s*&[hH][0-9a-fA-F]+\s*$|^\s*&[oO][0-7]+\s*$)"));
    return re.match(text).hasMatch();
}

double Round_Half_Even(double v, int digits) {
    if (v == 0 || !std::isfinite(v)) return v;
    std::string m;
    int e = 0;
    decimalDigits(v, m, e);
    // keep counts the digits of m that lie left of the rounding place. For 2.5 with digits 0, e is
    // 0, so keep is 1 and the dropped digit is 5.
    const int keep = e + digits + 1; // digits of m that stay
    if (keep >= int(m.size())) return v;
    const bool negative = v < 0;
    bool up = false;
    const char dropped = keep >= 0 ? m[size_t(keep)] : '0';
    const bool restNonZero =
        keep + 1 < int(m.size()) && m.find_first_not_of('0', size_t(std::max(keep + 1, 0))) != std::string::npos;
    // A negative keep means the magnitude lies below a tenth of the last kept place, so it rounds
    // to 0; for example, 0.004 with digits 0 has keep -2.
    if (keep < 0) {
        up = false; // below half of the last kept place
    } else if (dropped > '5' || (dropped == '5' && restNonZero)) {
        up = true;
    } else if (dropped == '5') {
        const int last = keep > 0 ? m[size_t(keep - 1)] - '0' : 0;
        up = (last % 2) == 1;
    }
    std::string kept = keep > 0 ? m.substr(0, size_t(keep)) : std::string("0");
    if (up) {
        int k = int(kept.size()) - 1;
        while (k >= 0 && kept[size_t(k)] == '9') kept[size_t(k--)] = '0';
        if (k < 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[size_t(k)];
    }
    // Rebuilds the value from text, e.g. "2e0", so strtod gives the nearest double to the rounded
    // decimal.
    const std::string text = kept + "e" + std::to_string(-digits);
    const double r = std::strtod(text.c_str(), nullptr);
    return negative ? -r : r;
}

// ---------------------------------------------------------------- dates

double Date_To_Serial(const QDate& d) { return double(d.toJulianDay() - kSerialEpochJulian); }

double DateTime_To_Serial(const QDateTime& dt) {
    const double days = Date_To_Serial(dt.date());
    const double frac = dt.time().msecsSinceStartOfDay() / (kSecondsPerDay * 1000.0);
    // Before the epoch the fraction still counts forward within the day.
    return days >= 0 ? days + frac : days - frac;
}

QDateTime Serial_To_DateTime(double serial) {
    // Days are truncated toward zero and the fraction is taken as a magnitude, mirroring
    // DateTime_To_Serial, so -1.25 gives day -1 at 06:00.
    double days = std::trunc(serial);
    double frac = std::fabs(serial - days);
    // Rounding to whole seconds can turn a fraction just below 1 into 86400 seconds.
    qint64 secs = std::llround(frac * kSecondsPerDay);
    if (secs >= kSecondsPerDay) {
        // Rounded up to the next midnight: the next day, before the epoch
        // too, where the time also runs forward within the day.
        secs -= kSecondsPerDay;
        days += 1;
    }
    const QDate d = QDate::fromJulianDay(qint64(days) + kSerialEpochJulian);
    // UTC: a wall-clock time never falls into a daylight-saving gap.
    return QDateTime(d, QTime(0, 0).addSecs(int(secs)), Qt::UTC);
}

QString Date_To_Text(double serial) {
    const QDateTime dt = Serial_To_DateTime(serial);
    const bool midnight = dt.time() == QTime(0, 0);
    // A non-midnight time on the epoch day is taken as a time alone, so serial 0.5 gives 12:00:00
    // and serial 0 gives 1899-12-30.
    const bool timeOnly = dt.date() == QDate(1899, 12, 30) && !midnight;
    if (timeOnly) return dt.time().toString(QStringLiteral("HH:mm:ss"));
    if (midnight) return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
    return Date_To_Storage_Text(serial);
}

QString Date_To_Storage_Text(double serial) {
    // Date and time apart: a local QDateTime whose wall-clock time falls in a
    // daylight-saving gap is invalid, and its toString() gives "".
    const QDateTime dt = Serial_To_DateTime(serial);
    return dt.date().toString(QStringLiteral("yyyy-MM-dd")) + u' ' +
           dt.time().toString(QStringLiteral("HH:mm:ss"));
}

std::optional<double> Parse_Date(QStringView text) {
    // Accepts a four-digit year with month and day joined by the same '-' or '/' both times (the
    // backreference), or the CJK year, month and day marker form. Either may be followed by an
    // optional H:M[:S] time, and either part may be left out.
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(?:(\d{4})\s*(?:([-/])\s*(\d{1,2})\s*\2\s*(\d{1,2})|年\s*(\d{1,2})\s*月\s*(\d{1,2})\s*日?))?)"
        R"(\s*(?:(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const bool hasDate = m.capturedLength(1) > 0;
    const bool hasTime = m.capturedLength(7) > 0;
    if (!hasDate && !hasTime) return std::nullopt;
    // Rejects a day followed at once by the hour, where the one- or two-digit groups could be
    // split more than one way.
    if (hasDate && hasTime && m.capturedStart(7) == m.capturedEnd(4) && m.capturedLength(4) > 0)
        return std::nullopt; // date and time must be apart
    double serial = 0;
    if (hasDate) {
        const int y = m.captured(1).toInt();
        const bool dashed = m.capturedLength(3) > 0;
        const int mo = (dashed ? m.captured(3) : m.captured(5)).toInt();
        const int d = (dashed ? m.captured(4) : m.captured(6)).toInt();
        const QDate date(y, mo, d);
        // QDate rejects a month 13 or a day 32, and years below 100 are refused as well.
        if (!date.isValid() || y < 100) return std::nullopt;
        serial = Date_To_Serial(date);
    }
    if (hasTime) {
        const int h = m.captured(7).toInt(), mi = m.captured(8).toInt();
        const int s = m.capturedLength(9) ? m.captured(9).toInt() : 0;
        if (h > 23 || mi > 59 || s > 59) return std::nullopt;
        const double frac = (h * 3600 + mi * 60 + s) / double(kSecondsPerDay);
        // Before the epoch the time is subtracted, matching DateTime_To_Serial; a time with no
        // date lands on day 0.
        serial = serial >= 0 ? serial + frac : serial - frac;
    }
    return serial;
}

} // namespace jh
