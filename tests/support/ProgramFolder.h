#pragma once

#include "core/AppState.h"

#include <QTemporaryDir>

#include <memory>

namespace jh::test {

// A fresh program folder in a temporary directory: "ini/ini.ftd" and
// "ini/ini.itd" made from the program's table definitions, and the run's
// state pointing at it for the lifetime of the object.
class ProgramFolder {
public:
    ProgramFolder();
    QString path() const { return dir_.path() + QLatin1Char('/'); }
    // A path inside the folder.
    QString file(const QString& name) const { return path() + name; }
    // A new template file copied from the reference template.
    QString newTemplate(const QString& name) const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<AppStateScope> scope_;
};

} // namespace jh::test
