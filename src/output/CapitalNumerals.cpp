#include "output/CapitalNumerals.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace jh {

namespace {

const QString kDigits = QStringLiteral("零壹贰叁肆伍陆柒捌玖");
// Units by position counted from the right end of the digit string.
const QString kMoneyUnits = QStringLiteral("分角元拾佰仟万拾佰仟亿拾佰仟");
const QString kNumberUnits = QStringLiteral("点拾佰仟万拾佰仟亿拾佰仟");

constexpr int kMaxIntegerDigits = 12;
constexpr int kMaxAmountPositions = kMaxIntegerDigits + 2;

// The decimal digits of a finite, non-negative value as its 15-significant-digit
// text shows them: `whole` without leading zeros ("0" for values below one),
// `fraction` without trailing zeros. Working on these digits instead of the
// binary value keeps 1.005 a half cent and 0.1 + 0.2 plain 0.3.
struct DecimalParts {
    std::string whole = "0";
    std::string fraction;
};

DecimalParts decimalParts(double v) {
    DecimalParts p;
    if (v == 0) return p;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", v); // d.dddddddddddddde±xx
    const char* e = std::strchr(buf, 'e');
    std::string m(1, buf[0]);
    m.append(buf + 2, size_t(e - (buf + 2)));
    const int exponent = std::atoi(e + 1);
    while (m.size() > 1 && m.back() == '0')
        m.pop_back();
    if (exponent >= 0) {
        const size_t wholeSize = size_t(exponent) + 1;
        if (m.size() <= wholeSize) {
            p.whole = m + std::string(wholeSize - m.size(), '0');
        } else {
            p.whole = m.substr(0, wholeSize);
            p.fraction = m.substr(wholeSize);
        }
    } else {
        p.fraction = std::string(size_t(-exponent - 1), '0') + m;
    }
    return p;
}

void padLeft(std::string& s, int minSize) {
    if (int(s.size()) < minSize) s.insert(0, size_t(minSize - int(s.size())), '0');
}

// Adds one to a string of decimal digits.
void increment(std::string& s) {
    int k = int(s.size()) - 1;
    while (k >= 0 && s[size_t(k)] == '9')
        s[size_t(k--)] = '0';
    if (k < 0)
        s.insert(s.begin(), '1');
    else
        ++s[size_t(k)];
}

// The amount in cents (point dropped) with at least `digits` integer digits
// and at least one; halves of a cent go away from zero. Empty when it needs
// more than 14 positions.
std::string centDigits(double absValue, int digits) {
    if (!std::isfinite(absValue) || digits > kMaxIntegerDigits) return {};
    const DecimalParts p = decimalParts(absValue);
    if (int(p.whole.size()) > kMaxIntegerDigits) return {};
    const std::string fraction = p.fraction + "000";
    std::string s = p.whole + fraction.substr(0, 2);
    if (fraction[2] >= '5') increment(s);
    const size_t first = s.find_first_not_of('0');
    s.erase(0, first == std::string::npos ? s.size() : first);
    padLeft(s, std::max(digits, 1) + 2);
    if (int(s.size()) > kMaxAmountPositions) return {};
    return s;
}

QChar capitalOf(char digit) {
    return kDigits[digit - '0'];
}

void replaceUntilGone(QString& t, QStringView from, QStringView to) {
    while (t.contains(from))
        t.replace(from.toString(), to.toString());
}

// Digit and unit of every position. Zero digits of the positions before
// `keepLast` are folded to 零零 unless their unit is one of `keptUnits`, whose
// 零 must stay next to the unit for the later folding steps.
QString withUnits(const std::string& s, const QString& units, bool fold, int keepLast,
                  QStringView keptUnits) {
    QString t;
    const int n = int(s.size());
    for (int i = 0; i < n; ++i) {
        const QChar unit = units[n - 1 - i];
        if (fold && i < n - keepLast && s[size_t(i)] == '0' && !keptUnits.contains(unit))
            t += QStringLiteral("零零");
        else
            t += capitalOf(s[size_t(i)]) + QString(unit);
    }
    return t;
}

// The folding shared by money and number forms: runs of zeros become one 零,
// and a zero next to 亿 or 万 moves behind the unit, so 壹拾零万零…
// reads 壹拾万零….
void foldZeros(QString& t) {
    replaceUntilGone(t, u"零零", u"零");
    t.replace(QStringLiteral("零亿"), QStringLiteral("亿零"));
    t.replace(QStringLiteral("零万"), QStringLiteral("万零"));
    replaceUntilGone(t, u"零零", u"零");
}

// An empty 万 group right after 亿 (as in 壹亿零万) is dropped.
void dropEmptyWan(QString& t) {
    t.replace(QStringLiteral("亿万"), QStringLiteral("亿"));
    t.replace(QStringLiteral("亿零万"), QStringLiteral("亿"));
}

// True when the decimals stand for more than 10^-10: smaller fractions are
// left out of the number form.
bool exceedsTenToMinusTen(std::string fraction) {
    std::string threshold = "0000000001";
    const size_t size = std::max(fraction.size(), threshold.size());
    fraction.resize(size, '0');
    threshold.resize(size, '0');
    return fraction > threshold;
}

void refuseNegative(double x) {
    // The minus sign has no capital digit; writing the rest would print a
    // negative amount as a positive one.
    if (x < 0) throw std::invalid_argument("negative value has no capital numeral form");
}

} // namespace

QString Capital_Digit(int d) {
    if (d < 0 || d > 9) return {};
    return QString(kDigits[d]);
}

double To_Number(const Variant& v) {
    // A number needs no reading; its text form uses "." whatever the locale,
    // which a locale with "." as thousands separator would misread.
    if (v.type() == VarType::Long || v.type() == VarType::Double) return v.toDouble();
    QString t = v.toText();
    t.remove(QLatin1Char('('));
    t.remove(QLatin1Char(')'));
    bool ok = false;
    const double d = QLocale().toDouble(t, &ok);
    if (ok) return d;
    return Val_Number(t);
}

QString Capital_Amount(double x, int digits, bool simplify) {
    const std::string s = centDigits(std::fabs(x), digits);
    if (s.empty()) return {};
    const bool fold = digits <= 0 && simplify;
    // 角 and 分 are never folded in the first pass: their zeros are handled by
    // the rules for 零角 and 零分 below.
    QString t = withUnits(s, kMoneyUnits, fold, 2, u"亿万元");
    if (!fold) return t;
    foldZeros(t);
    replaceUntilGone(t, u"零元", u"元");
    t.remove(QStringLiteral("零角"));
    t.replace(QStringLiteral("零分"), QStringLiteral("整"));
    dropEmptyWan(t);
    if (t.startsWith(QStringLiteral("元"))) t.remove(0, 1); // below one yuan
    if (t == QStringLiteral("整")) t = QStringLiteral("零元整");
    return t;
}

QString Capital_Digits(double x, int digits) {
    if (std::isnan(x)) return {};
    refuseNegative(x);
    const std::string s = centDigits(x, digits);
    QString t;
    for (const char c : s)
        t += capitalOf(c);
    return t;
}

QString Capital_Number(double x, int digits, bool simplify) {
    if (std::isnan(x)) return {};
    refuseNegative(x);
    if (!std::isfinite(x) || digits > kMaxIntegerDigits) return {};
    const DecimalParts p = decimalParts(x);
    std::string whole = p.whole;
    padLeft(whole, digits);
    if (int(whole.size()) > kMaxIntegerDigits) return {};
    const bool fold = digits <= 0 && simplify;
    QString t = withUnits(whole, kNumberUnits, fold, 1, u"亿万");
    if (fold) {
        foldZeros(t);
        replaceUntilGone(t, u"零点", u"点");
        dropEmptyWan(t);
        if (t == QStringLiteral("点")) t = QStringLiteral("零点");
    }
    if (exceedsTenToMinusTen(p.fraction))
        for (const char c : p.fraction)
            t += capitalOf(c);
    if (t.endsWith(QStringLiteral("点"))) t.chop(1);
    return t;
}

} // namespace jh
