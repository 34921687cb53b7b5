#include "platform/jet/JetFile.h"
#include "platform/jet/JetCatalog.h"
#include "platform/jet/JetRows.h"
#include "platform/jet/JetValues.h"

#include <QFile>
#include <QFileInfo>

#include <mdbtools.h>

#include <cstring>
#include <vector>

namespace jh {

namespace {

// The buffer libmdb's texts are bound to (libmdb's own default), for the few
// kinds whose text is read (decimals, the engine's identifiers): their text
// fits it many times. Texts and memos are read from their bytes and are not
// bound; libmdb allocates this much for every text it converts, so it is
// kept small.
constexpr size_t kBindSize = 16384;

// The most bytes the properties of one table may take: a table of 255
// columns with long descriptions keeps far less.
constexpr qint64 kMostProperties = qint64(16) << 20;

QString prop(const QMap<QString, QString>& props, const char* key) {
    for (auto it = props.begin(); it != props.end(); ++it)
        if (it.key().compare(QLatin1String(key), Qt::CaseInsensitive) == 0) return it.value();
    return QString();
}

bool yes(const QString& value) {
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("yes") || v == QLatin1String("true") || v == QLatin1String("-1") ||
           v == QLatin1String("1");
}

// A default value the layer can keep: a quoted text, a number, or Yes/No.
QString engineDefault(const QString& text, FieldType type) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return QString();
    if (type == FieldType::Boolean) {
        const QString v = t.toLower();
        if (v == QLatin1String("yes") || v == QLatin1String("true") || v == QLatin1String("-1")) return "-1";
        if (v == QLatin1String("no") || v == QLatin1String("false") || v == QLatin1String("0")) return "0";
        return QString();
    }
    if (t.size() >= 2 && t.front() == u'"' && t.back() == u'"')
        return type == FieldType::Text || type == FieldType::Memo ? t : QString();
    bool number = false;
    t.toDouble(&number);
    if (number && type != FieldType::Text && type != FieldType::Memo && type != FieldType::Date) return t;
    return QString();
}

DbError unreadable(const QString& path) {
    return DbError(
        3049,
        QStringLiteral("无法打开数据库 '%1'。它可能不是您的应用程序可以识别的数据库，或者文件可能已损坏。")
            .arg(path));
}

// Damage found in a file libmdb could open, told in the words of an
// unreadable file.
DbError damaged(const QString& why) {
    return DbError(3049, QStringLiteral("无法读取数据库：%1。文件可能已损坏。").arg(why));
}

} // namespace

bool Is_Jet_File(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(32);
    return head.size() >= 19 &&
           (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB");
}

std::optional<FieldDef> Jet_Field(const JetColumn& c) {
    FieldDef f;
    f.name = c.name;
    switch (c.type) {
    case MDB_BOOL:
        f.type = FieldType::Boolean;
        break;
    case MDB_BYTE:
        f.type = FieldType::Byte;
        break;
    case MDB_INT:
        f.type = FieldType::Integer;
        break;
    case MDB_LONGINT:
        f.type = FieldType::Long;
        f.autoIncrement = c.autoNumber;
        break;
    case MDB_MONEY:
        f.type = FieldType::Currency;
        break;
    case MDB_FLOAT:
        f.type = FieldType::Single;
        break;
    case MDB_DOUBLE:
    case MDB_NUMERIC:
        f.type = FieldType::Double;
        break;
    case MDB_DATETIME:
        f.type = FieldType::Date;
        break;
    case MDB_TEXT:
        f.type = FieldType::Text;
        f.size = qBound(1, c.size, 255);
        break;
    case MDB_REPID:
        f.type = FieldType::Text;
        f.size = 38; // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"
        break;
    case MDB_MEMO:
        f.type = FieldType::Memo;
        break;
    case MDB_BINARY:
        f.type = FieldType::Binary;
        f.size = c.size > 0 ? c.size : 255;
        break;
    case MDB_OLE:
        f.type = FieldType::LongBinary;
        break;
    default:
        return std::nullopt;
    }
    f.defaultValue = engineDefault(prop(c.properties, "DefaultValue"), f.type);
    const QString zeroLength = prop(c.properties, "AllowZeroLength");
    if (!zeroLength.isEmpty()) f.allowZeroLength = yes(zeroLength);
    f.required = yes(prop(c.properties, "Required")) && f.type != FieldType::Boolean && !f.autoIncrement;
    for (const char* key : {"Caption", "Description"}) {
        const QString v = prop(c.properties, key);
        if (!v.isEmpty()) f.properties.insert(QLatin1String(key), v);
    }
    return f;
}

// ---------------------------------------------------------------- reading

struct JetDatabase::Handle {
    MdbHandle* mdb = nullptr;
    qint64 fileSize = 0;
    // The file's tables, read once: libmdb's reading of them would parse
    // every property block on each look-up (see JetCatalog.h).
    JetCatalog catalog;
    ~Handle() {
        if (mdb) mdb_close(mdb);
    }
    // The definition of the table (DbError 3078 when there is none, 3049
    // when the catalog lists it but its definition cannot be read); the
    // caller frees it.
    MdbTableDef* table(const QString& name) const;
};

std::unique_ptr<JetDatabase> JetDatabase::openHere(const QString& path) {
    if (!QFileInfo(path).isFile()) throw DbError(3024, QStringLiteral("找不到文件 '%1'。").arg(path));
    std::unique_ptr<JetDatabase> db(new JetDatabase);
    db->h_ = std::make_unique<Handle>();
    db->h_->fileSize = QFileInfo(path).size();
    db->h_->mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!db->h_->mdb) throw unreadable(path);
    mdb_set_bind_size(db->h_->mdb, kBindSize);
    mdb_set_boolean_fmt_numbers(db->h_->mdb);
    QString why;
    if (!db->h_->catalog.read(db->h_->mdb, &why)) throw damaged(why);
    return db;
}

MdbTableDef* JetDatabase::Handle::table(const QString& name) const {
    MdbCatalogEntry* entry = catalog.table(name);
    if (!entry) throw DbError(3078, QStringLiteral("找不到输入表或查询 '%1'。").arg(name));
    QString why;
    if (!catalog.ownsDefinition(entry, &why)) throw damaged(why);
    MdbTableDef* t = mdb_read_table(entry);
    if (!t)
        throw damaged(QStringLiteral("表“%1”的定义页不是表定义").arg(QString::fromUtf8(entry->object_name)));
    return t;
}

JetDatabase::JetDatabase() = default;
JetDatabase::~JetDatabase() = default;

QStringList JetDatabase::tableNames() const {
    if (remote_) return remoteTableNames();
    QStringList names;
    for (MdbCatalogEntry* entry : h_->catalog.tables()) {
        if (!mdb_is_user_table(entry)) continue;
        const QString name = QString::fromUtf8(entry->object_name);
        if (Is_Engine_Table(name)) continue;
        names << name;
    }
    return names;
}

namespace {

// The columns of a table whose column list has been read, with the
// properties of each from the table's property blocks (a column's block
// bears its name).
QList<JetColumn> readColumns(MdbHandle* mdb, MdbTableDef* table, const QList<JetPropertyBlock>& properties) {
    QList<JetColumn> out;
    const bool jet3 = mdb->f->jet_version == MDB_VER_JET3;
    for (unsigned i = 0; i < table->num_cols; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
        JetColumn c;
        c.name = QString::fromUtf8(col->name);
        c.type = col->col_type;
        // Jet 4 keeps texts as UTF-16: its sizes count bytes.
        c.size = col->col_type == MDB_TEXT && !jet3 ? col->col_size / 2 : col->col_size;
        c.autoNumber = col->is_long_auto != 0;
        for (const JetPropertyBlock& block : properties)
            if (block.name == c.name) c.properties.insert(block.values);
        out << c;
    }
    return out;
}

} // namespace

QList<JetColumn> JetDatabase::columns(const QString& table) const {
    if (remote_) return remoteColumns(table);
    MdbTableDef* t = h_->table(table);
    const std::unique_ptr<MdbTableDef, void (*)(MdbTableDef*)> guard(t, mdb_free_tabledef);
    // The column list goes on from the definition page just read, so it is
    // read before the catalog's pages take that page's place.
    JetTableScan scan(t);
    QString why;
    if (!scan.begin(&why)) throw damaged(why);
    QList<JetPropertyBlock> properties;
    if (!h_->catalog.properties(t->entry, kMostProperties, &properties, &why)) throw damaged(why);
    return readColumns(h_->mdb, t, properties);
}

void JetDatabase::readRows(const QString& table,
                           const std::function<void(const QList<Variant>&)>& row) const {
    readRowsWithBytes(table, [&](const JetRow& r) { row(r.values); });
}

namespace {

bool holdsBytes(const MdbColumn* col) {
    return col->col_type == MDB_BINARY || col->col_type == MDB_OLE;
}

// What one row may carry of its memos and OLE objects, counted as the reader
// sends them (a memo's stored byte may become two of UTF-16), and what it
// carries so far.
struct RowShare {
    qint64 most = Jet_Row_Share();
    qint64 held = 0;
};

// The memo or OLE object of a column of the current row, read whole; a
// memo's stored byte counts `perByte` times against the row's share. A value
// that cannot be read whole is damage (DbError 3049), a length beyond what
// is left of the row's share more than the row may carry (DbError 3183).
JetLongValue longValueOf(JetTableScan& scan, MdbColumn* col, qint64 fileSize, RowShare& share, int perByte) {
    JetLongValue v = scan.longValue(col, fileSize, (share.most - share.held) / perByte);
    if (v.result == JetLongValue::Read) {
        share.held += perByte * v.bytes.size();
        return v;
    }
    if (v.result != JetLongValue::TooLarge) throw damaged(Jet_Long_Value_Damage(col, scan.row(), v));
    throw DbError(
        3183,
        QStringLiteral("表太大：表“%1”第 %2 行的备注、图片和二进制数据超过了 %3 MB（字段“%4”有 %5 字节）。")
            .arg(QString::fromUtf8(col->table->name))
            .arg(scan.row())
            .arg(share.most >> 20)
            .arg(QString::fromUtf8(col->name))
            .arg(v.length));
}

// A text of the current row (of its own bytes, or a memo's); refused as
// damage when its bytes are no text.
Variant textOf(const JetTableScan& scan, const MdbColumn* col, QByteArrayView bytes) {
    QString why;
    const std::optional<QString> text = scan.text(col, bytes, &why);
    if (!text) throw damaged(why);
    return text->isEmpty() ? Variant() : Variant(*text);
}

// The value of a column of the current row that is neither a memo nor holds
// bytes: numbers and dates (as dates) from the row's own bytes (their texts
// would round, and libmdb's date texts are wrong before 1900), texts as
// stored, Yes/No as a boolean, the others as libmdb's text of them in
// `text`.
Variant valueOf(const JetTableScan& scan, const MdbColumn* col, const char* text, int len) {
    if (col->col_type == MDB_BOOL) return Variant(scan.yes(col));
    if (Jet_Is_Fixed(col->col_type)) {
        if (std::optional<Variant> v = scan.fixedValue(col)) return *v;
        throw damaged(scan.unreadable(col));
    }
    if (col->col_type == MDB_TEXT) return textOf(scan, col, scan.stored(col));
    if (scan.isNull(col) || len <= 0) return Variant();
    const QString s = QString::fromUtf8(text, len);
    if (col->col_type == MDB_NUMERIC) return Variant(s.toDouble());
    return Variant(s);
}

// Whether libmdb's text of a column is what is read of it: numbers kept as
// decimals and the engine's identifiers, whose bytes are not read here.
bool boundForText(const MdbColumn* col) {
    return col->col_type != MDB_BOOL && col->col_type != MDB_TEXT && col->col_type != MDB_MEMO &&
           !holdsBytes(col) && !Jet_Is_Fixed(col->col_type);
}

} // namespace

void JetDatabase::readRowsWithBytes(const QString& table,
                                    const std::function<void(const JetRow&)>& row) const {
    if (remote_) return remoteRows(table, row);
    MdbTableDef* t = h_->table(table);
    const std::unique_ptr<MdbTableDef, void (*)(MdbTableDef*)> guard(t, mdb_free_tabledef);
    JetTableScan scan(t);
    QString why;
    if (!scan.begin(&why)) throw damaged(why);
    const qint64 fileSize = h_->fileSize;
    const unsigned n = t->num_cols;
    // Numbers, dates, texts and Yes/No come from the row's own bytes and
    // memos and OLE objects are read whole apart, so only the others are
    // bound to a buffer for libmdb's text.
    std::vector<std::vector<char>> buffers(n);
    std::vector<int> lengths(n, 0);
    for (unsigned i = 0; i < n; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
        if (!boundForText(col)) continue;
        buffers[i].resize(kBindSize);
        mdb_bind_column(t, int(i + 1), buffers[i].data(), &lengths[i]);
    }
    for (;;) {
        const JetTableScan::Next got = scan.next(&why);
        if (got == JetTableScan::End) break;
        if (got == JetTableScan::Damaged) throw damaged(why);
        JetRow r;
        r.values.reserve(n);
        RowShare share;
        for (unsigned i = 0; i < n; ++i) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
            if (col->col_type == MDB_BINARY) {
                r.values << Variant();
                if (!scan.isNull(col)) r.bytes.insert(int(i), scan.stored(col).toByteArray());
            } else if (col->col_type == MDB_OLE) {
                r.values << Variant();
                if (!scan.isNull(col))
                    r.bytes.insert(int(i), longValueOf(scan, col, fileSize, share, 1).bytes);
            } else if (col->col_type == MDB_MEMO) {
                // libmdb's text of a memo stops at the bind size: it is read
                // whole, each stored byte taking up to two of the share.
                r.values << textOf(scan, col, longValueOf(scan, col, fileSize, share, 2).bytes);
            } else {
                r.values << valueOf(scan, col, buffers[i].data(), lengths[i]);
            }
        }
        row(r);
    }
}

} // namespace jh
