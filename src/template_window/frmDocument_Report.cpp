// The statistics report tab: building the sheet and keeping the widths the
// user gives its columns.

#include "template_window/frmDocument.h"

#include "core/AppState.h"
#include "core/FileInUse.h"
#include "platform/db/Database.h"
#include "platform/sheet/SheetView.h"
#include "template_window/DataControl.h"
#include "template_window/ReportColumns.h"

#include <QDate>

namespace jh {

void frmDocument::Load_Report_Data() {
    std::optional<DbError> failure;
    bool told = false; // the build's refresh of automatic items said why it failed
    try {
        Database& db = Template_Database();
        ReportInputs inputs{.templatePath = fileName_,
                            .organisation = App().AppUserName,
                            .today = QDate::currentDate(),
                            .documents = {}};
        if (reportQuery_)
            inputs.documents = Report_Documents(db, reportQuery_->condition, reportQuery_->params);
        else if (Recordset* list = Data5->recordset())
            inputs.documents = Report_Documents(*list);
        StatisticsReport report(F1Book1->sheet(), db);
        report.Load_Report_Data(inputs, reportCols_);
        failure = report.failure();
        told = report.refreshTold();
    } catch (const DbError& e) {
        // No connection or no document list: the sheet stays as it is.
        failure = e;
    }
    // A damaged file, whose pages the engine refused, is no older one and
    // no empty report: it is told as such, with the command that mends it.
    const bool damaged = failure && Is_File_Damaged_Error(*failure);
    reportUnread_ = failure && (Is_File_Busy_Error(*failure) || damaged);
    if (reportUnread_) {
        // What could be read of a held or damaged file is not the report:
        // the sheet says why it has none, and its columns are nobody's.
        reportCols_.clear();
        Sheet& sheet = F1Book1->sheet();
        sheet.clear();
        // Across the first columns, where the report's title stands, so
        // that it is read whole.
        constexpr int kAcross = 6;
        sheet.setMaxCol(kAcross);
        CellFormat across;
        across.hAlign = HAlign::CentreAcross;
        across.bold = true;
        across.fontSize = 12;
        sheet.applyFormat({1, 1, 1, kAcross}, across);
        sheet.setText(1, 1, damaged ? File_Damaged_Text().remove(u'\r') : File_Busy_Text());
    }
    F1Book1->refresh();
    // A report table or field the file lacks (changed since it was opened)
    // is an older structure, not an empty report.
    if (failure && Is_Missing_Structure_Error(*failure)) Close_And_Upgrade(QString());
    if (damaged && !told)
        Report_File_Damaged();
    else if (reportUnread_ && !damaged)
        Report_File_Busy();
}

bool frmDocument::EditPrintCol() {
    try {
        jh::EditPrintCol(Template_Database(), fileName_);
        return true;
    } catch (const DbError&) {
        return false;
    }
}

void frmDocument::F1Book1_ColumnWidthsChanged() {
    // The sheet of a refused build has none of the report's columns.
    if (reportUnread_) return;
    try {
        Save_Report_Column_Widths(Template_Database(), reportCols_, F1Book1->sheet());
    } catch (const DbError&) {
        // The widths are a convenience: a template that cannot be opened keeps
        // its stored ones.
    }
}

} // namespace jh
