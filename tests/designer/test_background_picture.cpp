// The scanned form behind a page's boxes: which picture shows, where it is
// stored, and how it sits on the paper.

#include "CanvasWindow.h"

#include "core/Settings.h"
#include "designer/CanvasWidgets.h"
#include "designer/PaperLayout.h"
#include "designer/vyqControl.h"
#include "platform/dialogs/FileDialog.h"
#include "platform/widgets/ActiveBar.h"

#include <QFile>
#include <QImage>

using namespace jh;
using jh::test::BoxDef;

namespace {

// A plain picture of that colour, pixels at 96 dots per inch (or dpi).
QString writePicture(const QString& path, QColor colour, QSize size = {100, 80}, int dpi = 96) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    // The file's resolution is stored in dots per metre: 96 / 0.0254 is about 3779.5, rounded to
    // 3780, which reads back as 96 dpi, so the picture's twip size follows from its pixel count.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    // The picture is saved as BMP whatever the path's extension; a failed save fails the test but
    // still returns the path.
    EXPECT_TRUE(image.save(path, "BMP"));
    return path;
}

// Puts a fixed answer in place of the file dialog for as long as the object lives, and records
// every request so a test can check the title, filter and mode it asked for.
class FileAnswer {
public:
    explicit FileAnswer(QString answer) {
        // The handler writes into this object's asked list, so the object has to stay where it is
        // while the dialog can be raised; the handler it replaces is kept so it can be put back.
        previous_ = Set_File_Dialog_Handler([this, answer](const FileDialogRequest& r) {
            asked << r;
            return answer;
        });
    }
    // Putting the earlier handler back here means the answer ends with the enclosing scope, and
    // later code sees the dialog as it was.
    ~FileAnswer() { Set_File_Dialog_Handler(previous_); }
    QList<FileDialogRequest> asked;

private:
    FileDialogHandler previous_;
};

// Picture_Twips goes by the recorded resolution at 1440 twips to the inch: 96 px at 96 dpi is one
// inch, or 1440 twips, and 48 px is 720; 400 px at 200 dpi is two inches, or 2880.
TEST(PictureSize, APictureKeepsTheSizeItsFileRecords) {
    QImage screen(96, 48, QImage::Format_RGB32);
    screen.setDotsPerMeterX(qRound(96 / 0.0254));
    screen.setDotsPerMeterY(qRound(96 / 0.0254));
    // The half-twip tolerance covers the rounding of dots per metre to whole numbers.
    EXPECT_NEAR(Picture_Twips(screen).width(), 1440, 0.5);
    EXPECT_NEAR(Picture_Twips(screen).height(), 720, 0.5);
    QImage scan(400, 200, QImage::Format_RGB32);
    scan.setDotsPerMeterX(qRound(200 / 0.0254));
    scan.setDotsPerMeterY(qRound(200 / 0.0254));
    EXPECT_NEAR(Picture_Twips(scan).width(), 2880, 0.5); // two inches
}

TEST(PicturePath, TheTemplatesFolderIsStoredAsAMacro) {
    struct Case {
        const char* picture;
        const char* want;
    };
    const Case cases[] = {
        {"/data/Forms/scan/p1.jpg", "File.Path\\scan/p1.jpg"},
        {"/DATA/forms/scan/p1.jpg", "File.Path\\scan/p1.jpg"}, // letter case ignored
        {"/data/Forms/p0.bmp", "File.Path\\p0.bmp"},
        {"/elsewhere/p1.jpg", "/elsewhere/p1.jpg"},
    };
    // Streaming the picture path names the failing case in the message.
    for (const Case& c : cases)
        EXPECT_EQ(
            Picture_Path_For_Template(QString::fromLatin1(c.picture), QStringLiteral("/data/Forms/a.ftd")),
            QString::fromLatin1(c.want))
            << c.picture;
}

using BackgroundPicture = test::CanvasWindow;

TEST_F(BackgroundPicture, EachPageShowsItsOwnPictureWhileViewPictureIsTrue) {
    writePicture(folder.file(QStringLiteral("p0.bmp")), Qt::red);
    fixture.setting(QStringLiteral("ViewPicture"), QStringLiteral("True"));
    // The picture setting is kept per page, here page 0, in the folder macro form that is resolved
    // against the template's folder.
    fixture.setting(QStringLiteral("BackPicture"), QStringLiteral("File.Path\\p0.bmp"), QStringLiteral("0"));
    box({.item = QStringLiteral("甲"), .page = 1});
    frmDocument* window = open();
    DesignCanvas& c = canvas(window);
    // The pic_Back tool's checked state follows whether the current page is showing a picture.
    BarTool* back = main->ActiveBar1()->tool(QStringLiteral("pic_Back"));
    EXPECT_FALSE(c.pF->Picture().isNull());
    EXPECT_TRUE(back->checked());

    // Page 1 has no picture: none shows and the tool is released, but the
    // switch stays on for page 0.
    main->ActiveBar1()->chooseEntry(main->ActiveBar1()->tool(QStringLiteral("Page_Page")),
                                    QStringLiteral("1"));
    EXPECT_TRUE(c.pF->Picture().isNull());
    EXPECT_FALSE(back->checked());
    // Switching to a page without a picture does not rewrite ViewPicture in the layout file.
    EXPECT_EQ(Get_File_Setting(fixture.path(), QStringLiteral("ViewPicture")), QStringLiteral("True"));
    main->ActiveBar1()->chooseEntry(main->ActiveBar1()->tool(QStringLiteral("Page_Page")),
                                    QStringLiteral("0"));
    // The size checked is the pixel size of the file, 100 x 80.
    EXPECT_EQ(c.pF->Picture().size(), QSize(100, 80));
    // A picture turned on disk is shown turned.
    writePicture(folder.file(QStringLiteral("p0.bmp")), Qt::red, {80, 100});
    // Picture_Info reads the page's file again instead of keeping the image loaded before, so the
    // rewritten 80 x 100 file shows.
    window->Picture_Info();
    EXPECT_EQ(c.pF->Picture().size(), QSize(80, 100));

    // Switched off: nothing shows and the tool is left as it is.
    fixture.setting(QStringLiteral("ViewPicture"), QStringLiteral("False"));
    window->Picture_Info();
    EXPECT_TRUE(c.pF->Picture().isNull());
    EXPECT_TRUE(back->checked());
}

TEST_F(BackgroundPicture, AnUnreadableFileKeepsThePictureShownBefore) {
    writePicture(folder.file(QStringLiteral("p0.bmp")), Qt::red);
    QFile broken(folder.file(QStringLiteral("broken.bmp")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    fixture.setting(QStringLiteral("ViewPicture"), QStringLiteral("True"));
    fixture.setting(QStringLiteral("BackPicture"), QStringLiteral("File.Path\\p0.bmp"), QStringLiteral("0"));
    frmDocument* window = open();
    DesignCanvas& c = canvas(window);
    // The picture is copied before the setting changes, so it can be compared after the broken
    // file has been tried.
    const QImage before = c.pF->Picture();
    fixture.setting(QStringLiteral("BackPicture"), QStringLiteral("File.Path\\broken.bmp"),
                    QStringLiteral("0"));
    // The tool is released first, so finding it checked afterwards shows that Picture_Info set it
    // while keeping the old picture.
    main->ActiveBar1()->tool(QStringLiteral("pic_Back"))->setChecked(false);
    window->Picture_Info();
    EXPECT_EQ(c.pF->Picture(), before);
    EXPECT_TRUE(main->ActiveBar1()->tool(QStringLiteral("pic_Back"))->checked());
}

TEST_F(BackgroundPicture, APictureCoversThePapersTopLeftBehindTheBoxes) {
    writePicture(folder.file(QStringLiteral("p0.bmp")), QColor(255, 0, 0), {100, 80});
    fixture.setting(QStringLiteral("ViewPicture"), QStringLiteral("True"));
    fixture.setting(QStringLiteral("BackPicture"), QStringLiteral("File.Path\\p0.bmp"), QStringLiteral("0"));
    // A box over part of the picture: 30 to 60 px across, 15 to 30 px down.
    const qint32 id = box(
        {.item = QStringLiteral("甲"), .x = 450 / 56.7, .y = 225 / 56.7, .x1 = 900 / 56.7, .y1 = 450 / 56.7});
    // The row's coordinates are in millimetres of 56.7 twips, and at 96 dpi a pixel is 15 twips,
    // so 450 twips is 30 px and 225 twips is 15 px; the box lies inside the 100 x 80 px picture.
    frmDocument* window = open();
    DesignCanvas& c = canvas(window);
    ASSERT_NE(c.Control(id), nullptr);
    const QImage shot = c.pF->grab().toImage();
    // Pixels (5, 5) and (95, 75) lie inside the picture drawn from the paper's corner; (105, 5)
    // and (5, 85) lie just right of it and just below it, where the white paper shows.
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(95, 75), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(105, 5), QColor(255, 255, 255));
    EXPECT_EQ(shot.pixelColor(5, 85), QColor(255, 255, 255));
    // The box draws over the picture.
    EXPECT_EQ(shot.pixelColor(c.Control(id)->geometry().bottomRight() - QPoint(1, 1)), QColor(255, 255, 255));
}

TEST_F(BackgroundPicture, AChosenPictureIsShownAndStoredForThePage) {
    const QString picture = writePicture(folder.file(QStringLiteral("scan.bmp")), Qt::blue);
    frmDocument* window = open();
    DesignCanvas& c = canvas(window);
    // Setting the page tool's text to 2 makes the chosen picture belong to page 2, as the stored
    // setting below confirms.
    main->ActiveBar1()->tool(QStringLiteral("Page_Page"))->setText(QStringLiteral("2"));
    {
        FileAnswer answer(picture);
        window->OpenPictureFile();
        // The dialog is raised exactly once, as an open dialog with the picture filter.
        ASSERT_EQ(answer.asked.size(), 1);
        EXPECT_EQ(answer.asked[0].title, QStringLiteral("打开"));
        EXPECT_EQ(answer.asked[0].filter, Picture_File_Filter());
        EXPECT_EQ(answer.asked[0].mode, FileDialogRequest::Mode::Open);
    }
    EXPECT_FALSE(c.pF->Picture().isNull());
    // The path is stored in the folder macro form, since scan.bmp sits in the template's folder.
    EXPECT_EQ(Get_File_Setting(fixture.path(), QStringLiteral("BackPicture"), QStringLiteral("2")),
              QStringLiteral("File.Path\\scan.bmp"));
    // Choosing a picture also turns ViewPicture on and checks the tool.
    EXPECT_EQ(Get_File_Setting(fixture.path(), QStringLiteral("ViewPicture")), QStringLiteral("True"));
    EXPECT_TRUE(main->ActiveBar1()->tool(QStringLiteral("pic_Back"))->checked());
}

TEST_F(BackgroundPicture, ACancelledMissingOrUnreadableChoiceStoresNothing) {
    QFile broken(folder.file(QStringLiteral("broken.bmp")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    frmDocument* window = open();
    // An empty answer stands for a cancelled dialog; a missing file is passed over just as
    // quietly.
    for (const QString& answer : {QString(), folder.file(QStringLiteral("missing.bmp"))}) {
        FileAnswer given(answer);
        window->OpenPictureFile();
    }
    {
        FileAnswer given(folder.file(QStringLiteral("broken.bmp")));
        // An unreadable file, unlike a missing one, ends the call with an exception.
        EXPECT_THROW(window->OpenPictureFile(), std::exception);
    }
    // None of the three choices leaves behind a picture setting, a ViewPicture setting or a shown
    // picture.
    EXPECT_EQ(Get_File_Setting(fixture.path(), QStringLiteral("BackPicture"), QStringLiteral("0")),
              QString());
    EXPECT_EQ(Get_File_Setting(fixture.path(), QStringLiteral("ViewPicture")), QString());
    EXPECT_TRUE(canvas(window).pF->Picture().isNull());
}

} // namespace

namespace {

// The main window's picture commands reach the designer's paper: a turned
// picture shows turned, hiding clears the paper, showing brings it back.
TEST_F(BackgroundPicture, TheMainWindowsPictureCommandsReachThePaper) {
    writePicture(folder.file(QStringLiteral("p0.bmp")), Qt::red);
    fixture.setting(QStringLiteral("ViewPicture"), QStringLiteral("True"));
    fixture.setting(QStringLiteral("BackPicture"), QStringLiteral("File.Path\\p0.bmp"), QStringLiteral("0"));
    frmDocument* window = open();
    DesignCanvas& c = canvas(window);
    ASSERT_EQ(c.pF->Picture().size(), QSize(100, 80));

    // pic_90 turns the shown 100 x 80 picture a quarter turn, to 80 x 100.
    main->Tool_Click(QStringLiteral("pic_90"));
    EXPECT_EQ(c.pF->Picture().size(), QSize(80, 100));
    // pic_Back toggles: the first click clears the paper, and the second shows the picture again,
    // still turned.
    main->Tool_Click(QStringLiteral("pic_Back"));
    EXPECT_TRUE(c.pF->Picture().isNull());
    main->Tool_Click(QStringLiteral("pic_Back"));
    EXPECT_EQ(c.pF->Picture().size(), QSize(80, 100));
    // Back on the tab, the page's file is what shows.
    window->Picture_Info();
    // Reading the page's file again still gives 80 x 100, so the turn lasts through a reload from
    // disk.
    EXPECT_EQ(c.pF->Picture().size(), QSize(80, 100));
}

} // namespace
