// Random texts thrown at the evaluator and the formatter. They check only that
// every call comes back (no crash, no endless loop, no exhausted stack); what
// the result is does not matter here.

#include "platform/engine/EngineExpression.h"
#include "platform/engine/Format.h"

#include <gtest/gtest.h>

#include <random>

using namespace jh;

namespace {

// Number of calls per test. With fixed seeds, every run produces the same texts, so a failure
// repeats.
constexpr int kRounds = 4000;

EngineContext fixedNow() {
    return EngineContext{QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30))};
}

class Random {
  public:
    explicit Random(unsigned seed) : engine_(seed) {}
    // Gives 0 to n-1 inclusive, so n must be at least 1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine_); }
    // Takes the array by reference so that N is its length.
    template <typename T, size_t N> const T& pick(const T (&items)[N]) {
        return items[size_t(below(int(N)))];
    }

  private:
    // std::mt19937 yields the same sequence for a given seed on every standard library.
    std::mt19937 engine_;
};

// Characters of the language and a few it does not have.
QString randomCharacters(Random& r) {
    // Digits, operators, quotes, brackets and the letters of the keywords, plus a few characters
    // the language lacks and some percent and per-mille signs.
    static const QString alphabet = QStringLiteral(
        "0123456789.,+-*/\\^&=<>()'\"#[]{}!?;: _EeModAndOrNotXorLikeIsNullTrueFalse张三年月日%‰％");
    QString s;
    // Lengths run from 0 to 39, so the empty text is tried too.
    const int length = r.below(40);
    for (int i = 0; i < length; ++i)
        s += alphabet[r.below(int(alphabet.size()))];
    return s;
}

// Sequences of whole tokens, so the parser gets past the first few of them.
QString randomTokens(Random& r) {
    // Includes unfinished calls such as IIf(, and lone quotes and brackets, so many soups are
    // unbalanced.
    static const char* const tokens[] = {
        "1",
        "0",
        "2.5",
        ".5",
        "1E3",
        "2147483647",
        "1E308",
        "'a'",
        "'张三'",
        "''",
        "'2024-03-05'",
        "#2024-03-05#",
        "#10:30#",
        "Null",
        "True",
        "False",
        "+",
        "-",
        "*",
        "/",
        "\\",
        "^",
        "&",
        "=",
        "<>",
        "<",
        ">=",
        "Mod",
        "And",
        "Or",
        "Not",
        "Xor",
        "Like",
        "Is",
        "(",
        ")",
        ",",
        "IIf(",
        "Int(",
        "Round(",
        "Left(",
        "Mid(",
        "InStr(",
        "Format(",
        "Year(",
        "Date",
        "Now()",
        "DateAdd('d',",
        "DateAdd('m',",
        "DateDiff('ww',",
        "DateSerial(",
        "CInt(",
        "CLng(",
        "Space(",
        "Chr(",
        "Nz(",
        "Val(",
        "Str(",
        "Sqr(",
        "'[a-z]*'",
        "'*?#'",
        "'0.00'",
        "'YYYY-MM-DD'",
        "Foo(",
        "PassWord",
        "[",
        "{",
        "'",
        "#",
        "1E400",
        "-2147483648",
    };
    QString s;
    // Up to 24 tokens. About one in three is followed by a space, so neighbours often fuse: 1 and
    // 0 can become 10.
    const int length = r.below(25);
    for (int i = 0; i < length; ++i) {
        s += QString::fromUtf8(r.pick(tokens));
        if (r.below(3) == 0) s += u' ';
    }
    return s;
}

QString randomPattern(Random& r) {
    // Digit places, separators, quoted text, escapes, percent and per-mille signs, and date
    // letters in both cases.
    static const QString alphabet = QStringLiteral("0#.,;%％‰\"\\-/: YyMmDdHhNnSs年月日元E+");
    QString s;
    const int length = r.below(20);
    for (int i = 0; i < length; ++i)
        s += alphabet[r.below(int(alphabet.size()))];
    return s;
}

double randomNumber(Random& r) {
    // Negative zero, halves, values near the ends of the double range, tiny magnitudes and large
    // day serials.
    static const double values[] = {0,     -0.0,   0.5,     -2.5,       1e15, -1e300, 1e308,  45356.5,
                                    2.675, 1e-300, -657434, 2958465.99, 3e6,  -1e6,   123.456};
    return r.pick(values);
}

} // namespace

// Each test uses its own seed, so the three runs draw different sequences.
TEST(EngineFuzz, RandomCharactersAlwaysComeBack) {
    Random r(20240305);
    const EngineContext ctx = fixedNow();
    for (int i = 0; i < kRounds; ++i) {
        const QString text = randomCharacters(r);
        Evaluate_Engine_Expression(text, ctx);
        Engine_Query_Text(text, ctx);
    }
}

TEST(EngineFuzz, RandomTokenSoupsAlwaysComeBack) {
    Random r(7);
    const EngineContext ctx = fixedNow();
    int computed = 0;
    for (int i = 0; i < kRounds; ++i) {
        const QString text = randomTokens(r);
        // Counts the texts that evaluate, so the expectation below can tell that the parser got
        // past the first tokens.
        if (Evaluate_Engine_Expression(text, ctx)) ++computed;
        Engine_Query_Text(text, ctx);
    }
    // The soups are not all nonsense: some reach evaluation.
    EXPECT_GT(computed, 0);
}

TEST(EngineFuzz, RandomFormatPatternsAlwaysComeBack) {
    Random r(1899);
    for (int i = 0; i < kRounds; ++i) {
        const QString pattern = randomPattern(r);
        const double v = randomNumber(r);
        // Each value goes through all three formatters with the same pattern.
        Format_Number(v, pattern);
        Format_Date(v, pattern);
        Format_Per_Mille(v, pattern);
        // The pattern also serves as the value, so Format_Value meets texts that may look like
        // numbers or dates.
        Format_Value(Variant(pattern), pattern);
    }
}
