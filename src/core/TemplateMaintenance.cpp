#include "core/TemplateMaintenance.h"

#include "core/FileInUse.h"
#include "platform/db/Database.h"
#include "platform/db/Maintenance.h"
#include "platform/db/Recordset.h"
#include "platform/db/salvage/Salvage.h"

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

// A file another program holds is not broken: the same command succeeds once
// it is let go. It is said in the one wording every action uses.
MaintenanceError errorOf(const DbError& e) {
    if (Is_File_Busy_Error(e)) return {e.number(), File_Busy_Text()};
    return {e.number(), e.description()};
}

MaintenanceError busy() {
    return {3260, File_Busy_Text()};
}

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
    // The kept file's journal or log goes under its name too.
    const auto taken = [](const QString& name) {
        if (QFileInfo::exists(name)) return true;
        for (const QString& side : Sidecar_Suffixes())
            if (QFileInfo::exists(name + side)) return true;
        return false;
    };
    QString name = path + suffix;
    for (int n = 2; taken(name); ++n)
        name = path + u'.' + QString::number(n) + suffix;
    return name;
}

void Create_Empty_Like(const QString& modelPath, const QString& path) {
    auto model = Database::open(modelPath, true);
    auto db = Database::create(path);
    Write_Unsynced(db->handle());
    Transaction tx(*db);
    for (const QString& name : model->tableNames())
        if (!Is_Engine_Table(name)) db->createTable(model->tableDef(name));
    tx.commit();
}

namespace {

const auto kDocuments = QStringLiteral("TaoDa");
// A document's values name it by their document column, one of each item.
const SalvageOwners kValuesOfDocuments{kDocuments, QStringLiteral("td_Item"), QStringLiteral("TaoDa_id"),
                                       QStringLiteral("TheName")};

// Value rows whose document does not exist: values of documents deleted by
// versions that left them (their clean-up ran only at the next delete), or
// of a delete that did not finish. No window shows them, and they are to
// leave the file with the documents they belonged to.
const auto kOrphans = QStringLiteral(
    "from [td_Item] where [TaoDa_id] is not null and [TaoDa_id] not in (select [id] from [TaoDa])");

// The highest document id the value rows name, as far as a document id can
// be one (the field is a Long): ids the documents' counter gave out, also
// where those documents are gone.
qint64 documentsNamed(Database& db) {
    return db.scalar(QStringLiteral("select max([TaoDa_id]) from [td_Item] where [TaoDa_id] <= 2147483647"))
        .toLong();
}

// What Tidy_Sound_Copy did.
struct Tidied {
    qint64 orphans = 0; // value rows of no document dropped
    int counters = 0;   // counters raised
};

// Puts a sound template's own rows in order, in one transaction: its
// counters go on after every id given out, and the value rows of documents
// that do not exist are dropped, their bytes overwritten (the layer deletes
// securely). A template of an older structure, without the tables of its
// documents, has no such rows.
Tidied Tidy_Sound_Copy(const QString& file) {
    Tidied done;
    auto db = Database::open(file);
    Transaction tx(*db);
    QMap<QString, qint64> givenOut;
    bool documents = true;
    try {
        givenOut.insert(kDocuments, documentsNamed(*db));
    } catch (const DbError& e) {
        if (!Is_Missing_Structure_Error(e)) throw;
        documents = false;
    }
    done.counters = Raise_Counters(db->handle(), givenOut);
    try {
        if (documents) done.orphans = db->execute(QStringLiteral("delete ") + kOrphans);
    } catch (const DbError& e) {
        if (!Is_Missing_Structure_Error(e)) throw;
    }
    tx.commit();
    return done;
}

// A private folder's copy named as the user's file in messages.
MaintenanceError named(const DbError& e, const QString& path, const QStringList& copies) {
    MaintenanceError error = errorOf(e);
    for (const QString& copy : copies)
        error.description.replace(copy, path);
    return error;
}

} // namespace

CompactOutcome Compact_Template(const QString& path) {
    CompactOutcome out;
    std::unique_ptr<HeldFile> held;
    try {
        held = HeldFile::take(path);
    } catch (const DbError& e) {
        out.error = errorOf(e);
        return out;
    }
    WorkFolder work;
    if (!work.isValid()) {
        out.error = {75, kFileAccess};
        return out;
    }
    const QString copy = work.file(QStringLiteral("template.ftd"));
    const QString compacted = work.file(QStringLiteral("compacted.ftd"));
    if (!held->copyTo(copy)) {
        out.error = {75, kFileAccess};
        return out;
    }
    try {
        // A copy of a damaged file is damaged too, and the original would be
        // gone: such a file goes to the repair first. So does one whose
        // journal or log SQLite could not take in: the copy lacks what they
        // hold.
        const bool unconsumed =
            (!held->settled() && !held->sidecars().isEmpty()) || held->rollbackIncomplete();
        if (unconsumed || !Integrity_Problems(copy).isEmpty()) {
            out.error = {3049, File_Damaged_Text(QStringLiteral("不能压缩"))};
            return out;
        }
        Tidy_Sound_Copy(copy);
        // No collating order is passed: a SQLite file keeps its collations
        // (NOCASE on texts) in its own schema, and the copy takes them along.
        // Only live rows are copied: nothing of what was deleted comes along.
        Compact_Database(copy, compacted);
        if (!Integrity_Problems(compacted).isEmpty()) throw DbError(3049, path);
    } catch (const DbError& e) {
        out.error = named(e, path, {copy, compacted});
        return out;
    }
    // A program that listed itself meanwhile waits for the file: it is not
    // replaced under it.
    if (!held->alone()) {
        out.error = busy();
        return out;
    }
    if (!held->replaceWith(compacted)) {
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
    Write_Unsynced(target->handle());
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
    Write_Unsynced(db->handle());
    Transaction tx(*db);
    for (const QString& table : kItemTables)
        dropped.damaged += db->execute(QStringLiteral("delete from [%1] where ").arg(table) + kValueOfNothing);
    const auto snapshot = db->openSnapshot(QStringLiteral("select [id], [TaoDa_id] ") + kOrphans);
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
    // The salvage sets each counter after the highest number the damaged
    // file had given out where it can still be read; never below an id
    // the rebuilt file holds.
    Raise_Counters(db->handle());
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

// One repair: the file is taken once (HeldFile) and held from the first look
// to the swap, so that no other program writes what the repair has read or
// finds its file renamed under it. Every step reads the copy taken under
// the hold, in a private folder: nothing the reading makes (a lock file, a
// journal) comes beside the template, and a run killed at any moment leaves
// the template as it was.
class RepairSession {
public:
    RepairSession(const QString& path, const QString& referencePath)
        : path_(path), reference_(referencePath) {}

    RepairOutcome run() {
        try {
            held_ = HeldFile::take(path_);
        } catch (const DbError& e) {
            out_.error = errorOf(e);
            return out_;
        }
        if (!work_.isValid() || !held_->copyTo(damaged_)) {
            out_.error = {75, kFileAccess};
            return out_;
        }
        switch (look()) {
        case Look::Failed:
            return out_;
        case Look::NotTemplate:
            out_.error = {3049, QStringLiteral("'%1' 不是套打模板文件：其中没有模板的表。").arg(path_)};
            return out_;
        case Look::Sound:
            return tidy();
        case Look::Damaged:
            return rebuild();
        }
        return out_;
    }

private:
    enum class Look { Sound, Damaged, NotTemplate, Failed };

    // What the copy shows: sound, damaged (also when SQLite cannot read its
    // schema: schemaLost_), or no template at all.
    Look look() {
        // SQLite reads the file as its header says: a damaged page size makes
        // garbage of every page. The copy's header is then written as its
        // pages show it, and the copy is what is read.
        const bool headerDamaged = Header_Contradicts_Pages(damaged_);
        if (headerDamaged) Header_Contradicts_Pages(damaged_, true);
        QStringList problems;
        try {
            problems = Integrity_Problems(damaged_);
        } catch (const DbError& e) {
            // A file whose first page is overwritten is no database to
            // SQLite: its rows can still be read from its table pages.
            if (e.number() != 3049) {
                fail(e);
                return Look::Failed;
            }
            schemaLost_ = true;
        }
        if (!schemaLost_ && !Holds_Template_Tables(damaged_, reference_)) return Look::NotTemplate;
        if (schemaLost_ || headerDamaged || !problems.isEmpty()) return Look::Damaged;
        if (!Damaged_Definitions(damaged_, reference_).isEmpty()) return Look::Damaged;
        // A page of zeros, or of another value's bytes, where a long value
        // ran passes SQLite's check; its bytes make no value the program
        // writes.
        if (Holds_Damaged_Texts(damaged_) || valuesOfNothing(damaged_) > 0) return Look::Damaged;
        // A journal or log SQLite could not take in holds what the copy
        // lacks: the file is rebuilt from what its pages hold, and they stay
        // with the kept original.
        if (!held_->settled() && !held_->sidecars().isEmpty()) return Look::Damaged;
        // A journal SQLite could not roll back whole: what it stopped short
        // of is rolled back onto the copy, which then is not the file; what
        // the journal lost leaves pages of the unfinished work.
        if (held_->rollbackIncomplete()) return Look::Damaged;
        return Look::Sound;
    }

    // A sound template keeps its bytes unless its own rows are out of order:
    // a counter below an id given out, values of no document.
    RepairOutcome tidy() {
        Tidied done;
        try {
            done = Tidy_Sound_Copy(damaged_);
        } catch (const DbError& e) {
            return fail(e);
        }
        out_.kind = RepairOutcome::Sound;
        if (done.orphans == 0 && done.counters == 0) return out_;
        out_.orphans = done.orphans;
        if (!install(QString())) return out_;
        out_.kind = RepairOutcome::Tidied;
        return out_;
    }

    RepairOutcome rebuild() {
        // The documents' rows that may be lost: the values of such a document
        // stay, the others' are not brought back.
        QList<std::pair<qint64, qint64>> documentsUnread;
        try {
            Create_Empty_Like(reference_, fresh_);
            salvage(documentsUnread);
            const Dropped dropped = Drop_Rows_Of_Nothing(fresh_, documentsUnread);
            out_.copied -= dropped.damaged + dropped.orphans;
            out_.lost += dropped.damaged;
            out_.orphans = dropped.orphans;
        } catch (const DbError& e) {
            return fail(e);
        }
        const QString keptAs = Free_Backup_Name(path_, QStringLiteral(".damaged"));
        if (!install(keptAs)) return out_;
        out_.kind = RepairOutcome::Rebuilt;
        out_.keptAs = keptAs;
        return out_;
    }

    // Every row that can be read from the copy goes into the fresh file:
    // through SQLite where it reads the schema, from the pages where it
    // cannot.
    void salvage(QList<std::pair<qint64, qint64>>& documentsUnread) {
        if (!schemaLost_) {
            try {
                Bring_Extras(damaged_, fresh_);
            } catch (const DbError&) {
                // Definitions the layer cannot read: the rows go to the
                // tables and fields the reference has.
            }
            try {
                Salvage salvage(damaged_, fresh_, kValuesOfDocuments);
                for (const QString& table : salvage.tables()) {
                    if (Is_Engine_Table(table)) continue;
                    const SalvageCount c = salvage.copyTable(table);
                    out_.copied += c.copied;
                    out_.lost += c.lost;
                    out_.foreign += c.foreign;
                    out_.lostAtMost = out_.lostAtMost || c.lostAtMost;
                    if (table.compare(kDocuments, Qt::CaseInsensitive) == 0) documentsUnread = c.unread;
                }
                const SalvageCount rest = salvage.unplaced();
                out_.lost += rest.lost;
                out_.lostAtMost = out_.lostAtMost || rest.lostAtMost;
                salvage.commit();
                return;
            } catch (const DbError&) {
                // The schema cannot be read after all: nothing was written,
                // and the rows are read from the pages into a fresh file of
                // the reference's structure.
                schemaLost_ = true;
                out_.copied = out_.lost = out_.foreign = 0;
                out_.lostAtMost = false;
                QFile::remove(fresh_);
                Create_Empty_Like(reference_, fresh_);
            }
        }
        QMap<QString, SalvageCount> byTable;
        const SalvageCount c = Salvage_Pages(damaged_, fresh_, reference_, &byTable, kValuesOfDocuments);
        out_.copied = c.copied;
        out_.lost = c.lost;
        out_.foreign = c.foreign;
        out_.lostAtMost = c.lostAtMost;
        documentsUnread = byTable.value(kDocuments).unread;
    }

    // The file built (the fresh one, or the tidied copy) takes the
    // template's name; with keptAs the original stays under that name.
    bool install(const QString& keptAs) {
        // A program that listed itself meanwhile waits for the file: it is
        // not replaced under it.
        if (!held_->alone()) {
            out_.error = busy();
            out_.kind = RepairOutcome::Failed;
            return false;
        }
        if (!held_->replaceWith(keptAs.isEmpty() ? damaged_ : fresh_, keptAs)) {
            out_.error = {75, kFileAccess};
            out_.kind = RepairOutcome::Failed;
            return false;
        }
        return true;
    }

    RepairOutcome fail(const DbError& e) {
        out_.kind = RepairOutcome::Failed;
        out_.error = named(e, path_, {damaged_, fresh_});
        return out_;
    }

    const QString path_;
    const QString reference_;
    std::unique_ptr<HeldFile> held_;
    WorkFolder work_;
    // The file as taken, then what its header and the checks make of it.
    const QString damaged_ = work_.file(QStringLiteral("damaged.ftd"));
    const QString fresh_ = work_.file(QStringLiteral("repaired.ftd"));
    bool schemaLost_ = false;
    RepairOutcome out_;
};

} // namespace

RepairOutcome Repair_Template(const QString& path, const QString& referencePath) {
    // The checks read the reference template and the file through the
    // database layer: whatever of them fails ends the repair with its
    // message, not the command.
    try {
        return RepairSession(path, referencePath).run();
    } catch (const DbError& e) {
        RepairOutcome out;
        out.error = errorOf(e);
        return out;
    }
}

} // namespace jh
