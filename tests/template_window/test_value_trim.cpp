// The type check of a value counts only blanks as an empty value: tabs and
// line breaks are text like any other.

#include "template_window/frmDocument.h"

#include "template_window/DocumentFilling.h"

#include <ostream>

using namespace jh;
using namespace jh::test;

namespace {

struct TrimCase {
    const char* type;
    const char* text;
    bool asked;
};

void PrintTo(const TrimCase& c, std::ostream* os) {
    *os << c.type << " '" << QString::fromUtf8(c.text).toUtf8().toPercentEncoding().constData() << "'";
}

class BlankTrim : public DocumentFilling, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(BlankTrim, OnlyBlanksCountAsAnEmptyValue) {
    const TrimCase c = GetParam();
    fixture->execute(QStringLiteral("update Item set DataType=? where TheName='金额'"),
                     {Variant(QString::fromUtf8(c.type))});
    open();
    messages.answers = {vbNo};
    const bool stores = window->model1->setData(valueCell(0), QString::fromUtf8(c.text));
    if (c.asked)
        EXPECT_EQ(messages.texts(),
                  QStringList{QStringLiteral("无效的") + QString::fromUtf8(c.type) + QStringLiteral("格式")});
    else
        EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(stores, !c.asked);
}

INSTANTIATE_TEST_SUITE_P(Texts, BlankTrim,
                         ::testing::Values(TrimCase{"数字", "\t\t", true}, TrimCase{"数字", "\n", true},
                                           TrimCase{"数字", "\r\n", true}, TrimCase{"数字", " \t ", true},
                                           TrimCase{"数字", "   ", false}, TrimCase{"数字", "  12 ", false},
                                           // a number with white space around reads as that number
                                           // wherever the program reads numbers
                                           TrimCase{"数字", "\t12", false}, TrimCase{"日期", "\t", true},
                                           TrimCase{"日期", "   ", false}, TrimCase{"图片", "\n", true},
                                           TrimCase{"图片", "  ", false}));

} // namespace
