// Readers of the kinds that come as one file or a folder of files in a format
// of their own: Access (mdbtools), Excel (FreeXL), Lotus (through LibreOffice)
// and Paradox (pxlib). All of them are read-only.
#include "platform/external/ExternalReaders.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <freexl.h>
#include <mdbtools.h>
extern "C" {
#include <paradox.h>
}

namespace jh::external {
namespace {

Variant fromText(const QString& text, FieldType type) {
    switch (type) {
    case FieldType::Boolean:
        return Variant(Val_Number(text) != 0);
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
        return Variant(qint64(Val_Number(text)));
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double:
        return Variant(Val_Number(text));
    case FieldType::Date: {
        const auto serial = Parse_Date(text);
        return serial ? Variant::fromDateSerial(*serial) : Variant();
    }
    default:
        return Variant(text);
    }
}

// ------------------------------------------------------------ Access

FieldType accessType(int colType) {
    switch (colType) {
    case MDB_BOOL:
        return FieldType::Boolean;
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
        return FieldType::Long;
    case MDB_MONEY:
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_NUMERIC:
        return FieldType::Double;
    case MDB_DATETIME:
        return FieldType::Date;
    case MDB_MEMO:
        return FieldType::Memo;
    default:
        return FieldType::Text;
    }
}

class AccessSource : public ExternalSource {
public:
    explicit AccessSource(MdbHandle* mdb) : mdb_(mdb) {}
    ~AccessSource() override { mdb_close(mdb_); }

    ExternalKind kind() const override { return ExternalKind::Access; }

    QStringList tableNames() override {
        QStringList names;
        if (!mdb_read_catalog(mdb_, MDB_TABLE)) return names;
        for (unsigned i = 0; i < mdb_->num_catalog; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb_->catalog, i));
            if (entry->object_type == MDB_TABLE) names.append(QString::fromUtf8(entry->object_name));
        }
        return names;
    }

    ExternalTable readTable(const QString& table) override {
        if (!mdb_read_catalog(mdb_, MDB_TABLE)) Throw_No_Table(table);
        MdbCatalogEntry* entry = nullptr;
        for (unsigned i = 0; i < mdb_->num_catalog && !entry; ++i) {
            auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb_->catalog, i));
            if (e->object_type == MDB_TABLE &&
                QString::fromUtf8(e->object_name).compare(table, Qt::CaseInsensitive) == 0)
                entry = e;
        }
        if (!entry) Throw_No_Table(table);
        MdbTableDef* def = mdb_read_table(entry);
        if (!def) Throw_No_Table(table);
        std::unique_ptr<MdbTableDef, void (*)(MdbTableDef*)> guard(def, mdb_free_tabledef);
        mdb_read_columns(def);
        mdb_rewind_table(def);

        ExternalTable out;
        out.name = QString::fromUtf8(entry->object_name);
        const unsigned n = def->num_cols;
        std::vector<std::vector<char>> values(n, std::vector<char>(mdb_->bind_size + 1));
        std::vector<int> lengths(n, 0);
        for (unsigned i = 0; i < n; ++i) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, i));
            out.fields.append({QString::fromUtf8(col->name), accessType(col->col_type)});
            mdb_bind_column(def, int(i + 1), values[i].data(), &lengths[i]);
        }
        while (mdb_fetch_row(def)) {
            QList<Variant> row;
            for (unsigned i = 0; i < n; ++i) {
                const FieldType type = out.fields[i].type;
                if (lengths[i] == 0 && type != FieldType::Boolean) {
                    row.append(Variant());
                    continue;
                }
                row.append(fromText(QString::fromUtf8(values[i].data(), lengths[i]), type));
            }
            out.rowIds.append(out.rows.size());
            out.rows.append(row);
        }
        return out;
    }

private:
    MdbHandle* mdb_;
};

// ------------------------------------------------------------ Excel

struct XlsCloser {
    void operator()(const void* h) const {
        if (h) freexl_close(h);
    }
};

class ExcelSource : public ExternalSource {
public:
    explicit ExcelSource(QString file) : file_(std::move(file)) {}

    ExternalKind kind() const override { return ExternalKind::Excel; }

    QStringList tableNames() override {
        auto xls = open();
        QStringList names;
        unsigned count = 0;
        freexl_get_info(xls.get(), FREEXL_BIFF_SHEET_COUNT, &count);
        for (unsigned i = 0; i < count; ++i) {
            const char* name = nullptr;
            if (freexl_get_worksheet_name(xls.get(), (unsigned short)i, &name) == FREEXL_OK && name)
                names.append(QString::fromUtf8(name));
        }
        return names;
    }

    // A worksheet is a table: its first row names the fields. A column is a
    // number or a date when every value below is one, a text otherwise.
    ExternalTable readTable(const QString& table) override {
        const QStringList names = tableNames();
        qsizetype index = -1;
        for (qsizetype i = 0; i < names.size(); ++i)
            if (names[i].compare(table, Qt::CaseInsensitive) == 0) index = i;
        if (index < 0) Throw_No_Table(table);
        auto xls = open();
        if (freexl_select_active_worksheet(xls.get(), (unsigned short)index) != FREEXL_OK)
            Throw_No_Table(table);
        unsigned rows = 0;
        unsigned short columns = 0;
        freexl_worksheet_dimensions(xls.get(), &rows, &columns);

        ExternalTable out;
        out.name = names[index];
        if (rows == 0) return out;
        for (unsigned short c = 0; c < columns; ++c) {
            const Variant v = cell(xls.get(), 0, c);
            out.fields.append(
                {v.isNull() ? QStringLiteral("F%1").arg(c + 1) : v.toText().trimmed(), FieldType::Text});
        }
        QList<bool> allNumbers(columns, true);
        QList<bool> allDates(columns, true);
        for (unsigned r = 1; r < rows; ++r) {
            QList<Variant> row;
            bool any = false;
            for (unsigned short c = 0; c < columns; ++c) {
                const Variant v = cell(xls.get(), r, c);
                if (!v.isNull()) {
                    any = true;
                    if (!v.isNumber()) allNumbers[c] = false;
                    if (!v.isDate()) allDates[c] = false;
                }
                row.append(v);
            }
            if (!any) continue;
            out.rowIds.append(r);
            out.rows.append(row);
        }
        for (unsigned short c = 0; c < columns; ++c) {
            if (out.rows.isEmpty()) break;
            if (allDates[c])
                out.fields[c].type = FieldType::Date;
            else if (allNumbers[c])
                out.fields[c].type = FieldType::Double;
            else
                for (auto& row : out.rows)
                    if (!row[c].isNull() && !row[c].isText()) row[c] = Variant(row[c].toText());
        }
        return out;
    }

private:
    std::unique_ptr<const void, XlsCloser> open() const {
        const void* handle = nullptr;
        const int rc = freexl_open(QFile::encodeName(file_).constData(), &handle);
        std::unique_ptr<const void, XlsCloser> xls(handle);
        if (rc != FREEXL_OK) throw DbError(3274, QStringLiteral("外部表不是预期的格式：%1").arg(file_));
        return xls;
    }

    static Variant cell(const void* xls, unsigned r, unsigned short c) {
        FreeXL_CellValue v;
        if (freexl_get_cell_value(xls, r, c, &v) != FREEXL_OK) return {};
        switch (v.type) {
        case FREEXL_CELL_INT:
            return Variant(qint64(v.value.int_value));
        case FREEXL_CELL_DOUBLE:
            return Variant(v.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT: {
            const QString text = QString::fromUtf8(v.value.text_value);
            return text.isEmpty() ? Variant() : Variant(text);
        }
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME: {
            const auto serial = Parse_Date(QString::fromUtf8(v.value.text_value));
            return serial ? Variant::fromDateSerial(*serial) : Variant(QString::fromUtf8(v.value.text_value));
        }
        default:
            return {};
        }
    }

    QString file_;
};

// A Lotus workbook read through a copy converted by LibreOffice.
class LotusSource : public ExcelSource {
public:
    LotusSource(QString file, std::unique_ptr<QTemporaryDir> dir)
        : ExcelSource(std::move(file)), dir_(std::move(dir)) {}
    ExternalKind kind() const override { return ExternalKind::Lotus; }

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

// ------------------------------------------------------------ Paradox

class ParadoxSource : public ExternalSource {
public:
    explicit ParadoxSource(QString folder) : folder_(std::move(folder)) {}

    ExternalKind kind() const override { return ExternalKind::Paradox; }

    QStringList tableNames() override {
        QStringList out;
        for (const QString& f : Folder_Tables(folder_, {QStringLiteral("db")}))
            out.append(QFileInfo(f).completeBaseName());
        return out;
    }

    ExternalTable readTable(const QString& table) override {
        QString file;
        for (const QString& f : Folder_Tables(folder_, {QStringLiteral("db")}))
            if (QFileInfo(f).completeBaseName().compare(table, Qt::CaseInsensitive) == 0) file = f;
        if (file.isEmpty()) Throw_No_Table(table);
        pxdoc_t* doc = PX_new();
        if (!doc) Throw_No_Table(table);
        std::unique_ptr<pxdoc_t, void (*)(pxdoc_t*)> guard(doc, [](pxdoc_t* d) {
            PX_close(d);
            PX_delete(d);
        });
        if (PX_open_file(doc, QFile::encodeName(QDir(folder_).filePath(file)).constData()) < 0)
            Throw_No_Table(table);
        PX_set_targetencoding(doc, "UTF-8");

        ExternalTable out;
        out.name = QFileInfo(file).completeBaseName();
        const int n = PX_get_num_fields(doc);
        pxfield_t* fields = PX_get_fields(doc);
        for (int i = 0; i < n; ++i) {
            FieldType type = FieldType::Text;
            switch (fields[i].px_ftype) {
            case pxfShort:
            case pxfLong:
            case pxfAutoInc:
                type = FieldType::Long;
                break;
            case pxfCurrency:
            case pxfNumber:
                type = FieldType::Double;
                break;
            case pxfDate:
            case pxfTimestamp:
                type = FieldType::Date;
                break;
            case pxfLogical:
                type = FieldType::Boolean;
                break;
            case pxfMemoBLOb:
            case pxfFmtMemoBLOb:
                type = FieldType::Memo;
                break;
            default:
                break;
            }
            out.fields.append({QString::fromUtf8(fields[i].px_fname), type});
        }
        std::vector<char> buffer(size_t(doc->px_head->px_recordsize) + 1);
        const int count = PX_get_num_records(doc);
        for (int r = 0; r < count; ++r) {
            if (!PX_get_record(doc, r, buffer.data())) continue;
            QList<Variant> row;
            int offset = 0;
            for (int i = 0; i < n; ++i) {
                row.append(value(doc, buffer.data() + offset, fields[i]));
                offset += fields[i].px_flen;
            }
            out.rowIds.append(r);
            out.rows.append(row);
        }
        return out;
    }

private:
    static Variant value(pxdoc_t* doc, char* data, const pxfield_t& f) {
        switch (f.px_ftype) {
        case pxfAlpha: {
            char* text = nullptr;
            if (PX_get_data_alpha(doc, data, f.px_flen, &text) <= 0 || !text) return {};
            const QString s = QString::fromUtf8(text);
            doc->free(doc, text);
            return Variant(s);
        }
        case pxfShort: {
            short v = 0;
            return PX_get_data_short(doc, data, f.px_flen, &v) > 0 ? Variant(qint64(v)) : Variant();
        }
        case pxfLong:
        case pxfAutoInc: {
            long v = 0;
            return PX_get_data_long(doc, data, f.px_flen, &v) > 0 ? Variant(qint64(v)) : Variant();
        }
        case pxfCurrency:
        case pxfNumber: {
            double v = 0;
            return PX_get_data_double(doc, data, f.px_flen, &v) > 0 ? Variant(v) : Variant();
        }
        case pxfLogical: {
            char v = 0;
            return PX_get_data_byte(doc, data, f.px_flen, &v) > 0 ? Variant(v != 0) : Variant();
        }
        case pxfDate: {
            long v = 0;
            if (PX_get_data_long(doc, data, f.px_flen, &v) <= 0) return {};
            int y = 0, m = 0, d = 0;
            // Paradox counts days from 1 January of the year 1.
            PX_SdnToGregorian(v + 1721425, &y, &m, &d);
            const QDate date(y, m, d);
            return date.isValid() ? Variant::fromDate(date) : Variant();
        }
        default:
            return {};
        }
    }

    QString folder_;
};

} // namespace

std::unique_ptr<ExternalSource> Open_Access_File(const QString& file) {
    Require_File(file);
    MdbHandle* mdb = mdb_open(QFile::encodeName(file).constData(), MDB_NOFLAGS);
    if (!mdb) throw DbError(3343, QStringLiteral("无法识别的数据库格式“%1”。").arg(file));
    mdb_set_date_fmt(mdb, "%Y-%m-%d %H:%M:%S");
    mdb_set_boolean_fmt_numbers(mdb);
    return std::make_unique<AccessSource>(mdb);
}

std::unique_ptr<ExternalSource> Open_Excel_File(const QString& file) {
    Require_File(file);
    auto source = std::make_unique<ExcelSource>(file);
    source->tableNames(); // a file FreeXL cannot read is refused at once
    return source;
}

std::unique_ptr<ExternalSource> Open_Lotus_File(const QString& file) {
    Require_File(file);
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        throw DbError(3170, QStringLiteral("读取 Lotus 工作表需要 LibreOffice（soffice），本机没有安装。"));
    auto dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid()) throw DbError(3170, QStringLiteral("无法建立转换 Lotus 工作表的临时文件夹。"));
    QProcess convert;
    convert.start(soffice, {QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                            QStringLiteral("xls"), QStringLiteral("--outdir"), dir->path(), file});
    convert.waitForFinished(120000);
    const QString converted =
        QDir(dir->path()).filePath(QFileInfo(file).completeBaseName() + QStringLiteral(".xls"));
    if (!QFileInfo::exists(converted))
        throw DbError(3170, QStringLiteral("LibreOffice 未能转换 Lotus 工作表“%1”。").arg(file));
    auto source = std::make_unique<LotusSource>(converted, std::move(dir));
    source->tableNames();
    return source;
}

std::unique_ptr<ExternalSource> Open_Paradox_Folder(const QString& folder) {
    Require_Folder(folder);
    return std::make_unique<ParadoxSource>(folder);
}

} // namespace jh::external
