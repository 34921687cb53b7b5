/*
 * Runs the scan dialog. Show_Scan_Dialog uses a replaceable handler when one is set, and otherwise
 * shows frmScan modally and returns the file it saved, or empty. If the request brings no devices,
 * frmScan first lists the scanners in the background, with a one-second clock counting the wait.
 * It then offers the devices, starts a scan job on the chosen one and follows its progress. A
 * finished image is saved to the requested file before the dialog accepts. The dialog holds
 * listing_ and job_ as raw pointers; endListing, endScan and the destructor stop and free them,
 * and each disconnects them first.
 */
#include "shell/ScanDialog.h"

#include "platform/dialogs/MessageBox.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace jh {

namespace {

// This is a function-local static, empty until Set_Scan_Dialog_Handler fills it.
ScanDialogHandler& scanHandler() {
    static ScanDialogHandler h;
    return h;
}

QString deviceLabel(const ScannerDevice& d) {
    QString label = (d.vendor + u' ' + d.model).trimmed();
    // Vendor and model are joined and trimmed. If both are blank, only the device name is shown;
    // otherwise the name follows in brackets.
    return label.isEmpty() ? d.name : label + QStringLiteral(" (") + d.name + u')';
}

QString progressText(const ScanProgress& p) {
    if (!p.started) return QStringLiteral("正在打开扫描仪…");
    if (p.frame == 0) return QStringLiteral("正在扫描…");
    const QString received =
        QStringLiteral("已收到 %1 行（%2 KB）").arg(p.lines).arg((p.bytes + 1023) / 1024);
    // A scan of one pass shows no pass count.
    if (p.frames <= 1) return QStringLiteral("正在扫描：") + received;
    return QStringLiteral("正在扫描第 %1 遍（共 %2 遍）：").arg(p.frame).arg(p.frames) + received;
}

} // namespace

QString Show_Scan_Dialog(const ScanDialogRequest& request) {
    // When a handler is set, no dialog is built at all.
    if (const ScanDialogHandler& h = scanHandler()) return h(request);
    frmScan dialog(request);
    dialog.exec();
    // The result is empty unless scanFinished saved the page.
    return dialog.ScannedFile();
}

ScanDialogHandler Set_Scan_Dialog_Handler(ScanDialogHandler handler) {
    // The previous handler is returned, so the caller can put it back.
    return std::exchange(scanHandler(), std::move(handler));
}

frmScan::frmScan(ScanDialogRequest request)
    : QDialog(request.parent ? request.parent : QApplication::activeWindow()), request_(std::move(request)) {
    setWindowTitle(QStringLiteral("图象扫描"));

    lstDevices_ = new QListWidget(this);
    lblStatus_ = new QLabel(this);
    lblStatus_->setWordWrap(true);
    barProgress_ = new QProgressBar(this);
    // A range of 0..1 with value 0 shows an empty bar for the idle state. The range 0..0 used
    // below shows the busy indicator.
    barProgress_->setRange(0, 1);
    barProgress_->setValue(0);
    barProgress_->setTextVisible(false);
    cmdScan_ = new QPushButton(QStringLiteral("扫描"), this);
    cmdStop_ = new QPushButton(QStringLiteral("停止"), this);
    cmdCancel_ = new QPushButton(QStringLiteral("取消"), this);
    cmdScan_->setDefault(true);
    // The list is still empty here, so Scan starts disabled until showDevices fills the list.
    cmdScan_->setEnabled(lstDevices_->count() > 0);
    cmdStop_->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdScan_);
    buttons->addWidget(cmdStop_);
    buttons->addWidget(cmdCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("扫描仪："), this));
    layout->addWidget(lstDevices_);
    layout->addWidget(lblStatus_);
    layout->addWidget(barProgress_);
    layout->addLayout(buttons);

    connect(cmdScan_, &QPushButton::clicked, this, &frmScan::cmdScan_Click);
    connect(cmdStop_, &QPushButton::clicked, this, &frmScan::cmdStop_Click);
    // Cancel goes through the reject override, which stops any running listing or job first.
    connect(cmdCancel_, &QPushButton::clicked, this, &frmScan::reject);
    connect(lstDevices_, &QListWidget::itemDoubleClicked, this, &frmScan::cmdScan_Click);

    if (request_.devices.isEmpty())
        startListing();
    else
        showDevices();
}

frmScan::~frmScan() {
    if (job_) job_->stop();
    delete job_;
    if (listing_) listing_->stop();
    delete listing_;
}

void frmScan::startListing() {
    // Ownership is taken from the unique pointer. endListing or the destructor frees the listing.
    listing_ = Scanner_Access().Start_Listing().release();
    connect(listing_, &ScannerListJob::finished, this, &frmScan::listingFinished);
    listingTime_.start();
    listingClock_ = new QTimer(this);
    listingClock_->setInterval(1000);
    connect(listingClock_, &QTimer::timeout, this, &frmScan::showListingProgress);
    listingClock_->start();
    lstDevices_->setEnabled(false);
    cmdScan_->setEnabled(false);
    cmdStop_->setEnabled(true);
    barProgress_->setRange(0, 0);
    // The text is shown at once instead of after the first one-second tick.
    showListingProgress();
}

void frmScan::showListingProgress() {
    // Whole seconds are counted, so after 2500 ms "（2 秒）" is appended and nothing is appended
    // before the first second.
    const qint64 seconds = listingTime_.elapsed() / 1000;
    QString text = QStringLiteral("正在查找扫描仪…");
    if (seconds > 0) text += QStringLiteral("（%1 秒）").arg(seconds);
    lblStatus_->setText(text);
}

void frmScan::listingFinished(const ScannerListing& listing) {
    // endListing runs first, so the clock and busy bar stop whatever the outcome.
    endListing();
    if (listing.error.isEmpty() && !listing.devices.isEmpty()) {
        request_.devices = listing.devices;
        showDevices();
        return;
    }
    // Nothing to scan on: the dialog goes, and the box says why.
    done(QDialog::Rejected);
    if (!listing.error.isEmpty())
        Msg_Box(QStringLiteral("无法查找扫描仪：") + listing.error, vbOKOnly | vbExclamation);
    else
        Msg_Box(QStringLiteral("没有安装扫描仪"), vbOKOnly);
}

void frmScan::endListing() {
    if (listing_) {
        // Disconnecting means a late signal cannot reach the dialog. deleteLater is used because
        // this can run inside the listing's own finished signal.
        listing_->disconnect(this);
        listing_->deleteLater();
        listing_ = nullptr;
    }
    delete listingClock_;
    listingClock_ = nullptr;
    lblStatus_->clear();
    barProgress_->setRange(0, 1);
    barProgress_->setValue(0);
    cmdStop_->setEnabled(false);
}

void frmScan::showDevices() {
    lstDevices_->clear();
    for (const ScannerDevice& d : std::as_const(request_.devices)) {
        auto* item = new QListWidgetItem(deviceLabel(d), lstDevices_);
        // The device name is stored in the item for Start_Scan, since the label shown may differ
        // from it.
        item->setData(Qt::UserRole, d.name);
    }
    // The first device is selected, so Scan works without a choice being made.
    if (lstDevices_->count() > 0) lstDevices_->setCurrentRow(0);
    lstDevices_->setEnabled(true);
    cmdScan_->setEnabled(lstDevices_->count() > 0);
}

void frmScan::cmdScan_Click() {
    const QListWidgetItem* item = lstDevices_->currentItem();
    // No selection, or a job already running, starts nothing, which also covers double-clicks
    // during a scan.
    if (!item || job_) return;
    job_ = Scanner_Access().Start_Scan(item->data(Qt::UserRole).toString()).release();
    connect(job_, &ScanJob::progress, this, &frmScan::showProgress);
    connect(job_, &ScanJob::finished, this, &frmScan::scanFinished);
    lstDevices_->setEnabled(false);
    cmdScan_->setEnabled(false);
    cmdStop_->setEnabled(true);
    // Busy until the device says how long the page is.
    barProgress_->setRange(0, 0);
    // An empty progress shows the opening text before the job reports anything.
    showProgress({});
}

void frmScan::cmdStop_Click() {
    if (listing_) {
        // Without the list there is nothing to choose from: the search ends
        // and the dialog with it.
        listing_->stop();
        endListing();
        // The base reject is called directly, because the override would only find the listing
        // already ended.
        QDialog::reject();
        return;
    }
    if (!job_) return;
    job_->stop();
    // The dialog stays open after a stopped scan, with the device list enabled again for another
    // try.
    endScan(QStringLiteral("已停止扫描。"));
}

// Whichever of the listing or the scan is running is stopped before the dialog closes.
void frmScan::reject() {
    if (listing_) {
        listing_->stop();
        endListing();
    }
    if (job_) {
        job_->stop();
        endScan({});
    }
    QDialog::reject();
}

void frmScan::showProgress(const ScanProgress& progress) {
    lblStatus_->setText(progressText(progress));
    if (progress.frameLines > 0) {
        barProgress_->setRange(0, progress.frames * progress.frameLines);
        barProgress_->setValue((progress.frame - 1) * progress.frameLines + progress.lines);
    }
}

void frmScan::scanFinished(const ScanResult& result) {
    // A failed scan or save leaves the dialog open with the reason shown, so the user can scan
    // again.
    if (result.image.isNull()) {
        endScan(QStringLiteral("扫描失败：") + result.error);
        return;
    }
    QString error;
    if (!Save_Scanned_Page(result.image, request_.fileName, request_.format, &error)) {
        endScan(QStringLiteral("扫描失败：") + error);
        return;
    }
    endScan({});
    // scannedFile_ is set only here, after the save has succeeded.
    scannedFile_ = request_.fileName;
    accept();
}

void frmScan::endScan(const QString& status) {
    if (job_) {
        job_->disconnect(this);
        // deleteLater is used because this runs inside the job's own finished signal.
        job_->deleteLater();
        job_ = nullptr;
    }
    lblStatus_->setText(status);
    barProgress_->setRange(0, 1);
    barProgress_->setValue(0);
    lstDevices_->setEnabled(true);
    cmdScan_->setEnabled(lstDevices_->count() > 0);
    cmdStop_->setEnabled(false);
}

} // namespace jh
