#pragma once

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QString>

#include <sys/fsuid.h>
#include <unistd.h>

namespace jh::test {

// Makes the template and its folder unwritable for this process, for the
// lifetime of the object. Root passes over file permissions, so a root
// process also takes an ordinary user's file-system identity (setfsuid, for
// this thread only), which drops its power to override them; the folder is
// opened to others for reading so that this identity can still read the
// template.
class UnwritableTemplate {
public:
    explicit UnwritableTemplate(QString file)
        : file_(std::move(file)), folder_(QFileInfo(file_).absolutePath()) {
        filePermissions_ = QFile::permissions(file_);
        folderPermissions_ = QFile::permissions(folder_);
        const auto readable = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        const auto enterable = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        QFile::setPermissions(file_, readable);
        QFile::setPermissions(folder_, readable | enterable);
        if (::geteuid() == 0) {
            previousFsuid_ = ::setfsuid(65534);
            switched_ = true;
        }
    }
    ~UnwritableTemplate() {
        if (switched_) ::setfsuid(previousFsuid_);
        QFile::setPermissions(folder_, folderPermissions_);
        QFile::setPermissions(file_, filePermissions_);
    }
    UnwritableTemplate(const UnwritableTemplate&) = delete;
    UnwritableTemplate& operator=(const UnwritableTemplate&) = delete;

    // The file really refuses writing, and nothing new can be made beside it.
    bool holds() const {
        QFile file(file_);
        QFile beside(folder_ + QStringLiteral("/beside.tmp"));
        return !file.open(QIODevice::ReadWrite) && !beside.open(QIODevice::WriteOnly);
    }

private:
    QString file_;
    QString folder_;
    QFileDevice::Permissions filePermissions_;
    QFileDevice::Permissions folderPermissions_;
    uid_t previousFsuid_ = 0;
    bool switched_ = false;
};

} // namespace jh::test
