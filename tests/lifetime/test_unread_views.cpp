// Template windows that show nothing of their file read yet, because another
// program holds it or its pages are damaged (the canvas's note, the value
// grid's, a strip without page buttons), while the user goes on: resizes the
// main window, scrolls, restores and maximizes the window, switches tabs and
// closes it. Every refusal is told in a modal box with an event loop of its
// own, in which the window system goes on as well: the main window is
// resized under the box, and objects deleted later are deleted. Under
// AddressSanitizer (scripts/test) a read of a freed object ends the run.

#include "core/AppState.h"
#include "core/FileInUse.h"
#include "designer/CanvasWidgets.h"
#include "designer/DesignCanvas.h"
#include "platform/base/Units.h"
#include "platform/db/Database.h"
#include "platform/widgets/ActiveBar.h"
#include "printing/ProgramWiring.h"
#include "shell/frmMain.h"
#include "shell/TemplateWindowFactory.h"
#include "support/MessageLog.h"
#include "support/OtherConnection.h"
#include "support/ProgramFolder.h"
#include "support/RawSql.h"
#include "support/TemplateFixture.h"
#include "template_window/frmDocument.h"
#include "template_window/ValueGrid.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScrollBar>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace jh {
namespace {

const QString kBusy = QStringLiteral("文件正被其它程序使用，请稍后再试");

// Each message shown as a modal box is: a modal window over the program and
// an event loop of its own, which turns a few times before the answer. What
// `meanwhile` holds is done once, in the first turn of the next box: what
// the window system and other programs do while the user reads it.
class ModalBoxes {
public:
    explicit ModalBoxes(test::MessageLog& log) {
        log.onShown = [this](const MsgBoxRequest&) { show(); };
    }
    std::function<void()> meanwhile;
    // The most boxes that were up at once.
    int deepest = 0;

private:
    void show() {
        deepest = std::max(deepest, ++depth_);
        QDialog box;
        box.setModal(true);
        box.show();
        QEventLoop loop;
        QTimer turn;
        int turns = 0;
        QObject::connect(&turn, &QTimer::timeout, &loop, [&] {
            if (turns == 0)
                if (auto act = std::exchange(meanwhile, {})) act();
            if (++turns == 8) loop.quit();
        });
        turn.start(0);
        loop.exec();
        --depth_;
    }
    int depth_ = 0;
};

// A template of 300 × 200 mm paper with a box on pages 0 and 1 and three
// documents, in the whole program's main window. Each value is longer than
// half a page, so that each value row has a leaf page of its own.
class UnreadViews : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        App().CurOperator = QStringLiteral("SYSTEM");
        previousWindows = Set_Template_Window_Factory({});
        previousCanvas = Set_Template_Canvas_Factory({});
        Install_Program_Windows();
        previousTimeout = Set_Busy_Timeout(50);
        {
            const test::TemplateFixture::Batch batch(fixture);
            fixture.items({{.name = QStringLiteral("金额")}, {.name = QStringLiteral("名称")}});
            for (const char* name : {"一", "二", "三"})
                fixture.document(QString::fromUtf8(name),
                                 {{QStringLiteral("金额"), Variant(QString(3000, QChar(u'额')))},
                                  {QStringLiteral("名称"), Variant(QString(3000, QChar(u'名')))}});
            fixture.box({.item = QStringLiteral("金额"), .page = 0});
            fixture.box({.item = QStringLiteral("名称"), .page = 1, .y = 30, .y1 = 40});
        }
        pageZeroBox =
            qint32(fixture.scalar(QStringLiteral("select id from Coordinate where isSYS=False and Page=0"))
                       .toLong());
        ASSERT_GT(pageZeroBox, 0);
        fixture.setting(QStringLiteral("纸张宽度"), QStringLiteral("300"));
        fixture.setting(QStringLiteral("纸张高度"), QStringLiteral("200"));
        main.emplace();
        Register_Program_Commands(*main);
        main->MDIForm_Load();
        main->resize(1200, 900);
        main->show();
        QApplication::setActiveWindow(&*main);
    }
    void TearDown() override {
        main.reset();
        Set_Busy_Timeout(previousTimeout);
        Set_Template_Canvas_Factory(previousCanvas);
        Set_Template_Window_Factory(previousWindows);
        App().SettingsDB.reset();
    }

    frmDocument* open() {
        main->FileOpen(fixture.path());
        settle();
        return dynamic_cast<frmDocument*>(main->ActiveForm());
    }
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // The main window takes another size, as the window system gives it.
    void resizeMain() {
        const QSize other = main->size() == QSize(1100, 760) ? QSize(1200, 800) : QSize(1100, 760);
        main->resize(other);
    }
    // The messages shown, and those expected, in one text.
    static std::string joined(const QStringList& texts) { return texts.join(u'|').toStdString(); }
    std::string shown() const { return joined(messages.texts()); }
    QByteArray bytes() const {
        QFile file(fixture.path());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    static DesignCanvas& canvas(frmDocument* window) { return dynamic_cast<DesignCanvas&>(window->Canvas()); }
    static QLabel* note(frmDocument* window) {
        return canvas(window).pBView->findChild<QLabel*>(QStringLiteral("unreadNote"));
    }
    static int shownPageButtons(frmDocument* window) {
        return int(std::count_if(window->cmdPage.cbegin(), window->cmdPage.cend(),
                                 [](const QToolButton* b) { return b->isVisibleTo(b->parentWidget()); }));
    }
    static void clickTab(frmDocument* window, int tab) {
        QTabBar* bar = window->SSTab1->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
    }
    static void wheel(QWidget* widget) {
        const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
        QWheelEvent down(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &down);
    }
    // Another program's hold on the template, when it has one.
    std::optional<test::OtherConnection> other;

    QTemporaryDir settingsDir;
    test::ProgramFolder folder;
    test::MessageLog messages;
    ModalBoxes boxes{messages};
    test::TemplateFixture fixture{folder.newTemplate(QStringLiteral("票据.ftd"))};
    TemplateWindowFactory previousWindows;
    TemplateCanvasFactory previousCanvas;
    int previousTimeout = 0;
    qint32 pageZeroBox = 0;
    std::optional<frmMain> main;
};

// The canvas shown on a held template says why it shows no layout. The main
// window is then resized (restored from maximized, then dragged): the
// resize reads the layout again, which is refused and told, and the window
// system resizes the main window once more while the message is up. The
// program lives on; once the file is let go the layout is read, and nothing
// is written that was not read. With the page chosen while held, and
// without; let go before the message is answered, and after.
TEST_F(UnreadViews, AResizeWhileTheCanvasOfAHeldTemplateIsRefusedLeavesTheProgramAliveAndTheLayoutFollows) {
    struct Case {
        const char* what;
        bool pageChosen;
        bool letGoBeforeTheAnswer;
    };
    const Case cases[] = {
        {"held throughout", false, false},
        {"page chosen while held", true, false},
        {"let go before the answer", false, true},
        {"page chosen, let go before the answer", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<frmDocument> window = open();
        ASSERT_TRUE(window);
        ASSERT_EQ(shown(), "");
        const QByteArray before = bytes();
        DesignCanvas& design = canvas(window);
        other.emplace(fixture.path());

        clickTab(window, frmDocument::TabCanvas);
        settle();
        QStringList told{kBusy};
        if (c.pageChosen) {
            ActiveBar& bar = *main->ActiveBar1();
            bar.chooseEntry(bar.tool(QStringLiteral("Page_Page")), QStringLiteral("1"));
            settle();
            told << kBusy;
        }
        ASSERT_EQ(shown(), joined(told));
        ASSERT_TRUE(note(window)->isVisible());

        boxes.meanwhile = [&] {
            resizeMain();
            if (c.letGoBeforeTheAnswer) other.reset();
        };
        resizeMain();
        settle();
        ASSERT_TRUE(window);
        EXPECT_EQ(boxes.deepest, 1);
        told << kBusy;
        if (c.letGoBeforeTheAnswer) {
            // The size the window system gave meanwhile is laid out once the
            // message is answered: the layout, read from the file let go.
            EXPECT_EQ(shown(), joined(told));
            EXPECT_FALSE(note(window)->isVisible());
            EXPECT_TRUE(design.pF->isVisible());
            EXPECT_EQ(design.PaperWidth, Mm_To_Twips(300));
        } else {
            // Read again for that size, after the answer: still held.
            told << kBusy;
            EXPECT_EQ(shown(), joined(told));
            EXPECT_TRUE(note(window)->isVisible());
            EXPECT_FALSE(design.pF->isVisible());
            EXPECT_EQ(design.PaperWidth, 0);
            other.reset();
            QTest::mouseClick(note(window), Qt::LeftButton);
            settle();
            EXPECT_EQ(shown(), joined(told));
        }
        EXPECT_EQ(design.PaperHeight, Mm_To_Twips(200));
        EXPECT_EQ(design.Model().CurrentPage, 0);
        ASSERT_NE(design.Model().Box(pageZeroBox), nullptr);
        EXPECT_TRUE(design.Model().Box(pageZeroBox)->Visible());
        EXPECT_FALSE(window->NeedSave);

        messages.shown.clear();
        boxes.deepest = 0;
        main->mdiArea()->activeSubWindow()->close();
        settle();
        EXPECT_TRUE(window.isNull());
        EXPECT_EQ(shown(), "");
        EXPECT_EQ(bytes(), before);
    }
}

} // namespace
} // namespace jh
