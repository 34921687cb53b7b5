/*
 * Keeps the Report table, which holds the statistics report's columns, in step with the template's
 * items and the sheet. Report_Name folds numbered items into one family name. EditPrintCol adds
 * any missing rows. Save_Report_Column_Widths writes the sheet's widths back by column name.
 */
#include "template_window/ReportColumns.h"

#include "core/Helpers.h"
#include "output/ItemValues.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/sheet/Sheet.h"

#include <limits>

namespace jh {

QString Report_Name(const QString& itemName) {
    const qsizetype open = itemName.indexOf(u'(');
    if (open < 0 || !itemName.contains(u')')) return itemName;
    // Example: "x(10)" has its "(" at index 1, so left(2) gives "x(" and the result is "x(*)".
    return itemName.left(open + 1) + QStringLiteral("*)");
}

QString Report_Columns_Source() {
    return QStringLiteral("select * from Report");
}

void EditPrintCol(Database& db, const QString& templatePath) {
    // Going in Auto_ID order means the lowest-ordered member of a family creates its row, and the
    // later members find that row and are skipped.
    auto items = db.openRecordset(QStringLiteral("select TheName, Auto_ID from Item order by Auto_ID"));
    for (; !items->isEOF(); items->MoveNext()) {
        const QString name = Nz_Text(items->value(QStringLiteral("TheName"))).toText();
        const QString reportName = Report_Name(name);
        // Compared by the database, as it compares names everywhere else.
        const Variant found =
            db.scalar(QStringLiteral("select count(*) from Report where TheName = ?"), {Variant(reportName)});
        if (found.toLong() > 0) continue;
        db.execute(QStringLiteral("insert into Report (TheName, isPrint, PrintOrder) values (?, ?, ?)"),
                   {Variant(reportName), Variant(!Is_Item_Public(templatePath, name)),
                    items->value(QStringLiteral("Auto_ID"))});
    }
}

void Save_Report_Column_Widths(Database& db, const QStringList& reportCols, const Sheet& sheet) {
    if (reportCols.isEmpty()) return;
    // Sheet columns start at 1 while reportCols starts at 0; the loop stops at whichever of the
    // two runs out first.
    for (int i = 1; i <= sheet.maxCol() && i <= reportCols.size(); ++i) {
        try {
            const int width = sheet.columnWidth(i);
            if (width > std::numeric_limits<qint16>::max()) continue;
            const Variant id =
                db.scalar(QStringLiteral("select top 1 id from Report where TheName = ? order by id"),
                          {Variant(reportCols[i - 1])});
            if (id.isNull()) continue;
            db.execute(QStringLiteral("update Report set ColWidth = ? where id = ?"), {Variant(width), id});
        } catch (const DbError&) {
            // Each column on its own: a failing one leaves the others stored.
        }
    }
}

} // namespace jh
