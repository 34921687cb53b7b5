#pragma once

// The locales a test starts reader processes in, and the environment they
// inherit. Locales the machine does not have installed are compiled from the
// system's definitions (the "locales" package) with localedef into a folder
// of the test program's own, which the reader finds through LOCPATH: nothing
// is installed for it.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <tuple>
#include <utility>
#include <vector>

namespace jh::test {

// Environment variables set for the processes a test starts, each put back
// as it was at the end of the scope.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second.first)
                qputenv(it->first.constData(), it->second.second);
            else
                qunsetenv(it->first.constData());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const char* name, const QByteArray& value) {
        saved_.emplace_back(QByteArray(name), std::pair{qEnvironmentVariableIsSet(name), qgetenv(name)});
        qputenv(name, value);
    }

private:
    std::vector<std::pair<QByteArray, std::pair<bool, QByteArray>>> saved_;
};

struct ReaderLocale {
    QByteArray name;   // for LC_ALL; empty: the test's own environment
    QByteArray folder; // for LOCPATH; empty for an installed locale
};

// The locale `name` ("zh_CN.GBK") compiled from `source` ("zh_CN") and
// `charmap` ("GBK"), once per test program; an empty name when the system's
// definitions or localedef are missing.
inline ReaderLocale Compiled_Locale(const char* name, const char* source, const char* charmap) {
    static QTemporaryDir folder;
    const QString target = folder.filePath(QString::fromLatin1(name));
    if (!QDir(target).exists()) {
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"),
                        {QStringLiteral("-i"), QString::fromLatin1(source), QStringLiteral("-f"),
                         QString::fromLatin1(charmap), target});
        localedef.waitForFinished(-1);
    }
    if (!QDir(target).exists(QStringLiteral("LC_CTYPE"))) return {};
    return {QByteArray(name), QFile::encodeName(folder.path())};
}

// The test's own locale, C, and a GBK and an 8-bit Turkish one when they
// can be compiled (`missing` gets the names of those that cannot).
inline QList<ReaderLocale> Reader_Test_Locales(QStringList* missing = nullptr) {
    QList<ReaderLocale> out{{QByteArray(), QByteArray()}, {QByteArrayLiteral("C"), QByteArray()}};
    for (const auto& [name, source, charmap] :
         {std::tuple{"zh_CN.GBK", "zh_CN", "GBK"}, std::tuple{"tr_TR.ISO-8859-9", "tr_TR", "ISO-8859-9"}}) {
        const ReaderLocale compiled = Compiled_Locale(name, source, charmap);
        if (!compiled.name.isEmpty())
            out.append(compiled);
        else if (missing)
            missing->append(QString::fromLatin1(name));
    }
    return out;
}

// The reader processes started in the scope run in `locale`.
inline void Use_Reader_Locale(ScopedEnvironment& environment, const ReaderLocale& locale) {
    if (locale.name.isEmpty()) return;
    environment.set("LC_ALL", locale.name);
    if (!locale.folder.isEmpty()) environment.set("LOCPATH", locale.folder);
}

} // namespace jh::test
