/*
 * Checks the text-wrapping routines against a RecordingTarget whose widths and heights are fixed,
 * so every break and position can be worked out by hand. Draw_Wrapped_Text breaks text at CR, CR
 * LF and the box width, and prints each line with its alignment. linesOf() rebuilds those lines
 * from the recorded Print calls. Count_Wrapped_Lines counts lines against a character capacity in
 * which full-width characters weigh more than half-width ones, and Is_Double_Byte decides which is
 * which. Cut_Wrapped_Lines returns the line texts themselves. Only the drawing and counting
 * routines refuse texts over 32767 characters.
 */
#include "output/WrappedText.h"
#include "platform/draw/DrawTarget.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace jh;

namespace {

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// Twips. Every expected offset in the cases below is worked out from these four values.
constexpr double kLeft = 1000;
constexpr double kCharWidth = 100;
constexpr double kLineHeight = 200;
constexpr double kTop = 500;

// Every character 100 twips wide (a CR included), every line 200 high.
std::unique_ptr<RecordingTarget> fixedTarget() {
    // clear() follows setCurrentY, so the recorded calls start empty while the first line still
    // prints at kTop.
    auto t = std::make_unique<RecordingTarget>(
        [](const QString& s, const TargetFont&) { return kCharWidth * s.size(); },
        [](const QString&, const TargetFont&) { return kLineHeight; });
    t->setCurrentY(kTop);
    t->clear();
    return t;
}

struct Placed {
    QString text;
    double x;
};

// The printed pieces line by line: each line is the list of its pieces.
QList<QList<Placed>> linesOf(const RecordingTarget& t) {
    // Each Print call with lineEnd closes a line, and y must then step by 200. A line-end call
    // with empty text adds no piece, so an empty line comes out as an empty list.
    QList<QList<Placed>> lines;
    QList<Placed> current;
    double y = kTop;
    for (const DrawCall& c : t.calls(DrawCall::Print)) {
        EXPECT_DOUBLE_EQ(c.y, y) << "lines follow each other";
        if (!c.text.isEmpty() || !c.lineEnd) current.append({c.text, c.x});
        if (c.lineEnd) {
            lines.append(current);
            current.clear();
            y += kLineHeight;
        }
    }
    EXPECT_TRUE(current.isEmpty()) << "every line ends with a line end";
    return lines;
}

// alignment as the cases use it: 0 left, 1 right, 2 centre, and 3 or more distributed. A negative
// value centres.
struct WrapCase {
    const char* name;
    const char* text;
    double boxWidth;
    int16_t alignment;
    // Each line as its pieces (text, offset from the box's left edge); a
    // distributed line has one piece per character.
    std::vector<std::vector<std::pair<const char*, double>>> lines;
};

void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << c.name;
}

class WrappedTextDraw : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrappedTextDraw, BreaksAndPlacesLines) {
    const WrapCase& c = GetParam();
    auto t = fixedTarget();
    Draw_Wrapped_Text(*t, u8(c.text), kLeft, kLeft + c.boxWidth, c.alignment);
    const QList<QList<Placed>> lines = linesOf(*t);
    ASSERT_EQ(lines.size(), qsizetype(c.lines.size()));
    for (size_t i = 0; i < c.lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), qsizetype(c.lines[i].size())) << "line " << i;
        for (size_t j = 0; j < c.lines[i].size(); ++j) {
            EXPECT_EQ(lines[i][j].text, u8(c.lines[i][j].first)) << "line " << i << " piece " << j;
            EXPECT_NEAR(lines[i][j].x, kLeft + c.lines[i][j].second, 1e-9) << "line " << i << " piece " << j;
        }
    }
}

// ThreeLines: AB is 200 wide and ABC is 300, which overflows 250, so C starts the next line.
// ExactFit keeps ABC, since 300 reaches 300 exactly. Right places AB at 1000−200−30 = 770.
// RightBrokenLines places E at 250−100−30 = 120. Centre gives (1000−200)/2 = 400. Distributed
// spreads ABC over 1000: the gaps are (1000−60−300)/2 = 320, so B sits at 450 and C at 870.
INSTANTIATE_TEST_SUITE_P(
    WrappedText, WrappedTextDraw,
    ::testing::Values(
        // Breaking: a segment that reaches the width ends the line; one of three
        // or more characters that overflows gives its last one to the next line.
        WrapCase{"ThreeLines", "ABCDEF", 250, 0, {{{"AB", 30}}, {{"CD", 30}}, {{"EF", 30}}}},
        WrapCase{"LastCharacterAlone", "ABCDE", 250, 0, {{{"AB", 30}}, {{"CD", 30}}, {{"E", 30}}}},
        WrapCase{"ExactFitKeepsLastCharacter", "ABC", 300, 0, {{{"ABC", 30}}}},
        WrapCase{"TwoCharactersWiderThanTheBox", "ABCD", 150, 0, {{{"AB", 30}}, {{"CD", 30}}}},
        WrapCase{"OneCharacterWiderThanTheBox", "A", 50, 0, {{{"A", 30}}}},
        WrapCase{"CrLfBreaks", "AB\r\nCD", 1000, 0, {{{"AB", 30}}, {{"CD", 30}}}},
        WrapCase{"CrBreaks", "AB\rCD", 1000, 0, {{{"AB", 30}}, {{"CD", 30}}}},
        WrapCase{"TrailingCrAddsNoLine", "AB\r", 1000, 0, {{{"AB", 30}}}},
        WrapCase{"LineFeedIsACharacter", "A\nB", 1000, 0, {{{"A\nB", 30}}}},
        WrapCase{"EmptyLineBetween", "A\r\rB", 1000, 0, {{{"A", 30}}, {}, {{"B", 30}}}},
        WrapCase{"Empty", "", 1000, 0, {}},
        // Right: 30 twips in from the right edge, unless the line does not fit
        // left of the page's edge.
        WrapCase{"Right", "AB", 1000, 1, {{{"AB", 1000 - 200 - 30}}}},
        WrapCase{"RightBrokenLines", "ABCDE", 250, 1, {{{"AB", 20}}, {{"CD", 20}}, {{"E", 120}}}},
        // Centre: no inset.
        WrapCase{"Centre", "AB", 1000, 2, {{{"AB", 400}}}},
        WrapCase{"NegativeAlignmentCentres", "AB", 1000, -1, {{{"AB", 400}}}},
        WrapCase{"CentreOfATooWideLine", "ABCD", 150, 2, {{{"AB", -25}}, {{"CD", -25}}}},
        // Distributed: first character at the left inset, last one ending at
        // the right inset; a one-character line at the left inset.
        WrapCase{"Distributed", "ABC", 1000, 3, {{{"A", 30}, {"B", 30 + 100 + 320}, {"C", 30 + 200 + 640}}}},
        WrapCase{"DistributedAbove3", "AB", 1000, 7, {{{"A", 30}, {"B", 870}}}},
        WrapCase{"DistributedBrokenLines",
                 "ABCDE",
                 250,
                 3,
                 {{{"A", 30}, {"B", 120}}, {{"C", 30}, {"D", 120}}, {{"E", 30}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// (150−200)/2 = −25 with the box at x 0 would start the line left of the page, so it is moved to
// the 30-twip left inset.
TEST(WrappedTextDrawEdges, CentredLineLeftOfThePageStartsAtTheInset) {
    auto t = fixedTarget();
    // X + (W - w) / 2 = -25: not on the page.
    Draw_Wrapped_Text(*t, QStringLiteral("AB"), 0, 150, 2);
    const QList<DrawCall> prints = t->calls(DrawCall::Print);
    ASSERT_EQ(prints.size(), 1);
    EXPECT_DOUBLE_EQ(prints[0].x, 30);
}

// The right edge 150 minus the width 200 gives −50, which is below zero, so the line starts at X +
// 30 = −70.
TEST(WrappedTextDrawEdges, RightLineWiderThanItsRightEdgeStartsAtTheInset) {
    auto t = fixedTarget();
    // X1 - w = -50: the line would start left of the page.
    Draw_Wrapped_Text(*t, QStringLiteral("AB"), -100, 150, 1);
    ASSERT_EQ(t->calls(DrawCall::Print).size(), 1);
    EXPECT_DOUBLE_EQ(t->calls(DrawCall::Print)[0].x, -70);
}

// setCurrentX is cleared from the record first. An empty text must then record no call and leave
// both current coordinates unchanged.
TEST(WrappedTextDrawEdges, EmptyTextTouchesNothing) {
    auto t = fixedTarget();
    t->setCurrentX(123);
    t->clear();
    Draw_Wrapped_Text(*t, QString(), kLeft, kLeft + 500, 0);
    EXPECT_TRUE(t->calls().isEmpty());
    EXPECT_DOUBLE_EQ(t->CurrentX(), 123);
    EXPECT_DOUBLE_EQ(t->CurrentY(), kTop);
}

// The refusal comes before any drawing, so nothing is recorded. The fitting text is 32765 A's, one
// CR LF pair counted once, and one B: 32767.
TEST(WrappedTextDrawEdges, TextsOver32767CharactersAreNotPrinted) {
    auto t = fixedTarget();
    EXPECT_THROW(Draw_Wrapped_Text(*t, QString(32768, u'A'), 0, 1e9, 0), std::length_error);
    EXPECT_TRUE(t->calls().isEmpty());
    // A CR LF pair counts once: this one is 32767 characters long.
    QString fits = QString(32765, u'A') + QStringLiteral("\r\nB");
    EXPECT_NO_THROW(Draw_Wrapped_Text(*t, fits, 0, 1000, 0));
}

// 合 and 计 are 200 each and 1 is 100, so 合计1 reaches the 500-wide box exactly and stays whole,
// leaving 2元 for the second line.
TEST(WrappedTextDrawEdges, LinesMeasuredInTheirOwnWidths) {
    // Chinese characters twice as wide as the rest, as on paper.
    RecordingTarget t(
        [](const QString& s, const TargetFont&) {
            double w = 0;
            for (QChar c : s)
                w += c.unicode() > 0x7F ? 200 : 100;
            return w;
        },
        [](const QString&, const TargetFont&) { return 200.0; });
    Draw_Wrapped_Text(t, u8("合计12元"), 0, 500, 0);
    const QList<DrawCall> prints = t.calls(DrawCall::Print);
    ASSERT_EQ(prints.size(), 2);
    // 合计1 is 500 wide: it fills the box exactly and keeps its last character.
    EXPECT_EQ(prints[0].text, u8("合计1"));
    EXPECT_EQ(prints[1].text, u8("2元"));
}

// Each line is measured once to see that it fits and once to place it, so two lines allow at most
// four measurements.
TEST(WrappedTextDrawEdges, ALineThatFitsIsMeasuredWholeNotCharacterByCharacter) {
    int measured = 0;
    RecordingTarget t(
        [&](const QString& s, const TargetFont&) {
            ++measured;
            return 100.0 * double(s.size());
        },
        [](const QString&, const TargetFont&) { return 200.0; });
    Draw_Wrapped_Text(t, u8("北京市海淀区101号\r\n备注"), 0, 5000, 0);
    const QList<DrawCall> prints = t.calls(DrawCall::Print);
    ASSERT_EQ(prints.size(), 2);
    EXPECT_EQ(prints[0].text, u8("北京市海淀区101号"));
    EXPECT_EQ(prints[1].text, u8("备注"));
    // Each line once to see that it fits and once to place it.
    EXPECT_LE(measured, 4);
}

// ------------------------------------------------------------ line count

struct CountCase {
    const char* name;
    const char* text;
    int32_t n;
    int16_t lines;
};

void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.name;
}

class WrappedTextCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(WrappedTextCount, CountsCharactersAgainstTheCapacity) {
    // A full-width character fills one unit of capacity and a half-width one fills half. So
    // ABCDEFGH (4 units) fits capacity 4 but ABCDEFGHI does not. 合计12元 is 4 units and needs 2
    // lines at capacity 2. Capacity 0 gives one line, and a negative capacity gives a line per
    // character.
    EXPECT_EQ(Count_Wrapped_Lines(u8(GetParam().text), GetParam().n), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    WrappedText, WrappedTextCount,
    ::testing::Values(
        CountCase{"FiveChineseInFour", "一二三四五", 4, 2},
        CountCase{"FiveChineseInFive", "一二三四五", 5, 1}, CountCase{"EightLettersInFour", "ABCDEFGH", 4, 1},
        CountCase{"NineLettersInFour", "ABCDEFGHI", 4, 2}, CountCase{"EmptyText", "", 4, 0},
        CountCase{"EmptyTextNoCapacity", "", 0, 1}, CountCase{"NoCapacity", "一二三四五六", 0, 1},
        CountCase{"TrailingCrAddsNoLine", "AB\r", 10, 1}, CountCase{"CrLfCountsOnce", "AB\r\nCD", 10, 2},
        CountCase{"CrAlone", "\r", 10, 1}, CountCase{"TwoCrs", "A\r\rB", 10, 3},
        CountCase{"MixedWidths", "合计12元", 2, 2}, CountCase{"HalfWidthsAddUp", "1合2", 2, 1},
        CountCase{"FullWidthFormsCountWhole", "ＡＢＣＤ", 2, 2},
        CountCase{"ChinesePunctuation", "，。", 1, 2},
        CountCase{"NegativeCapacityEveryCharacterALine", "ABC", -1, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WrappedTextCountEdges, TextsOver32767CharactersHaveNoCount) {
    EXPECT_THROW(Count_Wrapped_Lines(QString(32768, u'A'), 10), std::length_error);
    // Exactly 32767 characters are still counted: in a capacity of 32767 they take one line.
    EXPECT_EQ(Count_Wrapped_Lines(QString(32767, u'A'), 32767), 1);
}

struct ByteCase {
    char16_t c;
    bool doubleByte;
};

TEST(WrappedTextCountEdges, DoubleByteMeansTwoBytesInGbk) {
    // The width class follows the encoded length, not the script: é is double-byte while ก and €
    // are single. A lone surrogate is single.
    const ByteCase cases[] = {
        {u'中', true},     {u'A', false},      {u'1', false},
        {u' ', false},     {u'\r', false},     {u'，', true},
        {u'Ａ', true},     {u'￥', true},      {u'é', true},              // GBK's pinyin letters
        {u'ก', false},     {u'\u00A0', false}, {char16_t(0xD83D), false}, // no GBK form: one "?"
        {u'\u3000', true}, {u'€', false},
    };
    for (const ByteCase& c : cases)
        EXPECT_EQ(Is_Double_Byte(c.c), c.doubleByte) << std::hex << unsigned(c.c);
}

} // namespace

namespace {

// width is in twips against the fixed 100-twip characters.
struct CutCase {
    const char* name;
    const char* text;
    double width;
    QStringList lines;
};

class WrappedTextCut : public ::testing::TestWithParam<CutCase> {};

} // namespace

TEST_P(WrappedTextCut, CutsIntoTheLinesABoxHolds) {
    const CutCase& c = GetParam();
    const auto target = fixedTarget();
    EXPECT_EQ(Cut_Wrapped_Lines(*target, u8(c.text), c.width), c.lines);
}

// A CR stays at the end of its line, and a CR LF pair is returned as a single CR. abcdefg in 250
// breaks after two characters because a third (300) overflows, and g is left alone. In a 50-twip
// box each character becomes its own line.
INSTANTIATE_TEST_SUITE_P(
    WrappedText, WrappedTextCut,
    ::testing::Values(CutCase{"Empty", "", 500, {}},
                      CutCase{"FitsOnOneLine", "abcd", 500, {QStringLiteral("abcd")}},
                      CutCase{"CarriageReturnStaysAtTheLineEnd", "ab\rcd", 500,
                              {QStringLiteral("ab\r"), QStringLiteral("cd")}},
                      CutCase{"CrLfCountsAsOneReturn", "ab\r\ncd", 500,
                              {QStringLiteral("ab\r"), QStringLiteral("cd")}},
                      CutCase{"ReachingTheWidthEndsTheLine", "abcdef", 300,
                              {QStringLiteral("abc"), QStringLiteral("def")}},
                      CutCase{"OverflowGivesTheLastCharacterAway", "abcdefg", 250,
                              {QStringLiteral("ab"), QStringLiteral("cd"), QStringLiteral("ef"),
                               QStringLiteral("g")}},
                      CutCase{"ShortSegmentStaysWholeWiderThanTheBox", "abcd", 50,
                              {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                               QStringLiteral("d")}}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// 40000 characters at width 1e9 come back as one line, with no std::length_error.
TEST(WrappedTextCutEdges, TextsOver32767CharactersAreCutToo) {
    // Only printing refuses them; the cut itself has no length limit.
    const auto target = fixedTarget();
    const QString text(40000, u'a');
    const QStringList lines = Cut_Wrapped_Lines(*target, text, 1e9);
    EXPECT_EQ(lines, QStringList{text});
}
