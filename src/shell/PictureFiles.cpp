#include "shell/PictureFiles.h"

#include "core/Paths.h"
#include "platform/base/Variant.h"

#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QTransform>

namespace jh {

QString Page_Remark(const QString& pageText) {
    return Number_To_Text(Val_Number(pageText));
}

QString Template_Relative_Path(const QString& path, const QString& templatePath) {
    QString out = QString(path).replace(u'\\', u'/');
    const QString t = QString(templatePath).replace(u'\\', u'/');
    // A template path without a folder gives nothing to replace.
    if (!t.contains(u'/')) return out;
    const QString folder = Get_Dir_Of_Path(t);
    const QString macro = QStringLiteral("File.Path\\");
    for (qsizetype at = out.indexOf(folder, 0, Qt::CaseInsensitive); at >= 0;
         at = out.indexOf(folder, at + macro.size(), Qt::CaseInsensitive))
        out.replace(at, folder.size(), macro);
    return out;
}

QString Scanned_Picture_Path(const QString& templatePath, const QString& page) {
    return templatePath.left(templatePath.size() - 4) + u'_' + page + u'.' +
           QLatin1String(kScannedPictureFormat);
}

bool Turn_Picture_File(const QString& path, int quarterTurns) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    const QImage picture = reader.read();
    if (picture.isNull() || format.isEmpty()) return false;

    // Quarter turns move whole pixels: nothing is resampled.
    QImage turned = picture.transformed(QTransform().rotate(90.0 * quarterTurns));
    if (quarterTurns % 2 != 0) {
        turned.setDotsPerMeterX(picture.dotsPerMeterY());
        turned.setDotsPerMeterY(picture.dotsPerMeterX());
    }

    // The old file stays until the new one is completely written.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QImageWriter writer(&file, format);
    // A JPEG is encoded again at every turn: at full quality a few turns do
    // not blur the scanned form.
    if (format == "jpeg" || format == "jpg") writer.setQuality(100);
    if (!writer.write(turned)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace jh
