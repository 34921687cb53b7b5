#include "platform/widgets/ChildLinks.h"

#include <QList>
#include <QObject>

namespace jh {

void Cut_Links_From_Children(QObject& owner) {
    const QList<QObject*> descendants = owner.findChildren<QObject*>();
    // The filters a window installs on its widgets are itself or helper
    // objects it owns, never widgets.
    QList<QObject*> filters{&owner};
    for (QObject* d : descendants)
        if (!d->isWidgetType()) filters << d;
    for (QObject* d : descendants) {
        QObject::disconnect(d, nullptr, &owner, nullptr);
        for (QObject* filter : filters)
            if (filter != d) d->removeEventFilter(filter);
    }
}

} // namespace jh
