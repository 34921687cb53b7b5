/*
 * Makes and checks the protected password form. Hash_Password draws a random salt, derives a
 * PBKDF2-SHA256 key from the UTF-8 password, and writes the prefix, iteration count, salt and key
 * joined by "$", with salt and key as upper-case hex. Is_Password_Hash and Verify_Password_Hash
 * share one pattern. Verification reads the count and salt back out of the stored text, not from
 * the constants, and compares keys in a time that does not depend on where they differ.
 */
#include "core/PasswordHash.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace jh {

namespace {

constexpr int kIterations = 100000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
const QString kPrefix = QStringLiteral("PBKDF2-SHA256");

QByteArray derive(const QString& password, const QByteArray& salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              kHashBytes);
}

QString hex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex()).toUpper(); }

// Compares without stopping at the first difference, so the time taken does
// not tell how much of a guess was right.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= uchar(a[i]) ^ uchar(b[i]);
    return diff == 0;
}

const QRegularExpression& form() {
    static const QRegularExpression re(QStringLiteral("^PBKDF2-SHA256\\$([0-9]{1,7})\\$([0-9A-F]{32})\\$([0-9A-F]{64})$"));
    return re;
}

} // namespace

QString Hash_Password(const QString& password) {
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    // The 16 salt bytes are filled as four 32-bit words, so kSaltBytes must stay a multiple of 4.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), kSaltBytes / 4);
    return kPrefix + u'$' + QString::number(kIterations) + u'$' + hex(salt) + u'$' +
           hex(derive(password, salt, kIterations));
}

bool Is_Password_Hash(const QString& stored) { return form().match(stored).hasMatch(); }

bool Verify_Password_Hash(const QString& stored, const QString& password) {
    const auto m = form().match(stored);
    if (!m.hasMatch()) return false;
    const int iterations = m.captured(1).toInt();
    // The pattern accepts "0" and leading zeros, so a count below 1 is refused here before any key
    // is derived.
    if (iterations < 1) return false;
    const QByteArray salt = QByteArray::fromHex(m.captured(2).toLatin1());
    const QByteArray expected = QByteArray::fromHex(m.captured(3).toLatin1());
    return sameBytes(derive(password, salt, iterations), expected);
}

} // namespace jh
