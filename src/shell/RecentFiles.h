#pragma once

#include <QString>

#include <memory>

namespace jh {

class Database;

// The settings database as the template library and the recent-file list use
// it: the main window's shared connection (App().SettingsDB), held for the
// length of one operation, so that a connection replaced meanwhile is not
// freed under it. get() is nullptr when no connection is open; the lists then
// stay empty.
class SettingsDBRef {
public:
    SettingsDBRef();

    Database* get() const { return db_.get(); }
    Database* operator->() const { return db_.get(); }
    explicit operator bool() const { return db_ != nullptr; }

private:
    std::shared_ptr<Database> db_;
};

SettingsDBRef Settings_DB();

// How the main window shows the recent files: the tools File_File1 ..
// File_File5 at the foot of the menu 文件 (and their copies in the band
// pFile). Slots are numbered from 1.
struct RecentFileSlots {
    virtual ~RecentFileSlots() = default;
    virtual void showSlot(int i, const QString& caption) = 0;
    virtual void hideSlot(int i) = 0;
};

// The number of recent files shown at most.
constexpr int kRecentFilesShown = 5;

// Shows the non-blank recent-file rows of the settings table "ini" (every
// row whose KeyName begins with "File", in table order) on the slots 1..5 and
// hides the slots after the last one filled.
void Load_RecentFiles(RecentFileSlots& shown);

// Records a path that was opened or saved under a new name: a path already in
// the list leaves it as it is; a new one goes into the first row and pushes
// the others down by one, the last value dropping out. The rows themselves
// are never added or removed. Then shows the list again.
void Save_RecentFile(const QString& path, RecentFileSlots& shown);

} // namespace jh
