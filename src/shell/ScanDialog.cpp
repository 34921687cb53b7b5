#include "shell/ScanDialog.h"

#include "platform/scanner/Scanner.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace jh {

namespace {

ScanDialogHandler& scanHandler() {
    static ScanDialogHandler h;
    return h;
}

QString deviceLabel(const ScannerDevice& d) {
    QString label = (d.vendor + u' ' + d.model).trimmed();
    return label.isEmpty() ? d.name : label + QStringLiteral(" (") + d.name + u')';
}

} // namespace

QString Show_Scan_Dialog(const ScanDialogRequest& request) {
    if (const ScanDialogHandler& h = scanHandler()) return h(request);
    frmScan dialog(request);
    dialog.exec();
    return dialog.ScannedFile();
}

ScanDialogHandler Set_Scan_Dialog_Handler(ScanDialogHandler handler) {
    return std::exchange(scanHandler(), std::move(handler));
}

frmScan::frmScan(ScanDialogRequest request)
    : QDialog(request.parent ? request.parent : QApplication::activeWindow()), request_(std::move(request)) {
    setWindowTitle(QStringLiteral("图象扫描"));

    lstDevices_ = new QListWidget(this);
    for (const ScannerDevice& d : Scanner_Access().Devices()) {
        auto* item = new QListWidgetItem(deviceLabel(d), lstDevices_);
        item->setData(Qt::UserRole, d.name);
    }
    if (lstDevices_->count() > 0) lstDevices_->setCurrentRow(0);
    lblStatus_ = new QLabel(this);
    lblStatus_->setWordWrap(true);
    cmdScan_ = new QPushButton(QStringLiteral("扫描"), this);
    cmdCancel_ = new QPushButton(QStringLiteral("取消"), this);
    cmdScan_->setDefault(true);
    cmdScan_->setEnabled(lstDevices_->count() > 0);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdScan_);
    buttons->addWidget(cmdCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("扫描仪："), this));
    layout->addWidget(lstDevices_);
    layout->addWidget(lblStatus_);
    layout->addLayout(buttons);

    connect(cmdScan_, &QPushButton::clicked, this, &frmScan::cmdScan_Click);
    connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(lstDevices_, &QListWidget::itemDoubleClicked, this, &frmScan::cmdScan_Click);
}

void frmScan::cmdScan_Click() {
    const QListWidgetItem* item = lstDevices_->currentItem();
    if (!item) return;
    lblStatus_->setText(QStringLiteral("正在扫描…"));
    lblStatus_->repaint();
    // The scan runs on this thread: the dialog waits for the page.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool ok =
        Scan_Page_To_File(item->data(Qt::UserRole).toString(), request_.fileName, request_.format, &error);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        lblStatus_->setText(QStringLiteral("扫描失败：") + error);
        return;
    }
    scannedFile_ = request_.fileName;
    accept();
}

} // namespace jh
