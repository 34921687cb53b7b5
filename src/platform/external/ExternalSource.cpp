/*
 * Gives every outside source one way to hand over its rows: a RowSink gets the field list in
 * begin, where returning false ends the scan, and then each row as an encoded record.
 * ExternalSource's scanTable and readTable are each written in terms of the other, so a source
 * must override at least one of them. The field list, the unprinted filter and related lookups all
 * run through scanTable. Related lookups build one cached index per source, keyed by a hash of
 * each key's normal form. The rest maps a connect string to a kind, opens its reader, and holds
 * the checks and errors the readers share.
 */
#include "platform/external/ExternalSource.h"

#include "platform/external/ExternalReaders.h"
#include "platform/external/ReaderSource.h"
#include "platform/reader/LongWork.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>

namespace jh {

// Linear search that ignores case, so with duplicate names the earliest field wins; -1 when
// nothing matches.
int ExternalTable::fieldIndex(const QString& field) const {
    for (qsizetype i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(field, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

Variant ExternalTable::value(int row, const QString& field) const {
    const int index = fieldIndex(field);
    // An unknown field is reported (3265) before the row is checked; a row out of range gives
    // 3021.
    if (index < 0) throw DbError(3265, QStringLiteral("在此集合中找不到项目“%1”。").arg(field));
    if (row < 0 || row >= rows.size()) throw DbError(3021, QStringLiteral("无当前记录。"));
    return rows.value(row, index);
}

Variant ExternalTable::at(int row, int column) const {
    // A negative column, such as a missed fieldIndex, reads as Null instead of throwing; a bad row
    // still throws 3021 from ExternalRows.
    if (column < 0) return {};
    return rows.value(row, column);
}

bool TableSink::begin(const QString& name, const QList<ExternalField>& fields) {
    table_.name = name;
    table_.fields = fields;
    // Always true, so the scan goes on to the rows.
    return true;
}

void TableSink::row(QByteArrayView record) {
    // The record is stored exactly as the reader encoded it. It may throw 3183 when the table
    // grows too large; each row reports one unit of progress.
    table_.rows.appendRecord(record);
    Long_Work_Rows(1);
}

namespace {

// Stops a reader once the fields are known.
class FieldsSink : public RowSink {
public:
    QList<ExternalField> fields;
    bool begin(const QString&, const QList<ExternalField>& f) override {
        fields = f;
        // False makes scanTable return before it reads any row, so only the header is read.
        return false;
    }
    void row(QByteArrayView) override {}
};

// Passes on the rows whose "PrintCount" is 0.
class UnprintedSink : public RowSink {
public:
    explicit UnprintedSink(RowSink& out) : out_(out) {}
    bool begin(const QString& name, const QList<ExternalField>& fields) override {
        for (qsizetype i = 0; i < fields.size() && column_ < 0; ++i)
            if (fields[i].name.compare(QStringLiteral("PrintCount"), Qt::CaseInsensitive) == 0)
                column_ = int(i);
        // A missing column fails here, before the downstream sink has begun.
        if (column_ < 0) throw DbError(3265, QStringLiteral("在此集合中找不到项目“PrintCount”。"));
        return out_.begin(name, fields);
    }
    void row(QByteArrayView record) override {
        if (unprinted(Row_Record_Value(record, column_)))
            out_.row(record);
        else
            out_.alive(); // a long table of printed rows passes nothing on for a while
    }
    void alive() override { out_.alive(); }

private:
    // Null and non-numeric text count as printed; 0, 0.0 and numeric text equal to zero count as
    // unprinted.
    static bool unprinted(const Variant& v) {
        if (v.isNull()) return false;
        if (v.isText() && !Is_Numeric_Text(v.toText())) return false;
        return v.toDouble() == 0;
    }

    RowSink& out_;
    int column_ = -1;
};

} // namespace

void ExternalSource::scanTable(const QString& table, RowSink& sink) {
    const ExternalTable t = readTable(table);
    // Reads the whole table first, then replays each stored record in order.
    if (!sink.begin(t.name, t.fields)) return;
    for (qsizetype r = 0; r < t.rows.size(); ++r)
        sink.row(t.rows.record(r));
}

ExternalTable ExternalSource::readTable(const QString& table) {
    // Filling a TableSink with scanTable's output is what lets scanTable and readTable stand in
    // for each other.
    ExternalTable out;
    TableSink sink(out);
    scanTable(table, sink);
    return out;
}

QList<ExternalField> ExternalSource::fields(const QString& table) {
    FieldsSink sink;
    scanTable(table, sink);
    return sink.fields;
}

void ExternalSource::scanUnprinted(const QString& table, RowSink& sink) {
    UnprintedSink filter(sink);
    scanTable(table, filter);
}

ExternalTable ExternalSource::readUnprinted(const QString& table) {
    ExternalTable out;
    TableSink sink(out);
    scanUnprinted(table, sink);
    return out;
}

std::optional<QString> External_Key_Form(const Variant& value, VarType keyType) {
    // Null values, and a Null key type, have no form, so they never match anything.
    if (value.isNull()) return std::nullopt;
    switch (keyType) {
    case VarType::Null:
        return std::nullopt;
    case VarType::Text:
        // Case folding makes "ABC" and "abc" equal keys.
        return value.toText().toCaseFolded();
    case VarType::Date:
        if (value.isText() && !Reads_As_Date(value.toText())) return std::nullopt;
        // Seventeen significant digits keep every double distinct while writing equal values the
        // same way, so 1 and 1.0 both become "1".
        return QString::number(value.dateSerial(), 'g', 17);
    default:
        // Text that does not read as a number has no form and matches nothing.
        if (value.isText() && !Is_Numeric_Text(value.toText())) return std::nullopt;
        return QString::number(value.toDouble(), 'g', 17);
    }
}

bool External_Key_Matches(const Variant& value, const Variant& key) {
    // Both sides take the form of the key's own type; if either side has no form, the result is
    // false.
    const auto a = External_Key_Form(value, key.type());
    return a && a == External_Key_Form(key, key.type());
}

// The related table read whole, and its rows ordered by a hash of their
// key's form: a few bytes a row, where a map from key texts to row lists
// would take a hundred.
struct ExternalSource::RelatedIndex {
    QString table;
    QString field;
    VarType keyType;
    ExternalTable all;
    int column = -1;
    std::vector<std::pair<size_t, int>> byKey; // (hash of the key form, row), sorted
};

namespace {

VarType keyTypeOf(VarType type) {
    // Long and Boolean keys are compared as Double, so a Long 3 finds a Double 3.0, and these
    // types share one cached index.
    return type == VarType::Long || type == VarType::Boolean ? VarType::Double : type;
}

} // namespace

const ExternalSource::RelatedIndex& ExternalSource::relatedIndex(const QString& table, const QString& field,
                                                                 VarType keyType) {
    // Only one index is kept. The table name must match exactly, while the field is compared
    // ignoring case. Lookups that alternate between tables rebuild the index each time.
    if (related_ && related_->table == table && related_->field.compare(field, Qt::CaseInsensitive) == 0 &&
        related_->keyType == keyType)
        return *related_;
    // Built whole before it replaces the old one: a read that fails or is
    // stopped leaves nothing half-made.
    auto index = std::make_shared<RelatedIndex>();
    index->table = table;
    index->field = field;
    index->keyType = keyType;
    // If this throws, related_ still holds the previous index.
    index->all = readTable(table);
    index->column = index->all.fieldIndex(field);
    if (index->column < 0) throw DbError(3265, QStringLiteral("在此集合中找不到项目“%1”。").arg(field));
    const qsizetype n = index->all.rows.size();
    index->byKey.reserve(size_t(n));
    for (qsizetype r = 0; r < n; ++r)
        if (const auto form = External_Key_Form(index->all.at(int(r), index->column), keyType))
            index->byKey.emplace_back(qHash(*form), int(r));
    // Pairs sort by hash and then by row, so rows that share a hash stay in table order.
    std::sort(index->byKey.begin(), index->byKey.end());
    related_ = std::move(index);
    return *related_;
}

void ExternalSource::prepareRelated(const QString& table, const QString& field, VarType keyType) {
    // Applies the same type mapping as readRelated, so a later readRelated with that key type
    // finds the index ready.
    relatedIndex(table, field, keyTypeOf(keyType));
}

ExternalTable ExternalSource::readRelated(const QString& table, const QString& field, const Variant& key) {
    // Null matches nothing: no need to read (or index again by a type of
    // its own) the whole table for it.
    if (key.isNull()) {
        // The name and fields are filled only when the cached index is for this table; otherwise
        // they are left blank.
        ExternalTable none;
        if (related_ && related_->table == table) {
            none.name = related_->all.name;
            none.fields = related_->all.fields;
        }
        return none;
    }
    const VarType keyType = keyTypeOf(key.type());
    const RelatedIndex& index = relatedIndex(table, field, keyType);
    ExternalTable out;
    out.name = index.all.name;
    out.fields = index.all.fields;
    const auto form = External_Key_Form(key, keyType);
    if (!form) return out;
    const size_t hash = qHash(*form);
    // Row numbers are never negative, so (hash, 0) lands on the first entry with this hash. The
    // loop then compares full forms to drop rows whose hash merely collides.
    auto it = std::lower_bound(index.byKey.cbegin(), index.byKey.cend(), std::make_pair(hash, 0));
    for (; it != index.byKey.cend() && it->first == hash; ++it)
        if (External_Key_Form(index.all.at(it->second, index.column), keyType) == form)
            out.rows.appendRecord(index.all.rows.record(it->second));
    return out;
}

void ExternalSource::raisePrintCount(const QString&, const ExternalTable&, int) {
    // The base source is read-only; only a source that overrides this can raise print counts.
    throw DbError(3027, QStringLiteral("不能更新。数据库或对象为只读。"));
}

ExternalKind External_Kind(const QString& connect) {
    // Prefixes are tried in this order after trimming. "ODBC;" is checked first, and "Access" must
    // match whole. For example, "Excel 8.0;" gives Excel and anything unmatched gives Other.
    const QString c = connect.trimmed();
    if (c.startsWith(QStringLiteral("ODBC;"), Qt::CaseInsensitive)) return ExternalKind::Odbc;
    if (c.compare(QStringLiteral("Access"), Qt::CaseInsensitive) == 0) return ExternalKind::Access;
    if (c.startsWith(QStringLiteral("dBASE"), Qt::CaseInsensitive)) return ExternalKind::DBase;
    if (c.startsWith(QStringLiteral("FoxPro"), Qt::CaseInsensitive)) return ExternalKind::FoxPro;
    if (c.startsWith(QStringLiteral("Paradox"), Qt::CaseInsensitive)) return ExternalKind::Paradox;
    if (c.startsWith(QStringLiteral("Lotus"), Qt::CaseInsensitive)) return ExternalKind::Lotus;
    if (c.startsWith(QStringLiteral("Excel"), Qt::CaseInsensitive)) return ExternalKind::Excel;
    if (c.startsWith(QStringLiteral("Text"), Qt::CaseInsensitive)) return ExternalKind::Text;
    return ExternalKind::Other;
}

bool External_Kind_Is_Folder(ExternalKind kind) {
    // For these kinds each table is a file within a folder; the others open a single file.
    return kind == ExternalKind::DBase || kind == ExternalKind::FoxPro || kind == ExternalKind::Paradox ||
           kind == ExternalKind::Text;
}

std::unique_ptr<ExternalSource> Open_External_Source(bool useOdbc, const QString& connect,
                                                     const QString& path) {
    const ExternalKind kind = External_Kind(connect);
    // Files and ODBC drivers alike are read by the reader process: a driver
    // is a library that trusts the file it reads as much as ours do.
    if (useOdbc || kind == ExternalKind::Odbc) return external::Open_Reader_Odbc_Source(connect, path);
    return external::Open_Reader_Source(kind, path);
}

std::unique_ptr<ExternalSource> external::Open_File_Source(ExternalKind kind, const QString& path) {
    switch (kind) {
    case ExternalKind::DBase:
    case ExternalKind::FoxPro:
        return external::Open_Dbf_Folder(path, kind);
    case ExternalKind::Paradox:
        return external::Open_Paradox_Folder(path);
    case ExternalKind::Text:
        return external::Open_Text_Folder(path);
    case ExternalKind::Excel:
        return external::Open_Excel_File(path);
    case ExternalKind::Lotus:
        return external::Open_Lotus_File(path);
    // Access, Other and Odbc all reach the Access file reader here.
    default:
        return external::Open_Access_File(path);
    }
}

QString Decode_Gbk(const QByteArray& bytes) {
    // GB18030 is a superset of GBK. When Qt cannot provide it, the local 8-bit encoding is used.
    QStringDecoder gbk("GB18030");
    if (!gbk.isValid()) return QString::fromLocal8Bit(bytes);
    return gbk.decode(bytes);
}

namespace external {

QStringList Folder_Tables(const QString& folder, const QStringList& extensions) {
    QStringList out;
    // Only the file names are returned, not paths, in the case-blind order QDir sorts them.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& f : files)
        if (extensions.contains(f.suffix().toLower())) out.append(f.fileName());
    return out;
}

void Require_Folder(const QString& folder) {
    // A blank or all-space path such as "  " fails without touching the file system.
    if (folder.trimmed().isEmpty() || !QFileInfo(folder).isDir())
        throw DbError(3024, QStringLiteral("找不到文件夹“%1”。").arg(folder));
}

void Require_File(const QString& file) {
    if (file.trimmed().isEmpty() || !QFileInfo(file).isFile())
        throw DbError(3024, QStringLiteral("找不到文件“%1”。").arg(file));
}

void Throw_No_Table(const QString& table) {
    throw DbError(3078, QStringLiteral("找不到输入表或查询“%1”。").arg(table));
}

void Send_Row(RowSink& sink, RowRecord& record, const QList<Variant>& row, qint64 id) {
    // Encodes the row the same way ExternalRows::append does: the id first, then each value in
    // order.
    record.start(id);
    for (const Variant& v : row)
        record.value(v);
    sink.row(record.bytes());
}

void Throw_Damaged_File(const QString& file, const QString& why) {
    // Only the file's name, not its folder, appears in the message.
    throw DbError(3049, QStringLiteral("文件已损坏或格式错误：“%1”（%2）。").arg(QFileInfo(file).fileName(), why));
}

} // namespace external
} // namespace jh
