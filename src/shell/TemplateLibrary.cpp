/*
 * Reads and writes the template library's rows through the settings connection, which Settings_DB
 * gives at each call. Readers walk a recordset in ID order and turn stored paths into usable ones
 * with Expand_Path_Macros, catching DbError per row or per query. Writers go through addRow, which
 * creates a row by recordset so its counter id can be returned, or through execute, which runs one
 * statement and lets DbError reach the caller. Paths going in are first rewritten by
 * Library_Path_For_Storage.
 */
#include "shell/TemplateLibrary.h"

#include "core/Helpers.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "shell/RecentFiles.h"

#include <QFileInfo>

namespace jh {

namespace {

QString textOf(const Recordset& rs, const char* field) {
    // Nz_Text turns a Null field into empty text, so a row with no name or path still reads.
    return Nz_Text(rs.value(QString::fromLatin1(field))).toText();
}

// A stored path expanded, or empty when it is blank or names no file.
QString existingFile(const QString& stored) {
    const QString path = Expand_Path_Macros(stored, QString());
    // A path of spaces only counts as blank, and a directory is not a file, so both give empty.
    return !path.trimmed().isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

// Adds a row to a table through a recordset, so that the counter gives the
// new id; the fields are set by the caller.
template <typename Fill> qint64 addRow(Database& db, const QString& table, Fill fill) {
    // The filter on ID -1 serves only to open the table for adding. The id is read after AddNew
    // and before Update, and fill runs between them, so its fields go into that same new row.
    auto rs = db.openRecordset(QStringLiteral("select * from [%1] where [ID] = ?").arg(table), {-1});
    rs->AddNew();
    const qint64 id = rs->value(QStringLiteral("ID")).toLong();
    fill(*rs);
    rs->Update();
    return id;
}

bool execute(const QString& sql, const QList<Variant>& params) {
    SettingsDBRef db = Settings_DB();
    // This gives false only when there is no settings connection. A statement that changes no row
    // still gives true, and a DbError from execute reaches the caller.
    if (!db) return false;
    db->execute(sql, params);
    return true;
}

} // namespace

QString Library_Path_For_Storage(const QString& path, const QString& macro) {
    // Only a leading program folder is the program folder: the same text
    // further on is some other folder that happens to share its name. Letter
    // case counts, as it does in the names of this file system.
    const QString app = Get_App_Path();
    // Example: if Get_App_Path gives "D:\jh\", then "D:\jh\t\a.ftd" is stored as
    // "App.Path\t\a.ftd", while "d:\jh\a.ftd" differs in case and is kept unchanged. An empty
    // program folder leaves every path as it is.
    if (!app.isEmpty() && path.startsWith(app)) return macro + path.mid(app.size());
    return path;
}

std::vector<LibraryEntry> TemplateLibrary::Categories() const {
    std::vector<LibraryEntry> out;
    SettingsDBRef db = Settings_DB();
    if (!db) return out;
    try {
        auto rs = db->openRecordset(QStringLiteral("select * from [TreeList1] order by [ID]"));
        for (; !rs->isEOF(); rs->MoveNext()) {
            // A row that throws while being read is left out and the loop goes on. An error
            // opening or moving the recordset ends the list with what was read.
            try {
                out.push_back({rs->value(QStringLiteral("ID")).toLong(), textOf(*rs, "TheName"), {}});
            } catch (const DbError&) {
            }
        }
    } catch (const DbError&) {
    }
    return out;
}

std::vector<LibraryEntry> TemplateLibrary::Category_Files(qint64 categoryId, Files which) const {
    std::vector<LibraryEntry> out;
    SettingsDBRef db = Settings_DB();
    if (!db) return out;
    try {
        auto rs = db->openRecordset(
            QStringLiteral("select * from [TreeList2] where [TreeList1] = ? order by [ID]"), {categoryId});
        for (; !rs->isEOF(); rs->MoveNext()) {
            try {
                const QString stored = textOf(*rs, "FileName");
                const QString path =
                    which == Files::All ? Expand_Path_Macros(stored, QString()) : existingFile(stored);
                if (which == Files::Existing && path.isEmpty()) continue;
                out.push_back({rs->value(QStringLiteral("ID")).toLong(), textOf(*rs, "TheName"), path});
            } catch (const DbError&) {
            }
        }
    } catch (const DbError&) {
    }
    return out;
}

QString TemplateLibrary::File_Path(qint64 fileId) const {
    SettingsDBRef db = Settings_DB();
    if (!db) return {};
    try {
        const Variant stored =
            db->scalar(QStringLiteral("select [FileName] from [TreeList2] where [ID] = ?"), {fileId});
        // A Null FileName reads as empty, and a DbError also gives empty, so callers test the
        // result instead of catching.
        return Expand_Path_Macros(Nz_Text(stored).toText(), QString());
    } catch (const DbError&) {
        return {};
    }
}

qint64 TemplateLibrary::Add_Category(const QString& name) const {
    SettingsDBRef db = Settings_DB();
    // Zero is the answer when there is no connection; a DbError from addRow is passed on.
    if (!db) return 0;
    return addRow(*db.get(), QStringLiteral("TreeList1"),
                  [&](Recordset& rs) { rs.setValue(QStringLiteral("TheName"), name); });
}

qint64 TemplateLibrary::Add_File(qint64 categoryId, const QString& path, const QString& name) const {
    SettingsDBRef db = Settings_DB();
    if (!db) return 0;
    return addRow(*db.get(), QStringLiteral("TreeList2"), [&](Recordset& rs) {
        rs.setValue(QStringLiteral("TreeList1"), categoryId);
        rs.setValue(QStringLiteral("FileName"), Library_Path_For_Storage(path));
        rs.setValue(QStringLiteral("TheName"), name);
    });
}

bool TemplateLibrary::Rename_Category(qint64 id, const QString& name) const {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return false;
    return execute(QStringLiteral("update [TreeList1] set [TheName] = ? where [ID] = ?"), {trimmed, id});
}

bool TemplateLibrary::Rename_File(qint64 id, const QString& name) const {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return false;
    return execute(QStringLiteral("update [TreeList2] set [TheName] = ? where [ID] = ?"), {trimmed, id});
}

bool TemplateLibrary::Delete_Category(qint64 id) const {
    return execute(QStringLiteral("delete from [TreeList1] where [ID] = ?"), {id});
}

bool TemplateLibrary::Remove_File(qint64 id) const {
    return execute(QStringLiteral("delete from [TreeList2] where [ID] = ?"), {id});
}

std::vector<LibraryEntry> TemplateLibrary::Frequently_Used() const {
    std::vector<LibraryEntry> out;
    SettingsDBRef db = Settings_DB();
    if (!db) return out;
    // Unlike the other readers, this one catches around the whole loop, so the first row that
    // fails to read ends the list instead of being skipped.
    try {
        auto rs = db->openRecordset(QStringLiteral("select * from [Model] order by [ID]"));
        for (; !rs->isEOF(); rs->MoveNext()) {
            const Variant idValue = rs->value(QStringLiteral("ID"));
            if (idValue.isNull()) break; // an entry without a number ends the list
            const qint64 id = idValue.toLong();
            const QString path = existingFile(textOf(*rs, "Remark"));
            // Rows with an id of 0 or below, or whose file is gone, are skipped but do not end the
            // list.
            if (id > 0 && !path.isEmpty()) out.push_back({id, textOf(*rs, "TheName"), path});
        }
    } catch (const DbError&) {
        // The entries read so far are listed.
    }
    return out;
}

FrequentAddResult TemplateLibrary::Add_Frequently_Used(const QString& path) const {
    // The temporary template is refused before the path is rewritten or any connection is taken.
    if (Is_Temp_Template(path)) return FrequentAddResult::NotListable;
    const QString stored = Library_Path_For_Storage(path);
    SettingsDBRef db = Settings_DB();
    if (!db) return FrequentAddResult::Added;
    try {
        const Variant found =
            db->scalar(QStringLiteral("select [ID] from [Model] where [Remark] = ?"), {stored});
        // The lookup compares the rewritten path, so the same file given in full or in "App.Path\"
        // form matches one row.
        if (!found.isNull()) return FrequentAddResult::AlreadyListed;
    } catch (const DbError&) {
    }
    const QString fileName = Get_File_Name(path);
    // Example: "bill.ftd" (8 characters) gives "bill", "a.ftd" gives "a", and "abcd" is shorter
    // than 5 and gives empty.
    const QString name = fileName.size() < 5 ? QString() : fileName.left(fileName.size() - 4);
    try {
        db->execute(QStringLiteral("insert into [Model] ([TheName], [Remark]) values (?, ?)"),
                    {name, stored});
    } catch (const DbError&) {
    }
    return FrequentAddResult::Added;
}

bool TemplateLibrary::Rename_Frequently_Used(qint64 id, const QString& name) const {
    // The name is stored untrimmed and may be empty, unlike in Rename_Category and Rename_File.
    return execute(QStringLiteral("update [Model] set [TheName] = ? where [ID] = ?"), {name, id});
}

bool TemplateLibrary::Remove_Frequently_Used(qint64 id) const {
    return execute(QStringLiteral("delete from [Model] where [ID] = ?"), {id});
}

bool TemplateLibrary::Set_Startup_Document(const QString& path) const {
    const QString p = path.trimmed();
    if (p.isEmpty() || !QFileInfo(p).isFile()) return false;
    // This is written through Save_Setting, not the settings connection, so it works without one.
    // The path is tested trimmed and stored trimmed.
    Save_Setting(QStringLiteral("启动文档"), Library_Path_For_Storage(p, QStringLiteral("APP.Path\\")));
    return true;
}

} // namespace jh
