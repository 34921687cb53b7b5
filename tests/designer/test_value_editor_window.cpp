// The in-place value editor and find and replace in a real template window:
// a double click opens the editor over the box with its list, Enter stores
// the value, Escape leaves it; the main window's command opens the dialog.

#include "CanvasWindow.h"

#include "designer/CanvasWidgets.h"
#include "designer/DesignerCommands.h"
#include "designer/frmF4.h"
#include "designer/frmFind.h"
#include "designer/TextCombo.h"
#include "designer/vyqControl.h"
#include "support/EditorEvents.h"
#include "template_window/DatumFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace jh;

namespace {

class ValueEditorWindow : public test::CanvasWindow {
protected:
    // Drops the editor's list down with its button and picks the entry with
    // a click, as the pointer does.
    static void pick(TextCombo* editor, const QString& entry) {
        QToolButton* button = editor->dropButton();
        ASSERT_TRUE(button->isVisible());
        test::Window_Click(button, button->rect().center());
        ASSERT_NE(test::Open_Value_List(), nullptr);
        ASSERT_TRUE(test::Pick_Value(entry));
        EXPECT_EQ(test::Open_Value_List(), nullptr);
    }
    // The item 户名 (sample 旧值, 张三 in a document) with its box at 20,30
    // to 60,40 mm, shown in the content view, its editor opened over the box
    // by a double click as the pointer makes it.
    struct OpenedEditor {
        frmDocument* window = nullptr;
        DesignCanvas* canvas = nullptr;
        vyqControl* control = nullptr;
        TextCombo* editor = nullptr;
        qint32 id = 0;
    };
    OpenedEditor openEditor();
    frmDocument* openDesigner() {
        frmDocument* window = open();
        Register_Designer_Commands(*main);
        QApplication::setActiveWindow(main.get());
        return window;
    }
    QString sample(const QString& item) const {
        return fixture.scalar(QStringLiteral("select Content from Item where TheName=?"), {item}).toText();
    }
};

TEST_F(ValueEditorWindow, DoubleClickTypeOrPickThenEnterStoresAndEscapeLeaves) {
    fixture.item({.name = QStringLiteral("户名"), .sample = QStringLiteral("旧值")});
    fixture.document(QStringLiteral("一"), {{QStringLiteral("户名"), Variant(QStringLiteral("张三"))}});
    const qint32 id = box({.item = QStringLiteral("户名"), .x = 20, .y = 30, .x1 = 60, .y1 = 40});
    frmDocument* window = openDesigner();
    DesignCanvas& c = canvas(window);
    ItemBox& b = *c.Model().Box(id);
    ASSERT_TRUE(c.txtInput);
    EXPECT_TRUE(c.txtInput->isHidden());
    // The content view.
    c.Tools().setText(QStringLiteral("Items_View"), QStringLiteral("内容"));

    emit c.Control(id)->DblClick();
    ASSERT_FALSE(c.txtInput->isHidden());
    EXPECT_TRUE(c.pF->isVisible());
    EXPECT_EQ(c.txtInput->Text(), QStringLiteral("旧值"));
    EXPECT_EQ(c.txtInput->SelLength(), 2);
    EXPECT_EQ(c.txtInput->Style(), 1) << "30 mm from the top: the list above";
    EXPECT_EQ(c.txtInput->TextBoxHeight(), b.Height());
    EXPECT_EQ(c.txtInput->ListCount(), 1);
    EXPECT_EQ(c.txtInput->List(0), QStringLiteral("张三"));

    // Picking the earlier value, then Enter: stored and shown.
    pick(c.txtInput, QStringLiteral("张三"));
    QTest::keyClick(c.txtInput->textBox(), Qt::Key_Return);
    EXPECT_TRUE(c.txtInput->isHidden());
    EXPECT_EQ(sample(QStringLiteral("户名")), QStringLiteral("张三"));
    EXPECT_EQ(b.Caption(), QStringLiteral("张三"));

    // Escape leaves the stored value.
    emit c.Control(id)->DblClick();
    QTest::keyClicks(c.txtInput->textBox(), QStringLiteral("x"));
    QTest::keyClick(c.txtInput->textBox(), Qt::Key_Escape);
    EXPECT_TRUE(c.txtInput->isHidden());
    EXPECT_EQ(sample(QStringLiteral("户名")), QStringLiteral("张三"));
    EXPECT_EQ(b.Caption(), QStringLiteral("张三"));

    // Clicking another box commits what was typed.
    const qint32 other = box({.item = QStringLiteral("户名"), .x = 20, .y = 60, .x1 = 60, .y1 = 70});
    c.Load_vyqC(0);
    emit c.Control(id)->DblClick();
    c.txtInput->setText(QStringLiteral("李四"));
    emit c.Control(other)->Click();
    EXPECT_TRUE(c.txtInput->isHidden());
    EXPECT_EQ(sample(QStringLiteral("户名")), QStringLiteral("李四"));
    EXPECT_EQ(c.Model().Box(other)->Caption(), QStringLiteral("李四"));
}

TEST_F(ValueEditorWindow, TheFindCommandReplacesOverTheActiveCanvas) {
    fixture.item({.name = QStringLiteral("A1"), .dflt = QStringLiteral("x")});
    const qint32 id = box({.item = QStringLiteral("A1")});
    frmDocument* window = openDesigner();
    test::MessageLog messages;
    QStringList scopes;
    QTimer::singleShot(0, [&] {
        auto* dialog = main->findChild<frmFind*>();
        ASSERT_TRUE(dialog);
        scopes << QString::number(int(dialog->Request().scope));
        dialog->Text1[0]->setText(QStringLiteral("A"));
        dialog->Text1[1]->setText(QStringLiteral("B"));
        dialog->Command1[3]->click();
        dialog->Command1[1]->click();
    });
    window->setCurrTab(frmDocument::TabDocuments);
    main->Tool_Click(QStringLiteral("AllEdit_Find"));
    EXPECT_EQ(scopes, QStringList{QStringLiteral("1")});
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("替换完毕")});
    EXPECT_EQ(canvas(window).Model().Box(id)->ToolTipText, QStringLiteral("B1"));
    EXPECT_EQ(fixture.scalar(QStringLiteral("select [Default] from Item where TheName='B1'")).toText(),
              QStringLiteral("x"));
    EXPECT_EQ(window->CurrTab(), frmDocument::TabCanvas);
    // The entries stay for the next opening.
    QString kept;
    QTimer::singleShot(0, [&] {
        auto* dialog = main->findChild<frmFind*>();
        kept = dialog->Text1[0]->text();
        dialog->Command1[1]->click();
    });
    main->Tool_Click(QStringLiteral("AllEdit_Find"));
    EXPECT_EQ(kept, QStringLiteral("A"));
}

} // namespace

namespace {

TEST_F(ValueEditorWindow, F4OpensThePropertiesOfTheSelectedBoxAndOkShowsThemAtOnce) {
    fixture.item(
        {.name = QStringLiteral("金额"), .type = QStringLiteral("数字"), .sample = QStringLiteral("1234.5")});
    const qint32 id = box({.item = QStringLiteral("金额")});
    frmDocument* window = openDesigner();
    DesignCanvas& c = canvas(window);
    ItemBox& b = *c.Model().Box(id);
    // Nothing without exactly one box selected.
    bool opened = false;
    QTimer::singleShot(0, [&] {
        if (auto* d = main->findChild<frmF4*>()) {
            opened = true;
            d->reject();
        }
    });
    main->Tool_Click(QStringLiteral("Edit_F4"));
    QApplication::processEvents();
    EXPECT_FALSE(opened);

    c.setISelected(1);
    c.setCurrID(id);
    window->NeedSave = false;
    QTimer::singleShot(0, [&] {
        auto* d = main->findChild<frmF4*>();
        ASSERT_TRUE(d);
        d->cmbFont->setEditText(QStringLiteral("黑体"));
        d->cmbAlignH->setCurrentIndex(1);
        d->cmbFormat->setEditText(QStringLiteral("0.00"));
        d->cmbPre->setEditText(QStringLiteral("￥"));
        d->chkCapital[0]->setChecked(true);
        d->Command1[0]->click();
    });
    main->Tool_Click(QStringLiteral("Edit_F4"));
    EXPECT_EQ(b.style.font.name, QStringLiteral("黑体"));
    EXPECT_EQ(b.style.alignment, 1);
    EXPECT_EQ(b.style.vyqFormat, QStringLiteral("0.00"));
    EXPECT_EQ(b.style.preString, QStringLiteral("￥"));
    EXPECT_EQ(b.style.bigRmb, QStringLiteral("0"));
    EXPECT_TRUE(window->NeedSave);
    EXPECT_EQ(fixture.scalar(QStringLiteral("select DataType from Item where TheName='金额'")).toText(),
              QStringLiteral("数字"));
}

} // namespace

namespace {

// A double click as the pointer makes it: press, release, double click,
// release, on the box's widget.
void realDoubleClick(QWidget* w, QPoint at) {
    QTest::mouseMove(w, at);
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
    QTest::mouseDClick(w, Qt::LeftButton, {}, at);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}

ValueEditorWindow::OpenedEditor ValueEditorWindow::openEditor() {
    fixture.item({.name = QStringLiteral("户名"), .sample = QStringLiteral("旧值")});
    fixture.document(QStringLiteral("一"), {{QStringLiteral("户名"), Variant(QStringLiteral("张三"))}});
    OpenedEditor o;
    o.id = box({.item = QStringLiteral("户名"), .x = 20, .y = 30, .x1 = 60, .y1 = 40});
    o.window = openDesigner();
    o.canvas = &canvas(o.window);
    o.canvas->Tools().setText(QStringLiteral("Items_View"), QStringLiteral("内容"));
    o.control = o.canvas->Control(o.id);
    if (!o.control) return {};
    realDoubleClick(o.control, o.control->rect().center());
    if (o.canvas->txtInput->isHidden()) return {};
    o.editor = o.canvas->txtInput;
    return o;
}

// The widget the paper shows on top at a point of a box's widget.
QWidget* topmostAt(DesignCanvas& c, QWidget* box, QPoint at) {
    return c.pF->childAt(box->mapTo(c.pF, at));
}

TEST_F(ValueEditorWindow, ARealDoubleClickOpensTheEditorAboveItsBoxAndTheTypedTextShows) {
    fixture.item({.name = QStringLiteral("户名"), .sample = QStringLiteral("旧值")});
    const qint32 id = box({.item = QStringLiteral("户名"), .x = 20, .y = 30, .x1 = 60, .y1 = 40});
    frmDocument* window = openDesigner();
    DesignCanvas& c = canvas(window);
    c.Tools().setText(QStringLiteral("Items_View"), QStringLiteral("内容"));
    vyqControl* control = c.Control(id);
    ASSERT_NE(control, nullptr);
    const QPoint middle = control->rect().center();

    realDoubleClick(control, middle);
    ASSERT_FALSE(c.txtInput->isHidden());
    // The text box covers the box and nothing covers the text box.
    QWidget* top = topmostAt(c, control, middle);
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top == c.txtInput->textBox() || c.txtInput->textBox()->isAncestorOf(top))
        << top->metaObject()->className();
    EXPECT_TRUE(c.txtInput->textBox()->hasFocus());

    // What is typed is in the text box the user sees, and Enter stores it.
    QTest::keyClick(c.txtInput->textBox(), Qt::Key_End);
    QTest::keyClicks(c.txtInput->textBox(), QStringLiteral("12"));
    EXPECT_EQ(c.txtInput->textBox()->toPlainText(), QStringLiteral("旧值12"));
    top = topmostAt(c, control, middle);
    EXPECT_TRUE(top == c.txtInput->textBox() || c.txtInput->textBox()->isAncestorOf(top));
    QTest::keyClick(c.txtInput->textBox(), Qt::Key_Return);
    EXPECT_EQ(sample(QStringLiteral("户名")), QStringLiteral("旧值12"));
    EXPECT_EQ(c.Model().Box(id)->Caption(), QStringLiteral("旧值12"));
}

// The editor is one control, on its box: nothing of it lies outside the box
// until its list is dropped down; the list closes on Escape and on a click
// outside it without taking a value, and that click goes on to the paper.
TEST_F(ValueEditorWindow, TheEditorIsOneControlOnItsBoxAndItsListTakesOnlyAPick) {
    const OpenedEditor opened = openEditor();
    ASSERT_NE(opened.editor, nullptr);
    DesignCanvas& c = *opened.canvas;
    vyqControl* control = opened.control;
    TextCombo* editor = opened.editor;
    EXPECT_EQ(editor->geometry(), control->geometry());
    // Above and below the box the paper shows, not the editor.
    for (const QPoint outside :
         {QPoint(control->width() / 2, -5), QPoint(control->width() / 2, control->height() + 5)}) {
        QWidget* there = topmostAt(c, control, outside);
        EXPECT_FALSE(there && (there == editor || editor->isAncestorOf(there)));
    }
    // The list's button lies at the box's right end.
    QToolButton* button = editor->dropButton();
    ASSERT_TRUE(button->isVisible());
    EXPECT_TRUE(QRect(control->mapToGlobal(QPoint(0, 0)), control->size())
                    .contains(button->mapToGlobal(button->rect().center())));

    // Dropped down (above the box: the paper has room there), then closed
    // with Escape: the typed text stays and the keys go back to it.
    QTest::keyClick(editor->textBox(), Qt::Key_End);
    QTest::keyClicks(editor->textBox(), QStringLiteral("x"));
    test::Window_Click(button, button->rect().center());
    ValueListPopup* popup = test::Open_Value_List();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->geometry().bottom() + 1, editor->mapToGlobal(QPoint(0, 0)).y());
    test::Key_Click(Qt::Key_Escape);
    test::Settle_Events();
    EXPECT_EQ(test::Open_Value_List(), nullptr);
    EXPECT_FALSE(editor->isHidden());
    EXPECT_EQ(editor->Text(), QStringLiteral("旧值x"));
    EXPECT_TRUE(editor->textBox()->hasFocus());

    // Dropped down again, then a click on the bare paper: the list closes
    // without a pick, and the click ends the editing as it would have.
    test::Window_Click(button, button->rect().center());
    ASSERT_NE(test::Open_Value_List(), nullptr);
    test::Window_Click(c.pF, control->mapTo(c.pF, QPoint(control->width() / 2, control->height() * 3)));
    EXPECT_EQ(test::Open_Value_List(), nullptr);
    EXPECT_TRUE(editor->isHidden());
    EXPECT_EQ(sample(QStringLiteral("户名")), QStringLiteral("旧值x"));
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
}

TEST_F(ValueEditorWindow, APickIsCommittedWhenTheFocusLeavesTheEditorAsAWhole) {
    struct Case {
        const char* what;
        bool typeFirst; // typed in the text box before the pick
        std::function<void(frmDocument*, DesignCanvas&)> leave;
        bool windowGoes;
    };
    const Case cases[] = {
        {"another tab", false,
         [](frmDocument* w, DesignCanvas&) { w->setCurrTab(frmDocument::TabDocuments); }, false},
        {"the paper takes the focus", true, [](frmDocument*, DesignCanvas& c) { c.pF->setFocus(); }, false},
        {"the window closes", false, [this](frmDocument*, DesignCanvas&) { closeAll(); }, true},
        {"the window closes after typing", true, [this](frmDocument*, DesignCanvas&) { closeAll(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture.execute(QStringLiteral("delete from Item"));
        fixture.execute(QStringLiteral("delete from Coordinate"));
        const OpenedEditor opened = openEditor();
        ASSERT_NE(opened.editor, nullptr);
        frmDocument* window = opened.window;
        DesignCanvas& canvasOf = *opened.canvas;
        TextCombo* editor = opened.editor;
        const qint32 id = opened.id;
        if (c.typeFirst) QTest::keyClicks(editor->textBox(), QStringLiteral("x"));
        // The list takes the focus while it is open, and its entry is
        // picked.
        pick(editor, QStringLiteral("张三"));
        EXPECT_FALSE(editor->isHidden()) << "the list is part of the editor";
        EXPECT_EQ(editor->Text(), QStringLiteral("张三"));
        c.leave(window, canvasOf);
        EXPECT_EQ(sample(QStringLiteral("户名")), QStringLiteral("张三"));
        if (!c.windowGoes) {
            EXPECT_TRUE(editor->isHidden());
            EXPECT_EQ(canvasOf.Model().Box(id)->Caption(), QStringLiteral("张三"));
            closeAll();
        }
        EXPECT_TRUE(messages.shown.isEmpty()) << "the value is no change of the layout";
    }
}

// A key picked in the editor's list fills the boxes of the items bound to the
// library's other fields; the filled values are what 添加到文档 then stores,
// and the editor stays open on the key box.
TEST_F(ValueEditorWindow, APickedKeyFillsTheBoxesThatTheNewDocumentTakes) {
    test::Define_Library(QStringLiteral("客户"), {{.name = QStringLiteral("名称"), .key = true},
                                                  {.name = QStringLiteral("地址")},
                                                  {.name = QStringLiteral("电话")}});
    test::Add_Library_Row(QStringLiteral("客户"), {{QStringLiteral("名称"), QStringLiteral("甲")},
                                                   {QStringLiteral("地址"), QStringLiteral("北京")}});
    for (const char* name : {"名称", "地址", "电话"})
        fixture.item({.name = QString::fromUtf8(name),
                      .sample = QStringLiteral("旧") + QString::fromUtf8(name),
                      .datum = QStringLiteral("客户"),
                      .datumField = QString::fromUtf8(name)});
    const qint32 key = box({.item = QStringLiteral("名称"), .x = 20, .y = 30, .x1 = 60, .y1 = 40});
    const qint32 address = box({.item = QStringLiteral("地址"), .x = 20, .y = 50, .x1 = 60, .y1 = 60});
    const qint32 phone = box({.item = QStringLiteral("电话"), .x = 20, .y = 70, .x1 = 60, .y1 = 80});
    frmDocument* window = openDesigner();
    DesignCanvas& c = canvas(window);
    c.Tools().setText(QStringLiteral("Items_View"), QStringLiteral("内容"));

    emit c.Control(key)->DblClick();
    ASSERT_FALSE(c.txtInput->isHidden());
    ASSERT_EQ(c.txtInput->ListCount(), 1);
    pick(c.txtInput, QStringLiteral("甲"));

    EXPECT_FALSE(c.txtInput->isHidden()) << "the editor stays on the key box";
    EXPECT_EQ(c.txtInput->Text(), QStringLiteral("甲"));
    for (const auto& [id, value] :
         {std::pair{address, QStringLiteral("北京")}, std::pair{phone, QString()}}) {
        const ItemBox& b = *c.Model().Box(id);
        EXPECT_EQ(b.style.content, value) << b.ToolTipText.toStdString();
        EXPECT_EQ(b.Caption(), value) << b.ToolTipText.toStdString();
    }
    // Only the boxes changed.
    EXPECT_EQ(sample(QStringLiteral("地址")), QStringLiteral("旧地址"));

    window->AddNewDoc();
    const QString doc = fixture.scalar(QStringLiteral("select max(id) from TaoDa")).toText();
    const auto stored = [&](const char* item) {
        return fixture
            .scalar(QStringLiteral("select Content from td_Item where TaoDa_id=? and TheName=?"),
                    {Variant(doc), QString::fromUtf8(item)})
            .toText();
    };
    EXPECT_EQ(stored("地址"), QStringLiteral("北京"));
    EXPECT_EQ(stored("电话"), QString());
}

// Values filled by a pick into the boxes of another page stay through
// switches of the view: that page shows them when it is shown under 内容,
// and the new document takes them.
TEST_F(ValueEditorWindow, PickedValuesOnAnotherPageOutlastSwitchesOfTheView) {
    test::Define_Library(QStringLiteral("客户"),
                         {{.name = QStringLiteral("名称"), .key = true}, {.name = QStringLiteral("地址")}});
    test::Add_Library_Row(QStringLiteral("客户"), {{QStringLiteral("名称"), QStringLiteral("甲")},
                                                   {QStringLiteral("地址"), QStringLiteral("北京")}});
    for (const char* name : {"名称", "地址"})
        fixture.item({.name = QString::fromUtf8(name),
                      .sample = QStringLiteral("旧") + QString::fromUtf8(name),
                      .datum = QStringLiteral("客户"),
                      .datumField = QString::fromUtf8(name)});
    const qint32 key = box({.item = QStringLiteral("名称"), .x = 20, .y = 30, .x1 = 60, .y1 = 40});
    const qint32 address =
        box({.item = QStringLiteral("地址"), .page = 1, .x = 20, .y = 50, .x1 = 60, .y1 = 60});
    frmDocument* window = openDesigner();
    DesignCanvas& c = canvas(window);
    choose("Items_View", "内容");
    choose("Page_Page", "1");
    choose("Page_Page", "0");
    emit c.Control(key)->DblClick();
    ASSERT_FALSE(c.txtInput->isHidden());
    pick(c.txtInput, QStringLiteral("甲"));
    const ItemBox& filled = *c.Model().Box(address);
    ASSERT_EQ(filled.style.content, QStringLiteral("北京"));

    choose("Items_View", "名称");
    choose("Page_Page", "1");
    EXPECT_EQ(filled.Caption(), QStringLiteral("地址"));
    choose("Page_Page", "0");
    choose("Items_View", "内容");
    choose("Page_Page", "1");
    EXPECT_EQ(filled.Caption(), QStringLiteral("北京"));
    EXPECT_EQ(filled.style.content, QStringLiteral("北京"));

    window->AddNewDoc();
    const QString doc = fixture.scalar(QStringLiteral("select max(id) from TaoDa")).toText();
    EXPECT_EQ(fixture
                  .scalar(QStringLiteral("select Content from td_Item where TaoDa_id=? and TheName=?"),
                          {Variant(doc), QStringLiteral("地址")})
                  .toText(),
              QStringLiteral("北京"));
}

} // namespace
