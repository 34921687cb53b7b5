// The main window's background picture commands (pic_Back, pic_File,
// pic_Tool, pic_90, pic_180, pic_270) on a real template window, whose
// canvas writes down the pictures it is given; scans go to SANE's `test`
// backend in a private configuration.

#include "core/AppState.h"
#include "core/Settings.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/scanner/Scanner.h"
#include "platform/scanner/ScannerProcess.h"
#include "platform/widgets/ActiveBar.h"
#include "shell/frmMain.h"
#include "shell/ScanDialog.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"
#include "support/SaneTestConfig.h"
#include "support/TemplateFixture.h"
#include "template_window/frmDocument.h"
#include "template_window/TemplateCanvas.h"

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace jh;

namespace {

// A canvas that keeps what reaches it: the calls, and each picture put on
// its paper (a null picture for a cleared paper).
class PictureCanvas final : public TemplateCanvas {
public:
    PictureCanvas(QStringList& calls, QList<QImage>& pictures) : calls_(calls), pictures_(pictures) {}

    void SaveCoordinate() override {}
    void Paint_XY() override {}
    void Load_vyqC(int) override {}
    void Picture_Info() override { calls_ << QStringLiteral("Picture_Info"); }
    void OpenPictureFile() override { calls_ << QStringLiteral("OpenPictureFile"); }
    void Items_View() override {}
    void Read_Memuinfo(qint32) override {}
    void ChangeItemInfo() override {}
    void Read_Item_INFO(const QString&) override {}
    void Place_Item(const Recordset&, qint32, double, double) override {}
    QList<ItemBoxInfo> Item_Boxes() const override { return {}; }
    void setPaperPicture(const QImage& picture) override {
        calls_ << QStringLiteral("setPaperPicture");
        pictures_ << picture;
    }

private:
    QStringList& calls_;
    QList<QImage>& pictures_;
};

// A picture whose every pixel differs from its neighbours.
QImage asymmetricPicture() {
    QImage image(30, 20, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 8, y * 12, (x * 5 + y * 7) % 256));
    return image;
}

QImage rgb(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}

class PictureCommands : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        App().CurOperator = QStringLiteral("SYSTEM");
        // Scans reach SANE's test backend only, never a scanner of the
        // machine.
        sane.Use_Test_Backend();
        previousScanners = Set_Scanner_Access(Make_Sane_Scanner_Access());
        previousWindows = Set_Template_Window_Factory(Document_Window_Factory());
        previousCanvas = Set_Template_Canvas_Factory(
            [this](frmDocument&, QWidget*) { return std::make_unique<PictureCanvas>(calls, pictures); });
        test::BoxDef box;
        box.item = QStringLiteral("金额");
        fixture.items({{.name = box.item}});
        fixture.box(box);
        box.page = 1;
        fixture.box(box);
        main = std::make_unique<frmMain>();
        main->MDIForm_Load();
        main->resize(1200, 800);
        main->show();
        main->FileOpen(fixture.path());
        ASSERT_NE(dynamic_cast<frmDocument*>(main->ActiveForm()), nullptr);
        calls.clear();
        pictures.clear();
    }
    void TearDown() override {
        if (main)
            for (QMdiSubWindow* sub : main->mdiArea()->subWindowList())
                delete sub;
        main.reset();
        Set_Template_Canvas_Factory(previousCanvas);
        Set_Template_Window_Factory(previousWindows);
        Set_Scanner_Access(std::move(previousScanners));
        App().SettingsDB.reset();
    }

    BarTool* tool(const char* key) const { return main->ActiveBar1()->tool(QString::fromLatin1(key)); }
    void showPage(const char* text) { tool("Page_Page")->setText(QString::fromUtf8(text)); }
    QString setting(const char* key, const char* remark = "") const {
        return Get_File_Setting(fixture.path(), QString::fromLatin1(key), QString::fromLatin1(remark));
    }
    // A picture file beside the template, stored for a page as the program
    // stores it.
    QString storePicture(const QString& name, const QImage& picture, const char* page) {
        const QString path = folder.file(name);
        EXPECT_TRUE(picture.save(path));
        Save_File_Setting(fixture.path(), QStringLiteral("BackPicture"), QStringLiteral("File.Path\\") + name,
                          QString::fromLatin1(page));
        return path;
    }

    // Declared before the main window: the canvas writes here until its
    // window is gone.
    QStringList calls;
    QList<QImage> pictures;
    test::SaneTestConfig& sane = test::SaneTestConfig::instance();
    QTemporaryDir settingsDir;
    test::ProgramFolder folder;
    test::TemplateFixture fixture{folder.newTemplate(QStringLiteral("票据.ftd"))};
    test::MessageLog messages;
    std::unique_ptr<ScannerAccess> previousScanners;
    TemplateWindowFactory previousWindows;
    TemplateCanvasFactory previousCanvas;
    std::unique_ptr<frmMain> main;
};

} // namespace

TEST_F(PictureCommands, BackShowsThenHidesThePagesPictureAndRemembersWhich) {
    const QImage picture = asymmetricPicture();
    storePicture(QStringLiteral("p0.bmp"), picture, "0");
    showPage("0");

    main->Tool_Click(QStringLiteral("pic_Back"));
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(rgb(pictures[0]), picture);
    EXPECT_TRUE(tool("pic_Back")->checked());
    EXPECT_EQ(setting("ViewPicture"), QStringLiteral("True"));

    main->Tool_Click(QStringLiteral("pic_Back"));
    ASSERT_EQ(pictures.size(), 2);
    EXPECT_TRUE(pictures[1].isNull());
    EXPECT_FALSE(tool("pic_Back")->checked());
    EXPECT_EQ(setting("ViewPicture"), QStringLiteral("False"));
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(PictureCommands, BackTakesThePictureOfThePageTheToolShows) {
    storePicture(QStringLiteral("p0.bmp"), asymmetricPicture(), "0");
    const QImage second = asymmetricPicture().mirrored(true, false);
    storePicture(QStringLiteral("p1.png"), second, "1");
    // Read as a number: leading blanks do not count.
    showPage(" 1");
    main->Tool_Click(QStringLiteral("pic_Back"));
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(rgb(pictures[0]), second);
}

TEST_F(PictureCommands, BackWithoutAPictureFileClearsThePaperAndRecordsNothing) {
    // A page without a picture, and one whose file was deleted.
    const QString gone = storePicture(QStringLiteral("gone.bmp"), asymmetricPicture(), "1");
    ASSERT_TRUE(QFile::remove(gone));
    Save_File_Setting(fixture.path(), QStringLiteral("ViewPicture"), QStringLiteral("False"));
    for (const char* page : {"0", "1"}) {
        SCOPED_TRACE(page);
        pictures.clear();
        showPage(page);
        main->Tool_Click(QStringLiteral("pic_Back"));
        ASSERT_EQ(pictures.size(), 1);
        EXPECT_TRUE(pictures[0].isNull());
        EXPECT_FALSE(tool("pic_Back")->checked());
        EXPECT_EQ(setting("ViewPicture"), QStringLiteral("False"));
    }
}

TEST_F(PictureCommands, FromFileIsTheCanvasesOwnChoice) {
    main->Tool_Click(QStringLiteral("pic_File"));
    EXPECT_EQ(calls, QStringList{QStringLiteral("OpenPictureFile")});
}

TEST_F(PictureCommands, TurningRewritesThePagesPictureAndShowsIt) {
    const QImage start = asymmetricPicture();
    const QString path = storePicture(QStringLiteral("p0.bmp"), start, "0");
    showPage("0");

    main->Tool_Click(QStringLiteral("pic_90"));
    const QImage clockwise = start.transformed(QTransform().rotate(90));
    EXPECT_EQ(rgb(QImage(path)), clockwise);
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(rgb(pictures[0]), clockwise);

    main->Tool_Click(QStringLiteral("pic_270"));
    EXPECT_EQ(rgb(QImage(path)), start);
    ASSERT_EQ(pictures.size(), 2);
    EXPECT_EQ(rgb(pictures[1]), start);

    main->Tool_Click(QStringLiteral("pic_180"));
    EXPECT_EQ(rgb(QImage(path)), start.mirrored(true, true));
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    EXPECT_EQ(reader.format(), QByteArray("bmp"));

    // Turning neither shows the tool pressed nor records anything.
    EXPECT_FALSE(tool("pic_Back")->checked());
    EXPECT_EQ(setting("ViewPicture"), QString());

    // A page without a picture: nothing happens, and nothing is said.
    pictures.clear();
    showPage("1");
    main->Tool_Click(QStringLiteral("pic_90"));
    EXPECT_TRUE(pictures.isEmpty());
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(PictureCommands, ScanWritesThePagesPictureBesideTheTemplate) {
    showPage(" 1");
    QString dialogFile;
    // The dialog lists the scanners before 扫描 can be pressed: it is
    // looked for until it is there with its list.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<frmScan*>(QApplication::activeModalWidget());
        if (!dialog || dialog->Listing()) return;
        look.stop();
        // The dialog closes itself once the page is written.
        QObject::connect(dialog, &QDialog::accepted, dialog,
                         [&, dialog] { dialogFile = dialog->ScannedFile(); });
        // A scan that fails leaves it open: closed here so the test ends.
        QTimer::singleShot(30000, dialog, &QDialog::reject);
        dialog->cmdScan()->click();
    });
    look.start(10);
    main->Tool_Click(QStringLiteral("pic_Tool"));

    const QString expected = folder.file(QStringLiteral("票据_1.jpg"));
    EXPECT_EQ(dialogFile, expected);
    QImageReader reader(expected);
    reader.setDecideFormatFromContent(true);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(setting("BackPicture", "1"), QStringLiteral("File.Path\\票据_1.jpg"));
    EXPECT_EQ(setting("ViewPicture"), QStringLiteral("True"));
    EXPECT_TRUE(tool("pic_Back")->checked());
    ASSERT_EQ(pictures.size(), 1);
    // The test backend's 80 x 100 mm page at the canvas' resolution.
    EXPECT_NEAR(pictures[0].width(), 80 / 25.4 * kScanDpi, 1.0);
    EXPECT_NEAR(pictures[0].height(), 100 / 25.4 * kScanDpi, 1.0);
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(PictureCommands, ScanWithoutAScannerSaysSo) {
    sane.Use_No_Scanner();
    main->Tool_Click(QStringLiteral("pic_Tool"));

    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("没有安装扫描仪"));
    EXPECT_EQ(messages.shown[0].style, vbOKOnly);
    EXPECT_TRUE(messages.shown[0].title.isEmpty());
    // The scan dialog that looked for them is gone.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(main->findChildren<frmScan*>().isEmpty());
    EXPECT_TRUE(pictures.isEmpty());
    EXPECT_EQ(setting("ViewPicture"), QString());
}

// A backend that searches long for scanners: the command's dialog shows the
// search at once and takes the user's 停止, which ends the command there.
// It is pressed once the scanner program was started and asked for the
// list, whatever the clock of the dialog shows by then.
TEST_F(PictureCommands, ScanStoppedWhileTheScannersAreSoughtChangesNothing) {
    sane.Use_Backend("jhfault", "list-delay 60000\n");
    bool sawSearch = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<frmScan*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->Listing() || Scanner_Helpers().isEmpty()) return;
        look.stop();
        sawSearch = dialog->cmdStop()->isEnabled() && !dialog->cmdScan()->isEnabled() &&
                    dialog->lblStatus()->text().startsWith(QStringLiteral("正在查找扫描仪…"));
        QTest::mouseClick(dialog->cmdStop(), Qt::LeftButton);
    });
    look.start(10);
    main->Tool_Click(QStringLiteral("pic_Tool"));
    EXPECT_TRUE(sawSearch);
    // Back from the click, not from the backend's answer (the dialog would
    // list its scanners) nor from the end of the search's bound (a message
    // would say so); the scanner program is ended.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([] { return Scanner_Helpers().isEmpty(); }, 20000));
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_TRUE(pictures.isEmpty());
    EXPECT_EQ(setting("ViewPicture"), QString());
}

// A scanner program that cannot start is no missing scanner: the message
// names the program and what is wrong with it.
TEST_F(PictureCommands, ScanWithAScannerProgramThatCannotStartNamesIt) {
    const QByteArray previous = qgetenv("JH_SCANNER_PROGRAM");
    QFile notAProgram(folder.file(QStringLiteral("jianheng-scanner")));
    ASSERT_TRUE(notAProgram.open(QIODevice::WriteOnly));
    notAProgram.write("#!/bin/sh\n");
    notAProgram.close();
    const struct {
        QString program;
        QString message;
    } cases[] = {
        {folder.file(QStringLiteral("none/jianheng-scanner")),
         QStringLiteral("无法查找扫描仪：找不到扫描程序“%1”。")
             .arg(folder.file(QStringLiteral("none/jianheng-scanner")))},
        {notAProgram.fileName(), QStringLiteral("无法查找扫描仪：无法运行扫描程序“%1”：没有执行它的权限。")
                                     .arg(notAProgram.fileName())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        messages.shown.clear();
        qputenv("JH_SCANNER_PROGRAM", QFile::encodeName(c.program));
        main->Tool_Click(QStringLiteral("pic_Tool"));
        ASSERT_EQ(messages.shown.size(), 1);
        EXPECT_EQ(messages.shown[0].text, c.message);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    qputenv("JH_SCANNER_PROGRAM", previous);
    EXPECT_TRUE(pictures.isEmpty());
    EXPECT_EQ(setting("ViewPicture"), QString());
}

TEST_F(PictureCommands, ScanThatGivesNoFileChangesNothing) {
    showPage("0");
    // Cancelled, and a dialog that names a file it never wrote.
    for (const QString& answer : {QString(), folder.file(QStringLiteral("票据_0.jpg"))}) {
        QList<ScanDialogRequest> asked;
        const ScanDialogHandler previous = Set_Scan_Dialog_Handler([&](const ScanDialogRequest& r) {
            asked << r;
            return answer;
        });
        main->Tool_Click(QStringLiteral("pic_Tool"));
        Set_Scan_Dialog_Handler(previous);
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].fileName, folder.file(QStringLiteral("票据_0.jpg")));
        EXPECT_EQ(asked[0].format, QByteArray("jpg"));
    }
    EXPECT_TRUE(pictures.isEmpty());
    EXPECT_FALSE(tool("pic_Back")->checked());
    EXPECT_EQ(setting("BackPicture", "0"), QString());
    EXPECT_EQ(setting("ViewPicture"), QString());
}
