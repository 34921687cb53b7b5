#pragma once

// The held-file message lives with the application core, where the record
// bar and the guard of the event loop reach it too.
#include "core/FileInUse.h"
