#pragma once

#include <QList>
#include <QPageSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QPrinter;

namespace jh {

class PrinterTarget;

// ------------------------------------------------------------ printers

// Printers are the machine's CUPS queues plus one printer of the program's
// own, the built-in PDF printer: a fresh machine has no queue, and the program
// must still print. The PDF printer writes each job as a new PDF file into
// Pdf_Output_Folder(); it is chosen by name like a queue and never has jobs
// waiting. Its name has a blank, which CUPS does not allow in queue names, so
// it never hides a queue.
QString Pdf_Printer_Name(); // "PDF 文件"
// App().PdfOutputFolder when set, else the user's documents folder + "/笺衡".
QString Pdf_Output_Folder();

// Every printer the user can choose: the CUPS queues, then the PDF printer.
QStringList Printer_Names();
// The CUPS default queue; the PDF printer when no default is set.
QString Default_Printer_Name();
// The current printer: the one last chosen in the printer dialog while it is
// still there, else the default. Printing without a dialog uses it.
QString Current_Printer_Name();
void Set_Current_Printer_Name(const QString& name);
// A new file name in Pdf_Output_Folder() for a job of that title (see
// Print_Job_Title()), for a printer dialog to propose; empty when the folder
// cannot be made. The file is named "<title>_<yyyyMMdd-HHmmss>.pdf", with
// " (n)" before ".pdf" against a clash; separators, control characters and
// the other characters some file systems refuse become "_", leading dots
// too, and a title too long for a file name is cut.
QString Propose_Pdf_File(const QString& title);
// A printer object for a name of Printer_Names(), on the queue's own default
// paper (A4 for the PDF printer) until a template sets one; nullptr for a
// name that no printer has.
std::unique_ptr<QPrinter> Make_Printer(const QString& name);
// True for a printer object that writes a PDF file: the built-in PDF printer
// (no file name: every job gets a new file) or a file the user chose.
bool Is_Pdf_Printer(const QPrinter& printer);
// The name the spool queue and the printer table know the printer object
// by: its queue name, or Pdf_Printer_Name() for a PDF printer.
QString Printer_Device_Name(const QPrinter& printer);

// ------------------------------------------------------------ paper

// The paper codes templates store in "纸张": the paper-size numbers of the
// printers the templates were designed on (9 is A4), 0 for the template's own
// size in "纸张宽度" x "纸张高度" (mm). Codes 1 to 41 have the captions of the
// page setup's classic paper list; 42 to 118 are the further sizes of that
// numbering, as Qt knows them.
struct PaperCode {
    int code = 0;
    QString caption;
    QPageSize size;
};
// Codes 0 to 41, in order (entry i has code i).
const QList<PaperCode>& Paper_Codes();
// A paper of a printer's own list that has no code of its own: stored as
// this code with its size in "纸张宽度" x "纸张高度", and printed like the
// template's own size.
inline constexpr int kPrinterPaperCode = 256;
// The page size of a code; an invalid size for 0, kPrinterPaperCode and a
// code that has no size.
QPageSize Paper_Size_Of_Code(int code);
// The code of a page size: the first code of that size the same way round,
// else the first of that size turned round; 0 when none has it.
int Paper_Code_Of_Size(const QPageSize& size);

// Whether two paper sizes in millimetres are the same paper, the same way
// round: neither side differs by half a millimetre or more.
bool Same_Paper_Size(const QSizeF& a, const QSizeF& b);

// The paper sizes a printer offers, in its own order: what the driver of a
// queue lists, and for the PDF printer the sizes of Paper_Codes() in code
// order. Empty for an unknown printer or a driver that lists none.
QList<QPageSize> Printer_Page_Sizes(const QString& deviceName);

// Whether a job on the printer can have paper of this size: the PDF printer
// takes any size; a queue takes sizes its driver lists (either way round) and,
// when the driver allows user-defined sizes, any size within its limits. A
// queue whose driver lists no sizes at all (a raw queue) takes any size.
bool Printer_Supports_Paper(const QString& deviceName, const QPageSize& size);

// ------------------------------------------------------------ jobs

struct PrintJobResult {
    bool ok = false;
    QString error;   // why the job failed, for the user
    QString pdfFile; // the file a PDF printer wrote
};

// Runs one job on the printer as it is set up: drawPages draws every page on
// a target in twips of paper whose origin is the sheet's corner (the caller
// starts each page after the first). A PDF printer without a file name gets a
// new file in Pdf_Output_Folder() named as Propose_Pdf_File() names it; a
// queue must exist and accept jobs. ok only when the whole job reached the
// queue or the file.
PrintJobResult Run_Print_Job(QPrinter& printer, const QString& title,
                             const std::function<void(PrinterTarget&)>& drawPages);

// ------------------------------------------------------------ spool queue

// The jobs waiting or printing in the queue, of every user; 0 for the PDF
// printer; -1 when the queue cannot be read (no such printer, no server).
int32_t Get_Printer_Job_Count(const QString& deviceName);

// The printer's own print offsets in millimetres from the settings table
// "Printers" (the row of that DeviceName not marked isDel); 0 when it has no
// row or an empty value. Database errors reach the caller.
double Get_Printer_Left(const QString& deviceName);
double Get_Printer_Top(const QString& deviceName);

// ------------------------------------------------------------ orientation and paper forms

// Gives the job on this printer object the orientation (2 landscape, any
// other value portrait) and one-sided printing. Only the job changes: the
// queue's own defaults are shared by every user of the printer and stay as
// they are.
void Set_Printer_Orientation(QPrinter& printer, int16_t orientation);

// The custom form the print routine falls back to for a template's own paper.
inline const QString kCustomFormName = QStringLiteral("VYQ_Paper");

// A paper form of a printer; sizes in thousandths of a millimetre.
struct PaperForm {
    QString name;
    int32_t width = 0;
    int32_t height = 0;
    QPageSize size;
};

// A printer's forms: the sizes its driver lists (for the PDF printer, the
// sizes of Paper_Codes() in code order), then the forms the program added.
// Added forms live in this process only: a form made for one job never
// changes what other programs or users see. Empty for an unknown printer.
QList<PaperForm> Printer_Forms(const QString& deviceName);
// The 1-based position of the first form of exactly this size, its name in
// formName; 0 when none has it.
int16_t Find_Form_By_Size(const QString& deviceName, int32_t width, int32_t height, QString& formName);
// Adds a form covering the whole sheet; gives its name, or "none" when the
// size is not positive, the printer is unknown or the name is taken.
QString Add_Paper_Form(const QString& deviceName, int32_t width, int32_t height, const QString& formName);
// Gives the job on the printer object the paper of the form named formName.
// For kCustomFormName the form is looked up by size first (a form of exactly
// that size is used under its own name, which formName receives), and added
// when the printer has none. 0: nothing selected (unknown printer or form, a
// form that cannot be added, a size the printer object refuses); 1: an
// existing form selected; 2: the form was added and selected.
int16_t Select_Paper_Form(QPrinter& printer, QString& formName, int32_t width, int32_t height);
// The text before the first zero byte of a UTF-8 text, reading at most 512
// bytes; "" for a null pointer and when no zero byte comes within them.
QString Str_From_Ansi_Ptr(const char* text);

// Makes a job use a paper form of a given size, creating kCustomFormName
// anew for it when the printer has no form of exactly that size.
class Printer_VYQ {
public:
    // The printer RemoveForm acts on.
    QString PrinterName;

    // Removes an old kCustomFormName (when FormName names it), sets FormName
    // to kCustomFormName and selects the form of that size on the printer
    // object. True only when a form that already had this size was selected.
    bool UseForm(QPrinter& printer, QString& FormName, int32_t iWidth, int32_t iHeight);
    // True when a form the program added was removed; the driver's forms stay.
    bool RemoveForm(const QString& FormName);
};

} // namespace jh
