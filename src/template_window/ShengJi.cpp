#include "template_window/ShengJi.h"

#include "platform/db/Database.h"
#include "platform/dialogs/MessageBox.h"

namespace jh {

bool ShengJi(const QString& path, bool offerReopen) {
    Q_UNUSED(offerReopen);
    // The upgrade never touches a file that another program holds open.
    if (Is_Database_Locked(path)) {
        Msg_Box(QStringLiteral("文件已打开或格式错误"), vbOKOnly, QStringLiteral("升级格式升级失败"));
        return false;
    }
    Msg_Box(path + QStringLiteral("\n文件结构较旧,请先升级该文件后再打开"), vbOKOnly | vbExclamation,
            QStringLiteral("文件格式较旧"));
    return false;
}

} // namespace jh
