#pragma once

#include "core/frmMsg.h"

#include <QApplication>
#include <QLabel>
#include <QList>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace jh::test {

// Watches the structure upgrade's window while the upgrade checks the whole
// file. A timer without interval fires each time the program's events are
// handled, and only then: each turn seen while a check is under way is
// noted with what the window showed, whatever the clock says.
class UpgradeCheckWatch {
public:
    struct Turn {
        QString title; // the window's caption, which names the file
        int value = 0; // the check's bar
        int maximum = 0;
        bool stopShown = false;
    };

    UpgradeCheckWatch() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start(0);
    }

    QList<Turn> turns;
    // Asked at each turn: true presses 停止 then, as the user does.
    std::function<bool(const Turn&)> stopWhen;

private:
    void look() {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<frmMsg*>(top);
            if (!window || !window->isVisible() ||
                window->Label1[2]->text() != QStringLiteral("正在检查文件......"))
                continue;
            turns.append({window->windowTitle(), window->pb2->value(), window->pb2->maximum(),
                          window->cmdStop->isVisible()});
            if (stopWhen && stopWhen(turns.back())) QTest::mouseClick(window->cmdStop, Qt::LeftButton);
        }
    }

    QTimer timer_;
};

} // namespace jh::test
