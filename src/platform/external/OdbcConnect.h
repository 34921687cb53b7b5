#pragma once

#include <QList>
#include <QString>

namespace jh::external {

// The connect text of an ODBC source ("ODBC;DSN=x;UID=y;PWD={z}") comes
// from a template, a file from elsewhere. What decides which library is
// loaded is not this text but what the driver manager reads in it: it finds
// its ";", "=", braces and the end of the text, and takes the last DRIVER=
// it finds, even a file path, and a DSN=, FILEDSN=, SAVEFILE= or DM...Attr=
// anywhere. So keys and driver names are plain ASCII compared byte for byte
// (ASCII letter case only), no value holds a separator, brace, equals sign,
// NUL or control character, and the string handed on is built anew from the
// pairs accepted here, DRIVER= and DSN= first, never the stored text itself.
// It is at most 1,000 bytes in UTF-8 (what the driver manager copies into a
// buffer of 1,024 with connection pooling on).
//
// Through the Unicode call (SQLDriverConnectW) unixODBC hands a Unicode
// driver the text unchanged, but reads it itself as the low byte of each
// UTF-16 unit: U+4E3B 主 reads as ";", U+4E00 一 as the end of the text.
// Such a character is harmless wherever what the driver manager then reads
// is no key it acts on; the text is refused only where it would be (see
// Odbc_Connect_String), by any version of the driver manager and in any
// locale. An ANSI driver is called through the ANSI call with the text in
// UTF-8, which the driver manager passes on unchanged and in which no byte
// of a character outside ASCII is a separator; so is a data source named
// outside ASCII, which only the ANSI call finds.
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

// Whether two names are the same for the driver manager (strcasecmp in the
// reader's UTF-8 locale): equal but for the letter case of A-Z.
bool Odbc_Same_Name(const QString& a, const QString& b);

// How the driver manager is called with a connect string: through
// SQLDriverConnectW (a Unicode driver, or one of unknown kind, given ASCII
// alone) or through SQLDriverConnect in UTF-8 (an ANSI driver, or a data
// source named outside ASCII).
enum class OdbcCall { Unicode, Ansi };

// The connect string handed to the driver manager, made of checked pairs,
// DRIVER= and DSN= first so that nothing after them can hide them from it.
// DbError 3151 when it is longer than the driver manager keeps safely; for
// the Unicode call, also when the driver manager, reading the low byte of
// each unit, could find a key it acts on (DRIVER, DSN, FILEDSN, SAVEFILE,
// DMEnvAttr, DMConnAttr, DMStmtAttr) anywhere but where one of the pairs
// begins, in any of the ways its versions read braces and compare keys.
QString Odbc_Connect_String(const QList<OdbcConnectPair>& pairs, OdbcCall call = OdbcCall::Unicode);

// A secret of a connection (a value of PWD= or PASSWORD=, a data source's
// own password) in every form a driver, a driver manager or a log may give
// it back in: as it was given, its UTF-8 or GB18030 bytes each taken as a
// character (what a driver manager makes of bytes it cannot convert), the
// low byte of each character (what unixODBC hands an ANSI driver through
// the Unicode call), its UTF-8 read as GB18030 (a GBK locale's reading),
// each character outside ASCII as "?" (one, or one for each of its bytes),
// as \u or \x escapes, or URL-escaped (%E6%9C%BA), and its pieces long
// enough to be its own (its ASCII part "Abc123" of 机密口令Abc123).
QStringList Odbc_Secret_Forms(const QString& secret);

// A message with every form of the secrets replaced by "******", wherever
// it stands, and so is a start of one where the message ends (cut to a
// driver's buffer). And whatever follows a key that names a password
// ("PWD=", "PWD = ", "Password: ", "Passwd=", a braced or quoted value cut
// short, 密码：), up to its ";", closing brace or quote, or the end of the
// line, whether or not it is a form of a known secret; and the password of
// a URL's user ("user:password@host").
QString Odbc_Without_Secrets(const QString& message, const QStringList& forms);
// The same for the records of a driver's diagnostics, joined by line
// breaks: a password that one record ends and the next begins is found.
QString Odbc_Without_Secrets(const QStringList& records, const QStringList& forms);

// The forms (Odbc_Secret_Forms) of the passwords of a connect text: its
// PWD= and PASSWORD=, and those the data source it names holds in the
// machine's and the user's odbc.ini. Empty when the text cannot be read.
QStringList Odbc_Connect_Secrets(const QString& connect, const QString& path);

// The connect text with each file or folder its DBQ= and DATABASE= name by
// a path relative to the program's current folder (`folder`) made absolute
// against it: the driver runs in the reader, in a folder of its own, and
// would look for it there. A relative value that names nothing in `folder`
// is kept (a server's database is named so); a text with nothing to change
// comes back as it is. DbError 3151 as Odbc_Connect_Pairs.
QString Odbc_Connect_With_Absolute_Files(const QString& connect, const QString& path, const QString& folder);

// What messages call the source: its database file (DBQ=, DATABASE=), else
// its data source or driver name.
QString Odbc_Source_Name(const QList<OdbcConnectPair>& pairs);

} // namespace jh::external
