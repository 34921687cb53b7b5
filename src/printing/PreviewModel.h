#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

class QPrinter;

namespace jh {

class Database;
class DbError;

// A read of the template that the preview needs, refused: a held file in the
// one wording, an older structure to the upgrade, anything else with its
// description.
void Tell_Refused_Read(const DbError& error, const QString& templatePath);

// What the print preview shows and how its commands change it, without the
// window: the page list and the current page, the document (DocID), the
// zoom as the text of the zoom box, the background switch, the paper, the
// states of the page and document tools, and the picture of a page drawn by
// the page renderer that prints it. Lengths are twips; the sheet is drawn at
// kPreviewTwipsPerPixel twips per screen pixel at zoom 100.
class PreviewModel {
public:
    static constexpr double kTwipsPerPixel = 15.0; // 96 dots per inch
    // Room that a scroll bar takes beside the page area, and one step of it.
    static constexpr double kScrollBarTwips = 255.0;
    static constexpr double kScrollStepTwips = 56.7;

    PreviewModel();
    ~PreviewModel();
    PreviewModel(PreviewModel&&) noexcept;
    PreviewModel& operator=(PreviewModel&&) noexcept;

    QString FileName;
    int32_t DocID = 0;

    // The load: opens the template, fills the page list (first page
    // selected), reads the paper and recomputes the document's automatic
    // items. False when the template cannot be read (told to the user; the
    // preview is refused then).
    bool Load();
    // The document's automatic items could not be brought up to date at the
    // load (told to the user): the preview is not to be shown.
    bool refused() const { return refused_; }

    // Brings DocID's automatic items up to date, once for each document
    // shown. False when that cannot be done now: another program holds the
    // template, or a refresh of it is running and the document is marked.
    // The user was told; the document is not to be drawn with its old values.
    bool Refresh_Document();

    // What the preview shows: the page, the document, the zoom and the
    // background switch, to go back to when the next one cannot be drawn.
    struct View {
        int pageIndex = -1;
        int32_t docId = 0;
        QString zoomText;
        bool imageShown = true;
    };
    View view() const;
    void setView(const View& view);

    // ---------------------------------------------------------------- pages
    const QStringList& pages() const { return pages_; }
    int pageIndex() const { return pageIndex_; }
    // The page shown: the selected entry as a number, 0 without pages.
    int16_t currentPage() const;
    struct ToolStates {
        bool first = false, previous = false, next = false, last = false;
        bool operator==(const ToolStates&) const = default;
    };
    ToolStates pageTools() const;
    ToolStates documentTools() const;
    // "共N页" (empty without pages: the label keeps its own caption) and
    // "第P页".
    QString pageCountCaption() const;
    QString pageCaption() const;

    // ---------------------------------------------------------------- paper and zoom
    double PaperWidth = 0, PaperHeight = 0;
    QString zoomText;
    static const QStringList& Zoom_List();
    // The fit of the sheet to a page area.
    void Fit(double frameWidth, double frameHeight);
    // The zoom the sheet is shown at: the zoom text's number to the nearest
    // whole number (halves to even), within 10 to 200.
    int zoomUsed() const;
    // The sheet's size on the screen in whole pixels, and screen twips per
    // paper twip as the sized sheet gives it.
    QSize sheetPixels() const;
    double zoomRatio() const;
    // A click on the sheet zooms out from 100 and up, in below; the cursor
    // shows which (true: zoom in).
    void Click();
    void DoubleClick() { zoomText = QStringLiteral("100"); }
    bool cursorZoomsIn() const;

    bool imageShown = true; // the background switch ("底图")

    // Runs a toolbar command by its key; true when the preview is to be
    // refreshed (not for printing, closing or an unknown key). A document
    // command whose document cannot be brought up to date stays on the
    // document shown.
    bool ActivebarInfo(const QString& key);
    // Set by "Exit".
    bool closeRequested = false;
    // The page area, for the fit of "P+-".
    double frameWidth = 0, frameHeight = 0;

    // ---------------------------------------------------------------- layout
    struct Layout {
        QRectF frame;  // the page area
        QPointF sheet; // the sheet's corner inside the page area
        bool hsVisible = false, vsVisible = false;
        int hsMax = 0, vsMax = 0;
    };
    // The page area, the sheet and the scroll bars in a client area.
    Layout layout(double clientWidth, double clientHeight) const;

    // ---------------------------------------------------------------- painting
    // The current page of DocID drawn at the zoom: the background picture
    // when switched on, then every item box through the page renderer. A
    // null image when the page cannot be read or the document cannot be
    // brought up to date (the user was told): nothing is drawn then.
    QImage Paint_Page();
    // The document whose automatic items the painting last recomputed.
    std::optional<int32_t> LastRefreshedDoc;

    // Prints the current page ("Print") or the document (-1) on the current
    // printer.
    void Print(int16_t page);

private:
    int32_t documentLookup(const QString& key) const;
    double zoomNumber() const;

    std::unique_ptr<Database> db_;
    QStringList pages_;
    int pageIndex_ = -1;
    bool refused_ = false;
    std::unique_ptr<QPrinter> printer_;
};

} // namespace jh
