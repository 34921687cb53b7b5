#include "output/frmPage.h"

#include "core/FileInUse.h"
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

#include <cmath>

namespace jh {

namespace {

// The paper the list shows for a template that has none stored: A4.
constexpr int kDefaultPaperCode = 9;

// A box's text read as a number and written back as one: "" gives "0",
// "12.50" gives "12.5", "5mm" gives "5".
QString asNumberText(const QString& text) {
    return Number_To_Text(Val_Number(text));
}

QString wholeMillimetres(double mm) {
    return QString::number(qRound(mm));
}

// To the thousandth, as paper forms measure.
QString exactMillimetres(double mm) {
    return Number_To_Text(std::round(mm * 1000) / 1000);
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

int frmPage::exec() {
    if (!loaded_) {
        loaded_ = true;
        if (!Form_Load()) return QDialog::Rejected;
    }
    if (readFailed_) return QDialog::Rejected;
    return QDialog::exec();
}

void frmPage::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!loaded_) {
        loaded_ = true;
        // Shown without exec: a dialog whose settings could not be read
        // goes again before anything can be confirmed.
        if (!Form_Load()) QMetaObject::invokeMethod(this, &frmPage::cmdCancel_Click, Qt::QueuedConnection);
    }
}

QString frmPage::printer() const {
    return PrinterName.isEmpty() ? Current_Printer_Name() : PrinterName;
}

void frmPage::addPaper(const QString& caption, int code, const QPageSize& size) {
    const QSignalBlocker block(cboPaper_);
    cboPaper_->addItem(caption);
    papers_.append({code, size});
}

int frmPage::indexOfCode(int code) const {
    // A printer may list one paper under several names (US Letter and ANSI
    // A): the entry of the code's own name wins, then one of that code, then
    // any of that size.
    const QPageSize size = Paper_Size_Of_Code(code);
    const QSizeF mm = size.size(QPageSize::Millimeter);
    int found = -1;
    for (qsizetype i = 1; i < papers_.size(); ++i) {
        const Paper& p = papers_[i];
        const bool ofCode = p.code == code;
        if (!ofCode && !(size.isValid() && Same_Paper_Size(p.size.size(QPageSize::Millimeter), mm))) continue;
        if (ofCode && size.isValid() && p.size.key() == size.key()) return int(i);
        if (found < 0 || (ofCode && papers_[found].code != code)) found = int(i);
    }
    return found;
}

void frmPage::selectPaper(int index) {
    {
        const QSignalBlocker block(cboPaper_);
        cboPaper_->setCurrentIndex(index);
    }
    cboPaper_Click();
}

bool frmPage::Form_Load() {
    try {
        stored_ = Read_Page_Settings(FileName);
    } catch (const DbError& e) {
        readFailed_ = true;
        OK = false;
        Report_Db_Error(e, vbOKOnly | vbCritical);
        return false;
    }
    const QString name = printer();
    addPaper(QStringLiteral("用户自定义纸张"), 0, QPageSize());
    if (name == Pdf_Printer_Name()) {
        for (const PaperCode& p : Paper_Codes())
            if (p.size.isValid()) addPaper(p.caption, p.code, p.size);
    } else {
        // The driver's own names; the code is how the template keeps it.
        for (const QPageSize& size : Printer_Page_Sizes(name)) {
            const int code = Paper_Code_Of_Size(size);
            addPaper(size.name(), code != 0 ? code : kPrinterPaperCode, size);
        }
    }

    QPageSize own(QPageSize::A4);
    if (name != Pdf_Printer_Name()) own = QPrinterInfo::printerInfo(name).defaultPageSize();
    ownIndex_ = papers_.size() > 1 ? 1 : 0;
    if (own.isValid()) {
        const QSizeF mm = own.size(QPageSize::Millimeter);
        for (qsizetype i = 1; i < papers_.size(); ++i) {
            if (Same_Paper_Size(papers_[i].size.size(QPageSize::Millimeter), mm)) {
                ownIndex_ = int(i);
                break;
            }
        }
    }
    Read_PageInfo();
    return true;
}

int frmPage::indexOfStored(const QString& paper) {
    if (paper.isEmpty()) {
        const int a4 = indexOfCode(kDefaultPaperCode);
        return a4 >= 0 ? a4 : ownIndex_;
    }
    const double r = Round_Half_Even(Val_Number(paper));
    const int code = r >= -32768 && r <= 32767 ? int(r) : 0;
    if (code == 0) return 0;

    if (code == kPrinterPaperCode) {
        // Found again by its size; a printer that lacks it prints the same
        // size as the user-defined one.
        const QSizeF stored(Val_Number(stored_.width), Val_Number(stored_.height));
        for (qsizetype i = 1; i < papers_.size(); ++i)
            if (Same_Paper_Size(papers_[i].size.size(QPageSize::Millimeter), stored)) return int(i);
        return 0;
    }

    const int listed = indexOfCode(code);
    if (listed >= 0) return listed;
    const QPageSize size = Paper_Size_Of_Code(code);
    if (!size.isValid()) {
        // A code of no known size (set up elsewhere): kept as it is, so that
        // confirming the other settings does not lose it.
        addPaper(QStringLiteral("纸张代码 %1").arg(code), code, QPageSize());
        return int(papers_.size() - 1);
    }
    if (Printer_Supports_Paper(printer(), size)) {
        const QList<PaperCode>& classic = Paper_Codes();
        addPaper(code < classic.size() ? classic[code].caption : size.name(), code, size);
        return int(papers_.size() - 1);
    }
    Msg_Box(QStringLiteral("本打印机不支持该纸张"), vbOKOnly);
    return ownIndex_;
}

void frmPage::Read_PageInfo() {
    const QString width = asNumberText(stored_.width);
    const QString height = asNumberText(stored_.height);
    if (papers_.size() < 2) {
        // A printer that offers no paper: the size is typed in.
        cboPaper_->setEnabled(false);
        selectPaper(0);
        txtWidth_->setText(width);
        txtHeight_->setText(height);
    } else {
        cboPaper_->setEnabled(true);
        selectPaper(indexOfStored(stored_.paper));
        if (!papers_[cboPaper_->currentIndex()].size.isValid()) {
            txtWidth_->setText(width);
            txtHeight_->setText(height);
        }
    }
    txtLeft_->setText(asNumberText(stored_.left));
    txtTop_->setText(asNumberText(stored_.top));
    cboOrientation_->setCurrentIndex(stored_.direction() - 1);
}

void frmPage::cboPaper_Click() {
    const int index = cboPaper_->currentIndex();
    if (index < 0 || index >= papers_.size()) return;
    const bool userDefined = index == 0;
    txtWidth_->setEnabled(userDefined);
    txtHeight_->setEnabled(userDefined);
    if (userDefined) {
        txtWidth_->clear();
        txtHeight_->clear();
        return;
    }
    // A code kept from elsewhere has no size here: the boxes keep the
    // stored one.
    const QPageSize& size = papers_[index].size;
    if (!size.isValid()) return;
    const QSizeF mm = size.size(QPageSize::Millimeter);
    txtWidth_->setText(wholeMillimetres(mm.width()));
    txtHeight_->setText(wholeMillimetres(mm.height()));
}

bool frmPage::Write_PageInfo() {
    const Paper paper = papers_.value(cboPaper_->currentIndex());
    PageSettings setup;
    setup.paper = QString::number(paper.code);
    if (paper.code == kPrinterPaperCode) {
        // The boxes show whole millimetres; printing needs the paper itself,
        // and the next opening finds it by this size.
        const QSizeF mm = paper.size.size(QPageSize::Millimeter);
        setup.width = exactMillimetres(mm.width());
        setup.height = exactMillimetres(mm.height());
    } else {
        setup.width = asNumberText(txtWidth_->text());
        setup.height = asNumberText(txtHeight_->text());
    }
    setup.left = asNumberText(txtLeft_->text());
    setup.top = asNumberText(txtTop_->text());
    // A typed direction that is neither entry is stored as 0, which prints
    // portrait like "横向".
    const int direction = cboOrientation_->findText(cboOrientation_->currentText(), Qt::MatchExactly);
    setup.orientation = QString::number(direction + 1);
    try {
        Write_Page_Settings(FileName, setup);
    } catch (const DbError& e) {
        Report_Db_Error(e, vbOKOnly | vbCritical);
        return false;
    }
    return true;
}

void frmPage::cmdOK_Click() {
    // A paper of the user's own of no width or height prints nothing where
    // it should: the size is asked for again.
    const bool ownSize = papers_.value(cboPaper_->currentIndex()).code == 0;
    if (ownSize && !Paper_Size_Usable(txtWidth_->text(), txtHeight_->text())) {
        Msg_Box(QStringLiteral("纸张的宽度和高度都必须大于0毫米"), vbOKOnly | vbExclamation);
        QLineEdit* box = Val_Number(txtWidth_->text()) > 0 ? txtHeight_ : txtWidth_;
        box->setFocus();
        box->selectAll();
        return;
    }
    // Not stored (told already): the dialog stays, its values with it.
    if (!Write_PageInfo()) return;
    OK = true;
    accept();
}

void frmPage::cmdCancel_Click() {
    OK = false;
    reject();
}

} // namespace jh
