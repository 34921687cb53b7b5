/*
 * Runs a private CUPS scheduler with a cups-pdf queue from a temporary folder, so that printing
 * tests end in PDF files they can inspect, and reads page sizes and positioned words from such
 * PDFs with pdfinfo and pdftotext. start() writes the scheduler's configuration, launches cupsd
 * and waits for its socket. It then points the CUPS_SERVER variable and libcups at that socket and
 * adds the first queue through lpadmin. Tests print, call waitForPdfs() and read pdfFiles().
 * stop(), also run by the destructor, removes each queue's file under /etc/cups, ends cupsd and
 * puts back the previous server choice, which NoCupsServer also saves and restores while pointing
 * at a socket nothing listens on.
 */
#include "CupsServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <cups/cups.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace jh::test {

namespace {

// Fixed locations of the scheduler, the administration tool, the cups-pdf backend and its PPD;
// installed() is false unless all four exist.
const QString kCupsd = QStringLiteral("/usr/sbin/cupsd");
const QString kLpadmin = QStringLiteral("/usr/sbin/lpadmin");
const QString kBackend = QStringLiteral("/usr/lib/cups/backend/cups-pdf");
const QString kPpd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
// cups-pdf reads the configuration of queue Q from here, whatever the
// scheduler's own folder is.
const QString kCupsPdfConfFolder = QStringLiteral("/etc/cups");

// Replaces the whole file with the text as UTF-8; false when the file cannot be opened or the
// write reports an error.
bool writeFile(const QString& path, const QString& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(text.toUtf8()) >= 0;
}

// Points this process at a scheduler: the environment for the tools it
// starts and for Qt, libcups' own choice for the calls made from here.
void useServer(const QByteArray& server) {
    if (server.isEmpty())
        qunsetenv("CUPS_SERVER");
    else
        qputenv("CUPS_SERVER", server);
    // Passing null makes libcups drop its current choice and take the default again, which follows
    // CUPS_SERVER as just set.
    cupsSetServer(nullptr);
}

// Output of stdout and stderr together; exitCode becomes the program's exit code, or -1 on a crash
// or when it runs past 60 seconds.
QString runTool(const QString& program, const QStringList& args, int* exitCode) {
    // The CUPS administration tools live in sbin, which a test's PATH may
    // lack.
    QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty())
        executable =
            QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(executable.isEmpty() ? program : executable, args);
    // A program still running after a minute is killed and waited for, so the QProcess is not
    // destroyed while it runs.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        *exitCode = -1;
        return QStringLiteral("%1 did not finish").arg(program);
    }
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

// Number of unfinished jobs on the current server, or a negative count on error, which waitForPdfs
// treats as not yet done; the list is freed only when one was returned.
int activeJobs() {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
    if (n > 0) cupsFreeJobs(n, jobs);
    return n;
}

// Job number taken from a name ending in job_<n>.pdf, e.g. 12 for ".../job_12.pdf"; any other name
// gives 0 and so sorts first.
int jobNumberOf(const QString& file) {
    static const QRegularExpression re(QStringLiteral("job_(\\d+)\\.pdf$"));
    const auto m = re.match(file);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// Shared by every server in the process so queue names differ: with process id 4321 the first
// queue is jh_pdf_4321_0, the next server's jh_pdf_4321_1.
std::atomic<int> serverCount{0};

} // namespace

CupsServer::CupsServer() = default;

CupsServer::~CupsServer() {
    stop();
}

bool CupsServer::installed() {
    for (const QString& f : {kCupsd, kLpadmin, kBackend, kPpd})
        if (!QFileInfo::exists(f)) return false;
    return true;
}

QString CupsServer::missingMessage() {
    return QStringLiteral("cupsd with cups-pdf is not installed (packages cups and printer-driver-cups-pdf)");
}

QString CupsServer::pdfFolder() const {
    return dir_.filePath(QStringLiteral("pdf"));
}

QString CupsServer::socket() const {
    return dir_.filePath(QStringLiteral("run/cups.sock"));
}

QString CupsServer::confFile(const QString& queue) const {
    return kCupsPdfConfFolder + QStringLiteral("/cups-pdf-") + queue + QStringLiteral(".conf");
}

bool CupsServer::fail(const QString& message) {
    error_ = message;
    return false;
}

bool CupsServer::start() {
    // A second start on the same object is refused; stop() resets cupsd_, after which starting
    // again is allowed.
    if (cupsd_) return fail(QStringLiteral("already started"));
    if (!dir_.isValid()) return fail(QStringLiteral("no temporary folder"));
    const QString root = dir_.path();
    // The scheduler's filters run as lp and must reach the folders below.
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
    for (const char* sub : {"etc", "run", "spool", "cache", "log", "tmp", "pdf"})
        if (!QDir(root).mkpath(QString::fromLatin1(sub))) return fail(QStringLiteral("cannot make ") + sub);
    const group* lp = getgrnam("lp");
    if (!lp) return fail(QStringLiteral("no group lp"));
    const QByteArray tmp = QFile::encodeName(root + QStringLiteral("/tmp"));
    // The temporary folder goes to root with group lp and mode 01770: lp may write there, the
    // sticky bit keeps users from removing each other's files, and chown needs root.
    if (chown(tmp.constData(), 0, lp->gr_gid) != 0 || chmod(tmp.constData(), 01770) != 0)
        return fail(QStringLiteral("cannot give %1 to lp (the tests need root)").arg(QString::fromUtf8(tmp)));

    // Every state, spool, cache and log path lies inside the temporary folder; only the programs
    // and data are taken from the system, and the scheduler runs as lp.
    const QString files = QStringLiteral("ServerRoot %1/etc\n"
                                         "StateDir %1/run\n"
                                         "CacheDir %1/cache\n"
                                         "RequestRoot %1/spool\n"
                                         "TempDir %1/tmp\n"
                                         "AccessLog %1/log/access_log\n"
                                         "ErrorLog %1/log/error_log\n"
                                         "PageLog %1/log/page_log\n"
                                         "Printcap %1/run/printcap\n"
                                         "User lp\n"
                                         "Group lp\n"
                                         "SystemGroup root lpadmin\n"
                                         "ServerBin /usr/lib/cups\n"
                                         "DataDir /usr/share/cups\n")
                              .arg(root);
    // Listens only on the socket in run/; the default policy's Limit All names no Deny, so with
    // deny,allow order every operation is allowed to the local clients the Location admits.
    const QString conf = QStringLiteral("Listen %1\n"
                                        "Browsing No\n"
                                        "WebInterface No\n"
                                        "LogLevel info\n"
                                        "<Location />\n"
                                        "  Order allow,deny\n"
                                        "  Allow localhost\n"
                                        "</Location>\n"
                                        "<Policy default>\n"
                                        "  <Limit All>\n"
                                        "    Order deny,allow\n"
                                        "  </Limit>\n"
                                        "</Policy>\n")
                             .arg(socket());
    if (!writeFile(root + QStringLiteral("/etc/cups-files.conf"), files) ||
        !writeFile(root + QStringLiteral("/etc/cupsd.conf"), conf))
        return fail(QStringLiteral("cannot write the configuration"));

    cupsd_ = std::make_unique<QProcess>();
    cupsd_->setProcessChannelMode(QProcess::MergedChannels);
    cupsd_->setStandardOutputFile(root + QStringLiteral("/log/cupsd.out"));
    // Its own session: signals meant for the test's terminal do not reach it.
    cupsd_->setChildProcessModifier([] { ::setsid(); });
    // -f keeps cupsd in the foreground, so the QProcess is the scheduler itself and terminate() in
    // stop() reaches it.
    cupsd_->start(kCupsd,
                  {QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/etc/cupsd.conf"),
                   QStringLiteral("-s"), root + QStringLiteral("/etc/cups-files.conf")});
    if (!cupsd_->waitForStarted(10000)) return fail(QStringLiteral("cupsd did not start"));
    // Waits up to 200 × 50 ms, ten seconds, for the socket, giving up early if cupsd has exited.
    for (int i = 0; i < 200 && !QFileInfo::exists(socket()); ++i) {
        if (cupsd_->state() != QProcess::Running) break;
        QThread::msleep(50);
    }
    if (!QFileInfo::exists(socket())) {
        QFile log(root + QStringLiteral("/log/error_log"));
        log.open(QIODevice::ReadOnly);
        return fail(QStringLiteral("cupsd made no socket: ") + QString::fromUtf8(log.readAll()));
    }

    // The environment is saved only once the scheduler answers, and before it is changed, so
    // stop() can give back exactly what was there, including an unset variable.
    hadServer_ = qEnvironmentVariableIsSet("CUPS_SERVER");
    previousServer_ = qgetenv("CUPS_SERVER");
    useServer(QFile::encodeName(socket()));

    queue_ = QStringLiteral("jh_pdf_%1_%2").arg(getpid()).arg(serverCount++);
    return addQueue(queue_, kPpd);
}

// Writes the queue's cups-pdf configuration, sending PDFs to pdf/ and its log to the server's log
// folder, then creates the queue enabled and accepting with lpadmin -E. The name is recorded
// before lpadmin runs, so stop() removes the file under /etc/cups even when lpadmin fails.
bool CupsServer::addQueue(const QString& name, const QString& ppdFile) {
    // Its log stays with the server, not in the machine's log folder.
    if (!writeFile(confFile(name),
                   QStringLiteral("Out %1\nLog %2\n").arg(pdfFolder(), dir_.filePath(QStringLiteral("log")))))
        return fail(QStringLiteral("cannot write %1 (the tests need root)").arg(confFile(name)));
    queues_.append(name);
    return run(kLpadmin, {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                          QStringLiteral("cups-pdf:/") + name, QStringLiteral("-P"), ppdFile});
}

// Copies the stock PPD without custom page sizes and without the size entries whose keyword is not
// in pageSizes, and adds it as a queue; empty on failure, with the reason kept by fail(). With
// queue jh_pdf_4321_0 and one queue so far the name is jh_pdf_4321_0_narrow1.
QString CupsServer::addRestrictedQueue(const QStringList& pageSizes) {
    if (!cupsd_) {
        fail(QStringLiteral("not started"));
        return {};
    }
    const QString name = queue_ + QStringLiteral("_narrow%1").arg(queues_.size());
    QFile source(kPpd);
    if (!source.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read ") + kPpd);
        return {};
    }
    QStringList kept;
    bool inCustomCode = false;
    static const QStringList perSize = {QStringLiteral("*PageSize "), QStringLiteral("*PageRegion "),
                                        QStringLiteral("*ImageableArea "),
                                        QStringLiteral("*PaperDimension ")};
    for (const QString& line : QString::fromLatin1(source.readAll()).split(QLatin1Char('\n'))) {
        // Lines of a custom page size's code are skipped up to and including the one starting with
        // *End.
        if (inCustomCode) {
            inCustomCode = !line.startsWith(QStringLiteral("*End"));
            continue;
        }
        if (line.startsWith(QStringLiteral("*CustomPageSize"))) {
            inCustomCode = true;
            continue;
        }
        if (line.startsWith(QStringLiteral("*ParamCustomPageSize")) ||
            line.startsWith(QStringLiteral("*MaxMedia")) || line.contains(QStringLiteral("*CustomPageSize")))
            continue;
        if (line.startsWith(QStringLiteral("*VariablePaperSize"))) {
            kept.append(QStringLiteral("*VariablePaperSize: False"));
            continue;
        }
        bool keep = true;
        for (const QString& prefix : perSize) {
            if (!line.startsWith(prefix)) continue;
            // Keyword before the translation and the colon: "*PageSize A4/A4: ..." gives "A4", and
            // a line without a slash is cut at the colon.
            const QString option =
                line.mid(prefix.size()).section(QLatin1Char('/'), 0, 0).section(QLatin1Char(':'), 0, 0);
            keep = pageSizes.contains(option);
        }
        // Lines matching none of the four size prefixes are kept unchanged.
        if (keep) kept.append(line);
    }
    const QString ppd = dir_.filePath(name + QStringLiteral(".ppd"));
    if (!writeFile(ppd, kept.join(QLatin1Char('\n')))) {
        fail(QStringLiteral("cannot write ") + ppd);
        return {};
    }
    return addQueue(name, ppd) ? name : QString();
}

bool CupsServer::run(const QString& program, const QStringList& args) {
    int exitCode = 0;
    const QString output = runTool(program, args, &exitCode);
    if (exitCode != 0)
        return fail(program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ") + output);
    return true;
}

// Absolute paths of the PDFs in pdf/, in job order rather than name order, so job_10 comes after
// job_9.
QStringList CupsServer::pdfFiles() const {
    QStringList files;
    for (const QFileInfo& f : QDir(pdfFolder()).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files))
        files.append(f.absoluteFilePath());
    std::sort(files.begin(), files.end(),
              [](const QString& a, const QString& b) { return jobNumberOf(a) < jobNumberOf(b); });
    return files;
}

// Polls every 100 ms for up to 600 rounds, a minute, until no job is active and at least count
// PDFs exist; more files than asked also count as done.
bool CupsServer::waitForPdfs(int count) {
    for (int i = 0; i < 600; ++i) {
        if (activeJobs() == 0 && pdfFiles().size() >= count) return true;
        QThread::msleep(100);
    }
    return fail(QStringLiteral("%1 PDFs of %2 after a minute").arg(pdfFiles().size()).arg(count));
}

void CupsServer::stop() {
    // Does nothing unless start() got as far as creating the process.
    if (!cupsd_) return;
    for (const QString& q : queues_)
        QFile::remove(confFile(q));
    queues_.clear();
    // cupsd gets ten seconds to end on SIGTERM before it is killed.
    cupsd_->terminate();
    if (!cupsd_->waitForFinished(10000)) {
        cupsd_->kill();
        cupsd_->waitForFinished(10000);
    }
    cupsd_.reset();
    useServer(hadServer_ ? previousServer_ : QByteArray());
}

// Points this process at a socket path in its own folder that nothing listens on, so printing
// finds no scheduler; the destructor restores the previous choice.
NoCupsServer::NoCupsServer() {
    hadServer_ = qEnvironmentVariableIsSet("CUPS_SERVER");
    previousServer_ = qgetenv("CUPS_SERVER");
    useServer(QFile::encodeName(dir_.filePath(QStringLiteral("nobody.sock"))));
}

NoCupsServer::~NoCupsServer() {
    useServer(hadServer_ ? previousServer_ : QByteArray());
}

QList<QSizeF> Pdf_Page_Sizes(const QString& file) {
    int exitCode = 0;
    const QString info = runTool(QStringLiteral("pdfinfo"), {file}, &exitCode);
    static const QRegularExpression pagesRe(QStringLiteral("^Pages:\\s+(\\d+)"),
                                            QRegularExpression::MultilineOption);
    const auto pages = pagesRe.match(info);
    if (exitCode != 0 || !pages.hasMatch()) return {};
    const QString boxes = runTool(QStringLiteral("pdfinfo"),
                                  {QStringLiteral("-box"), QStringLiteral("-f"), QStringLiteral("1"),
                                   QStringLiteral("-l"), pages.captured(1), file},
                                  &exitCode);
    static const QRegularExpression boxRe(
        QStringLiteral("^Page\\s+\\d+\\s+MediaBox:\\s+([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)"),
        QRegularExpression::MultilineOption);
    QList<QSizeF> sizes;
    for (auto it = boxRe.globalMatch(boxes); it.hasNext();) {
        const auto m = it.next();
        sizes.append(QSizeF(m.captured(3).toDouble() - m.captured(1).toDouble(),
                            m.captured(4).toDouble() - m.captured(2).toDouble()));
    }
    return sizes;
}

// Words with their boxes from pdftotext's XHTML output on stdout; each page tag seen raises the
// page number, so words on the first page get 1. Word text is taken as it appears in the markup,
// without decoding entities.
QList<PdfWord> Pdf_Words(const QString& file) {
    int exitCode = 0;
    const QString out =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")}, &exitCode);
    static const QRegularExpression re(QStringLiteral(
        R"re(<page |<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">(.*?)</word>)re"));
    QList<PdfWord> words;
    int page = 0;
    for (auto it = re.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0) == QStringLiteral("<page ")) {
            ++page;
            continue;
        }
        words.append({m.captured(5), page, m.captured(1).toDouble(), m.captured(2).toDouble(),
                      m.captured(3).toDouble(), m.captured(4).toDouble()});
    }
    return words;
}

} // namespace jh::test
