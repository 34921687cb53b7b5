// Writing the canvas back to the template: the boxes' rows, then the items'
// types and their copies in the documents' value rows.

#include "designer/CanvasModel.h"

#include "designer/LayoutFields.h"
#include "output/TemplateStore.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <QSet>

#include <exception>

namespace jh {

namespace {

// The fields of Coordinate, to tell which of the layout's fields the file
// has: an older file may lack some, which are then not written.
QSet<QString> coordinateFields(Database& db) {
    QSet<QString> names;
    for (const FieldDef& f : db.tableDef(QStringLiteral("Coordinate")).fields)
        names.insert(f.name.toCaseFolded());
    return names;
}

QSet<qint32> boxRowIds(Database& db) {
    QSet<qint32> ids;
    auto rows = db.openRecordset(QStringLiteral("select id from Coordinate where isSYS=False"));
    for (; !rows->isEOF(); rows->MoveNext())
        ids.insert(qint32(rows->value(0).toLong()));
    return ids;
}

} // namespace

void CanvasModel::remember(const ItemBox& box) {
    Stored values;
    for (const LayoutField& field : Layout_Fields())
        values.push_back(field.value(box));
    stored_[box.Index()] = std::move(values);
}

CanvasModel::SaveResult CanvasModel::Save_Layout() {
    bool missingField = false;
    bool refused = false;
    // A refusal because another program holds the file: the same save
    // succeeds once it is let go.
    bool held = false;
    // A refusal because the file's pages are damaged: no upgrade and no
    // second try mends that, only the repair.
    bool damaged = false;
    const auto refusedBy = [&](const std::exception& e) {
        refused = true;
        if (const auto* db = dynamic_cast<const DbError*>(&e)) {
            held = held || Is_File_Busy_Error(*db);
            damaged = damaged || Is_File_Damaged_Error(*db);
        }
    };
    const auto refusal = [&]() -> SaveResult {
        if (held) return {SaveEnd::FileBusy};
        return {damaged ? SaveEnd::FileDamaged : SaveEnd::Refused};
    };
    Database* db = nullptr;
    try {
        db = &database_();
        db->beginTrans();
    } catch (const std::exception& e) {
        refusedBy(e);
        return refusal();
    }

    // Boxes whose rows this save wrote; they are told so once it is kept.
    QList<ItemBox*> written;
    if (needSave_) {
        try {
            const QSet<QString> fields = coordinateFields(*db);
            const QSet<qint32> rows = boxRowIds(*db);
            const auto layout = Layout_Fields();
            for (auto& [index, box] : boxes_) {
                if (index == 0 || !rows.contains(index)) continue;
                if (box->Tag.contains(QStringLiteral("Delete"))) {
                    db->execute(QStringLiteral("delete from Coordinate where id=? and isSYS=False"),
                                {Variant(index)});
                    continue;
                }
                // Only what changed since the row was read or written is
                // written again: a box that was merely loaded and saved keeps
                // its row to the byte, whatever its stored precision.
                const auto stored = stored_.find(index);
                QStringList assignments;
                QList<Variant> params;
                for (size_t i = 0; i < layout.size(); ++i) {
                    const LayoutField& field = layout[i];
                    if (!fields.contains(QString::fromLatin1(field.name).toCaseFolded())) {
                        missingField = true;
                        continue;
                    }
                    const std::optional<Variant> value = field.value(*box);
                    if (!value) continue;
                    if (stored != stored_.end() && stored->second[i] == value) continue;
                    assignments << QStringLiteral("[%1]=?").arg(QString::fromLatin1(field.name));
                    params << *value;
                }
                if (!assignments.isEmpty()) {
                    params << Variant(index);
                    db->execute(
                        QStringLiteral("update Coordinate set %1 where id=?").arg(assignments.join(u',')),
                        params);
                }
                written << box.get();
            }
        } catch (const std::exception& e) {
            refusedBy(e);
        }
    }

    TemplateStore store(*db);
    try {
        store.Normalise_Item_Types();
    } catch (const std::exception& e) {
        refusedBy(e);
    }
    try {
        store.Copy_Item_Facts_To_Values();
    } catch (const std::exception& e) {
        refusedBy(e);
    }

    if (!refused) {
        try {
            db->commitTrans();
        } catch (const std::exception& e) {
            refusedBy(e);
        }
    }
    if (refused) {
        try {
            db->rollback();
        } catch (const std::exception&) {
        }
        return refusal();
    }
    for (ItemBox* box : written) {
        box->Tag.clear();
        remember(*box);
    }
    // A file that lacks a field holds the layout as far as it can: saving
    // again would write the same, so the layout counts as saved all the same.
    needSave_ = false;
    return {missingField ? SaveEnd::FieldsMissing : SaveEnd::Saved};
}

} // namespace jh
