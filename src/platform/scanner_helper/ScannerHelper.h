#pragma once

namespace jh {

// The scanner program's work (see platform/scanner/ScannerProcess.h): answers
// the one request on its standard input, a socket to the program, through
// SANE, and gives the exit status.
int Scanner_Helper_Main(int argc, char** argv);

} // namespace jh
