/*
 * Reads and writes settings kept as rows of the table "ini" (KeyName, KeyValue, Remark), either in
 * the settings database named by the application state or in a template file, and passes
 * profile-file values through. Every reader and writer finds its rows through openSettingRows:
 * reads use a snapshot and writes use an editable recordset. Writers given a path pass each
 * failing step over through quietly, so a broken or missing file leaves the setting unwritten
 * without an error. The writer given an open Database lets every failure reach its caller.
 */
#include "core/Settings.h"

#include "core/AppState.h"
#include "core/Helpers.h"
#include "platform/base/ProfileFile.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <QFileInfo>

namespace jh {

namespace {

constexpr int kIniValueBytes = 1023;

std::unique_ptr<Recordset> openSettingRows(Database& db, const QString& keyName, const QString& remark,
                                           bool writing) {
    const auto open = [&](const QString& sql, const QList<Variant>& params) {
        return writing ? db.openRecordset(sql, params) : db.openSnapshot(sql, params);
    };
    // An empty remark adds no condition on Remark, so any row with the key matches.
    if (remark.isEmpty()) return open(QStringLiteral("select * from [ini] where [KeyName] = ?"), {keyName});
    return open(QStringLiteral("select * from [ini] where [KeyName] = ? and [Remark] = ?"),
                {keyName, remark});
}

QString readSetting(Database& db, const QString& keyName, const QString& remark) {
    auto rs = openSettingRows(db, keyName, remark, false);
    // No matching row and a Null KeyValue both give the empty text.
    if (rs->isEOF()) return QString();
    return Nz_Text(rs->value(QStringLiteral("KeyValue"))).toText();
}

QString readSetting(const QString& dbPath, const QString& keyName, const QString& remark) {
    auto db = Database::open(dbPath);
    return readSetting(*db, keyName, remark);
}

// Runs one step of a writer; a failing step is passed over.
template <typename F> void quietly(F&& step) {
    try {
        step();
    } catch (...) {
    }
}

// Edits the first matching row or adds one; each step goes through `run`,
// which passes a failure over or lets it reach the caller.
template <typename Run>
void writeSetting(Database& db, const QString& keyName, const QString& value, const QString& remark,
                  Run&& run) {
    std::unique_ptr<Recordset> rs;
    run([&] { rs = openSettingRows(db, keyName, remark, true); });
    // When opening failed under quietly, rs stays empty and the remaining steps are skipped.
    if (!rs) return;
    run([&] {
        if (rs->isEOF())
            rs->AddNew();
        else
            rs->Edit();
    });
    run([&] { rs->setValue(QStringLiteral("KeyName"), keyName); });
    run([&] { rs->setValue(QStringLiteral("KeyValue"), value); });
    // Remark is written even when it is empty, so a row found by key alone loses the remark it
    // had.
    run([&] { rs->setValue(QStringLiteral("Remark"), remark); });
    run([&] { rs->Update(); });
}

void saveSetting(const QString& dbPath, const QString& keyName, const QString& value, const QString& remark) {
    std::unique_ptr<Database> db;
    quietly([&] { db = Database::open(dbPath); });
    if (!db) return;
    writeSetting(*db, keyName, value, remark, [](auto&& step) { quietly(step); });
}

} // namespace

QString Get_Setting(const QString& keyName, const QString& remark) {
    return readSetting(App().SettingsDBFile, keyName, remark);
}

QString Get_File_Setting(const QString& templatePath, const QString& keyName, const QString& remark) {
    // A missing or unnamed file gives the empty text without opening anything.
    if (templatePath.isEmpty() || !QFileInfo::exists(templatePath)) return QString();
    return readSetting(templatePath, keyName, remark);
}

QString Get_File_Setting(Database& templateDb, const QString& keyName, const QString& remark) {
    return readSetting(templateDb, keyName, remark);
}

void Save_Setting(const QString& keyName, const QString& value, const QString& remark) {
    saveSetting(App().SettingsDBFile, keyName, value, remark);
}

void Save_File_Setting(const QString& templatePath, const QString& keyName, const QString& value,
                       const QString& remark) {
    // A missing template is not created; the call simply does nothing.
    if (templatePath.isEmpty() || !QFileInfo::exists(templatePath)) return;
    saveSetting(templatePath, keyName, value, remark);
}

void Save_File_Setting(Database& templateDb, const QString& keyName, const QString& value,
                       const QString& remark) {
    writeSetting(templateDb, keyName, value, remark, [](auto&& step) { step(); });
}

QString Read_Ini(const QString& file, const QString& section, const QString& key) {
    QString value = Read_Profile_String(file, section, key);
    // NUL characters are removed before the UTF-8 length is measured against the limit.
    value.remove(QChar(0));
    const QByteArray bytes = value.toUtf8();
    if (bytes.size() <= kIniValueBytes) return value;
    // Cut at the last character boundary within the limit: continuation
    // bytes of UTF-8 are 10xxxxxx.
    qsizetype end = kIniValueBytes;
    while (end > 0 && (uchar(bytes[end]) & 0xC0) == 0x80) --end;
    // Example: a three-byte character in bytes 1022 to 1024 makes end step back from 1023 to its
    // lead byte at 1022. The first 1022 bytes are kept, so the whole character is dropped rather
    // than split.
    return QString::fromUtf8(bytes.left(end));
}

void Write_Ini(const QString& file, const QString& section, const QString& key, const QString& value) {
    Write_Profile_String(file, section, key, value);
}

} // namespace jh
