// Template windows that show nothing of their file read yet, because another
// program holds it or its pages are damaged (the canvas's note, the value
// grid's, a strip without page buttons), while the user goes on: resizes the
// main window, scrolls, restores and maximizes the window, switches tabs and
// closes it. Every refusal is told in a modal box with an event loop of its
// own, in which the window system goes on as well: the main window is
// resized under the box, and objects deleted later are deleted. Under
// AddressSanitizer (scripts/test) a read of a freed object ends the run.

#include "ProgramWindows.h"

#include "core/FileInUse.h"
#include "designer/CanvasWidgets.h"
#include "designer/DesignCanvas.h"
#include "platform/base/Units.h"
#include "platform/db/Database.h"
#include "platform/widgets/ActiveBar.h"
#include "shell/frmMain.h"
#include "support/OtherConnection.h"
#include "support/RawSql.h"
#include "support/TemplateFixture.h"
#include "template_window/frmDocument.h"
#include "template_window/ValueGrid.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScrollBar>
#include <QTabBar>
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
class UnreadViews : public test::ProgramWindows {
protected:
    void SetUp() override {
        ProgramWindows::SetUp();
        previousTimeout = Set_Busy_Timeout(50);
        path = makeTemplate(QStringLiteral("票据.ftd"));
        pageZeroBox =
            qint32(test::TemplateFixture(path)
                       .scalar(QStringLiteral("select id from Coordinate where isSYS=False and Page=0"))
                       .toLong());
        ASSERT_GT(pageZeroBox, 0);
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
        ProgramWindows::TearDown();
    }

    QString makeTemplate(const QString& name) const {
        const test::TemplateFixture fixture(folder.newTemplate(name));
        {
            const test::TemplateFixture::Batch batch(fixture);
            fixture.items({{.name = QStringLiteral("金额")}, {.name = QStringLiteral("名称")}});
            for (const char* document : {"一", "二", "三"})
                fixture.document(QString::fromUtf8(document),
                                 {{QStringLiteral("金额"), Variant(QString(3000, u'e'))},
                                  {QStringLiteral("名称"), Variant(QString(3000, u'n'))}});
            fixture.box({.item = QStringLiteral("金额"), .page = 0});
            fixture.box({.item = QStringLiteral("名称"), .page = 1, .y = 30, .y1 = 40});
        }
        fixture.setting(QStringLiteral("纸张宽度"), QStringLiteral("300"));
        fixture.setting(QStringLiteral("纸张高度"), QStringLiteral("200"));
        return fixture.path();
    }
    frmDocument* open() {
        main->FileOpen(path);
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
    void forgetMessages() {
        messages.shown.clear();
        boxes.deepest = 0;
    }
    QByteArray bytes() const {
        QFile file(path);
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

    ModalBoxes boxes{messages};
    // The template the window opens.
    QString path;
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
        other.emplace(path);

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

        forgetMessages();
        main->mdiArea()->activeSubWindow()->close();
        settle();
        EXPECT_TRUE(window.isNull());
        EXPECT_EQ(shown(), "");
        EXPECT_EQ(bytes(), before);
    }
}

// A window closed while another program holds its file, the question
// whether to save answered No while the window system resizes the main
// window under it: the window goes without reading its file again for the
// size it got meanwhile, and without another word.
TEST_F(UnreadViews, AWindowClosedWhileItsFileIsHeldReadsNothingMoreForASizeItGotMeanwhile) {
    QPointer<frmDocument> window = open();
    ASSERT_TRUE(window);
    clickTab(window, frmDocument::TabCanvas);
    settle();
    ASSERT_EQ(canvas(window).PaperWidth, Mm_To_Twips(300));
    ASSERT_EQ(shown(), "");
    window->NeedSave = true;
    const QByteArray before = bytes();
    other.emplace(path);
    messages.answers = {vbNo};
    boxes.meanwhile = [this] { resizeMain(); };
    main->mdiArea()->activeSubWindow()->close();
    settle();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(shown(), joined({path}));
    other.reset();
    EXPECT_EQ(bytes(), before);
}

// Each view that shows nothing of the file read yet, because another
// program holds it or its pages are damaged, while the user resizes the main
// window, scrolls, restores and maximizes the window, switches tabs away and
// back, and closes it; the main window is resized again under every message
// box. The program lives on, the view goes on saying that nothing was read,
// every message is the refusal's own wording and comes alone, and the file
// is left as it was.
TEST_F(UnreadViews, AViewThatShowsNothingReadYetLivesThroughWhatTheUserDoesMeanwhile) {
    enum class View { Canvas, Values, Pages };
    struct Case {
        const char* what;
        View view;
        bool damaged; // else held
    };
    const Case cases[] = {
        {"the canvas, held", View::Canvas, false},
        {"the canvas, its boxes' page damaged", View::Canvas, true},
        {"the value grid, held", View::Values, false},
        {"the value grid, its rows' pages damaged", View::Values, true},
        {"the page buttons, held", View::Pages, false},
        {"the page buttons, the boxes' page damaged", View::Pages, true},
    };
    struct Gesture {
        const char* what;
        std::function<void(frmDocument*, View)> act;
    };
    const Gesture gestures[] = {
        {"the main window resized", [this](frmDocument*, View) { resizeMain(); }},
        {"scrolled",
         [](frmDocument* window, View view) {
             switch (view) {
             case View::Canvas:
                 wheel(note(window));
                 wheel(canvas(window).VS);
                 wheel(canvas(window).HS);
                 break;
             case View::Values:
                 wheel(window->TDBGrid1->viewport());
                 wheel(window->TDBGrid1->verticalScrollBar());
                 break;
             case View::Pages:
                 wheel(window->pctBack);
                 wheel(window->VScroll1);
                 break;
             }
         }},
        {"the window restored and maximized",
         [](frmDocument* window, View) {
             auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget());
             ASSERT_NE(sub, nullptr);
             sub->showNormal();
             settle();
             sub->showMaximized();
         }},
        {"another tab and back",
         [](frmDocument* window, View) {
             const int shown = window->CurrTab();
             clickTab(window, frmDocument::TabItems);
             settle();
             clickTab(window, shown);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        path = makeTemplate(QStringLiteral("未读%1.ftd").arg(++n));
        const QString wording = c.damaged ? File_Damaged_Text() : kBusy;
        if (c.damaged && c.view == View::Values) {
            // Each value row has a leaf of its own, in the order written:
            // the second document's two.
            const QList<qint64> leaves = test::Leaf_Pages(path, "td_Item");
            ASSERT_EQ(leaves.size(), 6);
            test::Zero_Pages(path, {leaves[2], leaves[3]});
        } else if (c.damaged) {
            test::Zero_Pages(path, test::Leaf_Pages(path, "Coordinate"));
        }
        messages.shown.clear();
        QPointer<frmDocument> window = open();
        ASSERT_TRUE(window);
        // The boxes' page is read as the window opens; its damage is told.
        const bool toldAtOpening = c.damaged && c.view != View::Values;
        ASSERT_EQ(shown(), joined(toldAtOpening ? QStringList{wording} : QStringList{}));
        forgetMessages();
        const QByteArray before = bytes();
        if (!c.damaged) other.emplace(path);

        // Nothing read yet.
        switch (c.view) {
        case View::Canvas:
            clickTab(window, frmDocument::TabCanvas);
            break;
        case View::Values:
            QTest::keyClick(window->TDBGrid4, Qt::Key_Down);
            break;
        case View::Pages:
            // Held, the boxes' page is read again as the tab is shown again.
            if (!c.damaged) {
                clickTab(window, frmDocument::TabItems);
                clickTab(window, frmDocument::TabDocuments);
            }
            break;
        }
        settle();
        const auto nothingRead = [&] {
            switch (c.view) {
            case View::Canvas:
                EXPECT_TRUE(note(window)->isVisible());
                EXPECT_TRUE(note(window)->text().startsWith(QString(wording).remove(u'\r')))
                    << note(window)->text().toStdString();
                EXPECT_FALSE(canvas(window).pF->isVisible());
                EXPECT_EQ(canvas(window).PaperWidth, 0);
                break;
            case View::Values:
                EXPECT_TRUE(window->Values_Unread());
                EXPECT_TRUE(window->Values_Unread_Text().startsWith(QString(wording).remove(u'\r')));
                EXPECT_EQ(window->model1->rowCount(), 0);
                EXPECT_EQ(window->Text1->text(), QStringLiteral("二"));
                break;
            case View::Pages:
                EXPECT_EQ(shownPageButtons(window), 0);
                break;
            }
            for (const QString& text : messages.texts())
                EXPECT_EQ(text.toStdString(), wording.toStdString());
            EXPECT_EQ(boxes.deepest, messages.shown.isEmpty() ? 0 : 1);
        };
        nothingRead();
        for (const Gesture& g : gestures) {
            SCOPED_TRACE(g.what);
            forgetMessages();
            boxes.meanwhile = [this] { resizeMain(); };
            g.act(window, c.view);
            settle();
            ASSERT_TRUE(window);
            nothingRead();
            boxes.meanwhile = {};
        }
        SCOPED_TRACE("closed");
        forgetMessages();
        boxes.meanwhile = [this] { resizeMain(); };
        main->mdiArea()->activeSubWindow()->close();
        settle();
        boxes.meanwhile = {};
        EXPECT_TRUE(window.isNull());
        for (const QString& text : messages.texts())
            EXPECT_EQ(text.toStdString(), wording.toStdString());
        other.reset();
        EXPECT_EQ(bytes(), before);
    }
}

} // namespace
} // namespace jh
