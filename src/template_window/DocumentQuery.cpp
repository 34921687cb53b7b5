#include "template_window/DocumentQuery.h"

namespace jh {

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

QString parameterValue(const QueryCondition& c) {
    return isLike(c.op) ? Contains_Pattern(c.value) : c.value;
}

// Joins a group's tests by their connectors, the first one's dropped.
void join(QString& group, QueryConnector connector, const QString& test) {
    if (!group.isEmpty())
        group += connector == QueryConnector::Or ? QStringLiteral(" or ") : QStringLiteral(" and ");
    group += test;
}

} // namespace

QString QueryCondition::line() const {
    QString connectorText = QStringLiteral("     ");
    if (connector == QueryConnector::And) connectorText = QStringLiteral("And  ");
    if (connector == QueryConnector::Or) connectorText = QStringLiteral("Or   ");
    const QString star = isLike(op) ? QStringLiteral("*") : QString();
    return connectorText + field + operatorText(op) + u'\'' + star + value + star + u'\'';
}

QStringList Query_Field_Entries(const QStringList& itemNames) {
    QStringList entries;
    for (const DocumentEntry& d : kDocumentEntries)
        entries << QString::fromUtf8(d.entry);
    for (const QString& name : itemNames) {
        QString entry;
        if (name.contains(u'(') && name.contains(u')'))
            entry = u'[' + name.left(name.indexOf(u'(') + 1) + QStringLiteral("*)]");
        else
            entry = u'[' + name + u']';
        if (!entries.contains(entry)) entries << entry;
    }
    return entries;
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
    if (found.isEmpty()) return line;
    return line.mid(line.indexOf(found) + found.size());
}

DocumentQuery Build_Document_Query(const QList<QueryCondition>& conditions) {
    DocumentQuery query;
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
            join(items, c.connector, QStringLiteral("([TheName] Like ? and [Content] ") + test + u')');
            itemParams << Variant(Query_Item_Pattern(c.field)) << Variant(parameterValue(c));
        }
    }
    query.sql = QStringLiteral("select * from [TaoDa] where ") +
                (documents.isEmpty() ? QStringLiteral("True") : documents);
    if (!items.isEmpty())
        query.sql += QStringLiteral(" and [id] in (select [TaoDa_id] from [td_Item] where ") + items + u')';
    query.params = documentParams + itemParams;
    return query;
}

bool QueryConditionList::Add(bool andChosen, const QString& field, QueryOperator op, const QString& value) {
    QueryCondition c;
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
    if (index >= 0 && index < conditions_.size()) conditions_.removeAt(index);
}

QStringList QueryConditionList::Lines() const {
    QStringList lines;
    for (const QueryCondition& c : conditions_)
        lines << c.line();
    return lines;
}

} // namespace jh
