#pragma once

#include "platform/base/Variant.h"
#include "platform/db/Database.h"
#include "platform/sheet/Sheet.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace jh {

class Database;
class Recordset;

// Sums of the statistics row, taken on the decimal texts of the cells'
// numbers, so that 0.1 + 0.2 gives 0.3 and not 0.30000000000000004. Numbers
// whose decimal text has more places than the exact sum can hold fall back
// to binary arithmetic.
class DecimalSum {
public:
    void add(double value);
    // The sum in the general number form (Number_To_Text).
    QString text() const;
    double value() const;
    // The sum divided by count, to two decimals (halves away from zero),
    // read back as a number: "AVG" of the statistics row. Not finite when
    // even the average lies beyond what a number holds.
    double average(qint64 count) const;
    // The sum lies beyond what a number holds (two values of 1E+308): it has
    // no number to be shown as.
    bool overflowed() const;

private:
    __int128 mantissa_ = 0; // value = mantissa_ / 10^scale_
    int scale_ = 0;
    bool exact_ = true;
    // Wider than a number, so that a sum beyond a number's range (whose
    // average may lie within it) is still known.
    long double approx_ = 0;
};

// What the statistics row shows for a sum or an average beyond what a
// number holds, in place of "Infinity".
inline constexpr const char* kStatisticOverflow = "数值溢出";

// The statistics cell's text for a column of body rows (first to last, in
// column col) and a Report.Calc code; nothing for a code outside 0 to 5.
// "Max" and "Min" decide by the cell of row firstBody, which is the label row
// when there are no body rows.
std::optional<QString> Statistics_Text(const Sheet& sheet, int col, int firstBody, int lastBody, int calc);

// The three body cell formats made once with the window: all bold, 9 points,
// vertically centred, wrapped, framed on the left, right and bottom; the
// centred one has a thin top line, the others a hairline.
CellFormat FmtCentre();
CellFormat FmtLeft();
CellFormat FmtRight();

// What a build of the statistics report reads besides the template.
struct ReportInputs {
    QString templatePath;    // the window's FileName
    QString organisation;    // AppUserName, title row 1
    QDate today;             // title row 3
    QList<qint32> documents; // the window's document list, in its order
};

// The documents of the window's list, in the list's order, read from an
// independent copy so the list's own current document does not move.
QList<qint32> Report_Documents(const Recordset& documentList);
// The documents that a query condition on TaoDa selects ("where" part, with
// "?" parameters), in id order: the report over a document query's result.
QList<qint32> Report_Documents(Database& db, const QString& condition, const QList<Variant>& params);

// The statistics report on a sheet, built from a template's tables through
// its connection: three title rows, the header row 4, body rows, the label
// and statistics rows (Load_Report_Data and Read_TDBGrid_Data).
class StatisticsReport {
public:
    static constexpr int HeaderRow = 4;
    static constexpr int TitleRows = 4;

    StatisticsReport(Sheet& sheet, Database& db) : sheet_(sheet), db_(db) {}

    // Rebuilds the sheet from nothing. Gives false when a step failed: the
    // build ends there and the sheet keeps what was written so far (a
    // damaged layout workbook leaves it cleared, without title rows). Never
    // throws. reportCols receives the report names of the printed columns.
    bool Load_Report_Data(const ReportInputs& inputs, QStringList& reportCols);
    // The database error that ended the last build, when one did (a
    // template without the Report table, say).
    const std::optional<DbError>& failure() const { return failure_; }
    // Whether the refresh of automatic items during the last build failed
    // and told the user why itself (a held or a damaged file, say).
    bool refreshTold() const { return refreshTold_; }

    // Header, body, label and statistics rows for the printed columns
    // (the sheet's column count). Throws on failure.
    void Read_TDBGrid_Data(const ReportInputs& inputs, QStringList& reportCols);

    // The layout workbook read before each build: the template's path with
    // "vts" for its last three characters.
    static QString Layout_File(const QString& templatePath);
    static QString Report_Title(const QString& templatePath);

private:
    void writeTitleRows(const ReportInputs& inputs);
    QString itemType(const QString& templatePath, const QString& name);

    Sheet& sheet_;
    Database& db_;
    QHash<QString, QString> types_;
    std::optional<DbError> failure_;
    bool refreshTold_ = false;
};

} // namespace jh
