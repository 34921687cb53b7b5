#pragma once

#include "platform/db/Database.h"

#include <QColor>

#include <optional>

class QTableView;

namespace jh {

class RecordsetModel;

// The program's common look of its grids. Two schemes, chosen by the options
// file ([BackColor] BackColor: 0 or missing the light scheme 1, anything else
// the dark scheme 2), and a fixed light scheme with alternating rows for
// grids that must not follow the choice. Settings left empty are left as the
// grid was made.
enum class GridScheme { Light, Dark, Fixed };

struct GridLook {
    QColor background;
    std::optional<QColor> text;
    std::optional<int> fontPointSize;
    std::optional<bool> flat;
    std::optional<bool> alternatingRows;
    // The current row.
    QColor highlightRowBack;
    // Rows by their number, counted from 0, while rows alternate.
    std::optional<QColor> oddRowBack, oddRowText, evenRowBack, evenRowText;
    QColor headingBack;
    QColor headingText;
    std::optional<int> headingPointSize;
    std::optional<bool> headingBold;
    std::optional<bool> headingCentred;
    // The current row while the grid does not have the focus.
    QColor inactiveRowBack;
    QColor inactiveRowText;
};

GridLook Grid_Look(GridScheme scheme);
// The scheme the options file chooses for Style_Grid.
GridScheme Grid_Scheme_Chosen();
// Stands in for the desktop colour of the system the grids were first drawn
// on, behind the headings of the light schemes: this platform has no such
// colour to ask for.
QColor Desktop_Colour();
// The run's grid selection colour (AppState::GridSelColor, a colour number
// red + green * 256 + blue * 65536).
QColor Grid_Sel_Colour();

// Cells by the type of their field: text and memo left; Yes/No and dates
// centred; numbers, currency and all else right.
Qt::Alignment Field_Alignment(FieldType type);

// Applies a look to a table view.
void Apply_Grid_Look(QTableView& grid, const GridLook& look);
// The column pass: every column bound to a field is aligned by that field's
// type; a column whose field the recordset lacks goes left; an unbound column
// keeps its alignment.
void Align_Grid_Columns(QTableView& grid, RecordsetModel& data);

// Style a grid after its model has its recordset, so that the field types
// can be read. Nothing is reported.
void Style_Grid(QTableView& grid, RecordsetModel& data);
void Style_Grid_Fixed(QTableView& grid, RecordsetModel& data);

} // namespace jh
