#include "output/frmPage.h"

#include "core/Settings.h"
#include "output/PrintDocument.h"
#include "output/Printers.h"
#include "platform/base/Variant.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBox.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace jh {

namespace {

const char* const kPaper = "纸张";
const char* const kWidth = "纸张宽度";
const char* const kHeight = "纸张高度";
const char* const kLeft = "左边距";
const char* const kTop = "右边距";
const char* const kOrientation = "Orientation";

// The paper the list shows for a template that has none stored: A4.
constexpr int kDefaultPaperCode = 9;

QString key(const char* k) {
    return QString::fromUtf8(k);
}

// A box's text read as a number and written back as one: "" gives "0",
// "12.50" gives "12.5", "5mm" gives "5".
QString asNumberText(const QString& text) {
    return Number_To_Text(Val_Number(text));
}

QString wholeMillimetres(double mm) {
    return QString::number(qRound(mm));
}

QLineEdit* numberBox(QWidget* parent, const char* name) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setMaximumWidth(80);
    return box;
}

} // namespace

frmPage::frmPage(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("页面设置"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    if (parent) setWindowIcon(parent->window()->windowIcon());

    auto* paperFrame = new QGroupBox(QStringLiteral("纸张大小"), this);
    cboPaper_ = new QComboBox(paperFrame);
    cboPaper_->setObjectName(QStringLiteral("cboPaper"));
    cboPaper_->setEditable(false);
    for (const PaperCode& p : Paper_Codes())
        cboPaper_->addItem(p.caption, p.code);
    txtWidth_ = numberBox(paperFrame, "txtWidth");
    txtHeight_ = numberBox(paperFrame, "txtHeight");
    auto* paperGrid = new QGridLayout(paperFrame);
    paperGrid->addWidget(cboPaper_, 0, 0, 1, 6);
    paperGrid->addWidget(new QLabel(QStringLiteral("宽"), paperFrame), 1, 0);
    paperGrid->addWidget(txtWidth_, 1, 1);
    paperGrid->addWidget(new QLabel(QStringLiteral("毫米"), paperFrame), 1, 2);
    paperGrid->addWidget(new QLabel(QStringLiteral("高"), paperFrame), 1, 3);
    paperGrid->addWidget(txtHeight_, 1, 4);
    paperGrid->addWidget(new QLabel(QStringLiteral("毫米"), paperFrame), 1, 5);

    auto* offsetFrame = new QGroupBox(QStringLiteral("偏移量"), this);
    txtLeft_ = numberBox(offsetFrame, "txtLeft");
    txtTop_ = numberBox(offsetFrame, "txtTop");
    auto* offsetGrid = new QGridLayout(offsetFrame);
    offsetGrid->addWidget(new QLabel(QStringLiteral("左右："), offsetFrame), 0, 0);
    offsetGrid->addWidget(txtLeft_, 0, 1);
    offsetGrid->addWidget(new QLabel(QStringLiteral("毫米"), offsetFrame), 0, 2);
    offsetGrid->addWidget(new QLabel(QStringLiteral("上下："), offsetFrame), 1, 0);
    offsetGrid->addWidget(txtTop_, 1, 1);
    offsetGrid->addWidget(new QLabel(QStringLiteral("毫米"), offsetFrame), 1, 2);
    offsetGrid->setColumnStretch(3, 1);

    auto* directionFrame = new QGroupBox(QStringLiteral("打印方向"), this);
    cboOrientation_ = new QComboBox(directionFrame);
    cboOrientation_->setObjectName(QStringLiteral("cboOrientation"));
    cboOrientation_->setEditable(true);
    cboOrientation_->setInsertPolicy(QComboBox::NoInsert);
    cboOrientation_->addItems({QStringLiteral("横向"), QStringLiteral("纵向")});
    auto* directionRow = new QHBoxLayout(directionFrame);
    directionRow->addWidget(cboOrientation_);

    cmdOK_ = new QPushButton(QStringLiteral("确认"), this);
    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    cmdOK_->setDefault(true);
    cmdCancel_ = new QPushButton(QStringLiteral("取消"), this);
    cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK_);
    buttons->addWidget(cmdCancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(paperFrame);
    layout->addWidget(offsetFrame);
    layout->addWidget(directionFrame);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cboPaper_, &QComboBox::currentIndexChanged, this, &frmPage::cboPaper_Click);
    connect(cmdOK_, &QPushButton::clicked, this, &frmPage::cmdOK_Click);
    // Escape and the close button leave OK False, as 取消 does.
    connect(cmdCancel_, &QPushButton::clicked, this, &frmPage::cmdCancel_Click);
}

void frmPage::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!loaded_) {
        loaded_ = true;
        Form_Load();
    }
}

QString frmPage::printer() const {
    return PrinterName.isEmpty() ? Default_Printer_Name() : PrinterName;
}

int frmPage::paperCode(int index) const {
    return cboPaper_->itemData(index).toInt();
}

int frmPage::indexOfCode(int code) {
    const int found = cboPaper_->findData(code);
    if (found >= 0) return found;
    // A code this list does not have (set up elsewhere): kept as it is, so
    // that confirming the other settings does not lose it.
    cboPaper_->addItem(QStringLiteral("纸张代码 %1").arg(code), code);
    return cboPaper_->count() - 1;
}

void frmPage::selectPaper(int index) {
    {
        const QSignalBlocker block(cboPaper_);
        cboPaper_->setCurrentIndex(index);
    }
    cboPaper_Click();
}

void frmPage::Form_Load() {
    // Until a paper is refused, the list goes back to the printer's own.
    const QString name = printer();
    QPageSize own(QPageSize::A4);
    if (name != Pdf_Printer_Name()) {
        const QPageSize queueDefault = QPrinterInfo::printerInfo(name).defaultPageSize();
        if (queueDefault.isValid()) own = queueDefault;
    }
    const int ownCode = Paper_Code_Of_Size(own);
    acceptedIndex_ = Printer_Supports_Paper(name, Paper_Size_Of_Code(ownCode)) ? ownCode : 0;
    Read_PageInfo();
}

void frmPage::Read_PageInfo() {
    try {
        const QString paper = Get_File_Setting(FileName, key(kPaper));
        cboPaper_->setEnabled(true);
        int code = kDefaultPaperCode;
        if (!paper.isEmpty()) {
            const double r = Round_Half_Even(Val_Number(paper));
            code = r >= -32768 && r <= 32767 ? int(r) : 0;
        }
        selectPaper(indexOfCode(code));
        if (!Paper_Size_Of_Code(paperCode(cboPaper_->currentIndex())).isValid()) {
            txtWidth_->setText(asNumberText(Get_File_Setting(FileName, key(kWidth))));
            txtHeight_->setText(asNumberText(Get_File_Setting(FileName, key(kHeight))));
        }
        txtLeft_->setText(asNumberText(Get_File_Setting(FileName, key(kLeft))));
        txtTop_->setText(asNumberText(Get_File_Setting(FileName, key(kTop))));
        cboOrientation_->setCurrentIndex(Get_File_Orientation(FileName) - 1);
    } catch (const DbError& e) {
        Msg_Box(e.description(), vbCritical);
    }
}

void frmPage::cboPaper_Click() {
    const int index = cboPaper_->currentIndex();
    if (index < 0) return;
    const int code = paperCode(index);
    const bool userDefined = code == 0;
    txtWidth_->setEnabled(userDefined);
    txtHeight_->setEnabled(userDefined);
    if (userDefined) {
        txtWidth_->clear();
        txtHeight_->clear();
        acceptedIndex_ = index;
        return;
    }

    const QPageSize size = Paper_Size_Of_Code(code);
    if (!size.isValid()) {
        // A code kept from elsewhere: its size is the printer's business, the
        // boxes keep the stored size.
        acceptedIndex_ = index;
        return;
    }
    if (!Printer_Supports_Paper(printer(), size)) {
        Msg_Box(QStringLiteral("本打印机不支持该纸张"), vbOKOnly);
        // Back to the paper the printer took last; the user-defined entry
        // when even that one is refused now.
        selectPaper(acceptedIndex_ != index ? acceptedIndex_ : 0);
        return;
    }
    const QSizeF mm = size.size(QPageSize::Millimeter);
    txtWidth_->setText(wholeMillimetres(mm.width()));
    txtHeight_->setText(wholeMillimetres(mm.height()));
    acceptedIndex_ = index;
}

void frmPage::Write_PageInfo() {
    Save_File_Setting(FileName, key(kPaper), QString::number(paperCode(cboPaper_->currentIndex())));
    Save_File_Setting(FileName, key(kWidth), asNumberText(txtWidth_->text()));
    Save_File_Setting(FileName, key(kHeight), asNumberText(txtHeight_->text()));
    Save_File_Setting(FileName, key(kLeft), asNumberText(txtLeft_->text()));
    Save_File_Setting(FileName, key(kTop), asNumberText(txtTop_->text()));
    // A typed direction that is neither entry is stored as 0, which prints
    // portrait like "横向".
    const int direction = cboOrientation_->findText(cboOrientation_->currentText(), Qt::MatchExactly);
    Save_File_Setting(FileName, key(kOrientation), QString::number(direction + 1));
}

void frmPage::cmdOK_Click() {
    OK = true;
    Write_PageInfo();
    accept();
}

void frmPage::cmdCancel_Click() {
    OK = false;
    reject();
}

} // namespace jh
