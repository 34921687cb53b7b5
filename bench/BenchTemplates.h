#pragma once

// What benchmarks of the data layer build alike: the folder of a run's files
// and the blank template every template starts as a copy of.

#include "core/DataStores.h"

#include <QString>
#include <QTemporaryDir>

namespace jh {

// The run's own folder, removed when it ends.
inline QTemporaryDir& Bench_Dir() {
    static QTemporaryDir dir;
    return dir;
}

// A blank template of the reference structure in that folder, made once.
inline QString Bench_Reference_Template() {
    static const QString path = [] {
        const QString p = Bench_Dir().filePath(QStringLiteral("ini.ftd"));
        Create_Reference_Template(p);
        return p;
    }();
    return path;
}

} // namespace jh
