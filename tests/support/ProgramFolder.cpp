/*
 * Makes a temporary program folder with its "ini" subfolder, writes the reference template and
 * settings database there, then points the run's state at it; newTemplate copies that template.
 */
#include "support/ProgramFolder.h"

#include "core/DataStores.h"

#include <QDir>
#include <QFile>

namespace jh::test {

ProgramFolder::ProgramFolder() {
    QDir(dir_.path()).mkpath(QStringLiteral("ini"));
    AppState state = AppState::forFolder(dir_.path());
    Create_Reference_Template(state.BlankTemplateFile);
    Create_Settings_Database(state.SettingsDBFile);
    // Set last, so the run's state names the folder only once its files exist.
    scope_ = std::make_unique<AppStateScope>(state);
}

QString ProgramFolder::newTemplate(const QString& name) const {
    const QString target = file(name);
    QFile::copy(App().BlankTemplateFile, target);
    // Adds owner write, so the copy can be changed even if the reference template is read-only.
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
    return target;
}

} // namespace jh::test
