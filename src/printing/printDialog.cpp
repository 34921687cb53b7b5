/*
 * Builds and runs the continuous-print dialog. It has five captioned boxes (total, queue limit,
 * copies, first, last), the current document's name, a page combo, a pace slider, three buttons
 * and a hidden progress bar. Form_Load fills these from the template's stored settings and the
 * document list RD, and creates the ContinuousRun. Each box's editingFinished handler passes the
 * entry through a range rule, and the slider and queue-limit box store their values in the
 * template file. OKButton_Click runs the whole job before returning. setRunning locks the inputs,
 * and the cancel button, Esc and closing all ask the run to stop.
 */
#include "printing/printDialog.h"

#include "core/FileInUse.h"
#include "core/Settings.h"
#include "output/Printers.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/widgets/ChildLinks.h"
#include "printing/ContinuousPrint.h"
#include "printing/RangePrinting.h"
#include "printing/RangeWidgets.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QSlider>

namespace jh {

printDialog::printDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("连续打印对话框"));
    // Leaves only the close button on the title bar.
    setWindowFlags(windowFlags() & ~(Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    txtSum = Caption_Box(*grid, 0, QStringLiteral("文档总数"));
    // Display only: the number of documents in the list.
    txtSum->setEnabled(false);
    txtMax = Caption_Box(*grid, 1, QStringLiteral("最大队列"));
    // Digits only; an empty entry is accepted.
    txtMax->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), txtMax));
    txtNum = Caption_Box(*grid, 2, QStringLiteral("打印份数"));
    txtFirst = Caption_Box(*grid, 3, QStringLiteral("起始文档"));
    txtEnd = Caption_Box(*grid, 4, QStringLiteral("结束文档"));
    layout->addLayout(grid);

    auto* current = new QGroupBox(QStringLiteral("当前文档"));
    lblInfo = new QLabel;
    (new QHBoxLayout(current))->addWidget(lblInfo);
    layout->addWidget(current);
    cmbPages = Pages_Box(*layout);
    HScroll1 = Speed_Box(*layout, QStringLiteral("快<- - - -"), QStringLiteral("- - - ->慢"));

    auto* buttons = new QHBoxLayout;
    OKButton = new QPushButton(QStringLiteral("确定"));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("取消"));
    Command1 = new QPushButton(QStringLiteral("退出"));
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    buttons->addWidget(Command1);
    layout->addLayout(buttons);
    PB = new QProgressBar;
    PB->hide();
    layout->addWidget(PB);

    // editingFinished fires on Return or when the box loses focus, so each rule runs once per
    // edit.
    connect(txtFirst, &QLineEdit::editingFinished, this, [this] { txtFirst_LostFocus(); });
    connect(txtEnd, &QLineEdit::editingFinished, this, [this] { txtEnd_LostFocus(); });
    connect(txtNum, &QLineEdit::editingFinished, this, [this] { txtNum_LostFocus(); });
    connect(txtMax, &QLineEdit::editingFinished, this, [this] { txtMax_LostFocus(); });
    connect(HScroll1, &QSlider::valueChanged, this, [this] { HScroll1_Change(); });
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButton_Click(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButton_Click(); });
    // Goes through close(), so closeEvent stops any run.
    connect(Command1, &QPushButton::clicked, this, [this] { close(); });
}

printDialog::~printDialog() {
    // Nothing the base class deletes after this object's members may reach
    // them.
    Cut_Links_From_Children(*this);
}

int printDialog::exec() {
    if (!Form_Load()) return QDialog::Rejected;
    return QDialog::exec();
}

bool printDialog::Form_Load() {
    // OK stays disabled unless the file exists and RD has records. Otherwise the boxes stay empty,
    // run_ is never created, and OKButton_Click returns at once.
    OKButton->setEnabled(false);
    if (QFileInfo::exists(FN) && RD && RD->RecordCount() > 0) {
        // The stored pace and queue limit come first: a template another
        // program holds is told after that one wait, and the dialog does not
        // open on values it could not read (nor read the page list after
        // waiting again).
        QString interval;
        QString jobs;
        try {
            interval = Get_File_Setting(FN, QStringLiteral("Print Interval"));
            jobs = Get_File_Setting(FN, QStringLiteral("PrintJobs"));
        } catch (const DbError& e) {
            Report_Db_Error(e);
            return false;
        }
        // Created only after both settings were read, so a failed read leaves no run behind.
        run_ = std::make_unique<ContinuousRun>(FN, *RD);
        const int count = RD->RecordCount();
        txtSum->setText(Box_Text(count));
        txtEnd->setText(Box_Text(count));
        OKButton->setEnabled(true);
        // Starts at the list's current position, capped at the count: position 7 in a list of 5
        // gives 5.
        txtFirst->setText(Box_Text(std::min(List_Position(*RD), count)));
        txtNum->setText(QStringLiteral("1"));
        lblInfo->setText(List_Name(*RD));
        // Set with signals blocked, so loading does not write the stored pace straight back. The
        // timer therefore gets the interval here, the slider's seconds times 1000 ms.
        const QSignalBlocker quiet(HScroll1);
        HScroll1->setValue(Stored_Print_Interval(interval));
        run_->timer().setInterval(HScroll1->value() * 1000);
        txtMax->setText(Box_Text(Stored_Print_Jobs(jobs)));
    }
    // The page list is filled whenever a file is named, even with no documents.
    cmbPages->clear();
    if (!FN.isEmpty()) cmbPages->addItems(Load_PageList(FN));
    cmbPages->setCurrentIndex(0);
    return true;
}

void printDialog::txtFirst_LostFocus() {
    // The rule may rewrite the entry against the total and the last box. The list then moves to
    // that document, so the label names it.
    txtFirst->setText(First_Box_Rule(txtFirst->text(), txtSum->text(), txtEnd->text()));
    if (!RD) return;
    Move_List_To(*RD, Box_Whole(txtFirst->text()));
    lblInfo->setText(List_Name(*RD));
}

void printDialog::txtEnd_LostFocus() {
    txtEnd->setText(End_Box_Rule(txtEnd->text(), txtSum->text(), txtFirst->text()));
}

void printDialog::txtNum_LostFocus() {
    txtNum->setText(Copies_Box_Rule(txtNum->text()));
}

void printDialog::txtMax_LostFocus() {
    // Stored on every editingFinished, even when the value did not change.
    if (!FN.isEmpty()) Save_File_Setting(FN, QStringLiteral("PrintJobs"), txtMax->text());
}

void printDialog::HScroll1_Change() {
    // The slider counts seconds. The timer is updated only once a run object exists, but the value
    // is stored either way.
    if (run_) run_->timer().setInterval(HScroll1->value() * 1000);
    if (!FN.isEmpty()) Save_File_Setting(FN, QStringLiteral("Print Interval"), Box_Text(HScroll1->value()));
}

void printDialog::setRunning(bool running) {
    // During a run the copy and range boxes and OK are off, Cancel is on and the progress bar
    // shows. setRunning(false) reverses all of these except txtMax.
    for (QLineEdit* box : {txtNum, txtFirst, txtEnd})
        box->setEnabled(!running);
    if (running) txtMax->setEnabled(false);
    OKButton->setEnabled(!running);
    CancelButton->setEnabled(running);
    PB->setVisible(running);
}

void printDialog::OKButton_Click() {
    // Does nothing without a run object, or while a run is already going.
    if (!run_ || run_->running()) return;
    setRunning(true);
    // Also when an error cuts the run short: the dialog can start again.
    const auto ended = qScopeGuard([this] { setRunning(false); });
    // Copies are kept within 0 to 32767: an entry of 40000 prints 32767 copies.
    const int32_t copies = std::clamp<int32_t>(Box_Whole(txtNum->text()), 0, 32767);
    const int32_t first = Box_Whole(txtFirst->text());
    const int32_t last = Box_Whole(txtEnd->text());
    // The program's current printer, set up once for the whole run.
    std::unique_ptr<QPrinter> printer = Make_Printer(Current_Printer_Name());
    // When the current printer cannot be set up, the PDF printer is used instead.
    if (!printer) printer = Make_Printer(Pdf_Printer_Name());
    RunView view;
    view.showDocument = [this](const QString& name) {
        lblInfo->setText(name);
        // repaint() draws the new name at once, without waiting for the event loop.
        lblInfo->repaint();
    };
    view.progress = Progress_On(*PB);
    // The page is read from the combo each time the run asks for it, not fixed at the start.
    view.page = [this] { return Combo_Page(*cmbPages); };
    const RunResult result = run_->run(*printer, copies, first, last, view);
    // A run that did not come to its end says how far it got, its progress
    // still showing.
    if (result.endedEarly)
        Msg_Box(QStringLiteral("已打印 %1 份").arg(result.printed), vbExclamation, QStringLiteral("打印"));
}

void printDialog::CancelButton_Click() {
    if (run_) run_->stop();
}

void printDialog::reject() {
    // Esc is the cancel button: it stops a run and leaves the dialog open.
    CancelButton_Click();
}

void printDialog::closeEvent(QCloseEvent* event) {
    // Stops any run, then ends exec() with Rejected, because reject() no longer closes the dialog.
    CancelButton_Click();
    event->accept();
    done(QDialog::Rejected);
}

} // namespace jh
