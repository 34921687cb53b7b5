#pragma once

#include "platform/scanner/Scanner.h"
#include "platform/scanner/ScannerWire.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace jh {

// The frames of one page as they arrive from a device, and the picture they
// make: one grey frame, one colour frame, or the red, green and blue frames
// of a three-pass scanner. A device's word is not trusted: each frame's
// parameters are checked before a byte of it is taken (its bytes per line
// must hold its pixels at its depth and channels, its frame must fit the
// page's frames so far), and its bytes against them (never more than its
// lines announce, never more than the page may hold).
class ScanPage {
public:
    struct Limits {
        // An A3 page in colour at 600 dots per inch, sixteen bits a sample,
        // is about 400 MB.
        qint64 bytes = qint64(512) << 20;
        // A picture of this many pixels takes 512 MB in colour.
        qint64 pixels = qint64(1) << 27;
    };

    ScanPage() : ScanPage(Limits{}) {}
    explicit ScanPage(Limits limits) : limits_(limits) {}

    // A frame begins. The reason when its parameters cannot be right; then
    // the page is of no more use.
    QString beginFrame(const scanwire::FrameParameters& parameters);
    // Bytes of the frame begun last. The reason when they disagree with its
    // parameters or the page's limits.
    QString addBytes(const char* data, qsizetype size);
    // The picture of the frames received, once the last has come; `dpi` (0
    // when not known) is stored in it.
    ScanResult picture(double dpi) const;

    ScanProgress progress() const;

private:
    struct Frame {
        scanwire::FrameParameters parameters;
        QByteArray data;
        int lines() const;
        const uchar* line(int y) const;
    };

    Limits limits_;
    QList<Frame> frames_;
    bool last_ = false;
    qint64 bytes_ = 0;
};

} // namespace jh
