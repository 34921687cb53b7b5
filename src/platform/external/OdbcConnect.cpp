#include "platform/external/OdbcConnect.h"

#include "platform/db/Database.h"

#include <QStringList>

namespace jh::external {

namespace {

// Far beyond any real connect text, and well within the lengths the driver
// manager and drivers keep in 16 bits.
constexpr qsizetype kMaxConnectChars = 4096;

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

// A unit that the driver manager, keeping its low byte, reads as part of the
// text's structure rather than of a value.
bool narrowsToStructure(char16_t unit) {
    switch (unit & 0xFF) {
    case ';':
    case '=':
    case '{':
    case '}':
    case 0:
        return true;
    default:
        return false;
    }
}

// A unit that the driver manager, keeping its low byte, reads as a control
// character (U+010A as a line feed, U+011B as an escape): judged by that
// byte, as the separators are, since that byte is what a driver may get.
bool narrowsToControl(char16_t unit) {
    const int low = unit & 0xFF;
    return low < 0x20 || low == 0x7F;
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

// Printable ASCII: a driver or data source name the driver manager reads
// exactly as it was checked.
bool isPlainName(const QString& name) {
    if (name.isEmpty()) return false;
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    return true;
}

[[noreturn]] void refuse(const QString& text) {
    throw DbError(3151, text);
}

// `narrowed`: also what narrows to a control character. (Checked once the
// driver and data source names are, whose own messages say more.)
void checkValue(const QString& key, const QString& value, bool narrowed = false) {
    for (QChar c : value)
        if (narrowsToStructure(c.unicode()) || isControl(c) || (narrowed && narrowsToControl(c.unicode())))
            refuse(QStringLiteral(
                       "连接串中“%1”的值含有控制字符或换行，或含有驱动程序管理器会读成控制字符、分号、等号、"
                       "花括号或空字符的字符，不予连接。")
                       .arg(key));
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
        if (x > 0x7F || y > 0x7F) return false;
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        if (lower(x) != lower(y)) return false;
    }
    return true;
}

QList<OdbcConnectPair> Odbc_Connect_Pairs(const QString& connect, const QString& path) {
    QString text = blankTrimmed(connect);
    if (text.size() > kMaxConnectChars)
        refuse(QStringLiteral("连接串超过 %1 个字符，不予连接。").arg(kMaxConnectChars));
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
    if (const OdbcConnectPair* dsn = find(pairs, "DSN")) {
        if (!isPlainName(dsn->value))
            refuse(QStringLiteral(
                "连接串中的 ODBC 数据源名不是系统中已登记的数据源名（只能由英文字母、数字和常用"
                "符号组成），不予连接。"));
    }
    if (!find(pairs, "DSN") && !find(pairs, "DRIVER")) {
        // The database box names the data source.
        const QString dsn = blankTrimmed(path);
        if (!isPlainName(dsn)) refuse(QStringLiteral("ODBC 数据源“%1”没有在系统中登记。").arg(shown(dsn)));
        checkValue(QStringLiteral("DSN"), dsn);
        pairs.prepend({QStringLiteral("DSN"), dsn, false});
    }
    for (const OdbcConnectPair& p : pairs)
        for (const QString& key : usableKeys())
            if (Odbc_Same_Name(p.key, key)) checkValue(key, p.value, true);
    return pairs;
}

QString Odbc_Connect_String(const QList<OdbcConnectPair>& pairs) {
    QStringList parts;
    for (const OdbcConnectPair& p : pairs)
        parts.append(p.braced ? QStringLiteral("%1={%2}").arg(p.key, p.value)
                              : QStringLiteral("%1=%2").arg(p.key, p.value));
    return parts.join(u';');
}

QString Odbc_Source_Name(const QList<OdbcConnectPair>& pairs) {
    for (const char* key : {"DBQ", "DATABASE", "DSN", "DRIVER"})
        if (const OdbcConnectPair* p = find(pairs, key); p && !p->value.isEmpty()) return p->value;
    return QStringLiteral("ODBC");
}

} // namespace jh::external
