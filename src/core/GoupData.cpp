#include "core/GoupData.h"

#include "core/frmMsg.h"
#include "platform/db/Maintenance.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>

namespace jh {

GoupData::GoupData() = default;
GoupData::~GoupData() = default;

void GoupData::Run() {
    if (isShow) {
        msg_ = std::make_unique<frmMsg>();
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
        upgradeInto(*target);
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
            if (!Field_Exists(name, def.fields[k].name)) Add_Field_Like(name, def.fields[k]);
        }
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
    // A table that exists keeps its own numbering: a counter of the model
    // comes as a plain long integer.
    FieldDef added = field;
    added.autoIncrement = false;
    try {
        target_->addField(table, added);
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

} // namespace jh
