/*
 * Holds the rules for the user table and the dialog that edits it. Ensure_System_User,
 * Password_To_Store and Check_User_Entry work on a Recordset alone, with no widget. frmOrder opens
 * the settings database in load, shows the rows in a read-only grid and copies the current row
 * into the edit area through showCurrentRow. The record bar vyqOperate drives the operations.
 * Before an Update, onBeforeOperate checks the boxes and writes them into the row, or vetoes the
 * operation through setCancelOperate and MSG; onAfterOperate clears that veto. onEditModeChange
 * locks the grid and the close button while a row is being edited.
 */
#include "shell/frmOrder.h"

#include "core/AppState.h"
#include "core/GridStyle.h"
#include "core/Helpers.h"
#include "core/PasswordHash.h"
#include "core/Rights.h"
#include "core/vyqOperate.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/widgets/ChildLinks.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

namespace jh {

// The same index i names the same right in kRightColumns, kRightCaptions, UserEntry::rights and
// chkRights_, so all four arrays must keep one order.
const std::array<const char*, kRightCount> kRightColumns = {kRightRun, kRightDesign, kRightEdit, kRightPrint,
                                                            kRightFind};
const std::array<const char*, kRightCount> kRightCaptions = {"用户管理", "模板设计", "文档编辑", "文档打印",
                                                             "数据查询"};

namespace {

// Names are upper-cased before they are compared with this, so a row stored as "system" counts as
// this user.
const QString kSystemUser = QStringLiteral("SYSTEM");
const QString kOperator = QStringLiteral("Operator");
const QString kPassWord = QStringLiteral("PassWord");

// Brings a stored name into the form Check_User_Entry gives typed names (trimmed, upper case), so
// stored and typed names compare alike.
QString storedName(const Variant& v) {
    return Nz_Text(v).toText().trimmed().toUpper();
}

} // namespace

// Searches a clone, so the loop moves the clone's position and not the position of users.
bool Ensure_System_User(Recordset& users) {
    auto walker = users.Clone();
    if (walker->RecordCount() > 0) {
        for (walker->MoveFirst(); !walker->isEOF(); walker->MoveNext())
            if (Nz_Text(walker->value(kOperator)).toText().toUpper() == kSystemUser) return false;
    }
    // The new row goes into users itself, with an empty password and true in every right column;
    // Update stores it.
    users.AddNew();
    users.setValue(kOperator, kSystemUser);
    users.setValue(kPassWord, QString());
    for (const char* right : kRightColumns)
        users.setValue(QString::fromLatin1(right), true);
    users.Update();
    return true;
}

// Example: with "AB12" stored, a box holding "ab12" gives "AB12" back, so saving a row whose
// password box was not touched does not hash the stored form a second time. An empty box gives an
// empty password, and any other text is hashed.
QString Password_To_Store(const QString& box, const QString& stored) {
    if (box.compare(stored, Qt::CaseInsensitive) == 0) return stored;
    if (box.isEmpty()) return QString();
    return Hash_Password(box);
}

// The entry is changed in place, and the caller puts the normalised values back into the boxes
// even when the save is vetoed. The checks run in this order: matching passwords and a non-empty
// name, then the SYSTEM rename rule, then uniqueness.
QString Check_User_Entry(UserEntry& entry, const Recordset& users) {
    entry.name = entry.name.trimmed().toUpper();
    entry.password = entry.password.trimmed().toUpper();
    entry.confirm = entry.confirm.trimmed().toUpper();
    if (entry.password != entry.confirm || entry.name.isEmpty())
        return QStringLiteral("用户名不能为空或密码不匹配");

    // A second row of one name would make the login accept either row's
    // password and leave the rights check reading whichever comes first;
    // renaming SYSTEM would take the built-in user away as deleting it would.
    const bool editing = users.EditMode() == Recordset::EditInProgress;
    // When adding, original stays empty, so the SYSTEM rename rule applies only to edits.
    const QString original = editing ? storedName(users.value(kOperator)) : QString();
    if (editing && original == kSystemUser && entry.name != kSystemUser)
        return QStringLiteral("不能删除SYSTEM用户");
    // An edit that keeps its own name skips the scan, because that row would otherwise match
    // itself. Example: editing "AMY" and saving it as "AMY" passes, but saving it as "BOB" while a
    // row "bob " exists is refused.
    if (!editing || entry.name != original) {
        auto walker = users.Clone();
        if (walker->RecordCount() > 0) {
            for (walker->MoveFirst(); !walker->isEOF(); walker->MoveNext())
                if (storedName(walker->value(kOperator)) == entry.name) return QStringLiteral("用户名已存在");
        }
    }

    // SYSTEM is given every right whatever its check boxes say, so unticking them cannot take
    // rights away from it.
    if (entry.name == kSystemUser) entry.rights.fill(true);
    return QString();
}

// The widgets are built before load, because load binds the grid and disables the edit area and
// the bar when the database fails to open. The dialog is centred only after adjustSize has given
// the fixed layout its size.
frmOrder::frmOrder(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("用户权限管理"));
    // Without WindowCloseButtonHint the title bar has no close button, so the window closes only
    // through cmdClose_ or Escape, and reject gates both.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    if (parent) setWindowIcon(parent->window()->windowIcon());

    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("TDBGrid1"));
    grid_->setMinimumSize(520, 200);
    grid_->verticalHeader()->setDefaultSectionSize(22);
    grid_->verticalHeader()->setMinimumWidth(18);

    editArea_ = new QWidget(this);
    auto* fields = new QGridLayout(editArea_);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setHorizontalSpacing(8);
    txtName_ = new QLineEdit(editArea_);
    txtPassword_ = new QLineEdit(editArea_);
    txtConfirm_ = new QLineEdit(editArea_);
    txtPassword_->setEchoMode(QLineEdit::Password);
    txtConfirm_->setEchoMode(QLineEdit::Password);
    const QString labels[3] = {QStringLiteral("用户名称:"), QStringLiteral("用户密码:"),
                               QStringLiteral("密码确认:")};
    QLineEdit* boxes[3] = {txtName_, txtPassword_, txtConfirm_};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(labels[i], editArea_);
        label->setBuddy(boxes[i]);
        fields->addWidget(label, i, 0);
        fields->addWidget(boxes[i], i, 1);
    }
    // Example: i = 4 lands in grid row 1, column 3 (4 % 3 = 1 and 2 + 4 / 3 = 3).
    for (int i = 0; i < kRightCount; ++i) {
        chkRights_[size_t(i)] =
            new QCheckBox(QStringLiteral("  ") + QString::fromUtf8(kRightCaptions[size_t(i)]), editArea_);
        // Three boxes beside the name and password, two below.
        fields->addWidget(chkRights_[size_t(i)], i % 3, 2 + i / 3);
    }
    fields->setColumnStretch(1, 1);
    fields->setColumnMinimumWidth(1, 200);

    vyqOperate1_ = new vyqOperate(this);
    vyqOperate1_->setObjectName(QStringLiteral("vyqOperate1"));
    vyqOperate1_->setFixedSize(360, 30);
    cmdClose_ = new QPushButton(QStringLiteral("关闭"), this);
    cmdClose_->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(vyqOperate1_);
    buttons->addStretch(1);
    buttons->addWidget(cmdClose_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_, 1);
    layout->addSpacing(6);
    layout->addWidget(editArea_);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    // SetFixedSize makes the dialog take the layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdClose_, &QPushButton::clicked, this, &QDialog::accept);
    connect(vyqOperate1_, &vyqOperate::BeforeOperate, this, &frmOrder::onBeforeOperate);
    connect(vyqOperate1_, &vyqOperate::AfterOperate, this, &frmOrder::onAfterOperate);
    connect(vyqOperate1_, &vyqOperate::EditModeChange, this, &frmOrder::onEditModeChange);

    load();

    adjustSize();
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

frmOrder::~frmOrder() {
    // Nothing the base class deletes after this object's members may reach
    // them.
    Cut_Links_From_Children(*this);
    // The grid and the bar let go of the recordset before it goes.
    model_.setRecordset(nullptr);
    if (vyqOperate1_) vyqOperate1_->setRecordSet(nullptr);
}

// On an open failure both pointers are reset, so isLoaded gives false and Show_User_Rights does
// not show the window.
void frmOrder::load() {
    try {
        db_ = Database::open(App().SettingsDBFile);
        users_ = db_->openRecordset(QStringLiteral("UserOrder"));
    } catch (const DbError& e) {
        users_.reset();
        db_.reset();
        Msg_Box(e.description(), vbCritical, QString::number(e.number()));
        editArea_->setEnabled(false);
        vyqOperate1_->setEnabled(false);
        return;
    }

    // The grid shows the operator column first, then one column for each right in kRightColumns
    // order.
    QList<RecordsetModel::Column> columns{{kOperator, QStringLiteral("用户")}};
    for (int i = 0; i < kRightCount; ++i)
        columns.append(
            {QString::fromLatin1(kRightColumns[size_t(i)]), QString::fromUtf8(kRightCaptions[size_t(i)])});
    model_.setColumns(columns);
    // Users change only through the edit area, where the rules apply.
    model_.setReadOnly(true);
    model_.setRecordset(users_.get());
    Bind_Recordset_View(*grid_, model_);

    vyqOperate1_->setMode(1);
    vyqOperate1_->setSpacing(600);
    Style_Grid(*grid_, model_);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    // A failure to add SYSTEM is reported, but the window still opens with the rows it has.
    try {
        Ensure_System_User(*users_);
    } catch (const DbError& e) {
        Msg_Box(e.description());
    }
    // Puts the cursor on a row, so the edit area starts by showing a user rather than nothing.
    if (users_->RecordCount() > 0 && (users_->isBOF() || users_->isEOF())) users_->MoveFirst();

    // The edit area shows the current row, as bound boxes do.
    connect(users_.get(), &Recordset::currentChanged, this, &frmOrder::showCurrentRow);
    // The bar receives the recordset only after SYSTEM exists and the cursor is placed;
    // showCurrentRow then fills the boxes once for the starting row.
    vyqOperate1_->setRecordSet(users_.get());
    showCurrentRow();
}

void frmOrder::reject() {
    if (cmdClose_->isEnabled()) QDialog::reject();
}

UserEntry frmOrder::entryFromBoxes() const {
    UserEntry e;
    e.name = txtName_->text();
    e.password = txtPassword_->text();
    e.confirm = txtConfirm_->text();
    for (int i = 0; i < kRightCount; ++i)
        e.rights[size_t(i)] = chkRights_[size_t(i)]->isChecked();
    return e;
}

void frmOrder::entryToBoxes(const UserEntry& e) {
    txtName_->setText(e.name);
    txtPassword_->setText(e.password);
    txtConfirm_->setText(e.confirm);
    for (int i = 0; i < kRightCount; ++i)
        chkRights_[size_t(i)]->setChecked(e.rights[size_t(i)]);
}

// The confirmation box keeps its text, because the row has no confirmation column; onAfterOperate
// sets or clears it instead. An edit or add in progress counts as a row even with the cursor at
// BOF or EOF, so a new row shows its own values.
void frmOrder::showCurrentRow() {
    UserEntry e;
    e.confirm = txtConfirm_->text();
    if (users_) {
        try {
            const bool hasRow =
                users_->EditMode() != Recordset::EditNone || !(users_->isBOF() || users_->isEOF());
            if (hasRow) {
                e.name = Nz_Text(users_->value(kOperator)).toText();
                e.password = Nz_Text(users_->value(kPassWord)).toText();
                for (int i = 0; i < kRightCount; ++i)
                    e.rights[size_t(i)] =
                        users_->value(QString::fromLatin1(kRightColumns[size_t(i)])).toBool();
            }
        } catch (const DbError&) {
            // A row that cannot be read (deleted meanwhile) shows empty.
            e = UserEntry{};
            e.confirm = txtConfirm_->text();
        }
    }
    entryToBoxes(e);
}

// way names the operation the bar is about to carry out. Setting CancelOperate together with MSG
// stops that operation. For Update, the normalised entry goes back into the boxes first, so the
// user sees exactly what was checked.
void frmOrder::onBeforeOperate(const QString& way) {
    if (way.compare(QLatin1String("Update"), Qt::CaseInsensitive) == 0) {
        UserEntry e = entryFromBoxes();
        const QString veto = Check_User_Entry(e, *users_);
        entryToBoxes(e);
        if (!veto.isEmpty()) {
            vyqOperate1_->setCancelOperate(true);
            vyqOperate1_->MSG = veto;
            return;
        }
        // The bound boxes write the row that the bar is about to save.
        const QString stored = Nz_Text(users_->value(kPassWord)).toText();
        users_->setValue(kOperator, e.name);
        users_->setValue(kPassWord, Password_To_Store(e.password, stored));
        for (int i = 0; i < kRightCount; ++i)
            users_->setValue(QString::fromLatin1(kRightColumns[size_t(i)]), e.rights[size_t(i)]);
    } else if (way.compare(QLatin1String("Delete"), Qt::CaseInsensitive) == 0) {
        // Refuses the delete by the name in the box, which shows the current row while no edit is
        // in progress.
        if (txtName_->text().trimmed().toUpper() == kSystemUser) {
            vyqOperate1_->setCancelOperate(true);
            vyqOperate1_->MSG = QStringLiteral("不能删除SYSTEM用户");
        }
    }
}

// Clears any veto left by onBeforeOperate, so the next operation is not blocked.
void frmOrder::onAfterOperate(const QString& way) {
    vyqOperate1_->setCancelOperate(false);
    vyqOperate1_->MSG.clear();
    // After Edit the row can be saved without typing its password again.
    if (way.compare(QLatin1String("Edit"), Qt::CaseInsensitive) == 0)
        txtConfirm_->setText(txtPassword_->text());
    else
        txtConfirm_->clear();
}

// editMode 0 means at rest. Any other value disables the grid, so the cursor cannot leave the row
// being edited, and disables cmdClose_, so the edit cannot be dropped by closing the window.
void frmOrder::onEditModeChange(int editMode) {
    const bool editing = editMode != 0;
    grid_->setEnabled(!editing);
    cmdClose_->setEnabled(!editing);
    editArea_->setEnabled(editing);
    // Back at rest the boxes show the row as it is stored: the saved form of
    // the password, or the values from before a cancelled edit.
    if (!editing) showCurrentRow();
}

// The right is checked before the window exists, so a refused user never reaches load and the
// database is not opened.
bool Show_User_Rights(QWidget* parent) {
    try {
        if (!Check_Right(QString::fromLatin1(kRightRun))) return false;
    } catch (const DbError& e) {
        Msg_Box(e.description());
        return false;
    }
    frmOrder window(parent);
    if (!window.isLoaded()) return false;
    window.exec();
    return true;
}

} // namespace jh
