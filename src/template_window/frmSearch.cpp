/*
 * Builds the query dialog, fills its field list from the template's items, and keeps the user's
 * conditions in conditions_, a QueryConditionList that each button edits and that showLines copies
 * into lstSQL after every change. Load must run after FileName is set and before exec;
 * Ask_Document_Query does both, unless an installed asker answers instead. 确定(&O) stores
 * conditions_.Query() in SQL and accepts; 取消(&C) and Escape store an empty DocumentQuery and
 * reject.
 */
#include "template_window/frmSearch.h"

#include "core/Helpers.h"
#include "output/ItemValues.h"
#include "output/TemplateStore.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace jh {

namespace {

// A function-local static, created empty on first use and shared by Ask_Document_Query and
// Set_Document_Query_Asker.
DocumentQueryAsker& asker() {
    static DocumentQueryAsker current;
    return current;
}

// Auto-default is turned off so that a focused button does not take Enter away from cmdOK, the
// dialog's one default button.
QPushButton* button(const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setAutoDefault(false);
    return b;
}

} // namespace

frmSearch::frmSearch(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("查询对话框"));
    // A fixed dialog without a close box: it ends through its two buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto* frame = new QGroupBox(QStringLiteral("组合查询"), this);
    cmdField = new QComboBox(frame);
    cmdField->setObjectName(QStringLiteral("cmdField"));
    cmdField->setMinimumWidth(150);
    cmdCondition = new QComboBox(frame);
    cmdCondition->setObjectName(QStringLiteral("cmdCondition"));
    // Each operator entry carries the operator's enum value as item data, and cmdAdd_Click reads
    // it back from there rather than from the entry's position.
    for (const QueryOperatorText& o : kQueryOperators)
        cmdCondition->addItem(QString::fromUtf8(o.entry), int(o.op));
    txtValue = new QLineEdit(frame);
    txtValue->setObjectName(QStringLiteral("txtValue"));
    txtValue->setMinimumWidth(150);
    // The dialog filters this box's keys: eventFilter turns Enter into 增 加 and swallows some typed
    // characters.
    txtValue->installEventFilter(this);
    optAnd = new QRadioButton(QStringLiteral("并且"), frame);
    optOr = new QRadioButton(QStringLiteral("或者"), frame);
    optAnd->setChecked(true);
    cmdAdd = button(QStringLiteral("增 加"), frame);
    cmdRemove = button(QStringLiteral("移 除"), frame);
    cmdClear = button(QStringLiteral("清 空"), frame);
    lstSQL = new QListWidget(frame);
    lstSQL->setObjectName(QStringLiteral("lstSQL"));
    lstSQL->setMinimumSize(420, 160);

    auto* choose = new QHBoxLayout;
    choose->addWidget(cmdField);
    choose->addWidget(cmdCondition);
    choose->addWidget(txtValue, 1);
    auto* options = new QHBoxLayout;
    options->addWidget(optAnd);
    options->addWidget(optOr);
    options->addStretch(1);
    options->addWidget(cmdAdd);
    options->addWidget(cmdRemove);
    options->addWidget(cmdClear);
    auto* inner = new QVBoxLayout(frame);
    inner->addLayout(choose);
    inner->addLayout(options);
    inner->addWidget(lstSQL, 1);

    cmdOK = new QPushButton(QStringLiteral("确定(&O)"), this);
    cmdOK->setDefault(true);
    cmdCancel = button(QStringLiteral("取消(&C)"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame, 1);
    layout->addLayout(buttons);
    // With SetFixedSize the dialog keeps its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdAdd, &QPushButton::clicked, this, &frmSearch::cmdAdd_Click);
    connect(cmdRemove, &QPushButton::clicked, this, &frmSearch::cmdRemove_Click);
    connect(cmdClear, &QPushButton::clicked, this, &frmSearch::cmdClear_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmSearch::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmSearch::cmdCancel_Click);
    // A double-click has already made the clicked row current and selected, which is what
    // cmdRemove_Click checks before removing it.
    connect(lstSQL, &QListWidget::itemDoubleClicked, this, [this] { cmdRemove_Click(); });

    adjustSize();
    // Runs after adjustSize, so rect() already has the final size when the dialog is centred on
    // its screen.
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

bool frmSearch::Load() {
    QStringList items;
    QStringList types;
    bool loaded = true;
    // On DbError the types are cleared, so Query_Entry_Types gets the items read so far with no
    // types. When open itself fails, items stays empty too, and the field list gets only the
    // document entries.
    try {
        auto db = Database::open(FileName, true);
        items = TemplateStore(*db).Item_Names_In_Order();
        for (const QString& item : items)
            types << Get_Item_DataType(*db, item);
    } catch (const DbError&) {
        loaded = false;
        types.clear();
    }
    conditions_.setEntryTypes(Query_Entry_Types(items, types));
    cmdField->clear();
    cmdField->addItems(Query_Field_Entries(items));
    // Each Load starts again from the first field, the first operator and 并且.
    cmdField->setCurrentIndex(0);
    cmdCondition->setCurrentIndex(0);
    optAnd->setChecked(true);
    return loaded;
}

bool frmSearch::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses on txtValue are handled here; every other object and event goes on to
    // QDialog.
    if (watched == txtValue && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            cmdAdd_Click();
            return true;
        }
        // Characters that would read as the line's own marks are refused as
        // typed; a pasted value still goes to the query as a parameter only.
        const QString typed = key->text();
        if (typed.size() == 1 && Key_Deny(typed[0].unicode(), QStringLiteral("'#[]{}=<>"), true) == 0)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmSearch::keyPressEvent(QKeyEvent* event) {
    // Escape goes through cmdCancel_Click so that SQL is emptied exactly as 取消(&C) empties it.
    if (event->key() == Qt::Key_Escape) {
        cmdCancel_Click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmSearch::cmdAdd_Click() {
    // The index is -1 when the field list is empty, so no condition can be added.
    if (cmdField->currentIndex() < 0) return;
    const auto op = QueryOperator(cmdCondition->currentData().toInt());
    // The list is redrawn only when Add accepts the condition; a refused one leaves it unchanged.
    if (conditions_.Add(optAnd->isChecked(), cmdField->currentText(), op, txtValue->text())) showLines();
}

void frmSearch::cmdRemove_Click() {
    const int row = lstSQL->currentRow();
    // A current row can remain after its selection has been cleared, so the current item must also
    // be selected before anything is removed.
    if (row < 0 || !lstSQL->currentItem() || !lstSQL->currentItem()->isSelected()) return;
    conditions_.Remove(row);
    showLines();
}

void frmSearch::cmdClear_Click() {
    conditions_.Clear();
    showLines();
}

void frmSearch::cmdOK_Click() {
    // SQL is set before accept so that the caller can read it once exec returns.
    SQL = conditions_.Query();
    accept();
}

void frmSearch::cmdCancel_Click() {
    SQL = DocumentQuery();
    reject();
}

void frmSearch::showLines() {
    lstSQL->clear();
    lstSQL->addItems(conditions_.Lines());
}

std::optional<DocumentQuery> Ask_Document_Query(const QString& fileName, QWidget* parent) {
    // An installed asker answers in place of the dialog, and no file is read here.
    if (asker()) return asker()(fileName, parent);
    frmSearch dialog(parent);
    dialog.FileName = fileName;
    // When the template cannot be read the dialog is never shown, and the caller gets nothing
    // rather than an empty query.
    if (!dialog.Load()) return std::nullopt;
    // The result code of exec is not used; SQL already tells the two ends apart, being empty after
    // a cancel.
    dialog.exec();
    return dialog.SQL;
}

DocumentQueryAsker Set_Document_Query_Asker(DocumentQueryAsker replacement) {
    // std::exchange installs the replacement and returns the old asker in one step.
    return std::exchange(asker(), std::move(replacement));
}

} // namespace jh
