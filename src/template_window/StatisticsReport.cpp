/*
 * Builds the statistics report sheet from a template's tables, and supplies the exact decimal
 * sums, body cell formats and document lists that the build uses. Load_Report_Data resets the
 * per-build state, clears the sheet, counts the printed columns, optionally loads the layout
 * workbook, writes the title rows and then calls Read_TDBGrid_Data. That writes the header row,
 * one block of body rows per document, a label row and the statistics row. Within the build, a
 * failed sheet step raises BuildStopped through Check and a database step may raise DbError;
 * Load_Report_Data catches both and returns false, keeping only the DbError in failure_. Item
 * types are cached in types_ for the length of one build.
 */
#include "template_window/StatisticsReport.h"

#include "core/Helpers.h"
#include "core/Paths.h"
#include "output/AutoItems.h"
#include "output/ItemValues.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/sheet/SheetFiles.h"
#include "template_window/ReportColumns.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace jh {

namespace {

// A step of the build that cannot go on: the build ends where it is.
struct BuildStopped {};

// Turns a false step result into BuildStopped. Load_Report_Data catches it, so it escapes only
// when Read_TDBGrid_Data is called directly.
void Check(bool ok) {
    if (!ok) throw BuildStopped{};
}

const QString kNumber = QStringLiteral("数字");
const QString kDate = QStringLiteral("日期");
const QString kPicture = QStringLiteral("图片");
const QString kNoStatistic = QStringLiteral("- - -");

// The exact sum keeps at most this many decimal places and this many digits.
constexpr int MaxScale = 30;
// 10^36. It stays well inside __int128's range of about 1.7·10^38, so adding two values below it
// cannot overflow.
const __int128 MaxMantissa = [] {
    __int128 m = 1;
    for (int i = 0; i < 36; ++i)
        m *= 10;
    return m;
}();

// 10^n by repeated multiplication; an n of 0 gives 1.
__int128 Pow10(int n) {
    __int128 p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

__int128 Abs(__int128 v) {
    return v < 0 ? -v : v;
}

// The decimal digits of a whole number.
QString Digits(__int128 v) {
    // Needed because the loop below never runs for 0.
    if (v == 0) return QStringLiteral("0");
    QString s;
    // The sign is dropped here; Decimal_Text adds it back.
    for (__int128 a = Abs(v); a > 0; a /= 10)
        s.prepend(QChar(u'0' + int(a % 10)));
    return s;
}

// The value's general-form text as mantissa / 10^scale; nothing when it does
// not fit.
std::optional<std::pair<__int128, int>> Parse_Decimal(const QString& text) {
    // Reads an optional '-', then digits and points up to the first other character, then an
    // optional exponent after E or e. For example, "1.25E-3" gives m 125, places 2, exponent -3,
    // so scale 5, which is 0.00125.
    qsizetype i = 0;
    const bool negative = text.startsWith(u'-');
    if (negative) ++i;
    __int128 m = 0;
    int places = 0;
    bool point = false;
    int digits = 0;
    for (; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch == u'.') {
            point = true;
        } else if (ch.isDigit()) {
            m = m * 10 + (ch.unicode() - u'0');
            if (point) ++places;
            // More than 30 digits is refused, which keeps m below 10^30.
            if (++digits > 30) return std::nullopt;
        } else {
            break;
        }
    }
    int exponent = 0;
    if (i < text.size() && (text[i] == u'E' || text[i] == u'e')) exponent = text.mid(i + 1).toInt();
    int scale = places - exponent;
    // A negative scale is moved into the mantissa so that the scale is never below 0.
    if (scale < 0) {
        if (-scale > 30) return std::nullopt;
        m *= Pow10(-scale);
        scale = 0;
    }
    // Either limit exceeded means the exact sum cannot hold this value, and the caller falls back
    // to binary arithmetic.
    if (scale > MaxScale || Abs(m) >= MaxMantissa) return std::nullopt;
    return std::pair(negative ? -m : m, scale);
}

// Halves away from zero.
__int128 Divide_Rounded(__int128 numerator, __int128 denominator) {
    // For example, 7 / 2 gives q 3 with remainder 1, and 1·2 ≥ 2 rounds it to 4; -7 / 2 gives -4.
    const bool negative = (numerator < 0) != (denominator < 0);
    const __int128 n = Abs(numerator);
    const __int128 d = Abs(denominator);
    __int128 q = n / d;
    if ((n % d) * 2 >= d) ++q;
    return negative ? -q : q;
}

// Places the point scale digits from the right, then drops trailing fractional zeros. For example,
// (5, 3) is padded to "0005" and becomes "0.005"; (1200, 2) becomes "12.00", then "12.", then
// "12".
QString Decimal_Text(__int128 mantissa, int scale) {
    QString digits = Digits(Abs(mantissa));
    if (scale > 0) {
        if (digits.size() <= scale) digits = QString(scale - digits.size() + 1, u'0') + digits;
        digits.insert(digits.size() - scale, u'.');
        while (digits.endsWith(u'0'))
            digits.chop(1);
        if (digits.endsWith(u'.')) digits.chop(1);
    }
    // No sign is added to a plain "0", so a value that rounds to nothing never shows as "-0".
    return (mantissa < 0 && digits != u"0" ? QStringLiteral("-") : QString()) + digits;
}

} // namespace

// ---------------------------------------------------------------------------
// Decimal sums

void DecimalSum::add(double value) {
    // The binary total always takes every value, so the fallback still covers the values that came
    // before exactness was lost.
    approx_ += value;
    // Once inexact, the sum stays inexact for the rest of its life.
    if (!exact_) return;
    const std::optional<std::pair<__int128, int>> d = Parse_Decimal(Number_To_Text(value));
    if (!d) {
        exact_ = false;
        return;
    }
    auto [m, s] = *d;
    // Both operands are brought to the larger scale. For example, a sum of 1.5 (15, 1) plus 0.25
    // (25, 2) gives scale 2, a 150 and b 25, so 175, which is 1.75.
    const int scale = std::max(scale_, s);
    const __int128 a = mantissa_ * Pow10(scale - scale_);
    const __int128 b = m * Pow10(scale - s);
    // With both operands below 10^36, their sum is below 2·10^36 and still fits.
    if (Abs(a) >= MaxMantissa || Abs(b) >= MaxMantissa) {
        exact_ = false;
        return;
    }
    mantissa_ = a + b;
    scale_ = scale;
}

double DecimalSum::value() const {
    // The exact value goes through its decimal text, so the double is the one nearest to that
    // decimal.
    return exact_ ? Decimal_Text(mantissa_, scale_).toDouble() : double(approx_);
}

bool DecimalSum::overflowed() const {
    // Only an inexact sum can be out of range. The wide total is judged after it is narrowed to
    // double.
    return !exact_ && !std::isfinite(double(approx_));
}

QString DecimalSum::text() const {
    if (!exact_) return Number_To_Text(double(approx_));
    const QString exact = Decimal_Text(mantissa_, scale_);
    // The general form shows at most 15 significant digits.
    QString significant = exact;
    // Counts significant digits: the sign, the point and the leading zeros are removed. For
    // example, "0.000123" leaves "123", which is 3 digits.
    significant.remove(u'-').remove(u'.');
    while (significant.startsWith(u'0') && significant.size() > 1)
        significant.remove(0, 1);
    // More than 15 significant digits are shown through the double's general form, as any inexact
    // sum is.
    return significant.size() > 15 ? Number_To_Text(exact.toDouble()) : exact;
}

double DecimalSum::average(qint64 count) const {
    if (count <= 0) return 0;
    // The exact path needs scale_ ≤ 18 and |mantissa_| < 10^34. Then mantissa_·100 stays below
    // 10^36, and count·10^18 (count below 9.3·10^18) fits in __int128. For example, a sum of 10
    // with count 3 gives Divide_Rounded(1000, 3) = 333, which is 3.33.
    if (exact_ && scale_ <= 18 && Abs(mantissa_) < MaxMantissa / 100) {
        const __int128 hundredths = Divide_Rounded(mantissa_ * 100, __int128(count) * Pow10(scale_));
        return Decimal_Text(hundredths, 2).toDouble();
    }
    // The fallback divides the wide total. A non-finite mean is returned unrounded so that the
    // caller can show the overflow text.
    const double mean = double(approx_ / (long double)(count));
    if (!std::isfinite(mean)) return mean;
    return QString::number(mean, 'f', 2).toDouble();
}

// ---------------------------------------------------------------------------
// Statistics row

std::optional<QString> Statistics_Text(const Sheet& sheet, int col, int firstBody, int lastBody, int calc) {
    // Body rows run from firstBody to lastBody inclusive. When lastBody < firstBody no loop runs:
    // a sum gives "Sum(0)" and an average gives the no-statistic text.
    switch (calc) {
    case CalcNone:
        return kNoStatistic;
    case CalcSum: {
        DecimalSum sum;
        for (int r = firstBody; r <= lastBody; ++r)
            sum.add(sheet.number(r, col));
        if (sum.overflowed()) return QStringLiteral("Sum(%1)").arg(QString::fromUtf8(kStatisticOverflow));
        return QStringLiteral("Sum(%1)").arg(sum.text());
    }
    case CalcAverage: {
        DecimalSum sum;
        qint64 count = 0;
        for (int r = firstBody; r <= lastBody; ++r) {
            sum.add(sheet.number(r, col));
            // Every cell's number is added, but only cells with text are counted. For example, 1,
            // 2 and an empty cell give AVG(1.5).
            if (!sheet.text(r, col).isEmpty()) ++count;
        }
        if (count == 0) return kNoStatistic;
        const double average = sum.average(count);
        if (!std::isfinite(average))
            return QStringLiteral("AVG(%1)").arg(QString::fromUtf8(kStatisticOverflow));
        return QStringLiteral("AVG(%1)").arg(Number_To_Text(average));
    }
    case CalcMax:
    case CalcMin: {
        const bool max = calc == CalcMax;
        const QString name = max ? QStringLiteral("Max(%1)") : QStringLiteral("Min(%1)");
        // Only the first body cell's text decides whether the column is compared as numbers, as
        // dates, or not at all.
        const QString decider = sheet.text(firstBody, col);
        if (Is_Numeric_Text(decider)) {
            // Every body cell takes part; one without a number counts as 0.
            double best = sheet.number(firstBody, col);
            for (int r = firstBody; r <= lastBody; ++r)
                best = max ? std::max(best, sheet.number(r, col)) : std::min(best, sheet.number(r, col));
            return name.arg(Number_To_Text(best));
        }
        if (Reads_As_Date(decider)) {
            // Dates are compared in one sortable form; the winning cell's
            // text is shown as it was stored.
            QString best = max ? QStringLiteral("1900-1-1") : QStringLiteral("3000-12-31");
            QString bestKey = Date_To_Storage_Text(*Parse_Date(best));
            for (int r = firstBody; r <= lastBody; ++r) {
                const QString t = sheet.text(r, col);
                const std::optional<double> d = Parse_Date(t);
                if (!d) continue;
                const QString key = Date_To_Storage_Text(*d);
                if (max ? key > bestKey : key < bestKey) {
                    best = t;
                    bestKey = key;
                }
            }
            return name.arg(best);
        }
        return kNoStatistic;
    }
    case CalcCount: {
        // Distinct non-empty texts. For example, "A", "A", "B" give Rec(2).
        QSet<QString> distinct;
        for (int r = firstBody; r <= lastBody; ++r) {
            const QString t = sheet.text(r, col);
            if (!t.isEmpty()) distinct.insert(t);
        }
        return QStringLiteral("Rec(%1)").arg(distinct.size());
    }
    default:
        // An unknown code writes nothing, though the caller still formats the cell.
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------
// Formats

namespace {

// The shared body format; only the horizontal alignment and the top line differ between the three
// public formats.
CellFormat Body_Format(HAlign align, BorderLine top) {
    return CellFormat{.fontSize = 9,
                      .bold = true,
                      .hAlign = align,
                      .vAlign = VAlign::Centre,
                      .wrap = true,
                      .left = BorderLine::Thin,
                      .top = top,
                      .right = BorderLine::Thin,
                      .bottom = BorderLine::Thin};
}

const CellFormat& Format_For_Type(const QString& type) {
    // Built once, on the first call.
    static const CellFormat right = FmtRight(), centre = FmtCentre(), left = FmtLeft();
    if (type == kNumber) return right;
    if (type == kDate || type == kPicture) return centre;
    return left;
}

} // namespace

CellFormat FmtCentre() {
    return Body_Format(HAlign::Centre, BorderLine::Thin);
}

CellFormat FmtLeft() {
    return Body_Format(HAlign::Left, BorderLine::Hair);
}

CellFormat FmtRight() {
    return Body_Format(HAlign::Right, BorderLine::Hair);
}

// ---------------------------------------------------------------------------
// Documents

QList<qint32> Report_Documents(const Recordset& documentList) {
    QList<qint32> ids;
    // The copy is walked, so the position of documentList is left where it was.
    std::unique_ptr<Recordset> copy = documentList.Clone();
    // An empty list returns before MoveFirst is called.
    if (copy->RecordCount() == 0) return ids;
    for (copy->MoveFirst(); !copy->isEOF(); copy->MoveNext())
        ids << qint32(copy->value(QStringLiteral("id")).toLong());
    return ids;
}

QList<qint32> Report_Documents(Database& db, const QString& condition, const QList<Variant>& params) {
    QString sql = QStringLiteral("select id from TaoDa");
    // The condition goes into the SQL text as given, and params bind its "?" marks. The
    // parentheses keep it one expression ahead of "order by". A blank condition selects every
    // document.
    if (!condition.trimmed().isEmpty()) sql += QStringLiteral(" where (") + condition + u')';
    sql += QStringLiteral(" order by id");
    QList<qint32> ids;
    for (auto rs = db.openRecordset(sql, params); !rs->isEOF(); rs->MoveNext())
        ids << qint32(rs->value(0).toLong());
    return ids;
}

// ---------------------------------------------------------------------------
// The build

QString StatisticsReport::Layout_File(const QString& templatePath) {
    // For example, "D:/t/a.mdb" gives "D:/t/a.vts". A path shorter than three characters is
    // replaced whole.
    return templatePath.chopped(std::min<qsizetype>(3, templatePath.size())) + QStringLiteral("vts");
}

QString StatisticsReport::Report_Title(const QString& templatePath) {
    // The file title in square brackets, followed by the report suffix.
    return u'[' + Get_File_Title(templatePath) + QStringLiteral("]统计汇总表");
}

QString StatisticsReport::itemType(const QString& templatePath, const QString& name) {
    // The type of one name does not change during a build; a family's
    // members are asked for once per build, not once per document.
    auto it = types_.constFind(name);
    // The first request for a name asks Get_Item_DataType; later ones in the same build read the
    // cache, which Load_Report_Data clears.
    if (it == types_.constEnd()) it = types_.insert(name, Get_Item_DataType(templatePath, name));
    return *it;
}

bool StatisticsReport::Load_Report_Data(const ReportInputs& inputs, QStringList& reportCols) {
    // Reset first, so failure() and refreshTold() describe this build even when it returns early.
    types_.clear();
    failure_.reset();
    refreshTold_ = false;
    try {
        // Without a folder the file title cannot be formed.
        if (!inputs.templatePath.contains(u'/') && !inputs.templatePath.contains(u'\\')) return false;
        // Nothing of an earlier build stays: contents and formats of every
        // used cell and of the key column next to them.
        const int clearCols = std::min(sheet_.maxCol() + 1, int(Sheet::MaxColumns));
        sheet_.clearRange({1, 1, std::max(sheet_.maxRow(), 1), std::max(clearCols, 1)});
        sheet_.setMaxRow(0);
        sheet_.setMaxCol(0);

        EditPrintCol(db_, inputs.templatePath);
        const qint64 columns =
            db_.scalar(QStringLiteral("select count(*) from Report where isPrint = True")).toLong();
        // With no printed columns the build succeeds on an empty sheet, without title rows, and
        // reportCols is left as it was.
        if (columns == 0) return true;
        // More printed columns than a sheet allows stops the build.
        Check(columns <= Sheet::MaxColumns);
        const int C = int(columns);
        reportCols = QStringList(C, QString());
        Check(sheet_.setMaxCol(C));

        const QString layout = Layout_File(inputs.templatePath);
        if (QFileInfo::exists(layout)) {
            Sheet loaded;
            // A damaged workbook clears the sheet and fails without setting failure_.
            if (!Read_Sheet_Xlsx(layout, loaded)) {
                sheet_.clear();
                return false;
            }
            // The layout keeps what the build does not write, within the
            // report's columns.
            sheet_ = std::move(loaded);
            // The loaded workbook's own column count is replaced by the report's.
            sheet_.setMaxCol(C);
        }
        // Rows 1 to 4, the three titles and the header, are marked as title rows.
        sheet_.setTitleRows(TitleRows);
        writeTitleRows(inputs);
        Read_TDBGrid_Data(inputs, reportCols);
        return true;
    } catch (const BuildStopped&) {
        return false;
    } catch (const DbError& e) {
        // Kept for failure(). A BuildStopped leaves failure_ empty.
        failure_ = e;
        return false;
    }
}

void StatisticsReport::writeTitleRows(const ReportInputs& inputs) {
    // The column count set by Load_Report_Data. The date goes into the last column.
    const int C = sheet_.maxCol();
    struct Title {
        int col;
        QString text;
        HAlign align;
        double size;
    };
    const Title titles[] = {
        {1, inputs.organisation, HAlign::CentreAcross, 12},
        {1, Report_Title(inputs.templatePath), HAlign::CentreAcross, 16},
        {C, QStringLiteral("制表日期：") + inputs.today.toString(QStringLiteral("yyyy-MM-dd")), HAlign::Right,
         9},
    };
    for (int row = 1; row <= 3; ++row) {
        const Title& t = titles[row - 1];
        sheet_.setSelection({row, 1, row, C});
        // The selection's current format is the starting point, so a layout's formatting stays
        // apart from alignment, bold, size and font.
        CellFormat f = sheet_.selectionFormat();
        f.hAlign = t.align;
        f.bold = true;
        f.fontSize = t.size;
        f.fontName = QStringLiteral("宋体");
        Check(sheet_.applyFormat(sheet_.selection(), f));
        Check(sheet_.setText(row, t.col, t.text));
    }
}

void StatisticsReport::Read_TDBGrid_Data(const ReportInputs& inputs, QStringList& reportCols) {
    const QString& path = inputs.templatePath;
    QStringList names;
    auto printed =
        db_.openRecordset(QStringLiteral("select * from Report where isPrint = True order by PrintOrder"));
    for (; !printed->isEOF(); printed->MoveNext()) {
        const int k = int(names.size()) + 1;
        // More rows now than were counted earlier stops the build.
        Check(k <= reportCols.size());
        const QString name = Nz_Text(printed->value(QStringLiteral("TheName"))).toText();
        names << name;
        reportCols[k - 1] = name;
        // The header drops the "(*)" marker, while reportCols keeps the full name.
        Check(sheet_.setText(HeaderRow, k, QString(name).remove(QStringLiteral("(*)"))));
        const double width = Nz_Number(printed->value(QStringLiteral("ColWidth")));
        if (width > 0) {
            // Rounded half to even, so 12.5 gives 12; the width must fit a qint16.
            const double whole = Round_Half_Even(width);
            Check(whole <= std::numeric_limits<qint16>::max());
            Check(sheet_.setColumnWidth(k, int(whole)));
        }
    }
    // Without printed rows only the title rows remain.
    if (names.isEmpty()) return;
    const int C = sheet_.maxCol();
    sheet_.setSelection({HeaderRow, 1, HeaderRow, C});
    CellFormat header = sheet_.selectionFormat();
    header.hAlign = HAlign::Centre;
    header.vAlign = VAlign::Centre;
    header.bold = true;
    header.fontSize = 9;
    header.wrap = true;
    header.left = header.top = header.right = header.bottom = BorderLine::Thin;
    header.insideH = header.insideV = BorderLine::Thin;
    Check(sheet_.applyFormat(sheet_.selection(), header));

    // Automatic items of changed documents are brought up to date before
    // their values are read.
    QSet<qint32> changed;
    for (auto rs = db_.openRecordset(QStringLiteral("select id from TaoDa where isChange = True"));
         !rs->isEOF(); rs->MoveNext())
        changed.insert(qint32(rs->value(0).toLong()));
    QList<qint32> toRefresh;
    for (qint32 id : inputs.documents)
        if (changed.contains(id)) toRefresh << id;
    // In groups, each stored in one transaction: a report over thousands of
    // changed documents would otherwise wait for one write to disk per value.
    const RefreshResult refreshed = Refresh_Public_Items(path, toRefresh);
    // A failed or busy refresh is recorded but does not stop the build; values are read as stored.
    refreshTold_ = refreshed == RefreshResult::Failed || refreshed == RefreshResult::FileBusy;

    // The values of each column for every document, in one query per column:
    // the rows of a document whose names match the column's report name ("*"
    // standing for any text), in name order.
    struct Value {
        QString name;
        Variant content;
    };
    // For each column, a map from document id to that column's matching rows.
    QList<QHash<qint32, QList<Value>>> values(C);
    for (int k = 1; k <= C && k <= names.size(); ++k) {
        auto rs = db_.openRecordset(QStringLiteral("select TaoDa_id, TheName, Content from td_Item "
                                                   "where TheName like ? order by TaoDa_id, TheName"),
                                    {Variant(names[k - 1])});
        for (; !rs->isEOF(); rs->MoveNext())
            values[k - 1][qint32(rs->value(0).toLong())].append(
                Value{Nz_Text(rs->value(1)).toText(), rs->value(2)});
    }

    // The key column, C + 1, holds each row's group key during the build and is cleared at the
    // end.
    const int keyCol = C + 1;
    // j is the last row written so far.
    int j = HeaderRow;
    QList<std::optional<QString>> plainType(C);
    for (qint32 id : inputs.documents) {
        ++j;
        const int first = j;
        int last = j;
        bool groupedEntry = false;
        std::fill(plainType.begin(), plainType.end(), std::nullopt);
        for (int k = 1; k <= C && k <= names.size(); ++k) {
            const auto found = values[k - 1].constFind(id);
            // A document without a value for this column leaves the cell blank.
            if (found == values[k - 1].constEnd() || found->isEmpty()) continue;
            // Each value's name has the form base(n), and rows are keyed by n. The document's
            // first grouped value, in whichever column, takes its first row. A later value reuses
            // the row whose key equals n, or appends a row and extends last. For example, X(1) and
            // X(2) fill rows first and first+1, and a later Y(2) joins row first+1.
            if (Is_Grouped_Report_Name(names[k - 1])) {
                Check(keyCol <= Sheet::MaxColumns);
                // The header text without "(*)", used to build each member's full name for the
                // type lookup.
                const QString base = sheet_.text(HeaderRow, k);
                for (const Value& v : *found) {
                    const qsizetype open = v.name.indexOf(u'(');
                    const qsizetype close = v.name.lastIndexOf(u')');
                    const QString n =
                        open >= 0 && close > open ? v.name.mid(open + 1, close - open - 1) : QString();
                    int row = 0;
                    if (!groupedEntry) {
                        row = first;
                        groupedEntry = true;
                    } else {
                        for (int r = first; r <= last && row == 0; ++r)
                            if (sheet_.text(r, keyCol) == n) row = r;
                        if (row == 0) row = last = ++j;
                    }
                    Check(sheet_.setText(row, keyCol, n));
                    const QString type = itemType(path, base + u'(' + n + u')');
                    if (type == kNumber)
                        Check(sheet_.setNumber(row, k, Nz_Number(v.content)));
                    else if (type != kPicture)
                        Check(sheet_.setText(row, k, Nz_Text(v.content).toText()));
                    // Picture values write no content but still take the centred format.
                    Check(sheet_.applyFormat({row, k, row, k}, Format_For_Type(type)));
                }
            } else {
                // A plain column uses only the first matching row and writes it in the document's
                // first row.
                const Value& v = found->first();
                const QString type = itemType(path, names[k - 1]);
                if (type == kNumber)
                    Check(sheet_.setNumber(first, k, Nz_Number(v.content)));
                else
                    Check(sheet_.setText(first, k, Nz_Text(v.content).toText()));
                plainType[k - 1] = type;
            }
        }
        // A document over several rows shows its plain values in its first
        // row inside one framed block.
        for (int k = 1; k <= C; ++k)
            if (plainType[k - 1])
                Check(sheet_.applyFormat({first, k, last, k}, Format_For_Type(*plainType[k - 1])));
    }

    // The label row follows the last body row, and the statistics row follows the label. With no
    // documents, the body range runs from 5 to 4 and is empty.
    ++j;
    Check(sheet_.setText(j, 1, QStringLiteral("统计分析：")));
    const int S = ++j;
    for (int k = 1; k <= C && k <= names.size(); ++k) {
        auto row =
            db_.openRecordset(QStringLiteral("select top 1 Calc from Report where TheName = ? order by id"),
                              {Variant(names[k - 1])});
        if (row->isEOF()) continue;
        const int calc = int(Nz_Number(row->value(0)));
        // A distinct count works in the key column.
        if (calc == CalcCount) Check(keyCol <= Sheet::MaxColumns);
        if (const std::optional<QString> text = Statistics_Text(sheet_, k, HeaderRow + 1, S - 2, calc))
            Check(sheet_.setText(S, k, *text));
        // The cell is formatted even when Statistics_Text gives nothing.
        Check(sheet_.applyFormat({S, k, S, k}, FmtCentre()));
    }
    sheet_.setMaxRow(S);
    // Clearing the key column and resetting maxCol to C keep the key values out of the finished
    // sheet.
    if (keyCol <= Sheet::MaxColumns) sheet_.clearRange({HeaderRow, keyCol, S, keyCol});
    sheet_.setMaxCol(C);
}

} // namespace jh
