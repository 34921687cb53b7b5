// The item property dialog: the item's definition it reads and writes, the
// box's edges, font and format it writes back, and the format tab's rules.

#include "EditorFixture.h"

#include "core/Helpers.h"
#include "designer/frmF4.h"
#include "designer/ItemProperties.h"
#include "output/BoxText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace jh;
using namespace jh::test;

namespace {

// Adds to the canvas editor fixture a way to read one column of an item's row and to run
// Read_Item_Info as the dialog would.
class ItemProperties : public CanvasEditorTest {
protected:
    Variant itemField(const QString& name, const char* field) const {
        // The column name is put into the query in brackets while the item's name is bound as a
        // parameter.
        return fixture.scalar(
            QStringLiteral("select [%1] from Item where TheName=?").arg(QLatin1String(field)), {name});
    }
    // Only name and order are preset; every other field comes from Read_Item_Info, and a non-empty
    // order stands for a number the caller already shows.
    ItemPropertyFields read(const QString& name, const QString& order = QString()) {
        ItemPropertyFields f;
        f.name = name;
        f.order = order;
        Read_Item_Info(connection(), fixture.path(), f);
        return f;
    }
};

TEST_F(ItemProperties, ANameWithoutARowReadsAsANewManualTextItem) {
    // With no rows the next order is 1. Once orders 7 and 3 exist, a missing name gets 7 + 1 = 8,
    // the highest plus one.
    EXPECT_EQ(read(QStringLiteral("无")).order, QStringLiteral("1")) << "an empty table";
    fixture.item({.name = QStringLiteral("金额"),
                  .type = QStringLiteral("数字"),
                  .automatic = true,
                  .dflt = QStringLiteral("[单价]*2"),
                  .order = 7});
    // A type of one blank counts as no type and reads back as 文本, the same default a missing row
    // gets.
    fixture.item({.name = QStringLiteral("空型"), .type = QStringLiteral(" "), .order = 3});
    const ItemPropertyFields none = read(QStringLiteral("无"));
    EXPECT_FALSE(none.automatic);
    EXPECT_EQ(none.dflt, QString());
    EXPECT_EQ(none.type, QStringLiteral("文本"));
    EXPECT_EQ(none.order, QStringLiteral("8"));
    EXPECT_EQ(read(QStringLiteral("无"), QStringLiteral("5")).order, QStringLiteral("5"))
        << "a number shown stays";
    const ItemPropertyFields amount = read(QStringLiteral("金额"));
    EXPECT_TRUE(amount.automatic);
    EXPECT_EQ(amount.dflt, QStringLiteral("[单价]*2"));
    EXPECT_EQ(amount.order, QStringLiteral("7"));
    EXPECT_EQ(amount.type, QStringLiteral("数字"));
    EXPECT_EQ(read(QStringLiteral("空型")).type, QStringLiteral("文本"));
}

TEST_F(ItemProperties, WritingAnItemAddsOrUpdatesTheRowOfItsName) {
    fixture.item({.name = QStringLiteral("旧"), .order = 4});
    ItemPropertyFields f;
    f.name = QStringLiteral("新");
    f.type = QStringLiteral("日期");
    f.dflt = QStringLiteral("2024-1-1");
    f.automatic = true;
    f.order = QStringLiteral("4");
    // Write_Item_Info returns true when it adds a row and false when it updates one, as the second
    // write of the same name shows.
    EXPECT_TRUE(Write_Item_Info(connection(), f));
    EXPECT_EQ(itemField(QStringLiteral("新"), "DataType").toText(), QStringLiteral("日期"));
    EXPECT_EQ(itemField(QStringLiteral("新"), "Auto_ID").toLong(), 4);
    EXPECT_EQ(itemField(QStringLiteral("旧"), "Auto_ID").toLong(), 4) << "nothing is renumbered";
    EXPECT_TRUE(itemField(QStringLiteral("新"), "isPublic").toBool());
    // An empty order keeps the row's own; a new row takes its id.
    f.order.clear();
    f.dflt = QStringLiteral("x");
    EXPECT_FALSE(Write_Item_Info(connection(), f));
    EXPECT_EQ(itemField(QStringLiteral("新"), "Auto_ID").toLong(), 4);
    EXPECT_EQ(itemField(QStringLiteral("新"), "Default").toText(), QStringLiteral("x"));
    f.name = QStringLiteral("第三");
    EXPECT_TRUE(Write_Item_Info(connection(), f));
    EXPECT_EQ(itemField(QStringLiteral("第三"), "Auto_ID").toLong(),
              itemField(QStringLiteral("第三"), "id").toLong());
}

TEST_F(ItemProperties, TheBoxTakesEdgesFontAndFormat) {
    // Box 5 sits 567 twips from the left and is 1134 wide, so at 56.7 twips a millimetre its edges
    // read as 10.0 and 30.0.
    ItemBox& b = place(5, 567, 567, 1134, 300);
    b.ToolTipText = QStringLiteral("旧");
    b.setCaption(QStringLiteral("值"));
    ItemPropertyFields f = Read_Box_Fields(b);
    EXPECT_EQ(f.left, QStringLiteral("10.0"));
    EXPECT_EQ(f.right, QStringLiteral("30.0"));
    f.name = QStringLiteral("新");
    f.left = QStringLiteral("12.5");
    f.right = QStringLiteral("40");
    // A malformed top; the box's top still ends up at 1.2 millimetres.
    f.top = QStringLiteral("1.2.3");
    f.bottom = QStringLiteral("10");
    f.fontName = QStringLiteral("黑体");
    f.fontSize = QStringLiteral("14");
    f.color = 4;
    f.alignH = 1;
    f.format = QStringLiteral("0.00");
    f.pre = QStringLiteral("￥");
    f.bigRmb = QStringLiteral("0");
    f.cols = QStringLiteral("3");
    f.xsw = 2;
    // With false the caption is kept. Left becomes 12.5 × 56.7 = 708.75 twips and right 40 × 56.7
    // = 2268, so the width is 2268 - 708.75 = 1559.25; name, font, colour and format all reach the
    // box.
    Write_Box_Fields(b, f, false);
    EXPECT_DOUBLE_EQ(b.Left(), 708.75);
    EXPECT_DOUBLE_EQ(b.Width(), 1559.25);
    EXPECT_DOUBLE_EQ(b.Top(), 1.2 * kTwipsPerMm);
    EXPECT_EQ(b.ToolTipText, QStringLiteral("新"));
    EXPECT_EQ(b.Caption(), QStringLiteral("值")) << "the content view keeps the caption";
    EXPECT_EQ(b.FontSize(), 14);
    EXPECT_EQ(b.style.foreColor, QBColor(4));
    EXPECT_EQ(b.style.vyqFormat, QStringLiteral("0.00"));
    EXPECT_EQ(b.style.preString, QStringLiteral("￥"));
    EXPECT_EQ(b.style.bigRmb, QStringLiteral("0"));
    EXPECT_EQ(b.Cols(), 3);
    EXPECT_EQ(b.XSW(), 2);
    // With true the caption is replaced by the item's name.
    Write_Box_Fields(b, f, true);
    EXPECT_EQ(b.Caption(), QStringLiteral("新"));
}

class PropertyDialog : public ItemProperties {
protected:
    // Each dialog is built over the test database and file path and starts from the given fields;
    // the unique_ptr deletes it when it leaves scope.
    std::unique_ptr<frmF4> dialog(const ItemPropertyFields& f) {
        return std::make_unique<frmF4>(connection(), fixture.path(), f);
    }
};

TEST_F(PropertyDialog, EachCapitalOptionSaysWhatTheBoxPrints) {
    // What the caption and the tip promise is what the box prints, the
    // printer's formatting and the dialog's sample alike: the amount in full
    // only with character cells or a zero fill, the number in full only with
    // a zero fill.
    struct Case {
        int option;     // 0 amount, 1 digits, 2 number
        const char* cols;
        int zeroFill;   // index in the zero-fill list; 0 自动
        const char* value;
        const char* printed;
    };
    // For 100 as an amount, one cell and 自动 give the short 壹佰元整, while ten cells or fill entry 3
    // spell every place down to 分. For 100 as a number, only the fill entry spells the lower
    // places.
    const Case cases[] = {
        {0, "1", 0, "100", "壹佰元整"},
        {0, "10", 0, "100", "壹佰零拾零元零角零分"},
        {0, "1", 3, "100", "壹佰零拾零元零角零分"},
        {1, "1", 0, "1234.56", "壹贰叁肆伍陆"},
        {2, "1", 0, "100", "壹佰"},
        {2, "1", 3, "100", "壹佰零拾零"},
    };
    const QStringList captions{QStringLiteral("金额大写(元角分)"), QStringLiteral("金额大写(数字)"),
                               QStringLiteral("数字大写")};
    fixture.item({.name = QStringLiteral("金额"), .type = QStringLiteral("数字")});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.printed));
        const QString printed = QString::fromUtf8(c.printed);
        // The template's own value of the item: a number item with none
        // prints nothing.
        fixture.execute(QStringLiteral("update Item set Content = ? where TheName = '金额'"),
                        {Variant(QString::fromUtf8(c.value))});
        BoxTextOptions box;
        box.item = QStringLiteral("金额");
        // The cells count reaches the printer as a number, while the dialog gets the same value as
        // text.
        box.cols = QString::fromUtf8(c.cols).toDouble();
        (c.option == 0 ? box.bigRmb : c.option == 1 ? box.numRmb : box.bigNum) = QString::number(c.zeroFill);
        // The printer's own formatting is the reference that the dialog's sample and tooltip are
        // held to.
        EXPECT_EQ(Format_Box_Text(QString::fromUtf8(c.value), QStringLiteral("数字"), box, connection(), 0),
                  printed);

        ItemPropertyFields f;
        f.name = QStringLiteral("金额");
        f.type = QStringLiteral("数字");
        f.content = QString::fromUtf8(c.value);
        f.cols = QString::fromUtf8(c.cols);
        // A fresh dialog for each case, so no option ticked in an earlier case carries over.
        auto d = dialog(f);
        EXPECT_EQ(d->chkCapital[c.option]->text(), captions[c.option]);
        // Ticking the option and choosing the fill entry must refresh the sample at once.
        d->chkCapital[c.option]->setChecked(true);
        d->cmbZero[c.option]->setCurrentIndex(c.zeroFill);
        EXPECT_EQ(d->lblSample->text(), printed);
        EXPECT_TRUE(d->chkCapital[c.option]->toolTip().contains(printed))
            << d->chkCapital[c.option]->toolTip().toStdString();
    }
}

TEST_F(PropertyDialog, CapitalOptionsAreExclusiveAndTheirListsFollow) {
    ItemPropertyFields f;
    f.name = QStringLiteral("金额");
    f.bigRmb = QStringLiteral("3");
    auto d = dialog(f);
    // A stored bigRmb ticks the amount option and its value passes through unchanged.
    EXPECT_TRUE(d->chkCapital[0]->isChecked());
    EXPECT_EQ(d->Fields().bigRmb, QStringLiteral("3"));
    // Ticking another switches the first off.
    d->chkCapital[2]->setChecked(true);
    ItemPropertyFields out = d->Fields();
    EXPECT_EQ(out.bigRmb, QString());
    EXPECT_EQ(out.bigNum, QStringLiteral("0")) << "an empty list selects 自动";
    EXPECT_FALSE(d->chkCapital[0]->isChecked());
    // The empty entry unticks its option.
    d->cmbZero[2]->setCurrentIndex(13);
    EXPECT_FALSE(d->chkCapital[2]->isChecked());
    EXPECT_EQ(d->Fields().bigNum, QString());
    // Several options stored: the last one stays.
    f.numRmb = QStringLiteral("2");
    f.bigNum = QStringLiteral("5");
    // With all three stored, the dialog keeps only bigNum and returns the other two empty.
    out = dialog(f)->Fields();
    EXPECT_EQ(out.bigRmb, QString());
    EXPECT_EQ(out.numRmb, QString());
    EXPECT_EQ(out.bigNum, QStringLiteral("5"));
}

TEST_F(PropertyDialog, ColumnsDecimalsAndTheFormatListFollowTheirFields) {
    ItemPropertyFields f;
    f.name = QStringLiteral("金额");
    f.type = QStringLiteral("数字");
    f.cols = QStringLiteral("1");
    f.xsw = 2;
    f.format = QStringLiteral("0.00");
    auto d = dialog(f);
    EXPECT_EQ(d->Fields().xsw, 2) << "kept while the columns are not edited";
    EXPECT_EQ(d->cmbType->currentText(), QStringLiteral("数字")) << "no row: the type shown stays";
    EXPECT_TRUE(d->cmbFormat->isEnabled());
    // For a 数字 item the format list is enabled and holds 17 entries.
    EXPECT_EQ(d->cmbFormat->count(), 17);
    d->cmbType->setCurrentText(QStringLiteral("日期"));
    EXPECT_EQ(d->cmbFormat->currentText(), QStringLiteral("0.00")) << "a change of type keeps the text";
    // A 图片 type disables the format list, but Command2 stays enabled and the format text still
    // comes back from Fields.
    d->cmbType->setCurrentText(QStringLiteral("图片"));
    EXPECT_FALSE(d->cmbFormat->isEnabled());
    EXPECT_TRUE(d->Command2->isEnabled());
    EXPECT_EQ(d->Fields().format, QStringLiteral("0.00"));
    // Three columns show the decimals list. Going back to one hides it and resets xsw to 0, even
    // after entry 4 was chosen.
    d->txtCols->setText(QStringLiteral("3"));
    EXPECT_FALSE(d->cmbXSW->isHidden());
    d->cmbXSW->setCurrentIndex(4);
    d->txtCols->setText(QStringLiteral("1"));
    EXPECT_TRUE(d->cmbXSW->isHidden());
    EXPECT_EQ(d->Fields().xsw, 0);
}

TEST_F(PropertyDialog, ChoosingANameLoadsItsDefinition) {
    fixture.item({.name = QStringLiteral("甲"),
                  .type = QStringLiteral("数字"),
                  .dflt = QStringLiteral("1"),
                  .order = 1});
    fixture.item({.name = QStringLiteral("乙"),
                  .type = QStringLiteral("日期"),
                  .automatic = true,
                  .dflt = QStringLiteral("{Date()}"),
                  .order = 2});
    ItemPropertyFields f;
    f.name = QStringLiteral("甲");
    auto d = dialog(f);
    // Both items appear in the name list, and the value field shows 甲's default 1.
    EXPECT_EQ(d->cmbName->count(), 2);
    EXPECT_EQ(d->txtValue->text(), QStringLiteral("1"));
    d->cmbName->setCurrentIndex(1);
    // Qt sends activated only for a user's choice, not for setCurrentIndex, so the test emits it
    // itself to load 乙's definition.
    emit d->cmbName->activated(1);
    const ItemPropertyFields out = d->Fields();
    EXPECT_EQ(out.type, QStringLiteral("日期"));
    EXPECT_TRUE(out.automatic);
    EXPECT_EQ(out.dflt, QStringLiteral("{Date()}"));
    EXPECT_EQ(out.order, QStringLiteral("2"));
}

} // namespace

namespace {

// The sample starts as the plain content 1234.5. It then takes the format 0.00 and the ￥ prefix as
// they are typed, giving ￥1234.50, and ticking the amount option turns it into the capital form.
TEST_F(PropertyDialog, TheSampleIsThePrintedTextOfTheFormatShown) {
    fixture.item(
        {.name = QStringLiteral("金额"), .type = QStringLiteral("数字"), .sample = QStringLiteral("1234.5")});
    ItemPropertyFields f;
    f.name = QStringLiteral("金额");
    f.content = QStringLiteral("1234.5");
    auto d = dialog(f);
    EXPECT_EQ(d->lblSample->text(), QStringLiteral("1234.5"));
    d->cmbFormat->setEditText(QStringLiteral("0.00"));
    d->cmbPre->setEditText(QStringLiteral("￥"));
    EXPECT_EQ(d->lblSample->text(), QStringLiteral("￥1234.50"));
    d->chkCapital[0]->setChecked(true);
    EXPECT_TRUE(d->lblSample->text().contains(QStringLiteral("壹仟贰佰叁拾肆")))
        << d->lblSample->text().toStdString();
}

} // namespace
