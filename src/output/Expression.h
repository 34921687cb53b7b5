#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

namespace jh {

class Database;

// The expression language of automatic items (and of document values typed as
// expressions): "[name]" refers to an item of the template, "Name{a,b}" calls a
// built-in function or, under any other name, a function of the database
// engine; whatever still holds an operator or a parenthesis afterwards is
// computed by the engine's expression service.
//
// Item values are read from the template at the moment of the evaluation and
// never cached: an automatic item is recomputed from its Default every time it
// is referenced. A plain item value always enters the computation as a literal
// with its quotes doubled, so a value can never change the structure of what is
// computed; only expression text (an automatic item's Default, or a document
// value holding "[" or "{") is spliced in as text, without added parentheses.
// A call's value goes back into the text around it as it came, except a date,
// which goes back quoted like a date item's value, so that it stays a date.
// The computation reads no table: an expression cannot reach the data of the
// template or of the settings database except through item references.

// The characters that make a text worth computing.
inline const QString kExpressionOperators = QStringLiteral("+-*/&()");
// An item's expanded value holding one of these is spliced as expression text.
inline const QString kExpressionMarks = QStringLiteral("+-*/&{}[]()");
// The name of a call begins right after the nearest of these.
inline const QString kCallDelimiters = QStringLiteral("+-*/&{,");

// The value text of an expression for one document of a template (document 0:
// the template's sample values have no td_Item rows, so manual items read as
// empty; negative ids: temporary documents). Text results may come back as one
// literal in single quotes ('张三'); the page renderer removes the quotes.
// Unequal numbers of "{" and "}" give the empty text, and so does a text whose
// calls would take too much work (thousands of calls, or calls nested
// thousands deep). A template that cannot be opened or read throws DbError.
QString Evaluate_Expression(const QString& expression, const QString& templatePath, qint32 docId);
// The same over a connection to the template that the caller holds open (the
// automatic-item refresh keeps one throughout), instead of opening the file
// for the call. Nothing read is kept beyond the call.
QString Evaluate_Expression(const QString& expression, Database& templateDb, qint32 docId);

// What evaluations over the caller's connection read (the item definitions, a
// document's values, whether the settings table has a row), kept from one
// evaluation given it to the next: many evaluations in a row read each table
// once. Each evaluation still reads the clock anew. Only the caller can tell
// whether anything was stored since the last evaluation (its own writes, or
// another window's while it yielded to window events); it calls forget() then.
class Kept_Reads {
public:
    explicit Kept_Reads(Database& templateDb);
    ~Kept_Reads();
    Kept_Reads(const Kept_Reads&) = delete;
    Kept_Reads& operator=(const Kept_Reads&) = delete;

    void forget();

private:
    friend QString Evaluate_Expression(const QString& expression, Kept_Reads& kept, qint32 docId);
    struct Reads;
    Database& db_;
    std::unique_ptr<Reads> reads_;
};
QString Evaluate_Expression(const QString& expression, Kept_Reads& kept, qint32 docId);

// The text with every "[name]" replaced by the item's operand (an empty
// operand becomes one space); inserted text is not searched again.
QString Resolve_Item_Refs(const QString& text, const QString& templatePath, qint32 docId);

// The operand of one reference ("[name]", brackets included): the expanded
// expression of an automatic item or of a value typed as an expression, or the
// literal of the value for the item's data type (numbers plain, dates and texts
// quoted). A reference back to an item whose operand is being built reads as
// an empty value, so self-referring items end.
QString Get_Item_Operand(const QString& reference, const QString& templatePath, qint32 docId);

// The built-ins UserName{}, Year{}, Month{}, date{}, day{}, MidRev{s,start,len},
// RMB{amount,digits}, RMBNUM{amount,digits}, rTrim{s,n}, lTrim{s,n} and
// Format{v,f}, recognised at the start of the call text without regard to
// letter case; any other text comes back unchanged. Arguments are taken as
// text, never computed.
QString Call_User_Function(const QString& callText);

// The engine's value of the text (spaces removed, double quotes taken as single
// ones), or the text as given when the engine refuses it or the settings
// database cannot be read; empty when the settings table holds no row.
QString Eval_By_SQL(const QString& text);

// The first character of `chars`, in the order of `chars`, that occurs
// anywhere in the text (letters without regard to case); empty when none does.
QString Find_First_Of(const QString& text, const QString& chars);

// "[name]" without its brackets; any other text unchanged.
QString Strip_Brackets(const QString& text);

// Matches of the pattern, overlapping ones included; 0 for an empty pattern.
int Count_Occurrences(const QString& text, const QString& pattern);

// The work of the call loop since the program started: characters of call
// text handed to the call step, and characters of the text after each call
// (searched for its further occurrences, moved when its value is put in).
// Tests bound the work a hostile text causes by them.
struct ExpressionWork {
    qint64 callCharacters = 0;
    qint64 tailCharacters = 0;
};
ExpressionWork Expression_Work();

// The moment Year{}, Month{}, date{}, day{} and the engine's Date and Now
// read. An empty function puts the system clock back.
void Set_Expression_Clock(std::function<QDateTime()> clock);

} // namespace jh
