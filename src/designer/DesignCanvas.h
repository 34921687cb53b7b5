#pragma once

#include "designer/CanvasEditor.h"
#include "designer/CanvasModel.h"
#include "designer/CanvasTools.h"
#include "designer/ValueEditing.h"
#include "platform/db/Database.h"
#include "template_window/TemplateCanvas.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QSizeF;
class QScrollBar;
class QWidget;

namespace jh {

class PaperWidget;
class RulerWidget;
class TextCombo;
class vyqControl;
struct BoxView;

// The design canvas of a template window, on its tab 套打坐标: the paper of
// the template's size in a clipping viewport, with millimetre rulers along
// it and scroll bars that move paper and rulers together, the page's scanned
// form behind the paper's item boxes, and the members the window and the
// main window call. The layout itself is the CanvasModel; this object shows
// it and answers the window.
//
// The widgets live under the window's canvas frame pBack (the scroll bars
// beside it on the tab); this object is owned by the window and goes before
// them, taking the box widgets with it.
class DesignCanvas final : public QObject, public TemplateCanvas, public CanvasHost {
    Q_OBJECT
public:
    DesignCanvas(frmDocument& window, QWidget* canvasTab);
    ~DesignCanvas() override;

    // --- TemplateCanvas ------------------------------------------------------
    void SaveCoordinate() override;
    void Paint_XY() override;
    void Load_vyqC(int page) override;
    void Load_Layout() override;
    bool Layout_Unread() const override { return layoutRefused_; }
    void Picture_Info() override;
    void OpenPictureFile() override;
    void Items_View() override;
    void Read_Memuinfo(qint32 index) override;
    void ChangeItemInfo() override;
    void Read_Item_INFO(const QString& item) override;
    void Place_Item(const Recordset& placementRow, qint32 boxIndex, double leastWidth,
                    double leastHeight) override;
    QList<ItemBoxInfo> Item_Boxes() const override;
    void setPaperPicture(const QImage& picture) override;
    void Make_Item_Box(qint32 index) override;
    void Hide_Item_Box(qint32 index) override;
    void Set_Box_From_Row(const Recordset& placementRow, qint32 index, const QString& content) override;

    // --- CanvasHost ---------------------------------------------------------
    int iSelected() const override;
    void setISelected(int count) override;
    qint32 CurrID() const override;
    void setCurrID(qint32 index) override;
    void Menu_Check(const QString& state) override;
    void Show_Popup() override;
    void Marks_Changed() override;
    void Focus_Box(qint32 index) override;
    void Raise_Box(qint32 index) override;
    void Hide_Value_Editor(bool focusPaper) override;
    void Show_Value_Editor(qint32 index) override;

    // --- the designer's own ------------------------------------------------
    CanvasModel& Model() { return model_; }
    // The gestures and commands over the boxes.
    CanvasEditor& Editor() { return *editor_; }
    CanvasTools& Tools() const { return *tools_; }
    // The widget of a box; nullptr for the pattern and unknown indexes.
    vyqControl* Control(qint32 index) const;
    // Adds the Coordinate row of a new box on the current page; gives its id.
    qint32 LoadNewC() { return model_.LoadNewC(); }
    // Makes the item of that name a fresh manual item (adding its row, and
    // its name to the item-name tool, when there is none), through the item
    // definitions' data source so that their grid shows it.
    void New_Item(const QString& name) override;

    // The paper of the last layout, in twips.
    double PaperWidth = 0;
    double PaperHeight = 0;

    // The canvas's widgets, named as the window's controls are.
    QFrame* pB = nullptr;        // viewport frame
    QWidget* pBView = nullptr;   // its inner area, which clips the paper
    PaperWidget* pF = nullptr;   // the paper
    RulerWidget* pH = nullptr;   // horizontal ruler
    RulerWidget* pV = nullptr;   // vertical ruler
    QWidget* Picture1 = nullptr; // the corner where the rulers meet
    QScrollBar* HS = nullptr;
    QScrollBar* VS = nullptr;
    // The in-place value editor on the paper, hidden but while a value is
    // edited.
    TextCombo* txtInput = nullptr;
    CanvasValueEditing& Value_Editing() { return *valueEditing_; }
    // The items changed behind the item definitions' grid: it reads them
    // again, and the toolbar's name list with it.
    void Item_Definitions_Changed() { refreshItemDefinitions(); }
    // The item property dialog of a box; OK writes the box, then its item,
    // then mirrors the box into the toolbar. False when cancelled.
    bool Edit_Properties(qint32 index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWidgets(QWidget* canvasTab);
    void layoutFrame();
    void fitFrame();
    // Reads the paper and the rows of that page, then lays the paper out and
    // shows the page; a refused read is told and leaves what was shown.
    bool loadLayout(int page);
    void layPaper(const QSizeF& paper);
    // A read of the layout the file refused: the tab reads it again when
    // shown again, the canvas says why while it shows no layout, and the
    // refusal is told.
    void layoutUnread(const DbError& error);
    // Tells a refused read once: an older structure goes to the upgrade,
    // anything else is said as every action says it.
    void tellRefused(const DbError& error);
    void setRanges();
    void HS_Change(int value);
    void VS_Change(int value);
    void followBox(ItemBox& box, unsigned changes);
    // The boxes shown draw in the caption view in force.
    void followView();
    void connectBox(vyqControl* control, qint32 index);
    BoxView viewOf(const ItemBox& box) const;
    QImage boxPicture(const QString& path) const;
    // Shows the picture of that file on the paper; false when it cannot be
    // read (the paper keeps what it showed).
    bool showPicture(const QString& path);
    void Tidy_Items();
    void refreshItemDefinitions();
    void buildValueEditor();
    void Editor_Commit();

    frmDocument& window_;
    std::unique_ptr<CanvasTools> tools_;
    CanvasModel model_;
    std::unique_ptr<CanvasEditor> editor_;
    std::unique_ptr<CanvasValueEditing> valueEditing_;
    std::map<qint32, QPointer<vyqControl>> controls_;
    mutable QHash<QString, QImage> pictures_;
    QPointer<QWidget> pBack_;
    // A layout was read and shown once; the last read of it was refused.
    bool laidOut_ = false;
    bool layoutRefused_ = false;
    // Over the viewport while no layout is shown because the file refused
    // it: why, and that a click reads it again.
    QLabel* unreadNote_ = nullptr;
    // The file the page's picture was last read from was held, until the
    // command that read it is over.
    std::optional<DbError> pictureRefused_;
    // The file of the picture on the paper, as it was when it was read.
    QString pictureFile_;
    QDateTime pictureStamp_;
    qint64 pictureBytes_ = -1;
};

// The factory of the designer's canvas, for Set_Template_Canvas_Factory.
TemplateCanvasFactory Designer_Canvas_Factory();

} // namespace jh
