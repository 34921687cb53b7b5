/*
 * Checks RecordsetModel, the Qt item model over a Recordset: fields become columns, records become
 * rows, and the model's current row and the recordset's position follow each other in both
 * directions. Each test starts from a fresh Items table in a temporary database, holding three
 * rows ordered by id, one of them with a null Amount, and SetUp hands its recordset to the model.
 * Cells are read and written through the model's roles, while the database is queried directly to
 * see what a write actually stored. A QTableView bound with Bind_Recordset_View, and its
 * RecordsetDelegate, is used to check the view's current row, its selection and where a check box
 * sits and how it takes clicks.
 */
#include "platform/widgets/RecordsetModel.h"

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"
#include "support/MessageLog.h"

#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace jh;

namespace {

using Messages = test::MessageLog;

// Builds a field definition. Size matters only for the Text field, whose limit of 8 is what the
// refused-write test goes past.
FieldDef field(const QString& name, FieldType type, int size = 0) {
    FieldDef f;
    f.name = name;
    f.type = type;
    f.size = size;
    return f;
}

class RecordsetModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh database file in the temporary folder for each test, so writes from one test
        // never reach another.
        db = Database::create(dir.filePath("model.mdb"));
        TableDef t;
        t.name = "Items";
        FieldDef id = field("id", FieldType::Long);
        // The tests read rows by id and take the three inserts below to get ids 1, 2 and 3, so
        // model row r holds id r + 1.
        id.autoIncrement = true;
        t.fields = {id, field("TheName", FieldType::Text, 8), field("Amount", FieldType::Double),
                    field("isPublic", FieldType::Boolean)};
        db->createTable(t);
        db->execute("insert into Items (TheName, Amount, isPublic) values ('a', 1.5, True)");
        db->execute("insert into Items (TheName, Amount, isPublic) values ('b', 2, False)");
        // Row 2 holds a null Amount, which the model shows as empty text.
        db->execute("insert into Items (TheName, Amount, isPublic) values ('c', null, False)");
        // Ordered by id, the model's rows follow the insert order: 'a', 'b', 'c'.
        rs = db->openRecordset("select * from Items order by id");
        model.setRecordset(rs.get());
    }
    // Detaches the recordset from the model before the fixture's members are destroyed.
    void TearDown() override { model.setRecordset(nullptr); }

    // Display text of a cell, read through the model's default role.
    QString text(int row, int column) const { return model.data(model.index(row, column)).toString(); }
    // Reads the database directly rather than the recordset, so it shows only what a write
    // actually stored.
    Variant storedAmount(int id) const { return db->scalar("select Amount from Items where id = ?", {id}); }

    // Declared first, the folder is destroyed last, after the database file that lives in it.
    QTemporaryDir dir;
    std::unique_ptr<Database> db;
    std::unique_ptr<Recordset> rs;
    RecordsetModel model;
    // Collects the message boxes shown during a test; the refused-write test reads its shown list.
    Messages messages;
};

TEST_F(RecordsetModelTest, ShowsFieldsAsColumnsAndRecordsAsRows) {
    // Three records and four fields: id, TheName, Amount and isPublic.
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "TheName");
    EXPECT_EQ(text(0, 1), "a");
    EXPECT_EQ(text(0, 2), "1.5");
    EXPECT_EQ(text(2, 2), ""); // Null
    // The Boolean column answers CheckStateRole: row 0 was inserted True, row 1 False.
    EXPECT_EQ(model.data(model.index(0, 3), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(model.data(model.index(1, 3), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // A text column has no check state at all, rather than an unchecked one.
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::CheckStateRole).isValid());
}

TEST_F(RecordsetModelTest, ChosenColumnsWithCaptionsUnboundAndMissingFields) {
    // Each pair is a field and a caption. An empty field gives an unbound column, a field the
    // recordset lacks keeps its own name as header when no caption is given, and 'amount' finds
    // Amount.
    model.setColumns({{"TheName", "名称"}, {"", "备注"}, {"NoSuchField", ""}, {"amount", ""}});
    EXPECT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "名称");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "NoSuchField");
    EXPECT_EQ(text(1, 0), "b");
    // Unbound and missing columns show empty text and, further down, refuse editing.
    EXPECT_EQ(text(1, 1), "");
    EXPECT_EQ(text(1, 2), "");
    EXPECT_EQ(text(1, 3), "2"); // field names match without regard to case
    EXPECT_FALSE(model.flags(model.index(1, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(1, 2)) & Qt::ItemIsEditable);
}

TEST_F(RecordsetModelTest, CurrentRowFollowsTheRecordsetBothWays) {
    // The spy records currentRowChanged, which fires when the recordset itself moves, not only
    // when the model moves it.
    QSignalSpy spy(&model, &RecordsetModel::currentRowChanged);
    EXPECT_EQ(model.currentRow(), 0);
    rs->MoveNext();
    EXPECT_EQ(model.currentRow(), 1);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), 1);
    // Moving the model moves the recordset: row 2 is 'c'.
    EXPECT_TRUE(model.setCurrentRow(2));
    EXPECT_EQ(rs->value("TheName").toText(), "c");
    // Row 3 equals the row count and -1 lies before the first row: both are refused, and the
    // recordset stays on 'c'.
    EXPECT_FALSE(model.setCurrentRow(3));
    EXPECT_FALSE(model.setCurrentRow(-1));
    EXPECT_EQ(rs->value("TheName").toText(), "c");
    rs->MoveNext();
    // Past the last record the model has no current row and reports -1.
    EXPECT_EQ(model.currentRow(), -1); // past the end
}

TEST_F(RecordsetModelTest, AViewKeepsInStepWithTheRecordset) {
    QTableView view;
    // Binds the view both ways: the recordset's row becomes the view's current index, and a
    // current index set in the view moves the recordset.
    Bind_Recordset_View(view, model);
    EXPECT_EQ(view.currentIndex().row(), 0);
    rs->MoveLast();
    EXPECT_EQ(view.currentIndex().row(), 2);
    // Choosing row 1 in the view moves the recordset to 'b' and selects that whole row.
    view.setCurrentIndex(model.index(1, 1));
    EXPECT_EQ(rs->value("TheName").toText(), "b");
    ASSERT_NE(view.selectionModel(), nullptr);
    EXPECT_TRUE(view.selectionModel()->isRowSelected(1, QModelIndex()));

    // Rows re-read after a change elsewhere: the view still shows the
    // recordset's row.
    rs->Delete();
    // Delete removes 'b' at row 1, and MoveNext then reaches 'c'. The re-read rows put 'c' at row
    // 1 of the two left, and the view's current index follows it there.
    rs->MoveNext();
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(view.currentIndex().row(), 1);
    EXPECT_EQ(text(1, 1), "c");
}

TEST_F(RecordsetModelTest, YesNoCellsPlaceTheirBoxByTheColumnAndToggleOnAClick) {
    QTableView view;
    Bind_Recordset_View(view, model);
    // The binding gives the view a RecordsetDelegate; its checkRect is where a cell's check box is
    // placed.
    auto* delegate = qobject_cast<RecordsetDelegate*>(view.itemDelegate());
    ASSERT_NE(delegate, nullptr);
    view.resize(500, 200);
    view.show();
    const QModelIndex cell = model.index(1, 3);
    // Builds the style option the view itself would paint the cell with, so the box is placed just
    // as on screen.
    auto boxOf = [&] {
        QStyleOptionViewItem option;
        option.initFrom(view.viewport());
        option.widget = &view;
        option.rect = view.visualRect(cell);
        return delegate->checkRect(option, cell);
    };
    const QRect rect = view.visualRect(cell);
    EXPECT_LT(boxOf().center().x(), rect.center().x()); // left by default
    // The column's alignment moves the box: once centred, the box's centre lies within a pixel of
    // the cell's.
    model.setColumnAlignment(3, Qt::AlignHCenter | Qt::AlignVCenter);
    const QRect box = boxOf();
    EXPECT_LE(std::abs(box.center().x() - rect.center().x()), 1);
    // A non-Boolean column has no box and gets a null rectangle.
    EXPECT_TRUE(delegate->checkRect(QStyleOptionViewItem(), model.index(1, 1)).isNull());

    // A click on the box of row 1 (id 2, stored False) writes True through to the database.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_TRUE(db->scalar("select isPublic from Items where id = 2").toBool());
    // A click beside the box does not toggle it.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 2, rect.center().y()));
    // Two pixels in from the cell's left edge is away from the centred box, so the stored value
    // stays True.
    EXPECT_TRUE(db->scalar("select isPublic from Items where id = 2").toBool());
}

TEST_F(RecordsetModelTest, TheRowBeingAddedShowsAsALastRow) {
    // AddNew from row 0 shows the new record as a fourth row, and that row becomes current.
    rs->MoveFirst();
    rs->AddNew();
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.currentRow(), 3);
    rs->setValue("TheName", "new");
    EXPECT_EQ(text(3, 1), "new");
    // Cancelling drops the added row, and the current row goes back to 0, where the recordset
    // stood.
    rs->CancelUpdate();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.currentRow(), 0);

    rs->AddNew();
    rs->setValue("TheName", "d");
    // Once updated, the record stays on as the last row.
    rs->Update();
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(text(3, 1), "d");
}

TEST_F(RecordsetModelTest, TheRowBeingEditedShowsItsNewValues) {
    rs->MoveNext();
    rs->Edit();
    // The edit buffer shows in the grid before it is saved; CancelUpdate brings back the stored
    // 'b'.
    rs->setValue("TheName", "bee");
    EXPECT_EQ(text(1, 1), "bee");
    rs->CancelUpdate();
    EXPECT_EQ(text(1, 1), "b");
}

TEST_F(RecordsetModelTest, EditedCellsWriteThroughTheRecordset) {
    // The recordset stands on row 0. Writing a cell of row 1 moves it there, edits and updates, so
    // afterwards it is out of edit mode and row 1 is current.
    EXPECT_TRUE(model.setData(model.index(1, 2), "7.25"));
    EXPECT_DOUBLE_EQ(storedAmount(2).toDouble(), 7.25);
    EXPECT_EQ(rs->EditMode(), 0);
    EXPECT_EQ(model.currentRow(), 1); // the written row became current
    EXPECT_EQ(text(1, 2), "7.25");

    // An emptied number holds nothing; an emptied text stays a text.
    EXPECT_TRUE(model.setData(model.index(1, 2), ""));
    // An empty string written to the Double column Amount stores Null.
    EXPECT_TRUE(storedAmount(2).isNull());
    EXPECT_TRUE(model.setData(model.index(1, 1), ""));
    // An empty string written to the Text column TheName stores an empty text.
    EXPECT_EQ(db->scalar("select TheName from Items where id = 2").toText(), "");

    // Boolean cells take CheckStateRole: Qt::Checked stores True for id 3.
    EXPECT_TRUE(model.setData(model.index(2, 3), int(Qt::Checked), Qt::CheckStateRole));
    EXPECT_TRUE(db->scalar("select isPublic from Items where id = 3").toBool());
    EXPECT_FALSE(model.setData(model.index(2, 3), true, Qt::EditRole)); // yes/no cells are checked
}

TEST_F(RecordsetModelTest, ARefusedWriteIsReportedAndNothingChanges) {
    // TheName holds at most 8 characters, so these 17 are refused. One message is shown, the edit
    // is cancelled (EditMode 0) and the cell still shows 'a'.
    EXPECT_FALSE(model.setData(model.index(0, 1), "longer than eight"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_FALSE(messages.shown[0].text.isEmpty());
    EXPECT_EQ(rs->EditMode(), 0);
    EXPECT_EQ(text(0, 1), "a");
    // Text that is not a number is refused for the Double column, and the stored 1.5 stays.
    EXPECT_FALSE(model.setData(model.index(0, 2), "not a number"));
    EXPECT_DOUBLE_EQ(storedAmount(1).toDouble(), 1.5);
}

TEST_F(RecordsetModelTest, ACellOfARowAlreadyBeingEditedLeavesTheSaveToTheEditor) {
    // With the recordset already in edit mode, setData only sets the value. The row stays in edit
    // mode, and the database keeps 'a' until Update.
    rs->Edit();
    EXPECT_TRUE(model.setData(model.index(0, 1), "z"));
    EXPECT_EQ(rs->EditMode(), 1);
    EXPECT_EQ(db->scalar("select TheName from Items where id = 1").toText(), "a");
    rs->Update();
    EXPECT_EQ(db->scalar("select TheName from Items where id = 1").toText(), "z");
}

TEST_F(RecordsetModelTest, CountersAndReadOnlyModelsAreNotEditable) {
    // Column 0 is the auto-increment id and cannot be edited; text and Boolean columns can, the
    // Boolean one as a checkbox.
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(model.index(0, 3)) & Qt::ItemIsUserCheckable);
    // A read-only model drops the editable flag and refuses setData.
    model.setReadOnly(true);
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(model.index(0, 1), "x"));
}

TEST_F(RecordsetModelTest, ColumnAlignmentIsShownByEveryCell) {
    // With no alignment set, cells align left and centred vertically. setColumnAlignment then
    // applies to every row of its column.
    EXPECT_EQ(model.data(model.index(0, 2), Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignLeft | Qt::AlignVCenter);
    model.setColumnAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(model.data(model.index(1, 2), Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignRight | Qt::AlignVCenter);
}

TEST_F(RecordsetModelTest, ARecordsetThatGoesAwayEmptiesTheModel) {
    // Destroying the recordset while the model still points at it empties the model: no rows and
    // no current row.
    rs.reset();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.currentRow(), -1);
}

} // namespace
