#include "platform/widgets/ActiveBar.h"
#include "shell/CommandTable.h"
#include "shell/frmMain_Bands.h"

#include <QSet>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace jh;

namespace {

struct MatchCase {
    const char* key;
    qint32 windows;
    std::optional<Command> expected;
};

std::ostream& operator<<(std::ostream& os, const MatchCase& c) {
    return os << c.key << " / " << c.windows;
}

class CommandMatching : public ::testing::TestWithParam<MatchCase> {};

} // namespace

TEST_P(CommandMatching, FindsTheFirstEntryByWholeKeyInAnyCase) {
    const MatchCase& c = GetParam();
    const CommandEntry* e = Find_Command(QString::fromUtf8(c.key), c.windows);
    if (!c.expected) {
        EXPECT_EQ(e, nullptr);
    } else {
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->command, *c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CommandMatching,
    ::testing::Values(
        MatchCase{"File_Print", 0, Command::FilePrint}, MatchCase{"FILE_PRINT", 0, Command::FilePrint},
        MatchCase{"file_print", 0, Command::FilePrint}, MatchCase{"File_Print ", 0, std::nullopt},
        MatchCase{" File_Print", 0, std::nullopt}, MatchCase{"File_Prin", 0, std::nullopt},
        MatchCase{"File_Print1", 0, Command::FilePrint1}, MatchCase{"File_Grid", 0, std::nullopt},
        MatchCase{"Windows_003", 3, Command::WindowsList}, MatchCase{"windows_001", 3, Command::WindowsList},
        MatchCase{"Windows_004", 3, std::nullopt}, MatchCase{"Windows_000", 3, std::nullopt},
        MatchCase{"Windows_001", 0, std::nullopt}, MatchCase{"Windows_1000", 1000, Command::WindowsList},
        MatchCase{"Windows_层叠", 3, Command::WindowsCascade},
        MatchCase{"windows_排列图标", 3, Command::WindowsArrangeIcons}, MatchCase{"C_07", 0, Command::Colour},
        MatchCase{"c_07", 0, Command::Colour}, MatchCase{"C_15", 0, Command::Colour},
        MatchCase{"C_16", 0, std::nullopt}, MatchCase{"C_Color", 0, std::nullopt},
        MatchCase{"Edit_Cut", 0, Command::EditCopyCut}, MatchCase{"edit_copy", 0, Command::EditCopyCut},
        MatchCase{"File_File5", 0, Command::FileRecent}, MatchCase{"File_File6", 0, std::nullopt},
        MatchCase{"View_Tool_Font", 0, Command::ViewToolFont},
        MatchCase{"保存到资料库", 0, Command::SaveToDatum},
        MatchCase{"Format_宽度相同", 0, Command::FormatSameWidth},
        MatchCase{"format_无垂直间距", 0, Command::FormatVSpaceNone},
        MatchCase{"Help_演示教程", 0, Command::HelpTutorial},
        MatchCase{"File_system", 0, Command::FileSystem}, MatchCase{"FILE_SYSTEM", 0, Command::FileSystem},
        MatchCase{"", 0, std::nullopt}, MatchCase{"Page_Page", 0, std::nullopt},
        MatchCase{"Items_View", 0, std::nullopt}));

TEST(CommandTable, HoldsEveryEntryInItsOrder) {
    const auto& table = Command_Table();
    ASSERT_EQ(table.size(), 110u);
    EXPECT_EQ(table[0].command, Command::EditRedo);
    EXPECT_EQ(table[45].command, Command::Colour);
    EXPECT_EQ(table[45].keys.size(), 16);
    EXPECT_EQ(table[48].keys.size(), 5);
    EXPECT_EQ(table[98].command, Command::WindowsCascade);
    EXPECT_TRUE(table[102].windowRange);
    EXPECT_EQ(table[109].command, Command::HelpTutorial);
    // No key stands in two entries: only the first would ever run.
    QSet<QString> seen;
    for (const CommandEntry& e : table)
        for (const QString& k : e.keys) {
            EXPECT_FALSE(seen.contains(k.toLower())) << k.toStdString();
            seen.insert(k.toLower());
        }
}

namespace {
// Bar tools whose names reach the dispatcher and run nothing.
const QSet<QString>& toolsWithoutCommand() {
    static const QSet<QString> keys = {"mFile",
                                       "mEdit",
                                       "mView",
                                       "mItem",
                                       "mFont",
                                       "mFormat",
                                       "资料库",
                                       "Report",
                                       "mTool",
                                       "mWindows",
                                       "mHelp",
                                       "View_Tool",
                                       "pic_R",
                                       "Format_对齐",
                                       "Format_相同宽高",
                                       "Format_水平间距",
                                       "Format_垂直间距",
                                       "Page_Page",
                                       "Items_View",
                                       "C_Color",
                                       "rep_PrintDes",
                                       "rep_SaveModel",
                                       "File_Grid",
                                       "Help_高级教程",
                                       "View_Des",
                                       "View_Image",
                                       "View_视图",
                                       "Windows",
                                       "mmm"};
    return keys;
}
} // namespace

TEST(CommandTable, EveryToolOfTheBarReachesItsCommand) {
    ActiveBar bar;
    Build_Main_Bar(bar);
    for (const auto& t : bar.tools()) {
        const CommandEntry* e = Find_Command(t->key(), 0);
        if (toolsWithoutCommand().contains(t->key()))
            EXPECT_EQ(e, nullptr) << t->key().toStdString();
        else
            EXPECT_NE(e, nullptr) << t->key().toStdString();
    }
    // The two tools outside the tool list have commands of their own.
    EXPECT_NE(Find_Command(QStringLiteral("File_Print1"), 0), nullptr);
    EXPECT_EQ(Find_Command(QStringLiteral("Back_pic"), 0), nullptr);
}

namespace {

class Dispatcher : public ::testing::Test {
protected:
    CommandDispatcher make(qint32 windows = 0) {
        return CommandDispatcher(
            [this](Command c, const QString& key) {
                runs.push_back({c, key});
                if (key == QLatin1String("Help_About")) throw std::runtime_error("dialog failed");
            },
            [windows] { return windows; }, [this] { ++relayouts; });
    }
    std::vector<std::pair<Command, QString>> runs;
    int relayouts = 0;
};

} // namespace

TEST_F(Dispatcher, RunsTheHandlerWithTheKeyAsGiven) {
    const CommandDispatcher d = make(3);
    d.Tool_Click(QStringLiteral("FILE_PRINT"));
    d.Tool_Click(QStringLiteral("File_Print "));
    d.Tool_Click(QStringLiteral("Windows_003"));
    d.Tool_Click(QStringLiteral("Windows_004"));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].first, Command::FilePrint);
    EXPECT_EQ(runs[0].second, QStringLiteral("FILE_PRINT"));
    EXPECT_EQ(runs[1].first, Command::WindowsList);
    EXPECT_EQ(relayouts, 0);
}

TEST_F(Dispatcher, ToolbarKeysReLayOutTheBarEvenWithoutAHandler) {
    const CommandDispatcher d = make();
    d.Tool_Click(QStringLiteral("View_Tool_Font"));
    EXPECT_EQ(relayouts, 1);
    d.Tool_Click(QStringLiteral("view_tool_nothing"));
    EXPECT_EQ(relayouts, 2);
    EXPECT_EQ(runs.size(), 1u);
    d.Tool_Click(QStringLiteral("View_Tool"));
    d.Tool_Click(QStringLiteral("View_Doc"));
    EXPECT_EQ(relayouts, 2);
    EXPECT_TRUE(Relays_Out_Toolbars(QStringLiteral("VIEW_TOOL_C")));
    EXPECT_FALSE(Relays_Out_Toolbars(QStringLiteral(" View_Tool_C")));
}

TEST_F(Dispatcher, AFailingCommandDoesNotLeaveTheDispatcher) {
    const CommandDispatcher d = make();
    EXPECT_NO_THROW(d.Tool_Click(QStringLiteral("Help_About")));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, Command::HelpAbout);
}
