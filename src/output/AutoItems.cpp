#include "output/AutoItems.h"

#include "output/Expression.h"
#include "output/TemplateStore.h"
#include "platform/base/Variant.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>

#include <functional>
#include <memory>

namespace jh {

namespace {

// Templates whose refresh is running. The refresh yields to window events
// between items, and such an event (a print run's timer tick, the preview
// turning to the next document, the statistics report) may ask for a refresh of
// the same template. Running it there would interleave two refreshes over the
// same td_Item rows, the inner one adding rows the outer one is about to add,
// and clear marks in an order no caller expects; so the inner call returns at
// once without doing anything. The outer refresh has marked its document
// refreshed already, and a document the inner call skipped stays marked and is
// refreshed the next time it is asked for.
QSet<QString>& running() {
    static QSet<QString> set;
    return set;
}

QString templateKey(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// Holds the template in running() for the length of one refresh.
class RunningGuard {
public:
    explicit RunningGuard(QString key) : key_(std::move(key)) { running().insert(key_); }
    ~RunningGuard() { running().remove(key_); }
    RunningGuard(const RunningGuard&) = delete;
    RunningGuard& operator=(const RunningGuard&) = delete;

private:
    QString key_;
};

// A value computed as a quoted date ('2024-03-05', from Format{} on a date) is
// stored without its quotes; other quoted texts keep theirs.
QString unquoteDate(const QString& value) {
    if (value.size() > 3 && value.startsWith(u'\'') && value.endsWith(u'\'')) {
        const QString inside = value.mid(1, value.size() - 2);
        if (Reads_As_Date(inside)) return inside;
    }
    return value;
}

QString withoutOuterSpaces(const QString& s) {
    qsizetype begin = 0, end = s.size();
    while (begin < end && s[begin] == u' ')
        ++begin;
    while (end > begin && s[end - 1] == u' ')
        --end;
    return s.mid(begin, end - begin);
}

// An automatic item's value in the document: its Default, computed when it
// holds "[", "]", "{" or "}". The refresh has yielded just before.
Variant valueOf(const QString& dflt, Database& db, qint32 docId) {
    QString value = dflt;
    if (!Find_First_Of(dflt, QStringLiteral("[]{}")).isEmpty())
        value = withoutOuterSpaces(Evaluate_Expression(dflt, db, docId));
    return Variant(unquoteDate(value));
}

// How the refresh writes a document's rows: one per automatic item, in the
// table's order, its content given by `compute`, a missing row added.
ValueRowRule refreshRule(std::function<bool(const ItemDefinition&)> takes,
                         std::function<Variant(const ItemDefinition&)> compute) {
    ValueRowRule rule;
    rule.takes = std::move(takes);
    rule.order = ValueRowRule::Order::TableOrder;
    rule.content = ValueRowRule::Content::Computed;
    rule.compute = std::move(compute);
    rule.type = ValueRowRule::Type::NotWritten;
    rule.writeAutoId = false;
    rule.existing = ValueRowRule::Existing::Overwrite;
    return rule;
}

void refresh(Database& db, qint32 docId) {
    // No transaction is held over the yields, so other windows can write to
    // the file meanwhile and every row stored stays stored if a later step
    // fails.
    auto doc = db.openRecordset(QStringLiteral("select * from [TaoDa] where [ID] = ?"), {qint64(docId)});
    // Checked by name, not in the where clause: a file of an older structure
    // without the field must fail here, whether or not the document exists.
    if (doc->fieldIndex(QStringLiteral("isChange")) < 0) throw DbError(3265, QStringLiteral("isChange"));
    if (doc->isEOF() || !doc->value(QStringLiteral("isChange")).toBool()) return;
    doc->Edit();
    doc->setValue(QStringLiteral("isChange"), false);
    doc->Update();

    // Every automatic item, in the table's order, gets its computed value
    // in the document's row of its name; the row is added when it is
    // missing.
    const ValueRowRule rule = refreshRule([](const ItemDefinition& item) { return item.isPublic; },
                                          [&db, docId](const ItemDefinition& item) {
                                              QCoreApplication::processEvents();
                                              return valueOf(item.dflt, db, docId);
                                          });
    TemplateStore(db).Make_Value_Rows(docId, rule);
    QCoreApplication::processEvents();
}

// Runs `work` unless a refresh of the template is running already; a failure
// shows the upgrade message once.
void guarded(const QString& templatePath, const std::function<void()>& work) {
    const QString key = templateKey(templatePath);
    if (running().contains(key)) return; // re-entered from an event handled during our own yield
    RunningGuard guard(key);
    try {
        work();
    } catch (...) {
        // An older file structure (no isChange, no TaoDa), a locked or broken
        // file: the user is asked to upgrade it; the caller goes on.
        Msg_Box(QStringLiteral("请关闭文件后升级该文件"), vbOKOnly, QString());
    }
}

} // namespace

void Refresh_Public_Items(const QString& templatePath, qint32 docId) {
    guarded(templatePath, [&] {
        // The refresh's own connection, kept across the yields.
        auto db = Database::open(templatePath);
        refresh(*db, docId);
    });
}

void Refresh_Public_Items(Database& templateDb, qint32 docId) {
    guarded(templateDb.path(), [&] { refresh(templateDb, docId); });
}

} // namespace jh
