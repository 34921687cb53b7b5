#pragma once

#include <QString>

#include <cstdint>

class QPrinter;

namespace jh {

// Prints one document of a template on the printer as one job: every page
// that has item boxes (page -1) or the one page given. The single print path
// of the program.
//
// Refuses without the right "Print" (the rights check says so). Gives the
// printer the template's paper ("纸张", or "纸张宽度" x "纸张高度" in mm when
// "纸张" is 0 or kPrinterPaperCode; a paper the printer does not have leaves
// it its own, a size of the template's own that it does not have falls back
// to a paper form of that size), its orientation ("Orientation" 2
// landscape) and the whole sheet as drawing area: positions count from the
// sheet's corner on every printer.
// Boxes move by "左边距" mm to the right and "右边距" mm down (with
// usePrinterTable, by the printer's row of the settings table instead). The
// printer keeps this set-up after the call.
//
// A stored document (id 1 or more) has its automatic items recomputed when it
// is marked changed, and once the job has reached the printer its "打印数量"
// goes up by 1 and "PrintMan"/"PrintDate" record the operator and the time;
// when the active template window's document list stands on it, through that
// row. Document 0 (the template's sample values) and temporary documents
// (negative ids) are printed without count or stamp. With an active template
// window whose list has no current document, only those are printed, and a
// temporary document only when it has values: the print commands pass -1
// for "no document", and a blank sheet would spoil a pre-printed form.
//
// A job that fails is reported in a message box and counts nothing; a page
// list without boxes starts no job. Nothing is thrown.
//
// A document is never drawn with automatic values that may be old: when
// another program holds the template (asked before anything is drawn, so
// that the count and the stamp can follow the job), or when a refresh of the
// template is running and the document is marked changed (a print started
// from a handler run during that refresh's yield), nothing is printed and
// the user is told. Nor is a stored document printed from a template that
// lacks the fields of its count and stamp (an older structure): the active
// template window on that file closes and has it upgraded, or else the user
// is told to upgrade it. A print that went out but whose count or stamp
// could not be stored is told too: a count is never lost in silence.
//
// How a print ended. `printed`: a job reached the printer or the file (also
// what the result gives as a truth value). `stopRun`: the user was told of
// something the next job would meet again (the template held or unreadable,
// a refresh running, an older structure, a count lost): a run of many jobs
// stops here. `pdfFile`: the file the built-in PDF printer wrote for the job,
// counted or not; empty for a queue's job and when nothing was written.
struct PrintResult {
    bool printed = false;
    bool stopRun = false;
    QString pdfFile{};
    operator bool() const { return printed; }
};
PrintResult Print_Document(QPrinter& printer, const QString& templatePath, int32_t docId, int16_t page,
                           bool usePrinterTable = false);

// The name of a document's print job, which the PDF printer's files take
// too: "<template title>_<document id>", and "_<document name>" after it when
// the stored document has a name ("名称"). Ids below 1 (the template's
// sample values, a print with no document, temporary documents) are no
// stored document: their jobs take the template title alone.
QString Print_Job_Title(const QString& templatePath, int32_t docId);

// 2 (landscape) when the template's "Orientation", read as a number and
// rounded, is 2; 1 (portrait) otherwise, also for a missing file or key.
int16_t Get_File_Orientation(const QString& templatePath);

} // namespace jh
