#include "core/TemplateMaintenance.h"

#include "core/GoupData.h"
#include "platform/db/Database.h"
#include "platform/db/Maintenance.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <unistd.h>

namespace jh {

namespace {

bool isSystemTable(const QString& name) {
    return name.left(4).compare(QLatin1String("MSYS"), Qt::CaseInsensitive) == 0;
}

// The original stays under its new name while the same file keeps its old
// one until the rebuilt file replaces it: a crash between the two steps
// leaves both.
bool keepCopy(const QString& path, const QString& keptAs) {
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(keptAs).constData()) == 0) return true;
    return QFile::copy(path, keptAs);
}

} // namespace

QString Compaction_Target(const QString& path) {
    return path.left(path.size() - 3) + QStringLiteral("bak");
}

QString Free_Backup_Name(const QString& path, const QString& suffix) {
    QString name = path + suffix;
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = path + u'.' + QString::number(n) + suffix;
    return name;
}

void Create_Empty_Like(const QString& modelPath, const QString& path) {
    auto model = Database::open(modelPath, true);
    auto db = Database::create(path);
    Transaction tx(*db);
    for (const QString& name : model->tableNames())
        if (!isSystemTable(name)) db->createTable(model->tableDef(name));
    tx.commit();
}

CompactOutcome Compact_Template(const QString& path) {
    CompactOutcome out;
    const QString target = Compaction_Target(path);
    try {
        // No collating order is passed: a SQLite file keeps its collations
        // (NOCASE on texts) in its own schema, and the copy takes them along.
        Compact_Database(path, target);
    } catch (const DbError& e) {
        out.error = {e.number(), e.description()};
        return out;
    }
    if (!Replace_File(target, path)) {
        // The compacted copy stays under the target's name.
        out.error = {75, QStringLiteral("路径/文件访问错误")};
        return out;
    }
    out.ok = true;
    return out;
}

RepairOutcome Repair_Template(const QString& path, const QString& referencePath) {
    RepairOutcome out;
    QStringList problems;
    try {
        problems = Integrity_Problems(path);
    } catch (const DbError& e) {
        out.error = {e.number(), e.description()};
        return out;
    }
    if (problems.isEmpty()) {
        out.kind = RepairOutcome::Sound;
        return out;
    }

    const QString fresh = path + QStringLiteral(".repair");
    QFile::remove(fresh);
    const auto dropFresh = qScopeGuard([&] { QFile::remove(fresh); });
    try {
        Create_Empty_Like(referencePath, fresh);
        // What only the damaged file has, as far as its definitions can still
        // be read.
        try {
            GoupData extra;
            extra.SourceFile = path;
            extra.Destination = fresh;
            extra.Run();
        } catch (const DbError&) {
        }
        Salvage salvage(path, fresh);
        for (const QString& table : salvage.tables()) {
            if (isSystemTable(table)) continue;
            const SalvageCount c = salvage.copyTable(table);
            out.copied += c.copied;
            out.lost += c.lost;
        }
        salvage.commit();
    } catch (const DbError& e) {
        out.error = {e.number(), e.description()};
        return out;
    }
    const QString keptAs = Free_Backup_Name(path, QStringLiteral(".damaged"));
    if (!keepCopy(path, keptAs) || !Replace_File(fresh, path)) {
        QFile::remove(keptAs);
        out.error = {75, QStringLiteral("路径/文件访问错误")};
        return out;
    }
    out.kind = RepairOutcome::Rebuilt;
    out.keptAs = keptAs;
    return out;
}

} // namespace jh
