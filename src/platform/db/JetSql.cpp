/*
 * Translates statements from the engine's SQL dialect into SQLite's, and inspects SQLite
 * statements for the database layer. Tokenize splits text into tokens whose texts, joined, give
 * back the input exactly, so every pass edits a token vector and Join turns the result back into
 * text. Translate_Jet_Sql runs four passes in a fixed order. translateTokens rewrites single
 * tokens; dropDeleteColumns and topToLimit restructure DELETE and SELECT TOP; rewriteConcat turns
 * & chains into jet_cat calls. Analyze tokenizes an already translated statement again to find its
 * kind, its target table, whether it has a single-table shape, and the column each ? parameter
 * meets.
 */
#include "platform/db/JetSql.h"

#include "platform/base/Variant.h"
#include "platform/db/Database.h"

#include <QRegularExpression>

#include <algorithm>

namespace jh {

namespace jetsql {

namespace {

// Only the six ASCII whitespace characters; any other code point from 0x80 upward is taken by
// isWordStart and becomes part of a Word.
bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}
bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}
// Like SQLite, every character beyond ASCII may be part of a name, so Chinese
// field names need no brackets.
bool isWordStart(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c.unicode() >= 0x80;
}
// Digits and $ may follow the first character but cannot start a name; a leading digit starts a
// Number instead.
bool isWordChar(QChar c) {
    return isWordStart(c) || isAsciiDigit(c) || c == u'$';
}

// Only Op tokens count. The tokenizer emits these two-character forms as single tokens, so "<="
// never arrives as "<" followed by "=".
bool isComparison(const Token& t) {
    if (t.kind != Tok::Op) return false;
    static const QStringList ops = {QStringLiteral("="),  QStringLiteral("=="), QStringLiteral("<>"),
                                    QStringLiteral("!="), QStringLiteral("<"),  QStringLiteral(">"),
                                    QStringLiteral("<="), QStringLiteral(">=")};
    return ops.contains(t.text);
}

// Returns the index of the first non-Space token after i, or -1 when only spaces or nothing
// follow.
qsizetype nextNonSpace(const std::vector<Token>& t, qsizetype i) {
    for (++i; i < qsizetype(t.size()); ++i)
        if (t[size_t(i)].kind != Tok::Space) return i;
    return -1;
}

// Mirror of nextNonSpace, scanning backwards; -1 when i is at or near the start with only spaces
// before it.
qsizetype prevNonSpace(const std::vector<Token>& t, qsizetype i) {
    for (--i; i >= 0; --i)
        if (t[size_t(i)].kind != Tok::Space) return i;
    return -1;
}

// Bounds-checked, so callers can pass the -1 from nextNonSpace or prevNonSpace directly.
bool wordAt(const std::vector<Token>& t, qsizetype i, const char* keyword) {
    return i >= 0 && i < qsizetype(t.size()) && Is_Word(t[size_t(i)], keyword);
}

bool kindAt(const std::vector<Token>& t, qsizetype i, Tok kind) {
    return i >= 0 && i < qsizetype(t.size()) && t[size_t(i)].kind == kind;
}

// SQLite identifier quoting: wraps the name in double quotes and doubles any inner one, so a"b
// becomes "a""b".
QString quoteIdentifier(const QString& name) {
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// SQLite string quoting: O'Neil becomes 'O''Neil'.
QString quoteText(const QString& text) {
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

} // namespace

// Scans once, left to right. Each branch advances i past one token and push takes the text from
// start to i, so no character is dropped and Join(Tokenize(s)) equals s.
std::vector<Token> Tokenize(const QString& s) {
    std::vector<Token> out;
    const qsizetype n = s.size();
    qsizetype i = 0;
    // Captures i by reference, so it must be called only after i has been advanced past the token.
    auto push = [&](Tok kind, qsizetype from) { out.push_back({kind, s.mid(from, i - from)}); };
    while (i < n) {
        const QChar c = s[i];
        const qsizetype start = i;
        if (isBlank(c)) {
            while (i < n && isBlank(s[i]))
                ++i;
            push(Tok::Space, start);
        } else if (c == u'\'' || c == u'"') {
            // A doubled quote inside ('it''s') is skipped as a pair and stays in the token; an
            // unterminated literal runs to the end of the input.
            ++i;
            while (i < n) {
                if (s[i] == c) {
                    if (i + 1 < n && s[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            push(c == u'\'' ? Tok::String : Tok::DQuoted, start);
        } else if (c == u'[') {
            // Brackets neither nest nor escape: the first ] closes the name, and with no ] the
            // token takes the rest of the text.
            const qsizetype close = s.indexOf(u']', i + 1);
            i = close < 0 ? n : close + 1;
            push(Tok::Bracket, start);
        } else if (c == u'#' && s.indexOf(u'#', i + 1) > 0) {
            i = s.indexOf(u'#', i + 1) + 1;
            push(Tok::Date, start);
        } else if (isAsciiDigit(c) || (c == u'.' && i + 1 < n && isAsciiDigit(s[i + 1]))) {
            while (i < n && isAsciiDigit(s[i]))
                ++i;
            if (i < n && s[i] == u'.') {
                ++i;
                while (i < n && isAsciiDigit(s[i]))
                    ++i;
            }
            // The exponent is taken only when a digit follows e and its optional sign: 1e3 is one
            // Number, but in 1ex the Number is 1 and ex becomes a Word.
            if (i < n && (s[i] == u'e' || s[i] == u'E')) {
                qsizetype j = i + 1;
                if (j < n && (s[j] == u'+' || s[j] == u'-')) ++j;
                if (j < n && isAsciiDigit(s[j])) {
                    i = j;
                    while (i < n && isAsciiDigit(s[i]))
                        ++i;
                }
            }
            push(Tok::Number, start);
        } else if (isWordStart(c)) {
            while (i < n && isWordChar(s[i]))
                ++i;
            push(Tok::Word, start);
        } else {
            // Any other character forms a one-character token, except the listed two-character
            // operators, which are kept whole: "a<>b" yields Word a, Op <>, Word b.
            ++i;
            Tok kind = Tok::Op;
            if (c == u'?')
                kind = Tok::Param;
            else if (c == u'(')
                kind = Tok::LParen;
            else if (c == u')')
                kind = Tok::RParen;
            else if (c == u',')
                kind = Tok::Comma;
            else if (c == u';')
                kind = Tok::Semi;
            else if (i < n) {
                static const QStringList pairs = {
                    QStringLiteral("<="), QStringLiteral(">="), QStringLiteral("<>"), QStringLiteral("!="),
                    QStringLiteral("||"), QStringLiteral("=="), QStringLiteral("<<"), QStringLiteral(">>")};
                // s.mid(start, 2) is c plus the character after it; on a match i is moved past
                // both.
                if (pairs.contains(s.mid(start, 2))) ++i;
            }
            push(kind, start);
        }
    }
    return out;
}

// Concatenates texts with nothing between them, so spacing comes only from the Space tokens the
// passes kept or inserted.
QString Join(const std::vector<Token>& tokens) {
    QString out;
    for (const Token& t : tokens)
        out += t.text;
    return out;
}

// Compares the whole token, so SELECTED does not match SELECT; quoted or bracketed names never
// match a keyword.
bool Is_Word(const Token& t, const char* keyword) {
    return t.kind == Tok::Word && t.text.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
}

bool Is_Identifier(const Token& t) {
    return t.kind == Tok::Word || t.kind == Tok::DQuoted || t.kind == Tok::Bracket;
}

// A DQuoted name is undoubled like a literal. A Bracket name only loses its [ and a closing ] if
// there is one, so an unterminated [abc gives abc.
QString Identifier_Name(const Token& t) {
    switch (t.kind) {
    case Tok::DQuoted:
        return Literal_Text(t);
    case Tok::Bracket: {
        QString inner = t.text.mid(1);
        if (inner.endsWith(u']')) inner.chop(1);
        return inner;
    }
    default:
        return t.text;
    }
}

// The first character is taken as the quote, and the closing one is removed only if present. For
// example, 'it''s' gives it's and an unterminated 'abc gives abc.
QString Literal_Text(const Token& t) {
    if (t.text.isEmpty()) return QString();
    const QChar q = t.text[0];
    QString inner = t.text.mid(1);
    if (inner.endsWith(q)) inner.chop(1);
    return inner.replace(QString(2, q), QString(q));
}

// Tries the month/day/year form first: one- or two-digit month and day, a four-digit year, and an
// optional time after whitespace. Any other text goes to Parse_Date.
std::optional<double> Parse_Date_Literal(const QString& inside) {
    // The engine reads #1/5/2024# as January 5th, whatever the locale.
    static const QRegularExpression us(QStringLiteral(R"(^\s*(\d{1,2})/(\d{1,2})/(\d{4})(?:\s+(.+?))?\s*$)"));
    const auto m = us.match(inside);
    if (m.hasMatch()) {
        // Captures are month, day, year, so 1/5/2024 builds QDate(2024, 1, 5); an impossible date
        // such as 2/30/2024 is invalid and rejected.
        const QDate date(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
        if (!date.isValid()) return std::nullopt;
        double serial = Date_To_Serial(date);
        if (m.capturedLength(4)) {
            // The time must parse to a day fraction in [0, 1); a negative value or one of 1 or
            // more is rejected.
            const auto time = Parse_Date(m.captured(4));
            if (!time || *time < 0 || *time >= 1) return std::nullopt;
            // For a negative serial the time is subtracted, so the fraction grows away from zero:
            // serial -2 with time 0.25 gives -2.25.
            serial = serial >= 0 ? serial + *time : serial - *time;
        }
        return serial;
    }
    return Parse_Date(inside);
}

// ---------------------------------------------------------------- translation passes

namespace {

// Brackets, "text" literals, #dates#, True/False and the few words whose
// meaning differs between the two dialects.
std::vector<Token> translateTokens(const std::vector<Token>& in) {
    std::vector<Token> out;
    out.reserve(in.size());
    // Looks past a leading Space token to find the first real word. In CREATE or ALTER statements
    // the word Default is left unquoted.
    const qsizetype first = kindAt(in, 0, Tok::Space) ? nextNonSpace(in, 0) : 0;
    const bool ddl = wordAt(in, first, "CREATE") || wordAt(in, first, "ALTER");
    for (qsizetype i = 0; i < qsizetype(in.size()); ++i) {
        const Token& t = in[size_t(i)];
        // Neighbours are found past spaces, so "True (" still counts as a call, and the True in "t
        // . True" counts as qualified.
        const qsizetype next = nextNonSpace(in, i);
        const qsizetype prev = prevNonSpace(in, i);
        const bool call = kindAt(in, next, Tok::LParen);
        switch (t.kind) {
        case Tok::Bracket:
            // [a b] becomes "a b"; a double quote inside the brackets is doubled by
            // quoteIdentifier.
            out.push_back({Tok::DQuoted, quoteIdentifier(Identifier_Name(t))});
            break;
        case Tok::DQuoted:
            // The engine's "text" is a string literal in SQLite terms: "it's" becomes 'it''s'.
            out.push_back({Tok::String, quoteText(Literal_Text(t))});
            break;
        case Tok::Date: {
            // Strips the two # marks; a Date token always ends with # because the tokenizer
            // created it only after finding the closing one.
            const QString inside = t.text.mid(1, t.text.size() - 2);
            const auto serial = Parse_Date_Literal(inside);
            // An unreadable date aborts the whole translation with DbError instead of passing the
            // literal through.
            if (!serial) throw DbError(3075, QStringLiteral("查询表达式中日期的语法错误：%1。").arg(t.text));
            // The literal becomes a quoted string in the text form that Date_To_Storage_Text
            // produces.
            out.push_back({Tok::String, quoteText(Date_To_Storage_Text(*serial))});
            break;
        }
        case Tok::Word: {
            // A word right after "." is a column name, such as t.True, and so is kept as written.
            const bool qualified = prev >= 0 && in[size_t(prev)].text == QLatin1String(".");
            if (!call && !qualified && Is_Word(t, "True")) {
                // True becomes -1 and False becomes 0, as numbers, unless the word is called as a
                // function or qualified.
                out.push_back({Tok::Number, QStringLiteral("-1")});
            } else if (!call && !qualified && Is_Word(t, "False")) {
                out.push_back({Tok::Number, QStringLiteral("0")});
            } else if (call && (Is_Word(t, "Left") || Is_Word(t, "Right") || Is_Word(t, "IsNull"))) {
                // Keywords to SQLite (joins, the postfix ISNULL); quoted they name our functions.
                out.push_back({Tok::DQuoted, quoteIdentifier(t.text.toLower())});
            } else if (Is_Word(t, "DISTINCTROW")) {
                out.push_back({Tok::Word, QStringLiteral("DISTINCT")});
            } else if (!ddl && Is_Word(t, "Default") && !wordAt(in, next, "VALUES")) {
                // A field named Default (Item.Default) is a reserved word to SQLite.
                out.push_back({Tok::DQuoted, quoteIdentifier(t.text)});
            } else {
                out.push_back(t);
            }
            break;
        }
        case Tok::Op:
            if (t.text == QLatin1String("/")) {
                // The engine divides as real numbers (1/3 is 0.333...), SQLite
                // keeps integers whole. Multiplying the left operand by 1.0 at
                // the same precedence gives (l * 1.0) / r for any operand.
                out.push_back({Tok::Op, QStringLiteral("*")});
                // The spaces keep the inserted tokens apart once joined: a/b becomes "a* 1.0 /b".
                out.push_back({Tok::Space, QStringLiteral(" ")});
                out.push_back({Tok::Number, QStringLiteral("1.0")});
                out.push_back({Tok::Space, QStringLiteral(" ")});
            }
            out.push_back(t);
            break;
        default:
            out.push_back(t);
        }
    }
    return out;
}

// "Delete * from t" and "Delete t.* from t": SQLite takes no column list.
void dropDeleteColumns(std::vector<Token>& t) {
    // Checks every DELETE word in the list. The erase starts just after the first non-space token
    // following DELETE and stops before FROM. For example, "Delete * from t" becomes "Delete from
    // t".
    for (qsizetype i = 0; i < qsizetype(t.size()); ++i) {
        if (!Is_Word(t[size_t(i)], "DELETE")) continue;
        const qsizetype a = nextNonSpace(t, i);
        if (a < 0) continue;
        qsizetype from = -1;
        if (t[size_t(a)].text == QLatin1String("*")) {
            from = nextNonSpace(t, a);
        } else if (Is_Identifier(t[size_t(a)])) {
            const qsizetype dot = nextNonSpace(t, a);
            const qsizetype star = nextNonSpace(t, dot);
            // dot > 0 and star > 0 reject the -1 of a missing token. Nothing is erased unless both
            // are present and FROM follows the star.
            if (dot > 0 && star > 0 && t[size_t(dot)].text == QLatin1String(".") &&
                t[size_t(star)].text == QLatin1String("*"))
                from = nextNonSpace(t, star);
        }
        if (from > 0 && Is_Word(t[size_t(from)], "FROM")) t.erase(t.begin() + a, t.begin() + from);
    }
}

// "select top 5 ..." becomes "select ... LIMIT 5" at the end of that select
// (before the parenthesis that closes a subquery).
void topToLimit(std::vector<Token>& t) {
    // Handles every SELECT, including those in subqueries. A TOP with a non-numeric count or with
    // PERCENT after it is left untouched.
    for (qsizetype i = 0; i < qsizetype(t.size()); ++i) {
        if (!Is_Word(t[size_t(i)], "SELECT")) continue;
        qsizetype j = nextNonSpace(t, i);
        if (wordAt(t, j, "DISTINCT") || wordAt(t, j, "ALL")) j = nextNonSpace(t, j);
        if (!wordAt(t, j, "TOP")) continue;
        const qsizetype k = nextNonSpace(t, j);
        if (!kindAt(t, k, Tok::Number) || wordAt(t, nextNonSpace(t, k), "PERCENT")) continue;
        const QString count = t[size_t(k)].text;
        qsizetype end = k + 1;
        int depth = 0;
        // Walks to the end of this select: the ) that takes depth below zero (closing the
        // enclosing subquery), a ; at the same level, or the last token.
        for (; end < qsizetype(t.size()); ++end) {
            const Tok kind = t[size_t(end)].kind;
            if (kind == Tok::LParen) ++depth;
            if (kind == Tok::RParen && depth-- == 0) break;
            if (kind == Tok::Semi && depth == 0) break;
        }
        // Backs over trailing spaces so LIMIT lands right after the last real token: "(select top
        // 2 x from t )" becomes "(select x from t LIMIT 2 )".
        while (end > k + 1 && t[size_t(end - 1)].kind == Tok::Space)
            --end;
        const Token limit[] = {{Tok::Space, QStringLiteral(" ")},
                               {Tok::Word, QStringLiteral("LIMIT")},
                               {Tok::Space, QStringLiteral(" ")},
                               {Tok::Number, count}};
        // Inserting before erasing keeps j and k valid, since end always lies after them.
        t.insert(t.begin() + end, std::begin(limit), std::end(limit));
        const qsizetype eraseEnd = kindAt(t, k + 1, Tok::Space) ? k + 2 : k + 1;
        // Removes TOP, the count and one space after it, keeping the space after SELECT (or after
        // DISTINCT or ALL).
        t.erase(t.begin() + j, t.begin() + eraseEnd);
    }
}

// Words that bind less tightly than "&" (or end an operand): "&" joins what
// stands between them.
bool endsOperand(const std::vector<Token>& item) {
    // Only single-token items can end an operand. A parenthesised group is one multi-token item,
    // so it always stays inside a run.
    if (item.size() != 1) return false;
    const Token& t = item.front();
    if (t.kind == Tok::Comma || t.kind == Tok::Semi || isComparison(t)) return true;
    if (t.kind != Tok::Word) return false;
    static const char* const words[] = {
        "AND",     "OR",     "NOT",    "XOR",    "LIKE",    "GLOB",     "IS",       "IN",
        "BETWEEN", "SELECT", "FROM",   "WHERE",  "GROUP",   "ORDER",    "BY",       "HAVING",
        "AS",      "SET",    "VALUES", "ON",     "WHEN",    "THEN",     "ELSE",     "END",
        "CASE",    "LIMIT",  "OFFSET", "UNION",  "ALL",     "DISTINCT", "ASC",      "DESC",
        "INTO",    "INSERT", "UPDATE", "DELETE", "JOIN",    "INNER",    "LEFT",     "OUTER",
        "CROSS",   "EXISTS", "ESCAPE", "USING",  "NATURAL", "EXCEPT",   "INTERSECT"};
    for (const char* w : words)
        if (Is_Word(t, w)) return true;
    return false;
}

bool isSpaceItem(const std::vector<Token>& item) {
    return item.size() == 1 && item.front().kind == Tok::Space;
}

bool isAmpersand(const std::vector<Token>& item) {
    return item.size() == 1 && item.front().kind == Tok::Op && item.front().text == QLatin1String("&");
}

void appendItems(std::vector<Token>& out, const std::vector<std::vector<Token>>& items, size_t from,
                 size_t to) {
    for (size_t i = from; i < to; ++i)
        out.insert(out.end(), items[i].begin(), items[i].end());
}

// One run of items between operand ends: a & b & c becomes jet_cat(a, b, c),
// which joins the texts as the engine does (Null counts as "" unless all are
// Null) and keeps the engine's precedence (& after + and -, before comparisons;
// SQLite's || binds tighter than *).
void flushRun(std::vector<Token>& out, const std::vector<std::vector<Token>>& run) {
    // Splits the run at each & item into [start, end) ranges of items; with no & there is one
    // range and the run is copied unchanged.
    std::vector<std::pair<size_t, size_t>> operands;
    size_t start = 0;
    for (size_t i = 0; i <= run.size(); ++i) {
        if (i == run.size() || isAmpersand(run[i])) {
            operands.emplace_back(start, i);
            start = i + 1;
        }
    }
    if (operands.size() < 2) {
        appendItems(out, run, 0, run.size());
        return;
    }
    // Each range is trimmed of space items at both ends, so operands inside jet_cat carry no
    // padding.
    for (auto& [b, e] : operands) {
        while (b < e && isSpaceItem(run[b]))
            ++b;
        while (e > b && isSpaceItem(run[e - 1]))
            --e;
        if (b == e) { // "& b" with nothing before it: leave it to SQLite to refuse
            appendItems(out, run, 0, run.size());
            return;
        }
    }
    // Spaces before the first item and after the last are copied outside the call. In "x = a & b",
    // the run " a & b" yields " jet_cat(a, b)".
    size_t lead = 0;
    while (lead < run.size() && isSpaceItem(run[lead]))
        ++lead;
    size_t trail = run.size();
    while (trail > lead && isSpaceItem(run[trail - 1]))
        --trail;
    appendItems(out, run, 0, lead);
    out.push_back({Tok::Word, QStringLiteral("jet_cat")});
    out.push_back({Tok::LParen, QStringLiteral("(")});
    for (size_t k = 0; k < operands.size(); ++k) {
        if (k) {
            out.push_back({Tok::Comma, QStringLiteral(",")});
            out.push_back({Tok::Space, QStringLiteral(" ")});
        }
        appendItems(out, run, operands[k].first, operands[k].second);
    }
    out.push_back({Tok::RParen, QStringLiteral(")")});
    appendItems(out, run, trail, run.size());
}

// Works on t[begin, end). Each parenthesised group becomes one item whose inside is rewritten
// recursively. A group also joins a preceding function name in the same operand: Len(x) & y gives
// jet_cat(Len(x), y).
std::vector<Token> rewriteConcat(const std::vector<Token>& t, size_t begin, size_t end) {
    std::vector<std::vector<Token>> items;
    for (size_t i = begin; i < end;) {
        if (t[i].kind == Tok::LParen) {
            size_t j = i + 1;
            int depth = 0;
            // Finds the matching ); if none lies before end, j stops at end and the group is kept
            // without a closing token.
            for (; j < end; ++j) {
                if (t[j].kind == Tok::LParen) ++depth;
                if (t[j].kind == Tok::RParen && depth-- == 0) break;
            }
            std::vector<Token> group{t[i]};
            const std::vector<Token> inner = rewriteConcat(t, i + 1, j);
            group.insert(group.end(), inner.begin(), inner.end());
            if (j < end) group.push_back(t[j]);
            items.push_back(std::move(group));
            // When no ) was found, j equals end, so i moves past end and the outer loop stops.
            i = j + 1;
        } else {
            items.push_back({t[i]});
            ++i;
        }
    }
    std::vector<Token> out;
    std::vector<std::vector<Token>> run;
    // Operand ends flush the collected run and are copied as they are, so & joins only what lies
    // between them: WHERE a & b = c gives WHERE jet_cat(a, b) = c.
    for (auto& item : items) {
        if (endsOperand(item)) {
            flushRun(out, run);
            run.clear();
            out.insert(out.end(), item.begin(), item.end());
        } else {
            run.push_back(std::move(item));
        }
    }
    flushRun(out, run);
    return out;
}

// ---------------------------------------------------------------- analysis helpers

bool isAggregate(const Token& t) {
    static const char* const names[] = {"COUNT", "SUM", "AVG", "MIN", "MAX", "TOTAL", "GROUP_CONCAT"};
    for (const char* n : names)
        if (Is_Word(t, n)) return true;
    return false;
}

// Words that can follow FROM in place of a table or alias; Analyze uses them so that in FROM t
// WHERE, WHERE is not taken as an alias.
bool isClauseWord(const Token& t) {
    static const char* const words[] = {
        "WHERE",   "ORDER", "LIMIT",  "GROUP",  "HAVING",    "UNION", "INNER", "LEFT", "JOIN", "CROSS",
        "NATURAL", "OUTER", "WINDOW", "EXCEPT", "INTERSECT", "ON",    "USING", "FULL", "RIGHT"};
    for (const char* w : words)
        if (Is_Word(t, w)) return true;
    return false;
}

// The column a "?" is compared with: "col = ?" or "? = col".
QString comparedColumn(const std::vector<Token>& t, qsizetype p) {
    // The left side is tried first. If a comparison precedes the ?, only the token before it is
    // considered, and a non-identifier there returns "" without looking right. For example, a.b =
    // ? yields b.
    const qsizetype op = prevNonSpace(t, p);
    if (op >= 0 && isComparison(t[size_t(op)])) {
        const qsizetype col = prevNonSpace(t, op);
        if (col >= 0 && Is_Identifier(t[size_t(col)])) return Identifier_Name(t[size_t(col)]);
        return QString();
    }
    const qsizetype op2 = nextNonSpace(t, p);
    if (op2 >= 0 && isComparison(t[size_t(op2)])) {
        const qsizetype col = nextNonSpace(t, op2);
        if (col >= 0 && Is_Identifier(t[size_t(col)])) return Identifier_Name(t[size_t(col)]);
    }
    return QString();
}

} // namespace

// Expects SQLite-dialect text. The tokens are read from sql itself, so offsets such as selectEnd
// refer to that string.
StatementShape Analyze(const QString& sql) {
    const std::vector<Token> t = Tokenize(sql);
    const auto count = qsizetype(t.size());
    StatementShape shape;
    // Empty or all-space input returns the default shape: kind Other, no table, no params.
    const qsizetype first = kindAt(t, 0, Tok::Space) ? nextNonSpace(t, 0) : (count ? 0 : -1);
    if (first < 0) return shape;

    // Depth of every token, for "top level" tests.
    std::vector<int> depth(t.size(), 0);
    // The count drops before a ) is recorded and rises after a (, so both parentheses sit at the
    // outer level; an unmatched ) never drives d below zero.
    for (qsizetype i = 0, d = 0; i < count; ++i) {
        if (t[size_t(i)].kind == Tok::RParen && d > 0) --d;
        depth[size_t(i)] = int(d);
        if (t[size_t(i)].kind == Tok::LParen) ++d;
    }
    auto topWord = [&](qsizetype from, const char* w) -> qsizetype {
        for (qsizetype i = from; i < count; ++i)
            if (depth[size_t(i)] == 0 && Is_Word(t[size_t(i)], w)) return i;
        return -1;
    };

    // Params targeted by position: INSERT INTO t (a, b) VALUES (?, ?).
    QHash<qsizetype, QString> insertTargets;
    qsizetype setBegin = -1, setEnd = count;

    if (Is_Word(t[size_t(first)], "SELECT")) {
        shape.kind = StatementShape::Select;
        // FROM is searched only at depth 0, so a FROM inside a subquery in the select list is
        // skipped.
        const qsizetype from = topWord(first + 1, "FROM");
        if (from > 0) {
            qsizetype tbl = nextNonSpace(t, from);
            // The token after FROM must be a name that is not a clause word, or table stays "" and
            // the select is not single-table.
            if (tbl > 0 && Is_Identifier(t[size_t(tbl)]) && !isClauseWord(t[size_t(tbl)]))
                shape.table = Identifier_Name(t[size_t(tbl)]);
            bool single = !shape.table.isEmpty();
            const qsizetype afterSelect = nextNonSpace(t, first);
            if (wordAt(t, afterSelect, "DISTINCT")) single = false;
            for (qsizetype i = first + 1; i < from; ++i) {
                // A name counts as an aggregate only when a ( follows, so a column called Count
                // leaves single untouched; any ? before FROM is counted here.
                if (isAggregate(t[size_t(i)]) && kindAt(t, nextNonSpace(t, i), Tok::LParen)) single = false;
                if (t[size_t(i)].kind == Tok::Param) ++shape.selectListParams;
            }
            qsizetype endOfFrom = tbl;
            QString qualifier = shape.table;
            if (single) {
                qsizetype a = nextNonSpace(t, tbl);
                // AS must be followed by an identifier alias; otherwise the select is not treated
                // as single-table.
                if (wordAt(t, a, "AS")) {
                    const qsizetype alias = nextNonSpace(t, a);
                    if (alias > 0 && Is_Identifier(t[size_t(alias)])) {
                        qualifier = Identifier_Name(t[size_t(alias)]);
                        endOfFrom = alias;
                    } else {
                        single = false;
                    }
                } else if (a > 0 && Is_Identifier(t[size_t(a)]) && !isClauseWord(t[size_t(a)])) {
                    qualifier = Identifier_Name(t[size_t(a)]);
                    endOfFrom = a;
                }
                // Only the end of the text, ;, WHERE, ORDER or LIMIT may follow the source;
                // anything else clears single.
                const qsizetype rest = nextNonSpace(t, endOfFrom);
                if (rest >= 0 && t[size_t(rest)].kind != Tok::Semi && !wordAt(t, rest, "WHERE") &&
                    !wordAt(t, rest, "ORDER") && !wordAt(t, rest, "LIMIT"))
                    single = false;
                // A comma of the sort list ("order by Auto_ID, id") does not
                // join tables; any other comma at this level does.
                bool inOrderBy = false;
                // Only top-level tokens are checked, so commas and words inside a subquery or
                // function call do not clear single.
                for (qsizetype i = endOfFrom + 1; i < count && single; ++i) {
                    if (depth[size_t(i)] != 0) continue;
                    const Token& k = t[size_t(i)];
                    if (Is_Word(k, "ORDER")) inOrderBy = true;
                    if ((k.kind == Tok::Comma && !inOrderBy) || Is_Word(k, "GROUP") || Is_Word(k, "HAVING") ||
                        Is_Word(k, "UNION") || Is_Word(k, "INTERSECT") || Is_Word(k, "EXCEPT") ||
                        Is_Word(k, "JOIN") || Is_Word(k, "WINDOW"))
                        single = false;
                }
            }
            shape.singleTable = single;
            if (single) {
                shape.qualifier = qualifier;
                std::vector<Token> list(t.begin() + first + 1, t.begin() + from);
                shape.selectList = Join(list).trimmed();
                std::vector<Token> fromTokens(t.begin() + from, t.begin() + endOfFrom + 1);
                // fromClause runs from FROM through the table or alias, as written, including the
                // spaces between.
                shape.fromClause = Join(fromTokens);
                std::vector<Token> head(t.begin(), t.begin() + first + 1);
                // The text length up to and including SELECT: 6 for "SELECT a FROM t", 8 with two
                // leading spaces.
                shape.selectEnd = Join(head).size();
            }
        }
    } else if (Is_Word(t[size_t(first)], "INSERT") || Is_Word(t[size_t(first)], "REPLACE")) {
        shape.kind = StatementShape::Insert;
        const qsizetype into = topWord(first + 1, "INTO");
        const qsizetype tbl = into > 0 ? nextNonSpace(t, into) : -1;
        if (tbl > 0 && Is_Identifier(t[size_t(tbl)])) {
            shape.table = Identifier_Name(t[size_t(tbl)]);
            const qsizetype open = nextNonSpace(t, tbl);
            QStringList columns;
            qsizetype i = open;
            // Every identifier up to the first ) is recorded in order as the column list. Without
            // a list, no ? gets an insert target.
            if (kindAt(t, open, Tok::LParen)) {
                for (i = open + 1; i < count && t[size_t(i)].kind != Tok::RParen; ++i)
                    if (Is_Identifier(t[size_t(i)])) columns << Identifier_Name(t[size_t(i)]);
            }
            const qsizetype values = nextNonSpace(t, i);
            const qsizetype vopen = nextNonSpace(t, values);
            if (wordAt(t, values, "VALUES") && kindAt(t, vopen, Tok::LParen)) {
                int item = 0;
                // Walks the first VALUES tuple only, counting its top-level commas as the item
                // index. A ? is mapped only when it stands alone between ( or commas and a comma
                // or ), so in (?, ? + 1) only the first is mapped.
                for (qsizetype k = vopen + 1; k < count && depth[size_t(k)] >= 1; ++k) {
                    if (depth[size_t(k)] == 1 && t[size_t(k)].kind == Tok::Comma) ++item;
                    if (depth[size_t(k)] == 1 && t[size_t(k)].kind == Tok::RParen) break;
                    const bool lone =
                        t[size_t(k)].kind == Tok::Param &&
                        (kindAt(t, prevNonSpace(t, k), Tok::Comma) || prevNonSpace(t, k) == vopen) &&
                        (kindAt(t, nextNonSpace(t, k), Tok::Comma) ||
                         kindAt(t, nextNonSpace(t, k), Tok::RParen));
                    // Values beyond the listed columns get no target.
                    if (lone && item < columns.size()) insertTargets.insert(k, columns[item]);
                }
            }
        }
    } else if (Is_Word(t[size_t(first)], "UPDATE")) {
        shape.kind = StatementShape::Update;
        const qsizetype tbl = nextNonSpace(t, first);
        if (tbl > 0 && Is_Identifier(t[size_t(tbl)])) shape.table = Identifier_Name(t[size_t(tbl)]);
        setBegin = topWord(first + 1, "SET");
        // WHERE is searched from SET onward, or from 0 when there is no SET; setEnd stays at count
        // without a WHERE.
        const qsizetype where = topWord(std::max<qsizetype>(setBegin, 0), "WHERE");
        if (where > 0) setEnd = where;
    } else if (Is_Word(t[size_t(first)], "DELETE")) {
        shape.kind = StatementShape::Delete;
        const qsizetype from = topWord(first + 1, "FROM");
        const qsizetype tbl = from > 0 ? nextNonSpace(t, from) : -1;
        if (tbl > 0 && Is_Identifier(t[size_t(tbl)])) shape.table = Identifier_Name(t[size_t(tbl)]);
    }

    // Builds one ParamTarget per ? in text order, so shape.params lines up with the parameters'
    // positions.
    for (qsizetype i = 0; i < count; ++i) {
        if (t[size_t(i)].kind != Tok::Param) continue;
        ParamTarget target;
        if (insertTargets.contains(i)) {
            target.column = insertTargets.value(i);
            target.write = true;
        } else {
            target.column = comparedColumn(t, i);
            const qsizetype op = prevNonSpace(t, i);
            // A ? counts as written only when it follows = directly, at top level, between SET and
            // WHERE, with a column before it. In SET a = ? WHERE b = ?, the first writes a and the
            // second is compared with b.
            target.write = !target.column.isEmpty() && setBegin > 0 && i > setBegin && i < setEnd &&
                           depth[size_t(i)] == 0 && op >= 0 && t[size_t(op)].text == QLatin1String("=");
        }
        shape.params << target;
    }
    return shape;
}

} // namespace jetsql

QString Translate_Jet_Sql(const QString& jetSql) {
    using namespace jetsql;
    // A bad date literal throws here, before any other pass runs.
    std::vector<Token> t = translateTokens(Tokenize(jetSql));
    dropDeleteColumns(t);
    topToLimit(t);
    // rewriteConcat runs last, after topToLimit, and LIMIT is in endsOperand's list, so an
    // inserted LIMIT count never joins a & run.
    return Join(rewriteConcat(t, 0, t.size()));
}

} // namespace jh
