#include "platform/jet/JetCatalog.h"
#include "platform/jet/JetRows.h"
#include "platform/jet/JetValues.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <optional>
#include <tuple>

namespace jh {

namespace {

quint16 at16(const uchar* p) {
    return qFromLittleEndian<quint16>(p);
}

quint32 at32(const uchar* p) {
    return qFromLittleEndian<quint32>(p);
}

// A property's value as text; nothing for the kinds that hold bytes (and
// for a date no calendar holds). Texts are read by Jet_Text.
std::optional<QString> propertyText(int type, const uchar* p) {
    if (type == MDB_BOOL) return QString::fromLatin1(p[0] ? "yes" : "no");
    if (const std::optional<Variant> v = Jet_Fixed_Bytes(type, p)) return v->toText();
    return std::nullopt;
}

// The names properties are known by in the blocks that follow: each its
// length, then its text.
bool readNames(MdbHandle* mdb, const uchar* p, qsizetype size, QStringList* names, QString* why) {
    names->clear();
    for (qsizetype at = 0; at < size;) {
        const qsizetype length = size - at >= 2 ? at16(p + at) : -1;
        if (length < 0 || length > size - at - 2) {
            *why = QStringLiteral("属性名表的第 %1 个名字超出它的块").arg(names->size() + 1);
            return false;
        }
        QString reason;
        const std::optional<QString> name = Jet_Text(mdb, QByteArrayView(p + at + 2, length), &reason);
        if (!name) {
            *why = QStringLiteral("属性名表的第 %1 个名字无法读取：%2").arg(names->size() + 1).arg(reason);
            return false;
        }
        *names << *name;
        at += 2 + length;
    }
    return true;
}

// One block of properties: its length and the length of its name, the
// name, then each property as its length, a flag, its type, the place of
// its name in the list, the size of its value and the value.
bool readBlock(MdbHandle* mdb, const uchar* p, qsizetype size, const QStringList& names,
               JetPropertyBlock* block, QString* why) {
    if (size < 6 || at16(p + 4) > size - 6) {
        *why = QStringLiteral("属性块的名字超出它的块");
        return false;
    }
    const qsizetype nameLength = at16(p + 4);
    QString reason;
    const std::optional<QString> blockName = Jet_Text(mdb, QByteArrayView(p + 6, nameLength), &reason);
    if (!blockName) {
        *why = QStringLiteral("属性块的名字无法读取：%1").arg(reason);
        return false;
    }
    block->name = *blockName;
    for (qsizetype at = 6 + nameLength; at < size;) {
        const uchar* record = p + at;
        if (size - at < 8) {
            *why = QStringLiteral("属性块“%1”的末尾不足一个属性").arg(block->name);
            return false;
        }
        const qsizetype length = at16(record);
        const int type = record[3];
        const int name = at16(record + 4);
        const int valueSize = at16(record + 6);
        // A record holds its eight bytes and its value, and lies within the
        // block: a record of no length would be read again and again.
        if (length < 8 + valueSize || length > size - at) {
            *why = QStringLiteral("属性块“%1”中属性的长度 %2 不符（值 %3 字节，块余 %4 字节）")
                       .arg(block->name)
                       .arg(length)
                       .arg(valueSize)
                       .arg(size - at);
            return false;
        }
        if (name >= names.size()) {
            *why = QStringLiteral("属性块“%1”中的属性名序号 %2 超出名表（%3 个名字）")
                       .arg(block->name)
                       .arg(name)
                       .arg(names.size());
            return false;
        }
        if (valueSize < (type == MDB_BOOL ? 1 : Jet_Fixed_Size(type))) {
            *why = QStringLiteral("属性块“%1”中的属性“%2”只有 %3 字节，短于它的类型 %4")
                       .arg(block->name, names[name])
                       .arg(valueSize)
                       .arg(type);
            return false;
        }
        if (type == MDB_TEXT || type == MDB_MEMO) {
            const std::optional<QString> text = Jet_Text(mdb, QByteArrayView(record + 8, valueSize), &reason);
            if (!text) {
                *why = QStringLiteral("属性块“%1”中的属性“%2”的文字无法读取：%3")
                           .arg(block->name, names[name], reason);
                return false;
            }
            block->values.insert(names[name], *text);
        } else if (const std::optional<QString> value = propertyText(type, record + 8)) {
            block->values.insert(names[name], *value);
        }
        at += length;
    }
    return true;
}

// The columns of MSysObjects the catalog is read from, and their types.
struct CatalogColumn {
    const char* name;
    int type;
};
constexpr CatalogColumn kId{"Id", MDB_LONGINT};
constexpr CatalogColumn kName{"Name", MDB_TEXT};
constexpr CatalogColumn kType{"Type", MDB_INT};
constexpr CatalogColumn kFlags{"Flags", MDB_LONGINT};
constexpr CatalogColumn kProperties{"LvProp", MDB_OLE};

// One row of the catalog.
struct CatalogRow {
    qint64 id = 0;
    int type = 0;
    qint64 flags = 0;
    QByteArray name;
};

// MSysObjects, open for reading its rows one by one.
class CatalogTable {
public:
    ~CatalogTable() {
        scan_.reset();
        if (def_) mdb_free_tabledef(def_);
    }

    // withProperties: each row's property blocks can be read too.
    bool open(MdbHandle* mdb, bool withProperties, QString* why) {
        self_.mdb = mdb;
        self_.object_type = MDB_TABLE;
        self_.table_pg = 2;
        std::strcpy(self_.object_name, "MSysObjects");
        def_ = mdb_read_table(&self_);
        if (!def_) {
            *why = QStringLiteral("目录表 MSysObjects 的定义页不是表定义");
            return false;
        }
        scan_ = std::make_unique<JetTableScan>(def_);
        if (!scan_->begin(why)) return false;
        for (const auto& [wanted, column] : {std::pair{kId, &id_},
                                             {kName, &name_},
                                             {kType, &type_},
                                             {kFlags, &flags_},
                                             {kProperties, &properties_}}) {
            if (wanted.type == MDB_OLE && !withProperties) continue;
            for (unsigned i = 0; i < def_->num_cols && !*column; ++i) {
                auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def_->columns, i));
                if (QByteArray(col->name).compare(wanted.name, Qt::CaseInsensitive) == 0) *column = col;
            }
            if (!*column || (*column)->col_type != wanted.type) {
                *why = QStringLiteral("目录表 MSysObjects 没有类型 %1 的字段“%2”")
                           .arg(wanted.type)
                           .arg(QLatin1String(wanted.name));
                return false;
            }
        }
        return true;
    }

    // The next row; Damaged (with the reason in `why`) at a row whose
    // values cannot be read.
    // At the end, the rows read are as many as the definition counts: a
    // damaged map of the catalog's pages would leave tables out unsaid.
    enum Next { Row, End, Damaged };
    Next next(CatalogRow* row, QString* why) {
        switch (scan_->next(why)) {
        case JetTableScan::Row:
            break;
        case JetTableScan::End:
            return End;
        case JetTableScan::Damaged:
            return Damaged;
        }
        for (const auto& [column, value] : {std::pair{id_, &row->id}, {flags_, &row->flags}}) {
            const std::optional<Variant> v = scan_->fixedValue(column);
            if (!v) return unreadable(column, why);
            *value = v->isNull() ? 0 : v->toLong();
        }
        const std::optional<Variant> type = scan_->fixedValue(type_);
        if (!type) return unreadable(type_, why);
        row->type = type->isNull() ? 0 : int(type->toLong());
        const std::optional<QString> name = scan_->text(name_, scan_->stored(name_), why);
        if (!name) return Damaged;
        row->name = name->toUtf8();
        return Row;
    }

    // The property blocks of the row just read, at most `most` bytes of
    // them and within the file's `fileSize`; empty for none.
    bool properties(qint64 fileSize, qint64 most, QByteArray* bytes, QString* why) {
        const JetLongValue stored = scan_->longValue(properties_, fileSize, most);
        if (stored.result == JetLongValue::Read) {
            *bytes = stored.bytes;
            return true;
        }
        if (stored.result == JetLongValue::TooLarge)
            *why = QStringLiteral("属性长度 %1 超过了属性的上限 %2 MB").arg(stored.length).arg(most >> 20);
        else
            *why = Jet_Long_Value_Damage(properties_, scan_->row(), stored);
        return false;
    }

private:
    Next unreadable(const MdbColumn* column, QString* why) const {
        *why = scan_->unreadable(column);
        return Damaged;
    }

    // What libmdb reads the table's definition through: it must outlive it.
    MdbCatalogEntry self_{};
    MdbTableDef* def_ = nullptr;
    std::unique_ptr<JetTableScan> scan_;
    MdbColumn* id_ = nullptr;
    MdbColumn* name_ = nullptr;
    MdbColumn* type_ = nullptr;
    MdbColumn* flags_ = nullptr;
    MdbColumn* properties_ = nullptr;
};

} // namespace

bool Jet_Read_Properties(MdbHandle* mdb, QByteArrayView stored, QList<JetPropertyBlock>* blocks,
                         QString* why) {
    blocks->clear();
    const auto* p = reinterpret_cast<const uchar*>(stored.data());
    const qsizetype size = stored.size();
    if (size < 4 || (std::memcmp(p, "MR2", 4) != 0 && std::memcmp(p, "KKD", 4) != 0)) {
        *why = QStringLiteral("属性不以 MR2 或 KKD 开头");
        return false;
    }
    // Chunks: each its length (with its six bytes of head) and its kind.
    QStringList names;
    bool named = false;
    for (qsizetype at = 4; at < size;) {
        const qsizetype length = size - at >= 6 ? qsizetype(at32(p + at)) : -1;
        if (length < 6 || length > size - at) {
            *why = QStringLiteral("属性的第 %1 字节处的块长度不符").arg(at);
            return false;
        }
        const quint16 kind = at16(p + at + 4);
        const uchar* body = p + at + 6;
        if (kind == 0x80) {
            if (!readNames(mdb, body, length - 6, &names, why)) return false;
            named = true;
        } else if (kind <= 0x02) {
            if (!named) {
                *why = QStringLiteral("属性块出现在属性名表之前");
                return false;
            }
            JetPropertyBlock block;
            if (!readBlock(mdb, body, length - 6, names, &block, why)) return false;
            blocks->append(block);
        }
        // Chunks of other kinds carry nothing read here.
        at += length;
    }
    return true;
}

bool JetCatalog::read(MdbHandle* mdb, QString* why) {
    mdb_ = mdb;
    entries_.clear();
    digests_.clear();
    CatalogTable catalog;
    if (!catalog.open(mdb, false, why)) return false;
    CatalogRow row;
    CatalogTable::Next got;
    while ((got = catalog.next(&row, why)) == CatalogTable::Row) {
        if (row.type != MDB_TABLE) continue;
        // No name of the engine's takes more than 64 characters.
        if (row.name.size() > MDB_MAX_OBJ_NAME) {
            *why = QStringLiteral("目录表中表的名字长 %1 字节，超出 %2 字节")
                       .arg(row.name.size())
                       .arg(MDB_MAX_OBJ_NAME);
            return false;
        }
        auto entry = std::make_unique<MdbCatalogEntry>();
        entry->mdb = mdb;
        std::memcpy(entry->object_name, row.name.constData(), size_t(row.name.size()));
        entry->object_type = MDB_TABLE;
        entry->table_pg = static_cast<unsigned long>(row.id & 0x00FFFFFF);
        entry->flags = int(row.flags);
        entries_.push_back(std::move(entry));
    }
    return got == CatalogTable::End;
}

QList<MdbCatalogEntry*> JetCatalog::tables() const {
    QList<MdbCatalogEntry*> out;
    for (const auto& e : entries_)
        out << e.get();
    return out;
}

QByteArray JetCatalog::definitionPage(const MdbCatalogEntry* table) const {
    const int size = mdb_->fmt ? std::min(int(mdb_->fmt->pg_size), MDB_PGSIZE) : 0;
    if (size <= 0 || table->table_pg == 0 || mdb_read_alt_pg(mdb_, table->table_pg) != mdb_->fmt->pg_size)
        return {};
    return QByteArray(reinterpret_cast<const char*>(mdb_->alt_pg_buf), size);
}

bool JetCatalog::ownsDefinition(const MdbCatalogEntry* table, QString* why) const {
    for (const auto& e : entries_) {
        if (e.get() == table || e->table_pg != table->table_pg) continue;
        *why = QStringLiteral("表“%1”与表“%2”的定义同是第 %3 页")
                   .arg(QString::fromUtf8(table->object_name), QString::fromUtf8(e->object_name))
                   .arg(table->table_pg);
        return false;
    }
    // The digests of every table's page, read once for the catalog: a file
    // of many tables is not read again for each table asked for.
    if (digests_.size() != entries_.size()) {
        digests_.assign(entries_.size(), std::nullopt);
        for (size_t i = 0; i < entries_.size(); ++i) {
            const QByteArray page = definitionPage(entries_[i].get());
            if (!page.isEmpty()) digests_[i] = qHash(page);
        }
    }
    size_t self = 0;
    while (self < entries_.size() && entries_[self].get() != table)
        ++self;
    // A page that cannot be read is said so where the definition is read.
    if (self == entries_.size() || !digests_[self]) return true;
    const QByteArray own = definitionPage(table);
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (i == self || digests_[i] != digests_[self]) continue;
        const MdbCatalogEntry* other = entries_[i].get();
        if (own.isEmpty() || definitionPage(other) != own) continue;
        *why = QStringLiteral("表“%1”的定义（第 %2 页）与表“%3”的定义（第 %4 页）字节完全相同")
                   .arg(QString::fromUtf8(table->object_name))
                   .arg(table->table_pg)
                   .arg(QString::fromUtf8(other->object_name))
                   .arg(other->table_pg);
        return false;
    }
    return true;
}

MdbCatalogEntry* JetCatalog::table(const QString& name) const {
    for (const auto& e : entries_)
        if (QString::fromUtf8(e->object_name).compare(name, Qt::CaseInsensitive) == 0) return e.get();
    return nullptr;
}

bool JetCatalog::properties(const MdbCatalogEntry* table, qint64 most, QList<JetPropertyBlock>* blocks,
                            QString* why) const {
    blocks->clear();
    CatalogTable catalog;
    if (!catalog.open(mdb_, true, why)) return false;
    CatalogRow row;
    CatalogTable::Next got;
    while ((got = catalog.next(&row, why)) == CatalogTable::Row) {
        if (row.type != MDB_TABLE || static_cast<unsigned long>(row.id & 0x00FFFFFF) != table->table_pg ||
            row.name.left(MDB_MAX_OBJ_NAME) != QByteArray(table->object_name))
            continue;
        QByteArray stored;
        const qint64 fileSize = Jet_File_Size(mdb_);
        if (catalog.properties(fileSize > 0 ? fileSize : most, most, &stored, why) &&
            (stored.isEmpty() || Jet_Read_Properties(mdb_, stored, blocks, why)))
            return true;
        *why = QStringLiteral("表“%1”的属性无法读取：%2").arg(QString::fromUtf8(table->object_name), *why);
        return false;
    }
    return got == CatalogTable::End;
}

} // namespace jh
