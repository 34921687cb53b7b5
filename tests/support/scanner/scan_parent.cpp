// A program that starts a scan and, once the scanner program has the device
// open, prints that program's process id and then either waits (for the
// test to kill it) or ends at once through exit() with the scan under way:
// the scanner program must not outlive it either way.
//
//   scan_parent DEVICE wait|exit

#include "platform/scanner/Scanner.h"
#include "platform/scanner/ScannerProcess.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    const bool exitAtOnce = std::strcmp(argv[2], "exit") == 0;
    const std::unique_ptr<jh::ScannerAccess> access = jh::Make_Sane_Scanner_Access();
    const std::unique_ptr<jh::ScanJob> job = access->Start_Scan(QString::fromLocal8Bit(argv[1]));
    bool told = false;
    QObject::connect(job.get(), &jh::ScanJob::progress, [&](const jh::ScanProgress& p) {
        if (!p.started || told) return;
        told = true;
        std::printf("%lld\n", static_cast<long long>(jh::Scanner_Helpers().value(0)));
        std::fflush(stdout);
        if (exitAtOnce) std::exit(0);
    });
    QObject::connect(job.get(), &jh::ScanJob::finished, [&](const jh::ScanResult& r) {
        std::printf("finished: %s\n", qPrintable(r.error));
        std::fflush(stdout);
        app.exit(1);
    });
    return app.exec();
}
