#include "printing/ExternalDataDocument.h"

#include "core/Helpers.h"
#include "output/AutoItems.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace jh {

QStringList Mapping_Item_List(const QString& templatePath, bool withRelated) {
    auto db = Database::open(templatePath);
    auto rs = db->openRecordset(QStringLiteral("select [TheName] from [Item] where [isPublic] = False"));
    QStringList list;
    for (; !rs->isEOF(); rs->MoveNext()) {
        QString name = rs->value(0).toText();
        if (withRelated && name.contains(QLatin1Char('('))) {
            name = Detail_Mapping_Name(name);
            if (list.contains(name)) continue;
        }
        list.append(name);
    }
    return list;
}

QStringList Mapping_Table_List(const QString& table, const QString& table1) {
    QStringList list{table};
    if (!table1.trimmed().isEmpty()) list.append(table1);
    return list;
}

QString Detail_Mapping_Name(const QString& itemName) {
    return itemName.left(itemName.indexOf(QLatin1Char('(')) + 1) + QStringLiteral("*)");
}

int Mapping_Table_For_Item(const QString& itemName) {
    return itemName.indexOf(QStringLiteral("(*)")) >= 1 ? 1 : 0;
}

DocumentNames::DocumentNames(Recordset* docRD, const QString& templatePath) {
    if (docRD) {
        auto rs = docRD->Clone();
        if (rs->RecordCount() > 0) rs->MoveFirst();
        for (; !rs->isEOF(); rs->MoveNext())
            add(rs->value(QStringLiteral("名称")).toText(), rs->value(QStringLiteral("id")).toLong());
        return;
    }
    auto db = Database::open(templatePath);
    auto rs = db->openRecordset(QStringLiteral("select [id], [名称] from [TaoDa] order by [id]"));
    for (; !rs->isEOF(); rs->MoveNext())
        add(rs->value(1).toText(), rs->value(0).toLong());
}

std::optional<qint64> DocumentNames::find(const QString& name) const {
    const auto it = ids_.constFind(name.toLower());
    if (it == ids_.constEnd()) return std::nullopt;
    return *it;
}

void DocumentNames::add(const QString& name, qint64 id) {
    const QString key = name.toLower();
    if (!ids_.contains(key)) ids_.insert(key, id);
}

void DocumentNames::forget(const QString& name, qint64 id) {
    const auto it = ids_.find(name.toLower());
    if (it != ids_.end() && *it == id) ids_.erase(it);
}

namespace {

// The number between an item name's first "(" and its first ")".
double lineNumberOf(const QString& name) {
    const qsizetype open = name.indexOf(QLatin1Char('('));
    const qsizetype close = name.indexOf(QLatin1Char(')'));
    if (open < 0 || close < open) return 0;
    return Val_Number(QStringView(name).mid(open + 1, close - open - 1));
}

// The engine's LIKE with * and ? only (what the mapping names hold).
bool likePattern(const QString& text, const QString& pattern) {
    QString rx;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('*'))
            rx += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            rx += QLatin1Char('.');
        else
            rx += QRegularExpression::escape(QString(c));
    }
    const QRegularExpression re(QRegularExpression::anchoredPattern(rx),
                                QRegularExpression::CaseInsensitiveOption |
                                    QRegularExpression::DotMatchesEverythingOption);
    return re.match(text).hasMatch();
}

// A name as SQLite's NOCASE compares it: letter case ignored for A to Z
// only.
QString nocaseKey(const QString& name) {
    QString key = name;
    for (QChar& c : key)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    return key;
}

// The line n of a detail item, whose name ends in "(n)" with n written
// plainly (no sign, no leading zero); 0 for any other name.
qint64 detailLineOf(const QString& name) {
    if (!name.endsWith(QLatin1Char(')'))) return 0;
    const qsizetype open = name.lastIndexOf(QLatin1Char('('));
    if (open < 0) return 0;
    const QStringView digits = QStringView(name).mid(open + 1, name.size() - open - 2);
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    return ok && n >= 1 && QString::number(n) == digits ? n : 0;
}

} // namespace

DataDocumentBuilder::DataDocumentBuilder(QString templatePath, ExternalSourceChoice choice,
                                         ExternalSource& source)
    : templatePath_(std::move(templatePath)), choice_(std::move(choice)), source_(source) {}

DataDocumentBuilder::~DataDocumentBuilder() {
    try {
        Remove_Temporary_Documents();
    } catch (const DbError&) {
        // Held by another program: the next build deletes them.
    } catch (const std::exception&) {
    }
}

void DataDocumentBuilder::Remove_Temporary_Documents() {
    if (!builtTemporary_ || !db_) return;
    db_->execute(QStringLiteral("delete from [td_Item] where [TaoDa_id] < 0"));
    builtTemporary_ = false;
}

void DataDocumentBuilder::load(Database& db) {
    items_.clear();
    mappings_.clear();
    auto items = db.openRecordset(QStringLiteral("select [TheName], [isPublic], [DataType], [Default], "
                                                 "[Auto_ID] from [Item] order by [Auto_ID], [id]"));
    for (; !items->isEOF(); items->MoveNext()) {
        const QString name = items->value(0).toText();
        items_.append({.name = name,
                       .automatic = items->value(1).toBool(),
                       .dataType = Nz_Text(items->value(2)),
                       .dflt = Nz_Text(items->value(3)),
                       .order = items->value(4),
                       .key = nocaseKey(name),
                       .line = detailLineOf(name)});
    }
    auto map =
        db.openRecordset(QStringLiteral("select [ItemName], [FieldName] from [Item_Field] order by [id]"));
    for (; !map->isEOF(); map->MoveNext())
        mappings_.append({map->value(0).toText(), map->value(1).toText()});
    // Found once: every row of a run asks for the same.
    for (Item& item : items_) {
        item.mapping = mapping(item.name);
        if (item.name.contains(QLatin1Char('(')))
            item.detailMapping = mapping(Detail_Mapping_Name(item.name));
    }

    // The number of lines of one bill comes from the items the first detail
    // mapping covers.
    double lines = 0;
    for (const Mapping& m : mappings_) {
        if (!likePattern(m.itemName, QStringLiteral("*(*)"))) continue;
        for (const Item& item : items_)
            if (likePattern(item.name, m.itemName)) lines = std::max(lines, lineNumberOf(item.name));
        break;
    }
    detailLines_ = qint64(Round_Half_Even(lines));
}

Database& DataDocumentBuilder::database() {
    // The template stays open, and its items and mapping as first read, for
    // the builder's lifetime: one run or one import.
    if (!db_) {
        db_ = Database::open(templatePath_);
        load(*db_);
    }
    return *db_;
}

const DataDocumentBuilder::Mapping* DataDocumentBuilder::mapping(const QString& itemName) const {
    for (const Mapping& m : mappings_)
        if (m.itemName.compare(itemName, Qt::CaseInsensitive) == 0) return &m;
    return nullptr;
}

void DataDocumentBuilder::writeValue(Database& db, ValueRows& rows, qint64 docId, const Item& item,
                                     const Variant& content, bool keepContent) {
    // The document's rows, read once per build (a look-up per item was much
    // of the cost of an import), and not at all when there are none.
    auto doc = rows.docs.find(docId);
    if (doc == rows.docs.end()) {
        doc = rows.docs.insert(docId, {});
        if (!rows.fresh) {
            auto rs = db.openSnapshot(
                QStringLiteral("select [id], [TheName] from [td_Item] where [TaoDa_id] = ? order by [id]"),
                {Variant(docId)});
            for (; !rs->isEOF(); rs->MoveNext()) {
                const QString key = nocaseKey(rs->value(1).toText());
                if (!doc->contains(key)) doc->insert(key, rs->value(0));
            }
        }
    }
    const QString& key = item.key;
    Variant id;
    if (const auto found = doc->constFind(key); found != doc->constEnd()) {
        id = *found;
        const QString rowOfItem =
            QStringLiteral("select [id] from [td_Item] where [TaoDa_id] = ? and [TheName] = ?");
        // A row this build added: its id is read when it is written again.
        if (id.isNull()) id = db.scalar(rowOfItem, {Variant(docId), Variant(item.name)});
    }
    const Variant& dataType = item.dataType;
    if (id.isNull()) {
        doc->insert(key, Variant());
        db.execute(
            QStringLiteral("insert into [td_Item] ([TaoDa_id], [TheName], [isPublic], [DataType], [Content], "
                           "[Auto_ID]) values (?, ?, ?, ?, ?, ?)"),
            {Variant(docId), Variant(item.name), Variant(item.automatic), dataType,
             keepContent ? Variant() : content, item.order});
    } else if (keepContent) {
        db.execute(QStringLiteral("update [td_Item] set [isPublic] = ?, [DataType] = ? where [id] = ?"),
                   {Variant(item.automatic), dataType, id});
    } else {
        db.execute(QStringLiteral(
                       "update [td_Item] set [isPublic] = ?, [DataType] = ?, [Content] = ? where [id] = ?"),
                   {Variant(item.automatic), dataType, content, id});
    }
}

int DataDocumentBuilder::fillDetailItems(Database& db, ValueRows& rows, qint64 docId,
                                         const ExternalTable& related) {
    const qint64 n = detailLines_;
    if (related.rows.isEmpty() || n < 1) return 0;

    int leftOut = 0;
    for (qsizetype k = 1; k <= related.rows.size(); ++k) {
        double kk = double(k);
        double nn = double(n);
        const qint64 line = Mod_Or_Divisor(kk, nn);
        const qint64 page = Div_Down(double(k), double(n));
        qint64 target = docId;
        if (page > 0) {
            if (docId >= 0) {
                ++leftOut; // never onto another stored document
                continue;
            }
            target = -1 - page;
        }
        for (const Item& item : items_) {
            if (item.line != line) continue;
            if (item.automatic) {
                writeValue(db, rows, target, item, item.dflt, false);
                continue;
            }
            const Mapping* m = item.detailMapping;
            if (!m || m->fieldName.isEmpty()) {
                writeValue(db, rows, target, item, Variant(), true);
                continue;
            }
            writeValue(db, rows, target, item, Nz_Text(related.value(int(k - 1), m->fieldName)), false);
        }
    }
    return leftOut;
}

DataDocumentResult DataDocumentBuilder::Make_Data_Document(const ExternalTable& main, int row,
                                                           const QString& name, DocumentNames& names) {
    DataDocumentResult result;
    const bool withDetails = choice_.hasRelated();
    ExternalTable related;
    if (withDetails)
        related = source_.readRelated(choice_.table1, choice_.fieldKey, main.value(row, choice_.fieldKey));

    Database* db = &database();

    std::optional<qint64> existing;
    if (!name.isEmpty()) {
        existing = names.find(name);
        if (existing && Msg_Box(name + QStringLiteral(" 文档已存在"), vbQuestion | vbYesNo,
                                QStringLiteral("是否替换")) != vbYes)
            return result;
    }

    Savepoint trans(*db);
    ValueRows valueRows;
    // Only a document replaced has rows to find: a new one has none yet,
    // and the temporary ones have just gone.
    valueRows.fresh = !existing;
    qint64 docId = -1;
    if (name.isEmpty()) {
        builtTemporary_ = true;
        db->execute(QStringLiteral("delete from [td_Item] where [TaoDa_id] < 0"));
    } else if (existing) {
        docId = *existing;
        // Its automatic items hold their expressions again.
        db->execute(QStringLiteral("update [TaoDa] set [isChange] = True where [id] = ?"), {Variant(docId)});
    } else {
        // Marked changed, as a document added with the record bar: its
        // automatic items hold their expressions until they are computed
        // before it is first printed, previewed or reported.
        const Variant stamp = now();
        db->execute(QStringLiteral("insert into [TaoDa] ([名称], [日期], [EditDate], [isChange]) "
                                   "values (?, ?, ?, True)"),
                    {Variant(name), stamp, stamp});
        docId = db->lastInsertedId();
    }

    if (withDetails) result.detailLinesLeftOut = fillDetailItems(*db, valueRows, docId, related);
    for (const Item& item : items_) {
        if (withDetails && item.name.contains(QLatin1Char('('))) continue;
        Variant content;
        if (item.automatic) {
            content = item.dflt;
        } else {
            const Mapping* m = item.mapping;
            content =
                (m && !m->fieldName.isEmpty()) ? Nz_Text(main.value(row, m->fieldName)) : Variant(QString());
        }
        writeValue(*db, valueRows, docId, item, content, false);
    }
    // A temporary document has no row to carry the mark, and is built for
    // the one print or preview that follows: it is computed now.
    if (docId < 0)
        for (const qint64 id : valueRows.docs.keys())
            Compute_Public_Items(*db, qint32(id));
    trans.commit();
    if (!name.isEmpty() && !existing) names.add(name, docId);
    result.written = true;
    result.docId = docId;
    return result;
}

Variant DataDocumentBuilder::now() {
    // The local time is worked out once a second, not for every document.
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != nowSecond_) {
        now_ = Variant::fromDateTime(QDateTime::fromSecsSinceEpoch(second));
        nowSecond_ = second;
    }
    return now_;
}

ImportGroups::ImportGroups(DataDocumentBuilder& builder, DocumentNames& names, Limits limits)
    : builder_(builder), names_(names), limits_(limits) {}

ImportGroups::~ImportGroups() {
    if (!group_) return;
    group_.reset(); // rolled back
    for (const auto& [name, id] : groupNames_)
        names_.forget(name, id);
}

bool ImportGroups::full() const {
    return group_ && (groupRows_ >= limits_.rows || groupTime_.elapsed() >= limits_.milliseconds);
}

void ImportGroups::commit() {
    if (!group_) return;
    group_->commit();
    group_.reset();
    committed_.documents += pending_.documents;
    committed_.newDocuments = committed_.newDocuments || pending_.newDocuments;
    committed_.detailLinesLeftOut += pending_.detailLinesLeftOut;
    pending_ = {};
    groupNames_.clear();
}

void ImportGroups::count(Totals& totals, const DataDocumentResult& r, bool known, const QString& name) const {
    totals.detailLinesLeftOut += r.detailLinesLeftOut;
    if (!r.written || name.isEmpty()) return;
    ++totals.documents;
    totals.newDocuments = totals.newDocuments || !known;
}

DataDocumentResult ImportGroups::add(const ExternalTable& main, int row, const QString& name) {
    const bool known = !name.isEmpty() && names_.find(name).has_value();
    if (known) {
        // The question waits for the user, who must not wait for the disk
        // nor hold the template meanwhile; the replaced document is
        // committed on its own.
        commit();
        const DataDocumentResult r = builder_.Make_Data_Document(main, row, name, names_);
        count(committed_, r, known, name);
        return r;
    }
    if (!group_) {
        group_ = std::make_unique<Transaction>(builder_.database());
        groupRows_ = 0;
        groupTime_.start();
    }
    DataDocumentResult r;
    try {
        r = builder_.Make_Data_Document(main, row, name, names_);
    } catch (const DbError&) {
        // The failed document left nothing; the whole ones before it stay.
        try {
            commit();
        } catch (const DbError&) {
            // The group is lost with them; the first error is the one to
            // report, and a second import goes on from the first row not
            // stored.
        }
        throw;
    }
    ++groupRows_;
    count(pending_, r, known, name);
    if (r.written && !name.isEmpty()) groupNames_.append({name, r.docId});
    return r;
}

} // namespace jh
