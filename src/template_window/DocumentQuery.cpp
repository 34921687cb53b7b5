/*
 * Turns the user's query conditions into one parameterised select over the documents table TaoDa.
 * Each condition's field is a field-list entry. A fixed brace entry maps to a TaoDa column. Any
 * other entry is an item name, or a group pattern such as "[Price(*)]", matched against value rows
 * in td_Item through a subquery. Item tests compare as text, number or date according to the
 * entry's item type, with Like patterns for the contains operators. QueryConditionList keeps the
 * conditions in order, gives each its connector, and refuses one whose display line is already
 * present.
 */
#include "template_window/DocumentQuery.h"

#include <optional>

namespace jh {

// Each operator with its two spellings; operatorText and GetContent read the table in this order.
const std::array<QueryOperatorText, 8> kQueryOperators = {{
    {QueryOperator::Equal, "=", " = "},
    {QueryOperator::NotEqual, "<>", " <> "},
    {QueryOperator::Greater, ">", " > "},
    {QueryOperator::GreaterEqual, ">=", " >= "},
    {QueryOperator::Less, "<", " < "},
    {QueryOperator::LessEqual, "<=", " <= "},
    {QueryOperator::Contains, "包含", " Like "},
    {QueryOperator::NotContains, "不包含", " Not Like "},
}};

namespace {

struct DocumentEntry {
    const char* entry;
    const char* column;
};

// The fixed field-list entries, each with the TaoDa column it queries.
const std::array<DocumentEntry, 5> kDocumentEntries = {{
    {"{文档名称}", "名称"},
    {"{创建者}", "CreateMan"},
    {"{修改者}", "EditMan"},
    {"{打印次数}", "打印数量"},
    {"{打印者}", "PrintMan"},
}};

QString operatorText(QueryOperator op) {
    for (const QueryOperatorText& o : kQueryOperators)
        if (o.op == op) return QString::fromUtf8(o.text);
    return QString();
}

bool isLike(QueryOperator op) {
    return op == QueryOperator::Contains || op == QueryOperator::NotContains;
}

// The operator as the statement writes it, between the column and "?".
QString sqlOperator(QueryOperator op) {
    return operatorText(op).trimmed();
}

// How an item condition compares its values: as text, or through the
// function that reads a stored text as the item's type, with the condition's
// value in that type.
struct ItemComparison {
    QString content; // what stands for the value row's Content
    Variant value;
};

// "12" under the number type compares Typed_Number([Content]) with 12; "abc" under that type, or
// an unparsable date, falls back to comparing text.
ItemComparison itemComparison(const QueryCondition& c, const QString& type) {
    if (isLike(c.op)) return {QStringLiteral("[Content]"), Variant(Contains_Pattern(c.value))};
    if (type == QStringLiteral("数字") && Is_Numeric_Text(c.value))
        return {QStringLiteral("Typed_Number([Content])"), Variant(Val_Number(c.value))};
    if (type == QStringLiteral("日期"))
        if (const std::optional<double> serial = Parse_Date(c.value))
            return {QStringLiteral("Typed_Date([Content])"), Variant(*serial)};
    return {QStringLiteral("[Content]"), Variant(c.value)};
}

QString parameterValue(const QueryCondition& c) {
    return isLike(c.op) ? Contains_Pattern(c.value) : c.value;
}

// The entry an item name has in the field list.
QString itemEntry(const QString& name) {
    // "Price(A)" becomes "[Price(*)]", so every group of an item shares one entry; "Price" becomes
    // "[Price]".
    if (name.contains(u'(') && name.contains(u')'))
        return u'[' + name.left(name.indexOf(u'(') + 1) + QStringLiteral("*)]");
    return u'[' + name + u']';
}

// Joins a group's tests by their connectors, the first one's dropped.
void join(QString& group, QueryConnector connector, const QString& test) {
    // The first test of a group gets no connector, whatever its own connector is.
    if (!group.isEmpty())
        group += connector == QueryConnector::Or ? QStringLiteral(" or ") : QStringLiteral(" and ");
    group += test;
}

} // namespace

QString QueryCondition::line() const {
    // Connectors are padded to five characters so the lines align; the line is also the identity
    // Add compares.
    QString connectorText = QStringLiteral("     ");
    if (connector == QueryConnector::And) connectorText = QStringLiteral("And  ");
    if (connector == QueryConnector::Or) connectorText = QStringLiteral("Or   ");
    const QString star = isLike(op) ? QStringLiteral("*") : QString();
    return connectorText + field + operatorText(op) + u'\'' + star + value + star + u'\'';
}

// The fixed entries come first, then each item entry once: "Price(A)" and "Price(B)" give a single
// "[Price(*)]".
QStringList Query_Field_Entries(const QStringList& itemNames) {
    QStringList entries;
    for (const DocumentEntry& d : kDocumentEntries)
        entries << QString::fromUtf8(d.entry);
    for (const QString& name : itemNames) {
        const QString entry = itemEntry(name);
        if (!entries.contains(entry)) entries << entry;
    }
    return entries;
}

QHash<QString, QString> Query_Entry_Types(const QStringList& itemNames, const QStringList& itemTypes) {
    QHash<QString, QString> types;
    for (qsizetype i = 0; i < itemNames.size(); ++i) {
        const QString entry = itemEntry(itemNames[i]);
        // The first item of an entry decides its type; a missing type reads as the empty text.
        if (!types.contains(entry)) types.insert(entry, itemTypes.value(i));
    }
    return types;
}

QString Query_Document_Column(const QString& entry) {
    for (const DocumentEntry& d : kDocumentEntries)
        if (entry == QString::fromUtf8(d.entry)) return QString::fromUtf8(d.column);
    return QString();
}

QString Escape_Like(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Brackets each Like wildcard so it matches itself: "a*b" becomes "a[*]b".
        if (c == u'*' || c == u'?' || c == u'#' || c == u'[')
            out += u'[' + QString(c) + u']';
        else
            out += c;
    }
    return out;
}

QString Contains_Pattern(const QString& value) {
    // The user's * and ? keep their meaning; # and [ cannot be typed into
    // the value box, and one that arrives all the same is taken as itself
    // rather than as a digit or a malformed character class.
    QString out = QStringLiteral("*");
    out.reserve(value.size() + 2);
    for (const QChar c : value) {
        if (c == u'#' || c == u'[')
            out += u'[' + QString(c) + u']';
        else
            out += c;
    }
    return out + u'*';
}

QString Query_Item_Pattern(const QString& entry) {
    QString name = entry;
    if (name.startsWith(u'[') && name.endsWith(u']')) name = name.mid(1, name.size() - 2);
    // A group entry is the name up to its first "(" followed by "*)".
    if (name.contains(u'(') && name.endsWith(QStringLiteral("(*)")) && name.indexOf(u'(') == name.size() - 3)
        return Escape_Like(name.left(name.size() - 2)) + QStringLiteral("*)");
    return Escape_Like(name);
}

QString GetContent(const QString& line) {
    QString found;
    for (const QueryOperatorText& o : kQueryOperators) {
        const QString text = QString::fromUtf8(o.text);
        if (line.contains(text)) found = text;
    }
    // With no operator text in the line, the whole line is returned.
    if (found.isEmpty()) return line;
    return line.mid(line.indexOf(found) + found.size());
}

DocumentQuery Build_Document_Query(const QList<QueryCondition>& conditions,
                                   const QHash<QString, QString>& entryTypes) {
    DocumentQuery query;
    // No conditions give an empty query, with no sql and no parameters.
    if (conditions.isEmpty()) return query;
    QString documents, items;
    QList<Variant> documentParams, itemParams;
    for (const QueryCondition& c : conditions) {
        const QString column = Query_Document_Column(c.field);
        const QString test = QStringLiteral("%1 ?").arg(sqlOperator(c.op));
        if (!column.isEmpty()) {
            join(documents, c.connector, u'[' + column + QStringLiteral("] ") + test);
            documentParams << Variant(parameterValue(c));
        } else {
            const ItemComparison compared = itemComparison(c, entryTypes.value(c.field));
            join(items, c.connector,
                 QStringLiteral("([TheName] Like ? and ") + compared.content + u' ' + test + u')');
            itemParams << Variant(Query_Item_Pattern(c.field)) << compared.value;
        }
    }
    // Document tests and item tests are always joined by "and"; a condition's connector joins it
    // only to earlier tests of its own kind.
    query.sql = QStringLiteral("select * from [TaoDa] where ") +
                (documents.isEmpty() ? QStringLiteral("True") : documents);
    if (!items.isEmpty())
        query.sql += QStringLiteral(" and [id] in (select [TaoDa_id] from [td_Item] where ") + items + u')';
    // Document parameters come first because the document tests precede the subquery in the
    // statement; each item condition adds its name pattern, then its value.
    query.params = documentParams + itemParams;
    return query;
}

bool QueryConditionList::Add(bool andChosen, const QString& field, QueryOperator op, const QString& value) {
    QueryCondition c;
    // Only the first condition has no connector, so the same field, operator and value give a
    // different line first than later.
    c.connector = conditions_.isEmpty() ? QueryConnector::None
                  : andChosen           ? QueryConnector::And
                                        : QueryConnector::Or;
    c.field = field;
    c.op = op;
    c.value = value;
    const QString line = c.line();
    for (const QueryCondition& existing : conditions_)
        if (existing.line() == line) return false;
    conditions_ << c;
    return true;
}

void QueryConditionList::Remove(int index) {
    // An index out of range is ignored.
    if (index >= 0 && index < conditions_.size()) conditions_.removeAt(index);
}

QStringList QueryConditionList::Lines() const {
    QStringList lines;
    for (const QueryCondition& c : conditions_)
        lines << c.line();
    return lines;
}

} // namespace jh
