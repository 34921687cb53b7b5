#include "platform/external/OdbcConnect.h"

#include "platform/db/Database.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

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
    forms.removeAll(QString());
    forms.removeDuplicates();
    // Longest first, so that no shorter form leaves a piece of a longer one.
    std::stable_sort(forms.begin(), forms.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return forms;
}

QString Odbc_Without_Secrets(QString message, const QStringList& forms) {
    static const QString mask = QStringLiteral("******");
    for (const QString& form : forms)
        message.replace(form, mask, Qt::CaseInsensitive);
    // What follows a password key and begins as a password does is taken
    // for one cut short.
    for (const QString& key : {QStringLiteral("PWD="), QStringLiteral("PASSWORD=")}) {
        for (qsizetype at = message.indexOf(key, 0, Qt::CaseInsensitive); at >= 0;
             at = message.indexOf(key, at + 1, Qt::CaseInsensitive)) {
            qsizetype value = at + key.size();
            if (value < message.size() && message[value] == u'{') ++value;
            const QStringView after = QStringView(message).sliced(value);
            qsizetype longest = 0;
            for (const QString& form : forms)
                for (qsizetype n = qMin(form.size(), after.size()); n > longest; --n)
                    if (after.left(n).compare(QStringView(form).left(n), Qt::CaseInsensitive) == 0) {
                        longest = n;
                        break;
                    }
            if (longest > 0) message.replace(value, longest, mask);
        }
    }
    return message;
}

QString Odbc_Source_Name(const QList<OdbcConnectPair>& pairs) {
    for (const char* key : {"DBQ", "DATABASE", "DSN", "DRIVER"})
        if (const OdbcConnectPair* p = find(pairs, key); p && !p->value.isEmpty()) return p->value;
    return QStringLiteral("ODBC");
}

} // namespace jh::external
