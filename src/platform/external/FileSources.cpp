// Readers of the kinds that come as one file or a folder of files in a format
// of their own: Access (mdbtools), Excel (FreeXL), Lotus (through LibreOffice)
// and Paradox (pxlib). All of them are read-only.
#include "platform/external/ExternalReaders.h"
#include "platform/external/TextReadings.h"
#include "platform/external/XlsWorkbook.h"
#include "platform/jet/JetCatalog.h"
#include "platform/jet/JetRows.h"
#include "platform/jet/JetValues.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include <sys/stat.h>

#include <freexl.h>
#include <mdbtools.h>
extern "C" {
#include <paradox.h>
}

namespace jh::external {
namespace {

// The first bytes of a file (at most `count`); an unreadable file gives
// nothing, which the library then reports in its own way.
QByteArray Read_Head(const QString& path, qint64 count, qint64* size) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    *size = f.size();
    return f.read(count);
}

// The value of a column libmdb gives as text: Yes/No, a decimal number, or
// a text.
Variant fromText(const QString& text, FieldType type) {
    switch (type) {
    case FieldType::Boolean:
        return Variant(Val_Number(text) != 0);
    case FieldType::Double:
        return Variant(Val_Number(text));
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

// What libmdb takes from an Access file before it reads a row: the format
// and page size of page 0, and the definition of the catalog table on page 2.
// A catalog claiming more columns or indexes than the engine allows would have
// it allocate and read without bound.
void Check_Access_Header(const QString& path) {
    qint64 size = 0;
    const QByteArray head = Read_Head(path, 4096 * 3, &size);
    if (head.isEmpty() && size == 0) return;
    const auto* b = reinterpret_cast<const uchar*>(head.constData());
    if (head.size() < 0x20 || b[0] != 0 ||
        (head.mid(4, 15) != "Standard Jet DB" && head.mid(4, 15) != "Standard ACE DB"))
        return; // not an Access file at all: libmdb says so itself
    const bool jet3 = b[0x14] == 0;
    const qint64 page = jet3 ? 2048 : 4096;
    if (size < 3 * page || head.size() < 3 * page)
        Throw_Damaged_File(path, QStringLiteral("文件比目录页还短"));
    const uchar* catalog = b + 2 * page;
    if (catalog[0] != 0x02) Throw_Damaged_File(path, QStringLiteral("第 2 页不是表定义页"));
    const int columns = qFromLittleEndian<quint16>(catalog + (jet3 ? 25 : 45));
    const quint32 indexes = qFromLittleEndian<quint32>(catalog + (jet3 ? 27 : 47));
    const quint32 realIndexes = qFromLittleEndian<quint32>(catalog + (jet3 ? 31 : 51));
    if (columns < 1 || columns > 255 || indexes > 255 || realIndexes > indexes)
        Throw_Damaged_File(path, QStringLiteral("目录表的定义不符"));
}

// The column kinds libmdb knows; a table of another kind is read by nothing.
bool knownAccessType(int colType) {
    return (colType >= MDB_BOOL && colType <= MDB_MEMO) || colType == MDB_REPID || colType == MDB_NUMERIC ||
           colType == MDB_COMPLEX;
}

// Whether libmdb's text of a column's value is what is read of it: numbers
// kept as decimals and the engine's identifiers. Numbers and dates, texts,
// memos, OLE objects, binary data and Yes/No are read from the row's bytes.
bool textOfLibmdb(int colType) {
    return colType != MDB_MEMO && colType != MDB_OLE && colType != MDB_BINARY && colType != MDB_TEXT &&
           colType != MDB_BOOL && !Jet_Is_Fixed(colType);
}

// The value of an OLE object or of binary data: the rows of outside tables
// hold no bytes, so each byte is one character of a text (U+0000 to
// U+00FF), which keeps every byte and its place. Null for no bytes.
Variant bytesText(QByteArrayView bytes) {
    return bytes.isEmpty() ? Variant() : Variant(QString::fromLatin1(bytes));
}

class AccessSource : public ExternalSource {
public:
    AccessSource(MdbHandle* mdb, QString file)
        : mdb_(mdb), file_(std::move(file)), fileSize_(QFileInfo(file_).size()) {}
    ~AccessSource() override { mdb_close(mdb_); }

    ExternalKind kind() const override { return ExternalKind::Access; }

    QStringList tableNames() override {
        QStringList names;
        for (const MdbCatalogEntry* entry : catalog().tables())
            names.append(QString::fromUtf8(entry->object_name));
        return names;
    }

    void scanTable(const QString& table, RowSink& sink) override {
        MdbCatalogEntry* entry = catalog().table(table);
        if (!entry) Throw_No_Table(table);
        const QString name = QString::fromUtf8(entry->object_name);
        QString why;
        if (!catalog().ownsDefinition(entry, &why)) Throw_Damaged_File(file_, why);
        MdbTableDef* def = mdb_read_table(entry);
        if (!def) Throw_Damaged_File(file_, QStringLiteral("表“%1”的定义页不是表定义").arg(name));
        std::unique_ptr<MdbTableDef, void (*)(MdbTableDef*)> guard(def, mdb_free_tabledef);
        JetTableScan scan(def);
        if (!scan.begin(&why)) Throw_Damaged_File(file_, why);

        ExternalTable out;
        out.name = name;
        const unsigned n = def->num_cols;
        // Only the columns read as libmdb's text are bound to a buffer.
        std::vector<std::vector<char>> values(n);
        std::vector<int> lengths(n, 0);
        for (unsigned i = 0; i < n; ++i) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, i));
            if (!knownAccessType(col->col_type))
                Throw_Damaged_File(file_, QStringLiteral("表“%1”的字段“%2”是未知的类型 %3")
                                              .arg(name, QString::fromUtf8(col->name))
                                              .arg(col->col_type));
            out.fields.append({QString::fromUtf8(col->name), accessType(col->col_type)});
            if (!textOfLibmdb(col->col_type)) continue;
            values[i].resize(mdb_->bind_size + 1);
            mdb_bind_column(def, int(i + 1), values[i].data(), &lengths[i]);
        }
        if (!sink.begin(out.name, out.fields)) return;
        RowRecord record;
        // What the memos of one row may take in the row's record.
        const qint64 share = Jet_Row_Share();
        for (;;) {
            const JetTableScan::Next got = scan.next(&why);
            if (got == JetTableScan::End) break;
            if (got == JetTableScan::Damaged) Throw_Damaged_File(file_, why);
            QList<Variant> row;
            qint64 held = 0; // of the row's share of memos and OLE objects
            for (unsigned i = 0; i < n; ++i) {
                auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, i));
                const FieldType type = out.fields[i].type;
                if (Jet_Is_Fixed(col->col_type)) {
                    const std::optional<Variant> v = scan.fixedValue(col);
                    if (!v) Throw_Damaged_File(file_, scan.unreadable(col));
                    row.append(*v);
                } else if (col->col_type == MDB_MEMO) {
                    row.append(textOf(scan, col, longValueOf(scan, col, share, held)));
                } else if (col->col_type == MDB_TEXT) {
                    row.append(textOf(scan, col, scan.stored(col)));
                } else if (col->col_type == MDB_OLE) {
                    row.append(bytesText(longValueOf(scan, col, share, held)));
                } else if (col->col_type == MDB_BINARY) {
                    row.append(bytesText(scan.stored(col)));
                } else if (col->col_type == MDB_BOOL) {
                    row.append(Variant(scan.yes(col)));
                } else if (scan.isNull(col) || lengths[i] == 0) {
                    row.append(Variant());
                } else {
                    row.append(fromText(QString::fromUtf8(values[i].data(), lengths[i]), type));
                }
            }
            Send_Row(sink, record, row, scan.row() - 1);
        }
    }

private:
    // The stored bytes of a memo or an OLE object of the current row, read
    // whole: libmdb's text of a memo stops at its bind size, and of an OLE
    // object it gives the 12 bytes of its header. Each stored byte may take
    // up to three of UTF-8 in the row, counted against the row's `share`
    // with what it `held` before.
    QByteArray longValueOf(JetTableScan& scan, MdbColumn* col, qint64 share, qint64& held) {
        const JetLongValue value = scan.longValue(col, fileSize_, (share - held) / 3);
        if (value.result == JetLongValue::TooLarge)
            throw DbError(
                3183, QStringLiteral(
                          "表太大：“%1”中表“%2”第 %3 行的备注和 OLE 对象超过了 %4 MB（字段“%5”有 %6 字节）。")
                          .arg(QDir::toNativeSeparators(file_), QString::fromUtf8(col->table->name))
                          .arg(scan.row())
                          .arg(share >> 20)
                          .arg(QString::fromUtf8(col->name))
                          .arg(value.length));
        if (value.result != JetLongValue::Read)
            Throw_Damaged_File(file_, Jet_Long_Value_Damage(col, scan.row(), value));
        held += 3 * value.bytes.size();
        return value.bytes;
    }

    // A text of the current row (of its own bytes, or a memo's); refused as
    // damage when its bytes are no text.
    Variant textOf(const JetTableScan& scan, const MdbColumn* col, QByteArrayView bytes) {
        QString why;
        const std::optional<QString> text = scan.text(col, bytes, &why);
        if (!text) Throw_Damaged_File(file_, why);
        return text->isEmpty() ? Variant() : Variant(*text);
    }

    // The file's tables, read once and without their properties, which
    // nothing here needs (see JetCatalog.h).
    const JetCatalog& catalog() {
        if (!catalogRead_) {
            QString why;
            if (!catalog_.read(mdb_, &why)) Throw_Damaged_File(file_, why);
            catalogRead_ = true;
        }
        return catalog_;
    }

    MdbHandle* mdb_;
    QString file_;
    qint64 fileSize_;
    JetCatalog catalog_;
    bool catalogRead_ = false;
};

// ------------------------------------------------------------ Excel

struct XlsCloser {
    void operator()(const void* h) const {
        if (h) freexl_close(h);
    }
};

// A workbook of Excel 5 and later is read from its own records alone
// (XlsWorkbook.h), FreeXL never opened for it: FreeXL's open may answer "OK"
// with no workbook, takes a record it cannot use for the end of the
// workbook and leaves the cells after it empty, reads no formula, reads a
// text going on in another record from memory it never filled (another
// answer each run), counts a date's day as if every century year were a
// leap year, and spends a minute of the processor on a column of dates of
// the year 9999. Only the single-sheet workbooks of Excel 2 to 4, which
// are no compound files, are read by FreeXL.
class ExcelSource : public ExternalSource {
public:
    explicit ExcelSource(QString file) : file_(std::move(file)) {}

    ExternalKind kind() const override { return ExternalKind::Excel; }

    // The names are the workbook's own records': FreeXL's open reads every
    // cell of every sheet, which a listing has no need of.
    QStringList tableNames() override {
        const XlsSheetCells walked = Read_Xls_Workbook(file_, -1);
        if (walked.walked) return walked.sheets;
        return names(open());
    }

    // A worksheet is a table: its first row names the fields. A column is a
    // number or a date when every value below is one, a text otherwise, so
    // the sheet is read whole before its first row goes (a sheet holds at
    // most 65536 rows).
    void scanTable(const QString& table, RowSink& sink) override {
        // The records are walked once for the whole question: the walk
        // checks every sheet.
        XlsSheetCells known = Read_Xls_Workbook(file_, table);
        const void* xls = known.walked ? nullptr : open();
        const QStringList sheets = known.walked ? known.sheets : names(xls);
        qsizetype index = -1;
        for (qsizetype i = 0; i < sheets.size(); ++i)
            if (sheets[i].compare(table, Qt::CaseInsensitive) == 0) index = i;
        if (index < 0) Throw_No_Table(table);
        const QString sheet = sheets[index];
        if (known.walked && known.sheet != index) known = Read_Xls_Workbook(file_, int(index));
        // What the cells take: columns that a damaged dimension adds
        // beyond are no fields.
        unsigned rows = known.rows;
        unsigned short columns = known.columns;
        if (xls && freexl_select_active_worksheet(xls, (unsigned short)index) != FREEXL_OK)
            damaged(sheet, QStringLiteral("无法选为当前工作表"));
        if (xls && freexl_worksheet_dimensions(xls, &rows, &columns) != FREEXL_OK)
            damaged(sheet, QStringLiteral("尺寸读不出"));

        ExternalTable out;
        out.name = sheet;
        Cells cells(*this, xls, sheet, known);
        QList<QList<Variant>> values;
        QList<qint64> ids;
        for (unsigned r = 0; r < rows; ++r) {
            QList<Variant> row;
            bool any = false;
            for (unsigned short c = 0; c < columns; ++c) {
                const Variant v = cells.at(r, c);
                any = any || !v.isNull();
                if (r == 0)
                    out.fields.append({v.isNull() ? QStringLiteral("F%1").arg(c + 1) : v.toText().trimmed(),
                                       FieldType::Text});
                else
                    row.append(v);
            }
            cells.endRow(r);
            if (r == 0 || !any) continue;
            ids.append(r);
            values.append(row);
        }
        cells.finish();
        if (rows == 0) {
            sink.begin(out.name, out.fields);
            return;
        }
        for (unsigned short c = 0; c < columns && !values.isEmpty(); ++c)
            typeColumn(sheet, out.fields[c], c, values, ids);
        if (!sink.begin(out.name, out.fields)) return;
        RowRecord record;
        for (qsizetype r = 0; r < values.size(); ++r)
            Send_Row(sink, record, values[r], ids[r]);
    }

private:
    [[noreturn]] void damaged(const QString& sheet, const QString& why) const {
        Throw_Damaged_File(file_, QStringLiteral("工作表“%1”的%2").arg(sheet, why));
    }

    // The names of the workbook's sheets, each answer of FreeXL checked: a
    // workbook has at least one.
    QStringList names(const void* xls) const {
        unsigned count = 0;
        if (freexl_get_info(xls, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
            Throw_Damaged_File(file_, QStringLiteral("工作表的数目读不出"));
        if (count == 0 || count > 0xFFFF) Throw_Damaged_File(file_, QStringLiteral("工作簿中没有工作表"));
        unsigned password = 0;
        if (freexl_get_info(xls, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK &&
            password == FREEXL_BIFF_OBFUSCATED)
            throw DbError(3031,
                          QStringLiteral("工作簿“%1”设了密码，读不出其中的值：请先在 Excel 中去掉密码。")
                              .arg(QFileInfo(file_).fileName()));
        QStringList out;
        for (unsigned i = 0; i < count; ++i) {
            const char* name = nullptr;
            if (freexl_get_worksheet_name(xls, (unsigned short)i, &name) != FREEXL_OK || !name)
                Throw_Damaged_File(file_, QStringLiteral("第 %1 个工作表的名称读不出").arg(i + 1));
            out.append(QString::fromUtf8(name));
        }
        return out;
    }

    // The cells of a sheet: of a workbook walked, as its records hold them,
    // row by row (formulas their last results, errors Null); of Excel 2 to
    // 4, as FreeXL reads the active sheet.
    class Cells {
    public:
        Cells(const ExcelSource& source, const void* xls, const QString& sheet, const XlsSheetCells& known)
            : source_(source), xls_(xls), sheet_(sheet), known_(known), next_(known.cells.cbegin()) {}

        Variant at(unsigned r, unsigned short c) {
            if (known_.walked) return own(r, c);
            FreeXL_CellValue v;
            const int rc = freexl_get_cell_value(xls_, r, c, &v);
            if (rc != FREEXL_OK)
                source_.damaged(
                    sheet_, QStringLiteral("单元格 %1 读不出（FreeXL 的错误 %2）").arg(name(r, c)).arg(rc));
            const Variant value = ExcelSource::value(v);
            if (v.type < FREEXL_CELL_NULL || v.type > FREEXL_CELL_TIME)
                source_.damaged(sheet_,
                                QStringLiteral("单元格 %1 读出了未知的类型 %2").arg(name(r, c)).arg(v.type));
            // A date no calendar holds (beyond 9999, Excel's 29 February
            // 1900) would turn its whole column into texts.
            if ((v.type == FREEXL_CELL_DATE || v.type == FREEXL_CELL_DATETIME || v.type == FREEXL_CELL_TIME) &&
                !value.isDate())
                source_.damaged(sheet_,
                                QStringLiteral("单元格 %1 有日期的格式，它的值“%2”却不是 1900 年到 9999 "
                                               "年间的日期")
                                    .arg(name(r, c), value.toText()));
            return value;
        }

        // After the last column of row `r`: no cell of the row may be left.
        void endRow(unsigned r) {
            if (known_.walked && next_ != known_.cells.cend() && next_->row <= r) outside();
        }

        // After the last row: no cell may be left.
        void finish() {
            if (known_.walked && next_ != known_.cells.cend()) outside();
        }

    private:
        static QString name(unsigned r, unsigned short c) { return Xls_Cell_Name(r, c); }

        // A cell of a workbook walked: a place no record holds is empty.
        Variant own(unsigned r, unsigned short c) {
            if (next_ == known_.cells.cend() || next_->row != r || next_->column != c) return {};
            const XlsCell& cell = *next_++;
            switch (cell.kind) {
            case XlsCell::Kind::Formula:
                return known_.formulas.value(cell.formula);
            case XlsCell::Kind::Other:
                source_.damaged(sheet_, QStringLiteral("单元格 %1 的值读不出").arg(name(r, c)));
            default:
                return recorded(cell);
            }
        }

        // The value of a cell as its record holds it: a number as written
        // (a whole one as the record keeps it), a date by the calendar of
        // the program, a text whole, TRUE or FALSE as 1 or 0, an error as
        // none.
        Variant recorded(const XlsCell& cell) const {
            switch (cell.kind) {
            case XlsCell::Kind::Number:
            case XlsCell::Kind::Boolean:
                return cell.integer ? Variant(qint64(cell.number)) : Variant(cell.number);
            case XlsCell::Kind::Date:
                return Variant::fromDateSerial(cell.number);
            case XlsCell::Kind::Text:
                return known_.values.value(cell.value);
            default:
                return {};
            }
        }

        [[noreturn]] void outside() {
            source_.damaged(sheet_, QStringLiteral("单元格 %1 有值，却在工作表读出的范围之外")
                                        .arg(name(next_->row, next_->column)));
        }

        const ExcelSource& source_;
        const void* xls_;
        QString sheet_;
        const XlsSheetCells& known_;
        std::vector<XlsCell>::const_iterator next_;
    };

    // The type of a column from its values below the first row: a date or a
    // number when every value is one, a text otherwise (the values turned
    // into texts). A column of dates and numbers alone is refused naming a
    // cell of the fewer kind: Excel keeps a date as a number with a date's
    // format, so a cell whose format was damaged turns from one into the
    // other, and the whole column would turn into texts.
    void typeColumn(const QString& sheet, ExternalField& field, unsigned short c,
                    QList<QList<Variant>>& values, const QList<qint64>& ids) const {
        qsizetype dates = 0, numbers = 0, others = 0;
        qsizetype firstDate = -1, firstNumber = -1;
        for (qsizetype r = 0; r < values.size(); ++r) {
            const Variant& v = values[r][c];
            if (v.isNull()) continue;
            if (v.isDate()) {
                if (!dates++) firstDate = r;
            } else if (v.isNumber()) {
                if (!numbers++) firstNumber = r;
            } else {
                ++others;
            }
        }
        if (dates && numbers && !others) {
            const bool fewerDates = dates < numbers;
            damaged(sheet, QStringLiteral("列“%1”中单元格 %2 是%3，其余 %4 个值却是%5：可能是它的格式已损坏；"
                                          "若本就如此，请在 Excel 中把这一列设为同一种格式")
                               .arg(field.name)
                               .arg(Xls_Cell_Name(quint32(ids[fewerDates ? firstDate : firstNumber]), c))
                               .arg(fewerDates ? QStringLiteral("日期") : QStringLiteral("数字"))
                               .arg(fewerDates ? numbers : dates)
                               .arg(fewerDates ? QStringLiteral("数字") : QStringLiteral("日期")));
        }
        if (dates && !numbers && !others)
            field.type = FieldType::Date;
        else if (numbers && !dates && !others)
            field.type = FieldType::Double;
        else
            for (auto& row : values)
                if (!row[c].isNull() && !row[c].isText()) row[c] = Variant(row[c].toText());
    }

    // Which file, of which size, last written when: any write to it, or
    // another file in its place, changes it.
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        timespec modified{};
        timespec changed{};
        bool operator==(const Stamp& o) const {
            return device == o.device && inode == o.inode && size == o.size &&
                   modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
                   changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
        }
    };
    std::optional<Stamp> stamp() const {
        struct stat st;
        if (::stat(QFile::encodeName(file_).constData(), &st) != 0) return std::nullopt;
        return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }

    // The workbook as FreeXL reads it, valid until the next call. FreeXL
    // reads every sheet of it at its open, which is most of the time any
    // question takes, so the workbook read is kept while the file is
    // unchanged: the names at the source's open and the sheet asked for
    // after cost one read of it.
    const void* open() const {
        const std::optional<Stamp> now = stamp();
        if (kept_ && now && keptStamp_ && *now == *keptStamp_) return kept_.get();
        kept_.reset();
        keptStamp_.reset();
        const void* handle = nullptr;
        const int rc = freexl_open(QFile::encodeName(file_).constData(), &handle);
        std::unique_ptr<const void, XlsCloser> xls(handle);
        if (rc != FREEXL_OK) throw DbError(3274, QStringLiteral("外部表不是预期的格式：%1").arg(file_));
        // FreeXL answers "OK" with no workbook when it gives up on a record.
        if (!xls) Throw_Damaged_File(file_, QStringLiteral("FreeXL 未能读出工作簿"));
        kept_ = std::move(xls);
        keptStamp_ = now; // as the file was before it was read
        return kept_.get();
    }

    static Variant value(const FreeXL_CellValue& v) {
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
            QString text = QString::fromUtf8(v.value.text_value);
            // FreeXL writes a time that rounds up to the next midnight as
            // "24:00:00" of the day before; that is the next day's start.
            const qsizetype hour = text.lastIndexOf(QLatin1Char(' ')) + 1;
            const bool nextDay = text.mid(hour).startsWith(QStringLiteral("24:"));
            if (nextDay) text.replace(hour, 2, QStringLiteral("00"));
            const auto serial = Parse_Date(text);
            if (!serial) return Variant(QString::fromUtf8(v.value.text_value));
            return Variant::fromDateSerial(nextDay ? *serial + 1 : *serial);
        }
        default:
            return {};
        }
    }

    QString file_;
    mutable std::unique_ptr<const void, XlsCloser> kept_;
    mutable std::optional<Stamp> keptStamp_;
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

// pxlib's own unscrambling of the blocks of an encrypted table (exported by
// the library, though its header does not declare it): the 256-byte chunks of
// block `blockno` of a table whose header keeps the key `encryption`.
extern "C" void px_decrypt_db_block(unsigned char* src, unsigned char* dest, unsigned long encryption,
                                    unsigned long blocksize, unsigned long blockno);

// The part of a block unscrambled as one: its first holds the block's head.
constexpr int kParadoxChunk = 256;

// The header of a Paradox table checked before pxlib reads it: pxlib copies
// fields by the lengths the header gives into buffers of the record size, and
// follows the record count and the block chain as they stand.
void Check_Paradox_Header(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return;
    const qint64 size = f.size();
    const QByteArray head = f.read(0x78 + 2 * 255);
    const auto* h = reinterpret_cast<const uchar*>(head.constData());
    auto damaged = [&](const QString& why) { Throw_Damaged_File(path, why); };
    if (head.size() < 0x58) damaged(QStringLiteral("文件头不完整"));
    const int recordSize = qFromLittleEndian<quint16>(h + 0x00);
    const int headerSize = qFromLittleEndian<quint16>(h + 0x02);
    const int fileType = h[0x04];
    const int blockKb = h[0x05];
    const qint64 records = qFromLittleEndian<quint32>(h + 0x06);
    const int fileBlocks = qFromLittleEndian<quint16>(h + 0x0C);
    const int firstBlock = qFromLittleEndian<quint16>(h + 0x0E);
    const int fieldCount = qFromLittleEndian<quint16>(h + 0x21);
    const int version = h[0x39];
    if (fileType != 0 && fileType != 2) damaged(QStringLiteral("不是数据表"));
    // Paradox 3 (3) to 7 (12); pxlib would read the fields of another
    // number where this check does not.
    if (version < 3 || version > 12) damaged(QStringLiteral("版本号 %1 不符").arg(version));
    if (blockKb != 1 && blockKb != 2 && blockKb != 3 && blockKb != 4 && blockKb != 8 && blockKb != 16 &&
        blockKb != 32)
        damaged(QStringLiteral("块大小不符"));
    const qint64 blockSize = blockKb * 1024;
    // Paradox 4 and later put more header before the field list.
    const qsizetype fieldInfo = version >= 5 ? 0x78 : 0x58;
    if (fieldCount < 1 || fieldCount > 255 || fieldInfo + 2 * fieldCount > head.size() ||
        fieldInfo + 2 * fieldCount > headerSize)
        damaged(QStringLiteral("字段数 %1 不符").arg(fieldCount));
    if (headerSize > size) damaged(QStringLiteral("文件头长度超出文件"));
    if (recordSize < 1 || recordSize > blockSize - 6)
        damaged(QStringLiteral("记录长度 %1 不符").arg(recordSize));
    int sum = 0;
    for (int i = 0; i < fieldCount; ++i) {
        const int type = h[fieldInfo + 2 * i];
        const int length = h[fieldInfo + 2 * i + 1];
        bool fits = false;
        switch (type) {
        case 0x01: // alpha
        case 0x18: // bytes
            fits = length >= 1;
            break;
        case 0x02: // date
        case 0x04: // long
        case 0x14: // time
        case 0x16: // autoincrement
            fits = length == 4;
            break;
        case 0x03: // short
            fits = length == 2;
            break;
        case 0x05: // currency
        case 0x06: // number
        case 0x15: // timestamp
            fits = length == 8;
            break;
        case 0x09: // logical
            fits = length == 1;
            break;
        case 0x0C: // memo, binary, formatted memo, OLE and graphic BLObs:
            fits = length > 10; // a leader and a 10-byte reference; a memo's
            break;              // leader has at least one byte, the others'
        case 0x0D:              // may have none
        case 0x0E:
        case 0x0F:
        case 0x10:
            fits = length >= 10;
            break;
        case 0x17: // BCD: the header keeps its decimal places; the
            fits = length <= 32; // record always gives it 17 bytes
            break;
        default:
            break;
        }
        if (!fits)
            damaged(QStringLiteral("第 %1 个字段（类型 %2）的长度 %3 不符").arg(i + 1).arg(type).arg(length));
        sum += type == 0x17 ? 17 : length;
    }
    if (sum > recordSize) damaged(QStringLiteral("字段长度之和 %1 超过记录长度 %2").arg(sum).arg(recordSize));
    const qint64 blocksInFile = (size - headerSize) / blockSize;
    if (fileBlocks > blocksInFile) damaged(QStringLiteral("%1 个块超出文件大小").arg(fileBlocks));
    const qint64 perBlock = (blockSize - 6) / recordSize;
    if (records > fileBlocks * perBlock) damaged(QStringLiteral("%1 条记录超出文件大小").arg(records));
    // An encrypted table (one with a password) has its blocks scrambled with
    // the key the header keeps; pxlib unscrambles each block as it reads it,
    // so the chain is followed here as pxlib will see it. The key 0xFF00FF00
    // in the first place sends pxlib to a second one that only the longer
    // header of Paradox 4 and later has.
    quint32 key = qFromLittleEndian<quint32>(h + 0x25);
    if (key == 0xFF00FF00u) {
        if (fieldInfo != 0x78) damaged(QStringLiteral("加密标记不符"));
        key = qFromLittleEndian<quint32>(h + 0x5C);
    }
    // The data blocks form a chain from the first; each begins with the next
    // block's number, the previous one's and the offset of its last record.
    // pxlib follows the chain when it opens the table, so a chain that loops
    // or leaves the file is refused here, records or not.
    QList<bool> seen(fileBlocks + 1, false);
    qint64 chained = 0;
    for (int b = firstBlock; b != 0;) {
        if (b > fileBlocks || seen[b]) damaged(QStringLiteral("数据块链断裂或成环"));
        seen[b] = true;
        f.seek(headerSize + qint64(b - 1) * blockSize);
        QByteArray block = f.read(kParadoxChunk);
        if (block.size() < kParadoxChunk) damaged(QStringLiteral("数据块不完整"));
        auto* p = reinterpret_cast<uchar*>(block.data());
        if (key != 0) px_decrypt_db_block(p, p, key, kParadoxChunk, ulong(b));
        const int last = qFromLittleEndian<qint16>(p + 4);
        if (last >= blockSize - 6 || last % recordSize)
            damaged(QStringLiteral("数据块 %1 的记录数不符").arg(b));
        if (last >= 0) chained += last / recordSize + 1;
        b = qFromLittleEndian<quint16>(p);
    }
    // Paradox keeps the count exact as records come and go; a count other
    // than the blocks hold would have pxlib read too few, or read past them.
    if (chained != records)
        damaged(QStringLiteral("文件头记有 %1 条记录，数据块中却有 %2 条").arg(records).arg(chained));
}

// The memo file (.MB) beside a Paradox table. A memo field holds the
// memo's first bytes (its leader), then where the rest lies in the memo file
// (four bytes), the memo's length (four) and a change number (two). A memo
// that fits its leader is the leader alone. The memo file is made of blocks
// of 4 KB: a long memo has a block of its own (type 2: its length at 3, its
// bytes from 9), short ones share a block of 64 slots (type 3: five bytes a
// slot from 12, the first where its bytes begin in sixteens, the second its
// length in sixteens rounded up, the last the rest of that length). Where a
// memo lies is its block's offset, its slot in the low byte (FFh for a block
// of its own). BLOb, OLE and graphic fields keep their bytes the same way
// (a graphic's stored bytes begin with eight of Paradox's own before the
// picture; they are read with it, as an Access OLE object keeps its header).
class ParadoxMemos {
public:
    ParadoxMemos(QString table) : table_(std::move(table)) {}

    // The memo of a field of `length` bytes; nothing for an empty one. The
    // memo file is opened the first time a memo lies in it. `where` names
    // the value for the user (the row, the field and what it holds).
    std::optional<QByteArray> read(const char* data, int length, const std::function<QString()>& where) {
        const int leader = length - 10;
        const quint32 at = qFromLittleEndian<quint32>(data + leader);
        const qint64 size = qFromLittleEndian<quint32>(data + leader + 4);
        if (size == 0) return std::nullopt;
        if (size <= leader) return QByteArray(data, size);
        open();
        const auto damaged = [&](const QString& why) {
            Throw_Damaged_File(file_->fileName(), where() + why);
        };
        const qint64 block = at & ~quint32(0xFF);
        const int slot = at & 0xFF;
        if (block == 0 || block + 12 > size_) damaged(QStringLiteral("指向备注文件之外（%1）").arg(block));
        file_->seek(block);
        const QByteArray head = file_->read(12);
        const auto* h = reinterpret_cast<const uchar*>(head.constData());
        qint64 from = 0;
        if (slot == 0xFF) {
            if (h[0] != 2) damaged(QStringLiteral("所在的块类型不符"));
            if (qFromLittleEndian<quint32>(h + 3) != size) damaged(QStringLiteral("长度与备注文件所记不符"));
            from = block + 9;
        } else {
            if (h[0] != 3 || slot >= 64) damaged(QStringLiteral("所在的块类型不符"));
            file_->seek(block + 12 + 5 * slot);
            const QByteArray entry = file_->read(5);
            if (entry.size() < 5) damaged(QStringLiteral("的位置不完整"));
            const auto* e = reinterpret_cast<const uchar*>(entry.constData());
            const qint64 stored = (qint64(e[1]) - 1) * 16 + e[4];
            from = block + 16 * qint64(e[0]);
            if (e[0] == 0 || e[1] == 0 || stored != size || 16 * qint64(e[0]) < 12 + 64 * 5 ||
                16 * qint64(e[0]) + size > kBlock)
                damaged(QStringLiteral("长度与备注文件所记不符"));
        }
        if (from + size > size_) damaged(QStringLiteral("超出备注文件"));
        // Damaged places pointing many rows at one long memo would otherwise
        // multiply it.
        budget_ -= size;
        if (budget_ < 0) Throw_Damaged_File(file_->fileName(), QStringLiteral("备注位置重复指向长备注"));
        file_->seek(from);
        QByteArray memo = file_->read(size);
        if (memo.size() != size) damaged(QStringLiteral("读不完整"));
        return memo;
    }

private:
    static constexpr qint64 kBlock = 4096;

    void open() {
        if (file_) return;
        const QFileInfo info(table_);
        QString found;
        for (const QString& f : Folder_Tables(info.absolutePath(), {QStringLiteral("mb")}))
            if (QFileInfo(f).completeBaseName().compare(info.completeBaseName(), Qt::CaseInsensitive) == 0)
                found = QDir(info.absolutePath()).filePath(f);
        if (found.isEmpty())
            throw DbError(3024, QStringLiteral("找不到备注文件“%1.MB”。").arg(info.completeBaseName()));
        file_ = std::make_unique<QFile>(found);
        if (!file_->open(QIODevice::ReadOnly))
            throw DbError(3024, QStringLiteral("找不到文件“%1”。").arg(QFileInfo(found).fileName()));
        size_ = file_->size();
        budget_ = 4 * size_ + (1 << 20);
    }

    QString table_;
    std::unique_ptr<QFile> file_;
    qint64 size_ = 0;
    qint64 budget_ = 0;
};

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

    void scanTable(const QString& table, RowSink& sink) override {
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
        const QString path = QDir(folder_).filePath(file);
        Check_Paradox_Header(path);
        if (PX_open_file(doc, QFile::encodeName(path).constData()) < 0) Throw_No_Table(table);
        // Texts are read from the records' own bytes in the code page the
        // header names, as dBASE tables' are (pxlib would convert them from
        // that page alone).
        CodePageTexts texts(doc->px_head->px_doscodepage);
        const auto decode = [&](QByteArrayView bytes, const auto& where) {
            return Read_Table_Text(texts, bytes, path, where);
        };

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
            case pxfTime:
            case pxfTimestamp:
                type = FieldType::Date;
                break;
            case pxfLogical:
                type = FieldType::Boolean;
                break;
            case pxfMemoBLOb:
                type = FieldType::Memo;
                break;
            case pxfBLOb:
            case pxfOLE:
            case pxfGraphic:
            case pxfBytes:
                // Bytes, each one character of a text, as Access OLE objects
                // and FoxPro's general and blob fields are read.
                type = FieldType::Text;
                break;
            case pxfBCD:
                type = FieldType::Double;
                break;
            case pxfFmtMemoBLOb:
                // Text with its formatting in Paradox's own form, which this
                // reader does not take apart.
                throw DbError(3170, QStringLiteral("不能读取表“%1”：第 %2 个字段“%3”是格式化备注，本程序不读这种字段。")
                                        .arg(QDir::toNativeSeparators(path))
                                        .arg(i + 1)
                                        .arg(decode(fields[i].px_fname ? fields[i].px_fname : "", [&] {
                                            return QStringLiteral("第 %1 个字段的名称").arg(i + 1);
                                        })));
            default:
                break;
            }
            out.fields.append(
                {decode(fields[i].px_fname ? fields[i].px_fname : "", [&] { return QStringLiteral("第 %1 个字段的名称").arg(i + 1); }), type});
        }
        if (!sink.begin(out.name, out.fields)) return;
        RowRecord record;
        ParadoxMemos memos(path);
        std::vector<char> buffer(size_t(doc->px_head->px_recordsize) + 1);
        const int count = PX_get_num_records(doc);
        // The texts of the alpha fields, read once before the rows: one
        // text may not tell its encoding where the others of its field can.
        QList<ColumnWriter> writers(n, ColumnWriter::Unknown);
        if (texts.judged()) {
            QList<CodePageTexts::Column> columns(n);
            for (int r = 0; r < count; ++r) {
                if (!PX_get_record(doc, r, buffer.data())) continue;
                int offset = 0;
                for (int i = 0; i < n; ++i) {
                    const char* data = buffer.data() + offset;
                    if (fields[i].px_ftype == pxfAlpha)
                        columns[i].add(QByteArrayView(data, qstrnlen(data, size_t(fields[i].px_flen))));
                    offset += fields[i].px_flen;
                }
                if (r % 4096 == 0) sink.alive();
            }
            for (int i = 0; i < n; ++i)
                writers[i] = columns[i].writer();
        }
        for (int r = 0; r < count; ++r) {
            if (!PX_get_record(doc, r, buffer.data())) {
                sink.alive();
                continue;
            }
            QList<Variant> row;
            int offset = 0;
            for (int i = 0; i < n; ++i) {
                char* data = buffer.data() + offset;
                const auto where = [&] { return QStringLiteral("第 %1 行的字段“%2”").arg(r + 1).arg(out.fields[i].name); };
                const char ftype = fields[i].px_ftype;
                if (ftype == pxfMemoBLOb) {
                    const std::optional<QByteArray> memo =
                        memos.read(data, fields[i].px_flen, [&] { return where() + QStringLiteral("的备注"); });
                    row.append(memo ? Variant(decode(*memo, where)) : Variant());
                } else if (ftype == pxfBLOb || ftype == pxfOLE || ftype == pxfGraphic) {
                    const std::optional<QByteArray> bytes =
                        memos.read(data, fields[i].px_flen, [&] { return where() + QStringLiteral("的值"); });
                    row.append(bytes ? bytesText(*bytes) : Variant());
                } else if (fields[i].px_ftype == pxfAlpha) {
                    // Blanks are zeros to the field's end.
                    const QByteArrayView bytes(data, qstrnlen(data, size_t(fields[i].px_flen)));
                    row.append(bytes.isEmpty() ? Variant() : Variant(Read_Table_Text(texts, bytes, path, where, writers[i])));
                } else if (ftype == pxfBytes) {
                    // Blank is zeros, as for every type; other bytes are the
                    // value, zeros among them.
                    const QByteArray bytes(data, fields[i].px_flen);
                    row.append(bytes.count('\0') == bytes.size() ? Variant() : bytesText(bytes));
                } else if (ftype == pxfBCD) {
                    row.append(decimal(doc, data, fields[i], where));
                } else {
                    row.append(value(doc, data, fields[i]));
                }
                offset += fields[i].px_flen;
            }
            Send_Row(sink, record, row, r);
        }
    }

private:
    static constexpr qint64 kDayMs = 86400000;

    // Paradox counts days from 1 January of the year 1.
    static QDate paradoxDay(qint64 days) {
        int y = 0, m = 0, d = 0;
        PX_SdnToGregorian(long(days + 1721425), &y, &m, &d);
        return QDate(y, m, d);
    }

    // A BCD number (up to 32 digits) as the number it is; one of more
    // significant digits than a double holds exactly would be read changed,
    // so it is refused naming where.
    template <typename Where>
    static Variant decimal(pxdoc_t* doc, char* data, const pxfield_t& f, const Where& where) {
        if (std::all_of(data, data + f.px_flen, [](char c) { return c == 0; })) return {};
        char* text = nullptr;
        const int got = PX_get_data_bcd(doc, reinterpret_cast<unsigned char*>(data), f.px_fdc, &text);
        const QByteArray digits(text ? text : "");
        if (text) doc->free(doc, text);
        if (got <= 0 || digits.isEmpty()) return {};
        bool ok = false;
        const double v = digits.toDouble(&ok);
        qsizetype significant = 0;
        bool leading = true;
        for (char c : digits) {
            if (c < '0' || c > '9') continue;
            if (leading && c == '0') continue;
            leading = false;
            ++significant;
        }
        // Trailing zeros of the fraction are no precision a double lacks.
        for (qsizetype k = digits.size() - 1; k >= 0 && digits.contains('.') && significant > 0; --k) {
            if (digits[k] == '0') --significant;
            else break;
        }
        if (!ok || !std::isfinite(v) || significant > 15)
            throw DbError(3349, QStringLiteral("%1的数“%2”有 %3 位有效数字，超出了本程序能准确读出的 15 位。")
                                    .arg(where())
                                    .arg(QString::fromLatin1(digits))
                                    .arg(significant));
        return Variant(v);
    }

    static Variant value(pxdoc_t* doc, char* data, const pxfield_t& f) {
        // A blank field is all zero bytes, whatever its type; pxlib reads
        // the zeros of a number as its smallest value (-2147483648).
        if (std::all_of(data, data + f.px_flen, [](char c) { return c == 0; })) return {};
        switch (f.px_ftype) {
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
            const QDate date = paradoxDay(v);
            return date.isValid() ? Variant::fromDate(date) : Variant();
        }
        case pxfTime: {
            // Milliseconds since midnight: a time of day alone.
            long v = 0;
            if (PX_get_data_long(doc, data, f.px_flen, &v) <= 0 || v >= kDayMs) return {};
            return Variant::fromDateSerial(std::round(v / 1000.0) / 86400.0);
        }
        case pxfTimestamp: {
            // Milliseconds since the start of the first day Paradox counts.
            double v = 0;
            if (PX_get_data_double(doc, data, f.px_flen, &v) <= 0 || !std::isfinite(v) || v < 0 || v > 1e16)
                return {};
            const qint64 ms = qint64(v);
            const QDate date = paradoxDay(ms / kDayMs);
            if (!date.isValid()) return {};
            return Variant::fromDateTime(
                QDateTime(date, QTime(0, 0).addSecs(int((ms % kDayMs + 500) / 1000))));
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
    Check_Access_Header(file);
    MdbHandle* mdb = mdb_open(QFile::encodeName(file).constData(), MDB_NOFLAGS);
    if (!mdb) throw DbError(3343, QStringLiteral("无法识别的数据库格式“%1”。").arg(file));
    mdb_set_boolean_fmt_numbers(mdb);
    return std::make_unique<AccessSource>(mdb, file);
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
