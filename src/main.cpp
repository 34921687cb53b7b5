#include "core/AppState.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    jh::AppStateScope state(jh::AppState::forFolder(jh::Program_Folder()));
    return 0;
}
