/*
 * Builds and drives the group-printing dialog. The constructor lays out the printer grid, the
 * range and queue boxes, the page list, the interval slider and the buttons. exec() runs Form_Load
 * first and returns Rejected without showing the dialog when that fails. Form_Load makes a
 * GroupRun over the opener's RD and FileName, fills the boxes from the recordset and the stored
 * settings, and shows the printer table through a RecordsetModel wrapped by the ValueListModel.
 * OKButton_Click hands the range, the queue limit and the installed printers to the run, while
 * Cancel, Escape and closing ask it to stop.
 */
#include "printing/frmGroupPrint.h"

#include "core/AppState.h"
#include "core/GridStyle.h"
#include "core/Settings.h"
#include "output/Printers.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/widgets/RecordsetModel.h"
#include "printing/GroupPrint.h"
#include "printing/RangePrinting.h"
#include "printing/RangeWidgets.h"
#include "platform/widgets/ChildLinks.h"
#include "template_window/frmRepField.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QSlider>
#include <QTableView>

namespace jh {

frmGroupPrint::frmGroupPrint(QWidget* parent) : QDialog(parent) {
    setWindowFlags(windowFlags() & ~(Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint));
    auto* layout = new QVBoxLayout(this);
    TDBGrid1 = new QTableView;
    layout->addWidget(TDBGrid1, 1);
    auto* grid = new QGridLayout;
    txtSum = Caption_Box(*grid, 0, QStringLiteral("文档总数"));
    txtSum->setEnabled(false);
    txtMax = Caption_Box(*grid, 1, QStringLiteral("最大队列"));
    // The queue limit takes digits only; an empty box also passes the validator.
    txtMax->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), txtMax));
    txtNum = Caption_Box(*grid, 2, QStringLiteral("打印份数"));
    txtNum->setEnabled(false);
    txtNum->setText(QStringLiteral("1"));
    txtFirst = Caption_Box(*grid, 3, QStringLiteral("起始文档"));
    txtEnd = Caption_Box(*grid, 4, QStringLiteral("结束文档"));
    txtCurr = Caption_Box(*grid, 5, QStringLiteral("当前文档"));
    txtCurr->setEnabled(false);
    layout->addLayout(grid);
    cmbPages = Pages_Box(*layout);
    HScroll1 = Speed_Box(*layout, QStringLiteral("快<- -"), QStringLiteral("- ->慢"));
    auto* buttons = new QHBoxLayout;
    OKButton = new QPushButton(QStringLiteral("确定"));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("取消"));
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    PB = new QProgressBar;
    PB->hide();
    layout->addWidget(PB);

    // The grid shows the table's codes by their meanings and takes a
    // meaning back as a choice from a list.
    values_ = new ValueListModel(this);
    values_->setValueList(kOrientationColumn, {{1, QStringLiteral("横向")}, {0, QStringLiteral("纵向")}},
                          false);
    // The Selected column stores -1 for a printer in use and 0 for one left out, so the grid's
    // list maps exactly those two codes.
    values_->setValueList(kSelectedColumn, {{-1, QStringLiteral("使用")}, {0, QStringLiteral("不使用")}},
                          true);
    TDBGrid1->setItemDelegate(new ValueListDelegate(TDBGrid1));
    TDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    TDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // The dialog keeps 560x520 unless its layout needs more, and it cannot be resized.
    setFixedSize(QSize(560, 520).expandedTo(sizeHint()));

    connect(txtFirst, &QLineEdit::editingFinished, this, [this] {
        // After the rule corrects the start, the recordset moves to that document and 当前文档 shows
        // its name; before the load sets RD, only the box changes.
        txtFirst->setText(First_Box_Rule(txtFirst->text(), txtSum->text(), txtEnd->text()));
        if (!RD) return;
        Move_List_To(*RD, Box_Whole(txtFirst->text()));
        txtCurr->setText(List_Name(*RD));
    });
    connect(txtEnd, &QLineEdit::editingFinished, this, [this] {
        // The corrected end passes through Box_Whole and back through Box_Text, so the box holds
        // the whole number as text.
        txtEnd->setText(Box_Text(Box_Whole(End_Box_Rule(txtEnd->text(), txtSum->text(), txtFirst->text()))));
    });
    connect(txtMax, &QLineEdit::editingFinished, this,
            [this] { Save_Setting(QStringLiteral("PrintJobs"), txtMax->text()); });
    connect(HScroll1, &QSlider::valueChanged, this, [this](int seconds) {
        // The slider counts seconds and the timer counts milliseconds: 3 becomes 3000. The setting
        // is saved even before a run exists.
        if (run_) run_->timer().setInterval(seconds * 1000);
        Save_Setting(QStringLiteral("Print Interval"), Box_Text(seconds));
    });
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButton_Click(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButton_Click(); });
}

frmGroupPrint::~frmGroupPrint() {
    // Nothing the base class deletes after this object's members may reach
    // them.
    Cut_Links_From_Children(*this);
}

int frmGroupPrint::exec() {
    if (!Form_Load()) return QDialog::Rejected;
    return QDialog::exec();
}

bool frmGroupPrint::Form_Load() {
    setWindowTitle(QStringLiteral("集群打印---") + FileName);
    OKButton->setEnabled(false);
    // The run and the range are set up only for an existing template with a recordset; with zero
    // rows, OK stays disabled and only the page list is filled.
    if (QFileInfo::exists(FileName) && RD) {
        run_ = std::make_unique<GroupRun>(FileName, *RD);
        const int count = RD->RecordCount();
        if (count > 0) {
            txtSum->setText(Box_Text(count));
            txtEnd->setText(Box_Text(count));
            // The start is the list's current position, capped at the row count: position 12 in 10
            // rows gives 10.
            txtFirst->setText(Box_Text(std::min(List_Position(*RD), count)));
            txtNum->setText(QStringLiteral("1"));
            txtCurr->setText(List_Name(*RD));
            // Blocking the slider's signals keeps the stored interval from being saved back, so
            // the timer is set by hand on the next line.
            const QSignalBlocker quiet(HScroll1);
            HScroll1->setValue(Stored_Print_Interval(Get_Setting(QStringLiteral("Print Interval"))));
            run_->timer().setInterval(HScroll1->value() * 1000);
            txtMax->setText(Box_Text(Stored_Print_Jobs(Get_Setting(QStringLiteral("PrintJobs")))));
            OKButton->setEnabled(true);
        }
        cmbPages->clear();
        cmbPages->addItems(Load_PageList(FileName));
        cmbPages->setCurrentIndex(0);
    }
    // This check runs after the run is made: without printers the load fails and exec never shows
    // the dialog.
    const QStringList installed = Printer_Names();
    if (installed.isEmpty()) {
        Msg_Box(QStringLiteral("没有安装打印机"), vbOKOnly);
        return false;
    }
    try {
        Sync_Printers_Table(installed);
        settings_ = Database::open(App().SettingsDBFile);
        printers_ = Open_Printers_Grid(*settings_);
        model_ = std::make_unique<RecordsetModel>();
        model_->setRecordset(printers_.get());
        model_->setColumns({{QStringLiteral("DeviceName"), QStringLiteral("打印机")},
                            {QStringLiteral("Left"), QStringLiteral("左右偏移")},
                            {QStringLiteral("Top"), QStringLiteral("上下偏移")},
                            {QStringLiteral("Orientation"), QStringLiteral("打印方向")},
                            {QStringLiteral("Selected"), QStringLiteral("是否使用")}});
        values_->setSourceModel(model_.get());
        TDBGrid1->setModel(values_);
        Style_Grid(*TDBGrid1, *model_);
        fitColumns();
    } catch (const DbError& e) {
        Msg_Box(e.description(), vbCritical);
    }
    // Each time the run reports a stopped printer, the printer table is read again, so the grid
    // shows its current state.
    if (run_) run_->printerStopped = [this] { refreshGrid(); };
    return true;
}

// Every column readable at the dialog's fixed size: the figures and value
// lists as wide as their captions and values (and again when a value
// changes), the printer's name taking the rest.
void frmGroupPrint::fitColumns() {
    QHeaderView* heading = TDBGrid1->horizontalHeader();
    heading->setStretchLastSection(false);
    for (int column = 1; column < heading->count(); ++column)
        heading->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // Only the printer-name column stretches, taking the width the sized columns leave.
    if (heading->count() > 0) heading->setSectionResizeMode(0, QHeaderView::Stretch);
}

void frmGroupPrint::refreshGrid() {
    if (printers_) printers_->Requery();
}

void frmGroupPrint::setRunning(bool running) {
    txtMax->setEnabled(false);
    txtFirst->setEnabled(!running);
    txtEnd->setEnabled(!running);
    OKButton->setEnabled(!running);
    // Cancel works only during a run, since stopping is all it does.
    CancelButton->setEnabled(running);
    PB->setVisible(running);
}

void frmGroupPrint::OKButton_Click() {
    // A click before the load or during a run does nothing, so two runs never overlap on one
    // GroupRun.
    if (!run_ || run_->running() || !RD) return;
    setRunning(true);
    // Also when an error cuts the run short: the dialog can start again.
    const auto ended = qScopeGuard([this] { setRunning(false); });
    RunView view;
    view.progress = Progress_On(*PB);
    view.page = [this] { return Combo_Page(*cmbPages); };
    // The printers of the run are those installed when it starts.
    run_->run(Printer_Names(), Box_Whole(txtFirst->text()), Box_Whole(txtEnd->text()),
              Box_Whole(txtMax->text()), view);
}

void frmGroupPrint::CancelButton_Click() {
    if (run_) run_->stop();
}

// Escape only asks a running print to stop; the dialog stays open.
void frmGroupPrint::reject() {
    CancelButton_Click();
}

// The window's close button stops any run and still closes the dialog as rejected.
void frmGroupPrint::closeEvent(QCloseEvent* event) {
    CancelButton_Click();
    event->accept();
    done(QDialog::Rejected);
}

} // namespace jh
