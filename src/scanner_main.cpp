// The scanner program: lists the scanners or scans one page for the
// program, over the socket it is given as its standard input. See
// platform/scanner/ScannerProcess.h.
#include "platform/scanner_helper/ScannerHelper.h"

int main(int argc, char** argv) {
    return jh::Scanner_Helper_Main(argc, argv);
}
