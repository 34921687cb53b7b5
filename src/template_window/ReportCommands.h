#pragma once

namespace jh {

class frmDocument;
class frmMain;

// The main window's statistics-report tools on the active template window:
// rep_DataFind (the document query, then a rebuild from the documents it
// leaves), rep_PrintView (preview), rep_Print (print with the printer dialog),
// rep_Fields (the column dialog, then a rebuild) and rep_Save (save as an
// .xlsx workbook or CSV). Without a template window they do nothing.
void Register_Report_Commands(frmMain& main);

// The commands' work on one window, for the handlers and for tests.
void Preview_Report(frmDocument& window);
void Print_Report(frmDocument& window);
void Choose_Report_Fields(frmDocument& window);
void Save_Report(frmDocument& window);
void Query_Report(frmDocument& window);

} // namespace jh
