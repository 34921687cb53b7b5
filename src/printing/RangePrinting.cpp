/*
 * Turns the range dialogs' box texts into numbers and rewrites those texts by fixed rules. It also
 * builds the page list from a template file and moves or reads a document recordset. Box_Value
 * underlies every rule, and Box_Whole floors the value and clamps it to 32 bits. Range_Ids reads
 * through a clone, so a caller can collect ids without moving its own list.
 */
#include "printing/RangePrinting.h"

#include "core/Helpers.h"
#include "output/TemplateStore.h"
#include "platform/base/Variant.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <cmath>
#include <limits>

namespace jh {

double Box_Value(const QString& text) {
    return Val_Number(text);
}

int32_t Box_Whole(const QString& text) {
    const double v = std::floor(Box_Value(text));
    // A NaN also fails this comparison, so it becomes the minimum rather than reaching the cast.
    if (!(v >= std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

QString Box_Text(int64_t n) {
    return QString::number(n);
}

namespace {

// A box's value written back as a number.
QString valueText(const QString& box) {
    return Number_To_Text(Box_Value(box));
}

} // namespace

QString First_Box_Rule(const QString& first, const QString& sum, const QString& end) {
    // The caps apply in order: first the whole part (at least 1), then the total, then the last
    // box. A capped value is written by valueText, without flooring. For example, first "9", sum
    // "5" and end "4" become "5" and then "4"; first "2.7" becomes "2".
    QString text = Box_Value(first) >= 1 ? Box_Text(Box_Whole(first)) : QStringLiteral("1");
    if (Box_Value(sum) < Box_Value(text)) text = valueText(sum);
    if (Box_Value(text) > Box_Value(end)) text = valueText(end);
    return text;
}

QString End_Box_Rule(const QString& end, const QString& sum, const QString& first) {
    QString text = end;
    if (Box_Value(sum) < Box_Value(text)) text = valueText(sum);
    // The first box wins over the total here because this check runs last. With end "7", sum "5"
    // and first "6", the result is "6", written without flooring.
    if (Box_Value(first) > Box_Value(text)) return valueText(first);
    return Box_Text(Box_Whole(text));
}

QString Copies_Box_Rule(const QString& copies) {
    return Box_Value(copies) >= 1 ? Box_Text(Box_Whole(copies)) : QStringLiteral("1");
}

QStringList Load_PageList(const QString& templatePath) {
    QStringList entries{QStringLiteral("全部")};
    if (templatePath.isEmpty()) return entries;
    try {
        const auto db = Database::open(templatePath, true);
        for (const Variant& page : TemplateStore(*db).Pages()) {
            const QString text = Nz_Text(page).toText();
            if (!text.isEmpty()) entries.append(text);
        }
    } catch (const DbError&) {
        // Pages appended before the failure are dropped, leaving "全部" alone.
        return {QStringLiteral("全部")};
    }
    return entries;
}

int16_t Page_Of_Choice(const QStringList& entries, int chosen) {
    if (chosen <= 0 || chosen >= entries.size()) return -1;
    return static_cast<int16_t>(Box_Whole(entries[chosen]));
}

int32_t List_Position(const Recordset& list) {
    // With 3 rows at EOF this gives 4, and Move_List_To(4) makes three moves after MoveFirst,
    // landing back on EOF.
    if (list.isEOF()) return list.RecordCount() + 1;
    return list.AbsolutePosition() + 1;
}

void Move_List_To(Recordset& list, int32_t position) {
    // An empty list has no first row, so it is left untouched. A position of 1 or less stays on
    // the first row.
    if (list.RecordCount() == 0) return;
    list.MoveFirst();
    for (int32_t i = 1; i < position && !list.isEOF(); ++i)
        list.MoveNext();
}

QList<qint32> Range_Ids(const Recordset& list, int64_t count) {
    QList<qint32> ids;
    if (count <= 0 || list.isEOF() || list.isBOF()) return ids;
    auto walker = list.Clone();
    // The clone starts at the caller's row. The loop stops at EOF even when count asks for more.
    walker->setBookmark(list.Bookmark());
    for (int64_t i = 0; i < count && !walker->isEOF(); ++i, walker->MoveNext())
        ids.append(List_Id(*walker));
    return ids;
}

int32_t List_Id(const Recordset& list) {
    if (list.isEOF() || list.isBOF()) return 0;
    return static_cast<int32_t>(Nz_Number(list.value(QStringLiteral("id"))));
}

QString List_Name(const Recordset& list) {
    if (list.isEOF() || list.isBOF()) return QString();
    return Nz_Text(list.value(QStringLiteral("名称"))).toText();
}

} // namespace jh
