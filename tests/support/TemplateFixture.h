#pragma once

#include "platform/base/Variant.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace jh {
class Database;
}

namespace jh::test {

// A UTF-8 text of a test's table as a field of the builder's rows: nullptr
// leaves the field unset.
inline std::optional<QString> Optional_Text(const char* utf8) {
    return utf8 ? std::optional(QString::fromUtf8(utf8)) : std::nullopt;
}

// An item of the template (a row of Item). Unset fields keep the column's
// default; `order` is the item's Auto_ID.
struct ItemDef {
    QString name;
    QString type = QStringLiteral("文本");
    bool automatic = false;
    std::optional<QString> dflt{};   // Default: an automatic item's expression
    std::optional<QString> sample{}; // Content: the template's sample value
    std::optional<qint64> order{};
    std::optional<QString> datum{};      // Datum: the data library it is bound to
    std::optional<QString> datumField{}; // DatumField: the library field
};

// A row of a test's table of items (texts in UTF-8): a manual item's `value`
// is its value in the documents, an automatic item's is its expression.
struct ItemRow {
    const char* name;
    const char* type;
    bool automatic;
    const char* value; // nullptr: a manual item without value rows, an automatic one without expression
};

// A document (a row of TaoDa).
struct DocDef {
    QString name;
    bool changed = false;            // isChange: its automatic items are to be computed again
    Variant printCount = Variant(0); // 打印数量; Null: a count never set, as older rows have
};

// A value row of a document. Unset fields are taken from the item when it
// exists (its data type, kind and order), as the program writes its rows;
// set them for a row that differs from its item.
struct ValueDef {
    QString item;
    Variant content;
    std::optional<bool> automatic{}; // isPublic
    std::optional<qint64> order{};   // Auto_ID
};

// An item box (a row of Coordinate), corners in millimetres. Unset style
// fields keep the column's default (宋体 11, left, top, no frame).
struct BoxDef {
    QString item;
    int page = 0;
    double x = 10, y = 10, x1 = 40, y1 = 20;
    std::optional<int> alignment{}, zi{}, fontColor{}, cols{}, xsw{}, modelId{};
    std::optional<QString> fontName{}, format{}, pre{}, suf{}, bigRmb{}, numRmb{}, bigNum{};
    std::optional<double> fontSize{};
    std::optional<bool> bold{}, italic{}, underline{}, printLine{}, lock{};
    bool isSys = false;
};

// Builds the content of a template file for a test: items, documents with
// their value rows, item boxes. Each call opens the file for that call, as
// the program's own look-ups do, so the builder can be used between steps
// of the code under test.
class TemplateFixture {
public:
    explicit TemplateFixture(QString path) : path_(std::move(path)) {}

    // While it lives, the fixture's calls share one connection and one
    // transaction, committed at its end: a fixture of many rows is one write
    // to disk instead of one per call. End it before the code under test (or
    // setting(), which writes through the program's own code) opens the file.
    class Batch {
    public:
        explicit Batch(const TemplateFixture& fixture);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        const TemplateFixture& fixture_;
        std::unique_ptr<Database> db_;
    };

    const QString& path() const { return path_; }
    std::unique_ptr<Database> db() const;

    // Adds items in the given order; gives the last one's id.
    qint64 items(const QList<ItemDef>& defs) const;
    qint64 item(const ItemDef& def) const { return items({def}); }
    // Adds a table's items in its order, numbered 1, 2, … (their Auto_ID, so
    // meant for a template without items), each manual item followed by its
    // value row in each of `docs`.
    void itemTable(std::span<const ItemRow> rows, const QList<qint64>& docs) const;

    // A document with one value row per pair (item, content); each value row
    // takes its item's data type, kind and order when the item exists. Gives
    // the document's id.
    qint64 document(const DocDef& def, const QList<std::pair<QString, Variant>>& values = {}) const;
    qint64 document(const QString& name, const QList<std::pair<QString, Variant>>& values = {},
                    const Variant& printCount = Variant(0)) const {
        return document(DocDef{.name = name, .printCount = printCount}, values);
    }
    // One value row of a document (any id, also 0 or negative), carrying the
    // item's type, kind and order when the item exists.
    void value(qint64 docId, const ValueDef& def) const;
    void value(qint64 docId, const QString& item, const Variant& content) const {
        value(docId, ValueDef{.item = item, .content = content});
    }

    // Adds an item box; gives its id.
    qint64 box(const BoxDef& def) const;

    // A setting of the template (the ini table).
    void setting(const QString& key, const QString& value, const QString& remark = QString()) const;

    Variant scalar(const QString& sql, const QList<Variant>& params = {}) const;
    void execute(const QString& sql, const QList<Variant>& params = {}) const;

private:
    // The batch's connection, or one opened into `own` for this call.
    Database& connection(std::unique_ptr<Database>& own) const;

    QString path_;
    mutable Database* batch_ = nullptr;
};

} // namespace jh::test
