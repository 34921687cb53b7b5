#include "platform/jet/JetFile.h"
#include "platform/jet/JetValues.h"

#include <QFile>
#include <QFileInfo>

#include <mdbtools.h>

#include <cstring>
#include <vector>

namespace jh {

namespace {

// The longest text of one value that is read whole.
constexpr size_t kBindSize = 1 << 20;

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
    ~Handle() {
        if (mdb) mdb_close(mdb);
    }
    MdbTableDef* table(const QString& name) const {
        QByteArray n = name.toUtf8();
        return mdb_read_table_by_name(mdb, n.data(), MDB_TABLE);
    }
};

std::unique_ptr<JetDatabase> JetDatabase::openHere(const QString& path) {
    if (!QFileInfo(path).isFile()) throw DbError(3024, QStringLiteral("找不到文件 '%1'。").arg(path));
    std::unique_ptr<JetDatabase> db(new JetDatabase);
    db->h_ = std::make_unique<Handle>();
    db->h_->fileSize = QFileInfo(path).size();
    db->h_->mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!db->h_->mdb || !mdb_read_catalog(db->h_->mdb, MDB_ANY)) throw unreadable(path);
    mdb_set_bind_size(db->h_->mdb, kBindSize);
    mdb_set_boolean_fmt_numbers(db->h_->mdb);
    return db;
}

JetDatabase::JetDatabase() = default;
JetDatabase::~JetDatabase() = default;

QStringList JetDatabase::tableNames() const {
    if (remote_) return remoteTableNames();
    QStringList names;
    MdbHandle* mdb = h_->mdb;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type != MDB_TABLE || !mdb_is_user_table(entry)) continue;
        const QString name = QString::fromUtf8(entry->object_name);
        if (Is_Engine_Table(name)) continue;
        names << name;
    }
    return names;
}

namespace {

// A table whose column list cannot be true is damage, told in the words of
// an unreadable file.
void requireColumns(MdbTableDef* table) {
    QString why;
    if (!Jet_Read_Columns(table, &why))
        throw DbError(3049, QStringLiteral("无法读取数据库：%1。文件可能已损坏。").arg(why));
}

QList<JetColumn> readColumns(MdbHandle* mdb, MdbTableDef* table) {
    QList<JetColumn> out;
    requireColumns(table);
    const bool jet3 = mdb->f->jet_version == MDB_VER_JET3;
    for (unsigned i = 0; i < table->num_cols; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
        JetColumn c;
        c.name = QString::fromUtf8(col->name);
        c.type = col->col_type;
        // Jet 4 keeps texts as UTF-16: its sizes count bytes.
        c.size = col->col_type == MDB_TEXT && !jet3 ? col->col_size / 2 : col->col_size;
        c.autoNumber = col->is_long_auto != 0;
        if (col->props && col->props->hash) {
            GHashTableIter it;
            gpointer key = nullptr, value = nullptr;
            g_hash_table_iter_init(&it, col->props->hash);
            while (g_hash_table_iter_next(&it, &key, &value))
                if (key && value)
                    c.properties.insert(QString::fromUtf8(static_cast<const char*>(key)),
                                        QString::fromUtf8(static_cast<const char*>(value)));
        }
        out << c;
    }
    return out;
}

// The value of a column of the row just fetched; `row` counts the rows read
// so far, for the message about a value that cannot be read.
Variant valueOf(MdbHandle* mdb, MdbColumn* col, const char* text, int len, qint64 row) {
    if (col->col_type == MDB_BOOL) return Variant(len > 0 && text[0] == '1');
    // Fixed-size numbers and dates come from the row itself: their texts
    // would round, and libmdb's date texts are wrong before 1900.
    if (Jet_Is_Fixed(col->col_type)) {
        if (std::optional<Variant> v = Jet_Fixed_Value(mdb, col)) return *v;
        throw DbError(3049,
                      QStringLiteral("无法读取数据库：表“%1”第 %2 行的字段“%3”的值无法读取。文件可能已损坏。")
                          .arg(QString::fromUtf8(col->table->name))
                          .arg(row + 1)
                          .arg(QString::fromUtf8(col->name)));
    }
    if (len <= 0) return Variant();
    const QString s = QString::fromUtf8(text, len);
    if (col->col_type == MDB_NUMERIC) return Variant(s.toDouble());
    return Variant(s);
}

} // namespace

QList<JetColumn> JetDatabase::columns(const QString& table) const {
    if (remote_) return remoteColumns(table);
    MdbTableDef* t = h_->table(table);
    if (!t) throw DbError(3078, QStringLiteral("找不到输入表或查询 '%1'。").arg(table));
    const std::unique_ptr<MdbTableDef, void (*)(MdbTableDef*)> guard(t, mdb_free_tabledef);
    return readColumns(h_->mdb, t);
}

void JetDatabase::readRows(const QString& table,
                           const std::function<void(const QList<Variant>&)>& row) const {
    readRowsWithBytes(table, [&](const JetRow& r) { row(r.values); });
}

namespace {

// The longest OLE value taken: a picture on a bill is far smaller.
constexpr qint64 kMaxObject = qint64(256) << 20;

bool holdsBytes(const MdbColumn* col) {
    return col->col_type == MDB_BINARY || col->col_type == MDB_OLE;
}

// The bytes of a binary or OLE column of the row just fetched; nothing for
// Null. `bound` is the column's bound buffer (kBindSize bytes), which the
// reading of an OLE value uses for its chunks.
std::optional<QByteArray> bytesOf(MdbHandle* mdb, MdbColumn* col, char* bound, qint64 fileSize) {
    if (col->cur_value_len == 0) return std::nullopt;
    if (col->col_type == MDB_BINARY) {
        if (col->cur_value_start < 0 || col->cur_value_len < 0 ||
            qint64(col->cur_value_start) + col->cur_value_len > MDB_PGSIZE)
            throw DbError(3049,
                          QStringLiteral("字段 '%1' 的值超出数据页。").arg(QString::fromUtf8(col->name)));
        return QByteArray(reinterpret_cast<const char*>(mdb->pg_buf) + col->cur_value_start,
                          col->cur_value_len);
    }
    if (col->cur_value_len < MDB_MEMO_OVERHEAD) return QByteArray();
    // The value's header: its length (the two top bits say where the bytes
    // are) and the page and row of its first chunk.
    char header[MDB_MEMO_OVERHEAD];
    std::memcpy(header, bound, sizeof header);
    const qint64 declared = qint64(mdb_get_int32(header, 0) & 0x3fffffff);
    if (declared > std::min(kMaxObject, fileSize))
        throw DbError(3049, QStringLiteral("字段 '%1' 的值长度 %2 超出文件。")
                                .arg(QString::fromUtf8(col->name))
                                .arg(declared));
    QByteArray out;
    size_t n = mdb_ole_read(mdb, col, header, kBindSize);
    out.append(bound, qsizetype(std::min<size_t>(n, kBindSize)));
    // Every chunk adds at least one byte, and the declared length ends the
    // chain: a chain that loops back on itself cannot keep this going.
    while (out.size() < declared && (n = mdb_ole_read_next(mdb, col, header)) > 0)
        out.append(bound, qsizetype(std::min<size_t>(n, kBindSize)));
    if (out.size() > declared) out.truncate(declared);
    return out;
}

} // namespace

void JetDatabase::readRowsWithBytes(const QString& table,
                                    const std::function<void(const JetRow&)>& row) const {
    if (remote_) return remoteRows(table, row);
    MdbTableDef* t = h_->table(table);
    if (!t) throw DbError(3078, QStringLiteral("找不到输入表或查询 '%1'。").arg(table));
    const std::unique_ptr<MdbTableDef, void (*)(MdbTableDef*)> guard(t, mdb_free_tabledef);
    requireColumns(t);
    mdb_rewind_table(t);
    const qint64 fileSize = h_->fileSize;
    const unsigned n = t->num_cols;
    // Fixed-size values are read from the row, so only the others are
    // bound to a buffer for libmdb's text.
    std::vector<std::vector<char>> buffers(n);
    std::vector<int> lengths(n, 0);
    for (unsigned i = 0; i < n; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
        if (Jet_Is_Fixed(col->col_type)) continue;
        buffers[i].resize(kBindSize);
        mdb_bind_column(t, int(i + 1), buffers[i].data(), &lengths[i]);
    }
    for (qint64 read = 0; mdb_fetch_row(t); ++read) {
        JetRow r;
        r.values.reserve(n);
        for (unsigned i = 0; i < n; ++i) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
            if (holdsBytes(col)) {
                r.values << Variant();
                if (auto bytes = bytesOf(h_->mdb, col, buffers[i].data(), fileSize))
                    r.bytes.insert(int(i), *bytes);
            } else {
                r.values << valueOf(h_->mdb, col, buffers[i].data(), lengths[i], read);
            }
        }
        row(r);
    }
}

} // namespace jh
