#include "core/TemplateMaintenance.h"

#include "platform/db/Database.h"
#include "platform/db/Maintenance.h"
#include "platform/db/Recordset.h"
#include "platform/db/Salvage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace jh {

namespace {

const auto kFileAccess = QStringLiteral("路径/文件访问错误");
const auto kHeld = QStringLiteral("文件已打开\r请关闭该文件");

// A private folder for the files a run builds: they never sit beside the
// template, so a run killed half-way leaves nothing there that the next one
// would trip over. Its name carries the process id, and folders of runs whose
// process is gone are cleared by the next run.
struct WorkFolder {
    WorkFolder() {
        const QString prefix = QStringLiteral("jh-maintenance-");
        QDir temp(QDir::tempPath());
        for (const QString& name : temp.entryList({prefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const pid_t pid = pid_t(name.mid(prefix.size()).section(u'-', 0, 0).toLongLong(&number));
            if (number && pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
                QDir(temp.filePath(name)).removeRecursively();
        }
        dir = std::make_unique<QTemporaryDir>(
            temp.filePath(prefix + QString::number(::getpid()) + QStringLiteral("-XXXXXX")));
    }
    bool isValid() const { return dir->isValid(); }
    QString file(const QString& name) const { return dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> dir;
};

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
        if (!Is_Engine_Table(name)) db->createTable(model->tableDef(name));
    tx.commit();
}

CompactOutcome Compact_Template(const QString& path) {
    CompactOutcome out;
    // A copy of a damaged file is damaged too, and the original would be
    // gone: such a file goes to the repair first.
    try {
        if (!Integrity_Problems(path).isEmpty()) {
            out.error = {3049, QStringLiteral("文件已损坏，不能压缩。\r请先用“修复文件”修复它。")};
            return out;
        }
    } catch (const DbError& e) {
        out.error = {e.number(), e.description()};
        return out;
    }
    WorkFolder work;
    if (!work.isValid()) {
        out.error = {75, kFileAccess};
        return out;
    }
    const QString compacted = work.file(QStringLiteral("compacted.ftd"));
    try {
        // No collating order is passed: a SQLite file keeps its collations
        // (NOCASE on texts) in its own schema, and the copy takes them along.
        Compact_Database(path, compacted);
        if (!Integrity_Problems(compacted).isEmpty()) throw DbError(3049, path);
    } catch (const DbError& e) {
        out.error = {e.number(), e.description()};
        return out;
    }
    // A program that opened the file meanwhile keeps it: no file some program
    // holds is replaced.
    if (Is_Database_Locked(path)) {
        out.error = {3260, kHeld};
        return out;
    }
    if (!Install_File(compacted, path)) {
        out.error = {75, kFileAccess};
        return out;
    }
    out.ok = true;
    return out;
}

namespace {

// Brings into the fresh file what only the damaged one has, as far as its
// definitions can still be read: tables the reference template lacks, and
// fields of its tables that are the damaged file's own. A field whose name
// the reference does not know but whose place a reference field missing from
// the definition takes is that field under a damaged name (Match_Columns):
// it is no field of its own, and its values go to the reference's field.
void Bring_Extras(const QString& damaged, const QString& fresh) {
    auto source = Database::open(damaged, true);
    auto target = Database::open(fresh);
    for (const QString& name : source->tableNames()) {
        if (Is_Engine_Table(name)) continue;
        const TableDef def = source->tableDef(name);
        Transaction tx(*target);
        if (!target->hasTable(name)) {
            TableDef table = def;
            table.indexes.clear();
            target->createTable(table);
        } else {
            QStringList stored, fields;
            for (const FieldDef& f : def.fields)
                stored << f.name;
            for (const FieldDef& f : target->tableDef(name).fields)
                fields << f.name;
            const QList<int> at = Match_Columns(stored, fields);
            for (qsizetype i = 0; i < def.fields.size(); ++i) {
                if (at[i] >= 0) continue;
                // A table that exists keeps its own numbering.
                FieldDef added = def.fields[i];
                added.autoIncrement = false;
                target->addField(name, added);
            }
        }
        tx.commit();
    }
}

const auto kDocuments = QStringLiteral("TaoDa");

// The tables of items and of their values, and a row of theirs whose order
// or type is none the program writes: damaged bytes where those values were.
const QStringList kItemTables{QStringLiteral("Item"), QStringLiteral("td_Item")};
const auto kValueOfNothing = QStringLiteral(
    "[Auto_ID] < 0 or ([DataType] is not null and [DataType] not in ('', '文本', '数字', '日期', '图片'))");

// How many such rows the template holds; 0 when its tables cannot tell.
qint64 valuesOfNothing(const QString& path) {
    qint64 rows = 0;
    try {
        auto db = Database::open(path, true);
        for (const QString& table : kItemTables)
            rows += db->scalar(QStringLiteral("select count(*) from [%1] where ").arg(table) + kValueOfNothing)
                        .toLong();
    } catch (const DbError&) {
        // A template of an older structure: the upgrade's to mend.
    }
    return rows;
}

// What the repair leaves out of the rebuilt file after the salvage.
struct Dropped {
    qint64 damaged = 0; // rows holding a value the program never writes
    qint64 orphans = 0; // value rows whose document does not exist
};

// Rows of the rebuilt template that are none of a template's: values of
// items whose order or type is none the program writes (a damaged page
// gives such values where its bytes were), and value rows whose document
// does not exist. Those are rows of documents deleted before the damage,
// found again on freed pages, or temporary rows, which the template window
// deletes itself; the values of a document that may be among the lost rows
// (its id within `documentsUnread`) stay.
Dropped Drop_Rows_Of_Nothing(const QString& fresh, const QList<std::pair<qint64, qint64>>& documentsUnread) {
    Dropped dropped;
    auto db = Database::open(fresh);
    Transaction tx(*db);
    for (const QString& table : kItemTables)
        dropped.damaged += db->execute(QStringLiteral("delete from [%1] where ").arg(table) + kValueOfNothing);
    const auto snapshot = db->openSnapshot(QStringLiteral(
        "select [id], [TaoDa_id] from [td_Item] where [TaoDa_id] is not null and [TaoDa_id] not in "
        "(select [id] from [TaoDa])"));
    QList<qint64> orphans;
    for (; !snapshot->isEOF(); snapshot->MoveNext()) {
        const qint64 document = snapshot->value(1).toLong();
        const bool mayBeLost = std::any_of(documentsUnread.begin(), documentsUnread.end(), [&](const auto& r) {
            return document > r.first && document <= r.second;
        });
        if (!mayBeLost) orphans << snapshot->value(0).toLong();
    }
    for (qint64 id : std::as_const(orphans))
        dropped.orphans += db->execute(QStringLiteral("delete from [td_Item] where [id] = ?"), {id});
    tx.commit();
    return dropped;
}

} // namespace

bool Holds_Template_Tables(const QString& path, const QString& referencePath) {
    QMap<QString, QStringList> own;
    try {
        own = Stored_Fields(path);
    } catch (const DbError&) {
        return true; // a schema that does not read is a damaged one
    }
    for (const QString& table : Stored_Fields(referencePath).keys())
        if (!Is_Engine_Table(table) && !table.startsWith(QLatin1String("sqlite_")))
            for (const QString& name : own.keys())
                if (name.compare(table, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QStringList Damaged_Definitions(const QString& path, const QString& referencePath) {
    QStringList damaged;
    try {
        damaged = Differing_Definitions(path, referencePath);
        const QMap<QString, QStringList> file = Stored_Fields(path);
        const QMap<QString, QStringList> reference = Stored_Fields(referencePath);
        for (auto table = reference.begin(); table != reference.end(); ++table) {
            if (Is_Engine_Table(table.key()) || !file.contains(table.key())) continue;
            const QStringList& stored = file[table.key()];
            const QList<int> at = Match_Columns(stored, table.value());
            for (qsizetype i = 0; i < stored.size(); ++i)
                if (at[i] >= 0 && stored[i].compare(table.value()[at[i]], Qt::CaseInsensitive) != 0)
                    damaged << table.key() + u'.' + stored[i];
        }
    } catch (const DbError&) {
        // What cannot be read is SQLite's check's to find.
    }
    return damaged;
}

namespace {

RepairOutcome repairTemplate(const QString& path, const QString& referencePath) {
    RepairOutcome out;
    QStringList problems;
    // A file whose first page is overwritten is no database to SQLite: its
    // rows can still be read from its table pages.
    bool schemaLost = false;
    const auto check = [&](const QString& file) {
        try {
            problems = Integrity_Problems(file);
        } catch (const DbError& e) {
            if (e.number() != 3049) {
                out.error = {e.number(), e.description()};
                return false;
            }
            schemaLost = true;
        }
        return true;
    };
    const auto notTemplate = [&] {
        out.error = {3049, QStringLiteral("'%1' 不是套打模板文件：其中没有模板的表。").arg(path)};
        return out;
    };
    // SQLite reads the file as its header says: a damaged page size makes
    // garbage of every page. The header then goes to the copy as the pages
    // show it, and the copy is what is checked and read.
    const bool headerDamaged = Header_Contradicts_Pages(path);
    if (!headerDamaged) {
        if (!check(path)) return out;
        if (!schemaLost && problems.isEmpty()) {
            if (!Holds_Template_Tables(path, referencePath)) return notTemplate();
            problems = Damaged_Definitions(path, referencePath);
            // A page of zeros, or of another value's bytes, where a long
            // value ran passes SQLite's check; its bytes make no value the
            // program writes.
            if (problems.isEmpty() && (Holds_Damaged_Texts(path) || valuesOfNothing(path) > 0))
                problems << QStringLiteral("values");
            if (problems.isEmpty()) {
                out.kind = RepairOutcome::Sound;
                return out;
            }
        }
    }

    WorkFolder work;
    // The damaged file is read from a copy: nothing the reading makes (a
    // lock file, a journal) comes beside the template.
    const QString damaged = work.file(QStringLiteral("damaged.ftd"));
    const QString fresh = work.file(QStringLiteral("repaired.ftd"));
    // Messages name the user's file, never the work folder's copies.
    const auto fail = [&](const DbError& e) {
        QString text = e.description();
        text.replace(damaged, path).replace(fresh, path);
        out.error = {e.number(), text};
        return out;
    };
    if (!work.isValid() || !QFile::copy(path, damaged)) {
        out.error = {75, kFileAccess};
        return out;
    }
    if (headerDamaged) {
        QFile::setPermissions(damaged, QFile::permissions(damaged) | QFileDevice::WriteOwner);
        Header_Contradicts_Pages(damaged, true);
        if (!check(damaged)) return fail(DbError(out.error.number, out.error.description));
    }
    if (!schemaLost && !Holds_Template_Tables(damaged, referencePath)) return notTemplate();
    // The documents' rows that may be lost: the values of such a document
    // stay, the others' are not brought back.
    QList<std::pair<qint64, qint64>> documentsUnread;
    try {
        Create_Empty_Like(referencePath, fresh);
        if (!schemaLost) {
            try {
                Bring_Extras(damaged, fresh);
            } catch (const DbError&) {
                // Definitions the layer cannot read: the rows go to the
                // tables and fields the reference has.
            }
            try {
                Salvage salvage(damaged, fresh);
                for (const QString& table : salvage.tables()) {
                    if (Is_Engine_Table(table)) continue;
                    const SalvageCount c = salvage.copyTable(table);
                    out.copied += c.copied;
                    out.lost += c.lost;
                    out.lostAtMost = out.lostAtMost || c.lostAtMost;
                    if (table.compare(kDocuments, Qt::CaseInsensitive) == 0) documentsUnread = c.unread;
                }
                const SalvageCount rest = salvage.unplaced();
                out.lost += rest.lost;
                out.lostAtMost = out.lostAtMost || rest.lostAtMost;
                salvage.commit();
            } catch (const DbError&) {
                // The schema cannot be read after all: nothing was written,
                // and the rows are read from the pages into a fresh file of
                // the reference's structure.
                schemaLost = true;
                out.copied = out.lost = 0;
                out.lostAtMost = false;
                QFile::remove(fresh);
                Create_Empty_Like(referencePath, fresh);
            }
        }
        if (schemaLost) {
            QMap<QString, SalvageCount> byTable;
            const SalvageCount c = Salvage_Pages(damaged, fresh, referencePath, &byTable);
            out.copied = c.copied;
            out.lost = c.lost;
            out.lostAtMost = c.lostAtMost;
            documentsUnread = byTable.value(kDocuments).unread;
        }
        const Dropped dropped = Drop_Rows_Of_Nothing(fresh, documentsUnread);
        out.copied -= dropped.damaged + dropped.orphans;
        out.lost += dropped.damaged;
        out.orphans = dropped.orphans;
    } catch (const DbError& e) {
        return fail(e);
    }
    if (Is_Database_Locked(path)) {
        out.error = {3260, kHeld};
        return out;
    }
    const QString keptAs = Free_Backup_Name(path, QStringLiteral(".damaged"));
    if (!Install_File(fresh, path, keptAs)) {
        out.error = {75, kFileAccess};
        return out;
    }
    out.kind = RepairOutcome::Rebuilt;
    out.keptAs = keptAs;
    return out;
}

} // namespace

RepairOutcome Repair_Template(const QString& path, const QString& referencePath) {
    // The checks read the reference template and the file through the
    // database layer: whatever of them fails ends the repair with its
    // message, not the command.
    try {
        return repairTemplate(path, referencePath);
    } catch (const DbError& e) {
        RepairOutcome out;
        out.error = {e.number(), e.description()};
        return out;
    }
}

} // namespace jh
