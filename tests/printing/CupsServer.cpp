// The private print server of the output tests, shared with these.
#include "output/CupsServer.cpp"
