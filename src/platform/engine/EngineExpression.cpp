/*
 * Evaluates texts in the engine's expression language, from one value to a comma-separated list. A
 * Lexer hands out tokens only as the Parser asks for them, the recursive-descent Parser builds a
 * tree of Nodes, and evaluate walks that tree with the value rules at the top, which throw Refusal
 * through refuse() for any out-of-range or mistyped result. evaluateList first checks the text
 * with nestsTooDeep, then parses, then evaluates each column in order; any Refusal from parsing or
 * evaluating becomes an empty optional there. The only state shared between calls is the count of
 * tokens read across every parse.
 */
#include "platform/engine/EngineExpression.h"

#include "platform/engine/EngineInternal.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace jh {

// ---------------------------------------------------------------- value rules

namespace engine {

namespace {
// The 32-bit Long range held in 64 bits, so the sum, difference or product of two Longs is
// computed exactly before makeWhole checks it.
constexpr qint64 kLongMin = std::numeric_limits<qint32>::min();
constexpr qint64 kLongMax = std::numeric_limits<qint32>::max();
} // namespace

Variant makeDouble(double v) {
    // Infinities and NaN, from an overflowing or undefined operation, refuse the whole text.
    if (!std::isfinite(v)) refuse(); // overflow
    return Variant(v);
}

Variant makeWhole(qint64 v) {
    // A whole result outside the Long range becomes a Double: 2147483647 + 1 gives the Double
    // 2147483648.
    if (v < kLongMin || v > kLongMax) return makeDouble(double(v));
    return Variant(v);
}

Variant makeDate(double serial) {
    // Out-of-range or non-finite serials refuse the text rather than clamping.
    if (!std::isfinite(serial) || serial < kFirstDateSerial || serial >= kAfterLastDateSerial) refuse();
    return Variant::fromDateSerial(serial);
}

Variant makeText(QString s) {
    // Texts longer than kMaxTextLength refuse, which bounds repeated concatenation.
    if (s.size() > kMaxTextLength) refuse();
    return Variant(s);
}

QString textOf(const Variant& v) {
    switch (v.type()) {
    case VarType::Null:
        return QString();
    case VarType::Boolean:
        // A Boolean reads as -1 for true and 0 for false. Null reads as the empty text.
        return v.toLong() ? QStringLiteral("-1") : QStringLiteral("0");
    default:
        return v.toText();
    }
}

// Null and non-numeric text refuse; refuse() throws, so the Null case never falls through into the
// Text case.
double numberOf(const Variant& v) {
    switch (v.type()) {
    case VarType::Null:
        refuse(); // invalid use of Null
    case VarType::Text: {
        const QString text = v.toText();
        if (!Is_Numeric_Text(text)) refuse(); // type mismatch
        return Val_Number(text);
    }
    default:
        return v.toDouble();
    }
}

qint64 wholeOf(const Variant& v) {
    // Whole values pass as they are; anything else is rounded half to even (2.5 gives 2, 3.5 gives
    // 4), then range-checked.
    if (isWhole(v)) return v.toLong();
    const double rounded = Round_Half_Even(numberOf(v));
    // Written as a negated range test so that a NaN also refuses.
    if (!(rounded >= double(kLongMin) && rounded <= double(kLongMax))) refuse(); // overflow
    return qint64(rounded);
}

bool truthOf(const Variant& v) {
    // Text "True" or "False", in any case and with surrounding spaces, is a truth value; other
    // text must be numeric, with non-zero true.
    if (v.isText()) {
        const QString t = v.toText().trimmed();
        if (t.compare(u"True", Qt::CaseInsensitive) == 0) return true;
        if (t.compare(u"False", Qt::CaseInsensitive) == 0) return false;
    }
    return numberOf(v) != 0;
}

std::optional<double> parseDateText(QStringView text, bool allowMonthFirst) {
    // Parse_Date is tried first. The month/day/year form is accepted only for #date# literals,
    // where allowMonthFirst is true.
    if (const auto serial = Parse_Date(text)) return serial;
    if (!allowMonthFirst) return std::nullopt;
    // The engine's own literal form: month/day/year, optionally with a time.
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(\d{1,2})/(\d{1,2})/(\d{2}|\d{4})(?:\s+(\d{1,2}:\d{1,2}(?::\d{1,2})?))?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    int year = m.captured(3).toInt();
    // Two-digit years pivot at 30: 1/2/29 is 2029, 1/2/30 is 1930.
    if (m.capturedLength(3) == 2) year += year < 30 ? 2000 : 1900;
    const QDate date(year, m.captured(1).toInt(), m.captured(2).toInt());
    // An impossible date such as 2/30/2024 fails, as does a four-digit year below 100 such as
    // 0050.
    if (!date.isValid() || year < 100) return std::nullopt;
    double serial = Date_To_Serial(date);
    if (m.capturedLength(4)) {
        const auto time = Parse_Date(m.captured(4));
        if (!time) return std::nullopt;
        // Negative serials carry the time away from zero, matching joinSerial and splitSerial.
        serial = serial >= 0 ? serial + *time : serial - *time;
    }
    return serial;
}

// Text must be a date without the month-first form. Numbers and dates must lie in the date range.
double serialOf(const Variant& v) {
    switch (v.type()) {
    case VarType::Null:
        refuse();
    case VarType::Text: {
        const auto serial = parseDateText(v.toText(), false);
        if (!serial) refuse(); // type mismatch
        return *serial;
    }
    default: {
        const double serial = v.toDouble();
        if (!(serial >= kFirstDateSerial && serial < kAfterLastDateSerial)) refuse(); // overflow
        return serial;
    }
    }
}

CalendarTime splitSerial(double serial) {
    // The same split as Serial_To_DateTime: whole days toward zero, the fraction
    // counting forward within the day, rounded to the second.
    double days = std::trunc(serial);
    // The fraction is taken unsigned, so -1.25 splits into day -1 (1899-12-29) and 21600 seconds
    // (06:00).
    const double frac = std::fabs(serial - days);
    qint64 secs = std::llround(frac * 86400);
    // Rounding can reach a whole day (0.9999999 gives 86400 seconds); the day then moves one step
    // away from zero and the time becomes 0.
    if (secs >= 86400) {
        secs -= 86400;
        days += serial < 0 ? -1 : 1;
    }
    return {QDate(1899, 12, 30).addDays(qint64(days)), int(secs)};
}

// The inverse of splitSerial: 1899-12-29 at 06:00 is -1 - 0.25 = -1.25.
double joinSerial(const QDate& date, int secondOfDay) {
    const double days = Date_To_Serial(date);
    const double frac = secondOfDay / 86400.0;
    return days >= 0 ? days + frac : days - frac;
}

} // namespace engine

namespace {

using namespace engine;

// Nesting of parentheses, function arguments and prefix operators the parser
// follows, and the height of the expression tree the evaluator walks: both
// recurse, and a hostile text must not exhaust the stack.
constexpr int kMaxNesting = 100;
constexpr int kMaxTreeHeight = 500;

// ---------------------------------------------------------------- tokens

enum class Tok { Number, Text, Date, Name, Symbol, End, Error };

// value is set only for Number, Text and Date tokens; text only for Name and Symbol.
struct Token {
    Tok kind = Tok::End;
    QString text; // the name or the symbol
    Variant value;
};

// Names start with a letter or underscore and continue with letters, digits or underscores.
bool isNameStart(QChar c) {
    return c.isLetter() || c == u'_';
}
bool isNamePart(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}
// Only ASCII 0 to 9 start a number; other Unicode digits can only be part of a name.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Process-wide count of non-end tokens read, exposed through Engine_Tokens_Read.
qint64 g_tokensRead = 0;

// Reads the text one token at a time, as the parser asks for them: a text the
// parser refuses early (an unknown name, nesting too deep) is never read to its
// end, so refusing a long text costs what its refused beginning costs.
class Lexer {
public:
    explicit Lexer(QStringView s) : s_(s) {}
    // The next token; an Error token where the text has none the language
    // knows (an unterminated text, a bad #date#, a number beyond the range).
    Token next() {
        try {
            return read();
        } catch (const Refusal&) {
            Token t;
            t.kind = Tok::Error;
            return t;
        }
    }

private:
    Token read();

    QStringView s_;
    // Position of the next unread character; read() advances it in place.
    qsizetype i_ = 0;
};

Token Lexer::read() {
    const QStringView s = s_;
    const qsizetype n = s.size();
    // An alias, so every advance below moves the lexer's own position.
    qsizetype& i = i_;
    while (i < n && s[i].isSpace())
        ++i;
    Token t;
    if (i < n) {
        // Counted only when a character remains; the end token is not counted.
        ++g_tokensRead;
        const QChar c = s[i];
        // A number starts with a digit or with a point followed by a digit, so .5 is a number.
        if (isDigit(c) || (c == u'.' && i + 1 < n && isDigit(s[i + 1]))) {
            const qsizetype start = i;
            bool whole = true;
            while (i < n && isDigit(s[i]))
                ++i;
            // A trailing point without digits still makes a Double: "3." reads as 3.0.
            if (i < n && s[i] == u'.') {
                whole = false;
                ++i;
                while (i < n && isDigit(s[i]))
                    ++i;
            }
            if (i < n && (s[i] == u'E' || s[i] == u'e')) {
                qsizetype j = i + 1;
                if (j < n && (s[j] == u'+' || s[j] == u'-')) ++j;
                // An E without exponent digits is left unread: "3E" reads as the number 3 followed
                // by the name E.
                if (j < n && isDigit(s[j])) {
                    while (j < n && isDigit(s[j]))
                        ++j;
                    i = j;
                    whole = false;
                }
            }
            // strtod reads the ASCII slice the loop above accepted, so the whole slice is always
            // consumed.
            const std::string digits = s.mid(start, i - start).toString().toStdString();
            const double value = std::strtod(digits.c_str(), nullptr);
            t.kind = Tok::Number;
            // A whole literal within the 32-bit range is a Long; the engine reads
            // larger ones and every decimal as Double.
            t.value = whole && value <= 2147483647.0 ? Variant(qint64(value)) : makeDouble(value);
        } else if (c == u'\'' || c == u'"') {
            // Either quote opens a text and only the same quote closes it. A doubled quote stands
            // for one: 'it''s' reads as it's.
            QString text;
            ++i;
            for (;;) {
                if (i >= n) refuse(); // unterminated text
                if (s[i] == c) {
                    if (i + 1 < n && s[i + 1] == c) {
                        text += c;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += s[i++];
            }
            t.kind = Tok::Text;
            t.value = makeText(text);
        } else if (c == u'#') {
            // A date literal runs to the next #. Its inside is parsed with the month-first form
            // allowed, and the serial must be in range.
            const qsizetype close = s.indexOf(u'#', i + 1);
            if (close < 0) refuse();
            const auto serial = parseDateText(s.mid(i + 1, close - i - 1), true);
            if (!serial) refuse();
            t.kind = Tok::Date;
            t.value = makeDate(*serial);
            i = close + 1;
        } else if (isNameStart(c)) {
            const qsizetype start = i;
            while (i < n && isNamePart(s[i]))
                ++i;
            t.kind = Tok::Name;
            t.text = s.mid(start, i - start).toString();
        } else {
            // Two-character symbols come first so that <= is read as one symbol rather than <
            // followed by =.
            static const char16_t* const symbols[] = {u"<=", u">=", u"<>", u"+", u"-", u"*", u"/", u"\\",
                                                      u"^",  u"&",  u"=",  u"<", u">", u"(", u")", u","};
            for (const char16_t* sym : symbols) {
                const QStringView v(sym);
                if (s.mid(i).startsWith(v)) {
                    t.kind = Tok::Symbol;
                    t.text = v.toString();
                    i += v.size();
                    break;
                }
            }
            // Any other character, such as ; or [, refuses; next() turns that into an Error token.
            if (t.kind != Tok::Symbol) refuse(); // a character the language does not have
        }
    }
    // Past the last character t stays an End token, and every later call returns End again.
    return t;
}

// ---------------------------------------------------------------- tree

enum class Op {
    // A Literal holds its value; Call holds a function and its arguments; every other op has one
    // or two arguments.
    Literal,
    Negate,
    Identity,
    Not,
    Power,
    Multiply,
    Divide,
    IntDivide,
    Modulo,
    Add,
    Subtract,
    Concat,
    Equal,
    NotEqual,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    Like,
    NotLike,
    IsNull,
    IsNotNull,
    And,
    Or,
    Xor,
    Call,
};

struct Node {
    Op op = Op::Literal;
    Variant value;
    // Set only for Call nodes.
    const Function* function = nullptr;
    std::vector<std::unique_ptr<Node>> args;
    // One for a leaf, one more than the highest argument otherwise; makeNode keeps it.
    int height = 1;
};

using NodePtr = std::unique_ptr<Node>;

// ---------------------------------------------------------------- parser

// Precedence, loosest first: Xor, Or, And, Not, comparisons (= <> < > <= >=,
// Like, Is Null), &, + -, Mod, \, * /, unary - +, ^.
//
// A parse that fails does not throw from where it fails: it marks itself
// failed and reads the end of the text from then on, so every level still
// open returns at once, and parseList refuses the text from the top. Thrown
// from a hundred levels deep, the refusal would unwind every one of them, and
// a text with thousands of nested calls hands over thousands of such texts.
class Parser {
  public:
    explicit Parser(QStringView text) : lexer_(text) {}

    // Each comma-separated expression is one column. A failed parse, or a token left over such as
    // the ) in "1)", refuses the whole text.
    std::vector<NodePtr> parseList() {
        std::vector<NodePtr> columns;
        columns.push_back(parseExpression());
        while (isSymbol(u",")) {
            advance();
            columns.push_back(parseExpression());
        }
        if (failed_ || peek().kind != Tok::End) refuse(); // or text after the expression
        return columns;
    }

  private:
    // Counts one level for each expression opened and each prefix operator. The level past
    // kMaxNesting marks the parse failed instead of throwing.
    struct NestingGuard {
        explicit NestingGuard(Parser& parser) : parser_(parser) {
            if (++parser_.depth_ > kMaxNesting) parser_.fail();
        }
        ~NestingGuard() { --parser_.depth_; }
        Parser& parser_;
    };

    void fail() {
        failed_ = true;
        // Dropping queued tokens makes peek report the end from now on, so every open level
        // returns at once.
        lookahead_.clear();
    }

    // The token `ahead` places on; past the end of the text, and once the parse
    // has failed, the end.
    const Token& peek(size_t ahead = 0) {
        while (lookahead_.size() <= ahead) {
            // After a failure the lexer is no longer read, so the rest of the text is never
            // scanned.
            Token t = failed_ ? Token{} : lexer_.next();
            if (t.kind == Tok::Error) {
                fail();
                // The loop runs again and, with failed_ now set, queues an End token in the Error
                // token's place.
                continue;
            }
            lookahead_.push_back(std::move(t));
        }
        return lookahead_[ahead];
    }
    void advance(size_t count = 1) {
        // Fills the queue far enough that erasing count tokens is always in range.
        peek(count - 1);
        lookahead_.erase(lookahead_.begin(), lookahead_.begin() + qsizetype(count));
    }
    bool isSymbol(QStringView sym) { return peek().kind == Tok::Symbol && peek().text == sym; }
    // Keywords are names compared without case: XOR, Xor and xor are the same.
    bool isKeyword(QStringView word, size_t ahead = 0) {
        const Token& t = peek(ahead);
        return t.kind == Tok::Name && t.text.compare(word, Qt::CaseInsensitive) == 0;
    }
    void expectSymbol(QStringView sym) {
        if (isSymbol(sym))
            advance();
        else
            fail();
    }

    NodePtr makeNode(Op op, std::vector<NodePtr> args) {
        auto node = std::make_unique<Node>();
        node->op = op;
        for (const NodePtr& a : args)
            node->height = std::max(node->height, a->height + 1);
        // Long flat chains such as 1+1+...+1 nest no parentheses but still grow the tree; 500
        // additions make height 501 and fail.
        if (node->height > kMaxTreeHeight) fail();
        node->args = std::move(args);
        return node;
    }

    NodePtr makeNode(Op op, NodePtr a) {
        std::vector<NodePtr> args;
        args.push_back(std::move(a));
        return makeNode(op, std::move(args));
    }

    NodePtr makeNode(Op op, NodePtr a, NodePtr b) {
        std::vector<NodePtr> args;
        args.push_back(std::move(a));
        args.push_back(std::move(b));
        return makeNode(op, std::move(args));
    }

    // Each parenthesised expression and each function argument enters here, so each counts one
    // nesting level.
    NodePtr parseExpression() {
        NestingGuard guard(*this);
        return parseXor();
    }

    NodePtr parseXor() {
        NodePtr left = parseOr();
        while (isKeyword(u"Xor")) {
            advance();
            left = makeNode(Op::Xor, std::move(left), parseOr());
        }
        return left;
    }

    NodePtr parseOr() {
        NodePtr left = parseAnd();
        while (isKeyword(u"Or")) {
            advance();
            left = makeNode(Op::Or, std::move(left), parseAnd());
        }
        return left;
    }

    NodePtr parseAnd() {
        NodePtr left = parseNot();
        while (isKeyword(u"And")) {
            advance();
            left = makeNode(Op::And, std::move(left), parseNot());
        }
        return left;
    }

    // Not binds looser than comparisons: Not a = b is Not (a = b). Not Not x nests a level for
    // each Not.
    NodePtr parseNot() {
        if (isKeyword(u"Not")) {
            NestingGuard guard(*this);
            advance();
            return makeNode(Op::Not, parseNot());
        }
        return parseComparison();
    }

    NodePtr parseComparison() {
        NodePtr left = parseConcat();
        for (;;) {
            static const struct {
                const char16_t* symbol;
                Op op;
            } comparisons[] = {{u"=", Op::Equal},   {u"<>", Op::NotEqual},  {u"<", Op::Less},
                               {u">", Op::Greater}, {u"<=", Op::LessEqual}, {u">=", Op::GreaterEqual}};
            bool found = false;
            // Tokens are whole symbols, so the order of this table does not matter: the lexer has
            // already read <= as one token.
            for (const auto& c : comparisons) {
                if (isSymbol(c.symbol)) {
                    advance();
                    left = makeNode(c.op, std::move(left), parseConcat());
                    found = true;
                    break;
                }
            }
            if (found) continue;
            // Comparisons chain left to right: a = b = c compares (a = b) with c.
            if (isKeyword(u"Like")) {
                advance();
                left = makeNode(Op::Like, std::move(left), parseConcat());
            } else if (isKeyword(u"Not") && isKeyword(u"Like", 1)) {
                advance(2);
                left = makeNode(Op::NotLike, std::move(left), parseConcat());
            } else if (isKeyword(u"Is")) {
                advance();
                Op op = Op::IsNull;
                if (isKeyword(u"Not")) {
                    advance();
                    op = Op::IsNotNull;
                }
                // Is must be followed by Null, with Not optional in between; Is 3 fails.
                if (!isKeyword(u"Null")) fail();
                advance();
                left = makeNode(op, std::move(left));
            } else {
                return left;
            }
        }
    }

    NodePtr parseConcat() {
        NodePtr left = parseAdditive();
        while (isSymbol(u"&")) {
            advance();
            left = makeNode(Op::Concat, std::move(left), parseAdditive());
        }
        return left;
    }

    // + and - are one level, left-associative: 5 - 2 + 1 is 4.
    NodePtr parseAdditive() {
        NodePtr left = parseModulo();
        for (;;) {
            if (isSymbol(u"+")) {
                advance();
                left = makeNode(Op::Add, std::move(left), parseModulo());
            } else if (isSymbol(u"-")) {
                advance();
                left = makeNode(Op::Subtract, std::move(left), parseModulo());
            } else {
                return left;
            }
        }
    }

    NodePtr parseModulo() {
        NodePtr left = parseIntDivide();
        while (isKeyword(u"Mod")) {
            advance();
            left = makeNode(Op::Modulo, std::move(left), parseIntDivide());
        }
        return left;
    }

    NodePtr parseIntDivide() {
        NodePtr left = parseMultiplicative();
        while (isSymbol(u"\\")) {
            advance();
            left = makeNode(Op::IntDivide, std::move(left), parseMultiplicative());
        }
        return left;
    }

    NodePtr parseMultiplicative() {
        NodePtr left = parseUnary();
        for (;;) {
            if (isSymbol(u"*")) {
                advance();
                left = makeNode(Op::Multiply, std::move(left), parseUnary());
            } else if (isSymbol(u"/")) {
                advance();
                left = makeNode(Op::Divide, std::move(left), parseUnary());
            } else {
                return left;
            }
        }
    }

    // A sign binds looser than ^: -2^2 is -(2^2).
    NodePtr parseUnary() {
        // Each sign nests another level, so a long run of - signs fails at kMaxNesting rather than
        // recursing without bound.
        if (isSymbol(u"-") || isSymbol(u"+")) {
            NestingGuard guard(*this);
            const Op op = peek().text == u"-" ? Op::Negate : Op::Identity;
            advance();
            return makeNode(op, parseUnary());
        }
        return parsePower();
    }

    NodePtr parsePower() {
        NodePtr left = parsePrimary();
        while (isSymbol(u"^")) {
            advance();
            // ^ chains left to right: 2^3^2 is (2^3)^2 = 64. Each exponent is a single primary
            // with optional signs.
            left = makeNode(Op::Power, std::move(left), parseExponent());
        }
        return left;
    }

    // An exponent may carry its own sign: 2^-1.
    NodePtr parseExponent() {
        if (isSymbol(u"-") || isSymbol(u"+")) {
            NestingGuard guard(*this);
            const Op op = peek().text == u"-" ? Op::Negate : Op::Identity;
            advance();
            return makeNode(op, parseExponent());
        }
        return parsePrimary();
    }

    // Leaf nodes keep the default height of 1.
    NodePtr literal(Variant v) {
        auto node = std::make_unique<Node>();
        node->value = std::move(v);
        return node;
    }

    NodePtr parsePrimary() {
        const Token& t = peek();
        switch (t.kind) {
        case Tok::Number:
        case Tok::Text:
        case Tok::Date: {
            // The value is copied before advance, which may pop the token it refers to.
            Variant value = t.value;
            advance();
            return literal(std::move(value));
        }
        case Tok::Symbol:
            if (t.text == u"(") {
                advance();
                NodePtr inner = parseExpression();
                // A missing ) marks the parse failed; the inner expression is still returned.
                expectSymbol(u")");
                return inner;
            }
            break;
        case Tok::Name:
            return parseName();
        case Tok::End:
        case Tok::Error:
            break;
        }
        // An End, an Error or any other symbol where an operand belongs, as in "1 +" or "* 2",
        // fails the parse.
        fail();
        return literal(Variant());
    }

    NodePtr parseName() {
        const QString name = peek().text;
        advance();
        // Null, True and False are read as literals before any function lookup.
        if (name.compare(u"Null", Qt::CaseInsensitive) == 0) return literal(Variant());
        if (name.compare(u"True", Qt::CaseInsensitive) == 0) return literal(Variant(true));
        if (name.compare(u"False", Qt::CaseInsensitive) == 0) return literal(Variant(false));

        // There are no columns and no tables: a name is a function or nothing.
        const Function* function = findFunction(name);
        if (!function) {
            fail();
            return literal(Variant());
        }
        std::vector<NodePtr> args;
        // Without ( the call has no arguments; "f()" and "f" both give zero.
        if (isSymbol(u"(")) {
            advance();
            if (!isSymbol(u")")) {
                args.push_back(parseExpression());
                while (isSymbol(u",")) {
                    advance();
                    args.push_back(parseExpression());
                }
            }
            expectSymbol(u")");
        }
        // Date, Now and Time may go without parentheses; a function that needs
        // arguments may not go without them (2*Year() is refused).
        if (int(args.size()) < function->minArgs || int(args.size()) > function->maxArgs) {
            // The argument count is checked against the function's bounds only after the list is
            // read.
            fail();
            return literal(Variant());
        }
        // makeNode computes the call's height from its arguments before the function is attached.
        NodePtr node = makeNode(Op::Call, std::move(args));
        node->function = function;
        return node;
    }

    Lexer lexer_;
    // Tokens peeked but not yet consumed; Not Like needs two of them.
    std::deque<Token> lookahead_;
    int depth_ = 0;
    bool failed_ = false;
};

// ---------------------------------------------------------------- operators

// Arithmetic takes a text operand only when it is a number as a whole.
Variant numericOperand(const Variant& v) {
    // Texts go through numberOf, so "2" + 3 adds numbers, while "x" + 3 refuses.
    return v.isText() ? Variant(numberOf(v)) : v;
}

Variant add(const Variant& a, const Variant& b) {
    // Null in either operand gives Null.
    if (a.isNull() || b.isNull()) return Variant();
    // Two texts join, so "1" + "2" is "12"; a single text operand is converted to a number below.
    if (a.isText() && b.isText()) return makeText(a.toText() + b.toText());
    const Variant x = numericOperand(a), y = numericOperand(b);
    // A Date plus a number stays a Date, and the result must be in the date range.
    if (x.isDate() || y.isDate()) return makeDate(x.toDouble() + y.toDouble());
    // Two whole operands add exactly in 64 bits; makeWhole then picks Long or Double.
    if (isWhole(x) && isWhole(y)) return makeWhole(x.toLong() + y.toLong());
    return makeDouble(x.toDouble() + y.toDouble());
}

Variant subtract(const Variant& a, const Variant& b) {
    if (a.isNull() || b.isNull()) return Variant();
    const Variant x = numericOperand(a), y = numericOperand(b);
    // Date minus Date is the Double count of days between them; Date minus number is a Date.
    if (x.isDate() && y.isDate()) return makeDouble(x.toDouble() - y.toDouble()); // days between
    if (x.isDate() || y.isDate()) return makeDate(x.toDouble() - y.toDouble());
    if (isWhole(x) && isWhole(y)) return makeWhole(x.toLong() - y.toLong());
    return makeDouble(x.toDouble() - y.toDouble());
}

Variant multiply(const Variant& a, const Variant& b) {
    if (a.isNull() || b.isNull()) return Variant();
    const Variant x = numericOperand(a), y = numericOperand(b);
    // Two Longs multiply exactly in 64 bits, because each is within 32 bits.
    if (isWhole(x) && isWhole(y)) return makeWhole(x.toLong() * y.toLong());
    return makeDouble(x.toDouble() * y.toDouble());
}

Variant divide(const Variant& a, const Variant& b) {
    if (a.isNull() || b.isNull()) return Variant();
    // / always works in doubles and returns a Double, even for 6 / 3.
    const double x = numberOf(a), y = numberOf(b);
    if (y == 0) refuse(); // division by zero
    return makeDouble(x / y);
}

// \ and Mod round both operands to whole numbers (halves to even) first.
Variant intDivide(const Variant& a, const Variant& b) {
    if (a.isNull() || b.isNull()) return Variant();
    const qint64 x = wholeOf(a), y = wholeOf(b);
    if (y == 0) refuse();
    const qint64 q = x / y;
    if (q > std::numeric_limits<qint32>::max()) refuse(); // -2147483648 \ -1
    return Variant(q);
}

Variant modulo(const Variant& a, const Variant& b) {
    if (a.isNull() || b.isNull()) return Variant();
    const qint64 x = wholeOf(a), y = wholeOf(b);
    if (y == 0) refuse();
    // C++ % keeps the dividend's sign: -7 Mod 2 is -1, 7 Mod -2 is 1.
    return Variant(x % y); // the sign of the dividend
}

Variant power(const Variant& a, const Variant& b) {
    if (a.isNull() || b.isNull()) return Variant();
    const double x = numberOf(a), y = numberOf(b);
    // 0 raised to a negative power refuses; 0^0 goes on to std::pow.
    if (x == 0 && y < 0) refuse();
    // A negative base needs a whole exponent: (-8)^2 is 64, (-8)^0.5 refuses.
    if (x < 0 && y != std::trunc(y)) refuse(); // no real root
    return makeDouble(std::pow(x, y));
}

Variant negate(const Variant& a) {
    if (a.isNull()) return Variant();
    const Variant x = numericOperand(a);
    // Negating a Date gives a Date, which must still lie in the date range.
    if (x.isDate()) return makeDate(-x.toDouble());
    if (isWhole(x)) return makeWhole(-x.toLong());
    return makeDouble(-x.toDouble());
}

Variant concat(const Variant& a, const Variant& b) {
    // Only two Nulls give Null; one Null reads as the empty text, so Null & "a" is "a".
    if (a.isNull() && b.isNull()) return Variant();
    return makeText(textOf(a) + textOf(b));
}

// Texts compare without regard to letter case, as the engine's text columns do.
// A text meets a number or a date only when it reads as one.
std::optional<int> compare(const Variant& a, const Variant& b) {
    // Null on either side makes the comparison Null, so Null = Null is Null; use Is Null.
    if (a.isNull() || b.isNull()) return std::nullopt;
    if (a.isText() && b.isText()) {
        // Reduced to -1, 0 or 1: "abc" = "ABC" is True.
        const int c = a.toText().compare(b.toText(), Qt::CaseInsensitive);
        return (c > 0) - (c < 0);
    }
    // A text beside a Date is read as a date; beside a number it must be numeric, so "x" < 3
    // refuses.
    auto side = [&](const Variant& v, const Variant& other) {
        if (!v.isText()) return v.toDouble();
        return other.isDate() ? serialOf(v) : numberOf(v);
    };
    const double x = side(a, b), y = side(b, a);
    return (x > y) - (x < y);
}

// ---------------------------------------------------------------- Like

struct LikeItem {
    // AnyRun is *, AnyOne is ? (and [!]), Digit is #, Char is a literal character, Set is a [...]
    // list.
    enum Kind { AnyRun, AnyOne, Digit, Char, Set };
    Kind kind = Char;
    QChar ch;
    // Inclusive character ranges; a single character is stored as a range from itself to itself.
    std::vector<std::pair<QChar, QChar>> ranges;
    bool negated = false;
};

// * any run, ? any one character, # one digit, [a-z] [!a-z] a character of (not
// of) a list; an unclosed [ is an invalid pattern.
std::vector<LikeItem> compileLike(QStringView p) {
    // Each item except * takes exactly one character of the text.
    std::vector<LikeItem> items;
    for (qsizetype i = 0; i < p.size(); ++i) {
        LikeItem item;
        const QChar c = p[i];
        if (c == u'*') {
            item.kind = LikeItem::AnyRun;
        } else if (c == u'?') {
            item.kind = LikeItem::AnyOne;
        } else if (c == u'#') {
            item.kind = LikeItem::Digit;
        } else if (c == u'[') {
            // A list runs to the first ], so a ] cannot be one of its members.
            const qsizetype close = p.indexOf(u']', i + 1);
            if (close < 0) refuse();
            QStringView list = p.mid(i + 1, close - i - 1);
            i = close;
            // [] adds no item, so a[]b matches "ab".
            if (list.isEmpty()) continue; // [] matches the empty text
            item.kind = LikeItem::Set;
            if (list[0] == u'!') {
                item.negated = true;
                list = list.mid(1);
                if (list.isEmpty()) {
                    item.kind = LikeItem::AnyOne; // [!] is any character
                    item.negated = false;
                }
            }
            for (qsizetype k = 0; k < list.size(); ++k) {
                // A - between two characters makes a range; a leading or trailing -, as in [-a] or
                // [a-], is a literal.
                if (k + 2 < list.size() && list[k + 1] == u'-') {
                    if (list[k] > list[k + 2]) refuse(); // [z-a]
                    item.ranges.emplace_back(list[k], list[k + 2]);
                    k += 2;
                } else {
                    item.ranges.emplace_back(list[k], list[k]);
                }
            }
        } else {
            item.ch = c;
        }
        items.push_back(std::move(item));
    }
    return items;
}

// Literal characters match regardless of case through case folding.
bool sameLetter(QChar a, QChar b) {
    return a == b || a.toCaseFolded() == b.toCaseFolded();
}

bool matchesOne(const LikeItem& item, QChar c) {
    switch (item.kind) {
    // Never reached from like, which handles * before calling this.
    case LikeItem::AnyRun:
        return false;
    case LikeItem::AnyOne:
        return true;
    case LikeItem::Digit:
        return isDigit(c);
    case LikeItem::Char:
        return sameLetter(item.ch, c);
    case LikeItem::Set: {
        bool in = false;
        // The character and its lower and upper case forms are tested, so [a-z] matches "Q".
        for (const QChar x : {c, c.toLower(), c.toUpper()})
            for (const auto& [lo, hi] : item.ranges)
                if (x >= lo && x <= hi) in = true;
        // Negation inverts membership: [!0-9] matches any non-digit.
        return in != item.negated;
    }
    }
    return false;
}

// Every item but * takes one character; the last * seen absorbs what the rest
// could not match. Linear in the text for each retry, without recursion.
bool like(QStringView text, const std::vector<LikeItem>& items) {
    // p is the item index and t the text index. star remembers the last * and starText the text
    // position it has absorbed up to.
    size_t p = 0, star = std::string::npos;
    qsizetype t = 0, starText = 0;
    while (t < text.size()) {
        // Meeting * first lets it absorb nothing; later failures retry with it absorbing one more
        // character.
        if (p < items.size() && items[p].kind == LikeItem::AnyRun) {
            star = p++;
            starText = t;
        } else if (p < items.size() && matchesOne(items[p], text[t])) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    // Trailing * items match the empty remainder: "ab" Like "ab*" is True.
    while (p < items.size() && items[p].kind == LikeItem::AnyRun)
        ++p;
    return p == items.size();
}

// ---------------------------------------------------------------- evaluation

Variant evaluate(const Node& node, const EngineContext& ctx);

// Only comparison ops reach this; the default case is >=.
Variant comparison(Op op, const Variant& a, const Variant& b) {
    const auto c = compare(a, b);
    if (!c) return Variant();
    switch (op) {
    case Op::Equal:
        return Variant(*c == 0);
    case Op::NotEqual:
        return Variant(*c != 0);
    case Op::Less:
        return Variant(*c < 0);
    case Op::Greater:
        return Variant(*c > 0);
    case Op::LessEqual:
        return Variant(*c <= 0);
    // The default case handles >=, the only remaining comparison op.
    default:
        return Variant(*c >= 0);
    }
}

// And, Or and Xor are logical with the engine's three-valued Null: False And
// Null is False, True Or Null is True, anything else with Null is Null.
Variant logical(Op op, const Variant& a, const Variant& b) {
    // Each side is Null, true or false; a non-Null side goes through truthOf and may refuse.
    const std::optional<bool> x = a.isNull() ? std::nullopt : std::optional(truthOf(a));
    const std::optional<bool> y = b.isNull() ? std::nullopt : std::optional(truthOf(b));
    switch (op) {
    case Op::And:
        // Both sides are already evaluated, so a refusal on the right refuses even when the left
        // decides the result.
        if (x == false || y == false) return Variant(false);
        if (!x || !y) return Variant();
        return Variant(true);
    case Op::Or:
        if (x == true || y == true) return Variant(true);
        if (!x || !y) return Variant();
        return Variant(false);
    default:
        // Xor has no deciding value: any Null gives Null.
        if (!x || !y) return Variant();
        return Variant(*x != *y);
    }
}

Variant call(const Node& node, const EngineContext& ctx) {
    const Function& f = *node.function;
    // A function without a call is evaluated here: the first argument chooses the second or the
    // third, and only the chosen one is evaluated.
    if (!f.call) {
        // IIf computes only the branch it takes, so IIf(x=0,0,1/x) is safe.
        const Variant condition = evaluate(*node.args[0], ctx);
        // A Null condition counts as false and takes the third argument.
        const bool taken = !condition.isNull() && truthOf(condition);
        return evaluate(*node.args[taken ? 1 : 2], ctx);
    }
    // Every other function receives all its arguments evaluated, left to right.
    std::vector<Variant> args;
    args.reserve(node.args.size());
    for (const NodePtr& a : node.args)
        args.push_back(evaluate(*a, ctx));
    return f.call(args, ctx);
}

Variant evaluate(const Node& node, const EngineContext& ctx) {
    // Recursion depth is bounded by the tree height the parser allowed, at most kMaxTreeHeight.
    if (node.op == Op::Literal) return node.value;
    if (node.op == Op::Call) return call(node, ctx);

    // The first argument is evaluated before the op is examined; one-argument ops return at once.
    const Variant a = evaluate(*node.args[0], ctx);
    switch (node.op) {
    case Op::Negate:
        return negate(a);
    case Op::Identity:
        return a;
    case Op::Not:
        return a.isNull() ? Variant() : Variant(!truthOf(a));
    case Op::IsNull:
        return Variant(a.isNull());
    case Op::IsNotNull:
        return Variant(!a.isNull());
    default:
        break;
    }

    // Binary ops always evaluate both sides, left before right.
    const Variant b = evaluate(*node.args[1], ctx);
    switch (node.op) {
    case Op::Power:
        return power(a, b);
    case Op::Multiply:
        return multiply(a, b);
    case Op::Divide:
        return divide(a, b);
    case Op::IntDivide:
        return intDivide(a, b);
    case Op::Modulo:
        return modulo(a, b);
    case Op::Add:
        return add(a, b);
    case Op::Subtract:
        return subtract(a, b);
    case Op::Concat:
        return concat(a, b);
    case Op::Like:
    case Op::NotLike: {
        // Either side Null gives Null, for Like and Not Like alike.
        if (a.isNull() || b.isNull()) return Variant();
        // The pattern is compiled at each evaluation. An invalid pattern such as "[a" refuses
        // here.
        const bool m = like(textOf(a), compileLike(textOf(b)));
        return Variant(node.op == Op::Like ? m : !m);
    }
    // And, Or and Xor evaluate both sides, then apply three-valued logic.
    case Op::And:
    case Op::Or:
    case Op::Xor:
        return logical(node.op, a, b);
    default:
        return comparison(node.op, a, b);
    }
}

// Whether parentheses that hold something nest kMaxNesting deep somewhere in
// the text, which the parser refuses in any case. Found by parsing, the refusal
// would cost the unwinding of every level of it; this look costs one pass and
// no allocation. Quotes and #dates# are skipped as the lexer reads them.
bool nestsTooDeep(QStringView s) {
    // Counts only parentheses with content. A ) with nothing open is ignored, so a stray ) cannot
    // lower the count below zero.
    int depth = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        // A quoted text or a #date# is skipped to its closing character. A doubled quote closes
        // and reopens at once, which has the same effect.
        if (c == u'\'' || c == u'"' || c == u'#') {
            const qsizetype close = s.indexOf(c, i + 1);
            if (close < 0) return false; // the lexer refuses it
            i = close;
        } else if (c == u'(') {
            // Spaces are skipped to see whether the parentheses are empty, as in "Now( )".
            qsizetype next = i + 1;
            while (next < s.size() && s[next].isSpace())
                ++next;
            if (next < s.size() && s[next] == u')') {
                i = next; // Date(): nothing inside
            } else if (++depth >= kMaxNesting) {
                return true;
            }
        } else if (c == u')' && depth > 0) {
            --depth;
        }
    }
    return false;
}

// Texts nested too deep give an empty result without being parsed. Otherwise the whole text is
// parsed before any column is evaluated, so a parse error prevents all evaluation.
std::optional<std::vector<Variant>> evaluateList(QStringView text, const EngineContext& ctx) {
    if (nestsTooDeep(text)) return std::nullopt;
    try {
        // parseList refuses malformed texts; evaluation refuses on type, range or division errors.
        // Both are caught below.
        const std::vector<NodePtr> columns = Parser(text).parseList();
        std::vector<Variant> values;
        for (const NodePtr& column : columns)
            values.push_back(evaluate(*column, ctx));
        return values;
    } catch (const Refusal&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<Variant> Evaluate_Engine_Expression(QStringView text, const EngineContext& ctx) {
    auto values = evaluateList(text, ctx);
    // Exactly one column is required: "1, 2" gives no value, as does a text that is refused.
    if (!values || values->size() != 1) return std::nullopt;
    return values->front();
}

// A running total across all parses in the process, not reset between them.
qint64 Engine_Tokens_Read() {
    return g_tokensRead;
}

// Gives the first column's value as text; later columns are evaluated, then ignored.
QString Engine_Query_Text(QStringView text, const EngineContext& ctx) {
    const auto values = evaluateList(text, ctx);
    // A text that is refused comes back unchanged, so "abc" and "1 +" return themselves.
    if (!values) return text.toString();
    // A Null value becomes the empty text and a Boolean becomes -1 or 0, by textOf.
    return textOf(values->front());
}

} // namespace jh
