// The document list of the documents tab: its row change, its record bar,
// the completion of a saved document's value rows, delete all, and the
// document added from the canvas.

#include "template_window/frmDocument.h"

#include "core/AppState.h"
#include "core/FileInUse.h"
#include "core/Helpers.h"
#include "core/Rights.h"
#include "core/vyqOperate.h"
#include "output/TemplateStore.h"
#include "platform/base/Text.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"
#include "template_window/DataControl.h"
#include "template_window/ValueGrid.h"

#include <QDateTime>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableView>
#include <QToolButton>

namespace jh {

namespace {

bool isWay(const QString& way, const char* name) {
    return way.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// The right "Edit", asked at the start of every change of documents. A
// settings database that cannot be read refuses as well, with its reason.
bool mayEdit() {
    try {
        return Check_Right(QLatin1String(kRightEdit));
    } catch (const DbError& e) {
        Report_Db_Error(e);
        return false;
    }
}

} // namespace

void frmDocument::bindValueRows() {
    Data1->setDatabaseName(fileName_);
    if (Data5->hasCurrentRow()) {
        const qint64 id = Data5->recordset()->value(QStringLiteral("id")).toLong();
        Data1->setRecordSource(Manual_Values_Source(), {Variant(id)});
    } else {
        Data1->setRecordSource(No_Values_Source());
    }
    Data1->Refresh();
}

std::optional<qint64> frmDocument::valuesDocument() const {
    const QList<Variant> params = Data1->RecordParams();
    if (!Data1->recordset() || Data1->RecordSource() != Manual_Values_Source() || params.size() != 1)
        return std::nullopt;
    return params.front().toLong();
}

std::optional<qint64> frmDocument::listedDocument() const {
    if (!Data5->hasCurrentRow()) return std::nullopt;
    try {
        return Data5->recordset()->value(QStringLiteral("id")).toLong();
    } catch (const DbError&) {
        // A row deleted under the list: no document.
        return std::nullopt;
    }
}

void frmDocument::Data5_Reposition() {
    // A value still waiting to be stored belongs to the rows about to go.
    Take_Overlay_Entry();
    Settle_Value_Entry();
    // The print routine's skip only spares re-reading the rows of the
    // document it counts. Rows of another document are never kept: what is
    // typed would be stored in a document the list does not show.
    if (!SkipReposition || valuesDocument() != listedDocument()) {
        Rebind_Values(true);
        ContentEdited = false;
    }
    SkipReposition = false;
    showDocumentName();
}

void frmDocument::showDocumentName() {
    QString name;
    if (Data5->hasCurrentRow()) {
        try {
            name = Nz_Text(Data5->recordset()->value(QStringLiteral("名称"))).toText();
        } catch (const DbError&) {
        }
    }
    if (Text1->text() != name) Text1->setText(name);
}

void frmDocument::vyqOperate1_BeforeOperate(const QString& operateWay) {
    const bool deleting = isWay(operateWay, "Delete");
    if (!mayEdit()) {
        vyqOperate1->setCancelOperate(true);
        return;
    }
    if (deleting) {
        // A value still waiting to be stored is settled now: once the delete
        // holds the file, no other connection of the window could store it.
        Take_Overlay_Entry();
        Settle_Value_Entry();
    }
}

void frmDocument::vyqOperate1_DeleteConfirmed() {
    Begin_Document_Delete();
}

void frmDocument::Begin_Document_Delete() {
    // The document and its values go in one transaction, from the user's
    // Yes to the end of the bar's delete.
    try {
        Database& db = Data5->openDatabase();
        deletingId_ = qint32(Data5->recordset()->value(QStringLiteral("id")).toLong());
        documentTx_ = std::make_unique<Transaction>(db);
    } catch (const DbError& e) {
        Report_Db_Error(e);
        vyqOperate1->setCancelOperate(true);
    }
}

void frmDocument::Finish_Document_Delete(bool vetoed) {
    // Declined, vetoed or failed in the bar: nothing was written, and the
    // transaction goes with nothing in it.
    std::unique_ptr<Transaction> tx = std::move(documentTx_);
    if (!tx || vetoed || !vyqOperate1->isDel()) return;
    try {
        TemplateStore store(Data5->openDatabase());
        store.Delete_Document_Values(deletingId_);
        // Value rows that files written before kept of their deleted
        // documents go with this delete, in its transaction: nothing is
        // written before the user has said Yes, and a refused delete leaves
        // them as they were.
        store.Delete_Orphan_Values();
        tx->commit();
    } catch (const DbError& e) {
        tx.reset();
        // The document is stored again as it was: the list shows it.
        Reread_After_Failed_Delete(e);
    }
}

void frmDocument::Reread_After_Failed_Delete(const DbError& error) {
    Report_Db_Error(error);
    // The list marked its rows deleted; the file holds them all again.
    try {
        Data5->Refresh();
        vyqOperate1->setRecordSet(Data5->recordset());
    } catch (const DbError& again) {
        Report_Db_Error(again);
    }
}

void frmDocument::vyqOperate1_OperateFailed(const QString&) {
    // The bar's own step was refused: what its BeforeOperate began is undone.
    documentTx_.reset();
}

void frmDocument::vyqOperate1_AfterOperate(const QString& operateWay) {
    const bool vetoed = vyqOperate1->CancelOperate();
    Recordset* rs = Data5->recordset();
    try {
        if (isWay(operateWay, "AddNew") && !vetoed && rs) {
            rs->setValue(QStringLiteral("日期"), Variant::fromDateTime(QDateTime::currentDateTime()));
            rs->setValue(QStringLiteral("isChange"), Variant(true));
            rs->setValue(QStringLiteral("CreateMan"), Variant(App().CurOperator));
            const QString name = QStringLiteral("文档 ") + rs->value(QStringLiteral("id")).toText();
            rs->setValue(QStringLiteral("名称"), Variant(name));
            Text1->setText(name);
            Text1->setFocus();
            Text1->selectAll();
        } else if (isWay(operateWay, "Delete")) {
            Finish_Document_Delete(vetoed);
        } else if (isWay(operateWay, "Update") && !vetoed && rs) {
            // A refused save wrote nothing, so there is nothing to complete.
            qint64 id = 0;
            if (Data5->hasCurrentRow()) {
                id = rs->value(QStringLiteral("id")).toLong();
                Edit_Taoda_Item(qint32(id));
            }
            Data5->Refresh();
            vyqOperate1->setRecordSet(Data5->recordset());
            if (Recordset* fresh = Data5->recordset(); fresh && id != 0)
                TemplateStore::Go_To_Document(*fresh, qint32(id));
        }
    } catch (const DbError& e) {
        Report_Db_Error(e);
    }
    vyqOperate1->setCancelOperate(false);
}

void frmDocument::Edit_Taoda_Item(qint32 id) {
    Database& db = Data5->openDatabase();
    if (!Data1->recordset()) {
        if (!Data5->hasCurrentRow()) return;
        bindValueRows();
    }
    TemplateStore(db).Make_Value_Rows(id, Saved_Document_Rows());
}

void frmDocument::vyqOperate1_EditModeChange(int editMode) {
    const bool idle = editMode == 0;
    Frame2->setEnabled(idle);
    TDBGrid1->setEnabled(idle);
    TDBGrid4->setEnabled(idle);
    Text4->setEnabled(idle);
    cmdFind->setEnabled(idle);
    Text1->setEnabled(!idle);
}

void frmDocument::Delete_All_Documents() {
    if (!mayEdit()) return;
    if (Msg_Box(QStringLiteral("是否删除所有文档？"), vbYesNo | vbQuestion | vbDefaultButton2,
                QStringLiteral("不可恢复的操作")) != vbYes)
        return;
    Recordset* rs = Data5->recordset();
    if (!rs) return;
    // A value still waiting is settled before the delete holds the file.
    Take_Overlay_Entry();
    Settle_Value_Entry();
    try {
        TemplateStore(Data5->openDatabase()).Delete_Listed_Documents(*rs);
    } catch (const DbError& e) {
        // A row that cannot be deleted (another program holds the file)
        // leaves every document as it was: the list shows them again.
        Reread_After_Failed_Delete(e);
    }
}

void frmDocument::AddNewDoc() {
    if (!mayEdit()) return;
    // A document or an item being added or edited would be dropped by the
    // lists moving to the new document.
    for (DataControl* list : {Data5, Data2}) {
        Recordset* rs = list->recordset();
        if (rs && rs->EditMode() != Recordset::EditNone) {
            Msg_Box(QStringLiteral("请先保存或取消正在编辑的内容"), vbOKOnly | vbExclamation,
                    QStringLiteral("添加到文档"));
            return;
        }
    }
    // A value still waiting to be stored belongs to the current document.
    Settle_Value_Entry();
    QList<BoxValue> boxes;
    for (const ItemBoxInfo& box : Item_Boxes())
        if (box.index > 0 && !Trim_Spaces(box.name).isEmpty()) boxes << BoxValue{box.name, box.content};
    qint32 id = 0;
    try {
        Data5->setDatabaseName(fileName_);
        id = TemplateStore(Data5->openDatabase()).Add_Canvas_Document(App().CurOperator, boxes);
    } catch (const DbError& e) {
        if (Is_File_Busy_Error(e))
            Report_File_Busy();
        else if (Is_File_Damaged_Error(e))
            Report_File_Damaged(QStringLiteral("添加失败"));
        else
            Msg_Box(QStringLiteral("文档未能添加：") + e.description(), vbOKOnly | vbCritical,
                    QStringLiteral("添加失败"));
        return;
    }
    try {
        Data5->Refresh();
        vyqOperate1->setRecordSet(Data5->recordset());
        // The move binds the value rows to the new document.
        if (!TemplateStore::Go_To_Document(*Data5->recordset(), id)) return;
        // The item list is walked to its end, as the making of the rows
        // leaves it: no item is current.
        if (Recordset* items = Data2->recordset(); items && items->RecordCount() > 0) {
            items->MoveLast();
            items->MoveNext();
        }
    } catch (const DbError& e) {
        Report_Db_Error(e);
    }
    Msg_Box(QStringLiteral("文档编号:%1").arg(id), vbOKOnly, QStringLiteral("添加成功"));
}

void frmDocument::Show_Document_Popup(Qt::MouseButton button, const QPoint& globalPos) {
    if (button == Qt::RightButton) MenuA->popup(globalPos);
}

} // namespace jh
