#pragma once

#include <QString>

namespace jh {

class CanvasModel;

// What "全部替换" is asked to do.
struct FindReplaceRequest {
    enum Scope { Selected = 0, CurrentPage = 1, All = 2 };
    QString find;
    QString replace;
    bool names = true;    // "项名称": the boxes' item names
    bool defaults = true; // "默认值": the items' default values
    Scope scope = CurrentPage;
};

// Replaces text in the item names of the shown boxes in scope and in the
// defaults of their items: each box takes its new name, and the Item row of
// that name is made or updated with the item's kind, type and (replaced)
// default; the rows of the old names, the documents' values and the layout
// rows stay. An item's default is replaced once, however many boxes show
// it. An empty search text replaces nothing, though the rows are still
// saved. All rows are written in one transaction, and the boxes change only
// once it has committed; a new name that would be empty refuses the whole
// replacement before anything changes.
//
// Gives the message to show: "替换完毕", or why nothing was replaced. The
// toolbar's item-name list gains every added name, and its item name and
// value show the current box's item (the selected one in a locked
// template). A box whose name changed marks the layout as changed, so that
// the next save keeps the new names.
QString Find_Replace(CanvasModel& model, const FindReplaceRequest& request);

inline constexpr char kReplaceDone[] = "替换完毕";

} // namespace jh
