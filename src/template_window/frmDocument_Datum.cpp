// The template window's part in the data libraries and the document query:
// the look-up of a picked key value in the value grid, saving the current
// document into its libraries, and narrowing the document list to a query.

#include "template_window/frmDocument.h"

#include "core/FileInUse.h"
#include "core/Helpers.h"
#include "core/vyqOperate.h"
#include "output/TemplateStore.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/sheet/SheetView.h"
#include "template_window/DataControl.h"
#include "template_window/DatumRecords.h"
#include "template_window/DatumTables.h"
#include "template_window/frmSearch.h"
#include "template_window/ValueGrid.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QToolButton>

namespace jh {

void frmDocument::TDBGrid1_AfterCellEdit(bool picked) {
    if (picked) Look_Up_Picked_Key();
    // In every case, also when the look-up found nothing: the overlay takes
    // the cell's text and the focus.
    const int current = model1->currentRow();
    if (current < 0) return;
    Place_Text3(false);
    const QString text = model1->index(current, ValueModel::kValueColumn).data(Qt::EditRole).toString();
    Text3->setText(text);
    overlayText_ = text;
    Text3->setFocus();
    Text3->selectAll();
}

void frmDocument::Look_Up_Picked_Key() {
    Recordset* rows = Data1->recordset();
    if (!rows || !Data1->hasCurrentRow()) return;
    std::optional<DatumMatch> match;
    std::optional<DatumBindings> bindings;
    try {
        const QString item = Nz_Text(rows->value(QStringLiteral("TheName"))).toText();
        const QString key = Nz_Text(rows->value(QStringLiteral("Content"))).toText();
        match = Resolve_Datum_Key(Template_Database(), *Shared_Settings_DB(), item, key);
        if (match && match->found) bindings.emplace(Template_Database());
    } catch (const DbError&) {
        return;
    }
    if (!bindings) return;

    // The library's values are the user's pick, not typing: each is written
    // and saved as it is, without a question, a type check or a message (the
    // pick itself passed the editing right and stamped the document). They
    // go through a second cursor on the same rows, so that the row the user
    // picked on stays the current one.
    const int count = model1->rowCount();
    for (int row = 0; row < count; ++row) {
        std::unique_ptr<Recordset> walker;
        try {
            walker = rows->Clone();
            walker->setAbsolutePosition(row);
            const std::optional<QString> value = Datum_Fill_Value(
                *match, *bindings, Nz_Text(walker->value(QStringLiteral("TheName"))).toText(),
                DatumFillTarget::ValueGrid);
            if (!value || Nz_Text(walker->value(QStringLiteral("Content"))).toText() == *value) continue;
            walker->Edit();
            walker->setValue(QStringLiteral("Content"), *value);
            walker->Update();
        } catch (const DbError&) {
            // The row keeps its value; the walk goes on.
        }
    }
    Show_Current_Value();
}

void frmDocument::SaveInfoToDatum() {
    if (!Data5->hasCurrentRow()) return;
    const qint32 id = Current_Document_Id();
    DatumSaveReport report;
    try {
        report = Save_Document_To_Datum(Template_Database(), *Shared_Settings_DB(), id);
    } catch (const DbError& e) {
        Report_Db_Error(e, vbCritical, QStringLiteral("保存失败"));
        return;
    }
    if (report.fileBusy && report.stored.isEmpty())
        Report_File_Busy();
    else if (report.failed())
        Msg_Box(report.message(), vbCritical, QStringLiteral("保存失败"));
    else if (report.added() + report.updated() == 0)
        Msg_Box(report.message(), vbExclamation, QStringLiteral("保存到资料库"));
    else
        Msg_Box(report.message(), vbOKOnly, QStringLiteral("保存成功"));
}

void frmDocument::cmdFind_Click() {
    const std::optional<DocumentQuery> query = Ask_Document_Query(fileName_, this);
    // The button shows the state of the list, not that it was clicked.
    const auto showState = qScopeGuard([this] { Show_Query_State(); });
    if (!query) return;
    const QString previous = Data5->RecordSource();
    const QList<Variant> previousParams = Data5->RecordParams();
    try {
        if (query->isEmpty())
            Data5->setRecordSource(Documents_Source());
        else
            Data5->setRecordSource(query->sql, query->params);
        Data5->Refresh();
        vyqOperate1->setRecordSet(Data5->recordset());
    } catch (const DbError&) {
        // The database refused the query: the list goes back to what it showed.
        try {
            Data5->setRecordSource(previous, previousParams);
            Data5->Refresh();
            vyqOperate1->setRecordSet(Data5->recordset());
        } catch (const DbError&) {
        }
    }
}

bool frmDocument::Query_Active() const {
    return Data5->recordset() && Data5->RecordSource() != Documents_Source();
}

void frmDocument::Show_Query_State() {
    const bool active = Query_Active();
    const int count = model4->rowCount();
    Frame3[0]->setTitle(active ? QStringLiteral("查询结果：%1 份文档（查询 → 取消 显示全部）").arg(count)
                               : QString());
    cmdFind->setChecked(active);
    cmdFind->setToolTip(active ? QStringLiteral("文档列表只显示查询出的文档；查询 → 取消 显示全部文档")
                               : QString());
    lblQuery->setText(
        QStringLiteral("统计报表只包含查询出的 %1 份文档；报表数据查询 → 取消 统计全部文档").arg(count));
    lblQuery->setVisible(active);
    if (tabLoaded_[TabReport]) layoutReportTab();
}

void frmDocument::layoutReportTab() {
    const int banner = lblQuery->isHidden() ? 0 : lblQuery->sizeHint().height();
    lblQuery->setGeometry(0, 0, px(tabWidth_), banner);
    F1Book1->setGeometry(0, banner, px(tabWidth_), px(tabHeight_) - banner);
}

void frmDocument::Refresh_Value_List() {
    valueList_.clear();
    if (!Data1->hasCurrentRow()) return;
    try {
        const QString item = Nz_Text(Data1->recordset()->value(QStringLiteral("TheName"))).toText();
        valueList_ = Value_List_Entries(Template_Database(), *Shared_Settings_DB(), item);
    } catch (const DbError&) {
        // No list: the cell is edited as typed text.
    }
    // The cell's drop-down button shows only with a list.
    TDBGrid1->viewport()->update();
}

void frmDocument::Refill_Library_List(const QStringList& names) {
    const QString shown = Combo3->currentText();
    Combo3->clear();
    // As at load: an empty entry first, for an item bound to no library.
    Combo3->addItem(QString());
    Combo3->addItems(names);
    const int index = Combo3->findText(shown, Qt::MatchExactly);
    if (index >= 0)
        Combo3->setCurrentIndex(index);
    else
        Combo3->setEditText(shown);
}

} // namespace jh
