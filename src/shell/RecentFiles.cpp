#include "shell/RecentFiles.h"

#include "core/AppState.h"
#include "core/Helpers.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

namespace jh {

namespace {

// The slot rows: every settings row whose key name begins with "File", in the
// order they were shipped. The engine's LIKE ignores letter case, so "file1"
// counts as well.
const QString kSlotFilter = QStringLiteral("[KeyName] like ?");
const QString kSlotPattern = QStringLiteral("File*");

} // namespace

SettingsDBRef::SettingsDBRef() {
    if (App().SettingsDB && App().SettingsDB->isOpen()) db_ = App().SettingsDB;
}

SettingsDBRef Settings_DB() {
    return SettingsDBRef();
}

void Load_RecentFiles(RecentFileSlots& shown) {
    int i = 1;
    try {
        SettingsDBRef db = Settings_DB();
        if (db) {
            auto rs = db->openRecordset(QStringLiteral("select [KeyValue] from [ini] where ") + kSlotFilter +
                                            QStringLiteral(" and trim([KeyValue]) <> '' order by [id]"),
                                        {kSlotPattern});
            for (; !rs->isEOF() && i <= kRecentFilesShown; ++i) {
                shown.showSlot(i, Nz_Text(rs->value(0)).toText());
                rs->MoveNext();
            }
        }
    } catch (const DbError&) {
        // An unreadable list shows what it has so far.
    }
    for (; i <= kRecentFilesShown; ++i)
        shown.hideSlot(i);
}

void Save_RecentFile(const QString& path, RecentFileSlots& shown) {
    try {
        SettingsDBRef db = Settings_DB();
        if (db) {
            auto rs = db->openRecordset(QStringLiteral("select * from [ini] where ") + kSlotFilter +
                                            QStringLiteral(" order by [id]"),
                                        {kSlotPattern});
            // Paths name files on a file system that tells letter case
            // apart, so only the very same text counts as already listed.
            bool listed = false;
            for (; !rs->isEOF(); rs->MoveNext()) {
                if (Nz_Text(rs->value(QStringLiteral("KeyValue"))).toText() == path) {
                    listed = true;
                    break;
                }
            }
            if (!listed && rs->RecordCount() > 0) {
                // Each value moves one row down; the last row's value drops out.
                Variant carried = path;
                for (rs->MoveFirst(); !rs->isEOF(); rs->MoveNext()) {
                    const Variant old = rs->value(QStringLiteral("KeyValue"));
                    rs->Edit();
                    rs->setValue(QStringLiteral("KeyValue"), carried);
                    rs->Update();
                    carried = old;
                }
            }
        }
    } catch (const DbError&) {
        // The list stays as far as it was written; it is shown again below.
    }
    Load_RecentFiles(shown);
}

} // namespace jh
