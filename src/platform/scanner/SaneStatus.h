#pragma once

#include <QString>

namespace jh {

// What a status of the scanner library (SANE) means, in Chinese, for every
// status SANE's header defines and the two it keeps for later versions
// (lamp warming up, locked for transport). `original` is the text the library gave with it (in
// English); it follows the Chinese in brackets where it says more than the
// status's own standard text. A status SANE does not define is named by
// its number. No full stop at the end.
QString Sane_Status_Text(int status, const QString& original = QString());

} // namespace jh
