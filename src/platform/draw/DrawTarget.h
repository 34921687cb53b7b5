#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QPainter;
class QPaintDevice;
class QPrinter;

namespace jh {

// The font of later text, as a drawing target holds it. Sizes are points.
struct TargetFont {
    QString name;
    double size = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor colour = Qt::black;

    bool operator==(const TargetFont&) const = default;
};

// A surface measured in twips (1440 per inch) that item values are drawn on:
// the printer, a PDF file, the preview's sheet, the designer's canvas. It keeps
// the state the page renderer relies on between calls: the font and colour of
// later text, a current position that printing moves on, and the line style of
// later lines.
//
// Printing a text puts the top of its line at CurrentY and its left edge at
// CurrentX. Without a line end the position then moves right by the text's
// width; with a line end it goes back to x = 0 and down by the text's height,
// so that the next line stands directly below. A line leaves the position at
// its end point.
class DrawTarget {
public:
    virtual ~DrawTarget() = default;

    virtual QString FontName() const = 0;
    virtual void setFontName(const QString& name) = 0;
    virtual double FontSize() const = 0;
    // A size of 0 or less is refused: the font keeps its size.
    virtual void setFontSize(double points) = 0;
    virtual void setFontUnderline(bool on) = 0;
    virtual void setFontBold(bool on) = 0;
    virtual void setFontItalic(bool on) = 0;
    virtual void setForeColor(const QColor& colour) = 0;
    virtual TargetFont Font() const = 0;

    // Measured in the current font, in twips. TextHeight is the height of one
    // line of the font, whatever the text.
    virtual double TextWidth(const QString& text) const = 0;
    virtual double TextHeight(const QString& text) const = 0;
    // Height of the drawing area in twips.
    virtual double ScaleHeight() const = 0;

    virtual double CurrentX() const = 0;
    virtual double CurrentY() const = 0;
    virtual void setCurrentX(double x) = 0;
    virtual void setCurrentY(double y) = 0;

    virtual void Print(const QString& text, bool lineEnd) = 0;

    // Line styles by number: 0 solid, 1 dash, 2 dot, 3 dash-dot,
    // 4 dash-dot-dot, 5 invisible, 6 solid; any other number draws solid.
    virtual int DrawStyle() const = 0;
    virtual void setDrawStyle(int style) = 0;
    // A line in the current style and line width from (x1, y1), or from the
    // current position, to (x2, y2).
    virtual void Line(double x1, double y1, double x2, double y2, const QColor& colour) = 0;
    virtual void LineTo(double x2, double y2, const QColor& colour) = 0;

    // The picture stretched to fill the rectangle exactly.
    virtual void PaintPicture(const QImage& picture, double left, double top, double width,
                              double height) = 0;
};

// The state and movement rules of every concrete target; a surface supplies
// measuring and the drawing itself.
class DrawTargetBase : public DrawTarget {
public:
    QString FontName() const override { return font_.name; }
    void setFontName(const QString& name) override;
    double FontSize() const override { return font_.size; }
    void setFontSize(double points) override;
    void setFontUnderline(bool on) override;
    void setFontBold(bool on) override;
    void setFontItalic(bool on) override;
    void setForeColor(const QColor& colour) override;
    TargetFont Font() const override { return font_; }

    double TextWidth(const QString& text) const override { return measureWidth(text); }
    double TextHeight(const QString& text) const override { return measureHeight(text); }

    double CurrentX() const override { return x_; }
    double CurrentY() const override { return y_; }
    void setCurrentX(double x) override { x_ = x; }
    void setCurrentY(double y) override { y_ = y; }

    void Print(const QString& text, bool lineEnd) override;

    int DrawStyle() const override { return drawStyle_; }
    void setDrawStyle(int style) override { drawStyle_ = style; }
    void Line(double x1, double y1, double x2, double y2, const QColor& colour) override;
    void LineTo(double x2, double y2, const QColor& colour) override;

    void PaintPicture(const QImage& picture, double left, double top, double width, double height) override;

protected:
    DrawTargetBase();
    virtual void fontChanged() {}
    virtual double measureWidth(const QString& text) const = 0;
    virtual double measureHeight(const QString& text) const = 0;
    virtual void drawText(double x, double y, const QString& text) = 0;
    virtual void drawLine(double x1, double y1, double x2, double y2, const QColor& colour) = 0;
    virtual void drawPicture(const QImage& picture, double left, double top, double width, double height) = 0;

private:
    TargetFont font_;
    double x_ = 0;
    double y_ = 0;
    int drawStyle_ = 0;
};

// Draws with a painter whose device is in its own units (pixels or printer
// dots); twips become device units by one factor. Fonts are sized in points
// for the device and measured with the device's own font metrics, so that
// what is measured is what is drawn; the painter is never scaled, which would
// shrink the fonts with it. Lines are hairlines: one device dot.
class PainterTarget : public DrawTargetBase {
public:
    // devicePerTwip: device units per twip (a 1200 dpi printer: 1200 / 1440).
    // scaleHeight: the height of the drawing area in twips; 0 takes the
    // device's height.
    PainterTarget(QPainter& painter, double devicePerTwip, double scaleHeight = 0);
    ~PainterTarget() override;

    double ScaleHeight() const override { return scaleHeight_; }
    double devicePerTwip() const { return devicePerTwip_; }
    QPainter* painter() const { return painter_; }

protected:
    // For targets that make and own their painter.
    PainterTarget(std::unique_ptr<QPainter> owned, double devicePerTwip, double scaleHeight);

    void fontChanged() override;
    double measureWidth(const QString& text) const override;
    double measureHeight(const QString& text) const override;
    void drawText(double x, double y, const QString& text) override;
    void drawLine(double x1, double y1, double x2, double y2, const QColor& colour) override;
    void drawPicture(const QImage& picture, double left, double top, double width, double height) override;

private:
    struct Metrics;
    void init(double scaleHeight);
    const Metrics& metrics() const;

    std::unique_ptr<QPainter> owned_;
    QPainter* painter_ = nullptr;
    double devicePerTwip_ = 1;
    double scaleHeight_ = 0;
    mutable std::unique_ptr<Metrics> metrics_;
};

// A printer: a print queue or a PDF file. The painter begins on construction
// (isActive() tells whether the printer accepted it) and ends with end() or
// the destructor. The drawing area is the printer's paintable page.
class PrinterTarget : public PainterTarget {
public:
    explicit PrinterTarget(QPrinter& printer);
    ~PrinterTarget() override;

    bool isActive() const;
    bool newPage();
    bool end();

private:
    QPrinter* printer_ = nullptr;
};

// An image, a pixmap or a widget (inside its paint event). devicePerTwip is
// how many device units one twip of paper takes: for a sheet shown at a zoom,
// the zoom times the device's dots per inch divided by 1440. Fonts keep their
// point size at the device's resolution; a caller that zooms passes the zoom as
// the renderer's font scale.
class ImageTarget : public PainterTarget {
public:
    ImageTarget(QPaintDevice& device, double devicePerTwip);
    ~ImageTarget() override;
};

// One call made on a RecordingTarget, with its twip arguments.
struct DrawCall {
    enum Kind {
        FontName,
        FontSize,
        FontUnderline,
        FontBold,
        FontItalic,
        ForeColor,
        CurrentX,
        CurrentY,
        Print,
        DrawStyle,
        Line,
        PaintPicture,
    };
    Kind kind = Print;
    QString text;  // Print: the text; FontName: the name
    double x = 0;  // Print: where the text starts; Line: from; PaintPicture: left, top
    double y = 0;  // CurrentX/CurrentY/FontSize/DrawStyle/flags: the value in x
    double x2 = 0; // Line: to; PaintPicture: width, height
    double y2 = 0;
    bool lineEnd = false; // Print
    QColor colour;        // Line, ForeColor
    int style = 0;        // Line: the line style in effect
    TargetFont font;      // Print: the font in effect
    QSize pictureSize;    // PaintPicture
};

// Records every call that changes or draws on the target (measuring calls are
// not recorded) and passes it on to an inner target, which does the measuring.
// Without an inner target it measures with fixed metrics and draws nothing.
class RecordingTarget : public DrawTarget {
public:
    using Measure = std::function<double(const QString& text, const TargetFont& font)>;

    // Fixed metrics: by default a character above U+007F is as wide as the
    // font size (20 twips per point), any other half that; a line is as high
    // as the font size. scaleHeight: the drawing area's height in twips.
    explicit RecordingTarget(Measure width = {}, Measure height = {}, double scaleHeight = 16838);
    // Records and draws on inner, which must outlive this target.
    explicit RecordingTarget(DrawTarget& inner);
    ~RecordingTarget() override;

    const QList<DrawCall>& calls() const { return calls_; }
    // The calls of one kind, in order.
    QList<DrawCall> calls(DrawCall::Kind kind) const;
    void clear() { calls_.clear(); }

    QString FontName() const override { return inner_->FontName(); }
    void setFontName(const QString& name) override;
    double FontSize() const override { return inner_->FontSize(); }
    void setFontSize(double points) override;
    void setFontUnderline(bool on) override;
    void setFontBold(bool on) override;
    void setFontItalic(bool on) override;
    void setForeColor(const QColor& colour) override;
    TargetFont Font() const override { return inner_->Font(); }
    double TextWidth(const QString& text) const override { return inner_->TextWidth(text); }
    double TextHeight(const QString& text) const override { return inner_->TextHeight(text); }
    double ScaleHeight() const override { return inner_->ScaleHeight(); }
    double CurrentX() const override { return inner_->CurrentX(); }
    double CurrentY() const override { return inner_->CurrentY(); }
    void setCurrentX(double x) override;
    void setCurrentY(double y) override;
    void Print(const QString& text, bool lineEnd) override;
    int DrawStyle() const override { return inner_->DrawStyle(); }
    void setDrawStyle(int style) override;
    void Line(double x1, double y1, double x2, double y2, const QColor& colour) override;
    void LineTo(double x2, double y2, const QColor& colour) override;
    void PaintPicture(const QImage& picture, double left, double top, double width, double height) override;

private:
    void record(DrawCall call) { calls_.append(std::move(call)); }

    std::unique_ptr<DrawTarget> own_;
    DrawTarget* inner_ = nullptr;
    QList<DrawCall> calls_;
};

} // namespace jh
