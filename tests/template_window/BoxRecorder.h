#pragma once

#include "platform/db/Recordset.h"
#include "template_window/frmDocument.h"
#include "template_window/TemplateCanvas.h"

#include <QList>
#include <QStringList>

#include <memory>

namespace jh::test {

// A canvas that shows the boxes a test gives it and writes down what the
// template window asks of its boxes.
class BoxRecorder final : public TemplateCanvas {
public:
    BoxRecorder(frmDocument& window, QStringList& calls, const QList<ItemBoxInfo>& boxes)
        : window_(window), calls_(calls), boxes_(boxes) {}
    void SaveCoordinate() override { window_.NeedSave = false; }
    void Paint_XY() override {}
    void Load_vyqC(int) override {}
    void Picture_Info() override {}
    void OpenPictureFile() override {}
    void Items_View() override {}
    void Read_Memuinfo(qint32) override {}
    void ChangeItemInfo() override {}
    void Read_Item_INFO(const QString&) override {}
    void Place_Item(const Recordset& row, qint32 index, double leastWidth, double leastHeight) override {
        calls_ << QStringLiteral("Place_Item %1 %2 %3,%4,%5,%6 least %7x%8")
                      .arg(index)
                      .arg(row.value(QStringLiteral("Item")).toText())
                      .arg(row.value(QStringLiteral("X")).toText(), row.value(QStringLiteral("Y")).toText(),
                           row.value(QStringLiteral("X1")).toText(), row.value(QStringLiteral("Y1")).toText())
                      .arg(leastWidth)
                      .arg(leastHeight);
    }
    QList<ItemBoxInfo> Item_Boxes() const override { return boxes_; }
    void Make_Item_Box(qint32 index) override { calls_ << QStringLiteral("Make_Item_Box %1").arg(index); }
    void Hide_Item_Box(qint32 index) override { calls_ << QStringLiteral("Hide_Item_Box %1").arg(index); }
    void Set_Box_From_Row(const Recordset& row, qint32 index, const QString& content) override {
        calls_ << QStringLiteral("Set_Box_From_Row %1 %2 [%3]")
                      .arg(index)
                      .arg(row.value(QStringLiteral("Item")).toText(), content);
    }

private:
    frmDocument& window_;
    QStringList& calls_;
    const QList<ItemBoxInfo>& boxes_;
};

// Gives the template windows made while it lives a BoxRecorder over its
// `boxes`, recording into its `calls`. Declare it before the windows: they
// write here until they go.
class RecordedCanvas {
public:
    RecordedCanvas() {
        previous_ = Set_Template_Canvas_Factory([this](frmDocument& window, QWidget*) {
            return std::make_unique<BoxRecorder>(window, calls, boxes);
        });
    }
    ~RecordedCanvas() { Set_Template_Canvas_Factory(previous_); }
    RecordedCanvas(const RecordedCanvas&) = delete;
    RecordedCanvas& operator=(const RecordedCanvas&) = delete;

    QStringList calls;
    QList<ItemBoxInfo> boxes;

private:
    TemplateCanvasFactory previous_;
};

} // namespace jh::test
