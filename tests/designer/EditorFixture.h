#pragma once

#include "CanvasFixture.h"

#include "core/AppState.h"
#include "designer/CanvasEditor.h"
#include "support/MessageLog.h"

#include <QStringList>

#include <memory>

namespace jh::test {

// The window around a canvas editor, written down: the count and current
// box it keeps, and every report, popup and new item asked of it.
class RecordingHost : public CanvasHost {
public:
    int iSelected() const override { return count; }
    void setISelected(int n) override { count = n; }
    qint32 CurrID() const override { return current; }
    void setCurrID(qint32 index) override { current = index; }
    void Menu_Check(const QString& state) override { reports << state; }
    void Read_Memuinfo(qint32 index) override { mirrored << index; }
    void Show_Popup() override { ++popups; }
    void New_Item(const QString& name) override { newItems << name; }

    int count = 0;
    qint32 current = 0;
    QStringList reports;
    QList<qint32> mirrored;
    int popups = 0;
    QStringList newItems;
};

// A canvas model with its editor, on a template of the test's, without any
// window; boxes are made straight in the model where no row is needed.
class CanvasEditorTest : public CanvasModelTest {
protected:
    void TearDown() override { App().InsertItemMode = false; }

    CanvasEditor& editor() {
        if (!editor_) editor_ = std::make_unique<CanvasEditor>(model(), host, needSave);
        return *editor_;
    }
    // A shown box on a page, in twips.
    ItemBox& place(qint32 index, double left, double top, double width, double height, int page = 0) {
        ItemBox& b = model().Create_Box(index);
        b.Move(left, top);
        b.setWidth(width);
        b.setHeight(height);
        b.style.page = page;
        b.setVisible(true);
        return b;
    }
    // The same, for a box with a Coordinate row of its own: for tests that
    // make new rows, whose ids must not meet the boxes' indexes.
    ItemBox& placeRow(double left, double top, double width, double height, int page = 0) {
        return place(box({.item = QStringLiteral("金额"), .page = page}), left, top, width, height, page);
    }
    ItemBox& at(qint32 index) { return *model().Box(index); }
    void lockLayout() { fixture.setting(QStringLiteral("锁定"), QStringLiteral("-1")); }

    // The gestures as the box widgets raise them: the canvas's handler
    // first, then the box's own answer.
    void pressBody(qint32 i, int button, int shift, double x = 10, double y = 10) {
        editor().Box_Press(i, button, shift, x, y);
        at(i).Body_Pressed(button, x, y);
    }
    void pressHandle(qint32 i, int handle, int button, int shift, double x = 10, double y = 10) {
        // The pointer came over the handle before the press.
        at(i).Pointer_Over_Handle(handle);
        editor().Box_Press(i, button, shift, x, y);
        at(i).Handle_Pressed(button, x, y);
    }
    void moveBody(qint32 i, int buttons, int shift, double x, double y) {
        at(i).FX = -1;
        editor().Box_Pointer_Move(i, buttons, shift, x, y);
        at(i).Pointer_Over_Body(buttons, shift, x, y);
    }
    void moveHandle(qint32 i, int handle, int buttons, int shift, double x, double y) {
        at(i).Pointer_Over_Handle(handle);
        editor().Box_Pointer_Move(i, buttons, shift, x, y);
    }
    void releaseBody(qint32 i, int button, int shift, double x = 10, double y = 10) {
        editor().Box_Release(i, button, shift, x, y);
    }
    void releaseHandle(qint32 i, int handle, int button, int shift, double x, double y) {
        editor().Box_Release(i, button, shift, x, y);
        at(i).Handle_Released(handle, button, x, y);
    }
    // A left click on a box's body.
    void click(qint32 i, int shift = 0) {
        pressBody(i, 1, shift);
        releaseBody(i, 1, shift);
    }
    // The states of boxes 1..n.
    QList<int> states(int n) {
        QList<int> s;
        for (qint32 i = 1; i <= n; ++i)
            s << at(i).State();
        return s;
    }

    RecordingHost host;
    MessageLog messages;

private:
    std::unique_ptr<CanvasEditor> editor_;
};

} // namespace jh::test
