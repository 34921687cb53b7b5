#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

namespace jh {

// One request for the modal scan dialog: the file the page goes to, its
// picture format ("jpg", "bmp") and the dialog's owner.
struct ScanDialogRequest {
    QString fileName;
    QByteArray format;
    QWidget* parent = nullptr;
};

// Gives the file the scanned page was written to, or the empty text when
// nothing was scanned (cancelled).
using ScanDialogHandler = std::function<QString(const ScanDialogRequest&)>;

// Shows the scan dialog. Every scan goes through here, so tests can answer
// it.
QString Show_Scan_Dialog(const ScanDialogRequest& request);
// Replaces the function that answers the scan dialog; gives the previous
// one. An empty handler puts the real dialog back.
ScanDialogHandler Set_Scan_Dialog_Handler(ScanDialogHandler handler);

// The scan dialog (caption "图象扫描"): the scanners there are, and 扫描,
// which scans one page on the chosen one into the requested file and closes
// the dialog. A failed scan leaves the dialog open with the reason shown.
class frmScan : public QDialog {
    Q_OBJECT
public:
    explicit frmScan(ScanDialogRequest request);

    // The file written; empty until a scan succeeded.
    QString ScannedFile() const { return scannedFile_; }

    void cmdScan_Click();

    QListWidget* lstDevices() const { return lstDevices_; }
    QPushButton* cmdScan() const { return cmdScan_; }
    QPushButton* cmdCancel() const { return cmdCancel_; }
    QLabel* lblStatus() const { return lblStatus_; }

private:
    ScanDialogRequest request_;
    QString scannedFile_;
    QListWidget* lstDevices_ = nullptr;
    QPushButton* cmdScan_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
    QLabel* lblStatus_ = nullptr;
};

} // namespace jh
