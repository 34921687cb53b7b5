/*
 * Builds the in-place editor's opening state from a canvas box and handles that editor's events
 * against the canvas model: filling its list, committing typed text, applying a picked library
 * value and the right-button press. Commit, pick and press all take the edited item from the
 * canvas editor's Value_Target, so a box click must set it before any of them runs. Database steps
 * run inside Attempt_Step or a DbError catch.
 */
#include "designer/ValueEditing.h"

#include "designer/CanvasEditor.h"
#include "designer/CanvasTools.h"
#include "designer/TextCombo.h"
#include "output/StepAttempt.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "template_window/DatumRecords.h"
#include "template_window/ValueEntry.h"

#include <cmath>

namespace jh {

ValueEditorOpening Value_Editor_Opening(const ItemBox& box) {
    ValueEditorOpening o;
    o.left = box.Left();
    o.top = box.Top();
    o.width = box.Width();
    o.textBoxHeight = box.Height();
    // The list drops above the box where the paper has room for it there.
    if (o.top > TextComboLogic::kListHeight) o.style = 1;
    // The editor has only left, right and centre (0 to 2), so alignment 3 opens as 2 and the
    // others pass through unchanged.
    o.alignment = box.style.alignment == 3 ? 2 : box.style.alignment;
    o.foreColor = box.style.foreColor;
    o.fontName = box.style.font.name;
    o.fontSize = box.style.font.size;
    o.italic = box.style.font.italic;
    o.text = box.style.content;
    return o;
}

CanvasValueEditing::CanvasValueEditing(CanvasEditor& editor, CanvasHost& host)
    : editor_(editor), host_(host) {}

QStringList CanvasValueEditing::Fill_InputList(qint32 index, Database& settings) const {
    const ItemBox* box = editor_.Model().Box(index);
    if (!box) return {};
    // Starts empty and is assigned only when the lookup returns, so a lookup that throws leaves
    // the list with no entries.
    QStringList entries;
    Attempt_Step([&] {
        entries = Value_List_Entries(editor_.Model().Connection(), settings, box->ToolTipText, true);
    });
    return entries;
}

bool CanvasValueEditing::Editor_Commit(const QString& text) {
    CanvasModel& model = editor_.Model();
    const QString name = editor_.Value_Target.item;
    bool accepted = false;
    Attempt_Step([&] {
        // Like a document's value, a sample value may call functions or
        // name items, which print time evaluates.
        accepted = Value_Entry_Accepted(model.FileName(), name, text, QStringLiteral("{["));
    });
    // A refused value leaves the table and every box untouched, and the caller gets false.
    if (!accepted) return false;
    Attempt_Step([&] {
        auto rs = model.Connection().openRecordset(
            QStringLiteral("select [TheName], [Content] from [Item] where [TheName] = ?"), {name});
        // With no Item row of that name nothing is written, but the boxes below are still updated
        // and true is returned.
        if (rs->isEOF()) return;
        rs->Edit();
        rs->setValue(QStringLiteral("Content"), text);
        rs->Update();
    });
    const bool namesView = model.Tools().Names_View();
    // In the names view the caption keeps showing the item name while style.content still takes
    // the new text. Box 0 is never changed.
    for (const auto& [index, box] : model.All_Boxes()) {
        if (index == 0 || box->ToolTipText != name) continue;
        box->style.content = text;
        box->setCaption(namesView ? box->ToolTipText : text);
        box->Refresh();
    }
    return true;
}

void CanvasValueEditing::Editor_Pick(Database& settings, const QString& picked) {
    CanvasModel& model = editor_.Model();
    std::optional<DatumMatch> match;
    std::optional<DatumBindings> bindings;
    // A DbError from the lookup or from building the bindings abandons the pick before any box is
    // changed.
    try {
        match = Resolve_Datum_Key(model.Connection(), settings, editor_.Value_Target.item, picked);
        if (!match || !match->found) return;
        bindings.emplace(model.Connection());
    } catch (const DbError&) {
        return;
    }
    // Only boxes whose item gets a value from Datum_Fill_Value change; all other boxes keep their
    // content.
    for (const auto& [index, box] : model.All_Boxes()) {
        if (index == 0) continue;
        const std::optional<QString> value =
            Datum_Fill_Value(*match, *bindings, box->ToolTipText, DatumFillTarget::Canvas);
        if (!value) continue;
        // Not a click on the box: a click would take the box's value back
        // from the template and close the editor on the key box.
        box->style.content = *value;
        box->Fill_Caption(*value);
        box->Refresh();
    }
}

void CanvasValueEditing::Editor_Press(int button, int shift, double x, double y) {
    (void)shift;
    (void)x;
    (void)y;
    if (button != 2) return;
    bool ok = false;
    // An unparsable tag counts as 0. A parsed tag is rounded, so "3.6" gives box 4, and any result
    // of 0 or less does nothing.
    const double tag = editor_.Value_Target.tag.toDouble(&ok);
    const auto i = qint32(std::lround(ok ? tag : 0));
    if (i <= 0) return;
    CanvasModel& model = editor_.Model();
    for (const auto& [index, box] : model.All_Boxes())
        box->setState(0);
    model.Pattern().setVisible(false);
    if (ItemBox* box = model.Box(i)) box->setState(editor_.Active_State(*box));
    host_.setISelected(1);
    host_.Menu_Check(QStringLiteral("Edit"));
    host_.Show_Popup();
}

} // namespace jh
