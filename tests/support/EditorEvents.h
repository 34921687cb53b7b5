#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>

namespace jh::test {

// Return in an in-place editor commits through a queued call, and the
// closed editor goes later still: let both happen.
inline void Settle_Events() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Commits an in-place editor as the user does, with Return.
inline void Commit_Edit(QWidget* editor) {
    QTest::keyClick(editor, Qt::Key_Return);
    Settle_Events();
}

} // namespace jh::test
