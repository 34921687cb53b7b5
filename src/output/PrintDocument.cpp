#include "output/PrintDocument.h"

#include "core/AppState.h"
#include "core/FileInUse.h"
#include "core/Helpers.h"
#include "core/Paths.h"
#include "core/Rights.h"
#include "core/Settings.h"
#include "output/AutoItems.h"
#include "output/DocumentListLink.h"
#include "output/PageRenderer.h"
#include "output/Printers.h"
#include "output/TemplateStore.h"
#include "platform/base/Units.h"
#include "platform/base/Variant.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/draw/DrawTarget.h"

#include <QDateTime>
#include <QPrinter>
#include <QScopeGuard>

#include <limits>
#include <optional>

namespace jh {

namespace {

// A template setting read as a number: 0 when it is missing, empty, not a
// number or cannot be read.
double numberSetting(const QString& templatePath, const char* key) {
    try {
        return Val_Number(Get_File_Setting(templatePath, QString::fromUtf8(key)));
    } catch (const DbError&) {
        return 0;
    }
}

double numberSetting(Database& db, const char* key) {
    try {
        return Val_Number(Get_File_Setting(db, QString::fromUtf8(key)));
    } catch (const DbError&) {
        return 0;
    }
}

std::optional<int32_t> wholeNumber(double v) {
    const double r = Round_Half_Even(v);
    if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return int32_t(r);
}

bool hasCurrentRow(const Recordset* list) {
    return list && !list->isBOF() && !list->isEOF();
}

// Document 0 is the template's own sample values; a negative id is a
// temporary document, which exists only through its value rows.
bool isSampleOrFilledTemporary(Database& db, int32_t docId) {
    if (docId == 0) return true;
    if (docId > 0) return false;
    try {
        return Nz_Number(db.scalar(QStringLiteral("select count(*) from [td_Item] where [TaoDa_id]=?"),
                                   {qint64(docId)})) > 0;
    } catch (const DbError&) {
        return false;
    }
}

// The pages to print, in ascending order: the pages that have boxes (not the
// system rows), or the one page asked for when it has some.
QList<int16_t> pagesToPrint(Database& db, int16_t page) {
    QList<int16_t> pages;
    for (const Variant& v : TemplateStore(db).Pages()) {
        if (v.isNull()) continue;
        if (page == -1 || v.toLong() == page) pages.append(int16_t(v.toLong()));
    }
    return pages;
}

int16_t fileOrientation(Database& db) {
    return wholeNumber(numberSetting(db, "Orientation")) == 2 ? 2 : 1;
}

// The job title of Print_Job_Title, the document's name read through the
// caller's connection.
QString jobTitle(Database* db, const QString& templatePath, int32_t docId) {
    // The template's own values (0, the canvas's -1) and temporary documents
    // are no stored document: their jobs are the template's, without a
    // number no list shows.
    if (docId < 1) return Get_File_Title(templatePath);
    QString title = Get_File_Title(templatePath) + QLatin1Char('_') + QString::number(docId);
    if (!db) return title;
    try {
        const QString name =
            Nz_Text(db->scalar(QStringLiteral("select [名称] from [TaoDa] where [id]=?"), {qint64(docId)}))
                .toText()
                .trimmed();
        if (!name.isEmpty()) title += QLatin1Char('_') + name;
    } catch (const DbError&) {
        // Without its name the job is still told apart by the id.
    }
    return title;
}

// Sets up the printer for the template's paper and orientation.
void preparePaper(QPrinter& printer, Database& db) {
    const QString device = Printer_Device_Name(printer);
    double widthMm = 0;
    double heightMm = 0;
    const std::optional<int32_t> code = wholeNumber(numberSetting(db, "纸张"));
    // A paper of the printer's own list that has no code is kept by its
    // size, like the template's own.
    if (code != 0 && code != kPrinterPaperCode) {
        // A paper the printer does not have is ignored: it keeps its own.
        const QPageSize size = code ? Paper_Size_Of_Code(*code) : QPageSize();
        if (Printer_Supports_Paper(device, size)) printer.setPageSize(size);
    } else {
        widthMm = numberSetting(db, "纸张宽度");
        heightMm = numberSetting(db, "纸张高度");
    }

    const int16_t orientation = fileOrientation(db);
    const bool orientationTaken =
        printer.setPageOrientation(orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);

    bool sizeTaken = true;
    if (widthMm > 0 && heightMm > 0) {
        // The template's own paper, in whole twips as the layouts were made.
        const double widthTwips = Round_Half_Even(widthMm * kTwipsPerMm);
        const double heightTwips = Round_Half_Even(heightMm * kTwipsPerMm);
        const QPageSize size(QSizeF(widthTwips / kTwipsPerMm, heightTwips / kTwipsPerMm),
                             QPageSize::Millimeter, QStringLiteral("用户自定义纸张"), QPageSize::ExactMatch);
        sizeTaken = Printer_Supports_Paper(device, size) && printer.setPageSize(size);
    }

    if (!orientationTaken || !sizeTaken) {
        Set_Printer_Orientation(printer, orientation);
        const std::optional<int32_t> width = wholeNumber(widthMm * 1000);
        const std::optional<int32_t> height = wholeNumber(heightMm * 1000);
        if (width && height) {
            Printer_VYQ paperHelper;
            paperHelper.PrinterName = device;
            QString form = kCustomFormName;
            paperHelper.UseForm(printer, form, *width, *height);
        }
    }

    // Positions count from the sheet's corner: a form calibrated on one
    // printer stays calibrated on the next, whatever margins its driver has.
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// Counts the print of a stored document and stamps the operator and the
// time. Through the window's document list when it stands on the document,
// so that its grids show the new count; directly in the file otherwise.
// Gives the error when the count could not be stored.
std::optional<DbError> countPrint(Database& db, int32_t docId) {
    const Variant man = App().CurOperator;
    const Variant now = Variant::fromDateTime(QDateTime::currentDateTime());

    DocumentListLink* window = Active_Document_List();
    Recordset* list = window ? window->Data5Recordset() : nullptr;
    if (hasCurrentRow(list) && list->EditMode() == Recordset::EditNone) {
        try {
            if (list->value(QStringLiteral("id")).toLong() == docId) {
                window->setSkipReposition(true);
                // Stored, the row change has used the flag up; refused, no row
                // change came, and the flag must not outlive this print.
                const auto used = qScopeGuard([window] { window->setSkipReposition(false); });
                TemplateStore::Count_Print_On_Row(*list, man, now);
                return std::nullopt;
            }
        } catch (const DbError& e) {
            // Held by another program, the file would keep the second way
            // waiting as long and refuse it the same.
            if (Is_File_Busy_Error(e)) return e;
        }
    }

    try {
        TemplateStore(db).Count_Print(docId, man, now);
    } catch (const DbError& e) {
        return e;
    }
    return std::nullopt;
}

// Whether the template lacks what the count and the stamp of a print are
// stored in; the error that says so, or that kept the definitions from being
// read.
std::optional<DbError> missingCountFields(Database& db) {
    try {
        const TableDef documents = db.tableDef(QStringLiteral("TaoDa"));
        for (const char* name : {"id", "打印数量", "PrintMan", "PrintDate"})
            if (!documents.field(QString::fromUtf8(name)))
                return DbError(3265, QStringLiteral("在此集合中找不到项目 '%1'。").arg(QString::fromUtf8(name)));
    } catch (const DbError& e) {
        return e;
    }
    return std::nullopt;
}

// A template of an older structure: nothing is printed. The window showing
// it closes and has it upgraded; where none can, the user is told to upgrade
// it. A run stops: every job would meet the same.
PrintResult oldStructure(const QString& templatePath) {
    DocumentListLink* window = Active_Document_List();
    if (!window || !window->Upgrade_Old_Structure(templatePath))
        Msg_Box(QStringLiteral("请关闭文件后升级该文件"), vbCritical | vbOKOnly);
    return {false, true};
}

// The template another program holds, or that cannot be opened: told once;
// the jobs after this one would meet it again.
PrintResult cannotOpen(const DbError& e, const QString& templatePath) {
    if (Is_File_Busy_Error(e))
        Report_File_Busy();
    else if (Is_File_Damaged_Error(e))
        Report_File_Damaged(QStringLiteral("打印失败"));
    else
        Msg_Box(e.description() + QStringLiteral("\n") + templatePath, vbCritical,
                QStringLiteral("打印失败"));
    return {false, true};
}

} // namespace

QString Print_Job_Title(const QString& templatePath, int32_t docId) {
    std::unique_ptr<Database> db;
    if (docId >= 1) {
        try {
            db = Database::open(templatePath, true);
        } catch (const DbError&) {
            // Without its name the job is still told apart by the id.
            return Get_File_Title(templatePath) + QLatin1Char('_') + QString::number(docId);
        }
    }
    return jobTitle(db.get(), templatePath, docId);
}

int16_t Get_File_Orientation(const QString& templatePath) {
    return wholeNumber(numberSetting(templatePath, "Orientation")) == 2 ? 2 : 1;
}

PrintResult Print_Document(QPrinter& printer, const QString& templatePath, int32_t docId, int16_t page,
                           bool usePrinterTable) {
    try {
        if (!Check_Right(QString::fromLatin1(kRightPrint))) return {};
    } catch (const DbError& e) {
        Msg_Box(e.description(), vbCritical);
        return {};
    }

    // Window events are handled while a page is drawn: a timer of a print
    // run may ask for the next document before this one is done.
    if (printer.paintingActive()) {
        Msg_Box(QStringLiteral("打印机“%1”正在打印另一份文档").arg(Printer_Device_Name(printer)), vbCritical,
                QStringLiteral("打印失败"));
        return {};
    }

    std::unique_ptr<Database> db;
    try {
        db = Database::open(templatePath);
    } catch (const DbError& e) {
        return cannotOpen(e, templatePath);
    }
    // A document of its own (not the template's sample values) ends in
    // writes: its automatic items, values typed as expressions, the count and
    // the stamp. A file another program holds is found now, before anything
    // is drawn, and not after the job, when the count could only be lost. A
    // file this program may not write at all still prints; its lost count is
    // told after the job.
    if (docId != 0) {
        try {
            db->checkWritable();
        } catch (const DbError& e) {
            if (Is_File_Busy_Error(e)) return cannotOpen(e, templatePath);
        }
    }

    DocumentListLink* window = Active_Document_List();
    if (window && !hasCurrentRow(window->Data5Recordset()) && !isSampleOrFilledTemporary(*db, docId))
        return {};

    // A stored document's job goes out only where its count can be stored:
    // a template without the count's fields would print it again and again
    // without one.
    if (docId >= 1) {
        if (const std::optional<DbError> e = missingCountFields(*db))
            return Is_Missing_Structure_Error(*e) ? oldStructure(templatePath) : cannotOpen(*e, templatePath);
    }

    switch (Refresh_Public_Items(*db, docId)) {
    case RefreshResult::Done:
        break;
    case RefreshResult::Failed:
        // An older structure, told by the refresh: what is stored is printed.
        break;
    case RefreshResult::FileBusy:
        return {false, true};
    case RefreshResult::Running:
        // Started during that refresh's yield, this print cannot wait for it;
        // drawn now, the document would show its old automatic values.
        Msg_Box(QStringLiteral("正在计算这个模板的自动项，请稍后再打印"), vbOKOnly | vbExclamation,
                QStringLiteral("打印"));
        return {false, true};
    }

    preparePaper(printer, *db);

    // The drawing target measures in twips of paper already: nothing to set.
    double offsetX = 0;
    double offsetY = 0;
    if (usePrinterTable) {
        try {
            offsetX = Get_Printer_Left(Printer_Device_Name(printer));
            offsetY = Get_Printer_Top(Printer_Device_Name(printer));
        } catch (const DbError&) {
        }
    } else {
        offsetX = numberSetting(*db, "左边距");
        offsetY = numberSetting(*db, "右边距");
    }

    QList<int16_t> pages;
    try {
        pages = pagesToPrint(*db, page);
    } catch (const DbError& e) {
        return cannotOpen(e, templatePath);
    }
    if (pages.isEmpty()) return {};

    const QString title = jobTitle(db.get(), templatePath, docId);
    const PrintJobResult job = Run_Print_Job(printer, title, [&](PrinterTarget& target) {
        for (qsizetype i = 0; i < pages.size(); ++i) {
            if (i > 0) target.newPage();
            double fontScale = 1;
            Render_Page(target, *db, templatePath, docId, pages[i], fontScale, offsetX, offsetY);
        }
    });
    if (!job.ok) {
        QString text = job.error;
        if (docId >= 1) text += QStringLiteral("\n这次打印没有计入打印数量。");
        Msg_Box(text, vbCritical, QStringLiteral("打印失败"));
        return {};
    }

    if (docId >= 1) {
        if (const std::optional<DbError> lost = countPrint(*db, docId)) {
            const QString why =
                Is_File_Busy_Error(*lost) ? QStringLiteral("文件正被其它程序使用。") : lost->description();
            Msg_Box(QStringLiteral("文档已打印，但打印数量和打印时间没有记入：\n") + why, vbCritical,
                    QStringLiteral("打印"));
            return {true, true, job.pdfFile};
        }
    }
    return {true, false, job.pdfFile};
}

} // namespace jh
