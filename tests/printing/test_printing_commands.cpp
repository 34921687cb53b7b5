// The main window's preview, continuous-printing and group-printing commands
// on a real template window, with their dialogs driven while they are shown.
#include "printing/PrintingCommands.h"

#include "output/PrintDocument.h"
#include "printing/ContinuousPrint.h"
#include "printing/ExternalDataRun.h"
#include "printing/frmGroupPrint.h"
#include "printing/frmPreView.h"
#include "printing/GroupPrint.h"
#include "printing/printDialog.h"
#include "printing/RangePrinting.h"
#include "PrintingFixture.h"
#include "shell/frmMain.h"
#include "shell/TemplateWindowFactory.h"
#include "support/OtherConnection.h"
#include "template_window/frmDocument.h"
#include "template_window/ValueGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace jh;
using jh::test::u8;

namespace {

class PrintingCommands : public test::PrintingFixture {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        App().CurOperator = QStringLiteral("SYSTEM");
        previousWindows = Set_Template_Window_Factory(Document_Window_Factory());
        main = std::make_unique<frmMain>();
        Register_Printing_Commands(*main);
        main->MDIForm_Load();
        main->show();
        Set_Current_Printer_Name(Pdf_Printer_Name());
    }
    void TearDown() override {
        for (QMdiSubWindow* sub : main->mdiArea()->subWindowList())
            delete sub;
        main.reset();
        Set_Template_Window_Factory(previousWindows);
        App().SettingsDB.reset();
    }

    // Opens the template in the main window, on the documents tab at the
    // document at `position`.
    frmDocument* openAt(int position) {
        main->FileOpen(path);
        auto* window = dynamic_cast<frmDocument*>(main->ActiveForm());
        EXPECT_NE(window, nullptr);
        if (!window) return nullptr;
        window->setCurrTab(frmDocument::TabDocuments);
        Move_List_To(*window->Data5Recordset(), position);
        return window;
    }

    // Runs `check` on the modal dialog of type T once the command shows it
    // (and, when given, once `ready` says it has done what it does first).
    template <typename T> void whenShown(std::function<void(T&)> check, std::function<bool(T&)> ready = {}) {
        // The dialog yields while it loads: wait until it is the modal one.
        auto* poll = new QTimer(main.get());
        QObject::connect(poll, &QTimer::timeout, [poll, check, ready] {
            auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || (ready && !ready(*dialog))) return;
            poll->stop();
            poll->deleteLater();
            check(*dialog);
            dialog->close();
        });
        poll->start(20);
    }

    test::NoCupsServer noQueues;
    QTemporaryDir settingsDir;
    TemplateWindowFactory previousWindows;
    std::unique_ptr<frmMain> main;
};

TEST_F(PrintingCommands, TheCommandsHaveHandlers) {
    makeTemplate(1);
    const QStringList unhandled = main->Commands().Unhandled_Commands();
    for (const char* key : {"File_PrintPreview", "File_PrintAll", "File_GroupPrint"})
        EXPECT_FALSE(unhandled.contains(u8(key))) << key;
    // Without a template window nothing opens.
    main->Tool_Click(QStringLiteral("File_PrintAll"));
    main->Tool_Click(QStringLiteral("File_PrintPreview"));
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(PrintingCommands, PreviewShowsTheCurrentDocumentOrTheTemplate) {
    makeTemplate(9);
    frmDocument* window = openAt(7);
    ASSERT_NE(window, nullptr);
    int32_t shown = -1;
    // The sheet is drawn at the first activation, after the showing.
    whenShown<frmPreView>([&](frmPreView& preview) { shown = preview.DocID; },
                          [](frmPreView& preview) { return !preview.sheet().isNull(); });
    main->Tool_Click(QStringLiteral("File_PrintPreview"));
    EXPECT_EQ(shown, 7);

    window->setCurrTab(frmDocument::TabItems);
    whenShown<frmPreView>([&](frmPreView& preview) { shown = preview.DocID; });
    main->Tool_Click(QStringLiteral("File_PrintPreview"));
    EXPECT_EQ(shown, 0);
}

// The external-data window's 预览 opens this preview on its temporary document.
TEST_F(PrintingCommands, TheExternalDataPreviewOpensOnItsTemporaryDocument) {
    makeTemplate(2);
    ASSERT_TRUE(bool(Data_Preview_Opener()));
    int32_t shown = 0;
    QString file;
    whenShown<frmPreView>([&](frmPreView& preview) {
        shown = preview.DocID;
        file = preview.FileName;
    });
    Data_Preview_Opener()(path, -1);
    EXPECT_EQ(shown, -1);
    EXPECT_EQ(file, path);
}

TEST_F(PrintingCommands, ContinuousPrintingWithoutDocumentsSaysSo) {
    makeTemplate(0);
    ASSERT_NE(openAt(1), nullptr);
    main->Tool_Click(QStringLiteral("File_PrintAll"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, u8("没有文档"));
    EXPECT_EQ(messages.shown[0].title, u8("不能打印"));
}

TEST_F(PrintingCommands, ContinuousPrintingRunsFromTheCurrentDocument) {
    makeTemplate(9);
    Save_File_Setting(path, QStringLiteral("Print Interval"), QStringLiteral("75"));
    frmDocument* window = openAt(7);
    ASSERT_NE(window, nullptr);
    whenShown<printDialog>([&](printDialog& d) {
        EXPECT_EQ(d.windowTitle(), u8("连续打印对话框"));
        EXPECT_EQ(d.txtSum->text(), QStringLiteral("9"));
        EXPECT_EQ(d.txtFirst->text(), QStringLiteral("7"));
        EXPECT_EQ(d.txtEnd->text(), QStringLiteral("9"));
        EXPECT_EQ(d.txtNum->text(), QStringLiteral("1"));
        EXPECT_EQ(d.txtMax->text(), QStringLiteral("10"));
        EXPECT_EQ(d.HScroll1->value(), 30);
        EXPECT_EQ(d.run()->timer().interval(), 30000);
        EXPECT_TRUE(d.OKButton->isEnabled());
        // The box rules, as when the boxes lose the focus.
        d.txtEnd->setText(QStringLiteral("8.6"));
        emit d.txtEnd->editingFinished();
        EXPECT_EQ(d.txtEnd->text(), QStringLiteral("8"));
        d.txtNum->setText(QStringLiteral("2.5"));
        emit d.txtNum->editingFinished();
        d.txtFirst->setText(QStringLiteral("0"));
        emit d.txtFirst->editingFinished();
        EXPECT_EQ(d.txtFirst->text(), QStringLiteral("1"));
        EXPECT_EQ(List_Position(*window->Data5Recordset()), 1);
        d.txtFirst->setText(QStringLiteral("7"));
        emit d.txtFirst->editingFinished();
        d.run()->timer().setInterval(20);
        d.OKButton_Click();
        EXPECT_TRUE(d.OKButton->isEnabled());
        EXPECT_FALSE(d.CancelButton->isEnabled());
        EXPECT_FALSE(d.txtMax->isEnabled());
        EXPECT_TRUE(d.txtFirst->isEnabled());
        EXPECT_FALSE(d.PB->isVisible());
    });
    main->Tool_Click(QStringLiteral("File_PrintAll"));
    EXPECT_EQ(printCounts(), (QList<int>{0, 0, 0, 0, 0, 0, 2, 2, 0}));
    EXPECT_EQ(pdfs().size(), 4);
    EXPECT_TRUE(window->Data5Recordset()->isEOF());
}

// Another program holds the template and keeps readers out as well: 连续打印
// tells it once, in the one wording, instead of showing its dialog without
// the pace, queue limit and pages it could not read; nothing is printed and
// the template window stays as it was. Let go, the same command shows the
// dialog, which prints.
TEST_F(PrintingCommands, ContinuousPrintingOfATemplateThatKeepsReadersOutIsToldInsteadOfItsDialog) {
    const int previousTimeout = Set_Busy_Timeout(100);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    makeTemplate(2);
    frmDocument* window = openAt(1);
    ASSERT_NE(window, nullptr);
    bool shown = false;
    {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* dialog = dynamic_cast<printDialog*>(QApplication::activeModalWidget())) {
                shown = true;
                dialog->close();
            }
        });
        poll.start(20);
        test::OtherConnection other(path);
        main->Tool_Click(QStringLiteral("File_PrintAll"));
    }
    EXPECT_FALSE(shown);
    EXPECT_EQ(messages.texts(), QStringList{u8("文件正被其它程序使用，请稍后再试")});
    EXPECT_EQ(printCounts(), (QList<int>{0, 0}));
    EXPECT_TRUE(pdfs().isEmpty());
    EXPECT_EQ(main->ActiveForm(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(List_Position(*window->Data5Recordset()), 1);
    messages.shown.clear();

    // Taken while the dialog is open: the run tells it once, then how far it
    // got, and prints nothing.
    whenShown<printDialog>([&](printDialog& d) {
        d.run()->timer().setInterval(20);
        test::OtherConnection other(path);
        d.OKButton_Click();
    });
    main->Tool_Click(QStringLiteral("File_PrintAll"));
    EXPECT_EQ(messages.texts(), (QStringList{u8("文件正被其它程序使用，请稍后再试"), u8("已打印 0 份")}));
    EXPECT_EQ(printCounts(), (QList<int>{0, 0}));
    EXPECT_TRUE(pdfs().isEmpty());
    messages.shown.clear();

    Move_List_To(*window->Data5Recordset(), 1);
    whenShown<printDialog>([](printDialog& d) {
        EXPECT_EQ(d.txtEnd->text(), QStringLiteral("2"));
        d.run()->timer().setInterval(20);
        d.OKButton_Click();
    });
    main->Tool_Click(QStringLiteral("File_PrintAll"));
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(printCounts(), (QList<int>{1, 1}));
    EXPECT_EQ(pdfs().size(), 2);
}

TEST_F(PrintingCommands, GroupPrintingKeepsThePrinterTableAndPrints) {
    makeTemplate(3);
    ASSERT_NE(openAt(2), nullptr);
    whenShown<frmGroupPrint>([&](frmGroupPrint& d) {
        EXPECT_EQ(d.windowTitle(), u8("集群打印---") + path);
        EXPECT_EQ(d.txtFirst->text(), QStringLiteral("2"));
        EXPECT_EQ(d.txtNum->text(), QStringLiteral("1"));
        EXPECT_FALSE(d.txtNum->isEnabled());
        EXPECT_EQ(d.txtCurr->text(), QStringLiteral("doc2"));
        // The PDF printer is the only printer here, and the first.
        ASSERT_EQ(d.TDBGrid1->model()->rowCount(), 1);
        EXPECT_EQ(d.TDBGrid1->model()->index(0, 0).data().toString(), Pdf_Printer_Name());
        EXPECT_TRUE(UseThePrinter(Pdf_Printer_Name()));

        // The table's codes show by their meanings, and a meaning chosen in
        // the grid is written back as its code.
        QAbstractItemModel& grid = *d.TDBGrid1->model();
        const QModelIndex orientation = grid.index(0, frmGroupPrint::kOrientationColumn);
        const QModelIndex selected = grid.index(0, frmGroupPrint::kSelectedColumn);
        EXPECT_EQ(grid.headerData(frmGroupPrint::kOrientationColumn, Qt::Horizontal).toString(),
                  u8("打印方向"));
        EXPECT_EQ(grid.headerData(frmGroupPrint::kSelectedColumn, Qt::Horizontal).toString(), u8("是否使用"));
        EXPECT_EQ(orientation.data().toString(), u8("纵向"));
        EXPECT_EQ(selected.data().toString(), u8("使用"));
        EXPECT_FALSE(selected.data(Qt::CheckStateRole).isValid()); // no check box beside the words
        struct Choice {
            const QModelIndex* cell;
            const char* caption;
            const char* field;
            qint64 stored;
        } choices[] = {{&orientation, "横向", "Orientation", 1},
                       {&selected, "不使用", "Selected", 0},
                       {&selected, "使用", "Selected", -1},
                       {&orientation, "纵向", "Orientation", 0}};
        for (const Choice& c : choices) {
            ASSERT_TRUE(grid.setData(*c.cell, u8(c.caption))) << c.caption;
            EXPECT_EQ(c.cell->data().toString(), u8(c.caption));
            const Variant v = Database::open(App().SettingsDBFile)
                                  ->scalar(QStringLiteral("select [%1] from [Printers] where [DeviceName]=?")
                                               .arg(QLatin1String(c.field)),
                                           {Pdf_Printer_Name()});
            EXPECT_EQ(v.isBoolean() ? (v.toBool() ? -1 : 0) : v.toLong(), c.stored) << c.caption;
        }
        EXPECT_TRUE(UseThePrinter(Pdf_Printer_Name()));

        // Every column is readable at the dialog's size, without scrolling.
        QApplication::processEvents();
        QHeaderView& heading = *d.TDBGrid1->horizontalHeader();
        EXPECT_LE(heading.length(), d.TDBGrid1->viewport()->width());
        EXPECT_EQ(d.TDBGrid1->horizontalScrollBar()->maximum(), 0);
        for (int column = 0; column < grid.columnCount(); ++column) {
            int widest =
                heading.fontMetrics().horizontalAdvance(grid.headerData(column, Qt::Horizontal).toString());
            for (int row = 0; row < grid.rowCount(); ++row)
                widest = std::max(widest, d.TDBGrid1->fontMetrics().horizontalAdvance(
                                              grid.index(row, column).data().toString()));
            EXPECT_GT(heading.sectionSize(column), widest) << column;
        }
        d.run()->timer().setInterval(20);
        d.OKButton_Click();
    });
    main->Tool_Click(QStringLiteral("File_GroupPrint"));
    EXPECT_EQ(printCounts(), (QList<int>{0, 1, 1}));
    EXPECT_EQ(pdfs().size(), 2);
}

// A value typed into the overlay editor of document 3 is what prints, at
// its box.
TEST_F(PrintingCommands, AValueTypedOverTheCellPrintsAtItsBox) {
    makeTemplate(4);
    frmDocument* window = openAt(3);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->Current_Document_Id(), 3);
    ValueGrid& grid = *window->TDBGrid1;
    grid.setFocus();
    // The document's only value row, clicked.
    grid.setCurrentIndex(QModelIndex());
    grid.setCurrentIndex(window->model1->index(0, ValueModel::kValueColumn));
    QApplication::processEvents();
    ASSERT_EQ(window->model1->index(0, 1).data().toString(), u8("名称"));
    QLineEdit& overlay = *window->Text3;
    ASSERT_TRUE(overlay.isVisible());
    ASSERT_EQ(window->focusWidget(), &overlay);
    QTest::keyClicks(&overlay, QStringLiteral("Paid42"));
    QTest::keyClick(&overlay, Qt::Key_Return);
    EXPECT_EQ(window->model1->index(0, ValueModel::kValueColumn).data().toString(), QStringLiteral("Paid42"));
    EXPECT_EQ(overlay.selectedText(), QStringLiteral("Paid42"));

    const QStringList before = pdfs();
    std::unique_ptr<QPrinter> printer = Make_Printer(Pdf_Printer_Name());
    ASSERT_TRUE(Print_Document(*printer, path, 3, 0, false));
    QStringList after = pdfs();
    for (const QString& f : before)
        after.removeAll(f);
    ASSERT_EQ(after.size(), 1);
    const QList<test::PdfWord> words = test::Pdf_Words(after.first());
    ASSERT_EQ(words.size(), 1);
    EXPECT_EQ(words[0].text, QStringLiteral("Paid42"));
    // Left-aligned text starts 30 twips inside its box, 20 mm from the
    // sheet's corner; within a tenth of a millimetre.
    const double tenthMm = 0.1 * 72 / 25.4;
    EXPECT_NEAR(words[0].xMin, (20 * 56.7 + 30) / 20, 2 * tenthMm);
    EXPECT_NEAR(words[0].yMin, 20 * 56.7 / 20, 2 * tenthMm);
}

// Another program holds the template (a connection of its own keeps a write
// transaction, BEGIN IMMEDIATE): preview and print runs from a template
// window, of documents marked changed and of documents up to date. An action
// that would write tells it once, prints and counts nothing, and leaves the
// documents and the template window as they were; a preview of a document up
// to date only reads, and is shown. Once the file is let go, every action
// does its work.
TEST_F(PrintingCommands, ActionsOnATemplateAnotherProgramHoldsAreToldOnceAndWorkOnceItIsLetGo) {
    const int previousTimeout = Set_Busy_Timeout(100);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    const QString busy = u8("文件正被其它程序使用，请稍后再试");

    enum class Action { Preview, Continuous, Group };
    struct Case {
        const char* what;
        Action action;
        bool changed;  // documents 1 and 2 marked changed
        bool toldHeld; // the held file is told (else the action works as well)
    } cases[] = {
        {"preview, changed", Action::Preview, true, true},
        {"preview, up to date", Action::Preview, false, false},
        {"continuous run, changed", Action::Continuous, true, true},
        {"continuous run, up to date", Action::Continuous, false, true},
        {"group run, changed", Action::Group, true, true},
        {"group run, up to date", Action::Group, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list.reset();
        db.reset();
        QFile::remove(folder.file(QStringLiteral("bill.ftd")));
        makeTemplate(3);
        {
            const test::TemplateFixture t(path);
            t.item({.name = u8("合计"), .automatic = true, .dflt = u8("[名称]")});
            if (c.changed) t.execute(QStringLiteral("update [TaoDa] set [isChange]=True where [id]<=2"));
        }
        const auto marked = [&] {
            return Database::open(path)
                ->scalar(u8("select count(*) from [TaoDa] where [isChange]=True"))
                .toLong();
        };
        const qint64 markedBefore = marked();
        frmDocument* window = openAt(2);
        ASSERT_NE(window, nullptr);

        // Runs the action from the command, its dialog driven while shown;
        // gives the document a preview showed (0: none was shown).
        const auto act = [&] {
            int32_t previewed = 0;
            switch (c.action) {
            case Action::Preview: {
                // Closes a preview as soon as it shows; gone with the action.
                QTimer poll;
                QObject::connect(&poll, &QTimer::timeout, [&] {
                    if (auto* preview = dynamic_cast<frmPreView*>(QApplication::activeModalWidget())) {
                        previewed = preview->DocID;
                        preview->close();
                    }
                });
                poll.start(20);
                main->Tool_Click(QStringLiteral("File_PrintPreview"));
                break;
            }
            case Action::Continuous:
                whenShown<printDialog>([](printDialog& d) {
                    // The run starts at the list's document, which the box
                    // moves it to.
                    d.txtFirst->setText(QStringLiteral("1"));
                    emit d.txtFirst->editingFinished();
                    d.txtEnd->setText(QStringLiteral("2"));
                    d.run()->timer().setInterval(20);
                    d.OKButton_Click();
                });
                main->Tool_Click(QStringLiteral("File_PrintAll"));
                break;
            case Action::Group:
                whenShown<frmGroupPrint>([](frmGroupPrint& d) {
                    d.txtFirst->setText(QStringLiteral("1"));
                    d.txtEnd->setText(QStringLiteral("2"));
                    d.run()->timer().setInterval(20);
                    d.OKButton_Click();
                });
                main->Tool_Click(QStringLiteral("File_GroupPrint"));
                break;
            }
            return previewed;
        };
        const auto windowStays = [&] {
            EXPECT_EQ(main->mdiArea()->subWindowList().size(), 1);
            EXPECT_EQ(main->ActiveForm(), window);
            EXPECT_TRUE(window->isVisible());
        };

        int32_t previewed = 0;
        {
            test::OtherConnection other(path, test::OtherConnection::Hold::Immediate);
            previewed = act();
        }
        windowStays();
        if (c.toldHeld) {
            // The continuous run then says how far it got.
            QStringList told{busy};
            if (c.action == Action::Continuous) told << u8("已打印 0 份");
            EXPECT_EQ(messages.texts(), told);
            EXPECT_EQ(previewed, 0);
            EXPECT_EQ(printCounts(), (QList<int>{0, 0, 0}));
            EXPECT_TRUE(pdfs().isEmpty());
            EXPECT_EQ(marked(), markedBefore);
        } else {
            EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
            EXPECT_EQ(previewed, 2);
        }
        messages.shown.clear();

        // Let go: the same action does its work.
        Move_List_To(*window->Data5Recordset(), 2);
        previewed = act();
        EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
        windowStays();
        if (c.action == Action::Preview) {
            EXPECT_EQ(previewed, 2);
            EXPECT_EQ(marked(), markedBefore > 0 ? 1 : 0); // document 1 was not shown
        } else {
            EXPECT_EQ(printCounts(), (QList<int>{1, 1, 0}));
            EXPECT_EQ(pdfs().size(), 2);
            EXPECT_EQ(marked(), 0);
        }
        for (QMdiSubWindow* sub : main->mdiArea()->subWindowList())
            delete sub;
        for (const QString& pdf : pdfs())
            QFile::remove(pdf);
    }
}

} // namespace

// A run over the window moves the list to a document whose value rows the
// held file does not let it read (a group print stopped by another
// program): once the run's dialog is closed and the file let go, the grid
// shows that document's values, with no message of its own.
TEST_F(PrintingCommands, RowsARunCouldNotReadAreReadWhenItsDialogIsClosed) {
    makeTemplate(2);
    const int previousTimeout = Set_Busy_Timeout(50);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    for (const char* command : {"File_GroupPrint", "File_PrintAll"}) {
        SCOPED_TRACE(command);
        frmDocument* window = openAt(1);
        ASSERT_NE(window, nullptr);
        const auto firstValue = [window] {
            return window->model1->rowCount() > 0
                       ? window->model1->index(0, ValueModel::kValueColumn).data().toString()
                       : QString();
        };
        ASSERT_EQ(firstValue(), QStringLiteral("N1"));
        bool unreadMeanwhile = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dynamic_cast<frmGroupPrint*>(dialog) && !dynamic_cast<printDialog*>(dialog)) return;
            poll.stop();
            {
                const test::OtherConnection other(path, test::OtherConnection::Hold::Exclusive);
                Move_List_To(*window->Data5Recordset(), 2);
            }
            unreadMeanwhile = window->Values_Unread();
            dialog->close();
        });
        poll.start(20);
        main->Tool_Click(u8(command));
        EXPECT_TRUE(unreadMeanwhile);
        EXPECT_FALSE(window->Values_Unread());
        EXPECT_EQ(window->Text1->text(), QStringLiteral("doc2"));
        EXPECT_EQ(firstValue(), QStringLiteral("N2"));
        EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
        for (QMdiSubWindow* sub : main->mdiArea()->subWindowList())
            delete sub;
    }
}

namespace {

// A value typed over a cell and not yet stored when a print command comes:
// the command stores it first. When another program holds the template the
// store is refused and told; the command stops there, shows no dialog and
// prints nothing (it would only meet the held file again, or print the
// value the document no longer shows). Let go, the same keys store the value
// and the command goes on.
TEST_F(PrintingCommands, AValueTheHeldFileRefusesStopsThePrintCommandAfterOneMessage) {
    const int previousTimeout = Set_Busy_Timeout(100);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    // "page 0": the documents tab's button for page 0.
    const char* commands[] = {"File_PrintPreview", "File_PrintAll", "File_GroupPrint", "File_Print1",
                              "page 0"};
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        list.reset();
        db.reset();
        QFile::remove(folder.file(QStringLiteral("bill.ftd")));
        makeTemplate(2);
        frmDocument* window = openAt(1);
        ASSERT_NE(window, nullptr);
        ValueGrid& grid = *window->TDBGrid1;
        grid.setFocus();
        grid.setCurrentIndex(QModelIndex());
        grid.setCurrentIndex(window->model1->index(0, ValueModel::kValueColumn));
        QApplication::processEvents();
        QLineEdit& overlay = *window->Text3;
        ASSERT_TRUE(overlay.isVisible());
        const auto typeAndAct = [&] {
            overlay.selectAll();
            QTest::keyClicks(&overlay, QStringLiteral("Paid42"));
            // Any dialog the command shows is closed as soon as it shows.
            bool shown = false;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                QWidget* dialog = QApplication::activeModalWidget();
                if (dynamic_cast<frmPreView*>(dialog) || dynamic_cast<printDialog*>(dialog) ||
                    dynamic_cast<frmGroupPrint*>(dialog)) {
                    shown = true;
                    dialog->close();
                }
            });
            poll.start(20);
            if (QByteArray(command) == "page 0")
                QTest::mouseClick(window->cmdPage[0], Qt::LeftButton);
            else
                main->Tool_Click(u8(command));
            return shown;
        };
        const auto storedValue = [&] {
            return Database::open(path)
                ->scalar(u8("select [Content] from [td_Item] where [TaoDa_id]=1 and [TheName]='名称'"))
                .toText();
        };

        bool shown = false;
        {
            test::OtherConnection other(path, test::OtherConnection::Hold::Immediate);
            shown = typeAndAct();
        }
        EXPECT_EQ(messages.shown.size(), 1) << messages.texts().join(u'|').toStdString();
        EXPECT_FALSE(shown);
        EXPECT_EQ(storedValue(), QStringLiteral("N1"));
        EXPECT_EQ(printCounts(), (QList<int>{0, 0}));
        EXPECT_TRUE(pdfs().isEmpty());
        EXPECT_EQ(main->ActiveForm(), window);
        EXPECT_TRUE(window->isVisible());
        messages.shown.clear();

        shown = typeAndAct();
        EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
        EXPECT_EQ(storedValue(), QStringLiteral("Paid42"));
        if (QByteArray(command) == "File_Print1" || QByteArray(command) == "page 0") {
            EXPECT_EQ(printCounts(), (QList<int>{1, 0}));
            EXPECT_EQ(pdfs().size(), 1);
        } else {
            EXPECT_TRUE(shown);
        }
        for (QMdiSubWindow* sub : main->mdiArea()->subWindowList())
            delete sub;
        for (const QString& pdf : pdfs())
            QFile::remove(pdf);
    }
}

} // namespace
