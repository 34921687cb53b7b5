/*
 * Keeps the run's state behind one pointer that App() follows: it starts at a default state, and
 * each AppStateScope points it at its own copy and puts the previous pointer back on destruction,
 * so nested scopes must end in reverse order.
 */
#include "core/AppState.h"

#include <QCoreApplication>
#include <QDir>

namespace jh {

namespace {
AppState g_defaultState;
AppState* g_current = &g_defaultState;

// Backslashes become slashes and one trailing slash is added: "C:\prog" gives "C:/prog/".
QString withSlash(QString folder) {
    folder.replace(u'\\', u'/');
    if (!folder.endsWith(u'/')) folder += u'/';
    return folder;
}
} // namespace

AppState AppState::forFolder(const QString& folder, const QString& programName) {
    AppState s;
    s.AppPath = withSlash(folder);
    s.SettingsDBFile = s.AppPath + QStringLiteral("ini/ini.itd");
    s.BlankTemplateFile = s.AppPath + QStringLiteral("ini/ini.ftd");
    s.OptionsIniFile = s.AppPath + QStringLiteral("ini/") + programName + QStringLiteral(".lic");
    return s;
}

AppState& App() { return *g_current; }

AppStateScope::AppStateScope(AppState state) : state_(std::move(state)), previous_(g_current) {
    g_current = &state_;
}

AppStateScope::~AppStateScope() { g_current = previous_; }

QString Program_Folder() {
    const QString fromEnv = qEnvironmentVariable("JIANHENG_APP_DIR");
    if (!fromEnv.isEmpty()) return withSlash(QDir(fromEnv).absolutePath());
    return withSlash(QCoreApplication::applicationDirPath());
}

} // namespace jh
