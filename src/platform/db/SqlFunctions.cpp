/*
 * Supplies SQLite with scalar functions that follow the engine's text rules. Each callback reads
 * its sqlite3_value arguments as text through valueText, works on code points rather than UTF-8
 * bytes, and returns its result through resultText. Most callbacks give Null for a Null argument,
 * while nz, isnull and jet_cat treat Null as a value. LIKE compiles the pattern into
 * PatternElement entries, then matches a case-folded copy of the text against them by backtracking
 * to the last star. Register_Sql_Functions binds every callback by name and argument count, so
 * statements that call them can only be prepared on a connection it has run on.
 */
#include "platform/db/SqlFunctions.h"

#include "platform/base/Variant.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <sqlite3.h>

#include <limits>
#include <optional>
#include <vector>

namespace jh {

namespace {

// ---------------------------------------------------------------- LIKE patterns

struct PatternElement {
    // Any stands for "*", One for "?", Digit for "#", Set for a bracket list and Literal for any
    // other character; ch is read only for Literal, and ranges and negate only for Set.
    enum Kind { Any, One, Digit, Set, Literal } kind = Literal;
    char32_t ch = 0;                                   // Literal
    std::vector<std::pair<char32_t, char32_t>> ranges; // Set
    bool negate = false;                               // Set
};

// Both pattern literals and text pass through this fold, which is what makes matching ignore
// letter case; it maps one code point to one, so the folded text keeps its length.
char32_t fold(char32_t c) {
    return char32_t(QChar::toCaseFolded(uint(c)));
}

std::vector<PatternElement> compilePattern(const QList<uint>& p) {
    std::vector<PatternElement> out;
    const qsizetype n = p.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char32_t c = p[i];
        PatternElement e;
        if (c == U'*') {
            e.kind = PatternElement::Any;
        } else if (c == U'?') {
            e.kind = PatternElement::One;
        } else if (c == U'#') {
            e.kind = PatternElement::Digit;
        } else if (c == U'[' && p.indexOf(uint(U']'), i + 1) > i) {
            const qsizetype close = p.indexOf(uint(U']'), i + 1);
            e.kind = PatternElement::Set;
            qsizetype k = i + 1;
            // A "!" right after "[" negates the set; "[!]" leaves an empty negated set, which
            // matches any one character.
            if (k < close && p[k] == U'!') {
                e.negate = true;
                ++k;
            }
            for (; k < close; ++k) {
                const char32_t lo = fold(p[k]);
                // A "-" makes a range only between two members: in "[a-z]" k+2 is "z", before
                // close, giving (a,z); in "[a-]" k+2 equals close, so "a" and "-" become single
                // members.
                if (k + 2 < close && p[k + 1] == U'-') {
                    e.ranges.emplace_back(lo, fold(p[k + 2]));
                    k += 2;
                } else {
                    e.ranges.emplace_back(lo, lo);
                }
            }
            // Jumping to close lets the loop's ++i resume after "]", so no character inside the
            // brackets becomes an element of its own.
            i = close;
        } else {
            e.ch = fold(c);
        }
        out.push_back(std::move(e));
    }
    return out;
}

// Any is never tested here, because Jet_Like handles stars itself and calls this only for the
// other kinds.
bool matchesOne(const PatternElement& e, char32_t c) {
    switch (e.kind) {
    case PatternElement::One:
        return true;
    case PatternElement::Digit:
        return c >= U'0' && c <= U'9';
    case PatternElement::Set: {
        bool in = false;
        for (const auto& [lo, hi] : e.ranges)
            if (c >= lo && c <= hi) in = true;
        // Comparing with negate flips the result for "[!...]" lists.
        return in != e.negate;
    }
    case PatternElement::Literal:
        return c == e.ch;
    case PatternElement::Any:
        return false;
    }
    return false;
}

// ---------------------------------------------------------------- values

QString valueText(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        return QString();
    case SQLITE_INTEGER:
        return QString::number(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        return Number_To_Text(sqlite3_value_double(v));
    default: {
        // Text and blobs both land here; the text pointer is fetched before the byte count, the
        // order SQLite requires for the count to describe that text.
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return QString::fromUtf8(p, sqlite3_value_bytes(v));
    }
    }
}

bool isNull(sqlite3_value* v) {
    return sqlite3_value_type(v) == SQLITE_NULL;
}

void resultText(sqlite3_context* ctx, const QString& s) {
    const QByteArray bytes = s.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the QByteArray is
    // destroyed when this returns.
    sqlite3_result_text(ctx, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

void invalidArgument(sqlite3_context* ctx) {
    sqlite3_result_error(ctx, "无效的过程调用或参数", -1);
}

// A count argument as the engine takes it: rounded, halves to the even neighbour.
qint64 countArg(sqlite3_value* v) {
    if (sqlite3_value_type(v) == SQLITE_INTEGER) return sqlite3_value_int64(v);
    if (sqlite3_value_type(v) == SQLITE_FLOAT) return qint64(Round_Half_Even(sqlite3_value_double(v)));
    return qint64(Round_Half_Even(Val_Number(valueText(v))));
}

// Texts are cut by characters (code points), never by bytes.
QString slice(const QList<uint>& cps, qint64 from, qint64 count) {
    // Both bounds are clamped: for 5 code points, from 3 and count 10 give from 3 and count 2, and
    // a negative from becomes 0.
    const qint64 size = cps.size();
    from = qBound<qint64>(0, from, size);
    count = qBound<qint64>(0, count, size - from);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()) + from, count);
}

void fnLeft(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]) || isNull(argv[1])) return sqlite3_result_null(ctx);
    const qint64 n = countArg(argv[1]);
    if (n < 0) return invalidArgument(ctx);
    // The first n characters lie in the first 4n bytes of a text: a long
    // value (a million characters) is not read whole for them.
    QString text;
    if (sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        const qint64 bytes = sqlite3_value_bytes(argv[0]);
        // A character takes at most 4 UTF-8 bytes, so any character cut at the 4n-byte mark lies
        // past position n and is dropped by slice. For 100 bytes and n = 2 only 8 bytes are
        // decoded; for 10 bytes and n = 3, 3 > 10/4 holds, so all 10 bytes are decoded.
        text = QString::fromUtf8(p, n > bytes / 4 ? bytes : 4 * n);
    } else {
        text = valueText(argv[0]);
    }
    resultText(ctx, slice(text.toUcs4(), 0, n));
}

void fnRight(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]) || isNull(argv[1])) return sqlite3_result_null(ctx);
    const qint64 n = countArg(argv[1]);
    if (n < 0) return invalidArgument(ctx);
    const QList<uint> cps = valueText(argv[0]).toUcs4();
    // The start is size - n, floored at 0: "abcde" with n = 2 slices from 3, giving "de"; with n =
    // 9 it slices from 0 and slice cuts the count to 5.
    resultText(ctx, slice(cps, qMax<qint64>(0, cps.size() - n), n));
}

void fnMid(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (isNull(argv[0]) || isNull(argv[1]) || (argc > 2 && isNull(argv[2]))) return sqlite3_result_null(ctx);
    const qint64 start = countArg(argv[1]);
    // Without a length, qint32's maximum stands in and slice cuts it to the rest of the text. The
    // start is 1-based: mid("abcde", 2, 3) slices from index 1, giving "bcd".
    const qint64 length = argc > 2 ? countArg(argv[2]) : std::numeric_limits<qint32>::max();
    if (start < 1 || length < 0) return invalidArgument(ctx);
    resultText(ctx, slice(valueText(argv[0]).toUcs4(), start - 1, length));
}

void fnLen(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0])) return sqlite3_result_null(ctx);
    // The count is of code points, so a character outside the Basic Multilingual Plane counts
    // once, not as two UTF-16 units.
    sqlite3_result_int64(ctx, valueText(argv[0]).toUcs4().size());
}

void fnUcase(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0])) return sqlite3_result_null(ctx);
    resultText(ctx, valueText(argv[0]).toUpper());
}

void fnLcase(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0])) return sqlite3_result_null(ctx);
    resultText(ctx, valueText(argv[0]).toLower());
}

// Nz(v) gives the empty text for Null; Nz(v, other) gives other.
void fnNz(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (!isNull(argv[0])) return sqlite3_result_value(ctx, argv[0]);
    if (argc > 1) return sqlite3_result_value(ctx, argv[1]);
    sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
}

void fnIsNull(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Null gives -1 and anything else 0; fnLike, by contrast, gives 1 for a match.
    sqlite3_result_int(ctx, isNull(argv[0]) ? -1 : 0);
}

void fnNow(sqlite3_context* ctx, int, sqlite3_value**) {
    resultText(ctx, Date_To_Storage_Text(DateTime_To_Serial(QDateTime::currentDateTime())));
}

// The "&" operator: Null joins as the empty text; only Null & Null is Null.
void fnCat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    QString out;
    bool any = false;
    // For example, jet_cat(NULL, 'a', NULL) gives "a"; all-Null arguments, or none at all, leave
    // any false and give Null.
    for (int i = 0; i < argc; ++i) {
        if (isNull(argv[i])) continue;
        any = true;
        out += valueText(argv[i]);
    }
    if (!any) return sqlite3_result_null(ctx);
    resultText(ctx, out);
}

// The number a whole text stands for, Null for a text that is none: values
// stored as text compare by what they stand for, not letter by letter.
void fnTypedNumber(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0])) return sqlite3_result_null(ctx);
    const int type = sqlite3_value_type(argv[0]);
    // Integers are returned as doubles too, so every non-Null result of this function is a float.
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
        return sqlite3_result_double(ctx, sqlite3_value_double(argv[0]));
    const QString text = valueText(argv[0]);
    if (!Is_Numeric_Text(text)) return sqlite3_result_null(ctx);
    sqlite3_result_double(ctx, Val_Number(text));
}

// The day serial of a text that reads as a date, Null for one that does not.
void fnTypedDate(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0])) return sqlite3_result_null(ctx);
    const std::optional<double> serial = Parse_Date(valueText(argv[0]));
    if (!serial) return sqlite3_result_null(ctx);
    sqlite3_result_double(ctx, *serial);
}

// SQLite calls like(pattern, text) for "text LIKE pattern".
void fnLike(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]) || isNull(argv[1])) return sqlite3_result_null(ctx);
    // The text is argv[1] and the pattern argv[0], so they are swapped to suit Jet_Like's order.
    sqlite3_result_int(ctx, Jet_Like(valueText(argv[1]), valueText(argv[0])) ? 1 : 0);
}

} // namespace

bool Jet_Like(QStringView text, QStringView pattern) {
    // The pattern is compiled afresh on every call; nothing is cached between rows.
    const std::vector<PatternElement> p = compilePattern(pattern.toUcs4());
    QList<uint> t = text.toUcs4();
    for (uint& c : t)
        c = uint(fold(c));
    // Every element but "*" takes exactly one character, so the classic
    // backtrack to the last "*" finds a match whenever there is one.
    const size_t m = p.size();
    const auto n = size_t(t.size());
    // size_t(-1) in starP means no star has been seen yet; starT is the text position at which the
    // last star's current span ends.
    size_t ti = 0, pi = 0, starP = size_t(-1), starT = 0;
    while (ti < n) {
        if (pi < m && p[pi].kind != PatternElement::Any && matchesOne(p[pi], t[qsizetype(ti)])) {
            ++ti;
            ++pi;
        } else if (pi < m && p[pi].kind == PatternElement::Any) {
            starP = pi++;
            starT = ti;
        } else if (starP != size_t(-1)) {
            pi = starP + 1;
            ti = ++starT;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "abc*" matches "abc"; empty text matches only a
    // pattern of stars alone.
    while (pi < m && p[pi].kind == PatternElement::Any)
        ++pi;
    return pi == m;
}

void Register_Sql_Functions(sqlite3* db) {
    // A "like" registered with two arguments replaces SQLite's own LIKE on this connection, while
    // LIKE with ESCAPE takes three arguments and stays built in. "mid" and "nz" are registered
    // once for each argument count, and jet_cat's -1 accepts any count. "now" alone is not marked
    // deterministic, because its value changes between calls.
    struct Fn {
        const char* name;
        int args;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
        bool deterministic;
    };
    // clang-format off
    static const Fn fns[] = {
        {"left", 2, fnLeft, true},     {"right", 2, fnRight, true}, {"mid", 2, fnMid, true},
        {"mid", 3, fnMid, true},       {"len", 1, fnLen, true},     {"ucase", 1, fnUcase, true},
        {"lcase", 1, fnLcase, true},   {"nz", 1, fnNz, true},       {"nz", 2, fnNz, true},
        {"isnull", 1, fnIsNull, true}, {"now", 0, fnNow, false},    {"jet_cat", -1, fnCat, true},
        {"like", 2, fnLike, true},
        {"typed_number", 1, fnTypedNumber, true}, {"typed_date", 1, fnTypedDate, true},
    };
    // clang-format on
    for (const Fn& f : fns)
        sqlite3_create_function_v2(db, f.name, f.args,
                                   SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0), nullptr, f.fn,
                                   nullptr, nullptr, nullptr);
}

} // namespace jh
