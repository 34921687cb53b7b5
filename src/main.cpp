#include "core/AppState.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QFile>

// The start-up checks the program folder's two system files before anything
// else opens them; the windows that follow (splash, login, main window) take
// over from here as they are built.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("笺衡"));
    jh::AppStateScope state(jh::AppState::forFolder(jh::Program_Folder()));

    if (!QFile::exists(jh::App().BlankTemplateFile) || !QFile::exists(jh::App().SettingsDBFile)) {
        jh::Msg_Box(QStringLiteral("请重新安装"), jh::vbOKOnly, QStringLiteral("系统文件被破坏"));
        return 1;
    }
    QApplication::processEvents();
    return 0;
}
