#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace jh {

// One scanner as the scanner library lists it.
struct ScannerDevice {
    QString name; // what opens it, such as "test:0" or "epson2:libusb:001:004"
    QString vendor;
    QString model;
    QString type;
};

// The scanners found, or why they could not be looked for.
struct ScannerListing {
    QList<ScannerDevice> devices; // empty when the machine has none
    QString error;                // empty when the scanner library answered
};

// One scanned page, or why there is none.
struct ScanResult {
    QImage image; // null when nothing was scanned
    QString error;
};

// How far a scan has come.
struct ScanProgress {
    bool started = false; // the device is open and scanning
    qint64 bytes = 0;     // bytes received, all frames
    int frame = 0;        // the frame being received, from 1; 0 before the first
    int frames = 1;       // frames the page takes: 3 from a three-pass scanner
    int lines = 0;        // whole lines received of that frame
    int frameLines = -1;  // lines the frame has; -1 when the device does not know
};

// One page being scanned. It reports progress, then finished once (unless
// stopped first). Delete it with deleteLater() from its own signals.
class ScanJob : public QObject {
    Q_OBJECT
public:
    // Ends the scan now; finished does not come.
    virtual void stop() = 0;

signals:
    void progress(const jh::ScanProgress& progress);
    void finished(const jh::ScanResult& result);
};

// The scanners being looked for. It reports finished once (unless stopped
// first). Delete it with deleteLater() from its own signal.
class ScannerListJob : public QObject {
    Q_OBJECT
public:
    // Ends the search now; finished does not come.
    virtual void stop() = 0;

signals:
    void finished(const jh::ScannerListing& listing);
};

// The scanners of the machine. The program reaches them through SANE in its
// scanner program; tests put a scanner of their own in its place
// (Set_Scanner_Access).
class ScannerAccess {
public:
    virtual ~ScannerAccess() = default;

    // Starts looking for the scanners there are now. A network backend may
    // take long to answer: the caller keeps its windows working meanwhile.
    virtual std::unique_ptr<ScannerListJob> Start_Listing() = 0;
    // Starts scanning one page on the device of that name, with the
    // device's own settings except for the resolution (kScanDpi where the
    // device allows it). The picture carries the resolution it was scanned
    // at.
    virtual std::unique_ptr<ScanJob> Start_Scan(const QString& deviceName) = 0;
};

// The resolution pages are scanned at: the design canvas shows a picture one
// pixel per 15 twips (96 per inch), so a form scanned at this resolution lies
// under its boxes at its true size.
inline constexpr int kScanDpi = 96;

// The scanner access in use: SANE's unless replaced.
ScannerAccess& Scanner_Access();
// Replaces it; gives the previous one back. nullptr puts SANE's back.
std::unique_ptr<ScannerAccess> Set_Scanner_Access(std::unique_ptr<ScannerAccess> access);
// A new access to the scanners through SANE, in the scanner program.
std::unique_ptr<ScannerAccess> Make_Sane_Scanner_Access();

// Writes a scanned page in the picture format named ("jpg", "bmp"). False,
// with the reason in `error`, when the file could not be written.
bool Save_Scanned_Page(const QImage& page, const QString& path, const QByteArray& format,
                       QString* error = nullptr);

} // namespace jh

Q_DECLARE_METATYPE(jh::ScanProgress)
Q_DECLARE_METATYPE(jh::ScanResult)
Q_DECLARE_METATYPE(jh::ScannerListing)
