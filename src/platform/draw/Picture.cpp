/*
 * Reads a picture file into an image, choosing the decoder from the file's bytes.
 */
#include "platform/draw/Picture.h"

#include <QImageReader>

namespace jh {

QImage Load_Picture(const QString& path) {
    // An empty path gives a null image without a reader being built.
    if (path.isEmpty()) return {};
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

} // namespace jh
