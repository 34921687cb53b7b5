/*
 * Tests for the recent-files list, kept as File1, File2 and further rows of the ini table in the
 * settings database, and for the five slots that show it. Load_RecentFiles and Save_RecentFile
 * report each slot to a RecentFileSlots, here SlotRecorder, through showSlot or hideSlot. The
 * fixture opens App().SettingsDB as the main window would, rewrites the slot rows through
 * setSlotRows and reads them back through slotRows.
 */
#include "shell/RecentFiles.h"

#include "core/AppState.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "support/ProgramFolder.h"

#include <QFile>
#include <QMap>
#include <QStringList>

#include <gtest/gtest.h>

using namespace jh;

namespace {

// Stands in for the tools File_File1 .. File_File5: what is showing after a
// call, slot by slot.
class SlotRecorder : public RecentFileSlots {
public:
    void showSlot(int i, const QString& caption) override { state[i] = caption; }
    void hideSlot(int i) override { state[i] = QStringLiteral("<hidden>"); }
    // The captions of the visible slots, checking that they are 1..n and the
    // rest hidden.
    QStringList visible() const {
        QStringList out;
        for (int i = 1; i <= kRecentFilesShown; ++i) {
            // A slot never set reads as <untouched> and so counts as shown, so an expected list
            // fails whenever a call leaves a slot alone.
            const QString s = state.value(i, QStringLiteral("<untouched>"));
            if (s == QStringLiteral("<hidden>")) continue;
            // Slot i may be shown only if slots 1 to i-1 all were, so out must hold exactly i-1
            // captions here.
            EXPECT_EQ(out.size(), i - 1) << "slot " << i << " shown after a hidden one";
            out << s;
        }
        return out;
    }
    QMap<int, QString> state;
};

// The main window's shared settings connection, open for the test.
struct SharedSettingsDB {
    SharedSettingsDB() { App().SettingsDB = Database::open(App().SettingsDBFile); }
    ~SharedSettingsDB() { App().SettingsDB.reset(); }
};

// Members are built in order, so the program folder exists before the database in it is opened,
// and destroyed in reverse, so the connection is dropped before the folder goes.
class RecentFilesTest : public ::testing::Test {
protected:
    // Replaces the shipped slot rows by rows "File1".."Filen" holding these
    // values (a null QString stores Null).
    void setSlotRows(const QStringList& values) {
        auto db = Database::open(App().SettingsDBFile);
        // Every slot row is removed first, so each case starts from exactly the rows given,
        // inserted File1 first.
        db->execute(QStringLiteral("delete from [ini] where [KeyName] like 'File*'"));
        for (int i = 0; i < values.size(); ++i)
            db->execute(
                QStringLiteral("insert into [ini] ([KeyName], [KeyValue], [Remark]) values (?, ?, '')"),
                {QStringLiteral("File%1").arg(i + 1), values[i].isNull() ? Variant() : Variant(values[i])});
    }
    // Opens its own connection, apart from App().SettingsDB; Null is written as <null> so it is
    // told apart from a blank string.
    static QStringList slotRows() {
        auto db = Database::open(App().SettingsDBFile);
        auto rs = db->openRecordset(
            QStringLiteral("select * from [ini] where [KeyName] like 'file*' order by [id]"));
        QStringList out;
        for (; !rs->isEOF(); rs->MoveNext()) {
            const Variant v = rs->value(QStringLiteral("KeyValue"));
            out << (v.isNull() ? QStringLiteral("<null>") : v.toText());
        }
        return out;
    }

    test::ProgramFolder folder;
    SharedSettingsDB sharedSettings;
    SlotRecorder slots_;
};

} // namespace

// The shipped slot rows are blank: nothing shows, yet all five slots are set, and opening a file
// pushes the blanks down.
TEST_F(RecentFilesTest, ShippedDatabaseShowsNothingUntilAFileIsOpened) {
    Load_RecentFiles(slots_);
    EXPECT_EQ(slots_.visible(), QStringList());
    EXPECT_EQ(slots_.state.size(), kRecentFilesShown);
    Save_RecentFile(QStringLiteral("/data/a.ftd"), slots_);
    EXPECT_EQ(slots_.visible(), QStringList{QStringLiteral("/data/a.ftd")});
    EXPECT_EQ(slotRows(), (QStringList{"/data/a.ftd", "", "", "", ""}));
}

TEST_F(RecentFilesTest, OpeningRotatesOnlyNewPaths) {
    struct Case {
        const char* label;
        QStringList before;
        QString opened;
        QStringList after; // the rows afterwards
        QStringList shown;
    };
    const QString nul; // Null KeyValue
    // Rows move down one place only for a path not yet listed, compared with letter case, and the
    // last value drops out. For example, {"A", "", "B"} opening "C" gives {"C", "A", ""}: B drops
    // out and the blank is not shown.
    const Case cases[] = {
        {"new path goes first", {"A", "B", ""}, "C", {"C", "A", "B"}, {"C", "A", "B"}},
        {"listed path keeps the order", {"A", "B", ""}, "A", {"A", "B", ""}, {"A", "B"}},
        {"listed further down keeps the order", {"A", "B", "C"}, "C", {"A", "B", "C"}, {"A", "B", "C"}},
        {"last value drops out",
         {"A", "B", "C", "D", "E"},
         "F",
         {"F", "A", "B", "C", "D"},
         {"F", "A", "B", "C", "D"}},
        {"blanks move down with the rest", {"A", "", "B"}, "C", {"C", "A", ""}, {"C", "A"}},
        {"null moves like any value", {"A", nul, "B"}, "C", {"C", "A", "<null>"}, {"C", "A"}},
        // Names on this file system tell letter case apart: another file.
        {"other letter case is another file",
         {"/d/X.FTD", ""},
         "/d/x.ftd",
         {"/d/x.ftd", "/d/X.FTD"},
         {"/d/x.ftd", "/d/X.FTD"}},
        {"more rows than shown",
         {"A", "B", "C", "D", "E", "F"},
         "G",
         {"G", "A", "B", "C", "D", "E"},
         {"G", "A", "B", "C", "D"}},
        {"no slot rows: nothing recorded", {}, "A", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        setSlotRows(c.before);
        slots_.state.clear();
        Save_RecentFile(c.opened, slots_);
        EXPECT_EQ(slotRows(), c.after);
        EXPECT_EQ(slots_.visible(), c.shown);
        EXPECT_EQ(slots_.state.size(), kRecentFilesShown);
    }
}

TEST_F(RecentFilesTest, ShowsTheFirstFiveNonBlankRowsInTableOrder) {
    struct Case {
        const char* label;
        QStringList rows;
        QStringList shown;
    };
    // Blank includes whitespace-only text such as "  ".
    const Case cases[] = {
        {"four filled: the fifth tool hidden", {"A", "B", "C", "D", ""}, {"A", "B", "C", "D"}},
        {"blank rows are skipped", {"", "A", "  ", "B", ""}, {"A", "B"}},
        {"at most five", {"A", "B", "C", "D", "E", "F", "G"}, {"A", "B", "C", "D", "E"}},
        {"none", {"", "", ""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        setSlotRows(c.rows);
        slots_.state.clear();
        Load_RecentFiles(slots_);
        EXPECT_EQ(slots_.visible(), c.shown);
    }
}

// FILE2 counts as a slot row, so opening C leaves C and A in the two rows and drops B, while
// LastFile keeps X.
TEST_F(RecentFilesTest, SlotRowsAreFoundWithoutRegardToLetterCaseAndOtherKeysStayOut) {
    setSlotRows({"A"});
    {
        auto db = Database::open(App().SettingsDBFile);
        db->execute(QStringLiteral("insert into [ini] ([KeyName], [KeyValue]) values ('FILE2', 'B')"));
        db->execute(QStringLiteral("insert into [ini] ([KeyName], [KeyValue]) values ('LastFile', 'X')"));
    }
    Save_RecentFile(QStringLiteral("C"), slots_);
    EXPECT_EQ(slots_.visible(), (QStringList{"C", "A"}));
    auto db = Database::open(App().SettingsDBFile);
    EXPECT_EQ(
        db->scalar(QStringLiteral("select [KeyValue] from [ini] where [KeyName] = 'LastFile'")).toText(),
        "X");
}

// Once App().SettingsDB is reset, Load hides every slot and Save neither shows nor writes
// anything; slotRows still finds the value saved before the reset.
TEST_F(RecentFilesTest, WithoutSettingsDatabaseAllSlotsAreHidden) {
    Save_RecentFile(QStringLiteral("/data/a.ftd"), slots_); // puts a value in slot 1
    App().SettingsDB.reset();
    slots_.state.clear();
    Load_RecentFiles(slots_);
    EXPECT_EQ(slots_.visible(), QStringList());
    EXPECT_EQ(slots_.state.size(), kRecentFilesShown);
    Save_RecentFile(QStringLiteral("/data/b.ftd"), slots_);
    EXPECT_EQ(slots_.visible(), QStringList());
    EXPECT_EQ(slotRows(), (QStringList{"/data/a.ftd", "", "", "", ""}));
}
