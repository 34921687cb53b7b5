/*
 * Fills a template file with rows for tests by building inserts of just the columns a definition
 * sets, so unset columns keep the table's defaults. Each public call gets its connection from
 * connection(): the live Batch's shared connection and transaction when there is one, else a
 * connection opened for that call alone and closed when it returns. Value rows are completed from
 * their item's row read through that same connection, so items written earlier in the same batch
 * are already seen.
 */
#include "support/TemplateFixture.h"

#include "core/Settings.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace jh::test {

namespace {

// Collects the columns that were given and makes one insert of them.
class Insert {
public:
    explicit Insert(QString table) : table_(std::move(table)) {}
    // Column names are bracket-quoted, and each column keeps its value at the same index, so run()
    // can pair them by position.
    void set(const QString& column, const Variant& value) {
        columns_ << u'[' + column + u']';
        values_ << value;
    }
    // An unset optional adds no column, which leaves that column to the table's default rather
    // than writing Null.
    template <typename T> void setIf(const QString& column, const std::optional<T>& value) {
        if (value) set(column, Variant(*value));
    }
    void run(Database& db) const {
        QStringList marks;
        // One "?" per collected value: with three set columns the statement ends "values (?, ?,
        // ?)".
        for (qsizetype i = 0; i < values_.size(); ++i)
            marks << QStringLiteral("?");
        db.execute(QStringLiteral("insert into [%1] (%2) values (%3)")
                       .arg(table_, columns_.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                   values_);
    }

private:
    QString table_;
    QStringList columns_;
    QList<Variant> values_;
};

void addItem(Database& db, const ItemDef& i) {
    Insert row(QStringLiteral("Item"));
    row.set(QStringLiteral("TheName"), i.name);
    row.set(QStringLiteral("DataType"), i.type);
    row.set(QStringLiteral("isPublic"), i.automatic);
    row.setIf(QStringLiteral("Default"), i.dflt);
    row.setIf(QStringLiteral("Content"), i.sample);
    row.setIf(QStringLiteral("Auto_ID"), i.order);
    row.setIf(QStringLiteral("Datum"), i.datum);
    row.setIf(QStringLiteral("DatumField"), i.datumField);
    row.run(db);
}

void addValue(Database& db, qint64 docId, const ValueDef& v) {
    Insert row(QStringLiteral("td_Item"));
    row.set(QStringLiteral("TaoDa_id"), docId);
    row.set(QStringLiteral("TheName"), v.item);
    row.set(QStringLiteral("Content"), v.content);
    // The item is looked up by name on the same connection, so inside a batch it also finds an
    // item added earlier in the same uncommitted transaction.
    auto def = db.openRecordset(QStringLiteral("select * from [Item] where [TheName] = ?"), {v.item});
    const bool found = !def->isEOF();
    if (found) row.set(QStringLiteral("DataType"), def->value(QStringLiteral("DataType")));
    // An explicit field wins; otherwise it is copied from the item; when neither exists the column
    // is left out and keeps its default.
    if (v.automatic)
        row.set(QStringLiteral("isPublic"), *v.automatic);
    else if (found)
        row.set(QStringLiteral("isPublic"), def->value(QStringLiteral("isPublic")).toBool());
    if (v.order)
        row.set(QStringLiteral("Auto_ID"), *v.order);
    else if (found)
        row.set(QStringLiteral("Auto_ID"), def->value(QStringLiteral("Auto_ID")));
    row.run(db);
}

} // namespace

TemplateFixture::Batch::Batch(const TemplateFixture& fixture) : fixture_(fixture), db_(fixture.db()) {
    db_->beginTrans();
    // From here on, connection() hands every fixture call this connection instead of opening the
    // file again.
    fixture_.batch_ = db_.get();
}

TemplateFixture::Batch::~Batch() {
    // Cleared before committing, so even when the commit throws, no later call reaches the
    // connection that db_ releases with this object.
    fixture_.batch_ = nullptr;
    try {
        db_->commitTrans();
    } catch (const std::exception& e) {
        // Reported as a test failure instead of being rethrown, since an exception must not leave
        // a destructor.
        ADD_FAILURE() << "the fixture's rows were not stored: " << e.what();
    }
}

std::unique_ptr<Database> TemplateFixture::db() const {
    return Database::open(path_);
}

// `own` keeps a connection opened for this call alive for the caller's scope; the returned
// reference is valid only as long as `own` or the batch lives.
Database& TemplateFixture::connection(std::unique_ptr<Database>& own) const {
    if (batch_) return *batch_;
    own = db();
    return *own;
}

qint64 TemplateFixture::items(const QList<ItemDef>& defs) const {
    std::unique_ptr<Database> own;
    Database& d = connection(own);
    d.beginTrans();
    for (const ItemDef& i : defs)
        addItem(d, i);
    d.commitTrans();
    // The largest id is the last inserted one; with an empty list it is the largest id already in
    // the table.
    return d.scalar(QStringLiteral("select max([id]) from [Item]")).toLong();
}

void TemplateFixture::itemTable(std::span<const ItemRow> rows, const QList<qint64>& docs) const {
    std::unique_ptr<Database> own;
    Database& d = connection(own);
    d.beginTrans();
    // Numbering counts every row, automatic ones too: rows A (manual, "x") and B (automatic,
    // "expr") with docs {1, 2} give A Auto_ID 1 with content "x" in documents 1 and 2, and B
    // Auto_ID 2 with Default "expr" and no value rows.
    qint64 order = 0;
    for (const ItemRow& r : rows) {
        const QString name = QString::fromUtf8(r.name);
        const std::optional<QString> value = Optional_Text(r.value);
        addItem(d, {.name = name,
                    .type = QString::fromUtf8(r.type),
                    .automatic = r.automatic,
                    .dflt = r.automatic ? value : std::nullopt,
                    .order = ++order});
        if (r.automatic || !value) continue;
        for (qint64 doc : docs)
            addValue(d, doc, {.item = name, .content = *value});
    }
    d.commitTrans();
}

qint64 TemplateFixture::document(const DocDef& def, const QList<std::pair<QString, Variant>>& values) const {
    std::unique_ptr<Database> own;
    Database& d = connection(own);
    d.beginTrans();
    d.execute(QStringLiteral("insert into [TaoDa] ([名称], [isChange], [打印数量]) values (?, ?, ?)"),
              {def.name, def.changed, def.printCount});
    // The new document's id is read as the table's largest id, which is then passed to each of its
    // value rows.
    const qint64 id = d.scalar(QStringLiteral("select max([id]) from [TaoDa]")).toLong();
    for (const auto& [item, content] : values)
        addValue(d, id, {.item = item, .content = content});
    d.commitTrans();
    return id;
}

void TemplateFixture::value(qint64 docId, const ValueDef& def) const {
    std::unique_ptr<Database> own;
    // No transaction of its own: inside a batch the row joins the batch's transaction, otherwise
    // it is written on its own.
    addValue(connection(own), docId, def);
}

qint64 TemplateFixture::box(const BoxDef& b) const {
    std::unique_ptr<Database> own;
    Database& d = connection(own);
    Insert row(QStringLiteral("Coordinate"));
    row.set(QStringLiteral("Item"), b.item);
    row.set(QStringLiteral("Page"), b.page);
    row.set(QStringLiteral("X"), b.x);
    row.set(QStringLiteral("Y"), b.y);
    row.set(QStringLiteral("X1"), b.x1);
    row.set(QStringLiteral("Y1"), b.y1);
    row.set(QStringLiteral("isSYS"), b.isSys);
    row.setIf(QStringLiteral("Alignment"), b.alignment);
    row.setIf(QStringLiteral("zi"), b.zi);
    row.setIf(QStringLiteral("FontColor"), b.fontColor);
    row.setIf(QStringLiteral("Cols"), b.cols);
    row.setIf(QStringLiteral("XSW"), b.xsw);
    row.setIf(QStringLiteral("Model_ID"), b.modelId);
    row.setIf(QStringLiteral("FontName"), b.fontName);
    row.setIf(QStringLiteral("Format"), b.format);
    row.setIf(QStringLiteral("pre"), b.pre);
    row.setIf(QStringLiteral("suf"), b.suf);
    row.setIf(QStringLiteral("BigRMB"), b.bigRmb);
    row.setIf(QStringLiteral("NumRMB"), b.numRmb);
    row.setIf(QStringLiteral("BigNum"), b.bigNum);
    row.setIf(QStringLiteral("FontSize"), b.fontSize);
    row.setIf(QStringLiteral("FontBold"), b.bold);
    row.setIf(QStringLiteral("FontItalic"), b.italic);
    row.setIf(QStringLiteral("FontUnderline"), b.underline);
    row.setIf(QStringLiteral("PrintLine"), b.printLine);
    row.setIf(QStringLiteral("lock"), b.lock);
    row.run(d);
    return d.scalar(QStringLiteral("select max([id]) from [Coordinate]")).toLong();
}

// Writes through the program's own settings code on the file path, not through the batch's
// connection, which is why a batch must end before this is called.
void TemplateFixture::setting(const QString& key, const QString& value, const QString& remark) const {
    Save_File_Setting(path_, key, value, remark);
}

Variant TemplateFixture::scalar(const QString& sql, const QList<Variant>& params) const {
    std::unique_ptr<Database> own;
    return connection(own).scalar(sql, params);
}

void TemplateFixture::execute(const QString& sql, const QList<Variant>& params) const {
    std::unique_ptr<Database> own;
    connection(own).execute(sql, params);
}

} // namespace jh::test
