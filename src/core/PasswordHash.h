#pragma once

#include <QString>

namespace jh {

// The protected form of a password: a salted one-way hash (PBKDF2 with
// HMAC-SHA256, a random salt per call), written in upper-case characters only
// as "PBKDF2-SHA256$<iterations>$<salt hex>$<hash hex>", so that it is told
// apart from the plain passwords older settings databases may hold. Two calls
// with the same password give different texts.
QString Hash_Password(const QString& password);

// True when the stored text has the protected form.
bool Is_Password_Hash(const QString& stored);

// True when the password hashes to the stored protected form; false for a
// stored text that is not in the protected form.
bool Verify_Password_Hash(const QString& stored, const QString& password);

} // namespace jh
