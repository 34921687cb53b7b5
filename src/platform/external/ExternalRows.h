#pragma once

#include "platform/base/Variant.h"
#include "platform/reader/RowRecord.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <vector>

namespace jh {

// The rows of an outside table, kept compactly: each row as one RowRecord,
// the records packed into blocks of about a megabyte. The first blocks stay
// in memory; beyond a few tens of megabytes further blocks go to a temporary
// file that has no name (nothing is left behind, whatever happens), so a
// table of millions of rows costs the program a few bytes a row. Reading a
// row decodes it from its block; rows near each other share a block.
//
// Copies are cheap to read and share the blocks already written out.
class ExternalRows {
public:
    ExternalRows();
    ~ExternalRows();
    ExternalRows(const ExternalRows& other);
    ExternalRows& operator=(const ExternalRows& other);
    ExternalRows(ExternalRows&& other) noexcept;
    ExternalRows& operator=(ExternalRows&& other) noexcept;

    qsizetype size() const { return qsizetype(offsets_.size()); }
    bool isEmpty() const { return offsets_.empty(); }

    // The values of a row, as many as it holds (see RowRecord).
    QList<Variant> at(qsizetype row) const;
    QList<Variant> operator[](qsizetype row) const { return at(row); }
    QList<Variant> last() const { return at(size() - 1); }
    // One value of a row; Null beyond what the row holds.
    Variant value(qsizetype row, qsizetype column) const;
    // Where the row lives in its table.
    qint64 id(qsizetype row) const;
    // The row as its record.
    QByteArray record(qsizetype row) const;

    void append(const QList<Variant>& row, qint64 id);
    // A record already checked with Row_Record_Fits. DbError 3183 "表太大"
    // when the temporary folder has no room for it, or the table would pass
    // the most rows a table can have.
    void appendRecord(QByteArrayView record);
    void clear();

    // How many rows a table may have.
    static qsizetype maxRows();

private:
    struct Block {
        qsizetype firstRow = 0;
        qint64 fileOffset = -1; // where it was written out; -1 while in memory
        qsizetype size = 0;
        QByteArray bytes; // empty once written out
    };
    struct Spool;

    QByteArrayView view(qsizetype row) const;
    qsizetype blockOf(qsizetype row) const;
    const QByteArray& blockBytes(qsizetype block) const;
    void seal();

    std::vector<Block> blocks_;
    std::vector<quint32> offsets_; // each row's start within its block
    std::shared_ptr<Spool> spool_;
    qint64 inMemory_ = 0;
    // Blocks read back from the spool, the latest few.
    struct Cached {
        qsizetype block = -1;
        quint64 used = 0;
        QByteArray bytes;
    };
    mutable std::vector<Cached> cache_;
    mutable quint64 uses_ = 0;
};

} // namespace jh
