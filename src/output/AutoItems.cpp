#include "output/AutoItems.h"

#include "core/AppState.h"
#include "core/FileInUse.h"
#include "core/Helpers.h"
#include "core/Paths.h"
#include "output/Expression.h"
#include "output/TemplateStore.h"
#include "platform/base/Variant.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace jh {

namespace {

// Templates whose refresh is running. The refresh yields to window events
// between items, and such an event (a print run's timer tick, the preview
// turning to the next document, the statistics report) may ask for a refresh of
// the same template. Running it there would interleave two refreshes over the
// same td_Item rows, the inner one adding rows the outer one is about to add,
// and clear marks in an order no caller expects; so the inner call returns at
// once without doing anything, and tells its caller when its document is
// marked (a print must then not draw it). A document the inner call skipped
// stays marked and is refreshed the next time it is asked for.
QSet<QString>& running() {
    static QSet<QString> set;
    return set;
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
// holds "[", "]", "{" or "}", over the template's connection or what earlier
// computations read through it. The refresh has yielded just before.
template <class Reads> Variant valueOf(const QString& dflt, Reads& reads, qint32 docId) {
    QString value = dflt;
    if (!Find_First_Of(dflt, QStringLiteral("[]{}")).isEmpty())
        value = withoutOuterSpaces(Evaluate_Expression(dflt, reads, docId));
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

// Counts the events handled in this thread while it lives; without an
// application object every question gets a new number.
class EventCount : public QObject {
public:
    EventCount() {
        if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
    }
    ~EventCount() override {
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
    }
    quint64 count() { return QCoreApplication::instance() ? count_ : ++count_; }

protected:
    bool eventFilter(QObject*, QEvent*) override {
        ++count_;
        return false;
    }

private:
    quint64 count_ = 0;
};

// Every value of the rows a statement gives, in order: what a later reading
// is compared with to tell whether anything changed in between.
QList<Variant> rowsOf(Database& db, const QString& sql, const QList<Variant>& params = {}) {
    QList<Variant> out;
    auto rs = db.openSnapshot(sql, params);
    const int fields = rs->fieldCount();
    for (; !rs->isEOF(); rs->MoveNext())
        for (int i = 0; i < fields; ++i)
            out << rs->value(i);
    return out;
}

// The refresh of documents, of one as of many. Values are computed with no
// transaction open, since the computation yields to window events and another
// window may write meanwhile; they are stored group by group, each group in
// one transaction that yields nowhere.
//
// A document's mark is cleared in the transaction that stores its values and
// never before, so a refresh killed or failing at any moment leaves every
// document whose values are not on disk still marked. While it is computed
// the document stays marked, and an edit meanwhile only marks it again, which
// the mark cannot show; so the store compares the document (its TaoDa row and
// the names, contents and kinds of its values) and the item definitions with
// what they were when its computation began, and clears the mark only when
// nothing changed. When the refresh writes over a connection of its own and
// no other connection has committed anything to the file since the group was
// chosen, as is usual, nothing can have changed and nothing is compared. Over
// the caller's connection that cannot be told: a window may write through it
// during a yield, and a connection's own commits leave its data version as
// it was; so every document is compared.
class BatchRefresh {
public:
    // Whose connection `db` is: the refresh's own, or one the caller holds
    // and may hand to others.
    enum class Writer { Own, Callers };

    // `reader` is a connection to the template for the computations (a
    // read-only one reads rows without preparing to change them); it may be
    // `db` itself. `settings`, when open, tells when the settings database
    // was written; without it, nothing read is kept from one computation to
    // the next.
    BatchRefresh(Database& db, Writer writer, Database& reader, Database* settings, const QList<qint32>& ids,
                 const RefreshBatching& batching)
        : db_(db), reader_(reader), settings_(settings), ids_(ids), batching_(batching),
          ownWriter_(writer == Writer::Own) {
        batching_.documents = std::max(batching_.documents, 1);
    }

    // On a failure, stores what was computed, clearing the marks of the
    // documents computed whole and unchanged, and throws it on. Every other
    // document keeps its mark, which was never cleared. A file another
    // program holds would only keep the store waiting once more and refuse
    // it the same way: nothing is stored then.
    void run() {
        try {
            storeGroups();
        } catch (const DbError& e) {
            if (!Is_File_Busy_Error(e)) recover();
            throw;
        } catch (...) {
            recover();
            throw;
        }
    }

private:
    void storeGroups() {
        for (;;) {
            {
                Transaction tx(db_);
                writing_ = true;
                storeComputed();
                writing_ = false;
                takeNextGroup();
                readItems();
                tx.commit();
            }
            computed_.clear();
            if (group_.isEmpty()) return;
            computeGroup();
        }
    }

    void recover() noexcept {
        // A failure while storing rolled back the whole group; trying again
        // would meet the same failure.
        if (writing_ || computed_.isEmpty()) return;
        try {
            Transaction tx(db_);
            storeComputed();
            tx.commit();
        } catch (...) {
            // Nothing more is stored; the marks say what is left to do.
        }
    }

    struct Automatic {
        QString name;
        QString dflt;
    };
    // A document's values, one per automatic item in items_ order; fewer when
    // its computation failed half-way. `rows` is the document as it was when
    // its computation began.
    struct Computed {
        qint32 id = 0;
        QList<Variant> values;
        QList<Variant> rows;
    };

    // Each document's rows as the one-document refresh writes them, its mark
    // cleared in the same transaction when its values are whole and were
    // computed from the document as it still is. An item that is no longer
    // the one computed at that place (the items were changed while the values
    // were computed) is passed over; the mark then stays.
    void storeComputed() {
        if (computed_.isEmpty()) return;
        const bool untouched = unchangedSince(groupVersion_);
        const bool sameItems = untouched || itemRows() == itemRows_;
        TemplateStore store(db_);
        const ItemTable table = store.Read_Items(ValueRowRule::Order::TableOrder);
        for (const Computed& c : computed_) {
            // Compared before the values are written: they change the rows.
            const bool current = untouched || (sameItems && documentRows({c.id}).value(c.id) == c.rows);
            qsizetype next = 0;
            const auto takes = [&](const ItemDefinition& item) {
                return item.isPublic && next < c.values.size() && item.name == items_[next].name;
            };
            const auto value = [&](const ItemDefinition&) { return c.values[next++]; };
            store.Make_Value_Rows(c.id, refreshRule(takes, value), table);
            if (current && c.values.size() == items_.size())
                db_.execute(QStringLiteral("update [TaoDa] set [isChange] = False where [ID] = ?"),
                            {qint64(c.id)});
        }
    }

    // Adds listed documents that are marked to those a group ended by time
    // left over, until the group is full; the others are passed over, and so
    // is an id met again in the same group.
    void takeNextGroup() {
        while (group_.size() < batching_.documents && next_ < ids_.size()) {
            const qint32 id = ids_[next_++];
            if (group_.contains(id)) continue;
            if (db_.scalar(QStringLiteral("select [isChange] from [TaoDa] where [ID] = ?"), {qint64(id)})
                    .toBool())
                group_ << id;
        }
    }

    // The automatic items the group is computed with, and what the store
    // compares the item definitions with; read in the transaction that chose
    // the group, with the file's version at that moment.
    void readItems() {
        items_.clear();
        itemRows_.clear();
        if (group_.isEmpty()) return;
        auto rs = db_.openRecordset(QStringLiteral("select [TheName], [isPublic], [Default] from [Item]"));
        for (; !rs->isEOF(); rs->MoveNext())
            if (rs->value(1).toBool())
                items_.append(Automatic{Nz_Text(rs->value(0)).toText(), Nz_Text(rs->value(2)).toText()});
        itemRows_ = itemRows();
        groupVersion_ = dataVersion();
        groupRows_ = documentRows(group_);
    }

    void computeGroup() {
        QElapsedTimer timer;
        timer.start();
        // The computations of the group read the items, the document's values
        // and the settings table once, unless something was stored since.
        // Whether anything was is asked when a document begins (another
        // program may write at any time) and after a yield that handled a
        // window event (which may have written); a yield with nothing to do,
        // the common case, costs no question. Without the settings database
        // to ask, each computation reads everything anew.
        Kept_Reads kept(reader_);
        std::optional<Versions> read;
        const auto checkStored = [&] {
            const std::optional<Versions> now = versions();
            if (!now || now != read) kept.forget();
            read = now;
        };
        EventCount events;
        do {
            const qint32 id = group_.takeFirst();
            // Read before anything of the computation is: a change after this
            // reading, even one the computation already sees, keeps the mark.
            // Unless another connection wrote since, the document is as the
            // group's reading found it.
            computed_.append(Computed{
                id, {}, unchangedSince(groupVersion_) ? groupRows_.value(id) : documentRows({id}).value(id)});
            QList<Variant>& values = computed_.last().values;
            bool begun = false;
            for (const Automatic& item : items_) {
                const quint64 before = events.count();
                QCoreApplication::processEvents();
                if (!begun || !settings_ || events.count() != before) checkStored();
                begun = true;
                values.append(valueOf(item.dflt, kept, id));
            }
            QCoreApplication::processEvents();
        } while (!group_.isEmpty() && computed_.size() < batching_.documents &&
                 timer.elapsed() < batching_.milliseconds);
    }

    // The data versions of the template and the settings database, as the
    // read-only connections see them: each changes when another connection,
    // of this process or another, commits a change to the file; the
    // refresh's own writes included.
    struct Versions {
        qint64 templateFile = 0;
        qint64 settingsFile = 0;
        bool operator==(const Versions&) const = default;
    };
    std::optional<Versions> versions() {
        if (!settings_) return std::nullopt;
        const QString sql = QStringLiteral("PRAGMA data_version");
        return Versions{reader_.scalar(sql).toLong(), settings_->scalar(sql).toLong()};
    }

    // Changes when a connection other than the refresh's own writing one
    // commits a change to the template.
    qint64 dataVersion() { return db_.scalar(QStringLiteral("PRAGMA data_version")).toLong(); }

    // Whether the template is surely as it was when dataVersion() gave
    // `version`; never over the caller's connection (see above).
    bool unchangedSince(qint64 version) { return ownWriter_ && dataVersion() == version; }

    QList<Variant> itemRows() { return rowsOf(db_, QStringLiteral("select * from [Item] order by [ID]")); }

    // The TaoDa row and td_Item rows of each document, read in two
    // statements however many documents there are.
    QHash<qint32, QList<Variant>> documentRows(const QList<qint32>& ids) {
        QHash<qint32, QList<Variant>> out;
        if (ids.isEmpty()) return out;
        QList<Variant> params;
        for (const qint32 id : ids)
            params << qint64(id);
        const QString list = QStringList(ids.size(), QStringLiteral("?")).join(u',');
        const auto read = [&](const QString& sql, const QString& idField) {
            auto rs = db_.openSnapshot(sql.arg(list), params);
            const int fields = rs->fieldCount();
            const int idIndex = rs->fieldIndex(idField);
            for (; !rs->isEOF(); rs->MoveNext()) {
                QList<Variant>& rows = out[qint32(rs->value(idIndex).toLong())];
                for (int i = 0; i < fields; ++i)
                    rows << rs->value(i);
            }
        };
        read(QStringLiteral("select * from [TaoDa] where [ID] in (%1)"), QStringLiteral("ID"));
        // The value rows in one text a document, made by the engine: passing
        // every value of a document of many items one by one costs as much as
        // computing it.
        read(QStringLiteral(
                 "select [TaoDa_id], group_concat(quote([ID]) || ',' || quote([TheName]) || ',' || "
                 "quote([Content]) || ',' || quote([isPublic]), ';') from (select [TaoDa_id], [ID], "
                 "[TheName], [Content], [isPublic] from [td_Item] where [TaoDa_id] in (%1) "
                 "order by [TaoDa_id], [ID]) group by [TaoDa_id]"),
             QStringLiteral("TaoDa_id"));
        return out;
    }

    Database& db_;
    Database& reader_;
    Database* settings_ = nullptr;
    const QList<qint32> ids_;
    RefreshBatching batching_;
    qsizetype next_ = 0;
    QList<Automatic> items_;
    QList<Variant> itemRows_;
    qint64 groupVersion_ = 0;
    QHash<qint32, QList<Variant>> groupRows_; // what documentRows() gave for group_
    QList<qint32> group_;                     // marked, values not computed yet
    QList<Computed> computed_;
    bool writing_ = false;
    bool ownWriter_ = true;
};

// One document, as a group of one over `db`, which its computations read
// through too: a print job asks for this before each document it prints, and
// a second connection would cost it more than the refresh of a document
// already up to date.
void refresh(Database& db, BatchRefresh::Writer writer, qint32 docId) {
    {
        auto doc = db.openSnapshot(QStringLiteral("select * from [TaoDa] where [ID] = ?"), {qint64(docId)});
        // Checked by name, not in the where clause: a file of an older
        // structure without the field must fail here, whether or not the
        // document exists.
        if (doc->fieldIndex(QStringLiteral("isChange")) < 0) throw DbError(3265, QStringLiteral("isChange"));
        // Not marked: no transaction, no yield.
        if (doc->isEOF() || !doc->value(QStringLiteral("isChange")).toBool()) return;
    }
    BatchRefresh(db, writer, db, nullptr, {docId}, {}).run();
}

// Whether the document is marked changed, read through `db`; not when that
// cannot be read (an older structure without the mark has nothing to
// refresh).
bool isMarked(Database& db, qint32 docId) {
    try {
        return db.scalar(QStringLiteral("select [isChange] from [TaoDa] where [ID] = ?"), {qint64(docId)})
            .toBool();
    } catch (const DbError&) {
        return false;
    }
}

// Runs `work` unless a refresh of the template is running already (then
// Running when `leftMarked` says the caller's documents are still to do);
// a failure is told once: a file another program holds as such, any other
// failure with the upgrade message.
RefreshResult guarded(const QString& templatePath, const std::function<void()>& work,
                      const std::function<bool()>& leftMarked) {
    const QString key = Same_File_Key(templatePath);
    // Re-entered from an event handled during our own yield.
    if (running().contains(key)) return leftMarked() ? RefreshResult::Running : RefreshResult::Done;
    RunningGuard guard(key);
    try {
        work();
        return RefreshResult::Done;
    } catch (const DbError& e) {
        if (Is_File_Busy_Error(e)) {
            Report_File_Busy();
            return RefreshResult::FileBusy;
        }
        // An upgrade would not mend it: the repair does.
        if (Is_File_Damaged_Error(e)) {
            Report_File_Damaged();
            return RefreshResult::Failed;
        }
    } catch (...) {
    }
    // An older file structure (no isChange, no TaoDa), a file that cannot
    // be written: the user is asked to upgrade it; the caller goes on.
    Msg_Box(QStringLiteral("请关闭文件后升级该文件"), vbOKOnly, QString());
    return RefreshResult::Failed;
}

} // namespace

RefreshResult Refresh_Public_Items(const QString& templatePath, qint32 docId) {
    return guarded(
        templatePath,
        [&] {
            // The refresh's own connection, kept across the yields.
            auto db = Database::open(templatePath);
            refresh(*db, BatchRefresh::Writer::Own, docId);
        },
        [&] {
            try {
                auto db = Database::open(templatePath, true);
                return isMarked(*db, docId);
            } catch (const DbError&) {
                return false;
            }
        });
}

RefreshResult Refresh_Public_Items(Database& templateDb, qint32 docId) {
    return guarded(
        templateDb.path(), [&] { refresh(templateDb, BatchRefresh::Writer::Callers, docId); },
        [&] { return isMarked(templateDb, docId); });
}

void Compute_Public_Items(Database& templateDb, qint32 docId) {
    // The names as the engine compares them with the document's rows.
    QSet<QString> held;
    for (auto rs = templateDb.openSnapshot(
             QStringLiteral("select [TheName] from [Item] where [isPublic] = True and [TheName] in "
                            "(select [TheName] from [td_Item] where [TaoDa_id] = ?)"),
             {qint64(docId)});
         !rs->isEOF(); rs->MoveNext())
        held.insert(Nz_Text(rs->value(0)).toText());
    if (held.isEmpty()) return;
    TemplateStore store(templateDb);
    const ItemTable table = store.Read_Items(ValueRowRule::Order::TableOrder);
    const auto takes = [&](const ItemDefinition& item) { return item.isPublic && held.contains(item.name); };
    // Every value is computed before any is stored: an expression reads the
    // items it refers to from their Default, not from what is stored.
    Kept_Reads kept(templateDb);
    QList<Variant> values;
    for (const ItemDefinition& item : table.items)
        if (takes(item)) values << valueOf(item.dflt, kept, docId);
    qsizetype next = 0;
    store.Make_Value_Rows(docId, refreshRule(takes, [&](const ItemDefinition&) { return values[next++]; }),
                          table);
}

RefreshResult Refresh_Public_Items(const QString& templatePath, const QList<qint32>& docIds,
                                   const RefreshBatching& batching) {
    if (docIds.isEmpty()) return RefreshResult::Done;
    return guarded(
        templatePath,
        [&] {
            auto db = Database::open(templatePath);
            // The computations read through a connection of their own.
            auto reader = Database::open(templatePath, true);
            // Held to tell when the settings database is written, which the
            // computations read.
            std::unique_ptr<Database> settings;
            try {
                settings = Database::open(App().SettingsDBFile, true);
            } catch (const DbError&) {
                // The computations find out for themselves.
            }
            BatchRefresh(*db, BatchRefresh::Writer::Own, *reader, settings.get(), docIds, batching).run();
        },
        [] { return true; });
}

} // namespace jh
