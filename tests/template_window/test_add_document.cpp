// 添加到文档: a document made from what the canvas shows, compared with the
// document the record bar makes, and the command that reaches it.

#include "template_window/frmDocument.h"

#include "core/AppState.h"
#include "core/vyqOperate.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "shell/frmMain.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"
#include "template_window/BoxRecorder.h"
#include "template_window/DataControl.h"
#include "template_window/OpenWindow.h"
#include "template_window/TemplateWindowCommands.h"
#include "template_window/UnwritableTemplate.h"
#include "template_window/ValueGrid.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace jh;
using namespace jh::test;

namespace {

// A value row of the new document as stored; Null fields read "<null>".
struct Row {
    QString content, dflt, type, order;
    bool automatic = false;
};

QString orNull(const Variant& v) {
    return v.isNull() ? QStringLiteral("<null>") : v.toText();
}

// A template with the items 甲 (manual text), 乙 (manual number) and 丙
// (automatic), one document, and a canvas showing 甲 and 丙.
class AddDocument : public ::testing::Test {
protected:
    // Runs as SYSTEM so the rights check in AddNewDoc passes; NeedsTheEditRight shows that the
    // operator 访客 is refused. The one existing document gives newest() a value to compare against,
    // so any test can tell whether a document was added.
    void SetUp() override {
        App().CurOperator = QStringLiteral("SYSTEM");
        existing = fixture.document(QStringLiteral("旧"));
    }
    void TearDown() override { window.reset(); }

    // 乙 is the only 数字 item; 甲 and 丙 get the type 文本, as the types table in TwoWays expects. Their
    // orders 1 to 3 are what the new value rows must carry in Auto_ID.
    void threeItems() const {
        fixture.items({{.name = QStringLiteral("甲"), .dflt = QStringLiteral("默认甲"), .order = 1},
                       {.name = QStringLiteral("乙"),
                        .type = QStringLiteral("数字"),
                        .dflt = QStringLiteral("默认乙"),
                        .order = 2},
                       {.name = QStringLiteral("丙"),
                        .automatic = true,
                        .dflt = QStringLiteral("[甲]*2"),
                        .order = 3}});
    }
    // Each box is visible. In kBoxes, index 0 is the pattern box, which AddNewDoc passes over.
    // Every test records its boxes before open().
    void box(qint32 index, const char* name, const char* content) {
        canvas.boxes << ItemBoxInfo{.index = index,
                                    .visible = true,
                                    .name = QString::fromUtf8(name),
                                    .content = QString::fromUtf8(content)};
    }
    // AddNewDoc is tried with the canvas tab current, the way the canvas cases use it.
    void open() {
        window = Open_Template_Window(fixture.path());
        window->setCurrTab(frmDocument::TabCanvas);
    }
    // Largest TaoDa id. It still equals `existing` after a call that added nothing.
    qint64 newest() const { return fixture.scalar(QStringLiteral("select max(id) from TaoDa")).toLong(); }
    qint64 count(const QString& sql) const { return fixture.scalar(sql).toLong(); }
    // Keyed by TheName, so two rows of the same name would collapse into one. Auto_ID is read as
    // the order and isPublic as the automatic flag.
    QMap<QString, Row> rows(qint64 doc) const {
        QMap<QString, Row> out;
        auto rs = fixture.db()->openRecordset(
            QStringLiteral("select TheName, Content, [Default], DataType, Auto_ID, isPublic from td_Item "
                           "where TaoDa_id=?"),
            {Variant(doc)});
        for (; !rs->isEOF(); rs->MoveNext())
            out[rs->value(0).toText()] = {orNull(rs->value(1)), orNull(rs->value(2)), orNull(rs->value(3)),
                                          orNull(rs->value(4)), rs->value(5).toBool()};
        return out;
    }

    ProgramFolder folder;
    // Declared after `folder`, so the template is made inside that program folder before the
    // fixture opens it.
    TemplateFixture fixture{folder.newTemplate(QStringLiteral("票据.ftd"))};
    qint64 existing = 0;
    // Records every message box shown (text, title, style) instead of showing it, so tests can
    // assert on them.
    MessageLog messages;
    RecordedCanvas canvas;
    std::unique_ptr<frmDocument> window;
};

// ---------------------------------------------------------------------------
// The two ways of making a document

enum class Way { Canvas, RecordBar };

struct ItemRowCase {
    const char* item;
    const char* content;
    const char* dflt;
};

struct WayCase {
    const char* what;
    Way way;
    bool changed; // isChange
    // The expected rows for 甲, 乙 and 丙 in that order. The test pairs index i with order i+1 and
    // with types[i].
    ItemRowCase rows[3];
    bool reported; // "文档编号:" and the id, titled 添加成功
};

std::ostream& operator<<(std::ostream& os, const WayCase& c) {
    return os << c.what;
}

// From the canvas, a box's text goes into Content and the item's default into [Default]; 乙 has no
// box, so its Content stays Null. The record bar instead copies each default into Content, leaves
// [Default] Null and marks the document changed. Only the canvas way reports the new id.
const WayCase kWays[] = {
    {"添加到文档",
     Way::Canvas,
     false,
     {{"甲", "100", "默认甲"}, {"乙", "<null>", "默认乙"}, {"丙", "丙盒", "[甲]*2"}},
     true},
    {"增  加, then 保  存",
     Way::RecordBar,
     true,
     {{"甲", "默认甲", "<null>"}, {"乙", "默认乙", "<null>"}, {"丙", "[甲]*2", "<null>"}},
     false},
};

class TwoWays : public AddDocument, public ::testing::WithParamInterface<WayCase> {};

TEST_P(TwoWays, MakeTheirDocumentsAsTheTableSays) {
    const WayCase& c = GetParam();
    threeItems();
    box(5, "甲", "100");
    box(6, "丙", "丙盒");
    open();
    if (c.way == Way::Canvas) {
        window->AddNewDoc();
    } else {
        window->setCurrTab(frmDocument::TabDocuments);
        // The first Operate(0) adds a record and the second saves it, as the case name "增  加, then
        // 保  存" says.
        window->vyqOperate1->Operate(0);
        window->vyqOperate1->Operate(0);
    }
    const qint64 doc = newest();
    // Stops here if nothing was added, so the rows of the old document are never checked by
    // mistake.
    ASSERT_NE(doc, existing);
    EXPECT_EQ(
        fixture.scalar(QStringLiteral("select isChange from TaoDa where id=?"), {Variant(doc)}).toBool(),
        c.changed);
    EXPECT_EQ(fixture.scalar(QStringLiteral("select 名称 from TaoDa where id=?"), {Variant(doc)}).toText(),
              QStringLiteral("文档 %1").arg(doc));
    EXPECT_EQ(
        fixture.scalar(QStringLiteral("select CreateMan from TaoDa where id=?"), {Variant(doc)}).toText(),
        QStringLiteral("SYSTEM"));
    EXPECT_FALSE(
        fixture.scalar(QStringLiteral("select 日期 from TaoDa where id=?"), {Variant(doc)}).isNull());
    const QMap<QString, Row> got = rows(doc);
    ASSERT_EQ(got.size(), 3);
    const char* const types[] = {"文本", "数字", "文本"};
    for (int i = 0; i < 3; ++i) {
        const ItemRowCase& e = c.rows[i];
        const Row& r = got[QString::fromUtf8(e.item)];
        EXPECT_EQ(r.content, QString::fromUtf8(e.content)) << e.item;
        EXPECT_EQ(r.dflt, QString::fromUtf8(e.dflt)) << e.item;
        // Kind, order and type come from the item either way.
        EXPECT_EQ(r.automatic, i == 2) << e.item;
        EXPECT_EQ(r.order, QString::number(i + 1)) << e.item;
        EXPECT_EQ(r.type, QString::fromUtf8(types[i])) << e.item;
    }
    if (c.reported) {
        ASSERT_EQ(messages.shown.size(), 1);
        EXPECT_EQ(messages.shown[0].text, QStringLiteral("文档编号:%1").arg(doc));
        EXPECT_EQ(messages.shown[0].title, QStringLiteral("添加成功"));
        EXPECT_EQ(messages.shown[0].style, vbOKOnly);
    } else {
        EXPECT_TRUE(messages.shown.isEmpty());
    }
    // The new document is the current one, its manual values in the grid.
    EXPECT_EQ(window->Current_Document_Id(), doc);
    // Only the two manual items 甲 and 乙 appear; the automatic 丙 stays out of the grid.
    EXPECT_EQ(window->model1->rowCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoWays, ::testing::ValuesIn(kWays));

// ---------------------------------------------------------------------------
// The boxes

struct BoxCase {
    const char* what;
    std::vector<std::tuple<qint32, const char*, const char*>> boxes; // index, name, content
    const char* item;                                                // the row looked at
    // The expected stored fields of the row `item`. rowCount is the total number of value rows in
    // the new document.
    Row row;
    int rowCount;
};

std::ostream& operator<<(std::ostream& os, const BoxCase& c) {
    return os << c.what;
}

// Boxes 5 and 9 both named 甲 give a single 甲 row holding "二页", the last box's text, so there are
// still 3 rows. A box named 旧项, with no item behind it, adds a fourth row: text type, Null order,
// no default. Index 0 and the blank name leave 甲's Content Null.
const BoxCase kBoxes[] = {
    {"two boxes of 甲 on two pages give one row, with the value of the last",
     {{5, "甲", "一页"}, {9, "甲", "二页"}},
     "甲",
     {"二页", "默认甲", "文本", "1", false},
     3},
    {"a box whose item was deleted gets a manual text row without order",
     {{5, "旧项", "x"}},
     "旧项",
     {"x", "<null>", "文本", "<null>", false},
     4},
    {"the pattern box and boxes without a name are passed over",
     {{0, "甲", "模板"}, {5, "  ", "空"}},
     "甲",
     {"<null>", "默认甲", "文本", "1", false},
     3},
    {"an automatic item on the canvas keeps the box's value",
     {{5, "丙", "七"}},
     "丙",
     {"七", "[甲]*2", "文本", "3", true},
     3},
};

class CanvasBoxes : public AddDocument, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(CanvasBoxes, GiveTheirValuesToTheRowsOfTheirNames) {
    const BoxCase& c = GetParam();
    threeItems();
    for (const auto& [index, name, content] : c.boxes)
        box(index, name, content);
    open();
    window->AddNewDoc();
    const QMap<QString, Row> got = rows(newest());
    EXPECT_EQ(got.size(), c.rowCount);
    ASSERT_TRUE(got.contains(QString::fromUtf8(c.item)));
    const Row& r = got[QString::fromUtf8(c.item)];
    EXPECT_EQ(r.content, c.row.content);
    EXPECT_EQ(r.dflt, c.row.dflt);
    EXPECT_EQ(r.type, c.row.type);
    EXPECT_EQ(r.order, c.row.order);
    EXPECT_EQ(r.automatic, c.row.automatic);
}

INSTANTIATE_TEST_SUITE_P(Cases, CanvasBoxes, ::testing::ValuesIn(kBoxes));

// No td_Item rows are written at all, yet the id is still reported.
TEST_F(AddDocument, ATemplateWithoutItemsOrBoxesGetsADocumentWithoutValues) {
    open();
    window->AddNewDoc();
    const qint64 doc = newest();
    EXPECT_NE(doc, existing);
    EXPECT_EQ(count(QStringLiteral("select count(*) from td_Item")), 0);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("文档编号:%1").arg(doc)});
}

TEST_F(AddDocument, LeavesTheNewDocumentCurrentAndNoItemCurrent) {
    threeItems();
    box(5, "甲", "100");
    open();
    window->setCurrTab(frmDocument::TabItems);
    // Shows an item really was current before the add, so the check after the add means something.
    ASSERT_TRUE(window->Data2->hasCurrentRow());
    window->setCurrTab(frmDocument::TabCanvas);
    window->AddNewDoc();
    EXPECT_EQ(window->Current_Document_Id(), newest());
    EXPECT_FALSE(window->Data2->hasCurrentRow());
    // The item fields are cleared, and the name field shows the new document's generated name "文档
    // <id>".
    EXPECT_EQ(window->Text2_0->text(), QString());
    EXPECT_EQ(window->Text1->text(), QStringLiteral("文档 %1").arg(newest()));
}

// ---------------------------------------------------------------------------
// When nothing is added

TEST_F(AddDocument, AnUnwritableTemplateGetsNothingAndSaysWhatFailed) {
    threeItems();
    box(5, "甲", "100");
    open();
    // Counted once the window is open, so the check after the failed add compares against the same
    // starting point.
    const qint64 values = count(QStringLiteral("select count(*) from td_Item"));
    {
        UnwritableTemplate unwritable(fixture.path());
        // Proves the file and folder really refuse writing, even when the test runs as root;
        // otherwise the failure path would not be exercised.
        ASSERT_TRUE(unwritable.holds());
        window->AddNewDoc();
    }
    EXPECT_EQ(newest(), existing);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaoDa")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from td_Item")), values);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].text.startsWith(QStringLiteral("文档未能添加：")))
        << messages.shown[0].text.toStdString();
    // The text after the prefix must not be empty, so a reason for the failure is shown.
    EXPECT_GT(messages.shown[0].text.size(), QStringLiteral("文档未能添加：").size());
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("添加失败"));
    EXPECT_EQ(messages.shown[0].style, vbOKOnly | vbCritical);
    // After the failed add, the old document stays current.
    EXPECT_EQ(window->Current_Document_Id(), existing);
    // Writable again, the next try adds the document.
    messages.shown.clear();
    window->AddNewDoc();
    EXPECT_NE(newest(), existing);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("文档编号:%1").arg(newest())});
}

TEST_F(AddDocument, NeedsTheEditRightAndNoDocumentOrItemUnderEdit) {
    threeItems();
    open();
    // 访客 lacks the edit right, so the add is refused before anything else is checked.
    App().CurOperator = QStringLiteral("访客");
    window->AddNewDoc();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("你无权使用该功能")});
    App().CurOperator = QStringLiteral("SYSTEM");
    // Both operation bars are tried. While either one is in editing mode, AddNewDoc refuses; the
    // second Operate(1) cancels the edit before the next bar is tried.
    for (vyqOperate* bar : {window->vyqOperate1, window->vyqOperate2}) {
        messages.shown.clear();
        bar->Operate(1); // 编  辑
        window->AddNewDoc();
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("请先保存或取消正在编辑的内容")});
        bar->Operate(1); // 取  消
    }
    // None of the three refused calls added a document.
    EXPECT_EQ(newest(), existing);
}

// ---------------------------------------------------------------------------
// The command

class AddCommand : public AddDocument {
protected:
    void SetUp() override {
        AddDocument::SetUp();
        // Points user settings at a temporary folder, so the main window's settings stay out of
        // the real user profile.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        // Installs the document window factory and keeps the previous one, which TearDown puts
        // back.
        previousWindows = Set_Template_Window_Factory(Document_Window_Factory());
        main = std::make_unique<frmMain>();
        // Commands are registered before MDIForm_Load and before the window is shown.
        Register_Template_Window_Commands(*main);
        main->MDIForm_Load();
        main->show();
    }
    void TearDown() override {
        // Sub-windows are deleted while the main window still exists.
        for (QMdiSubWindow* sub : main->mdiArea()->subWindowList())
            delete sub;
        main.reset();
        Set_Template_Window_Factory(previousWindows);
        // Drops the shared settings database, so the next test does not start with it.
        App().SettingsDB.reset();
        AddDocument::TearDown();
    }

    QTemporaryDir settingsDir;
    TemplateWindowFactory previousWindows;
    std::unique_ptr<frmMain> main;
};

TEST_F(AddCommand, AddsADocumentFromTheActiveWindowsCanvas) {
    threeItems();
    box(5, "甲", "100");
    // The command is registered as handled before any template window is open.
    EXPECT_FALSE(main->Commands().Unhandled_Commands().contains(QStringLiteral("添加到文档")));
    // Without a template window there is nothing to add to.
    main->Tool_Click(QStringLiteral("添加到文档"));
    EXPECT_EQ(newest(), existing);
    main->FileOpen(fixture.path());
    // FileOpen makes the template window the active form. Its canvas tab is chosen so the command
    // adds from the canvas, as AddNewDoc does.
    main->ActiveForm()->setCurrTab(frmDocument::TabCanvas);
    main->Tool_Click(QStringLiteral("添加到文档"));
    const qint64 doc = newest();
    EXPECT_NE(doc, existing);
    EXPECT_EQ(rows(doc)[QStringLiteral("甲")].content, QStringLiteral("100"));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("文档编号:%1").arg(doc)});
}

} // namespace
