#pragma once

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

namespace jh::test {

// A private SANE configuration, so that tests scan with SANE's `test`
// backend and never reach a real scanner. SANE takes its configuration
// folder (SANE_CONFIG_DIR) once per process and reads the files in it at
// every start, so all tests of a process share one folder and each writes
// the files it needs before it scans.
//
// Scans go through the tests' build of the scanner program, in which the
// test backend's passes end the same way every time (see
// support/sane/DeferredCancel.cpp).
class SaneTestConfig {
public:
    static SaneTestConfig& instance() {
        static SaneTestConfig config;
        return config;
    }

    // The `test` backend with two devices (test:0 and test:1) scanning a
    // solid black grey page of 80 x 100 mm, with `options` (test.conf lines
    // by option name) changed or added.
    void Use_Test_Backend(const QMap<QString, QString>& options = {}) {
        QMap<QString, QString> conf = {
            {"number_of_devices", "2"},
            {"mode", "Gray"},
            {"depth", "8"},
            {"hand-scanner", "false"},
            {"three-pass", "false"},
            {"three-pass-order", "RGB"},
            {"resolution", "50.0"},
            {"test-picture", "\"Solid black\""},
            {"read-limit", "false"},
            {"read-delay", "false"},
            {"read-status-code", "\"Default\""},
            {"fuzzy-parameters", "false"},
            {"non-blocking", "false"},
            {"select-fd", "false"},
            {"enable-test-options", "false"},
            {"tl_x", "0.0"},
            {"tl_y", "0.0"},
            {"br_x", "80.0"},
            {"br_y", "100.0"},
        };
        for (auto it = options.begin(); it != options.end(); ++it)
            conf[it.key()] = it.value();
        QByteArray text;
        for (auto it = conf.begin(); it != conf.end(); ++it)
            text += (it.key() + u' ' + it.value() + u'\n').toUtf8();
        write("test.conf", text);
        write("dll.conf", "test\n");
    }

    // No backend at all: SANE lists no scanner.
    void Use_No_Scanner() { write("dll.conf", ""); }

    // Only the backend of that name (one the tests provide, such as
    // "jhfault": support/sane/FaultBackend.cpp), with `conf` as its
    // configuration file.
    void Use_Backend(const QByteArray& name, const QByteArray& conf = {}) {
        write(name + ".conf", conf);
        write("dll.conf", name + '\n');
    }

private:
    SaneTestConfig() {
        // Only this folder: a value without a trailing ":" leaves out the
        // machine's own configuration.
        qputenv("SANE_CONFIG_DIR", QFile::encodeName(dir_.path()));
#ifdef JH_SANE_TEST_SCANNER_PROGRAM
        qputenv("JH_SCANNER_PROGRAM", JH_SANE_TEST_SCANNER_PROGRAM);
#endif
#ifdef JH_SANE_BACKEND_DIR
        // The tests' own backends are found by SANE's loader there.
        const QByteArray path = qgetenv("LD_LIBRARY_PATH");
        qputenv("LD_LIBRARY_PATH", QByteArray(JH_SANE_BACKEND_DIR) + (path.isEmpty() ? "" : ":" + path));
#endif
        Use_No_Scanner();
    }

    void write(const QByteArray& name, const QByteArray& text) {
        QFile f(dir_.filePath(QString::fromLatin1(name)));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text);
    }

    QTemporaryDir dir_;
};

} // namespace jh::test
