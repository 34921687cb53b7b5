/*
 * Builds the shared controls of the range dialogs and reads their choices back. Each builder adds
 * its widgets to the caller's layout and returns only the control the dialog reads later.
 * Combo_Page copies the combo's entries into a list, so the combo follows the same page rule as
 * Page_Of_Choice.
 */
#include "printing/RangeWidgets.h"

#include "printing/RangePrinting.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>

namespace jh {

QLineEdit* Caption_Box(QGridLayout& grid, int row, const QString& caption) {
    auto* label = new QLineEdit(caption);
    label->setEnabled(false);
    auto* box = new QLineEdit;
    grid.addWidget(label, row, 0);
    grid.addWidget(box, row, 1);
    return box;
}

QComboBox* Pages_Box(QBoxLayout& layout) {
    auto* frame = new QGroupBox(QStringLiteral("打印页码"));
    auto* pages = new QComboBox;
    (new QHBoxLayout(frame))->addWidget(pages);
    layout.addWidget(frame);
    return pages;
}

QSlider* Speed_Box(QBoxLayout& layout, const QString& fast, const QString& slow) {
    auto* frame = new QGroupBox(QStringLiteral("打印速度"));
    auto* row = new QHBoxLayout(frame);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(1, 60);
    row->addWidget(new QLabel(fast));
    row->addWidget(slider);
    row->addWidget(new QLabel(slow));
    layout.addWidget(frame);
    return slider;
}

std::function<void(int, int)> Progress_On(QProgressBar& bar) {
    // The bar is captured by reference, so the returned function may only be called while the bar
    // exists.
    return [&bar](int value, int maximum) {
        // The range is set on every call, so the maximum can change during a run. A maximum of 0
        // shows Qt's busy bar.
        bar.setRange(0, maximum);
        bar.setValue(value);
    };
}

int16_t Combo_Page(const QComboBox& pages) {
    QStringList entries;
    for (int i = 0; i < pages.count(); ++i)
        entries.append(pages.itemText(i));
    // A combo with no current item has index -1, which gives -1 (every page).
    return Page_Of_Choice(entries, pages.currentIndex());
}

} // namespace jh
