#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace jh {

// The value type of every field, setting and expression result. It follows the
// rules of the database engine that templates were designed against: Null is a
// value of its own, a Boolean reads as -1/0 and as "True"/"False", dates are
// day serials counted from 1899-12-30 (the fraction is the time of day).
enum class VarType { Null, Boolean, Long, Double, Text, Date };

class Variant {
public:
    Variant() = default; // Null
    Variant(bool b) : type_(VarType::Boolean), long_(b ? -1 : 0) {}
    Variant(int v) : type_(VarType::Long), long_(v) {}
    Variant(qint64 v) : type_(VarType::Long), long_(v) {}
    Variant(double v) : type_(VarType::Double), double_(v) {}
    Variant(const QString& s) : type_(VarType::Text), text_(s) {}
    Variant(const char* utf8) : type_(VarType::Text), text_(QString::fromUtf8(utf8)) {}

    static Variant null() { return Variant(); }
    static Variant fromDateSerial(double serial);
    static Variant fromDateTime(const QDateTime& dt);
    static Variant fromDate(const QDate& d);

    VarType type() const { return type_; }
    bool isNull() const { return type_ == VarType::Null; }
    bool isText() const { return type_ == VarType::Text; }
    bool isDate() const { return type_ == VarType::Date; }
    bool isBoolean() const { return type_ == VarType::Boolean; }
    // Boolean, Long and Double: the types arithmetic takes as they are.
    bool isNumber() const {
        return type_ == VarType::Boolean || type_ == VarType::Long || type_ == VarType::Double;
    }

    // Text form: "" for Null, "True"/"False", numbers in their shortest form with
    // at most 15 significant digits, dates as Date_To_Text gives them.
    QString toText() const;
    // Number: 0 for Null, -1/0 for Booleans, the day serial for dates, and texts
    // by the number reading of Val_Number.
    double toDouble() const;
    // Whole number, halves rounded to the even neighbour (the engine's CLng).
    qint64 toLong() const;
    // Non-zero numbers, "True" and "Yes" (any case) and texts that read as a
    // non-zero number are true.
    bool toBool() const;
    // Day serial of a date; numbers are taken as serials, texts are parsed with
    // Parse_Date (0 when they do not read as a date).
    double dateSerial() const;
    QDateTime toDateTime() const;

    // Same type and same value (Long 1 and Double 1.0 are equal as numbers).
    bool operator==(const Variant& other) const;
    bool operator!=(const Variant& other) const { return !(*this == other); }

private:
    VarType type_ = VarType::Null;
    qint64 long_ = 0;
    double double_ = 0;
    QString text_;
};

// Shortest decimal text with at most 15 significant digits: 1/3 gives
// 0.333333333333333, 0.1+0.2 gives 0.3, 1e20 gives 1E+20.
QString Number_To_Text(double v);

// The value a single-precision number stands for, as the engine shows it: the
// float's own shortest decimal digits read back as a double, so 0.05f gives
// 0.05 rather than 0.0500000007450581. NaN and infinities pass unchanged.
double Single_To_Double(float v);

// The number reading used wherever a text is read as a number: blanks, tabs and
// line feeds anywhere are skipped; an optional sign, digits with at most one
// "." and an optional exponent (E or D) are taken; "&H" and "&O" start a
// hexadecimal or octal whole number; reading stops at the first other character
// (a comma ends the number) and a text with no number at its start reads as 0.
double Val_Number(QStringView text);

// True when the text is a number as a whole (blanks around it allowed), in the
// sense of the engine's IsNumeric.
bool Is_Numeric_Text(QStringView text);

// Rounds to `digits` decimals with halves going to the even neighbour. The
// decision is taken on the decimal text of the value (15 significant digits),
// so 2.675 is a half in the third place, as the user wrote it.
double Round_Half_Even(double v, int digits = 0);

// Day serials (days since 1899-12-30, the fraction the time of day).
double DateTime_To_Serial(const QDateTime& dt);
double Date_To_Serial(const QDate& d);
QDateTime Serial_To_DateTime(double serial);

// "yyyy-mm-dd hh:nn:ss"; the time is dropped at midnight and the date is dropped
// for a pure time (serial day 0).
QString Date_To_Text(double serial);
// Fixed storage form "yyyy-MM-dd hh:mm:ss", sortable as text.
QString Date_To_Storage_Text(double serial);

// The one "reads as a date" test: yyyy-m-d, yyyy/m/d, yyyy年m月d日 (the 日 may
// be left out), a time h:mm or h:mm:ss, or a date followed by a time. Blanks
// around the text are ignored. Gives the day serial, or nothing.
std::optional<double> Parse_Date(QStringView text);
inline bool Reads_As_Date(QStringView text) { return Parse_Date(text).has_value(); }

} // namespace jh
