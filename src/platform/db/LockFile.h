#pragma once

#include <QString>

#include <memory>

namespace jh {

// This process's hold on the lock file of one database (Lock_File_Path). The
// file lists the process ids of its holders, one a line; every connection of
// this process to the same file shares one line (counted per canonical path),
// and the line goes when the last of them closes, the file when its last line
// goes. Edits are guarded by flock, so two processes can hold one file.
class LockHandle {
  public:
    // Nullptr when the lock file cannot be written (a read-only folder): the
    // database is then used without one.
    static std::unique_ptr<LockHandle> acquire(const QString& dbPath);
    ~LockHandle();
    LockHandle(const LockHandle&) = delete;
    LockHandle& operator=(const LockHandle&) = delete;

  private:
    explicit LockHandle(QString key) : key_(std::move(key)) {}
    QString key_; // canonical path of the database
};

} // namespace jh
