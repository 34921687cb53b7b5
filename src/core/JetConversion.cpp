#include "core/JetConversion.h"

#include "core/TemplateMaintenance.h"
#include "platform/db/Database.h"
#include "platform/db/Maintenance.h"
#include "platform/jet/JetFile.h"

#include <QFile>
#include <QScopeGuard>

#include <sqlite3.h>

#include <unistd.h>

namespace jh {

namespace {

// The fields of a Jet table in the layer's terms; only the first counter
// stays one (a table has one row number).
QList<FieldDef> fieldsOf(const QString& table, const QList<JetColumn>& columns) {
    QList<FieldDef> fields;
    bool counter = false;
    for (const JetColumn& c : columns) {
        std::optional<FieldDef> f = Jet_Field(c);
        if (!f)
            throw DbError(
                3421, QStringLiteral("数据类型转换错误。字段 '%1.%2' 的类型不能转换。").arg(table, c.name));
        if (f->autoIncrement) {
            if (counter) f->autoIncrement = false;
            counter = true;
        }
        fields << *f;
    }
    return fields;
}

} // namespace

void Convert_Jet_Table(Database& db, const QString& table, const QList<JetColumn>& columns,
                       const JetRowReader& rows) {
    // The engine's own tables stay behind, as in every other copy of tables:
    // the template has its own "MSysProperties", which a source's would
    // otherwise fill with the properties of another file.
    if (Is_Engine_Table(table)) return;
    QList<FieldDef> fields = fieldsOf(table, columns);
    if (!db.hasTable(table)) {
        TableDef def;
        def.name = table;
        def.fields = fields;
        db.createTable(def);
    } else {
        const TableDef have = db.tableDef(table);
        for (FieldDef f : fields) {
            if (have.field(f.name)) continue;
            f.autoIncrement = false;
            f.required = false; // the rows come after the field
            db.addField(table, f);
        }
    }
    QStringList names, marks;
    for (const JetColumn& c : columns) {
        names << u'[' + c.name + u']';
        marks << QStringLiteral("?");
    }
    const QString insert =
        QStringLiteral("insert into [%1] (%2) values (%3)")
            .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    // The layer's values carry no bytes: those of binary and OLE columns go
    // into the row just inserted, through the handle of the same connection
    // (and so inside its transaction).
    QStringList sets;
    QList<int> byteColumns;
    for (int i = 0; i < columns.size(); ++i)
        if (fields[i].type == FieldType::Binary || fields[i].type == FieldType::LongBinary) {
            sets << QStringLiteral("\"%1\" = ?")
                        .arg(QString(columns[i].name).replace(u'"', QStringLiteral("\"\"")));
            byteColumns << i;
        }
    const auto bytesRefused = [&] {
        return DbError(3421, QStringLiteral("数据类型转换错误。表 '%1' 的二进制字段不能写入。").arg(table));
    };
    sqlite3_stmt* setBytes = nullptr;
    const auto finalize = qScopeGuard([&] { sqlite3_finalize(setBytes); });
    if (!byteColumns.isEmpty()) {
        const QByteArray sql =
            QStringLiteral("UPDATE \"%1\" SET %2 WHERE rowid = ?")
                .arg(QString(table).replace(u'"', QStringLiteral("\"\"")), sets.join(QStringLiteral(", ")))
                .toUtf8();
        if (sqlite3_prepare_v2(db.handle(), sql.constData(), -1, &setBytes, nullptr) != SQLITE_OK)
            throw bytesRefused();
    }
    rows([&](const JetRow& row) {
        db.execute(insert, row.values);
        if (!setBytes) return;
        bool any = false;
        for (int k = 0; k < byteColumns.size(); ++k) {
            const auto bytes = row.bytes.constFind(byteColumns[k]);
            if (bytes == row.bytes.constEnd()) {
                sqlite3_bind_null(setBytes, k + 1);
                continue;
            }
            any = true;
            sqlite3_bind_blob64(setBytes, k + 1, bytes->constData(), sqlite3_uint64(bytes->size()),
                                SQLITE_TRANSIENT);
        }
        if (!any) return;
        sqlite3_bind_int64(setBytes, int(byteColumns.size()) + 1, sqlite3_last_insert_rowid(db.handle()));
        const int rc = sqlite3_step(setBytes);
        sqlite3_reset(setBytes);
        sqlite3_clear_bindings(setBytes);
        if (rc != SQLITE_DONE) throw bytesRefused();
    });
}

QString Convert_Jet_Template(const QString& path, const QString& referencePath) {
    auto jet = JetDatabase::open(path);
    const QString fresh = path + QStringLiteral(".convert");
    QFile::remove(fresh);
    const auto dropFresh = qScopeGuard([&] { QFile::remove(fresh); });
    Create_Empty_Like(referencePath, fresh);
    {
        auto db = Database::open(fresh);
        Transaction tx(*db);
        for (const QString& table : jet->tableNames())
            Convert_Jet_Table(*db, table, jet->columns(table),
                              [&](const auto& row) { jet->readRowsWithBytes(table, row); });
        tx.commit();
    }
    jet.reset();
    const QString keptAs = Free_Backup_Name(path, QStringLiteral(".jet.bak"));
    if (!QFile::copy(path, keptAs) || !Replace_File(fresh, path)) {
        QFile::remove(keptAs);
        throw DbError(3051, QStringLiteral("不能打开文件 '%1'。").arg(path));
    }
    return keptAs;
}

} // namespace jh
