#pragma once

#include "template_window/DocumentQuery.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace jh {

// The query dialog "查询对话框": the user picks a field (five document
// entries, then the template's items), an operator and a value, adds the
// condition to the list, and closes with 确定(&O) to build the query or with
// 取消(&C) to build none. The conditions and their rules live in
// QueryConditionList; the window only shows them.
class frmSearch : public QDialog {
    Q_OBJECT
public:
    explicit frmSearch(QWidget* parent = nullptr);

    // The template whose items fill the field list; set before Load().
    QString FileName;
    // The query built by 确定(&O); empty after 取消(&C) or an empty list.
    DocumentQuery SQL;

    // Reads the template's items into the field list; false when the
    // template or its items could not be read (the list then offers only the
    // document entries).
    bool Load();

    // 增 加 (also Enter in the value box), 移 除, 清 空, 确定(&O), 取消(&C).
    void cmdAdd_Click();
    void cmdRemove_Click();
    void cmdClear_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

    QComboBox* cmdField = nullptr;
    QComboBox* cmdCondition = nullptr;
    QLineEdit* txtValue = nullptr;
    QRadioButton* optAnd = nullptr;
    QRadioButton* optOr = nullptr;
    QListWidget* lstSQL = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdRemove = nullptr;
    QPushButton* cmdClear = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    const QueryConditionList& Conditions() const { return conditions_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showLines();

    QueryConditionList conditions_;
};

// Shows the query dialog for the template and gives the query it built: an
// empty query when it was cancelled or closed without conditions, nothing when
// it could not read the template (the caller then leaves its list as it is).
// The statistics report's data query and the document list's 查 询 both come
// here. Replaceable, so that tests can answer it.
std::optional<DocumentQuery> Ask_Document_Query(const QString& fileName, QWidget* parent);

using DocumentQueryAsker =
    std::function<std::optional<DocumentQuery>(const QString& fileName, QWidget* parent)>;
// Installs the function that Ask_Document_Query calls (an empty one restores
// the dialog); gives the previous one.
DocumentQueryAsker Set_Document_Query_Asker(DocumentQueryAsker asker);

} // namespace jh
