/*
 * Builds the 选项 dialog in code with two tabs, one for the view defaults and one for how item
 * copies are placed. The constructor fills the controls from three sections of the options ini
 * file: ItemCopyInfo, ViewInfo and BackColor. 确定 writes the same sections back and accepts the
 * dialog, and 取消 rejects it without writing. Every read and write goes through the two local
 * helpers to App().OptionsIniFile.
 */
#include "shell/frmOption.h"

#include "core/AppState.h"
#include "core/Settings.h"
#include "platform/base/Variant.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

namespace jh {

namespace {

QString read(const char* section, const QString& key) {
    return Read_Ini(App().OptionsIniFile, QString::fromLatin1(section), key);
}

void write(const char* section, const QString& key, const QString& value) {
    Write_Ini(App().OptionsIniFile, QString::fromLatin1(section), key, value);
}

// Turns stored text into a whole number by passing it through Val_Number and then Round_Half_Even.
int wholeNumber(const QString& text) {
    return static_cast<int>(Round_Half_Even(Val_Number(text)));
}

// A placement frame: its options in the order the dialog shows them, each
// with the number stored for it.
QButtonGroup* placementFrame(QWidget* owner, QGroupBox* frame) {
    // The group is a child of the dialog and the radio buttons are children of the frame, so Qt
    // deletes both with their parents.
    auto* group = new QButtonGroup(owner);
    auto* layout = new QVBoxLayout(frame);
    // Button ids are the stored numbers, not the on-screen positions: 不变 is shown first but is
    // stored as 3.
    const std::pair<const char*, int> options[] = {{"不  变", 3}, {"偏  移", 1}, {"连  接", 2}};
    for (const auto& [caption, number] : options) {
        auto* radio = new QRadioButton(QString::fromUtf8(caption), frame);
        group->addButton(radio, number);
        layout->addWidget(radio);
    }
    return group;
}

void selectPlacement(QButtonGroup* group, const QString& stored) {
    int option = wholeNumber(stored);
    // 0, an empty value and values no option stands for select the offset.
    if (option < 1 || option > 3) option = 1;
    // option is always 1 to 3 here, the ids placementFrame gave, so button never returns null.
    group->button(option)->setChecked(true);
}

// Maps the box's three states to "1", "2" and "0". A "2" is written only when the box is still
// tristate and greyed.
QString checkState(const QCheckBox* box) {
    switch (box->checkState()) {
    case Qt::Checked:
        return QStringLiteral("1");
    case Qt::PartiallyChecked:
        return QStringLiteral("2");
    default:
        return QStringLiteral("0");
    }
}

} // namespace

// A fixed-size dialog with a title and a close button, and with no minimise or maximise buttons.
frmOptions::frmOptions(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("选项"));
    setModal(true);

    tabs_ = new QTabWidget(this);

    auto* viewPage = new QWidget(tabs_);
    auto* viewFrame = new QGroupBox(QStringLiteral("视图默认选项"), viewPage);
    auto* viewLayout = new QVBoxLayout(viewFrame);
    chkMenuBar_ = new QCheckBox(QStringLiteral("菜单栏"), viewFrame);
    // The box shows the stored value but the user cannot change it. 确定 still writes it back.
    chkMenuBar_->setEnabled(false);
    chkToolBar_ = new QCheckBox(QStringLiteral("工具栏"), viewFrame);
    chkStatusBar_ = new QCheckBox(QStringLiteral("状态栏"), viewFrame);
    chkToolBox_ = new QCheckBox(QStringLiteral("工具箱"), viewFrame);
    for (QCheckBox* box : {chkMenuBar_, chkToolBar_, chkStatusBar_, chkToolBox_})
        viewLayout->addWidget(box);
    // Carried without being shown: the switch that freezes the tool enabling
    // and the grid style.
    chkFreezeTools_ = new QCheckBox(QStringLiteral("  菜单按钮不随属性变化"), viewPage);
    // Hidden, yet read by Read_ViewInfo and written by Write_ViewInfo like the visible boxes.
    chkFreezeTools_->hide();
    styleGroup_ = new QButtonGroup(this);
    auto* style1 = new QRadioButton(QStringLiteral("    界面风格 1"), viewPage);
    auto* style2 = new QRadioButton(QStringLiteral("    界面风格 2"), viewPage);
    // Ids 0 and 1 are the values stored under BackColor.
    styleGroup_->addButton(style1, 0);
    styleGroup_->addButton(style2, 1);
    style1->hide();
    style2->hide();
    auto* viewPageLayout = new QVBoxLayout(viewPage);
    viewPageLayout->addWidget(viewFrame);
    viewPageLayout->addStretch();
    tabs_->addTab(viewPage, QStringLiteral("视图"));

    auto* copyPage = new QWidget(tabs_);
    auto* leftFrame = new QGroupBox(QStringLiteral("左边(Left)"), copyPage);
    auto* topFrame = new QGroupBox(QStringLiteral("顶点(Top)"), copyPage);
    leftGroup_ = placementFrame(this, leftFrame);
    topGroup_ = placementFrame(this, topFrame);
    chkNoAsk_ = new QCheckBox(QStringLiteral("以后不再提示"), copyPage);
    // A stored 2 shows the box greyed; a click makes it a plain box again.
    connect(chkNoAsk_, &QCheckBox::clicked, this, [this] { chkNoAsk_->setTristate(false); });
    auto* keys = new QVBoxLayout;
    for (const char* text : {"F9  横连", "F10 偏移", "F11 纵连"})
        keys->addWidget(new QLabel(QString::fromUtf8(text)));
    auto* frames = new QHBoxLayout;
    frames->addWidget(leftFrame);
    frames->addWidget(topFrame);
    frames->addLayout(keys);
    auto* copyLayout = new QVBoxLayout(copyPage);
    copyLayout->addLayout(frames);
    copyLayout->addWidget(chkNoAsk_);
    copyLayout->addStretch();
    tabs_->addTab(copyPage, QStringLiteral("项拷贝"));

    cmdOK_ = new QPushButton(QStringLiteral("确定"), this);
    cmdOK_->setDefault(true);
    cmdCancel_ = new QPushButton(QStringLiteral("取消"), this);
    connect(cmdOK_, &QPushButton::clicked, this, &frmOptions::cmdOK_Click);
    connect(cmdCancel_, &QPushButton::clicked, this, &frmOptions::cmdCancel_Click);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK_);
    buttons->addWidget(cmdCancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addLayout(buttons);
    // The dialog takes its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Every control is built by this point, so each Read_ method finds its group or box and can
    // check one of its buttons.
    Read_ItemCopyInfo();
    Read_ViewInfo();
    Read_BackColor();
}

int frmOptions::leftOption() const {
    // checkedId is -1 only while no button is checked. Read_ItemCopyInfo always checks one, so -1
    // cannot be written.
    return leftGroup_->checkedId();
}
int frmOptions::topOption() const {
    return topGroup_->checkedId();
}
void frmOptions::setLeftOption(int option) {
    // An option other than 1, 2 or 3 has no button, so the call changes nothing.
    if (QAbstractButton* b = leftGroup_->button(option)) b->setChecked(true);
}
void frmOptions::setTopOption(int option) {
    if (QAbstractButton* b = topGroup_->button(option)) b->setChecked(true);
}
int frmOptions::gridStyle() const {
    return styleGroup_->checkedId();
}

void frmOptions::Read_ItemCopyInfo() {
    selectPlacement(leftGroup_, read("ItemCopyInfo", QStringLiteral("Left")));
    selectPlacement(topGroup_, read("ItemCopyInfo", QStringLiteral("Top")));
    const int msg = wholeNumber(read("ItemCopyInfo", QStringLiteral("MSG")));
    chkNoAsk_->setTristate(msg == 2);
    // For example, 0 clears the box and 2 greys it, while 1, 5 or any other value checks it, and
    // 确定 then writes that as "1".
    chkNoAsk_->setCheckState(msg == 0 ? Qt::Unchecked : msg == 2 ? Qt::PartiallyChecked : Qt::Checked);
}

void frmOptions::Write_ItemCopyInfo() {
    write("ItemCopyInfo", QStringLiteral("Left"), QString::number(leftOption()));
    write("ItemCopyInfo", QStringLiteral("Top"), QString::number(topOption()));
    write("ItemCopyInfo", QStringLiteral("MSG"), checkState(chkNoAsk_));
}

void frmOptions::Read_ViewInfo() {
    const std::pair<QCheckBox*, const char*> boxes[] = {
        {chkMenuBar_, "菜单栏"}, {chkToolBar_, "工具栏"}, {chkStatusBar_, "状态栏"}, {chkToolBox_, "工具箱"}};
    for (const auto& [box, key] : boxes)
        box->setChecked(read("ViewInfo", QString::fromUtf8(key)) != QLatin1String("0"));
    chkFreezeTools_->setChecked(Val_Number(read("ViewInfo", QStringLiteral("菜单按钮不随属性变化"))) != 0);
}

void frmOptions::Write_ViewInfo() {
    const std::pair<QCheckBox*, const char*> boxes[] = {
        {chkMenuBar_, "菜单栏"}, {chkToolBar_, "工具栏"}, {chkStatusBar_, "状态栏"}, {chkToolBox_, "工具箱"}};
    for (const auto& [box, key] : boxes)
        write("ViewInfo", QString::fromUtf8(key), checkState(box));
    write("ViewInfo", QStringLiteral("菜单按钮不随属性变化"), checkState(chkFreezeTools_));
}

void frmOptions::Read_BackColor() {
    const int style = wholeNumber(read("BackColor", QStringLiteral("BackColor")));
    // A stored 1 selects style 2 (id 1). Every other value, 0 included, selects style 1 (id 0), so
    // gridStyle never returns -1.
    styleGroup_->button(style == 1 ? 1 : 0)->setChecked(true);
}

void frmOptions::Write_BackColor() {
    write("BackColor", QStringLiteral("BackColor"), QString::number(gridStyle()));
}

void frmOptions::cmdOK_Click() {
    Write_ItemCopyInfo();
    Write_ViewInfo();
    Write_BackColor();
    // The three sections are written before the dialog closes, so a caller acting on the accepted
    // result reads the new values.
    QDialog::accept();
}

void frmOptions::cmdCancel_Click() {
    // No values are written, and the controls keep the user's edits until the dialog is made
    // again.
    reject();
}

void frmOptions::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centres the frame on the available area of the dialog's screen each time the dialog is
    // shown. This runs after the base handler, so frameGeometry reflects the shown size.
    if (const QScreen* s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

} // namespace jh
