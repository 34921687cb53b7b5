/*
 * Lists the Coordinate fields a layout save writes for each box, each with a function that reads
 * that field's value from an ItemBox, in the order the save assigns them. Positions are written as
 * millimetres rounded half-even to one decimal, blank texts as Null, and the text colour only when
 * it is one of the 16 palette colours; otherwise the stored colour is left alone. The table is a
 * constant array of captureless lambdas, which convert to the plain function pointers LayoutField
 * holds.
 */
#include "designer/LayoutFields.h"

#include "designer/ItemBox.h"
#include "platform/base/Text.h"
#include "platform/base/Units.h"

namespace jh {

namespace {

// The palette the stored colour numbers index.
constexpr QRgb kPalette[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                               0x808000, 0xC0C0C0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF,
                               0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

std::optional<Variant> paletteIndex(const QColor& colour) {
    // The mask drops alpha so only red, green and blue are compared: QColor(255, 0, 0) gives
    // 0xFF0000, index 12.
    const QRgb rgb = colour.rgb() & 0xFFFFFFu;
    for (int i = 0; i < 16; ++i)
        if (kPalette[i] == rgb) return Variant(i);
    return std::nullopt;
}

// Millimetres with one decimal: the stored form of a position.
Variant mm(double twips) {
    // Ties go to the even digit: 0.25 mm is stored as 0.2, 0.75 mm as 0.8.
    return Variant(Round_Half_Even(Twips_To_Mm(twips), 1));
}

// A text that is blank after trimming is stored as Null.
Variant textOrNull(const QString& stored, const QString& tested) {
    // The blank test uses the trimmed tested text, but stored is written as given, so a prefix or
    // suffix with surrounding spaces keeps them.
    return Trim_Spaces(tested).isEmpty() ? Variant() : Variant(stored);
}

// Most lambdas name std::optional<Variant> as their return type so they convert to LayoutField's
// function pointer; one returning Variant would not.
constexpr LayoutField kFields[] = {
    {"Alignment", [](const ItemBox& b) -> std::optional<Variant> { return Variant(b.style.alignment); }},
    {"FontBold", [](const ItemBox& b) -> std::optional<Variant> { return Variant(b.style.font.bold); }},
    {"FontItalic", [](const ItemBox& b) -> std::optional<Variant> { return Variant(b.style.font.italic); }},
    {"FontUnderline",
     [](const ItemBox& b) -> std::optional<Variant> { return Variant(b.style.font.underline); }},
    {"FontSize", [](const ItemBox& b) -> std::optional<Variant> { return Variant(b.FontSize()); }},
    {"FontName", [](const ItemBox& b) -> std::optional<Variant> { return Variant(b.style.font.name); }},
    {"Cols", [](const ItemBox& b) -> std::optional<Variant> { return Variant(b.Cols()); }},
    {"XSW", [](const ItemBox& b) -> std::optional<Variant> { return Variant(b.XSW()); }},
    {"PrintLine", [](const ItemBox& b) -> std::optional<Variant> { return Variant(b.style.printLine); }},
    {"BigRMB", [](const ItemBox& b) -> std::optional<Variant> { return Variant(b.style.bigRmb); }},
    {"BigNum", [](const ItemBox& b) -> std::optional<Variant> { return Variant(b.style.bigNum); }},
    {"NumRMB", [](const ItemBox& b) -> std::optional<Variant> { return Variant(b.style.numRmb); }},
    {"lock", [](const ItemBox& b) -> std::optional<Variant> { return Variant(b.style.locked); }},
    {"zi", [](const ItemBox& b) -> std::optional<Variant> { return Variant(b.style.alignmentV); }},
    {"FontColor", [](const ItemBox& b) { return paletteIndex(b.style.foreColor); }},
    {"Item", [](const ItemBox& b) -> std::optional<Variant> { return Variant(b.ToolTipText); }},
    {"Format",
     [](const ItemBox& b) -> std::optional<Variant> {
         // The format is trimmed before it is both tested and stored.
         const QString format = Trim_Spaces(b.style.vyqFormat);
         return textOrNull(format, format);
     }},
    {"pre",
     [](const ItemBox& b) -> std::optional<Variant> {
         return textOrNull(b.style.preString, b.style.preString);
     }},
    {"suf",
     [](const ItemBox& b) -> std::optional<Variant> {
         return textOrNull(b.style.sufString, b.style.sufString);
     }},
    {"X", [](const ItemBox& b) -> std::optional<Variant> { return mm(b.Left()); }},
    {"Y", [](const ItemBox& b) -> std::optional<Variant> { return mm(b.Top()); }},
    {"X1", [](const ItemBox& b) -> std::optional<Variant> { return mm(b.Left() + b.Width()); }},
    {"Y1", [](const ItemBox& b) -> std::optional<Variant> { return mm(b.Top() + b.Height()); }},
};

} // namespace

std::span<const LayoutField> Layout_Fields() {
    // The span views the static array, so it stays valid for the whole program.
    return kFields;
}

} // namespace jh
