/*
 * Holds the one scanner access the program uses, making SANE's on first use unless one was set,
 * and writes scanned pages to files through Qt's image writer.
 */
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
    // Empty before first use or after Set_Scanner_Access(nullptr); SANE's access is made then.
    if (!a) a = Make_Sane_Scanner_Access();
    return *a;
}

std::unique_ptr<ScannerAccess> Set_Scanner_Access(std::unique_ptr<ScannerAccess> replacement) {
    return std::exchange(access(), std::move(replacement));
}

bool Save_Scanned_Page(const QImage& page, const QString& path, const QByteArray& format, QString* error) {
    QImageWriter writer(path, format);
    if (writer.write(page)) return true;
    // The reason is given only when the caller asked for it.
    if (error) *error = writer.errorString();
    return false;
}

} // namespace jh
