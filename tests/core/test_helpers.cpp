/*
 * Checks the general helpers: null handling and number parsing, range sums, spreadsheet-style
 * column letters, whole-number division, the 16-colour palette, text between markers, key filters,
 * and field defaults. Most tests run tables of inputs against expected results. Several helpers
 * take arguments by reference and change them, and the tests check the caller's variables
 * afterwards. The last test builds a table in a temporary database so that Get_Field_Or_Default
 * can fall back on declared defaults.
 */
#include "core/Helpers.h"

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace jh;

TEST(Helpers, NzKeepsTheValueAndItsType) {
    EXPECT_EQ(Nz_Text(Variant()).toText(), "");
    EXPECT_TRUE(Nz_Text(Variant()).isText());
    // Nz_Text replaces only null with text; a non-null value keeps its Long type.
    const Variant five = Nz_Text(Variant(qint64(5)));
    EXPECT_EQ(five.type(), VarType::Long);
    EXPECT_EQ(Nz_Number(Variant()), 0);
    // Nz_Number reads a leading number: spaces inside are skipped ("1 2" gives 12), a comma ends
    // it ("1,000" gives 1), "&H" reads hex (16), and text with no leading number gives 0.
    EXPECT_EQ(Nz_Number(Variant("1 2")), 12);
    EXPECT_EQ(Nz_Number(Variant("1,000")), 1);
    EXPECT_EQ(Nz_Number(Variant("&H10")), 16);
    EXPECT_EQ(Nz_Number(Variant("abc")), 0);
    EXPECT_EQ(Nz_Number(Variant("*12.5元")), 0);
    EXPECT_EQ(Nz_Number(Variant("12.5元")), 12.5);
    EXPECT_EQ(Nz_Number(Variant(true)), 0); // its text "True" starts with no number
}

// Sum_Range swaps hi and lo through the references when they are reversed, then sums lo to hi: 1
// to 10 gives 55. For 1 to 100000 the sum is 5,000,050,000, and the call throws overflow_error.
TEST(Helpers, SumRangeExchangesItsBounds) {
    qint32 hi = 0, lo = 1;
    EXPECT_EQ(Sum_Range(hi, lo), 1);
    EXPECT_EQ(hi, 1);
    EXPECT_EQ(lo, 0);
    hi = 4;
    lo = 4;
    EXPECT_EQ(Sum_Range(hi, lo), 4);
    hi = 10;
    lo = 1;
    EXPECT_EQ(Sum_Range(hi, lo), 55);
    hi = 100000;
    lo = 1;
    EXPECT_THROW(Sum_Range(hi, lo), std::overflow_error);
}

// Letters count from 1 with no zero digit: 27 = 1×26+1 gives AA, and 702 = 26×26+26 gives ZZ.
// Lowercase reads the same.
TEST(Helpers, ColumnLettersAndNumbersAreInverse) {
    const struct {
        qint64 n;
        const char* letters;
    } cases[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {28, "AB"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Number_To_Letters(c.n), c.letters) << c.n;
        EXPECT_EQ(Letters_To_Number(c.letters), c.n) << c.letters;
        EXPECT_EQ(Letters_To_Number(QString(c.letters).toLower()), c.n) << c.letters;
    }
    EXPECT_EQ(Letters_To_Number("ab"), 28);
    // Empty letters give 0, and zero or negative numbers give empty text.
    EXPECT_EQ(Letters_To_Number(""), 0);
    EXPECT_EQ(Number_To_Letters(0), "");
    EXPECT_EQ(Number_To_Letters(-3), "");
}

// When the division is exact, Mod_Or_Divisor returns the divisor instead of 0 (3 mod 3 gives 3, 52
// mod 26 gives 26). Div_Down matches flooring (n−1)/d: (52−1)/26 gives 1, and (0−1)/26 gives −1.
TEST(Helpers, WholeNumberArithmetic) {
    const struct {
        double n, d;
        qint64 mod, divDown;
    } cases[] = {
        {1, 3, 1, 0}, {2, 3, 2, 0}, {3, 3, 3, 0}, {4, 3, 1, 1}, {26, 26, 26, 0}, {27, 26, 1, 1},
        {52, 26, 26, 1}, {0, 26, 26, -1}, {-1, 3, -1, -1},
    };
    for (const auto& c : cases) {
        double n = c.n, d = c.d;
        EXPECT_EQ(Mod_Or_Divisor(n, d), c.mod) << c.n << " mod " << c.d;
        EXPECT_EQ(Div_Down(c.n, c.d), c.divDown) << c.n << " div " << c.d;
    }
    // Both arguments are cut to whole numbers through the references first, so 7.9 mod 3.2 becomes
    // 7 mod 3, which is 1.
    double n = 7.9, d = 3.2;
    EXPECT_EQ(Mod_Or_Divisor(n, d), 1);
    EXPECT_EQ(n, 7); // the caller's variables are cut down too
    EXPECT_EQ(d, 3);
    EXPECT_EQ(Ceil_Div(10, 5), 2);
    EXPECT_EQ(Ceil_Div(11, 5), 3);
    EXPECT_EQ(Ceil_Div(0, 5), 0);
    // 567/56.7 is exactly 10, while 600/56.7 ≈ 10.58 rounds up to 11.
    EXPECT_EQ(Ceil_Div(567, 56.7), 10);
    EXPECT_EQ(Ceil_Div(600, 56.7), 11);
    // Mod_Or_Divisor takes references, so the zero divisor must be a variable. A zero divisor
    // throws domain_error in all three helpers.
    double zero = 0;
    EXPECT_THROW(Mod_Or_Divisor(n, zero), std::domain_error);
    EXPECT_THROW(Div_Down(1, 0), std::domain_error);
    EXPECT_THROW(Ceil_Div(1, 0), std::domain_error);
}

TEST(Helpers, PaletteIndexes) {
    // A colour outside the 16-entry palette gives 0, the same index as black, so every index still
    // maps back to itself.
    EXPECT_EQ(QBColor_Index(QColor(255, 0, 0)), 12);
    EXPECT_EQ(QBColor_Index(QColor(1, 2, 3)), 0);
    EXPECT_EQ(QBColor_Index(QColor(192, 192, 192)), 7);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(QBColor_Index(QBColor(i)), i == 0 ? 0 : i);
    EXPECT_EQ(QBColor(9), QColor(0, 0, 255));
    // An index past the palette gives black.
    EXPECT_EQ(QBColor(99), QColor(0, 0, 0));
}

TEST(Helpers, TextBetweenAndGetBetween) {
    // With the flag set the markers are kept. A missing close runs to the end of the text, and a
    // missing open gives empty.
    EXPECT_EQ(Text_Between("a(b)c", "(", ")", true), "(b)");
    EXPECT_EQ(Text_Between("a(b)c", "(", ")", false), "b");
    EXPECT_EQ(Text_Between("a(bc", "(", ")", false), "bc");
    EXPECT_EQ(Text_Between("a(bc", "(", ")", true), "(bc");
    EXPECT_EQ(Text_Between("abc", "(", ")", true), "");
    EXPECT_EQ(Text_Between("a)b(c", "(", ")", false), "c"); // a close before the open does not count
    EXPECT_EQ(Text_Between("aXbxc", "x", "c", false), "");  // exact letter case
    // Get_Between needs both markers, matches them ignoring letter case, and gives empty when
    // nothing lies between them.
    EXPECT_EQ(Get_Between("金额(2)", "(", ")"), "2");
    EXPECT_EQ(Get_Between("金额2)", "(", ")"), "");
    EXPECT_EQ(Get_Between("金额(2", "(", ")"), "");
    EXPECT_EQ(Get_Between("xxSTARTabcEndyy", "start", "END"), "abc"); // letter case ignored
    EXPECT_EQ(Get_Between("a()b", "(", ")"), "");
}

TEST(Helpers, ListsAndKeyFilters) {
    // List_Contains matches letter case exactly.
    EXPECT_TRUE(List_Contains({"Name", "Other"}, "Name"));
    EXPECT_FALSE(List_Contains({"Name"}, "name"));
    EXPECT_EQ(Key_Allow('5', "0123456789.", false), '5');
    // Key_Allow matches letters ignoring case and returns the key, or 0 to drop it. Backspace (8)
    // passes only when the last argument is true, and the same holds for Key_Deny.
    EXPECT_EQ(Key_Allow('a', "ABC", false), 'a');
    EXPECT_EQ(Key_Allow('x', "ABC", false), 0);
    EXPECT_EQ(Key_Allow(8, "ABC", true), 8);
    EXPECT_EQ(Key_Allow(8, "ABC", false), 0);
    EXPECT_EQ(Key_Deny('a', "ABC", true), 0);
    EXPECT_EQ(Key_Deny('x', "ABC", true), 'x');
    EXPECT_EQ(Key_Deny(8, "ABC", false), 0);
    EXPECT_EQ(Key_Deny(8, "ABC", true), 8);
}

TEST(Helpers, FieldOrDefaultReadsTheDeclaredDefault) {
    QTemporaryDir dir;
    auto db = Database::create(dir.filePath("t.ftd"));
    TableDef t;
    t.name = "Coordinate";
    FieldDef id;
    id.name = "id";
    id.type = FieldType::Long;
    id.autoIncrement = true;
    FieldDef font;
    font.name = "FontName";
    font.size = 50;
    font.defaultValue = "\"宋体\"";
    FieldDef size;
    size.name = "FontSize";
    size.type = FieldType::Double;
    size.defaultValue = "11";
    FieldDef bold;
    bold.name = "FontBold";
    bold.type = FieldType::Boolean;
    bold.defaultValue = "0";
    FieldDef plain;
    plain.name = "Format";
    plain.size = 50;
    t.fields = {id, font, size, bold, plain};
    db->createTable(t);
    // FontName, FontSize and Format are inserted as explicit nulls, so their values can only come
    // from the declared defaults. The quotes around the FontName default are stripped on return.
    db->execute("insert into Coordinate (FontName, FontSize, Format) values (null, null, null)");
    auto rs = db->openRecordset("Coordinate");
    EXPECT_EQ(Get_Field_Or_Default(*rs, "FontName").toText(), "宋体");
    EXPECT_EQ(Get_Field_Or_Default(*rs, "FontSize").toDouble(), 11);
    EXPECT_EQ(Get_Field_Or_Default(*rs, "FontBold").toDouble(), 0);
    // Format has no default, so it stays null, as does a field the table lacks.
    EXPECT_TRUE(Get_Field_Or_Default(*rs, "Format").isNull());
    EXPECT_TRUE(Get_Field_Or_Default(*rs, "NoSuchField").isNull());
    // With no current row, even a field that has a default reads as null.
    rs->MoveNext(); // past the last row: no current row
    EXPECT_TRUE(Get_Field_Or_Default(*rs, "FontName").isNull());
}
