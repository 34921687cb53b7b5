/*
 * Reads and rewrites INI-style profile files as whole lists of lines. readLines loads the file as
 * UTF-8 lines, and sectionOf, splitKey and findSection classify and locate lines in that list.
 * Read_Profile_String scans from the matched section header to the next header for the key.
 * Write_Profile_String edits the same list in place and saves all of it through QSaveFile, so only
 * the target line, plus a new section or key when needed, changes.
 */
#include "platform/base/ProfileFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace jh {

namespace {

// Sets *ok to false only when the file cannot be opened, so an empty file gives ok with no lines.
// A leading byte-order mark is dropped and CRLF becomes LF, so the other helpers never see a stray
// U+FEFF or \r. The empty element after a final line break is removed, so "a\nb\n" gives two
// lines, not three.
QStringList readLines(const QString& file, bool* ok) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *ok = false;
        return {};
    }
    *ok = true;
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// The section name of a "[name]" line; a null string for other lines.
QString sectionOf(const QString& line) {
    const QString t = line.trimmed();
    if (!t.startsWith(u'[')) return QString();
    const qsizetype close = t.indexOf(u']');
    if (close < 0) return QString();
    return t.mid(1, close - 1).trimmed();
}

// Splits a "key=value" line; false for lines without "=" and comments.
bool splitKey(const QString& line, QString* key, QString* value) {
    const QString t = line.trimmed();
    // A line starting with ';' is a comment even when it contains '=', so it is never read or
    // replaced as a key.
    if (t.startsWith(u';')) return false;
    const qsizetype eq = t.indexOf(u'=');
    if (eq < 0) return false;
    *key = t.left(eq).trimmed();
    if (value) *value = t.mid(eq + 1).trimmed();
    return true;
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Index of the "[section]" line of the first matching section, or -1.
qsizetype findSection(const QStringList& lines, const QString& section) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString s = sectionOf(lines[i]);
        if (!s.isNull() && sameName(s, section)) return i;
    }
    return -1;
}

} // namespace

QString Read_Profile_String(const QString& file, const QString& section, const QString& key, bool* found) {
    if (found) *found = false;
    bool ok = false;
    const QStringList lines = readLines(file, &ok);
    if (!ok) return QString();
    const qsizetype start = findSection(lines, section);
    if (start < 0) return QString();
    for (qsizetype i = start + 1; i < lines.size(); ++i) {
        if (!sectionOf(lines[i]).isNull()) break;
        QString k, v;
        // Non-key lines inside the section are skipped, and the first matching key returns, so a
        // later duplicate of the same key is never read.
        if (!splitKey(lines[i], &k, &v) || !sameName(k, key)) continue;
        // Only a matching pair is stripped: 'abc' gives abc, while 'abc" stays as written.
        if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
            v = v.mid(1, v.size() - 2);
        if (found) *found = true;
        return v;
    }
    return QString();
}

bool Write_Profile_String(const QString& file, const QString& section, const QString& key,
                          const QString& value) {
    bool exists = false;
    QStringList lines = readLines(file, &exists);
    const QString entry = key + u'=' + value;
    const qsizetype start = findSection(lines, section);
    if (start < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines << QString();
        lines << u'[' + section + u']' << entry;
    } else {
        qsizetype insertAt = start + 1; // after the last key line of the section
        bool replaced = false;
        for (qsizetype i = start + 1; i < lines.size(); ++i) {
            if (!sectionOf(lines[i]).isNull()) break;
            QString k;
            if (!splitKey(lines[i], &k, nullptr)) continue;
            if (sameName(k, key)) {
                lines[i] = entry;
                replaced = true;
                break;
            }
            // Only key lines move the insertion point, so a new key lands after the section's last
            // key and before any trailing blank or comment lines.
            insertAt = i + 1;
        }
        if (!replaced) lines.insert(insertAt, entry);
    }
    // QSaveFile writes to a temporary file, and only commit() replaces the target, so a failed
    // open or write leaves the old file.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.write(lines.join(u'\n').toUtf8());
    out.write("\n");
    return out.commit();
}

} // namespace jh
