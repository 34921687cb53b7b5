#pragma once

#include <QByteArray>
#include <QString>

namespace jh {

// The files behind the pages' background pictures, as the main window's
// picture commands name, store and turn them.

// The page number of the page tool's text as it serves as a remark and in
// file names: the number at its start in plain decimal (" 1" gives "1").
QString Page_Remark(const QString& pageText);

// A picture path as stored in the template: every occurrence of the
// template's folder (either separator, any letter case) replaced by
// "File.Path\", so that the template can move together with its pictures.
QString Template_Relative_Path(const QString& path, const QString& templatePath);

// The file a scan of the page goes to: the template's path without its
// four-character extension, "_", the page and ".jpg" (JPEG, the format of
// the systems that can scan).
QString Scanned_Picture_Path(const QString& templatePath, const QString& page);
inline constexpr char kScannedPictureFormat[] = "jpg";

// Turns a picture file by quarter turns clockwise (1, 2 or 3) and writes it
// back over itself in the format its content is in (a JPEG named .bmp stays a
// JPEG). False when the file cannot be read or written; the file is then as
// it was.
bool Turn_Picture_File(const QString& path, int quarterTurns);

} // namespace jh
