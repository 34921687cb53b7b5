#include "output/BoxText.h"

#include "core/Helpers.h"
#include "output/CapitalNumerals.h"
#include "output/ItemValues.h"
#include "platform/base/Variant.h"
#include "platform/db/Recordset.h"
#include "platform/engine/Format.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace jh {

namespace {

const QString kNumber = QStringLiteral("数字");
const QString kDate = QStringLiteral("日期");
const QChar kQuote = u'\'';
const QChar kPerMille = u'‰';

Variant readField(const Recordset& row, const QString& name) {
    try {
        return row.value(name);
    } catch (const std::exception&) {
        return Variant();
    }
}

QString textField(const Recordset& row, const char* name) {
    return Nz_Text(readField(row, QString::fromLatin1(name))).toText();
}

double numberField(const Recordset& row, const char* name) {
    return Nz_Number(readField(row, QString::fromLatin1(name)));
}

bool quoted(const QString& t) {
    return t.startsWith(kQuote) && t.endsWith(kQuote);
}

// A digit count as the capital-numeral writers take it: a whole number,
// halves to the even neighbour. Anything far beyond 12 digits gives the
// writers' empty text, so the count is only kept within int range.
int digitCount(double v) {
    if (!std::isfinite(v)) return 0;
    return int(std::clamp(Round_Half_Even(v), -1000.0, 1000.0));
}

// A number text with a number pattern; "‰" shows the value in thousandths.
QString formatNumberText(const QString& t, const QString& pattern) {
    if (pattern.contains(kPerMille)) return Format_Per_Mille(Val_Number(t), pattern);
    return Format_Value(Variant(t), pattern);
}

} // namespace

BoxTextOptions BoxTextOptions::fromRow(const Recordset& row) {
    BoxTextOptions o;
    o.item = textField(row, "Item");
    o.format = textField(row, "Format");
    o.xsw = numberField(row, "XSW");
    o.bigRmb = textField(row, "BigRMB");
    o.numRmb = textField(row, "NumRMB");
    o.bigNum = textField(row, "BigNum");
    o.cols = numberField(row, "Cols");
    o.prefix = textField(row, "pre");
    o.suffix = textField(row, "suf");
    return o;
}

namespace {

// The text of a box; isItemEmpty answers whether the box's item has no value
// in the document being printed.
template <typename IsEmpty>
QString formatBoxText(const QString& value, const QString& dataType, const BoxTextOptions& box,
                      IsEmpty&& isItemEmpty) {
    const bool isNumber = dataType == kNumber;
    // Asked at most once per box, of the document being printed.
    std::optional<bool> empty;
    const auto itemEmpty = [&] {
        if (!empty) empty = isItemEmpty();
        return *empty;
    };

    QString t = value;

    // Text and date literals come back from expressions in single quotes.
    if (t.size() >= 4 && quoted(t) && Reads_As_Date(QStringView(t).mid(1, t.size() - 2)))
        t = t.mid(1, t.size() - 2);
    if (t.size() >= 2 && quoted(t)) t = t.mid(1, t.size() - 2);

    if (!box.format.isEmpty()) {
        if (isNumber) {
            t = itemEmpty() ? QString() : formatNumberText(t, box.format);
        } else if (dataType == kDate) {
            t = Format_Value(Variant(t), box.format);
        }
    }

    if (box.xsw > 0) {
        // Decimals without their point, for forms that print each digit in a
        // cell and the point is pre-printed.
        t = Number_To_Text(Val_Number(t));
        if (!box.format.isEmpty()) {
            t = formatNumberText(t, box.format);
            t.remove(u'.');
        } else {
            const int places = int(box.xsw);
            const double scaled = Val_Number(t) * std::pow(10.0, places);
            if (std::isfinite(scaled)) t = Format_Number(scaled, QString(places + 1, u'0'));
        }
    } else if (!box.bigRmb.isEmpty()) {
        // In character cells every position is written, one character a cell.
        t = Capital_Amount(Val_Number(t), digitCount(Val_Number(box.bigRmb)), !(box.cols > 1));
    } else if (!box.numRmb.isEmpty()) {
        try {
            t = Capital_Digits(Val_Number(t), digitCount(Val_Number(box.numRmb)));
        } catch (const std::exception&) {
            // A negative value has no capital digits: the text stays.
        }
    } else if (!box.bigNum.isEmpty()) {
        if (Is_Numeric_Text(box.bigNum)) {
            const double count = Round_Half_Even(Val_Number(box.bigNum));
            if (count >= -32768 && count <= 32767) {
                try {
                    t = Capital_Number(Val_Number(t), digitCount(count), true);
                } catch (const std::exception&) {
                }
            }
        }
    }

    // A number item without a value prints nothing, whatever the box makes
    // of an empty value; one whose value is 0 keeps its text.
    if (isNumber && Val_Number(t) == 0 && itemEmpty()) t.clear();

    if (!t.isEmpty()) t = box.prefix + t + box.suffix;
    return t;
}

} // namespace

QString Format_Box_Text(const QString& value, const QString& dataType, const BoxTextOptions& box,
                        const QString& templatePath, qint32 docId) {
    return formatBoxText(value, dataType, box, [&] { return Is_Item_Empty(templatePath, box.item, docId); });
}

QString Format_Box_Text(const QString& value, const QString& dataType, const Recordset& row,
                        const QString& templatePath, qint32 docId) {
    return Format_Box_Text(value, dataType, BoxTextOptions::fromRow(row), templatePath, docId);
}

QString Format_Box_Text(const QString& value, const QString& dataType, const BoxTextOptions& box,
                        Database& templateDb, qint32 docId) {
    return formatBoxText(value, dataType, box, [&] { return Is_Item_Empty(templateDb, box.item, docId); });
}

QString Format_Box_Text(const QString& value, const QString& dataType, const Recordset& row,
                        Database& templateDb, qint32 docId) {
    return Format_Box_Text(value, dataType, BoxTextOptions::fromRow(row), templateDb, docId);
}

} // namespace jh
