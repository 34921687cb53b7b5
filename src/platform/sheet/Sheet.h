#pragma once

#include <QList>
#include <QString>

#include <map>
#include <optional>

namespace jh {

// Lines on the edges of cells.
enum class BorderLine { None, Hair, Thin };

enum class HAlign {
    General, // texts left, numbers right
    Left,
    Centre,
    Right,
    CentreAcross, // centred over the run of neighbouring cells that carry it too
};

enum class VAlign { Bottom, Centre, Top };

// How a cell looks. A format taken from or applied to a range also carries
// the lines between the range's cells (insideH, insideV); a single cell keeps
// only its four edges.
struct CellFormat {
    QString fontName = QStringLiteral("宋体");
    double fontSize = 9; // points
    bool bold = false;
    HAlign hAlign = HAlign::General;
    VAlign vAlign = VAlign::Bottom;
    bool wrap = false;
    BorderLine left = BorderLine::None;
    BorderLine top = BorderLine::None;
    BorderLine right = BorderLine::None;
    BorderLine bottom = BorderLine::None;
    BorderLine insideH = BorderLine::None;
    BorderLine insideV = BorderLine::None;

    bool operator==(const CellFormat&) const = default;
};

// A rectangle of cells, rows and columns numbered from 1, corners included.
struct CellRange {
    int row1 = 1, col1 = 1, row2 = 1, col2 = 1;
    bool contains(int row, int col) const { return row >= row1 && row <= row2 && col >= col1 && col <= col2; }
    bool operator==(const CellRange&) const = default;
};

// "A1", "AB12": the reference of a cell in letters and a row number.
QString Cell_Reference(int row, int col);
// "A1:C5" (or "A1" for one cell), as a print area or a selection is named.
QString Range_Reference(const CellRange& range);

// The statistics sheet: one worksheet of texts and numbers with cell
// formats, column widths, a row and column count, a selection and a print
// area. Only cells that were written or formatted take memory.
//
// Column widths are kept in 1/256 of a character of the default font, the
// unit the report's stored column widths (Report.ColWidth) are written in.
class Sheet {
public:
    static constexpr int MaxColumns = 256;
    // As many rows as a workbook can hold: a layout file naming a row beyond
    // cannot swell the sheet.
    static constexpr int MaxRows = 1048576;
    static constexpr int DefaultColumnWidth = 9 * 256;

    enum class Kind { Empty, Text, Number };

    // The used size: MaxRow and MaxCol. Lowering either drops what lies
    // beyond it; raising it adds empty cells.
    int maxRow() const { return maxRow_; }
    int maxCol() const { return maxCol_; }
    void setMaxRow(int rows);
    // At most MaxColumns; false (nothing changed) beyond it.
    bool setMaxCol(int cols);

    // Writing a cell outside the used size grows it; false (nothing written)
    // for a cell outside the sheet (row or column below 1, beyond MaxRows or
    // MaxColumns).
    bool setText(int row, int col, const QString& text);
    bool setNumber(int row, int col, double number);
    Kind kind(int row, int col) const;
    // What the sheet shows for the cell: a number in its general form
    // (Number_To_Text), a text unchanged, empty for an empty cell.
    QString text(int row, int col) const;
    // The cell's number: 0 for an empty cell or a cell that holds text.
    double number(int row, int col) const;

    // The cell's own format; the default format for a cell never formatted.
    CellFormat format(int row, int col) const;
    bool hasFormat(int row, int col) const;
    // Applies a format to every cell of the range. Its outer lines go on the
    // range's outer edges, its inside lines between the cells; the edges of
    // cells around the range are left alone.
    bool applyFormat(const CellRange& range, const CellFormat& format);

    int columnWidth(int col) const;
    bool setColumnWidth(int col, int width);
    bool hasCustomWidth(int col) const { return widths_.count(col) > 0; }

    // Empties the range's cells, contents and formats.
    void clearRange(const CellRange& range);
    // Back to a new sheet: no cells, default widths, size 0 × 0.
    void clear();

    // The selection (SetSelection, Selection) and the print area.
    void setSelection(const CellRange& range) { selection_ = range; }
    CellRange selection() const { return selection_; }
    QString selectionReference() const { return Range_Reference(selection_); }
    // The format of the selection: its first cell's format, with no lines
    // inside.
    CellFormat selectionFormat() const;
    void setPrintArea(const std::optional<CellRange>& area) { printArea_ = area; }
    std::optional<CellRange> printArea() const { return printArea_; }

    // Rows 1 to titleRows repeat at the top of every printed page.
    int titleRows() const { return titleRows_; }
    void setTitleRows(int rows) { titleRows_ = rows; }

    // Whether anything (content or format) is held for the cell.
    bool holds(int row, int col) const { return cells_.count(key(row, col)) > 0; }
    // The cells held, by row, then column.
    QList<std::pair<int, int>> heldCells() const;

private:
    struct Cell {
        Kind kind = Kind::Empty;
        QString text;
        double number = 0;
        std::optional<CellFormat> format;
    };
    static bool inside(int row, int col) { return row >= 1 && row <= MaxRows && col >= 1 && col <= MaxColumns; }
    static qint64 key(int row, int col) { return qint64(row) * (MaxColumns + 1) + col; }
    const Cell* cell(int row, int col) const;
    Cell& cellAt(int row, int col);
    void dropBeyond();

    std::map<qint64, Cell> cells_; // ordered by row, then column
    std::map<int, int> widths_;
    int maxRow_ = 0;
    int maxCol_ = 0;
    CellRange selection_;
    std::optional<CellRange> printArea_;
    int titleRows_ = 0;
};

} // namespace jh
