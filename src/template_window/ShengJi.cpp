#include "template_window/ShengJi.h"

#include "platform/dialogs/MessageBox.h"

namespace jh {

bool ShengJi(const QString& path, bool offerReopen) {
    Q_UNUSED(offerReopen);
    Msg_Box(path + QStringLiteral("\n文件结构较旧,请先升级该文件后再打开"), vbOKOnly | vbExclamation,
            QStringLiteral("文件格式较旧"));
    return false;
}

void Report_Template_In_Use(const QString& path) {
    Msg_Box(path + QStringLiteral("\n文件正被其它程序使用,请稍后再打开"), vbOKOnly | vbExclamation,
            QStringLiteral("文件正在使用"));
}

} // namespace jh
