#pragma once

#include <QString>

#include <cstdint>

#include <functional>

class QBoxLayout;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QProgressBar;
class QSlider;

namespace jh {

// A number box of the range dialogs with its caption (a disabled box, as
// the dialogs show their captions) in a row of the grid.
QLineEdit* Caption_Box(QGridLayout& grid, int row, const QString& caption);
// The frame "打印页码" with its page box, added to the dialog's layout.
QComboBox* Pages_Box(QBoxLayout& layout);
// The frame "打印速度" with its slider (1 to 60 seconds) between the captions
// of its fast and slow ends, added to the dialog's layout.
QSlider* Speed_Box(QBoxLayout& layout, const QString& fast, const QString& slow);
// A run's progress shown on the bar.
std::function<void(int value, int maximum)> Progress_On(QProgressBar& bar);
// The page the page box chooses: -1 for "全部" or no choice.
int16_t Combo_Page(const QComboBox& pages);

} // namespace jh
