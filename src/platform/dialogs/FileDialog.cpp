#include "platform/dialogs/FileDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QStringList>

namespace jh {

namespace {

FileDialogHandler& handler() {
    static FileDialogHandler h;
    return h;
}

QString showDialog(const FileDialogRequest& r) {
    QFileDialog dialog(r.parent ? r.parent : QApplication::activeWindow(), r.title);
    const bool saving = r.mode == FileDialogRequest::Mode::Save;
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (saving) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = File_Dialog_Name_Filters(r.filter);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!r.initialFolder.isEmpty()) dialog.setDirectory(r.initialFolder);
    if (!r.fileName.isEmpty()) dialog.selectFile(r.fileName);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

} // namespace

QString Show_File_Dialog(const FileDialogRequest& request) {
    if (const FileDialogHandler& h = handler()) return h(request);
    return showDialog(request);
}

QString Open_File_Dialog(FileDialogRequest request) {
    request.mode = FileDialogRequest::Mode::Open;
    return Show_File_Dialog(request);
}

QString Picture_File_Filter() {
    // The pictures are read by their content whatever their name, so the
    // filter is only there to show them: it must hide none the program can
    // read. The readers' format names are also their files' extensions
    // ("jpg" and "jpeg", "tif" and "tiff" are each listed).
    QStringList patterns = {QStringLiteral("*.bmp"), QStringLiteral("*.jpg"), QStringLiteral("*.tif")};
    QStringList others;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        const QString pattern = QStringLiteral("*.") + QString::fromLatin1(format).toLower();
        if (!patterns.contains(pattern) && !others.contains(pattern)) others << pattern;
    }
    others.sort();
    patterns << others;
    return QStringLiteral("所有图片文件(%1)|%2").arg(patterns.join(QLatin1Char(':')), patterns.join(QLatin1Char(';')));
}

QString Open_Picture_Dialog(QWidget* parent) {
    FileDialogRequest request;
    request.title = QStringLiteral("打开");
    request.filter = Picture_File_Filter();
    request.parent = parent;
    const QString file = Open_File_Dialog(request);
    return !file.isEmpty() && QFileInfo(file).isFile() ? file : QString();
}

QString Save_File_Dialog(FileDialogRequest request) {
    request.mode = FileDialogRequest::Mode::Save;
    return Show_File_Dialog(request);
}

FileDialogHandler Set_File_Dialog_Handler(FileDialogHandler h) {
    FileDialogHandler previous = std::move(handler());
    handler() = std::move(h);
    return previous;
}

QStringList File_Dialog_Name_Filters(const QString& filter) {
    // Qt reads a filter's patterns from its last parenthesised group, apart
    // by blanks, and shows the filter as it is. A description that lists
    // its patterns already ("套打文件(*.ftd)", "所有图片文件(*.bmp:*.jpg)")
    // gets the real ones in that group, in Qt's form, so that each filter
    // reads once; a description that is nothing but patterns ("*.mdb",
    // "*.txt;*.csv") is replaced by them, which Qt reads without a group;
    // any other description gets them added.
    static const QRegularExpression ownPatterns(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    static const QRegularExpression onlyPatterns(
        QStringLiteral("^[^\\s;:,()|]*[*?][^\\s;:,()|]*([\\s;:,]+[^\\s;:,()|]*[*?][^\\s;:,()|]*)*$"));
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString pattern = p.trimmed();
            if (!pattern.isEmpty()) patterns << pattern;
        }
        if (patterns.isEmpty()) continue;
        QString description = parts[i].trimmed();
        if (onlyPatterns.match(description).hasMatch()) {
            result << patterns.join(QLatin1Char(' '));
            continue;
        }
        const QRegularExpressionMatch own = ownPatterns.match(description);
        if (own.hasMatch() && own.captured(1).contains(QLatin1Char('*')))
            description.truncate(own.capturedStart());
        else if (!description.isEmpty())
            description += QLatin1Char(' ');
        result << QStringLiteral("%1(%2)").arg(description, patterns.join(QLatin1Char(' ')));
    }
    return result;
}

} // namespace jh
