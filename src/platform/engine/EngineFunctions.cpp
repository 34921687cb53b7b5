// The engine's built-in functions. Each takes its computed arguments (their
// number is checked by the parser against the table at the end) and gives a
// value or refuses. Most pass Null through; those that need a value refuse it,
// as "invalid use of Null".

#include "platform/base/Text.h"
#include "platform/engine/EngineInternal.h"
#include "platform/engine/Format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace jh::engine {

namespace {

using Args = std::vector<Variant>;

// Time, DateAdd and DateDiff use this to move between seconds within a day and whole days or day
// fractions.
constexpr qint64 kSecondsPerDay = 86400;

// A count argument that may not be negative.
qint64 countOf(const Variant& v) {
    // wholeOf gives the argument as a whole number, and a negative count is refused rather than
    // read as zero, so Left("abc", -1) refuses.
    const qint64 n = wholeOf(v);
    if (n < 0) refuse();
    return n;
}

// ---------------------------------------------------------------- numbers

Variant fnInt(const Args& a, const EngineContext&) {
    // Int floors toward minus infinity, so Int(-2.5) gives -3. Whole values stay whole, dates stay
    // dates, and anything else comes back as a double.
    const Variant& v = a[0];
    if (v.isNull()) return v;
    if (isWhole(v)) return makeWhole(v.toLong());
    if (v.isDate()) return makeDate(std::floor(v.toDouble()));
    return makeDouble(std::floor(numberOf(v)));
}

// Fix truncates toward zero, so Fix(-2.5) gives -2 where Int gives -3. The type rules are the same
// as Int's.
Variant fnFix(const Args& a, const EngineContext&) {
    const Variant& v = a[0];
    if (v.isNull()) return v;
    if (isWhole(v)) return makeWhole(v.toLong());
    if (v.isDate()) return makeDate(std::trunc(v.toDouble()));
    return makeDouble(std::trunc(numberOf(v)));
}

Variant fnRound(const Args& a, const EngineContext&) {
    // The digit count is read before the Null test, so a negative count refuses even when the
    // value is Null. Whole values come back unchanged whatever the count.
    const qint64 digits = a.size() > 1 ? countOf(a[1]) : 0;
    const Variant& v = a[0];
    if (v.isNull()) return v;
    if (isWhole(v)) return makeWhole(v.toLong());
    // Beyond about 400 places no double has digits left to round.
    return makeDouble(Round_Half_Even(numberOf(v), int(std::min<qint64>(digits, 400))));
}

Variant fnAbs(const Args& a, const EngineContext&) {
    const Variant& v = a[0];
    if (v.isNull()) return v;
    // Whole values keep their type. Every other value is made a number by numberOf and returned as
    // a double.
    if (isWhole(v)) return makeWhole(std::abs(v.toLong()));
    return makeDouble(std::fabs(numberOf(v)));
}

Variant fnSgn(const Args& a, const EngineContext&) {
    if (a[0].isNull()) return a[0];
    const double x = numberOf(a[0]);
    // (x > 0) - (x < 0) yields 1, 0 or -1 as a whole number, so Sgn(-0.3) gives -1.
    return Variant(qint64((x > 0) - (x < 0)));
}

Variant fnSqr(const Args& a, const EngineContext&) {
    if (a[0].isNull()) return a[0];
    const double x = numberOf(a[0]);
    // A negative value is refused instead of giving NaN.
    if (x < 0) refuse();
    return makeDouble(std::sqrt(x));
}

Variant fnVal(const Args& a, const EngineContext&) {
    // Unlike most functions here, Val refuses Null. The result is always a double read by
    // Val_Number from the argument's text.
    if (a[0].isNull()) refuse();
    return makeDouble(Val_Number(textOf(a[0])));
}

// The number with a leading space where a minus sign would stand.
Variant fnStr(const Args& a, const EngineContext&) {
    const Variant& v = a[0];
    if (v.isNull()) return v;
    if (v.isDate()) return makeText(textOf(v));
    // Text is first turned into a number, so Str("5") gives " 5". A whole-valued result is printed
    // as a whole number. The sign test then adds a space before non-negative values: Str(-5) gives
    // "-5" and Str(5) gives " 5". Dates skip all of this and keep their plain text.
    const Variant n = v.isText() ? Variant(numberOf(v)) : v;
    const QString text = textOf(isWhole(n) ? makeWhole(n.toLong()) : n);
    return makeText(n.toDouble() >= 0 ? u' ' + text : text);
}

Variant fnCStr(const Args& a, const EngineContext&) {
    // CStr refuses Null. Every other value goes through textOf, which gives the same text the
    // engine prints.
    if (a[0].isNull()) refuse();
    return makeText(textOf(a[0]));
}

Variant fnCDbl(const Args& a, const EngineContext&) {
    // No Null test is made here; whatever Null gives is numberOf's result.
    return makeDouble(numberOf(a[0]));
}

// CLng and CInt round halves to the even neighbour and refuse what does not fit.
Variant fnCLng(const Args& a, const EngineContext&) {
    // All the rounding and range checking is done by wholeOf, so CLng agrees with every
    // whole-number argument read in this file.
    return makeWhole(wholeOf(a[0]));
}

Variant fnCInt(const Args& a, const EngineContext&) {
    const qint64 n = wholeOf(a[0]);
    // The range is -32768 to 32767: CInt(40000) refuses where CLng(40000) gives 40000.
    if (n < std::numeric_limits<qint16>::min() || n > std::numeric_limits<qint16>::max()) refuse();
    return makeWhole(n);
}

// Single precision: the value kept to 7 significant digits, as a single prints.
Variant fnCSng(const Args& a, const EngineContext&) {
    const double x = numberOf(a[0]);
    // Values beyond the largest float are refused. "%.6e" prints one digit before the point and
    // six after, which is seven significant digits. strtod reads that back as a double: 1.23456789
    // prints as "1.234568e+00" and comes back as 1.234568.
    if (std::fabs(x) > double(std::numeric_limits<float>::max())) refuse();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6e", x);
    return makeDouble(std::strtod(buf, nullptr));
}

// ---------------------------------------------------------------- texts

Variant fnLen(const Args& a, const EngineContext&) {
    if (a[0].isNull()) return a[0];
    // The length counts UTF-16 units of the value's text, so a number is measured by its printed
    // form.
    return makeWhole(textOf(a[0]).size());
}

Variant fnLeft(const Args& a, const EngineContext&) {
    // The count is checked before the Null test, so Left(Null, -1) refuses. A count longer than
    // the text gives the whole text.
    const qint64 n = countOf(a[1]);
    if (a[0].isNull()) return a[0];
    return makeText(textOf(a[0]).left(qsizetype(n)));
}

Variant fnRight(const Args& a, const EngineContext&) {
    const qint64 n = countOf(a[1]);
    if (a[0].isNull()) return a[0];
    return makeText(textOf(a[0]).right(qsizetype(n)));
}

Variant fnMid(const Args& a, const EngineContext&) {
    // Start is 1-based and below 1 refused. An omitted length becomes -1, which QString::mid reads
    // as "to the end". Mid("abcdef", 2, 3) takes mid(1, 3), giving "bcd". A start past the end
    // gives empty text.
    const qint64 start = wholeOf(a[1]);
    if (start < 1) refuse();
    const qint64 length = a.size() > 2 ? countOf(a[2]) : -1;
    if (a[0].isNull()) return a[0];
    const QString s = textOf(a[0]);
    if (start > s.size()) return makeText(QString());
    return makeText(s.mid(qsizetype(start - 1), qsizetype(length)));
}

// InStr([start,] text, sought): the position of sought from start on, 0 when
// absent; letter case is ignored, as in the engine's comparisons.
Variant fnInStr(const Args& a, const EngineContext&) {
    qint64 start = 1;
    size_t first = 0;
    // Three arguments mean the first one is the start, which shifts the text and the sought value
    // one place along.
    if (a.size() == 3) {
        start = wholeOf(a[0]);
        if (start < 1) refuse();
        first = 1;
    }
    const Variant& hay = a[first];
    const Variant& needle = a[first + 1];
    if (hay.isNull() || needle.isNull()) return Variant();
    const QString h = textOf(hay), n = textOf(needle);
    // A start beyond the text gives 0, even when the sought text is empty.
    if (start > h.size()) return Variant(qint64(0));
    // Empty sought text is found at the start itself.
    if (n.isEmpty()) return Variant(start);
    // indexOf gives -1 when absent, so adding 1 yields 0. InStr(2, "abcABC", "a") searches from
    // index 1, finds index 3 and gives 4.
    return Variant(qint64(h.indexOf(n, qsizetype(start - 1), Qt::CaseInsensitive) + 1));
}

Variant fnUCase(const Args& a, const EngineContext&) {
    return a[0].isNull() ? a[0] : makeText(textOf(a[0]).toUpper());
}

Variant fnLCase(const Args& a, const EngineContext&) {
    return a[0].isNull() ? a[0] : makeText(textOf(a[0]).toLower());
}

// The engine trims spaces only, not tabs or line breaks.
Variant fnTrim(const Args& a, const EngineContext&) {
    return a[0].isNull() ? a[0] : makeText(Trim_Spaces(textOf(a[0])));
}

Variant fnLTrim(const Args& a, const EngineContext&) {
    return a[0].isNull() ? a[0] : makeText(LTrim_Spaces(textOf(a[0])));
}

Variant fnRTrim(const Args& a, const EngineContext&) {
    return a[0].isNull() ? a[0] : makeText(RTrim_Spaces(textOf(a[0])));
}

Variant fnSpace(const Args& a, const EngineContext&) {
    // The count is held to kMaxTextLength before any text is allocated.
    const qint64 n = countOf(a[0]);
    if (n > kMaxTextLength) refuse();
    return makeText(QString(qsizetype(n), u' '));
}

Variant fnFormat(const Args& a, const EngineContext&) {
    // A Null value gives Null without the format being read. The format argument is always used as
    // text.
    if (a[0].isNull()) return a[0];
    return makeText(Format_Value(a[0], textOf(a[1])));
}

Variant fnChr(const Args& a, const EngineContext&) {
    const qint64 code = wholeOf(a[0]);
    // Codes run from 0 to 65535 and give a single UTF-16 unit: Chr(65) gives "A".
    if (code < 0 || code > 0xFFFF) refuse();
    return makeText(QString(QChar(char16_t(code))));
}

Variant fnAsc(const Args& a, const EngineContext&) {
    // Null and empty text are both refused. The code of the first UTF-16 unit is returned.
    if (a[0].isNull()) refuse();
    const QString s = textOf(a[0]);
    if (s.isEmpty()) refuse();
    return Variant(qint64(s[0].unicode()));
}

// ---------------------------------------------------------------- tests

Variant fnNz(const Args& a, const EngineContext&) {
    if (!a[0].isNull()) return a[0];
    // The replacement is returned as given, even when it is Null itself. Without one, Null becomes
    // empty text.
    return a.size() > 1 ? a[1] : Variant(QString());
}

Variant fnIsNull(const Args& a, const EngineContext&) {
    return Variant(a[0].isNull());
}

Variant fnIsNumeric(const Args& a, const EngineContext&) {
    const Variant& v = a[0];
    // Text counts as numeric when Is_Numeric_Text accepts it. Any other value is judged by its
    // type alone.
    if (v.isText()) return Variant(Is_Numeric_Text(v.toText()));
    return Variant(v.isNumber());
}

Variant fnIsDate(const Args& a, const EngineContext&) {
    const Variant& v = a[0];
    // Text counts as a date when parseDateText accepts it. Any other value must already be a date,
    // so a number gives False.
    if (v.isText()) return Variant(parseDateText(v.toText(), false).has_value());
    return Variant(v.isDate());
}

// ---------------------------------------------------------------- dates

Variant datePart(const Variant& v, int (*part)(const CalendarTime&)) {
    // serialOf turns the value into a serial and splitSerial splits it into calendar date and
    // second of day. The given part then picks one field from that.
    if (v.isNull()) return v;
    return Variant(qint64(part(splitSerial(serialOf(v)))));
}

Variant fnYear(const Args& a, const EngineContext&) {
    return datePart(a[0], [](const CalendarTime& t) { return t.date.year(); });
}
Variant fnMonth(const Args& a, const EngineContext&) {
    return datePart(a[0], [](const CalendarTime& t) { return t.date.month(); });
}
Variant fnDay(const Args& a, const EngineContext&) {
    return datePart(a[0], [](const CalendarTime& t) { return t.date.day(); });
}
Variant fnHour(const Args& a, const EngineContext&) {
    // For 12:34:56, secondOfDay is 45296; 45296 / 3600 gives 12.
    return datePart(a[0], [](const CalendarTime& t) { return t.secondOfDay / 3600; });
}
Variant fnMinute(const Args& a, const EngineContext&) {
    // 45296 / 60 is 754, and 754 % 60 gives 34.
    return datePart(a[0], [](const CalendarTime& t) { return t.secondOfDay / 60 % 60; });
}
Variant fnSecond(const Args& a, const EngineContext&) {
    // 45296 % 60 gives 56.
    return datePart(a[0], [](const CalendarTime& t) { return t.secondOfDay % 60; });
}

// First day of the week: 1 Sunday … 7 Saturday; 0 (the system's) counts as Sunday.
int firstDayOf(const Args& a, size_t index) {
    // A missing argument means Sunday. Values outside 0 to 7 are refused.
    if (a.size() <= index) return 1;
    const qint64 first = wholeOf(a[index]);
    if (first < 0 || first > 7) refuse();
    return first == 0 ? 1 : int(first);
}

// 1 for the first day of the week, Sunday by default.
int weekdayOf(const QDate& d, int firstDay) {
    // QDate numbers Monday 1 to Sunday 7. Taking % 7 + 1 turns Sunday 7 into 1 and Monday 1 into
    // 2.
    const int sundayBased = d.dayOfWeek() % 7 + 1; // Sunday 1 … Saturday 7
    // Shifting by the first day makes it 1. A Wednesday (4) with Monday (2) first gives (4 - 2 +
    // 7) % 7 + 1 = 3.
    return (sundayBased - firstDay + 7) % 7 + 1;
}

Variant fnWeekday(const Args& a, const EngineContext&) {
    // The first day is read before the Null test, so a bad first day refuses even for a Null date.
    const int first = firstDayOf(a, 1);
    if (a[0].isNull()) return a[0];
    return Variant(qint64(weekdayOf(splitSerial(serialOf(a[0])).date, first)));
}

int secondOfDay(const QTime& t) {
    // An invalid time counts as midnight. Milliseconds are dropped.
    return t.isValid() ? t.msecsSinceStartOfDay() / 1000 : 0;
}

Variant fnDate(const Args&, const EngineContext& ctx) {
    // Date gives only the calendar day, with no time part.
    return makeDate(Date_To_Serial(ctx.now.date()));
}

Variant fnNow(const Args&, const EngineContext& ctx) {
    // Now keeps both the date and the time, to the second.
    return makeDate(joinSerial(ctx.now.date(), secondOfDay(ctx.now.time())));
}

Variant fnTime(const Args&, const EngineContext& ctx) {
    // Time is a bare day fraction with no date: 12:00 gives 0.5.
    return makeDate(secondOfDay(ctx.now.time()) / double(kSecondsPerDay));
}

// "y" maps to Day below, so it adds and counts plain days.
enum class Interval { Year, Quarter, Month, Day, Week, WeekOfYear, Hour, Minute, Second };

Interval intervalOf(const Variant& v) {
    // Null and unknown names are refused. Names must match a whole entry, ignoring case, so "yy"
    // refuses.
    if (v.isNull()) refuse();
    static const struct {
        const char16_t* name;
        Interval interval;
    } intervals[] = {{u"yyyy", Interval::Year},     {u"q", Interval::Quarter}, {u"m", Interval::Month},
                     {u"y", Interval::Day},         {u"d", Interval::Day},     {u"w", Interval::Week},
                     {u"ww", Interval::WeekOfYear}, {u"h", Interval::Hour},    {u"n", Interval::Minute},
                     {u"s", Interval::Second}};
    const QString name = textOf(v);
    for (const auto& i : intervals)
        if (name.compare(QStringView(i.name), Qt::CaseInsensitive) == 0) return i.interval;
    refuse();
}

QDate addMonths(const QDate& d, qint64 months) {
    // The date becomes a month count from year 0, and the result must fall in years 100 to 9999.
    // The day is then clipped to the new month's length: 31 March 2023 minus one month gives 28
    // February.
    const qint64 total = qint64(d.year()) * 12 + (d.month() - 1) + months;
    if (total < 100 * 12 || total > 9999 * 12 + 11) refuse();
    const int year = int(total / 12), month = int(total % 12) + 1;
    const QDate first(year, month, 1);
    return QDate(year, month, std::min(d.day(), first.daysInMonth()));
}

// DateAdd(interval, number, date): months keep the day where the month has it
// (Jan 31 plus one month is the last of February); the number's fraction counts
// only for hours, minutes and seconds.
Variant fnDateAdd(const Args& a, const EngineContext&) {
    // The interval and the number are checked before the date, so a Null number refuses while a
    // Null date gives Null.
    const Interval interval = intervalOf(a[0]);
    if (a[1].isNull()) refuse();
    const double number = numberOf(a[1]);
    if (a[2].isNull()) return a[2];
    const CalendarTime t = splitSerial(serialOf(a[2]));
    // Far beyond the calendar's 3.65 million days whatever the unit.
    if (!(std::fabs(number) < 1e12)) refuse();
    // For years, months and days the fraction is truncated: DateAdd("d", 1.9, x) adds one day.
    const qint64 whole = qint64(std::trunc(number));
    switch (interval) {
    case Interval::Year:
        return makeDate(joinSerial(addMonths(t.date, whole * 12), t.secondOfDay));
    case Interval::Quarter:
        return makeDate(joinSerial(addMonths(t.date, whole * 3), t.secondOfDay));
    case Interval::Month:
        return makeDate(joinSerial(addMonths(t.date, whole), t.secondOfDay));
    case Interval::Day:
    case Interval::Week:
    case Interval::WeekOfYear: {
        // "w" adds `whole` days and only "ww" multiplies by seven.
        const qint64 days = interval == Interval::WeekOfYear ? whole * 7 : whole;
        if (std::llabs(days) > 4'000'000) refuse();
        return makeDate(joinSerial(t.date.addDays(days), t.secondOfDay));
    }
    case Interval::Hour:
    case Interval::Minute:
    case Interval::Second: {
        const double unit = interval == Interval::Hour ? 3600 : interval == Interval::Minute ? 60 : 1;
        const qint64 total = t.secondOfDay + std::llround(number * unit);
        // The division rounds toward minus infinity, so the second of day stays between 0 and
        // 86399. Adding 2 hours at 23:00 gives 82800 + 7200 = 90000, which is day +1 at 3600
        // (01:00). A total of -1 gives day -1 at 86399.
        const qint64 days =
            total >= 0 ? total / kSecondsPerDay : -((-total + kSecondsPerDay - 1) / kSecondsPerDay);
        if (std::llabs(days) > 4'000'000) refuse();
        return makeDate(joinSerial(t.date.addDays(days), int(total - days * kSecondsPerDay)));
    }
    }
    // Each Interval returns above. This refusal ends the function on paths the switch leaves open
    // to the compiler.
    refuse();
}

// DateDiff counts the boundaries of the interval crossed from the first date to
// the second: from 23:00 to 01:00 of the next day is one day.
Variant fnDateDiff(const Args& a, const EngineContext&) {
    const Interval interval = intervalOf(a[0]);
    // The interval and the first day are checked before the dates, so a bad interval refuses even
    // with Null dates.
    const int first = firstDayOf(a, 3);
    if (a[1].isNull() || a[2].isNull()) return Variant();
    const CalendarTime x = splitSerial(serialOf(a[1])), y = splitSerial(serialOf(a[2]));
    // Days come from Julian day numbers alone, so the time of day does not count toward "d" or
    // "w".
    const qint64 days = y.date.toJulianDay() - x.date.toJulianDay();
    auto seconds = [](const CalendarTime& t) {
        return t.date.toJulianDay() * kSecondsPerDay + t.secondOfDay;
    };
    qint64 result = 0;
    switch (interval) {
    case Interval::Year:
        // Only the year numbers count, so 31 December to 1 January the next year gives 1.
        result = y.date.year() - x.date.year();
        break;
    case Interval::Quarter:
        result =
            (y.date.year() * 4 + (y.date.month() - 1) / 3) - (x.date.year() * 4 + (x.date.month() - 1) / 3);
        break;
    case Interval::Month:
        result = (y.date.year() * 12 + y.date.month()) - (x.date.year() * 12 + x.date.month());
        break;
    case Interval::Day:
        result = days;
        break;
    case Interval::Week:
        // Plain division truncates toward zero: -13 days gives -1.
        result = days / 7;
        break;
    case Interval::WeekOfYear: {
        // Each date is moved back to the first day of its week. The result is the number of week
        // starts between the two dates.
        auto weekStart = [first](const QDate& d) { return d.toJulianDay() - (weekdayOf(d, first) - 1); };
        result = (weekStart(y.date) - weekStart(x.date)) / 7;
        break;
    }
    case Interval::Hour:
        // Dividing absolute seconds counts hour marks crossed, so 23:59 to 00:01 the next day
        // gives 1.
        result = seconds(y) / 3600 - seconds(x) / 3600;
        break;
    case Interval::Minute:
        result = seconds(y) / 60 - seconds(x) / 60;
        break;
    case Interval::Second:
        result = seconds(y) - seconds(x);
        break;
    }
    // Results outside the 32-bit range are refused, such as seconds across more than about 68
    // years.
    if (result < std::numeric_limits<qint32>::min() || result > std::numeric_limits<qint32>::max()) refuse();
    return Variant(result);
}

// DateSerial(year, month, day): months and days beyond their range carry over
// (month 13 is January of the next year, day 0 the last of the previous month);
// years 0 to 29 are 2000 to 2029, 30 to 99 are 1930 to 1999.
Variant fnDateSerial(const Args& a, const EngineContext&) {
    qint64 year = wholeOf(a[0]);
    const qint64 month = wholeOf(a[1]), day = wholeOf(a[2]);
    // Years below 0 and from 100 up are taken as given, and must still land in 100 to 9999.
    if (year >= 0 && year < 30)
        year += 2000;
    else if (year >= 30 && year < 100)
        year += 1900;
    if (year < 100 || year > 9999) refuse();
    // Carry is done by addMonths from January and then by addDays. DateSerial(24, 14, 0) starts at
    // 1 January 2024, adds 13 months to reach 1 February 2025, then goes back one day to 31
    // January 2025.
    const QDate date = addMonths(QDate(int(year), 1, 1), month - 1).addDays(day - 1);
    return makeDate(Date_To_Serial(date));
}

Variant fnDateValue(const Args& a, const EngineContext&) {
    // DateValue drops the time of day and keeps the date.
    return makeDate(Date_To_Serial(splitSerial(serialOf(a[0])).date));
}

Variant fnCDate(const Args& a, const EngineContext&) {
    // CDate keeps whatever serialOf gives, time included, and marks it as a date.
    return makeDate(serialOf(a[0]));
}

// Each entry holds a name, the least and most argument counts, and the function. IIf carries no
// function, so the table gives only its argument count.
constexpr Function kFunctions[] = {
    {"Abs", 1, 1, fnAbs},
    {"Asc", 1, 1, fnAsc},
    {"CDate", 1, 1, fnCDate},
    {"CDbl", 1, 1, fnCDbl},
    {"Chr", 1, 1, fnChr},
    {"CInt", 1, 1, fnCInt},
    {"CLng", 1, 1, fnCLng},
    {"CSng", 1, 1, fnCSng},
    {"CStr", 1, 1, fnCStr},
    {"Date", 0, 0, fnDate},
    {"DateAdd", 3, 3, fnDateAdd},
    {"DateDiff", 3, 4, fnDateDiff},
    {"DateSerial", 3, 3, fnDateSerial},
    {"DateValue", 1, 1, fnDateValue},
    {"Day", 1, 1, fnDay},
    {"Fix", 1, 1, fnFix},
    {"Format", 2, 2, fnFormat},
    {"Hour", 1, 1, fnHour},
    {"IIf", 3, 3, nullptr},
    {"InStr", 2, 3, fnInStr},
    {"Int", 1, 1, fnInt},
    {"IsDate", 1, 1, fnIsDate},
    {"IsNull", 1, 1, fnIsNull},
    {"IsNumeric", 1, 1, fnIsNumeric},
    {"LCase", 1, 1, fnLCase},
    {"Left", 2, 2, fnLeft},
    {"Len", 1, 1, fnLen},
    {"LTrim", 1, 1, fnLTrim},
    {"Mid", 2, 3, fnMid},
    {"Minute", 1, 1, fnMinute},
    {"Month", 1, 1, fnMonth},
    {"Now", 0, 0, fnNow},
    {"Nz", 1, 2, fnNz},
    {"Right", 2, 2, fnRight},
    {"Round", 1, 2, fnRound},
    {"RTrim", 1, 1, fnRTrim},
    {"Second", 1, 1, fnSecond},
    {"Sgn", 1, 1, fnSgn},
    {"Space", 1, 1, fnSpace},
    {"Sqr", 1, 1, fnSqr},
    {"Str", 1, 1, fnStr},
    {"Time", 0, 0, fnTime},
    {"Trim", 1, 1, fnTrim},
    {"UCase", 1, 1, fnUCase},
    {"Val", 1, 1, fnVal},
    {"Weekday", 1, 2, fnWeekday},
    {"Year", 1, 1, fnYear},
};

} // namespace

const Function* findFunction(QStringView name) {
    // A linear scan compares names ignoring case, so "left" and "LEFT" both find Left. nullptr
    // comes back when no name matches.
    for (const Function& f : kFunctions)
        if (name.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0) return &f;
    return nullptr;
}

} // namespace jh::engine
