// What a window cuts in its destructor before its base class deletes its
// widgets: the links from its descendants back to it, and nothing else.

#include "platform/widgets/ChildLinks.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace jh {
namespace {

class CountingFilter : public QObject {
public:
    using QObject::QObject;
    int events = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::User) ++events;
        return false;
    }
};

TEST(ChildLinks, TheOwnersSlotsAndFiltersNoLongerHearItsDescendants) {
    QWidget owner;
    auto* list = new QComboBox(&owner);
    list->setEditable(true);
    auto* deep = new QLineEdit(new QWidget(&owner));
    auto* hook = new CountingFilter(&owner); // a helper object of the owner
    CountingFilter outside;                  // someone else's
    for (QObject* watched : {static_cast<QObject*>(list), static_cast<QObject*>(list->lineEdit()),
                             static_cast<QObject*>(deep)}) {
        watched->installEventFilter(hook);
        watched->installEventFilter(&outside);
    }
    int ownerSlots = 0, otherSlots = 0;
    QObject other;
    QObject::connect(deep, &QLineEdit::textChanged, &owner, [&] { ++ownerSlots; });
    QObject::connect(list, &QComboBox::currentTextChanged, &owner, [&] { ++ownerSlots; });
    QObject::connect(deep, &QLineEdit::textChanged, &other, [&] { ++otherSlots; });

    const auto poke = [&] {
        for (QObject* watched : {static_cast<QObject*>(list), static_cast<QObject*>(list->lineEdit()),
                                 static_cast<QObject*>(deep)}) {
            QEvent e(QEvent::User);
            QCoreApplication::sendEvent(watched, &e);
        }
        deep->setText(deep->text() + QLatin1Char('x'));
        list->setEditText(list->currentText() + QLatin1Char('y'));
    };
    poke();
    EXPECT_EQ(hook->events, 3);
    EXPECT_EQ(outside.events, 3);
    EXPECT_EQ(ownerSlots, 2);
    EXPECT_EQ(otherSlots, 1);

    Cut_Links_From_Children(owner);
    poke();
    EXPECT_EQ(hook->events, 3);
    EXPECT_EQ(ownerSlots, 2);
    // Links that do not lead back to the owner stay.
    EXPECT_EQ(outside.events, 6);
    EXPECT_EQ(otherSlots, 2);
}

} // namespace
} // namespace jh
