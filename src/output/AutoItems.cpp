#include "output/AutoItems.h"

#include "core/AppState.h"
#include "core/Helpers.h"
#include "output/Expression.h"
#include "output/TemplateStore.h"
#include "platform/base/Variant.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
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

// The refresh of many documents. Values are computed with no transaction
// open, since the computation yields to window events and another window may
// write meanwhile; they are stored group by group, each group in one
// transaction that yields nowhere. The same transaction clears the marks of
// the next group, so each mark is cleared before its document's values are
// computed, as in the one-document refresh: a window that edits a document
// while it is being computed marks it again, and the mark stays.
class BatchRefresh {
public:
    // `reader` is a read-only connection to the template for the
    // computations; `settings`, when open, tells when the settings database
    // was written.
    BatchRefresh(Database& db, Database& reader, Database* settings, const QList<qint32>& ids,
                 const RefreshBatching& batching)
        : db_(db), reader_(reader), settings_(settings), ids_(ids), batching_(batching) {
        batching_.documents = std::max(batching_.documents, 1);
    }

    void run() {
        for (;;) {
            {
                Transaction tx(db_);
                writing_ = true;
                writeComputed();
                writing_ = false;
                clearNextMarks();
                readItems();
                tx.commit();
            }
            computed_.clear();
            if (cleared_.isEmpty()) return;
            computeGroup();
        }
    }

    // After a failure: stores what was computed and marks again the
    // documents not begun, in one transaction; when that cannot be done,
    // at least marks again every document whose values are not stored.
    void recover() noexcept {
        if (!writing_) {
            try {
                Transaction tx(db_);
                writeComputed();
                mark(cleared_);
                tx.commit();
                return;
            } catch (...) {
            }
        }
        QList<qint32> unstored = cleared_;
        for (const Computed& c : computed_)
            unstored << c.id;
        try {
            Transaction tx(db_);
            mark(unstored);
            tx.commit();
        } catch (...) {
            // The file cannot be written at all; the message says so.
        }
    }

private:
    struct Automatic {
        QString name;
        QString dflt;
    };
    // A document's values, one per automatic item in items_ order; fewer when
    // its computation failed half-way.
    struct Computed {
        qint32 id = 0;
        QList<Variant> values;
    };

    // Each document's rows as the one-document refresh writes them. An item
    // that is no longer the one computed at that place (the items were
    // changed while the values were computed) is passed over; such a change
    // marks every document again anyway.
    void writeComputed() {
        if (computed_.isEmpty()) return;
        TemplateStore store(db_);
        const ItemTable table = store.Read_Items(ValueRowRule::Order::TableOrder);
        for (const Computed& c : computed_) {
            qsizetype next = 0;
            const auto takes = [&](const ItemDefinition& item) {
                return item.isPublic && next < c.values.size() && item.name == items_[next].name;
            };
            const auto value = [&](const ItemDefinition&) { return c.values[next++]; };
            store.Make_Value_Rows(c.id, refreshRule(takes, value), table);
        }
    }

    // Takes listed documents until the group is full, clearing the mark of
    // each marked one; documents not marked are passed over.
    void clearNextMarks() {
        while (cleared_.size() < batching_.documents && next_ < ids_.size()) {
            const qint32 id = ids_[next_++];
            if (db_.execute(QStringLiteral("update [TaoDa] set [isChange] = False where [ID] = ? and "
                                           "[isChange] = True"),
                            {qint64(id)}) > 0)
                cleared_ << id;
        }
    }

    void readItems() {
        items_.clear();
        if (cleared_.isEmpty()) return;
        auto rs = db_.openRecordset(QStringLiteral("select [TheName], [isPublic], [Default] from [Item]"));
        for (; !rs->isEOF(); rs->MoveNext())
            if (rs->value(1).toBool())
                items_.append(Automatic{Nz_Text(rs->value(0)).toText(), Nz_Text(rs->value(2)).toText()});
    }

    void computeGroup() {
        QElapsedTimer timer;
        timer.start();
        // The computations of the group read the items, the document's values
        // and the settings table once, unless something was stored since.
        // Whether anything was is asked when a document begins (another
        // program may write at any time) and after a yield that handled a
        // window event (which may have written); a yield with nothing to do,
        // the common case, costs no question.
        Kept_Reads kept(reader_);
        std::optional<Versions> read;
        const auto checkStored = [&] {
            const std::optional<Versions> now = versions();
            if (!now || now != read) kept.forget();
            read = now;
        };
        EventCount events;
        do {
            const qint32 id = cleared_.takeFirst();
            computed_.append(Computed{id, {}});
            QList<Variant>& values = computed_.last().values;
            bool begun = false;
            for (const Automatic& item : items_) {
                const quint64 before = events.count();
                QCoreApplication::processEvents();
                if (!begun || events.count() != before) checkStored();
                begun = true;
                values.append(valueOf(item.dflt, kept, id));
            }
            QCoreApplication::processEvents();
        } while (!cleared_.isEmpty() && computed_.size() < batching_.documents &&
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

    void mark(const QList<qint32>& ids) {
        for (const qint32 id : ids)
            db_.execute(QStringLiteral("update [TaoDa] set [isChange] = True where [ID] = ?"), {qint64(id)});
    }

    Database& db_;
    Database& reader_;
    Database* settings_ = nullptr;
    const QList<qint32> ids_;
    RefreshBatching batching_;
    qsizetype next_ = 0;
    QList<Automatic> items_;
    QList<qint32> cleared_; // marks cleared, values not computed yet
    QList<Computed> computed_;
    bool writing_ = false;
};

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

void Refresh_Public_Items(const QString& templatePath, const QList<qint32>& docIds,
                          const RefreshBatching& batching) {
    if (docIds.isEmpty()) return;
    guarded(templatePath, [&] {
        auto db = Database::open(templatePath);
        // The computations read through a connection of their own: a
        // read-only one reads rows without preparing to change them.
        auto reader = Database::open(templatePath, true);
        // Held to tell when the settings database is written, which the
        // computations read.
        std::unique_ptr<Database> settings;
        try {
            settings = Database::open(App().SettingsDBFile, true);
        } catch (const DbError&) {
            // The computations find out for themselves.
        }
        BatchRefresh work(*db, *reader, settings.get(), docIds, batching);
        try {
            work.run();
        } catch (...) {
            work.recover();
            throw;
        }
    });
}

} // namespace jh
