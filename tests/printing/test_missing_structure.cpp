// Templates that lack a table or field the program reads or writes: every
// table and every field of the reference template missing in turn. Opened,
// such a template goes to the structure upgrade before anything of it is
// shown, and is then printed, previewed, reported and imported into as any
// other. A table or field that goes missing while the window is open is met
// as an older structure wherever it is met: a print whose count could not be
// stored is never made, the report and the import ask for the upgrade.

#include "core/DataStores.h"
#include "core/GoupData.h"
#include "output/PrintDocument.h"
#include "platform/base/Variant.h"
#include "printing/ContinuousPrint.h"
#include "printing/ExternalDataRun.h"
#include "printing/frmPreView.h"
#include "printing/PreviewModel.h"
#include "printing/RangePrinting.h"
#include "PrintingFixture.h"
#include "template_window/DataControl.h"
#include "template_window/OpenWindow.h"
#include "template_window/ValueGrid.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPrinter>
#include <QTabWidget>

#include <optional>

using namespace jh;
using jh::test::u8;

namespace {

// A table of the template, or one of its fields (field empty: the table).
struct Missing {
    QString table;
    QString field;
    QString name() const { return field.isEmpty() ? table : table + u'.' + field; }
};

void PrintTo(const Missing& m, std::ostream* os) {
    *os << m.name().toStdString();
}

// The table and each of its fields, as the reference template is made.
QList<Missing> Missing_From(const char* table) {
    QList<Missing> cases;
    for (const TableDef& t : Template_Tables()) {
        if (t.name != QLatin1String(table)) continue;
        cases << Missing{t.name, QString()};
        for (const FieldDef& f : t.fields)
            cases << Missing{t.name, f.name};
    }
    return cases;
}

// Takes the table, or the field of its table, away from the template: the
// table made again without the field (and its indexes) where the engine
// cannot drop it alone.
void Take_Away(const QString& path, const Missing& m) {
    auto db = Database::open(path);
    if (m.field.isEmpty()) {
        db->dropTable(m.table);
        return;
    }
    TableDef without = db->tableDef(m.table);
    without.fields.removeIf([&](const FieldDef& f) { return f.name == m.field; });
    without.indexes.removeIf([&](const QStringList& index) { return index.contains(m.field); });
    Remake_Table(*db, without);
}

// A template with two documents, item boxes on page 0, a report column, a
// text table of orders beside it mapped to its item 客户, and the source
// settings of the external-data window.
class MissingStructureFixture : public test::PrintingFixture {
protected:
    void SetUp() override {
        App().PdfOutputFolder = folder.file(u8("输出"));
        App().CurOperator = QStringLiteral("SYSTEM");
        path = folder.newTemplate(QStringLiteral("bill.ftd"));
        const test::TemplateFixture t(path);
        {
            const test::TemplateFixture::Batch batch(t);
            t.item({.name = u8("客户")});
            t.item({.name = u8("金额"), .type = u8("数字")});
            t.item({.name = u8("合计"), .type = u8("数字"), .automatic = true, .dflt = u8("[金额]*2")});
            t.box({.item = u8("客户"), .x = 20, .y = 20, .x1 = 90, .y1 = 28});
            t.box({.item = u8("合计"), .x = 20, .y = 40, .x1 = 90, .y1 = 48});
            t.document(test::DocDef{.name = u8("doc1"), .changed = true},
                       {{u8("客户"), Variant(u8("甲"))}, {u8("金额"), Variant(QStringLiteral("5"))}});
            t.document(QStringLiteral("doc2"), {{u8("客户"), Variant(u8("乙"))}});
            t.execute(u8("insert into [Report] ([TheName], [isPrint], [PrintOrder], [Calc]) values (?, True, 1, 5)"),
                      {u8("客户")});
            t.execute(u8("insert into [Item_Field] ([ItemName], [TableName], [FieldName]) values (?, ?, ?)"),
                      {u8("客户"), QStringLiteral("orders.csv"), u8("客户")});
        }
        t.setting(QStringLiteral("Connect"), QStringLiteral("Text;"));
        t.setting(QStringLiteral("DBName"), QStringLiteral("File.Path\\data\\"));
        t.setting(QStringLiteral("Table"), QStringLiteral("orders.csv"));
        t.setting(QStringLiteral("FieldKey"), u8("单号"));
        QDir().mkpath(folder.file(QStringLiteral("data")));
        QFile orders(folder.file(QStringLiteral("data/orders.csv")));
        ASSERT_TRUE(orders.open(QIODevice::WriteOnly));
        orders.write(u8("单号,客户\nN1,丙\nN2,丁\n").toUtf8());
        orders.close();
        source = Load_Data_Settings(path);
        Set_Current_Printer_Name(Pdf_Printer_Name());
    }

    // A copy of the template under its own name.
    QString copyOf(const QString& name) const {
        const QString copy = folder.file(name + QStringLiteral(".ftd"));
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(path, copy));
        return copy;
    }

    static Variant scalar(const QString& file, const QString& sql, const QList<Variant>& params = {}) {
        return Database::open(file, true)->scalar(sql, params);
    }
    static qint64 count(const QString& file, const char* table) {
        return scalar(file, QStringLiteral("select count(*) from [%1]").arg(u8(table))).toLong();
    }

    // The question the upgrade ends with, and nothing else, was asked.
    void expectUpgradeQuestion(const QString& file) {
        ASSERT_EQ(messages.shown.size(), 1) << messages.texts().join(u'|').toStdString();
        EXPECT_EQ(messages.shown[0].text, QStringLiteral("是否打开\r") + file);
        EXPECT_EQ(messages.shown[0].title, u8("文件升级成功"));
        messages.shown.clear();
    }

    void expectAskedToUpgrade() {
        ASSERT_EQ(messages.shown.size(), 1) << messages.texts().join(u'|').toStdString();
        EXPECT_EQ(messages.shown[0].text, u8("请关闭文件后升级该文件"));
        messages.shown.clear();
    }

    static bool holdsEverything(const QString& file) {
        return Missing_Structure(*Database::open(file, true), *Database::open(App().BlankTemplateFile, true))
            .isEmpty();
    }

    // The external-data window's model over the orders beside the template
    // (as the window had read its settings).
    std::unique_ptr<ExternalDataModel> ordersOf(const QString& file) const {
        auto model = std::make_unique<ExternalDataModel>(file);
        model->choice = source;
        model->Read_Main_Rows();
        return model;
    }

    ExternalSourceChoice source;
    std::unique_ptr<QPrinter> printer = Make_Printer(Pdf_Printer_Name());
};

// ---------------------------------------------------------------- at opening

class MissingAtOpening : public MissingStructureFixture, public ::testing::WithParamInterface<Missing> {
protected:
    // Opens the template, which closes its window again and is upgraded,
    // asked nothing but the upgrade's question.
    void openOlder(const QString& file) {
        ASSERT_FALSE(holdsEverything(file));
        {
            auto window = test::Open_Template_Window(file);
            EXPECT_FALSE(window->isVisible());
            EXPECT_EQ(window->TemplateDB(), nullptr);
            expectUpgradeQuestion(file);
        }
        EXPECT_TRUE(holdsEverything(file));
        EXPECT_EQ(pdfs(), QStringList());
    }
};

// Upgraded, the template opens without a word, its current document prints
// and is counted, and its report is built.
TEST_P(MissingAtOpening, TheTemplateIsUpgradedBeforeAnythingIsShownAndThenPrintsCounted) {
    const QString file = copyOf(QStringLiteral("old"));
    Take_Away(file, GetParam());
    openOlder(file);

    auto window = test::Open_Template_Window(file);
    ASSERT_TRUE(window->isVisible());
    window->Activate_For_Printing();
    // The list stands on the first document, when the upgrade left any.
    const bool documents = window->Data5->hasCurrentRow();
    const qint32 doc = window->Current_Document_Id();
    const QString countOf = u8("select [打印数量] from [TaoDa] where [id]=?");
    const qint64 before = documents ? scalar(file, countOf, {doc}).toLong() : 0;
    const bool boxes =
        scalar(file, QStringLiteral("select count(*) from [Coordinate] where [isSYS]=False")).toLong() > 0;
    const PrintResult printed = Print_Document(*printer, file, documents ? doc : -1, -1);
    EXPECT_EQ(printed.printed, documents && boxes);
    EXPECT_EQ(pdfs().size(), printed.printed ? 1 : 0);
    if (documents) {
        EXPECT_EQ(scalar(file, countOf, {doc}).toLong(), before + (printed.printed ? 1 : 0));
    }

    window->SSTab1->setCurrentIndex(frmDocument::TabReport);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->ReportCols().isEmpty());
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
}

// The table and its fields, a slice of them for a table of many fields.
QList<Missing> Slice(const char* table, int first, int count = -1) {
    return Missing_From(table).mid(first, count);
}

INSTANTIATE_TEST_SUITE_P(TaoDa, MissingAtOpening, ::testing::ValuesIn(Missing_From("TaoDa")));
INSTANTIATE_TEST_SUITE_P(td_Item, MissingAtOpening, ::testing::ValuesIn(Missing_From("td_Item")));
INSTANTIATE_TEST_SUITE_P(Item, MissingAtOpening, ::testing::ValuesIn(Missing_From("Item")));
INSTANTIATE_TEST_SUITE_P(Coordinate_1, MissingAtOpening, ::testing::ValuesIn(Slice("Coordinate", 0, 10)));
INSTANTIATE_TEST_SUITE_P(Coordinate_2, MissingAtOpening, ::testing::ValuesIn(Slice("Coordinate", 10, 10)));
INSTANTIATE_TEST_SUITE_P(Coordinate_3, MissingAtOpening, ::testing::ValuesIn(Slice("Coordinate", 20)));
INSTANTIATE_TEST_SUITE_P(Report, MissingAtOpening, ::testing::ValuesIn(Missing_From("Report")));
INSTANTIATE_TEST_SUITE_P(Item_Field, MissingAtOpening, ::testing::ValuesIn(Missing_From("Item_Field")));
INSTANTIATE_TEST_SUITE_P(ini, MissingAtOpening, ::testing::ValuesIn(Missing_From("ini")));

// Every table of a template is tried above.
TEST(MissingAtOpeningCases, CoverEveryTableOfATemplate) {
    QStringList tables;
    for (const TableDef& t : Template_Tables())
        tables << t.name;
    EXPECT_EQ(tables, (QStringList{"Item", "td_Item", "TaoDa", "Coordinate", "Report", "Item_Field", "ini"}));
}

// Upgraded, a template that lacked what the import and the preview read and
// write (the mapping, the values, the documents' counter, the settings)
// imports the orders and previews its documents without a word.
class ImportAfterUpgrade : public MissingAtOpening {};

TEST_P(ImportAfterUpgrade, TheOrdersAreImportedAndPreviewed) {
    const QString file = copyOf(QStringLiteral("old"));
    Take_Away(file, GetParam());
    openOlder(file);
    auto window = test::Open_Template_Window(file);
    ASSERT_TRUE(window->isVisible());

    const qint64 stored = count(file, "TaoDa");
    auto orders = ordersOf(file);
    ExternalDataRun import(*orders);
    import.firstText = QStringLiteral("1");
    import.endText = QStringLiteral("2");
    import.docRD = window->Data5Recordset();
    import.Import();
    EXPECT_EQ(count(file, "TaoDa"), stored + 2);
    const bool mapped = count(file, "Item_Field") > 0 && !scalar(file, "select [ItemName] from [Item_Field]").isNull();
    const Variant imported = scalar(file,
                                    u8("select [Content] from [td_Item] where [TheName]=? and [TaoDa_id]="
                                       "(select [id] from [TaoDa] where [名称]='N2')"),
                                    {u8("客户")});
    EXPECT_EQ(imported.toText(), mapped ? u8("丁") : QString());

    frmPreView preview;
    preview.FileName = file;
    preview.DocID = window->Current_Document_Id();
    preview.Form_Load();
    preview.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(preview.isVisible());
    preview.close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(MissingAtOpening, ImportAfterUpgrade,
                         ::testing::Values(Missing{QStringLiteral("Item_Field"), QString()},
                                           Missing{QStringLiteral("Item_Field"), QStringLiteral("ItemName")},
                                           Missing{QStringLiteral("td_Item"), QStringLiteral("Content")},
                                           Missing{QStringLiteral("TaoDa"), QStringLiteral("id")},
                                           Missing{QStringLiteral("ini"), QString()}));

// ---------------------------------------------------------------- met later

// The window is open on a whole template; another program then takes a
// table or field away.
class MissingWhileOpen : public MissingStructureFixture {
protected:
    void open() {
        window = test::Open_Template_Window(path);
        ASSERT_TRUE(window->isVisible());
        window->Activate_For_Printing();
        ASSERT_TRUE(messages.shown.isEmpty());
    }
    void TearDown() override { window.reset(); }

    std::unique_ptr<frmDocument> window;
};

// A page button of a document whose count's field or table went missing:
// nothing is printed; once the print has returned, the window closes and the
// file is upgraded, and opened again it prints and counts.
TEST_F(MissingWhileOpen, APrintWhoseCountCannotBeStoredIsNotMadeAndTheWindowGoesToTheUpgrade) {
    const Missing cases[] = {{QStringLiteral("TaoDa"), u8("打印数量")},
                             {QStringLiteral("TaoDa"), QStringLiteral("PrintMan")},
                             {QStringLiteral("TaoDa"), QStringLiteral("PrintDate")},
                             {QStringLiteral("TaoDa"), QStringLiteral("id")},
                             {QStringLiteral("TaoDa"), QString()}};
    const QString whole = copyOf(QStringLiteral("whole"));
    for (const Missing& m : cases) {
        SCOPED_TRACE(m.name().toStdString());
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(whole, path));
        open();
        Take_Away(path, m);
        window->Print_Document_Page(0);
        EXPECT_EQ(pdfs(), QStringList());
        EXPECT_TRUE(messages.shown.isEmpty());
        QCoreApplication::processEvents();
        EXPECT_FALSE(window->isVisible());
        expectUpgradeQuestion(path);
        EXPECT_TRUE(holdsEverything(path));
        window.reset();

        open();
        window->Print_Document_Page(0);
        EXPECT_EQ(pdfs().size(), m.field.isEmpty() ? 0 : 1); // a TaoDa made anew has no documents
        if (!m.field.isEmpty()) {
            EXPECT_EQ(printCount(1), 1);
        }
        EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
        for (const QString& pdf : pdfs())
            QFile::remove(pdf);
    }
}

// A run of a dialog over the window (continuous printing, the preview's
// print buttons) works on the window's document list, which the window
// cannot let go: the user is told to upgrade the file, the run stops on the
// first document and nothing is printed.
TEST_F(MissingWhileOpen, ARunOverTheWindowPrintsNothingAndAsksForTheUpgrade) {
    open();
    Take_Away(path, {QStringLiteral("TaoDa"), u8("打印数量")});
    QDialog over;
    over.setWindowModality(Qt::ApplicationModal);
    over.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &over);

    Recordset& list = *window->Data5Recordset();
    ContinuousRun run(path, list);
    run.timer().setInterval(20);
    run.run(*printer, 1, 1, 2, RunView{});
    EXPECT_FALSE(run.running());
    expectAskedToUpgrade();
    EXPECT_EQ(List_Id(list), 1);

    PreviewModel preview;
    preview.FileName = path;
    preview.DocID = 2;
    preview.Print(-1);
    expectAskedToUpgrade();

    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(pdfs(), QStringList());
    over.close();
}

// The report's table went missing: the report tab closes the window for the
// upgrade instead of showing an empty sheet.
TEST_F(MissingWhileOpen, TheReportOfATemplateWithoutItsTableGoesToTheUpgrade) {
    for (const Missing& m : {Missing{QStringLiteral("Report"), QString()},
                             Missing{QStringLiteral("Report"), QStringLiteral("isPrint")}}) {
        SCOPED_TRACE(m.name().toStdString());
        open();
        Take_Away(path, m);
        window->SSTab1->setCurrentIndex(frmDocument::TabReport);
        EXPECT_FALSE(window->isVisible());
        expectUpgradeQuestion(path);
        EXPECT_TRUE(holdsEverything(path));
        window.reset();
    }
    open();
    window->SSTab1->setCurrentIndex(frmDocument::TabReport);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_TRUE(window->ReportCols().contains(u8("客户")));
}

// The value rows lost a field the grid reads them by: choosing a document
// closes the window for the upgrade, instead of showing an empty grid in
// which nothing can be typed; opened again, the grid shows the values.
TEST_F(MissingWhileOpen, ADocumentWhoseValueRowsLackAFieldGoesToTheUpgrade) {
    open();
    window->setCurrTab(frmDocument::TabDocuments);
    Take_Away(path, {QStringLiteral("td_Item"), QStringLiteral("Auto_ID")});
    window->Data5Recordset()->MoveNext();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    expectUpgradeQuestion(path);
    EXPECT_TRUE(holdsEverything(path));
    window.reset();

    open();
    window->setCurrTab(frmDocument::TabDocuments);
    window->Data5Recordset()->MoveNext();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->Values_Unread());
    EXPECT_GT(window->model1->rowCount(), 0);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
}

// The preview cannot read the pages of a template whose layout table went
// missing: it does not open on no pages, and the window goes to the upgrade.
TEST_F(MissingWhileOpen, ThePreviewOfATemplateWithoutItsLayoutGoesToTheUpgrade) {
    open();
    Take_Away(path, {QStringLiteral("Coordinate"), QStringLiteral("Page")});
    frmPreView preview;
    preview.FileName = path;
    preview.DocID = 1;
    EXPECT_EQ(preview.exec(), QDialog::Rejected);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    expectUpgradeQuestion(path);
    EXPECT_TRUE(holdsEverything(path));
}

// The external-data window's import, print run and preview on a template
// whose documents' tables lack a field: told once each, nothing written or
// printed, no preview.
TEST_F(MissingWhileOpen, TheExternalDataRunsOnATemplateWithoutAFieldWriteNothing) {
    for (const Missing& m : {Missing{QStringLiteral("td_Item"), QStringLiteral("Content")},
                             Missing{QStringLiteral("TaoDa"), u8("名称")},
                             Missing{QStringLiteral("Item"), QStringLiteral("isPublic")}}) {
        SCOPED_TRACE(m.name().toStdString());
        const QString file = copyOf(QStringLiteral("old"));
        Take_Away(file, m);
        const qint64 documents = count(file, "TaoDa");
        auto orders = ordersOf(file);
        ExternalDataRun run(*orders);
        run.firstText = QStringLiteral("1");
        run.endText = QStringLiteral("2");
        int printed = 0;
        run.setHooks({.print = [&](int32_t, int16_t) { return ++printed, true; },
                      .jobCount = [] { return 0; },
                      .yield = [] { QCoreApplication::processEvents(); },
                      .wait = [] { Wait_For_Events(5); }});
        run.pacingTimer().setInterval(10);
        QList<RunOutcome> ends;
        QObject::connect(&run, &ExternalDataRun::runEnded, [&](const RunOutcome& o) { ends.append(o); });
        run.Import();
        expectAskedToUpgrade();
        EXPECT_EQ(count(file, "TaoDa"), documents);
        EXPECT_FALSE(run.running());
        run.Print_Run();
        expectAskedToUpgrade();
        EXPECT_EQ(printed, 0);
        // Each ends refused, having done nothing (the window says so).
        ASSERT_EQ(ends.size(), 2);
        for (const RunOutcome& o : ends) {
            EXPECT_EQ(o.end, RunOutcome::End::Refused);
            EXPECT_EQ(o.done, 0);
        }
        int previewed = 0;
        const DataPreviewOpener previous = Data_Preview_Opener();
        Set_Data_Preview_Opener([&](const QString&, int32_t) { ++previewed; });
        orders->currentRow = 0;
        run.Preview();
        Set_Data_Preview_Opener(previous);
        expectAskedToUpgrade();
        EXPECT_EQ(previewed, 0);
    }
}

} // namespace
