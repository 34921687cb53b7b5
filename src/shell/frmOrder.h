#pragma once

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/widgets/RecordsetModel.h"

#include <QDialog>
#include <QString>

#include <array>
#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableView;
class QWidget;

namespace jh {

class vyqOperate;

// The rules of the user table "UserOrder" as the user-rights window keeps
// them, apart from the window.

// The five rights in the order of their columns and check boxes.
inline constexpr int kRightCount = 5;
extern const std::array<const char*, kRightCount> kRightColumns;  // "Run", "Design", ...
extern const std::array<const char*, kRightCount> kRightCaptions; // "用户管理", ...

// What the edit area holds for one user.
struct UserEntry {
    QString name;
    QString password;
    QString confirm;
    std::array<bool, kRightCount> rights{};
};

// Adds the built-in user "SYSTEM" (every right, no password) to the
// recordset of "UserOrder" unless some row's name, in upper case, is SYSTEM.
// Gives true when it added the row.
bool Ensure_System_User(Recordset& users);

// What a save makes of the password box: the stored value when the box still
// holds it (letter case aside: a plain value kept from an older database is
// shown, and upper-cased, like any other text), nothing for an empty box,
// otherwise the protected form of the text.
QString Password_To_Store(const QString& box, const QString& stored);

// Checks an entry about to be saved and brings it into its stored form: name,
// password and confirmation trimmed and upper-case, every right for SYSTEM.
// `users` is the recordset being saved (adding or editing a row). Gives the
// message that vetoes the save, or an empty text when it may go ahead.
QString Check_User_Entry(UserEntry& entry, const Recordset& users);

// The user-rights window (caption "用户权限管理"): a grid of the users and
// their rights, an edit area bound to the current row, and the record bar.
// Open it with Show_User_Rights, which asks for the right "Run" first.
class frmOrder : public QDialog {
    Q_OBJECT
public:
    explicit frmOrder(QWidget* parent = nullptr);
    ~frmOrder() override;

    // False when the settings database could not be loaded (already
    // reported).
    bool isLoaded() const { return users_ != nullptr; }

    QTableView* grid() const { return grid_; }
    QLineEdit* txtName() const { return txtName_; }
    QLineEdit* txtPassword() const { return txtPassword_; }
    QLineEdit* txtConfirm() const { return txtConfirm_; }
    QCheckBox* chkRight(int i) const { return chkRights_[size_t(i)]; }
    vyqOperate* vyqOperate1() const { return vyqOperate1_; }
    QPushButton* cmdClose() const { return cmdClose_; }
    QWidget* editArea() const { return editArea_; }
    Recordset* users() const { return users_.get(); }

    // Escape closes the window only while 关闭 could: never in the middle of
    // an add or edit, which closing would throw away.
    void reject() override;

private:
    void load();
    void showCurrentRow();
    void onBeforeOperate(const QString& way);
    void onAfterOperate(const QString& way);
    void onEditModeChange(int editMode);
    UserEntry entryFromBoxes() const;
    void entryToBoxes(const UserEntry& entry);

    std::unique_ptr<Database> db_;
    std::unique_ptr<Recordset> users_;
    RecordsetModel model_;
    QTableView* grid_ = nullptr;
    QWidget* editArea_ = nullptr;
    QLineEdit* txtName_ = nullptr;
    QLineEdit* txtPassword_ = nullptr;
    QLineEdit* txtConfirm_ = nullptr;
    std::array<QCheckBox*, kRightCount> chkRights_{};
    vyqOperate* vyqOperate1_ = nullptr;
    QPushButton* cmdClose_ = nullptr;
};

// The command that opens the window: checks the right "Run" (a refusal is
// reported by the check) and shows the window modally. Gives false when the
// window was not shown.
bool Show_User_Rights(QWidget* parent);

} // namespace jh
