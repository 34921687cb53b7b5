// Template windows opened and closed through the main window, as the user
// does it, on each of their tabs and with the focus in each kind of control.
// A window's filters and connections must not outlive the widgets they
// read: under AddressSanitizer (scripts/test) a read of a freed widget ends
// the run with a report.

#include "ProgramWindows.h"

#include "printing/ProgramWiring.h"
#include "shell/frmMain.h"
#include "support/TemplateFixture.h"
#include "template_window/frmDocument.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace jh {
namespace {

class WindowLifetime : public test::ProgramWindows {
protected:
    void SetUp() override {
        ProgramWindows::SetUp();
        const test::TemplateFixture t(path);
        t.item({.name = QStringLiteral("金额"), .type = QStringLiteral("数字")});
        t.item({.name = QStringLiteral("名称")});
        t.box({.item = QStringLiteral("金额")});
        t.box({.item = QStringLiteral("名称"), .y = 30, .y1 = 40});
        t.document(QStringLiteral("一"), {{QStringLiteral("金额"), Variant(QStringLiteral("12"))}});
    }

    QString path = folder.newTemplate(QStringLiteral("票据.ftd"));
};

// Where the focus is when the window closes.
enum class Focus { None, ItemName, LibraryList, LibraryText };

TEST_F(WindowLifetime, OpeningAndClosingTemplateWindowsReadsNoFreedWidget) {
    frmMain main;
    Register_Program_Commands(main);
    main.MDIForm_Load();
    main.resize(1200, 900);
    main.show();
    QApplication::setActiveWindow(&main);

    const frmDocument::Tab tabs[] = {frmDocument::TabItems, frmDocument::TabCanvas, frmDocument::TabDocuments,
                                     frmDocument::TabReport};
    const Focus focuses[] = {Focus::None, Focus::ItemName, Focus::LibraryList, Focus::LibraryText};
    for (const frmDocument::Tab tab : tabs) {
        for (const Focus focus : focuses) {
            SCOPED_TRACE(testing::Message() << "tab " << int(tab) << ", focus " << int(focus));
            main.FileOpen(path);
            QPointer<frmDocument> window = dynamic_cast<frmDocument*>(main.ActiveForm());
            ASSERT_TRUE(window);
            window->setCurrTab(tab);
            QCoreApplication::processEvents();
            switch (focus) {
            case Focus::None:
                break;
            case Focus::ItemName:
                window->setCurrTab(frmDocument::TabItems);
                window->Text2_0->setFocus();
                QTest::keyClick(window->Text2_0, Qt::Key_A);
                break;
            case Focus::LibraryList:
                window->setCurrTab(frmDocument::TabItems);
                window->Combo3->setFocus();
                QTest::keyClick(window->Combo3, Qt::Key_Down);
                break;
            case Focus::LibraryText:
                window->setCurrTab(frmDocument::TabItems);
                window->Combo3->lineEdit()->setFocus();
                QTest::keyClick(window->Combo3->lineEdit(), Qt::Key_B);
                break;
            }
            messages.answers = {vbNo, vbNo, vbNo};
            QMdiSubWindow* sub = main.mdiArea()->activeSubWindow();
            ASSERT_NE(sub, nullptr);
            sub->close();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            EXPECT_TRUE(window.isNull());
            EXPECT_TRUE(main.mdiArea()->subWindowList().isEmpty());
        }
    }
    // The main window goes with a template window still open, as the
    // program ends.
    main.FileOpen(path);
    ASSERT_NE(main.ActiveForm(), nullptr);
}

} // namespace
} // namespace jh
