// The template window's canvas host: a canvas registered through the factory
// receives every call the window and the main window make of the canvas.

#include "core/AppState.h"
#include "output/frmPage.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/widgets/ActiveBar.h"
#include "shell/frmMain.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"
#include "template_window/frmDocument.h"
#include "template_window/TemplateCanvas.h"

#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace jh;

namespace {

// A canvas that writes down what reaches it, and shows the boxes a test
// gives it.
class RecordingCanvas final : public TemplateCanvas {
public:
    // Holds references, not copies. The calls and boxes lists belong to the fixture, so a test
    // that reassigns boxes changes what the next Item_Boxes call returns, and every call the
    // canvas records lands in the fixture's list.
    RecordingCanvas(frmDocument& window, QStringList& calls, const QList<ItemBoxInfo>& boxes)
        : window_(window), calls_(calls), boxes_(boxes) {}
    // The destructor's entry is how a test sees that the window released its canvas. After
    // closing, it is the last entry, and when nothing was saved it is the only one.
    ~RecordingCanvas() override { calls_ << QStringLiteral("destroyed"); }

    // Clears NeedSave, so the page-button and closing tests can tell from the flag and the call
    // list whether the window saved before it went on.
    void SaveCoordinate() override {
        calls_ << QStringLiteral("SaveCoordinate");
        window_.NeedSave = false;
    }
    // Each override only appends its name, with its argument where it has one, so a test can
    // compare the exact order of the calls the window made.
    void Paint_XY() override { calls_ << QStringLiteral("Paint_XY"); }
    void Load_vyqC(int page) override { calls_ << QStringLiteral("Load_vyqC %1").arg(page); }
    void Picture_Info() override { calls_ << QStringLiteral("Picture_Info"); }
    void OpenPictureFile() override { calls_ << QStringLiteral("OpenPictureFile"); }
    void Items_View() override { calls_ << QStringLiteral("Items_View"); }
    void Read_Memuinfo(qint32 index) override { calls_ << QStringLiteral("Read_Memuinfo %1").arg(index); }
    void ChangeItemInfo() override { calls_ << QStringLiteral("ChangeItemInfo"); }
    void Read_Item_INFO(const QString& item) override { calls_ << QStringLiteral("Read_Item_INFO ") + item; }
    // Only the box index is recorded; the recordset row and the two coordinates are ignored.
    void Place_Item(const Recordset&, qint32 boxIndex, double, double) override {
        calls_ << QStringLiteral("Place_Item %1").arg(boxIndex);
    }
    // Returns the test's list as it stands at each call. The window reads it on a canvas-tab visit
    // to choose the tool state, and on closing with No to find the boxes drawn since the save.
    QList<ItemBoxInfo> Item_Boxes() const override { return boxes_; }

private:
    // The window is kept so SaveCoordinate can clear its NeedSave flag.
    frmDocument& window_;
    QStringList& calls_;
    const QList<ItemBoxInfo>& boxes_;
};

// A main window with the template window factory and a recording canvas
// factory; a template with boxes on pages 0 and 2 and no document.
class CanvasHost : public ::testing::Test {
protected:
    // Settings are redirected to a temporary folder before anything reads QSettings. Both
    // factories are swapped before the main window exists, so every window it opens gets a
    // RecordingCanvas. The item and boxes are written to the template before any window opens it.
    void SetUp() override {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        App().CurOperator = QStringLiteral("SYSTEM");
        App().PdfOutputFolder = folder.file(QStringLiteral("pdf"));
        QDir().mkpath(App().PdfOutputFolder);
        // The previous factories are kept for TearDown. Otherwise, a later test would call this
        // fixture's lambda, which captures a fixture that no longer exists.
        previousWindows = Set_Template_Window_Factory(Document_Window_Factory());
        // madeFor records, for each canvas made, the window and the tab widget it was made for.
        previousCanvas = Set_Template_Canvas_Factory([this](frmDocument& window, QWidget* canvasTab) {
            madeFor << std::pair{&window, canvasTab};
            return std::make_unique<RecordingCanvas>(window, calls, boxes);
        });
        test::ItemDef amount;
        amount.name = QStringLiteral("金额");
        amount.type = QStringLiteral("数字");
        fixture.item(amount);
        // Boxes on pages 0 and 2 give the page list "0", "2" that the toolbar test and the
        // page-button test rely on.
        box0 = addBox(0);
        box2 = addBox(2);
        main = std::make_unique<frmMain>();
        main->MDIForm_Load();
        main->resize(1200, 800);
        main->show();
    }
    // Sub-windows are deleted while the main window still lives, and the factories are restored
    // only after that. Until then, the windows' canvases still write their "destroyed" entry into
    // calls.
    void TearDown() override {
        if (main)
            for (QMdiSubWindow* sub : main->mdiArea()->subWindowList())
                delete sub;
        main.reset();
        Set_Template_Canvas_Factory(previousCanvas);
        Set_Template_Window_Factory(previousWindows);
        // Drops the shared settings connection, so no test leaves it open for the next.
        App().SettingsDB.reset();
    }

    // Returns the new Coordinate row's id, narrowed to the qint32 that the window and canvas take
    // as a box index.
    qint32 addBox(int page) const {
        test::BoxDef b;
        b.item = QStringLiteral("金额");
        b.page = page;
        return qint32(fixture.box(b));
    }
    // ActiveForm is the window FileOpen just activated. A null result is recorded as a failure but
    // still returned, so the calling test fails on its own checks.
    frmDocument* open() {
        main->FileOpen(fixture.path());
        auto* window = dynamic_cast<frmDocument*>(main->ActiveForm());
        EXPECT_NE(window, nullptr);
        return window;
    }
    // close() alone only schedules the deletion. Sending the deferred-delete events destroys the
    // windows now, so their canvases' "destroyed" entry is in calls before the test checks it.
    void closeAll() {
        for (QMdiSubWindow* sub : main->mdiArea()->subWindowList())
            sub->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    BarTool* tool(const char* key) const { return main->ActiveBar1()->tool(QString::fromLatin1(key)); }
    // True only when exactly one Coordinate row carries the id.
    bool boxRowExists(qint32 id) const {
        return fixture
                   .scalar(QStringLiteral("select count(*) from Coordinate where id=?"),
                           {Variant(qint64(id))})
                   .toLong() == 1;
    }

    // Declared before the main window: the canvases write here until their
    // windows are gone.
    QStringList calls;
    // Empty until a test fills it: with no boxes, nothing is selected on the canvas.
    QList<ItemBoxInfo> boxes;
    // Pairs of (window, canvas tab widget), appended by the factory lambda.
    QList<std::pair<frmDocument*, QWidget*>> madeFor;
    QTemporaryDir settingsDir;
    test::ProgramFolder folder;
    test::TemplateFixture fixture{folder.newTemplate(QStringLiteral("票据.ftd"))};
    test::MessageLog messages;
    qint32 box0 = 0;
    qint32 box2 = 0;
    TemplateWindowFactory previousWindows;
    TemplateCanvasFactory previousCanvas;
    // Declared last, so it is destroyed first, before calls, boxes and the folder that its
    // windows' canvases and files depend on.
    std::unique_ptr<frmMain> main;
};

// The factory is called once per window, with that window and the page of SSTab1 at TabCanvas.
// Closing the window destroys the canvas and asks nothing else of it.
TEST_F(CanvasHost, EachWindowGetsItsCanvasOnTheCanvasTabAndTakesItAlong) {
    frmDocument* window = open();
    ASSERT_EQ(madeFor.size(), 1);
    EXPECT_EQ(madeFor[0].first, window);
    EXPECT_EQ(madeFor[0].second, window->SSTab1->widget(frmDocument::TabCanvas));
    // Opening on the documents tab asks nothing of the canvas.
    EXPECT_TRUE(calls.isEmpty()) << calls.join(u',').toStdString();
    closeAll();
    EXPECT_EQ(calls, QStringList{QStringLiteral("destroyed")});
}

// Only the first visit to the canvas tab paints and loads page 0. Later visits only refresh the
// tool state, and a visible selected box needs no call at all.
TEST_F(CanvasHost, FirstVisitPaintsAndShowsPageZeroThenOnlyTheToolStateFollowsTheSelection) {
    frmDocument* window = open();
    window->setCurrTab(frmDocument::TabCanvas);
    // Nothing selected: the tools' state "01" shows the page's picture,
    // once the layout was read (a file another program holds is met by one
    // read, not by the picture's first and the layout's after it).
    EXPECT_EQ(calls, (QStringList{QStringLiteral("Paint_XY"), QStringLiteral("Load_vyqC 0"),
                                  QStringLiteral("Picture_Info")}));

    // The pattern box, a hidden box and an unselected one select nothing.
    boxes = {{.index = 0, .visible = true, .state = 2},
             {.index = box2, .visible = false, .state = 1},
             {.index = box0, .visible = true, .state = 0}};
    // Leaving for the documents tab and coming back counts as a new visit but not a first one, so
    // nothing is painted again.
    calls.clear();
    window->setCurrTab(frmDocument::TabDocuments);
    window->setCurrTab(frmDocument::TabCanvas);
    EXPECT_EQ(calls, QStringList{QStringLiteral("Picture_Info")});

    // A visible selected box: state "10", no picture call, no new painting.
    boxes[2].state = 1;
    calls.clear();
    window->setCurrTab(frmDocument::TabDocuments);
    window->setCurrTab(frmDocument::TabCanvas);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(u',').toStdString();

    // A resize on the canvas tab paints it again and shows page 0, once the
    // resize is over.
    window->resize(window->width() - 40, window->height() - 40);
    // Lets the deferred resize handling run, so the repaint it causes is in calls before the
    // check.
    QApplication::processEvents();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("Paint_XY"), QStringLiteral("Load_vyqC 0")}));
}

// The page list is built from the pages that hold boxes. Choosing page 2 first reads the picture
// info and then loads that page; the view and item-name tools reach the canvas of the active
// window.
TEST_F(CanvasHost, ToolbarPageViewAndItemNameReachTheActiveWindowsCanvas) {
    open();
    ActiveBar& bar = *main->ActiveBar1();
    EXPECT_EQ(tool("Page_Page")->list(), (QStringList{QStringLiteral("0"), QStringLiteral("2")}));
    bar.chooseEntry(tool("Page_Page"), QStringLiteral("2"));
    bar.chooseEntry(tool("Items_View"), QStringLiteral("名称"));
    bar.chooseEntry(tool("Font_ItemName"), QStringLiteral("金额"));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("Picture_Info"), QStringLiteral("Load_vyqC 2"),
                                  QStringLiteral("Items_View"), QStringLiteral("Read_Item_INFO 金额")}));
}

// The slot records the page and calls.size() when the signal comes. So {2, 1} means page 2 was
// asked for after exactly one canvas call, the SaveCoordinate.
TEST_F(CanvasHost, PageButtonSavesTheLayoutBeforeItPrints) {
    frmDocument* window = open();
    ASSERT_EQ(window->pageButtonCount(), 2);
    window->NeedSave = true;
    QList<int> printed;
    QObject::connect(window, &frmDocument::pagePrintRequested,
                     [&](int page, qint32) { printed << page << int(calls.size()); });
    // The second page button is page 2, since the pages with boxes are 0 and 2.
    window->cmdPage[1]->click();
    EXPECT_EQ(calls, QStringList{QStringLiteral("SaveCoordinate")});
    // Page 2, asked after the layout was saved.
    EXPECT_EQ(printed, (QList<int>{2, 1}));
    EXPECT_FALSE(window->NeedSave);
}

// The page setup dialog is modal. The zero-delay timer runs inside the dialog's event loop and
// presses OK or Cancel there. Cancel leaves the canvas alone; OK repaints it once.
TEST_F(CanvasHost, AcceptedPageSetupRepaintsTheCanvas) {
    open();
    for (const bool accept : {false, true}) {
        calls.clear();
        QTimer::singleShot(0, [accept] {
            if (auto* page = qobject_cast<frmPage*>(QApplication::activeModalWidget()))
                (accept ? page->cmdOK() : page->cmdCancel())->click();
        });
        // Blocks until the dialog is dismissed, so calls holds everything the dialog caused.
        main->Tool_Click(QStringLiteral("File_PageSetup"));
        EXPECT_EQ(calls, accept ? QStringList{QStringLiteral("Paint_XY")} : QStringList{}) << accept;
    }
}

// File_Save and a Yes on closing both save through the canvas's SaveCoordinate. On closing, the
// save comes before the canvas is destroyed.
TEST_F(CanvasHost, FileSaveAndYesOnClosingSaveThroughTheCanvas) {
    frmDocument* window = open();
    window->NeedSave = true;
    main->Tool_Click(QStringLiteral("File_Save"));
    EXPECT_EQ(calls, QStringList{QStringLiteral("SaveCoordinate")});

    calls.clear();
    window->NeedSave = true;
    // The one question asked on closing, the one whose title is checked below, is answered Yes.
    messages.answers = {vbYes};
    closeAll();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("是否存盘"));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("SaveCoordinate"), QStringLiteral("destroyed")}));
}

// Only boxes tagged "New" lose their rows on a No. box0 has no tag and keeps its row, and the
// third box has no row at all, so the delete must not fail on it.
TEST_F(CanvasHost, NoOnClosingDropsTheRowsOfTheBoxesDrawnSinceTheSave) {
    const qint32 drawn = addBox(2);
    frmDocument* window = open();
    boxes = {{.index = box0, .visible = true, .tag = QString()},
             {.index = drawn, .visible = true, .tag = QStringLiteral("New")},
             {.index = 99999, .tag = QStringLiteral("New")}}; // a box without a row
    window->NeedSave = true;

    messages.answers = {vbCancel};
    // parentWidget is the MDI sub-window. A Cancel answer makes close() return false and keeps the
    // new box's row.
    EXPECT_FALSE(window->parentWidget()->close());
    EXPECT_TRUE(boxRowExists(drawn));

    messages.answers = {vbNo};
    closeAll();
    // A No saves nothing: the only canvas call is its destruction.
    EXPECT_EQ(calls, QStringList{QStringLiteral("destroyed")}); // nothing saved
    EXPECT_FALSE(boxRowExists(drawn));
    EXPECT_TRUE(boxRowExists(box0));
    EXPECT_TRUE(boxRowExists(box2));
}

// These members of the window hand their arguments unchanged to the canvas, in the order they are
// called.
TEST_F(CanvasHost, WindowMembersHandTheRestToTheCanvas) {
    frmDocument* window = open();
    window->OpenPictureFile();
    window->Read_Memuinfo(box2);
    window->ChangeItemInfo();
    auto row = fixture.db()->openRecordset(QStringLiteral("select * from Coordinate where id=?"),
                                           {Variant(qint64(box0))});
    window->Place_Item(*row, box0, 120, 120);
    EXPECT_EQ(calls,
              (QStringList{QStringLiteral("OpenPictureFile"), QStringLiteral("Read_Memuinfo %1").arg(box2),
                           QStringLiteral("ChangeItemInfo"), QStringLiteral("Place_Item %1").arg(box0)}));
}

} // namespace
