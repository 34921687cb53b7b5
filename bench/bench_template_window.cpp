// Times the template window on a large template: 100,000 documents of 20
// items each; and opening a template whose one document holds one long
// value (1 or 5 million characters, without a break, with a blank every
// 8 characters, or in lines of 80). Runs without a screen.
//   build/bench/bench_template_window
#include "core/AppState.h"
#include "core/DataStores.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "template_window/DataControl.h"
#include "template_window/frmDocument.h"

#include <QApplication>
#include <QFileInfo>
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

// A template with one text item and one document whose value is `length`
// characters: kind 0 without a break, 1 with a blank after every 7, 2 in
// lines of 79.
QString longValueTemplate(qsizetype length, int kind) {
    static QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("长值_%1_%2.ftd").arg(length).arg(kind));
    if (QFileInfo::exists(p)) return p;
    Create_Reference_Template(p);
    QString value(length, QChar(u'甲'));
    const qsizetype every = kind == 1 ? 8 : 80;
    if (kind != 0)
        for (qsizetype i = every - 1; i < length; i += every)
            value[i] = kind == 1 ? QLatin1Char(' ') : QLatin1Char('\n');
    auto db = Database::open(p);
    db->execute(QStringLiteral(
        "insert into Item (TheName, DataType, isPublic, Auto_ID) values ('备注', '文本', 0, 1)"));
    db->execute(QStringLiteral("insert into TaoDa (名称, 打印数量, isChange) values ('一', 0, 0)"));
    db->execute(
        QStringLiteral("insert into td_Item (TaoDa_id, TheName, Content, isPublic, Auto_ID, DataType) "
                       "select max(id), '备注', ?, 0, 1, '文本' from TaoDa"),
        {value});
    return p;
}

void BM_OpenTemplateWithALongValue(benchmark::State& state) {
    const QString path = longValueTemplate(state.range(0), int(state.range(1)));
    for (auto _ : state) {
        frmDocument window;
        window.setFileName(path);
        window.resize(1100, 700);
        window.show();
        window.ReadData();
        // Laid out and drawn.
        QCoreApplication::processEvents();
        window.repaint();
        if (window.Data1->recordset()->RecordCount() != 1) state.SkipWithError("value not shown");
    }
}
BENCHMARK(BM_OpenTemplateWithALongValue)
    ->ArgsProduct({{1000000, 5000000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
