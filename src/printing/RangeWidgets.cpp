#include "printing/RangeWidgets.h"

#include "printing/RangePrinting.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>

namespace jh {

QLineEdit* Caption_Box(QGridLayout& grid, int row, const QString& caption) {
    auto* label = new QLineEdit(caption);
    label->setEnabled(false);
    auto* box = new QLineEdit;
    grid.addWidget(label, row, 0);
    grid.addWidget(box, row, 1);
    return box;
}

int16_t Combo_Page(const QComboBox& pages) {
    QStringList entries;
    for (int i = 0; i < pages.count(); ++i)
        entries.append(pages.itemText(i));
    return Page_Of_Choice(entries, pages.currentIndex());
}

} // namespace jh
