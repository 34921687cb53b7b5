#include "output/PageRenderer.h"

#include "core/Helpers.h"
#include "core/Paths.h"
#include "output/BoxDrawing.h"
#include "output/BoxText.h"
#include "output/Expression.h"
#include "output/ItemValues.h"
#include "output/StepAttempt.h"
#include "platform/base/Units.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/draw/DrawTarget.h"
#include "platform/draw/Picture.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>
#include <exception>
#include <memory>
#include <stdexcept>

namespace jh {

namespace {

const QString kPicture = QStringLiteral("图片");
const QString kNumber = QStringLiteral("数字");
const QString kDate = QStringLiteral("日期");
const QString kText = QStringLiteral("文本");

double number(const Recordset& row, const char* field) {
    return Nz_Number(row.value(QString::fromLatin1(field)));
}

// A whole number in 16 bits, halves to the even neighbour; out of range fails.
int16_t toInt16(double v) {
    const double r = Round_Half_Even(v);
    if (!(r >= -32768 && r <= 32767)) throw std::range_error("not a 16-bit integer");
    return int16_t(r);
}

bool isTrue(const Variant& v) {
    if (v.isText()) return v.toText().compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0;
    return v.toDouble() == -1;
}

QString trimSpaces(const QString& s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s[b] == u' ')
        ++b;
    while (e > b && s[e - 1] == u' ')
        --e;
    return s.mid(b, e - b);
}

// A number value holding an item reference and an operator, or a date value
// holding a function call, was typed as an expression.
bool isExpression(const QString& value, const QString& dataType) {
    if (dataType == kDate) return value.contains(u'{');
    if (dataType == kNumber)
        return value.contains(u'[') && !Find_First_Of(value, QStringLiteral("+-*/^")).isEmpty();
    return false;
}

struct PageContext {
    DrawTarget& target;
    const QString& templatePath;
    // The page's one connection to the template: every look-up of its boxes
    // goes through it, and each still reads what is stored at that moment.
    Database& db;
    int32_t docId = 0;
    double fontScale = 1;
    double offsetX = 0;
    double offsetY = 0;
    // The box rows carry their item's data type and value (kBoxType,
    // kBoxValue), read with them when the page began.
    bool valuesInRows = false;
    // A value stored back found the file held by another program: every
    // other store of the page would wait as long and fail the same, and is
    // not tried.
    mutable bool storesHeld = false;
};

// The page's boxes in drawing order. With their item's data type and the
// value they show, each the first row of its name as the single look-ups
// read it: one statement for the page instead of two for every box.
const QString kBoxType = QStringLiteral("jh_BoxDataType");
const QString kBoxValue = QStringLiteral("jh_BoxValue");

QString boxesWithValuesSql(int32_t docId) {
    const QString value =
        docId == 0 ? QStringLiteral(
                         "(select top 1 [i].[Content] from [Item] as [i] where [i].[TheName] = [c].[Item])")
                   : QStringLiteral("(select top 1 [v].[Content] from [td_Item] as [v] where [v].[TheName] = "
                                    "[c].[Item] and [v].[TaoDa_id] = ?)");
    return QStringLiteral(
               "select [c].*, (select top 1 [i].[DataType] from [Item] as [i] where [i].[TheName] = "
               "[c].[Item]) as [%1], %2 as [%3] from [Coordinate] as [c] where [c].[Page] = ? and "
               "[c].[isSYS]<>True order by [c].[Y], [c].[id]")
        .arg(kBoxType, value, kBoxValue);
}

void drawFrame(DrawTarget& target, const Recordset& row, double x, double y, double x1, double y1) {
    // The style stays set after the box: the cell separators of later boxes
    // are drawn in it.
    Attempt_Step([&] {
        const int16_t style = toInt16(number(row, "Model_ID"));
        if (style < 0 || style > 6) throw std::range_error("no such line style");
        target.setDrawStyle(style);
    });
    const QColor black(0, 0, 0);
    Attempt_Step([&] { target.Line(x, y, x, y1, black); });
    Attempt_Step([&] { target.LineTo(x1, y1, black); });
    Attempt_Step([&] { target.LineTo(x1, y, black); });
    Attempt_Step([&] { target.LineTo(x, y, black); });
}

void renderBox(const PageContext& page, const Recordset& row) {
    DrawTarget& target = page.target;
    const QString& path = page.templatePath;

    QCoreApplication::processEvents();

    double x = 0;
    double y = 0;
    double x1 = 0;
    double y1 = 0;
    int16_t alignment = 0;
    Attempt_Step([&] { x = Mm_To_Twips(number(row, "X") + page.offsetX); });
    Attempt_Step([&] { y = Mm_To_Twips(number(row, "Y") + page.offsetY); });
    Attempt_Step([&] { x1 = Mm_To_Twips(number(row, "X1") + page.offsetX); });
    Attempt_Step([&] { y1 = Mm_To_Twips(number(row, "Y1") + page.offsetY); });
    Attempt_Step([&] { alignment = toInt16(number(row, "Alignment")); });

    Attempt_Step([&] {
        const QString name = Get_Field_Or_Default(row, QStringLiteral("FontName")).toText();
        if (!name.isEmpty()) target.setFontName(name);
    });
    Attempt_Step([&] {
        target.setFontSize(Get_Field_Or_Default(row, QStringLiteral("FontSize")).toDouble() * page.fontScale);
    });
    Attempt_Step([&] {
        target.setFontUnderline(Get_Field_Or_Default(row, QStringLiteral("FontUnderline")).toBool());
    });
    Attempt_Step([&] { target.setFontBold(Get_Field_Or_Default(row, QStringLiteral("FontBold")).toBool()); });
    Attempt_Step(
        [&] { target.setFontItalic(Get_Field_Or_Default(row, QStringLiteral("FontItalic")).toBool()); });
    Attempt_Step([&] {
        target.setForeColor(
            QBColor(toInt16(Get_Field_Or_Default(row, QStringLiteral("FontColor")).toDouble())));
    });

    QString item;
    Attempt_Step([&] { item = Nz_Text(row.value(QStringLiteral("Item"))).toText(); });
    QString dataType;
    QString value;
    if (page.valuesInRows) {
        dataType = row.value(kBoxType).toText();
        if (dataType.trimmed().isEmpty()) dataType = kText;
        value = row.value(kBoxValue).toText();
    } else {
        dataType = Get_Item_DataType(page.db, item);
        if (page.docId == 0)
            Attempt_Step([&] { value = Get_File_Item_Content(item, page.db); });
        else
            Attempt_Step([&] { value = Get_Doc_Item_Content(item, page.db, page.docId); });
    }
    if (page.docId != 0 && isExpression(value, dataType)) {
        // Stored back so that the document shows what was printed.
        if (Attempt_Step([&] { value = trimSpaces(Evaluate_Expression(value, page.db, page.docId)); }) &&
            !page.storesHeld) {
            try {
                Save_Doc_Item_Content(path, page.docId, item, value);
            } catch (const DbError& e) {
                page.storesHeld = Is_File_Busy_Error(e);
            } catch (const std::exception&) {
            }
        }
    }

    if (x <= 0 || y < 0) return; // off the page to the left or above: not even the frame

    bool printLine = false;
    Attempt_Step([&] { printLine = isTrue(Nz_Text(row.value(QStringLiteral("PrintLine")))); });

    if (dataType == kPicture) {
        Attempt_Step([&] {
            const QString file = Expand_Path_Macros(value, path);
            if (file.isEmpty() || !QFileInfo(file).isFile()) return;
            // An unreadable file paints nothing (the frame still follows).
            const QImage picture = Load_Picture(file);
            if (!picture.isNull()) target.PaintPicture(picture, x, y, x1 - x, y1 - y);
        });
    } else {
        QString text;
        Attempt_Step([&] { text = Format_Box_Text(value, dataType, row, page.db, page.docId); });
        BoxPlacement placed{
            .x = x, .y = y, .x1 = x1, .y1 = y1, .alignment = alignment, .printLine = printLine};
        Attempt_Step([&] { placed.cols = number(row, "Cols"); });
        Attempt_Step([&] { placed.placement = number(row, "zi"); });
        if (printLine) Attempt_Step([&] { placed.decimals = number(row, "XSW"); });
        Draw_Box_Text(target, text, placed);
    }

    if (printLine) drawFrame(target, row, x, y, x1, y1);
}

} // namespace

void Render_Page(DrawTarget& target, const QString& templatePath, int32_t docId, int16_t page,
                 double& fontScale, double offsetX, double offsetY) {
    if (fontScale == 0) fontScale = 1;
    std::unique_ptr<Database> db;
    try {
        db = Database::open(templatePath, true);
    } catch (const std::exception&) {
        return;
    }
    Render_Page(target, *db, templatePath, docId, page, fontScale, offsetX, offsetY);
}

void Render_Page(DrawTarget& target, Database& templateDb, const QString& templatePath, int32_t docId,
                 int16_t page, double& fontScale, double offsetX, double offsetY) {
    if (fontScale == 0) fontScale = 1;
    std::unique_ptr<Recordset> rows;
    bool valuesInRows = true;
    try {
        QList<Variant> params{Variant(int(page))};
        if (docId != 0) params.prepend(qint64(docId));
        rows = templateDb.openSnapshot(boxesWithValuesSql(docId), params);
    } catch (const std::exception&) {
        // A file of an older structure: each box looks its values up alone,
        // and a look-up that fails leaves that box's value out only.
        valuesInRows = false;
    }
    if (!valuesInRows) {
        try {
            rows = templateDb.openSnapshot(
                QStringLiteral(
                    "select * from [Coordinate] where [Page] = ? and [isSYS]<>True order by [Y], [id]"),
                {Variant(int(page))});
        } catch (const std::exception&) {
            return;
        }
    }
    const PageContext context{target,  templatePath, templateDb,   docId, fontScale,
                              offsetX, offsetY,      valuesInRows, false};
    try {
        for (; !rows->isEOF(); rows->MoveNext())
            renderBox(context, *rows);
    } catch (const std::exception&) {
        // A set that can no longer be moved through ends the page.
    }
}

} // namespace jh
