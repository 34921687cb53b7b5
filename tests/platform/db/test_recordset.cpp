/*
 * Tests exercise the Recordset layer over a Database created fresh in a temporary directory for
 * each test: moving the cursor, adding, editing, deleting, finding, cloning, and which sources
 * give updatable sets. The RsTest fixture builds Item, which has a counter id and a quoted text
 * default, and Printers, which has no counter, then inserts three Item rows. It also offers
 * helpers to open Item ordered by id and to count rows in the file by a condition. dbErrorOf turns
 * a thrown DbError into its number, so each refusal is checked as an expected integer, and Signals
 * counts emissions of currentChanged and rowsChanged. Many tests compare what a set shows with
 * what a second query or connection reads from the file.
 */
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace jh;

namespace {

// Runs f and returns the number of the DbError it throws, or 0 when f returns normally. Exceptions
// of any other type propagate and fail the test, so an expectation such as 3021 passes only if
// that exact DbError was thrown.
template <typename F> int dbErrorOf(F&& f) {
    try {
        f();
    } catch (const DbError& e) {
        return e.number();
    }
    return 0;
}

// Fills four FieldDef members, with size 0 and a null default when they are not given.
// autoIncrement is left at FieldDef's own default, so a caller sets it afterwards, as SetUp does
// for id.
FieldDef makeField(const QString& name, FieldType type, int size = 0, const QString& dflt = QString()) {
    FieldDef f;
    f.name = name;
    f.type = type;
    f.size = size;
    f.defaultValue = dflt;
    return f;
}

// Item (id, TheName, isPublic, Auto_ID, FontName, Day) with the rows
// ABC (1), abd (2), xyz (3); Printers without a counter.
class RsTest : public ::testing::Test {
protected:
    // Each test gets a new file in its own QTemporaryDir, so numbering starts fresh every time:
    // the three inserts get ids 1, 2 and 3 from the counter. The FontName default is stored with
    // its double quotes. field() returns it as written, while a new row shows the text without the
    // quotes.
    void SetUp() override {
        db = Database::create(dir.filePath("t.ftd"));
        TableDef item;
        item.name = "Item";
        FieldDef id = makeField("id", FieldType::Long);
        id.autoIncrement = true;
        item.fields = {id,
                       makeField("TheName", FieldType::Text, 10),
                       makeField("isPublic", FieldType::Boolean),
                       makeField("Auto_ID", FieldType::Long),
                       makeField("FontName", FieldType::Text, 10, "\"宋体\""),
                       makeField("Day", FieldType::Date)};
        db->createTable(item);
        TableDef printers;
        printers.name = "Printers";
        printers.fields = {makeField("DeviceName", FieldType::Text, 50),
                           makeField("Selected", FieldType::Boolean)};
        db->createTable(printers);
        // order is used and then incremented, so ABC gets Auto_ID 1, abd gets 2 and xyz gets 3.
        int order = 1;
        for (const char* n : {"ABC", "abd", "xyz"})
            db->execute("insert into Item (TheName, Auto_ID) values (?, ?)", {n, order++});
    }

    // Ordering by id makes each position equal the id minus one, so position 0 is ABC with id 1.
    std::unique_ptr<Recordset> items() { return db->openRecordset("select * from Item order by id"); }
    // Counts Item rows in the file itself, not in any set, by placing the condition after where.
    // The default 1=1 counts every row.
    qint64 count(const QString& where = "1=1") {
        return db->scalar("select count(*) from Item where " + where).toLong();
    }

    // dir is declared before db, and members are destroyed in reverse order. So db is closed
    // before the temporary directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<Database> db;
};

// Counts a set's signals.
struct Signals {
    // The lambdas capture this with no context object, so the counts are only meaningful while
    // this object lives. Each test declares it after the set it watches.
    explicit Signals(Recordset& rs) {
        QObject::connect(&rs, &Recordset::currentChanged, [this] { ++current; });
        QObject::connect(&rs, &Recordset::rowsChanged, [this] { ++rows; });
    }
    int current = 0;
    int rows = 0;
};

} // namespace

// ---------------------------------------------------------------- moving

using RecordsetMove = RsTest;

// Printers has no rows, so the set is at BOF and EOF at once and its position is -1. Every move
// and every use of a current row is refused with 3021.
TEST_F(RecordsetMove, EmptySetIsAtBothEnds) {
    auto rs = db->openRecordset("Printers");
    EXPECT_TRUE(rs->isBOF());
    EXPECT_TRUE(rs->isEOF());
    EXPECT_EQ(rs->RecordCount(), 0);
    EXPECT_EQ(rs->AbsolutePosition(), -1);
    // Member-function pointers let one loop call all four moves, and ->* binds each one to the
    // set.
    for (auto op :
         {&Recordset::MoveFirst, &Recordset::MoveLast, &Recordset::MoveNext, &Recordset::MovePrevious})
        EXPECT_EQ(dbErrorOf([&] { (rs.get()->*op)(); }), 3021);
    EXPECT_EQ(dbErrorOf([&] { rs->value("DeviceName"); }), 3021);
    EXPECT_EQ(dbErrorOf([&] { rs->Edit(); }), 3021);
    EXPECT_EQ(dbErrorOf([&] { rs->Delete(); }), 3021);
}

// Trace: the set opens at position 0, and two MoveNext calls reach position 2 (xyz). A third
// passes the end, where AbsolutePosition is -1 and both value and MoveNext throw 3021.
// MovePrevious from EOF returns to the last row. MovePrevious from the first row goes to BOF,
// which is not EOF because rows exist. setAbsolutePosition accepts 0 to RecordCount-1, so 3 with
// three rows gives 3001.
TEST_F(RecordsetMove, WalksBetweenBofAndEof) {
    auto rs = items();
    EXPECT_EQ(rs->RecordCount(), 3);
    EXPECT_FALSE(rs->isBOF());
    EXPECT_EQ(rs->value("TheName").toText(), "ABC"); // opens on the first row
    rs->MoveNext();
    rs->MoveNext();
    EXPECT_EQ(rs->AbsolutePosition(), 2);
    rs->MoveNext();
    EXPECT_TRUE(rs->isEOF());
    EXPECT_EQ(rs->AbsolutePosition(), -1);
    EXPECT_EQ(dbErrorOf([&] { rs->value(0); }), 3021);
    EXPECT_EQ(dbErrorOf([&] { rs->MoveNext(); }), 3021);
    rs->MovePrevious();
    EXPECT_EQ(rs->value("TheName").toText(), "xyz");
    rs->MoveFirst();
    rs->MovePrevious();
    EXPECT_TRUE(rs->isBOF());
    EXPECT_FALSE(rs->isEOF());
    EXPECT_EQ(dbErrorOf([&] { rs->MovePrevious(); }), 3021);
    rs->MoveNext();
    EXPECT_EQ(rs->value("TheName").toText(), "ABC");
    rs->setAbsolutePosition(1);
    EXPECT_EQ(rs->value("TheName").toText(), "abd");
    EXPECT_EQ(dbErrorOf([&] { rs->setAbsolutePosition(3); }), 3001);
    rs->MoveLast();
    EXPECT_EQ(rs->value("id").toLong(), 3);
}

// The seven calls from MoveNext through setBookmark each emit currentChanged once, while reading
// Bookmark emits nothing. The matching FindFirst moves from position 2 to abd. That FindFirst,
// Requery and Delete each add one to the count, giving 10, and only Requery and Delete emit
// rowsChanged.
TEST_F(RecordsetMove, CurrentChangedOnEveryMove) {
    auto rs = items();
    Signals s(*rs);
    rs->MoveNext();
    rs->MoveLast();
    rs->MovePrevious();
    rs->MoveFirst();
    rs->setAbsolutePosition(2);
    const qint64 mark = rs->Bookmark();
    rs->MoveFirst();
    rs->setBookmark(mark);
    EXPECT_EQ(s.current, 7);
    rs->FindFirst("TheName = 'none'"); // no match: no move
    EXPECT_EQ(s.current, 7);
    rs->FindFirst("TheName = 'abd'");
    rs->Requery();
    rs->Delete();
    EXPECT_EQ(s.current, 10);
    EXPECT_EQ(s.rows, 2); // Requery and Delete
}

// ---------------------------------------------------------------- adding

using RecordsetAddNew = RsTest;

// AddNew hands out the counter at once: with ids 1 to 3 used, the new row shows 4 before Update. A
// second connection's insert then gets 5, so the number is already reserved in the file, not only
// in the set.
TEST_F(RecordsetAddNew, CounterIsKnownBeforeUpdate) {
    auto rs = items();
    rs->MoveNext();
    const qint64 before = rs->Bookmark();
    rs->AddNew();
    EXPECT_EQ(rs->EditMode(), Recordset::EditAdd);
    EXPECT_EQ(rs->value("id").toLong(), 4);
    // The number is taken: a row another connection adds meanwhile gets the next.
    auto other = Database::open(db->path());
    other->execute("insert into Item (TheName) values ('other')");
    EXPECT_EQ(other->scalar("select id from Item where TheName = 'other'").toLong(), 5);
    // After Update the cursor returns to abd's bookmark. The new row is appended at the end of the
    // set rather than placed in id order, and LastModified gives its bookmark.
    rs->setValue("TheName", "new");
    rs->Update();
    EXPECT_EQ(count("id = 4 and TheName = 'new'"), 1);
    // Back on the row that was current before AddNew; the new row is appended.
    EXPECT_EQ(rs->Bookmark(), before);
    EXPECT_EQ(rs->RecordCount(), 4);
    rs->setBookmark(rs->LastModified());
    EXPECT_EQ(rs->value("TheName").toText(), "new");
    // The new row is last in the set, so one MoveNext from it reaches EOF.
    rs->MoveNext();
    EXPECT_TRUE(rs->isEOF());
}

// CancelUpdate drops the row: the file and the set still hold three rows and the cursor is back on
// ABC, but number 4 stays used, so the next AddNew shows 5. Moving while in EditAdd drops the row
// in the same way.
TEST_F(RecordsetAddNew, CancelledRowLeavesNothingButUsesItsNumber) {
    auto rs = items();
    rs->AddNew();
    EXPECT_EQ(rs->value("id").toLong(), 4);
    rs->setValue("TheName", "gone");
    rs->CancelUpdate();
    EXPECT_EQ(rs->EditMode(), Recordset::EditNone);
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(rs->RecordCount(), 3);
    EXPECT_EQ(rs->value("TheName").toText(), "ABC");
    rs->AddNew();
    EXPECT_EQ(rs->value("id").toLong(), 5);
    rs->MoveFirst(); // moving away drops the new row too
    EXPECT_EQ(rs->EditMode(), Recordset::EditNone);
    EXPECT_EQ(count(), 3);
}

// Ids continue after the highest number ever handed out, not the highest still in the table.
// Deleting xyz (3) and then adding gives 4. Deleting every row and adding gives 5. A plain SQL
// insert after that gets 6.
TEST_F(RecordsetAddNew, IdsAreNeverReused) {
    auto rs = items();
    rs->MoveLast();
    rs->Delete();
    rs->AddNew();
    EXPECT_EQ(rs->value("id").toLong(), 4);
    rs->Update();
    db->execute("Delete * from Item");
    auto again = items();
    again->AddNew();
    EXPECT_EQ(again->value("id").toLong(), 5);
    again->Update();
    // A row added by a statement also comes after every number handed out.
    db->execute("insert into Item (TheName) values ('s')");
    EXPECT_EQ(db->scalar("select max(id) from Item").toLong(), 6);
}

// A new row shows the field default without its quotes, a Boolean False for the Yes/No field, and
// Null for a text field with no default. Writing Null to the Yes/No field stores False, which the
// count checks.
TEST_F(RecordsetAddNew, NewRowShowsDefaultsAndYesNoFalse) {
    auto rs = items();
    rs->AddNew();
    EXPECT_EQ(rs->value("FontName").toText(), "宋体");
    EXPECT_EQ(rs->value("isPublic").type(), VarType::Boolean);
    EXPECT_FALSE(rs->value("isPublic").toBool());
    EXPECT_TRUE(rs->value("TheName").isNull());
    rs->setValue("isPublic", Variant()); // Null reads False
    rs->Update();
    EXPECT_EQ(count("id = 4 and FontName = '宋体' and isPublic = False"), 1);
}

// A counter value set by hand is kept and raises the next number, so after 40 the next AddNew
// shows 41. A value that is already taken gives 3022, and the set stays in EditAdd so the row can
// still be mended.
TEST_F(RecordsetAddNew, GivenCounterValueIsKept) {
    auto rs = items();
    rs->AddNew();
    rs->setValue("id", 40);
    rs->setValue("TheName", "copied");
    rs->Update();
    EXPECT_EQ(count("id = 40"), 1);
    rs->AddNew();
    EXPECT_EQ(rs->value("id").toLong(), 41);
    rs->CancelUpdate();
    // An id that is taken is refused, and the row stays in AddNew.
    rs->AddNew();
    rs->setValue("id", 1);
    EXPECT_EQ(dbErrorOf([&] { rs->Update(); }), 3022);
    EXPECT_EQ(rs->EditMode(), Recordset::EditAdd);
}

// Printers has no counter, so the new row gets its identity when Update inserts it, and MoveFirst
// then finds it. Selected shows False when left unset, and after the edit the stored value reads
// back through scalar as the text True.
TEST_F(RecordsetAddNew, TableWithoutCounterTakesItsRowidAtUpdate) {
    auto rs = db->openRecordset("Printers");
    rs->AddNew();
    rs->setValue("DeviceName", "PDF");
    rs->Update();
    rs->MoveFirst();
    EXPECT_EQ(rs->value("DeviceName").toText(), "PDF");
    EXPECT_FALSE(rs->value("Selected").toBool());
    rs->Edit();
    rs->setValue("Selected", true);
    rs->Update();
    EXPECT_EQ(db->scalar("select Selected from Printers").toText(), "True");
}

// However a new row is made, the set shows what the file holds, as a set
// opened afterwards reads it.
TEST_F(RecordsetAddNew, NewRowShowsWhatTheFileHolds) {
    // A second connection, opened before any case runs, for the case whose trigger is created
    // after its set has been opened.
    auto other = Database::open(db->path());
    // Loose is created by plain SQL, so its columns carry only SQLite affinities rather than this
    // layer's field types. Column f replaces a Null with its default because of its on conflict
    // replace clause.
    db->execute("create table Loose (a numeric, b text, c, d real, e int, "
                "f varchar(3) not null on conflict replace default 'x', g blob)");
    // The trigger rewrites Auto_ID after the insert, so the file holds a value the set never
    // wrote; the set must read the row back to agree.
    const QString bump = "create trigger if not exists Bump after insert on Item begin "
                         "update Item set Auto_ID = 99 where id = new.id; end";
    // Each case gives a label, the source to open, what to set between AddNew and Update, and a
    // step to run before opening, which does nothing unless given.
    const struct {
        const char* what;
        const char* source;
        std::function<void(Recordset&)> fill; // between AddNew and Update
        std::function<void()> before = [] {}; // before the set is opened
    } cases[] = {
        {"defaults only", "Item", [](Recordset&) {}},
        {"values in their fields' form", "Item",
         [](Recordset& rs) {
             rs.setValue("TheName", "new");
             rs.setValue("Auto_ID", "12");
             rs.setValue("isPublic", "yes");
             rs.setValue("Day", "2024/1/5 8:30");
         }},
        {"a time finer than the second", "Item",
         [](Recordset& rs) { rs.setValue("Day", Variant::fromDateSerial(45296.123456789)); }},
        {"the empty text", "Item", [](Recordset& rs) { rs.setValue("TheName", ""); }},
        {"a Null counter", "Item", [](Recordset& rs) { rs.setValue("id", Variant()); }},
        {"Null for Yes/No and a default", "Item",
         [](Recordset& rs) {
             rs.setValue("isPublic", Variant());
             rs.setValue("FontName", Variant());
         }},
        {"computed columns", "select *, TheName & '!' as Shout, Auto_ID * 2 as Twice from Item",
         [](Recordset& rs) {
             rs.setValue("TheName", "x");
             rs.setValue("Auto_ID", 4);
         }},
        {"one column twice", "select TheName, TheName as Again, id from Item",
         [](Recordset& rs) { rs.setValue("Again", "x"); }},
        {"a trigger", "Item", [](Recordset& rs) { rs.setValue("Auto_ID", 1); }, [&] { db->execute(bump); }},
        {"a trigger made by another connection after opening", "Item",
         [&](Recordset& rs) {
             other->execute(bump);
             rs.setValue("Auto_ID", 1);
         }},
        {"columns this layer did not make", "Loose",
         [](Recordset& rs) {
             rs.setValue("a", "1.50");
             rs.setValue("b", 12);
             rs.setValue("c", "12");
             rs.setValue("d", 2);
             rs.setValue("e", "7");
             rs.setValue("f", Variant());
             rs.setValue("g", "bin");
         }},
    };
    // Each case adds two rows through one set, so a second row added after the first is checked as
    // well. After each Update the set moves to the new row, and the last row of a freshly opened
    // set must match it field by field: same type, equal value, same text, and the same Null-ness
    // of that text. The trigger is dropped after every case so it does not carry into later cases.
    for (const auto& c : cases) {
        c.before();
        auto rs = db->openRecordset(c.source);
        for (int round = 0; round < 2; ++round) {
            rs->AddNew();
            c.fill(*rs);
            rs->Update();
            rs->setBookmark(rs->LastModified());
            auto fresh = db->openRecordset(c.source);
            fresh->MoveLast();
            for (int i = 0; i < rs->fieldCount(); ++i) {
                const Variant shown = rs->value(i), stored = fresh->value(i);
                EXPECT_EQ(shown.type(), stored.type()) << c.what << " " << qPrintable(rs->fieldName(i));
                EXPECT_TRUE(shown == stored) << c.what << " " << qPrintable(rs->fieldName(i));
                EXPECT_EQ(shown.toText(), stored.toText()) << c.what << " " << qPrintable(rs->fieldName(i));
                EXPECT_EQ(shown.toText().isNull(), stored.toText().isNull())
                    << c.what << " " << qPrintable(rs->fieldName(i));
            }
        }
        db->execute("drop trigger if exists Bump");
    }
}

// Two sets over the same statement, used by turns: each keeps its own rows and
// takes its own numbers.
TEST_F(RecordsetAddNew, TwoSetsOverOneStatementByTurns) {
    // Each AddNew takes the next number at once, so a gets 4, 6, 8 and 10 and b gets 5, 7, 9 and
    // 11, whatever order the Updates run in. Odd rounds update b first to show that the order does
    // not matter.
    auto a = items();
    auto b = items();
    for (int round = 0; round < 4; ++round) {
        a->AddNew();
        b->AddNew();
        EXPECT_EQ(a->value("id").toLong(), 4 + 2 * round);
        EXPECT_EQ(b->value("id").toLong(), 5 + 2 * round);
        a->setValue("TheName", QString("a%1").arg(round));
        b->setValue("TheName", QString("b%1").arg(round));
        if (round % 2) {
            b->Update();
            a->Update();
        } else {
            a->Update();
            b->Update();
        }
    }
    // Each set shows the three starting rows followed only by its own four added rows, at
    // positions 3 to 6. So RecordCount is 7 even though the file holds 11 rows.
    for (auto* rs : {a.get(), b.get()}) {
        EXPECT_EQ(rs->RecordCount(), 7);
        const QString prefix = rs == a.get() ? "a" : "b";
        rs->setAbsolutePosition(3);
        for (int round = 0; round < 4; ++round, rs->MoveNext()) {
            EXPECT_EQ(rs->value("TheName").toText(), prefix + QString::number(round));
            EXPECT_EQ(rs->value("id").toLong(), (rs == a.get() ? 4 : 5) + 2 * round);
            EXPECT_EQ(rs->value("FontName").toText(), "宋体");
        }
    }
    EXPECT_EQ(count("TheName like 'a?' and id % 2 = 0"), 4);
    EXPECT_EQ(count("TheName like 'b?' and id % 2 = 1"), 4);
    // Edits and deletes by turns as well.
    a->MoveFirst();
    b->MoveFirst();
    a->Edit();
    b->Edit();
    b->setValue("Auto_ID", 20);
    a->setValue("TheName", "first");
    a->Update();
    b->Update();
    EXPECT_EQ(count("id = 1 and TheName = 'first' and Auto_ID = 20"), 1);
    EXPECT_EQ(a->value("Auto_ID").toLong(), 1); // a's copy of the row is as a wrote it
    // b deletes its last row (id 11) and a deletes its second-to-last (id 8), leaving 11 - 2 = 9
    // rows in the file.
    b->MoveLast();
    b->Delete();
    a->MoveLast();
    a->MovePrevious();
    a->Delete();
    EXPECT_EQ(count(), 9);
}

// A row the file refuses stays in AddNew; mended, it goes in, and the next
// rows after it.
TEST_F(RecordsetAddNew, RefusedRowMendedGoesIn) {
    // id 2 is taken, so Update throws 3022 and the row stays in EditAdd with TheName still set.
    // Changing id to 50 lets it go in, and the next counter is 51. RecordCount 5 is the three
    // starting rows plus the two added.
    auto rs = items();
    rs->AddNew();
    rs->setValue("id", 2);
    rs->setValue("TheName", "mended");
    EXPECT_EQ(dbErrorOf([&] { rs->Update(); }), 3022);
    rs->setValue("id", 50);
    rs->Update();
    rs->AddNew();
    EXPECT_EQ(rs->value("id").toLong(), 51);
    rs->Update();
    EXPECT_EQ(count("id = 50 and TheName = 'mended'"), 1);
    EXPECT_EQ(count("id = 51 and FontName = '宋体'"), 1);
    EXPECT_EQ(rs->RecordCount(), 5);
}

// ---------------------------------------------------------------- editing

using RecordsetEdit = RsTest;

// Update reads the row back from the file: the Day text becomes a Date shown as 2024-01-05, the
// Null FontName stays Null, and the cursor stays put. LastModified equals the current bookmark,
// and rowsChanged fires once.
TEST_F(RecordsetEdit, UpdateReadsTheRowBackFromTheFile) {
    auto rs = items();
    Signals s(*rs);
    rs->Edit();
    rs->setValue("Day", "2024/1/5");
    rs->setValue("Auto_ID", "12");
    rs->setValue("FontName", Variant());
    EXPECT_EQ(rs->value("Auto_ID").type(), VarType::Long); // converted when set
    rs->Update();
    EXPECT_EQ(rs->EditMode(), Recordset::EditNone);
    EXPECT_EQ(rs->value("Day").type(), VarType::Date);
    EXPECT_EQ(rs->value("Day").toText(), "2024-01-05");
    EXPECT_EQ(rs->value("Auto_ID").toLong(), 12);
    EXPECT_TRUE(rs->value("FontName").isNull());
    EXPECT_EQ(rs->LastModified(), rs->Bookmark());
    EXPECT_EQ(count("Auto_ID = 12 and Day = #2024-01-05#"), 1);
    EXPECT_EQ(s.rows, 1);
    // Only the fields set are written: a change made meanwhile elsewhere stays.
    rs->Edit();
    db->execute("update Item set FontName = 'x' where id = 1");
    rs->setValue("TheName", "abc2");
    rs->Update();
    EXPECT_EQ(rs->value("FontName").toText(), "x");
}

// The operations run in order against one set, and from the seventh entry on they run inside the
// Edit that entry begins. A text of 11 characters exceeds TheName's size of 10. None of the
// refusals changes the row: TheName still reads ABC, and after CancelUpdate the file is unchanged.
TEST_F(RecordsetEdit, RefusalsLeaveTheRowAsItWas) {
    auto rs = items();
    const struct {
        std::function<void()> op;
        int number;
    } refused[] = {
        {[&] { rs->setValue("TheName", "x"); }, 3020}, // no Edit yet
        {[&] { rs->Update(); }, 3020},
        {[&] { rs->CancelUpdate(); }, 3020},
        {[&] { rs->value("Nothing"); }, 3265},
        {[&] { rs->field("Nothing"); }, 3265},
        {[&] { rs->value(99); }, 3265},
        {[&] {
             rs->Edit();
             rs->setValue("TheName", "12345678901");
         },
         3163},
        {[&] { rs->setValue("Auto_ID", "abc"); }, 3421},
        {[&] { rs->setValue("Day", "tomorrow"); }, 3421},
        {[&] { rs->setValue("id", 9); }, 3164}, // the counter of a stored row
        {[&] { rs->setValue("Nothing", 1); }, 3265},
    };
    for (const auto& r : refused)
        EXPECT_EQ(dbErrorOf(r.op), r.number);
    EXPECT_EQ(rs->EditMode(), Recordset::EditInProgress);
    EXPECT_EQ(rs->value("TheName").toText(), "ABC");
    rs->CancelUpdate();
    EXPECT_EQ(count("TheName = 'ABC' and id = 1"), 1);
}

// ---------------------------------------------------------------- deleting

using RecordsetDelete = RsTest;

// Delete removes the row from the file and the set at once, but the cursor keeps its place. The
// set is neither BOF nor EOF, yet reading, editing or deleting that row gives 3167. Moves skip the
// gap: MoveNext from the deleted abd reaches xyz, and MovePrevious from there reaches ABC at
// position 0.
TEST_F(RecordsetDelete, DeletedRowStaysCurrentUntilAMove) {
    auto rs = items();
    rs->MoveNext();
    rs->Delete();
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(rs->RecordCount(), 2);
    EXPECT_FALSE(rs->isBOF());
    EXPECT_FALSE(rs->isEOF());
    EXPECT_EQ(dbErrorOf([&] { rs->value("TheName"); }), 3167);
    EXPECT_EQ(dbErrorOf([&] { rs->Edit(); }), 3167);
    EXPECT_EQ(dbErrorOf([&] { rs->Delete(); }), 3167);
    rs->MoveNext();
    EXPECT_EQ(rs->value("TheName").toText(), "xyz");
    rs->MovePrevious(); // skips the deleted row
    EXPECT_EQ(rs->value("TheName").toText(), "ABC");
    EXPECT_EQ(rs->AbsolutePosition(), 0);
}

// Trace: xyz is deleted, and MoveNext past it reaches EOF. MovePrevious lands on abd, which is
// deleted, then MoveFirst goes to ABC, which is deleted too. With no rows left, MoveNext from the
// deleted row does not throw and leaves the set at both ends.
TEST_F(RecordsetDelete, DeletingTheLastRowsEndsPastTheEnd) {
    auto rs = items();
    rs->MoveLast();
    rs->Delete();
    rs->MoveNext();
    EXPECT_TRUE(rs->isEOF());
    rs->MovePrevious();
    EXPECT_EQ(rs->value("TheName").toText(), "abd");
    rs->Delete();
    rs->MoveFirst();
    rs->Delete();
    EXPECT_EQ(rs->RecordCount(), 0);
    rs->MoveNext();
    EXPECT_TRUE(rs->isEOF());
    EXPECT_TRUE(rs->isBOF());
    EXPECT_EQ(count(), 0);
}

// ---------------------------------------------------------------- find

using RecordsetFind = RsTest;

// Find compares as the database does: 'abc' matches ABC regardless of case, and like uses * as its
// wildcard. FindFirst searches from the start even though the cursor is on the last row. FindNext
// starts after the current row, so from ABC it finds abd and then nothing, which sets NoMatch and
// leaves the cursor where it was.
TEST_F(RecordsetFind, FindComparesAsTheDatabaseDoes) {
    auto rs = items();
    rs->MoveLast();
    rs->FindFirst("TheName='abc'");
    EXPECT_FALSE(rs->NoMatch());
    EXPECT_EQ(rs->value("id").toLong(), 1);
    rs->FindNext("TheName like 'AB*'");
    EXPECT_EQ(rs->value("id").toLong(), 2);
    rs->FindNext("TheName like 'AB*'");
    EXPECT_TRUE(rs->NoMatch());
    EXPECT_EQ(rs->value("id").toLong(), 2); // stays where it was
    rs->FindFirst("[Auto_ID] > 1 and isPublic = False");
    EXPECT_EQ(rs->value("id").toLong(), 2);
    // A row added through the set is found as well.
    rs->AddNew();
    rs->setValue("TheName", "Added");
    rs->Update();
    // The row added through the set is found with a double-quoted literal in a different case.
    rs->FindFirst("TheName = \"added\"");
    EXPECT_FALSE(rs->NoMatch());
    EXPECT_EQ(rs->value("TheName").toText(), "Added");
}

// distinct makes the set read-only, yet Find still works on it, including on the computed column
// o. Ordered by TheName the rows are ABC (o 10), abd (o 20) and xyz (o 30). So the first o >= 20
// is abd, the next is xyz, and 'XYZ' matches xyz at position 2.
TEST_F(RecordsetFind, ReadOnlySetsFindByValues) {
    auto rs = db->openRecordset("select distinct TheName, Auto_ID * 10 as o from Item order by TheName");
    EXPECT_FALSE(rs->updatable());
    rs->FindFirst("o >= 20");
    EXPECT_FALSE(rs->NoMatch());
    EXPECT_EQ(rs->value("TheName").toText(), "abd");
    rs->FindNext("o >= 20");
    EXPECT_EQ(rs->value("TheName").toText(), "xyz");
    rs->FindFirst("TheName = 'XYZ'");
    EXPECT_EQ(rs->AbsolutePosition(), 2);
    rs->FindFirst("TheName = 'none'");
    EXPECT_TRUE(rs->NoMatch());
}

// ---------------------------------------------------------------- clones

using RecordsetClone = RsTest;

// A clone shares its original's rows and bookmarks. A bookmark from one positions the other, and
// an edit, delete or add made through either is seen by both. Both emit rowsChanged for all three
// changes, making 3 each.
TEST_F(RecordsetClone, ClonesShareRowsAndBookmarks) {
    auto rs = items();
    auto copy = rs->Clone();
    Signals original(*rs), cloned(*copy);
    rs->MoveLast();
    copy->setBookmark(rs->Bookmark());
    EXPECT_EQ(copy->value("TheName").toText(), "xyz");

    copy->Edit();
    copy->setValue("TheName", "changed");
    copy->Update();
    EXPECT_EQ(rs->value("TheName").toText(), "changed"); // seen through the original

    copy->Delete();
    EXPECT_EQ(dbErrorOf([&] { rs->value("TheName"); }), 3167);
    EXPECT_EQ(rs->RecordCount(), 2);

    rs->MoveFirst();
    rs->AddNew();
    rs->setValue("TheName", "fourth");
    rs->Update();
    EXPECT_EQ(copy->RecordCount(), 3);
    copy->setBookmark(rs->LastModified());
    EXPECT_EQ(copy->value("TheName").toText(), "fourth");
    EXPECT_EQ(original.rows, 3);
    EXPECT_EQ(cloned.rows, 3);
}

// Before Requery the set does not see the row inserted by SQL. Requery rereads only rs: its count
// rises to 4 and it reopens at position 0, while the clone keeps its row. A bookmark taken before
// Requery then gives 3159.
TEST_F(RecordsetClone, RequeryReadsAgainAndClonesKeepTheirRow) {
    auto rs = items();
    auto copy = rs->Clone();
    copy->MoveLast();
    db->execute("insert into Item (TheName) values ('late')");
    EXPECT_EQ(rs->RecordCount(), 3);
    rs->MoveLast();
    const qint64 old = rs->Bookmark();
    rs->Requery();
    EXPECT_EQ(rs->RecordCount(), 4);
    EXPECT_EQ(rs->AbsolutePosition(), 0);
    EXPECT_EQ(copy->value("TheName").toText(), "xyz");
    EXPECT_EQ(dbErrorOf([&] { rs->setBookmark(old); }), 3159); // bookmarks of the old rows are gone
}

// ---------------------------------------------------------------- sets

using RecordsetSource = RsTest;

// A select over one table stays updatable despite aliases, top, a parameter, brackets and order
// by. The field lookup ignores case and returns the table column's type and size. With xyz
// excluded and ordered by TheName, the rows are ABC and then abd, so MoveLast edits id 2.
TEST_F(RecordsetSource, SelectOfOneTableIsUpdatable) {
    auto rs = db->openRecordset(
        "select top 2 TheName as N, Auto_ID from [Item] where TheName <> ? order by TheName", {"xyz"});
    EXPECT_TRUE(rs->updatable());
    EXPECT_EQ(rs->fieldCount(), 2); // the rowid read along stays hidden
    EXPECT_EQ(rs->fieldName(0), "N");
    EXPECT_EQ(rs->field("n").type, FieldType::Text);
    EXPECT_EQ(rs->field("n").size, 10);
    EXPECT_EQ(rs->RecordCount(), 2);
    rs->MoveLast();
    rs->Edit();
    rs->setValue("N", "renamed");
    rs->Update();
    EXPECT_EQ(rs->value("N").toText(), "renamed");
    EXPECT_EQ(count("id = 2 and TheName = 'renamed'"), 1);
    // The counter of a table is still reserved when the set does not show it.
    rs->AddNew();
    rs->setValue("N", "hidden id");
    rs->Update();
    EXPECT_EQ(count("id = 4 and TheName = 'hidden id'"), 1);
}

// Opening by a table name, in any case, gives all six fields with their table definitions. source
// returns the text as it was given. fieldIndex ignores case and returns -1 for an unknown name.
TEST_F(RecordsetSource, TableNameGivesTheWholeTableAndItsDefinitions) {
    auto rs = db->openRecordset("item");
    EXPECT_TRUE(rs->updatable());
    EXPECT_EQ(rs->source(), "item");
    EXPECT_EQ(rs->fieldCount(), 6);
    const FieldDef id = rs->field(0);
    EXPECT_TRUE(id.autoIncrement);
    EXPECT_EQ(rs->field("FontName").defaultValue, "\"宋体\"");
    EXPECT_EQ(rs->field("Day").type, FieldType::Date);
    EXPECT_EQ(rs->fieldIndex("THENAME"), 1);
    EXPECT_EQ(rs->fieldIndex("nothing"), -1);
    EXPECT_EQ(&rs->database(), db.get());
}

// distinct, aggregates, joins and group by each give a read-only set that refuses AddNew, Edit and
// Delete with 3027. A computed column does not make the set read-only: its type comes out as Long,
// and only setting that column is refused, with 3164. A connection opened with true as its second
// argument gives a set that is not updatable even for a whole table.
TEST_F(RecordsetSource, OtherSetsAreReadOnly) {
    for (const char* sql :
         {"select distinct TheName from Item", "select count(*) as n from Item",
          "select a.TheName from Item a, Printers p", "select TheName from Item group by TheName"}) {
        auto rs = db->openRecordset(sql);
        EXPECT_FALSE(rs->updatable()) << sql;
        EXPECT_EQ(dbErrorOf([&] { rs->AddNew(); }), 3027) << sql;
        EXPECT_EQ(dbErrorOf([&] { rs->Edit(); }), 3027) << sql;
        EXPECT_EQ(dbErrorOf([&] { rs->Delete(); }), 3027) << sql;
    }
    auto computed = db->openRecordset("select TheName, Auto_ID * 2 as twice from Item order by id");
    EXPECT_TRUE(computed->updatable());
    EXPECT_EQ(computed->field("twice").type, FieldType::Long);
    computed->Edit();
    EXPECT_EQ(dbErrorOf([&] { computed->setValue("twice", 1); }), 3164);

    auto readOnly = Database::open(db->path(), true);
    auto rs = readOnly->openRecordset("Item");
    EXPECT_FALSE(rs->updatable());
    EXPECT_EQ(dbErrorOf([&] { rs->AddNew(); }), 3027);
}

// After the Database is destroyed, moving and reading still work on the rows read at opening.
// Edit, Requery and database() throw 3420 instead.
TEST_F(RecordsetSource, SetOutlivingItsDatabaseFailsCleanly) {
    auto rs = items();
    db.reset();
    rs->MoveNext();
    EXPECT_EQ(rs->value("TheName").toText(), "abd"); // the rows were read at opening
    EXPECT_EQ(dbErrorOf([&] { rs->Edit(); }), 3420);
    EXPECT_EQ(dbErrorOf([&] { rs->Requery(); }), 3420);
    EXPECT_EQ(dbErrorOf([&] { rs->database(); }), 3420);
}
