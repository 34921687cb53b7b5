#pragma once

#include <QString>

#include <cstdint>

class QComboBox;
class QGridLayout;
class QLineEdit;

namespace jh {

// A number box of the range dialogs with its caption (a disabled box, as
// the dialogs show their captions) in a row of the grid.
QLineEdit* Caption_Box(QGridLayout& grid, int row, const QString& caption);
// The page the page box chooses: -1 for "全部" or no choice.
int16_t Combo_Page(const QComboBox& pages);

} // namespace jh
