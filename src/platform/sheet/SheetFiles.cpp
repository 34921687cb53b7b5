#include "platform/sheet/SheetFiles.h"
#include "platform/sheet/SheetReader.h"

#include "platform/base/Variant.h"
#include "platform/sheet/Sheet.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamReader>

#include <unzip.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

namespace jh {

namespace {

// Excel stores a column width in characters of the default font's digit
// width (7 pixels) with 5 pixels of padding added; the sheet keeps the
// width the user sees, in 1/256 of a character.
constexpr double DigitPixels = 7;
constexpr double PaddingPixels = 5;

double Stored_Width_To_Characters(double stored) {
    const double pixels = std::round(stored * DigitPixels);
    return pixels >= DigitPixels + PaddingPixels ? (pixels - PaddingPixels) / DigitPixels
                                                 : pixels / (DigitPixels + PaddingPixels);
}

uint8_t Xlsx_Border(BorderLine line) {
    switch (line) {
    case BorderLine::Hair:
        return LXW_BORDER_HAIR;
    case BorderLine::Thin:
        return LXW_BORDER_THIN;
    case BorderLine::None:
        break;
    }
    return LXW_BORDER_NONE;
}

uint8_t Xlsx_Align(HAlign align) {
    switch (align) {
    case HAlign::Left:
        return LXW_ALIGN_LEFT;
    case HAlign::Centre:
        return LXW_ALIGN_CENTER;
    case HAlign::Right:
        return LXW_ALIGN_RIGHT;
    case HAlign::CentreAcross:
        return LXW_ALIGN_CENTER_ACROSS;
    case HAlign::General:
        break;
    }
    return LXW_ALIGN_NONE;
}

uint8_t Xlsx_VAlign(VAlign align) {
    switch (align) {
    case VAlign::Centre:
        return LXW_ALIGN_VERTICAL_CENTER;
    case VAlign::Top:
        return LXW_ALIGN_VERTICAL_TOP;
    case VAlign::Bottom:
        break;
    }
    return LXW_ALIGN_VERTICAL_BOTTOM;
}

// One workbook format per distinct cell format, made on first use.
class XlsxFormats {
public:
    explicit XlsxFormats(lxw_workbook* book) : book_(book) {}
    lxw_format* of(const CellFormat& f) {
        for (const auto& [known, made] : made_)
            if (known == f) return made;
        lxw_format* x = workbook_add_format(book_);
        const QByteArray name = f.fontName.toUtf8();
        format_set_font_name(x, name.constData());
        format_set_font_size(x, f.fontSize);
        if (f.bold) format_set_bold(x);
        if (const uint8_t a = Xlsx_Align(f.hAlign); a != LXW_ALIGN_NONE) format_set_align(x, a);
        format_set_align(x, Xlsx_VAlign(f.vAlign));
        if (f.wrap) format_set_text_wrap(x);
        format_set_left(x, Xlsx_Border(f.left));
        format_set_top(x, Xlsx_Border(f.top));
        format_set_right(x, Xlsx_Border(f.right));
        format_set_bottom(x, Xlsx_Border(f.bottom));
        made_.append({f, x});
        return x;
    }

private:
    lxw_workbook* book_;
    QList<std::pair<CellFormat, lxw_format*>> made_;
};

bool Fail(QString* error, const QString& why) {
    if (error) *error = why;
    return false;
}

} // namespace

bool Write_Sheet_Xlsx(const Sheet& sheet, const QString& path, QString* error) {
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook* book = workbook_new(file.constData());
    if (!book) return Fail(error, QStringLiteral("cannot create the workbook"));
    lxw_worksheet* ws = workbook_add_worksheet(book, nullptr);
    XlsxFormats formats(book);
    for (int c = 1; c <= sheet.maxCol(); ++c)
        worksheet_set_column(ws, lxw_col_t(c - 1), lxw_col_t(c - 1), sheet.columnWidth(c) / 256.0, nullptr);
    for (int r = 1; r <= sheet.maxRow(); ++r) {
        for (int c = 1; c <= sheet.maxCol(); ++c) {
            if (!sheet.holds(r, c)) continue;
            lxw_format* f = sheet.hasFormat(r, c) ? formats.of(sheet.format(r, c)) : nullptr;
            const auto row = lxw_row_t(r - 1);
            const auto col = lxw_col_t(c - 1);
            switch (sheet.kind(r, c)) {
            case Sheet::Kind::Number:
                worksheet_write_number(ws, row, col, sheet.number(r, c), f);
                break;
            case Sheet::Kind::Text:
                worksheet_write_string(ws, row, col, sheet.text(r, c).toUtf8().constData(), f);
                break;
            case Sheet::Kind::Empty:
                if (f) worksheet_write_blank(ws, row, col, f);
                break;
            }
        }
    }
    if (sheet.titleRows() > 0) worksheet_repeat_rows(ws, 0, lxw_row_t(sheet.titleRows() - 1));
    if (const std::optional<CellRange> area = sheet.printArea())
        worksheet_print_area(ws, lxw_row_t(area->row1 - 1), lxw_col_t(area->col1 - 1),
                             lxw_row_t(area->row2 - 1), lxw_col_t(area->col2 - 1));
    const lxw_error result = workbook_close(book);
    if (result != LXW_NO_ERROR) return Fail(error, QString::fromUtf8(lxw_strerror(result)));
    return true;
}

bool Write_Sheet_Csv(const Sheet& sheet, const QString& path, QString* error) {
    QString out;
    for (int r = 1; r <= sheet.maxRow(); ++r) {
        for (int c = 1; c <= sheet.maxCol(); ++c) {
            if (c > 1) out += u',';
            QString t = sheet.text(r, c);
            if (t.contains(u',') || t.contains(u'"') || t.contains(u'\n') || t.contains(u'\r')) {
                t.replace(QStringLiteral("\""), QStringLiteral("\"\""));
                t = u'"' + t + u'"';
            }
            out += t;
        }
        out += QStringLiteral("\r\n");
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return Fail(error, f.errorString());
    f.write("\xEF\xBB\xBF");
    f.write(out.toUtf8());
    if (!f.commit()) return Fail(error, f.errorString());
    return true;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// The largest member of a layout workbook read at all, and the most cells
// and formats it may hold: a workbook is a zip container, whose few hundred
// kilobytes can unpack to gigabytes of repeated XML.
constexpr qint64 LargestMember = 256 * 1024 * 1024;
constexpr qint64 LargestWholeMember = 16 * 1024 * 1024; // the parts read whole
constexpr qsizetype MostCells = 1000000;
constexpr qsizetype MostFormats = 65536;
constexpr qsizetype MostColumnRanges = 16384; // a worksheet's columns

// One member of a zip container as a stream, so that its XML is parsed as it
// unpacks rather than held whole. Reading stops with an error at the size
// limit; finish() then says whether all of it was read and its checksum held.
class ZipMember : public QIODevice {
public:
    explicit ZipMember(unzFile zip) : zip_(zip) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    ~ZipMember() override { finish(); }
    bool isSequential() const override { return true; }

    bool finish() {
        if (zip_) {
            // Closing checks the member's checksum, once all of it is read.
            const int closed = unzCloseCurrentFile(zip_);
            ok_ = ok_ && closed == UNZ_OK;
            zip_ = nullptr;
        }
        return ok_;
    }

    // A member whose reading failed has nothing more to give either.
    bool atEnd() const override { return (end_ || !ok_) && QIODevice::bytesAvailable() == 0; }

protected:
    // Fills as much as asked: a short read means the member's end.
    qint64 readData(char* data, qint64 max) override {
        if (!zip_ || !ok_) return -1;
        qint64 filled = 0;
        while (filled < max && !end_) {
            const qint64 room = LargestMember - read_;
            if (room <= 0) {
                ok_ = false; // larger than a layout workbook could sensibly be
                return -1;
            }
            const int got = unzReadCurrentFile(zip_, data + filled,
                                               unsigned(std::min<qint64>({max - filled, room, 1 << 20})));
            if (got < 0) {
                ok_ = false;
                return -1;
            }
            if (got == 0) end_ = true;
            read_ += got;
            filled += got;
        }
        return filled;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    unzFile zip_;
    qint64 read_ = 0;
    bool end_ = false;
    bool ok_ = true;
};

class ZipReader {
public:
    explicit ZipReader(const QString& path) : zip_(unzOpen64(QFile::encodeName(path).constData())) {}
    ~ZipReader() {
        if (zip_) unzClose(zip_);
    }
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;
    bool isOpen() const { return zip_ != nullptr; }

    // The member as a stream; nothing when it is missing. One stream at a
    // time.
    std::unique_ptr<ZipMember> stream(const QString& name) {
        if (!zip_ || unzLocateFile(zip_, name.toUtf8().constData(), 1) != UNZ_OK) return nullptr;
        if (unzOpenCurrentFile(zip_) != UNZ_OK) return nullptr;
        return std::make_unique<ZipMember>(zip_);
    }

    // A small member's bytes; nothing when it is missing, damaged or larger
    // than such a part could sensibly be.
    std::optional<QByteArray> member(const QString& name) {
        const std::unique_ptr<ZipMember> in = stream(name);
        if (!in) return std::nullopt;
        QByteArray bytes(LargestWholeMember + 1, Qt::Uninitialized);
        const qint64 got = in->read(bytes.data(), bytes.size());
        if (got < 0 || got > LargestWholeMember || !in->finish()) return std::nullopt;
        bytes.truncate(got);
        return bytes;
    }

private:
    unzFile zip_;
};

bool Attribute_True(const QXmlStreamAttributes& a, QLatin1String name, bool absent) {
    if (!a.hasAttribute(name)) return absent;
    const QStringView v = a.value(name);
    return v != u"0" && v != u"false";
}

BorderLine Read_Border(QStringView style) {
    if (style.isEmpty() || style == u"none") return BorderLine::None;
    if (style == u"hair") return BorderLine::Hair;
    return BorderLine::Thin;
}

HAlign Read_HAlign(QStringView v) {
    if (v == u"left") return HAlign::Left;
    if (v == u"center") return HAlign::Centre;
    if (v == u"right") return HAlign::Right;
    if (v == u"centerContinuous") return HAlign::CentreAcross;
    return HAlign::General;
}

VAlign Read_VAlign(QStringView v) {
    if (v == u"center") return VAlign::Centre;
    if (v == u"top") return VAlign::Top;
    return VAlign::Bottom;
}

// Reads the next token: false at the end, at an error, and at a document type
// declaration. A reader fed from a member takes a member that ends early (or
// stops with a damaged stream) for a pause and would wait at that point for
// ever; and no part of a workbook has a document type, whose entities could
// have the parser expand them without end.
bool Next(QXmlStreamReader& x) {
    if (x.atEnd() || x.hasError()) return false;
    x.readNext();
    if (x.isDTD()) x.raiseError(QStringLiteral("document type declaration"));
    return !x.atEnd() && !x.hasError();
}

// The texts of an <si> or <is> element: its <t> pieces, rich-text runs
// included, the phonetic runs (<rPh>) left out.
QString Read_Inline_Text(QXmlStreamReader& x) {
    const QString end = x.name().toString();
    QString text;
    int phonetic = 0;
    while (Next(x)) {
        if (x.isStartElement()) {
            if (x.name() == u"rPh")
                ++phonetic;
            else if (x.name() == u"t" && phonetic == 0)
                text += x.readElementText();
        } else if (x.isEndElement()) {
            if (x.name() == u"rPh")
                --phonetic;
            else if (x.name() == end)
                break;
        }
    }
    return text;
}

// The shared strings that the worksheet's cells use, by their index: a
// workbook may list millions of strings that cost a few bytes of XML each,
// and only the ones a cell refers to are kept.
std::optional<QHash<int, QString>> Read_Shared_Strings(QIODevice* xml, const QSet<int>& used) {
    QHash<int, QString> out;
    if (used.isEmpty()) return out;
    const int last = *std::max_element(used.cbegin(), used.cend());
    QXmlStreamReader x(xml);
    int index = 0;
    while (index <= last && Next(x)) {
        if (!x.isStartElement() || x.name() != u"si") continue;
        if (used.contains(index))
            out.insert(index, Read_Inline_Text(x));
        else
            x.skipCurrentElement();
        ++index;
    }
    if (x.hasError()) return std::nullopt;
    return out;
}

struct Styles {
    QList<CellFormat> fonts;   // only the font fields set
    QList<CellFormat> borders; // only the line fields set
    QList<CellFormat> xfs;     // whole formats
};

std::optional<Styles> Read_Styles(const QByteArray& xml) {
    Styles s;
    QXmlStreamReader x(xml);
    QString section; // fonts, borders, cellXfs
    CellFormat* current = nullptr;
    while (Next(x)) {
        if (x.isStartElement()) {
            const QStringView n = x.name();
            const QXmlStreamAttributes a = x.attributes();
            if (n == u"fonts" || n == u"borders" || n == u"cellXfs" || n == u"cellStyleXfs" || n == u"dxfs") {
                section = n.toString();
            } else if (s.fonts.size() + s.borders.size() + s.xfs.size() > MostFormats) {
                return std::nullopt;
            } else if (section == u"fonts" && n == u"font") {
                s.fonts.append(CellFormat{});
                current = &s.fonts.last();
            } else if (section == u"fonts" && current) {
                if (n == u"b")
                    current->bold = Attribute_True(a, QLatin1String("val"), true);
                else if (n == u"sz")
                    current->fontSize = a.value(QLatin1String("val")).toDouble();
                else if (n == u"name")
                    current->fontName = a.value(QLatin1String("val")).toString();
            } else if (section == u"borders" && n == u"border") {
                s.borders.append(CellFormat{});
                current = &s.borders.last();
            } else if (section == u"borders" && current) {
                const BorderLine line = Read_Border(a.value(QLatin1String("style")));
                if (n == u"left")
                    current->left = line;
                else if (n == u"right")
                    current->right = line;
                else if (n == u"top")
                    current->top = line;
                else if (n == u"bottom")
                    current->bottom = line;
            } else if (section == u"cellXfs" && n == u"xf") {
                CellFormat f;
                const int font = a.value(QLatin1String("fontId")).toInt();
                if (font >= 0 && font < s.fonts.size()) {
                    f.fontName = s.fonts[font].fontName;
                    f.fontSize = s.fonts[font].fontSize;
                    f.bold = s.fonts[font].bold;
                }
                const int border = a.value(QLatin1String("borderId")).toInt();
                if (border >= 0 && border < s.borders.size()) {
                    const CellFormat& b = s.borders[border];
                    std::tie(f.left, f.top, f.right, f.bottom) = std::tuple(b.left, b.top, b.right, b.bottom);
                }
                s.xfs.append(f);
                current = &s.xfs.last();
            } else if (section == u"cellXfs" && current && n == u"alignment") {
                current->hAlign = Read_HAlign(a.value(QLatin1String("horizontal")));
                current->vAlign = Read_VAlign(a.value(QLatin1String("vertical")));
                current->wrap = Attribute_True(a, QLatin1String("wrapText"), false);
            }
        } else if (x.isEndElement()) {
            const QStringView n = x.name();
            if (n == u"font" || n == u"border" || n == u"xf")
                current = nullptr;
            else if (n == section)
                section.clear();
        }
    }
    if (x.hasError()) return std::nullopt;
    return s;
}

// "AB12" as row 12, column 28; nothing for a text that is not a reference.
std::optional<std::pair<int, int>> Read_Reference(QStringView ref) {
    int col = 0;
    qsizetype i = 0;
    for (; i < ref.size() && i < 3 && ref[i].toUpper() >= u'A' && ref[i].toUpper() <= u'Z'; ++i)
        col = col * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
    bool ok = false;
    const int row = ref.mid(i).toInt(&ok);
    if (!ok || col < 1 || row < 1) return std::nullopt;
    return std::pair(row, col);
}

// The path of the workbook's first worksheet inside the container.
QString First_Sheet_Path(ZipReader& zip) {
    const QString fallback = QStringLiteral("xl/worksheets/sheet1.xml");
    const std::optional<QByteArray> book = zip.member(QStringLiteral("xl/workbook.xml"));
    if (!book) return fallback;
    QString id;
    QXmlStreamReader x(*book);
    while (id.isEmpty() && Next(x)) {
        if (x.isStartElement() && x.name() == u"sheet") {
            for (const QXmlStreamAttribute& a : x.attributes())
                if (a.name() == u"id") id = a.value().toString();
        }
    }
    const std::optional<QByteArray> rels = zip.member(QStringLiteral("xl/_rels/workbook.xml.rels"));
    if (id.isEmpty() || !rels) return fallback;
    QXmlStreamReader r(*rels);
    while (Next(r)) {
        if (r.isStartElement() && r.name() == u"Relationship" &&
            r.attributes().value(QLatin1String("Id")) == id) {
            QString target = r.attributes().value(QLatin1String("Target")).toString();
            if (target.startsWith(u'/')) return target.mid(1);
            return QStringLiteral("xl/") + target;
        }
    }
    return fallback;
}

// The shared-string indices of the worksheet's text cells, and whether the
// worksheet holds no more cells than a layout workbook may; nothing for a
// worksheet that cannot be read.
std::optional<QSet<int>> Used_Shared_Strings(QIODevice* data, bool* tooLarge) {
    QSet<int> used;
    qsizetype cells = 0;
    QXmlStreamReader x(data);
    while (Next(x)) {
        if (!x.isStartElement() || x.name() != u"c") continue;
        if (++cells > MostCells) {
            *tooLarge = true;
            return std::nullopt;
        }
        const bool shared = x.attributes().value(QLatin1String("t")) == u"s";
        while (x.readNextStartElement()) {
            if (shared && x.name() == u"v") {
                bool ok = false;
                const int index = x.readElementText().toInt(&ok);
                if (ok && index >= 0) used.insert(index);
            } else {
                x.skipCurrentElement();
            }
        }
    }
    if (x.hasError()) return std::nullopt;
    return used;
}

// A workbook that cannot be read: false, with the message for a damaged file
// and the reason in `error`.
bool Damaged(QString* error, const QString& path, const QString& why) {
    return Fail(error,
                QStringLiteral("文件已损坏或格式错误：“%1”（%2）。").arg(QFileInfo(path).fileName(), why));
}

} // namespace

bool Read_Sheet_Xlsx_Here(const QString& path, Sheet& sheet, QString* error) {
    sheet.clear();
    ZipReader zip(path);
    if (!zip.isOpen()) return Damaged(error, path, QStringLiteral("不是 zip 容器"));
    const QString sheetPath = First_Sheet_Path(zip);
    std::unique_ptr<ZipMember> data = zip.stream(sheetPath);
    if (!data) return Damaged(error, path, QStringLiteral("没有工作表"));
    bool tooLarge = false;
    const std::optional<QSet<int>> used = Used_Shared_Strings(data.get(), &tooLarge);
    if (tooLarge) return Damaged(error, path, QStringLiteral("单元格多于格式工作簿所能有的"));
    if (!used || !data->finish()) return Damaged(error, path, QStringLiteral("工作表已损坏"));
    data.reset();
    QHash<int, QString> strings;
    if (auto shared = zip.stream(QStringLiteral("xl/sharedStrings.xml"))) {
        std::optional<QHash<int, QString>> read = Read_Shared_Strings(shared.get(), *used);
        if (!read) return Damaged(error, path, QStringLiteral("共享字符串表已损坏"));
        strings = std::move(*read);
    }
    Styles styles;
    if (const auto xml = zip.member(QStringLiteral("xl/styles.xml"))) {
        std::optional<Styles> read = Read_Styles(*xml);
        if (!read) return Damaged(error, path, QStringLiteral("样式表已损坏"));
        styles = *read;
    }

    Sheet out;
    data = zip.stream(sheetPath);
    if (!data) return Damaged(error, path, QStringLiteral("没有工作表"));
    QXmlStreamReader x(data.get());
    int lastRow = 0, lastCol = 0;
    qsizetype columnRanges = 0;
    while (Next(x)) {
        if (!x.isStartElement()) continue;
        const QXmlStreamAttributes a = x.attributes();
        if (x.name() == u"col") {
            // Each range costs a pass over its columns.
            if (++columnRanges > MostColumnRanges)
                return Damaged(error, path, QStringLiteral("列宽定义过多"));
            const int first = a.value(QLatin1String("min")).toInt();
            const int last = std::min(a.value(QLatin1String("max")).toInt(), Sheet::MaxColumns);
            if (!a.hasAttribute(QLatin1String("width"))) continue;
            const int width = int(
                std::lround(Stored_Width_To_Characters(a.value(QLatin1String("width")).toDouble()) * 256));
            for (int c = std::max(first, 1); c <= last; ++c)
                out.setColumnWidth(c, width);
        } else if (x.name() == u"c") {
            const std::optional<std::pair<int, int>> at = Read_Reference(a.value(QLatin1String("r")));
            if (!at || at->first > Sheet::MaxRows || at->second > Sheet::MaxColumns) {
                x.skipCurrentElement();
                continue;
            }
            const auto [row, col] = *at;
            const QString type = a.value(QLatin1String("t")).toString();
            const int style = a.value(QLatin1String("s")).toInt();
            QString value;
            bool hasValue = false;
            while (x.readNextStartElement()) {
                if (x.name() == u"v") {
                    value = x.readElementText();
                    hasValue = true;
                } else if (x.name() == u"is") {
                    value = Read_Inline_Text(x);
                    hasValue = true;
                } else {
                    x.skipCurrentElement();
                }
            }
            if (hasValue) {
                if (type == u"s") {
                    const int index = value.toInt();
                    out.setText(row, col, strings.value(index));
                } else if (type == u"str" || type == u"inlineStr" || type == u"e") {
                    out.setText(row, col, value);
                } else if (type == u"b") {
                    out.setText(row, col, value == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
                } else {
                    out.setNumber(row, col, value.toDouble());
                }
            }
            if (style > 0 && style < styles.xfs.size())
                out.applyFormat({row, col, row, col}, styles.xfs[style]);
            if (hasValue || (style > 0 && style < styles.xfs.size())) {
                lastRow = std::max(lastRow, row);
                lastCol = std::max(lastCol, col);
            }
        }
    }
    if (x.hasError()) return Damaged(error, path, QStringLiteral("工作表已损坏：%1").arg(x.errorString()));
    if (!data->finish()) return Damaged(error, path, QStringLiteral("工作表已损坏"));
    out.setMaxRow(lastRow);
    out.setMaxCol(lastCol);
    sheet = std::move(out);
    return true;
}

} // namespace jh
