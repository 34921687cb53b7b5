// Times the template window on a large template: 100,000 documents of 20
// items each. Runs without a screen.
//   build/bench/bench_template_window
#include "core/AppState.h"
#include "core/DataStores.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "template_window/DataControl.h"
#include "template_window/frmDocument.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

using namespace jh;

namespace {

constexpr int kDocuments = 100000;

QString bigTemplate() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("大.ftd"));
        Create_Reference_Template(p);
        auto db = Database::open(p);
        sqlite3* h = db->handle();
        // Made with SQLite's own statements: the time measured is the window's.
        const QByteArray sql =
            QStringLiteral("begin;"
                           "with recursive n(i) as (select 1 union all select i+1 from n where i<20) "
                           "insert into Item (TheName, DataType, isPublic, Auto_ID) "
                           "select '项目'||i, '文本', 0, i from n;"
                           "with recursive d(i) as (select 1 union all select i+1 from d where i<%1) "
                           "insert into TaoDa (名称, 打印数量, isChange) select '文档 '||i, 0, 0 from d;"
                           "insert into td_Item (TaoDa_id, TheName, Content, isPublic, Auto_ID, DataType) "
                           "select t.id, it.TheName, '值'||t.id, 0, it.Auto_ID, '文本' from TaoDa t, Item it;"
                           "commit;")
                .arg(kDocuments)
                .toUtf8();
        sqlite3_exec(h, sql.constData(), nullptr, nullptr, nullptr);
        return p;
    }();
    return path;
}

void BM_OpenWindowOnLargeTemplate(benchmark::State& state) {
    const QString path = bigTemplate();
    for (auto _ : state) {
        frmDocument window;
        window.setFileName(path);
        window.resize(1100, 700);
        window.ReadData();
        if (window.Data5->recordset()->RecordCount() < 1) state.SkipWithError("no documents");
    }
}
BENCHMARK(BM_OpenWindowOnLargeTemplate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MoveToLastDocumentAndShowItsValues(benchmark::State& state) {
    frmDocument window;
    window.setFileName(bigTemplate());
    window.resize(1100, 700);
    window.ReadData();
    Recordset& documents = *window.Data5->recordset();
    for (auto _ : state) {
        documents.MoveLast();
        documents.MoveFirst();
    }
    if (window.Data1->recordset()->RecordCount() != 20) state.SkipWithError("values not shown");
}
BENCHMARK(BM_MoveToLastDocumentAndShowItsValues)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The program folder of the build, with its settings database.
    AppState state = AppState::forFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));
    state.CurOperator = QStringLiteral("SYSTEM");
    AppStateScope scope(state);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
