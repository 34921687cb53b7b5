/*
 * Draws the splash window and the program icon in code, and reads the distributor, the picture
 * number and the service addresses from the options file's [Setup] section. The frmSplash
 * constructor ties these together. It sizes the window from twips, turns FaceImage into a picture
 * number, sets App().AppTitle from that number, renders the picture once at the window's size into
 * picture_, and fills the two labels. paintEvent then only draws the stored image or the window
 * colour, and showEvent centres the window each time it is shown.
 */
#include "shell/frmSplash.h"

#include "core/AppState.h"
#include "core/Settings.h"
#include "platform/base/Units.h"
#include "platform/base/Variant.h"
#include "shell/WebPane.h"

#include <QFont>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace jh {

namespace {

// The splash window's size in twips.
constexpr double kSplashWidthTwips = 7170;
// At 96 dpi, with 1440 twips to the inch, these come to about 478 × 318 pixels.
constexpr double kSplashHeightTwips = 4770;

// The gradient's start and end colours, plus the accent used for the underline and the seal. The
// picture number indexes this table directly.
struct Scheme {
    QColor top, bottom, accent;
};

// One colour scheme per built-in picture.
const Scheme kSchemes[] = {
    {QColor(0x1d, 0x3f, 0x6e), QColor(0x4f, 0x8c, 0xc9), QColor(0xd9, 0x3a, 0x2b)},
    {QColor(0x0f, 0x4c, 0x45), QColor(0x3a, 0x9a, 0x82), QColor(0xc8, 0x3c, 0x2c)},
    {QColor(0x5a, 0x1e, 0x16), QColor(0xb0, 0x5a, 0x2e), QColor(0xf2, 0xc1, 0x4e)},
};

// Uses the widget's logical dpi on the chosen axis, so width and height are converted separately.
int twipsToPixels(const QWidget* widget, double twips, bool horizontal) {
    return Twips_To_Pixels(twips, horizontal ? widget->logicalDpiX() : widget->logicalDpiY());
}

// Every [Setup] value in this file is read through here.
QString setupValue(const char* key) {
    return Read_Ini(App().OptionsIniFile, QStringLiteral("Setup"), QString::fromLatin1(key));
}

// The program's own service, named where the options file names none, so
// that the splash screen and the about box never show a link without an
// address. A distributor sets its own in [Setup] "WebSite" and "EMail".
constexpr char kProductWebAddress[] = "https://jianheng.example/";
constexpr char kProductMailAddress[] = "service@jianheng.example";

// A pre-printed bill with its ruled boxes and a seal, as the program fills
// them in.
void drawBill(QPainter& p, const QRectF& r, const Scheme& s) {
    // The painter state is saved and restored, so the tilt and pens do not carry over to the title
    // drawn afterwards.
    p.save();
    p.translate(r.center());
    // After this the bill is drawn at r's size around the origin, turned 8 degrees against the
    // clock.
    p.rotate(-8);
    const QRectF bill(-r.width() / 2, -r.height() / 2, r.width(), r.height());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    // The shadow is drawn first, offset by 5 and 6, so the paper covers all of it except one edge.
    p.drawRoundedRect(bill.translated(5, 6), 4, 4);
    p.setBrush(QColor(0xfb, 0xf8, 0xef));
    p.drawRoundedRect(bill, 4, 4);
    QPen rule(s.top.lighter(140), 1);
    p.setPen(rule);
    const double left = bill.left() + bill.width() * 0.08;
    const double right = bill.right() - bill.width() * 0.08;
    // Five rules at 31%, 44%, 57%, 70% and 83% of the height; the vertical divider spans the same
    // 31–83% range.
    for (int i = 1; i <= 5; ++i) {
        const double y = bill.top() + bill.height() * (0.18 + 0.13 * i);
        p.drawLine(QPointF(left, y), QPointF(right, y));
    }
    p.drawLine(QPointF(left + (right - left) * 0.35, bill.top() + bill.height() * 0.31),
               QPointF(left + (right - left) * 0.35, bill.top() + bill.height() * 0.83));
    // Filled-in values in the boxes.
    p.setPen(QPen(QColor(0x22, 0x22, 0x22, 170), 2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 1; i <= 4; ++i) {
        const double y = bill.top() + bill.height() * (0.25 + 0.13 * i);
        const double x0 = left + (right - left) * 0.42;
        // Stroke lengths cycle with i % 3: for i = 1 to 4 they take 47%, 59%, 35% and 47% of the
        // space to the right of x0.
        p.drawLine(QPointF(x0, y), QPointF(x0 + (right - x0) * (0.35 + 0.12 * (i % 3)), y));
    }
    p.setPen(QPen(s.accent, 2));
    p.setBrush(Qt::NoBrush);
    const double seal = bill.width() * 0.2;
    p.drawEllipse(QRectF(right - seal, bill.bottom() - seal * 1.05, seal, seal));
    p.restore();
}

} // namespace

QImage Splash_Picture(int number, const QSize& size) {
    // number indexes kSchemes directly, so the range check keeps it inside the three-entry table.
    // A null result is what frmSplash treats as having no picture.
    if (number < 0 || number > 2 || size.isEmpty()) return QImage();
    const Scheme& s = kSchemes[number];
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width();
    const double h = size.height();

    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0, s.top);
    sky.setColorAt(1, s.bottom);
    p.fillRect(image.rect(), sky);

    // Soft bands across the background.
    p.setPen(Qt::NoPen);
    // Three bands start at 55%, 67% and 79% of the height. Each is closed down to the bottom edge
    // with alpha 18, 26 and 34, so the overlaps grow lighter towards the bottom.
    for (int i = 0; i < 3; ++i) {
        QPainterPath band;
        const double y = h * (0.55 + 0.12 * i);
        band.moveTo(0, y);
        band.cubicTo(w * 0.3, y - h * 0.18, w * 0.6, y + h * 0.12, w, y - h * 0.08);
        band.lineTo(w, h);
        band.lineTo(0, h);
        band.closeSubpath();
        p.setBrush(QColor(255, 255, 255, 18 + 8 * i));
        p.drawPath(band);
    }

    drawBill(p, QRectF(w * 0.58, h * 0.14, w * 0.34, h * 0.5), s);

    QFont title(QStringLiteral("宋体"));
    // Font sizes follow the image height; at 318 px the title is 63 px and the subtitle 23 px.
    title.setPixelSize(int(h * 0.2));
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(255, 255, 255));
    const QRectF titleBox(w * 0.07, h * 0.12, w * 0.5, h * 0.26);
    // The same Title_For_Face call sets AppTitle in the constructor, so the drawn title and the
    // application title match.
    p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, Title_For_Face(number));

    p.setPen(QPen(s.accent, 3));
    p.drawLine(QPointF(w * 0.07, h * 0.41), QPointF(w * 0.3, h * 0.41));

    QFont subtitle(QStringLiteral("宋体"));
    subtitle.setPixelSize(int(h * 0.075));
    p.setFont(subtitle);
    p.setPen(QColor(255, 255, 255, 225));
    p.drawText(QRectF(w * 0.07, h * 0.44, w * 0.5, h * 0.12), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("票据套打"));
    return image;
}

QIcon Program_Icon() {
    QIcon icon;
    // One pixmap per size lets QIcon pick the closest size wherever the icon is shown, instead of
    // scaling a single image.
    for (const int side : {16, 24, 32, 48, 64, 128}) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(0, 0, side, side);
        // The gradient runs the other way from splash picture 0, from its lighter colour to its
        // darker one.
        fill.setColorAt(0, kSchemes[0].bottom);
        fill.setColorAt(1, kSchemes[0].top);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), side * 0.18, side * 0.18);
        QFont glyph(QStringLiteral("宋体"));
        glyph.setPixelSize(int(side * 0.72));
        glyph.setBold(true);
        p.setFont(glyph);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, QStringLiteral("笺"));
        // The painter is ended before the image is converted into a pixmap.
        p.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

int Splash_Face_Number(const QString& faceImage) {
    // Rounding is to even, so 2.5 gives 2 and 3.5 gives 4.
    const double n = Round_Half_Even(Val_Number(faceImage));
    // The bound also keeps the int conversion in range. -1 lies outside 0–2, so Splash_Picture
    // draws nothing for it.
    if (n > 1e9 || n < -1e9) return -1; // no picture, and not picture 0
    return int(n);
}

QString Title_For_Face(int number) {
    return number == 0 ? QStringLiteral("zezu") : QStringLiteral("笺衡");
}

QString Setup_Saler() {
    return setupValue("Saler");
}
QString Setup_Face_Image() {
    return setupValue("FaceImage");
}
QString Service_Web_Address() {
    // The chat and message-board service is the program's service too.
    for (const QString& configured : {setupValue("WebSite").trimmed(), Web_Service_Host()})
        if (!configured.isEmpty()) return configured;
    return QString::fromLatin1(kProductWebAddress);
}
QString Service_Mail_Address() {
    const QString configured = setupValue("EMail").trimmed();
    return configured.isEmpty() ? QString::fromLatin1(kProductMailAddress) : configured;
}

frmSplash::frmSplash(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setFixedSize(twipsToPixels(this, kSplashWidthTwips, true),
                 twipsToPixels(this, kSplashHeightTwips, false));

    lblSaler_ = new QLabel(this);
    lblWeb_ = new QLabel(this);
    for (QLabel* label : {lblSaler_, lblWeb_}) {
        label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        // PlainText keeps text from the options file from being read as rich text.
        label->setTextFormat(Qt::PlainText);
    }
    auto* layout = new QVBoxLayout(this);
    // The left margin is 7% of the width, lining the labels up with the title and underline, which
    // also start at 7%; the bottom margin is 6% of the height.
    layout->setContentsMargins(width() * 7 / 100, 0, 12, height() * 6 / 100);
    layout->addStretch();
    layout->addWidget(lblSaler_);
    layout->addWidget(lblWeb_);

    lblSaler_->setText(Setup_Saler());
    face_ = Splash_Face_Number(Setup_Face_Image());
    // AppTitle is set as a side effect of building the splash window, before any picture is drawn.
    App().AppTitle = Title_For_Face(face_);
    picture_ = Splash_Picture(face_, size());
    lblWeb_->setText(QStringLiteral("公司网站：") + Service_Web_Address());
    // Without a picture the labels stand on the plain window colour.
    if (picture_.isNull())
        for (QLabel* label : {lblSaler_, lblWeb_})
            label->setStyleSheet(QString());
}

// Centres the window after the base show event, once the window knows its screen; only the
// position changes, because the size is fixed.
void frmSplash::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (const QScreen* s = screen()) {
        QRect frame = geometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

// drawImage scales picture_ to rect(); the two match, because the picture was rendered at the
// fixed window size.
void frmSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (picture_.isNull())
        p.fillRect(rect(), palette().window());
    else
        p.drawImage(rect(), picture_);
}

} // namespace jh
