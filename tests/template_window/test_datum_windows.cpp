// The data libraries and the document query as the user meets them: picking
// a key value from the value list, 保存到资料库, 查 询 over the document list,
// the definition window and the rows editor.

#include "template_window/frmDocument.h"

#include "core/AppState.h"
#include "core/vyqOperate.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/widgets/RecordsetModel.h"
#include "shell/frmMain.h"
#include "support/EditorEvents.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"
#include "template_window/DataControl.h"
#include "template_window/DatumFixture.h"
#include "template_window/frmDatum.h"
#include "template_window/frmDatumDB.h"
#include "template_window/frmSearch.h"
#include "template_window/OpenWindow.h"
#include "template_window/TemplateWindowCommands.h"
#include "template_window/ValueGrid.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace jh;
using namespace jh::test;

namespace {

const QString k客户 = QStringLiteral("客户");

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

bool Wait_Until(const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i)
        QTest::qWait(10);
    Settle_Events();
    return done();
}

// The library 客户 with two customers, a template whose items 名称, 地址,
// 开户行 and 账号 are bound to it (金额 a number bound to 地址 as well), and a
// document with the items' value rows.
class DatumWindow : public ::testing::Test {
protected:
    void SetUp() override {
        App().CurOperator = QStringLiteral("SYSTEM");
        Define_Library(k客户, {{.name = u("名称"), .key = true},
                               {.name = u("地址"), .length = 40},
                               {.name = u("开户行")},
                               {.name = u("账号")}});
        Add_Library_Row(k客户, {{u("名称"), u("甲公司")},
                                {u("地址"), u("北京")},
                                {u("开户行"), u("工行")},
                                {u("账号"), u("001")}});
        Add_Library_Row(k客户, {{u("名称"), u("乙公司")}, {u("地址"), u("上海")}, {u("账号"), u("002")}});
        QList<ItemDef> items;
        for (const char* name : {"名称", "地址", "开户行", "账号"})
            items << ItemDef{.name = u(name), .datum = k客户, .datumField = u(name)};
        items << ItemDef{.name = u("金额"), .type = u("数字"), .datum = k客户, .datumField = u("地址")};
        items << ItemDef{.name = u("备注")};
        fixture.items(items);
        doc = fixture.document(u("一"), {{u("名称"), u("")},
                                         {u("地址"), u("旧址")},
                                         {u("开户行"), u("旧行")},
                                         {u("账号"), u("")},
                                         {u("金额"), u("5")},
                                         {u("备注"), u("x")}});
    }
    void TearDown() override { window.reset(); }

    void open() {
        window = Open_Template_Window(path);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    QString stored(const QString& item) const {
        return fixture
            .scalar(u("select Content from td_Item where TaoDa_id=? and TheName=?"), {Variant(doc), item})
            .toText();
    }
    // The grid's row of an item.
    int rowOf(const QString& item) const {
        for (int r = 0; r < window->model1->rowCount(); ++r)
            if (window->model1->index(r, 1).data().toString() == item) return r;
        return -1;
    }
    // Opens the value cell of the item's row as a user does (F2).
    QWidget* openCell(const QString& item) {
        ValueGrid& grid = *window->TDBGrid1;
        // A popup closed before may have left no window active.
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        grid.setFocus();
        grid.setCurrentIndex(window->model1->index(rowOf(item), ValueModel::kValueColumn));
        QTest::keyClick(&grid, Qt::Key_F2);
        return QApplication::focusWidget();
    }
    // Picks an entry of the value list that the item's cell drops down.
    void pick(const QString& item, const QString& entry) {
        QWidget* focus = openCell(item);
        auto* editor = qobject_cast<QLineEdit*>(focus);
        ASSERT_NE(editor, nullptr) << (focus ? focus->metaObject()->className() : "none");
        auto* drop = editor->findChild<QAction*>(QStringLiteral("ValueListButton"));
        ASSERT_NE(drop, nullptr) << "the cell offers no value list";
        drop->trigger();
        ASSERT_NE(Open_Value_List(), nullptr);
        ASSERT_TRUE(Pick_Value(entry));
        Settle_Events();
    }

    ProgramFolder folder;
    QString path = folder.newTemplate(u("票据.ftd"));
    TemplateFixture fixture{path};
    qint64 doc = 0;
    MessageLog messages;
    std::unique_ptr<frmDocument> window;
};

// ---------------------------------------------------------------------------
// The look-up on entry

// The library's values are no typing: they are stored as the library holds
// them, without a question or any other message, also where an item's type
// would question a typed value.
TEST_F(DatumWindow, PickingAKeyFillsTheBoundItemsWithoutAMessage) {
    open();
    pick(u("名称"), u("甲公司"));
    ASSERT_TRUE(Wait_Until([&] { return stored(u("账号")) == u("001"); }));
    EXPECT_EQ(stored(u("名称")), u("甲公司"));
    EXPECT_EQ(stored(u("地址")), u("北京"));
    EXPECT_EQ(stored(u("开户行")), u("工行"));
    EXPECT_EQ(stored(u("备注")), u("x"));
    EXPECT_EQ(stored(u("金额")), u("北京")) << "a number item takes the library's text unquestioned";
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(window->model1->currentRow(), rowOf(u("名称")));
    EXPECT_EQ(window->model1->index(rowOf(u("地址")), ValueModel::kValueColumn).data().toString(), u("北京"))
        << "the grid shows the stored values";
    EXPECT_EQ(fixture.scalar(u("select EditMan from TaoDa where id=?"), {Variant(doc)}).toText(),
              u("SYSTEM"));

    // A library value that is empty leaves the grid's value as it is.
    pick(u("名称"), u("乙公司"));
    ASSERT_TRUE(Wait_Until([&] { return stored(u("地址")) == u("上海"); }));
    EXPECT_EQ(stored(u("开户行")), u("工行"));
    EXPECT_TRUE(messages.shown.isEmpty());

    // Picking the value the cell already holds looks it up all the same.
    fixture.execute(u("update td_Item set Content=? where TheName=?"), {u("别处"), u("地址")});
    window->Data1->Refresh();
    pick(u("名称"), u("乙公司"));
    EXPECT_TRUE(Wait_Until([&] { return stored(u("地址")) == u("上海"); }));
}

// The value cell's own drop-down button lies beside the overlay editor; after
// the pick and its look-up the overlay holds the picked key, with the focus
// and its whole text selected, ready for the next key.
TEST_F(DatumWindow, PickFromTheCellsButtonHandsTheTextToTheOverlay) {
    open();
    ValueGrid& grid = *window->TDBGrid1;
    grid.setFocus();
    grid.setCurrentIndex(window->model1->index(rowOf(u("备注")), ValueModel::kValueColumn));
    grid.setCurrentIndex(window->model1->index(rowOf(u("名称")), ValueModel::kValueColumn));
    Settle_Events();
    QLineEdit& overlay = *window->Text3;
    ASSERT_TRUE(overlay.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), &overlay);
    const QRect button = grid.Drop_Down_Rect(grid.currentIndex());
    ASSERT_FALSE(button.isEmpty());
    // The button is the part of the cell the overlay leaves uncovered.
    const QRect covered(grid.viewport()->mapFrom(overlay.parentWidget(), overlay.geometry().topLeft()),
                        overlay.size());
    EXPECT_FALSE(covered.intersects(button));
    EXPECT_TRUE(grid.visualRect(grid.currentIndex()).contains(button));
    // It shows a down arrow: in every row of ink one run, centred in the
    // button, no wider than the row above (a check mark leans aside; a
    // round icon with a light mark in it has rows with a gap).
    const auto expectDownArrow = [](const QImage& shot, const QRect& inside, const char* where) {
        SCOPED_TRACE(where);
        int inkRows = 0;
        int above = inside.width() + 1;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            QList<int> ink;
            for (int x = inside.left(); x <= inside.right(); ++x)
                if (qAlpha(shot.pixel(x, y)) > 128 && qGray(shot.pixel(x, y)) < 100) ink << x;
            if (ink.isEmpty()) continue;
            ++inkRows;
            const int width = int(ink.size());
            EXPECT_EQ(ink.last() - ink.first() + 1, width) << "row " << y;
            EXPECT_LE(std::abs(ink.first() + ink.last() - 2 * inside.center().x()), 2) << "row " << y;
            EXPECT_LE(width, above) << "row " << y;
            above = width;
        }
        EXPECT_GE(inkRows, 2);
    };
    expectDownArrow(grid.viewport()->grab().toImage(), button.adjusted(3, 3, -3, -3), "the cell's button");

    // The cell editor's own button shows the same arrow.
    const QImage icon =
        Drop_Down_Icon(grid.palette()).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    expectDownArrow(icon, icon.rect(), "the editor's button");
    Window_Click(grid.viewport(), button.center());
    ASSERT_NE(Open_Value_List(), nullptr);
    ASSERT_TRUE(Pick_Value(u("甲公司")));
    ASSERT_TRUE(Wait_Until([&] { return stored(u("账号")) == u("001"); }));
    EXPECT_EQ(stored(u("名称")), u("甲公司"));
    // The popup's closing may leave no window active here: the window's own
    // focus is what the user finds on coming back.
    ASSERT_TRUE(Wait_Until([&] { return window->focusWidget() == &overlay; }))
        << (window->focusWidget() ? window->focusWidget()->metaObject()->className() : "none");
    EXPECT_EQ(window->model1->currentRow(), rowOf(u("名称")));
    EXPECT_EQ(overlay.text(), u("甲公司"));
    EXPECT_EQ(overlay.selectedText(), u("甲公司"));
}

TEST_F(DatumWindow, KeyTypedIntoTheOverlayFillsNothing) {
    open();
    ValueGrid& grid = *window->TDBGrid1;
    grid.setFocus();
    grid.setCurrentIndex(window->model1->index(rowOf(u("备注")), ValueModel::kValueColumn));
    grid.setCurrentIndex(window->model1->index(rowOf(u("名称")), ValueModel::kValueColumn));
    Settle_Events();
    QLineEdit& overlay = *window->Text3;
    ASSERT_EQ(QApplication::focusWidget(), &overlay);
    QInputMethodEvent typed;
    typed.setCommitString(u("甲公司"));
    overlay.selectAll();
    QApplication::sendEvent(&overlay, &typed);
    QTest::keyClick(&overlay, Qt::Key_Return);
    ASSERT_TRUE(Wait_Until([&] { return stored(u("名称")) == u("甲公司"); }));
    QTest::qWait(20);
    EXPECT_EQ(stored(u("地址")), u("旧址"));
}

TEST_F(DatumWindow, TypingAKeyFillsNothing) {
    open();
    auto* editor = qobject_cast<QLineEdit*>(openCell(u("名称")));
    ASSERT_NE(editor, nullptr);
    editor->setText(u("甲公司"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(Wait_Until([&] { return stored(u("名称")) == u("甲公司"); }));
    QTest::qWait(20);
    EXPECT_EQ(stored(u("地址")), u("旧址"));
}

TEST_F(DatumWindow, ValueListsOfTheRows) {
    open();
    window->TDBGrid1->setCurrentIndex(window->model1->index(rowOf(u("地址")), ValueModel::kValueColumn));
    EXPECT_EQ(window->Value_List(), (QStringList{u("北京"), u("上海")}));
    window->TDBGrid1->setCurrentIndex(window->model1->index(rowOf(u("备注")), 1));
    EXPECT_EQ(window->Value_List(), QStringList{u("x")});
    EXPECT_EQ(window->TDBGrid1->currentIndex().column(), ValueModel::kValueColumn);
}

// ---------------------------------------------------------------------------
// 保存到资料库

TEST_F(DatumWindow, SavingTheDocumentReportsWhatWasStored) {
    fixture.execute(u("update td_Item set Content=? where TheName=?"), {u("丙公司"), u("名称")});
    open();
    window->SaveInfoToDatum();
    ASSERT_EQ(messages.shown.size(), 1);
    // The same words and title on every save that stored rows, without an
    // icon.
    EXPECT_EQ(messages.shown[0].title, u("保存成功"));
    EXPECT_EQ(messages.shown[0].text, u("该文档资料成功保存到常用资料库"));
    EXPECT_EQ(messages.shown[0].style, int(vbOKOnly));
    EXPECT_TRUE(Library_Rows(k客户).contains(u("丙公司|旧址|旧行|")));

    // Nothing to store is said as such.
    fixture.execute(u("update Item set DatumField=? where TheName=?"), {u("传真"), u("名称")});
    window->SaveInfoToDatum();
    ASSERT_EQ(messages.shown.size(), 2);
    EXPECT_TRUE(messages.shown[1].text.startsWith(u("没有资料保存到常用资料库")));
}

// ---------------------------------------------------------------------------
// 查 询

TEST_F(DatumWindow, QueryNarrowsTheDocumentList) {
    fixture.document(u("二"), {{u("名称"), u("甲公司")}});
    fixture.document(u("三"), {{u("名称"), u("乙公司")}});
    open();
    std::optional<DocumentQuery> answer;
    const DocumentQueryAsker previous =
        Set_Document_Query_Asker([&](const QString&, QWidget*) { return answer; });
    const auto restore = qScopeGuard([&] { Set_Document_Query_Asker(previous); });
    auto listed = [&] { return window->model4->rowCount(); };

    answer = Build_Document_Query({{QueryConnector::None, u("[名称]"), QueryOperator::Contains, u("公司")}});
    window->cmdFind->click();
    EXPECT_EQ(listed(), 2);
    // The value rows follow the current document of the narrowed list.
    EXPECT_EQ(window->Data5->recordset()->value(u("名称")).toText(), u("二"));

    // A query the database refuses leaves the list as it was.
    answer = DocumentQuery{u("select * from [TaoDa] where [没有的列] = ?"), {Variant(u("x"))}};
    window->cmdFind_Click();
    EXPECT_EQ(listed(), 2);
    // The dialog could not read the template: the list stays.
    answer = std::nullopt;
    window->cmdFind_Click();
    EXPECT_EQ(listed(), 2);
    // Cancelled, or no condition: all documents again, by id.
    answer = DocumentQuery{};
    window->cmdFind_Click();
    EXPECT_EQ(listed(), 3);
    EXPECT_EQ(window->Data5->RecordSource(), u("select * from TaoDa order by id"));
}

TEST_F(DatumWindow, QueryDialogBuildsFromTheTemplatesItems) {
    frmSearch dialog;
    dialog.FileName = path;
    ASSERT_TRUE(dialog.Load());
    EXPECT_EQ(dialog.cmdField->itemText(5), u("[名称]"));
    dialog.cmdField->setCurrentText(u("[名称]"));
    dialog.cmdCondition->setCurrentText(u("包含"));
    QTest::keyClicks(dialog.txtValue, u("a'#[b"));
    EXPECT_EQ(dialog.txtValue->text(), u("ab")); // ' # [ are refused as typed
    dialog.txtValue->setText(u("公'司"));        // pasted, they stay
    QTest::keyClick(dialog.txtValue, Qt::Key_Return);
    // Added again it joins with "And": a line of its own, then a duplicate.
    dialog.cmdAdd_Click();
    dialog.cmdAdd_Click();
    dialog.optOr->setChecked(true);
    dialog.cmdField->setCurrentText(u("{文档名称}"));
    dialog.cmdCondition->setCurrentText(u("="));
    dialog.txtValue->setText(u("一"));
    dialog.cmdAdd_Click();
    ASSERT_EQ(dialog.lstSQL->count(), 3);
    EXPECT_EQ(dialog.lstSQL->item(0)->text(), u("     [名称] Like '*公'司*'"));
    EXPECT_EQ(dialog.lstSQL->item(1)->text(), u("And  [名称] Like '*公'司*'"));
    EXPECT_EQ(dialog.lstSQL->item(2)->text(), u("Or   {文档名称} = '一'"));
    dialog.cmdRemove_Click(); // nothing selected: nothing removed
    EXPECT_EQ(dialog.lstSQL->count(), 3);
    dialog.lstSQL->setCurrentRow(1);
    dialog.cmdRemove_Click();
    EXPECT_EQ(dialog.lstSQL->count(), 2);
    dialog.cmdOK_Click();
    EXPECT_EQ(dialog.SQL.params.size(), 3);
    EXPECT_FALSE(dialog.SQL.sql.contains(u("公")));

    frmSearch missing;
    missing.FileName = folder.file(u("没有.ftd"));
    EXPECT_FALSE(missing.Load());
}

// ---------------------------------------------------------------------------
// 定义资料库

class DatumDefinitions : public ::testing::Test {
protected:
    void SetUp() override { Shared_Settings_DB(); }

    TableDef table(const QString& library) const {
        return Shared_Settings_DB()->tableDef(Datum_Table(library));
    }

    ProgramFolder folder;
    MessageLog messages;
};

TEST_F(DatumDefinitions, LibraryAndFieldsFollowTheirDefinitions) {
    Define_Library(u("银行"), {{.name = u("行名"), .key = true}});
    frmDatumDB window;
    ASSERT_TRUE(window.isLoaded());
    // A new library.
    window.vyqOperate1->Operate(0);
    EXPECT_FALSE(window.RightSide->isEnabled());
    window.txtDatum->setText(u("  客户 "));
    window.txtRemark->setText(u("常用客户"));
    window.vyqOperate1->Operate(0);
    ASSERT_TRUE(Shared_Settings_DB()->hasTable(u("D_客户")));
    EXPECT_EQ(window.RightSide->title(), u("[客户]字段列表"));
    EXPECT_TRUE(window.RightSide->isEnabled());

    // Two fields, the second one the key, then the first one made the key.
    auto addField = [&](const char* name, const char* length, bool key) {
        window.vyqOperate2->Operate(0);
        window.txtFieldName->setText(u(name));
        window.txtFieldLen->setText(u(length));
        window.cboKey->setCurrentText(key ? u("True") : u("False"));
        window.vyqOperate2->Operate(0);
    };
    addField("名称", "10", false);
    addField("地址", "", true);
    EXPECT_EQ(table(k客户).field(u("名称"))->size, 20);
    EXPECT_EQ(table(k客户).field(u("地址"))->size, 2);
    auto keys = [] {
        return Shared_Settings_DB()
            ->scalar(u("select count(*) from DatumFields where [Key] = True and FieldName = ?"), {u("地址")})
            .toLong();
    };
    EXPECT_EQ(keys(), 1);
    window.Fields()->MoveFirst();
    window.vyqOperate2->Operate(1); // edit 名称: renamed, marked as key
    EXPECT_FALSE(window.txtFieldLen->isEnabled());
    window.txtFieldName->setText(u("客户名称"));
    window.cboKey->setCurrentText(u("True"));
    window.vyqOperate2->Operate(0);
    EXPECT_EQ(keys(), 0);
    EXPECT_EQ(window.Fields()->value(u("FieldName")).toText(), u("客户名称"));
    EXPECT_NE(table(k客户).field(u("客户名称")), nullptr);
    EXPECT_EQ(table(k客户).field(u("名称")), nullptr);

    // A blank name, a name too long for its definition row, a name another
    // column has and a length no column can have are refused, and the row
    // stays in edit.
    const struct {
        QString name;
        const char* length;
    } refused[] = {{u("  "), "1"},  {QString(65, u'x'), "1"}, {u("地址"), "1"}, {u("新"), "256"},
                   {u("新"), "-1"}, {u("rowid"), "1"},        {u("OID"), "1"},  {u("_RowId_"), "1"}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name.toStdString());
        const qsizetype asked = messages.shown.size();
        window.vyqOperate2->Operate(0);
        window.txtFieldName->setText(r.name);
        window.txtFieldLen->setText(u(r.length));
        window.vyqOperate2->Operate(0);
        ASSERT_EQ(messages.shown.size(), asked + 1);
        EXPECT_EQ(messages.shown.last().text, u("字段定义错误"));
        EXPECT_EQ(messages.shown.last().title, u("保存失败"));
        EXPECT_EQ(window.Fields()->EditMode(), Recordset::EditAdd);
        window.vyqOperate2->Operate(1); // cancel
    }
    EXPECT_EQ(table(k客户).fields.size(), 3);

    // The other library keeps its key.
    EXPECT_EQ(
        Shared_Settings_DB()
            ->scalar(u("select count(*) from DatumFields where [Key] = True and FieldName = ?"), {u("行名")})
            .toLong(),
        1);

    // Deleting the field drops its column, once the question is answered Yes.
    window.Fields()->MoveFirst();
    messages.answers = {int(vbNo)};
    window.vyqOperate2->Operate(2);
    EXPECT_NE(table(k客户).field(u("客户名称")), nullptr);
    window.vyqOperate2->Operate(2);
    EXPECT_EQ(table(k客户).field(u("客户名称")), nullptr);
    // Deleting the library drops its table.
    messages.answers = {int(vbNo)};
    window.vyqOperate1->Operate(2);
    EXPECT_TRUE(Shared_Settings_DB()->hasTable(u("D_客户")));
    window.vyqOperate1->Operate(2);
    EXPECT_FALSE(Shared_Settings_DB()->hasTable(u("D_客户")));
    EXPECT_TRUE(Shared_Settings_DB()->hasTable(u("D_银行")));
}

TEST_F(DatumDefinitions, LibraryNamesThatCannotBeTablesAreRefused) {
    Define_Library(k客户, {});
    frmDatumDB window;
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"a]b", "不能创建a]b资料库"},
        {"", "不能创建资料库"},
        {"客户", "资料库客户已存在"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.vyqOperate1->Operate(0);
        window.txtDatum->setText(u(c.name));
        window.vyqOperate1->Operate(0);
        EXPECT_EQ(messages.shown.last().text, u(c.message));
        EXPECT_EQ(messages.shown.last().title, u("非法的资料库名称"));
        EXPECT_EQ(window.Libraries()->EditMode(), Recordset::EditAdd);
        window.vyqOperate1->Operate(1);
    }
    EXPECT_EQ(Shared_Settings_DB()->scalar(u("select count(*) from Datum")).toLong(), 1);
}

// ---------------------------------------------------------------------------
// 编辑资料

TEST_F(DatumDefinitions, RowsEditorShowsTheLibrarysColumnsAndKeepsWidths) {
    Define_Library(k客户, {{.name = u("名称")}, {.name = u("地址")}});
    Define_Library(u("空库"), {});
    Add_Library_Row(k客户, {{u("名称"), u("甲")}, {u("地址"), u("北京")}});
    {
        frmDatum editor;
        ASSERT_TRUE(editor.isLoaded());
        EXPECT_EQ(editor.RowsFrame->title(), k客户);
        ASSERT_EQ(editor.TDBGrid2->model()->columnCount(), 2);
        EXPECT_EQ(editor.TDBGrid2->model()->headerData(0, Qt::Horizontal).toString(), u("名称"));
        EXPECT_EQ(editor.TDBGrid2->model()->index(0, 1).data().toString(), u("北京"));
        editor.TDBGrid2->horizontalHeader()->resizeSection(1, 150);

        // A blank cell is stored as Null.
        editor.TDBGrid2->model()->setData(editor.TDBGrid2->model()->index(0, 1), u("   "));
        editor.cmdAddRow_Click();
        editor.TDBGrid2->model()->setData(editor.TDBGrid2->model()->index(1, 0), u("乙"));
        EXPECT_EQ(Library_Rows(k客户), (QStringList{u("甲|<null>"), u("乙|<null>")}));

        // A library whose table is gone shows nothing under its name.
        Delete_Datum_Table(u("空库"));
        editor.Libraries()->MoveLast();
        editor.Library_Click();
        EXPECT_EQ(editor.RowsFrame->title(), u("空库"));
        EXPECT_EQ(editor.TDBGrid2->model()->rowCount(), 0);
        EXPECT_EQ(editor.TDBGrid2->model()->columnCount(), 0);
        Define_Library(u("空库"), {});

        // Another library replaces every column.
        editor.Libraries()->MoveFirst();
        editor.Library_Click();
        editor.Libraries()->MoveLast();
        editor.Library_Click();
        EXPECT_EQ(editor.RowsFrame->title(), u("空库"));
        EXPECT_EQ(editor.TDBGrid2->model()->columnCount(), 0);
    }
    frmDatum again;
    EXPECT_EQ(again.TDBGrid2->horizontalHeader()->sectionSize(1), 150);
    EXPECT_NE(again.TDBGrid2->horizontalHeader()->sectionSize(0), 150);
}

// The rows follow the library list however it moves: by the arrow keys as
// well as by a click.
TEST_F(DatumDefinitions, RowsEditorFollowsTheLibraryListMovedByKeys) {
    Define_Library(k客户, {{.name = u("名称")}, {.name = u("地址")}});
    Define_Library(u("银行"), {{.name = u("行名")}});
    Add_Library_Row(k客户, {{u("名称"), u("甲")}});
    Add_Library_Row(u("银行"), {{u("行名"), u("工行")}});
    frmDatum editor;
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QAbstractItemModel& rows = *editor.TDBGrid2->model();
    ASSERT_EQ(editor.RowsFrame->title(), k客户);
    editor.TDBGrid1->setFocus();
    QTest::keyClick(editor.TDBGrid1, Qt::Key_Down);
    EXPECT_EQ(editor.RowsFrame->title(), u("银行"));
    ASSERT_EQ(rows.columnCount(), 1);
    EXPECT_EQ(rows.headerData(0, Qt::Horizontal).toString(), u("行名"));
    EXPECT_EQ(rows.index(0, 0).data().toString(), u("工行"));
    QTest::keyClick(editor.TDBGrid1, Qt::Key_Up);
    EXPECT_EQ(editor.RowsFrame->title(), k客户);
    EXPECT_EQ(rows.columnCount(), 2);
    EXPECT_EQ(rows.index(0, 0).data().toString(), u("甲"));
}

// 添加 shows a new row at the end; it is stored with the first value typed
// into it, and a new row left empty leaves no row behind however it is left.
TEST_F(DatumDefinitions, RowsEditorStoresANewRowOnlyOnceItHoldsAValue) {
    Define_Library(k客户, {{.name = u("名称")}, {.name = u("地址")}});
    Define_Library(u("银行"), {{.name = u("行名")}});
    Add_Library_Row(k客户, {{u("名称"), u("甲")}});
    const QStringList before{u("甲|<null>")};
    {
        frmDatum editor;
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        QAbstractItemModel& rows = *editor.TDBGrid2->model();
        const auto chooseLibrary = [&](int row) {
            editor.TDBGrid1->setCurrentIndex(editor.TDBGrid1->model()->index(row, 0));
        };
        const struct {
            const char* how;
            std::function<void()> leave;
        } ways[] = {
            {"another row", [&] { editor.TDBGrid2->setCurrentIndex(rows.index(0, 1)); }},
            {"blanks typed, then another row",
             [&] {
                 EXPECT_TRUE(rows.setData(rows.index(1, 1), u("   ")));
                 editor.TDBGrid2->setCurrentIndex(rows.index(0, 0));
             }},
            {"another library and back",
             [&] {
                 chooseLibrary(1);
                 chooseLibrary(0);
             }},
            {"删除", [&] { editor.cmdDeleteRow_Click(); }},
        };
        for (const auto& w : ways) {
            SCOPED_TRACE(w.how);
            editor.cmdAddRow_Click();
            ASSERT_EQ(rows.rowCount(), 2);
            EXPECT_EQ(editor.TDBGrid2->currentIndex().row(), 1);
            EXPECT_EQ(Library_Rows(k客户), before) << "nothing stored yet";
            w.leave();
            EXPECT_EQ(rows.rowCount(), 1);
            EXPECT_EQ(Library_Rows(k客户), before);
        }
        EXPECT_TRUE(messages.shown.isEmpty());
        // Closing the editor on a new empty row.
        editor.cmdAddRow_Click();
    }
    EXPECT_EQ(Library_Rows(k客户), before);

    // A value typed in stores the row; the row's further values follow it.
    frmDatum editor;
    QAbstractItemModel& rows = *editor.TDBGrid2->model();
    editor.cmdAddRow_Click();
    ASSERT_TRUE(rows.setData(rows.index(1, 1), u("北京")));
    EXPECT_EQ(Library_Rows(k客户), (QStringList{u("甲|<null>"), u("<null>|北京")}));
    EXPECT_EQ(rows.rowCount(), 2);
    ASSERT_TRUE(rows.setData(rows.index(1, 0), u("乙")));
    EXPECT_EQ(Library_Rows(k客户), (QStringList{u("甲|<null>"), u("乙|北京")}));
    EXPECT_EQ(
        Shared_Settings_DB()->scalar(u("select count(*) from [D_客户] where [CreateTime] is null")).toLong(),
        0);
}

// ---------------------------------------------------------------------------
// The commands

class DatumCommands : public DatumWindow {
protected:
    void SetUp() override {
        DatumWindow::SetUp();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        previousWindows = Set_Template_Window_Factory(Document_Window_Factory());
        main = std::make_unique<frmMain>();
        Register_Template_Window_Commands(*main);
        main->MDIForm_Load();
        main->show();
    }
    void TearDown() override {
        for (QMdiSubWindow* sub : main->mdiArea()->subWindowList())
            delete sub;
        main.reset();
        Set_Template_Window_Factory(previousWindows);
        DatumWindow::TearDown();
    }
    // Runs the command, closing the dialog it shows; gives the dialog's title.
    QString runClosingDialog(const QString& key) {
        QString title;
        QTimer::singleShot(0, [&title] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                title = dialog->windowTitle();
                dialog->close();
            }
        });
        main->Tool_Click(key);
        return title;
    }
    QList<frmDocument*> windows() const {
        QList<frmDocument*> found;
        for (QMdiSubWindow* sub : main->mdiArea()->subWindowList())
            if (auto* w = qobject_cast<frmDocument*>(sub->widget())) found << w;
        return found;
    }

    QTemporaryDir settingsDir;
    TemplateWindowFactory previousWindows;
    std::unique_ptr<frmMain> main;
};

TEST_F(DatumCommands, LibraryCommandsReachTheirWindows) {
    for (const char* key : {"保存到资料库", "编辑资料", "定义资料库"})
        EXPECT_FALSE(main->Commands().Unhandled_Commands().contains(u(key))) << key;
    // Without a template window there is no document to save.
    main->Tool_Click(u("保存到资料库"));
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_EQ(runClosingDialog(u("编辑资料")), u("编辑资料"));

    const QString second = folder.newTemplate(u("第二.ftd"));
    main->FileOpen(path);
    main->FileOpen(second);
    ASSERT_EQ(windows().size(), 2);
    windows()[0]->Combo3->setCurrentText(k客户);
    Define_Library(u("银行"), {});
    EXPECT_EQ(runClosingDialog(u("定义资料库")), u("定义资料库"));
    for (frmDocument* w : windows()) {
        EXPECT_GE(w->Combo3->findText(u("银行")), 0);
        EXPECT_GE(w->Combo3->findText(k客户), 0);
    }
    EXPECT_EQ(windows()[0]->Combo3->currentText(), k客户);

    main->mdiArea()->setActiveSubWindow(main->mdiArea()->subWindowList().first());
    fixture.execute(u("update td_Item set Content=? where TheName=?"), {u("丁公司"), u("名称")});
    main->Tool_Click(u("保存到资料库"));
    EXPECT_TRUE(Library_Rows(k客户).contains(u("丁公司|旧址|旧行|")));
}

} // namespace

namespace {

// The value grid's row of an item in a template window.
int rowOfIn(const frmDocument& w, const QString& item) {
    for (int r = 0; r < w.model1->rowCount(); ++r)
        if (w.model1->index(r, 1).data().toString() == item) return r;
    return -1;
}

// A deleted library's values are no longer offered: not by the grid's list of
// the row that was current while 定义资料库 deleted it, nor by any other row,
// also when the library's table stayed behind.
TEST_F(DatumCommands, ADeletedLibraryOffersNothing) {
    main->FileOpen(path);
    ASSERT_EQ(windows().size(), 1);
    frmDocument& w = *windows()[0];
    w.setCurrTab(frmDocument::TabDocuments);
    w.TDBGrid1->setCurrentIndex(w.model1->index(rowOfIn(w, u("地址")), ValueModel::kValueColumn));
    ASSERT_EQ(w.Value_List(), (QStringList{u("北京"), u("上海")}));

    // 定义资料库: the library chosen in its list, 删除, Yes, and closed.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<frmDatumDB*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->TDBGrid1->setCurrentIndex(dialog->TDBGrid1->model()->index(0, 0));
        dialog->vyqOperate1->Command3(2)->click();
        dialog->close();
    });
    main->Tool_Click(u("定义资料库"));
    ASSERT_EQ(messages.texts(), QStringList{u("是否删除？")});
    EXPECT_TRUE(w.Value_List().isEmpty()) << w.Value_List().join(u'|').toStdString();
    EXPECT_LT(w.Combo3->findText(k客户), 0);
    w.TDBGrid1->setCurrentIndex(w.model1->index(rowOfIn(w, u("名称")), ValueModel::kValueColumn));
    EXPECT_TRUE(w.Value_List().isEmpty());

    // A table left behind by a delete that could not drop it.
    Define_Library(u("银行"), {{.name = u("行名"), .key = true}});
    Add_Library_Row(u("银行"), {{u("行名"), u("工行")}});
    fixture.execute(u("update Item set Datum=?, DatumField=? where TheName=?"),
                    {u("银行"), u("行名"), u("开户行")});
    w.TDBGrid1->setCurrentIndex(w.model1->index(rowOfIn(w, u("开户行")), ValueModel::kValueColumn));
    ASSERT_EQ(w.Value_List(), QStringList{u("工行")});
    Shared_Settings_DB()->execute(u("delete from Datum where Datum=?"), {u("银行")});
    w.TDBGrid1->setCurrentIndex(w.model1->index(rowOfIn(w, u("备注")), ValueModel::kValueColumn));
    w.TDBGrid1->setCurrentIndex(w.model1->index(rowOfIn(w, u("开户行")), ValueModel::kValueColumn));
    EXPECT_TRUE(w.Value_List().isEmpty());
}

} // namespace
