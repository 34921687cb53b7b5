#pragma once

// Scanners are reached only in the scanner program ("jianheng-scanner",
// beside the program): the scanner library loads the backends of the
// machine, which start threads, allocate and talk to devices that may never
// answer. That program is started without a shell over one socket, answers
// one request and ends. The program watches it: a device silent too long,
// or a page that takes too long, is given up and the scanner program
// killed; after its answer it gets a moment to let go of its device and is
// killed if it has not; it is killed when the program ends, and it kills
// itself when the program dies.

#include <QList>
#include <QString>

#include <sys/types.h>

namespace jh {

struct ScannerLimits {
    // The longest a device may stay silent (no bytes, no progress) before
    // it is given up; also the longest the list of scanners may take.
    int silenceMilliseconds = 30000;
    // The longest one page may take.
    int pageMilliseconds = 5 * 60 * 1000;
    // How long the scanner program may take to let go of its device after
    // its answer before it is killed.
    int releaseMilliseconds = 3000;
    // How long it may take to stop after 停止 before it is killed.
    int stopMilliseconds = 1000;
    // The scanner program; empty: "jianheng-scanner" beside the running
    // program, or what JH_SCANNER_PROGRAM names.
    QString program;
};

// The limits every scan starts with (tests lower them).
ScannerLimits& Scanner_Limits();
QString Scanner_Program();

// The scanner programs started and not yet ended: scanning, or letting go
// of their devices.
QList<pid_t> Scanner_Helpers();

} // namespace jh
