// The application object's guard: an error that leaves an event handler, a
// timer, a queued call or a slot a handler's signal reached is shown once
// the failing event has returned, and the program goes on; what the handler
// had begun to write is rolled back.

#include "core/Application.h"
#include "platform/db/Database.h"
#include "support/MessageLog.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace jh {
namespace {

// A widget whose mouse press, key press or paint runs what the test gives
// it.
class Pressable : public QWidget {
    Q_OBJECT
public:
    std::function<void()> onPress;
    std::function<void()> onPaint;
    int presses = 0;
    int keys = 0;

signals:
    void pressed();

protected:
    void mousePressEvent(QMouseEvent*) override {
        ++presses;
        if (onPress) onPress();
        emit pressed();
    }
    void keyPressEvent(QKeyEvent*) override {
        ++keys;
        if (onPress) onPress();
    }
    void paintEvent(QPaintEvent*) override {
        if (onPaint) onPaint();
    }
};

class ErrorGuard : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(dynamic_cast<Application*>(QCoreApplication::instance()), nullptr); }
    void TearDown() override {
        // No message of a test is left to show in the next one.
        QCoreApplication::processEvents();
    }
    // Answers the boxes, noting whether an event was still being delivered
    // when one came; gives the previous handler.
    MsgBoxHandler noteDelivery() {
        return Set_Msg_Box_Handler([this](const MsgBoxRequest& r) {
            messages.shown.append(r);
            shownWhileDelivering = delivering;
            return int(vbOK);
        });
    }
    void deliver(const std::function<void()>& event) {
        delivering = true;
        event();
        delivering = false;
    }

    test::MessageLog messages;
    bool delivering = false;
    bool shownWhileDelivering = true;
};

struct ThrownCase {
    const char* what;
    std::function<void()> toss;
    const char* text;
    const char* title;
    int style = vbOKOnly | vbCritical;
};

TEST_F(ErrorGuard, AnErrorLeavingAnEventHandlerIsShownAndTheNextEventIsHandled) {
    const ThrownCase cases[] = {
        {"database error", [] { throw DbError(3022, QStringLiteral("索引中出现重复的值")); },
         "索引中出现重复的值", "错误号：3022"},
        // A file another program holds is told as every action tells it.
        {"held file", [] { throw DbError(3260, QStringLiteral("数据库被另一用户锁定")); },
         "文件正被其它程序使用，请稍后再试", "", vbOKOnly | vbExclamation},
        {"other error", [] { throw std::runtime_error("磁盘已满"); }, "磁盘已满", "错误"},
        {"anything thrown", [] { throw 42; }, "未知错误", "错误"},
    };
    for (const ThrownCase& c : cases) {
        SCOPED_TRACE(c.what);
        messages.shown.clear();
        Pressable widget;
        widget.onPress = c.toss;
        shownWhileDelivering = true;
        const MsgBoxHandler previous = noteDelivery();
        deliver([&] { QTest::mouseClick(&widget, Qt::LeftButton); });
        // The press has returned; its message waits for the event loop.
        EXPECT_TRUE(messages.shown.isEmpty());
        QCoreApplication::processEvents();
        Set_Msg_Box_Handler(previous);
        ASSERT_EQ(messages.shown.size(), 1);
        EXPECT_FALSE(shownWhileDelivering);
        EXPECT_EQ(messages.shown[0].text, QString::fromUtf8(c.text));
        EXPECT_EQ(messages.shown[0].title, QString::fromUtf8(c.title));
        EXPECT_EQ(messages.shown[0].style, c.style);
        // The program goes on: the same widget takes the next press.
        widget.onPress = nullptr;
        QTest::mouseClick(&widget, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(widget.presses, 2);
        EXPECT_EQ(messages.shown.size(), 1);
    }
}

TEST_F(ErrorGuard, AFailingPaintOrKeyShowsItsMessageAfterwards) {
    Pressable widget;
    widget.resize(50, 50);
    const MsgBoxHandler previous = noteDelivery();
    // A paint: the painter of the failing paint is gone before the box.
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    int paints = 0;
    widget.onPaint = [&] {
        if (paints++ == 0) throw std::runtime_error("画不出");
    };
    deliver([&] { widget.repaint(); });
    ASSERT_EQ(paints, 1);
    EXPECT_TRUE(messages.shown.isEmpty());
    QCoreApplication::processEvents();
    widget.onPaint = nullptr;
    ASSERT_EQ(messages.texts(), QStringList{QStringLiteral("画不出")});
    EXPECT_FALSE(shownWhileDelivering);

    // A key.
    messages.shown.clear();
    shownWhileDelivering = true;
    widget.onPress = [] { throw std::runtime_error("按键错"); };
    deliver([&] { QTest::keyClick(&widget, Qt::Key_A); });
    EXPECT_TRUE(messages.shown.isEmpty());
    QCoreApplication::processEvents();
    Set_Msg_Box_Handler(previous);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("按键错")});
    EXPECT_FALSE(shownWhileDelivering);
    EXPECT_EQ(widget.keys, 1);
}

TEST_F(ErrorGuard, TimersQueuedCallsAndSlotsReachedFromAHandlerAreGuardedToo) {
    // A timer's tick.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 1) throw DbError(3051, QStringLiteral("无法打开文件"));
        timer.stop();
    });
    timer.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 2 && !messages.shown.isEmpty(); }, 2000));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("无法打开文件")});

    // A queued call.
    messages.shown.clear();
    QObject context;
    QMetaObject::invokeMethod(
        &context, [] { throw std::runtime_error("队列"); }, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("队列")});

    // A slot that a handler's signal reaches directly: the connection stays
    // and the slot runs again at the next press.
    messages.shown.clear();
    Pressable widget;
    int slotRuns = 0;
    QObject::connect(&widget, &Pressable::pressed, &context, [&] {
        ++slotRuns;
        throw std::runtime_error("槽");
    });
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(&widget, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(slotRuns, 2);
    EXPECT_EQ(messages.texts(), (QStringList{QStringLiteral("槽"), QStringLiteral("槽")}));
}

TEST_F(ErrorGuard, WhatTheHandlerWasWritingIsRolledBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.db"));
    auto db = Database::create(path);
    db->execute(QStringLiteral("create table T (id integer primary key, v text)"));
    Pressable widget;
    widget.onPress = [&] {
        Transaction written(*db);
        db->execute(QStringLiteral("insert into T (v) values ('a')"));
        db->execute(QStringLiteral("insert into T (v) values ('b')"));
        throw std::runtime_error("写到一半");
    };
    long rowsWhenShown = -1;
    const MsgBoxHandler previous = Set_Msg_Box_Handler([&](const MsgBoxRequest& r) {
        messages.shown.append(r);
        rowsWhenShown = Database::open(path)->scalar(QStringLiteral("select count(*) from T")).toLong();
        return int(vbOK);
    });
    QTest::mouseClick(&widget, Qt::LeftButton);
    EXPECT_FALSE(db->inTransaction());
    QCoreApplication::processEvents();
    Set_Msg_Box_Handler(previous);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("写到一半")});
    EXPECT_EQ(rowsWhenShown, 0);
    EXPECT_EQ(db->scalar(QStringLiteral("select count(*) from T")).toLong(), 0);
    EXPECT_EQ(Database::open(path)->scalar(QStringLiteral("select count(*) from T")).toLong(), 0);
}

TEST_F(ErrorGuard, ErrorsWhileOneIsShownAreNotStackedUp) {
    // Errors that follow while the first one's message waits for the event
    // loop: the first one alone is shown.
    Pressable widget;
    int throws = 0;
    widget.onPress = [&] { throw std::runtime_error(throws++ == 0 ? "先错" : "后错"); };
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(&widget, Qt::LeftButton);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(throws, 3);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("先错")});

    // The message box runs its own loop: a timer failing at every tick while
    // it is open shows no box of its own.
    messages.shown.clear();
    QTimer failing;
    failing.setInterval(5);
    int fails = 0;
    QObject::connect(&failing, &QTimer::timeout, [&] {
        ++fails;
        throw std::runtime_error("又错");
    });
    const MsgBoxHandler previous = Set_Msg_Box_Handler([&](const MsgBoxRequest& r) {
        messages.shown.append(r);
        failing.start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return fails >= 3; }, 2000)); // the box is open meanwhile
        failing.stop();
        return int(vbOK);
    });
    QObject context;
    QMetaObject::invokeMethod(
        &context, [] { throw std::runtime_error("先错"); }, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    Set_Msg_Box_Handler(previous);
    EXPECT_GE(fails, 3);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("先错")});

    // Once the box is closed the next error is shown again.
    messages.shown.clear();
    widget.onPress = [] { throw std::runtime_error("再错"); };
    QTest::mouseClick(&widget, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("再错")});
}

} // namespace
} // namespace jh

#include "test_application.moc"
