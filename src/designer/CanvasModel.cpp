/*
 * Owns the canvas's item boxes by index, with index 0 the pattern from which every new box copies
 * its font and geometry. Boxes come from the Coordinate table: Show_Page hides the shown boxes,
 * creates and styles boxes for new row ids, shows the page's boxes again and captions them by the
 * current view. Every box carries one listener, which sets the shared needSave flag on Edited
 * changes and passes each change on to an outside listener, when one is set. Item types come from
 * the Item table on first use and are cached by case-folded name until a page load, a view switch
 * or a row update clears the cache.
 */
#include "designer/CanvasModel.h"

#include "core/Helpers.h"
#include "designer/CanvasTools.h"
#include "designer/LayoutFields.h"
#include "output/StepAttempt.h"
#include "platform/base/Text.h"
#include "platform/base/Units.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <exception>
#include <stdexcept>

namespace jh {

namespace {

// Type given to any item whose stored type is missing or blank.
const QString kText = QStringLiteral("文本");

// A field that must hold a value: reading it as a number fails on Null, as
// the runtime refuses to make a number of Null.
double required(const Recordset& row, const char* field) {
    // A Null field throws DbError. In Place_Item this stops the box before its width and height
    // are set.
    const Variant v = row.value(QString::fromLatin1(field));
    if (v.isNull()) throw DbError(94, QStringLiteral("无效使用 Null"));
    return v.toDouble();
}

// The leading number of a field's text; 0 for Null.
int leadingNumber(const Recordset& row, const char* field) {
    // Nz_Number turns Null into 0. The number is rounded and cut to int.
    return int(Round_Half_Even(Nz_Number(row.value(QString::fromLatin1(field)))));
}

// Case-folded, so "Abc" and "ABC" share one cache entry.
QString nameKey(const QString& name) {
    return name.toCaseFolded();
}

} // namespace

CanvasModel::CanvasModel(std::function<QString()> fileName, std::function<Database&()> database,
                         CanvasTools& tools, bool& needSave)
    : fileName_(std::move(fileName)), database_(std::move(database)), tools_(tools), needSave_(needSave) {
    // The pattern is created first and kept at index 0, so Create_Box can always copy it.
    auto pattern = std::make_unique<ItemBox>(0);
    // The pattern carries only its font: 宋体, 9 points.
    pattern->style.font = BoxFont{};
    pattern->setListener(boxListener());
    boxes_.emplace(0, std::move(pattern));
}

ItemBox::Listener CanvasModel::boxListener() {
    // The outside listener is looked up at each change, so setting it later reaches boxes that
    // already exist.
    return [this](ItemBox& box, unsigned changes) {
        // A box the user moved or resized by its own handles or body is a
        // changed layout; a box only hovered, clicked or loaded is not.
        if (changes & ItemBox::Edited) needSave_ = true;
        if (listener_) listener_(box, changes);
    };
}

CanvasModel::~CanvasModel() = default;

ItemBox* CanvasModel::Box(qint32 index) const {
    // Null for an index with no box. Callers check for it.
    const auto it = boxes_.find(index);
    return it == boxes_.end() ? nullptr : it->second.get();
}

ItemBox& CanvasModel::Create_Box(qint32 index) {
    // An existing box is returned as it is: a duplicate index neither resets nor restyles it.
    if (ItemBox* existing = Box(index)) return *existing;
    auto box = std::make_unique<ItemBox>(index);
    box->style.font = Pattern().style.font;
    box->Move(Pattern().Left(), Pattern().Top());
    box->setWidth(Pattern().Width());
    box->setHeight(Pattern().Height());
    ItemBox& made = *box;
    boxes_.emplace(index, std::move(box));
    // The listener is attached after the box is stored, so the listener sees the box in the model
    // as soon as it learns of it.
    made.setListener(boxListener());
    // The listener learns of the box with its first change.
    made.changed(ItemBox::Geometry | ItemBox::Visibility | ItemBox::Handles | ItemBox::Drawing);
    return made;
}

void CanvasModel::setBoxListener(ItemBox::Listener listener) {
    listener_ = std::move(listener);
}

// ---------------------------------------------------------------------------
// Loading a page

void CanvasModel::Load_vyqC(int page) {
    // Without a file nothing loads, and the shown boxes stay as they were.
    if (FileName().isEmpty()) return;
    std::unique_ptr<Recordset> rows = Page_Rows(page);
    Show_Page(page, *rows);
}

std::unique_ptr<Recordset> CanvasModel::Page_Rows(int page) const {
    // The page is bound as a parameter, and system rows (isSYS) are left out.
    return database_().openRecordset(QStringLiteral("select * from Coordinate where isSYS=False and Page=?"),
                                     {Variant(page)});
}

void CanvasModel::Show_Page(int page, Recordset& rows) {
    // Font_Justify is not among the tools unchecked here.
    for (const char* key : {"Font_Left", "Font_Right", "Font_Center"})
        Attempt_Step([&] { tools_.setChecked(QString::fromLatin1(key), false); });
    // Boxes of other pages stay in the model, only hidden. Index 0 is never shown.
    for (auto& [index, box] : boxes_)
        if (index != 0) box->setVisible(false);

    // Set by Show_Page before any row is read. Set_Box_From_Row compares a box's page with it to
    // decide visibility.
    CurrentPage = page;
    tools_.setText(QStringLiteral("Page_Page"), QString::number(page));
    itemTypesRead_ = false;

    QList<qint32> ids;
    Attempt_Step([&] {
        for (; !rows.isEOF(); rows.MoveNext()) {
            qint32 id = 0;
            // An id that cannot be read stays 0. It is recorded, then skipped like any id of 0 or
            // less.
            Attempt_Step([&] { id = qint32(rows.value(QStringLiteral("id")).toLong()); });
            ids << id;
            // A box that already exists is only shown again. It is not reloaded from its row, so
            // edits made since it was loaded survive.
            if (id <= 0 || Box(id)) continue;
            ItemBox& box = Create_Box(id);
            // Least sizes of one millimetre, which Place_Item may raise for a row whose far edge
            // is missing or not past its near edge.
            double leastWidth = kTwipsPerMm;
            double leastHeight = kTwipsPerMm;
            Attempt_Step([&] { Place_Item(rows, id, leastWidth, leastHeight); });
            styleFromRow(box, rows);
            box.Refresh();
            remember(box);
        }
    });
    // Walked from the last row to the first, as the rows are shown.
    for (qsizetype i = ids.size() - 1; i >= 0; --i) {
        ItemBox* box = ids[i] > 0 ? Box(ids[i]) : nullptr;
        // A box whose Tag contains "Del" stays hidden.
        if (box && !box->Tag.contains(QStringLiteral("Del"))) box->setVisible(true);
    }
    // Boxes made, placed or captioned while another page showed may carry
    // the caption of a view switched since.
    Caption_Shown_Boxes();
}

// X and Y are the near edges and X1 and Y1 the far edges, in millimetres. Example: X1 equal to X
// gives w = 0, so the width becomes 1134 twips. A positive width smaller than the least width is
// raised to it.
void CanvasModel::Place_Item(const Recordset& row, qint32 index, double& leastWidth, double& leastHeight) {
    ItemBox& box = Create_Box(index);
    box.setLeft(Mm_To_Twips(required(row, "X")));
    box.setTop(Mm_To_Twips(required(row, "Y")));
    const double w = Mm_To_Twips(Nz_Number(row.value(QStringLiteral("X1")))) - box.Left();
    if (!(w > 0)) leastWidth = 1134;
    box.setWidth(w >= leastWidth ? w : leastWidth);
    const double h = Mm_To_Twips(Nz_Number(row.value(QStringLiteral("Y1")))) - box.Top();
    if (!(h > 0)) leastHeight = 300;
    box.setHeight(h >= leastHeight ? h : leastHeight);
}

void CanvasModel::styleFromRow(ItemBox& box, const Recordset& row) {
    BoxStyle& s = box.style;
    const auto field = [&row](const char* name) { return row.value(QString::fromLatin1(name)); };
    Attempt_Step([&] { s.alignment = int(Nz_Number(field("Alignment"))); });
    Attempt_Step([&] {
        // Only 1 and 2 are kept for zi. Any other value, or Null, gives 0.
        const int zi = leadingNumber(row, "zi");
        s.alignmentV = (zi == 1 || zi == 2) ? zi : 0;
    });
    // The box takes the page shown, not the row's Page field.
    Attempt_Step([&] { s.page = tools_.Page_Shown(); });
    // A Null flag leaves the box's own.
    const auto flag = [&](const char* name, bool& target) {
        Attempt_Step([&] {
            const Variant v = field(name);
            if (!v.isNull()) target = v.toBool();
        });
    };
    flag("FontBold", s.font.bold);
    flag("FontItalic", s.font.italic);
    flag("FontUnderline", s.font.underline);
    Attempt_Step([&] {
        const Variant v = field("FontSize");
        // A Null size gives 11. A non-Null value is taken as a double, unrounded.
        s.font.size = v.isNull() ? 11 : v.toDouble();
    });
    Attempt_Step([&] {
        const Variant v = field("FontName");
        s.font.name = v.isNull() ? QStringLiteral("宋体") : v.toText();
    });
    Attempt_Step([&] {
        const int colour = leadingNumber(row, "FontColor");
        // A colour outside the 16-entry palette leaves the box's colour as it was.
        if (colour >= 0 && colour <= 15) s.foreColor = QBColor(colour);
    });
    Attempt_Step([&] { box.setCols(leadingNumber(row, "Cols")); });
    Attempt_Step([&] { box.setXSW(leadingNumber(row, "XSW")); });
    Attempt_Step([&] { s.printLine = Nz_Text(field("PrintLine")).toBool(); });
    Attempt_Step([&] { s.bigRmb = Nz_Text(field("BigRMB")).toText(); });
    Attempt_Step([&] { s.bigNum = Nz_Text(field("BigNum")).toText(); });
    Attempt_Step([&] { s.numRmb = Nz_Text(field("NumRMB")).toText(); });
    flag("lock", s.locked);
    Attempt_Step([&] { box.ToolTipText = Nz_Text(field("Item")).toText(); });
    // Content is looked up by item name, and then the view picks between the name and the content
    // as the caption.
    Attempt_Step([&] { s.content = Get_Item_Content(box.ToolTipText); });
    Attempt_Step([&] { box.setCaption(tools_.Names_View() ? box.ToolTipText : s.content); });
    Attempt_Step([&] { s.vyqFormat = Nz_Text(field("Format")).toText(); });
    Attempt_Step([&] { s.preString = Nz_Text(field("pre")).toText(); });
    Attempt_Step([&] { s.sufString = Nz_Text(field("suf")).toText(); });
}

void CanvasModel::Set_Box_From_Row(const Recordset& row, qint32 index, const QString& content) {
    ItemBox* found = Box(index);
    // Unknown indexes and the pattern are left untouched.
    if (!found || index == 0) return;
    ItemBox& box = *found;
    BoxStyle& s = box.style;
    const auto field = [&row](const char* name) { return row.value(QString::fromLatin1(name)); };
    Attempt_Step([&] { s.alignment = int(Nz_Number(field("Alignment"))); });
    // A Null flag cannot be assigned and leaves the box's own.
    const auto flag = [&](const char* name, bool& target) {
        Attempt_Step([&] {
            const Variant v = field(name);
            if (!v.isNull()) target = v.toBool();
        });
    };
    flag("FontBold", s.font.bold);
    flag("FontItalic", s.font.italic);
    flag("FontUnderline", s.font.underline);
    Attempt_Step([&] {
        const Variant v = field("FontSize");
        // Unlike styleFromRow, a blank text also gives size 11.
        s.font.size = v.isNull() || Trim_Spaces(v.toText()).isEmpty() ? 11 : v.toDouble();
    });
    Attempt_Step([&] {
        const QString name = Nz_Text(field("FontName")).toText();
        s.font.name = name.isEmpty() ? QStringLiteral("宋体") : name;
    });
    // An index outside the palette leaves the colour as it was.
    Attempt_Step([&] {
        const int colour = leadingNumber(row, "FontColor");
        if (colour >= 0 && colour <= 15) s.foreColor = QBColor(colour);
    });
    Attempt_Step([&] { box.ToolTipText = Nz_Text(field("Item")).toText(); });
    // A new caption raises Click, whose handling reloads the content from
    // the item: the content handed in is the one the box keeps.
    box.setCaption(tools_.Names_View() ? box.ToolTipText : content);
    s.content = content;
    Attempt_Step([&] { s.vyqFormat = Nz_Text(field("Format")).toText(); });
    Attempt_Step([&] { s.preString = Nz_Text(field("pre")).toText(); });
    Attempt_Step([&] { s.sufString = Nz_Text(field("suf")).toText(); });
    // The box goes to its row's page, and shows only while that page is the
    // one on the canvas: on any other it would cover that page's boxes.
    Attempt_Step([&] {
        s.page = leadingNumber(row, "Page");
        box.setVisible(s.page == CurrentPage && !box.Tag.contains(QStringLiteral("Del")));
    });
    // The cached item types are cleared, so the next Item_Type call reads them again.
    itemTypesRead_ = false;
    box.Refresh();
}

QString CanvasModel::Get_Item_Content(const QString& itemName) const {
    // A Null or absent Content gives the empty text.
    const Variant v =
        database_().scalar(QStringLiteral("select Content from Item where TheName=?"), {itemName});
    return Nz_Text(v).toText();
}

void CanvasModel::Items_View() {
    itemTypesRead_ = false;
    const int page = tools_.Page_Shown();
    const bool names = tools_.Names_View();
    try {
        for (auto& [index, box] : boxes_) {
            // Only visible boxes of the page shown are recaptioned. The others keep their
            // captions.
            if (index == 0 || !box->Visible() || box->style.page != page) continue;
            if (names) {
                box->setCaption(box->ToolTipText);
            } else {
                // The content view queries the database once per box, and the box keeps the
                // content it reads.
                box->style.content = Get_Item_Content(box->ToolTipText);
                box->setCaption(box->style.content);
            }
        }
    } catch (const std::exception&) {
        // The boxes after the failing one keep their captions.
    }
}

QString CanvasModel::View_Caption(const ItemBox& box) const {
    return tools_.Names_View() ? box.ToolTipText : box.style.content;
}

void CanvasModel::Caption_Shown_Boxes() {
    for (auto& [index, box] : boxes_)
        if (index != 0 && box->Visible()) box->Fill_Caption(View_Caption(*box));
}

QString CanvasModel::Item_Type(const QString& itemName) const {
    // The types are read at most once until something clears itemTypesRead_.
    if (!itemTypesRead_) readItemTypes();
    const QString type = itemTypes_.value(nameKey(itemName));
    // A blank or unknown item counts as 文本.
    return Trim_Spaces(type).isEmpty() ? kText : type;
}

void CanvasModel::readItemTypes() const {
    itemTypes_.clear();
    // Marked as read before the query, so a failing query is not retried until the flag is cleared
    // again.
    itemTypesRead_ = true;
    try {
        auto rows =
            database_().openRecordset(QStringLiteral("select TheName, DataType from Item order by id"));
        for (; !rows->isEOF(); rows->MoveNext()) {
            const QString key = nameKey(Nz_Text(rows->value(0)).toText());
            // In id order the first row of each folded name wins, and later duplicates are
            // ignored.
            if (!itemTypes_.contains(key)) itemTypes_.insert(key, Nz_Text(rows->value(1)).toText());
        }
    } catch (const std::exception&) {
        // Without the items every box draws as text.
    }
}

// ---------------------------------------------------------------------------
// New rows

qint32 CanvasModel::LoadNewC() {
    // The filter id=-1 is used only to open the table for adding a row. The id is read from the
    // new row before Update, and the layout is marked as needing a save.
    auto rows = database_().openRecordset(QStringLiteral("select * from Coordinate where id=-1"));
    rows->AddNew();
    rows->setValue(QStringLiteral("Page"), Variant(tools_.Page_Shown()));
    const qint32 id = qint32(rows->value(QStringLiteral("id")).toLong());
    rows->Update();
    needSave_ = true;
    return id;
}

} // namespace jh
