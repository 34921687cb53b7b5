// A new user's first bill, through the windows only: a new template, three
// items defined on the item definitions tab, a document filled in and
// printed, then an expression changed and the document printed again.

#include "core/AppState.h"
#include "core/vyqOperate.h"
#include "output/Printers.h"
#include "platform/db/Database.h"
#include "platform/dialogs/FileDialog.h"
#include "shell/frmMain.h"
#include "support/EditorEvents.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"
#include "template_window/DataControl.h"
#include "template_window/frmDocument.h"
#include "template_window/TemplateWindowCommands.h"
#include "template_window/ValueGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace jh;

namespace {

// Key presses of the characters, as a keyboard or an input method sends
// them.
void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        // Each character goes as a press and then a release. An ASCII character carries the code
        // of its upper-case key along with its text: 'a' gives key 0x41 and text "a". Any other
        // character, such as '单', gives key 0 and carries only its text, as an input method would.
        const int key = c.unicode() < 0x80 ? QChar(c).toUpper().unicode() : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// One item as define() enters it on the item definitions tab. automatic picks the second entry of
// Combo2, and expression is typed only when it is not null.
struct NewItem {
    const char* name;
    const char* type;
    bool automatic;
    const char* expression;
    // define() types this as the top corner and sets the bottom corner 8 higher, so "10" gives 10
    // and 18.
    const char* top; // of its box, in millimetres
};

class NewUser : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings written during the test go into the temporary folder, which disappears with the
        // fixture.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        App().CurOperator = QStringLiteral("SYSTEM");
        App().PdfOutputFolder = folder.file(QStringLiteral("pdf"));
        QDir().mkpath(App().PdfOutputFolder);
        // The previous window factory and file dialog handler are kept so TearDown can put them
        // back.
        previousWindows = Set_Template_Window_Factory(Document_Window_Factory());
        // Every file dialog is answered with newFile. That is the path the test later reads back
        // with Database::open.
        previousFiles = Set_File_Dialog_Handler([this](const FileDialogRequest&) { return newFile; });
        Register_Template_Window_Commands(main);
        main.MDIForm_Load();
        main.resize(1200, 800);
        main.show();
        // Printing goes to the PDF printer, which is what lets lastPdfText find the output in
        // PdfOutputFolder.
        Set_Current_Printer_Name(Pdf_Printer_Name());
    }
    void TearDown() override {
        // The windows are deleted while the test's factory and handler are still set, and only
        // then are the previous ones restored.
        for (QMdiSubWindow* sub : main.mdiArea()->subWindowList())
            delete sub;
        Set_File_Dialog_Handler(previousFiles);
        Set_Template_Window_Factory(previousWindows);
        App().SettingsDB.reset();
    }

    // Null when no form is active or the active form is not a frmDocument.
    frmDocument* window() const { return dynamic_cast<frmDocument*>(main.ActiveForm()); }
    void click(QWidget* w) const { QTest::mouseClick(w, Qt::LeftButton); }

    void define(const NewItem& item) const {
        frmDocument& w = *window();
        // This first button is labelled Add here and Save once a new item is open, so the same
        // index is clicked again at the end.
        click(w.vyqOperate2->Command3(0)); // 增  加
        typeText(w.Text2_0, QString::fromUtf8(item.name));
        w.Combo1->setCurrentIndex(w.Combo1->findText(QString::fromUtf8(item.type)));
        w.Combo2->setCurrentIndex(item.automatic ? 1 : 0);
        if (item.expression) {
            w.Text2_1->setFocus();
            typeText(w.Text2_1, QString::fromUtf8(item.expression));
        }
        click(w.chkC);
        // The corners are left, right, top, bottom and page number. Bottom is typed empty and set
        // straight after.
        const char* const corners[] = {"20", "80", item.top, "", "0"}; // 左 右 上 下 页码
        for (int i = 0; i < 5; ++i) {
            w.txtC[size_t(i)]->setFocus();
            typeText(w.txtC[size_t(i)], QString::fromUtf8(corners[i]));
        }
        // For top "30" this gives bottom "38".
        w.txtC[3]->setText(QString::number(QString::fromUtf8(item.top).toInt() + 8));
        click(w.vyqOperate2->Command3(0)); // 保  存
    }

    // Types a value into a cell of the value grid and leaves it with Return.
    void fill(int row, const QString& value) const {
        ValueGrid& grid = *window()->TDBGrid1;
        grid.setFocus();
        grid.setCurrentIndex(window()->model1->index(row, ValueModel::kValueColumn));
        // F2 opens the cell editor, which must then hold the focus. selectAll makes the typed
        // value replace the old one rather than add to it.
        QTest::keyClick(&grid, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, value);
        test::Commit_Edit(editor);
    }

    QString stored(qint64 doc, const QString& item) const {
        // Each call opens its own connection, so it reads what the window has stored, not what it
        // only shows.
        return Database::open(newFile)
            ->scalar(QStringLiteral("select Content from td_Item where TaoDa_id=? and TheName=?"),
                     {doc, item})
            .toText();
    }
    QString lastPdfText() const {
        QDir dir(App().PdfOutputFolder);
        // QDir::Time lists the newest file first. The text is empty when there is no PDF or
        // pdftotext is not installed, and the "-" argument sends the text to standard output.
        const QStringList files = dir.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Time);
        if (files.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            return {};
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {dir.filePath(files.first()), QStringLiteral("-")});
        text.waitForFinished();
        return QString::fromUtf8(text.readAllStandardOutput());
    }

    QTemporaryDir settingsDir;
    test::ProgramFolder folder;
    test::MessageLog messages;
    // Members are built in declaration order, so folder exists before this path is made from it.
    QString newFile = folder.file(QStringLiteral("发票.ftd"));
    TemplateWindowFactory previousWindows;
    FileDialogHandler previousFiles;
    frmMain main;
};

TEST_F(NewUser, DefinesItemsFillsADocumentAndPrintsIt) {
    main.Tool_Click(QStringLiteral("File_New"));
    ASSERT_NE(window(), nullptr);
    frmDocument& w = *window();
    w.setCurrTab(frmDocument::TabItems);
    for (const NewItem& item :
         {NewItem{"单价", "数字", false, nullptr, "10"}, NewItem{"数量", "数字", false, nullptr, "30"},
          NewItem{"金额", "数字", true, "[单价]*[数量]", "50"}})
        define(item);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'\n').toStdString();
    QStringList grid;
    for (int r = 0; r < w.model2->rowCount(); ++r)
        grid << QStringLiteral("%1 %2 %3")
                    .arg(w.model2->index(r, 0).data().toString(), w.model2->index(r, 1).data().toString(),
                         w.model2->index(r, 2).data().toString());
    // The third column shows 手工 or 自动 as chosen in Combo2.
    EXPECT_EQ(grid, (QStringList{QStringLiteral("单价 数字 手工"), QStringLiteral("数量 数字 手工"),
                                 QStringLiteral("金额 数字 自动")}));
    auto db = Database::open(newFile);
    // One coordinate row is expected for each of the three items.
    EXPECT_EQ(db->scalar(QStringLiteral("select count(*) from Coordinate where isSYS=False")).toLong(), 3);
    EXPECT_EQ(db->scalar(QStringLiteral("select Auto_ID from Item where TheName=?"), {QStringLiteral("金额")})
                  .toLong(),
              3);
    // This connection is closed before the window goes on writing to the file.
    db.reset();

    // A document, filled in on the documents tab.
    w.setCurrTab(frmDocument::TabDocuments);
    click(w.vyqOperate1->Command3(0)); // 增  加
    // Add and then Save on the same button gives a saved, empty document with an id.
    click(w.vyqOperate1->Command3(0)); // 保  存
    const qint64 doc = w.Current_Document_Id();
    ASSERT_GT(doc, 0);
    // Only the two manual items get rows, and 金额 has none.
    ASSERT_EQ(w.model1->rowCount(), 2); // the manual items
    fill(0, QStringLiteral("12.5"));
    fill(1, QStringLiteral("4"));
    EXPECT_EQ(stored(doc, QStringLiteral("单价")), QStringLiteral("12.5"));
    EXPECT_EQ(stored(doc, QStringLiteral("数量")), QStringLiteral("4"));

    // Printed, the amount is computed first.
    main.Tool_Click(QStringLiteral("File_Print1"));
    // The amount is 12.5 × 4 = 50.
    EXPECT_EQ(stored(doc, QStringLiteral("金额")), QStringLiteral("50"));
    const QString first = lastPdfText();
    // The PDF text is checked only when lastPdfText could produce it.
    if (!first.isEmpty()) {
        EXPECT_TRUE(first.contains(QStringLiteral("12.5"))) << first.toStdString();
        EXPECT_TRUE(first.contains(QStringLiteral("50"))) << first.toStdString();
    }

    // A changed expression marks every document: the next print computes it
    // again.
    w.setCurrTab(frmDocument::TabItems);
    // Row 2 is 金额, the third item defined.
    const int amount = 2;
    w.model2->setCurrentRow(amount);
    click(w.vyqOperate2->Command3(1)); // 编  辑
    w.Text2_1->setFocus();
    // With the cursor at the end, typing makes the expression [单价]*[数量]*2.
    w.Text2_1->moveCursor(QTextCursor::End);
    typeText(w.Text2_1, QStringLiteral("*2"));
    click(w.vyqOperate2->Command3(0)); // 保  存
    EXPECT_TRUE(Database::open(newFile)
                    ->scalar(QStringLiteral("select isChange from TaoDa where id=?"), {doc})
                    .toBool());
    w.setCurrTab(frmDocument::TabDocuments);
    main.Tool_Click(QStringLiteral("File_Print1"));
    // The amount is now 12.5 × 4 × 2 = 100.
    EXPECT_EQ(stored(doc, QStringLiteral("金额")), QStringLiteral("100"));
    const QString second = lastPdfText();
    if (!second.isEmpty()) {
        EXPECT_TRUE(second.contains(QStringLiteral("100"))) << second.toStdString();
    }
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'\n').toStdString();
}

} // namespace
