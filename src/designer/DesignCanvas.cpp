#include "designer/DesignCanvas.h"

#include "core/FileInUse.h"
#include "core/Helpers.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/vyqOperate.h"
#include "designer/BoxPainting.h"
#include "designer/CanvasWidgets.h"
#include "designer/frmF4.h"
#include "designer/PaperLayout.h"
#include "designer/TextCombo.h"
#include "designer/vyqControl.h"
#include "output/StepAttempt.h"
#include "output/TemplateStore.h"
#include "platform/base/Text.h"
#include "platform/base/Units.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/FileDialog.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/draw/Picture.h"
#include "shell/frmMain.h"
#include "shell/KeyHandler.h"
#include "template_window/DataControl.h"
#include "template_window/DatumTables.h"
#include "template_window/frmDocument.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace jh {

namespace {

const QString kBackPicture = QStringLiteral("BackPicture");
const QString kViewPicture = QStringLiteral("ViewPicture");
const QString kTrue = QStringLiteral("True");

// Every key pressed anywhere in the template window goes to the shared
// shortcut handler before the focused control sees it; Delete only while the
// canvas is the current tab. The keys are caught on their way to the focused
// widget, so each is offered once.
class WindowKeyPreview final : public KeyForwarder {
public:
    WindowKeyPreview(ActiveBar& bar, frmDocument& window, QObject* parent)
        : KeyForwarder(
              bar, [&window] { return window.CurrTab() == frmDocument::TabCanvas; }, parent),
          window_(window) {
        // Marks the window as handing its keys over, so that the main window
        // does not offer them a second time.
        watch(&window);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget != QApplication::focusWidget()) return false;
        if (widget != &window_ && !window_.isAncestorOf(widget)) return false;
        const bool taken = KeyForwarder::eventFilter(watched, event);
        // The overlay value editor hears of a key the toolbar took as a key
        // without a code, which still counts as typing into it.
        if (taken && widget == window_.Text3) {
            int none = 0;
            window_.Text3_KeyDown(none);
        }
        return taken;
    }

private:
    frmDocument& window_;
};

} // namespace

DesignCanvas::DesignCanvas(frmDocument& window, QWidget* canvasTab)
    : window_(window),
      tools_(window.Main_Window() ? std::unique_ptr<CanvasTools>(new BarTools(*window.Main_Window()))
                                  : std::unique_ptr<CanvasTools>(new LocalTools)),
      model_([&window] { return window.FileName(); },
             [&window]() -> Database& { return window.Template_Database(); }, *tools_, window.NeedSave) {
    editor_ = std::make_unique<CanvasEditor>(model_, *this, window.NeedSave);
    valueEditing_ = std::make_unique<CanvasValueEditing>(*editor_, *this);
    buildWidgets(canvasTab);
    buildValueEditor();
    model_.setBoxListener([this](ItemBox& box, unsigned changes) { followBox(box, changes); });
    if (frmMain* main = window.Main_Window()) {
        if (ActiveBar* bar = main->ActiveBar1()) new WindowKeyPreview(*bar, window, this);
        // The view tool is the main window's, and a switch of it reaches the
        // active template window only: this one's boxes take the view in
        // force when it comes to the front again.
        if (QMdiArea* area = main->mdiArea())
            connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* active) {
                if (!active || active->widget() != &window_) return;
                model_.Caption_Shown_Boxes();
                followView();
            });
    }
}

DesignCanvas::~DesignCanvas() {
    // The box widgets show boxes of the model, which goes with this object.
    model_.setBoxListener({});
    if (txtInput) {
        txtInput->disconnect(this);
        delete txtInput;
    }
    for (auto& [index, control] : controls_)
        delete control.data();
}

void DesignCanvas::buildWidgets(QWidget* canvasTab) {
    pBack_ = window_.pBack;
    QWidget* frame = window_.pBack ? window_.pBack : canvasTab;
    pB = new QFrame(frame);
    pB->setFrameStyle(QFrame::Box | QFrame::Plain);
    pB->setLineWidth(1);
    pBView = new QWidget(pB);
    pF = new PaperWidget(pBView);
    pF->hide();
    unreadNote_ = new QLabel(pBView);
    unreadNote_->setObjectName(QStringLiteral("unreadNote"));
    unreadNote_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    unreadNote_->setWordWrap(true);
    unreadNote_->setMargin(8);
    unreadNote_->setCursor(Qt::PointingHandCursor);
    unreadNote_->hide();
    unreadNote_->installEventFilter(this);
    pH = new RulerWidget(Qt::Horizontal, frame);
    pV = new RulerWidget(Qt::Vertical, frame);
    Picture1 = new QWidget(frame);
    Picture1->setAutoFillBackground(true);
    QPalette corner = Picture1->palette();
    corner.setColor(QPalette::Window, QColor(0, 0, 255));
    Picture1->setPalette(corner);
    auto* cm = new QLabel(QStringLiteral("cm"), Picture1);
    QPalette cmText = cm->palette();
    cmText.setColor(QPalette::WindowText, cm->palette().color(QPalette::HighlightedText));
    cm->setPalette(cmText);
    QFont small = cm->font();
    small.setPixelSize(Canvas_Pixels(165));
    cm->setFont(small);
    cm->move(Canvas_Pixels(30), Canvas_Pixels(30));

    HS = new QScrollBar(Qt::Horizontal, canvasTab);
    VS = new QScrollBar(Qt::Vertical, canvasTab);
    for (QScrollBar* bar : {HS, VS}) {
        bar->setRange(0, 1);
        bar->setSingleStep(1);
        bar->setPageStep(10);
    }
    connect(pF, &PaperWidget::MouseDown, this, [this](int button, int shift, double x, double y) {
        editor_->Canvas_Press(button, shift, x, y);
    });
    connect(pF, &PaperWidget::MouseMove, this, [this](int button, int shift, double x, double y) {
        editor_->Canvas_Pointer_Move(button, shift, x, y);
    });
    connect(pF, &PaperWidget::MouseUp, this, [this](int button, int shift, double x, double y) {
        editor_->Canvas_Release(button, shift, x, y);
    });
    connect(pF, &PaperWidget::Click, this, [this] { editor_->Canvas_Click(); });
    connect(HS, &QScrollBar::valueChanged, this, &DesignCanvas::HS_Change);
    connect(VS, &QScrollBar::valueChanged, this, &DesignCanvas::VS_Change);
    if (window_.pBack) window_.pBack->installEventFilter(this);
    canvasTab->installEventFilter(this);
    // Closing the window takes the value editor with it, without a loss of
    // focus: the value typed is committed before the window asks to save.
    window_.installEventFilter(this);
    layoutFrame();
}

void DesignCanvas::layoutFrame() {
    if (!pBack_) return;
    const QRect frame = pBack_->geometry();
    const int inset = Canvas_Pixels(240);
    const int ruler = Canvas_Pixels(kRulerThickness);
    pB->setGeometry(inset, inset, frame.width(), frame.height());
    pBView->setGeometry(pB->contentsRect());
    unreadNote_->setGeometry(pBView->rect());
    pH->setGeometry(pF->x() + ruler, 0, pH->width(), ruler);
    pV->setGeometry(0, pF->y() + ruler, ruler, pV->height());
    Picture1->setGeometry(0, 0, ruler, ruler);
    // The scroll bars stand right of and below the frame, 15 twips apart.
    const int gap = Canvas_Pixels(15);
    VS->setGeometry(frame.x() + frame.width() + gap, frame.y(), ruler, frame.height());
    HS->setGeometry(frame.x(), frame.y() + frame.height() + gap, frame.width(), ruler);
    Picture1->raise();
}

bool DesignCanvas::eventFilter(QObject* watched, QEvent* event) {
    if (watched == unreadNote_ && event->type() == QEvent::MouseButtonPress) {
        // A click on the canvas that says why it shows no layout reads it
        // again.
        loadLayout(model_.CurrentPage);
        return true;
    }
    if (watched == &window_ && event->type() == QEvent::Close) {
        // A value the file refuses must not keep the window from closing.
        Attempt_Step([this] { Editor_Commit(); });
        return QObject::eventFilter(watched, event);
    }
    const bool placed = event->type() == QEvent::Resize || event->type() == QEvent::Move;
    if (placed && pBack_ && (watched == pBack_ || watched == pBack_->parentWidget())) {
        fitFrame();
        layoutFrame();
        // A viewport of another size overhangs the paper by another length;
        // a bar whose value no longer fits moves the paper with it.
        if (PaperWidth > 0) {
            const int across = HS->value();
            const int down = VS->value();
            setRanges();
            if (HS->value() != across) HS_Change(HS->value());
            if (VS->value() != down) VS_Change(VS->value());
        }
    }
    return QObject::eventFilter(watched, event);
}

void DesignCanvas::fitFrame() {
    // The window sizes the frame from its tabs before their pages are laid
    // out; the bars right of and below it must stay on the page.
    QWidget* page = pBack_->parentWidget();
    if (!page) return;
    const int room = Canvas_Pixels(15) + Canvas_Pixels(kRulerThickness);
    const int width = std::min(pBack_->width(), page->width() - pBack_->x() - room);
    const int height = std::min(pBack_->height(), page->height() - pBack_->y() - room);
    if (width > 0 && height > 0 && QSize(width, height) != pBack_->size()) pBack_->resize(width, height);
}

// ---------------------------------------------------------------------------
// Paper, rulers and scrolling

void DesignCanvas::Paint_XY() {
    // A canvas whose layout was never read shows no paper without its boxes.
    if (!laidOut_) {
        loadLayout(model_.CurrentPage);
        return;
    }
    QSizeF paper;
    try {
        paper = Paper_Twips(model_.Connection(), Current_Printer_Page_Twips);
    } catch (const DbError& e) {
        // The paper shown may no longer be the template's (page setup has
        // just written it): the tab reads it again when shown again.
        layoutUnread(e);
        return;
    }
    layPaper(paper);
}

void DesignCanvas::Load_Layout() {
    loadLayout(0);
}

bool DesignCanvas::loadLayout(int page) {
    if (window_.FileName().isEmpty()) {
        layPaper(Paper_Twips(QString(), Current_Printer_Page_Twips));
        laidOut_ = true;
        return true;
    }
    // The paper and the page's rows are read before anything is shown: a
    // file another program holds is found by the first read, after one
    // wait, and the canvas then keeps what it showed. A size or a page that
    // could not be read is never shown as the printer's paper or as a page
    // without boxes, which a clerk would take for a layout to draw again.
    QSizeF paper;
    std::unique_ptr<Recordset> rows;
    try {
        paper = Paper_Twips(model_.Connection(), Current_Printer_Page_Twips);
        rows = model_.Page_Rows(page);
    } catch (const DbError& e) {
        layoutUnread(e);
        return false;
    }
    layoutRefused_ = false;
    laidOut_ = true;
    unreadNote_->hide();
    layPaper(paper);
    pictures_.clear();
    model_.Show_Page(page, *rows);
    followView();
    return true;
}

void DesignCanvas::layoutUnread(const DbError& error) {
    layoutRefused_ = true;
    if (!laidOut_) {
        // Nothing of the layout is shown: the canvas says why, not an empty
        // paper.
        const QString why = Is_File_Busy_Error(error)      ? File_Busy_Text()
                            : Is_File_Damaged_Error(error) ? File_Damaged_Text().remove(u'\r')
                                                           : error.description();
        unreadNote_->setText(why + QStringLiteral("\n（点击这里重新读取）"));
        // Nor rulers of no paper, nor bars that move none.
        pH->hide();
        pV->hide();
        HS->setEnabled(false);
        VS->setEnabled(false);
        unreadNote_->setGeometry(pBView->rect());
        unreadNote_->show();
        unreadNote_->raise();
    }
    tellRefused(error);
}

void DesignCanvas::tellRefused(const DbError& error) {
    if (Is_Missing_Structure_Error(error)) {
        // A table or field the file lacks: an older structure, which the
        // window has upgraded once this call has returned.
        if (!window_.Upgrade_Old_Structure(window_.FileName()))
            Msg_Box(QStringLiteral("请关闭文件后升级该文件"), vbCritical | vbOKOnly);
        return;
    }
    Report_Db_Error(error, vbOKOnly | vbCritical);
}

void DesignCanvas::layPaper(const QSizeF& paper) {
    pF->hide();
    PaperWidth = paper.width();
    PaperHeight = paper.height();
    const int ruler = Canvas_Pixels(kRulerThickness);
    pF->setGeometry(0, 0, Canvas_Pixels(PaperWidth), Canvas_Pixels(PaperHeight));
    pV->setGeometry(0, ruler, ruler, Canvas_Pixels(PaperHeight + kRulerOverrun));
    pH->setGeometry(ruler, 0, Canvas_Pixels(PaperWidth + kRulerOverrun), ruler);
    layoutFrame();

    setRanges();

    pH->setPaperLength(PaperWidth);
    pV->setPaperLength(PaperHeight);
    pH->setGuide(-1000, false);
    pV->setGuide(-1000, false);
    pH->show();
    pV->show();
    pH->raise();
    pV->raise();
    Picture1->raise();
    Picture_Info();
    pF->show();
}

void DesignCanvas::setRanges() {
    // The bars keep their values until they are moved; the paper starts at
    // the origin all the same.
    const auto range = [](QScrollBar* bar, const ScrollRange& r) {
        const QSignalBlocker block(bar);
        bar->setRange(0, r.maximum);
        bar->setEnabled(r.enabled);
    };
    range(VS, Scroll_Range(PaperHeight, Canvas_Twips(pB->height())));
    range(HS, Scroll_Range(PaperWidth, Canvas_Twips(pB->width())));
}

void DesignCanvas::HS_Change(int value) {
    const double left = -value * kTwipsPerMm;
    pF->move(Canvas_Pixels(left), pF->y());
    pH->move(Canvas_Pixels(left + kRulerThickness), pH->y());
}

void DesignCanvas::VS_Change(int value) {
    const double top = -value * kTwipsPerMm;
    pF->move(pF->x(), Canvas_Pixels(top));
    pV->move(pV->x(), Canvas_Pixels(top + kRulerThickness));
}

// ---------------------------------------------------------------------------
// Boxes

void DesignCanvas::followBox(ItemBox& box, unsigned changes) {
    if (box.Index() == 0) return;
    QPointer<vyqControl>& control = controls_[box.Index()];
    if (!control) {
        control = new vyqControl(
            box, [this](const ItemBox& b) { return viewOf(b); }, pF);
        connectBox(control, box.Index());
    }
    control->follow(changes);
}

void DesignCanvas::connectBox(vyqControl* control, qint32 index) {
    CanvasEditor& e = *editor_;
    connect(control, &vyqControl::MouseDown, this, [&e, index](int button, int shift, double x, double y) {
        e.Box_Press(index, button, shift, x, y);
    });
    connect(control, &vyqControl::MouseMove, this, [&e, index](int button, int shift, double x, double y) {
        e.Box_Pointer_Move(index, button, shift, x, y);
    });
    connect(control, &vyqControl::MouseUp, this, [&e, index](int button, int shift, double x, double y) {
        e.Box_Release(index, button, shift, x, y);
    });
    connect(control, &vyqControl::Click, this, [&e, index] { e.Box_Click(index); });
    connect(control, &vyqControl::DblClick, this, [&e, index] { e.Box_Double_Click(index); });
    connect(control, &vyqControl::KeyDown, this, [&e, index](int key, int shift) {
        // Only the arrows (37 to 40) reach the box's key handler.
        const int code = Runtime_Key_Code(key);
        if (code >= 37 && code <= 40) e.Box_Key_Down(index, code, shift);
    });
}

vyqControl* DesignCanvas::Control(qint32 index) const {
    const auto it = controls_.find(index);
    return it == controls_.end() ? nullptr : it->second.data();
}

BoxView DesignCanvas::viewOf(const ItemBox& box) const {
    BoxView view;
    view.contentView = tools_->Content_View();
    view.templatePath = window_.FileName();
    if (view.contentView) view.dataType = model_.Item_Type(box.ToolTipText);
    view.pageHeight = PaperHeight > 0 ? PaperHeight : kFallbackPaperHeight;
    view.picture = [this](const QString& path) { return boxPicture(path); };
    return view;
}

QImage DesignCanvas::boxPicture(const QString& path) const {
    const auto it = pictures_.constFind(path);
    if (it != pictures_.constEnd()) return *it;
    const QImage picture = QFileInfo(path).isFile() ? Load_Picture(path) : QImage();
    pictures_.insert(path, picture);
    return picture;
}

void DesignCanvas::Load_vyqC(int page) {
    if (!laidOut_) {
        loadLayout(page);
        return;
    }
    try {
        // The page tool asks for the page's picture and then for its boxes:
        // a file the picture's read found held is not waited for again.
        if (pictureRefused_) throw *pictureRefused_;
        model_.Load_vyqC(page);
    } catch (const DbError& e) {
        // The boxes of the page shown stay, and the page tool names it.
        Attempt_Step(
            [&] { tools_->setText(QStringLiteral("Page_Page"), QString::number(model_.CurrentPage)); });
        tellRefused(e);
        return;
    }
    pictures_.clear();
    followView();
}

void DesignCanvas::followView() {
    const bool content = tools_->Content_View();
    for (const auto& [index, control] : controls_)
        if (control && control->Box().Visible()) control->Follow_View(content);
}

void DesignCanvas::Items_View() {
    pictures_.clear();
    model_.Items_View();
    // A box whose caption stayed still draws the other view.
    const int page = tools_->Page_Shown();
    for (const auto& [index, box] : model_.All_Boxes())
        if (index != 0 && box->Visible() && box->style.page == page) box->changed(ItemBox::Drawing);
}

void DesignCanvas::Place_Item(const Recordset& placementRow, qint32 boxIndex, double leastWidth,
                              double leastHeight) {
    // A box the canvas does not have yet is made from the pattern and shown,
    // as the item definitions expect of a box they give a first placement.
    const bool made = model_.Box(boxIndex) == nullptr;
    ItemBox& box = model_.Create_Box(boxIndex);
    if (made) box.setVisible(true);
    model_.Place_Item(placementRow, boxIndex, leastWidth, leastHeight);
}

void DesignCanvas::Make_Item_Box(qint32 index) {
    if (index == 0 || model_.Box(index)) return;
    model_.Create_Box(index).setVisible(true);
}

void DesignCanvas::Hide_Item_Box(qint32 index) {
    if (ItemBox* box = index == 0 ? nullptr : model_.Box(index)) box->setVisible(false);
}

void DesignCanvas::Set_Box_From_Row(const Recordset& placementRow, qint32 index, const QString& content) {
    model_.Set_Box_From_Row(placementRow, index, content);
}

QList<ItemBoxInfo> DesignCanvas::Item_Boxes() const {
    QList<ItemBoxInfo> boxes;
    for (const auto& [index, box] : model_.All_Boxes())
        boxes.append({.index = index,
                      .visible = box->Visible(),
                      .state = box->State(),
                      .tag = box->Tag,
                      .name = box->ToolTipText,
                      .content = box->style.content});
    return boxes;
}

// ---------------------------------------------------------------------------
// What the editor asks of the window

int DesignCanvas::iSelected() const {
    return window_.iSelected();
}

void DesignCanvas::setISelected(int count) {
    window_.setISelected(count);
}

qint32 DesignCanvas::CurrID() const {
    return window_.CurrID();
}

void DesignCanvas::setCurrID(qint32 index) {
    window_.setCurrID(index);
}

void DesignCanvas::Menu_Check(const QString& state) {
    if (frmMain* main = window_.Main_Window()) main->Menu_Check(state);
}

void DesignCanvas::Show_Popup() {
    if (frmMain* main = window_.Main_Window())
        if (ActiveBar* bar = main->ActiveBar1()) bar->PopupMenu(QStringLiteral("pupLeft"), QCursor::pos());
}

void DesignCanvas::Marks_Changed() {
    const CanvasMarks& m = editor_->Marks();
    pH->setBar(m.barLeft, m.barWidth, m.barsShown);
    pV->setBar(m.barTop, m.barHeight, m.barsShown);
    pH->setGuide(m.guideX, m.guidesShown);
    pV->setGuide(m.guideY, m.guidesShown);
    pF->setOutlines(m.outlines);
    if (m.paperPointer == 2)
        pF->setCursor(Qt::CrossCursor);
    else
        pF->unsetCursor();
}

void DesignCanvas::Focus_Box(qint32 index) {
    if (vyqControl* control = Control(index)) control->setFocus();
}

void DesignCanvas::Raise_Box(qint32 index) {
    if (vyqControl* control = Control(index)) control->raise();
    // The value editor stays above the box it edits: the release that ends
    // the double click opening it brings the box to the front.
    if (txtInput && !txtInput->isHidden()) txtInput->raise();
}

void DesignCanvas::buildValueEditor() {
    txtInput = new TextCombo(pF);
    txtInput->hide();
    QFont font(QStringLiteral("宋体"));
    font.setPointSizeF(9);
    txtInput->setFont(font);
    txtInput->setStyle(1);
    txtInput->setTextBoxHeight(540);
    connect(txtInput, &TextCombo::LostFocus, this, [this] { Editor_Commit(); });
    connect(txtInput, &TextCombo::Click, this, [this] {
        if (const auto settings = Shared_Settings_DB())
            valueEditing_->Editor_Pick(*settings, txtInput->Text());
    });
    connect(txtInput, &TextCombo::MouseDown, this, [this](int button, int shift, double x, double y) {
        valueEditing_->Editor_Press(button, shift, x, y);
    });
    connect(txtInput, &TextCombo::KeyDown, this, [this](int keyCode, int shift) {
        // Escape leaves the item's value as it was; Enter stores the value
        // (Shift+Enter starts a new line).
        if (keyCode == 27) {
            txtInput->Cancel_Key();
            txtInput->hide();
            pF->setFocus();
        } else if (keyCode == 13 && (shift & 1) == 0) {
            txtInput->Cancel_Key();
            Editor_Commit();
            pF->setFocus();
        }
    });
}

void DesignCanvas::Editor_Commit() {
    // Hiding the editor takes its focus, which commits again: the first
    // commit alone counts.
    if (!txtInput || txtInput->isHidden()) return;
    txtInput->hide();
    valueEditing_->Editor_Commit(txtInput->Text());
}

void DesignCanvas::Hide_Value_Editor(bool focusPaper) {
    // A hidden editor has lost its focus: what it holds is committed.
    Editor_Commit();
    if (focusPaper) pF->setFocus();
}

bool DesignCanvas::Edit_Properties(qint32 index) {
    ItemBox* box = model_.Box(index);
    if (!box || index == 0) return false;
    frmF4 dialog(window_.Template_Database(), window_.FileName(), Read_Box_Fields(*box), &window_);
    if (dialog.exec() != QDialog::Accepted) return false;
    const ItemPropertyFields fields = dialog.Fields();
    const BoxLayout before = box->Layout();
    Write_Box_Fields(*box, fields, !tools_->Content_View());
    if (box->Layout() != before) window_.NeedSave = true;
    if (Write_Item_Info(window_.Template_Database(), fields))
        tools_->addItem(QStringLiteral("Font_ItemName"), fields.name);
    Attempt_Step([&] {
        DataControl& items = *window_.Data2;
        items.Refresh();
        if (window_.vyqOperate2) window_.vyqOperate2->setRecordSet(items.recordset());
    });
    Read_Memuinfo(index);
    return true;
}

void DesignCanvas::Show_Value_Editor(qint32 index) {
    const ItemBox* box = model_.Box(index);
    if (!box || !txtInput) return;
    const ValueEditorOpening o = Value_Editor_Opening(*box);
    txtInput->setStyle(o.style);
    txtInput->setTextBoxHeight(o.textBoxHeight);
    txtInput->Move_Twips(o.left, o.top, o.width, txtInput->Logic().Height());
    txtInput->show();
    txtInput->Clear();
    if (const auto settings = Shared_Settings_DB())
        for (const QString& entry : valueEditing_->Fill_InputList(index, *settings))
            txtInput->AddItem(entry);
    txtInput->setText(o.text);
    txtInput->setSelStart(0);
    txtInput->setSelLength(int(o.text.size()));
    txtInput->setAlignment(o.alignment);
    txtInput->setForeColor(o.foreColor);
    QFont font = txtInput->Font();
    font.setFamily(o.fontName);
    if (o.fontSize > 0) font.setPointSizeF(o.fontSize);
    font.setItalic(o.italic);
    txtInput->setFont(font);
    txtInput->raise();
    txtInput->TextSetFocus();
}

// ---------------------------------------------------------------------------
// Background picture

void DesignCanvas::Picture_Info() {
    // No paper is shown, or its layout could not be read: the picture is
    // read with the layout.
    if (!laidOut_ || layoutRefused_) return;
    const QString file = window_.FileName();
    QString view;
    QString path;
    try {
        Database& db = model_.Connection();
        view = Get_File_Setting(db, kViewPicture);
        if (view == kTrue)
            path = Expand_Path_Macros(Get_File_Setting(db, kBackPicture, tools_->Page_Remark()), file);
    } catch (const DbError& e) {
        // Not read (another program holds the file): the paper keeps the
        // picture it shows. What comes next in the same command does not
        // wait for the file again; the next event reads it anew.
        if (Is_File_Busy_Error(e) && !pictureRefused_) {
            pictureRefused_ = e;
            QTimer::singleShot(0, this, [this] { pictureRefused_.reset(); });
        }
        return;
    } catch (const std::exception&) {
        return;
    }
    if (view != kTrue) {
        pF->clearPicture();
        return;
    }
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        pF->clearPicture();
        Attempt_Step([&] { tools_->setChecked(QStringLiteral("pic_Back"), false); });
        return;
    }
    // A file the loader cannot read leaves the picture shown before.
    showPicture(path);
    Attempt_Step([&] { tools_->setChecked(QStringLiteral("pic_Back"), true); });
    Attempt_Step([&] { Save_File_Setting(file, kViewPicture, kTrue); });
}

bool DesignCanvas::showPicture(const QString& path) {
    // The page's picture is shown again at every visit of the canvas tab: a
    // file unchanged since it was read is not read again.
    const QFileInfo file(path);
    const QDateTime stamp = file.lastModified();
    if (!pF->Picture().isNull() && file.absoluteFilePath() == pictureFile_ && stamp == pictureStamp_ &&
        file.size() == pictureBytes_)
        return true;
    const QImage picture = Load_Picture(path);
    if (picture.isNull()) return false;
    pF->setPicture(picture);
    pictureFile_ = file.absoluteFilePath();
    pictureStamp_ = stamp;
    pictureBytes_ = file.size();
    return true;
}

void DesignCanvas::setPaperPicture(const QImage& picture) {
    // A picture handed in (scanned, turned, or none) is not the file last
    // read: the next visit of the tab reads the page's file again.
    pictureFile_.clear();
    pictureBytes_ = -1;
    if (picture.isNull())
        pF->clearPicture();
    else
        pF->setPicture(picture);
}

void DesignCanvas::OpenPictureFile() {
    const QString chosen = Open_Picture_Dialog(&window_);
    if (chosen.isEmpty()) return;
    if (!showPicture(chosen)) throw std::runtime_error("the picture cannot be read");
    const QString file = window_.FileName();
    Save_File_Setting(file, kBackPicture, Picture_Path_For_Template(chosen, file), tools_->Page_Remark());
    Save_File_Setting(file, kViewPicture, kTrue);
    tools_->setChecked(QStringLiteral("pic_Back"), true);
}

// ---------------------------------------------------------------------------
// The toolbar's mirror of a box and of an item

void DesignCanvas::Read_Memuinfo(qint32 index) {
    // Showing a box in the tools changes nothing of the layout: selecting a
    // box does not make closing ask to save.
    ItemBox* box = model_.Box(index);
    if (!box) throw std::out_of_range("no such item box");
    CanvasTools& t = *tools_;
    t.setText(QStringLiteral("Font_ItemName"), box->ToolTipText);
    Read_Item_INFO(box->ToolTipText);
    t.setChecked(QStringLiteral("Font_Bold"), box->style.font.bold);
    t.setChecked(QStringLiteral("Font_Italic"), box->style.font.italic);
    t.setChecked(QStringLiteral("Font_Underline"), box->style.font.underline);
    t.setChecked(QStringLiteral("Font_PrintLine"), box->style.printLine);
    t.setText(QStringLiteral("Font_Cols"), QString::number(box->Cols()));
    t.setText(QStringLiteral("Font_XSW"), QString::number(box->XSW()));
    t.setChecked(QStringLiteral("Font_Lock"), box->style.locked);
    const QStringList horizontal = {QStringLiteral("Font_Left"), QStringLiteral("Font_Right"),
                                    QStringLiteral("Font_Center"), QStringLiteral("Font_Justify")};
    if (box->style.alignment >= 0 && box->style.alignment < 4)
        for (int i = 0; i < 4; ++i)
            t.setChecked(horizontal[i], i == box->style.alignment);
    const QStringList vertical = {QStringLiteral("Font_Top"), QStringLiteral("Font_Button"),
                                  QStringLiteral("Font_Middle")};
    if (box->style.alignmentV >= 0 && box->style.alignmentV < 3)
        for (int i = 0; i < 3; ++i)
            t.setChecked(vertical[i], i == box->style.alignmentV);
    t.setChecked(QStringLiteral("Item_Lock"),
                 Get_File_Setting(window_.FileName(), QStringLiteral("锁定")) == QStringLiteral("-1"));
    t.setText(QStringLiteral("Font_FontName"), box->style.font.name);
    t.setText(QStringLiteral("Font_FontSize"), QString::number(box->FontSize()));
    t.Tool_Click(QStringLiteral("C_%1").arg(QBColor_Index(box->style.foreColor), 2, 10, QLatin1Char('0')));
    t.setText(QStringLiteral("Font_Format"), box->style.vyqFormat);
}

void DesignCanvas::Read_Item_INFO(const QString& item) {
    QString kind = QStringLiteral("变量");
    QString value;
    try {
        auto rows = window_.Template_Database().openRecordset(
            QStringLiteral("select isPublic, [Default] from Item where TheName=?"), {item});
        if (!rows->isEOF()) {
            if (rows->value(0).toBool()) kind = QStringLiteral("常量");
            value = Nz_Text(rows->value(1)).toText();
        }
    } catch (const std::exception&) {
        return;
    }
    tools_->setText(QStringLiteral("Font_ItemKind"), kind);
    tools_->setText(QStringLiteral("Font_ItemValue"), value);
}

void DesignCanvas::ChangeItemInfo() {
    const QString name = Trim_Spaces(tools_->text(QStringLiteral("Font_ItemName")));
    auto rows = window_.Template_Database().openRecordset(
        QStringLiteral("select isPublic, [Default] from Item where TheName=?"), {name});
    const bool found = !rows->isEOF();
    tools_->setText(QStringLiteral("Font_ItemKind"),
                    found && rows->value(0).toBool() ? QStringLiteral("常量") : QStringLiteral("变量"));
    tools_->setText(QStringLiteral("Font_ItemValue"), found ? Nz_Text(rows->value(1)).toText() : QString());
}

// ---------------------------------------------------------------------------
// Items and saving

void DesignCanvas::New_Item(const QString& name) {
    DataControl& items = *window_.Data2;
    Database& db = items.openDatabase();
    if (!items.recordset()) items.Refresh();
    Recordset& rows = *items.recordset();
    const Variant id = db.scalar(QStringLiteral("select id from Item where TheName=?"), {name});
    if (!id.isNull() && TemplateStore::Go_To_Document(rows, qint32(id.toLong()))) {
        rows.Edit();
    } else {
        tools_->addItem(QStringLiteral("Font_ItemName"), name);
        rows.AddNew();
        rows.setValue(QStringLiteral("Auto_ID"), rows.value(QStringLiteral("id")));
    }
    rows.setValue(QStringLiteral("TheName"), Variant(name));
    rows.setValue(QStringLiteral("Default"), Variant(QString()));
    rows.setValue(QStringLiteral("isPublic"), Variant(false));
    rows.Update();
}

void DesignCanvas::SaveCoordinate() {
    const CanvasModel::SaveResult saved = model_.Save_Layout();
    if (saved.end == CanvasModel::SaveEnd::FileBusy) {
        // Not an older file: the layout is saved once the file is let go.
        Report_File_Busy();
        return;
    }
    if (saved.end == CanvasModel::SaveEnd::FileDamaged) {
        // Not an older file either: only the repair mends it.
        Report_File_Damaged();
        return;
    }
    if (!saved) {
        Msg_Box(QStringLiteral("请关闭文件后升级该文件"), vbCritical | vbOKOnly);
        return;
    }
    Tidy_Items();
}

void DesignCanvas::Tidy_Items() {
    std::unique_ptr<TemplateStore> store;
    Attempt_Step([&] { store = std::make_unique<TemplateStore>(window_.Template_Database()); });
    if (!store) return;
    int deleted = 0;
    Attempt_Step([&] { deleted = store->Delete_Unused_Manual_Items(); });
    if (deleted > 0) refreshItemDefinitions();
    Attempt_Step([&] {
        Database& db = window_.Template_Database();
        db.beginTrans();
        try {
            store->Make_Orders_Distinct();
            db.commitTrans();
        } catch (...) {
            db.rollback();
            throw;
        }
    });
}

void DesignCanvas::refreshItemDefinitions() {
    DataControl& items = *window_.Data2;
    qint32 current = 0;
    Attempt_Step([&] {
        if (items.hasCurrentRow()) current = qint32(items.recordset()->value(QStringLiteral("id")).toLong());
    });
    Attempt_Step([&] {
        items.Refresh();
        if (window_.vyqOperate2) window_.vyqOperate2->setRecordSet(items.recordset());
        if (items.recordset() && current != 0) TemplateStore::Go_To_Document(*items.recordset(), current);
    });
    Attempt_Step([&] {
        const QStringList names = TemplateStore(window_.Template_Database()).Item_Names_In_Order();
        tools_->clearList(QStringLiteral("Font_ItemName"));
        for (const QString& name : names)
            tools_->addItem(QStringLiteral("Font_ItemName"), name);
    });
}

// ---------------------------------------------------------------------------

TemplateCanvasFactory Designer_Canvas_Factory() {
    return [](frmDocument& window, QWidget* canvasTab) -> std::unique_ptr<TemplateCanvas> {
        return std::make_unique<DesignCanvas>(window, canvasTab);
    };
}

} // namespace jh
