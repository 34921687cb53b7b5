#include "shell/ShengJi.h"

#include "core/AppState.h"
#include "core/FileInUse.h"
#include "core/GoupData.h"
#include "core/JetConversion.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/jet/JetFile.h"
#include "platform/reader/LongWork.h"

namespace jh {

UpgradeEnd ShengJi(const QString& sFN, bool MSG, const std::function<void(const QString&)>& open) {
    bool ok = false;
    bool damaged = false;
    QString reason; // what the conversion of a Jet template could not take
    try {
        // A template of the Jet format is first written anew in the current
        // one; a file some program holds is refused as the upgrade refuses it.
        if (Is_Jet_File(sFN)) {
            if (Is_Database_Locked(sFN)) throw DbError(3260, QString());
            try {
                Convert_Jet_Template(sFN, App().BlankTemplateFile);
            } catch (const DbError& e) {
                // A column the conversion cannot take is named, with its
                // table, so that the user knows what keeps the file back.
                if (e.number() == 3421) reason = e.description();
                throw;
            }
        }
        GoupData upgrade;
        upgrade.Destination = sFN;
        upgrade.SourceFile = App().BlankTemplateFile;
        upgrade.isShow = true;
        upgrade.Run();
        ok = upgrade.OK;
    } catch (const DbError& e) {
        // The user stopped it: no failure of the file's.
        if (Is_Work_Stopped(e)) return UpgradeEnd::Stopped;
        // A file that cannot be opened as a template, or a damaged one,
        // which only the repair mends.
        damaged = Is_File_Damaged_Error(e);
    } catch (const std::exception&) {
    }
    if (damaged) {
        Msg_Box(File_Damaged_Text(QStringLiteral("不能升级")), vbOKOnly | vbCritical,
                QStringLiteral("升级格式升级失败"));
        return UpgradeEnd::Failed;
    }
    if (!ok) {
        Msg_Box(QStringLiteral("文件已打开或格式错误") + (reason.isEmpty() ? QString() : u'\r' + reason),
                vbOKOnly, QStringLiteral("升级格式升级失败"));
        return UpgradeEnd::Failed;
    }
    if (MSG &&
        Msg_Box(QStringLiteral("是否打开\r") + sFN, vbYesNo | vbQuestion, QStringLiteral("文件升级成功")) ==
            vbYes &&
        open)
        open(sFN);
    return UpgradeEnd::Upgraded;
}

} // namespace jh
