#include <QDir>
#include <QFile>

#if defined(JH_TEST_PROGRAM)
// The program's own application object, with the guard every event passes.
#include "core/Application.h"
using TestApplication = jh::Application;
#elif defined(JH_TEST_WIDGETS)
#include <QApplication>
using TestApplication = QApplication;
#elif defined(JH_TEST_GUI)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <gtest/gtest.h>

// Every test program runs inside one application object of the kind its
// layer needs, headless unless the environment says otherwise.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) {
        runtime = QDir::temp().filePath(QStringLiteral("jh-xdg-runtime"));
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }
    QDir().mkpath(runtime);
#ifdef JH_READER_PROGRAM
    if (qEnvironmentVariableIsEmpty("JH_READER_PROGRAM")) qputenv("JH_READER_PROGRAM", JH_READER_PROGRAM);
#endif
#ifdef JH_SCANNER_PROGRAM
    if (qEnvironmentVariableIsEmpty("JH_SCANNER_PROGRAM")) qputenv("JH_SCANNER_PROGRAM", JH_SCANNER_PROGRAM);
#endif
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
