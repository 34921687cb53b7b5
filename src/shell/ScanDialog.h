#pragma once

#include "platform/scanner/Scanner.h"

#include <QByteArray>
#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;

namespace jh {

// One request for the modal scan dialog: the file the page goes to, its
// picture format ("jpg", "bmp"), the scanners to choose from (listed by the
// dialog itself when empty) and the dialog's owner.
struct ScanDialogRequest {
    QString fileName;
    QByteArray format;
    QList<ScannerDevice> devices = {};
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
// the dialog. The scan runs in the scanner program while the dialog shows
// its progress; 停止 ends it at once. A failed or stopped scan leaves the
// dialog open with the reason shown.
//
// Without scanners given, the dialog first looks for them in the scanner
// program, showing that progress with the same 停止, which ends the search
// and closes the dialog (a network backend may take half a minute to
// answer). When there is no scanner, or the search fails, the dialog closes
// and says so in a message box.
class frmScan : public QDialog {
    Q_OBJECT
public:
    explicit frmScan(ScanDialogRequest request);
    ~frmScan() override;

    // The file written; empty until a scan succeeded.
    QString ScannedFile() const { return scannedFile_; }
    bool Scanning() const { return job_ != nullptr; }
    bool Listing() const { return listing_ != nullptr; }

    void cmdScan_Click();
    void cmdStop_Click();
    // Closing stops a scan or search under way.
    void reject() override;

    QListWidget* lstDevices() const { return lstDevices_; }
    QPushButton* cmdScan() const { return cmdScan_; }
    QPushButton* cmdStop() const { return cmdStop_; }
    QPushButton* cmdCancel() const { return cmdCancel_; }
    QLabel* lblStatus() const { return lblStatus_; }
    QProgressBar* barProgress() const { return barProgress_; }

private:
    void startListing();
    void showListingProgress();
    void listingFinished(const ScannerListing& listing);
    // Leaves the search (deleted later: it may be the sender).
    void endListing();
    void showDevices();
    void showProgress(const ScanProgress& progress);
    void scanFinished(const ScanResult& result);
    // Leaves the job (deleted later: it may be the sender) and shows the
    // dialog idle with `status`.
    void endScan(const QString& status);

    ScanDialogRequest request_;
    QString scannedFile_;
    QPointer<ScanJob> job_;
    QPointer<ScannerListJob> listing_;
    QTimer* listingClock_ = nullptr; // shows how long the search has taken
    QElapsedTimer listingTime_;
    QListWidget* lstDevices_ = nullptr;
    QPushButton* cmdScan_ = nullptr;
    QPushButton* cmdStop_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
    QLabel* lblStatus_ = nullptr;
    QProgressBar* barProgress_ = nullptr;
};

} // namespace jh
