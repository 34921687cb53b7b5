/*
 * Tests for Scramble_Text and its sign and token helpers. Called with 1, it writes each
 * character's code-page value times its 1-based position as a '+' or '-' sign followed by letters.
 * Called with 0 or 2, it reads that form back by dividing each token by its position. The cases
 * pin the exact form, round trips of mixed text, tolerant reading, rounding of inexact quotients,
 * the empty result on any failure, and the 1-based counting of the helpers.
 */
#include "core/Scramble.h"

#include "core/Helpers.h"

#include <gtest/gtest.h>

using namespace jh;

TEST(ScrambleText, WritesEachCharacterAsSignAndLettersOfPositionTimesCode) {
    struct Case {
        QString plain;
        QString scrambled;
    };
    const Case cases[] = {
        {"", ""},
        {"abc", "+CS+GN+KK"}, // 97, 2 x 98 = 196, 3 x 99 = 297
        {"A", "+BM"},         // 65 = 2 x 26 + 13
        // 中 is D6 D0 in the code page: 0xD6D0 - 65536 = -10544.
        {"中", "-" + Number_To_Letters(10544)},
        {"a中", "+CS-" + Number_To_Letters(2 * 10544)},
    };
    // Each case is checked both ways: the plain text scrambles to the expected form, and that form
    // reads back to the plain text.
    for (const Case& c : cases) {
        EXPECT_EQ(Scramble_Text(c.plain, 1), c.scrambled) << c.plain.toStdString();
        EXPECT_EQ(Scramble_Text(c.scrambled, 0), c.plain) << c.scrambled.toStdString();
    }
}

TEST(ScrambleText, RoundTripsAsciiAndChineseText) {
    // 400 characters with every third one a double-byte character, so the tokens mix both signs
    // and the position factor grows large.
    QString longText;
    for (int i = 0; i < 400; ++i)
        longText += (i % 3 == 0) ? QStringLiteral("票") : QString(QChar(u'!' + i % 90));
    const QString texts[] = {"Pass Word 123", "中文密码", "混合abc中 !@#", "~`{}|\\", "€", "\t", longText};
    for (const QString& t : texts) {
        const QString s = Scramble_Text(t, 1);
        ASSERT_FALSE(s.isEmpty()) << t.toStdString();
        for (QChar c : s)
            EXPECT_TRUE(c == u'+' || c == u'-' || (c >= u'A' && c <= u'Z'));
        EXPECT_EQ(Scramble_Text(s, 2), t) << t.toStdString();
    }
}

TEST(ScrambleText, OneChineseCharacterIsOneNegativeToken) {
    const QString s = Scramble_Text("票", 1);
    EXPECT_TRUE(s.startsWith(u'-'));
    // The whole text is its first token and there is no second, so one double-byte character gives
    // exactly one signed number.
    EXPECT_EQ(Get_Nth_Token(s, 1), s);
    EXPECT_EQ(Get_Nth_Token(s, 2), "");
}

TEST(ScrambleText, ReadingIgnoresLetterCaseAndTextBeforeTheFirstSign) {
    const QString s = Scramble_Text("Secret密码", 1);
    EXPECT_EQ(Scramble_Text(s.toLower(), 0), "Secret密码");
    EXPECT_EQ(Scramble_Text("junk" + s, 0), "Secret密码");
    // A text without any sign reads as the empty text, the same result a failure gives.
    EXPECT_EQ(Scramble_Text("no signs at all", 0), "");
}

TEST(ScrambleText, QuotientsThatAreNotWholeRoundHalvesToEven) {
    // Position 2: 197 / 2 = 98.5 gives 98 ("b"), 199 / 2 = 99.5 gives 100
    // ("d"), 195 / 2 = 97.5 gives 98 as well.
    EXPECT_EQ(Scramble_Text("+CS+" + Number_To_Letters(197), 0), "ab");
    EXPECT_EQ(Scramble_Text("+CS+" + Number_To_Letters(199), 0), "ad");
    EXPECT_EQ(Scramble_Text("+CS+" + Number_To_Letters(195), 0), "ab");
    // 3 x 99 + 1 is not a multiple of 3 and rounds back to 99.
    EXPECT_EQ(Scramble_Text("+CS+GN+" + Number_To_Letters(298), 0), "abc");
}

TEST(ScrambleText, AnyFailureGivesTheEmptyText) {
    const QString failing[] = {
        "+CS-A",                       // 65536 - 1: no character of the code page
        "+CS+ZZZZZZZZZZZZZZZZZZZ",     // far too large a number
        "-",                           // a double-byte sign with no number
        "+" + Number_To_Letters(0xA1), // a lone lead byte
    };
    for (const QString& s : failing)
        EXPECT_EQ(Scramble_Text(s, 0), "") << s.toStdString();
    // A character the code page cannot write has no scrambled form at all.
    EXPECT_EQ(Scramble_Text("abc\u0E01", 1), "");
    EXPECT_EQ(Scramble_Text(QString(QChar(0xD83D)), 1), "");
}

TEST(ScrambleText, SignAndTokenHelpersCountFromOne) {
    const QString t = "ab+cd-e";
    EXPECT_EQ(Get_Next_Sign_Pos(t, 1, "-", "+"), 3);
    // The search includes the start position itself: starting on the '+' at 3 finds 3.
    EXPECT_EQ(Get_Next_Sign_Pos(t, 3, "-", "+"), 3);
    EXPECT_EQ(Get_Next_Sign_Pos(t, 4, "-", "+"), 6);
    EXPECT_EQ(Get_Next_Sign_Pos(t, 7, "-", "+"), 0);
    // A start past the end finds nothing and gives 0, not an error.
    EXPECT_EQ(Get_Next_Sign_Pos(t, 99, "-", "+"), 0);
    // Asking for the 0th sign, or one beyond the last, gives 0.
    EXPECT_EQ(Get_Nth_Sign_Pos(t, 0), 0);
    EXPECT_EQ(Get_Nth_Sign_Pos(t, 1), 3);
    EXPECT_EQ(Get_Nth_Sign_Pos(t, 2), 6);
    EXPECT_EQ(Get_Nth_Sign_Pos(t, 3), 0);
    EXPECT_EQ(Get_Nth_Token("+CS+GN+KK", 1), "+CS");
    EXPECT_EQ(Get_Nth_Token("+CS+GN+KK", 2), "+GN");
    EXPECT_EQ(Get_Nth_Token("+CS+GN+KK", 3), "+KK");
    EXPECT_EQ(Get_Nth_Token("+CS+GN+KK", 4), "");
    // A token starts at its sign; text before the first sign is dropped.
    EXPECT_EQ(Get_Nth_Token("x-AB", 1), "-AB");
}
