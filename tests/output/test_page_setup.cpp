// The page setup dialog, driven without a screen: what it shows for the
// stored settings, and what it stores for what the user chose and typed.
#include "output/frmPage.h"

#include "core/Settings.h"
#include "CupsServer.h"
#include "output/PrintDocument.h"
#include "output/Printers.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBox.h"
#include "support/MessageLog.h"
#include "support/OtherConnection.h"
#include "support/ProgramFolder.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

using namespace jh;

namespace {

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

using Settings = std::map<std::string, std::string>; // UTF-8 key -> value

using test::MessageLog;

const char* const kKeys[] = {"纸张", "纸张宽度", "纸张高度", "左边距", "右边距", "Orientation"};

class PageSetup : public ::testing::Test {
protected:
    void SetUp() override { path = folder.newTemplate(QStringLiteral("page.ftd")); }

    void store(const Settings& settings) {
        for (const auto& [key, value] : settings)
            Save_File_Setting(path, QString::fromStdString(key), QString::fromStdString(value));
    }

    Settings stored() const {
        Settings s;
        for (const char* key : kKeys)
            s[key] = Get_File_Setting(path, u8(key)).toStdString();
        return s;
    }

    // The dialog as the page-setup command shows it, loaded.
    std::unique_ptr<frmPage> open(const QString& printerName = QString()) {
        auto dialog = std::make_unique<frmPage>();
        dialog->FileName = path;
        dialog->PrinterName = printerName;
        dialog->show();
        return dialog;
    }

    static void type(QLineEdit* box, const QString& text) {
        box->clear();
        box->insert(text);
    }

    test::ProgramFolder folder;
    test::NoCupsServer noQueues; // the PDF printer is the default: every paper
    MessageLog messages;
    QString path;
};

struct Shown {
    QString paper;
    QString width, height;
    bool sizeEditable = false;
    QString left, top;
    QString direction;
};

void expectShown(const frmPage& d, const Shown& s) {
    EXPECT_EQ(d.cboPaper()->currentText(), s.paper);
    EXPECT_EQ(d.txtWidth()->text(), s.width);
    EXPECT_EQ(d.txtHeight()->text(), s.height);
    EXPECT_EQ(d.txtWidth()->isEnabled(), s.sizeEditable);
    EXPECT_EQ(d.txtHeight()->isEnabled(), s.sizeEditable);
    EXPECT_TRUE(d.cboPaper()->isEnabled());
    EXPECT_EQ(d.txtLeft()->text(), s.left);
    EXPECT_EQ(d.txtTop()->text(), s.top);
    EXPECT_EQ(d.cboOrientation()->currentText(), s.direction);
}

} // namespace

TEST_F(PageSetup, TheDialogHasItsCaptionsAndLists) {
    const auto d = open();
    EXPECT_EQ(d->windowTitle(), u8("页面设置"));
    EXPECT_EQ(d->cboPaper()->count(), 42);
    EXPECT_EQ(d->cboPaper()->itemText(0), u8("用户自定义纸张"));
    EXPECT_EQ(d->cboPaper()->itemText(9), u8("A4"));
    EXPECT_EQ(d->cboPaper()->itemText(41), u8("德国法律复写簿"));
    EXPECT_FALSE(d->cboPaper()->isEditable());
    EXPECT_EQ(d->cboOrientation()->count(), 2);
    EXPECT_EQ(d->cboOrientation()->itemText(0), u8("横向"));
    EXPECT_EQ(d->cboOrientation()->itemText(1), u8("纵向"));
    EXPECT_TRUE(d->cboOrientation()->isEditable());
    EXPECT_EQ(d->cmdOK()->text(), u8("确认"));
    EXPECT_TRUE(d->cmdOK()->isDefault());
    EXPECT_EQ(d->cmdCancel()->text(), u8("取消"));
}

TEST_F(PageSetup, ANewTemplateShowsA4AndStoresIt) {
    const auto d = open();
    expectShown(*d, {u8("A4"), "210", "297", false, "0", "0", u8("横向")});
    d->cmdOK()->click();
    EXPECT_TRUE(d->OK);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(stored(), (Settings{{"纸张", "9"},
                                  {"纸张宽度", "210"},
                                  {"纸张高度", "297"},
                                  {"左边距", "0"},
                                  {"右边距", "0"},
                                  {"Orientation", "1"}}));
}

TEST_F(PageSetup, StoredSettingsAreShown) {
    struct Case {
        const char* name;
        Settings settings;
        Shown shown;
    };
    const Case cases[] = {
        {"own size",
         {{"纸张", "0"}, {"纸张宽度", "241"}, {"纸张高度", "93"}},
         {u8("用户自定义纸张"), "241", "93", true, "0", "0", u8("横向")}},
        {"own size, nothing stored",
         {{"纸张", "0"}},
         {u8("用户自定义纸张"), "0", "0", true, "0", "0", u8("横向")}},
        {"letter in whole millimetres",
         {{"纸张", "1"}},
         {u8("信笺"), "216", "279", false, "0", "0", u8("横向")}},
        {"ledger lies wide", {{"纸张", "4"}}, {u8("分类帐"), "432", "279", false, "0", "0", u8("横向")}},
        {"no code: A4, the own size ignored",
         {{"纸张宽度", "241"}, {"纸张高度", "93"}},
         {u8("A4"), "210", "297", false, "0", "0", u8("横向")}},
        {"a code read as a number", {{"纸张", "9.4"}}, {u8("A4"), "210", "297", false, "0", "0", u8("横向")}},
        {"offsets as numbers",
         {{"左边距", "5mm"}, {"右边距", "-3"}},
         {u8("A4"), "210", "297", false, "5", "-3", u8("横向")}},
        {"stored 2 is 纵向", {{"Orientation", "2"}}, {u8("A4"), "210", "297", false, "0", "0", u8("纵向")}},
        {"stored 7 is 横向", {{"Orientation", "7"}}, {u8("A4"), "210", "297", false, "0", "0", u8("横向")}},
        {"a code of no known size is kept",
         {{"纸张", "300"}, {"纸张宽度", "241"}},
         {u8("纸张代码 300"), "241", "0", false, "0", "0", u8("横向")}},
        {"a code beyond the classic list, which the PDF printer takes",
         {{"纸张", "70"}},
         {u8("A6"), "105", "148", false, "0", "0", u8("横向")}},
        {"a printer's paper without a code, found by its size",
         {{"纸张", "256"}, {"纸张宽度", "210"}, {"纸张高度", "297"}},
         {u8("A4"), "210", "297", false, "0", "0", u8("横向")}},
        {"a printer's paper this printer lacks: its size as the own one",
         {{"纸张", "256"}, {"纸张宽度", "228.6"}, {"纸张高度", "304.8"}},
         {u8("用户自定义纸张"), "228.6", "304.8", true, "0", "0", u8("横向")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        path = folder.newTemplate(QString::fromUtf8(c.name) + QStringLiteral(".ftd"));
        store(c.settings);
        const auto d = open();
        expectShown(*d, c.shown);
    }
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(PageSetup, WhatIsChosenAndTypedIsStored) {
    struct Case {
        const char* name;
        Settings before;
        int paper; // -1: leave the list
        const char* width;
        const char* height;
        const char* left;
        const char* top;
        const char* direction; // typed or chosen
        Settings after;
    };
    const Case cases[] = {
        {"own paper",
         {},
         0,
         "241",
         "93",
         "",
         "",
         "横向",
         {{"纸张", "0"},
          {"纸张宽度", "241"},
          {"纸张高度", "93"},
          {"左边距", "0"},
          {"右边距", "0"},
          {"Orientation", "1"}}},
        {"offsets with units and zeros",
         {},
         -1,
         nullptr,
         nullptr,
         "5mm",
         "-3",
         "纵向",
         {{"纸张", "9"},
          {"纸张宽度", "210"},
          {"纸张高度", "297"},
          {"左边距", "5"},
          {"右边距", "-3"},
          {"Orientation", "2"}}},
        {"decimals lose trailing zeros, text after a number goes",
         {},
         0,
         "12.50",
         "093.0abc",
         "0.50",
         "1e1",
         "横向",
         {{"纸张", "0"},
          {"纸张宽度", "12.5"},
          {"纸张高度", "93"},
          {"左边距", "0.5"},
          {"右边距", "10"},
          {"Orientation", "1"}}},
        {"A3 from the list",
         {{"纸张", "0"}, {"纸张宽度", "241"}},
         8,
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         {{"纸张", "8"},
          {"纸张宽度", "297"},
          {"纸张高度", "420"},
          {"左边距", "0"},
          {"右边距", "0"},
          {"Orientation", "1"}}},
        {"a typed direction that is no entry",
         {{"Orientation", "2"}},
         -1,
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         "斜向",
         {{"纸张", "9"},
          {"纸张宽度", "210"},
          {"纸张高度", "297"},
          {"左边距", "0"},
          {"右边距", "0"},
          {"Orientation", "0"}}},
        {"a code of no known size survives",
         {{"纸张", "300"}, {"纸张宽度", "241"}, {"左边距", "2"}},
         -1,
         nullptr,
         nullptr,
         nullptr,
         "4",
         nullptr,
         {{"纸张", "300"},
          {"纸张宽度", "241"},
          {"纸张高度", "0"},
          {"左边距", "2"},
          {"右边距", "4"},
          {"Orientation", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        path = folder.newTemplate(QString::fromUtf8(c.name) + QStringLiteral(".ftd"));
        store(c.before);
        const auto d = open();
        if (c.paper >= 0) d->cboPaper()->setCurrentIndex(c.paper);
        if (c.width) type(d->txtWidth(), u8(c.width));
        if (c.height) type(d->txtHeight(), u8(c.height));
        if (c.left) type(d->txtLeft(), u8(c.left));
        if (c.top) type(d->txtTop(), u8(c.top));
        if (c.direction) d->cboOrientation()->setEditText(u8(c.direction));
        d->cmdOK()->click();
        EXPECT_TRUE(d->OK);
        EXPECT_EQ(stored(), c.after);
    }
}

TEST_F(PageSetup, ChoosingTheOwnPaperEmptiesAndOpensTheSizeBoxes) {
    const auto d = open();
    d->cboPaper()->setCurrentIndex(0);
    EXPECT_TRUE(d->txtWidth()->isEnabled());
    EXPECT_TRUE(d->txtHeight()->isEnabled());
    EXPECT_TRUE(d->txtWidth()->text().isEmpty());
    EXPECT_TRUE(d->txtHeight()->text().isEmpty());
    // And back to a listed paper: its size, closed again.
    d->cboPaper()->setCurrentIndex(11);
    EXPECT_EQ(d->txtWidth()->text(), QStringLiteral("148"));
    EXPECT_EQ(d->txtHeight()->text(), QStringLiteral("210"));
    EXPECT_FALSE(d->txtWidth()->isEnabled());
}

TEST_F(PageSetup, CancelStoresNothing) {
    store({{"纸张", "0"}, {"纸张宽度", "241"}, {"纸张高度", "93"}});
    const Settings before = stored();
    const auto d = open();
    d->cboPaper()->setCurrentIndex(9);
    type(d->txtLeft(), QStringLiteral("5"));
    d->cboOrientation()->setCurrentIndex(1);
    d->cmdCancel()->click();
    EXPECT_FALSE(d->OK);
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_EQ(stored(), before);
}

TEST_F(PageSetup, ShownModallyItReturnsWhatWasPressed) {
    const auto run = [&](bool confirm) {
        frmPage d;
        d.FileName = path;
        QTimer::singleShot(0, &d, [&] { (confirm ? d.cmdOK() : d.cmdCancel())->click(); });
        const int result = d.exec();
        EXPECT_EQ(d.OK, confirm);
        return result;
    };
    EXPECT_EQ(run(false), QDialog::Rejected);
    EXPECT_TRUE(Get_File_Setting(path, u8("纸张")).isEmpty());
    EXPECT_EQ(run(true), QDialog::Accepted);
    EXPECT_EQ(Get_File_Setting(path, u8("纸张")), QStringLiteral("9"));
}

// A size of one's own that no paper has is asked for again, the dialog open
// and nothing stored, until both its width and its height are above 0.
TEST_F(PageSetup, AnOwnPaperOfNoWidthOrHeightIsRefused) {
    store({{"纸张", "9"}, {"左边距", "3"}});
    const Settings before = stored();
    const auto d = open();
    d->cboPaper()->setCurrentIndex(0);
    const std::pair<const char*, const char*> refused[] = {{"", ""},      {"0", "93"},  {"241", "0"},
                                                           {"abc", "93"}, {"-5", "93"}, {"241", "-0.1"}};
    for (const auto& [width, height] : refused) {
        SCOPED_TRACE(std::string(width) + " x " + height);
        type(d->txtWidth(), u8(width));
        type(d->txtHeight(), u8(height));
        d->cmdOK()->click();
        ASSERT_EQ(messages.texts(), QStringList{u8("纸张的宽度和高度都必须大于0毫米")});
        messages.shown.clear();
        EXPECT_FALSE(d->OK);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(stored(), before);
    }
    type(d->txtWidth(), QStringLiteral("0.5"));
    type(d->txtHeight(), QStringLiteral("93"));
    d->cmdOK()->click();
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_TRUE(d->OK);
    EXPECT_EQ(stored()["纸张宽度"], "0.5");
    EXPECT_EQ(stored()["纸张高度"], "93");
}

// A template another program holds: its settings cannot be read, which is
// told in the one wording, and the dialog does not open, so that nothing it
// did not read can be confirmed. Once the file is let go the dialog shows
// what is stored.
TEST_F(PageSetup, AHeldTemplateIsToldAndTheDialogDoesNotOpen) {
    const int busy = Set_Busy_Timeout(50);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(busy); });
    store({{"纸张", "9"},
           {"纸张宽度", "210"},
           {"纸张高度", "297"},
           {"左边距", "3"},
           {"右边距", "-2"},
           {"Orientation", "2"}});
    const Settings before = stored();
    bool shown = false;
    {
        test::OtherConnection other(path, test::OtherConnection::Hold::Exclusive);
        frmPage d;
        d.FileName = path;
        QTimer::singleShot(0, &d, [&] {
            shown = d.isVisible();
            d.cmdOK()->click();
        });
        EXPECT_EQ(d.exec(), QDialog::Rejected);
        EXPECT_FALSE(d.OK);
    }
    EXPECT_FALSE(shown);
    EXPECT_EQ(messages.texts(), QStringList{u8("文件正被其它程序使用，请稍后再试")});
    EXPECT_EQ(stored(), before);

    // Shown without exec, as a test shows it: it goes again at once.
    messages.shown.clear();
    {
        test::OtherConnection other(path, test::OtherConnection::Hold::Exclusive);
        const auto d = open();
        QCoreApplication::processEvents();
        EXPECT_FALSE(d->isVisible());
        EXPECT_FALSE(d->OK);
    }
    EXPECT_EQ(messages.texts(), QStringList{u8("文件正被其它程序使用，请稍后再试")});
    EXPECT_EQ(stored(), before);

    messages.shown.clear();
    const auto d = open();
    expectShown(*d, {u8("A4"), "210", "297", false, "3", "-2", u8("纵向")});
    d->cmdOK()->click();
    EXPECT_TRUE(d->OK);
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(messages.shown.isEmpty());
}

// 确认 while another program writes to the template: told in the one
// wording, nothing stored, and the dialog stays with what was chosen, to be
// confirmed once the file is let go.
TEST_F(PageSetup, ConfirmingWhileAnotherProgramWritesIsToldAndTheDialogStays) {
    const int busy = Set_Busy_Timeout(50);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(busy); });
    store({{"纸张", "9"}, {"左边距", "3"}});
    const Settings before = stored();
    const auto d = open();
    d->cboPaper()->setCurrentIndex(0);
    type(d->txtWidth(), QStringLiteral("241"));
    type(d->txtHeight(), QStringLiteral("93"));
    {
        test::OtherConnection other(path, test::OtherConnection::Hold::Immediate);
        d->cmdOK()->click();
        EXPECT_FALSE(d->OK);
        EXPECT_TRUE(d->isVisible());
    }
    EXPECT_EQ(messages.texts(), QStringList{u8("文件正被其它程序使用，请稍后再试")});
    EXPECT_EQ(stored(), before);
    d->cmdOK()->click();
    EXPECT_TRUE(d->OK);
    EXPECT_EQ(stored(), (Settings{{"纸张", "0"},
                                  {"纸张宽度", "241"},
                                  {"纸张高度", "93"},
                                  {"左边距", "3"},
                                  {"右边距", "0"},
                                  {"Orientation", "1"}}));
}

// ------------------------------------------------------------ a printer's own papers

// The papers of a cups-pdf queue, whose driver lists some sixty sizes and
// takes any other, and of a queue that has only A4, Arch A and Letter.
class PageSetupCups : public PageSetup {
protected:
    void SetUp() override {
        if (!test::CupsServer::installed()) GTEST_SKIP() << test::CupsServer::missingMessage().toStdString();
        PageSetup::SetUp();
        ASSERT_TRUE(cups.start()) << cups.error().toStdString();
        narrow = cups.addRestrictedQueue(
            {QStringLiteral("A4"), QStringLiteral("ArchA"), QStringLiteral("Letter")});
        ASSERT_FALSE(narrow.isEmpty()) << cups.error().toStdString();
    }

    static QStringList listed(const frmPage& d) {
        QStringList captions;
        for (int i = 0; i < d.cboPaper()->count(); ++i)
            captions.append(d.cboPaper()->itemText(i));
        return captions;
    }

    // Opens the dialog on the queue, chooses the entry of that caption and
    // confirms.
    void choose(const QString& queue, const QString& caption) {
        const auto d = open(queue);
        const int index = d->cboPaper()->findText(caption);
        ASSERT_GE(index, 0) << caption.toStdString();
        d->cboPaper()->setCurrentIndex(index);
        d->cmdOK()->click();
    }

    test::CupsServer cups;
    QString narrow;
};

TEST_F(PageSetupCups, TheListHoldsThePrintersOwnPapers) {
    const auto d = open(cups.queue());
    QStringList expected = {u8("用户自定义纸张")};
    for (const QPageSize& size : Printer_Page_Sizes(cups.queue()))
        expected.append(size.name());
    EXPECT_GT(expected.size(), 40);
    EXPECT_EQ(listed(*d), expected);
    for (const char* name : {"A4", "US Letter", "Arch A", "B5 (JIS)", "Envelope DL"})
        EXPECT_TRUE(expected.contains(u8(name))) << name;
    // A new template: A4, whatever its place in the list.
    expectShown(*d, {u8("A4"), "210", "297", false, "0", "0", u8("横向")});

    EXPECT_EQ(listed(*open(narrow)), (QStringList{u8("用户自定义纸张"), "A4", "Arch A", "US Letter"}));
    // The current printer is the one whose papers are listed.
    Set_Current_Printer_Name(narrow);
    EXPECT_EQ(open()->cboPaper()->count(), 4);
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(PageSetupCups, StoredCodesFindThePrintersEntry) {
    struct Case {
        const char* name;
        Settings settings;
        const char* shown;
        const char* width;
        const char* height;
    };
    const Case cases[] = {
        {"A4", {{"纸张", "9"}}, "A4", "210", "297"},
        // Letter is also listed as ANSI A, before it: the code's own name wins.
        {"letter", {{"纸张", "1"}}, "US Letter", "216", "279"},
        {"tabloid", {{"纸张", "3"}}, "Tabloid", "279", "432"},
        // 11x17 in, the size of Tabloid under its other code.
        {"eleven by seventeen", {{"纸张", "17"}}, "11x17", "279", "432"},
        {"ledger is tabloid turned round", {{"纸张", "4"}}, "Ledger", "432", "279"},
        {"B5", {{"纸张", "13"}}, "B5 (JIS)", "182", "257"},
        {"a paper without a code",
         {{"纸张", "256"}, {"纸张宽度", "228.6"}, {"纸张高度", "304.8"}},
         "Arch A",
         "229",
         "305"},
        // A6 is not listed, and the queue takes any size: it is added.
        {"a size the queue takes", {{"纸张", "70"}}, "A6", "105", "148"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        path = folder.newTemplate(QString::fromUtf8(c.name) + QStringLiteral(".ftd"));
        store(c.settings);
        const auto d = open(cups.queue());
        expectShown(*d, {u8(c.shown), c.width, c.height, false, "0", "0", u8("横向")});
    }
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(PageSetupCups, APaperThePrinterCannotTakeIsRefused) {
    // A3 on the queue that has only three sizes: its own paper instead.
    store({{"纸张", "8"}});
    const auto d = open(narrow);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, u8("本打印机不支持该纸张"));
    EXPECT_EQ(messages.shown[0].style, vbOKOnly);
    EXPECT_TRUE(messages.shown[0].title.isEmpty()); // the program's title
    expectShown(*d, {u8("A4"), "210", "297", false, "0", "0", u8("横向")});
    EXPECT_EQ(d->cboPaper()->count(), 4);
    d->cmdOK()->click();
    EXPECT_EQ(stored()["纸张"], "9");

    // A size of its own the template has is kept as that, unasked.
    messages.shown.clear();
    store({{"纸张", "0"}, {"纸张宽度", "241"}, {"纸张高度", "93"}});
    expectShown(*open(narrow), {u8("用户自定义纸张"), "241", "93", true, "0", "0", u8("横向")});
    EXPECT_TRUE(messages.shown.isEmpty());
}

// What the dialog stores, the print routine gives the printer: the paper of
// the entry chosen, by its code or, without one, by its size.
TEST_F(PageSetupCups, AChosenPaperIsThePaperPrinted) {
    struct Case {
        const char* caption;
        const char* code;
        const char* key; // of the printer's page size afterwards
    };
    const Case cases[] = {
        {"A4", "9", "A4"},
        {"US Letter", "1", "Letter"},
        {"Arch A", "256", "ArchA"},
    };
    const auto printer = Make_Printer(narrow);
    ASSERT_NE(printer, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        printer->setPageSize(QPageSize(QPageSize::A5));
        choose(narrow, u8(c.caption));
        EXPECT_EQ(stored()["纸张"], c.code);
        // A template without boxes prints no page: the paper is set all the same.
        Print_Document(*printer, path, 0, -1);
        EXPECT_EQ(printer->pageLayout().pageSize().key(), QString::fromLatin1(c.key));
        // And the dialog opens on it again.
        EXPECT_EQ(open(narrow)->cboPaper()->currentText(), u8(c.caption));
    }
    // A paper without a code keeps its exact size.
    EXPECT_EQ(stored()["纸张宽度"], "228.6");
    EXPECT_EQ(stored()["纸张高度"], "304.8");
    EXPECT_TRUE(messages.shown.isEmpty());
}
