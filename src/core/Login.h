#pragma once

#include <QString>

namespace jh {

// Checks a user name and password against the users of the settings
// database. Both texts come back trimmed. A user's row matches when its
// stored password is empty and none was typed, is the protected form of the
// typed password in upper case, or is a plain value equal to the typed one
// in any letter case. "SYSTEM" (any case) with no password is let in as long
// as no row for SYSTEM exists, so a fresh settings database can always be
// entered. A settings database that cannot be read throws DbError.
bool Login_Info(QString& sOperator, QString& sPW);

} // namespace jh
