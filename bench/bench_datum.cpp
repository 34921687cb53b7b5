// Times the data libraries and the document query on large data: a library
// of 100,000 records (the value list of its key field, the look-up of a
// picked key) and a query with three conditions over 100,000 documents.
//   build/bench/bench_datum
#include "core/AppState.h"
#include "core/DataStores.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "template_window/DatumRecords.h"
#include "template_window/DatumTables.h"
#include "template_window/DocumentQuery.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

using namespace jh;

namespace {

constexpr int kRows = 100000;
constexpr int kDocuments = 100000;

// Holds the settings database made in main and both templates, each made once per run; the folder
// is removed when the program ends.
QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// Made with SQLite's own statements: the time measured is the program's.
void Run_Sql(Database& db, const QString& sql) {
    // The whole script goes to SQLite in one call, so its statements run in order, and the begin
    // and commit in each script make its inserts a single transaction.
    sqlite3_exec(db.handle(), sql.toUtf8().constData(), nullptr, nullptr, nullptr);
}

// The library 客户 (名称 the key, 地址, 开户行, 账号) with kRows records, and a
// template whose items are bound to it, with one document.
QString libraryTemplate() {
    // Built on first use and shared by both library benchmarks; it writes to the shared settings
    // database, so it needs the state that main installs before the benchmarks run.
    static const QString path = [] {
        Database& settings = *Shared_Settings_DB();
        settings.execute(QStringLiteral("insert into [Datum] ([Datum]) values ('客户')"));
        // The library's id is taken as the largest id, that of the row just inserted.
        const qint64 library = settings.scalar(QStringLiteral("select max([id]) from [Datum]")).toLong();
        Add_Datum_Field(QStringLiteral("客户"), 0, QStringLiteral("CreateTime"), 100);
        const char* fields[] = {"名称", "地址", "开户行", "账号"};
        for (const char* field : fields) {
            const QString name = QString::fromUtf8(field);
            Shared_Settings_DB()->execute(
                QStringLiteral("insert into [DatumFields] ([DatumID], [FieldName], [FieldLen], [Key]) "
                               "values (?, ?, 40, ?)"),
                {Variant(library), name, Variant(name == QStringLiteral("名称"))});
            const qint64 id =
                Shared_Settings_DB()->scalar(QStringLiteral("select max([id]) from [DatumFields]")).toLong();
            // The field's row in DatumFields is the newest, so the largest id is its own.
            Add_Datum_Field(QStringLiteral("客户"), qint32(id), name, 40);
        }
        // The recursive query counts i from 1 to kRows; for i = 7 it writes 客户7, 地址7, 银行7 and
        // 00000007, with the bank cycling through 50 names.
        Run_Sql(*Shared_Settings_DB(),
                QStringLiteral("begin;"
                               "with recursive n(i) as (select 1 union all select i+1 from n where i<%1) "
                               "insert into D_客户 (名称, 地址, 开户行, 账号) "
                               "select '客户'||i, '地址'||i, '银行'||(i%50), printf('%08d', i) from n;"
                               "commit;")
                    .arg(kRows));

        const QString p = folder().filePath(QStringLiteral("资料.ftd"));
        Create_Reference_Template(p);
        auto db = Database::open(p);
        // Each item has the name of a field and is bound to that field of 客户.
        for (const char* field : fields)
            db->execute(QStringLiteral("insert into [Item] ([TheName], [DataType], [isPublic], [Datum], "
                                       "[DatumField]) values (?, '文本', False, '客户', ?)"),
                        {QString::fromUtf8(field), QString::fromUtf8(field)});
        return p;
    }();
    return path;
}

// kDocuments documents with the items 金额, 客户 and 备注.
QString documentsTemplate() {
    static const QString path = [] {
        const QString p = folder().filePath(QStringLiteral("文档.ftd"));
        Create_Reference_Template(p);
        auto db = Database::open(p);
        // Every document gets a value of each of the three items, so there are 3 × kDocuments
        // value rows; document 1099's 金额 is 金额99, its print count is 1099 % 4 = 3, and its creator
        // is 李四 because 1099 % 3 = 1.
        Run_Sql(*db, QStringLiteral(
                         "begin;"
                         "insert into Item (TheName, DataType, isPublic, Auto_ID) values "
                         "('金额', '文本', 0, 1), ('客户', '文本', 0, 2), ('备注', '文本', 0, 3);"
                         "with recursive d(i) as (select 1 union all select i+1 from d where i<%1) "
                         "insert into TaoDa (名称, 打印数量, isChange, CreateMan) "
                         "select '文档 '||i, i%4, 0, case i%3 when 0 then '张三' else '李四' end from d;"
                         "insert into td_Item (TaoDa_id, TheName, Content, isPublic, Auto_ID, DataType) "
                         "select t.id, it.TheName, it.TheName||(t.id%1000), 0, it.Auto_ID, '文本' "
                         "from TaoDa t, Item it;"
                         "commit;")
                         .arg(kDocuments));
        return p;
    }();
    return path;
}

void BM_ValueListOfALibraryField(benchmark::State& state) {
    // Opened outside the loop, so only the listing is timed.
    auto db = Database::open(libraryTemplate());
    Database& settings = *Shared_Settings_DB();
    for (auto _ : state) {
        const QStringList entries = Value_List_Entries(*db, settings, QStringLiteral("名称"));
        if (entries.size() != kRows) state.SkipWithError("not every record listed");
    }
}
BENCHMARK(BM_ValueListOfALibraryField)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LookUpOfAPickedKey(benchmark::State& state) {
    auto db = Database::open(libraryTemplate());
    Database& settings = *Shared_Settings_DB();
    int n = 0;
    for (auto _ : state) {
        // Keys step by 7919 modulo kRows: 客户1, 客户7920, 客户15839 and so on; 7919 shares no factor
        // with 100000, so every key comes up once before any repeats.
        const QString key = QStringLiteral("客户%1").arg(1 + (n++ * 7919) % kRows);
        const std::optional<DatumMatch> match = Resolve_Datum_Key(*db, settings, QStringLiteral("名称"), key);
        if (!match || !match->found) {
            state.SkipWithError("key not found");
            break;
        }
        // The bindings are read again in each iteration, so their cost is part of the time
        // measured.
        const DatumBindings bindings(*db);
        for (const char* item : {"名称", "地址", "开户行", "账号"})
            benchmark::DoNotOptimize(
                Datum_Fill_Value(*match, bindings, QString::fromUtf8(item), DatumFillTarget::ValueGrid));
    }
}
BENCHMARK(BM_LookUpOfAPickedKey)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QueryWithThreeConditions(benchmark::State& state) {
    auto db = Database::open(documentsTemplate());
    // The query is built once; only running it is timed. It keeps documents whose creator is 张三,
    // whose print count is at least 2 and whose 金额 contains 99.
    const DocumentQuery query = Build_Document_Query({
        {QueryConnector::None, QStringLiteral("{创建者}"), QueryOperator::Equal, QStringLiteral("张三")},
        {QueryConnector::And, QStringLiteral("{打印次数}"), QueryOperator::GreaterEqual, QStringLiteral("2")},
        {QueryConnector::And, QStringLiteral("[金额]"), QueryOperator::Contains, QStringLiteral("99")},
    });
    for (auto _ : state) {
        auto rs = db->openRecordset(query.sql, query.params);
        if (rs->RecordCount() == 0) state.SkipWithError("nothing found");
        // The number of documents found is reported as a counter.
        state.counters["found"] = rs->RecordCount();
    }
}
BENCHMARK(BM_QueryWithThreeConditions)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The ini folder is made first, then the settings database at the state's path, and the scope
    // installs the state until main returns, after every benchmark has run.
    QDir(folder().path()).mkpath(QStringLiteral("ini"));
    AppState state = AppState::forFolder(folder().path());
    Create_Settings_Database(state.SettingsDBFile);
    AppStateScope scope(state);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
