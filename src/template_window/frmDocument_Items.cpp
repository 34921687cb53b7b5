// The item definitions tab: the item grid, the editing strip with the first
// placement, the record bar's rules for the item order and the order moves.

#include "template_window/frmDocument.h"

#include "core/AppState.h"
#include "core/FileInUse.h"
#include "core/Helpers.h"
#include "core/vyqOperate.h"
#include "platform/base/Text.h"
#include "platform/base/Units.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/FileDialog.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/widgets/RecordsetModel.h"
#include "shell/PageNumber.h"
#include "template_window/DataControl.h"
#include "template_window/DataLibraries.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include <functional>

namespace jh {

namespace {

bool isWay(const QString& way, const char* name) {
    return way.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

const QString kManual = QStringLiteral("手工");
const QString kAutomatic = QStringLiteral("自动");
const QString kTextType = QStringLiteral("文本");
const QString kPictureType = QStringLiteral("图片");

// Sizes of the strip and of the placement frame as laid out at design time,
// in twips; the tab's layout places them.
constexpr double kStripHeight = 600;
constexpr double kLineHeight = 330;
constexpr double kPictureButtonWidth = 300;
constexpr double kFrameWidth = 4400;
constexpr double kFrameHeight = 1050;
constexpr double kBarHeight = 375;
constexpr double kGridTop = 60;

// The item grid: the kind column reads "自动" or "手工", not a check box.
class ItemModel final : public RecordsetModel {
public:
    static constexpr int kKindColumn = 2;
    using RecordsetModel::RecordsetModel;

    QVariant data(const QModelIndex& index, int role) const override {
        if (index.column() != kKindColumn) return RecordsetModel::data(index, role);
        if (role == Qt::CheckStateRole) return {};
        if (role == Qt::DisplayRole) {
            const QVariant on = RecordsetModel::data(index, Qt::EditRole);
            return on.toBool() ? kAutomatic : kManual;
        }
        return RecordsetModel::data(index, role);
    }
};

// Hands a widget's events to a function of the window first.
class EventHook final : public QObject {
public:
    EventHook(QObject* parent, std::function<bool(QObject*, QEvent*)> hook)
        : QObject(parent), hook_(std::move(hook)) {}
    bool eventFilter(QObject* watched, QEvent* event) override { return hook_(watched, event); }

private:
    std::function<bool(QObject*, QEvent*)> hook_;
};

// A list whose text changes only by a choice from it: it shows whatever text
// the row holds, also one that is not in its list.
QComboBox* choiceList(QWidget* parent, const char* name) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->lineEdit()->setReadOnly(true);
    return combo;
}

void showText(QComboBox* combo, const QString& text) {
    const int index = combo->findText(text, Qt::MatchExactly);
    if (index >= 0)
        combo->setCurrentIndex(index);
    else
        combo->setEditText(text);
}

QString fieldText(const Recordset& rs, const char* field) {
    return Nz_Text(rs.value(QLatin1String(field))).toText();
}

} // namespace

// ---------------------------------------------------------------------------
// Building and layout

void frmDocument::buildItemsTab(QWidget* page) {
    TDBGrid2 = new QTableView(page);
    TDBGrid2->setObjectName(QStringLiteral("TDBGrid2"));
    model2 = new ItemModel(this);
    model2->setReadOnly(true);
    model2->setColumns({{QStringLiteral("TheName"), QStringLiteral("名称")},
                        {QStringLiteral("DataType"), QStringLiteral("类型")},
                        {QStringLiteral("isPublic"), QStringLiteral("来源")},
                        {QStringLiteral("Datum"), QStringLiteral("资料库")},
                        {QStringLiteral("DatumField"), QStringLiteral("资料名")},
                        {QStringLiteral("Default"), QStringLiteral("默认值")}});
    Bind_Recordset_View(*TDBGrid2, *model2);
    TDBGrid2->move(px(30), px(kGridTop));

    buildItemStrip(page);

    vyqOperate2 = new vyqOperate(page);
    vyqOperate2->resize(px(4000), px(kBarHeight));
    connect(vyqOperate2, &vyqOperate::BeforeOperate, this, &frmDocument::vyqOperate2_BeforeOperate);
    connect(vyqOperate2, &vyqOperate::AfterOperate, this, &frmDocument::vyqOperate2_AfterOperate);
    connect(vyqOperate2, &vyqOperate::EditModeChange, this, &frmDocument::vyqOperate2_EditModeChange);
    connect(vyqOperate2, &vyqOperate::OperateFailed, this, &frmDocument::vyqOperate2_OperateFailed);
    connect(vyqOperate2, &vyqOperate::DeleteConfirmed, this, &frmDocument::vyqOperate2_DeleteConfirmed);

    const char* const moves[] = {"上 移", "下 移"};
    for (int i = 0; i < 2; ++i) {
        auto* button = new QPushButton(QString::fromUtf8(moves[i]), page);
        button->setObjectName(QStringLiteral("cmdMove_%1").arg(i));
        button->setAutoDefault(false);
        button->resize(px(800), px(kBarHeight));
        connect(button, &QPushButton::clicked, this, [this, i] { cmdMove_Click(i); });
        cmdMove[size_t(i)] = button;
    }
    vyqOperate2_EditModeChange(Recordset::EditNone);
}

void frmDocument::buildItemStrip(QWidget* page) {
    auto* hook = new EventHook(this, [this](QObject* w, QEvent* e) { return itemKeyFilter(w, e); });

    PPP = new QWidget(page);
    PPP->setObjectName(QStringLiteral("PPP"));
    PPP->resize(px(8000), px(kStripHeight));
    Text2_0 = new QLineEdit(PPP);
    Text2_0->setObjectName(QStringLiteral("Text2_0"));
    Text2_0->installEventFilter(hook);
    Combo1 = choiceList(PPP, "Combo1");
    Combo1->addItems({kTextType, QStringLiteral("数字"), QStringLiteral("日期"), kPictureType});
    Combo2 = new QComboBox(PPP);
    Combo2->setObjectName(QStringLiteral("Combo2"));
    Combo2->addItems({kManual, kAutomatic});
    // The library lists are filled when the window loads.
    Combo3 = choiceList(PPP, "Combo3");
    Combo4 = choiceList(PPP, "Combo4");
    Text2_1 = new QPlainTextEdit(PPP);
    Text2_1->setObjectName(QStringLiteral("Text2_1"));
    Text2_1->setTabChangesFocus(true);
    Command1 = new QToolButton(PPP);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setText(QStringLiteral("*"));
    Command1->setEnabled(false);
    for (QComboBox* list : {Combo1, Combo3, Combo4}) {
        list->installEventFilter(hook);
        list->lineEdit()->installEventFilter(hook);
    }
    connect(Combo1, &QComboBox::currentTextChanged, this,
            [this](const QString& type) { Command1->setEnabled(type == kPictureType); });
    connect(Combo3, &QComboBox::activated, this, [this](int) { Combo3_Click(); });
    connect(Command1, &QToolButton::clicked, this, &frmDocument::Command1_Click);

    fraC = new QGroupBox(page);
    fraC->setObjectName(QStringLiteral("fraC"));
    fraC->resize(px(kFrameWidth), px(kFrameHeight));
    chkC = new QCheckBox(QStringLiteral("坐标"), fraC);
    chkC->setObjectName(QStringLiteral("chkC"));
    chkC->setGeometry(px(120), px(60), px(1200), px(300));
    connect(chkC, &QCheckBox::stateChanged, this, [this](int) { Enable_Coordinate_Boxes(); });
    // Shown 左 上 右 下 页码; indexed by their fields X, X1, Y, Y1, Page.
    struct Place {
        int index;
        const char* label;
    };
    const Place places[] = {{0, "左"}, {2, "上"}, {1, "右"}, {3, "下"}, {4, "页码"}};
    double left = 120;
    for (const Place& p : places) {
        auto* label = new QLabel(QString::fromUtf8(p.label), fraC);
        label->setGeometry(px(left), px(390), px(780), px(240));
        auto* box = new QLineEdit(fraC);
        box->setObjectName(QStringLiteral("txtC_%1").arg(p.index));
        box->setGeometry(px(left), px(630), px(780), px(kLineHeight));
        box->installEventFilter(hook);
        txtC[size_t(p.index)] = box;
        left += 840;
    }
    for (QLineEdit* box : txtC)
        box->setEnabled(false);
}

void frmDocument::layoutItemsTab() {
    TDBGrid2->setGeometry(px(30), TDBGrid2->y(), px(tabWidth_ - 30), TDBGrid2->height());
    const double W = twips(TDBGrid2->width());
    const double shares[] = {0.2, 0.08, 0.08, 0.15, 0.15, 0.3};
    for (int c = 0; c < 6; ++c)
        TDBGrid2->setColumnWidth(c, px(W * shares[c]));

    // The strip lies under the grid's columns.
    double x = 0;
    QWidget* const columns[] = {Text2_0, Combo1, Combo2, Combo3, Combo4};
    for (int c = 0; c < 5; ++c) {
        const double w = W * shares[c];
        columns[c]->setGeometry(px(x), 0, px(w), px(kLineHeight));
        x += w;
    }
    const double pictureWidth = kPictureButtonWidth;
    const double defaultWidth = 0.34 * W - pictureWidth;
    Text2_1->setGeometry(px(x), 0, px(defaultWidth), px(kStripHeight));
    x += defaultWidth;
    Command1->setGeometry(px(x), 0, px(pictureWidth), px(kLineHeight));
    PPP->setGeometry(px(30), PPP->y(), px(W), px(kStripHeight));

    const double frameTop = tabHeight_ - kFrameHeight - 60;
    const double frameLeft = tabWidth_ - kFrameWidth;
    fraC->setGeometry(px(frameLeft), px(frameTop), px(kFrameWidth), px(kFrameHeight));
    const double barTop = tabHeight_ - kBarHeight - 150;
    const double buttonWidth = frameLeft / 5 - 60;
    const double move0 = frameLeft - 2 * (buttonWidth + 60);
    cmdMove[0]->setGeometry(px(move0), px(barTop), px(buttonWidth), px(kBarHeight));
    cmdMove[1]->setGeometry(px(frameLeft - (buttonWidth + 60)), px(barTop), px(buttonWidth), px(kBarHeight));
    vyqOperate2->setGeometry(px(60), px(barTop), px(move0 - 120), px(kBarHeight));
    const double stripTop = frameTop - kStripHeight - 30;
    PPP->move(px(30), px(stripTop));
    // A window too small for the strip keeps the grid as it was.
    if (stripTop > 300) TDBGrid2->resize(TDBGrid2->width(), px(stripTop - twips(TDBGrid2->y())));
}

// ---------------------------------------------------------------------------
// Keys of the strip

bool frmDocument::itemKeyFilter(QObject* watched, QEvent* event) {
    bool key = event->type() == QEvent::KeyPress;
    if (key) {
        // Keys that move the focus or delete carry no typed character: the
        // rules below are about characters.
        const int code = static_cast<QKeyEvent*>(event)->key();
        if (code == Qt::Key_Tab || code == Qt::Key_Backtab || code == Qt::Key_Delete ||
            code == Qt::Key_Escape)
            key = false;
    }
    // The type and library lists change only by a choice from their list; a
    // click on their text opens it.
    for (QComboBox* list : {Combo1, Combo3, Combo4}) {
        if (watched != list && watched != list->lineEdit()) continue;
        if (event->type() == QEvent::MouseButtonPress && watched == list->lineEdit()) {
            list->showPopup();
            return true;
        }
        if (!key) return false;
        const auto* k = static_cast<QKeyEvent*>(event);
        const bool opens =
            k->key() == Qt::Key_F4 || (k->key() == Qt::Key_Down && (k->modifiers() & Qt::AltModifier));
        return !opens;
    }
    if (watched == Text2_0 && key) {
        const auto* k = static_cast<QKeyEvent*>(event);
        // Editing shortcuts are control characters: refused like them.
        if (k->modifiers() & Qt::ControlModifier) return true;
        const QString typed = k->text();
        if (typed.size() != 1) return false;
        return !Name_Key_Allowed(typed[0]);
    }
    for (size_t i = 0; i < txtC.size(); ++i) {
        QLineEdit* box = txtC[i];
        if (watched != box) continue;
        if (event->type() == QEvent::FocusIn) {
            // After the focus has settled, or the click that gave it would
            // put the cursor back.
            QMetaObject::invokeMethod(box, &QLineEdit::selectAll, Qt::QueuedConnection);
            return false;
        }
        if (!key) return false;
        const auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            txtC[(i + 1) % txtC.size()]->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (k->modifiers() & Qt::ControlModifier) return true;
        const QString typed = k->text();
        // Moves of the cursor carry no character.
        if (typed.isEmpty()) return false;
        const std::optional<QChar> c =
            typed.size() == 1 ? Coordinate_Key(typed[0], i == kPlacementPageBox) : std::nullopt;
        if (!c) return true;
        if (*c != typed[0]) {
            box->insert(QString(*c));
            return true;
        }
        return false;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The current item

void frmDocument::Show_Item_Row() {
    Recordset* rs = Data2->recordset();
    QString name, type, library, field, dflt;
    if (rs && Data2->hasCurrentRow()) {
        try {
            name = fieldText(*rs, "TheName");
            type = fieldText(*rs, "DataType");
            library = fieldText(*rs, "Datum");
            field = fieldText(*rs, "DatumField");
            dflt = fieldText(*rs, "Default");
        } catch (const DbError&) {
        }
    }
    Text2_0->setText(name);
    showText(Combo1, type);
    showText(Combo3, library);
    showText(Combo4, field);
    Text2_1->setPlainText(dflt);
}

void frmDocument::Write_Item_Row(Recordset& row) {
    row.setValue(QStringLiteral("TheName"), Text2_0->text());
    row.setValue(QStringLiteral("DataType"), Combo1->currentText());
    row.setValue(QStringLiteral("Datum"), Combo3->currentText());
    row.setValue(QStringLiteral("DatumField"), Combo4->currentText());
    row.setValue(QStringLiteral("Default"), Text2_1->toPlainText());
}

void frmDocument::Data2_Reposition() {
    Show_Item_Row();
    const auto clearEdges = [this] {
        // The page stays: a placement made next goes to the page shown last.
        for (int i = 0; i < kPlacementPageBox; ++i)
            txtC[size_t(i)]->clear();
    };
    Recordset* rs = Data2->recordset();
    if (!rs || !Data2->hasCurrentRow()) {
        clearEdges();
        chkC->setChecked(false);
        return;
    }
    try {
        Combo2->setCurrentIndex(rs->value(QStringLiteral("isPublic")).toBool() ? 1 : 0);
    } catch (const DbError&) {
    }
    try {
        ItemStore store(Data2->openDatabase());
        const std::optional<qint32> first = store.First_Placement(fieldText(*rs, "TheName"));
        std::unique_ptr<Recordset> row = first ? store.Placement_Row(*first) : nullptr;
        if (!row) {
            chkC->setChecked(false);
            clearEdges();
            return;
        }
        chkC->setChecked(true);
        for (size_t i = 0; i < kPlacementFields.size(); ++i) {
            const Variant v = row->value(QLatin1String(kPlacementFields[i]));
            const bool page = int(i) == kPlacementPageBox;
            if (v.isNull()) {
                if (!page) txtC[i]->clear();
                continue;
            }
            txtC[i]->setText(page ? QString::number(qRound64(v.toDouble()))
                                  : QString::number(v.toDouble(), 'f', 1));
        }
    } catch (const DbError&) {
    }
}

void frmDocument::Enable_Coordinate_Boxes() {
    Recordset* rs = Data2->recordset();
    const bool editing = rs && rs->EditMode() != Recordset::EditNone;
    for (QLineEdit* box : txtC)
        box->setEnabled(editing && chkC->isChecked());
}

void frmDocument::vyqOperate2_EditModeChange(int editMode) {
    const bool editing = editMode != Recordset::EditNone;
    PPP->setEnabled(editing);
    chkC->setEnabled(editing);
    for (QLineEdit* box : txtC)
        box->setEnabled(editing && chkC->isChecked());
    // The current item cannot change while it is edited.
    TDBGrid2->setEnabled(!editing);
    for (QPushButton* button : cmdMove)
        button->setEnabled(!editing);
}

// ---------------------------------------------------------------------------
// The record bar

void frmDocument::vetoItemOperation(const QString& message) {
    vyqOperate2->MSG = message;
    vyqOperate2->setCancelOperate(true);
}

void frmDocument::vyqOperate2_BeforeOperate(const QString& operateWay) {
    Recordset* rs = Data2->recordset();
    if (!rs) return;
    std::optional<qint16> target;
    try {
        if (isWay(operateWay, "AddNew")) {
            // The new item follows the current one.
            if (rs->isBOF())
                target = 1;
            else if (rs->isEOF())
                target = Target_Order(rs->RecordCount() + 1);
            else if (const Variant order = rs->value(QStringLiteral("Auto_ID")); !order.isNull())
                target = Target_Order(order.toDouble() + 1);
        } else if (isWay(operateWay, "Edit") || isWay(operateWay, "Delete")) {
            if (const Variant order = rs->value(QStringLiteral("Auto_ID")); !order.isNull())
                target = Target_Order(order.toDouble());
        }
    } catch (const DbError&) {
    }
    if (target) InsertPos = *target;

    if (isWay(operateWay, "Update")) Prepare_Item_Save();
}

void frmDocument::vyqOperate2_DeleteConfirmed() {
    // The delete, the item's values in the documents and the numbers closing
    // its gap are stored together.
    try {
        Database& db = Data2->openDatabase();
        itemTx_ = std::make_unique<Transaction>(db);
        Recordset& rs = *Data2->recordset();
        ItemStore(db).Delete_Values(qint32(rs.value(QStringLiteral("id")).toLong()),
                                    fieldText(rs, "TheName"));
    } catch (const DbError& e) {
        itemTx_.reset();
        Report_Db_Error(e);
        vetoItemOperation(QString());
    }
}

void frmDocument::Prepare_Item_Save() {
    Recordset& rs = *Data2->recordset();
    const QString name = Text2_0->text();
    // Look-ups and expressions find an item by its name: it must have one,
    // and no other item may have it.
    if (Trim_Spaces(name).isEmpty()) {
        vetoItemOperation(QStringLiteral("项目名称不能为空"));
        return;
    }
    // A placement goes to a page the user typed as it stands: anything but a
    // page number is refused as the designer's page box refuses it, before
    // anything is written. An empty 页码 is page 0.
    QLineEdit* page = txtC[size_t(kPlacementPageBox)];
    if (chkC->isChecked() && !Trim_Spaces(page->text()).isEmpty() && !Typed_Page_Number(page->text())) {
        Report_Page_Refused();
        vetoItemOperation(QString());
        page->setFocus();
        return;
    }
    try {
        Database& db = Data2->openDatabase();
        ItemStore store(db);
        const bool adding = rs.EditMode() == Recordset::EditAdd;
        const qint32 id = qint32(rs.value(QStringLiteral("id")).toLong());
        if (store.Name_Taken(name, id)) {
            vetoItemOperation(QStringLiteral("已有名为“%1”的项目，项目名称不能重复").arg(name));
            return;
        }
        // The placement is looked up by the name stored before this save.
        PlacementRequest placement;
        placement.storedName = adding ? QString() : fieldText(rs, "TheName");
        placement.newName = name;
        placement.wanted = chkC->isChecked();
        for (size_t i = 0; i < txtC.size(); ++i)
            placement.texts[i] = txtC[i]->text();
        if (!placement.wanted && store.First_Placement(placement.storedName))
            placement.deleteUnwanted =
                Msg_Box(QStringLiteral("是否删除该项坐标"), vbYesNo | vbQuestion) == vbYes;

        itemTx_ = std::make_unique<Transaction>(db);
        placed_ = store.Place_First_Box(placement);
        placedName_ = name;
        store.Open_Order(InsertPos);
        // No kind chosen counts as automatic.
        rs.setValue(QStringLiteral("isPublic"), Variant(Combo2->currentIndex() != 0));
        rs.setValue(QStringLiteral("Auto_ID"), Variant(qint64(InsertPos)));
        Write_Item_Row(rs);
    } catch (const DbError& e) {
        // Nothing of the save is kept: the numbers, the placement and the row
        // are as they were, and the item stays in editing.
        itemTx_.reset();
        placed_.reset();
        Report_Db_Error(e);
        vetoItemOperation(QString());
    }
}

void frmDocument::vyqOperate2_AfterOperate(const QString& operateWay) {
    const bool vetoed = vyqOperate2->CancelOperate();
    vyqOperate2->setCancelOperate(false);
    vyqOperate2->MSG.clear();
    if (vetoed) {
        itemTx_.reset();
        placed_.reset();
        return;
    }
    if (isWay(operateWay, "AddNew")) {
        Combo2->setCurrentIndex(0);
        showText(Combo1, kTextType);
        Text2_0->setFocus();
    } else if (isWay(operateWay, "Edit")) {
        if (Trim_Spaces(Combo1->currentText()).isEmpty()) showText(Combo1, kTextType);
    } else if (isWay(operateWay, "CancelUpdate")) {
        // The strip shows the row as stored again.
        Show_Item_Row();
    } else if (isWay(operateWay, "Update")) {
        Finish_Item_Save();
    } else if (isWay(operateWay, "Delete")) {
        Finish_Item_Delete();
    }
}

void frmDocument::Finish_Item_Save() {
    try {
        ItemStore(Data2->openDatabase()).Mark_All_Documents_Changed();
        if (itemTx_) itemTx_->commit();
        itemTx_.reset();
    } catch (const DbError& e) {
        // The row the bar saved goes with the rest: the list shows what is
        // stored.
        itemTx_.reset();
        placed_.reset();
        Report_Db_Error(e);
        Reload_Items();
        return;
    }
    try {
        if (InsertPos > 0) {
            Reload_Items();
            Data2->recordset()->FindFirst(QStringLiteral("Auto_ID=%1").arg(InsertPos));
        }
    } catch (const DbError& e) {
        Report_Db_Error(e);
    }
    Show_Placement();
}

void frmDocument::Finish_Item_Delete() {
    if (!vyqOperate2->isDel()) {
        itemTx_.reset();
        return;
    }
    try {
        if (InsertPos > 0) ItemStore(Data2->openDatabase()).Close_Order(InsertPos);
        if (itemTx_) itemTx_->commit();
        itemTx_.reset();
    } catch (const DbError& e) {
        itemTx_.reset();
        Report_Db_Error(e);
        Reload_Items();
        return;
    }
    // The current document's values of the item went with it.
    Refresh_Values();
    if (InsertPos <= 0) return;
    try {
        Reload_Items();
        Recordset& rs = *Data2->recordset();
        rs.FindFirst(QStringLiteral("Auto_ID=%1").arg(InsertPos));
        // After the last item was deleted no item has its number: no item is
        // current then, and an item added next goes to the end.
        if (rs.NoMatch() && rs.RecordCount() > 0) {
            rs.MoveLast();
            rs.MoveNext();
        }
    } catch (const DbError& e) {
        Report_Db_Error(e);
    }
}

void frmDocument::vyqOperate2_OperateFailed(const QString&) {
    // The bar's own step was refused: what its BeforeOperate began is undone.
    itemTx_.reset();
    placed_.reset();
}

void frmDocument::Reload_Items() {
    Data2->Refresh();
    vyqOperate2->setRecordSet(Data2->recordset());
}

void frmDocument::Show_Placement() {
    const std::optional<PlacementOutcome> placed = std::exchange(placed_, std::nullopt);
    if (!placed || placed->box == PlacementOutcome::Box::Untouched) return;
    // Each step stands alone: the canvas may lack the box or refuse a value.
    if (placed->box == PlacementOutcome::Box::Hide) {
        canvas_->Hide_Item_Box(placed->id);
        return;
    }
    try {
        bool exists = false;
        for (const ItemBoxInfo& box : Item_Boxes())
            exists = exists || box.index == placed->id;
        if (!exists) canvas_->Make_Item_Box(placed->id);
        ItemStore store(Data2->openDatabase());
        std::unique_ptr<Recordset> row = store.Placement_Row(placed->id);
        if (!row || fieldText(*row, "Item") != placedName_) return;
        try {
            canvas_->Place_Item(*row, placed->id, kTwipsPerMm, kTwipsPerMm);
        } catch (const std::exception&) {
        }
        canvas_->Set_Box_From_Row(*row, placed->id, store.Sample_Value(placedName_));
    } catch (const DbError&) {
    }
}

// ---------------------------------------------------------------------------
// Order moves, the picture chooser, the data-library lists

void frmDocument::cmdMove_Click(int index) {
    Recordset* rs = Data2->recordset();
    if (!rs || !Data2->hasCurrentRow() || rs->EditMode() != Recordset::EditNone) return;
    qint32 id = 0;
    try {
        id = qint32(rs->value(QStringLiteral("id")).toLong());
        // The neighbour in list order, found without moving the list.
        std::unique_ptr<Recordset> neighbour = rs->Clone();
        neighbour->setBookmark(rs->Bookmark());
        if (index == 0)
            neighbour->MovePrevious();
        else
            neighbour->MoveNext();
        if (!neighbour->isBOF() && !neighbour->isEOF())
            ItemStore(Data2->openDatabase())
                .Swap_Order(id, qint32(neighbour->value(QStringLiteral("id")).toLong()));
    } catch (const DbError& e) {
        // Neither number changed; the list is read again all the same.
        Report_Db_Error(e);
    }
    try {
        Reload_Items();
        if (id != 0) Data2->recordset()->FindFirst(QStringLiteral("id=%1").arg(id));
    } catch (const DbError& e) {
        Report_Db_Error(e);
    }
}

void frmDocument::Command1_Click() {
    const QString file = Open_Picture_Dialog(this);
    if (file.isEmpty()) return;
    Text2_1->setPlainText(Picture_Default_Text(file, fileName_));
}

void frmDocument::Combo3_Click() {
    Combo4->clear();
    Combo4->addItem(QString());
    Combo4->setEditText(QString());
    std::shared_ptr<Database> settings = App().SettingsDB;
    if (!settings) return;
    try {
        Combo4->addItems(Data_Library_Fields(*settings, Combo3->currentText()));
    } catch (const DbError&) {
    }
}

} // namespace jh
