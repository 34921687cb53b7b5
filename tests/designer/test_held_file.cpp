// Every action that writes to a template (or to the settings database)
// another program holds tells it in the one wording "文件正被其它程序使用，请稍后再试",
// once, whatever the database engine said, and writes nothing.

#include "CanvasWindow.h"

#include "core/Application.h"
#include "core/vyqOperate.h"
#include "designer/CanvasWidgets.h"
#include "designer/DesignerCommands.h"
#include "platform/base/Units.h"
#include "support/EditorEvents.h"
#include "support/OtherConnection.h"
#include "template_window/DatumFixture.h"
#include "template_window/frmDatum.h"
#include "template_window/frmDatumDB.h"
#include "template_window/ValueGrid.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>

#include <functional>
#include <optional>
#include <ostream>

using namespace jh;
using jh::test::OtherConnection;

namespace {

class HeldFileWindow;

struct HeldAction {
    const char* what;
    bool settingsHeld; // the settings database is held, not the template
    std::function<void(HeldFileWindow&)> act;
    std::function<void(HeldFileWindow&)> before{}; // done while the file is still free
    const char* asked = nullptr;             // the action's own question, asked first
    // How the other program holds the file: writers kept out, or readers too.
    OtherConnection::Hold hold = OtherConnection::Hold::Immediate;
};

void PrintTo(const HeldAction& a, std::ostream* os) {
    *os << a.what;
}

class HeldFileWindow : public test::CanvasWindow {
public:
    void SetUp() override {
        CanvasWindow::SetUp();
        ASSERT_NE(dynamic_cast<Application*>(QCoreApplication::instance()), nullptr);
        previousTimeout_ = Set_Busy_Timeout(50);
        {
            const test::TemplateFixture::Batch batch(fixture);
            fixture.items({{.name = QStringLiteral("客户"),
                            .datum = QStringLiteral("客户库"),
                            .datumField = QStringLiteral("名称")},
                           {.name = QStringLiteral("金额"), .type = QStringLiteral("数字")}});
            fixture.document(QStringLiteral("一"),
                             {{QStringLiteral("客户"), Variant(QStringLiteral("甲公司"))},
                              {QStringLiteral("金额"), Variant(QStringLiteral("5"))}});
            fixture.document(QStringLiteral("二"),
                             {{QStringLiteral("客户"), Variant(QStringLiteral("乙公司"))},
                              {QStringLiteral("金额"), Variant(QStringLiteral("6"))}});
            fixture.box({.item = QStringLiteral("客户")});
        }
        Shared_Settings_DB();
        test::Define_Library(QStringLiteral("客户库"), {{.name = QStringLiteral("名称"), .key = true}});
        window = open(false);
        ASSERT_NE(window, nullptr);
        Register_Designer_Commands(*main);
        QApplication::setActiveWindow(main.get());
    }
    void TearDown() override {
        App().InsertItemMode = false;
        CanvasWindow::TearDown();
        Set_Busy_Timeout(previousTimeout_);
    }

    QByteArray bytes(const QString& path) const {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    // 项坐标, then a drag on the paper.
    void drawBox() {
        window->setCurrTab(frmDocument::TabCanvas);
        main->Tool_Click(QStringLiteral("Item_Item"));
        ASSERT_TRUE(App().InsertItemMode);
        DesignCanvas& c = canvas(window);
        mouse(c.pF, QEvent::MouseButtonPress, {Mm_To_Twips(10), Mm_To_Twips(100)});
        mouse(c.pF, QEvent::MouseMove, {Mm_To_Twips(30), Mm_To_Twips(105)});
        mouse(c.pF, QEvent::MouseButtonRelease, {Mm_To_Twips(30), Mm_To_Twips(105)});
    }
    ValueGrid& grid() const { return *window->TDBGrid1; }
    // Types over the value of the row's cell and commits it with Return.
    void typeIntoCell(int row, const QString& text) {
        grid().setFocus();
        grid().setCurrentIndex(window->model1->index(row, ValueModel::kValueColumn));
        QTest::keyClick(&grid(), Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        test::Commit_Edit(editor);
    }

    frmDocument* window = nullptr;
    int previousTimeout_ = 0;
};

class HeldFile : public HeldFileWindow, public ::testing::WithParamInterface<HeldAction> {};

TEST_P(HeldFile, IsToldInTheOneWordingOnceAndNothingIsWritten) {
    const HeldAction& action = GetParam();
    const QString held = action.settingsHeld ? App().SettingsDBFile : fixture.path();
    if (action.before) action.before(*this);
    {
        OtherConnection other(held, action.hold);
        const QByteArray before = bytes(held);
        action.act(*this);
        QCoreApplication::processEvents();
        test::Settle_Events();
        EXPECT_EQ(bytes(held), before);
    }
    QStringList told;
    if (action.asked) told << QString::fromUtf8(action.asked);
    told << QStringLiteral("文件正被其它程序使用，请稍后再试");
    EXPECT_EQ(messages.texts(), told) << messages.texts().join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Actions, HeldFile,
    ::testing::Values(
        HeldAction{"drawing a box", false, [](HeldFileWindow& t) { t.drawBox(); }},
        HeldAction{"typing a value into a cell", false,
                   [](HeldFileWindow& t) { t.typeIntoCell(1, QStringLiteral("7")); }},
        HeldAction{"typing a value into the overlay", false,
                   [](HeldFileWindow& t) {
                       t.window->Place_Text3(true);
                       t.window->Text3->setFocus();
                       QTest::keyClicks(t.window->Text3, QStringLiteral("8"));
                       QTest::keyClick(t.window->Text3, Qt::Key_Down);
                   }},
        HeldAction{"typing into the content view", false,
                   [](HeldFileWindow& t) {
                       t.window->Text4->setFocus();
                       QTest::keyClicks(t.window->Text4, QStringLiteral("9"));
                       t.grid().setFocus();
                   }},
        HeldAction{"adding a document", false, [](HeldFileWindow& t) { t.window->vyqOperate1->Operate(0); }},
        HeldAction{"saving a renamed document", false,
                   [](HeldFileWindow& t) {
                       QTest::keyClicks(t.window->Text1, QStringLiteral("x"));
                       t.window->vyqOperate1->Operate(0);
                   },
                   [](HeldFileWindow& t) { t.window->vyqOperate1->Operate(1); }},
        // Asked first: nothing is written before the Yes.
        HeldAction{"deleting a document",
                   false,
                   [](HeldFileWindow& t) { t.window->vyqOperate1->Operate(2); },
                   {},
                   "是否删除？"},
        HeldAction{"deleting a document, readers kept out too",
                   false,
                   [](HeldFileWindow& t) { t.window->vyqOperate1->Operate(2); },
                   {},
                   "是否删除？",
                   OtherConnection::Hold::Exclusive},
        HeldAction{"deleting all documents",
                   false,
                   [](HeldFileWindow& t) { t.window->Delete_All_Documents(); },
                   {},
                   "是否删除所有文档？"},
        HeldAction{"adding the canvas as a document", false,
                   [](HeldFileWindow& t) { t.window->AddNewDoc(); }},
        HeldAction{"adding an item", false,
                   [](HeldFileWindow& t) {
                       t.window->setCurrTab(frmDocument::TabItems);
                       t.window->vyqOperate2->Operate(0);
                   }},
        HeldAction{"saving an edited item", false,
                   [](HeldFileWindow& t) {
                       t.window->Text2_0->setText(QStringLiteral("新名"));
                       t.window->vyqOperate2->Operate(0);
                   },
                   [](HeldFileWindow& t) {
                       t.window->setCurrTab(frmDocument::TabItems);
                       t.window->vyqOperate2->Operate(1);
                   }},
        // The file is taken for the delete only after the question.
        HeldAction{"deleting an item",
                   false,
                   [](HeldFileWindow& t) {
                       t.window->setCurrTab(frmDocument::TabItems);
                       t.window->vyqOperate2->Operate(2);
                   },
                   {},
                   "是否删除？"},
        HeldAction{"saving a document to the data library", true,
                   [](HeldFileWindow& t) { t.window->SaveInfoToDatum(); }},
        HeldAction{"adding a data library", true,
                   [](HeldFileWindow&) {
                       frmDatumDB definitions;
                       definitions.vyqOperate1->Operate(0);
                   }},
        HeldAction{"typing into a data-library row", true,
                   [](HeldFileWindow&) {
                       frmDatum editor;
                       QAbstractItemModel& rows = *editor.TDBGrid2->model();
                       EXPECT_FALSE(rows.setData(rows.index(0, 0), QStringLiteral("丙公司")));
                   },
                   [](HeldFileWindow&) {
                       test::Add_Library_Row(QStringLiteral("客户库"),
                                             {{QStringLiteral("名称"), QStringLiteral("丁")}});
                   }}));

// With the file free, the deletes of documents commit while the window's
// other connections (the value rows, the canvas, the page strip) read it.
TEST_F(HeldFileWindow, WithTheFileFreeDeletesCommitWhileTheWindowReadsIt) {
    window->setCurrTab(frmDocument::TabCanvas);
    window->setCurrTab(frmDocument::TabDocuments);
    window->Place_Text3(true);
    window->vyqOperate1->Operate(2);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("是否删除？")});
    EXPECT_EQ(fixture.scalar(QStringLiteral("select count(*) from TaoDa")).toLong(), 1);
    EXPECT_EQ(fixture.scalar(QStringLiteral("select count(*) from td_Item")).toLong(), 2);
    window->Delete_All_Documents();
    EXPECT_EQ(fixture.scalar(QStringLiteral("select count(*) from TaoDa")).toLong(), 0);
    EXPECT_EQ(fixture.scalar(QStringLiteral("select count(*) from td_Item")).toLong(), 0);
}

// While a record bar asks "是否删除？" the file is free: another program can
// write it then, and the delete goes on after the Yes.
TEST_F(HeldFileWindow, TheFileIsFreeWhileADeleteAsks) {
    struct Case {
        const char* what;
        std::function<void()> act;
        const char* table;
    };
    const Case cases[] = {
        {"a document", [&] { window->vyqOperate1->Operate(2); }, "TaoDa"},
        {"an item",
         [&] {
             window->setCurrTab(frmDocument::TabItems);
             window->vyqOperate2->Operate(2);
         },
         "Item"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString count = QStringLiteral("select count(*) from [%1]").arg(QLatin1String(c.table));
        const qint64 before = fixture.scalar(count).toLong();
        std::optional<int> writable;
        messages.onShown = [&](const MsgBoxRequest& r) {
            if (r.text != QStringLiteral("是否删除？")) return;
            sqlite3* other = nullptr;
            sqlite3_open_v2(QFile::encodeName(fixture.path()).constData(), &other, SQLITE_OPEN_READWRITE, nullptr);
            writable = sqlite3_exec(other, "BEGIN IMMEDIATE; ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close_v2(other);
        };
        c.act();
        messages.onShown = nullptr;
        EXPECT_EQ(writable, SQLITE_OK);
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("是否删除？")});
        messages.shown.clear();
        EXPECT_EQ(fixture.scalar(count).toLong(), before - 1);
    }
}

} // namespace

namespace {

// Every wait for a file another connection holds, added up: SQLite's busy
// handler sleeps through the VFS in steps that add up to exactly the busy
// timeout before it gives up, so the sum counts the waits without a clock.
// The counting VFS forwards everything to the default one and becomes the
// default for connections opened from then on.
class CountedWaits {
public:
    CountedWaits() {
        static sqlite3_vfs counting = [] {
            sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
            sqlite3_vfs copy = *base;
            copy.zName = "counted_waits";
            copy.xSleep = [](sqlite3_vfs*, int microseconds) {
                slept() += microseconds;
                return forwardTo()->xSleep(forwardTo(), microseconds);
            };
            forwardTo() = base;
            return copy;
        }();
        sqlite3_vfs_register(&counting, 1);
        from_ = slept();
    }
    // How many whole busy timeouts were waited since the object was made.
    double waits() const { return double(slept() - from_) / (Busy_Timeout() * 1000.0); }
    void restart() { from_ = slept(); }

private:
    static qint64& slept() {
        static qint64 total = 0;
        return total;
    }
    static sqlite3_vfs*& forwardTo() {
        static sqlite3_vfs* vfs = nullptr;
        return vfs;
    }
    qint64 from_ = 0;
};

// The canvas of a template of 300 × 200 mm paper with a box for each item,
// shown while another program holds the file.
class HeldLayout : public HeldFileWindow {
protected:
    void SetUp() override {
        // Before the window opens its connection, so that its waits count.
        waits.emplace();
        HeldFileWindow::SetUp();
        fixture.setting(QStringLiteral("纸张宽度"), QStringLiteral("300"));
        fixture.setting(QStringLiteral("纸张高度"), QStringLiteral("200"));
        // Every item placed: a save does not tidy an unused one away.
        fixture.box({.item = QStringLiteral("金额"), .x = 50, .y = 30, .x1 = 80, .y1 = 40});
        boxId = qint32(
            fixture.scalar(QStringLiteral("select min(id) from Coordinate where isSYS=False")).toLong());
        ASSERT_GT(boxId, 0);
    }
    // What the layout's rows and the items hold.
    QString stored() const {
        const auto rows = [this](const char* select) {
            return fixture.scalar(QString::fromUtf8(select)).toText();
        };
        return rows("select group_concat(r, '|') from (select id || ',' || X || ',' || Y || ',' || X1 || ',' "
                    "|| "
                    "Y1 || ',' || Item || ',' || Page as r from Coordinate order by id)") +
               u'#' +
               rows("select group_concat(r, '|') from (select id || ',' || TheName || ',' || Auto_ID as r "
                    "from Item order by id)");
    }
    QLabel* note() const { return canvas(window).pBView->findChild<QLabel*>(QStringLiteral("unreadNote")); }
    bool boxShown() const {
        const ItemBox* box = canvas(window).Model().Box(boxId);
        return box && box->Visible();
    }
    void showCanvasAgain() {
        window->setCurrTab(frmDocument::TabDocuments);
        messages.shown.clear();
        waits->restart();
        window->setCurrTab(frmDocument::TabCanvas);
    }

    std::optional<CountedWaits> waits;
    qint32 boxId = 0;
};

const QString kBusy = QStringLiteral("文件正被其它程序使用，请稍后再试");

// The first showing of the canvas on a held template waits once, says so in
// the one wording, and shows no paper (neither the printer's nor an empty
// one): the canvas says why. A save from there changes no row, held or let
// go. Once let go, showing the tab again shows the box on the template's
// 30 cm paper.
TEST_F(HeldLayout, TheCanvasOfAHeldTemplateIsToldAfterOneWaitAndReadWhenShownAgain) {
    DesignCanvas& c = canvas(window);
    const QString before = stored();
    {
        OtherConnection other(fixture.path());
        waits->restart();
        window->setCurrTab(frmDocument::TabCanvas);
        EXPECT_EQ(waits->waits(), 1);
        EXPECT_EQ(messages.texts(), QStringList{kBusy});
        EXPECT_FALSE(c.pF->isVisible());
        EXPECT_EQ(c.PaperWidth, 0);
        EXPECT_FALSE(boxShown());
        ASSERT_NE(note(), nullptr);
        EXPECT_TRUE(note()->isVisible());
        EXPECT_TRUE(note()->text().startsWith(kBusy)) << note()->text().toStdString();
        EXPECT_FALSE(c.pH->isVisible());
        EXPECT_FALSE(c.HS->isEnabled());

        // Shown again while still held: the same, after one wait again.
        showCanvasAgain();
        EXPECT_EQ(waits->waits(), 1);
        EXPECT_EQ(messages.texts(), QStringList{kBusy});
        EXPECT_FALSE(c.pF->isVisible());

        window->SaveCoordinate();
        EXPECT_FALSE(window->NeedSave);
    }
    EXPECT_EQ(stored().toStdString(), before.toStdString());
    // Let go, but not yet shown again: a save still writes nothing.
    window->SaveCoordinate();
    EXPECT_EQ(stored().toStdString(), before.toStdString());

    showCanvasAgain();
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(waits->waits(), 0);
    EXPECT_TRUE(c.pF->isVisible());
    EXPECT_FALSE(note()->isVisible());
    EXPECT_TRUE(c.pH->isVisible());
    EXPECT_EQ(c.PaperWidth, Mm_To_Twips(300));
    EXPECT_EQ(c.PaperHeight, Mm_To_Twips(200));
    EXPECT_EQ(c.pH->Ticks().size(), 311);
    EXPECT_EQ(c.pH->Ticks().at(300).label, QStringLiteral("30"));
    EXPECT_TRUE(boxShown());
    EXPECT_EQ(canvas(window).Model().Box(boxId)->Left(), Mm_To_Twips(10));
    EXPECT_EQ(stored().toStdString(), before.toStdString());
}

// A click on the canvas that says why it is empty reads the layout again.
TEST_F(HeldLayout, AClickOnTheNoteReadsTheLayoutAgain) {
    DesignCanvas& c = canvas(window);
    {
        OtherConnection other(fixture.path());
        window->setCurrTab(frmDocument::TabCanvas);
        ASSERT_TRUE(note()->isVisible());
        messages.shown.clear();
        QTest::mouseClick(note(), Qt::LeftButton);
        EXPECT_EQ(messages.texts(), QStringList{kBusy});
        EXPECT_TRUE(note()->isVisible());
    }
    messages.shown.clear();
    QTest::mouseClick(note(), Qt::LeftButton);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_FALSE(note()->isVisible());
    EXPECT_TRUE(c.pF->isVisible());
    EXPECT_EQ(c.PaperWidth, Mm_To_Twips(300));
    EXPECT_TRUE(boxShown());
}

// A canvas already shown keeps its paper and boxes when a new read of them
// is refused: another page chosen in the toolbar (its picture read first),
// or a resize that lays the tab out again. Each waits once and is told once;
// the page tool names the page shown.
TEST_F(HeldLayout, ALayoutShownStaysWhenItsReadIsRefused) {
    DesignCanvas& c = canvas(window);
    window->setCurrTab(frmDocument::TabCanvas);
    ASSERT_TRUE(boxShown());
    ASSERT_EQ(c.PaperWidth, Mm_To_Twips(300));
    fixture.setting(QStringLiteral("纸张宽度"), QStringLiteral("250"));
    {
        OtherConnection other(fixture.path());
        const auto unchanged = [&] {
            EXPECT_EQ(messages.texts(), QStringList{kBusy});
            EXPECT_TRUE(c.pF->isVisible());
            EXPECT_FALSE(note()->isVisible());
            EXPECT_EQ(c.PaperWidth, Mm_To_Twips(300));
            EXPECT_TRUE(boxShown());
            EXPECT_EQ(c.Model().CurrentPage, 0);
            EXPECT_EQ(main->ActiveBar1()->tool(QStringLiteral("Page_Page"))->text(), QStringLiteral("0"));
            messages.shown.clear();
        };
        waits->restart();
        choose("Page_Page", "1");
        EXPECT_EQ(waits->waits(), 1);
        unchanged();

        QCoreApplication::processEvents();
        waits->restart();
        window->resize(window->width() - 40, window->height() - 30);
        QCoreApplication::processEvents();
        EXPECT_EQ(waits->waits(), 1);
        unchanged();
    }
    // Let go: shown again, the tab reads the layout as it is now.
    showCanvasAgain();
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(c.PaperWidth, Mm_To_Twips(250));
    EXPECT_TRUE(boxShown());
}

// Held for writing only, the file still reads: the canvas shows at once.
TEST_F(HeldLayout, AFileHeldForWritingOnlyShowsItsCanvas) {
    DesignCanvas& c = canvas(window);
    OtherConnection other(fixture.path(), OtherConnection::Hold::Immediate);
    waits->restart();
    window->setCurrTab(frmDocument::TabCanvas);
    EXPECT_EQ(waits->waits(), 0);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(c.PaperWidth, Mm_To_Twips(300));
    EXPECT_TRUE(boxShown());
}

} // namespace
