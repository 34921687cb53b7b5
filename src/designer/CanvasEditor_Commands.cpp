// The main window's commands on the canvas: styles, locks, alignment, sizes,
// spacing, and the item clipboard of the options file.

#include "core/AppState.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "designer/CanvasEditor.h"
#include "designer/CanvasTools.h"
#include "platform/base/Text.h"
#include "platform/base/Variant.h"
#include "platform/dialogs/MessageBox.h"

#include <QColor>

#include <array>
#include <exception>
#include <optional>

namespace jh {

namespace {

// Section of the options file that holds the item clipboard's Kind and Count. Each clip has its
// own section, Edit_1, Edit_2 and so on. kCopyInfo holds the placement codes that Paste_vyqC turns
// into the offsets of a pasted box.
const QString kEdit = QStringLiteral("Edit");
const QString kCopyInfo = QStringLiteral("ItemCopyInfo");

// Val_Number reads the text as a number, Round_Half_Even rounds it, and the result is cut to int.
// Unlike wholeWithin, nothing bounds the value before the conversion.
int wholeNumber(const QString& text) {
    return int(Round_Half_Even(Val_Number(text)));
}

// The whole number a text gives, when it lies within [least, most]; a number
// out of range is refused (and never converted, which a huge one would not
// survive).
std::optional<int> wholeWithin(const QString& text, int least, int most) {
    // The negated test also refuses NaN, because every comparison with NaN is false.
    const double v = Round_Half_Even(Val_Number(text));
    if (!(v >= least && v <= most)) return std::nullopt;
    return int(v);
}

// Paste_vyqC's flag reads these texts back, and only the exact text "True" counts as on.
QString flagText(bool on) {
    return on ? QStringLiteral("True") : QStringLiteral("False");
}

// The colour as the runtime numbers it: red + green * 256 + blue * 65536.
qint64 colourNumber(const QColor& c) {
    // Example: red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023.
    return qint64(c.red()) + qint64(c.green()) * 256 + qint64(c.blue()) * 65536;
}

// Inverse of colourNumber, one byte per channel. 33023 gives red 255 (33023 & 0xFF) and green 128
// ((33023 >> 8) & 0xFF). Bits above the third byte are dropped.
QColor numberColour(qint64 n) {
    return QColor(int(n & 0xFF), int((n >> 8) & 0xFF), int((n >> 16) & 0xFF));
}

// The tools of an alignment group and the value each stands for.
struct GroupTool {
    // The value goes into style.alignment for kHorizontal and into style.alignmentV for kVertical.
    const char* key;
    int value;
};
constexpr std::array<GroupTool, 4> kHorizontal = {
    {{"Font_Left", 0}, {"Font_Right", 1}, {"Font_Center", 2}, {"Font_Justify", 3}}};
constexpr std::array<GroupTool, 3> kVertical = {{{"Font_Top", 0}, {"Font_Button", 1}, {"Font_Middle", 2}}};

template <std::size_t N>
const GroupTool* findTool(const std::array<GroupTool, N>& group, const QString& key) {
    // Case-insensitive match. The first tool of the group that matches wins, and nullptr means the
    // key is in neither group.
    for (const GroupTool& t : group)
        if (key.compare(QLatin1String(t.key), Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

template <std::size_t N>
void pressOnly(CanvasTools& tools, const std::array<GroupTool, N>& group, int value) {
    // Radio-group behaviour: only the tool whose value matches ends up checked, and every other
    // tool of the group is unchecked.
    for (const GroupTool& t : group)
        tools.setChecked(QLatin1String(t.key), t.value == value);
}

// Every command key is compared without regard to case, so "font_bold" and "Font_Bold" run the
// same command.
bool is(const QString& key, const char* name) {
    return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Styles and locks

void CanvasEditor::setter(const std::function<void(ItemBox&)>& change) {
    // Applies the change to each selected box. Selected means State() is not 0. Index 0 is the
    // pattern and is always skipped.
    for (const auto& [index, box] : model_.All_Boxes()) {
        if (index == 0 || box->State() == 0) continue;
        // Snapshot of the layout before the change, compared after Refresh. Refresh runs first, so
        // the comparison sees the box as redrawn.
        const BoxLayout before = box->Layout();
        change(*box);
        box->Refresh();
        // A changed box is a changed layout: closing must ask to save it. A
        // tool set to what the box already has (as showing the box in the
        // tools does) changes nothing.
        if (box->Layout() != before) needSave_ = true;
    }
}

bool CanvasEditor::Style_Command(const QString& key) {
    CanvasTools& tools = model_.Tools();
    const QString text = tools.text(key);
    // Palette keys are exactly four characters with two digits, for example "C_07" gives palette
    // 7. "C_16" to "C_99" are refused below. The tools are rebuilt as zero-padded "C_00".."C_15"
    // so that only the chosen one stays checked.
    if (key.size() == 4 && key.startsWith(QLatin1String("C_"), Qt::CaseInsensitive) && key[2].isDigit() &&
        key[3].isDigit()) {
        const int palette = key.mid(2).toInt();
        if (palette > 15) return false;
        for (int i = 0; i <= 15; ++i)
            tools.setChecked(QStringLiteral("C_%1").arg(i, 2, 10, QLatin1Char('0')), i == palette);
        setter([palette](ItemBox& box) { box.style.foreColor = QBColor(palette); });
        return true;
    }
    if (is(key, "Font_FontName")) {
        // The text is read from the tool once per box, and it is the same text each time.
        setter([&tools, &key](ItemBox& box) { box.style.font.name = tools.text(key); });
    } else if (is(key, "Font_FontSize")) {
        setter([&tools, &key](ItemBox& box) {
            // A text that is no number, or a size the tool does not list,
            // leaves the size as it was.
            bool number = false;
            // The text is trimmed, read as a double and rounded. For example "12.4" becomes 12,
            // which is then kept only if it lies within kSmallestFontSize..kLargestFontSize.
            const double size = Round_Half_Even(Trim_Spaces(tools.text(key)).toDouble(&number));
            if (number && size >= kSmallestFontSize && size <= kLargestFontSize) box.setFontSize(int(size));
        });
    } else if (is(key, "Font_Bold") || is(key, "Font_Italic") || is(key, "Font_Underline") ||
               is(key, "Font_PrintLine")) {
        // Returns a reference to the flag the key names. Font_PrintLine falls through to
        // style.printLine.
        const auto flag = [&key](ItemBox& box) -> bool& {
            if (is(key, "Font_Bold")) return box.style.font.bold;
            if (is(key, "Font_Italic")) return box.style.font.italic;
            if (is(key, "Font_Underline")) return box.style.font.underline;
            return box.style.printLine;
        };
        // Each box's own flag is flipped. A selection mixing bold and plain boxes swaps every one
        // of them. The tool ends up showing the state of the last box the loop reached.
        setter([&](ItemBox& box) {
            bool& on = flag(box);
            on = !on;
            tools.setChecked(key, on);
        });
    } else if (const GroupTool* h = findTool(kHorizontal, key)) {
        // Every selected box gets the same value. pressOnly runs once per box and leaves the same
        // single tool checked each time.
        setter([&](ItemBox& box) {
            box.style.alignment = h->value;
            pressOnly(tools, kHorizontal, h->value);
        });
    } else if (const GroupTool* v = findTool(kVertical, key)) {
        setter([&](ItemBox& box) {
            box.style.alignmentV = v->value;
            pressOnly(tools, kVertical, v->value);
        });
    } else if (is(key, "Font_Format")) {
        setter([&](ItemBox& box) { box.style.vyqFormat = Trim_Spaces(tools.text(key)); });
    } else if (is(key, "Font_Cols")) {
        // A count of cells out of range leaves the boxes' cells as they were.
        if (const auto cols = wholeWithin(tools.text(key), kFewestCells, kMostCells))
            setter([&](ItemBox& box) { box.setCols(*cols); });
    } else if (is(key, "Font_XSW")) {
        if (const auto xsw = wholeWithin(tools.text(key), kFewestCells, kMostCells))
            setter([&](ItemBox& box) { box.setXSW(*xsw); });
    } else if (is(key, "Font_BigRMB")) {
        setter([&](ItemBox& box) { box.style.bigRmb = tools.text(key); });
    } else if (is(key, "Font_NumRMB")) {
        setter([&](ItemBox& box) { box.style.numRmb = tools.text(key); });
    } else if (is(key, "Font_ItemName")) {
        // Only the drawn caption: the box stays bound to its own item.
        setter([&](ItemBox& box) { box.setCaption(tools.text(key)); });
    } else if (is(key, "Font_ItemKind") || is(key, "Font_ItemValue")) {
        // Editing the kind or the value in the toolbar changes no item.
    } else if (is(key, "Item_Item")) {
        // Only the tool and the application's insert mode flip. No box is touched, and needSave_
        // is not set.
        const bool on = !tools.checked(QStringLiteral("Item_Item"));
        tools.setChecked(QStringLiteral("Item_Item"), on);
        App().InsertItemMode = on;
    } else if (is(key, "Item_Lock")) {
        const QString file = model_.FileName();
        const QString lockKey = QStringLiteral("锁定");
        // A setting that reads as 0 is unlocked and becomes "-1". Any other value becomes "0".
        const bool unlocked = Val_Number(Get_File_Setting(file, lockKey)) == 0;
        Save_File_Setting(file, lockKey, unlocked ? QStringLiteral("-1") : QStringLiteral("0"));
        // The setting is read back rather than taken from the value just written, so the tool
        // shows what the file actually holds.
        const bool locked = Get_File_Setting(file, lockKey) == QStringLiteral("-1");
        tools.setChecked(QStringLiteral("Item_Lock"), locked);
        const bool several = count() > 1;
        // Only the states change: nothing of the layout is to be saved.
        for (const auto& [index, box] : model_.All_Boxes()) {
            if (index == 0 || box->State() == 0) continue;
            // Selected boxes get state 1 when several are selected, the layout is now locked, or
            // the box itself is locked. Otherwise they get 2, the current box. Unselected boxes
            // keep state 0.
            box->setState(several || locked || box->style.locked ? 1 : 2);
            box->Refresh();
        }
    } else if (is(key, "Font_Lock")) {
        // One toggle of the tool decides every selected box's lock. State 1 means locked, and 2
        // otherwise.
        const bool on = !tools.checked(QStringLiteral("Font_Lock"));
        tools.setChecked(QStringLiteral("Font_Lock"), on);
        setter([on](ItemBox& box) {
            box.style.locked = on;
            box.setState(on ? 1 : 2);
        });
    } else {
        // False tells the caller that the key is none of the style or lock commands.
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Alignment, sizes and spacing

bool CanvasEditor::Format_Command(const QString& key) {
    // Keys match without regard to case. The canonical spelling from these tables is what gets
    // passed on, because alignTo and space compare their keys exactly.
    static const char* const aligning[] = {"Format_AlignLeft",   "Format_AlignTop",    "Format_AlignRight",
                                           "Format_AlignBottom", "Format_AlignCenter", "Format_AlignMiddle",
                                           "Format_宽度相同",    "Format_高度相同",    "Format_宽高都同"};
    static const char* const spacing[] = {"Format_水平间距相同", "Format_水平间距递增", "Format_水平间距递减",
                                          "Format_无水平间距",   "Format_垂直间距相同", "Format_垂直间距递增",
                                          "Format_垂直间距递减", "Format_无垂直间距"};
    for (const char* k : aligning)
        if (key.compare(QString::fromUtf8(k), Qt::CaseInsensitive) == 0) {
            alignTo(QString::fromUtf8(k));
            return true;
        }
    for (const char* k : spacing)
        if (key.compare(QString::fromUtf8(k), Qt::CaseInsensitive) == 0) {
            space(QString::fromUtf8(k));
            return true;
        }
    return false;
}

void CanvasEditor::alignTo(const QString& key) {
    // The reference is the first box, in All_Boxes order, that is on the shown page with state 2,
    // which is the current box. A current box that Active_State made 1, through a locked layout or
    // a locked box, cannot serve as a reference.
    const ItemBox* reference = nullptr;
    for (const auto& [index, box] : model_.All_Boxes())
        if (index != 0 && box->State() == 2 && On_Shown_Page(*box)) {
            reference = box.get();
            break;
        }
    if (!reference) {
        // Without a reference a message is shown and no box moves.
        Msg_Box(QStringLiteral("请选择一个参照项"), vbInformation | vbOKOnly, QStringLiteral("没有参照项"));
        return;
    }
    const ItemBox& r = *reference;
    const auto k = [&key](const char* name) { return key == QString::fromUtf8(name); };
    for (const auto& [index, box] : model_.All_Boxes()) {
        // Only the other selected boxes, those with state 1, are aligned. The reference itself
        // never moves.
        if (index == 0 || box->State() != 1 || !On_Shown_Page(*box)) continue;
        ItemBox& b = *box;
        const QRectF before = b.Rect();
        if (k("Format_AlignLeft"))
            b.setLeft(r.Left());
        else if (k("Format_AlignTop"))
            b.setTop(r.Top());
        else if (k("Format_AlignRight"))
            b.setLeft(r.Left() + r.Width() - b.Width());
        else if (k("Format_AlignBottom"))
            b.setTop(r.Top() + r.Height() - b.Height());
        else if (k("Format_AlignCenter"))
            b.setLeft(r.Left() + r.Width() / 2 - b.Width() / 2);
        else if (k("Format_AlignMiddle"))
            b.setTop(r.Top() + r.Height() / 2 - b.Height() / 2);
        else {
            // The remaining keys set sizes. 宽度相同 copies the width only, 高度相同 copies the height
            // only, and 宽高都同 copies both. Only this branch calls Refresh.
            if (!k("Format_高度相同")) b.setWidth(r.Width());
            if (!k("Format_宽度相同")) b.setHeight(r.Height());
            b.Refresh();
        }
        // The layout counts as changed only when the box's rectangle actually differs, so aligning
        // a box that is already in place leaves needSave_ alone.
        if (b.Rect() != before) needSave_ = true;
    }
}

void CanvasEditor::RefeshCC(QString& hv) {
    // Resets the extent to its sentinels, so the first box always sets every minimum and maximum.
    extent_ = SelectionExtent{};
    // The caller's text is rewritten. "h" becomes "H", and any other text, including "", becomes
    // "V".
    hv = hv.toUpper();
    if (hv != QStringLiteral("H")) hv = QStringLiteral("V");
    // Records of an earlier call must never reach the spacing commands.
    selItems_.clear();
    // With one or no box selected, the list stays empty and the extent stays at its sentinels.
    if (count() <= 1) return;
    const auto whole = [](double v) { return qint32(Round_Half_Even(v)); };
    for (const auto& [index, box] : model_.All_Boxes()) {
        if (index == 0 || !box->Visible() || !On_Shown_Page(*box) || box->State() == 0) continue;
        const ItemRect r{index, box->Left(), box->Top(), box->Width(), box->Height()};
        selItems_.push_back(r);
        // Raw doubles are compared, but rounded twips are stored. For example Left 100.4 stores
        // SelMinLeft 100.
        if (r.Left < extent_.SelMinLeft) extent_.SelMinLeft = whole(r.Left);
        if (r.Left + r.Width > extent_.SelMaxRight) extent_.SelMaxRight = whole(r.Left + r.Width);
        if (r.Top < extent_.SelMinTop) extent_.SelMinTop = whole(r.Top);
        if (r.Top + r.Height > extent_.SelMaxBottom) extent_.SelMaxBottom = whole(r.Top + r.Height);
        // The sums are rounded after each box is added, not once at the end.
        extent_.SelSumWidth = whole(extent_.SelSumWidth + r.Width);
        extent_.SelSumHeight = whole(extent_.SelSumHeight + r.Height);
    }
    // An exchange sort, as the records were always ordered: equal keys are
    // never exchanged with each other, yet other exchanges may reverse them.
    const bool across = hv == QStringLiteral("H");
    const auto keyOf = [across](const ItemRect& r) { return across ? r.Left : r.Top; };
    // For each slot j, any later record with a smaller key is swapped into it. The records end in
    // ascending order of Left or Top.
    for (std::size_t j = 0; j < selItems_.size(); ++j)
        for (std::size_t k = j + 1; k < selItems_.size(); ++k)
            if (keyOf(selItems_[j]) > keyOf(selItems_[k])) std::swap(selItems_[j], selItems_[k]);
}

void CanvasEditor::space(const QString& key) {
    // Keys containing 水平 space boxes along the horizontal. All the others space them vertically.
    const bool across = key.contains(QStringLiteral("水平"));
    QString hv = across ? QStringLiteral("H") : QStringLiteral("V");
    RefeshCC(hv);
    const qint32 n = qint32(selItems_.size());
    // Spacing needs at least two selected boxes. RefeshCC leaves none when one or no box is
    // selected.
    if (n < 2) return;
    const SelectionExtent& e = extent_;
    // The room left over when the boxes' sizes are taken from the selection's extent. Overlapping
    // boxes can make it negative, and then the gaps become negative too.
    const double free = across ? double(e.SelMaxRight - e.SelMinLeft - e.SelSumWidth)
                               : double(e.SelMaxBottom - e.SelMinTop - e.SelSumHeight);
    qint32 lo = 1;
    qint32 hi = n - 1;
    const double d = free / double(Sum_Range(hi, lo));
    // Gap before the i-th box, counting from 1. 相同 spreads free evenly, for example 1000 twips
    // over 3 boxes gives 500 and 500. With 3 boxes, 递增 gives d then 2d, 递减 gives 2d then d, and
    // the 无 keys give 0 so the boxes abut.
    const auto gapBefore = [&](qint32 i) -> double {
        if (key.contains(QStringLiteral("相同"))) return free / (n - 1);
        if (key.contains(QStringLiteral("递增"))) return d * (i - 1);
        if (key.contains(QStringLiteral("递减"))) return d * (n - i + 1);
        return 0;
    };
    const ItemBox* previous = nullptr;
    for (qint32 i = 1; i <= n; ++i) {
        // Boxes are looked up by index in sorted order. A missing box is skipped and does not
        // become the previous box.
        ItemBox* box = model_.Box(selItems_[std::size_t(i - 1)].Index);
        if (!box) continue;
        const QRectF before = box->Rect();
        if (across)
            box->setLeft(previous ? previous->Left() + previous->Width() + gapBefore(i) : e.SelMinLeft);
        else
            box->setTop(previous ? previous->Top() + previous->Height() + gapBefore(i) : e.SelMinTop);
        previous = box;
        if (box->Rect() != before) needSave_ = true;
    }
}

// ---------------------------------------------------------------------------
// The item clipboard

void CanvasEditor::Copy_Selection(const QString& kind) {
    const QString ini = App().OptionsIniFile;
    // Kind is written and Count reset to "0" before any clip, so a selection with no boxes leaves
    // an empty clipboard.
    Write_Ini(ini, kEdit, QStringLiteral("Kind"), kind);
    Write_Ini(ini, kEdit, QStringLiteral("Count"), QStringLiteral("0"));
    int i = 0;
    for (const auto& [index, box] : model_.All_Boxes()) {
        if (index == 0 || !On_Shown_Page(*box) || !box->Visible() || box->State() == 0) continue;
        ++i;
        Write_Ini(ini, kEdit, QStringLiteral("count"), QStringLiteral(" ") + QString::number(i));
        // Clips are numbered from 1 in All_Boxes order. Only visible selected boxes of the shown
        // page are copied, never the pattern.
        const QString section = QStringLiteral("Edit_") + QString::number(i);
        const BoxStyle& s = box->style;
        // These keys mirror what Paste_vyqC reads. Colours are written as colourNumber and flags
        // as "True" or "False".
        const std::pair<const char*, QString> keys[] = {
            {"ItemName", box->ToolTipText},
            {"Left", Number_To_Text(box->Left())},
            {"Top", Number_To_Text(box->Top())},
            {"Width", Number_To_Text(box->Width())},
            {"Height", Number_To_Text(box->Height())},
            {"FontName", s.font.name},
            {"FontSize", QString::number(box->FontSize())},
            {"FontBold", flagText(s.font.bold)},
            {"FontItalic", flagText(s.font.italic)},
            {"FontUnderline", flagText(s.font.underline)},
            {"Format", s.vyqFormat},
            {"PreString", s.preString},
            {"SufString", s.sufString},
            {"Alignment", QString::number(s.alignment)},
            {"AlignmentV", QString::number(s.alignmentV)},
            {"FontColor", QString::number(colourNumber(s.foreColor))},
            {"Cols", QString::number(box->Cols())},
            {"XSW", QString::number(box->XSW())},
            {"PrintLine", flagText(s.printLine)},
            {"BigRMB", s.bigRmb},
            {"BigNum", s.bigNum},
            {"NumRMB", s.numRmb},
            {"Locked", flagText(s.locked)},
        };
        for (const auto& [key, value] : keys)
            Write_Ini(ini, section, QLatin1String(key), value);
    }
}

int CanvasEditor::Paste_All() {
    // Count is read as a whole number. A missing or non-numeric value gives whatever Val_Number
    // makes of it.
    const int n = wholeNumber(Read_Ini(App().OptionsIniFile, kEdit, QStringLiteral("Count")));
    // Every box, including the pattern, is unselected before pasting.
    for (const auto& [index, box] : model_.All_Boxes())
        box->setState(0);
    for (int i = 1; i <= n; ++i) {
        try {
            // Each paste demotes the boxes selected so far to state 1. At the end, the pasted
            // boxes are selected and the last one pasted is current, unless it is locked.
            Paste_vyqC(i);
        } catch (const std::exception&) {
            // A clip that cannot be pasted is passed over.
        }
    }
    // The selection count is set to the number of clips read from Count.
    setCount(n);
    return n;
}

void CanvasEditor::Paste_vyqC(int clip) {
    const QString ini = App().OptionsIniFile;
    const QString section = QStringLiteral("Edit_") + QString::number(clip);
    const auto read = [&](const char* key) { return Read_Ini(ini, section, QLatin1String(key)); };
    const auto number = [&](const char* key) { return Val_Number(read(key)); };
    const auto whole = [&](const char* key) { return wholeNumber(read(key)); };
    // A damaged clip (a key missing or not "True"/"False") is pasted with
    // default values: 0, the empty text, False.
    const auto flag = [&](const char* key) { return read(key) == QStringLiteral("True"); };

    // Every box selected so far drops to state 1, so only the new box can be current.
    for (const auto& [index, box] : model_.All_Boxes())
        if (index != 0 && box->State() != 0) box->setState(1);
    // Turns the placement code into an offset in twips. 0 or 3 give none, 1 gives 90, and 2 gives
    // the clip's own size. Any other number is used as the offset itself. Example: code 2 with
    // Left 1000 and Width 1500 puts the new box at 2500, just right of the copy.
    const auto offset = [&](const char* placementKey, const char* sizeKey) -> double {
        switch (wholeNumber(Read_Ini(ini, kCopyInfo, QLatin1String(placementKey)))) {
        case 0:
        case 3:
            return 0;
        case 1:
            return 90;
        case 2:
            return whole(sizeKey);
        default:
            return wholeNumber(Read_Ini(ini, kCopyInfo, QLatin1String(placementKey)));
        }
    };
    const double dx = offset("Left", "Width");
    const double dy = offset("Top", "Height");

    // LoadNewC adds the database row and gives its id. Create_Box starts the box with the
    // pattern's font and geometry.
    const qint32 id = model_.LoadNewC();
    ItemBox& box = model_.Create_Box(id);
    CanvasTools& tools = model_.Tools();
    box.ToolTipText = read("ItemName");
    box.style.content = model_.Get_Item_Content(box.ToolTipText);
    // The caption follows the view: the item name in the names view, the item's content otherwise.
    box.setCaption(tools.Names_View() ? box.ToolTipText : box.style.content);
    box.Move(number("Left") + dx, number("Top") + dy);
    // The clip remembers where it was pasted: the next paste cascades.
    Write_Ini(ini, section, QStringLiteral("Left"), Number_To_Text(box.Left()));
    Write_Ini(ini, section, QStringLiteral("Top"), Number_To_Text(box.Top()));
    // Width and height are taken from the clip after the move. Unlike the position, they get no
    // offset.
    box.setWidth(number("Width"));
    box.setHeight(number("Height"));
    BoxStyle& s = box.style;
    s.font.name = read("FontName");
    // A clip holds what any program may have written: a size, a count of
    // cells or decimals out of range keeps the new box's own.
    if (const auto size = wholeWithin(read("FontSize"), kSmallestFontSize, kLargestFontSize))
        box.setFontSize(*size);
    s.font.bold = flag("FontBold");
    s.font.italic = flag("FontItalic");
    s.font.underline = flag("FontUnderline");
    s.vyqFormat = read("Format");
    s.preString = read("PreString");
    s.sufString = read("SufString");
    s.alignment = whole("Alignment");
    s.alignmentV = whole("AlignmentV");
    // The colour number is rounded and split back into red, green and blue by numberColour.
    s.foreColor = numberColour(qint64(Round_Half_Even(number("FontColor"))));
    if (const auto cols = wholeWithin(read("Cols"), kFewestCells, kMostCells)) box.setCols(*cols);
    if (const auto xsw = wholeWithin(read("XSW"), kFewestCells, kMostCells)) box.setXSW(*xsw);
    s.printLine = flag("PrintLine");
    s.bigRmb = read("BigRMB");
    s.bigNum = read("BigNum");
    s.numRmb = read("NumRMB");
    s.locked = flag("Locked");
    // The new box becomes current (2) unless the clip says it is locked.
    box.setState(s.locked ? 1 : 2);
    // The box always goes to the page shown, whatever page it was copied from.
    s.page = tools.Page_Shown();
    box.Tag = QStringLiteral("New");
    box.Refresh();
    box.setVisible(true);
    // The host is told in this order: focus, then the current id, then stacking.
    host_.Focus_Box(id);
    host_.setCurrID(id);
    host_.Raise_Box(id);
}

// ---------------------------------------------------------------------------
// Deleting and selecting all

void CanvasEditor::Delete_Selection() {
    // Each selected box is hidden, and "Delete" is appended to its Tag. Show_Page and
    // Set_Box_From_Row keep any box whose Tag contains "Del" hidden. States and the selection
    // count are left as they are.
    for (const auto& [index, box] : model_.All_Boxes()) {
        if (index == 0 || box->State() == 0) continue;
        box->setVisible(false);
        box->Tag += QStringLiteral("Delete");
    }
    needSave_ = true;
}

void CanvasEditor::Select_All() {
    // In a locked layout nothing is selected and the count is unchanged.
    if (Layout_Locked()) return;
    // The count is rebuilt from zero. Each visible box of the shown page gets state 1, so none is
    // current. Boxes that are hidden or on other pages keep their states but are not counted.
    setCount(0);
    for (const auto& [index, box] : model_.All_Boxes()) {
        if (index == 0 || !box->Visible() || !On_Shown_Page(*box)) continue;
        setCount(count() + 1);
        box->setState(1);
    }
    // Edit tools are enabled for one selected box or more, and Format tools only for more than
    // one.
    if (count() >= 1) host_.Menu_Check(QStringLiteral("Edit"));
    if (count() > 1) host_.Menu_Check(QStringLiteral("Format"));
}

} // namespace jh
