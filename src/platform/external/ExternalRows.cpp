#include "platform/external/ExternalRows.h"

#include "platform/db/Database.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace jh {

namespace {

// A block is about this large; a row larger than that has one of its own.
constexpr qsizetype kBlockBytes = qsizetype(1) << 20;
// What a table keeps in memory before its blocks go to the spool file.
constexpr qint64 kKeepInMemory = qint64(32) << 20;
// Blocks read back and kept at once: a grid's page and a run's row share
// one, a lookup of related rows touches a few.
constexpr size_t kCachedBlocks = 4;

QString tempFolder() {
    return QDir::toNativeSeparators(QDir::tempPath());
}

} // namespace

// The temporary file the blocks of a table (and its copies) are written
// to: opened without a name, or unlinked at once, so it goes with the last
// descriptor.
struct ExternalRows::Spool {
    int fd = -1;
    qint64 end = 0;

    Spool() {
        const QByteArray folder = QFile::encodeName(QDir::tempPath());
#ifdef O_TMPFILE
        fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
        if (fd < 0) {
            QByteArray name = folder + "/jianheng-rows-XXXXXX";
            fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd >= 0) ::unlink(name.constData());
        }
        if (fd < 0)
            throw DbError(
                3183,
                QStringLiteral("表太大：无法在临时文件夹“%1”中建立存放它的行的文件。").arg(tempFolder()));
    }
    ~Spool() {
        if (fd >= 0) ::close(fd);
    }
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    qint64 write(const QByteArray& bytes, qsizetype rows) {
        const qint64 at = end;
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), at + done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                throw DbError(3183,
                              QStringLiteral("表太大：临时文件夹“%1”没有足够的空间存放它的行（已读 %2 行）。")
                                  .arg(tempFolder())
                                  .arg(rows));
            done += n;
        }
        end += bytes.size();
        return at;
    }

    QByteArray read(qint64 at, qsizetype size) const {
        QByteArray bytes(size, Qt::Uninitialized);
        qint64 done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd, bytes.data() + done, size_t(size - done), at + done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                throw DbError(3183,
                              QStringLiteral("无法读回临时文件夹“%1”中存放的表的行。").arg(tempFolder()));
            done += n;
        }
        return bytes;
    }
};

ExternalRows::ExternalRows() = default;
ExternalRows::~ExternalRows() = default;
ExternalRows::ExternalRows(const ExternalRows& other) = default;
ExternalRows& ExternalRows::operator=(const ExternalRows& other) = default;
ExternalRows::ExternalRows(ExternalRows&& other) noexcept = default;
ExternalRows& ExternalRows::operator=(ExternalRows&& other) noexcept = default;

qsizetype ExternalRows::maxRows() {
    return std::numeric_limits<int>::max();
}

void ExternalRows::clear() {
    *this = ExternalRows();
}

void ExternalRows::append(const QList<Variant>& row, qint64 id) {
    RowRecord record;
    record.start(id);
    for (const Variant& v : row)
        record.value(v);
    appendRecord(record.bytes());
}

void ExternalRows::appendRecord(QByteArrayView record) {
    if (size() >= maxRows()) throw DbError(3183, QStringLiteral("表太大：行数超过了 %1。").arg(maxRows()));
    if (blocks_.empty() ||
        (!blocks_.back().bytes.isEmpty() && blocks_.back().bytes.size() + record.size() > kBlockBytes)) {
        seal();
        Block block;
        block.firstRow = size();
        blocks_.push_back(std::move(block));
    }
    Block& last = blocks_.back();
    offsets_.push_back(quint32(last.bytes.size()));
    last.bytes.append(record);
    last.size = last.bytes.size();
    inMemory_ += record.size();
}

// The block being filled is done: once the table holds more than it keeps
// in memory, it goes to the spool.
void ExternalRows::seal() {
    if (blocks_.empty() || inMemory_ <= kKeepInMemory) return;
    Block& last = blocks_.back();
    if (last.fileOffset >= 0 || last.bytes.isEmpty()) return;
    if (!spool_) spool_ = std::make_shared<Spool>();
    last.fileOffset = spool_->write(last.bytes, size());
    inMemory_ -= last.bytes.size();
    last.bytes = QByteArray();
}

qsizetype ExternalRows::blockOf(qsizetype row) const {
    if (!blocks_.empty() && row >= blocks_.back().firstRow) return qsizetype(blocks_.size()) - 1;
    const auto it = std::upper_bound(blocks_.cbegin(), blocks_.cend(), row,
                                     [](qsizetype r, const Block& b) { return r < b.firstRow; });
    return qsizetype(it - blocks_.cbegin()) - 1;
}

const QByteArray& ExternalRows::blockBytes(qsizetype index) const {
    const Block& block = blocks_[size_t(index)];
    if (block.fileOffset < 0) return block.bytes;
    ++uses_;
    for (Cached& c : cache_)
        if (c.block == index) {
            c.used = uses_;
            return c.bytes;
        }
    // Room for all of them at once: a block handed out stays where it is
    // while the others are filled.
    if (cache_.capacity() < kCachedBlocks) cache_.reserve(kCachedBlocks);
    if (cache_.size() < kCachedBlocks) cache_.emplace_back();
    Cached& slot = *std::min_element(cache_.begin(), cache_.end(),
                                     [](const Cached& a, const Cached& b) { return a.used < b.used; });
    slot.block = -1;
    slot.bytes = spool_->read(block.fileOffset, block.size);
    slot.block = index;
    slot.used = uses_;
    return slot.bytes;
}

QByteArrayView ExternalRows::view(qsizetype row) const {
    if (row < 0 || row >= size()) throw DbError(3021, QStringLiteral("无当前记录。"));
    const qsizetype block = blockOf(row);
    const QByteArray& bytes = blockBytes(block);
    const qsizetype start = offsets_[size_t(row)];
    const bool lastInBlock = row + 1 >= size() || (size_t(block) + 1 < blocks_.size() &&
                                                   row + 1 >= blocks_[size_t(block) + 1].firstRow);
    const qsizetype end = lastInBlock ? blocks_[size_t(block)].size : qsizetype(offsets_[size_t(row) + 1]);
    return QByteArrayView(bytes.constData() + start, end - start);
}

QList<Variant> ExternalRows::at(qsizetype row) const {
    return Row_Record_Values(view(row));
}

Variant ExternalRows::value(qsizetype row, qsizetype column) const {
    return Row_Record_Value(view(row), column);
}

qint64 ExternalRows::id(qsizetype row) const {
    return Row_Record_Id(view(row));
}

QByteArray ExternalRows::record(qsizetype row) const {
    return view(row).toByteArray();
}

} // namespace jh
