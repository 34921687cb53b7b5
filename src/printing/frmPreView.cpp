/*
 * Builds and drives the print preview window: a keyed toolbar, an editable zoom combo, a grey page
 * area (Frame1) holding the sheet label (Prv), and two hand-placed scroll bars, all in front of a
 * PreviewModel that pages, zooms and draws. Each user action (tool, zoom choice, click, double
 * click, context menu) first hands the model the current zoom text or frame size, lets it act,
 * then calls Refresh_Preview, which takes the painted sheet and lays the widgets out again. exec()
 * loads the model before the event loop runs. showEvent queues the first fit, which page-area
 * resizes repeat while fitFollowsWindow_ holds. The model works in twips and the widgets in
 * pixels, converted by one ratio.
 */
#include "printing/frmPreView.h"
#include "platform/widgets/ChildLinks.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

namespace jh {

namespace {

// Every size or position passed between the model and the widgets is multiplied or divided by this
// one ratio.
constexpr double kTwipsPerPixel = PreviewModel::kTwipsPerPixel;

// Rounds to the nearest pixel instead of truncating, so a value that falls between pixels does not
// always drift the same way; halves round away from zero.
int pixels(double twips) {
    return static_cast<int>(std::lround(twips / kTwipsPerPixel));
}

// A magnifier with a plus or a minus, for the zoom tools and the cursor.
QPixmap magnifier(bool plus) {
    // A 24×24 transparent picture: a ring in the top-left 14×14, a handle to the bottom-right
    // corner, and a bar across the ring's centre at y 9. With plus, a second bar crosses it at x
    // 9. Refresh_Preview puts the cursor hotspot at (9, 9), this centre.
    QPixmap p(24, 24);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2));
    painter.drawEllipse(QRectF(2, 2, 14, 14));
    painter.drawLine(QPointF(14, 14), QPointF(22, 22));
    painter.drawLine(QPointF(6, 9), QPointF(12, 9));
    if (plus) painter.drawLine(QPointF(9, 6), QPointF(9, 12));
    return p;
}

} // namespace

// The toolbar sits above a client widget that takes all remaining height (stretch 1). Inside the
// client, Frame1, the scroll bars and Prv are placed by hand in layoutStep, not by a layout.
frmPreView::frmPreView(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("打印预览"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    if (parent) setWindowIcon(parent->windowIcon());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bar_ = new QToolBar(this);
    layout->addWidget(bar_);
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    layout->addWidget(client, 1);
    Frame1 = new QWidget(client);
    Frame1->setAutoFillBackground(true);
    QPalette grey = Frame1->palette();
    grey.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    Frame1->setPalette(grey);
    Prv = new QLabel(Frame1);
    // Prv fills its own background, so the sheet stands apart from Frame1's grey.
    Prv->setAutoFillBackground(true);
    HS = new QScrollBar(Qt::Horizontal, client);
    VS = new QScrollBar(Qt::Vertical, client);
    // Hidden until layoutStep learns from the model whether each is needed.
    HS->hide();
    VS->hide();
    // The client is watched for resizes, Frame1 and Prv for mouse presses. eventFilter tells them
    // apart by the watched object.
    client->installEventFilter(this);
    Frame1->installEventFilter(this);
    Prv->installEventFilter(this);
    // A scroll value counts steps of kScrollStepTwips. The sheet moves left or up by that many
    // twips in pixels and keeps its other coordinate. layoutStep sets these values with signals
    // blocked, so these lambdas run only when the user scrolls.
    connect(HS, &QScrollBar::valueChanged, this,
            [this](int v) { Prv->move(-pixels(v * PreviewModel::kScrollStepTwips), Prv->y()); });
    connect(VS, &QScrollBar::valueChanged, this,
            [this](int v) { Prv->move(Prv->x(), -pixels(v * PreviewModel::kScrollStepTwips)); });

    // Each tool is stored in tools_ under its key, where tool() finds it, and sends that key to
    // ActivebarInfo, so the model decides what every key does.
    const auto addTool = [this](const char* key, const char* caption) {
        QAction* a = bar_->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromUtf8(key));
        tools_.insert(QString::fromUtf8(key), a);
        connect(a, &QAction::triggered, this, [this, k = QString::fromUtf8(key)] { ActivebarInfo(k); });
        return a;
    };
    addTool("FirstD", "首文档");
    addTool("PreD", "上一文档");
    addTool("NextD", "下一文档");
    addTool("LastD", "尾文档");
    addTool("P+", "放大")->setIcon(magnifier(true));
    addTool("P-", "缩小")->setIcon(magnifier(false));
    // Checkable, and after every command and refresh its check follows model_.imageShown.
    QAction* image = addTool("Image", "底图");
    image->setCheckable(true);
    zoom_ = new QComboBox(bar_);
    zoom_->setEditable(true);
    zoom_->setObjectName(QStringLiteral("Zoom"));
    bar_->addWidget(zoom_);
    // Choosing a listed zoom ends the window-following fit and redraws at once. Typing only
    // records the text (next connection) until an entry is activated or another command reads the
    // box.
    connect(zoom_, &QComboBox::activated, this, [this] {
        fitFollowsWindow_ = false;
        model_.zoomText = zoom_->currentText();
        Refresh_Preview();
    });
    connect(zoom_, &QComboBox::editTextChanged, this,
            [this](const QString& text) { model_.zoomText = text; });
    addTool("Print", "打印当前页");
    addTool("PrintAll", "打印当前文档");
    addTool("FirstP", "第一页");
    addTool("PreP", "上一页");
    addTool("NextP", "下一页");
    addTool("LastP", "最末页");
    // Placeholders until Form_Load and Refresh_Preview write the model's captions.
    pageLabel_ = new QLabel(QStringLiteral("第P页"));
    countLabel_ = new QLabel(QStringLiteral("共N页"));
    bar_->addWidget(pageLabel_);
    bar_->addWidget(countLabel_);
    addTool("Exit", "关闭");

    // The right-click menu repeats the keys P+ and P- and adds P+- and 实际大小. Each goes through
    // ActivebarInfo, as the toolbar's tools do.
    zoomMenu_ = new QMenu(QStringLiteral("缩放"), this);
    for (const auto& [key, caption] :
         {std::pair{"P+", "放大"}, {"P-", "缩小"}, {"P+-", "合适"}, {"实际大小", "实际大小"}})
        connect(zoomMenu_->addAction(QString::fromUtf8(caption)), &QAction::triggered, this,
                [this, k = QString::fromUtf8(key)] { ActivebarInfo(k); });
}

frmPreView::~frmPreView() {
    // Nothing the base class deletes after this object's members may reach
    // them.
    Cut_Links_From_Children(*this);
}

int frmPreView::exec() {
    // Runs before the window is shown, so the model holds its pages and zoom list when showEvent
    // queues the first fit.
    Form_Load();
    // Its document could not be brought up to date (told already): its old
    // automatic values are not shown.
    if (model_.refused()) return QDialog::Rejected;
    // Shown at the size it will have: a window system maximises the window
    // only after it is first shown, and a fit on the dialog's own small
    // size would open the sheet at a few per cent.
    if (const QScreen* where = screen()) resize(where->availableGeometry().size());
    setWindowState(windowState() | Qt::WindowMaximized);
    return QDialog::exec();
}

// Resets the per-opening flags and hands the opener's file and document to the model before
// loading. The zoom list is refilled with the combo's signals blocked, so clearing and filling it
// do not fire activated or editTextChanged and overwrite model_.zoomText. The zoom text then
// starts empty.
void frmPreView::Form_Load() {
    activated_ = false;
    fitFollowsWindow_ = true;
    model_.FileName = FileName;
    model_.DocID = DocID;
    model_.Load();
    // With no pages the count label keeps its placeholder.
    countLabel_->setText(model_.pages().isEmpty() ? QStringLiteral("共N页") : model_.pageCountCaption());
    tool(QStringLiteral("Image"))->setChecked(true);
    const QSignalBlocker quiet(zoom_);
    zoom_->clear();
    zoom_->addItems(PreviewModel::Zoom_List());
    zoom_->setEditText(QString());
    model_.zoomText.clear();
    setTools();
}

void frmPreView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The first activation, once the dialog's own event loop runs: the page
    // is drawn yielding to window events, and a close then must end that
    // loop, not one that has not started yet.
    if (!activated_) QMetaObject::invokeMethod(this, &frmPreView::Fit_Once, Qt::QueuedConnection);
}

// activated_ makes the fit run once per Form_Load, even if more than one queued call arrives.
void frmPreView::Fit_Once() {
    if (activated_) return;
    activated_ = true;
    fitToClient();
    Refresh_Preview();
}

void frmPreView::fitToClient() {
    // Fits against the client, the whole area under the toolbar, rather than Frame1, whose size is
    // the result of the last layout.
    const QWidget* client = Frame1->parentWidget();
    model_.Fit(client->width() * kTwipsPerPixel, client->height() * kTwipsPerPixel);
}

void frmPreView::ActivebarInfo(const QString& key) {
    // Any command ends the window-following fit.
    fitFollowsWindow_ = false;
    // The model gets Frame1's current size and the box's zoom text first, because zoom and fit
    // keys work from them.
    const QSize area = Frame1->size();
    model_.frameWidth = area.width() * kTwipsPerPixel;
    model_.frameHeight = area.height() * kTwipsPerPixel;
    model_.zoomText = zoom_->currentText();
    const bool refresh = model_.ActivebarInfo(key);
    // The model's document id is copied back, so the opener sees the document last shown.
    DocID = model_.DocID;
    tool(QStringLiteral("Image"))->setChecked(model_.imageShown);
    // A close request ends exec() with Accepted before any redraw.
    if (model_.closeRequested) {
        done(QDialog::Accepted);
        return;
    }
    // Redraws only when the model reports that the command changed the view.
    if (refresh) Refresh_Preview();
}

void frmPreView::setTools() {
    const PreviewModel::ToolStates pages = model_.pageTools();
    tool(QStringLiteral("FirstP"))->setEnabled(pages.first);
    tool(QStringLiteral("PreP"))->setEnabled(pages.previous);
    tool(QStringLiteral("NextP"))->setEnabled(pages.next);
    tool(QStringLiteral("LastP"))->setEnabled(pages.last);
    const PreviewModel::ToolStates documents = model_.documentTools();
    tool(QStringLiteral("FirstD"))->setEnabled(documents.first);
    tool(QStringLiteral("PreD"))->setEnabled(documents.previous);
    tool(QStringLiteral("NextD"))->setEnabled(documents.next);
    tool(QStringLiteral("LastD"))->setEnabled(documents.last);
}

// A new sheet and the model's view that describes it are always stored together in sheet_ and
// shown_.
void frmPreView::Refresh_Preview() {
    QImage painted = model_.Paint_Page();
    if (painted.isNull()) {
        // The page could not be read (told already): the preview stays on
        // what it showed, or, with nothing shown yet, goes.
        if (sheet_.isNull()) {
            done(QDialog::Rejected);
            return;
        }
        // Puts the model back on the page and zoom of the image still on screen, so its later
        // commands start from what the user sees.
        model_.setView(shown_);
    } else {
        sheet_ = std::move(painted);
        shown_ = model_.view();
    }
    setTools();
    {
        // The model's zoom text is written back with signals blocked, so it does not come round
        // again through editTextChanged.
        const QSignalBlocker quiet(zoom_);
        zoom_->setEditText(model_.zoomText);
    }
    tool(QStringLiteral("Image"))->setChecked(model_.imageShown);
    // The magnifier shows plus or minus for what the next left click will do, with the hotspot on
    // the ring's centre.
    const QCursor cursor(magnifier(model_.cursorZoomsIn()), 9, 9);
    Prv->setCursor(cursor);
    Frame1->setCursor(cursor);
    Prv->resize(sheet_.size());
    layoutStep();
    Prv->setPixmap(QPixmap::fromImage(sheet_));
    pageLabel_->setText(model_.pageCaption());
}

// The model turns the client's size into a frame rectangle, a sheet position and scroll ranges,
// all in twips. The scroll bars are placed just right of and just below Frame1, each
// kScrollBarTwips thick.
void frmPreView::layoutStep() {
    QWidget* client = Frame1->parentWidget();
    const PreviewModel::Layout l =
        model_.layout(client->width() * kTwipsPerPixel, client->height() * kTwipsPerPixel);
    Frame1->setGeometry(0, 0, pixels(l.frame.width()), pixels(l.frame.height()));
    VS->setGeometry(Frame1->width(), 0, pixels(PreviewModel::kScrollBarTwips), Frame1->height());
    HS->setGeometry(0, Frame1->height(), Frame1->width(), pixels(PreviewModel::kScrollBarTwips));
    Prv->move(pixels(l.sheet.x()), pixels(l.sheet.y()));
    // Values go to 0 with signals blocked, so the valueChanged lambdas do not move the sheet away
    // from the position just set. Each value is set before its new maximum.
    const QSignalBlocker quietH(HS), quietV(VS);
    HS->setValue(0);
    HS->setMaximum(l.hsMax);
    HS->setVisible(l.hsVisible);
    VS->setValue(0);
    VS->setMaximum(l.vsMax);
    VS->setVisible(l.vsVisible);
}

void frmPreView::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Any window resize lays the page area out again at the current zoom.
    layoutStep();
}

bool frmPreView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Frame1->parentWidget() && event->type() == QEvent::Resize) {
        // The window system maximises the window after its first showing;
        // until the zoom is chosen, the first fit is made again on the page
        // area as it then is.
        if (activated_ && fitFollowsWindow_ && isMaximized()) {
            fitToClient();
            Refresh_Preview();
        } else {
            // Otherwise the zoom stays as it is and only the layout follows the new size.
            layoutStep();
        }
        // Not consumed, so the client still handles its own resize.
        return false;
    }
    if (watched != Prv && watched != Frame1) return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The zoom menu opens at the pointer, and the press is consumed.
        if (mouse->button() == Qt::RightButton) {
            zoomMenu_->popup(mouse->globalPosition().toPoint());
            return true;
        }
        if (mouse->button() == Qt::LeftButton) {
            // A left click ends the window-following fit and lets the model zoom from the box's
            // current text.
            fitFollowsWindow_ = false;
            model_.zoomText = zoom_->currentText();
            model_.Click();
            Refresh_Preview();
            return true;
        }
        break;
    }
    // Qt delivers a press before the double click, so Click has already run once when DoubleClick
    // runs.
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            fitFollowsWindow_ = false;
            model_.DoubleClick();
            Refresh_Preview();
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace jh
