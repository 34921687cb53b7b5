#include "output/Printers.h"

#include "core/AppState.h"
#include "core/Helpers.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/draw/DrawTarget.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>

#include <cups/cups.h>

#include <cmath>
#include <cstring>

namespace jh {

namespace {

// The part of a page size that decides whether two sizes are the same paper.
constexpr double kSameSizeMm = 0.5;

bool sameSizeEitherWay(const QSizeF& a, const QSizeF& b) {
    return Same_Paper_Size(a, b) || Same_Paper_Size(a, b.transposed());
}

// What a queue's driver offers. Asking the print server for it means
// fetching and reading the queue's whole driver description, which costs more
// than drawing a page; every job of a print run asks again, so an answer is
// kept for a moment: a queue or driver changed meanwhile is seen at most
// kQueueDetailsMaxAgeMs later (the check that a queue takes the job is made
// afresh for every job).
struct QueueDetails {
    bool exists = false;
    QList<QPageSize> sizes;
    bool customSizes = false;
    QSizeF lowMm;
    QSizeF highMm;
    qint64 readAt = 0; // ms since the epoch
};

constexpr qint64 kQueueDetailsMaxAgeMs = 2000;

const QueueDetails& queueDetails(const QString& name) {
    static QHash<QString, QueueDetails> kept;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Only the queues of this moment stay: names of old ones do not pile up.
    kept.removeIf([now](const auto& entry) {
        return now - entry.value().readAt > kQueueDetailsMaxAgeMs || now < entry.value().readAt;
    });
    auto it = kept.find(name);
    if (it != kept.end()) return *it;
    QueueDetails details;
    details.readAt = now;
    const QPrinterInfo info = name.isEmpty() ? QPrinterInfo() : QPrinterInfo::printerInfo(name);
    details.exists = !info.isNull();
    if (details.exists) {
        details.sizes = info.supportedPageSizes();
        details.customSizes = info.supportsCustomPageSizes();
        details.lowMm = info.minimumPhysicalPageSize().size(QPageSize::Millimeter);
        details.highMm = info.maximumPhysicalPageSize().size(QPageSize::Millimeter);
    }
    return *kept.insert(name, details);
}

bool isQueue(const QString& name) {
    return !name.isEmpty() && queueDetails(name).exists;
}

bool printerExists(const QString& name) {
    return name == Pdf_Printer_Name() || isQueue(name);
}

int32_t thousandths(double mm) {
    return int32_t(std::lround(mm * 1000));
}

PaperForm formOf(const QString& name, const QPageSize& size) {
    const QSizeF mm = size.size(QPageSize::Millimeter);
    return {name, thousandths(mm.width()), thousandths(mm.height()), size};
}

// The forms the program added, per printer. Kept in this process: the forms
// of a print queue are shared by every user of it, and a size one template
// needs is nobody else's business.
QHash<QString, QList<PaperForm>>& addedForms() {
    static QHash<QString, QList<PaperForm>> forms;
    return forms;
}

QByteArray nameBytes(const QString& name) {
    return name.toUtf8();
}

// Why a queue cannot take a job now; "" when it can. A queue that is paused
// still takes jobs: they wait in it.
QString queueProblem(const QString& name) {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nameBytes(name).constData(), nullptr);
    if (!dest)
        return QStringLiteral("找不到打印机“%1”（%2）").arg(name, Str_From_Ansi_Ptr(cupsLastErrorString()));
    const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    const bool refuses = accepting && qstrcmp(accepting, "false") == 0;
    cupsFreeDests(1, dest);
    if (refuses) return QStringLiteral("打印机“%1”现在不接受打印任务").arg(name);
    return {};
}

// Room for the title in a file name: most file systems allow 255 bytes,
// and the time, a number against a clash and ".pdf" follow it.
constexpr qsizetype kTitleBytes = 200;

QString pdfFileName(const QString& title) {
    // Whatever the title holds (a document's name is typed by users), the
    // name stays one file in the folder: no separator, no control character.
    QString base = title.trimmed();
    for (QChar& c : base)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            QStringLiteral("/\\:*?\"<>|").contains(c))
            c = u'_';
    // Nor a hidden file.
    for (qsizetype i = 0; i < base.size() && base[i] == u'.'; ++i)
        base[i] = u'_';
    if (base.isEmpty()) base = QStringLiteral("打印");
    while (base.toUtf8().size() > kTitleBytes)
        base.chop(base.size() >= 2 && base.at(base.size() - 1).isLowSurrogate() ? 2 : 1);
    return base + QLatin1Char('_') + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

// A file name in the folder that no file has yet.
QString newFileIn(const QString& folder, const QString& base) {
    const QDir dir(folder);
    QString path = dir.filePath(base + QStringLiteral(".pdf"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1 (%2).pdf").arg(base).arg(n));
    return path;
}

double printerOffset(const QString& deviceName, const QString& column) {
    auto db = Database::open(App().SettingsDBFile);
    auto rs = db->openRecordset(
        QStringLiteral("select [Left], [Top] from [Printers] where [DeviceName]=? and [isDel]=False"),
        {deviceName});
    if (rs->isEOF()) return 0;
    return Nz_Number(rs->value(column));
}

} // namespace

// ------------------------------------------------------------ printers

QString Pdf_Printer_Name() {
    return QStringLiteral("PDF 文件");
}

QString Pdf_Output_Folder() {
    if (!App().PdfOutputFolder.isEmpty()) return App().PdfOutputFolder;
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) documents = QDir::homePath();
    return QDir(documents).filePath(QStringLiteral("笺衡"));
}

QStringList Printer_Names() {
    QStringList names = QPrinterInfo::availablePrinterNames();
    names.append(Pdf_Printer_Name());
    return names;
}

QString Default_Printer_Name() {
    const QString queue = QPrinterInfo::defaultPrinterName();
    return queue.isEmpty() ? Pdf_Printer_Name() : queue;
}

QString Current_Printer_Name() {
    const QString chosen = App().CurrentPrinterName;
    if (!chosen.isEmpty() && Printer_Names().contains(chosen)) return chosen;
    return Default_Printer_Name();
}

void Set_Current_Printer_Name(const QString& name) {
    App().CurrentPrinterName = name;
}

QString Propose_Pdf_File(const QString& title) {
    const QString folder = Pdf_Output_Folder();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) return {};
    return newFileIn(folder, pdfFileName(title));
}

namespace {

// Qt turns a printer whose file name is cleared into the machine's default
// queue whenever a queue exists; the built-in PDF printer must stay a PDF
// printer without a file name, so that its next job gets a new file. The
// name is cleared on the print engine itself: through the printer object
// every job would look for the default queue (a request to the print server)
// and build the PDF engine anew, twice.
void clearPdfFileName(QPrinter& printer) {
    if (printer.outputFormat() == QPrinter::PdfFormat && printer.printEngine())
        printer.printEngine()->setProperty(QPrintEngine::PPK_OutputFileName, QString());
    if (printer.outputFileName().isEmpty() && printer.outputFormat() == QPrinter::PdfFormat) return;
    printer.setOutputFileName(QString());
    if (printer.outputFormat() != QPrinter::PdfFormat) printer.setOutputFormat(QPrinter::PdfFormat);
}

} // namespace

std::unique_ptr<QPrinter> Make_Printer(const QString& name) {
    std::unique_ptr<QPrinter> printer;
    if (name == Pdf_Printer_Name()) {
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        clearPdfFileName(*printer);
        printer->setPageSize(QPageSize(QPageSize::A4));
    } else {
        const QPrinterInfo info = QPrinterInfo::printerInfo(name);
        if (name.isEmpty() || info.isNull()) return nullptr;
        printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
        // Qt falls back to another printer for a name it does not know.
        if (printer->outputFormat() != QPrinter::NativeFormat || printer->printerName() != name)
            return nullptr;
    }
    printer->setPageOrientation(QPageLayout::Portrait);
    printer->setFullPage(true);
    printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    return printer;
}

bool Is_Pdf_Printer(const QPrinter& printer) {
    return printer.outputFormat() == QPrinter::PdfFormat;
}

QString Printer_Device_Name(const QPrinter& printer) {
    return Is_Pdf_Printer(printer) ? Pdf_Printer_Name() : printer.printerName();
}

// ------------------------------------------------------------ paper

const QList<PaperCode>& Paper_Codes() {
    static const QList<PaperCode> codes = [] {
        using P = QPageSize;
        struct Entry {
            const char* caption;
            QPageSize size;
        };
        const Entry entries[] = {
            {"用户自定义纸张", QPageSize()},
            {"信笺", P(P::Letter)},
            {"+A611小型信笺", P(P::LetterSmall)},
            {"小型报", P(P::Tabloid)},
            {"分类帐", P(P::Ledger)},
            {"法律文件", P(P::Legal)},
            {"声明书", P(P::Statement)},
            {"行政文件", P(P::ExecutiveStandard)},
            {"A3", P(P::A3)},
            {"A4", P(P::A4)},
            {"A4小号", P(P::A4Small)},
            {"A5", P(P::A5)},
            {"B4", P(P::JisB4)},
            {"B5", P(P::JisB5)},
            // Folio here is 8½ x 13 in, not Qt's 210 x 330 mm Folio.
            {"对开本", P(QSizeF(8.5, 13), P::Inch, QStringLiteral("Folio"), P::ExactMatch)},
            {"四开本", P(P::Quarto)},
            {"10x14英寸。", P(P::Imperial10x14)},
            {"11x17英寸。", P(P::Tabloid)},
            {"便条", P(P::Note)},
            {"#9信封", P(P::Envelope9)},
            {"#10信封", P(P::Envelope10)},
            {"#11信封", P(P::Envelope11)},
            {"#12信封", P(P::Envelope12)},
            {"#14信封", P(P::Envelope14)},
            // The C, D and E sheets are the ANSI sheets (17 x 22 in and up).
            {"C尺寸工作单", P(P::AnsiC)},
            {"D尺寸工作单", P(P::AnsiD)},
            {"E尺寸工作单", P(P::AnsiE)},
            {"DL型信封", P(P::EnvelopeDL)},
            {"C5型信封", P(P::EnvelopeC5)},
            {"C3型信封", P(P::EnvelopeC3)},
            {"C4型信封", P(P::EnvelopeC4)},
            {"C6型信封", P(P::EnvelopeC6)},
            {"C65型信封", P(P::EnvelopeC65)},
            {"B4型信封", P(P::EnvelopeB4)},
            {"B5型信封", P(P::EnvelopeB5)},
            {"B6型信封", P(P::EnvelopeB6)},
            {"信封", P(P::EnvelopeItalian)},
            {"信封大王", P(P::EnvelopeMonarch)},
            {"信封", P(P::EnvelopePersonal)},
            {"U.S.标准复写簿", P(P::FanFoldUS)},
            {"德国标准复写簿", P(P::FanFoldGerman)},
            {"德国法律复写簿", P(P::FanFoldGermanLegal)},
        };
        QList<PaperCode> list;
        for (const Entry& e : entries)
            list.append({int(list.size()), QString::fromUtf8(e.caption), e.size});
        return list;
    }();
    return codes;
}

namespace {

// The last code of the numbering the stored codes follow.
constexpr int kLastPaperCode = 118;

// Codes 1 to 118 with their sizes (invalid where the code has none).
const QList<QPageSize>& allCodeSizes() {
    static const QList<QPageSize> sizes = [] {
        QList<QPageSize> list;
        for (const PaperCode& p : Paper_Codes())
            list.append(p.size);
        for (int code = int(list.size()); code <= kLastPaperCode; ++code) {
            const QPageSize::PageSizeId id = QPageSize::id(code);
            list.append(id == QPageSize::Custom ? QPageSize() : QPageSize(id));
        }
        return list;
    }();
    return sizes;
}

} // namespace

QPageSize Paper_Size_Of_Code(int code) {
    const QList<QPageSize>& sizes = allCodeSizes();
    if (code < 1 || code >= sizes.size()) return QPageSize();
    return sizes[code];
}

int Paper_Code_Of_Size(const QPageSize& size) {
    if (!size.isValid()) return 0;
    // The same way round first: Ledger is Tabloid turned round.
    const QSizeF mm = size.size(QPageSize::Millimeter);
    const QList<QPageSize>& sizes = allCodeSizes();
    for (const QSizeF& wanted : {mm, mm.transposed()})
        for (int code = 1; code < sizes.size(); ++code)
            if (sizes[code].isValid() && Same_Paper_Size(sizes[code].size(QPageSize::Millimeter), wanted))
                return code;
    return 0;
}

bool Same_Paper_Size(const QSizeF& a, const QSizeF& b) {
    return std::abs(a.width() - b.width()) < kSameSizeMm && std::abs(a.height() - b.height()) < kSameSizeMm;
}

QList<QPageSize> Printer_Page_Sizes(const QString& deviceName) {
    QList<QPageSize> sizes;
    if (deviceName == Pdf_Printer_Name()) {
        for (const PaperCode& p : Paper_Codes())
            if (p.size.isValid()) sizes.append(p.size);
    } else if (isQueue(deviceName)) {
        sizes = queueDetails(deviceName).sizes;
    }
    return sizes;
}

bool Printer_Supports_Paper(const QString& deviceName, const QPageSize& size) {
    if (!size.isValid()) return false;
    if (deviceName == Pdf_Printer_Name()) return true;
    if (!isQueue(deviceName)) return false;
    const QueueDetails& info = queueDetails(deviceName);
    const QSizeF mm = size.size(QPageSize::Millimeter);
    if (info.customSizes) {
        const QSizeF low = info.lowMm;
        const QSizeF high = info.highMm;
        const auto fits = [&](const QSizeF& s) {
            return (low.isEmpty() ||
                    (s.width() >= low.width() - kSameSizeMm && s.height() >= low.height() - kSameSizeMm)) &&
                   (high.isEmpty() ||
                    (s.width() <= high.width() + kSameSizeMm && s.height() <= high.height() + kSameSizeMm));
        };
        if (fits(mm) || fits(mm.transposed())) return true;
    }
    const QList<QPageSize>& sizes = info.sizes;
    if (sizes.isEmpty()) return !info.customSizes;
    for (const QPageSize& s : sizes)
        if (sameSizeEitherWay(s.size(QPageSize::Millimeter), mm)) return true;
    return false;
}

// ------------------------------------------------------------ jobs

PrintJobResult Run_Print_Job(QPrinter& printer, const QString& title,
                             const std::function<void(PrinterTarget&)>& drawPages) {
    PrintJobResult result;
    if (printer.paintingActive()) {
        result.error = QStringLiteral("打印机“%1”正在打印另一份文档").arg(Printer_Device_Name(printer));
        return result;
    }
    const bool pdf = Is_Pdf_Printer(printer);
    const bool newFile = pdf && printer.outputFileName().isEmpty();
    if (newFile) {
        const QString folder = Pdf_Output_Folder();
        if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
            result.error = QStringLiteral("无法建立文件夹“%1”").arg(QDir::toNativeSeparators(folder));
            return result;
        }
        printer.setOutputFileName(newFileIn(folder, pdfFileName(title)));
    } else if (!pdf) {
        result.error = queueProblem(printer.printerName());
        if (!result.error.isEmpty()) return result;
    }
    result.pdfFile = pdf ? printer.outputFileName() : QString();
    printer.setDocName(title);

    bool ended = false;
    {
        PrinterTarget target(printer);
        if (target.isActive()) {
            drawPages(target);
            ended = target.end();
        }
    }

    if (pdf) {
        // The built-in printer starts every job on a new file.
        if (newFile) clearPdfFileName(printer);
        if (!ended || QFileInfo(result.pdfFile).size() == 0) {
            if (newFile) QFile::remove(result.pdfFile);
            result.error = QStringLiteral("无法写入文件“%1”").arg(QDir::toNativeSeparators(result.pdfFile));
            result.pdfFile.clear();
            return result;
        }
    } else {
        if (!ended) {
            result.error = QStringLiteral("打印机“%1”无法开始打印").arg(printer.printerName());
            return result;
        }
        // Qt hands the finished job to CUPS on this thread and keeps the
        // answer to itself; libcups keeps the status of the last request of
        // the thread, which is that hand-over (the queue check before the
        // job left it at success).
        if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
            result.error = QStringLiteral("打印机“%1”没有收下打印任务（%2）")
                               .arg(printer.printerName(), Str_From_Ansi_Ptr(cupsLastErrorString()));
            return result;
        }
    }
    result.ok = true;
    return result;
}

// ------------------------------------------------------------ spool queue

int32_t Get_Printer_Job_Count(const QString& deviceName) {
    if (deviceName == Pdf_Printer_Name()) return 0;
    // An empty name would ask for the jobs of every queue.
    if (deviceName.isEmpty()) return -1;
    cups_job_t* jobs = nullptr;
    const int count =
        cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nameBytes(deviceName).constData(), 0, CUPS_WHICHJOBS_ACTIVE);
    if (count > 0) cupsFreeJobs(count, jobs);
    return count < 0 ? -1 : count;
}

double Get_Printer_Left(const QString& deviceName) {
    return printerOffset(deviceName, QStringLiteral("Left"));
}

double Get_Printer_Top(const QString& deviceName) {
    return printerOffset(deviceName, QStringLiteral("Top"));
}

// ------------------------------------------------------------ orientation and paper forms

void Set_Printer_Orientation(QPrinter& printer, int16_t orientation) {
    if (Printer_Device_Name(printer).isEmpty()) return;
    printer.setPageOrientation(orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setDuplex(QPrinter::DuplexNone);
}

QList<PaperForm> Printer_Forms(const QString& deviceName) {
    QList<PaperForm> forms;
    if (!printerExists(deviceName)) return forms;
    // A driver names its sizes by key; the PDF printer's own Folio has none.
    const bool pdf = deviceName == Pdf_Printer_Name();
    for (const QPageSize& s : Printer_Page_Sizes(deviceName))
        forms.append(formOf(pdf && s.id() == QPageSize::Custom ? s.name() : s.key(), s));
    forms.append(addedForms().value(deviceName));
    return forms;
}

int16_t Find_Form_By_Size(const QString& deviceName, int32_t width, int32_t height, QString& formName) {
    const QList<PaperForm> forms = Printer_Forms(deviceName);
    for (qsizetype i = 0; i < forms.size() && i < 32767; ++i) {
        if (forms[i].width == width && forms[i].height == height) {
            formName = forms[i].name;
            return int16_t(i + 1);
        }
    }
    return 0;
}

QString Add_Paper_Form(const QString& deviceName, int32_t width, int32_t height, const QString& formName) {
    const QString failed = QStringLiteral("none");
    if (width <= 0 || height <= 0 || formName.isEmpty() || !printerExists(deviceName)) return failed;
    for (const PaperForm& f : Printer_Forms(deviceName))
        if (f.name == formName) return failed;
    const QPageSize size(QSizeF(width / 1000.0, height / 1000.0), QPageSize::Millimeter, formName,
                         QPageSize::ExactMatch);
    addedForms()[deviceName].append({formName, width, height, size});
    return formName;
}

int16_t Select_Paper_Form(QPrinter& printer, QString& formName, int32_t width, int32_t height) {
    const QString device = Printer_Device_Name(printer);
    if (!printerExists(device)) return 0;
    bool added = false;
    if (formName == kCustomFormName) {
        QString found;
        if (Find_Form_By_Size(device, width, height, found) == 0) {
            Add_Paper_Form(device, width, height, kCustomFormName);
            if (Find_Form_By_Size(device, width, height, found) == 0) return 0;
            added = true;
        }
        formName = found;
    }
    for (const PaperForm& f : Printer_Forms(device)) {
        if (f.name != formName) continue;
        if (!printer.setPageSize(f.size)) return 0;
        return added ? 2 : 1;
    }
    return 0;
}

QString Str_From_Ansi_Ptr(const char* text) {
    if (!text) return {};
    constexpr std::size_t kMaxBytes = 512;
    const std::size_t length = strnlen(text, kMaxBytes);
    if (length == kMaxBytes) return {};
    return QString::fromUtf8(text, qsizetype(length));
}

bool Printer_VYQ::UseForm(QPrinter& printer, QString& FormName, int32_t iWidth, int32_t iHeight) {
    // The custom form is made anew for every size: the old one would be found
    // by its name with its old size.
    if (FormName == kCustomFormName) RemoveForm(kCustomFormName);
    FormName = kCustomFormName;
    return Select_Paper_Form(printer, FormName, iWidth, iHeight) == 1;
}

bool Printer_VYQ::RemoveForm(const QString& FormName) {
    auto it = addedForms().find(PrinterName);
    if (it == addedForms().end()) return false;
    const qsizetype before = it->size();
    it->removeIf([&](const PaperForm& f) { return f.name == FormName; });
    return it->size() < before;
}

} // namespace jh
