#pragma once

#include "platform/base/Variant.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace jh {

// One row of an outside table in the compact form rows travel from the
// reader process in and are kept in by the program: the row's id (where it
// lives in its table), then its values one after another, each a type byte
// followed by its bytes: whole numbers as variable-length numbers, numbers
// and dates as eight bytes, texts in UTF-8 after their length. Ten short
// texts take little more than their own characters, where a list of
// variants would take a kilobyte.
//
// A row may hold fewer values than its table has fields: the values missing
// at its end are Null.
class RowRecord {
public:
    // Starts a new row (the previous one is gone).
    void start(qint64 id);
    void null();
    void boolean(bool b);
    void integer(qint64 n);
    void number(double d);
    void date(double serial);
    void text(QStringView s);
    // A text already in UTF-8.
    void utf8(QByteArrayView bytes);
    void value(const Variant& v);
    // Drops the Null values at the end of the row.
    void trimNulls();

    int count() const { return count_; }
    QByteArrayView bytes() const { return bytes_; }

private:
    // A value that is not Null has just been added.
    void valueAdded() {
        counted_ = ++count_;
        countedEnd_ = bytes_.size();
    }

    QByteArray bytes_;
    int count_ = 0;
    int counted_ = 0;          // values up to the last that is not Null
    qsizetype countedEnd_ = 0; // where that value ends
};

// Whether the bytes are one whole row of at most `fields` values. A row
// that comes from elsewhere is checked once, before anything reads it.
bool Row_Record_Fits(QByteArrayView record, qsizetype fields);
// The parts of a checked row.
qint64 Row_Record_Id(QByteArrayView record);
QList<Variant> Row_Record_Values(QByteArrayView record);
// One value; Null beyond the row's end.
Variant Row_Record_Value(QByteArrayView record, qsizetype column);

// Variable-length whole numbers (seven bits a byte, low bits first), as the
// records and the batches of rows use them.
void Put_Varint(QByteArray& out, quint64 n);
// Reads one at `at`, moving past it; false when the bytes end first or it
// runs over ten bytes.
bool Take_Varint(QByteArrayView bytes, qsizetype& at, quint64& n);

} // namespace jh
