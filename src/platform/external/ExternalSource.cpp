#include "platform/external/ExternalSource.h"

#include "platform/external/ExternalReaders.h"
#include "platform/external/ReaderSource.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

namespace jh {

int ExternalTable::fieldIndex(const QString& field) const {
    for (qsizetype i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(field, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

Variant ExternalTable::value(int row, const QString& field) const {
    const int index = fieldIndex(field);
    if (index < 0) throw DbError(3265, QStringLiteral("在此集合中找不到项目“%1”。").arg(field));
    if (row < 0 || row >= rows.size()) throw DbError(3021, QStringLiteral("无当前记录。"));
    return rows[row].value(index);
}

QList<ExternalField> ExternalSource::fields(const QString& table) {
    return readTable(table).fields;
}

std::optional<QString> External_Key_Form(const Variant& value, VarType keyType) {
    if (value.isNull()) return std::nullopt;
    switch (keyType) {
    case VarType::Null:
        return std::nullopt;
    case VarType::Text:
        return value.toText().toCaseFolded();
    case VarType::Date:
        if (value.isText() && !Reads_As_Date(value.toText())) return std::nullopt;
        return QString::number(value.dateSerial(), 'g', 17);
    default:
        if (value.isText() && !Is_Numeric_Text(value.toText())) return std::nullopt;
        return QString::number(value.toDouble(), 'g', 17);
    }
}

bool External_Key_Matches(const Variant& value, const Variant& key) {
    const auto a = External_Key_Form(value, key.type());
    return a && a == External_Key_Form(key, key.type());
}

struct ExternalSource::RelatedIndex {
    QString table;
    QString field;
    VarType keyType;
    ExternalTable all;
    QHash<QString, QList<int>> rows;
};

ExternalTable ExternalSource::readRelated(const QString& table, const QString& field, const Variant& key) {
    const VarType keyType =
        key.type() == VarType::Long || key.type() == VarType::Boolean ? VarType::Double : key.type();
    if (!related_ || related_->table != table || related_->field.compare(field, Qt::CaseInsensitive) != 0 ||
        related_->keyType != keyType) {
        auto index = std::make_shared<RelatedIndex>();
        index->table = table;
        index->field = field;
        index->keyType = keyType;
        index->all = readTable(table);
        const int column = index->all.fieldIndex(field);
        if (column < 0) throw DbError(3265, QStringLiteral("在此集合中找不到项目“%1”。").arg(field));
        for (qsizetype r = 0; r < index->all.rows.size(); ++r)
            if (const auto form = External_Key_Form(index->all.rows[r].value(column), keyType))
                index->rows[*form].append(int(r));
        related_ = std::move(index);
    }
    ExternalTable out;
    out.name = related_->all.name;
    out.fields = related_->all.fields;
    const auto form = External_Key_Form(key, keyType);
    if (!form) return out;
    for (const int r : related_->rows.value(*form)) {
        out.rows.append(related_->all.rows[r]);
        out.rowIds.append(related_->all.rowIds.value(r, r));
    }
    return out;
}

ExternalTable ExternalSource::readUnprinted(const QString& table) {
    const ExternalTable all = readTable(table);
    const int index = all.fieldIndex(QStringLiteral("PrintCount"));
    if (index < 0) throw DbError(3265, QStringLiteral("在此集合中找不到项目“PrintCount”。"));
    return external::Select_Rows(all, [&](const QList<Variant>& row) {
        const Variant v = row.value(index);
        if (v.isNull()) return false;
        if (v.isText() && !Is_Numeric_Text(v.toText())) return false;
        return v.toDouble() == 0;
    });
}

void ExternalSource::raisePrintCount(const QString&, const ExternalTable&, int) {
    throw DbError(3027, QStringLiteral("不能更新。数据库或对象为只读。"));
}

ExternalKind External_Kind(const QString& connect) {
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
    return kind == ExternalKind::DBase || kind == ExternalKind::FoxPro || kind == ExternalKind::Paradox ||
           kind == ExternalKind::Text;
}

std::unique_ptr<ExternalSource> Open_External_Source(bool useOdbc, const QString& connect,
                                                     const QString& path) {
    const ExternalKind kind = External_Kind(connect);
    // ODBC drivers are the machine's own, set up by its administrator: they
    // stay in this process. Files are read by the reader process.
    if (useOdbc || kind == ExternalKind::Odbc) return external::Open_Odbc_Source(connect, path);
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
    default:
        return external::Open_Access_File(path);
    }
}

QString Decode_Gbk(const QByteArray& bytes) {
    QStringDecoder gbk("GB18030");
    if (!gbk.isValid()) return QString::fromLocal8Bit(bytes);
    return gbk.decode(bytes);
}

QString Decode_Guessed_Text(const QByteArray& bytes) {
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF")) body.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(body);
    if (!utf8.hasError()) return text;
    return Decode_Gbk(body);
}

namespace external {

QStringList Folder_Tables(const QString& folder, const QStringList& extensions) {
    QStringList out;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& f : files)
        if (extensions.contains(f.suffix().toLower())) out.append(f.fileName());
    return out;
}

void Require_Folder(const QString& folder) {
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

void Throw_Damaged_File(const QString& file, const QString& why) {
    throw DbError(3049, QStringLiteral("文件已损坏或格式错误：“%1”（%2）。").arg(QFileInfo(file).fileName(), why));
}

} // namespace external
} // namespace jh
