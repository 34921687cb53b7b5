/*
 * Carries out a replace-all over the visible item boxes in two passes. The first pass plans each
 * box's new name without touching anything, and stops with a message as soon as a name would turn
 * blank. The second pass writes one Item row per planned box inside a single transaction. Boxes,
 * the change mark and the toolbar's texts are updated only after that transaction commits, so a
 * database error leaves the canvas untouched.
 */
#include "designer/FindReplace.h"

#include "core/FileInUse.h"
#include "core/Helpers.h"
#include "designer/CanvasModel.h"
#include "designer/CanvasTools.h"
#include "platform/base/Text.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <QHash>
#include <QList>

namespace jh {

namespace {

// The match is case-sensitive and replaces every occurrence: Replaced("A1-A2", "A", "B") gives
// "B1-B2", while a lowercase "a" is left alone.
QString Replaced(const QString& text, const QString& find, const QString& replace) {
    // An empty search text matches nothing: Qt would insert the replacement
    // between every two characters.
    if (find.isEmpty()) return text;
    QString out = text;
    return out.replace(find, replace, Qt::CaseSensitive);
}

bool In_Scope(const ItemBox& box, const FindReplaceRequest& r, int page) {
    switch (r.scope) {
    case FindReplaceRequest::Selected:
        // Any nonzero state counts as selected, so both state 1 and state 2 boxes are in scope.
        return box.State() != 0;
    case FindReplaceRequest::CurrentPage:
        return box.style.page == page;
    case FindReplaceRequest::All:
        return true;
    }
    // Reached only for a scope value outside the enum; such a request matches no box.
    return false;
}

// What one box becomes.
struct Plan {
    ItemBox* box = nullptr;
    QString name;
    QString dflt;
};

// An item's facts as its row gives them.
struct ItemFacts {
    QString dflt;
    bool automatic = false;
    QString type = QStringLiteral("文本");
};

// When no row has that name, the facts keep their defaults: an empty default, not automatic, and
// type 文本. An empty DataType also falls back to 文本.
ItemFacts Read_Item(Database& db, const QString& name) {
    ItemFacts facts;
    auto rs = db.openRecordset(
        QStringLiteral("select [Default], [isPublic], [DataType] from [Item] where [TheName] = ?"), {name});
    if (rs->isEOF()) return facts;
    facts.dflt = Nz_Text(rs->value(0)).toText();
    facts.automatic = rs->value(1).toBool();
    const QString type = Nz_Text(rs->value(2)).toText();
    if (!type.isEmpty()) facts.type = type;
    return facts;
}

} // namespace

QString Find_Replace(CanvasModel& model, const FindReplaceRequest& request) {
    CanvasTools& tools = model.Tools();
    Database& db = model.Connection();
    const int page = tools.Page_Shown();

    QList<Plan> plans;
    for (const auto& [index, box] : model.All_Boxes()) {
        // Index 0 and hidden boxes are never planned, whatever the scope.
        if (index == 0 || !box->Visible() || !In_Scope(*box, request, page)) continue;
        const QString name =
            request.names ? Replaced(box->ToolTipText, request.find, request.replace) : box->ToolTipText;
        // Only a name that was non-blank and turns blank refuses the run; a box that was already
        // blank passes. The refusal returns before the transaction opens, so nothing is written.
        if (Trim_Spaces(name).isEmpty() && !Trim_Spaces(box->ToolTipText).isEmpty())
            return QStringLiteral("替换后项名称“%1”将为空，未作任何替换。").arg(box->ToolTipText);
        plans << Plan{box.get(), name, QString()};
    }

    try {
        // The defaults this run has written, by item name in lower case (as
        // the database compares names): an item shown by several boxes has
        // its default replaced once, not once per box.
        QHash<QString, QString> written;
        QStringList added;
        Transaction transaction(db);
        for (Plan& p : plans) {
            const QString oldName = p.box->ToolTipText;
            const ItemFacts f = Read_Item(db, oldName);
            // Example: two boxes show "Price" and the run replaces "P" with "Q". The first box
            // computes the new default and records it under both "price" and "qrice". The second
            // box finds "price" and reuses that default, so its text is not replaced a second
            // time.
            if (const auto it = written.constFind(oldName.toLower()); it != written.constEnd())
                p.dflt = *it;
            else
                p.dflt = request.defaults ? Replaced(f.dflt, request.find, request.replace) : f.dflt;
            written.insert(oldName.toLower(), p.dflt);
            written.insert(p.name.toLower(), p.dflt);

            // The row is looked up by the new name. A missing row is added, taking its kind and
            // type from the old name's row; an existing row is edited in place.
            auto rs = db.openRecordset(QStringLiteral("select * from [Item] where [TheName] = ?"), {p.name});
            if (rs->isEOF()) {
                rs->AddNew();
                rs->setValue(QStringLiteral("Auto_ID"), rs->value(QStringLiteral("id")));
                rs->setValue(QStringLiteral("isPublic"), Variant(f.automatic));
                rs->setValue(QStringLiteral("DataType"), Variant(f.type));
                added << p.name;
            } else {
                rs->Edit();
            }
            rs->setValue(QStringLiteral("TheName"), Variant(p.name));
            rs->setValue(QStringLiteral("Default"), Variant(p.dflt));
            rs->Update();
        }
        // Names go into the toolbar's list only after the commit, so the list gains only names
        // whose rows were saved.
        transaction.commit();
        for (const QString& name : added)
            tools.addItem(QStringLiteral("Font_ItemName"), name);
    } catch (const DbError& e) {
        // A file held by another user gets the shared busy text; any other database error shows
        // its own description. In both cases no box has changed yet.
        return Is_File_Busy_Error(e) ? File_Busy_Text() : e.description();
    }

    const bool namesView = tools.Names_View();
    const bool locked = tools.checked(QStringLiteral("Item_Lock"));
    for (const Plan& p : plans) {
        ItemBox& box = *p.box;
        if (box.ToolTipText != p.name) {
            box.ToolTipText = p.name;
            model.Mark_Changed();
        }
        if (namesView) box.setCaption(p.name);
        // When several boxes qualify, the toolbar ends up showing the last of them in the model's
        // order.
        if (box.State() == 2 || (box.State() == 1 && locked)) {
            tools.setText(QStringLiteral("Font_ItemName"), p.name);
            tools.setText(QStringLiteral("Font_ItemValue"), p.dflt);
        }
    }
    return QString::fromUtf8(kReplaceDone);
}

} // namespace jh
