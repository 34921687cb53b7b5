/*
 * Prepares the environment the tests need, then runs every test of the program inside one
 * QApplication.
 */
#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

// Every test program runs inside one QApplication, headless unless the
// environment says otherwise.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The runtime directory is created and limited to its owner (0700), whether it was given or
    // not; when it was not, it goes under the temporary folder.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString dir = QDir::temp().filePath(QStringLiteral("jh-xdg-runtime"));
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", dir.toLocal8Bit());
    } else {
        QDir().mkpath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
        QFile::setPermissions(qEnvironmentVariable("XDG_RUNTIME_DIR"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest runs first, so it has already taken its own flags out of argv before
    // QApplication reads the rest.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
