#include "output/Expression.h"

#include "core/AppState.h"
#include "output/CapitalNumerals.h"
#include "platform/base/Variant.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/engine/EngineExpression.h"
#include "platform/engine/Format.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>

namespace jh {

namespace {

const QString kTypeNumber = QStringLiteral("数字");
const QString kTypeDate = QStringLiteral("日期");
const QString kTypeText = QStringLiteral("文本");

// Calls left to replace in one text before it is given up as empty. Only a
// computed value that itself holds "}" can make the call loop go on; a real
// expression has a handful of calls.
constexpr int kMaxCallSteps = 10000;
// Characters of call text handled in one text before it is given up as empty.
// A call nested in another is handed over again with the outer one, and calls
// the engine refuses come back whole, so deep nesting hands over ever longer
// texts: 2,000 levels of Foo{ would be 10 million characters. A real
// expression hands over a few hundred.
constexpr qint64 kMaxCallCharacters = 4'000'000;
// Characters after the calls, where each call's further occurrences are sought
// and which move when its value is put in: thousands of calls side by side in
// a long text would make billions.
constexpr qint64 kMaxTailCharacters = 100'000'000;
// Tokens the engine reads for the calls of one text. A call the engine
// refuses is read again inside each call around it, and a text refused deep
// inside parentheses costs up to a microsecond a token.
constexpr qint64 kMaxEngineTokens = 250'000;
ExpressionWork g_work;

std::function<QDateTime()>& expressionClock() {
    static std::function<QDateTime()> c;
    return c;
}

QDateTime readClock() {
    return expressionClock() ? expressionClock()() : QDateTime::currentDateTime();
}

// ---------------------------------------------------------------- template reads

// Item names are compared as the database compares them: letter case ignored
// for the letters A to Z, every other character as it is.
QString nameKey(const QString& name) {
    QString key = name;
    for (QChar& c : key)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + ('a' - 'A'));
    return key;
}

std::optional<bool> readSettingsTableHasRow();

struct ItemRow {
    bool isPublic = false;
    QString dflt;
    QString dataType;
};

// What one evaluation reads: the template's item definitions and the values of
// the documents it refers to, each read once on first use over one connection,
// and whether the settings table has a row. An evaluation never yields to
// other events, so nothing of this program can store anything while it runs;
// reading a table once instead of once per reference gives the same values at
// a fraction of the cost. The session ends with the outermost call, and the
// next evaluation opens the files again and sees what is stored by then.
class Session {
public:
    explicit Session(QString path) : path_(std::move(path)) {}
    // Reads over a connection its caller holds open.
    explicit Session(Database& borrowed) : path_(borrowed.path()), borrowed_(&borrowed) {}
    const QString& path() const { return path_; }

    // The item's definition; nothing when there is no such item.
    const ItemRow* item(const QString& name) {
        if (!items_) {
            items_.emplace();
            auto rs = db().openSnapshot(QStringLiteral("select * from [Item]"));
            const bool hasType = rs->fieldIndex(QStringLiteral("DataType")) >= 0;
            for (; !rs->isEOF(); rs->MoveNext()) {
                const QString key = nameKey(rs->value(QStringLiteral("TheName")).toText());
                if (items_->contains(key)) continue; // the first row of a name counts
                ItemRow row;
                row.isPublic = rs->value(QStringLiteral("isPublic")).toBool();
                row.dflt = rs->value(QStringLiteral("Default")).toText();
                row.dataType = hasType ? rs->value(QStringLiteral("DataType")).toText() : QString();
                items_->insert(key, row);
            }
        }
        const auto it = items_->constFind(nameKey(name));
        return it == items_->cend() ? nullptr : &*it;
    }

    // The item's value in the document; empty without a row.
    QString value(const QString& name, qint32 docId) {
        auto doc = values_.find(docId);
        if (doc == values_.end()) {
            QHash<QString, QString> contents;
            auto rs = db().openSnapshot(
                QStringLiteral("select [TheName], [Content] from [td_Item] where [TaoDa_id] = ?"),
                {qint64(docId)});
            for (; !rs->isEOF(); rs->MoveNext()) {
                const QString key = nameKey(rs->value(QStringLiteral("TheName")).toText());
                if (!contents.contains(key))
                    contents.insert(key, rs->value(QStringLiteral("Content")).toText());
            }
            doc = values_.insert(docId, contents);
        }
        return doc->value(nameKey(name));
    }

    // The clock is read once: every call of the evaluation sees the same
    // moment, and reading the local time is slow enough to tell when a text
    // makes thousands of calls.
    const QDateTime& moment() {
        if (!moment_) moment_ = readClock();
        return *moment_;
    }

    // A kept session serves several evaluations; each reads the clock anew.
    void startEvaluation() { moment_.reset(); }

    std::optional<bool> settingsTableHasRow() {
        if (!settingsAsked_) {
            settingsHasRow_ = readSettingsTableHasRow();
            settingsAsked_ = true;
        }
        return settingsHasRow_;
    }

private:
    // Throws DbError when the template cannot be opened.
    Database& db() {
        if (borrowed_) return *borrowed_;
        if (!db_) db_ = Database::open(path_, true);
        return *db_;
    }

    QString path_;
    Database* borrowed_ = nullptr;
    std::unique_ptr<Database> db_;
    std::optional<QHash<QString, ItemRow>> items_;
    QHash<qint32, QHash<QString, QString>> values_;
    bool settingsAsked_ = false;
    std::optional<bool> settingsHasRow_;
    std::optional<QDateTime> moment_;
};

Session* g_session = nullptr;

QDateTime now() {
    return g_session ? g_session->moment() : readClock();
}

// Starts a session for the template unless one is running for it, or one over
// the caller's connection.
class SessionScope {
public:
    explicit SessionScope(const QString& path) {
        if (!g_session || g_session->path() != path) {
            own_ = std::make_unique<Session>(path);
            previous_ = g_session;
            g_session = own_.get();
        }
    }
    explicit SessionScope(Database& templateDb) : own_(std::make_unique<Session>(templateDb)) {
        previous_ = g_session;
        g_session = own_.get();
    }
    // A session kept by the caller between evaluations, running for this one.
    explicit SessionScope(Session& kept) : kept_(true) {
        kept.startEvaluation();
        previous_ = g_session;
        g_session = &kept;
    }
    ~SessionScope() {
        if (own_ || kept_) g_session = previous_;
    }
    SessionScope(const SessionScope&) = delete;
    SessionScope& operator=(const SessionScope&) = delete;

private:
    std::unique_ptr<Session> own_;
    bool kept_ = false;
    Session* previous_ = nullptr;
};

// ---------------------------------------------------------------- settings database

// Whether the settings table has a row to compute over; nothing when the
// settings database or its table cannot be read.
std::optional<bool> readSettingsTableHasRow() {
    try {
        auto db = Database::open(App().SettingsDBFile, true);
        return db->scalar(QStringLiteral("select count(*) from [ini]")).toLong() > 0;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Asked once per evaluation: an expression with several computed calls needs
// the answer several times, and it cannot change while the evaluation runs.
std::optional<bool> settingsTableHasRow() {
    if (!g_session) return readSettingsTableHasRow();
    return g_session->settingsTableHasRow();
}

// ---------------------------------------------------------------- small text rules

// Leading and trailing blanks (the space character only: a tab or an
// ideographic space is part of the text).
QString trimSpaces(const QString& s) {
    qsizetype begin = 0, end = s.size();
    while (begin < end && s[begin] == u' ')
        ++begin;
    while (end > begin && s[end - 1] == u' ')
        --end;
    return s.mid(begin, end - begin);
}

// Whether Find_First_Of would find one of `chars`, in one pass over the text:
// the sets it is asked about hold no letters, so letter case plays no part.
bool holdsAny(const QString& text, const QString& chars) {
    return std::any_of(text.cbegin(), text.cend(), [&](QChar c) { return chars.contains(c); });
}

QString quoteText(const QString& s) {
    return u'\'' + QString(s).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// One text literal ('O''Neil') comes back with its doubled quotes written once
// ('O'Neil'), the value as it was stored between its enclosing quotes. Any other
// text, a run of several literals included, is returned as it is.
QString undoubleSingleLiteral(const QString& t) {
    if (t.size() < 2 || !t.startsWith(u'\'') || !t.endsWith(u'\'')) return t;
    const QStringView inside = QStringView(t).mid(1, t.size() - 2);
    QString value;
    value.reserve(inside.size());
    for (qsizetype i = 0; i < inside.size(); ++i) {
        if (inside[i] == u'\'') {
            if (i + 1 >= inside.size() || inside[i + 1] != u'\'') return t;
            ++i;
        }
        value += inside[i];
    }
    return u'\'' + value + u'\'';
}

bool isDateLiteral(const QString& t) {
    return t.size() >= 4 && t.startsWith(u'#') && t.endsWith(u'#') &&
           Reads_As_Date(QStringView(t).mid(1, t.size() - 2));
}

// A number as a plain decimal ("." as the point, no exponent), so that it is
// read as one number token wherever it is spliced: 1E+20 would otherwise be
// taken apart by an operator next to it.
QString plainDecimal(double v) {
    const QString shortest = Number_To_Text(v);
    const qsizetype e = shortest.indexOf(u'E');
    if (e < 0 || !std::isfinite(v)) return shortest;
    QString mantissa = shortest.left(e);
    const int exponent = shortest.mid(e + 1).toInt();
    const bool negative = mantissa.startsWith(u'-');
    if (negative) mantissa.remove(0, 1);
    qsizetype point = mantissa.indexOf(u'.');
    if (point < 0) point = mantissa.size();
    QString digits = QString(mantissa).remove(u'.');
    qsizetype newPoint = point + exponent;
    if (newPoint <= 0) {
        digits.prepend(QString(-newPoint, u'0'));
        newPoint = 0;
    } else if (newPoint > digits.size()) {
        digits.append(QString(newPoint - digits.size(), u'0'));
    }
    QString whole = digits.left(newPoint);
    QString fraction = digits.mid(newPoint);
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    if (whole.isEmpty()) whole = QStringLiteral("0");
    QString out = fraction.isEmpty() ? whole : whole + u'.' + fraction;
    return negative ? u'-' + out : out;
}

// The literal of a value for an item's data type.
QString literalFor(const QString& value, const QString& dataType) {
    if (dataType == kTypeNumber) return plainDecimal(Val_Number(value));
    if (dataType == kTypeDate) return Reads_As_Date(value) ? u'\'' + value + u'\'' : QString();
    return quoteText(value);
}

// ---------------------------------------------------------------- references

// Keys (nameKey) of the items whose operands are being built, outermost
// first: a reference to one of them is not followed again.
using Chain = QStringList;

QString resolveRefs(const QString& text, qint32 docId, Chain& chain);

QString operandOf(const QString& reference, qint32 docId, Chain& chain) {
    const QString name = Strip_Brackets(reference);
    const ItemRow* item = g_session->item(name);
    if (!item) return quoteText(QString()); // no such item: an empty text

    QString dataType = trimSpaces(item->dataType);
    if (dataType.isEmpty()) dataType = kTypeText;

    const QString key = nameKey(name);
    QString raw;
    bool expression = false;
    if (chain.contains(key)) {
        // Leads back to an item being expanded: read as empty, or the
        // expansion would never end.
    } else if (item->isPublic) {
        raw = item->dflt;
        expression = true;
    } else {
        raw = g_session->value(name, docId);
        expression = raw.contains(u'[') || raw.contains(u'{');
    }
    if (!expression) return literalFor(raw, dataType);

    chain.append(key);
    const QString outcome = resolveRefs(raw, docId, chain);
    chain.removeLast();
    if (holdsAny(outcome, kExpressionMarks)) return outcome;
    return literalFor(outcome, dataType);
}

QString resolveRefs(const QString& text, qint32 docId, Chain& chain) {
    QString t = trimSpaces(text);
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = t.indexOf(u'[', from);
        if (open < 0) break;
        const qsizetype close = t.indexOf(u']', open + 1);
        if (close < 0) break;
        QString operand = operandOf(t.mid(open, close - open + 1), docId, chain);
        if (operand.isEmpty()) operand = QStringLiteral(" ");
        t.replace(open, close - open + 1, operand);
        from = open + operand.size();
    }
    return t;
}

// ---------------------------------------------------------------- built-ins

// A count argument: the number at the start of the text, halves to the even
// neighbour; beyond the 16-bit range it counts as 0.
int countOf(const QString& text) {
    const double v = Round_Half_Even(Val_Number(text));
    if (!(v >= -32768 && v <= 32767)) return 0;
    return int(v);
}

// Characters as the user sees them: a character outside the basic plane is one
// position and is never split by reversing or trimming.
QList<uint> codePoints(const QString& s) {
    return s.toUcs4();
}
QString fromCodePoints(const QList<uint>& cps) {
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), cps.size());
}

QString midRev(const QString& s, int start, int len) {
    QList<uint> reversed = codePoints(s);
    std::reverse(reversed.begin(), reversed.end());
    if (start < 1 || start > reversed.size() || len == 0) return QString();
    if (len < 0) {
        // No length to take: what is left of the reversed text after its first
        // `start` characters, in that reversed order.
        return fromCodePoints(reversed.mid(start));
    }
    QList<uint> piece = reversed.mid(start - 1, len);
    std::reverse(piece.begin(), piece.end());
    return fromCodePoints(piece);
}

QString trimChars(const QString& s, int n, bool fromEnd) {
    const QList<uint> cps = codePoints(s);
    if (n < 0 || n > cps.size()) return QString();
    return fromCodePoints(fromEnd ? cps.mid(0, cps.size() - n) : cps.mid(n));
}

QString formatCall(QString v, const QString& f) {
    if (v.size() < 4 && v.trimmed().isEmpty()) return QString();
    if (v.size() >= 4 && v.startsWith(u'\'') && v.endsWith(u'\'')) {
        const QString inside = v.mid(1, v.size() - 2);
        if (Reads_As_Date(inside)) v = inside;
    }
    if (const auto serial = Parse_Date(v)) {
        const QString formatted = Format_Date(*serial, f);
        return Reads_As_Date(formatted) ? u'\'' + formatted + u'\'' : formatted;
    }
    // Format_Per_Mille is the plain number pattern when f has no "‰".
    return Format_Per_Mille(Val_Number(v), f);
}

// Where `needle` occurs in `text` from `from` on, or -1. Horspool's search,
// its shifts keyed by the low byte of a character: past text that the
// needle's last character cannot end it shifts by the needle's length, also
// along the run of closing braces after a call nested thousands deep, where
// the library's search steps one character at a time.
qsizetype findFrom(QStringView text, qsizetype from, QStringView needle) {
    const qsizetype m = needle.size();
    if (m == 0) return from <= text.size() ? from : -1;
    std::array<qsizetype, 256> shift;
    shift.fill(m);
    for (qsizetype i = 0; i + 1 < m; ++i)
        shift[needle[i].unicode() & 0xFF] = m - 1 - i;
    const QChar last = needle[m - 1];
    for (qsizetype at = from; at + m <= text.size();) {
        const QChar end = text[at + m - 1];
        if (end == last && text.mid(at, m - 1) == needle.first(m - 1)) return at;
        at += shift[end.unicode() & 0xFF];
    }
    return -1;
}

// Every occurrence of `call` from `from` on replaced by `value`, left to right
// and without overlap, as QString::replace does it; with `where`, only the
// occurrences it accepts (given the text and where the occurrence begins and
// ends).
using OccurrenceTest = bool (*)(QStringView t, qsizetype at, qsizetype end);
void replaceFurther(QString& t, qsizetype from, const QString& call, const QString& value,
                    OccurrenceTest where = nullptr) {
    qsizetype next = findFrom(t, from, call);
    if (next < 0) return;
    QString rebuilt = t.left(from);
    qsizetype copied = from;
    for (; next >= 0; next = findFrom(t, copied, call)) {
        if (where && !where(t, next, next + call.size())) {
            rebuilt += QStringView(t).mid(copied, next + call.size() - copied);
            copied = next + call.size();
            continue;
        }
        rebuilt += QStringView(t).mid(copied, next - copied);
        rebuilt += value;
        copied = next + call.size();
    }
    rebuilt += QStringView(t).mid(copied);
    t = std::move(rebuilt);
}

// The built-ins that cut their first argument as text: MidRev, rTrim, lTrim.
// Where the text from `at` to `end` is that whole argument (right after the
// call's "{", before its first "," or its "}"), gives where the call's name
// begins; -1 anywhere else.
qsizetype textArgumentCall(QStringView t, qsizetype at, qsizetype end) {
    static const QLatin1String names[] = {QLatin1String("MidRev"), QLatin1String("rTrim"),
                                          QLatin1String("lTrim")};
    if (at < 1 || t[at - 1] != u'{' || end >= t.size() || (t[end] != u',' && t[end] != u'}')) return -1;
    for (const QLatin1String name : names) {
        const qsizetype begin = at - 1 - name.size();
        if (begin < 0 || t.mid(begin, name.size()).compare(name, Qt::CaseInsensitive) != 0) continue;
        if (begin > 0 && !kCallDelimiters.contains(t[begin - 1])) continue;
        return begin;
    }
    return -1;
}

// A plain decimal number, as the query step reads one token.
bool isPlainNumber(const QString& s) {
    static const QRegularExpression number(QStringLiteral(R"(^-?(\d+\.?\d*|\.\d+)$)"));
    return number.match(s).hasMatch();
}

QString evaluateCalls(const QString& text, bool& queried, bool trim = true);

// The evaluation within the running session.
QString evaluate(const QString& expression, qint32 docId) {
    Chain chain;
    bool queried = false;
    // The expression is trimmed before its references are replaced, not
    // after: a reference with an empty operand leaves its space.
    const QString value = evaluateCalls(resolveRefs(trimSpaces(expression), docId, chain), queried, false);
    // A value the engine did not compute may be one quoted text; it comes back
    // holding the text as stored, its quotes written once.
    return queried ? value : undoubleSingleLiteral(value);
}

} // namespace

// ---------------------------------------------------------------- public operations

QString Find_First_Of(const QString& text, const QString& chars) {
    for (const QChar c : chars)
        if (text.contains(c, Qt::CaseInsensitive)) return QString(c);
    return QString();
}

QString Strip_Brackets(const QString& text) {
    if (text.startsWith(u'[') && text.endsWith(u']') && text.size() >= 2) return text.mid(1, text.size() - 2);
    return text;
}

int Count_Occurrences(const QString& text, const QString& pattern) {
    if (pattern.isEmpty()) return 0;
    int count = 0;
    for (qsizetype at = text.indexOf(pattern); at >= 0; at = text.indexOf(pattern, at + 1))
        ++count;
    return count;
}

ExpressionWork Expression_Work() {
    return g_work;
}

void Set_Expression_Clock(std::function<QDateTime()> c) {
    expressionClock() = std::move(c);
}

QString Get_Item_Operand(const QString& reference, const QString& templatePath, qint32 docId) {
    SessionScope session(templatePath);
    Chain chain;
    return operandOf(reference, docId, chain);
}

QString Resolve_Item_Refs(const QString& text, const QString& templatePath, qint32 docId) {
    SessionScope session(templatePath);
    Chain chain;
    return resolveRefs(text, docId, chain);
}

QString Call_User_Function(const QString& call) {
    auto is = [&](QStringView pattern) { return call.startsWith(pattern, Qt::CaseInsensitive); };

    const qsizetype comma1 = call.indexOf(u',');
    const qsizetype comma2 = comma1 < 0 ? -1 : call.indexOf(u',', comma1 + 1);
    // From a 1-based position up to the first comma; empty without a comma.
    auto upToComma = [&](qsizetype position) {
        if (comma1 < 0) return QString();
        return call.mid(position - 1, std::max<qsizetype>(0, comma1 - (position - 1)));
    };
    auto afterComma = [&] { return comma1 < 0 ? QString() : call.mid(comma1 + 1); };
    const QDateTime moment = now();

    if (is(u"UserName{}")) return quoteText(App().AppUserName);
    if (is(u"Year{}")) return QStringLiteral("%1").arg(moment.date().year(), 4, 10, QLatin1Char('0'));
    if (is(u"Month{}")) return QString::number(moment.date().month());
    if (is(u"date{}")) return u'\'' + moment.date().toString(QStringLiteral("yyyy-MM-dd")) + u'\'';
    if (is(u"day{}")) return QString::number(moment.date().day());
    if (is(u"MidRev{")) {
        const QString between = comma2 < 0 ? QString() : call.mid(comma1 + 1, comma2 - comma1 - 1);
        const QString length = comma2 < 0 ? QString() : call.mid(comma2 + 1);
        return midRev(upToComma(8), countOf(between), countOf(length));
    }
    if (is(u"RMB{")) return Capital_Amount(To_Number(Variant(upToComma(5))), countOf(afterComma()), false);
    if (is(u"RMBNUM{")) {
        try {
            return Capital_Digits(To_Number(Variant(upToComma(8))), countOf(afterComma()));
        } catch (const std::invalid_argument&) {
            return QString(); // a negative amount has no digits form
        }
    }
    if (is(u"rTrim{")) return trimChars(upToComma(7), countOf(afterComma()), true);
    if (is(u"lTrim{")) return trimChars(upToComma(7), countOf(afterComma()), false);
    if (is(u"Format{")) {
        QString pattern;
        if (comma1 >= 0) {
            const qsizetype close = call.indexOf(u'}');
            if (close < 0)
                pattern = call.mid(comma1 + 1);
            else if (close > comma1)
                pattern = call.mid(comma1 + 1, close - comma1 - 1);
        }
        return formatCall(upToComma(8), pattern);
    }
    return call;
}

QString Eval_By_SQL(const QString& text) {
    QString query = text;
    query.remove(u' ');
    query.replace(u'"', u'\'');

    const std::optional<bool> hasRow = settingsTableHasRow();
    if (!hasRow) return text;
    if (!*hasRow) return QString();

    const EngineContext ctx{now()};
    const QString result = Engine_Query_Text(query, ctx);
    if (result != query || query == text) return result;
    // The engine gives its input back when it refuses it; a value that merely
    // equals its own text ("-1" from "- 1") is told apart by asking again with
    // one more column, which changes the refused answer but not the value.
    const QString probe = query + QStringLiteral(",0");
    return Engine_Query_Text(probe, ctx) == probe ? text : result;
}

QString Evaluate_Expression(const QString& expression, const QString& templatePath, qint32 docId) {
    SessionScope session(templatePath);
    return evaluate(expression, docId);
}

QString Evaluate_Expression(const QString& expression, Database& templateDb, qint32 docId) {
    SessionScope session(templateDb);
    return evaluate(expression, docId);
}

struct Kept_Reads::Reads {
    explicit Reads(Database& db) : session(db) {}
    Session session;
};

Kept_Reads::Kept_Reads(Database& templateDb) : db_(templateDb) {}

Kept_Reads::~Kept_Reads() = default;

void Kept_Reads::forget() {
    reads_.reset();
}

QString Evaluate_Expression(const QString& expression, Kept_Reads& kept, qint32 docId) {
    if (!kept.reads_) kept.reads_ = std::make_unique<Kept_Reads::Reads>(kept.db_);
    SessionScope session(kept.reads_->session);
    return evaluate(expression, docId);
}

namespace {

// Steps of the evaluation after the references are replaced. `queried` tells
// whether the value came from the engine, which has already taken literals
// apart.
QString evaluateCalls(const QString& text, bool& queried, bool trim) {
    queried = false;
    QString t = trim ? trimSpaces(text) : text;
    if (t.isEmpty()) return QString();
    const int opens = Count_Occurrences(t, QStringLiteral("{"));
    if (opens != Count_Occurrences(t, QStringLiteral("}"))) return QString();

    if (opens == 0) {
        if (!holdsAny(t, kExpressionOperators)) return t;
        queried = true;
        return Eval_By_SQL(t);
    }

    if (opens == 1 && t.endsWith(u'}')) {
        // Only a call that starts the text is a built-in: in 2*Year{} the call
        // goes to the engine as 2*Year(), which the engine refuses.
        QString result = Call_User_Function(t);
        result.replace(u'{', u'(').replace(u'}', u')');
        if (!holdsAny(result, kExpressionOperators) || isDateLiteral(result)) return result;
        queried = true;
        return Eval_By_SQL(result);
    }

    // Several calls, or one inside a longer text: innermost first, each call
    // replaced by its value, until no call is left. The call holding the first
    // "}" is the first occurrence of its text, and what stands before it stays
    // as it is, so neither the next "}" nor another occurrence is sought there.
    qsizetype from = 0;
    qint64 callCharacters = 0;
    qint64 tailCharacters = 0;
    const qint64 tokensBefore = Engine_Tokens_Read();
    // Where a text built-in begins whose text argument is a date a call gave
    // back: its piece of the date is text, not a sum. Such a call stands
    // before every call still to be handled inside it, so its place does not
    // move until it is handled itself.
    QList<qsizetype> datePieces;
    for (int steps = 0;; ++steps) {
        const qsizetype close = t.indexOf(u'}', from);
        if (close < 0) break;
        if (steps >= kMaxCallSteps) return QString();
        const qsizetype open = close > 0 ? t.lastIndexOf(u'{', close - 1) : -1;
        // A "}" with no call before it can only come from a computed value;
        // the text is then as malformed as one with unequal braces.
        if (open < 0) return QString();
        qsizetype start = 0;
        for (qsizetype i = open - 1; i >= 0; --i) {
            if (kCallDelimiters.contains(t[i])) {
                start = i + 1;
                break;
            }
        }
        const qsizetype length = close - start + 1;
        const qsizetype tail = t.size() - close - 1;
        callCharacters += length;
        tailCharacters += tail;
        g_work.callCharacters += length;
        g_work.tailCharacters += tail;
        if (callCharacters > kMaxCallCharacters || tailCharacters > kMaxTailCharacters ||
            Engine_Tokens_Read() - tokensBefore > kMaxEngineTokens)
            return QString();
        const QString call = t.mid(start, length);
        bool inner = false;
        QString value;
        if (datePieces.removeOne(start)) {
            // A piece cut from a date ("03-05") goes back in as the text it
            // is; bare, the query step would compute it.
            value = Call_User_Function(call);
            if (!Reads_As_Date(value) && !isPlainNumber(value) && holdsAny(value, kExpressionOperators))
                value = quoteText(value);
        } else {
            value = evaluateCalls(call, inner);
        }
        if (!Reads_As_Date(value)) {
            t.replace(start, length, value);
            replaceFurther(t, start + value.size(), call, value);
        } else {
            // A date goes back in as a date item's value does, quoted: bare,
            // the query step would compute 2024-03-05 as a subtraction. The
            // quotes are for the query step only: a text built-in cutting
            // the date gets the date itself, or it would count the quotes as
            // characters of the date.
            const QString quoted = literalFor(value, kTypeDate);
            const qsizetype cutter = textArgumentCall(t, start, start + length);
            const QString here = cutter >= 0 ? value : quoted;
            if (cutter >= 0) datePieces << cutter;
            t.replace(start, length, here);
            // Further occurrences where a text built-in cuts them are left
            // for their own turn, which marks that built-in as this one is.
            replaceFurther(t, start + here.size(), call, quoted,
                           [](QStringView text, qsizetype at, qsizetype end) {
                               return textArgumentCall(text, at, end) < 0;
                           });
        }
        from = start;
    }
    return evaluateCalls(t, queried);
}

} // namespace

} // namespace jh
