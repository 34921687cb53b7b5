#include "core/Rights.h"

#include "core/AppState.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"

namespace jh {

namespace {
const QString kSystemUser = QStringLiteral("SYSTEM");
} // namespace

bool Holds_Right(const QString& rightName) {
    QString& op = App().CurOperator;
    if (op.trimmed().isEmpty()) op = kSystemUser;
    if (op == kSystemUser) return true;

    bool granted = false;
    {
        auto db = Database::open(App().SettingsDBFile);
        auto rs = db->openRecordset(QStringLiteral("select * from [UserOrder] where [Operator] = ?"), {op});
        // The right is looked up among the row's columns rather than written
        // into the statement: an unknown name is an error (3265), never SQL.
        if (rs->fieldIndex(rightName) < 0) throw DbError(3265, QStringLiteral("在此集合中找不到项目。"));
        if (!rs->isEOF()) {
            const Variant v = rs->value(rightName);
            granted = !v.isNull() && v.toBool();
        }
    }
    return granted;
}

bool Check_Right(const QString& rightName) {
    const bool granted = Holds_Right(rightName);
    if (!granted) Msg_Box(QStringLiteral("你无权使用该功能"), vbOKOnly, QStringLiteral("请与系统管理员联系"));
    return granted;
}

} // namespace jh
