/*
 * Checks the command table and the dispatcher that turns a clicked bar tool's key into a command.
 * The parameterised cases pin down how Find_Command matches a key, how a key inside a group
 * resolves to its entry, and how the window list depends on the number of open windows. Other
 * table tests check order and numbering, that no key is declared twice, and that every declared
 * key is either placed in a band or deliberately kept out. The dispatcher tests register a
 * recording handler for every Handled entry, then click keys to see which handler runs, with which
 * key, and when the bar is laid out again. The main window tests build frmMain with its settings
 * sent to a temporary folder and compare its unhandled commands with a fixed list.
 */
#include "platform/widgets/ActiveBar.h"
#include "shell/CommandTable.h"
#include "shell/frmMain.h"
#include "shell/frmMain_Bands.h"
#include "shell/TemplateWindowFactory.h"
#include "support/ProgramFolder.h"

#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace jh;

namespace {

// One lookup case: the key as typed, the window count handed to Find_Command, and the result it
// should give.
struct MatchCase {
    const char* key;
    // With 3 windows "Windows_003" finds the window list but "Windows_004" does not, and with 0
    // windows even "Windows_001" finds nothing.
    qint32 windows;
    // The first key of the entry that runs, "range" for the window list,
    // nullptr for none.
    const char* expected;
};

// Lets gtest print a failing case by its key and window count. Every case has a non-null key,
// since an empty key is written as "".
std::ostream& operator<<(std::ostream& os, const MatchCase& c) {
    return os << c.key << " / " << c.windows;
}

class CommandMatching : public ::testing::TestWithParam<MatchCase> {};

} // namespace

// The expected field selects one of three checks: no entry, the window list entry, or an entry
// whose first key is named.
TEST_P(CommandMatching, FindsTheFirstEntryByWholeKeyInAnyCase) {
    const MatchCase& c = GetParam();
    const CommandEntry* e = Find_Command(QString::fromUtf8(c.key), c.windows);
    if (!c.expected) {
        EXPECT_EQ(e, nullptr);
    } else if (QByteArray(c.expected) == "range") {
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->windowRange);
    } else {
        ASSERT_NE(e, nullptr);
        // This guard comes before first(), which must not be called on an empty list.
        ASSERT_FALSE(e->keys.isEmpty());
        EXPECT_EQ(e->keys.first(), QString::fromUtf8(c.expected));
    }
}

// Leading or trailing spaces and a shortened key all fail, so the whole key must match. "C_07" and
// "C_15" resolve to the 16-key group led by "C_00", while "C_16" falls outside it. "Edit_Cut"
// shares the entry led by "Edit_Copy". "Windows_000" never matches, and "Windows_1000" with 1000
// windows shows that the number may have more than three digits.
INSTANTIATE_TEST_SUITE_P(
    Keys, CommandMatching,
    ::testing::Values(
        MatchCase{"File_Print", 0, "File_Print"}, MatchCase{"FILE_PRINT", 0, "File_Print"},
        MatchCase{"file_print", 0, "File_Print"}, MatchCase{"File_Print ", 0, nullptr},
        MatchCase{" File_Print", 0, nullptr}, MatchCase{"File_Prin", 0, nullptr},
        MatchCase{"File_Print1", 0, "File_Print1"}, MatchCase{"File_Grid", 0, nullptr},
        MatchCase{"Windows_003", 3, "range"}, MatchCase{"windows_001", 3, "range"},
        MatchCase{"Windows_004", 3, nullptr}, MatchCase{"Windows_000", 3, nullptr},
        MatchCase{"Windows_001", 0, nullptr}, MatchCase{"Windows_1000", 1000, "range"},
        MatchCase{"Windows_层叠", 3, "Windows_层叠"}, MatchCase{"windows_排列图标", 3, "Windows_排列图标"},
        MatchCase{"C_07", 0, "C_00"}, MatchCase{"c_07", 0, "C_00"}, MatchCase{"C_15", 0, "C_00"},
        MatchCase{"C_16", 0, nullptr}, MatchCase{"C_Color", 0, nullptr},
        MatchCase{"Edit_Cut", 0, "Edit_Copy"}, MatchCase{"edit_copy", 0, "Edit_Copy"},
        MatchCase{"File_File5", 0, "File_File1"}, MatchCase{"File_File6", 0, nullptr},
        MatchCase{"View_Tool_Font", 0, "View_Tool_Font"}, MatchCase{"保存到资料库", 0, "保存到资料库"},
        MatchCase{"Format_宽度相同", 0, "Format_宽度相同"},
        MatchCase{"format_无垂直间距", 0, "Format_无垂直间距"},
        MatchCase{"Help_演示教程", 0, "Help_演示教程"}, MatchCase{"File_system", 0, "File_system"},
        MatchCase{"FILE_SYSTEM", 0, "File_system"}, MatchCase{"", 0, nullptr},
        MatchCase{"Page_Page", 0, nullptr}, MatchCase{"Items_View", 0, nullptr}));

// The table holds exactly 110 entries. Index 45 is the 16-key group whose eighth tool has its own
// caption, and index 102 is the keyless window list entry.
TEST(CommandTable, HoldsEveryEntryInItsOrder) {
    const auto& table = Command_Table();
    ASSERT_EQ(table.size(), 110u);
    EXPECT_EQ(table[0].keys, QStringList{"Edit_Redo"});
    EXPECT_EQ(table[45].keys.size(), 16);
    EXPECT_EQ(table[45].keys.first(), "C_00");
    EXPECT_EQ(table[45].tools[7].caption, "白色");
    EXPECT_EQ(table[48].keys.size(), 5);
    EXPECT_EQ(table[98].keys, QStringList{"Windows_层叠"});
    EXPECT_TRUE(table[102].windowRange);
    EXPECT_TRUE(table[102].keys.isEmpty());
    EXPECT_EQ(table[109].keys, QStringList{"Help_演示教程"});
    // An entry's number is its position counted from one, e.g. table[0] is number 1.
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(table[i].number, int(i) + 1);
}

TEST(CommandTable, EveryKeyIsDeclaredOnce) {
    // A key in two entries would only ever run the first; a key declared
    // twice would have two captions, pictures and states.
    QSet<QString> seen;
    // Keys are compared in lower case because lookups ignore case, so two keys differing only in
    // case would collide.
    for (const QString& key : Declared_Keys()) {
        EXPECT_FALSE(seen.contains(key.toLower())) << key.toStdString();
        seen.insert(key.toLower());
    }
    for (const CommandEntry& e : Command_Table()) {
        // Every entry carries exactly one tool declaration for each of its keys.
        EXPECT_EQ(int(e.tools.size()), e.keys.size());
        for (const ToolDeclaration& t : e.tools) {
            // Every tool has a caption, except "View_Image".
            EXPECT_FALSE(t.caption.isEmpty() && t.key != "View_Image") << t.key.toStdString();
            // The lookup must return the table's own declaration, so the check compares addresses
            // and not just equal contents.
            EXPECT_EQ(Find_Tool_Declaration(t.key), &t);
        }
    }
}

TEST(CommandTable, BandLayoutsPlaceOnlyDeclaredKeys) {
    const QStringList placed = Band_Layout_Keys();
    ASSERT_FALSE(placed.isEmpty());
    // Every key a band layout places must resolve to a declared tool.
    for (const QString& key : placed)
        EXPECT_NE(Find_Tool_Declaration(key), nullptr) << key.toStdString();
    // Every declared tool shows somewhere: in a band, or in the tool list
    // alone where the layout keeps it out of every band.
    const QSet<QString> inNoBand = {"Font_ItemName", "Font_ItemValue", "Font_ItemKind", "Font_Cols",
                                    "Font_XSW",      "Font_BigRMB",    "Font_NumRMB",   "View_Face",
                                    "File_Grid",     "View_视图",      "View_Des",      "View_Image",
                                    "Help_高级教程", "Windows"};
    // The != acts as an exclusive or: a declared key must be placed in a band, or listed in
    // inNoBand, but never both.
    for (const QString& key : Declared_Keys())
        EXPECT_TRUE(placed.contains(key) != inNoBand.contains(key)) << key.toStdString();
}

// The entries that deliberately do nothing must carry a reason. There are exactly three such keys,
// collected in table order.
TEST(CommandTable, CommandsThatDoNothingOnPurposeSayWhy) {
    QStringList nothing;
    for (const CommandEntry& e : Command_Table())
        if (e.kind == CommandKind::DoesNothing) {
            // This appends every key of the entry, so a group entry would add all its keys.
            nothing << e.keys;
            EXPECT_FALSE(e.whyNothing.isEmpty()) << e.keys.join(',').toStdString();
        }
    EXPECT_EQ(nothing, (QStringList{"Edit_Redo", "Edit_Undo", "View_Tool_Font"}));
}

namespace {
// Bar tools whose names reach the dispatcher and run nothing.
const QSet<QString>& toolsWithoutCommand() {
    // The set is a function-local static, so it is built on first use and shared by reference
    // afterwards.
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

// Builds the real main bar and looks up each tool's key with no windows open.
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
    // The two tools outside the tool list: one command, one menu title.
    EXPECT_NE(Find_Command(QStringLiteral("File_Print1"), 0), nullptr);
    // "Back_pic" is not among the bar's tools yet is declared without a command, which is why it
    // is added to the expected set below.
    EXPECT_EQ(Find_Command(QStringLiteral("Back_pic"), 0), nullptr);
    // The tools declared without a command are exactly those.
    QSet<QString> declared;
    for (const ToolDeclaration& t : Tools_Without_Command())
        declared.insert(t.key);
    QSet<QString> expected = toolsWithoutCommand();
    expected.insert(QStringLiteral("Back_pic"));
    // The declared tools without a command must equal the listed set plus "Back_pic", with nothing
    // missing and nothing extra.
    EXPECT_EQ(declared, expected);
}

namespace {

// The fixture records every handler run as a pair of entry number and key as clicked, and counts
// relayout calls.
class Dispatcher : public ::testing::Test {
protected:
    std::unique_ptr<CommandDispatcher> make(qint32 windows = 0) {
        // The first callback fixes the window count the dispatcher sees. The second callback
        // counts how often it asks for the bar to be laid out again.
        auto d = std::make_unique<CommandDispatcher>([windows] { return windows; }, [this] { ++relayouts; });
        // Every command records what ran; the about box fails.
        for (const CommandEntry& e : Command_Table()) {
            // DoesNothing entries are refused by Register_Command (see TakesCommandKeysOnly), so
            // only Handled entries are registered.
            if (e.kind != CommandKind::Handled) continue;
            // The window list entry has no keys and only accepts Window_List_Key(1), so it is
            // registered under that key.
            const QString key = e.windowRange ? Window_List_Key(1) : e.keys.first();
            const int number = e.number;
            EXPECT_TRUE(d->Register_Command(key, [this, number](const QString& k) {
                runs.push_back({number, k});
                // The handler compares the key exactly as clicked, so only the exact spelling
                // "Help_About" throws.
                if (k == QLatin1String("Help_About")) throw std::runtime_error("dialog failed");
            })) << key.toStdString();
        }
        return d;
    }
    // Passes one window so that "Windows_001" resolves to the window list. It dereferences the
    // result without a check, so it is only used for keys known to match.
    static int numberOf(const char* key) { return Find_Command(QString::fromUtf8(key), 1)->number; }

    std::vector<std::pair<int, QString>> runs;
    int relayouts = 0;
};

} // namespace

// Five clicks give three runs: "File_Print " with its trailing space and "Windows_004" with three
// windows find nothing. Each handler receives the key as given, e.g. "c_15", not its entry's first
// key.
TEST_F(Dispatcher, RunsTheHandlerWithTheKeyAsGiven) {
    const auto d = make(3);
    d->Tool_Click(QStringLiteral("FILE_PRINT"));
    d->Tool_Click(QStringLiteral("File_Print "));
    d->Tool_Click(QStringLiteral("Windows_003"));
    d->Tool_Click(QStringLiteral("Windows_004"));
    d->Tool_Click(QStringLiteral("c_15"));
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0], std::make_pair(numberOf("File_Print"), QStringLiteral("FILE_PRINT")));
    EXPECT_EQ(runs[1], std::make_pair(numberOf("Windows_001"), QStringLiteral("Windows_003")));
    EXPECT_EQ(runs[2], std::make_pair(numberOf("C_00"), QStringLiteral("c_15")));
    // None of these keys starts with "View_Tool_", so the bar is never laid out again.
    EXPECT_EQ(relayouts, 0);
}

// Relayout depends on the key's form and not on the table. "view_tool_nothing" is no command yet
// still triggers one. "View_Tool_C" both runs its handler and lays out the bar, while "View_Tool"
// and "View_Doc" do neither.
TEST_F(Dispatcher, ToolbarKeysReLayOutTheBarEvenWithoutAHandler) {
    const auto d = make();
    d->Tool_Click(QStringLiteral("View_Tool_Font"));
    EXPECT_EQ(relayouts, 1);
    EXPECT_TRUE(runs.empty()) << "the font toolbar switch does nothing of its own";
    d->Tool_Click(QStringLiteral("view_tool_nothing"));
    EXPECT_EQ(relayouts, 2);
    d->Tool_Click(QStringLiteral("View_Tool_C"));
    EXPECT_EQ(relayouts, 3);
    EXPECT_EQ(runs.size(), 1u);
    d->Tool_Click(QStringLiteral("View_Tool"));
    d->Tool_Click(QStringLiteral("View_Doc"));
    EXPECT_EQ(relayouts, 3);
    EXPECT_TRUE(Relays_Out_Toolbars(QStringLiteral("VIEW_TOOL_C")));
    // The prefix test ignores letter case but not a leading space.
    EXPECT_FALSE(Relays_Out_Toolbars(QStringLiteral(" View_Tool_C")));
}

// The handler's exception is caught inside Tool_Click, and the run it recorded before throwing
// still counts.
TEST_F(Dispatcher, AFailingCommandDoesNotLeaveTheDispatcher) {
    const auto d = make();
    EXPECT_NO_THROW(d->Tool_Click(QStringLiteral("Help_About")));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, numberOf("Help_About"));
}

TEST(CommandRegistration, TakesCommandKeysOnly) {
    // Both callbacks are left empty because this test mainly checks registration.
    CommandDispatcher d({}, {});
    const auto nothing = [](const QString&) {};
    // A key is refused if it has no command, is unknown, or belongs to an entry that does nothing.
    // It is also refused with an empty handler, or if it is a window list number other than 001.
    EXPECT_FALSE(d.Register_Command(QStringLiteral("File_Grid"), nothing)) << "a tool without command";
    EXPECT_FALSE(d.Register_Command(QStringLiteral("No_Such_Tool"), nothing));
    EXPECT_FALSE(d.Register_Command(QStringLiteral("Edit_Undo"), nothing)) << "does nothing on purpose";
    EXPECT_FALSE(d.Register_Command(QStringLiteral("File_Print"), CommandHandler()));
    EXPECT_FALSE(d.Register_Command(QStringLiteral("Windows_002"), nothing)) << "the list registers as 001";

    // One key of a group stands for the group, in any letter case.
    EXPECT_TRUE(d.Register_Command(QStringLiteral("c_03"), nothing));
    EXPECT_TRUE(d.Has_Handler(QStringLiteral("C_00")));
    EXPECT_TRUE(d.Has_Handler(QStringLiteral("C_15")));
    EXPECT_TRUE(d.Register_Command(Window_List_Key(1), nothing));
    EXPECT_TRUE(d.Has_Handler(Window_List_Key(1)));

    // Handled entries without a handler are reported as unhandled. A registered group and the
    // window list drop out, and DoesNothing entries never appear.
    const QStringList unhandled = d.Unhandled_Commands();
    EXPECT_FALSE(unhandled.contains(QStringLiteral("C_07")));
    EXPECT_FALSE(unhandled.contains(Window_List_Key(1)));
    EXPECT_TRUE(unhandled.contains(QStringLiteral("File_Print")));
    EXPECT_FALSE(unhandled.contains(QStringLiteral("Edit_Undo")));

    // A later registration replaces the earlier one.
    QStringList ran;
    // Registering "File_Print" a second time replaces the first handler, so only "second" runs.
    d.Register_Command(QStringLiteral("File_Print"), [&ran](const QString&) { ran << "first"; });
    d.Register_Command(QStringLiteral("File_Print"), [&ran](const QString&) { ran << "second"; });
    d.Tool_Click(QStringLiteral("File_Print"));
    EXPECT_EQ(ran, QStringList{"second"});
}

namespace {

class MainWindowCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // Sends the INI user settings into the temporary folder so that frmMain reads and writes
        // none of the real ones. settingsDir is constructed before SetUp runs.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    }
    QTemporaryDir settingsDir;
    test::ProgramFolder folder;
};

} // namespace

// The commands whose work comes with the template window's reports and
// data libraries, the designer and the print runs; the shell carries out
// all the others.
TEST_F(MainWindowCommands, TheShellHandlesEverythingButWhatIsStillToCome) {
    // The list is compared with EXPECT_EQ, so its order matters as well as its contents.
    QStringList expected = {"rep_DataFind",    "rep_PrintView", "rep_Print",        "rep_Fields", "rep_Save",
                            "File_GroupPrint", "保存到资料库",  "编辑资料",         "定义资料库", "Font_Lock",
                            "File_PrintData",  "Edit_F4",       "File_PrintPreview"};
    // Pads each number to two digits, e.g. 7 becomes "C_07", so all 16 keys of the group are
    // listed.
    for (int i = 0; i < 16; ++i)
        expected << QStringLiteral("C_%1").arg(i, 2, 10, QLatin1Char('0'));
    expected << QStringList{"Font_Cols",
                            "Font_XSW",
                            "Font_BigRMB",
                            "Font_NumRMB",
                            "Font_Bold",
                            "Font_Italic",
                            "Font_Underline",
                            "Font_PrintLine",
                            "Font_Left",
                            "Font_Center",
                            "Font_Right",
                            "Font_Justify",
                            "Font_Top",
                            "Font_Middle",
                            "Font_Button",
                            "Item_Lock",
                            "Font_FontName",
                            "Font_FontSize",
                            "Font_Format",
                            "Font_ItemName",
                            "Font_ItemKind",
                            "Font_ItemValue",
                            "Item_Item",
                            "Edit_Copy",
                            "Edit_Cut",
                            "Paste_Paste",
                            "AllEdit_Find",
                            "AllEdit_Del",
                            "AllEdit_Select",
                            "Format_AlignLeft",
                            "Format_AlignTop",
                            "Format_AlignRight",
                            "Format_AlignBottom",
                            "Format_AlignCenter",
                            "Format_AlignMiddle",
                            "Format_宽度相同",
                            "Format_高度相同",
                            "Format_宽高都同",
                            "Format_水平间距相同",
                            "Format_水平间距递增",
                            "Format_水平间距递减",
                            "Format_无水平间距",
                            "Format_垂直间距相同",
                            "Format_垂直间距递增",
                            "Format_垂直间距递减",
                            "Format_无垂直间距",
                            "File_PrintAll"};
    frmMain main;
    QStringList unhandled = main.Commands().Unhandled_Commands();
    // The template window's folder registers this one (main.cpp).
    EXPECT_TRUE(unhandled.removeOne(QStringLiteral("添加到文档")));
    EXPECT_EQ(unhandled, expected);
}

TEST_F(MainWindowCommands, AFolderAboveRegistersItsCommandWithTheWindow) {
    frmMain main;
    // MDIForm_Load is called before the bar tool is fetched and clicked below.
    main.MDIForm_Load();
    QStringList ran;
    ASSERT_TRUE(main.Commands().Register_Command(QStringLiteral("Format_AlignLeft"),
                                                 [&ran](const QString& key) { ran << key; }));
    // The call on the window and the bar tool's click both reach the handler registered on
    // main.Commands(), each passing its own spelling of the key.
    main.Tool_Click(QStringLiteral("format_alignleft"));
    // A click on the bar tool passes the tool's key, "Format_AlignLeft".
    main.ActiveBar1()->clickTool(main.ActiveBar1()->tool(QStringLiteral("Format_AlignLeft")));
    EXPECT_EQ(ran, (QStringList{"format_alignleft", "Format_AlignLeft"}));
    // A registration made after the window is built still removes the command from the unhandled
    // list.
    EXPECT_FALSE(main.Commands().Unhandled_Commands().contains(QStringLiteral("Format_AlignLeft")));
}
