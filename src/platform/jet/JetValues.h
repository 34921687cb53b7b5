#pragma once

// The values of Jet files (Access databases and the templates of older
// versions) decoded from the bytes of the row itself, one way for every
// reader of such files: the Access source of external data and the
// conversion of old templates. libmdb's texts of the same values are not
// used for them: its date texts are wrong outside the years 1900 to 9998 and
// its number texts round.

#include "platform/base/Variant.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <mdbtools.h>

#include <array>
#include <optional>

namespace jh {

// A Jet date/time is a double: the whole days since 1899-12-30 and, as the
// fraction, the time of day. Before that day the whole part counts back and
// the fraction still counts forward within the day, so -1.25 is 1899-12-29
// 06:00. The date a stored value holds, to the second; nothing for one that
// is no date the engine can hold (not a number, or outside the years 100 to
// 9999). A time in the last half second of 9999-12-31 is 23:59:59 of that
// day, not the midnight after it.
std::optional<Variant> Jet_Date(double stored);

// The bytes a number or date of the type takes; 0 for the other types
// (Yes/No lives in a row's null mask).
int Jet_Fixed_Size(int colType);

// Whether a column's value has a fixed size and so comes from the row's
// bytes (numbers and dates).
bool Jet_Is_Fixed(int colType);

// The bytes every value of a type takes in the fixed part of a row, as the
// format defines the type: the numbers and dates of Jet_Fixed_Size, an
// identifier (GUID) 16, a decimal 17, a complex column's key 4, Yes/No 0
// (it lives in the null mask). -1 for the types whose definition gives
// their size (texts, memos, binary data, OLE objects) and for unknown ones.
int Jet_Type_Size(int colType);

// The number or date of the type stored in the Jet_Fixed_Size(colType)
// bytes at `p`; nothing for a date no calendar holds, or another type.
std::optional<Variant> Jet_Fixed_Bytes(int colType, const uchar* p);

// The value of a fixed-size column of the row just fetched: a number, a date
// or Null. Nothing when the stored bytes cannot be the column's value (not
// as many as its type takes, outside the page, a date no calendar holds).
std::optional<Variant> Jet_Fixed_Value(const MdbHandle* mdb, const MdbColumn* col);

// Text as a Jet 4 file stores it: UTF-16 (little-endian), or, after the
// mark FF FE, in runs that a zero byte switches between one byte a
// character (U+0001 to U+00FF) and two (UTF-16), starting with one. A
// character beyond U+FFFF is a pair of surrogates, as UTF-16 keeps it.
// Nothing, with the reason in `why`, for bytes that are no such text: a
// surrogate without its other half, a last character cut short.
std::optional<QString> Jet4_Text(QByteArrayView stored, QString* why);

// Text as it is stored in a Jet file: Jet4_Text in Jet 4, the file's code
// page (as libmdb converts it) in Jet 3.
std::optional<QString> Jet_Text(MdbHandle* mdb, QByteArrayView stored, QString* why);

// The rows of long-value pages the values read in one pass over a table
// have used. Each row of such a page belongs to one value: a value whose
// chain leads to a row another value has used is damage (a changed pointer
// that now reads another value's bytes as its own).
class JetLongValueRows {
public:
    // False when the row (page and row, as a long value names them) was
    // claimed before.
    bool claim(quint32 pageRow);

private:
    // Per page, a bit for each of its 256 rows.
    QHash<quint32, std::array<quint64, 4>> pages_;
};

// A long value (a memo or an OLE object) of the row just fetched, read whole
// (libmdb's text of a memo stops at its bind size, and libmdb gives an OLE
// object as the 12 bytes of its header): the length its header declares and
// exactly that many bytes, from the row itself, from one row of another page
// or from a chain of such rows, each the page and row of the next and a
// piece of the bytes. The column need not be bound to a buffer.
// A value is read to its declared length or not at all, and what holds it
// holds exactly that many: its bytes in the row, its one row elsewhere, the
// pieces of its chain, which ends there. A row the header or the chain names
// that is not there (a page beyond the file or no data page, such as one
// zeroed; a row the page does not have, deleted, or that lies outside it)
// and a chain that ends before the length is reached break it, at the page
// where it stops. A chain of pages visits each page once: one that comes
// back to a page it has read (to its own row or another) loops, and is
// refused at once rather than read round and round until the length is
// reached; so a value costs at most one read of each page of the file.
// Outside: the place libmdb gives the value in its row lies outside the
// row's page (a length below zero, a start past the page), or holds more
// than the header of a value kept elsewhere (`found` is its length); Damaged: the length is beyond the file's
// `fileSize`; TooLarge: the length is beyond `most` (nothing is read then); Loops: the chain came back to
// `page`; Broken: the value stops at `page` with `found` of its `length` bytes (a header cut short in its row
// counts 12 bytes as its length); Longer: what holds it at `page` holds more
// than its length, or its chain goes on past it; Shared: it uses a row of
// `page` that another value read with the same `rows` used. A Null value (no
// bytes in the row) reads as an empty one.
struct JetLongValue {
    enum Result { Read, Outside, Damaged, TooLarge, Loops, Broken, Longer, Shared };
    Result result = Read;
    qint64 length = 0;
    QByteArray bytes;
    quint32 page = 0;
    qint64 found = 0;
};
JetLongValue Jet_Long_Value(MdbHandle* mdb, MdbColumn* col, qint64 fileSize, qint64 most,
                            JetLongValueRows* rows = nullptr);

// Why a long value of row `row` (counted from 1) cannot be read, for the
// user, naming its table, row, column and page: for every result but Read
// and TooLarge, whose words belong to the reader that set the limit.
QString Jet_Long_Value_Damage(const MdbColumn* col, qint64 row, const JetLongValue& value);

// The most the memos and OLE objects of one row may carry, counted as the
// reader sends them. The row crosses from the reader process in one message,
// which holds at most 64 MB, so never more than 48 MB; and in a reader no
// more than an eighth of the memory it may hold: on their way the stored
// bytes, their text and the row's copies in the message take up to four
// times what is counted, and the reader's own code takes its part. Known
// from the lengths the file declares, before anything is allocated for
// them, the answer ("表太大") is the same however busy the machine is.
qint64 Jet_Row_Share();

// The size of the open file; 0 when it cannot be told (the checks that need
// it are then left out).
qint64 Jet_File_Size(MdbHandle* mdb);

// The usage map of a table whose definition libmdb has read: the pages that
// hold its rows, which mdb_fetch_row follows. libmdb keeps none when the
// definition's pointer to it finds no row, and then reads through a null
// pointer; a map shorter than its head or naming map pages beyond the file
// has it read past the map, miss the rows or end the process. False, with
// the reason for the user in `why`, for such a map.
bool Jet_Check_Usage_Map(const MdbTableDef* table, QString* why);

// The rows of a table against the number its definition keeps, which the
// engine changes with every row it adds or deletes. libmdb finds the rows
// through the usage map and skips what it cannot read: a map that misses
// pages (a damaged byte, a pointer to another table's map) empties a table
// or leaves rows out, and one that names pages twice or another table's has
// rows read that are not the table's; either is "OK" to libmdb.
// Jet_Rows_Beyond_Count, for each row fetched (`fetched` rows so far, this
// one among them): true, with the reason for the user in `why`, once there
// are more rows than counted; it then fetches the rest, to name how many
// there are, and none of them is to be used. Jet_Check_Row_Count, once the
// last row is fetched: false, with the reason in `why`, when `found`
// differs from the count.
bool Jet_Rows_Beyond_Count(MdbTableDef* table, qint64 fetched, QString* why);
bool Jet_Check_Row_Count(const MdbTableDef* table, qint64 found, QString* why);

// The column list of a table whose definition libmdb has read: reads it and
// checks it against what the definition claims. False, with the reason for
// the user in `why`, when it cannot be true: more columns or indexes than the
// engine allows, or a list that cannot be read whole.
bool Jet_Read_Columns(MdbTableDef* table, QString* why);

} // namespace jh
