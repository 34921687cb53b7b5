// The document list of the documents tab: its row change, its record bar,
// the completion of a saved document's value rows and delete all.

#include "template_window/frmDocument.h"

#include "core/AppState.h"
#include "core/Helpers.h"
#include "core/Rights.h"
#include "core/vyqOperate.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"
#include "template_window/DataControl.h"
#include "template_window/ItemOrder.h"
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
        Msg_Box(e.description());
        return false;
    }
}

} // namespace

void frmDocument::bindValueRows() {
    Data1->setDatabaseName(fileName_);
    if (Data5->hasCurrentRow()) {
        const qint64 id = Data5->recordset()->value(QStringLiteral("id")).toLong();
        Data1->setRecordSource(
            QStringLiteral("select * from td_Item where isPublic=False and TaoDa_id=? order by ") +
                Item_Order_Key(),
            {Variant(id)});
    } else {
        Data1->setRecordSource(QStringLiteral("select * from td_Item where id=-1"));
    }
    Data1->Refresh();
}

void frmDocument::Data5_Reposition() {
    // A value still waiting to be stored belongs to the rows about to go.
    Settle_Value_Entry();
    if (!SkipReposition) {
        try {
            bindValueRows();
        } catch (const DbError& e) {
            // No operation is there to receive the error when the user moved
            // the list; binding the window reads it from here.
            repositionError_ = e.number();
            repositionErrorText_ = e.description();
            Data1->clearRecordset();
        }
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
    if (isWay(operateWay, "Delete")) {
        // Value rows of documents deleted earlier leave now, before the bar
        // asks, whatever the answer and whatever the right.
        try {
            Data1->setDatabaseName(fileName_);
            Data1->openDatabase().execute(
                QStringLiteral("Delete * from td_item where TaoDa_id not in(select id from taoda)"));
        } catch (const DbError& e) {
            Msg_Box(e.description());
            vyqOperate1->setCancelOperate(true);
            return;
        }
    }
    if (!mayEdit()) vyqOperate1->setCancelOperate(true);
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
                fresh->FindFirst(QStringLiteral("id=%1").arg(id));
        }
    } catch (const DbError& e) {
        Msg_Box(e.description());
    }
    vyqOperate1->setCancelOperate(false);
}

void frmDocument::Edit_Taoda_Item(qint32 id) {
    Database& db = Data5->openDatabase();
    auto items = db.openRecordset(QStringLiteral("select * from Item order by ") + Item_Order_Key());
    if (!Data1->recordset()) {
        if (!Data5->hasCurrentRow()) return;
        bindValueRows();
    }
    QString typeDefault = items->field(QStringLiteral("DataType")).defaultValue;
    if (typeDefault.size() >= 2 && typeDefault.startsWith(u'"') && typeDefault.endsWith(u'"'))
        typeDefault = typeDefault.mid(1, typeDefault.size() - 2);
    while (!items->isEOF()) {
        const QString name = Nz_Text(items->value(QStringLiteral("TheName"))).toText();
        const Variant found =
            db.scalar(QStringLiteral("select count(*) from td_Item where TheName=? and TaoDa_id=?"),
                      {Variant(name), Variant(qint64(id))});
        if (found.toLong() == 0) {
            QString type = Nz_Text(items->value(QStringLiteral("DataType"))).toText();
            if (type.isEmpty()) type = typeDefault;
            db.execute(QStringLiteral(
                           "insert into td_Item (TaoDa_id, TheName, isPublic, Content, Auto_ID, DataType) "
                           "values (?, ?, ?, ?, ?, ?)"),
                       {Variant(qint64(id)), Variant(name),
                        Variant(items->value(QStringLiteral("isPublic")).toBool()),
                        Variant(Nz_Text(items->value(QStringLiteral("Default"))).toText()),
                        items->value(QStringLiteral("Auto_ID")), Variant(type)});
        }
        items->MoveNext();
    }
}

void frmDocument::vyqOperate1_EditModeChange(int editMode) {
    const bool idle = editMode == 0;
    Frame2->setEnabled(idle);
    TDBGrid1->setEnabled(idle);
    TDBGrid4->setEnabled(idle);
    Text4->setEnabled(idle);
    // 查 询 follows here once the query builder enables it.
    Text1->setEnabled(!idle);
}

void frmDocument::Delete_All_Documents() {
    if (!mayEdit()) return;
    if (Msg_Box(QStringLiteral("是否删除所有文档？"), vbYesNo | vbQuestion | vbDefaultButton2,
                QStringLiteral("不可恢复的操作")) != vbYes)
        return;
    Recordset* rs = Data5->recordset();
    if (!rs) return;
    try {
        if (rs->RecordCount() == 0) return;
        rs->MoveFirst();
        while (!rs->isEOF()) {
            rs->Delete();
            rs->MoveNext();
        }
    } catch (const DbError& e) {
        // A row that cannot be deleted (another user holds the file) ends the
        // run; the rows deleted so far stay deleted.
        Msg_Box(e.description());
    }
}

void frmDocument::Show_Document_Popup(Qt::MouseButton button, const QPoint& globalPos) {
    if (button == Qt::RightButton) MenuA->popup(globalPos);
}

} // namespace jh
