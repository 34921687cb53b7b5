/*
 * Builds a grid look from a scheme, applies it to a QTableView through its palette, fonts, frame
 * and a style sheet, and then aligns each column by the type of its field. Style_Grid takes the
 * scheme from the options file and Style_Grid_Fixed always uses the fixed light scheme. Both run
 * the same two steps in order: Apply_Grid_Look, then Align_Grid_Columns. The column pass reads
 * field types from the model's recordset, so it needs the recordset set before it runs.
 */
#include "core/GridStyle.h"

#include "core/AppState.h"
#include "core/Settings.h"
#include "platform/base/Variant.h"
#include "platform/db/Recordset.h"
#include "platform/widgets/RecordsetModel.h"

#include <QHeaderView>
#include <QTableView>

namespace jh {

namespace {

// Gives #rrggbb for style sheets; any alpha of the colour is dropped.
QString css(const QColor& c) {
    return c.name(QColor::HexRgb);
}

} // namespace

QColor Desktop_Colour() {
    return QColor(58, 110, 165);
}

QColor Grid_Sel_Colour() {
    // Colour number to channels: the low byte is red, the next is green, the third is blue. For
    // example, 255 + 128 * 256 = 33023 gives red 255, green 128, blue 0.
    const int n = App().GridSelColor;
    return QColor(n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF);
}

GridLook Grid_Look(GridScheme scheme) {
    GridLook look;
    // The dark scheme sets no row colours and no heading font, and it turns alternating rows off,
    // so its grids never get the row rules of the style sheet.
    if (scheme == GridScheme::Dark) {
        look.background = QColor(180, 196, 226);
        look.text = QColor(255, 255, 255);
        look.alternatingRows = false;
        look.highlightRowBack = QColor(200, 100, 100);
        look.headingBack = QColor(159, 63, 111);
        look.headingText = QColor(127, 239, 175);
        look.inactiveRowBack = Grid_Sel_Colour();
        look.inactiveRowText = QColor(0, 255, 255);
        return look;
    }
    look.background = QColor(215, 211, 189);
    look.highlightRowBack = QColor(180, 180, 100);
    look.oddRowBack = QColor(221, 221, 221);
    look.oddRowText = QColor(0, 0, 0);
    look.evenRowBack = QColor(206, 206, 206);
    look.evenRowText = QColor(0, 0, 0);
    look.headingBack = Desktop_Colour();
    look.headingText = QColor(255, 255, 255);
    look.headingPointSize = 12;
    look.headingBold = true;
    look.headingCentred = true;
    look.inactiveRowBack = QColor(153, 153, 153);
    look.inactiveRowText = QColor(255, 255, 255);
    // Fixed is the only scheme that turns alternation on. Light leaves alternatingRows empty, so
    // the grid keeps its own setting, and uses a 9-point flat box instead.
    if (scheme == GridScheme::Fixed) {
        look.alternatingRows = true;
    } else {
        look.fontPointSize = 9;
        look.flat = true;
    }
    return look;
}

GridScheme Grid_Scheme_Chosen() {
    const QString value =
        Read_Ini(App().OptionsIniFile, QStringLiteral("BackColor"), QStringLiteral("BackColor"));
    // Any value that Val_Number reads as 0 picks Light; every other number picks Dark. Fixed is
    // never returned here.
    return Val_Number(value) == 0 ? GridScheme::Light : GridScheme::Dark;
}

Qt::Alignment Field_Alignment(FieldType type) {
    switch (type) {
    case FieldType::Text:
    case FieldType::Memo:
        return Qt::AlignLeft | Qt::AlignVCenter;
    case FieldType::Boolean:
    case FieldType::Date:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
        return Qt::AlignRight | Qt::AlignVCenter;
    }
}

void Apply_Grid_Look(QTableView& grid, const GridLook& look) {
    QPalette p = grid.palette();
    p.setColor(QPalette::Base, look.background);
    if (look.text) p.setColor(QPalette::Text, *look.text);
    if (look.oddRowBack) p.setColor(QPalette::AlternateBase, *look.oddRowBack);
    // Only the Active and Inactive groups are set, so a disabled grid keeps its own highlight
    // colours. Highlighted text is set for the inactive group only.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        const bool active = group == QPalette::Active;
        p.setColor(group, QPalette::Highlight, active ? look.highlightRowBack : look.inactiveRowBack);
        if (!active) p.setColor(group, QPalette::HighlightedText, look.inactiveRowText);
    }
    grid.setPalette(p);

    if (look.fontPointSize) {
        QFont f = grid.font();
        f.setPointSize(*look.fontPointSize);
        grid.setFont(f);
    }
    if (look.flat && *look.flat) {
        grid.setFrameShape(QFrame::Box);
        grid.setFrameShadow(QFrame::Plain);
        grid.setLineWidth(1);
    }
    if (look.alternatingRows) grid.setAlternatingRowColors(*look.alternatingRows);

    // The current row is drawn across the whole row, as the grids always
    // highlighted it.
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);

    QHeaderView* heading = grid.horizontalHeader();
    QFont hf = heading->font();
    if (look.headingPointSize) hf.setPointSize(*look.headingPointSize);
    if (look.headingBold) hf.setBold(*look.headingBold);
    heading->setFont(hf);
    if (look.headingCentred && *look.headingCentred) heading->setDefaultAlignment(Qt::AlignCenter);

    // The palette alone cannot give the rows a colour of their own apart
    // from the grid's background, nor colour the headings under every
    // platform style: a style sheet carries the colours.
    const QColor text = look.text.value_or(grid.palette().color(QPalette::Text));
    QString sheet =
        QStringLiteral("QTableView { background-color: %1; color: %2; "
                       "selection-background-color: %3; }\n"
                       "QTableView:!active { selection-background-color: %4; selection-color: %5; }\n")
            .arg(css(look.background), css(text), css(look.highlightRowBack), css(look.inactiveRowBack),
                 css(look.inactiveRowText));
    if (grid.alternatingRowColors() && look.evenRowBack && look.oddRowBack) {
        sheet += QStringLiteral(
                     "QTableView::item:!alternate { background-color: %1; color: %2; }\n"
                     "QTableView::item:alternate { background-color: %3; color: %4; }\n"
                     "QTableView::item:selected { background-color: %5; color: palette(highlighted-text); }\n"
                     "QTableView::item:selected:!active { background-color: %6; color: %7; }\n")
                     .arg(css(*look.evenRowBack), css(look.evenRowText.value_or(text)), css(*look.oddRowBack),
                          css(look.oddRowText.value_or(text)), css(look.highlightRowBack),
                          css(look.inactiveRowBack), css(look.inactiveRowText));
    }
    sheet += QStringLiteral("QHeaderView::section:horizontal { background-color: %1; color: %2; "
                            "border: 1px solid %3; padding: 2px; }\n")
                 .arg(css(look.headingBack), css(look.headingText), css(look.headingBack.darker(150)));
    grid.setStyleSheet(sheet);
}

void Align_Grid_Columns(QTableView& grid, RecordsetModel& data) {
    Recordset* rs = data.recordset();
    QHeaderView* heading = grid.horizontalHeader();
    for (int column = 0; column < data.columnCount(); ++column) {
        // The header may have fewer sections than the model has columns, so only the sections the
        // header has get a resize mode.
        if (column < heading->count()) heading->setSectionResizeMode(column, QHeaderView::Interactive);
        const QString name = data.columnField(column);
        // An unbound column keeps whatever alignment it had.
        if (name.isEmpty()) continue;
        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
        // A field the recordset lacks, or a null recordset, keeps the left default.
        if (rs && rs->fieldIndex(name) >= 0) {
            try {
                alignment = Field_Alignment(rs->field(name).type);
            } catch (const DbError&) {
                // A field that cannot be described stays left.
            }
        }
        data.setColumnAlignment(column, alignment);
    }
}

void Style_Grid(QTableView& grid, RecordsetModel& data) {
    Apply_Grid_Look(grid, Grid_Look(Grid_Scheme_Chosen()));
    Align_Grid_Columns(grid, data);
}

void Style_Grid_Fixed(QTableView& grid, RecordsetModel& data) {
    Apply_Grid_Look(grid, Grid_Look(GridScheme::Fixed));
    Align_Grid_Columns(grid, data);
}

} // namespace jh
