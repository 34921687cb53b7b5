#include "core/Login.h"

#include "core/AppState.h"
#include "core/PasswordHash.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

namespace jh {

namespace {

const QString kSystemUser = QStringLiteral("SYSTEM");

bool passwordMatches(const Variant& storedValue, const QString& typed) {
    const QString stored = storedValue.isNull() ? QString() : storedValue.toText();
    if (stored.isEmpty()) return typed.isEmpty();
    if (Is_Password_Hash(stored)) return Verify_Password_Hash(stored, typed.toUpper());
    // Settings databases from before the protected form keep the password
    // itself; it stays valid until the user's password is changed.
    return stored.compare(typed, Qt::CaseInsensitive) == 0;
}

} // namespace

bool Login_Info(QString& sOperator, QString& sPW) {
    sOperator = sOperator.trimmed();
    sPW = sPW.trimmed();

    bool anyRow = false;
    bool valid = false;
    {
        auto db = Database::open(App().SettingsDBFile, true);
        // Names compare without regard to letter case, as the engine compares.
        auto rs = db->openRecordset(
            QStringLiteral("select [Operator], [PassWord] from [UserOrder] where [Operator] = ?"),
            {sOperator});
        while (!rs->isEOF() && !valid) {
            anyRow = true;
            valid = passwordMatches(rs->value(QStringLiteral("PassWord")), sPW);
            rs->MoveNext();
        }
    }
    if (valid) return true;
    // A settings database without a SYSTEM row can always be entered as
    // SYSTEM; once the row exists, its password rules.
    return !anyRow && sOperator.compare(kSystemUser, Qt::CaseInsensitive) == 0 && sPW.isEmpty();
}

} // namespace jh
