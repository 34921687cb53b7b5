#pragma once

#include <QImage>

namespace jh::test {

// A picture whose every pixel differs from its neighbours, so that any
// wrong turn, mirror or shift shows.
inline QImage Asymmetric_Picture(int width = 40, int height = 24) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 6, y * 10, (x * 7 + y * 3) % 256));
    return image;
}

} // namespace jh::test
