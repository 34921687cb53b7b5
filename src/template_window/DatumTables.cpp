#include "template_window/DatumTables.h"

#include "core/AppState.h"
#include "core/Helpers.h"
#include "platform/base/Variant.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <QDate>

namespace jh {

namespace {

const QString kCreateTime = QStringLiteral("CreateTime");
const QString kCaption = QStringLiteral("Caption");
const QString kDescription = QStringLiteral("Description");

} // namespace

QString Datum_Name_Fault(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("名称不能为空");
    // Names are trimmed once, where the definition window takes them, and
    // stored so; a name with a blank at either end is not one of them and
    // must not stand for the library or field without it.
    if (name.front() == u' ') return QStringLiteral("名称不能以空格开头");
    if (name.back() == u' ') return QStringLiteral("名称不能以空格结尾");
    // The engine's SQL quotes a name between brackets: a bracket inside it
    // would end the name early, and a double quote starts a text there.
    static const QString forbidden = QStringLiteral("[]\"!.`");
    for (const QChar c : name) {
        if (forbidden.contains(c)) return QStringLiteral("名称中不能有字符 %1").arg(c);
        if (c.category() == QChar::Other_Control) return QStringLiteral("名称中不能有控制字符");
    }
    return QString();
}

QString Datum_Field_Name_Fault(const QString& name) {
    if (QString fault = Datum_Name_Fault(name); !fault.isEmpty()) return fault;
    // A column of one of these names hides the row number the engine keeps
    // under it, by which the grids find and write their rows.
    static const QLatin1String reserved[] = {QLatin1String("rowid"), QLatin1String("oid"),
                                             QLatin1String("_rowid_")};
    for (const QLatin1String r : reserved)
        if (name.compare(r, Qt::CaseInsensitive) == 0)
            return QStringLiteral("%1 是数据库保留的名称").arg(name);
    return QString();
}

QString Datum_Identifier(const QString& name) {
    if (const QString fault = Datum_Name_Fault(name); !fault.isEmpty())
        throw DbError(3125, QStringLiteral("'%1' 不是有效的名称：%2。").arg(name, fault));
    return u'[' + name + u']';
}

QString Datum_Table(const QString& library) {
    return QStringLiteral("D_") + library;
}

int Datum_Column_Size(int fieldLen) {
    const int size = 2 * fieldLen;
    if (size > 255) return 255;
    return size < 2 ? 2 : size;
}

std::shared_ptr<Database> Shared_Settings_DB() {
    if (!App().SettingsDB || !App().SettingsDB->isOpen())
        App().SettingsDB = std::shared_ptr<Database>(Database::open(App().SettingsDBFile));
    return App().SettingsDB;
}

QString Datum_Field_Column(Database& settings, const QString& table, qint32 fieldId) {
    const TableDef def = settings.tableDef(table);
    for (qsizetype i = 1; i < def.fields.size(); ++i) {
        const auto caption = def.fields[i].properties.constFind(kCaption);
        if (caption == def.fields[i].properties.constEnd()) continue;
        if (Val_Number(*caption) == double(fieldId)) return def.fields[i].name;
    }
    return QString();
}

bool Add_Datum_Field(const QString& libraryName, qint32 fieldId, const QString& fieldName, int fieldLen) {
    try {
        // Every save of a library or a field starts from a fresh connection,
        // which then serves everyone who takes the shared one.
        App().SettingsDB.reset();
        App().SettingsDB = std::shared_ptr<Database>(Database::open(App().SettingsDBFile));
        Database& db = *App().SettingsDB;

        const QString table = Datum_Table(libraryName);
        const int size = Datum_Column_Size(fieldLen);
        Datum_Identifier(libraryName);
        if (!db.tableNames().contains(table)) {
            // A library whose name differs from another's only in letter case
            // is not that library: its table cannot be made, and its save is
            // refused.
            TableDef def;
            def.name = table;
            FieldDef created;
            created.name = kCreateTime;
            created.type = FieldType::Text;
            created.size = 10;
            created.defaultValue = u'"' + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + u'"';
            def.fields << created;
            def.properties.insert(kDescription, libraryName);
            db.createTable(def);
        }
        if (fieldName == kCreateTime) return true;

        if (!Datum_Field_Name_Fault(fieldName).isEmpty()) return false;
        const QString column = Datum_Field_Column(db, table, fieldId);
        if (!column.isEmpty()) {
            db.renameField(table, column, fieldName);
            return true;
        }
        FieldDef field;
        field.name = fieldName;
        field.type = FieldType::Text;
        field.size = size;
        field.allowZeroLength = true;
        field.properties.insert(kCaption, QString::number(fieldId));
        db.addField(table, field);
        return true;
    } catch (const DbError&) {
        return false;
    }
}

bool Delete_Datum_Field(const QString& libraryName, const QString& fieldName) {
    if (fieldName.compare(kCreateTime, Qt::CaseInsensitive) == 0) return false;
    try {
        Shared_Settings_DB()->dropField(Datum_Table(libraryName), fieldName);
        return true;
    } catch (const DbError&) {
        return false;
    }
}

bool Delete_Datum_Table(const QString& libraryName) {
    try {
        Shared_Settings_DB()->dropTable(Datum_Table(libraryName));
        return true;
    } catch (const DbError&) {
        return false;
    }
}

std::unique_ptr<Recordset> Open_Datum_Rows(Database& settings, const QString& library) {
    return settings.openRecordset(
        QStringLiteral("select * from %1").arg(Datum_Identifier(Datum_Table(library))));
}

std::unique_ptr<Recordset> Open_Datum_Libraries(Database& settings) {
    return settings.openRecordset(QStringLiteral("Datum"));
}

std::unique_ptr<Recordset> Open_Datum_Fields(Database& settings, const Variant& libraryId) {
    if (libraryId.isNull())
        return settings.openRecordset(QStringLiteral("select * from [DatumFields] where False"));
    return settings.openRecordset(QStringLiteral("select * from [DatumFields] where [DatumID] = ?"),
                                  {libraryId});
}

void Keep_Single_Datum_Key(Database& settings, const Variant& libraryId, const QString& keyField) {
    settings.execute(QStringLiteral("update [DatumFields] set [Key] = False where [DatumID] = ? and "
                                    "[FieldName] <> ?"),
                     {libraryId, keyField});
}

double Datum_Column_Width(Database& settings, qint64 libraryId, const QString& fieldName) {
    try {
        return Nz_Number(settings.scalar(
            QStringLiteral("select [Width] from [DatumFields] where [DatumID] = ? and [FieldName] = ?"),
            {Variant(libraryId), fieldName}));
    } catch (const DbError&) {
        return 0;
    }
}

void Save_Datum_Column_Width(Database& settings, qint64 libraryId, const QString& fieldName, double twips) {
    settings.execute(
        QStringLiteral("update [DatumFields] set [Width] = ? where [DatumID] = ? and [FieldName] = ?"),
        {Variant(twips), Variant(libraryId), fieldName});
}

} // namespace jh
