#include "core/GoupData.h"

#include "core/AppState.h"
#include "core/frmMsg.h"
#include "platform/db/Maintenance.h"
#include "platform/db/WatchedCheck.h"
#include "platform/reader/LongWork.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>

#include <algorithm>

namespace jh {

GoupData::GoupData() = default;
GoupData::~GoupData() = default;

void GoupData::Run() {
    if (isShow) {
        msg_ = std::make_unique<frmMsg>();
        // Nothing else in the program takes the user's input until the run
        // is over; the check of the file takes its 停止.
        msg_->setWindowModality(Qt::ApplicationModal);
        QObject::connect(msg_->cmdStop, &QPushButton::clicked, [this] { checkStopped_ = true; });
        msg_->setWindowTitle(QStringLiteral("正在升级 ") + Destination);
        msg_->pb1->setValue(0);
        msg_->pb2->setValue(0);
        msg_->showCentred();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // The window goes however the run ends.
    const auto closeWindow = qScopeGuard([this] {
        msg_.reset();
        source_.reset();
        target_ = nullptr;
    });

    // Start-up makes sure the model exists; without it there is nothing to
    // upgrade to.
    if (!QFileInfo(SourceFile).isFile()) {
        OK = false;
        return;
    }

    if (QFileInfo::exists(Destination)) {
        // A file that some program holds is left alone.
        if (Is_Database_Locked(Destination)) {
            OK = false;
            return;
        }
        auto target = Database::open(Destination);
        source_ = Database::open(SourceFile, true);
        Transaction tx(*target);
        checkWholeFile();
        upgradeInto(*target);
        raiseCounters(*target);
        if (OK) tx.commit();
        return;
    }

    // A new file is made beside its name and takes the name only when whole.
    const QString building = Destination + QStringLiteral(".new");
    QFile::remove(building);
    const auto dropBuilding = qScopeGuard([&] { QFile::remove(building); });
    {
        auto target = Database::create(building);
        source_ = Database::open(SourceFile, true);
        Transaction tx(*target);
        upgradeInto(*target);
        if (!OK) return;
        tx.commit();
    }
    if (!Replace_File(building, Destination))
        throw DbError(3051, QStringLiteral("不能打开文件 '%1'。").arg(Destination));
}

void GoupData::checkWholeFile() {
    // A damaged file is not a file of an older structure: adding what it
    // lacks would leave its damage as it is, and the upgrade would say it
    // succeeded. SQLite's whole check, while the upgrade's own write lock
    // keeps everyone else from changing the file: a rare command, worth the
    // wait on a large file, which the window shows as it goes.
    if (msg_) {
        msg_->Label1[2]->setText(QStringLiteral("正在检查文件......"));
        msg_->Label1[2]->adjustSize();
        msg_->Label1[1]->clear();
        msg_->pb2->setRange(0, kCheckSteps);
        msg_->pb2->setValue(0);
        msg_->cmdStop->show();
    }
    const auto hideStop = qScopeGuard([this] {
        if (msg_) msg_->cmdStop->hide();
    });
    CheckProgress progress;
    if (msg_) progress = [this](qint64 read, qint64 pages) { return showCheck(read, pages); };
    const std::optional<QStringList> problems = Integrity_Problems_Watched(Destination, progress);
    if (!problems) throw Work_Stopped_Error();
    if (!problems->isEmpty()) throw Damaged_Database_Error(Destination);
}

bool GoupData::showCheck(qint64 read, qint64 pages) {
    // The window's events are handled every few pages, and after any read
    // that kept them waiting: a page read from a busy disk can take long.
    if (read % kPagesPerLook != 0 && lastLook_.isValid() && lastLook_.elapsed() < kLookEveryMs) return true;
    lastLook_.start();
    // Every page is read once to follow the trees; a large file's pages
    // mostly once more to compare the rows with their indexes. The bar
    // stays short of its end until the check is over.
    const qint64 expected = 2 * std::max<qint64>(pages, 1);
    msg_->pb2->setValue(int(std::min<qint64>(read * kCheckSteps / expected, kCheckSteps - 1)));
    QCoreApplication::processEvents();
    return !checkStopped_;
}

void GoupData::upgradeInto(Database& target) {
    target_ = &target;
    const QStringList tables = source_->tableNames();
    if (msg_) msg_->pb2->setMaximum(int(tables.size()) + 1);
    for (int i = 0; i < tables.size(); ++i) {
        const QString& name = tables[i];
        show(i, name, QString());
        const int state = Table_State(name);
        if (state < 0) continue;
        const TableDef def = source_->tableDef(name);
        if (state == 0) {
            Create_Table_Like(def);
            continue;
        }
        if (msg_) {
            msg_->pb1->setMaximum(int(def.fields.size()) + 1);
            msg_->pb1->setValue(0);
        }
        for (int k = 0; k < def.fields.size(); ++k) {
            show(k, name, def.fields[k].name);
            if (Field_Exists(name, def.fields[k].name)) continue;
            if (def.fields[k].autoIncrement)
                Restore_Counter(name, def.fields[k]);
            else
                Add_Field_Like(name, def.fields[k]);
        }
    }
}

void GoupData::raiseCounters(Database& target) {
    // A counter below the largest id (a file copied together by hand, a
    // counter reset) would give a new row the id of a deleted one: the
    // values of the old document would be taken for the new one's.
    try {
        Raise_Counters(target.handle());
    } catch (const DbError&) {
        OK = false;
    }
}

int GoupData::Table_State(const QString& table) const {
    if (Is_Engine_Table(table)) return -1;
    return target_->hasTable(table) ? 1 : 0;
}

bool GoupData::Field_Exists(const QString& table, const QString& field) const {
    return target_->tableDef(table).field(field) != nullptr;
}

void GoupData::Create_Table_Like(const TableDef& def) {
    if (msg_) {
        msg_->pb1->setMaximum(int(def.fields.size()) + 1);
        msg_->pb1->setValue(0);
    }
    for (int k = 0; k < def.fields.size(); ++k)
        show(k, def.name, def.fields[k].name);
    // Structure only: the model's indexes stay with the model.
    TableDef table = def;
    table.indexes.clear();
    try {
        target_->createTable(table);
        ++tablesAdded_;
    } catch (const DbError&) {
        OK = false;
    }
}

void GoupData::Add_Field_Like(const QString& table, const FieldDef& field) {
    try {
        target_->addField(table, field);
        ++fieldsAdded_;
    } catch (const DbError&) {
        OK = false;
    }
}

void GoupData::Restore_Counter(const QString& table, const FieldDef& counter) {
    // Without its counter every new row of the table (a document, a box, a
    // value) would be stored without a number.
    try {
        TableDef def = target_->tableDef(table);
        def.fields.prepend(counter);
        Remake_Table(*target_, def);
        ++fieldsAdded_;
    } catch (const DbError&) {
        OK = false;
    }
}

void GoupData::show(int index, const QString& table, const QString& field) {
    if (msg_) {
        // An empty field is the table itself.
        const bool ofTable = field.isEmpty();
        QLabel* label = msg_->Label1[ofTable ? 2 : 1];
        (ofTable ? msg_->pb2 : msg_->pb1)->setValue(index + 1);
        label->setText(QStringLiteral("正在检查[") + (ofTable ? table : field) +
                       (ofTable ? QStringLiteral("]表......") : QStringLiteral("]项......")));
        label->adjustSize();
        label->repaint();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (onStep) onStep(table, field);
}

void Remake_Table(Database& db, const TableDef& def) {
    const TableDef old = db.tableDef(def.name);
    // The names go into the statements in brackets, which cannot hold a "]";
    // a name of the file's own that has one is refused, never cut.
    const auto bracketable = [](const QList<FieldDef>& fields) {
        return std::none_of(fields.begin(), fields.end(),
                            [](const FieldDef& f) { return f.name.contains(u']'); });
    };
    if (old.name.contains(u']') || !bracketable(old.fields) || !bracketable(def.fields))
        throw DbError(3001, QStringLiteral("参数无效。"));
    // The rows wait in a table of their own while the table is made again.
    TableDef held = old;
    held.name = old.name + QStringLiteral("_remade");
    for (int n = 2; db.hasTable(held.name); ++n)
        held.name = old.name + QStringLiteral("_remade%1").arg(n);
    held.indexes.clear();
    held.properties.clear();
    for (FieldDef& f : held.fields)
        f.properties.clear();
    const auto copy = [&db](const QList<FieldDef>& fields, const QString& from, const QString& to) {
        QStringList names;
        for (const FieldDef& f : fields)
            names << u'[' + f.name + u']';
        const QString list = names.join(QStringLiteral(", "));
        db.execute(QStringLiteral("insert into [%1] (%2) select %2 from [%3]").arg(to, list, from));
    };
    Savepoint part(db);
    db.createTable(held);
    copy(old.fields, old.name, held.name);
    db.dropTable(old.name);
    TableDef remade = def;
    remade.name = old.name;
    db.createTable(remade);
    QList<FieldDef> shared;
    for (const FieldDef& f : def.fields)
        if (old.field(f.name)) shared << f;
    // In the order they were stored: a new counter numbers them so.
    if (!shared.isEmpty()) copy(shared, held.name, old.name);
    db.dropTable(held.name);
    part.commit();
}

QStringList Missing_Structure(const Database& file, const Database& model) {
    QStringList missing;
    for (const QString& table : model.tableNames()) {
        if (Is_Engine_Table(table)) continue;
        if (!file.hasTable(table)) {
            missing << table;
            continue;
        }
        const TableDef have = file.tableDef(table);
        for (const FieldDef& f : model.tableDef(table).fields)
            if (!have.field(f.name)) missing << table + u'.' + f.name;
    }
    return missing;
}

void Check_Template_Structure(const Database& templateDb) {
    std::unique_ptr<Database> reference;
    try {
        reference = Database::open(App().BlankTemplateFile, true);
    } catch (const DbError&) {
        return;
    }
    const QStringList missing = Missing_Structure(templateDb, *reference);
    if (missing.isEmpty()) return;
    const QString first = missing.first();
    const qsizetype dot = first.indexOf(u'.');
    if (dot < 0) throw DbError(3078, QStringLiteral("找不到输入表或查询 '%1'。").arg(first));
    throw DbError(3265, QStringLiteral("在此集合中找不到项目 '%1'。").arg(first));
}

} // namespace jh
