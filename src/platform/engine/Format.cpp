#include "platform/engine/Format.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace jh {

namespace {

constexpr QChar kFullwidthPercent = QChar(0xFF05);
constexpr QChar kPerMille = QChar(0x2030);

// Serials outside the years 100 to 9999 have no calendar date.
constexpr double kFirstSerial = -657434;     // 0100-01-01
constexpr double kAfterLastSerial = 2958466; // 10000-01-01

bool isBlankPattern(QStringView p) {
    return std::all_of(p.begin(), p.end(), [](QChar c) { return c.isSpace(); });
}

bool isDateLetter(QChar c) {
    switch (c.toLower().unicode()) {
    case u'y':
    case u'm':
    case u'd':
    case u'h':
    case u'n':
    case u's':
        return true;
    default:
        return false;
    }
}

// Index of the closing quote of a quoted literal starting at `open`, or the end.
qsizetype closingQuote(QStringView p, qsizetype open) {
    const qsizetype close = p.indexOf(u'"', open + 1);
    return close < 0 ? p.size() : close;
}

struct PatternKind {
    bool digitPlaces = false;
    bool dateParts = false;
};

PatternKind classify(QStringView p) {
    PatternKind kind;
    for (qsizetype i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        if (c == u'"')
            i = closingQuote(p, i);
        else if (c == u'\\')
            ++i;
        else if (c == u'0' || c == u'#')
            kind.digitPlaces = true;
        else if (isDateLetter(c))
            kind.dateParts = true;
    }
    return kind;
}

std::vector<QStringView> splitSections(QStringView p) {
    std::vector<QStringView> sections;
    qsizetype start = 0;
    for (qsizetype i = 0; i < p.size(); ++i) {
        if (p[i] == u'"') {
            i = closingQuote(p, i);
        } else if (p[i] == u'\\') {
            ++i;
        } else if (p[i] == u';') {
            sections.push_back(p.mid(start, i - start));
            start = i + 1;
        }
    }
    sections.push_back(p.mid(start));
    return sections;
}

// ---------------------------------------------------------------- numbers

struct NumberPart {
    enum Kind { Required, Optional, Point, Comma, Percent, Literal };
    Kind kind = Literal;
    QString text;
};

struct NumberSection {
    std::vector<NumberPart> parts;
    int intPlaces = 0;
    int fracPlaces = 0;
    int firstRequired = -1; // index among the integer places of the leftmost "0"
    bool grouping = false;
    bool literalAmongIntPlaces = false;
    int scale = 0;    // powers of 1000 the value is divided by
    int percents = 0; // powers of 100 the value is multiplied by
};

NumberSection parseNumberSection(QStringView p) {
    NumberSection s;
    bool point = false;
    for (qsizetype i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        NumberPart part;
        if (c == u'"') {
            const qsizetype close = closingQuote(p, i);
            part.text = p.mid(i + 1, close - i - 1).toString();
            i = close;
        } else if (c == u'\\') {
            if (i + 1 < p.size()) part.text = p[++i];
        } else if (c == u'0' || c == u'#') {
            part.kind = c == u'0' ? NumberPart::Required : NumberPart::Optional;
            if (point) {
                ++s.fracPlaces;
            } else {
                if (c == u'0' && s.firstRequired < 0) s.firstRequired = s.intPlaces;
                ++s.intPlaces;
            }
        } else if (c == u'.' && !point) {
            part.kind = NumberPart::Point;
            point = true;
        } else if (c == u',') {
            if (point) continue; // no grouping among the decimals
            part.kind = NumberPart::Comma;
        } else if (c == u'%' || c == kFullwidthPercent) {
            part.kind = NumberPart::Percent;
            part.text = c;
            ++s.percents;
        } else {
            part.text = c;
        }
        s.parts.push_back(std::move(part));
    }

    // A comma between integer places groups thousands; one with no integer place
    // after it scales the value down by 1000.
    int placesSeen = 0;
    bool literalSeen = false;
    for (const NumberPart& part : s.parts) {
        if (part.kind == NumberPart::Point) break;
        if (part.kind == NumberPart::Required || part.kind == NumberPart::Optional) {
            if (literalSeen) s.literalAmongIntPlaces = true;
            ++placesSeen;
        } else if (part.kind == NumberPart::Comma) {
            if (placesSeen == s.intPlaces)
                ++s.scale;
            else if (placesSeen > 0)
                s.grouping = true;
        } else if (placesSeen > 0 && placesSeen < s.intPlaces) {
            literalSeen = true;
        }
    }
    return s;
}

// |v| with the decimal point moved right by `shift` places, rounded half away
// from zero to `decimals` places. The decision is taken on the 15 significant
// digits of the value's decimal text, so 2.675 rounds up as the user wrote it.
struct RoundedDigits {
    QString integer;  // no leading zeros, empty for 0
    QString fraction; // exactly `decimals` digits
    bool zero = true;
};

RoundedDigits roundDigits(double v, int shift, int decimals) {
    RoundedDigits r;
    QString scaled; // the value times 10^decimals, as a whole number
    if (v != 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));
        const char* e = std::strchr(buf, 'e');
        const QString mantissa = QString::fromLatin1(buf, 1) + QString::fromLatin1(buf + 2, int(e - buf - 2));
        const qint64 exponent = std::atoi(e + 1) + qint64(shift);
        const qint64 keep = exponent + 1 + decimals; // digits of the mantissa that stay
        if (keep >= 0) {
            scaled = mantissa.left(qsizetype(std::min<qint64>(keep, mantissa.size())));
            if (keep > mantissa.size()) scaled += QString(qsizetype(keep - mantissa.size()), u'0');
            if (keep < mantissa.size() && mantissa[qsizetype(keep)] >= u'5') {
                qsizetype k = scaled.size() - 1;
                while (k >= 0 && scaled[k] == u'9')
                    scaled[k--] = u'0';
                if (k < 0)
                    scaled.prepend(u'1');
                else
                    scaled[k] = QChar(scaled[k].unicode() + 1);
            }
        }
    }
    if (scaled.size() < decimals) scaled = QString(decimals - scaled.size(), u'0') + scaled;
    r.integer = scaled.left(scaled.size() - decimals);
    r.fraction = scaled.right(decimals);
    qsizetype lead = 0;
    while (lead < r.integer.size() && r.integer[lead] == u'0')
        ++lead;
    r.integer.remove(0, lead);
    r.zero = r.integer.isEmpty() &&
             std::all_of(r.fraction.begin(), r.fraction.end(), [](QChar c) { return c == u'0'; });
    return r;
}

QString groupThousands(const QString& digits) {
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += u',';
        out += digits[i];
    }
    return out;
}

QString formatSection(double v, const NumberSection& s, bool minusSign) {
    const RoundedDigits d = roundDigits(v, 2 * s.percents - 3 * s.scale, s.fracPlaces);

    QString integer = d.integer;
    const int minWidth = s.firstRequired < 0 ? 0 : s.intPlaces - s.firstRequired;
    if (integer.size() < minWidth) integer = QString(minWidth - integer.size(), u'0') + integer;
    const bool spread = s.literalAmongIntPlaces; // digits go one per place, around the literals
    const QString grouped = s.grouping && !spread ? groupThousands(integer) : integer;

    // Trailing optional decimals that would show a zero are left out.
    int fracShown = s.fracPlaces;
    {
        std::vector<NumberPart::Kind> fracKinds;
        bool point = false;
        for (const NumberPart& part : s.parts) {
            if (part.kind == NumberPart::Point) point = true;
            if (point && (part.kind == NumberPart::Required || part.kind == NumberPart::Optional))
                fracKinds.push_back(part.kind);
        }
        while (fracShown > 0 && fracKinds[size_t(fracShown - 1)] == NumberPart::Optional &&
               d.fraction[fracShown - 1] == u'0')
            --fracShown;
    }

    QString out;
    bool inFraction = false;
    int intIndex = 0, fracIndex = 0;
    const qsizetype overflow = integer.size() - s.intPlaces; // digits beyond the places
    for (const NumberPart& part : s.parts) {
        switch (part.kind) {
        case NumberPart::Required:
        case NumberPart::Optional:
            if (inFraction) {
                if (fracIndex < fracShown) out += d.fraction[fracIndex];
                ++fracIndex;
            } else if (!spread) {
                if (intIndex == 0) out += grouped;
                ++intIndex;
            } else {
                if (intIndex == 0 && overflow > 0) out += integer.left(overflow);
                const qsizetype at = overflow + intIndex;
                if (at >= 0) out += integer[at];
                ++intIndex;
            }
            break;
        case NumberPart::Point:
            // Without integer places the whole part still shows, before the point.
            if (s.intPlaces == 0) out += integer;
            out += u'.';
            inFraction = true;
            break;
        case NumberPart::Comma:
            break;
        case NumberPart::Percent:
        case NumberPart::Literal:
            out += part.text;
            break;
        }
    }
    if (minusSign && !d.zero && s.intPlaces + s.fracPlaces > 0) out.prepend(u'-');
    return out;
}

QString formatNumberWithSections(double v, QStringView pattern) {
    const std::vector<QStringView> sections = splitSections(pattern);
    QStringView chosen = sections[0];
    bool minusSign = v < 0;
    if (v < 0 && sections.size() >= 2 && !sections[1].isEmpty()) {
        chosen = sections[1];
        minusSign = false; // the negative section shows the sign itself, if at all
    } else if (v == 0 && sections.size() >= 3 && !sections[2].isEmpty()) {
        chosen = sections[2];
    }
    return formatSection(v, parseNumberSection(chosen), minusSign);
}

// ---------------------------------------------------------------- dates

struct CalendarTime {
    QDate date;
    int hour = 0, minute = 0, second = 0;
};

// The day serial split into date and time of day, rounded to the second, without
// a local QDateTime (a time in a daylight-saving gap would be invalid there).
CalendarTime splitSerial(double serial) {
    double days = std::trunc(serial);
    const double frac = std::fabs(serial - days);
    qint64 secs = std::llround(frac * 86400);
    if (secs >= 86400) {
        secs -= 86400;
        days += serial < 0 ? -1 : 1;
    }
    CalendarTime t;
    t.date = QDate(1899, 12, 30).addDays(qint64(days));
    t.hour = int(secs / 3600);
    t.minute = int(secs / 60 % 60);
    t.second = int(secs % 60);
    return t;
}

QString number(int value, bool pad) {
    return pad ? QStringLiteral("%1").arg(value, 2, 10, QChar(u'0')) : QString::number(value);
}

// A half-day designator at p[i]: "AM/PM" and "A/P" in any letter case show the
// half as the pattern writes it, "AMPM" the locale's designators. Its length,
// 0 when none starts there.
qsizetype halfDayLength(QStringView p, qsizetype i) {
    const QStringView rest = p.mid(i);
    for (QStringView token : {u"AM/PM", u"AMPM", u"A/P"})
        if (rest.startsWith(token, Qt::CaseInsensitive)) return token.size();
    return 0;
}

bool hasHalfDay(QStringView p) {
    for (qsizetype i = 0; i < p.size(); ++i) {
        if (p[i] == u'"')
            i = closingQuote(p, i);
        else if (p[i] == u'\\')
            ++i;
        else if (halfDayLength(p, i) > 0)
            return true;
    }
    return false;
}

QString halfDay(QStringView token, bool afternoon) {
    if (token.size() == 4) return afternoon ? QStringLiteral("PM") : QStringLiteral("AM");
    const qsizetype slash = token.indexOf(u'/');
    return (afternoon ? token.mid(slash + 1) : token.left(slash)).toString();
}

QString formatDateParts(double serial, QStringView p) {
    const CalendarTime t = splitSerial(serial);
    // With a designator anywhere in the pattern every hour is on the 12-hour
    // clock, midnight and noon showing as 12.
    const bool twelveHour = hasHalfDay(p);
    const int hour = twelveHour ? (t.hour % 12 == 0 ? 12 : t.hour % 12) : t.hour;
    QString out;
    bool afterHour = false; // the last date part was an hour: "m" is then a minute
    for (qsizetype i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        if (c == u'"') {
            const qsizetype close = closingQuote(p, i);
            out += p.mid(i + 1, close - i - 1);
            i = close;
            continue;
        }
        if (c == u'\\') {
            if (i + 1 < p.size()) out += p[++i];
            continue;
        }
        if (const qsizetype length = halfDayLength(p, i)) {
            out += halfDay(p.mid(i, length), t.hour >= 12);
            i += length - 1;
            continue;
        }
        if (!isDateLetter(c)) {
            out += c;
            continue;
        }
        const char16_t letter = c.toLower().unicode();
        qsizetype run = 1;
        while (i + run < p.size() && p[i + run].toLower() == QChar(letter))
            ++run;
        i += run - 1;
        const bool pad = run >= 2;
        switch (letter) {
        case u'y':
            out += run <= 2 ? QStringLiteral("%1").arg(t.date.year() % 100, 2, 10, QChar(u'0'))
                            : QStringLiteral("%1").arg(t.date.year(), 4, 10, QChar(u'0'));
            break;
        case u'm':
            out += number(afterHour ? t.minute : t.date.month(), pad);
            break;
        case u'd':
            out += number(t.date.day(), pad);
            break;
        case u'h':
            out += number(hour, pad);
            break;
        case u'n':
            out += number(t.minute, pad);
            break;
        case u's':
            out += number(t.second, pad);
            break;
        }
        afterHour = letter == u'h';
    }
    return out;
}

bool isDateSerial(double serial) {
    return std::isfinite(serial) && serial >= kFirstSerial && serial < kAfterLastSerial;
}

} // namespace

QString Format_Number(double v, QStringView pattern) {
    if (!std::isfinite(v) || isBlankPattern(pattern)) return Number_To_Text(v);
    const PatternKind kind = classify(pattern);
    if (kind.dateParts && !kind.digitPlaces && isDateSerial(v)) return Format_Date(v, pattern);
    return formatNumberWithSections(v, pattern);
}

QString Format_Date(double serial, QStringView pattern) {
    if (!isDateSerial(serial)) return Format_Number(serial, pattern);
    if (isBlankPattern(pattern)) return Date_To_Text(serial);
    const PatternKind kind = classify(pattern);
    if (kind.digitPlaces && !kind.dateParts) return formatNumberWithSections(serial, pattern);
    return formatDateParts(serial, splitSections(pattern)[0]);
}

QString Format_Value(const Variant& v, QStringView pattern) {
    switch (v.type()) {
    case VarType::Null:
        return QString();
    case VarType::Date:
        return Format_Date(v.dateSerial(), pattern);
    case VarType::Boolean:
    case VarType::Long:
    case VarType::Double:
        return Format_Number(v.toDouble(), pattern);
    case VarType::Text:
        break;
    }
    const QString text = v.toText();
    if (isBlankPattern(pattern)) return text;
    if (Is_Numeric_Text(text)) return Format_Number(Val_Number(text), pattern);
    if (const auto serial = Parse_Date(text)) return Format_Date(*serial, pattern);
    return text;
}

QString Format_Per_Mille(double v, QStringView pattern) {
    if (!pattern.contains(kPerMille)) return Format_Number(v, pattern);
    // The tenfold value goes through its text, as the value a user would type.
    const double tenfold = Val_Number(Number_To_Text(v * 10));
    QString percentPattern = pattern.toString();
    percentPattern.replace(kPerMille, u'%');
    return Format_Number(tenfold, percentPattern).replace(u'%', kPerMille);
}

} // namespace jh
