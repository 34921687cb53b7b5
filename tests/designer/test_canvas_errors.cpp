// The canvas's mouse handlers on a template another program holds: each
// press, release and drawing tells it once, the program goes on, and the
// file is left as it was.

#include "CanvasWindow.h"

#include "core/Application.h"
#include "designer/CanvasWidgets.h"
#include "designer/DesignerCommands.h"
#include "designer/PaperLayout.h"
#include "designer/vyqControl.h"
#include "platform/base/Units.h"
#include "platform/widgets/ActiveBar.h"
#include "support/OtherConnection.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>

using namespace jh;
using jh::test::OtherConnection;

namespace {

class CanvasErrors : public test::CanvasWindow {
protected:
    void SetUp() override {
        CanvasWindow::SetUp();
        ASSERT_NE(dynamic_cast<Application*>(QCoreApplication::instance()), nullptr);
        // The window waits a moment for the other program, not the seconds
        // a user's window waits.
        previousTimeout_ = Set_Busy_Timeout(50);
    }
    void TearDown() override {
        App().InsertItemMode = false;
        CanvasWindow::TearDown();
        Set_Busy_Timeout(previousTimeout_);
    }
    frmDocument* openDesigner() {
        frmDocument* window = open();
        Register_Designer_Commands(*main);
        QApplication::setActiveWindow(main.get());
        return window;
    }
    QByteArray fileBytes() const {
        QFile file(fixture.path());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    qint64 rows(const char* table) const {
        return fixture.scalar(QStringLiteral("select count(*) from [%1]").arg(QLatin1String(table))).toLong();
    }
    // The one message the guard shows, once the failing event has returned:
    // the held file in the one wording of every action.
    void expectOneDatabaseError() {
        QCoreApplication::processEvents();
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("文件正被其它程序使用，请稍后再试")})
            << messages.texts().join(QLatin1Char('|')).toStdString();
        messages.shown.clear();
    }

    int previousTimeout_ = 0;
};

TEST_F(CanvasErrors, DrawingABoxOnAHeldTemplateShowsTheErrorAndWritesNothing) {
    const qint32 id = box({.item = QStringLiteral("甲")});
    frmDocument* window = openDesigner();
    DesignCanvas& c = canvas(window);
    const qint64 boxes = rows("Coordinate"), items = rows("Item");
    const QByteArray before = fileBytes();

    BarTool* insertTool = main->ActiveBar1()->tool(QStringLiteral("Item_Item"));
    ASSERT_NE(insertTool, nullptr);
    for (const OtherConnection::Hold hold : {OtherConnection::Hold::Exclusive, OtherConnection::Hold::Immediate}) {
        // 项坐标 pressed: the insert mode is on.
        main->Tool_Click(QStringLiteral("Item_Item"));
        ASSERT_TRUE(App().InsertItemMode);
        {
            OtherConnection other(fixture.path(), hold);
            mouse(c.pF, QEvent::MouseButtonPress, {Mm_To_Twips(10), Mm_To_Twips(100)});
            mouse(c.pF, QEvent::MouseMove, {Mm_To_Twips(30), Mm_To_Twips(105)});
            mouse(c.pF, QEvent::MouseButtonRelease, {Mm_To_Twips(30), Mm_To_Twips(105)});
            expectOneDatabaseError();
        }
        EXPECT_EQ(window->CurrID(), 0);
        EXPECT_EQ(rows("Coordinate"), boxes);
        EXPECT_EQ(rows("Item"), items);
        EXPECT_EQ(fileBytes(), before);
        // The drawing ended the insert mode as a drawing that made its box
        // does: the tool is released, and the next drag is a band.
        EXPECT_FALSE(App().InsertItemMode);
        EXPECT_FALSE(insertTool->checked());
    }

    // Let go, the tool pressed once more, the same drawing makes its box and
    // item.
    main->Tool_Click(QStringLiteral("Item_Item"));
    ASSERT_TRUE(App().InsertItemMode);
    mouse(c.pF, QEvent::MouseButtonPress, {Mm_To_Twips(10), Mm_To_Twips(100)});
    mouse(c.pF, QEvent::MouseMove, {Mm_To_Twips(30), Mm_To_Twips(105)});
    mouse(c.pF, QEvent::MouseButtonRelease, {Mm_To_Twips(30), Mm_To_Twips(105)});
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_GT(window->CurrID(), id);
    EXPECT_EQ(rows("Coordinate"), boxes + 1);
    EXPECT_EQ(rows("Item"), items + 1);
    EXPECT_FALSE(App().InsertItemMode);
    EXPECT_FALSE(insertTool->checked());
}

TEST_F(CanvasErrors, PressReleaseAndCtrlDragOnAHeldTemplateShowTheErrorAndWriteNothing) {
    const qint32 id = box({.item = QStringLiteral("甲"), .x = 10, .y = 10, .x1 = 30, .y1 = 15});
    frmDocument* window = openDesigner();
    vyqControl* control = canvas(window).Control(id);
    ASSERT_NE(control, nullptr);
    const qint64 boxes = rows("Coordinate");
    const QByteArray before = fileBytes();
    const QPointF inside(100, 100);

    // A press reads the layout lock from the file.
    {
        OtherConnection other(fixture.path());
        mouse(control, QEvent::MouseButtonPress, inside);
        expectOneDatabaseError();
    }
    mouse(control, QEvent::MouseButtonRelease, inside);
    EXPECT_TRUE(messages.shown.isEmpty());

    // A release shows the box in the toolbar, reading the lock again.
    mouse(control, QEvent::MouseButtonPress, inside);
    {
        OtherConnection other(fixture.path());
        mouse(control, QEvent::MouseButtonRelease, inside);
        expectOneDatabaseError();
    }

    // A Ctrl-drag copies the selection into new rows.
    mouse(control, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::ControlModifier);
    mouse(control, QEvent::MouseMove, inside + QPointF(0, Mm_To_Twips(20)), Qt::LeftButton, Qt::ControlModifier);
    {
        OtherConnection other(fixture.path(), OtherConnection::Hold::Immediate);
        mouse(control, QEvent::MouseButtonRelease, inside + QPointF(0, Mm_To_Twips(20)), Qt::LeftButton, Qt::ControlModifier);
        expectOneDatabaseError();
    }
    EXPECT_EQ(rows("Coordinate"), boxes);
    EXPECT_EQ(fileBytes(), before);

    // The window goes on: the same drag copies once the file is free.
    mouse(control, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::ControlModifier);
    mouse(control, QEvent::MouseMove, inside + QPointF(0, Mm_To_Twips(20)), Qt::LeftButton, Qt::ControlModifier);
    mouse(control, QEvent::MouseButtonRelease, inside + QPointF(0, Mm_To_Twips(20)), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rows("Coordinate"), boxes + 1);
}

} // namespace
