#pragma once

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QPushButton;

namespace jh {

// Where the seven buttons of a record bar go, in twips, for a bar of width W
// and height H with `spacing` between buttons. An empty entry is a hidden
// button. Nothing at all for a mode other than 0, 1 and 2: the buttons are
// then left where they are.
//   state 1: one row; state 2: one column; any other state: mode 0 in two
//   rows (add, edit, delete above, the four moves below), modes 1 and 2 in
//   one row. Mode 0 shows all seven, 1 add/edit/delete, 2 the moves.
using OperatePlaces = std::array<std::optional<QRectF>, 7>;
std::optional<OperatePlaces> Operate_Layout(int state, int mode, double width, double height, double spacing);

// The record bar: seven buttons that add, save, edit, cancel, delete and move
// through the rows of one recordset, telling the container before and after
// every operation. The container's bound controls show the current row; the
// bar only drives the recordset.
//
// Every operation raises BeforeOperate(way) first, so a handler can set
// CancelOperate (and MSG) for this very operation. A vetoed operation shows
// MSG titled "取消操作" when MSG is not blank and is skipped; vetoed or not,
// it then raises EditModeChange(the recordset's edit mode) and
// AfterOperate(way). The bar never clears CancelOperate: containers do that
// in their AfterOperate handling. Ways: "AddNew", "Update", "Edit",
// "CancelUpdate", "Delete", "MoveFirst", "MovePrevious", "MoveNext",
// "Movelast".
//
// The captions of buttons 0 and 1 carry the bar's state: "增  加"/"编  辑" at
// rest, "保  存"/"取  消" while adding or editing (buttons 2-6 disabled then).
//
// An error inside an operation ends it: neither EditModeChange nor
// AfterOperate is raised. OperateFailed(way) tells the container first, so
// that what its BeforeOperate began (a transaction) can be undone, and the
// bar then shows the error's description (a file another program holds
// in the one wording of Report_File_Busy).
class vyqOperate : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool CancelOperate READ CancelOperate WRITE setCancelOperate)
    Q_PROPERTY(int State READ State WRITE setState)
    Q_PROPERTY(int Mode READ Mode WRITE setMode)
    Q_PROPERTY(int Spacing READ Spacing WRITE setSpacing)
    Q_PROPERTY(QString RecordSource READ RecordSource WRITE setRecordSource)
    Q_PROPERTY(QString DatabaseName READ DatabaseName WRITE setDatabaseName)
    Q_PROPERTY(bool isDel READ isDel)

public:
    explicit vyqOperate(QWidget* parent = nullptr);
    ~vyqOperate() override;

    // Message shown when an operation is vetoed; nothing is shown while it is
    // blank.
    QString MSG;

    // The recordset the bar drives (not owned, unless Refresh opened it).
    // Setting it puts the captions back to rest, enables the delete button
    // and raises EditModeChange with the recordset's edit mode.
    Recordset* RecordSet() const { return recordset_; }
    void setRecordSet(Recordset* recordset);

    // What Refresh opens: a database file and a table or query in it.
    QString RecordSource() const { return recordSource_; }
    void setRecordSource(const QString& source) { recordSource_ = source; }
    QString DatabaseName() const { return databaseName_; }
    void setDatabaseName(const QString& file) { databaseName_ = file; }
    // The database Refresh opened, or the one the container set (not owned).
    jh::Database* Database() const { return database_; }
    void Databaset(jh::Database* database) { database_ = database; }

    bool CancelOperate() const { return cancelOperate_; }
    void setCancelOperate(bool cancel) { cancelOperate_ = cancel; }
    // True after a confirmed delete, false after a declined one.
    bool isDel() const { return isDel_; }

    int State() const { return state_; }
    void setState(int state);
    int Mode() const { return mode_; }
    void setMode(int mode);
    // Gap between buttons, in twips.
    int Spacing() const { return spacing_; }
    void setSpacing(int spacing);

    // Carries out the operation of button index (0-6), as a click does.
    void Operate(int index);
    // Opens DatabaseName and RecordSource from it into the bar's own
    // database and recordset.
    void Refresh();

    // The buttons, by index 0-6.
    QPushButton* Command3(int index) const;

    // Twips per pixel of this widget's screen, across and down.
    double twipsPerPixelX() const;
    double twipsPerPixelY() const;

signals:
    void BeforeOperate(const QString& operateWay);
    void AfterOperate(const QString& operateWay);
    void EditModeChange(int editMode);
    // The operation of that way failed (the engine refused it, or a handler
    // threw); raised before the error is shown.
    void OperateFailed(const QString& operateWay);
    // The user answered Yes to "是否删除？", and the row is about to be
    // deleted: what a container begins for the delete's writes (a
    // transaction, which holds the file) is begun here, not in
    // BeforeOperate, so that the file is not held while the question waits.
    // A handler may still set CancelOperate: the row is then kept.
    void DeleteConfirmed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void run(int index);
    // Raises BeforeOperate and applies a veto: true when the step is to be
    // skipped.
    bool vetoed(const QString& way);
    void report(const QString& way);
    bool atRest() const;
    void setCaptions(bool rest);
    void setMovesEnabled(bool enabled);
    void layoutButtons();

    std::array<QPushButton*, 7> Command3_{};
    QPointer<Recordset> recordset_;
    jh::Database* database_ = nullptr;
    // What Refresh opened; the recordset goes before its database.
    std::unique_ptr<jh::Database> ownDatabase_;
    std::unique_ptr<Recordset> ownRecordset_;
    QString recordSource_;
    QString databaseName_;
    QString way_; // of the operation under way
    bool cancelOperate_ = false;
    bool isDel_ = false;
    int state_ = 0;
    int mode_ = 0;
    int spacing_ = 30;
};

} // namespace jh
