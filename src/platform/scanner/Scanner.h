#pragma once

#include <QImage>
#include <QList>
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

// One scanned page, or why there is none.
struct ScanResult {
    QImage image; // null when nothing was scanned
    QString error;
};

// The scanners of the machine. The program reaches them through SANE; tests
// put a scanner of their own in its place (Set_Scanner_Access).
class ScannerAccess {
public:
    virtual ~ScannerAccess() = default;

    // The scanners there are now; empty when there is none or the scanner
    // library cannot start.
    virtual QList<ScannerDevice> Devices() = 0;
    // Scans one page on the device of that name, with the device's own
    // settings except for the resolution (kScanDpi where the device allows
    // it). The image carries the resolution it was scanned at.
    virtual ScanResult Scan_Page(const QString& deviceName) = 0;
};

// The resolution pages are scanned at: the design canvas shows a picture one
// pixel per 15 twips (96 per inch), so a form scanned at this resolution lies
// under its boxes at its true size.
inline constexpr int kScanDpi = 96;

// The scanner access in use: SANE's unless replaced.
ScannerAccess& Scanner_Access();
// Replaces it; gives the previous one back. nullptr puts SANE's back.
std::unique_ptr<ScannerAccess> Set_Scanner_Access(std::unique_ptr<ScannerAccess> access);
// A new access to the scanners through SANE.
std::unique_ptr<ScannerAccess> Make_Sane_Scanner_Access();

// Whether a scanner is there: the scanner library lists at least one device.
bool Scanner_Available();

// Scans one page on the device into a file, in the picture format named
// ("jpg", "bmp"). False, with the reason in `error`, when nothing was scanned
// or the file could not be written.
bool Scan_Page_To_File(const QString& deviceName, const QString& path, const QByteArray& format,
                       QString* error = nullptr);

} // namespace jh
