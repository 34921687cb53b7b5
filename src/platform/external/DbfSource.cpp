#include "platform/external/ExternalReaders.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <shapefil.h>

namespace jh::external {
namespace {

// The language driver byte (or .cpg file) of a table decides how its texts
// read: the Chinese code pages as GBK, UTF-8 when declared, anything else
// guessed from the bytes.
enum class Codec { Gbk, Utf8, Guess };

Codec codecOf(DBFHandle dbf) {
    const char* page = DBFGetCodePage(dbf);
    if (!page) return Codec::Guess;
    const QString p = QString::fromLatin1(page).trimmed().toUpper();
    if (p == QStringLiteral("LDID/77") || p == QStringLiteral("LDID/122") ||
        p.contains(QStringLiteral("936")) || p.contains(QStringLiteral("GBK")) ||
        p.contains(QStringLiteral("GB2312")) || p.contains(QStringLiteral("GB18030")))
        return Codec::Gbk;
    if (p.contains(QStringLiteral("UTF-8")) || p.contains(QStringLiteral("UTF8")) ||
        p.contains(QStringLiteral("65001")))
        return Codec::Utf8;
    return Codec::Guess;
}

QString decode(const char* bytes, Codec codec) {
    const QByteArray raw(bytes ? bytes : "");
    switch (codec) {
    case Codec::Gbk:
        return Decode_Gbk(raw);
    case Codec::Utf8:
        return QString::fromUtf8(raw);
    default:
        return Decode_Guessed_Text(raw);
    }
}

struct DbfCloser {
    void operator()(DBFHandle h) const {
        if (h) DBFClose(h);
    }
};
using DbfPtr = std::unique_ptr<std::remove_pointer_t<DBFHandle>, DbfCloser>;

class DbfSource : public ExternalSource {
public:
    DbfSource(QString folder, ExternalKind kind) : folder_(std::move(folder)), kind_(kind) {}

    ExternalKind kind() const override { return kind_; }
    bool writable() const override { return true; }

    QStringList tableNames() override {
        QStringList out;
        for (const QString& f : Folder_Tables(folder_, {QStringLiteral("dbf")}))
            out.append(QFileInfo(f).completeBaseName());
        return out;
    }

    ExternalTable readTable(const QString& table) override {
        DbfPtr dbf = open(table, "rb");
        const Codec codec = codecOf(dbf.get());
        ExternalTable out;
        out.name = table;
        const int nFields = DBFGetFieldCount(dbf.get());
        QList<char> natives;
        for (int i = 0; i < nFields; ++i) {
            char name[XBASE_FLDNAME_LEN_READ + 1] = {};
            int width = 0;
            int decimals = 0;
            const DBFFieldType t = DBFGetFieldInfo(dbf.get(), i, name, &width, &decimals);
            const char native = DBFGetNativeFieldType(dbf.get(), i);
            natives.append(native);
            FieldType type = FieldType::Text;
            if (native == 'M')
                type = FieldType::Memo;
            else if (t == FTDate)
                type = FieldType::Date;
            else if (t == FTLogical)
                type = FieldType::Boolean;
            else if (t == FTInteger)
                type = FieldType::Long;
            else if (t == FTDouble)
                type = FieldType::Double;
            out.fields.append({decode(name, codec).trimmed(), type});
        }
        const int nRecords = DBFGetRecordCount(dbf.get());
        for (int r = 0; r < nRecords; ++r) {
            if (DBFIsRecordDeleted(dbf.get(), r)) continue;
            QList<Variant> row;
            for (int i = 0; i < nFields; ++i)
                row.append(cell(dbf.get(), r, i, out.fields[i].type, codec));
            out.rows.append(row);
            out.rowIds.append(r);
        }
        return out;
    }

    void raisePrintCount(const QString& table, const ExternalTable& rows, int row) override {
        const int column = rows.fieldIndex(QStringLiteral("PrintCount"));
        if (column < 0 || row < 0 || row >= rows.rowIds.size())
            throw DbError(3265, QStringLiteral("在此集合中找不到项目“PrintCount”。"));
        DbfPtr dbf = open(table, "rb+");
        const int field = DBFGetFieldIndex(dbf.get(), "PrintCount");
        const int record = int(rows.rowIds[row]);
        if (field < 0) throw DbError(3265, QStringLiteral("在此集合中找不到项目“PrintCount”。"));
        if (DBFIsAttributeNULL(dbf.get(), record, field)) return;
        const double count = DBFReadDoubleAttribute(dbf.get(), record, field) + 1;
        if (!DBFWriteDoubleAttribute(dbf.get(), record, field, count))
            throw DbError(3027, QStringLiteral("不能更新表“%1”。").arg(table));
    }

private:
    DbfPtr open(const QString& table, const char* mode) {
        QString file;
        for (const QString& f : Folder_Tables(folder_, {QStringLiteral("dbf")}))
            if (QFileInfo(f).completeBaseName().compare(table, Qt::CaseInsensitive) == 0) file = f;
        if (file.isEmpty()) Throw_No_Table(table);
        DbfPtr dbf(DBFOpen(QFile::encodeName(QDir(folder_).filePath(file)).constData(), mode));
        if (!dbf) Throw_No_Table(table);
        return dbf;
    }

    static Variant cell(DBFHandle dbf, int r, int i, FieldType type, Codec codec) {
        if (DBFIsAttributeNULL(dbf, r, i)) return {};
        switch (type) {
        case FieldType::Long:
            return Variant(qint64(DBFReadDoubleAttribute(dbf, r, i)));
        case FieldType::Double:
            return Variant(DBFReadDoubleAttribute(dbf, r, i));
        case FieldType::Boolean: {
            const char* v = DBFReadLogicalAttribute(dbf, r, i);
            const char c = v ? v[0] : '?';
            if (c == 'T' || c == 't' || c == 'Y' || c == 'y') return Variant(true);
            if (c == 'F' || c == 'f' || c == 'N' || c == 'n') return Variant(false);
            return {};
        }
        case FieldType::Date: {
            const QDate d = QDate::fromString(QString::fromLatin1(DBFReadStringAttribute(dbf, r, i)),
                                              QStringLiteral("yyyyMMdd"));
            return d.isValid() ? Variant::fromDate(d) : Variant();
        }
        case FieldType::Memo:
            return {}; // memo blocks live in a file of their own
        default: {
            // Character fields are padded with blanks to their width.
            QString text = decode(DBFReadStringAttribute(dbf, r, i), codec);
            while (text.endsWith(QLatin1Char(' ')))
                text.chop(1);
            return Variant(text);
        }
        }
    }

    QString folder_;
    ExternalKind kind_;
};

} // namespace

std::unique_ptr<ExternalSource> Open_Dbf_Folder(const QString& folder, ExternalKind kind) {
    Require_Folder(folder);
    return std::make_unique<DbfSource>(folder, kind);
}

} // namespace jh::external
