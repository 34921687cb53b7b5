#pragma once

#include <QString>

namespace jh::external {

// Whether the shared library at `path` defines the function `symbol` for
// others to call, read from its ELF dynamic symbol table without loading
// it (loading runs the library's own code). False for anything that cannot
// be read as such: a missing file, another format, a table that does not
// fit in its file.
bool Library_Defines(const QString& path, const char* symbol);

} // namespace jh::external
