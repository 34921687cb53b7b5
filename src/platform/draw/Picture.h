#pragma once

#include <QImage>
#include <QString>

namespace jh {

// Loads a picture file (bitmap, JPEG, TIFF, and whatever else the installed
// image plugins read), recognised by its content rather than its extension.
// A null image when the file is missing or cannot be read.
QImage Load_Picture(const QString& path);

} // namespace jh
