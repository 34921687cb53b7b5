/*
 * Turns stored paths into paths of this system. Separators become "/", the program folder comes
 * from the application state or Program_Folder, and the macros App.Path and File.Path are replaced
 * by folders as plain text. The folder, name and title helpers split on the last "/" after
 * backslashes are converted. The two file-identity helpers compare canonical paths where the files
 * exist and fall back to absolute ones otherwise.
 */
#include "core/Paths.h"

#include "core/AppState.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace jh {

namespace {
QString slashed(QString path) {
    return path.replace(u'\\', u'/');
}

QString replaceMacro(const QString& text, const QString& macro, const QString& folder) {
    // The macro name is followed by either separator.
    const QRegularExpression re(QRegularExpression::escape(macro) + QStringLiteral("[\\\\/]"),
                                QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    // A plain replacement: the folder is inserted literally, never read as a
    // pattern, and the inserted text is not searched again.
    qsizetype from = 0;
    for (;;) {
        const auto m = re.match(out, from);
        if (!m.hasMatch()) break;
        out.replace(m.capturedStart(), m.capturedLength(), folder);
        // Searching resumes after the inserted folder, so a folder whose own text contains the
        // macro name is not expanded again.
        from = m.capturedStart() + folder.size();
    }
    return out;
}
} // namespace

QString Get_App_Path() {
    QString path = App().AppPath.isEmpty() ? Program_Folder() : App().AppPath;
    path = slashed(path);
    if (!path.endsWith(u'/')) path += u'/';
    return path;
}

QString Temp_Template_Path() {
    return Get_App_Path() + QStringLiteral("Temp.ftd");
}

bool Is_Temp_Template(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo file(path);
    const QFileInfo temp(Temp_Template_Path());
    // canonicalFilePath is empty for a missing file, so when either file is missing the absolute
    // paths are compared instead.
    if (file.exists() && temp.exists()) return file.canonicalFilePath() == temp.canonicalFilePath();
    return file.absoluteFilePath() == temp.absoluteFilePath();
}

QString Get_Dir_Of_Path(const QString& path) {
    const QString p = slashed(path);
    const qsizetype last = p.lastIndexOf(u'/');
    if (last < 0) return QStringLiteral("/");
    return p.left(last + 1);
}

QString Get_File_Name(const QString& path) {
    const QString p = slashed(path);
    return p.mid(p.lastIndexOf(u'/') + 1);
}

QString Same_File_Key(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

QString Get_File_Title(const QString& path) {
    const QString p = slashed(path);
    const qsizetype last = p.lastIndexOf(u'/');
    if (last < 0) return QString();
    const QString name = p.mid(last + 1);
    const qsizetype dot = name.indexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString Expand_Path_Macros(const QString& text, const QString& templatePath) {
    // Each macro and its separator are replaced by a folder ending in "/". With program folder
    // "/opt/p/", "App.Path\img\a.bmp" gives "/opt/p/img\a.bmp", and the final slashed call turns
    // it into "/opt/p/img/a.bmp".
    QString out = replaceMacro(text, QStringLiteral("App.Path"), Get_App_Path());
    out = replaceMacro(out, QStringLiteral("File.Path"), Get_Dir_Of_Path(templatePath));
    return slashed(out);
}

} // namespace jh
