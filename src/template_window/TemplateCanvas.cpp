#include "template_window/TemplateCanvas.h"

#include "template_window/frmDocument.h"

#include <utility>

namespace jh {

namespace {

// The canvas of a window while the program has no designer: it holds no
// boxes and draws nothing. The designer replaces it with its own through
// Set_Template_Canvas_Factory. Its SaveCoordinate still clears NeedSave, so
// that a window told of a change (by the main window's delete command) does
// not ask to save at every print and close.
class BlankCanvas final : public TemplateCanvas {
public:
    explicit BlankCanvas(frmDocument& window) : window_(window) {}

    void SaveCoordinate() override { window_.NeedSave = false; }
    void Paint_XY() override {}
    void Load_vyqC(int) override {}
    void Picture_Info() override {}
    void OpenPictureFile() override {}
    void Items_View() override {}
    void Read_Memuinfo(qint32) override {}
    void ChangeItemInfo() override {}
    void Read_Item_INFO(const QString&) override {}
    void Place_Item(const Recordset&, qint32, double, double) override {}
    QList<ItemBoxInfo> Item_Boxes() const override { return {}; }

private:
    frmDocument& window_;
};

TemplateCanvasFactory& factory() {
    static TemplateCanvasFactory f;
    return f;
}

} // namespace

const TemplateCanvasFactory& Template_Canvas_Factory() {
    return factory();
}

TemplateCanvasFactory Set_Template_Canvas_Factory(TemplateCanvasFactory f) {
    return std::exchange(factory(), std::move(f));
}

std::unique_ptr<TemplateCanvas> Make_Template_Canvas(frmDocument& window, QWidget* canvasTab) {
    if (factory()) {
        if (std::unique_ptr<TemplateCanvas> canvas = factory()(window, canvasTab)) return canvas;
    }
    return std::make_unique<BlankCanvas>(window);
}

} // namespace jh
