#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace jh::test {

// A private CUPS server for one test: a scheduler of its own in a fresh
// folder, listening on a socket there, with one cups-pdf queue whose PDFs go
// to pdfFolder(). While it runs, this process (libcups, Qt and the command
// line tools started from it) talks to it through CUPS_SERVER. Needs root:
// cupsd hands jobs to the user "lp", and cups-pdf reads its per-queue
// configuration from /etc/cups.
//
// In a test:
//     CupsServer cups;
//     if (!CupsServer::installed()) GTEST_SKIP() << CupsServer::missingMessage();
//     ASSERT_TRUE(cups.start()) << cups.error();
class CupsServer {
public:
    CupsServer();
    ~CupsServer();
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    // Whether cupsd, lpadmin, the cups-pdf backend and its PPD are there.
    static bool installed();
    static QString missingMessage();

    bool start();
    // Stops the scheduler by its process id: TERM, then KILL after 10 s.
    void stop();
    QString error() const { return error_; }

    // The cups-pdf queue made at start.
    QString queue() const { return queue_; }
    QString pdfFolder() const;
    QString socket() const;

    // Another cups-pdf queue writing to pdfFolder(), whose driver knows only
    // the named page sizes (PPD names such as "A4") and takes no
    // user-defined size. Gives its name ("" on failure): names are unique to
    // the server, since cups-pdf's configuration in /etc/cups is shared by
    // the tests that run at the same time.
    QString addRestrictedQueue(const QStringList& pageSizes);
    // Runs a CUPS command line tool (cupsdisable, cupsreject, lp...) against
    // this server; false when it fails, with its output in error().
    bool run(const QString& program, const QStringList& args);

    // The PDFs the queues wrote, oldest job first.
    QStringList pdfFiles() const;
    // Waits until the queue has no active job and at least `count` PDFs
    // are complete; false after a minute.
    bool waitForPdfs(int count);

private:
    bool fail(const QString& message);
    bool addQueue(const QString& name, const QString& ppdFile);
    QString confFile(const QString& queue) const;

    QTemporaryDir dir_;
    std::unique_ptr<QProcess> cupsd_;
    QString queue_;
    QStringList queues_;
    QString error_;
    QByteArray previousServer_;
    bool hadServer_ = false;
};

// Points libcups and Qt at a socket where no scheduler listens, for the
// lifetime of the object: the machine then has no print queue, whatever
// runs on it.
class NoCupsServer {
public:
    NoCupsServer();
    ~NoCupsServer();
    NoCupsServer(const NoCupsServer&) = delete;
    NoCupsServer& operator=(const NoCupsServer&) = delete;

private:
    QTemporaryDir dir_;
    QByteArray previousServer_;
    bool hadServer_ = false;
};

// What a printer produced, read back with poppler's tools.
struct PdfWord {
    QString text;
    int page = 0; // 1-based
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};
// Each page's media box size in points; empty when the file cannot be read.
QList<QSizeF> Pdf_Page_Sizes(const QString& file);
// Every word of the text layer with its box in points from the page's
// top-left corner.
QList<PdfWord> Pdf_Words(const QString& file);

} // namespace jh::test
