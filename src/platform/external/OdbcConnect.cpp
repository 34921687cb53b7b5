#include "platform/external/OdbcConnect.h"

#include "platform/db/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>
#include <QUrl>

#include <algorithm>

#include <cstring>

namespace jh::external {

namespace {

// The longest connect string handed to the driver manager, in the bytes it
// keeps it in (UTF-8: the ANSI call's text as it is, the Unicode call's as
// the reader's UTF-8 locale converts it). With connection pooling on,
// unixODBC 2.3.11 copies the string into a buffer of 1,024 bytes without
// looking at its length: a longer one writes past it, and one of 1,441 bytes
// makes it abort. Far beyond any real connect text.
constexpr qsizetype kMaxConnectBytes = 1000;
// A stored text this long (mostly separators and blanks, if anything) is
// refused before it is read, whatever it would come to.
constexpr qsizetype kMaxStoredChars = 4096;

// The keys a template's connect text may hold: they name a data source, a
// registered driver, a database, a server and a login. Every other key is
// the driver's own and may do anything the driver can (SQLite's driver
// loads a library named by "LoadExt"), or the driver manager's (FILEDSN,
// SAVEFILE, DMEnvAttr...); a data source set up in odbc.ini may carry such
// keys, as the machine's administrator chose.
const QStringList& usableKeys() {
    static const QStringList keys{
        QStringLiteral("DSN"),    QStringLiteral("DRIVER"), QStringLiteral("DATABASE"), QStringLiteral("DBQ"),
        QStringLiteral("SERVER"), QStringLiteral("HOST"),   QStringLiteral("PORT"),     QStringLiteral("UID"),
        QStringLiteral("USER"),   QStringLiteral("PWD"),    QStringLiteral("PASSWORD")};
    return keys;
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QString blankTrimmed(QStringView text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.sliced(start, end - start).toString();
}

bool startsWithAscii(const QString& text, QLatin1StringView prefix) {
    return text.size() >= prefix.size() && Odbc_Same_Name(text.left(prefix.size()), QString(prefix));
}

// A character that is part of the text's structure rather than of a value.
bool isStructure(QChar c) {
    switch (c.unicode()) {
    case u';':
    case u'=':
    case u'{':
    case u'}':
    case 0:
        return true;
    default:
        return false;
    }
}

// A control character or a line break: no name, path or password holds
// one, and a driver writing the value to a file of its own would end a line
// there.
bool isControl(QChar c) {
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// A key as a message may show it: characters that would break the message
// (a NUL, a line break) as "?".
QString shown(const QString& key) {
    QString out = key.left(40);
    for (QChar& c : out)
        if (isControl(c)) c = u'?';
    return out;
}

// Printable ASCII: a driver name the driver manager reads exactly as it
// was checked, through either call.
bool isPlainName(const QString& name) {
    if (name.isEmpty()) return false;
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    return true;
}

[[noreturn]] void refuse(const QString& text) {
    throw DbError(3151, text);
}

void checkValue(const QString& key, const QString& value) {
    for (QChar c : value)
        if (isStructure(c) || isControl(c))
            refuse(QStringLiteral("连接串中“%1”的值含有控制字符或换行，或含有分号、等号、花括号，不予连接。")
                       .arg(key));
}

// A text as it was stored: invalid UTF-8 in a template reads as U+FFFD, and
// a unit of a surrogate pair alone is no character. Handed on, either would
// reach the driver as other bytes than were written.
void checkWhole(const QString& key, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        bool broken = c == QChar::ReplacementCharacter;
        if (c.isHighSurrogate()) {
            broken = i + 1 >= text.size() || !text[i + 1].isLowSurrogate();
            if (!broken) ++i;
        } else if (c.isLowSurrogate()) {
            broken = true;
        }
        if (broken)
            refuse(QStringLiteral("连接串中“%1”的值有无法识别的字符，模板中保存的连接串已损坏，不予连接。"
                                  "请重新选择数据类型或重新输入连接串。")
                       .arg(key));
    }
}

[[noreturn]] void refuseLength(qsizetype bytes) {
    refuse(QStringLiteral("连接串太长：交给驱动程序管理器的连接串有 %1 字节（UTF-8），超过了它能安全保存的 "
                          "%2 字节，不予连接。请缩短连接串（例如数据库文件的路径）。")
               .arg(bytes)
               .arg(kMaxConnectBytes));
}

bool isAsciiBlank(uchar c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Whether the driver manager may take `keyword` (what it read as a key) for
// one it acts on itself, whatever the driver: which library to load, which
// data source or file to read, which file to write, which attributes to
// set. It compares keys with strcasecmp, whose case rules are the process's
// locale's: in an 8-bit locale a byte above 0x7F may fold to an ASCII letter
// (0xFD, "ı" in ISO-8859-9, to "i"), and isspace may take one for a blank.
// The reader runs in a UTF-8 locale, where neither happens, but the check
// does not rely on it: such a byte may stand for any letter, or be a blank
// before the key.
bool mayBeManagerKey(QByteArrayView keyword) {
    while (!keyword.isEmpty() && isAsciiBlank(uchar(keyword.back())))
        keyword.chop(1);
    // ASCII letter case by hand: this process's own locale may have other
    // rules ("I" is "ı" in Turkish ones).
    const auto lower = [](uchar c) { return c >= 'A' && c <= 'Z' ? uchar(c + 32) : c; };
    const auto matches = [&](QByteArrayView read, const char* key) {
        if (read.size() != qsizetype(std::strlen(key))) return false;
        for (qsizetype i = 0; i < read.size(); ++i) {
            const uchar c = uchar(read[i]);
            if (c < 0x80 && lower(c) != lower(uchar(key[i]))) return false;
        }
        return true;
    };
    for (;;) {
        for (const char* key :
             {"DSN", "DRIVER", "FILEDSN", "SAVEFILE", "DMEnvAttr", "DMConnAttr", "DMStmtAttr"})
            if (matches(keyword, key)) return true;
        if (keyword.isEmpty() || !(isAsciiBlank(uchar(keyword.front())) || uchar(keyword.front()) >= 0x80))
            return false;
        keyword = keyword.sliced(1);
    }
}

// How a version of unixODBC reads a value that starts with a brace. Up to
// 2.3.4 only DRIVER's, to the first "}", and it then passes over one more
// character whatever it is; later versions every key's, to the first "}";
// the newest read "}}" as a brace of the value. A reading that takes no
// braces at all is what the oldest make of every key but DRIVER.
enum class Braces { None, ToFirst, ToFirstAndOneMore, Doubled };

// Where the driver manager, reading `narrowed` as a connect string the way
// `braces` and `keyEndsAtSemicolon` say (older versions end a key at a ";"
// as well as at the "="), finds a key it may act on anywhere but at
// `starts` (where the pairs begin); -1 when it finds none. What it finds
// that is no such key (a path's ".mdb" after 主 in 业主.mdb) it passes over,
// and the driver still gets the text unchanged.
qsizetype managerFindsOtherKey(QByteArrayView narrowed, const QList<qsizetype>& starts, Braces braces,
                               bool keyEndsAtSemicolon) {
    const qsizetype n = narrowed.size();
    qsizetype i = 0;
    for (;;) {
        while (i < n && (isAsciiBlank(uchar(narrowed[i])) || narrowed[i] == ';'))
            ++i;
        if (i >= n) return -1;
        const qsizetype start = i;
        while (i < n && narrowed[i] != '=' && !(keyEndsAtSemicolon && narrowed[i] == ';'))
            ++i;
        if (!starts.contains(start) && mayBeManagerKey(narrowed.sliced(start, i - start))) return start;
        if (i >= n) return -1;
        if (narrowed[i] == ';') continue;
        ++i;
        if (braces != Braces::None && i < n && narrowed[i] == '{') {
            ++i;
            const auto doubled = [&] {
                return braces == Braces::Doubled && i + 1 < n && narrowed[i + 1] == '}';
            };
            while (i < n && (narrowed[i] != '}' || doubled())) {
                if (narrowed[i] == '}') ++i;
                ++i;
            }
            if (i < n) ++i;
            if (braces == Braces::ToFirstAndOneMore && i < n) ++i;
        } else {
            while (i < n && narrowed[i] != ';')
                ++i;
        }
    }
}

// The connect string of the pairs, DRIVER= and DSN= in the order written
// (the driver manager keeps to the first of the two) before every other
// pair; `ordered` gets the pairs in that order and `starts` where each
// begins.
QString joined(const QList<OdbcConnectPair>& pairs, QList<OdbcConnectPair>* ordered = nullptr,
               QList<qsizetype>* starts = nullptr) {
    const auto names = [](const OdbcConnectPair& p) {
        return Odbc_Same_Name(p.key, QStringLiteral("DRIVER")) ||
               Odbc_Same_Name(p.key, QStringLiteral("DSN"));
    };
    QList<OdbcConnectPair> order;
    for (const OdbcConnectPair& p : pairs)
        if (names(p)) order.append(p);
    for (const OdbcConnectPair& p : pairs)
        if (!names(p)) order.append(p);
    QString text;
    for (const OdbcConnectPair& p : order) {
        if (!text.isEmpty()) text += u';';
        if (starts) starts->append(text.size());
        text += p.braced ? QStringLiteral("%1={%2}").arg(p.key, p.value)
                         : QStringLiteral("%1=%2").arg(p.key, p.value);
    }
    if (ordered) *ordered = order;
    return text;
}

void checkLength(const QString& text) {
    const qsizetype bytes = text.toUtf8().size();
    if (bytes > kMaxConnectBytes) refuseLength(bytes);
}

const OdbcConnectPair* find(const QList<OdbcConnectPair>& pairs, const char* key) {
    for (const OdbcConnectPair& p : pairs)
        if (Odbc_Same_Name(p.key, QString::fromLatin1(key))) return &p;
    return nullptr;
}

} // namespace

bool Odbc_Same_Name(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        if (lower(x) != lower(y)) return false;
    }
    return true;
}

QList<OdbcConnectPair> Odbc_Connect_Pairs(const QString& connect, const QString& path) {
    QString text = blankTrimmed(connect);
    if (text.size() > kMaxStoredChars)
        refuse(QStringLiteral("连接串超过 %1 个字符，不予连接。").arg(kMaxStoredChars));
    if (startsWithAscii(text, QLatin1StringView("ODBC;"))) text = text.mid(5);
    QList<OdbcConnectPair> pairs;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u';' || isBlank(text[i])) {
            ++i;
            continue;
        }
        const qsizetype eq = text.indexOf(u'=', i);
        const qsizetype semi = text.indexOf(u';', i);
        if (eq < 0 || (semi >= 0 && semi < eq))
            refuse(QStringLiteral("连接串中有一段不是“名称=值”的形式，不予连接。"));
        const QString written = blankTrimmed(QStringView(text).sliced(i, eq - i));
        if (written.isEmpty()) refuse(QStringLiteral("连接串中有一段没有名称，不予连接。"));
        const qsizetype known = [&] {
            for (qsizetype k = 0; k < usableKeys().size(); ++k)
                if (Odbc_Same_Name(written, usableKeys()[k])) return k;
            return qsizetype(-1);
        }();
        if (known < 0)
            refuse(QStringLiteral("连接串中的“%1”不是可以使用的项目（可用：%2），不予连接。")
                       .arg(shown(written), usableKeys().join(QStringLiteral("、"))));
        const QString& key = usableKeys()[known];
        qsizetype j = eq + 1;
        while (j < text.size() && isBlank(text[j]))
            ++j;
        OdbcConnectPair pair{written, {}, false};
        if (j < text.size() && text[j] == u'{') {
            const qsizetype close = text.indexOf(u'}', j);
            if (close < 0) refuse(QStringLiteral("连接串中“%1”的值缺少右花括号，不予连接。").arg(key));
            pair.value = text.mid(j + 1, close - j - 1);
            pair.braced = true;
            j = close + 1;
            const qsizetype next = text.indexOf(u';', j);
            // Text after the closing brace: drivers without braces would read
            // the value to the next ";", drivers with them would not.
            if (!blankTrimmed(QStringView(text).sliced(j, (next < 0 ? text.size() : next) - j)).isEmpty())
                refuse(
                    QStringLiteral("连接串中“%1”的值含有分号或花括号，有的驱动程序会读成别的项目，不予连接。")
                        .arg(key));
            j = next < 0 ? text.size() : next + 1;
        } else {
            pair.value = blankTrimmed(QStringView(text).sliced(j, (semi < 0 ? text.size() : semi) - j));
            j = semi < 0 ? text.size() : semi + 1;
        }
        checkWhole(key, pair.value);
        checkValue(key, pair.value);
        // One reader takes the first of two, another the last.
        if (find(pairs, key.toLatin1().constData()))
            refuse(QStringLiteral("连接串中的“%1”出现了不止一次，不予连接。").arg(key));
        pairs.append(pair);
        i = j;
    }

    if (const OdbcConnectPair* driver = find(pairs, "DRIVER")) {
        // A driver manager loads a DRIVER= that no registration names as a
        // library of that name.
        if (driver->value.contains(u'/') || driver->value.contains(u'\\'))
            refuse(
                QStringLiteral("连接串以路径指定 ODBC 驱动程序，不予加载：只能使用系统中已登记的驱动程序。"));
        if (!isPlainName(driver->value))
            refuse(QStringLiteral(
                "连接串中的 ODBC 驱动程序名不是系统中已登记的驱动程序名（只能由英文字母、数字和"
                "常用符号组成），不予加载。"));
    }
    if (const OdbcConnectPair* dsn = find(pairs, "DSN"))
        if (dsn->value.isEmpty()) refuse(QStringLiteral("连接串中的 ODBC 数据源名是空的，不予连接。"));
    if (!find(pairs, "DSN") && !find(pairs, "DRIVER")) {
        // The database box names the data source.
        const QString dsn = blankTrimmed(path);
        checkWhole(QStringLiteral("DSN"), dsn);
        if (dsn.isEmpty()) refuse(QStringLiteral("没有指定 ODBC 数据源。"));
        checkValue(QStringLiteral("DSN"), dsn);
        pairs.prepend({QStringLiteral("DSN"), dsn, false});
    }
    checkLength(joined(pairs));
    return pairs;
}

QString Odbc_Connect_String(const QList<OdbcConnectPair>& pairs, OdbcCall call) {
    QList<OdbcConnectPair> ordered;
    QList<qsizetype> starts;
    const QString text = joined(pairs, &ordered, &starts);
    checkLength(text);
    if (call == OdbcCall::Ansi) return text;
    // The low bytes the driver manager reads, to the first NUL: past it the
    // text is hidden from it (and only from it), which the pairs placed
    // first outlive.
    QByteArray narrowed(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        narrowed[i] = char(text[i].unicode() & 0xFF);
    const qsizetype end = narrowed.indexOf('\0');
    if (end >= 0) narrowed.truncate(end);
    // Every reading some version of the driver manager makes: a value must
    // hide a key from none of them.
    qsizetype found = -1;
    for (const Braces braces : {Braces::Doubled, Braces::ToFirst, Braces::ToFirstAndOneMore, Braces::None})
        for (const bool keyEndsAtSemicolon : {false, true})
            if (found < 0) found = managerFindsOtherKey(narrowed, starts, braces, keyEndsAtSemicolon);
    if (found >= 0) {
        // Named by the pair in whose value the driver manager finds it.
        qsizetype k = 0;
        while (k + 1 < starts.size() && starts[k + 1] <= found)
            ++k;
        refuse(QStringLiteral(
                   "连接串中“%1”的值含有驱动程序管理器会读成分号或花括号的字符（它读每个字符的低字节："
                   "“主”读成分号），读下去会读到另一个驱动程序、数据源或文件，不予连接。")
                   .arg(ordered[k].key.toUpper()));
    }
    return text;
}

namespace {

// A piece of a password at least this long, found anywhere, is taken for
// the password: a driver that converts what it can of a text gives the
// rest as it is.
constexpr qsizetype kMinPiece = 4;
// A start of a password at least this long at the end of a message (or of
// one of its records) is taken for the password cut short.
constexpr qsizetype kMinCut = 3;

bool isAscii(QChar c) {
    return c.unicode() < 0x80;
}

// The text with each character outside ASCII given as `replaced` makes it
// (in any number of characters), ASCII as it is.
template <typename Replace> QString eachOutsideAscii(const QString& text, Replace replaced) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isAscii(text[i])) {
            out += text[i];
            continue;
        }
        // A character outside the Basic Multilingual Plane is two units.
        const qsizetype units = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        out += replaced(text.mid(i, units));
        i += units - 1;
    }
    return out;
}

QString escapedBytes(const QByteArray& bytes, const char* format) {
    QString out;
    for (const char byte : bytes)
        out += QString::asprintf(format, unsigned(uchar(byte)));
    return out;
}

} // namespace

QStringList Odbc_Secret_Forms(const QString& secret) {
    if (secret.isEmpty()) return {};
    QStringEncoder toGb("GB18030");
    QStringDecoder fromGb("GB18030");
    const QByteArray utf8 = secret.toUtf8();
    const QByteArray gb = toGb.encode(secret);
    QString narrowed = secret;
    for (QChar& c : narrowed)
        c = QChar(char16_t(c.unicode() & 0xFF));
    QStringList forms{secret, QString::fromLatin1(utf8), QString::fromLatin1(gb), narrowed,
                      fromGb.decode(utf8)};
    // What converters and loggers make of the characters outside ASCII: a
    // "?" for each (character, UTF-8 byte or GBK byte), \u escapes of its
    // UTF-16 units, \x escapes or URL escapes (%E6%9C%BA) of its UTF-8 or
    // GBK bytes; URL escapes of every byte but letters and digits too.
    const auto gbOf = [](const QString& c) {
        QStringEncoder e("GB18030");
        return QByteArray(e.encode(c));
    };
    const auto marks = [](qsizetype n) { return QString(n, u'?'); };
    QStringList altered{
        eachOutsideAscii(secret, [&](const QString&) { return QStringLiteral("?"); }),
        eachOutsideAscii(secret, [&](const QString& c) { return marks(c.toUtf8().size()); }),
        eachOutsideAscii(secret, [&](const QString& c) { return marks(gbOf(c).size()); }),
        eachOutsideAscii(secret,
                         [&](const QString& c) {
                             QString out;
                             for (QChar unit : c)
                                 out += QString::asprintf("\\u%04x", unsigned(unit.unicode()));
                             return out;
                         }),
        eachOutsideAscii(secret, [&](const QString& c) { return escapedBytes(c.toUtf8(), "\\x%02x"); }),
        eachOutsideAscii(secret, [&](const QString& c) { return escapedBytes(gbOf(c), "\\x%02x"); }),
        eachOutsideAscii(secret, [&](const QString& c) { return escapedBytes(c.toUtf8(), "%%%02X"); }),
        eachOutsideAscii(secret, [&](const QString& c) { return escapedBytes(gbOf(c), "%%%02X"); }),
        QString::fromLatin1(QUrl::toPercentEncoding(secret)),
    };
    // A form of nothing but "?" says nothing of the password (its length at
    // most) and would take out every such run of a message.
    for (const QString& form : altered)
        if (form.count(u'?') < form.size()) forms.append(form);
    // Its pieces, each in ASCII or each outside it, long enough to be its
    // own (a character outside ASCII says much more than a letter).
    for (qsizetype i = 0; i < secret.size();) {
        qsizetype j = i;
        while (j < secret.size() && isAscii(secret[j]) == isAscii(secret[i]))
            ++j;
        if (j - i >= (isAscii(secret[i]) ? kMinPiece : 2)) forms.append(secret.mid(i, j - i));
        i = j;
    }
    forms.removeAll(QString());
    forms.removeDuplicates();
    // Longest first, so that no shorter form leaves a piece of a longer one.
    std::stable_sort(forms.begin(), forms.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return forms;
}

namespace {

// Where a value that follows a password key ends, read from `from`: a
// braced one at its "}", a quoted one at its quote, any other at a ";".
// Each at the end of the line at the latest, or at a closing quote of the
// message around it (”, ’, 」, or the "…" a driver marks a cut with).
qsizetype valueEnd(const QString& text, qsizetype from) {
    const auto ends = [](QChar c) {
        switch (c.unicode()) {
        case u'\n':
        case u'\r':
        case u'\u201D':
        case u'\u2019':
        case u'\u300D':
        case u'\u300F':
        case u'\u2026':
            return true;
        default:
            return false;
        }
    };
    QChar close;
    if (from < text.size()) {
        if (text[from] == u'{') close = u'}';
        if (text[from] == u'"' || text[from] == u'\'') close = text[from];
    }
    qsizetype i = from + (close.isNull() ? 0 : 1);
    while (i < text.size() && !ends(text[i])) {
        if (close.isNull() ? text[i] == u';' : text[i] == close) break;
        ++i;
    }
    return i;
}

// Keys that name a password, as drivers, logs and URLs write them: any
// name with "pwd", "pass" (passwd, password, passphrase…) or "secret" in
// it, or 密码 or 口令, then "=" or ":" (spaces around them allowed).
const QRegularExpression& passwordKey() {
    static const QRegularExpression key(
        QStringLiteral("(?:(?<![A-Za-z0-9_.\\-])[A-Za-z0-9_.\\-]*(?:pwd|pass|secret)[A-Za-z0-9_\\-]*|密码|口令)"
                       "[ \\t]*[=:：][ \\t]*"),
        QRegularExpression::CaseInsensitiveOption);
    return key;
}

// The password of a URL's user ("user:password@host").
const QRegularExpression& urlPassword() {
    static const QRegularExpression url(
        QStringLiteral("(?<![^\\s/\"'“‘(<\\[=,;])[^\\s:@/\"'“‘]+:([^\\s@/;\"'”’]+)@(?=[A-Za-z0-9\\[])"));
    return url;
}

void mark(QList<bool>& masked, qsizetype from, qsizetype to) {
    for (qsizetype i = qMax<qsizetype>(from, 0); i < qMin(to, masked.size()); ++i)
        masked[i] = true;
}

} // namespace

QString Odbc_Without_Secrets(const QStringList& records, const QStringList& forms) {
    // The records read as one text, so that a password one driver record
    // ends and the next begins is found whole.
    const QString text = records.join(QString());
    QList<qsizetype> ends;
    for (qsizetype at = 0; const QString& record : records)
        ends.append(at += record.size());
    QList<bool> masked(text.size(), false);
    for (const QString& form : forms) {
        for (qsizetype at = text.indexOf(form, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(form, at + 1, Qt::CaseInsensitive))
            mark(masked, at, at + form.size());
        // A start of it cut short where a record ends.
        for (const qsizetype end : ends)
            for (qsizetype n = qMin(form.size() - 1, end); n >= kMinCut; --n)
                if (QStringView(text).sliced(end - n, n).compare(QStringView(form).left(n),
                                                                 Qt::CaseInsensitive) == 0) {
                    mark(masked, end - n, end);
                    break;
                }
    }
    // Whatever follows a password key, in whatever form.
    for (auto it = passwordKey().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        qsizetype value = m.capturedEnd();
        if (value < text.size() && (text[value] == u'{' || text[value] == u'"' || text[value] == u'\''))
            ++value;
        qsizetype end = valueEnd(text, m.capturedEnd());
        mark(masked, value, end);
    }
    for (auto it = urlPassword().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        mark(masked, m.capturedStart(1), m.capturedEnd(1));
    }

    static const QString mask = QStringLiteral("******");
    QString out;
    qsizetype at = 0;
    for (qsizetype r = 0; r < records.size(); ++r) {
        if (r > 0) out += u'\n';
        bool inMask = false;
        for (; at < ends[r]; ++at) {
            if (!masked[at]) {
                out += text[at];
                inMask = false;
            } else if (!inMask) {
                out += mask;
                inMask = true;
            }
        }
    }
    return out;
}

QString Odbc_Without_Secrets(const QString& message, const QStringList& forms) {
    return Odbc_Without_Secrets(QStringList{message}, forms);
}

namespace {

// The passwords a data source holds ("Password=", "PWD=" of its section) in
// an odbc.ini, as the driver manager's files are written: "[name]" starts
// a section, "key = value" a setting, "#" or ";" a comment.
QStringList storedPasswords(const QString& file, const QString& source) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList found;
    bool inSource = false;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            inSource = close > 0 && Odbc_Same_Name(line.mid(1, close - 1).trimmed(), source);
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inSource || eq <= 0 || line.startsWith(u'#') || line.startsWith(u';')) continue;
        const QString key = line.left(eq).trimmed();
        if (Odbc_Same_Name(key, QStringLiteral("Password")) || Odbc_Same_Name(key, QStringLiteral("PWD")))
            found.append(line.mid(eq + 1).trimmed());
    }
    return found;
}

} // namespace

QStringList Odbc_Connect_Secrets(const QString& connect, const QString& path) {
    QList<OdbcConnectPair> pairs;
    try {
        pairs = Odbc_Connect_Pairs(connect, path);
    } catch (const DbError&) {
        return {};
    }
    QStringList secrets;
    for (const OdbcConnectPair& p : pairs) {
        if (Odbc_Same_Name(p.key, QStringLiteral("PWD")) || Odbc_Same_Name(p.key, QStringLiteral("PASSWORD")))
            secrets.append(p.value);
        if (!Odbc_Same_Name(p.key, QStringLiteral("DSN"))) continue;
        // Where unixODBC reads data sources: the user's file, then the
        // machine's.
        const QString user = qEnvironmentVariableIsSet("ODBCINI")
                                 ? qEnvironmentVariable("ODBCINI")
                                 : QDir::home().filePath(QStringLiteral(".odbc.ini"));
        const QString system = (qEnvironmentVariableIsSet("ODBCSYSINI") ? qEnvironmentVariable("ODBCSYSINI")
                                                                         : QStringLiteral("/etc")) +
                               QStringLiteral("/odbc.ini");
        secrets += storedPasswords(user, p.value);
        secrets += storedPasswords(system, p.value);
    }
    QStringList forms;
    for (const QString& secret : secrets)
        forms += Odbc_Secret_Forms(secret);
    forms.removeDuplicates();
    std::stable_sort(forms.begin(), forms.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return forms;
}

QString Odbc_Connect_With_Absolute_Files(const QString& connect, const QString& path, const QString& folder) {
    QList<OdbcConnectPair> pairs = Odbc_Connect_Pairs(connect, path);
    bool changed = false;
    const QDir here(folder);
    for (OdbcConnectPair& p : pairs) {
        if (!Odbc_Same_Name(p.key, QStringLiteral("DBQ")) && !Odbc_Same_Name(p.key, QStringLiteral("DATABASE")))
            continue;
        if (p.value.isEmpty() || QDir::isAbsolutePath(p.value)) continue;
        const QString absolute = here.absoluteFilePath(p.value);
        if (!QFileInfo::exists(absolute)) continue;
        p.value = absolute;
        changed = true;
    }
    if (!changed) return connect;
    // Built from the pairs read, so the reader reads the same pairs again
    // (a DSN= taken from the database box among them).
    const QString text = QStringLiteral("ODBC;") + joined(pairs);
    checkLength(text.mid(5));
    return text;
}

QString Odbc_Source_Name(const QList<OdbcConnectPair>& pairs) {
    for (const char* key : {"DBQ", "DATABASE", "DSN", "DRIVER"})
        if (const OdbcConnectPair* p = find(pairs, key); p && !p->value.isEmpty()) return p->value;
    return QStringLiteral("ODBC");
}

} // namespace jh::external
