#pragma once

// The rows of a Jet table as libmdb fetches them, each of libmdb's answers
// checked against the bytes it comes from before a value is read. libmdb
// takes a table's definition and each row's account of its own columns as
// they are: a definition that numbers a column beyond the table's columns
// has that column read as Null in every row; a row that counts more
// variable-length columns than its table has, or whose offsets run
// backwards, has its fixed columns read as Null or a length come out below
// zero; a fixed column placed past the row's fixed part reads another
// column's bytes as a number or a date. Each of these is damage, refused
// here naming the table, the row and the column (and the page), as a long
// value that stops short of its length is.

#include "platform/base/Variant.h"
#include "platform/jet/JetValues.h"

#include <QByteArrayView>
#include <QString>

#include <mdbtools.h>

#include <optional>
#include <vector>

namespace jh {

// Where a row of a Jet table keeps its parts, counted from its start: how
// many columns it was written with, how many of them of variable length,
// where its fixed part ends and its variable part begins, where that ends,
// and where each variable column begins (then where the last ends).
struct JetRowLayout {
    int columns = 0;
    int variable = 0;
    int fixedEnd = 0;
    int variableEnd = 0;
    std::vector<int> offsets;
    // Of a row refused for its offsets, the variable column they misplace.
    int wrongVariable = -1;
};

// The layout of a row's bytes, read as libmdb reads it: a count of columns
// (one byte in Jet 3, two in Jet 4), the fixed columns, the variable ones,
// then from the end the null mask, the count of variable columns and where
// each begins, when the table has a list of them (`variableTable`; Jet 3
// keeps one byte an offset and a table of where the offsets pass another
// 256 bytes). False, with the reason in `why`, when it cannot be a row of a
// table whose rows hold at most `mostColumns` columns and `mostVariable` of
// variable length: more columns than that, a list of offsets beyond the row,
// offsets that run backwards or past the list.
bool Jet_Row_Layout(QByteArrayView row, bool jet3, bool variableTable, int mostColumns, int mostVariable,
                    JetRowLayout* out, QString* why);

// A row's account of which columns it holds against its table's columns,
// once its layout (`layout`, of `row`) is read. libmdb reads a column the
// row does not count as Null, and a value of no bytes as Null whatever the
// row's null mask says: a count of columns lowered, or an offset that
// leaves a memo no bytes, would read values as Null that the row holds.
// False, with the reason in `why`, for a row whose null mask says it holds
// a value of a column beyond its count, whose list of offsets places such
// a column, or whose null mask says a memo or OLE object is there while it
// has no bytes (such a value has at least its header; an empty text is a
// text of no bytes, and no damage).
bool Jet_Row_Fits_Columns(const MdbTableDef* table, QByteArrayView row, const JetRowLayout& layout,
                          QString* why);

// One pass over the rows of a table whose definition libmdb has read.
class JetTableScan {
public:
    explicit JetTableScan(MdbTableDef* table);
    JetTableScan(const JetTableScan&) = delete;
    JetTableScan& operator=(const JetTableScan&) = delete;

    // Reads the table's column list and checks it (Jet_Read_Columns), its
    // definition against itself and the usage map of its pages
    // (Jet_Check_Usage_Map); then the rows can be read from the first.
    // False, with the reason for the user in `why`, when any of them cannot
    // be true: a column numbered beyond the columns the definition counts or
    // numbered as another is, a variable-length column numbered beyond the
    // variable-length columns it counts, a fixed column of a size other than
    // its type's or lying over another.
    bool begin(QString* why);

    // The next row, checked against the definition: Damaged, with the
    // reason in `why`, for a row that counts more columns or more
    // variable-length columns than its table has, whose offsets run
    // backwards or past its end, or whose fixed column lies beyond its fixed
    // part; and for the rows not being as many as the definition counts
    // (Jet_Rows_Beyond_Count, Jet_Check_Row_Count).
    enum Next { Row, End, Damaged };
    Next next(QString* why);

    // The number of the current row, counted from 1.
    qint64 row() const { return read_; }

    // Whether the current row holds no value for the column: Null in the
    // row, or a column the table gained after the row was written.
    bool isNull(const MdbColumn* col) const;
    // A Yes/No column's value (No for a column the row was written without).
    bool yes(const MdbColumn* col) const;
    // A number or date of the row's own bytes (Jet_Fixed_Value); nothing
    // when they cannot be the column's value.
    std::optional<Variant> fixedValue(const MdbColumn* col) const;
    // The bytes the row holds for a column of variable length (texts,
    // binary data): empty for Null.
    QByteArrayView stored(const MdbColumn* col) const;
    // Text as the file stores it (Jet_Text) in `bytes`, the column's own
    // (stored) or a memo's, read apart; nothing, with the reason naming the
    // table, row and column in `why`, for bytes that are no text.
    std::optional<QString> text(const MdbColumn* col, QByteArrayView bytes, QString* why) const;
    // A memo or OLE object of the current row, read whole (Jet_Long_Value),
    // no row of a long-value page read for two values of the pass.
    JetLongValue longValue(MdbColumn* col, qint64 fileSize, qint64 most);

    // Why the column's value of the current row cannot be read, for the
    // user.
    QString unreadable(const MdbColumn* col) const;

private:
    bool checkDefinition(QString* why);
    // Names of columns with characters beyond U+FFFF, which libmdb names
    // with "?" for each, as the definition stores them.
    void nameColumnsExactly();
    bool checkRow(QString* why);

    MdbTableDef* table_;
    MdbHandle* mdb_;
    QString name_;
    // What the definition says every row may hold: columns (deleted ones
    // among them) and columns of variable length.
    int mostColumns_ = 0;
    int mostVariable_ = 0;
    qint64 read_ = 0;
    // The current row: where it begins on its page, how many columns it
    // holds, and its layout.
    int rowStart_ = 0;
    int rowColumns_ = 0;
    JetRowLayout layout_;
    JetLongValueRows longValueRows_;
};

} // namespace jh
