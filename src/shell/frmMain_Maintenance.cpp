// The file maintenance commands of the tools menu: upgrading a template or
// every template of a folder, compacting and repairing a template.

#include "core/AppState.h"
#include "core/FileInUse.h"
#include "core/TemplateMaintenance.h"
#include "platform/db/Database.h"
#include "platform/dialogs/FileDialog.h"
#include "platform/dialogs/MessageBox.h"
#include "shell/frmMain.h"
#include "shell/ShengJi.h"

#include <QDir>
#include <QFileInfo>

namespace jh {

namespace {

// The open dialog of the four commands: the chosen path, or empty when it
// was cancelled or names no file.
QString Choose_Template(const QString& title, QWidget* parent) {
    FileDialogRequest request;
    request.title = title;
    request.filter = QStringLiteral("套打文件(*.ftd)|*.ftd");
    request.parent = parent;
    const QString path = Open_File_Dialog(request);
    if (path.isEmpty() || !QFileInfo(path).isFile()) return {};
    return path;
}

// Compacting and repairing never touch a file some program holds.
bool Refuse_Open_File(const QString& path) {
    if (!Is_Database_Locked(path)) return false;
    Msg_Box(QStringLiteral("文件已打开\r请关闭该文件"), vbOKOnly | vbCritical, QStringLiteral("不能修复"));
    return true;
}

void Report_Error(const QString& text, const MaintenanceError& error) {
    // A file another program holds is not broken: the one wording, which
    // says to try again.
    if (error.number == 3260) {
        Report_File_Busy();
        return;
    }
    Msg_Box(text, vbOKOnly | vbCritical, QStringLiteral("错误编号:") + QString::number(error.number));
}

// Values of documents that do not exist were found, not lost: they are said
// apart; and so are rows of another file, numbered past what this file's
// counters gave out (a page of another template copied in).
QString Orphans_Line(const RepairOutcome& out) {
    QString lines;
    if (out.orphans > 0) lines += QStringLiteral("%1 行没有所属文档的数据已舍弃\r").arg(out.orphans);
    if (out.foreign > 0) lines += QStringLiteral("%1 行不属于本文件的数据已舍弃\r").arg(out.foreign);
    return lines;
}

} // namespace

UpgradeEnd frmMain::ShengJi(const QString& sFN, bool MSG) {
    return jh::ShengJi(sFN, MSG, [this](const QString& path) { FileOpen(path); });
}

void frmMain::Register_Maintenance_Commands() {
    CommandDispatcher& commands = *dispatcher_;
    commands.Register_Command(QStringLiteral("File_UP"), [this](const QString&) {
        const QString path = Choose_Template(QStringLiteral("打开"), this);
        if (!path.isEmpty()) ShengJi(path, true);
    });
    commands.Register_Command(QStringLiteral("File_UP_ALL"), [this](const QString&) {
        const QString path = Choose_Template(QStringLiteral("打开"), this);
        if (path.isEmpty()) return;
        const QDir folder = QFileInfo(path).absoluteDir();
        // The list is taken once: files the upgrades make do not join it.
        const QStringList files = folder.entryList({QStringLiteral("*.ftd")}, QDir::Files | QDir::Hidden,
                                                   QDir::Name | QDir::IgnoreCase);
        // 停止 during one file's upgrade ends the command: the files after it
        // stay as they are.
        for (const QString& file : files)
            if (ShengJi(folder.filePath(file), false) == UpgradeEnd::Stopped) return;
    });
    commands.Register_Command(QStringLiteral("File_Zip"), [this](const QString&) {
        const QString path = Choose_Template(QStringLiteral("压缩文件"), this);
        if (path.isEmpty() || Refuse_Open_File(path)) return;
        const CompactOutcome out = Compact_Template(path);
        if (!out.ok) {
            Report_Error(out.error.description, out.error);
            return;
        }
        Msg_Box(QStringLiteral("文件压缩成功"));
    });
    commands.Register_Command(QStringLiteral("File_XF"), [this](const QString&) {
        const QString path = Choose_Template(QStringLiteral("修复文件"), this);
        if (path.isEmpty() || Refuse_Open_File(path)) return;
        const RepairOutcome out = Repair_Template(path, App().BlankTemplateFile);
        switch (out.kind) {
        case RepairOutcome::Sound:
        case RepairOutcome::Tidied:
            // A counter raised is no news to the user; values dropped are.
            Msg_Box((QStringLiteral("文件修复成功\r") + Orphans_Line(out)).chopped(1));
            return;
        case RepairOutcome::Rebuilt:
            // Without an index to count from, only the most that can have
            // been lost is known.
            Msg_Box(QStringLiteral("文件修复成功\r%1%2 行数据无法读取\r%3损坏的原文件保存为 %4")
                        .arg(out.lostAtMost ? QStringLiteral("至多 ") : QString())
                        .arg(out.lost)
                        .arg(Orphans_Line(out))
                        .arg(out.keptAs));
            return;
        case RepairOutcome::Failed:
            Report_Error(QStringLiteral("文件修复失败\r") + out.error.description, out.error);
            return;
        }
    });
}

} // namespace jh
