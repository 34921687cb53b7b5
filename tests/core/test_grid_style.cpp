/*
 * Checks how grid styling turns a colour scheme into a look and applies it to a QTableView and its
 * RecordsetModel. Grid_Look gives each scheme its colours plus optional font and row settings.
 * Field_Alignment maps a field type to an alignment. Grid_Scheme_Chosen picks Light or Dark from
 * the BackColor value in the options file. In the fixture, three DatumFields rows are bound to a
 * model with six columns, and the model is shown in a view. Each test sets options first, then
 * calls Style_Grid or Style_Grid_Fixed, and reads back the palette, fonts, column alignments or
 * drawn pixels.
 */
#include "core/GridStyle.h"

#include "core/AppState.h"
#include "core/Settings.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/widgets/RecordsetModel.h"
#include "support/ProgramFolder.h"

#include <QHeaderView>
#include <QTableView>

#include <gtest/gtest.h>

using namespace jh;

namespace {

TEST(GridLook, SchemesCarryTheirColours) {
    struct Case {
        GridScheme scheme;
        QColor background, highlight, headingBack, headingText, inactiveBack, inactiveText;
    };
    const QColor white(255, 255, 255);
    // Light and Fixed carry the same six colours here, so the fixed scheme looks like Light for
    // these fields and differs only in its optional settings.
    const Case cases[] = {
        {GridScheme::Light,
         {215, 211, 189},
         {180, 180, 100},
         Desktop_Colour(),
         white,
         {153, 153, 153},
         white},
        {GridScheme::Fixed,
         {215, 211, 189},
         {180, 180, 100},
         Desktop_Colour(),
         white,
         {153, 153, 153},
         white},
        {GridScheme::Dark,
         {180, 196, 226},
         {200, 100, 100},
         {159, 63, 111},
         {127, 239, 175},
         {53, 137, 187},
         {0, 255, 255}},
    };
    for (const Case& c : cases) {
        // Tags any failure with the scheme's integer value, so a failing case in the loop can be
        // told apart.
        SCOPED_TRACE(int(c.scheme));
        const GridLook look = Grid_Look(c.scheme);
        EXPECT_EQ(look.background, c.background);
        EXPECT_EQ(look.highlightRowBack, c.highlight);
        EXPECT_EQ(look.headingBack, c.headingBack);
        EXPECT_EQ(look.headingText, c.headingText);
        EXPECT_EQ(look.inactiveRowBack, c.inactiveBack);
        EXPECT_EQ(look.inactiveRowText, c.inactiveText);
    }

    // Optional fields left empty mean the scheme sets nothing for that property. The dark test
    // below shows the view then keeps its own font size.
    const GridLook light = Grid_Look(GridScheme::Light);
    EXPECT_EQ(light.fontPointSize, 9);
    EXPECT_EQ(light.flat, true);
    EXPECT_FALSE(light.alternatingRows.has_value()); // as the grid was made
    EXPECT_EQ(light.oddRowBack, QColor(221, 221, 221));
    EXPECT_EQ(light.evenRowBack, QColor(206, 206, 206));
    EXPECT_EQ(light.oddRowText, QColor(0, 0, 0));
    EXPECT_EQ(light.headingPointSize, 12);
    EXPECT_EQ(light.headingBold, true);
    EXPECT_EQ(light.headingCentred, true);
    EXPECT_FALSE(light.text.has_value());

    const GridLook fixed = Grid_Look(GridScheme::Fixed);
    // Fixed turns alternating rows on and reuses Light's two row colours, but leaves the font size
    // to the view.
    EXPECT_EQ(fixed.alternatingRows, true);
    EXPECT_EQ(fixed.oddRowBack, light.oddRowBack);
    EXPECT_EQ(fixed.evenRowBack, light.evenRowBack);
    EXPECT_FALSE(fixed.fontPointSize.has_value());

    const GridLook dark = Grid_Look(GridScheme::Dark);
    // Dark sets white text and turns alternating rows off explicitly, and it has no row colours or
    // font sizes.
    EXPECT_EQ(dark.text, QColor(255, 255, 255));
    EXPECT_EQ(dark.alternatingRows, false);
    EXPECT_FALSE(dark.oddRowBack.has_value());
    EXPECT_FALSE(dark.fontPointSize.has_value());
    EXPECT_FALSE(dark.headingPointSize.has_value());
}

TEST(GridLook, AlignmentFollowsTheFieldType) {
    struct Case {
        FieldType type;
        Qt::Alignment horizontal;
    };
    const Case cases[] = {
        {FieldType::Text, Qt::AlignLeft},       {FieldType::Memo, Qt::AlignLeft},
        {FieldType::Boolean, Qt::AlignHCenter}, {FieldType::Date, Qt::AlignHCenter},
        {FieldType::Long, Qt::AlignRight},      {FieldType::Integer, Qt::AlignRight},
        {FieldType::Byte, Qt::AlignRight},      {FieldType::Double, Qt::AlignRight},
        {FieldType::Single, Qt::AlignRight},    {FieldType::Currency, Qt::AlignRight},
    };
    // Field_Alignment may also carry vertical bits, so only the horizontal part is compared.
    for (const Case& c : cases)
        EXPECT_EQ(Field_Alignment(c.type) & Qt::AlignHorizontal_Mask, c.horizontal) << int(c.type);
}

class GridStyling : public ::testing::Test {
protected:
    void SetUp() override {
        // The three rows share DatumID 1 and differ only in name, Key and Width, which gives the
        // recordset three rows to draw.
        db = Database::open(App().SettingsDBFile);
        // DatumFields has text, whole-number, Yes/No and double fields.
        db->execute("insert into DatumFields (DatumID, FieldName, FieldType, FieldLen, [Key], Width) "
                    "values (1, 'a', '文本', 10, True, 2.5)");
        db->execute("insert into DatumFields (DatumID, FieldName, FieldType, FieldLen, [Key], Width) "
                    "values (1, 'b', '文本', 10, False, 3)");
        db->execute("insert into DatumFields (DatumID, FieldName, FieldType, FieldLen, [Key], Width) "
                    "values (1, 'c', '文本', 10, False, 4)");
        rs = db->openRecordset("DatumFields");
        // Columns 0 to 3 are bound to DatumFields fields. Column 4 has no field name, only a
        // caption. Column 5 names "Gone", which the recordset lacks. The tests depend on these
        // indexes.
        model.setColumns(
            {{"FieldName", ""}, {"FieldLen", ""}, {"Key", ""}, {"Width", ""}, {"", "备注"}, {"Gone", ""}});
        model.setRecordset(rs.get());
        view.setModel(&model);
    }
    // The model gives up the recordset before rs and db go away.
    void TearDown() override { model.setRecordset(nullptr); }

    // Drops the vertical bits so that only left, centre or right is compared.
    Qt::Alignment horizontal(int column) const {
        return model.columnAlignment(column) & Qt::AlignHorizontal_Mask;
    }
    // Writes key BackColor in section BackColor of the options file, which is the value
    // Grid_Scheme_Chosen reads.
    void setBackColor(const QString& value) {
        Write_Ini(App().OptionsIniFile, "BackColor", "BackColor", value);
    }

    // Members are destroyed in reverse order of declaration, so the view goes before the model it
    // shows, and the model goes before rs and db.
    test::ProgramFolder folder;
    std::unique_ptr<Database> db;
    std::unique_ptr<Recordset> rs;
    RecordsetModel model;
    QTableView view;
};

// An absent file, "0" or an empty value give Light, while both "1" and "2" give Dark.
TEST_F(GridStyling, TheOptionsFileChoosesTheScheme) {
    EXPECT_EQ(Grid_Scheme_Chosen(), GridScheme::Light); // no options file
    setBackColor("0");
    EXPECT_EQ(Grid_Scheme_Chosen(), GridScheme::Light);
    setBackColor("1");
    EXPECT_EQ(Grid_Scheme_Chosen(), GridScheme::Dark);
    setBackColor("2");
    EXPECT_EQ(Grid_Scheme_Chosen(), GridScheme::Dark);
    setBackColor("");
    EXPECT_EQ(Grid_Scheme_Chosen(), GridScheme::Light);
}

// Columns 4 and 5 get alignments before styling. Column 4 has no field and keeps both bits. Column
// 5 names a missing field, so its preset right alignment is replaced by left.
TEST_F(GridStyling, ColumnsAlignByTheirFieldAndUnboundColumnsKeepTheirs) {
    model.setColumnAlignment(4, Qt::AlignRight | Qt::AlignBottom);
    model.setColumnAlignment(5, Qt::AlignRight);
    Style_Grid(view, model);
    EXPECT_EQ(horizontal(0), Qt::AlignLeft);                               // text
    EXPECT_EQ(horizontal(1), Qt::AlignRight);                              // whole number
    EXPECT_EQ(horizontal(2), Qt::AlignHCenter);                            // Yes/No
    EXPECT_EQ(horizontal(3), Qt::AlignRight);                              // double
    EXPECT_EQ(model.columnAlignment(4), Qt::AlignRight | Qt::AlignBottom); // no field: untouched
    EXPECT_EQ(horizontal(5), Qt::AlignLeft);                               // a field the recordset lacks
    // Data cells report the same alignment through TextAlignmentRole. Row 0, column 2 is the
    // Yes/No field Key.
    EXPECT_EQ(model.data(model.index(0, 2), Qt::TextAlignmentRole).value<Qt::Alignment>() &
                  Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
}

// With no options file the Light scheme applies, and its inactiveRowBack (153,153,153) becomes the
// inactive highlight.
TEST_F(GridStyling, TheLightSchemeIsAppliedToTheView) {
    Style_Grid(view, model);
    EXPECT_EQ(view.palette().color(QPalette::Base), QColor(215, 211, 189));
    EXPECT_EQ(view.palette().color(QPalette::Active, QPalette::Highlight), QColor(180, 180, 100));
    EXPECT_EQ(view.palette().color(QPalette::Inactive, QPalette::Highlight), QColor(153, 153, 153));
    EXPECT_EQ(view.font().pointSize(), 9);
    EXPECT_EQ(view.frameShadow(), QFrame::Plain);
    EXPECT_FALSE(view.alternatingRowColors());
    EXPECT_EQ(view.horizontalHeader()->font().pointSize(), 12);
    EXPECT_TRUE(view.horizontalHeader()->font().bold());
    // headingCentred centres the headings on both axes.
    EXPECT_EQ(view.horizontalHeader()->defaultAlignment(), Qt::AlignCenter);
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST_F(GridStyling, TheDarkSchemeUsesTheRunsSelectionColour) {
    setBackColor("1");
    // Taken before styling, because Dark sets no font size and the view must keep the size it had.
    const int font = view.font().pointSize();
    Style_Grid(view, model);
    EXPECT_EQ(view.palette().color(QPalette::Base), QColor(180, 196, 226));
    EXPECT_EQ(view.palette().color(QPalette::Text), QColor(255, 255, 255));
    EXPECT_EQ(view.palette().color(QPalette::Active, QPalette::Highlight), QColor(200, 100, 100));
    EXPECT_EQ(view.palette().color(QPalette::Inactive, QPalette::Highlight), QColor(53, 137, 187));
    EXPECT_EQ(view.palette().color(QPalette::Inactive, QPalette::HighlightedText), QColor(0, 255, 255));
    EXPECT_EQ(view.font().pointSize(), font);
    EXPECT_FALSE(view.alternatingRowColors());

    // Style_Grid takes the inactive highlight from the copy's GridSelColor. The value is stored
    // blue-green-red, so 0x0000FF comes out as (255, 0, 0).
    AppState state = App();
    state.GridSelColor = 0x0000FF; // red
    AppStateScope scope(state);
    Style_Grid(view, model);
    EXPECT_EQ(view.palette().color(QPalette::Inactive, QPalette::Highlight), QColor(255, 0, 0));
}

TEST_F(GridStyling, TheFixedSchemeIgnoresTheOptionsFileAndAlternatesRows) {
    setBackColor("1");
    // The options file asks for Dark, yet the fixed scheme's Light colours are used. Columns are
    // still aligned by field.
    Style_Grid_Fixed(view, model);
    EXPECT_EQ(view.palette().color(QPalette::Base), QColor(215, 211, 189));
    // AlternateBase takes oddRowBack (221,221,221), while Base keeps the grid colour.
    EXPECT_EQ(view.palette().color(QPalette::AlternateBase), QColor(221, 221, 221));
    EXPECT_TRUE(view.alternatingRowColors());
    EXPECT_EQ(horizontal(2), Qt::AlignHCenter);
}

// What the user sees: the rows of a fixed-scheme grid alternate between the
// two row colours and the grid's own colour shows below the last row.
TEST_F(GridStyling, AlternatingRowsAreDrawnInTheirOwnColours) {
    Style_Grid_Fixed(view, model);
    // With grid lines off, only cell fills are drawn.
    view.setShowGrid(false);
    view.resize(800, 300);
    // With no selection and no current cell, no row is painted in a highlight colour.
    view.clearSelection();
    view.setCurrentIndex(QModelIndex());
    // The view must be shown so that the grab renders the laid-out rows.
    view.show();
    const QImage image = view.viewport()->grab().toImage();
    // Sampled in the middle of the column bound to no field: no text there.
    auto colourAt = [&](int row, int dy = 0) {
        // Column 4 is bound to no field, so its centre has no text over the fill.
        const QPoint p = view.visualRect(model.index(row, 4)).center() + QPoint(0, dy);
        return QColor(image.pixel(p));
    };
    // Makes sure column 4 lies inside the 800-pixel-wide grab, so every sampled point is within
    // the image.
    ASSERT_LT(view.visualRect(model.index(0, 4)).right(), image.width());
    // Row 0 is drawn in evenRowBack (206) and row 1 in oddRowBack (221), so the first row counts
    // as even.
    EXPECT_EQ(colourAt(0), QColor(206, 206, 206));
    EXPECT_EQ(colourAt(1), QColor(221, 221, 221));
    EXPECT_EQ(colourAt(2), QColor(206, 206, 206));
    // 40 pixels below the centre of the third and last row, the view's Base colour (215,211,189)
    // shows.
    EXPECT_EQ(colourAt(2, 40), QColor(215, 211, 189));
}

} // namespace
