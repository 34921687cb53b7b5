#pragma once

#include <QString>

namespace jh {

// The keyless, reversible scramble that older templates keep their open
// password in (template setting "PassWord"). Each character becomes one token:
// a sign ("-" for a double-byte character of the Chinese code page, "+"
// otherwise) followed by the column letters (Number_To_Letters) of its
// position (1, 2, ...) times its code page value. "abc" gives "+CS+GN+KK".
//
// It hides nothing: anyone can turn it back. New passwords are stored as
// salted hashes instead; this stays so that the values existing templates hold
// can still be read.
//
// Mode 1 scrambles, any other mode unscrambles. Any failure (a character the
// code page cannot write, a token that gives no character, a number out of
// range) makes the whole result empty. Letters are read without regard to
// case and text before the first sign is ignored.
QString Scramble_Text(const QString& text, int mode);

// Positions are counted from 1; 0 means "none".
// The n-th token with its sign; empty when there are fewer than n signs.
QString Get_Nth_Token(const QString& text, int n);
// Position of the n-th sign ("-" or "+"); 0 when there are fewer or n is 0.
int Get_Nth_Sign_Pos(const QString& text, int n);
// Position of the first occurrence of either sign at or after start; 0 when
// there is none.
int Get_Next_Sign_Pos(const QString& text, int start, const QString& sign1, const QString& sign2);

} // namespace jh
