#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace jh {

class DrawTarget;

// Left and right inset of a wrapped line inside its box, in twips.
inline constexpr double kLineInset = 30;

// Cuts the text into the lines a box of `width` twips holds, by the target's
// measured widths: a line ends at a carriage return (a CR LF pair counts as
// one, and the CR stays at the line's end), at the last character, or where
// it reaches the width. A line of three or more characters that overflows
// gives its last character to the next line; a shorter one stays whole, even
// wider than the box. An empty text gives no lines.
QStringList Cut_Wrapped_Lines(const DrawTarget& target, const QString& text, double width);

// Prints the text line by line from the target's CurrentY between the box
// edges x and x1 (twips), breaking a line where its measured width reaches the
// box width and at every carriage return (a CR LF pair counts as one), and
// places each line by the alignment: 0 left, 1 right, 2 and below 0 centred,
// 3 and above distributed over the box. A line of three or more characters
// that overflows the box gives its last character to the next line; a
// shorter one is printed whole, even wider than the box.
//
// Texts of more than 32767 characters are not printed: std::length_error.
void Draw_Wrapped_Text(DrawTarget& target, const QString& text, double x, double x1, int16_t alignment);

// Estimates the lines the text takes in a box holding n full-width characters
// per line, by counting characters rather than measuring them: a double-byte
// character counts 1, a carriage return 0, any other character 0.5, and a line
// ends at a carriage return, at the last character or once the count reaches
// n. n = 0 gives 1 line; an empty text 0 lines otherwise.
//
// Texts of more than 32767 characters have no count: std::length_error.
int16_t Count_Wrapped_Lines(const QString& text, int32_t n);

// True for a character that the Chinese ANSI code page (GBK, code page 936)
// writes in two bytes: every Chinese character and full-width form. A
// character GBK cannot write at all, a lone surrogate half included, counts as
// one byte: it would have been written as a single "?".
bool Is_Double_Byte(char16_t c);

} // namespace jh
