#include "output/AutoItems.h"

#include "output/Expression.h"
#include "platform/base/Variant.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>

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

void refresh(const QString& templatePath, qint32 docId) {
    // The refresh's own connection, kept across the yields; no transaction is
    // held over them, so other windows can write to the file meanwhile and
    // every row stored stays stored if a later step fails.
    auto db = Database::open(templatePath);

    auto doc = db->openRecordset(QStringLiteral("select * from [TaoDa] where [ID] = ?"), {qint64(docId)});
    // Checked by name, not in the where clause: a file of an older structure
    // without the field must fail here, whether or not the document exists.
    if (doc->fieldIndex(QStringLiteral("isChange")) < 0) throw DbError(3265, QStringLiteral("isChange"));
    if (doc->isEOF() || !doc->value(QStringLiteral("isChange")).toBool()) return;
    doc->Edit();
    doc->setValue(QStringLiteral("isChange"), false);
    doc->Update();

    auto items = db->openRecordset(QStringLiteral("select * from [Item]"));
    for (; !items->isEOF(); items->MoveNext()) {
        if (!items->value(QStringLiteral("isPublic")).toBool()) continue;
        QCoreApplication::processEvents();

        const QString name = items->value(QStringLiteral("TheName")).toText();
        const QString dflt = items->value(QStringLiteral("Default")).toText();
        QString value = dflt;
        if (!Find_First_Of(dflt, QStringLiteral("[]{}")).isEmpty())
            value = withoutOuterSpaces(Evaluate_Expression(dflt, *db, docId));
        value = unquoteDate(value);

        auto row = db->openRecordset(
            QStringLiteral("select * from [td_Item] where [TaoDa_id] = ? and [TheName] = ?"),
            {qint64(docId), name});
        if (row->isEOF()) {
            row->AddNew();
            row->setValue(QStringLiteral("TaoDa_id"), qint64(docId));
            row->setValue(QStringLiteral("TheName"), name);
        } else {
            // A row that already holds the value is left as it is: after a
            // change of the item definitions every document is marked, and
            // most of their values come out the same. Each stored row is a
            // write to disk of its own.
            const Variant stored = row->value(QStringLiteral("Content"));
            if (row->value(QStringLiteral("isPublic")).toBool() && stored.isText() &&
                stored.toText() == value)
                continue;
            row->Edit();
        }
        row->setValue(QStringLiteral("isPublic"), true);
        row->setValue(QStringLiteral("Content"), value);
        row->Update();
    }
    QCoreApplication::processEvents();
}

} // namespace

void Refresh_Public_Items(const QString& templatePath, qint32 docId) {
    const QString key = templateKey(templatePath);
    if (running().contains(key)) return; // re-entered from an event handled during our own yield
    RunningGuard guard(key);
    try {
        refresh(templatePath, docId);
    } catch (...) {
        // An older file structure (no isChange, no TaoDa), a locked or broken
        // file: the user is asked to upgrade it; the caller goes on.
        Msg_Box(QStringLiteral("请关闭文件后升级该文件"), vbOKOnly, QString());
    }
}

} // namespace jh
