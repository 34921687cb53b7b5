/*
 * Keeps the one template window factory the main window uses, and builds and reads the captions of
 * template windows and of their window-list tools. A caption is "文件 n - - - path";
 * Path_From_Window_Caption takes back the text after the separator, and Get_WindowCaption shortens
 * a caption to "n --- name".
 */
#include "shell/TemplateWindowFactory.h"

#include <utility>

namespace jh {

namespace {

const QString kSeparator = QStringLiteral(" - - - ");

} // namespace

TemplateWindowFactory& Template_Window_Factory() {
    // A function-local static, built on the first call with both functions empty.
    static TemplateWindowFactory factory;
    return factory;
}

TemplateWindowFactory Set_Template_Window_Factory(TemplateWindowFactory factory) {
    // std::exchange installs the new factory and hands back the old one, so a caller can put it
    // back later.
    return std::exchange(Template_Window_Factory(), std::move(factory));
}

QString Template_Window_Caption(qint32 n, const QString& path) {
    return QStringLiteral("文件 ") + QString::number(n) + kSeparator + path;
}

QString Path_From_Window_Caption(const QString& caption) {
    const qsizetype at = caption.lastIndexOf(kSeparator);
    if (at < 0) return QString();
    return caption.mid(at + kSeparator.size());
}

QString Get_WindowCaption(const QString& caption) {
    // The number is read from the text after "文件 " up to the first "-",
    // leading spaces skipped; anything else ends it.
    const qsizetype dash = caption.indexOf(u'-');
    // Example: "文件 3 - - - C:\a\b.txt" gives the head " 3 - -", the number 3, and the result "3
    // --- b.txt".
    const QString head = caption.mid(2, dash < 0 ? -1 : dash + 1);
    qsizetype i = 0;
    while (i < head.size() && head[i] == u' ')
        ++i;
    qsizetype end = i;
    // Only ASCII digits end up in the number; no digits at all give 0.
    while (end < head.size() && head[end].isDigit() && head[end].unicode() < 128)
        ++end;
    const qint64 n = head.mid(i, end - i).toLongLong();

    QString path = caption;
    path.replace(u'/', u'\\');
    const qsizetype slash = path.lastIndexOf(u'\\');
    if (slash < 0) return QString();
    return QString::number(n) + QStringLiteral(" --- ") + path.mid(slash + 1);
}

// Example: 7 gives "Windows_007"; 1234 keeps all four digits.
QString Window_List_Key(qint32 n) {
    return QStringLiteral("Windows_") + QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

} // namespace jh
