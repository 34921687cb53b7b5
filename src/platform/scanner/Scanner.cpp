#include "platform/scanner/Scanner.h"

#include <QImageWriter>

#include <utility>

namespace jh {

namespace {

std::unique_ptr<ScannerAccess>& access() {
    static std::unique_ptr<ScannerAccess> a;
    return a;
}

} // namespace

ScannerAccess& Scanner_Access() {
    std::unique_ptr<ScannerAccess>& a = access();
    if (!a) a = Make_Sane_Scanner_Access();
    return *a;
}

std::unique_ptr<ScannerAccess> Set_Scanner_Access(std::unique_ptr<ScannerAccess> replacement) {
    return std::exchange(access(), std::move(replacement));
}

bool Scanner_Available() {
    return !Scanner_Access().Devices().isEmpty();
}

bool Scan_Page_To_File(const QString& deviceName, const QString& path, const QByteArray& format,
                       QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const ScanResult scanned = Scanner_Access().Scan_Page(deviceName);
    if (scanned.image.isNull()) return fail(scanned.error);
    QImageWriter writer(path, format);
    if (!writer.write(scanned.image)) return fail(writer.errorString());
    return true;
}

} // namespace jh
