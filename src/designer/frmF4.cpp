/*
 * Builds the item property dialog with three tabs (item and edges, font, format), loads it from an
 * ItemPropertyFields through show(), and reads every field back through Fields(). The constructor
 * builds the tabs, fills the name list, calls show, then ReadItemInfo for the shown name, and only
 * then hooks name activation. Many widget signals call updateSample, and the shown_ flag keeps it
 * idle until show has set every field. The check boxes and lists of the three capital options keep
 * each other in step through capitalTicked and zeroChosen.
 */
#include "designer/frmF4.h"

#include "core/Helpers.h"
#include "output/StepAttempt.h"
#include "output/TemplateStore.h"
#include "platform/base/Variant.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/FileDialog.h"
#include "template_window/ItemDefinitions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

namespace jh {

namespace {

QComboBox* Fixed_List(QWidget* parent, const QStringList& entries) {
    auto* list = new QComboBox(parent);
    list->addItems(entries);
    return list;
}

// NoInsert keeps typed text out of the entries, so the list stays exactly what the caller gave.
QComboBox* Editable_List(QWidget* parent, const QStringList& entries) {
    auto* list = Fixed_List(parent, entries);
    list->setEditable(true);
    list->setInsertPolicy(QComboBox::NoInsert);
    return list;
}

// Selects the matching entry when one exists, then sets the edit text in every case, so a value
// missing from the list still shows.
void Set_Editable_Text(QComboBox* list, const QString& text) {
    const int at = list->findText(text, Qt::MatchExactly);
    if (at >= 0) list->setCurrentIndex(at);
    list->setEditText(text);
}

// Millimetre edges: digits and the point only.
QValidator* Edge_Keys(QObject* parent) {
    // Any string of digits and points passes, the empty string included, for example "12.5".
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), parent);
}

// Item names: the full-width parentheses become ASCII ones; the punctuation
// that the expressions use is refused.
class NameKeys final : public QValidator {
public:
    using QValidator::QValidator;
    // The parentheses are replaced before the check, so typing full-width ones is accepted as
    // ASCII. Any refused character makes the whole input Invalid, so the keystroke is rejected.
    State validate(QString& input, int&) const override {
        input.replace(u'（', u'(').replace(u'）', u')');
        static const QString refused = QStringLiteral("《》~！·￥%……—{}[],.<>?/~!@#$%^&*+-=|\\:;'");
        for (const QChar c : input)
            if (refused.contains(c)) return Invalid;
        return Acceptable;
    }
};

} // namespace

frmF4::frmF4(Database& db, QString templatePath, const ItemPropertyFields& fields, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), db_(db),
      templatePath_(std::move(templatePath)) {
    setWindowTitle(QStringLiteral("属性对话框"));
    SSTab1 = new QTabWidget(this);
    buildItemTab();
    buildFontTab();
    buildFormatTab();
    Command1[0] = new QPushButton(QStringLiteral("确定"), this);
    Command1[1] = new QPushButton(QStringLiteral("取消"), this);
    Command1[0]->setDefault(true);
    connect(Command1[0], &QPushButton::clicked, this, &QDialog::accept);
    connect(Command1[1], &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1[0]);
    buttons->addWidget(Command1[1]);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(SSTab1);
    outer->addLayout(buttons);
    // The dialog takes its layout's size hint and cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // The names of the items, in their order.
    Attempt_Step([&] { cmbName->addItems(TemplateStore(db_).Item_Names_In_Order()); });
    SSTab1->setCurrentIndex(0);
    // Must come before ReadItemInfo, which reads the name and type that show has just set.
    show(fields);
    ReadItemInfo();
    // Connected last, so the initial fill and ReadItemInfo call cause no extra read.
    connect(cmbName, &QComboBox::activated, this, [this](int) { ReadItemInfo(); });
}

void frmF4::buildItemTab() {
    auto* tab = new QWidget;
    auto* form = new QFormLayout(tab);
    cmbName = Editable_List(tab, {});
    cmbName->lineEdit()->setValidator(new NameKeys(cmbName));
    cmbType = Fixed_List(tab, {QStringLiteral("文本"), QStringLiteral("数字"), QStringLiteral("日期"),
                               QStringLiteral("图片")});
    txtValue = new QLineEdit(tab);
    Command2 = new QPushButton(QStringLiteral("*"), tab);
    Command2->setFixedWidth(30);
    auto* value = new QHBoxLayout;
    value->addWidget(txtValue);
    value->addWidget(Command2);
    cmbKind = Fixed_List(tab, {QStringLiteral("手工"), QStringLiteral("自动")});
    txtTab = new QLineEdit(tab);
    // The order field accepts digits only, or nothing.
    txtTab->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), txtTab));
    form->addRow(QStringLiteral("名  称:"), cmbName);
    form->addRow(QStringLiteral("类  型:"), cmbType);
    form->addRow(QStringLiteral("默认值:"), value);
    form->addRow(QStringLiteral("来  源:"), cmbKind);
    form->addRow(QStringLiteral("顺序:"), txtTab);
    const char* edges[] = {"左边:", "右边:", "顶点:", "底部:"};
    // Pairs each label with its member pointer so one loop builds the four edge fields. txtButton
    // holds the bottom edge.
    QLineEdit** fields[] = {&txtLeft, &txtRight, &txtTop, &txtButton};
    for (int i = 0; i < 4; ++i) {
        *fields[i] = new QLineEdit(tab);
        (*fields[i])->setValidator(Edge_Keys(*fields[i]));
        form->addRow(QString::fromUtf8(edges[i]), *fields[i]);
    }
    // Any change of type rebuilds the format list and the picture button state.
    connect(cmbType, &QComboBox::currentIndexChanged, this, [this](int) { typeChanged(); });
    connect(Command2, &QPushButton::clicked, this, &frmF4::choosePicture);
    SSTab1->addTab(tab, QStringLiteral("项/坐标"));
}

void frmF4::buildFontTab() {
    auto* tab = new QWidget;
    auto* form = new QFormLayout(tab);
    cmbFont = Editable_List(tab, QFontDatabase::families());
    QStringList sizes;
    for (int i = 6; i <= 99; ++i)
        sizes << QString::number(i);
    cmbSize = Editable_List(tab, sizes);
    cmbColor = Fixed_List(tab, Colour_Names());
    cmbAlignH = Fixed_List(tab, {QStringLiteral("左 对 齐"), QStringLiteral("右 对 齐"),
                                 QStringLiteral("左右居中"), QStringLiteral("两头对齐")});
    cmbAlignV =
        Fixed_List(tab, {QStringLiteral("顶部对齐"), QStringLiteral("底部对齐"), QStringLiteral("上下居中")});
    chkB = new QCheckBox(QStringLiteral("粗体"), tab);
    chkI = new QCheckBox(QStringLiteral("斜体"), tab);
    chkU = new QCheckBox(QStringLiteral("下划线"), tab);
    chkL = new QCheckBox(QStringLiteral("边框"), tab);
    form->addRow(QStringLiteral("字体:"), cmbFont);
    form->addRow(QStringLiteral("字号:"), cmbSize);
    form->addRow(QStringLiteral("字颜色:"), cmbColor);
    form->addRow(QStringLiteral("左右对齐:"), cmbAlignH);
    form->addRow(QStringLiteral("上下对齐:"), cmbAlignV);
    auto* checks = new QHBoxLayout;
    for (QCheckBox* c : {chkB, chkI, chkU, chkL})
        checks->addWidget(c);
    form->addRow(checks);
    // The colour's list index goes straight to chooseColour as a QBColor number.
    connect(cmbColor, &QComboBox::currentIndexChanged, this, &frmF4::chooseColour);
    SSTab1->addTab(tab, QStringLiteral("字体"));
}

void frmF4::buildFormatTab() {
    auto* tab = new QWidget;
    auto* grid = new QGridLayout(tab);
    cmbFormat = Editable_List(tab, {});
    cmbPre = Editable_List(tab, Prefix_Entries());
    txtSuf = new QLineEdit(tab);
    txtCols = new QLineEdit(tab);
    cmbXSW = Fixed_List(
        tab, {"0", "0.0", "0.00", "0.000", "0.0000", "0.00000", "0.000000", "0.0000000", "0.00000000"});
    lblXSW = new QLabel(QStringLiteral("小数位:"), tab);
    grid->addWidget(new QLabel(QStringLiteral("格式:"), tab), 0, 0);
    grid->addWidget(cmbFormat, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("前缀:"), tab), 1, 0);
    grid->addWidget(cmbPre, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("后缀:"), tab), 1, 2);
    grid->addWidget(txtSuf, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("列数:"), tab), 2, 0);
    grid->addWidget(txtCols, 2, 1);
    grid->addWidget(lblXSW, 2, 2);
    grid->addWidget(cmbXSW, 2, 3);
    const QList<CapitalOption> options = Capital_Options();
    QStringList zero = Zero_Fill_Entries();
    // The code below treats index 13 as this empty entry. Values are clamped to 0 to 12, and 13
    // means off.
    zero << QString(); // the entry for "off"
    for (int i = 0; i < 3; ++i) {
        chkCapital[i] = new QCheckBox(options[i].caption, tab);
        chkCapital[i]->setToolTip(options[i].tip);
        cmbZero[i] = Fixed_List(tab, zero);
        lblZero[i] = new QLabel(QStringLiteral("补零位:"), tab);
        grid->addWidget(chkCapital[i], 3 + i, 0, 1, 2);
        grid->addWidget(lblZero[i], 3 + i, 2);
        grid->addWidget(cmbZero[i], 3 + i, 3);
        // Ticking or unticking an option shows or hides that option's zero list.
        connect(chkCapital[i], &QCheckBox::toggled, this, [this, i](bool on) { capitalTicked(i, on); });
        connect(cmbZero[i], &QComboBox::currentIndexChanged, this, [this, i](int) { zeroChosen(i); });
    }
    lblSample = new QLabel(tab);
    lblSample->setFrameShape(QFrame::Box);
    lblSample->setMinimumHeight(40);
    grid->addWidget(new QLabel(QStringLiteral("示例:"), tab), 6, 0);
    grid->addWidget(lblSample, 6, 1, 1, 3);
    connect(txtCols, &QLineEdit::textChanged, this, [this](const QString&) { colsChanged(); });
    // The sample follows every field that changes the printed text.
    for (QComboBox* list : {cmbFormat, cmbPre, cmbXSW, cmbFont, cmbSize, cmbColor, cmbAlignH})
        connect(list, &QComboBox::currentTextChanged, this, [this](const QString&) { updateSample(); });
    for (QLineEdit* edit : {txtSuf, txtCols})
        connect(edit, &QLineEdit::textChanged, this, [this](const QString&) { updateSample(); });
    for (QCheckBox* check : {chkB, chkI, chkU})
        connect(check, &QCheckBox::toggled, this, [this](bool) { updateSample(); });
    SSTab1->addTab(tab, QStringLiteral("格式"));
}

void frmF4::show(const ItemPropertyFields& f) {
    content_ = f.content;
    Set_Editable_Text(cmbName, f.name);
    txtLeft->setText(f.left);
    txtTop->setText(f.top);
    txtRight->setText(f.right);
    txtButton->setText(f.bottom);
    // Clamps stored indexes, so an out-of-range value opens on the nearest entry rather than on
    // none.
    cmbAlignV->setCurrentIndex(qBound(0, f.alignV, 2));
    Set_Editable_Text(cmbFont, f.fontName);
    Set_Editable_Text(cmbSize, f.fontSize);
    chkB->setChecked(f.bold);
    chkI->setChecked(f.italic);
    chkU->setChecked(f.underline);
    chkL->setChecked(f.frame);
    cmbColor->setCurrentIndex(qBound(0, f.color, 15));
    // Called directly because a combo box signals only a change of index, and 0 to 0 sends
    // nothing.
    chooseColour(cmbColor->currentIndex());
    cmbAlignH->setCurrentIndex(qBound(0, f.alignH, 3));
    cmbType->setCurrentText(f.type);
    // Called directly for the same reason. setCurrentText with an unknown type keeps the previous
    // index.
    typeChanged();
    // Set after typeChanged, which rebuilds the format list but keeps whatever text it finds
    // shown.
    cmbFormat->setEditText(f.format);
    cmbPre->setEditText(f.pre);
    txtSuf->setText(f.suf);
    txtCols->setText(f.cols);
    colsChanged();
    // Set after the columns, so that a stored count of decimals stays while
    // the field is hidden.
    cmbXSW->setCurrentIndex(qBound(0, f.xsw, 8));
    const QString* options[] = {&f.bigRmb, &f.numRmb, &f.bigNum};
    for (int i = 0; i < 3; ++i)
        cmbZero[i]->setCurrentIndex(options[i]->isEmpty() ? 13 : qBound(0, int(Val_Number(*options[i])), 12));
    for (int i = 0; i < 3; ++i)
        zeroChosen(i);
    // Set only now, so the single updateSample below sees every field filled.
    shown_ = true;
    updateSample();
}

void frmF4::updateSample() {
    if (!shown_) return;
    ItemPropertyFields f = Fields();
    lblSample->setText(Format_Sample(f, templatePath_));
    QFont font(f.fontName);
    // A size that is not a positive number leaves the font's default size.
    if (const double size = Val_Number(f.fontSize); size > 0) font.setPointSizeF(size);
    font.setBold(f.bold);
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    lblSample->setFont(font);
    QPalette p = lblSample->palette();
    p.setColor(QPalette::WindowText, QBColor(f.color));
    lblSample->setPalette(p);
    // Alignment 1 is right, 2 and 3 are centred, and anything else is left.
    lblSample->setAlignment((f.alignH == 1   ? Qt::AlignRight
                             : f.alignH >= 2 ? Qt::AlignHCenter
                                             : Qt::AlignLeft) |
                            Qt::AlignVCenter);
}

ItemPropertyFields frmF4::Fields() const {
    ItemPropertyFields f;
    f.name = cmbName->currentText();
    f.type = cmbType->currentText();
    f.dflt = txtValue->text();
    // The second entry of the source list marks the item as automatic.
    f.automatic = cmbKind->currentIndex() == 1;
    f.order = txtTab->text();
    f.left = txtLeft->text();
    f.right = txtRight->text();
    f.top = txtTop->text();
    f.bottom = txtButton->text();
    f.fontName = cmbFont->currentText();
    f.fontSize = cmbSize->currentText();
    f.color = cmbColor->currentIndex();
    f.alignH = cmbAlignH->currentIndex();
    f.alignV = cmbAlignV->currentIndex();
    f.bold = chkB->isChecked();
    f.italic = chkI->isChecked();
    f.underline = chkU->isChecked();
    f.frame = chkL->isChecked();
    f.format = cmbFormat->currentText();
    f.pre = cmbPre->currentText();
    f.suf = txtSuf->text();
    f.cols = txtCols->text();
    f.xsw = cmbXSW->currentIndex();
    f.content = content_;
    QString* options[] = {&f.bigRmb, &f.numRmb, &f.bigNum};
    for (int i = 0; i < 3; ++i) {
        const int at = cmbZero[i]->currentIndex();
        *options[i] = at < 0 || at >= 13 ? QString() : QString::number(at);
    }
    return f;
}

void frmF4::ReadItemInfo() {
    ItemPropertyFields f;
    f.name = cmbName->currentText();
    f.type = cmbType->currentText();
    f.order = txtTab->text();
    // Only the source, default value, order and type are taken back from the lookup. The other
    // fields shown stay as they are.
    Read_Item_Info(db_, templatePath_, f);
    cmbKind->setCurrentIndex(f.automatic ? 1 : 0);
    txtValue->setText(f.dflt);
    txtTab->setText(f.order);
    cmbType->setCurrentText(f.type);
    // When the read type is not an entry, the list shows no type rather than the previous one.
    if (cmbType->currentText() != f.type) cmbType->setCurrentIndex(-1);
    typeChanged();
}

void frmF4::typeChanged() {
    const QString type = cmbType->currentText();
    // The picture button works only for the fourth type entry.
    Command2->setEnabled(type == QStringLiteral("图片"));
    // A change of type keeps the format text shown.
    const QString shown = cmbFormat->currentText();
    cmbFormat->clear();
    cmbFormat->setEnabled(true);
    cmbFormat->addItems(Format_Patterns(type));
    // Exactly one pattern locks the list. No patterns at all leave it enabled for free typing.
    if (cmbFormat->count() == 1) cmbFormat->setEnabled(false);
    // Picks no pattern, so the text restored below is the format shown.
    cmbFormat->setCurrentIndex(-1);
    cmbFormat->setEditText(shown);
    updateSample();
}

void frmF4::colsChanged() {
    // Two or more columns show the decimals. For example "1" hides them and resets them to index
    // 0.
    const bool shown = Val_Number(txtCols->text()) >= 2;
    lblXSW->setVisible(shown);
    cmbXSW->setVisible(shown);
    if (!shown) cmbXSW->setCurrentIndex(0);
}

void frmF4::capitalTicked(int option, bool on) {
    lblZero[option]->setVisible(on);
    cmbZero[option]->setVisible(on);
    if (!on) {
        // Unticking sets the list to off, which Fields then reads as an empty option.
        cmbZero[option]->setCurrentIndex(13);
        return;
    }
    // Ticking with no level or the off entry chosen starts at index 0.
    if (cmbZero[option]->currentIndex() < 0 || cmbZero[option]->currentIndex() == 13)
        cmbZero[option]->setCurrentIndex(0);
    // Only one capital option can be ticked at a time.
    for (int other = 0; other < 3; ++other)
        if (other != option) chkCapital[other]->setChecked(false);
}

void frmF4::zeroChosen(int option) {
    updateSample();
    // Off, or no selection, hides that option's list and unticks its box. setChecked calls
    // capitalTicked only when the state really changes.
    const bool off = cmbZero[option]->currentIndex() < 0 || cmbZero[option]->currentIndex() == 13;
    lblZero[option]->setVisible(!off);
    cmbZero[option]->setVisible(!off);
    chkCapital[option]->setChecked(!off);
}

void frmF4::chooseColour(int index) {
    QPalette p = cmbColor->palette();
    // Colours both the closed box's text and the text of its entries.
    p.setColor(QPalette::ButtonText, QBColor(index));
    p.setColor(QPalette::Text, QBColor(index));
    cmbColor->setPalette(p);
}

void frmF4::choosePicture() {
    const QString file = Open_Picture_Dialog(this);
    // A cancelled file dialog returns an empty name and leaves the default value as it was.
    if (file.isEmpty()) return;
    txtValue->setText(Picture_Default_Text(file, templatePath_));
}

} // namespace jh
