#pragma once

#include <QList>
#include <QString>

namespace jh::external {

// The connect text of an ODBC source ("ODBC;DSN=x;UID=y;PWD={z}") comes
// from a template, a file from elsewhere. What decides which library is
// loaded is not this text but the bytes the driver manager reads from it:
// unixODBC narrows each UTF-16 unit of a wide connect string to its low
// byte, and on those bytes finds its ";", "=", braces and the end of the
// text, and takes the last DRIVER= it finds, even a file path. So the text
// is judged as those bytes: key, driver and data source names are plain
// ASCII compared byte for byte (ASCII letter case only), no value holds a
// unit whose low byte is a separator, brace, equals sign, NUL or control
// character (nor a control character or line break itself), and the string
// handed on is built anew from the pairs accepted here, never the stored
// text itself. (An ANSI driver, which gets the text converted, is given
// ASCII values only: the reader refuses others before it connects.)
//
// Messages name a key at most, never a value (a password).

struct OdbcConnectPair {
    QString key; // as written: one of the usable keys, plain ASCII
    QString value;
    bool braced = false; // written in braces (kept so: spaces at its ends are the value's)
};

// The pairs of a connect text, checked; a text without DSN= and DRIVER=
// gets DSN= the database box's text (`path`). DbError 3151 for a text that
// cannot be handed on safely, its message naming the key at fault.
QList<OdbcConnectPair> Odbc_Connect_Pairs(const QString& connect, const QString& path);

// Whether two names are the same for the driver manager: plain ASCII, equal
// but for the letter case of A-Z.
bool Odbc_Same_Name(const QString& a, const QString& b);

// The connect string handed to the driver manager, made of checked pairs.
QString Odbc_Connect_String(const QList<OdbcConnectPair>& pairs);

// What messages call the source: its database file (DBQ=, DATABASE=), else
// its data source or driver name.
QString Odbc_Source_Name(const QList<OdbcConnectPair>& pairs);

} // namespace jh::external
