/*
 * Moves an item box's properties to and from the item property dialog's fields, reads and writes
 * the item's definition row in the Item table, and supplies the dialog's sample text and pick
 * lists. Read_Box_Fields and Write_Box_Fields are opposites: edges go out as millimetre texts with
 * one decimal and come back as twips, and cells and font size go out as text and are parsed back
 * with Val_Number. Read_Item_Info and Write_Item_Info do the same for the row keyed by the item
 * name. Format_Sample runs the fields through Write_Box_Fields on a box of its own, so the sample
 * is formatted by the same code as the canvas and the printer.
 */
#include "designer/ItemProperties.h"

#include "core/Helpers.h"
#include "designer/BoxPainting.h"
#include "designer/ItemBox.h"
#include "output/ItemValues.h"
#include "output/StepAttempt.h"
#include "platform/base/Text.h"
#include "platform/base/Units.h"
#include "platform/base/Variant.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <QDate>

namespace jh {

namespace {

// Fixed notation with one decimal: 1440 twips (one inch) gives "25.4".
QString Millimetres(double twips) {
    return QString::number(Twips_To_Mm(twips), 'f', 1);
}

} // namespace

ItemPropertyFields Read_Box_Fields(const ItemBox& box) {
    const BoxStyle& s = box.style;
    ItemPropertyFields f;
    f.name = box.ToolTipText;
    f.left = Millimetres(box.Left());
    f.top = Millimetres(box.Top());
    // The dialog shows the right and bottom edges, not the size; Write_Box_Fields subtracts left
    // and top again to get width and height.
    f.right = Millimetres(box.Left() + box.Width());
    f.bottom = Millimetres(box.Top() + box.Height());
    f.alignV = s.alignmentV;
    f.fontName = s.font.name;
    f.fontSize = QString::number(box.FontSize());
    f.bold = s.font.bold;
    f.italic = s.font.italic;
    f.underline = s.font.underline;
    f.frame = s.printLine;
    f.color = QBColor_Index(s.foreColor);
    // A negative palette index from QBColor_Index is shown as entry 0.
    if (f.color < 0) f.color = 0;
    f.alignH = s.alignment;
    f.format = s.vyqFormat;
    f.pre = s.preString;
    f.suf = s.sufString;
    f.cols = QString::number(box.Cols());
    f.xsw = box.XSW();
    f.content = s.content;
    // The options are exclusive: the last one set stays.
    for (const QString* option : {&s.bigRmb, &s.numRmb, &s.bigNum}) {
        // Each option that is set clears all three before setting its own, so with several set
        // only the last in the order bigRmb, numRmb, bigNum stays.
        if (option->isEmpty()) continue;
        f.bigRmb.clear();
        f.numRmb.clear();
        f.bigNum.clear();
        // The stored number is clamped to the 13 zero-fill positions, 0 to 12: "15" gives "12".
        const QString index = QString::number(qBound(0, int(Val_Number(*option)), 12));
        if (option == &s.bigRmb) f.bigRmb = index;
        if (option == &s.numRmb) f.numRmb = index;
        if (option == &s.bigNum) f.bigNum = index;
    }
    return f;
}

void Read_Item_Info(Database& db, const QString& templatePath, ItemPropertyFields& f) {
    // found is set before any value is read, so a failure while reading a value still counts the
    // row as found; only a missing row or a failed query leads to the defaults below.
    bool found = false;
    Attempt_Step([&] {
        auto rs = db.openRecordset(
            QStringLiteral(
                "select [isPublic], [Default], [Auto_ID], [DataType] from [Item] where [TheName] = ?"),
            {f.name});
        if (rs->isEOF()) return;
        found = true;
        f.automatic = rs->value(0).toBool();
        f.dflt = Nz_Text(rs->value(1)).toText();
        f.order = Nz_Text(rs->value(2)).toText();
        f.type = Nz_Text(rs->value(3)).toText();
    });
    if (!found) {
        f.automatic = false;
        f.dflt.clear();
        // An order the dialog already holds is kept when it parses to a number other than 0;
        // otherwise the largest stored Auto_ID plus 1 is offered.
        if (Val_Number(f.order) == 0)
            Attempt_Step([&] { f.order = QString::number(Get_Max_Item_AutoID(templatePath) + 1); });
    }
    if (Trim_Spaces(f.type).isEmpty()) f.type = QStringLiteral("文本");
}

// Each setLeft, setTop, setWidth and setHeight tells the box's listener of its own change.
void Write_Box_Fields(ItemBox& box, const ItemPropertyFields& f, bool namesShown) {
    BoxStyle& s = box.style;
    box.ToolTipText = f.name;
    if (namesShown) box.setCaption(f.name);
    const double left = Val_Number(f.left);
    const double top = Val_Number(f.top);
    box.setLeft(Mm_To_Twips(left));
    box.setTop(Mm_To_Twips(top));
    // Width is right minus left in millimetres: left "10", right "35.4" gives 25.4 mm, 1440 twips.
    box.setWidth(Mm_To_Twips(Val_Number(f.right) - left));
    box.setHeight(Mm_To_Twips(Val_Number(f.bottom) - top));
    s.alignmentV = f.alignV;
    s.font.name = f.fontName;
    // A size of 0 or less leaves the font size as it was; a fraction is cut: "10.5" gives 10.
    if (const double size = Val_Number(f.fontSize); size > 0) box.setFontSize(int(size));
    s.font.bold = f.bold;
    s.font.italic = f.italic;
    s.font.underline = f.underline;
    s.printLine = f.frame;
    s.foreColor = QBColor(f.color);
    s.alignment = f.alignH;
    s.vyqFormat = f.format;
    s.preString = f.pre;
    s.sufString = f.suf;
    box.setCols(int(Val_Number(f.cols)));
    box.setXSW(f.xsw);
    s.bigRmb = f.bigRmb;
    s.numRmb = f.numRmb;
    s.bigNum = f.bigNum;
    // The style fields above are stored without redrawing; this Refresh applies the least size,
    // places the handles and draws the box once.
    box.Refresh();
}

bool Write_Item_Info(Database& db, const ItemPropertyFields& f) {
    bool added = false;
    Attempt_Step([&] {
        auto rs = db.openRecordset(QStringLiteral("select * from [Item] where [TheName] = ?"), {f.name});
        if (rs->isEOF()) {
            rs->AddNew();
            rs->setValue(QStringLiteral("TheName"), Variant(f.name));
            // A new row's order starts as its own id; the order field below may replace it.
            rs->setValue(QStringLiteral("Auto_ID"), rs->value(QStringLiteral("id")));
            added = true;
        } else {
            rs->Edit();
        }
        // Each field is set in its own step, so a field that fails is passed over and the others
        // and the Update still run.
        Attempt_Step([&] { rs->setValue(QStringLiteral("isPublic"), Variant(f.automatic)); });
        Attempt_Step([&] { rs->setValue(QStringLiteral("DataType"), Variant(f.type)); });
        Attempt_Step([&] { rs->setValue(QStringLiteral("Default"), Variant(f.dflt)); });
        // A blank order leaves Auto_ID as it is: the row's old order or the new row's id.
        if (!Trim_Spaces(f.order).isEmpty())
            Attempt_Step(
                [&] { rs->setValue(QStringLiteral("Auto_ID"), Variant(qint64(Val_Number(f.order)))); });
        rs->Update();
    });
    return added;
}

QString Format_Sample(const ItemPropertyFields& f, const QString& templatePath) {
    QString value = f.content;
    // A number item without a value keeps the blank value.
    if (Trim_Spaces(value).isEmpty()) {
        if (f.type == QStringLiteral("日期"))
            value = QDate::currentDate().toString(QStringLiteral("yyyy-M-d"));
        else if (f.type != QStringLiteral("数字"))
            value = f.name;
    }
    // The box as OK would leave it, shown as the canvas and the printer show
    // it.
    ItemBox box;
    // namesShown is false so the name does not become the caption; the caption is set to the
    // sample value next.
    Write_Box_Fields(box, f, false);
    box.setCaption(value);
    BoxView view;
    // The content view adds the prefix and suffix to a non-blank value.
    view.contentView = true;
    view.templatePath = templatePath;
    view.dataType = f.type;
    QString text;
    // A formatting failure leaves the sample empty.
    Attempt_Step([&] { text = Box_Shown_Text(box, view); });
    return text;
}

QStringList Format_Patterns(const QString& type) {
    // The empty entry comes first, so picking it clears the format.
    QStringList list{QString()};
    if (type == QStringLiteral("数字")) {
        list << QStringList{"0.0",       "0.00",       "0.000",  "0.0000", "#,##0.0", "#,##0.00",
                            "#,##0.000", "#,##0.0000", "0％",    "0.00％", "0.000％", "0.0000％",
                            "0‰",        "0.00‰",      "0.000‰", "0.0000‰"};
    } else if (type == QStringLiteral("日期")) {
        list << QStringList{"YYYY-MM-DD",
                            "YYYY-M-D",
                            "YY-MM-DD",
                            "YY-M-D",
                            "YYYY",
                            "MM",
                            "DD",
                            "HH",
                            "NN",
                            "SS",
                            "YY",
                            "M",
                            "D",
                            "H",
                            "N",
                            "S",
                            "YYYY年M月D日",
                            "YY年M月D日",
                            "YYYY-MM-DD HH:NN:SS",
                            "YYYY-M-D H:N:S",
                            "YY-M-D H:N:S",
                            "YY-M-D H:N",
                            "M-D H:N",
                            "H:N:S",
                            "YYYY年M月D日  H:N:S",
                            "YYYY年M月D日  H:N",
                            "YY年M月D日  H:N:S",
                            "YY年M月D日  H:N"};
    }
    return list;
}

QStringList Prefix_Entries() {
    return {QString(), "￥", "$", "￡", "€", "￠", "US", "US$", "HK", "HK$", "RMB", "人民币", "人民币大写"};
}

// Thirteen positions: index 0 is "自动", matching the 0 to 12 clamp of Read_Box_Fields.
QStringList Zero_Fill_Entries() {
    return {"自动",   "个位",   "十位", "百位",   "千位",   "万位",  "十万位",
            "百万位", "千万位", "亿位", "十亿位", "百亿位", "千亿位"};
}

QList<CapitalOption> Capital_Options() {
    return {
        {QStringLiteral("金额大写(元角分)"),
         QStringLiteral("金额写成大写，带元角分。\n列数为 1 时写简化形式：100 → 壹佰元整；\n"
                        "列数 2 以上（一格一字）或选定补零位时每一位都写出：100 → 壹佰零拾零元零角零分。")},
        {QStringLiteral("金额大写(数字)"),
         QStringLiteral("金额（两位小数）的各位数字写成大写，不带单位：1234.56 → 壹贰叁肆伍陆。")},
        {QStringLiteral("数字大写"),
         QStringLiteral("数字写成大写，小数点写作“点”。\n补零位为“自动”时写简化形式：100 → 壹佰；\n"
                        "选定补零位时每一位都写出：100（百位）→ 壹佰零拾零。")},
    };
}

// Sixteen names; a name's position is the palette index that QBColor turns into a colour.
QStringList Colour_Names() {
    return {"黑  色", "兰  色", "绿  色", "青  色", "红  色", "洋红色", "黄  色", "白  色",
            "灰  色", "亮兰色", "亮绿色", "亮青色", "亮红色", "亮洋红", "亮黄色", "亮白色"};
}

} // namespace jh
