#pragma once

#include <QString>

namespace jh {

// Hands a template whose tables could not be bound to the structure upgrade.
// Until the upgrade itself is part of the program it refuses a file that
// another program holds, as the upgrade does, and otherwise only tells the
// user that the file has an older structure, and opens nothing; offerReopen
// says whether a successful upgrade would offer to open the file again. True
// when the file was upgraded.
bool ShengJi(const QString& path, bool offerReopen);

} // namespace jh
