/*
 * Lays out and drives a seven-button record bar. Operate_Layout computes each button's rectangle
 * in twips from state, mode and spacing alone, and layoutButtons turns those into pixels again
 * whenever size, state, mode or spacing changes. A click calls Operate with the button's index,
 * which clears the current way, dispatches through run and turns a thrown error into OperateFailed
 * and a message. The captions of buttons 0 and 1 double as the bar's state; Refresh replaces the
 * bar's own database and recordset.
 */
#include "core/vyqOperate.h"

#include "core/FileInUse.h"
#include "platform/base/Units.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"

#include <QPushButton>
#include <QResizeEvent>

#include <cmath>

namespace jh {

namespace {

const QString kAdd = QStringLiteral("增  加");
const QString kSave = QStringLiteral("保  存");
const QString kEdit = QStringLiteral("编  辑");
const QString kCancel = QStringLiteral("取  消");

const char* const kCaptions[7] = {"增  加", "编  辑", "删  除", "首记录", "上一条", "下一条", "尾记录"};

} // namespace

// Each row shares the width left after its gaps: mode 0 at rest with width 3000, height 900 and
// spacing 30 gives rows 435 high, the upper three 980 wide at 0, 1010 and 2020, the lower four
// 727.5 wide at 0, 757.5, 1515 and 2272.5, from top 465.
std::optional<OperatePlaces> Operate_Layout(int state, int mode, double width, double height,
                                            double spacing) {
    if (mode < 0 || mode > 2) return std::nullopt;
    OperatePlaces places{};
    const double S = spacing;
    // Buttons first..last side by side from the left, at one top.
    auto row = [&](int first, int last, double top, double h) {
        const int n = last - first + 1;
        const double w = (width - (n - 1) * S) / n;
        double left = 0;
        for (int i = first; i <= last; ++i) {
            places[size_t(i)] = QRectF(left, top, w, h);
            left += w + S;
        }
    };
    auto column = [&](int first, int last) {
        const int n = last - first + 1;
        const double h = (height - (n - 1) * S) / n;
        double top = 0;
        for (int i = first; i <= last; ++i) {
            places[size_t(i)] = QRectF(0, top, width, h);
            top += h + S;
        }
    };
    // Mode 2 starts at the moves (3) and mode 1 stops at delete (2); buttons outside first..last
    // keep an empty place and are hidden.
    const int first = mode == 2 ? 3 : 0;
    const int last = mode == 1 ? 2 : 6;
    if (state == 2) {
        column(first, last);
    } else if (state == 1 || mode != 0) {
        row(first, last, 0, height);
    } else {
        const double h = (height - S) / 2;
        row(0, 2, 0, h);
        row(3, 6, h + S, h);
    }
    return places;
}

vyqOperate::vyqOperate(QWidget* parent) : QWidget(parent) {
    for (int i = 0; i < 7; ++i) {
        auto* b = new QPushButton(QString::fromUtf8(kCaptions[i]), this);
        b->setObjectName(QStringLiteral("Command3_%1").arg(i));
        // Not auto-default, so no button becomes a dialog's default button when it takes focus.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, i] { Operate(i); });
        Command3_[size_t(i)] = b;
    }
    layoutButtons();
}

vyqOperate::~vyqOperate() = default;

QPushButton* vyqOperate::Command3(int index) const {
    return index >= 0 && index < 7 ? Command3_[size_t(index)] : nullptr;
}

void vyqOperate::setRecordSet(Recordset* recordset) {
    recordset_ = recordset;
    // Only delete is re-enabled here; buttons 3-6 keep whatever enabled state they had.
    setCaptions(true);
    Command3_[2]->setEnabled(true);
    if (recordset_) emit EditModeChange(recordset_->EditMode());
}

void vyqOperate::setState(int state) {
    state_ = state;
    layoutButtons();
}

void vyqOperate::setMode(int mode) {
    mode_ = mode;
    layoutButtons();
}

void vyqOperate::setSpacing(int spacing) {
    spacing_ = spacing;
    layoutButtons();
}

double vyqOperate::twipsPerPixelX() const {
    return Twips_Per_Pixel(logicalDpiX());
}
double vyqOperate::twipsPerPixelY() const {
    return Twips_Per_Pixel(logicalDpiY());
}

void vyqOperate::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutButtons();
}

void vyqOperate::layoutButtons() {
    const double tx = twipsPerPixelX();
    const double ty = twipsPerPixelY();
    // The pixel size is turned into twips so the layout shares the unit of spacing; the places
    // come back in twips and are divided back below.
    const auto places = Operate_Layout(state_, mode_, width() * tx, height() * ty, spacing_);
    if (!places) return;
    for (size_t i = 0; i < 7; ++i) {
        QPushButton* b = Command3_[i];
        const auto& place = (*places)[i];
        if (!place) {
            b->hide();
            continue;
        }
        b->show();
        // Edges are rounded, not sizes, so that gaps stay even across the bar.
        const int left = int(std::lround(place->left() / tx));
        const int top = int(std::lround(place->top() / ty));
        b->move(left, top);
        // A bar too small for its buttons gives negative sizes: such a button
        // keeps its size and only moves.
        if (place->width() < 0 || place->height() < 0) continue;
        const int right = int(std::lround(place->right() / tx));
        const int bottom = int(std::lround(place->bottom() / ty));
        b->resize(right - left, bottom - top);
    }
}

bool vyqOperate::atRest() const {
    // No separate flag is kept: button 0's caption tells whether the bar is at rest.
    return Command3_[0]->text() == kAdd;
}

void vyqOperate::setCaptions(bool rest) {
    Command3_[0]->setText(rest ? kAdd : kSave);
    Command3_[1]->setText(rest ? kEdit : kCancel);
}

void vyqOperate::setMovesEnabled(bool enabled) {
    // Delete is included: while adding or editing, delete and all four moves are disabled.
    for (size_t i = 2; i < 7; ++i)
        Command3_[i]->setEnabled(enabled);
}

void vyqOperate::Operate(int index) {
    if (!recordset_) return;
    // Cleared so that an error thrown before BeforeOperate, such as reading BOF of a recordset
    // that has gone, raises no OperateFailed: no handler has begun anything to undo.
    way_.clear();
    try {
        run(index);
    } catch (const DbError& e) {
        // The operation ends here: no events, captions and buttons as the
        // failing step found them.
        if (!way_.isEmpty()) emit OperateFailed(way_);
        Report_Db_Error(e);
    } catch (const std::exception& e) {
        if (!way_.isEmpty()) emit OperateFailed(way_);
        Msg_Box(QString::fromUtf8(e.what()));
    }
}

bool vyqOperate::vetoed(const QString& way) {
    // Set before the signal, so any failure from here to the operation's end is reported under
    // this way.
    way_ = way;
    emit BeforeOperate(way);
    // Read after the signal, so a handler's veto applies to this very operation; the flag stays
    // set for the container to clear.
    if (!cancelOperate_) return false;
    if (!MSG.trimmed().isEmpty()) Msg_Box(MSG, vbOKOnly, QStringLiteral("取消操作"));
    return true;
}

void vyqOperate::report(const QString& way) {
    emit EditModeChange(recordset_ ? recordset_->EditMode() : 0);
    emit AfterOperate(way);
}

void vyqOperate::run(int index) {
    // A handler may hand the bar another recordset; the operation goes on
    // with the one it started on as long as that one lives.
    const QPointer<Recordset> guard = recordset_;
    auto rs = [&]() -> Recordset& {
        if (!guard) throw DbError(3420, QStringLiteral("对象无效或不再被设置。"));
        return *guard;
    };

    switch (index) {
    case 0:
        if (atRest()) {
            if (!vetoed(QStringLiteral("AddNew"))) {
                rs().AddNew();
                setCaptions(false);
                setMovesEnabled(false);
            }
            report(QStringLiteral("AddNew"));
        } else {
            if (!vetoed(QStringLiteral("Update"))) {
                // A save in edit mode 2 is followed by a move to the last row; any other save
                // makes no move.
                if (rs().EditMode() == 2) {
                    rs().Update();
                    rs().MoveLast();
                } else {
                    rs().Update();
                }
                setCaptions(true);
                setMovesEnabled(true);
            }
            report(QStringLiteral("Update"));
        }
        break;
    case 1:
        // Button 1's caption chooses the step: 编  辑 at rest, 取  消 while adding or editing.
        if (Command3_[1]->text() == kEdit) {
            if (rs().isBOF() || rs().isEOF()) {
                Msg_Box(QStringLiteral("没有当前记录,不能编辑!"), vbOKOnly, QStringLiteral("没有当前记录"));
                // Without a current row nothing is raised, not even BeforeOperate.
                return;
            }
            if (!vetoed(QStringLiteral("Edit"))) {
                rs().Edit();
                setCaptions(false);
                setMovesEnabled(false);
            }
            report(QStringLiteral("Edit"));
        } else {
            if (!vetoed(QStringLiteral("CancelUpdate"))) {
                rs().CancelUpdate();
                setCaptions(true);
                setMovesEnabled(true);
            }
            report(QStringLiteral("CancelUpdate"));
        }
        break;
    case 2:
        if (rs().isBOF() || rs().isEOF()) return;
        if (!vetoed(QStringLiteral("Delete"))) {
            // Reset only after BeforeOperate lets it through, so isDel reads false after a No or a
            // veto from DeleteConfirmed.
            isDel_ = false;
            if (Msg_Box(QStringLiteral("是否删除？"), vbYesNo | vbQuestion, QStringLiteral("请确认")) ==
                vbYes) {
                emit DeleteConfirmed();
                // Read again because a DeleteConfirmed handler may veto after the Yes.
                if (!cancelOperate_) {
                    isDel_ = true;
                    rs().Delete();
                    rs().MoveNext();
                }
            }
        }
        report(QStringLiteral("Delete"));
        break;
    case 3:
        if (rs().RecordCount() == 0) return;
        if (!vetoed(QStringLiteral("MoveFirst"))) rs().MoveFirst();
        report(QStringLiteral("MoveFirst"));
        break;
    case 4:
        if (rs().isBOF()) return;
        if (!vetoed(QStringLiteral("MovePrevious"))) {
            rs().MovePrevious();
            // Stepping back from the first row lands on BOF; when rows exist the bar returns to
            // the first, so a current row remains.
            if (rs().isBOF() && rs().RecordCount() > 0) rs().MoveFirst();
        }
        report(QStringLiteral("MovePrevious"));
        break;
    case 5:
        if (rs().isEOF()) return;
        if (!vetoed(QStringLiteral("MoveNext"))) {
            rs().MoveNext();
            // Likewise, stepping past the last row returns to the last when rows exist.
            if (rs().isEOF() && rs().RecordCount() > 0) rs().MoveLast();
        }
        report(QStringLiteral("MoveNext"));
        break;
    case 6:
        if (rs().RecordCount() == 0) return;
        if (!vetoed(QStringLiteral("Movelast"))) rs().MoveLast();
        report(QStringLiteral("Movelast"));
        break;
    default:
        break;
    }
}

void vyqOperate::Refresh() {
    try {
        // The own recordset and database are released, recordset first, and the pointers cleared
        // only where they point at them, so ones the container set stay until the new open
        // replaces them.
        if (ownRecordset_ && recordset_ == ownRecordset_.get()) recordset_ = nullptr;
        ownRecordset_.reset();
        if (database_ == ownDatabase_.get()) database_ = nullptr;
        ownDatabase_ = jh::Database::open(databaseName_);
        database_ = ownDatabase_.get();
        ownRecordset_ = database_->openRecordset(recordSource_);
        recordset_ = ownRecordset_.get();
    } catch (const DbError& e) {
        // Shown as critical with the error's number as title; any other exception gets the title
        // 0.
        Report_Db_Error(e, vbCritical, QString::number(e.number()));
    } catch (const std::exception& e) {
        Msg_Box(QString::fromUtf8(e.what()), vbCritical, QStringLiteral("0"));
    }
    setCaptions(true);
    if (recordset_) emit EditModeChange(recordset_->EditMode());
}

} // namespace jh
