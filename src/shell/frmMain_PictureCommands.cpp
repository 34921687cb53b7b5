// The background picture commands: show or hide the current page's picture
// (pic_Back), choose it from a file (pic_File), scan it (pic_Tool) and turn
// it by quarter turns (pic_90, pic_180, pic_270). They work on the canvas of
// the active template window and on the page the page tool shows; the
// picture's path is kept per page in the template's setting "BackPicture".

#include "core/Paths.h"
#include "core/Settings.h"
#include "platform/db/Database.h"
#include "platform/draw/Picture.h"
#include "platform/widgets/ActiveBar.h"
#include "shell/frmMain.h"
#include "shell/frmMain_ActiveForm.h"
#include "shell/PictureFiles.h"
#include "shell/ScanDialog.h"

#include <QFileInfo>
#include <QImage>

namespace jh {

namespace {

const QString kBackPicture = QStringLiteral("BackPicture");
const QString kViewPicture = QStringLiteral("ViewPicture");

// The page's picture file with its path macros expanded; empty when none is
// stored or the setting cannot be read.
QString pagePicture(const QString& templatePath, const QString& page) {
    try {
        return Expand_Path_Macros(Get_File_Setting(templatePath, kBackPicture, page), templatePath);
    } catch (const DbError&) {
        return QString();
    }
}

bool isFile(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Loads the file onto the window's paper. A file the picture loader cannot
// read leaves the paper as it was.
void showPicture(TemplateWindowLink& window, const QString& path) {
    const QImage picture = Load_Picture(path);
    if (!picture.isNull()) window.setPaperPicture(picture);
}

} // namespace

void frmMain::Register_Picture_Commands() {
    // A command on the active template window, passed over without one.
    const auto onActive = [this](auto command) {
        return [this, command](const QString&) {
            if (TemplateWindowLink* window = ActiveForm()) command(*window);
        };
    };
    CommandDispatcher& commands = *dispatcher_;
    commands.Register_Command(QStringLiteral("pic_Back"),
                              onActive([this](TemplateWindowLink& w) { pic_Back_Click(w); }));
    commands.Register_Command(QStringLiteral("pic_File"),
                              onActive([](TemplateWindowLink& w) { w.OpenPictureFile(); }));
    commands.Register_Command(QStringLiteral("pic_Tool"),
                              onActive([this](TemplateWindowLink& w) { pic_Tool_Click(w); }));
    for (int turns = 1; turns <= 3; ++turns)
        commands.Register_Command(
            QStringLiteral("pic_%1").arg(90 * turns),
            onActive([this, turns](TemplateWindowLink& w) { pic_Turn_Click(w, turns); }));
}

QString frmMain::Current_Page() const {
    const BarTool* page = bar_->tool(QStringLiteral("Page_Page"));
    return Page_Remark(page ? page->text() : QString());
}

void frmMain::pic_Back_Click(TemplateWindowLink& window) {
    BarTool* tool = bar_->tool(QStringLiteral("pic_Back"));
    const QString file = window.FileName();
    if (tool && tool->checked()) {
        tool->setChecked(false);
        Save_File_Setting(file, kViewPicture, QStringLiteral("False"));
        window.setPaperPicture(QImage());
        return;
    }
    const QString picture = pagePicture(file, Current_Page());
    if (!isFile(picture)) {
        // Nothing to show: the tool stays released and the setting is left.
        window.setPaperPicture(QImage());
        return;
    }
    showPicture(window, picture);
    if (tool) tool->setChecked(true);
    Save_File_Setting(file, kViewPicture, QStringLiteral("True"));
}

void frmMain::pic_Tool_Click(TemplateWindowLink& window) {
    const QString file = window.FileName();
    const QString page = Current_Page();
    // The dialog looks for the scanners first, showing how far it has come
    // with a 停止, and says "没有安装扫描仪" itself when there is none.
    const QString scanned = Show_Scan_Dialog(
        {.fileName = Scanned_Picture_Path(file, page), .format = kScannedPictureFormat, .parent = this});
    if (scanned.trimmed().isEmpty() || !QFileInfo(scanned).isFile()) return;

    showPicture(window, scanned);
    if (BarTool* tool = bar_->tool(QStringLiteral("pic_Back"))) tool->setChecked(true);
    Save_File_Setting(file, kViewPicture, QStringLiteral("True"));
    Save_File_Setting(file, kBackPicture, Template_Relative_Path(scanned, file), page);
}

void frmMain::pic_Turn_Click(TemplateWindowLink& window, int quarterTurns) {
    const QString picture = pagePicture(window.FileName(), Current_Page());
    if (!isFile(picture)) return;
    // A picture that cannot be turned or written back is shown as it is.
    Turn_Picture_File(picture, quarterTurns);
    showPicture(window, picture);
}

} // namespace jh
