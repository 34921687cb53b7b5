#pragma once

// Inside the database layer: the tokenizer behind Translate_Jet_Sql and the
// small statement analysis that the layer needs to bind parameters by column
// type and to tell updatable row sets from read-only ones.

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace jh::jetsql {

enum class Tok {
    Space,
    Word,    // identifier or keyword, unquoted
    Number,  // 12, 1.5, 1e3
    String,  // '...' (a single quote inside written twice)
    DQuoted, // "..." : a text literal in the engine's SQL, an identifier in SQLite's
    Bracket, // [name]
    Date,    // #...#
    Param,   // ?
    LParen,
    RParen,
    Comma,
    Semi,
    Op, // operators and any other character
};

struct Token {
    Tok kind = Tok::Op;
    QString text; // the token as written
};

std::vector<Token> Tokenize(const QString& sql);
QString Join(const std::vector<Token>& tokens);

// The name inside an identifier token: Word as is, "a""b" and [a b] unquoted.
QString Identifier_Name(const Token& t);
bool Is_Identifier(const Token& t);
bool Is_Word(const Token& t, const char* keyword); // case-insensitive

// The text inside a '...' or "..." literal, with doubled quotes made single.
QString Literal_Text(const Token& t);

// Day serial of the inside of a #...# literal: yyyy-m-d (also / and 年月日) and
// the engine's m/d/yyyy, each with an optional time, or a time alone.
std::optional<double> Parse_Date_Literal(const QString& inside);

// What the layer needs to know about a statement in SQLite's dialect.
struct ParamTarget {
    QString column;     // the column the value is compared with or written to; "" unknown
    bool write = false; // written (SET col = ?, INSERT ... VALUES): converted strictly
};

struct StatementShape {
    enum Kind { Select, Insert, Update, Delete, Other };
    Kind kind = Other;
    QString table;             // Insert/Update/Delete: the target; Select: the first table after FROM
    QList<ParamTarget> params; // one per "?", in order

    // Select only: a plain select from one table (no DISTINCT, GROUP BY,
    // aggregates, joins, unions or subquery source), whose rows map to the
    // table's rows.
    bool singleTable = false;
    QString qualifier;       // the alias of the table, or its name: what "rowid" is qualified with
    QString fromClause;      // `FROM "t" [AS a]` as written
    qsizetype selectEnd = 0; // offset just after the SELECT keyword
    QString selectList;      // text between SELECT and FROM
    int selectListParams = 0;
};

StatementShape Analyze(const QString& sqliteSql);

} // namespace jh::jetsql
