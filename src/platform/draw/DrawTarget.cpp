#include "platform/base/Units.h"
#include "platform/draw/DrawTarget.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QPrinter>

#include <optional>

namespace jh {

namespace {


// The dash patterns of the line styles, in twips (on and off lengths), as a
// screen of 96 dots per inch draws them with a one-dot pen. Given in twips
// rather than device dots so that a dashed frame looks the same on the sheet
// and on a 1200 dpi printer, where dot-sized dashes would print as solid.
QList<double> dashTwips(int style) {
    // One dot at 96 dpi is 1440 / 96 = 15 twips, so style 1 is a dash of 18 dots (270 twips) and a
    // gap of 6 dots (90 twips).
    constexpr double px = 15; // twips per dot at 96 dpi
    switch (style) {
    case 1:
        return {18 * px, 6 * px};
    case 2:
        return {3 * px, 3 * px};
    case 3:
        return {9 * px, 6 * px, 3 * px, 6 * px};
    case 4:
        return {9 * px, 3 * px, 3 * px, 3 * px, 3 * px, 3 * px};
    // Style 0 and any style without a case give no pattern, and the line is drawn solid.
    default:
        return {};
    }
}

} // namespace

// ------------------------------------------------------------ DrawTargetBase

DrawTargetBase::DrawTargetBase() {
    // What a printer starts with on the systems the templates come from.
    font_.name = QStringLiteral("宋体");
    font_.size = 9;
}

void DrawTargetBase::setFontName(const QString& name) {
    font_.name = name;
    fontChanged();
}

void DrawTargetBase::setFontSize(double points) {
    // The negated test also refuses NaN, which a test for points <= 0 would let through; a refused
    // size leaves the font and its cached metrics as they were.
    if (!(points > 0)) return;
    font_.size = points;
    fontChanged();
}

void DrawTargetBase::setFontUnderline(bool on) {
    font_.underline = on;
    fontChanged();
}

void DrawTargetBase::setFontBold(bool on) {
    font_.bold = on;
    fontChanged();
}

void DrawTargetBase::setFontItalic(bool on) {
    font_.italic = on;
    fontChanged();
}

void DrawTargetBase::setForeColor(const QColor& colour) {
    // Unlike the other setters this calls no fontChanged: the colour is read from Font() at each
    // drawText, and measuring ignores it.
    font_.colour = colour;
}

// Text goes at the current point, then the point moves: a line end puts x back to 0 and moves y
// down one line height, otherwise x advances by the text's width. An empty text draws nothing but
// still moves the point.
void DrawTargetBase::Print(const QString& text, bool lineEnd) {
    if (!text.isEmpty()) drawText(x_, y_, text);
    if (lineEnd) {
        x_ = 0;
        y_ += measureHeight(text);
    } else {
        x_ += measureWidth(text);
    }
}

void DrawTargetBase::Line(double x1, double y1, double x2, double y2, const QColor& colour) {
    drawLine(x1, y1, x2, y2, colour);
    // The current point ends at the line's far end, which is what lets LineTo chain segments.
    x_ = x2;
    y_ = y2;
}

void DrawTargetBase::LineTo(double x2, double y2, const QColor& colour) {
    Line(x_, y_, x2, y2, colour);
}

void DrawTargetBase::PaintPicture(const QImage& picture, double left, double top, double width,
                                  double height) {
    // A null image never reaches the drawPicture hook.
    if (picture.isNull()) return;
    drawPicture(picture, left, top, width, height);
}

// ------------------------------------------------------------ PainterTarget

struct PainterTarget::Metrics {
    // Compared in fontChanged with the current font, colour set aside, to tell whether these
    // metrics still fit.
    TargetFont made; // the font they were made for, colour aside
    QFont font;
    QFontMetricsF fm;
    // The text measured last and its width in device units: a line is
    // measured to place it and again to draw it.
    mutable std::optional<QString> measured;
    mutable qreal measuredWidth = 0;
};

namespace {

// The font as measuring sees it: the colour does not change a glyph.
TargetFont measuredFont(TargetFont f) {
    // Black stands for every colour, so two fonts that differ only in colour compare equal and
    // share their metrics.
    f.colour = Qt::black;
    return f;
}

} // namespace

PainterTarget::PainterTarget(QPainter& painter, double devicePerTwip, double scaleHeight)
    : painter_(&painter), devicePerTwip_(devicePerTwip) {
    init(scaleHeight);
}

PainterTarget::PainterTarget(std::unique_ptr<QPainter> owned, double devicePerTwip, double scaleHeight)
    : owned_(std::move(owned)), painter_(owned_.get()), devicePerTwip_(devicePerTwip) {
    init(scaleHeight);
}

PainterTarget::~PainterTarget() = default;

void PainterTarget::init(double scaleHeight) {
    // A zero, negative or NaN scale falls back to one device unit per twip, so the later divisions
    // by devicePerTwip_ never divide by zero.
    if (!(devicePerTwip_ > 0)) devicePerTwip_ = 1;
    // A scale height of zero or less is taken from the device: at 96 dpi (about 0.0667 units per
    // twip) a 1123-dot page gives about 16845 twips. Without a device the value stays as passed.
    if (scaleHeight <= 0 && painter_->device()) scaleHeight = painter_->device()->height() / devicePerTwip_;
    scaleHeight_ = scaleHeight;
}

void PainterTarget::fontChanged() {
    // Boxes of one page mostly share their font: the metrics of the same font
    // are kept rather than made again for every box.
    if (metrics_ && metrics_->made == measuredFont(Font())) return;
    // Dropping the metrics leaves the new ones to be built by the next metrics() call.
    metrics_.reset();
}

const PainterTarget::Metrics& PainterTarget::metrics() const {
    // Built lazily here, even from the const measuring calls, from the current font's name, size
    // and styles.
    if (!metrics_) {
        const TargetFont& f = Font();
        QFont font(f.name);
        font.setPointSizeF(f.size);
        font.setBold(f.bold);
        font.setItalic(f.italic);
        font.setUnderline(f.underline);
        // Measured on the device itself: its resolution decides the advances.
        QPaintDevice* device = painter_->device();
        metrics_ = std::make_unique<Metrics>(Metrics{
            measuredFont(f), font, device ? QFontMetricsF(font, device) : QFontMetricsF(font), {}, 0});
    }
    return *metrics_;
}

double PainterTarget::measureWidth(const QString& text) const {
    const Metrics& m = metrics();
    // An empty optional compares unequal to any text, so the first call always measures; the same
    // text again reuses the stored width.
    if (m.measured != text) {
        m.measuredWidth = m.fm.horizontalAdvance(text);
        m.measured = text;
    }
    // Device units over devicePerTwip give twips: 200 dots at 0.0667 units per twip is 3000 twips.
    return m.measuredWidth / devicePerTwip_;
}

double PainterTarget::measureHeight(const QString&) const {
    // The height is the font's line spacing whatever the text, so even an empty line moves Print
    // down by one line.
    return metrics().fm.lineSpacing() / devicePerTwip_;
}

void PainterTarget::drawText(double x, double y, const QString& text) {
    // A painter that is not active, because its begin failed or it was ended, makes every draw
    // hook do nothing.
    if (!painter_->isActive()) return;
    const Metrics& m = metrics();
    painter_->setFont(m.font);
    painter_->setPen(QPen(Font().colour));
    // The position is the top of the line; the painter wants the baseline.
    painter_->drawText(QPointF(x * devicePerTwip_, y * devicePerTwip_ + m.fm.ascent()), text);
}

void PainterTarget::drawLine(double x1, double y1, double x2, double y2, const QColor& colour) {
    if (!painter_->isActive()) return;
    const int style = DrawStyle();
    if (style == 5) return; // invisible
    QPen pen(colour);
    pen.setWidth(0); // a hairline: one device dot
    pen.setCapStyle(Qt::FlatCap);
    const QList<double> dashes = dashTwips(style);
    if (!dashes.isEmpty()) {
        QList<qreal> pattern;
        for (double d : dashes)
            pattern.append(d * devicePerTwip_);
        pen.setDashPattern(pattern);
    }
    painter_->setPen(pen);
    painter_->drawLine(QPointF(x1 * devicePerTwip_, y1 * devicePerTwip_),
                       QPointF(x2 * devicePerTwip_, y2 * devicePerTwip_));
}

void PainterTarget::drawPicture(const QImage& picture, double left, double top, double width, double height) {
    if (!painter_->isActive()) return;
    // All four edges of the rectangle are scaled the same way, so the picture is stretched to the
    // twip box it is given.
    painter_->drawImage(
        QRectF(left * devicePerTwip_, top * devicePerTwip_, width * devicePerTwip_, height * devicePerTwip_),
        picture);
}

// ------------------------------------------------------------ PrinterTarget

namespace {

std::unique_ptr<QPainter> beginPainter(QPaintDevice& device) {
    auto painter = std::make_unique<QPainter>();
    // A failed begin leaves the painter inactive, which the draw hooks and isActive check instead
    // of failing.
    painter->begin(&device);
    return painter;
}

} // namespace

PrinterTarget::PrinterTarget(QPrinter& printer)
    : PainterTarget(beginPainter(printer), Twips_To_Device(1, printer.resolution()),
                    Device_To_Twips(printer.height(), printer.resolution())),
      printer_(&printer) {}

PrinterTarget::~PrinterTarget() {
    // Ending the painter finishes the print job; end() checks for an active painter first, so a
    // target already ended does nothing more here.
    end();
}

bool PrinterTarget::isActive() const {
    return painter()->isActive();
}

bool PrinterTarget::newPage() {
    // The printer is asked for a new page only while its painter is active; otherwise the result
    // is false.
    return isActive() && printer_->newPage();
}

bool PrinterTarget::end() {
    return isActive() && painter()->end();
}

// ------------------------------------------------------------ ImageTarget

ImageTarget::ImageTarget(QPaintDevice& device, double devicePerTwip)
    : PainterTarget(beginPainter(device), devicePerTwip,
                    device.height() / (devicePerTwip > 0 ? devicePerTwip : 1)) {}

ImageTarget::~ImageTarget() {
    if (painter()->isActive()) painter()->end();
}

// ------------------------------------------------------------ RecordingTarget

namespace {

// Measures with given functions and draws nothing: the stand-in surface of a
// recording target without an inner one.
class FixedMetricsTarget : public DrawTargetBase {
public:
    FixedMetricsTarget(RecordingTarget::Measure width, RecordingTarget::Measure height, double scaleHeight)
        : width_(std::move(width)), height_(std::move(height)), scaleHeight_(scaleHeight) {}

    double ScaleHeight() const override { return scaleHeight_; }

protected:
    // Both measure functions receive the current font, so the estimates follow size changes.
    double measureWidth(const QString& text) const override { return width_(text, Font()); }
    double measureHeight(const QString& text) const override { return height_(text, Font()); }
    void drawText(double, double, const QString&) override {}
    void drawLine(double, double, double, double, const QColor&) override {}
    void drawPicture(const QImage&, double, double, double, double) override {}

private:
    RecordingTarget::Measure width_;
    RecordingTarget::Measure height_;
    double scaleHeight_ = 0;
};

// Each UTF-16 unit above ASCII counts a full em of the font size and each ASCII one half an em:
// "AB中" measures two ems, and a surrogate pair counts as two full ems.
double defaultWidth(const QString& text, const TargetFont& font) {
    double w = 0;
    for (QChar c : text)
        w += c.unicode() > 0x7F ? font.size * kTwipsPerPoint : font.size * kTwipsPerPoint / 2;
    return w;
}

double defaultHeight(const QString&, const TargetFont& font) {
    // A line is as high as the font size, whatever the text.
    return font.size * kTwipsPerPoint;
}

} // namespace

RecordingTarget::RecordingTarget(Measure width, Measure height, double scaleHeight)
    : own_(std::make_unique<FixedMetricsTarget>(width ? std::move(width) : Measure(defaultWidth),
                                                height ? std::move(height) : Measure(defaultHeight),
                                                scaleHeight)),
      inner_(own_.get()) {}

// The inner target is not owned: it must outlive the recorder.
RecordingTarget::RecordingTarget(DrawTarget& inner) : inner_(&inner) {}

RecordingTarget::~RecordingTarget() = default;

// Gives the calls of one kind in the order they were recorded.
QList<DrawCall> RecordingTarget::calls(DrawCall::Kind kind) const {
    QList<DrawCall> out;
    for (const DrawCall& c : calls_)
        if (c.kind == kind) out.append(c);
    return out;
}

namespace {

// The single value goes into x, the field that every one-number call uses: a font size, a flag, a
// coordinate or a style.
DrawCall callOf(DrawCall::Kind kind, double value = 0) {
    DrawCall c;
    c.kind = kind;
    c.x = value;
    return c;
}

} // namespace

void RecordingTarget::setFontName(const QString& name) {
    DrawCall c = callOf(DrawCall::FontName);
    c.text = name;
    record(c);
    inner_->setFontName(name);
}

void RecordingTarget::setFontSize(double points) {
    record(callOf(DrawCall::FontSize, points));
    inner_->setFontSize(points);
}

void RecordingTarget::setFontUnderline(bool on) {
    record(callOf(DrawCall::FontUnderline, on ? 1 : 0));
    inner_->setFontUnderline(on);
}

void RecordingTarget::setFontBold(bool on) {
    record(callOf(DrawCall::FontBold, on ? 1 : 0));
    inner_->setFontBold(on);
}

void RecordingTarget::setFontItalic(bool on) {
    record(callOf(DrawCall::FontItalic, on ? 1 : 0));
    inner_->setFontItalic(on);
}

void RecordingTarget::setForeColor(const QColor& colour) {
    DrawCall c = callOf(DrawCall::ForeColor);
    c.colour = colour;
    record(c);
    inner_->setForeColor(colour);
}

void RecordingTarget::setCurrentX(double x) {
    record(callOf(DrawCall::CurrentX, x));
    inner_->setCurrentX(x);
}

void RecordingTarget::setCurrentY(double y) {
    record(callOf(DrawCall::CurrentY, y));
    inner_->setCurrentY(y);
}

void RecordingTarget::Print(const QString& text, bool lineEnd) {
    // The position and font are read from the inner target before forwarding, so the record holds
    // where the text starts, not where the point ends.
    DrawCall c = callOf(DrawCall::Print, inner_->CurrentX());
    c.text = text;
    c.y = inner_->CurrentY();
    c.lineEnd = lineEnd;
    c.font = inner_->Font();
    record(c);
    inner_->Print(text, lineEnd);
}

void RecordingTarget::setDrawStyle(int style) {
    record(callOf(DrawCall::DrawStyle, style));
    inner_->setDrawStyle(style);
}

void RecordingTarget::Line(double x1, double y1, double x2, double y2, const QColor& colour) {
    DrawCall c = callOf(DrawCall::Line, x1);
    c.y = y1;
    c.x2 = x2;
    c.y2 = y2;
    c.colour = colour;
    // The recorded style is the one in force when the line is drawn.
    c.style = inner_->DrawStyle();
    record(c);
    inner_->Line(x1, y1, x2, y2, colour);
}

void RecordingTarget::LineTo(double x2, double y2, const QColor& colour) {
    // LineTo is recorded as a Line whose start is the current point, so readers of the calls see
    // both forms alike.
    DrawCall c = callOf(DrawCall::Line, inner_->CurrentX());
    c.y = inner_->CurrentY();
    c.x2 = x2;
    c.y2 = y2;
    c.colour = colour;
    c.style = inner_->DrawStyle();
    record(c);
    inner_->LineTo(x2, y2, colour);
}

void RecordingTarget::PaintPicture(const QImage& picture, double left, double top, double width,
                                   double height) {
    DrawCall c = callOf(DrawCall::PaintPicture, left);
    c.y = top;
    // For pictures, x2 and y2 hold the width and height, not a far corner.
    c.x2 = width;
    c.y2 = height;
    c.pictureSize = picture.size();
    record(c);
    inner_->PaintPicture(picture, left, top, width, height);
}

} // namespace jh
