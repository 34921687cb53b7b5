/*
 * Checks how rows of an external table become a template's documents and how they are printed.
 * Source settings are stored in the template, and ExternalDataModel reads the main rows and,
 * through its source, a related table joined on a key field. DataDocumentBuilder turns one row
 * into documents: temporary ones with negative ids, or a stored one when a name is given.
 * ExternalDataRun drives print runs, imports committed in groups, previews and the monitoring of a
 * source for unprinted rows. The ExternalData fixture gives each test a new template with a folder
 * of CSV tables beside it, and maps items to fields through Item_Field. Most runs get Hooks in
 * place of the printer, queue count and pacing wait; some use the PDF printer, a forked child
 * killed mid-import, or another connection holding the template.
 */
#include "printing/ExternalDataDocument.h"
#include "printing/ExternalDataRun.h"
#include "printing/ExternalDataSource.h"

#include "core/AppState.h"
#include "core/Settings.h"
#include "output/AutoItems.h"
#include "output/CupsServer.h"
#include "output/Expression.h"
#include "output/PrintDocument.h"
#include "output/Printers.h"
#include "output/TemplateStore.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/reader/LongWork.h"
#include "printing/PreviewModel.h"
#include "support/MessageLog.h"
#include "support/OtherConnection.h"
#include "support/ProgramFolder.h"
#include "support/RawSql.h"
#include "support/TemplateFixture.h"
#include "template_window/StatisticsReport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>

#include <shapefil.h>
#include <sqlite3.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>

#include <sys/wait.h>
#include <unistd.h>

using namespace jh;
using jh::test::ItemDef;
using jh::test::MessageLog;
using jh::test::ProgramFolder;
using jh::test::TemplateFixture;

namespace {

// Writes the text as UTF-8, replacing any earlier content. The ASSERT leaves only this helper, not
// the calling test.
void writeText(const QString& path, const QString& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

// A template and a folder of text tables beside it: orders (one bill per
// row) and lines (the detail lines, joined by 单号).
class ExternalData : public ::testing::Test {
protected:
    // Each test gets a new template, bill.ftd, with an empty data folder beside it.
    void SetUp() override {
        path_ = folder_.newTemplate(QStringLiteral("bill.ftd"));
        // The trailing slash lets file names be appended straight to data_.
        data_ = folder_.file(QStringLiteral("data/"));
        QDir().mkpath(data_);
    }

    // A fixture on the template, made anew for each use.
    TemplateFixture fixture() const { return TemplateFixture(path_); }

    // Adds a row to Item_Field: the item is filled from that field of that table. A name ending in
    // (*) maps every numbered detail item of that name.
    void map(const char* item, const char* table, const char* field) const {
        fixture().execute(
            QStringLiteral(
                "insert into [Item_Field] ([ItemName], [TableName], [FieldName]) values (?, ?, ?)"),
            {Variant(item), Variant(table), Variant(field)});
    }

    // One header line, 单号 and 客户, then rows N1, 客户1 up to Ncount, 客户count.
    void orders(int count) {
        QString text = QStringLiteral("单号,客户\n");
        for (int i = 1; i <= count; ++i)
            text += QStringLiteral("N%1,客户%1\n").arg(i);
        writeText(data_ + QStringLiteral("orders.csv"), text);
    }

    // orders with `count` rows, its 客户 mapped to the template's item 客户.
    void customerOrders(int count) {
        // Declares the item 客户 in the template before mapping it.
        fixture().item({.name = QStringLiteral("客户")});
        map("客户", "orders.csv", "客户");
        orders(count);
    }

    ExternalSourceChoice choice(bool related = true) const {
        ExternalSourceChoice c;
        c.connect = QStringLiteral("Text;");
        c.dbName = QStringLiteral("File.Path\\data\\");
        c.table = QStringLiteral("orders.csv");
        if (related) {
            c.table1 = QStringLiteral("lines.csv");
            c.fieldKey = QStringLiteral("单号");
        }
        return c;
    }

    // The rows of orders.csv, read without a related table; named after
    // the key 单号 when `keyed`.
    std::unique_ptr<ExternalDataModel> ordersModel(bool keyed) const {
        auto m = std::make_unique<ExternalDataModel>(path_);
        // Only orders.csv, with no related table.
        m->choice = choice(false);
        // A key with no related table: an import then names each document after its row's 单号.
        if (keyed) m->choice.fieldKey = QStringLiteral("单号");
        m->Read_Main_Rows();
        return m;
    }

    // The values of a document by item name.
    QMap<QString, QString> values(qint64 docId) const {
        // Rows with an empty Content still appear as keys with an empty value, so a test can tell
        // an empty item from a missing one.
        auto db = fixture().db();
        auto rs = db->openRecordset(
            QStringLiteral("select [TheName], [Content] from [td_Item] where [TaoDa_id] = ?"),
            {Variant(docId)});
        QMap<QString, QString> out;
        for (; !rs->isEOF(); rs->MoveNext())
            out.insert(rs->value(0).toText(), rs->value(1).toText());
        return out;
    }

    ProgramFolder folder_;
    QString path_;
    // The data folder, ending in a separator.
    QString data_;
};

} // namespace

// ------------------------------------------------------------ source choice

TEST_F(ExternalData, FirstOpeningChoosesAccessAndClosingKeepsAllSixSettings) {
    // With nothing stored yet the choice is not ODBC, uses the Access connect type and has every
    // name empty.
    ExternalSourceChoice c = Load_Data_Settings(path_);
    EXPECT_FALSE(c.odbc);
    EXPECT_EQ(c.connect, QStringLiteral("Access"));
    EXPECT_TRUE(c.dbName.isEmpty() && c.table.isEmpty() && c.table1.isEmpty() && c.fieldKey.isEmpty());
    // Access is index 0 and picks the .mdb filter.
    EXPECT_EQ(Connect_Type_Filter(Connect_Type_Index(c.connect)), QStringLiteral("*.mdb|*.mdb"));

    c = choice();
    c.odbc = true;
    c.connect = QStringLiteral("ODBC;DSN=x");
    // Saved as an ODBC choice, it is stored as DefaultType 1, and the database name is kept as
    // written.
    Save_Data_Settings(path_, c);
    EXPECT_EQ(Get_File_Setting(path_, QStringLiteral("DefaultType")), QStringLiteral("1"));
    EXPECT_EQ(Get_File_Setting(path_, QStringLiteral("DBName")), QStringLiteral("File.Path\\data\\"));
    const ExternalSourceChoice back = Load_Data_Settings(path_);
    EXPECT_TRUE(back.odbc);
    EXPECT_EQ(back.connect, QStringLiteral("ODBC;DSN=x"));
    EXPECT_EQ(back.table1, QStringLiteral("lines.csv"));
    EXPECT_EQ(back.fieldKey, QStringLiteral("单号"));
    // An ODBC connect text is not one of the listed types, so its index is -1, which has no
    // filter.
    EXPECT_EQ(Connect_Type_Index(back.connect), -1);
    EXPECT_TRUE(Connect_Type_Filter(-1).isEmpty());
}

TEST_F(ExternalData, ConnectTypesChooseFiltersAndFolderOrFile) {
    // For each index of the list: the driver's connect text, the file filter, and whether the
    // database is a folder.
    struct Case {
        int index;
        const char* text;
        const char* filter;
        bool folder;
    } cases[] = {
        {0, "Access", "*.mdb|*.mdb", false},
        {2, "dBASE IV;", "*.dbf|*.dbf", true},
        {4, "Paradox 3.x ;", "*.DB|*.DB", true},
        {10, "FoxPro 3.0;", "*.dbf|*.dbf", true},
        {11, "Lotus wk1;", "*.wk1;*.wks|*.wk1;*.wks", false},
        {13, "Lotus wk4;", "*.wk4|*.wk4", false},
        {17, "Excel 8.0;", "*.xls|*.xls", false},
        {18, "Text;", "*.txt;*.csv;*.tab;*.asc|*.txt;*.csv;*.tab;*.asc", true},
    };
    // There are nineteen connect types; the cases pick a few of them.
    EXPECT_EQ(Connect_Types().size(), 19);
    for (const auto& c : cases) {
        EXPECT_EQ(Connect_Types()[c.index], QString::fromUtf8(c.text));
        EXPECT_EQ(Connect_Type_Filter(c.index), QString::fromUtf8(c.filter)) << c.text;
        EXPECT_EQ(Connect_Type_Is_Folder(c.index), c.folder) << c.text;
    }
}

TEST_F(ExternalData, BrowsingStoresFoldersAndPathsBesideTheTemplate) {
    // Folder types keep only the folder of the browsed file, with its separators as written: index
    // 2 on a Windows path, 18 on a Unix one.
    EXPECT_EQ(Browsed_Database_Path(2, QStringLiteral("C:\\data\\orders.dbf"), path_),
              QStringLiteral("C:\\data\\"));
    EXPECT_EQ(Browsed_Database_Path(18, QStringLiteral("/srv/x/a.csv"), path_), QStringLiteral("/srv/x/"));
    EXPECT_EQ(Browsed_Database_Path(0, folder_.file(QStringLiteral("sub/o.mdb")), path_),
              QStringLiteral("File.Path\\sub/o.mdb"));
    EXPECT_EQ(Browsed_Database_Path(0, QStringLiteral("/elsewhere/o.mdb"), path_),
              QStringLiteral("/elsewhere/o.mdb"));
}

TEST_F(ExternalData, TablesAndFieldsOfAFolderRelativeToTheTemplate) {
    orders(2);
    writeText(data_ + QStringLiteral("lines.csv"), QStringLiteral("单号,数量\n"));
    ExternalDataModel model(path_);
    model.choice = choice();
    // The folder's tables sorted by name, and the main table's fields in file order.
    EXPECT_EQ(model.Load_Table_List(), QStringList({"lines.csv", "orders.csv"}));
    EXPECT_EQ(model.Open_Main_Table(), QStringList({"单号", "客户"}));

    // A blank database, or a folder with no file, lists nothing and says nothing.
    model.choice.dbName = QString();
    EXPECT_TRUE(model.Load_Table_List().isEmpty());
    QDir().mkpath(folder_.file(QStringLiteral("empty")));
    // A folder that exists but holds no table.
    model.choice.dbName = QStringLiteral("File.Path\\empty\\");
    EXPECT_TRUE(model.Load_Table_List().isEmpty());
    EXPECT_TRUE(model.Open_Main_Table().isEmpty());
}

// ------------------------------------------------------------ mapping lists

TEST_F(ExternalData, ItemListFoldsDetailItemsOnlyWithARelatedTable) {
    // The automatic item 合计 never appears in the list.
    fixture().items({{.name = QStringLiteral("日期")},
                     {.name = QStringLiteral("数量(1)")},
                     {.name = QStringLiteral("数量(2)")},
                     {.name = QStringLiteral("单价(1)")},
                     {.name = QStringLiteral("合计"), .automatic = true}});
    // With a related table the numbered items fold into one entry per name, in first-seen order:
    // 数量(1) and 数量(2) become 数量(*).
    EXPECT_EQ(Mapping_Item_List(path_, true), QStringList({"日期", "数量(*)", "单价(*)"}));
    EXPECT_EQ(Mapping_Item_List(path_, false), QStringList({"日期", "数量(1)", "数量(2)", "单价(1)"}));
    // A related table name made only of blanks is left out of the table list.
    EXPECT_EQ(Mapping_Table_List(QStringLiteral("m"), QStringLiteral("  ")), QStringList({"m"}));
    EXPECT_EQ(Mapping_Table_List(QStringLiteral("m"), QStringLiteral("r")), QStringList({"m", "r"}));
    // A folded detail item maps to table 1, the related one; a bare (*) or a plain item maps to
    // table 0, the main one.
    EXPECT_EQ(Mapping_Table_For_Item(QStringLiteral("数量(*)")), 1);
    EXPECT_EQ(Mapping_Table_For_Item(QStringLiteral("(*)")), 0);
    EXPECT_EQ(Mapping_Table_For_Item(QStringLiteral("日期")), 0);
}

// ------------------------------------------------------------ rows to documents

TEST_F(ExternalData, EightRelatedRowsOverFiveLinesFillTemporaryDocumentsOneAndTwo) {
    // 客户 and the five numbered 数量 and 单价 items are mapped; 金额(元) is not.
    QList<ItemDef> items{{.name = QStringLiteral("客户")}, {.name = QStringLiteral("金额(元)")}};
    for (int n = 1; n <= 5; ++n) {
        items.append({.name = QStringLiteral("数量(%1)").arg(n)});
        items.append({.name = QStringLiteral("单价(%1)").arg(n)});
    }
    items.append({.name = QStringLiteral("小计(1)"),
                  .automatic = true,
                  .dflt = QStringLiteral("[数量(1)]*[单价(1)]")});
    // On document -1 this gives '1', quotes included.
    items.append({.name = QStringLiteral("合计"), .automatic = true, .dflt = QStringLiteral("[数量(1)]")});
    fixture().items(items);
    map("客户", "orders.csv", "客户");
    map("数量(*)", "lines.csv", "Qty");
    map("单价(*)", "lines.csv", "Price");
    orders(2);
    QString lines = QStringLiteral("单号,Qty,Price\n");
    for (int k = 1; k <= 8; ++k)
        lines += QStringLiteral("N1,%1,%2.5\n").arg(k).arg(k);
    lines += QStringLiteral("N2,99,1\n");
    writeText(data_ + QStringLiteral("lines.csv"), lines);
    // A temporary document left over from before; building a new one removes it.
    fixture().value(-7, QStringLiteral("客户"), Variant("old"));

    ExternalDataModel model(path_);
    model.choice = choice();
    model.Read_Main_Rows();
    // The builder reads the mappings from the template and the rows from the model's source.
    DataDocumentBuilder builder(path_, model.choice, *model.source());
    DocumentNames names;
    // Row 0 with no name gives a temporary document, id -1, not a stored one.
    const DataDocumentResult r = builder.Make_Data_Document(model.rows(), 0, QString(), names);
    EXPECT_TRUE(r.written);
    EXPECT_EQ(r.docId, -1);

    const auto one = values(-1);
    EXPECT_EQ(one.value(QStringLiteral("客户")), QStringLiteral("客户1"));
    EXPECT_EQ(one.value(QStringLiteral("数量(5)")), QStringLiteral("5"));
    EXPECT_EQ(one.value(QStringLiteral("单价(1)")), QStringLiteral("1.5"));
    // Automatic items computed, as the refresh computes a stored document:
    // a temporary one has no mark to have it computed when it is printed.
    EXPECT_EQ(one.value(QStringLiteral("小计(1)")), QStringLiteral("1.5"));
    EXPECT_EQ(one.value(QStringLiteral("合计")), QStringLiteral("'1'"));
    EXPECT_FALSE(one.contains(QStringLiteral("金额(元)")));
    const auto two = values(-2);
    EXPECT_EQ(two.value(QStringLiteral("数量(1)")), QStringLiteral("6"));
    EXPECT_EQ(two.value(QStringLiteral("数量(3)")), QStringLiteral("8"));
    EXPECT_FALSE(two.contains(QStringLiteral("数量(4)")));
    // 小计(1) on -2 is 6 × 6.5 = 39; on -1 it was 1 × 1.5 = 1.5.
    EXPECT_EQ(two.value(QStringLiteral("小计(1)")), QStringLiteral("39"));
    EXPECT_FALSE(two.contains(QStringLiteral("合计"))); // the bill's items are on -1 only
    EXPECT_TRUE(values(-7).isEmpty());                  // every older temporary document is gone

    // The next row replaces both.
    builder.Make_Data_Document(model.rows(), 1, QString(), names);
    // N2 has one line, so -1 now holds 99, and -2, no longer needed, is removed.
    EXPECT_EQ(values(-1).value(QStringLiteral("数量(1)")), QStringLiteral("99"));
    EXPECT_TRUE(values(-2).isEmpty());
}

TEST_F(ExternalData, LineCountComesFromTheFirstDetailMapping) {
    // Three 数量 items and four 单价 items, plus 备注(1) with no mapping.
    QList<ItemDef> items;
    for (int n = 1; n <= 3; ++n)
        items.append({.name = QStringLiteral("数量(%1)").arg(n)});
    for (int n = 1; n <= 4; ++n)
        items.append({.name = QStringLiteral("单价(%1)").arg(n)});
    items.append({.name = QStringLiteral("备注(1)")});
    fixture().items(items);
    // 数量(*) is the first detail mapping and the template has three 数量 items, so each document
    // takes three lines.
    map("数量(*)", "lines.csv", "Qty");
    map("单价(*)", "lines.csv", "Price");
    orders(1);
    // Four lines for N1.
    writeText(data_ + QStringLiteral("lines.csv"),
              QStringLiteral("单号,Qty,Price\nN1,1,10\nN1,2,20\nN1,3,30\nN1,4,40\n"));
    ExternalDataModel model(path_);
    model.choice = choice();
    model.Read_Main_Rows();
    DataDocumentBuilder builder(path_, model.choice, *model.source());
    DocumentNames names;
    builder.Make_Data_Document(model.rows(), 0, QString(), names);
    const auto one = values(-1);
    EXPECT_EQ(one.value(QStringLiteral("单价(3)")), QStringLiteral("30"));
    EXPECT_FALSE(one.contains(QStringLiteral("单价(4)"))); // N is 3: line 4 never comes
    EXPECT_TRUE(one.contains(QStringLiteral("备注(1)")));  // no mapping: its row, empty
    EXPECT_TRUE(one.value(QStringLiteral("备注(1)")).isEmpty());
    EXPECT_EQ(values(-2).value(QStringLiteral("单价(1)")), QStringLiteral("40"));
}

TEST_F(ExternalData, WithoutARelatedTableADetailNameIsAMainItem) {
    fixture().items({{.name = QStringLiteral("数量(1)")}, {.name = QStringLiteral("客户")}});
    // With no related table, 数量(1) is an ordinary main item, here filled from the orders field 单号.
    map("数量(1)", "orders.csv", "单号");
    orders(1);
    ExternalDataModel model(path_);
    model.choice = choice(false);
    model.Read_Main_Rows();
    DataDocumentBuilder builder(path_, model.choice, *model.source());
    DocumentNames names;
    builder.Make_Data_Document(model.rows(), 0, QString(), names);
    const auto one = values(-1);
    EXPECT_EQ(one.value(QStringLiteral("数量(1)")), QStringLiteral("N1"));
    EXPECT_TRUE(one.contains(QStringLiteral("客户")));
    EXPECT_TRUE(one.value(QStringLiteral("客户")).isEmpty()); // not mapped
}

TEST_F(ExternalData, ImportAsksBeforeReplacingAndKeepsExtraLinesOffOtherDocuments) {
    // Two detail items and three lines for N1, so one line has nowhere to go.
    fixture().items({{.name = QStringLiteral("客户")},
                     {.name = QStringLiteral("数量(1)")},
                     {.name = QStringLiteral("数量(2)")}});
    map("客户", "orders.csv", "客户");
    map("数量(*)", "lines.csv", "Qty");
    orders(1);
    writeText(data_ + QStringLiteral("lines.csv"), QStringLiteral("单号,Qty\nN1,1\nN1,2\nN1,3\n"));
    // A stored document of its own, whose 数量(1) must not receive the spilled line.
    const qint64 other =
        fixture().document(QStringLiteral("其他"), {{QStringLiteral("数量(1)"), Variant("7")}});

    ExternalDataModel model(path_);
    model.choice = choice();
    model.Read_Main_Rows();
    DataDocumentBuilder builder(path_, model.choice, *model.source());
    // Names are checked against the template's stored documents.
    DocumentNames names(nullptr, path_);
    MessageLog log;
    // Named A, the row becomes a stored document with a real id.
    const DataDocumentResult first = builder.Make_Data_Document(model.rows(), 0, QStringLiteral("A"), names);
    ASSERT_TRUE(first.written);
    EXPECT_GE(first.docId, 1);
    // The third line is counted as left out rather than written into another document.
    EXPECT_EQ(first.detailLinesLeftOut, 1);
    EXPECT_EQ(values(first.docId).value(QStringLiteral("数量(2)")), QStringLiteral("2"));
    EXPECT_EQ(values(other).value(QStringLiteral("数量(1)")), QStringLiteral("7"));
    // In particular, nothing goes into the document after it.
    EXPECT_TRUE(values(first.docId + 1).isEmpty()); // nothing written past it
    // Nothing was asked, since the name was new.
    EXPECT_TRUE(log.shown.isEmpty());

    // Overwrites the document's values, so that a replacement can be seen.
    fixture().execute(QStringLiteral("update [td_Item] set [Content] = 'x' where [TaoDa_id] = ?"),
                      {Variant(first.docId)});
    log.answers = {vbNo};
    // 'a' matches the stored 'A' without regard to case and is asked about; No leaves the document
    // as it was.
    EXPECT_FALSE(builder.Make_Data_Document(model.rows(), 0, QStringLiteral("a"), names).written);
    ASSERT_EQ(log.shown.size(), 1);
    EXPECT_EQ(log.shown[0].text, QStringLiteral("a 文档已存在"));
    EXPECT_EQ(log.shown[0].title, QStringLiteral("是否替换"));
    EXPECT_EQ(values(first.docId).value(QStringLiteral("客户")), QStringLiteral("x"));

    log.answers = {vbYes};
    // Yes replaces the values in place: same id, and still one document named A.
    const DataDocumentResult again = builder.Make_Data_Document(model.rows(), 0, QStringLiteral("A"), names);
    EXPECT_EQ(again.docId, first.docId);
    EXPECT_EQ(values(first.docId).value(QStringLiteral("客户")), QStringLiteral("客户1"));
    EXPECT_EQ(fixture().scalar(QStringLiteral("select count(*) from [TaoDa] where [名称] = 'A'")).toLong(),
              1);
}

// ------------------------------------------------------------ print tab

TEST(ExternalDataRange, BoxesAreNormalisedOnLeavingThem) {
    // Copies come out whole and at least one: '2.9' gives 2, and text gives 1.
    EXPECT_EQ(Normalize_Copies(QStringLiteral("2.9")), QStringLiteral("2"));
    EXPECT_EQ(Normalize_Copies(QStringLiteral("abc")), QStringLiteral("1"));
    // The first row lies from 1 to the row count and not past the end box: 0 and 'xy' give 1, 25
    // gives 10, and 7 with end 5 gives 5.
    EXPECT_EQ(Normalize_First(QStringLiteral("0"), 10, QStringLiteral("10")), QStringLiteral("1"));
    EXPECT_EQ(Normalize_First(QStringLiteral("xy"), 10, QStringLiteral("10")), QStringLiteral("1"));
    EXPECT_EQ(Normalize_First(QStringLiteral("25"), 10, QStringLiteral("10")), QStringLiteral("10"));
    EXPECT_EQ(Normalize_First(QStringLiteral("7"), 10, QStringLiteral("5")), QStringLiteral("5"));
    // The end row is whole, not before the first box and not past the count: 4.7 gives 4, 1 with
    // first 2 gives 2, and 99 gives 10.
    EXPECT_EQ(Normalize_End(QStringLiteral("4.7"), 10, QStringLiteral("2")), QStringLiteral("4"));
    EXPECT_EQ(Normalize_End(QStringLiteral("1"), 10, QStringLiteral("2")), QStringLiteral("2"));
    EXPECT_EQ(Normalize_End(QStringLiteral("99"), 10, QStringLiteral("2")), QStringLiteral("10"));
}

TEST_F(ExternalData, PagesAndSpeedOfThePrintTab) {
    fixture().item({.name = QStringLiteral("客户")});
    // Boxes on pages 2, 0 and 2 again, and a system box on page 5.
    fixture().box({.item = QStringLiteral("客户"), .page = 2});
    fixture().box({.item = QStringLiteral("客户"), .page = 0});
    fixture().box({.item = QStringLiteral("客户"), .page = 2});
    fixture().box({.item = QStringLiteral("客户"), .page = 5, .isSys = true});
    // '全部' first, then the pages of non-system boxes, each once and sorted; page 5 is left out.
    EXPECT_EQ(Load_Pages(path_), QStringList({"全部", "0", "2"}));
    // With no stored interval, the interval is 30 seconds.
    EXPECT_EQ(Read_Print_Interval(path_), 30);
    {
        ExternalDataModel model(path_);
        ExternalDataRun run(model);
        // The pacing timer runs in milliseconds, so 30 s gives 30000; the monitor ticks every 15
        // s.
        EXPECT_EQ(run.pacingTimer().interval(), 30000);
        EXPECT_FALSE(run.pacingTimer().isActive()); // only during a run
        EXPECT_EQ(run.monitorTimer().interval(), 15000);
    }
    fixture().setting(QStringLiteral("Print Interval"), QStringLiteral("4.6"));
    // 4.6 is rounded to 5, while 61 gives the default 30.
    EXPECT_EQ(Read_Print_Interval(path_), 5);
    fixture().setting(QStringLiteral("Print Interval"), QStringLiteral("61"));
    EXPECT_EQ(Read_Print_Interval(path_), 30);
}

namespace {

// A run's hooks that record what is printed: each poll of a wait stands for
// a tick of the pacing timer.
struct RecordedRun {
    QList<QString> printed; // the customer of document -1 at each job
    // The page passed with each job.
    QList<int16_t> pages;
    // What jobCount returns; -1 is an unreadable queue, which makes the run ask whether to go on.
    int32_t jobs = 0;
    // What each print reports; false stands for a job that did not reach the printer.
    bool printOk = true;
    // print reads the document's 客户 on a connection of its own, and jobCount reports jobs. yield
    // does nothing, and wait clears StartPrint at once.
    ExternalDataRun::Hooks hooks(const QString& path) {
        return {
            .print =
                [this, path](int32_t docId, int16_t page) {
                    // A separate connection, so it sees only what the run has stored.
                    auto db = Database::open(path);
                    printed.append(
                        db->scalar(QStringLiteral("select [Content] from [td_Item] where [TaoDa_id] = ? "
                                                  "and [TheName] = '客户'"),
                                   {Variant(docId)})
                            .toText());
                    pages.append(page);
                    return printOk;
                },
            .jobCount = [this] { return jobs; },
            .yield = [] {},
            .wait =
                [path] { Save_File_Setting(path, QStringLiteral("StartPrint"), QStringLiteral("False")); }};
    }
};

} // namespace

TEST_F(ExternalData, ARangeOfRowsIsPrintedInCopies) {
    // Ten orders, with customers 客户1 to 客户10.
    customerOrders(10);
    ExternalDataModel model(path_);
    model.choice = choice(false);
    model.Read_Main_Rows();
    ExternalDataRun run(model);
    RecordedRun rec;
    run.setHooks(rec.hooks(path_));
    // Two copies each of rows 3 to 5, page 0 only.
    run.copiesText = QStringLiteral("2");
    run.firstText = QStringLiteral("3");
    run.endText = QStringLiteral("5");
    run.page = 0;
    QList<int> rowsPassed;
    int progress = 0, maximum = 0;
    // Rows come as 0-based indices and are stored here from 1.
    QObject::connect(&run, &ExternalDataRun::currentRowChanged, [&](int row) { rowsPassed.append(row + 1); });
    QObject::connect(&run, &ExternalDataRun::progressChanged,
                     [&](int v, int m) { progress = v, maximum = m; });
    run.Print_Run();
    EXPECT_EQ(rec.printed, QList<QString>({"客户3", "客户3", "客户4", "客户4", "客户5", "客户5"}));
    EXPECT_EQ(rec.pages, QList<int16_t>(6, 0));
    // The run reports every row from the first up to two past the end of the range: 1 to 7.
    EXPECT_EQ(rowsPassed, QList<int>({1, 2, 3, 4, 5, 6, 7}));
    // Progress counts copies: 3 rows × 2 = 6.
    EXPECT_EQ(progress, 6);
    EXPECT_EQ(maximum, 6);
    EXPECT_FALSE(run.running());
}

TEST_F(ExternalData, AnUnreadableQueueAsksAndNoEndsTheRun) {
    fixture().item({.name = QStringLiteral("客户")});
    orders(3);
    ExternalDataModel model(path_);
    model.choice = choice(false);
    model.Read_Main_Rows();
    ExternalDataRun run(model);
    RecordedRun rec;
    // Every job count reads -1, so the queue cannot be read.
    rec.jobs = -1;
    run.setHooks(rec.hooks(path_));
    run.firstText = QStringLiteral("1");
    run.endText = QStringLiteral("3");
    MessageLog log;
    // Yes on the first question goes on; No on the second ends the run with nothing printed.
    log.answers = {vbYes, vbNo};
    run.Print_Run();
    EXPECT_TRUE(rec.printed.isEmpty());
    ASSERT_EQ(log.shown.size(), 2);
    EXPECT_EQ(log.shown[0].text, QStringLiteral("是否继续打印"));
    EXPECT_EQ(log.shown[0].title, QStringLiteral("打印机错误"));
    EXPECT_FALSE(run.running());
}

namespace {

// Prints the rows first..last through the print routine, each copy to a PDF
// file of its own in `folder`, with no queue and no pacing wait; gives the
// files.
QStringList printRowsToPdf(ExternalDataRun& run, const QString& path, const ProgramFolder& folder,
                           const QString& first, const QString& last) {
    // The run keeps its hooks: the list lives as long as they do.
    const auto files = std::make_shared<QStringList>();
    // For each copy, a new PDF printer writes billN.pdf, N counting the files so far, and the
    // document is printed through Print_Document.
    run.setHooks(
        {.print =
             [path, folder = folder.file(QString()), files](int32_t docId, int16_t page) {
                 const auto printer = Make_Printer(Pdf_Printer_Name());
                 *files << folder + QStringLiteral("bill%1.pdf").arg(files->size() + 1);
                 printer->setOutputFileName(files->last());
                 // A copy counts as printed only when Print_Document says so.
                 return Print_Document(*printer, path, docId, page).printed;
             },
         .jobCount = [] { return 0; },
         .yield = [] {},
         .wait = [path] { Save_File_Setting(path, QStringLiteral("StartPrint"), QStringLiteral("False")); }});
    run.firstText = first;
    run.endText = last;
    run.Print_Run();
    return *files;
}

// Value rows of documents with negative ids, the temporary ones; 0 means none is left.
qint64 temporaryValueRows(const QString& path) {
    return Database::open(path)
        ->scalar(QStringLiteral("select count(*) from [td_Item] where [TaoDa_id] < 0"))
        .toLong();
}

} // namespace

// The temporary document holds a row of the source: it serves the copy being
// printed and goes with the run, however the run ends, and each copy printed
// was still the row it was built from.
TEST_F(ExternalData, NoRowOfTheSourceOutlastsABatchPrintHoweverItEnds) {
    // One way of ending a run over rows 1 to 3, with the customers printed by then.
    struct Case {
        const char* how;
        QList<QString> printed;
        // After the job of the copy `after` (1, 2, ...), the run is ended so.
        std::function<void(ExternalDataRun&, RecordedRun&, MessageLog&, int after)> end;
    };
    const QList<Case> cases{
        {"to its last row", {"客户1", "客户2", "客户3"}, {}},
        {"by 停止",
         {"客户1", "客户2"},
         [](ExternalDataRun& run, RecordedRun&, MessageLog&, int after) {
             // A stop after the second job, so the third row is never printed.
             if (after == 2) run.requestStop();
         }},
        {"by No to the printer question",
         {"客户1"},
         [](ExternalDataRun&, RecordedRun& rec, MessageLog& log, int after) {
             // After the first job the queue count reads -1, and the question it raises gets No.
             if (after == 1) rec.jobs = -1, log.answers = {vbNo};
         }},
        {"by an error",
         {"客户1", "客户2"},
         [](ExternalDataRun&, RecordedRun&, MessageLog&, int after) {
             // A database error thrown from the print hook after the second job.
             if (after == 2) throw DbError(3051, QStringLiteral("无法打开文件。"));
         }},
    };
    customerOrders(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Left by a run killed earlier; a run removes it along with its own.
        fixture().value(-3, QStringLiteral("客户"), Variant("an older run's")); // a run killed before
        ExternalDataModel model(path_);
        model.choice = choice(false);
        model.Read_Main_Rows();
        ExternalDataRun run(model);
        RecordedRun rec;
        MessageLog log;
        ExternalDataRun::Hooks hooks = rec.hooks(path_);
        // The recording print, wrapped to count jobs and to end the run after the chosen one.
        const auto print = hooks.print;
        int jobs = 0;
        hooks.print = [&](int32_t docId, int16_t page) {
            const bool ok = print(docId, page);
            if (c.end) c.end(run, rec, log, ++jobs);
            return ok;
        };
        run.setHooks(hooks);
        run.firstText = QStringLiteral("1");
        run.endText = QStringLiteral("3");
        run.Print_Run();
        EXPECT_EQ(rec.printed, c.printed);
        // Whichever way the run ended, no temporary value row remains.
        EXPECT_EQ(temporaryValueRows(path_), 0);
        EXPECT_FALSE(run.running());
    }
}

// The preview shows the temporary document while it is open; once it is
// closed the document is gone.
TEST_F(ExternalData, APreviewedRowStaysInTheTemplateOnlyWhileThePreviewIsOpen) {
    customerOrders(2);
    ExternalDataModel model(path_);
    model.choice = choice(false);
    model.Read_Main_Rows();
    // Row 1 is N2, with customer 客户2.
    model.currentRow = 1;
    ExternalDataRun run(model);
    // The opener is global; the guard puts the previous one back when the test ends.
    const DataPreviewOpener previous = Data_Preview_Opener();
    const auto restore = qScopeGuard([&] { Set_Data_Preview_Opener(previous); });
    QString shown;
    int opened = 0;
    // Called while the temporary document exists, it reads the row's values from that document.
    Set_Data_Preview_Opener([&](const QString&, int32_t docId) {
        ++opened;
        shown = values(docId).value(QStringLiteral("客户"));
    });
    run.Preview();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(shown, QStringLiteral("客户2"));
    // Once the opener returns, the document is gone.
    EXPECT_EQ(temporaryValueRows(path_), 0);
}

// Printed to PDF files through the print routine: each file holds its row,
// and the template keeps none of them.
TEST_F(ExternalData, BillsPrintedToPdfHoldTheirRowsAndTheTemplateKeepsNone) {
    App().CurOperator = QStringLiteral("SYSTEM");
    customerOrders(2);
    // A box for 客户 on page 0, so its value is printed.
    fixture().box({.item = QStringLiteral("客户"), .x = 20, .y = 20, .x1 = 80, .y1 = 30});
    ExternalDataModel model(path_);
    model.choice = choice(false);
    model.Read_Main_Rows();
    ExternalDataRun run(model);
    const QStringList files = printRowsToPdf(run, path_, folder_, QStringLiteral("1"), QStringLiteral("2"));
    ASSERT_EQ(files.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QProcess text;
        // pdftotext writes the file's text to standard output; each file holds only its own
        // customer.
        text.start(QStringLiteral("pdftotext"), {files[i], QStringLiteral("-")});
        ASSERT_TRUE(text.waitForFinished(60000));
        EXPECT_EQ(QString::fromUtf8(text.readAllStandardOutput()).trimmed(),
                  QStringLiteral("客户%1").arg(i + 1));
    }
    EXPECT_EQ(temporaryValueRows(path_), 0);
}

TEST_F(ExternalData, ImportNamesDocumentsByTheKeyAndEmptyKeysOnlyBuildTheTemporaryOne) {
    fixture().item({.name = QStringLiteral("客户")});
    map("客户", "orders.csv", "客户");
    // Three rows: A, one with an empty key, and B.
    writeText(data_ + QStringLiteral("orders.csv"), QStringLiteral("单号,客户\nA,甲\n,乙\nB,丙\n"));
    const auto model = ordersModel(true);
    ExternalDataRun run(*model);
    run.firstText = QStringLiteral("1");
    run.endText = QStringLiteral("3");
    MessageLog log;
    run.Import();
    auto db = fixture().db();
    auto rs = db->openRecordset(QStringLiteral("select [名称], [id] from [TaoDa] order by [id]"));
    QStringList docs;
    for (; !rs->isEOF(); rs->MoveNext())
        docs.append(rs->value(0).toText());
    // Only the named rows became stored documents, in row order.
    EXPECT_EQ(docs, QStringList({"A", "B"}));
    // The row without a name was built into the temporary document only,
    // which goes with the import: nothing of it stays in the template.
    EXPECT_EQ(temporaryValueRows(path_), 0);
    EXPECT_TRUE(log.shown.isEmpty());
}

TEST_F(ExternalData, AnImportShowsItsProgressAFewTimesASecondAndAtItsEnd) {
    // Four hundred named rows.
    customerOrders(400);
    const auto model = ordersModel(true);
    ExternalDataRun run(*model);
    run.firstText = QStringLiteral("1");
    run.endText = QStringLiteral("400");
    QList<std::pair<int, int>> shown;
    QObject::connect(&run, &ExternalDataRun::progressChanged, [&](int v, int m) { shown.append({v, m}); });
    QElapsedTimer took;
    took.start();
    run.Import();
    // The limit below allows the first and last reports plus one per 100 ms of the import: 17
    // reports for 1500 ms.
    const qint64 ms = took.elapsed();
    EXPECT_EQ(fixture().scalar(QStringLiteral("select count(*) from [TaoDa]")).toLong(), 400);
    ASSERT_FALSE(shown.isEmpty());
    // The first report is 0 of 400 and the last 400 of 400.
    EXPECT_EQ(shown.first(), std::make_pair(0, 400));
    EXPECT_EQ(shown.last(), std::make_pair(400, 400));
    // The bar's text changes with every step, and it repaints at once: a
    // step for each row took the window longer than the import.
    EXPECT_LE(shown.size(), 2 + ms / 100) << "in " << ms << " ms";
}

namespace {

// Manual items A and B filled from a text table, automatic items C = [A]&[B]
// and D = date{}, each automatic item in a box of page 0 and a column of the
// statistics report; the expressions' clock stands at 2024-03-05.
class ComputedImport : public ExternalData {
protected:
    // The date text the expressions' clock gives, which D must show.
    static constexpr const char* kToday = "2024-03-05";

    void SetUp() override {
        ExternalData::SetUp();
        App().CurOperator = QStringLiteral("SYSTEM");
        App().PdfOutputFolder = folder_.file(QStringLiteral("pdf"));
        // A fixed clock, so date{} gives the same day on every machine.
        Set_Expression_Clock([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 0)); });
        fixture().items({{.name = QStringLiteral("A")},
                         {.name = QStringLiteral("B")},
                         {.name = QStringLiteral("C"), .automatic = true, .dflt = QStringLiteral("[A]&[B]")},
                         {.name = QStringLiteral("D"), .automatic = true, .dflt = QStringLiteral("date{}")}});
        // Boxes for C and D on page 0, so a print shows both.
        fixture().box({.item = QStringLiteral("C"), .x = 20, .y = 20, .x1 = 80, .y1 = 30});
        fixture().box({.item = QStringLiteral("D"), .x = 20, .y = 40, .x1 = 80, .y1 = 50});
        // Report columns C then D, with PrintOrder 1 and 2.
        int order = 0;
        for (const char* column : {"C", "D"})
            fixture().execute(
                QStringLiteral(
                    "insert into [Report] ([TheName], [isPrint], [PrintOrder]) values (?, True, ?)"),
                {Variant(column), Variant(++order)});
        map("A", "orders.csv", "A");
        map("B", "orders.csv", "B");
        // Three rows: N1 a b, N2 c d, N3 e f. C of each is A joined with B.
        writeText(data_ + QStringLiteral("orders.csv"), QStringLiteral("单号,A,B\nN1,a,b\nN2,c,d\nN3,e,f\n"));
    }
    // An empty function drops the fixed clock.
    void TearDown() override { Set_Expression_Clock({}); }

    // The words of a PDF file.
    static QStringList words(const QString& pdf) {
        // The words as test::Pdf_Words finds them, in its order.
        QStringList out;
        for (const test::PdfWord& w : test::Pdf_Words(pdf))
            out << w.text;
        return out;
    }
};

} // namespace

TEST_F(ComputedImport, ImportedDocumentsAreComputedBeforeTheyArePreviewedPrintedOrReported) {
    // Keyed rows: each imported row becomes a document named by its 单号.
    const auto rows = ordersModel(true);
    ExternalDataRun run(*rows);
    run.firstText = QStringLiteral("1");
    run.endText = QStringLiteral("3");
    MessageLog log;
    run.Import();
    ASSERT_TRUE(log.shown.isEmpty());
    // Marked as a document added with the record bar is, in the commit that
    // stored it, its automatic items still their expressions.
    ASSERT_EQ(
        fixture().scalar(QStringLiteral("select count(*) from [TaoDa] where [isChange] = True")).toLong(), 3);
    // The import stores C as its expression, not as its value.
    EXPECT_EQ(values(1).value(QStringLiteral("C")), QStringLiteral("[A]&[B]"));

    // The preview of N1.
    PreviewModel preview;
    preview.FileName = path_;
    preview.DocID = 1;
    // Loading the preview computes document 1, so C becomes 'ab' and D the clock's date.
    ASSERT_TRUE(preview.Load());
    EXPECT_FALSE(preview.refused());
    EXPECT_EQ(values(1).value(QStringLiteral("C")), QStringLiteral("ab"));
    EXPECT_EQ(values(1).value(QStringLiteral("D")), QString::fromLatin1(kToday));

    // N2 printed to a PDF file.
    const auto printer = Make_Printer(Pdf_Printer_Name());
    const QString pdf = folder_.file(QStringLiteral("n2.pdf"));
    printer->setOutputFileName(pdf);
    // Printing document 2 computes it on the way: its PDF shows 'cd' and the date.
    ASSERT_TRUE(Print_Document(*printer, path_, 2, 0));
    EXPECT_EQ(words(pdf), QStringList({"cd", kToday}));

    // N3 reported.
    Sheet sheet;
    QStringList columns;
    {
        auto db = fixture().db();
        const ReportInputs in{.templatePath = path_,
                              .organisation = QString(),
                              .today = QDate(2024, 3, 5),
                              .documents = Report_Documents(*db, QString(), {})};
        // The report over every document computes N3 as well.
        ASSERT_TRUE(StatisticsReport(sheet, *db).Load_Report_Data(in, columns));
    }
    // indexOf gives -1 for a missing column, which +1 turns into 0 and the assert refuses;
    // otherwise this is the sheet column, one past the list index.
    const int c = int(columns.indexOf(QStringLiteral("C"))) + 1;
    const int d = int(columns.indexOf(QStringLiteral("D"))) + 1;
    ASSERT_TRUE(c > 0 && d > 0) << columns.join(u',').toStdString();
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        // Document rows begin right under the header row, in id order: N1, N2, N3.
        EXPECT_EQ(sheet.text(StatisticsReport::HeaderRow + 1 + r, c), QStringList({"ab", "cd", "ef"})[r]);
        EXPECT_EQ(sheet.text(StatisticsReport::HeaderRow + 1 + r, d), QString::fromLatin1(kToday));
    }
    // By now preview, print and report have left no document marked.
    EXPECT_EQ(
        fixture().scalar(QStringLiteral("select count(*) from [TaoDa] where [isChange] = True")).toLong(), 0);

    // N1 imported again, after its item C was changed: marked again, and
    // computed anew.
    fixture().execute(QStringLiteral("update [Item] set [Default] = '[B]&[A]' where [TheName] = 'C'"));
    // Yes replaces N1; No keeps N2 and N3 as they are.
    log.answers = {vbYes, vbNo, vbNo};
    run.Import();
    EXPECT_EQ(
        fixture().scalar(QStringLiteral("select count(*) from [TaoDa] where [isChange] = True")).toLong(), 1);
    EXPECT_EQ(fixture().scalar(QStringLiteral("select [名称] from [TaoDa] where [isChange] = True")).toText(),
              QStringLiteral("N1"));
    // Refreshing document 1 computes it with the new expression: B&A gives 'ba'.
    EXPECT_EQ(Refresh_Public_Items(path_, 1), RefreshResult::Done);
    EXPECT_EQ(values(1).value(QStringLiteral("C")), QStringLiteral("ba"));
}

TEST_F(ComputedImport, ABatchPrintOfUnnamedRowsPrintsComputedValues) {
    // Rows without a key: the batch print builds temporary documents only.
    const auto rows = ordersModel(false);
    ExternalDataRun run(*rows);
    const QStringList files = printRowsToPdf(run, path_, folder_, QStringLiteral("1"), QStringLiteral("2"));
    ASSERT_EQ(files.size(), 2);
    // Each file shows the computed values of its own row.
    EXPECT_EQ(words(files[0]), QStringList({"ab", kToday}));
    EXPECT_EQ(words(files[1]), QStringList({"cd", kToday}));
    // Nothing was named or stored.
    EXPECT_EQ(fixture().scalar(QStringLiteral("select count(*) from [TaoDa]")).toLong(), 0);
}

TEST_F(ExternalData, TheRelatedTableIsReadOnceWhereItsProgressShowsAndAStopThereWritesNothing) {
    // Each order has one line, joined on 单号.
    fixture().items({{.name = QStringLiteral("客户")}, {.name = QStringLiteral("数量(1)")}});
    map("客户", "orders.csv", "客户");
    map("数量(*)", "lines.csv", "数量");
    orders(3);
    writeText(data_ + QStringLiteral("lines.csv"), QStringLiteral("单号,数量\nN1,5\nN2,6\nN3,7\n"));
    ExternalDataModel model(path_);
    model.choice = choice();
    model.Read_Main_Rows();
    ExternalDataRun run(model);
    run.firstText = QStringLiteral("1");
    run.endText = QStringLiteral("3");
    // Read inside the hook (where the window shows a long read), the related
    // table is not waited for again by any bill: gone after it, it is not
    // missed.
    int reads = 0;
    // Counts the reads and runs the real one, then deletes lines.csv, so any later read would
    // fail.
    run.setReadHook([&](const std::function<void()>& work) {
        ++reads;
        work();
        QFile::remove(data_ + QStringLiteral("lines.csv"));
    });
    MessageLog log;
    run.Import();
    // One read for the whole import.
    EXPECT_EQ(reads, 1);
    // No error was shown, so no bill went back to the deleted file.
    EXPECT_TRUE(log.shown.isEmpty()) << log.shown.value(0).text.toStdString();
    auto db = fixture().db();
    auto quantity = [&](const char* name) {
        return db
            ->scalar(QStringLiteral("select [Content] from [td_Item] inner join [TaoDa] on [TaoDa].[id] = "
                                    "[td_Item].[TaoDa_id] where [名称] = ? and [TheName] = ?"),
                     {Variant(name), Variant(QStringLiteral("数量(1)"))})
            .toText();
    };
    EXPECT_EQ(quantity("N1"), QStringLiteral("5"));
    EXPECT_EQ(quantity("N3"), QStringLiteral("7"));

    // A read the user stops ends the import before its first document,
    // without a word.
    const Variant before = db->scalar(QStringLiteral("select count(*) from [td_Item]"));
    // A new lines file, from which N1 would now get 8.
    writeText(data_ + QStringLiteral("lines.csv"), QStringLiteral("单号,数量\nN1,8\n"));
    model.Read_Main_Rows();
    // The read is stopped before it starts.
    run.setReadHook([](const std::function<void()>&) { throw Work_Stopped_Error(); });
    // Yes to any replacement question, so a question would rewrite N1; none comes.
    log.answers = {vbYes, vbYes, vbYes};
    run.Import();
    EXPECT_TRUE(log.shown.isEmpty());
    EXPECT_FALSE(run.busy());
    // No value row was written, and N1 keeps its 5.
    EXPECT_EQ(db->scalar(QStringLiteral("select count(*) from [td_Item]")).toLong(), before.toLong());
    EXPECT_EQ(quantity("N1"), QStringLiteral("5"));
}

// ------------------------------------------------------------ import in groups

namespace {

// The values of every document of a template, in the order they were made.
QList<std::pair<QString, QMap<QString, QString>>> storedDocuments(const QString& path) {
    // Each document's values by item name, with documents in id order.
    auto db = Database::open(path);
    QList<std::pair<QString, QMap<QString, QString>>> docs;
    for (auto rs = db->openRecordset(QStringLiteral("select [id], [名称] from [TaoDa] order by [id]"));
         !rs->isEOF(); rs->MoveNext()) {
        QMap<QString, QString> values;
        for (auto v = db->openRecordset(
                 QStringLiteral("select [TheName], [Content] from [td_Item] where [TaoDa_id] = ?"),
                 {rs->value(0)});
             !v->isEOF(); v->MoveNext())
            values.insert(v->value(0).toText(), v->value(1).toText());
        docs.append({rs->value(1).toText(), values});
    }
    return docs;
}

// The child's writes to the template, counted on every connection it opens;
// it is killed at the write numbered killAt, in the middle of whatever it
// was doing.
int childWrites = 0;
// The write at which the child dies. It stays 0 in this process, where no hook counts.
int childKillAt = 0;

// Called by SQLite for each row the connection inserts, updates or deletes. SIGKILL ends the child
// at once, without unwinding or closing anything.
void countChildWrite(void*, int, const char*, const char*, sqlite3_int64) {
    if (++childWrites == childKillAt) raise(SIGKILL);
}

// Registered as an auto extension, this runs for each connection opened after it and sets the
// counting hook on that connection.
int hookChildConnection(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_update_hook(db, countChildWrite, nullptr);
    return SQLITE_OK;
}

// Eight orders of two detail lines each, imported into a template with a
// main item, two detail items and an automatic item: a document is its
// TaoDa row and four value rows. Groups of three documents, never ended by
// time.
class ImportInGroups : public ExternalData {
protected:
    static constexpr int kRows = 8;
    // Rows per committed group.
    static constexpr int kGroup = 3;
    // One TaoDa row plus four value rows: 客户, 数量(1), 数量(2) and 金额.
    static constexpr int kWritesPerDocument = 5;

    void SetUp() override {
        ExternalData::SetUp();
        fixture().items(
            {{.name = QStringLiteral("客户")},
             {.name = QStringLiteral("数量(1)")},
             {.name = QStringLiteral("数量(2)")},
             {.name = QStringLiteral("金额"), .automatic = true, .dflt = QStringLiteral("[数量(1)]*2")}});
        map("客户", "orders.csv", "客户");
        map("数量(*)", "lines.csv", "Qty");
        orders(kRows);
        QString lines = QStringLiteral("单号,Qty\n");
        for (int r = 1; r <= kRows; ++r)
            lines += QStringLiteral("N%1,%2\nN%1,%3\n").arg(r).arg(10 * r + 1).arg(10 * r + 2);
        writeText(data_ + QStringLiteral("lines.csv"), lines);
    }

    // The model of an import into `path` (a template beside the data), its
    // rows read and its related rows read once, so that a forked child only
    // writes.
    std::unique_ptr<ExternalDataModel> importModel(const QString& path) const {
        auto model = std::make_unique<ExternalDataModel>(path);
        model->choice = choice();
        model->Read_Main_Rows();
        model->source()->readRelated(QStringLiteral("lines.csv"), QStringLiteral("单号"), Variant("N1"));
        return model;
    }

    static void importAll(ExternalDataRun& run) {
        run.firstText = QStringLiteral("1");
        run.endText = QString::number(kRows);
        // Groups of three rows. An hour is never reached, so only the row count closes a group.
        run.importGroups = {.rows = kGroup, .milliseconds = 3600 * 1000};
        run.Import();
    }

    // The document of row r (from 1), whole.
    static QMap<QString, QString> wholeDocument(int r) {
        // 金额 keeps its expression, since an import does not compute automatic items.
        return {{QStringLiteral("客户"), QStringLiteral("客户%1").arg(r)},
                {QStringLiteral("数量(1)"), QString::number(10 * r + 1)},
                {QStringLiteral("数量(2)"), QString::number(10 * r + 2)},
                {QStringLiteral("金额"), QStringLiteral("[数量(1)]*2")}};
    }

    // The template holds the whole documents of the first `count` rows of
    // the range, and nothing of any other.
    static void expectFirstRowsWhole(const QString& path, int count) {
        const auto docs = storedDocuments(path);
        ASSERT_EQ(docs.size(), count);
        for (int r = 1; r <= count; ++r) {
            EXPECT_EQ(docs[r - 1].first, QStringLiteral("N%1").arg(r));
            EXPECT_EQ(docs[r - 1].second, wholeDocument(r)) << "document N" << r;
        }
        // No value row may point at a document that is not stored.
        EXPECT_EQ(Database::open(path)
                      ->scalar(QStringLiteral("select count(*) from [td_Item] where [TaoDa_id] not in "
                                              "(select [id] from [TaoDa])"))
                      .toLong(),
                  0);
    }
};

} // namespace

TEST_F(ImportInGroups, AKilledImportKeepsTheWholeDocumentsOfItsCommittedGroupsAndARerunGoesOn) {
    // Kills at the first and a middle write of a document, at its last one,
    // at the last write of a group (before its commit) and at the first of
    // the next group, and at the import's very last write.
    for (const int kill : {1, 3, 5, 6, 15, 16, 23, 30, 31, 38, 40}) {
        SCOPED_TRACE(kill);
        // Five writes per document: kill 15 falls on the last write of document 2 (the third), and
        // kill 16 on the first write of document 3.
        const int document = (kill - 1) / kWritesPerDocument; // from 0
        // Only whole groups before the document killed in are kept. Kill 15 leaves 0 documents,
        // kill 16 leaves 3, kill 31 leaves 6, and kill 40, the last write of document 7, still
        // leaves 6.
        const int committed = document / kGroup * kGroup;
        // A file never opened here: the child's connections to it are its own.
        const QString file = folder_.file(QStringLiteral("killed%1.ftd").arg(kill));
        // A fresh copy of the template for each kill.
        ASSERT_TRUE(QFile::copy(path_, file));
        const auto model = importModel(file);

        // The child imports while the parent waits and then checks the file.
        const pid_t child = fork();
        if (child == 0) {
            // A message box in the child would wait for an answer, so the child exits with 3
            // instead, which the SIGKILL check below refuses.
            Set_Msg_Box_Handler([](const MsgBoxRequest&) -> int { _exit(3); });
            childKillAt = kill;
            // Installed only in the child, after the fork.
            sqlite3_auto_extension(reinterpret_cast<void (*)()>(hookChildConnection));
            ExternalDataRun run(*model);
            importAll(run);
            // An import that finishes was not killed: status 0 fails the check below.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the import was not killed: status " << status;
        // Exactly the committed groups' documents, each whole.
        expectFirstRowsWhole(file, committed);

        // A second import of the range is asked about each stored document
        // and, kept, goes on with the first row not stored.
        MessageLog log;
        // No for each stored document keeps it and goes on.
        log.answers = QList<int>(committed, int(vbNo));
        // A new run on the same model and file, in this process.
        ExternalDataRun run(*model);
        importAll(run);
        QStringList asked;
        for (int r = 1; r <= committed; ++r)
            asked << QStringLiteral("N%1 文档已存在").arg(r);
        EXPECT_EQ(log.texts(), asked);
        // Afterwards all eight documents are there, whole and in row order.
        expectFirstRowsWhole(file, kRows);
    }
}

TEST_F(ImportInGroups, ADocumentThatFailsLeavesNothingAndTheWholeOnesBeforeItStay) {
    {
        // The engine refuses the customer of row 5, written after that
        // document's row and its detail lines.
        auto db = fixture().db();
        // A trigger on the template aborts the insert of the value 客户5.
        ASSERT_EQ(sqlite3_exec(db->handle(),
                               "CREATE TRIGGER refuse AFTER INSERT ON td_Item WHEN NEW.Content = '客户5' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    const auto model = importModel(path_);
    ExternalDataRun run(*model);
    MessageLog log;
    importAll(run);
    // One error message, titled with the error number.
    ASSERT_EQ(log.shown.size(), 1);
    // Document 5 is undone alone. N4, in the same group, stays whole, and nothing of N5 or later
    // is stored.
    EXPECT_TRUE(log.shown[0].title.startsWith(QStringLiteral("错误号：")))
        << log.shown[0].title.toStdString();
    // Row 4 shared its group with row 5.
    expectFirstRowsWhole(path_, 4);
}

TEST_F(ImportInGroups, EventsComeBetweenGroupsOnlyAndAStopKeepsEveryDocumentBuilt) {
    const auto model = importModel(path_);
    // The template window's list, on a connection of its own.
    auto window = Database::open(path_);
    // The documents list the template window keeps, read on a connection of its own; the run is
    // given it below.
    auto docRD = window->openRecordset(Documents_Source());
    ExternalDataRun run(*model);
    // With docRD set, the run refreshes that list, which holds the six documents at the end.
    run.docRD = docRD.get();

    // Each event: what another connection sees, and a write to the template
    // as the speed bar makes one; an open group would keep the write waiting
    // until it is given up.
    const int busy = Set_Busy_Timeout(200);
    QList<qint64> seen;
    QStringList failures;
    QTimer events;
    // Fires each time the run lets events through.
    events.setInterval(0);
    QObject::connect(&events, &QTimer::timeout, [&] {
        try {
            seen << Database::open(path_)->scalar(QStringLiteral("select count(*) from [TaoDa]")).toLong();
        } catch (const DbError& e) {
            failures << e.description();
        }
        const QString speed = QString::number(seen.size());
        Save_File_Setting(path_, QStringLiteral("Print Interval"), speed);
        if (Get_File_Setting(path_, QStringLiteral("Print Interval")) != speed)
            failures << QStringLiteral("the speed %1 was not written").arg(speed);
        // After an event that sees six documents, the run is asked to stop.
        if (!seen.isEmpty() && seen.last() >= 2 * kGroup) run.requestStop();
    });
    events.start();
    importAll(run);
    events.stop();
    Set_Busy_Timeout(busy);

    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    ASSERT_GE(seen.size(), 3); // before the first group and after each of two
    // Every count seen is a multiple of 3, so events only ever see whole groups.
    for (const qint64 n : seen)
        EXPECT_EQ(n % kGroup, 0) << "an event saw " << n << " documents";
    // The stop keeps both groups built so far, all six documents whole.
    expectFirstRowsWhole(path_, 2 * kGroup);
    EXPECT_EQ(docRD->RecordCount(), 2 * kGroup);
}

TEST_F(ImportInGroups, TheQuestionOnAStoredDocumentComesWithNoGroupOpen) {
    // N5 is already stored, as document 1, holding 'kept'.
    fixture().document(QStringLiteral("N5"), {{QStringLiteral("客户"), Variant("kept")}});
    const auto model = importModel(path_);
    ExternalDataRun run(*model);
    // While the question waits, the documents before it are stored and the
    // template can be written.
    qint64 seenAtQuestion = -1;
    QString failure;
    // Answers the question while the import waits on it, reading and writing the template from
    // other connections.
    const MsgBoxHandler previous = Set_Msg_Box_Handler([&](const MsgBoxRequest& r) {
        EXPECT_EQ(r.text, QStringLiteral("N5 文档已存在"));
        // A short busy timeout, so a locked template fails here instead of being waited for.
        const int busy = Set_Busy_Timeout(200);
        try {
            seenAtQuestion = Database::open(path_)
                                 ->scalar(QStringLiteral("select count(*) from [TaoDa] where [名称] <> 'N5'"))
                                 .toLong();
        } catch (const DbError& e) {
            failure = e.description();
        }
        Save_File_Setting(path_, QStringLiteral("Print Interval"), QStringLiteral("7"));
        if (Get_File_Setting(path_, QStringLiteral("Print Interval")) != QStringLiteral("7"))
            failure = QStringLiteral("the speed was not written");
        Set_Busy_Timeout(busy);
        // No keeps the stored N5 and goes on.
        return int(vbNo);
    });
    importAll(run);
    Set_Msg_Box_Handler(previous);

    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    // N1 to N4 are stored when the question comes, so the group holding N4 was committed before
    // asking.
    EXPECT_EQ(seenAtQuestion, 4);
    const auto docs = storedDocuments(path_);
    QStringList names;
    for (const auto& [name, values] : docs) {
        names << name;
        if (name == QStringLiteral("N5"))
            EXPECT_EQ(values.value(QStringLiteral("客户")), QStringLiteral("kept"));
        else
            EXPECT_EQ(values, wholeDocument(name.mid(1).toInt())) << name.toStdString();
    }
    // N5 keeps its place as the first id; the others follow in row order, with N5 skipped.
    EXPECT_EQ(names, QStringList({"N5", "N1", "N2", "N3", "N4", "N6", "N7", "N8"}));
}

// ------------------------------------------------------------ monitoring

namespace {

// A dBASE table with one row per entry of counts: ORDERNO M1, M2, ... and PrintCount taken from
// counts.
void makeDbf(const QString& path, const QList<int>& counts) {
    DBFHandle h = DBFCreateEx(QFile::encodeName(path).constData(), "LDID/77");
    ASSERT_NE(h, nullptr);
    DBFAddField(h, "ORDERNO", FTString, 10, 0);
    DBFAddField(h, "PrintCount", FTInteger, 5, 0);
    for (int r = 0; r < counts.size(); ++r) {
        // Row r (from 0) gets the key M(r + 1).
        DBFWriteStringAttribute(h, r, 0, QByteArray("M").append(QByteArray::number(r + 1)).constData());
        DBFWriteIntegerAttribute(h, r, 1, counts[r]);
    }
    DBFClose(h);
}

// The table makeDbf writes as "bills.dbf" in the data folder.
ExternalSourceChoice billsChoice() {
    // dBASE IV is a folder type, so the table is named without its .dbf.
    ExternalSourceChoice c;
    c.connect = QStringLiteral("dBASE IV;");
    c.dbName = QStringLiteral("File.Path\\data\\");
    c.table = QStringLiteral("bills");
    return c;
}

} // namespace

TEST_F(ExternalData, MonitoringPrintsUnprintedRowsAndMarksOnlyPrintedOnes) {
    fixture().item({.name = QStringLiteral("客户")});
    // 客户 is filled from ORDERNO, so what gets printed is the row's key.
    map("客户", "bills", "ORDERNO");
    // PrintCount 0, 3, 0, 0: M2 is already printed.
    makeDbf(data_ + QStringLiteral("bills.dbf"), {0, 3, 0, 0});
    ExternalDataModel model(path_);
    model.choice = billsChoice();
    model.Read_Main_Rows();
    ExternalDataRun run(model);
    RecordedRun rec;
    run.setHooks(rec.hooks(path_));
    run.firstText = QStringLiteral("1");
    run.endText = QStringLiteral("2");
    // Turning monitoring on starts the monitor timer.
    ASSERT_TRUE(run.setMonitoring(true));
    EXPECT_TRUE(run.monitorTimer().isActive());

    run.Monitor_Tick(); // rows M1, M3, M4 are unprinted; the range takes two
    EXPECT_EQ(rec.printed, QList<QString>({"M1", "M3"}));
    EXPECT_TRUE(run.monitorTimer().isActive());
    auto counts = [&] {
        QStringList out;
        const ExternalTable t = model.source()->readTable(QStringLiteral("bills"));
        for (int r = 0; r < t.rows.size(); ++r)
            out.append(t.value(r, QStringLiteral("PrintCount")).toText());
        return out;
    };
    // Only the printed rows are counted up: M1 and M3 go to 1, and M2 keeps its 3.
    EXPECT_EQ(counts(), QStringList({"1", "3", "1", "0"}));

    // A job that does not reach the printer leaves its row unprinted.
    rec.printOk = false;
    // M4, the one unprinted row left, fails to print and keeps 0.
    run.Monitor_Tick();
    EXPECT_EQ(counts(), QStringList({"1", "3", "1", "0"}));
    rec.printOk = true;
    run.Monitor_Tick();
    // Printed this time, M4 goes to 1.
    EXPECT_EQ(counts(), QStringList({"1", "3", "1", "1"}));
    rec.printed.clear();
    run.Monitor_Tick();
    EXPECT_TRUE(rec.printed.isEmpty());
    // Nothing unprinted is left, and the re-read model holds no rows.
    EXPECT_EQ(model.rows().rows.size(), 0);

    // Turned off again, the timer stops.
    run.setMonitoring(false);
    EXPECT_FALSE(run.monitorTimer().isActive());
}

// A tick that cannot read its source says so once and ends the monitoring,
// whatever happens while the user reads the message.
TEST_F(ExternalData, AFailingTickShowsItsErrorOnceAndStopsTheMonitoring) {
    struct Case {
        const char* what;
        std::function<void(const QString& file)> spoil;
    } cases[] = {
        {"source gone", [](const QString& file) { ASSERT_TRUE(QFile::remove(file)); }},
        {"no PrintCount",
         [](const QString& file) {
             // Rewrites the table without the PrintCount field.
             QFile::remove(file);
             DBFHandle h = DBFCreateEx(QFile::encodeName(file).constData(), "LDID/77");
             ASSERT_NE(h, nullptr);
             DBFAddField(h, "ORDERNO", FTString, 10, 0);
             DBFWriteStringAttribute(h, 0, 0, "M1");
             DBFClose(h);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = data_ + QStringLiteral("bills.dbf");
        // Two unprinted rows, so monitoring can start.
        makeDbf(file, {0, 0});
        ExternalDataModel model(path_);
        model.choice = billsChoice();
        model.Read_Main_Rows();
        ExternalDataRun run(model);
        RecordedRun rec;
        run.setHooks(rec.hooks(path_));
        ASSERT_TRUE(run.setMonitoring(true));
        QList<bool> switched;
        QObject::connect(&run, &ExternalDataRun::monitoringChanged, [&](bool on) { switched.append(on); });
        // The table is spoiled after monitoring was turned on.
        c.spoil(file);

        // The message box is modal: window events, the monitor's ticks
        // among them, go on while it is open.
        run.monitorTimer().setInterval(0);
        QStringList shown;
        // The first message runs the event loop, where ticks at interval 0 come while it is open.
        // A second message from any such tick would land in shown.
        const MsgBoxHandler previous = Set_Msg_Box_Handler([&](const MsgBoxRequest& r) {
            shown.append(r.text);
            if (shown.size() == 1)
                for (int i = 0; i < 5; ++i)
                    QCoreApplication::processEvents();
            return int(vbOK);
        });
        run.Monitor_Tick();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        Set_Msg_Box_Handler(previous);

        // One message; monitoring is off, the timer has stopped, and monitoringChanged was sent
        // once, with false.
        EXPECT_EQ(shown.size(), 1) << shown.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(run.monitoring());
        EXPECT_FALSE(run.monitorTimer().isActive());
        EXPECT_EQ(switched, QList<bool>{false});
        EXPECT_TRUE(rec.printed.isEmpty());
    }
}

TEST_F(ExternalData, AMonitorReadTheUserStopsEndsTheMonitoringQuietly) {
    makeDbf(data_ + QStringLiteral("bills.dbf"), {0, 0});
    ExternalDataModel model(path_);
    model.choice = billsChoice();
    model.Read_Main_Rows();
    ExternalDataRun run(model);
    RecordedRun rec;
    run.setHooks(rec.hooks(path_));
    ASSERT_TRUE(run.setMonitoring(true));
    // Every read is stopped, as a user would stop it.
    run.setReadHook([](const std::function<void()>&) { throw Work_Stopped_Error(); });
    QList<bool> switched;
    int reread = 0;
    QObject::connect(&run, &ExternalDataRun::monitoringChanged, [&](bool on) { switched.append(on); });
    QObject::connect(&run, &ExternalDataRun::rowsReread, [&] { ++reread; });
    MessageLog log;
    run.Monitor_Tick();
    // Monitoring goes off once, quietly.
    EXPECT_EQ(switched, QList<bool>{false});
    EXPECT_FALSE(run.monitorTimer().isActive());
    EXPECT_EQ(reread, 1); // the grid shows what the model holds now
    EXPECT_TRUE(rec.printed.isEmpty());
    // No message is shown.
    EXPECT_TRUE(log.shown.isEmpty());
}

TEST_F(ExternalData, MonitoringAReadOnlySourceIsRefused) {
    // A text table cannot be monitored even though it has PrintCount: one message mentioning 监控,
    // and the timer stays off.
    writeText(data_ + QStringLiteral("orders.csv"), QStringLiteral("单号,PrintCount\nA,0\n"));
    ExternalDataModel model(path_);
    model.choice = choice(false);
    model.Read_Main_Rows();
    ExternalDataRun run(model);
    MessageLog log;
    EXPECT_FALSE(run.setMonitoring(true));
    EXPECT_FALSE(run.monitorTimer().isActive());
    ASSERT_EQ(log.shown.size(), 1);
    EXPECT_TRUE(log.shown[0].text.contains(QStringLiteral("监控")));
}

TEST_F(ExternalData, EachCopyWaitsForTheQueueBelowThePrintJobsLimit) {
    customerOrders(2);
    ExternalDataModel model(path_);
    model.choice = choice(false);
    model.Read_Main_Rows();
    ExternalDataRun run(model);
    RecordedRun rec;
    ExternalDataRun::Hooks hooks = rec.hooks(path_);
    // Job counts returned one per poll, then 0 once they run out.
    QList<int32_t> queue{2, 1, 0, 1, 0};
    int counts = 0;
    hooks.jobCount = [&] {
        ++counts;
        return queue.isEmpty() ? 0 : queue.takeFirst();
    };
    run.setHooks(hooks);
    run.firstText = QStringLiteral("1");
    run.endText = QStringLiteral("2");
    // No "PrintJobs": every copy waits for an empty queue.
    run.Print_Run();
    // The first copy polls 2, 1, 0 and the second 1, 0: five polls in all.
    EXPECT_EQ(rec.printed, QList<QString>({"客户1", "客户2"}));
    EXPECT_EQ(counts, 5);

    fixture().setting(QStringLiteral("PrintJobs"), QStringLiteral("2"));
    // With limit 2, a count of 1 lets each copy go at its first poll.
    queue = {1, 1};
    counts = 0;
    run.Print_Run();
    EXPECT_EQ(counts, 2); // one job waiting is below the limit of 2
}

TEST_F(ExternalData, StoppingInTheQueueWaitPrintsNothingMoreAndMarksNothing) {
    fixture().item({.name = QStringLiteral("客户")});
    orders(3);
    ExternalDataModel model(path_);
    model.choice = choice(false);
    model.Read_Main_Rows();
    ExternalDataRun run(model);
    RecordedRun rec;
    ExternalDataRun::Hooks hooks = rec.hooks(path_);
    int polls = 0;
    // The queue stays full for the first two polls.
    hooks.jobCount = [&] { return polls < 3 ? 5 : 0; };
    // The second wait asks for a stop, so the run ends before any copy.
    hooks.wait = [&] {
        if (++polls == 2) run.requestStop();
    };
    run.setHooks(hooks);
    run.firstText = QStringLiteral("1");
    run.endText = QStringLiteral("3");
    run.Print_Run();
    EXPECT_TRUE(rec.printed.isEmpty());
    EXPECT_FALSE(run.running());
    // The pacing timer is not left running.
    EXPECT_FALSE(run.pacingTimer().isActive());
}

// Another program holds the template (a write transaction of its own): each
// bill is built in the template, so the run tells it once, before the first
// copy, prints nothing and ends; once the file is let go it prints.
TEST_F(ExternalData, ARunOnATemplateAnotherProgramHoldsIsToldOnceAndPrintsOnceItIsLetGo) {
    // Connections give up on the held file after 100 ms; the guard restores the old timeout.
    const int previousTimeout = Set_Busy_Timeout(100);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    customerOrders(3);
    ExternalDataModel model(path_);
    model.choice = choice(false);
    model.Read_Main_Rows();
    ExternalDataRun run(model);
    RecordedRun rec;
    run.setHooks(rec.hooks(path_));
    run.firstText = QStringLiteral("1");
    run.endText = QStringLiteral("2");
    MessageLog log;
    {
        // Holds a write transaction on the template until the block ends.
        test::OtherConnection other(path_, test::OtherConnection::Hold::Immediate);
        run.Print_Run();
    }
    // Told once, though two rows were to print.
    EXPECT_EQ(log.texts(), QStringList{QStringLiteral("文件正被其它程序使用，请稍后再试")});
    EXPECT_TRUE(rec.printed.isEmpty());
    EXPECT_FALSE(run.running());
    EXPECT_FALSE(run.pacingTimer().isActive());

    log.shown.clear();
    // Once the file is let go, the same run prints both rows without a word.
    run.Print_Run();
    EXPECT_TRUE(log.shown.isEmpty()) << log.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rec.printed, QList<QString>({"客户1", "客户2"}));
}

// Another program takes the template once the first bill went out: the
// pacing tick cannot clear the flag, and the run does not wait for as long
// as the file is held; the next copy finds it held, tells it once and ends.
TEST_F(ExternalData, ATemplateTakenDuringThePacingWaitEndsTheRunAtTheNextCopy) {
    const int previousTimeout = Set_Busy_Timeout(100);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    customerOrders(3);
    ExternalDataModel model(path_);
    model.choice = choice(false);
    model.Read_Main_Rows();
    ExternalDataRun run(model);
    // Speed 1 is the fastest pace of the real timer.
    run.setSpeed(1); // the real pacing timer, at its fastest
    RecordedRun rec;
    ExternalDataRun::Hooks hooks = rec.hooks(path_);
    std::optional<test::OtherConnection> other;
    const auto print = hooks.print;
    // After each job another connection takes the template and keeps it.
    hooks.print = [&](int32_t docId, int16_t page) {
        const bool printed = print(docId, page);
        other.emplace(path_, test::OtherConnection::Hold::Immediate);
        return printed;
    };
    // Only processes events for 20 ms, leaving StartPrint for the timer to clear.
    hooks.wait = [] { Wait_For_Events(20); }; // only the timer clears the flag
    run.setHooks(hooks);
    run.firstText = QStringLiteral("1");
    run.endText = QStringLiteral("2");
    MessageLog log;
    run.Print_Run();
    // Lets the template go after the run.
    other.reset();
    EXPECT_EQ(log.texts(), QStringList{QStringLiteral("文件正被其它程序使用，请稍后再试")});
    // Only the first row was printed; the second copy found the file held.
    EXPECT_EQ(rec.printed, QList<QString>({"客户1"}));
    EXPECT_FALSE(run.running());
    EXPECT_FALSE(run.pacingTimer().isActive());
}

TEST_F(ExternalData, AnAccessDatabaseListsItsTablesWithoutTheSystemOnes) {
    QString file;
    // The sample database is looked for in two places under the source folder, and the test is
    // skipped without it.
    for (const char* candidate :
         {"/../shared/data/DateTestDatabase.mdb", "/../../shared/data/DateTestDatabase.mdb"}) {
        const QString p = QStringLiteral(JH_SOURCE_DIR) + QString::fromUtf8(candidate);
        if (QFile::exists(p)) file = p;
    }
    if (file.isEmpty()) GTEST_SKIP() << "DateTestDatabase.mdb is absent";
    ExternalDataModel model(path_);
    model.choice.connect = QStringLiteral("Access");
    model.choice.dbName = file;
    // The database's tables, none of whose names begin with MSys.
    const QStringList tables = model.Load_Table_List();
    EXPECT_TRUE(tables.contains(QStringLiteral("DateTest")));
    for (const QString& t : tables)
        EXPECT_FALSE(t.startsWith(QStringLiteral("MSys"))) << t.toStdString();
    // A connect text of its own reads the file the same way.
    model.choice.connect = QStringLiteral("MS Access;");
    EXPECT_TRUE(model.Load_Table_List().contains(QStringLiteral("DateTest")));
}

TEST_F(ExternalData, MonitoredRowsReachThePdfPrinterWithTheirFieldsAndAreMarked) {
    App().CurOperator = QStringLiteral("SYSTEM");
    App().PdfOutputFolder = folder_.file(QStringLiteral("pdf"));
    // The PDF printer as the current printer, writing into the pdf folder.
    Set_Current_Printer_Name(Pdf_Printer_Name());
    fixture().item({.name = QStringLiteral("客户")});
    fixture().box({.item = QStringLiteral("客户"), .x = 20, .y = 20, .x1 = 80, .y1 = 30});
    map("客户", "bills", "ORDERNO");
    // PrintCount 3, 0: only M2 is unprinted.
    makeDbf(data_ + QStringLiteral("bills.dbf"), {3, 0});
    ExternalDataModel model(path_);
    model.choice = billsChoice();
    model.Read_Main_Rows();
    ExternalDataRun run(model); // the real printer, queue and pacing timer
    // The fastest pace of the real timer.
    run.setSpeed(1);
    run.firstText = QStringLiteral("1");
    run.endText = QStringLiteral("1");
    ASSERT_TRUE(run.setMonitoring(true));
    // One tick prints M2 for real.
    run.Monitor_Tick();

    const QStringList pdfs = QDir(App().PdfOutputFolder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    ASSERT_EQ(pdfs.size(), 1);
    // Named after the row's key value, not the temporary document.
    EXPECT_TRUE(pdfs[0].startsWith(QStringLiteral("bill_M2_"))) << pdfs[0].toStdString();
    QProcess text;
    text.start(QStringLiteral("pdftotext"),
               {QDir(App().PdfOutputFolder).filePath(pdfs[0]), QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    // The PDF text holds M2.
    EXPECT_TRUE(QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("M2")));
    const ExternalTable after = model.source()->readTable(QStringLiteral("bills"));
    // M2 is counted once, and M1 keeps its 3.
    EXPECT_EQ(after.value(1, QStringLiteral("PrintCount")).toLong(), 1);
    EXPECT_EQ(after.value(0, QStringLiteral("PrintCount")).toLong(), 3);
    run.setMonitoring(false);
}

// A connect text stored with bytes that are not UTF-8 (a template written
// elsewhere, or damaged) loads with U+FFFD in their place: opening it is
// refused as damaged, never handed on to a driver as other characters.
TEST_F(ExternalData, AConnectTextStoredDamagedIsRefusedAsSuch) {
    // Stores an ODBC connect text with non-ASCII characters in its database path.
    ExternalSourceChoice c = choice();
    c.odbc = true;
    c.connect = QStringLiteral("ODBC;DRIVER=SQLite3;DATABASE=/数据/上海.db");
    Save_Data_Settings(path_, c);
    // "上" cut after its first two bytes.
    test::Exec_On_File(
        path_,
        {QStringLiteral("update [ini] set [KeyValue] = cast(X'%1' as text) where [KeyName] = "
                        "'Connect'")
             .arg(QString::fromLatin1(QByteArray("ODBC;DRIVER=SQLite3;DATABASE=/\xE4\xB8.db").toHex()))});
    // Loaded back, the cut bytes become the replacement character.
    const ExternalSourceChoice back = Load_Data_Settings(path_);
    ASSERT_TRUE(back.connect.contains(QChar::ReplacementCharacter)) << back.connect.toStdString();
    try {
        // Opening refuses the damaged text with DbError 3151 and a message about the value of
        // DATABASE.
        Open_External_Source(true, back.connect, QString());
        ADD_FAILURE() << "opened";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3151);
        EXPECT_TRUE(e.description().contains(
            QStringLiteral("“DATABASE”的值有无法识别的字符，模板中保存的连接串已损坏")))
            << e.description().toStdString();
    }
}
