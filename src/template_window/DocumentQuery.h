#pragma once

#include "platform/base/Variant.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace jh {

// The document query: conditions on five columns of the documents (TaoDa)
// and on the values of the template's items (td_Item), turned into one
// select over TaoDa. Nothing the user typed becomes statement text: every
// value and like-pattern is a parameter.
//
// How the conditions combine: the document conditions join each other by
// their connectors, the item conditions likewise inside one test of the
// value rows; each group drops the connector of its own first condition.
// No parentheses are added, so "and" binds before "or": with the document
// conditions A or B and an item test T, a document qualifies when A holds,
// or when B and T both hold. All item conditions apply to one value row.
//
// Values are kept as text; a number item's values compare as numbers and a
// date item's as dates (so 9 < 100 and 2024-2-1 < 2024-10-1), whenever the
// value of the condition reads as such. A stored value that does not read
// as a number (a date) then meets none of the six comparisons, <> included.
// 包含 and 不包含 always look at the text.

enum class QueryConnector { None, And, Or };

enum class QueryOperator { Equal, NotEqual, Greater, GreaterEqual, Less, LessEqual, Contains, NotContains };

// The operator list: the entry the list shows and the text the condition line
// shows, in the list's order.
struct QueryOperatorText {
    QueryOperator op;
    const char* entry; // "=", …, "包含", "不包含"
    const char* text;  // " = ", …, " Like ", " Not Like "
};
extern const std::array<QueryOperatorText, 8> kQueryOperators;

// One condition as the user chose it when adding it.
struct QueryCondition {
    QueryConnector connector = QueryConnector::None;
    QString field; // the field list's entry: "{文档名称}", "[单价(*)]", …
    QueryOperator op = QueryOperator::Equal;
    QString value; // as typed

    // The line the condition list shows: the connector in five characters,
    // the field entry, the operator's text and the value between
    // apostrophes, with "*" around it for 包含 and 不包含.
    QString line() const;
};

// The field list: the five document entries, then one entry per item name in
// the given order, "[name]", a name holding both "(" and ")" standing for its
// group as "[name up to its first (" + "*)]"; no entry twice.
QStringList Query_Field_Entries(const QStringList& itemNames);

// The data type each item entry compares by: that of the first item, in the
// given order, that the entry stands for. names and types go in pairs.
QHash<QString, QString> Query_Entry_Types(const QStringList& itemNames, const QStringList& itemTypes);

// The TaoDa column a document entry tests ("{文档名称}" gives 名称); empty for
// an item entry.
QString Query_Document_Column(const QString& entry);

// The like-pattern that an item entry gives for the value rows' TheName: the
// name between the brackets taken literally, a group entry's "*)" ending
// matching every number of the group.
QString Query_Item_Pattern(const QString& entry);

// The like-pattern of 包含 and 不包含: the value between two "*", its own *
// and ? active as wildcards.
QString Contains_Pattern(const QString& value);

// A text that a like-pattern matches literally: *, ?, # and [ are put
// between brackets.
QString Escape_Like(const QString& text);

// The value part of a condition line: the text after the first occurrence of
// the line's operator text, which is the last operator of the list whose
// text occurs in the line. The whole line when none occurs.
QString GetContent(const QString& line);

// A built query: the statement and its parameter values. Empty when no
// condition was given.
struct DocumentQuery {
    QString sql;
    QList<Variant> params;
    bool isEmpty() const { return sql.isEmpty(); }
};

// The query over TaoDa for the conditions, in their list order; entryTypes
// gives the data type of each item entry (Query_Entry_Types), an entry
// without one comparing as text. No order is requested. Empty for no
// conditions.
DocumentQuery Build_Document_Query(const QList<QueryCondition>& conditions,
                                   const QHash<QString, QString>& entryTypes = {});

// The dialog's condition list: the connector of a new condition comes from
// whether the list is empty, and a condition whose line is already listed is
// not added again.
class QueryConditionList {
public:
    // The data types of the item entries (Query_Entry_Types) that the query
    // compares by.
    void setEntryTypes(QHash<QString, QString> types) { types_ = std::move(types); }
    // Adds a condition joined by "并且" (and) or "或者" (or, when andChosen is
    // false); false when its line was already there.
    bool Add(bool andChosen, const QString& field, QueryOperator op, const QString& value);
    void Remove(int index); // out of range: nothing
    void Clear() { conditions_.clear(); }
    const QList<QueryCondition>& Conditions() const { return conditions_; }
    QStringList Lines() const;
    DocumentQuery Query() const { return Build_Document_Query(conditions_, types_); }

private:
    QList<QueryCondition> conditions_;
    QHash<QString, QString> types_;
};

} // namespace jh
