/*
 * Holds a print preview's state for one template and document and turns it into a painted page
 * image. Load must run first: it opens the connection db_ that page reads, document lookups and
 * painting go through, reads the page list and the paper size, and refreshes the document's
 * automatic items. ActivebarInfo handles the toolbar keys: it changes the page index, the document
 * id or the zoom text, and its result says whether the key took effect. layout and Paint_Page then
 * size and draw the sheet at zoomUsed. LastRefreshedDoc keeps the last refreshed id, so a shown
 * document is refreshed once.
 */
#include "printing/PreviewModel.h"

#include "core/FileInUse.h"
#include "core/Helpers.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "output/AutoItems.h"
#include "output/DocumentListLink.h"
#include "output/PageRenderer.h"
#include "output/PrintDocument.h"
#include "output/Printers.h"
#include "output/TemplateStore.h"
#include "platform/base/Units.h"
#include "platform/base/Variant.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/draw/DrawTarget.h"
#include "platform/draw/Picture.h"

#include <QFileInfo>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace jh {

namespace {

// A4 at the program's twips per millimetre.
constexpr double kA4Width = 210 * kTwipsPerMm;
constexpr double kA4Height = 297 * kTwipsPerMm;

} // namespace

// Every read error of the preview is told here. A missing-structure error goes to the active
// document window's upgrade, or to a message when there is no such window or the upgrade does not
// happen. Any other error goes to the general database error report under the preview's title.
void Tell_Refused_Read(const DbError& error, const QString& templatePath) {
    if (Is_Missing_Structure_Error(error)) {
        // An older structure: the window showing the file has it upgraded
        // once the caller has returned; without one the user is asked to.
        DocumentListLink* window = Active_Document_List();
        if (!window || !window->Upgrade_Old_Structure(templatePath))
            Msg_Box(QStringLiteral("请关闭文件后升级该文件"), vbCritical | vbOKOnly);
        return;
    }
    Report_Db_Error(error, vbOKOnly | vbCritical, QStringLiteral("打印预览"));
}

PreviewModel::PreviewModel() = default;
PreviewModel::~PreviewModel() = default;
PreviewModel::PreviewModel(PreviewModel&&) noexcept = default;
PreviewModel& PreviewModel::operator=(PreviewModel&&) noexcept = default;

bool PreviewModel::Load() {
    // Everything a previous load set is reset first, so a failed load leaves no stale pages, page
    // index or refreshed-document mark.
    pages_.clear();
    pageIndex_ = -1;
    refused_ = false;
    LastRefreshedDoc.reset();
    imageShown = true;
    closeRequested = false;
    double width = 0;
    double height = 0;
    bool across = false;
    try {
        // The pages and the paper together, over the connection the preview
        // keeps: a template another program holds is found within one wait.
        db_ = Database::open(FileName);
        for (const Variant& page : TemplateStore(*db_).Pages())
            pages_.append(Nz_Text(page).toText());
        // The paper settings are read in millimetres and turned into twips here; a zero for either
        // side picks A4 below.
        width = Val_Number(Get_File_Setting(*db_, QStringLiteral("纸张宽度"))) * kTwipsPerMm;
        height = Val_Number(Get_File_Setting(*db_, QStringLiteral("纸张高度"))) * kTwipsPerMm;
        // Only an orientation setting that rounds to 2 swaps the sides: 2.4 rounds to 2 and swaps,
        // 2.6 rounds to 3 and does not.
        across = Round_Half_Even(Val_Number(Get_File_Setting(*db_, QStringLiteral("Orientation")))) == 2;
    } catch (const DbError& e) {
        // A template that cannot be read is not one without pages: the
        // preview is not shown.
        db_.reset();
        pages_.clear();
        refused_ = true;
        Tell_Refused_Read(e, FileName);
        return false;
    }
    if (!pages_.isEmpty()) pageIndex_ = 0;
    // For example, a width of 100 mm with a height of 0 is not used at all: both sides become A4,
    // 210 by 297 mm in twips, before any swap.
    if (width == 0 || height == 0) {
        width = kA4Width;
        height = kA4Height;
    }
    if (across) std::swap(width, height);
    PaperWidth = width;
    PaperHeight = height;
    // A failed refresh still returns true: the preview opens, and refused_ records that the
    // document's values could not be brought up to date.
    refused_ = !Refresh_Document();
    return true;
}

bool PreviewModel::Refresh_Document() {
    // Document 0 and the document already refreshed need no work, so repeated paints of the same
    // document do not recompute its automatic items.
    if (DocID == 0 || LastRefreshedDoc == DocID) return true;
    switch (Refresh_Public_Items(FileName, DocID)) {
    // No message is shown in this branch.
    case RefreshResult::FileBusy:
        return false;
    case RefreshResult::Running:
        // Opened from a handler run during that refresh's yield, the preview
        // cannot wait for it.
        Msg_Box(QStringLiteral("正在计算这个模板的自动项，请稍后再预览"), vbOKOnly | vbExclamation,
                QStringLiteral("打印预览"));
        return false;
    case RefreshResult::Done:
    case RefreshResult::Failed:
        // An older structure was told once: the stored values are shown.
        break;
    }
    // Failed is recorded as refreshed too, so a document whose refresh failed is not tried again
    // on every paint.
    LastRefreshedDoc = DocID;
    return true;
}

// ---------------------------------------------------------------- pages

PreviewModel::View PreviewModel::view() const {
    return {pageIndex_, DocID, zoomText, imageShown};
}

void PreviewModel::setView(const View& view) {
    // An index past the end is pulled back to the last page (7 becomes 4 with five pages), or to
    // -1 when there are no pages; a smaller index is kept as given.
    pageIndex_ = view.pageIndex < pages_.size() ? view.pageIndex : int(pages_.size()) - 1;
    DocID = view.docId;
    zoomText = view.zoomText;
    imageShown = view.imageShown;
}

int16_t PreviewModel::currentPage() const {
    if (pageIndex_ < 0) return 0;
    // The page list holds texts, so the page number is read from the text at the current index;
    // with no page shown the result is 0.
    return static_cast<int16_t>(Val_Number(pages_[pageIndex_]));
}

PreviewModel::ToolStates PreviewModel::pageTools() const {
    if (pages_.isEmpty()) return {};
    const bool atFirst = pageIndex_ == 0;
    const bool atLast = pageIndex_ == pages_.size() - 1;
    // The first two states turn off on the first page and the last two on the last page; with a
    // single page all four are off.
    return {!atFirst, !atFirst, !atLast, !atLast};
}

PreviewModel::ToolStates PreviewModel::documentTools() const {
    if (DocID == 0) return {};
    const int32_t first = documentLookup(QStringLiteral("FirstD"));
    const int32_t last = documentLookup(QStringLiteral("LastD"));
    // The first and last ids are looked up again on each call. A failed lookup gives 0, which a
    // nonzero DocID never equals, so those tools stay on.
    return {DocID != first, DocID != first, DocID != last, DocID != last};
}

QString PreviewModel::pageCountCaption() const {
    if (pages_.isEmpty()) return QString();
    return QStringLiteral("共%1页").arg(pages_.size());
}

QString PreviewModel::pageCaption() const {
    return QStringLiteral("第%1页").arg(pageIndex_ < 0 ? QString() : pages_[pageIndex_]);
}

int32_t PreviewModel::documentLookup(const QString& key) const {
    if (!db_) return 0;
    // A positive DocID names a stored document and a negative one a temporary document, so
    // neighbours are searched only on the same side of zero.
    const bool stored = DocID > 0;
    // Stored documents go by TaoDa.id, temporary ones by the negative ids of
    // their value rows.
    const QString source =
        stored ? QStringLiteral("[TaoDa] where [id]") : QStringLiteral("[td_Item] where [TaoDa_id]");
    const QString field = stored ? QStringLiteral("[id]") : QStringLiteral("[TaoDa_id]");
    const QString range = stored ? QStringLiteral(" > 0") : QStringLiteral(" < 0");
    QString sql;
    QList<Variant> params;
    if (key == QStringLiteral("FirstD")) {
        sql = QStringLiteral("select min(%1) from %2%3").arg(field, source, range);
    } else if (key == QStringLiteral("LastD")) {
        sql = QStringLiteral("select max(%1) from %2%3").arg(field, source, range);
    } else if (key == QStringLiteral("NextD")) {
        // For example, DocID 5 with NextD runs select min([id]) from [TaoDa] where [id] > ? and
        // [id] > 0, with 5 as the parameter. Any key other than FirstD, LastD and NextD takes the
        // PreD branch.
        sql = QStringLiteral("select min(%1) from %2 > ? and %1%3").arg(field, source, range);
        params = {qint64(DocID)};
    } else {
        sql = QStringLiteral("select max(%1) from %2 < ? and %1%3").arg(field, source, range);
        params = {qint64(DocID)};
    }
    try {
        // A database error gives 0, the id that counts as no document.
        return static_cast<int32_t>(Nz_Number(db_->scalar(sql, params)));
    } catch (const DbError&) {
        return 0;
    }
}

// ---------------------------------------------------------------- zoom

const QStringList& PreviewModel::Zoom_List() {
    static const QStringList list{QStringLiteral("200"), QStringLiteral("175"), QStringLiteral("150"),
                                  QStringLiteral("125"), QStringLiteral("100"), QStringLiteral("75"),
                                  QStringLiteral("50"),  QStringLiteral("25")};
    return list;
}

double PreviewModel::zoomNumber() const {
    return Val_Number(zoomText);
}

void PreviewModel::Fit(double width, double height) {
    const auto fit = [](double area, double paper) {
        // For example, an area of 6000 twips over a paper of 11906 gives floor(50.39) = 50. A
        // paper of 0 counts as 100, and any fit above 100 is capped, so Fit never enlarges.
        const double z = paper > 0 ? std::floor(area / paper * 100) : 100;
        return std::min(z, 100.0);
    };
    // The smaller of the two fits is used, so the whole sheet fits both ways.
    zoomText = Number_To_Text(std::min(fit(width, PaperWidth), fit(height, PaperHeight)));
}

int PreviewModel::zoomUsed() const {
    // The zoom text may hold any number: 300 is drawn at 200, 5 at 10, and 62.5 rounds half to
    // even to 62.
    const double z = Round_Half_Even(zoomNumber());
    return static_cast<int>(std::clamp(z, 10.0, 200.0));
}

QSize PreviewModel::sheetPixels() const {
    const double z = zoomUsed() / 100.0;
    // Each side is at least one pixel, so even a tiny paper or zoom gives a valid image.
    return {std::max(1, static_cast<int>(std::lround(z * PaperWidth / kTwipsPerPixel))),
            std::max(1, static_cast<int>(std::lround(z * PaperHeight / kTwipsPerPixel)))};
}

double PreviewModel::zoomRatio() const {
    // The ratio comes from the rounded pixel height rather than the zoom text, so fonts scale with
    // the sheet actually drawn; with no paper height it is 1.
    return PaperHeight > 0 ? sheetPixels().height() * kTwipsPerPixel / PaperHeight : 1;
}

void PreviewModel::Click() {
    const double z = zoomNumber();
    // A click toggles around 100: 100 goes to 75 and 75 back to 100, while 150 drops to 125 and 50
    // rises to 75.
    zoomText = Number_To_Text(z >= 100 ? z - 25 : z + 25);
}

bool PreviewModel::cursorZoomsIn() const {
    return zoomNumber() < 100;
}

bool PreviewModel::ActivebarInfo(const QString& key) {
    if (key == QStringLiteral("实际大小")) {
        zoomText = QStringLiteral("100");
    } else if (key == QStringLiteral("P+-")) {
        Fit(frameWidth, frameHeight);
    } else if (key == QStringLiteral("P+") || key == QStringLiteral("P-")) {
        // These two read the zoom box strictly and leave a text that is no
        // number as it is.
        if (Is_Numeric_Text(zoomText)) {
            const double z = zoomNumber() + (key == QStringLiteral("P+") ? 25 : -25);
            // P+ stops at 200 and P- never reaches 0: from 25, P- would give 0, so the text is
            // left as it was.
            if (key == QStringLiteral("P+") ? z <= 200 : z > 0) zoomText = Number_To_Text(z);
        }
    } else if (key == QStringLiteral("FirstP")) {
        if (!pages_.isEmpty()) pageIndex_ = 0;
    } else if (key == QStringLiteral("LastP")) {
        if (!pages_.isEmpty()) pageIndex_ = static_cast<int>(pages_.size()) - 1;
    } else if (key == QStringLiteral("NextP")) {
        // A move past either end is ignored rather than wrapped.
        if (pageIndex_ >= 0 && pageIndex_ + 1 < pages_.size()) ++pageIndex_;
    } else if (key == QStringLiteral("PreP")) {
        if (pageIndex_ > 0) --pageIndex_;
    } else if (key == QStringLiteral("FirstD") || key == QStringLiteral("LastD") ||
               key == QStringLiteral("NextD") || key == QStringLiteral("PreD")) {
        // Document 0 has no neighbours; its tools are disabled.
        if (DocID != 0) {
            const int32_t shown = DocID;
            // The lookup may give 0 when there is no neighbour or on an error. The new id is kept
            // only when its refresh succeeds; otherwise the shown document comes back and false is
            // returned.
            DocID = documentLookup(key);
            if (!Refresh_Document()) {
                DocID = shown;
                return false;
            }
        }
    } else if (key == QStringLiteral("Image")) {
        imageShown = !imageShown;
    } else if (key == QStringLiteral("Print")) {
        Print(currentPage());
        // Print, PrintAll, Exit and unknown keys return false, like a refused document move: none
        // of them changes the page, the document or the zoom.
        return false;
    } else if (key == QStringLiteral("PrintAll")) {
        Print(-1);
        return false;
    } else if (key == QStringLiteral("Exit")) {
        closeRequested = true;
        return false;
    } else {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- layout

PreviewModel::Layout PreviewModel::layout(double clientWidth, double clientHeight) const {
    Layout l;
    const QSize px = sheetPixels();
    const double sheetW = px.width() * kTwipsPerPixel, sheetH = px.height() * kTwipsPerPixel;
    // Each scroll bar takes room from the other axis. A sheet at least as wide as the client gets
    // a horizontal bar, so the frame loses kScrollBarTwips of height; a sheet at least as tall
    // loses width the same way.
    const double frameH = sheetW < clientWidth ? clientHeight : clientHeight - kScrollBarTwips;
    const double frameW = sheetH < clientHeight ? clientWidth : clientWidth - kScrollBarTwips;
    l.frame = QRectF(0, 0, frameW, frameH);
    if (sheetW < frameW) {
        l.sheet.setX(frameW / 2 - sheetW / 2);
    } else {
        l.hsVisible = true;
        // A sheet that does not fit scrolls in kScrollStepTwips steps. The maximum rounds up so
        // the last part of the sheet can be reached.
        l.hsMax = static_cast<int>(Ceil_Div(sheetW - frameW, kScrollStepTwips));
    }
    if (sheetH < frameH) {
        l.sheet.setY(frameH / 2 - sheetH / 2);
    } else {
        l.vsVisible = true;
        l.vsMax = static_cast<int>(Ceil_Div(sheetH - frameH, kScrollStepTwips));
    }
    return l;
}

// ---------------------------------------------------------------- painting

QImage PreviewModel::Paint_Page() {
    QImage sheet(sheetPixels(), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    // Device pixels per twip come from the pixel height actually allocated, the same basis
    // zoomRatio uses.
    const double devicePerTwip = sheet.height() / PaperHeight;
    const int16_t page = currentPage();
    QString stored;
    try {
        // The renderer draws nothing of a page it cannot read, and says
        // nothing: the page is read first, so that a held file is told and
        // not shown as a page without values.
        if (!db_) throw DbError(3420, QStringLiteral("对象无效或不再设置。"));
        stored = Get_File_Setting(*db_, QStringLiteral("BackPicture"), QString::number(page));
        // The count itself is not used: the query only proves that the page's coordinates can be
        // read.
        db_->scalar(QStringLiteral("select count(*) from Coordinate where Page = ?"),
                    {Variant(qint64(page))});
    } catch (const DbError& e) {
        Tell_Refused_Read(e, FileName);
        return QImage();
    }
    if (imageShown) {
        const QString file = Expand_Path_Macros(stored, FileName);
        if (!file.trimmed().isEmpty() && QFileInfo::exists(file)) {
            const QImage picture = Load_Picture(file);
            if (!picture.isNull()) {
                // Its own size in twips, taken as twips of paper.
                const auto twips = [](int pixels, int dotsPerMeter) {
                    // Pixels become twips at the picture's own resolution. 3780 dots per metre is
                    // about 96 dpi, so a picture 960 pixels wide covers 14400 twips, ten inches.
                    // Without a stored resolution 96 dpi is assumed.
                    const double dpi = dotsPerMeter > 0 ? dotsPerMeter * 0.0254 : 96;
                    return pixels * kTwipsPerInch / dpi;
                };
                QPainter painter(&sheet);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(QRectF(0, 0,
                                         twips(picture.width(), picture.dotsPerMeterX()) * devicePerTwip,
                                         twips(picture.height(), picture.dotsPerMeterY()) * devicePerTwip),
                                  picture);
            }
        }
    }
    // Not brought up to date (told already): not drawn with old values.
    if (!Refresh_Document()) return QImage();
    ImageTarget target(sheet, devicePerTwip);
    double fontScale = zoomRatio();
    // The renderer gets the same ratio as its font scale, with zero offsets, so text sizes follow
    // the drawn sheet.
    Render_Page(target, FileName, DocID, page, fontScale, 0, 0);
    return sheet;
}

void PreviewModel::Print(int16_t page) {
    // The printer object is kept between prints and made again only when the program's current
    // printer has changed. If it cannot be made, the PDF printer is used instead.
    if (!printer_ || Printer_Device_Name(*printer_) != Current_Printer_Name())
        printer_ = Make_Printer(Current_Printer_Name());
    if (!printer_) printer_ = Make_Printer(Pdf_Printer_Name());
    Print_Document(*printer_, FileName, DocID, page, false);
}

} // namespace jh
