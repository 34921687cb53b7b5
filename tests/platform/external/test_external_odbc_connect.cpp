// Connect texts with Chinese values: what unixODBC itself makes of them (the
// facts the reader relies on, checked against the installed driver manager),
// the check of every common character, and what drivers that log their
// connect strings receive through the reader.

#include "platform/external/ExternalSource.h"
#include "platform/external/OdbcConnect.h"
#include "platform/reader/ReaderProcess.h"

#include "support/ChildProcesses.h"
#include "support/JetSample.h"
#include "support/OdbcConfig.h"
#include "support/ReaderLocales.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <functional>
#include <iostream>
#include <optional>
#include <utility>

using namespace jh;
using namespace jh::external;

namespace {

// The 3,755 characters of the first level of GB2312, the most common ones.
QString commonCharacters() {
    QByteArray gb;
    for (int row = 0xB0; row <= 0xD7; ++row)
        for (int cell = 0xA1; cell <= (row == 0xD7 ? 0xF9 : 0xFE); ++cell) {
            gb.append(char(row));
            gb.append(char(cell));
        }
    QStringDecoder decoder("GB18030");
    return decoder.decode(gb);
}

// The pieces of a text of at most `size` characters each.
QStringList pieces(const QString& text, qsizetype size) {
    QStringList out;
    for (qsizetype i = 0; i < text.size(); i += size)
        out.append(text.mid(i, size));
    return out;
}

std::optional<DbError> openError(const QString& connect, const QString& path = {}) {
    try {
        Open_External_Source(true, connect, path);
    } catch (const DbError& e) {
        return e;
    }
    return std::nullopt;
}

// The driver manager called directly, as the reader calls it.
class DriverManager {
public:
    DriverManager() {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    ~DriverManager() { SQLFreeHandle(SQL_HANDLE_ENV, env_); }
    DriverManager(const DriverManager&) = delete;
    DriverManager& operator=(const DriverManager&) = delete;

    // Whether the connection was made.
    bool connectWide(const QString& text) {
        return connect([&](SQLHDBC dbc) {
            return SQLDriverConnectW(dbc, nullptr, (SQLWCHAR*)text.utf16(), SQLSMALLINT(text.size()), nullptr,
                                     0, nullptr, SQL_DRIVER_NOPROMPT);
        });
    }
    bool connectAnsi(const QByteArray& text) {
        return connect([&](SQLHDBC dbc) {
            return SQLDriverConnect(dbc, nullptr, (SQLCHAR*)text.constData(), SQLSMALLINT(text.size()),
                                    nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        });
    }

private:
    template <typename Call> bool connect(Call call) {
        SQLHDBC dbc = SQL_NULL_HANDLE;
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc);
        const bool made = SQL_SUCCEEDED(call(dbc));
        if (made) SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        return made;
    }

    SQLHENV env_ = SQL_NULL_HANDLE;
};

// What the driver of faults logged since the last call (a line each
// connection: the Unicode driver's text in UTF-8, the ANSI driver's bytes
// as they came), and the log emptied.
QByteArray taken(const test::OdbcConfig& odbc) {
    const QByteArray log = test::OdbcConfig::read(odbc.connectLog());
    QFile::remove(odbc.connectLog());
    return log;
}

// The low bytes of each unit, as the driver manager reads a wide text.
QByteArray narrowed(const QString& text) {
    QByteArray out;
    for (QChar c : text)
        out.append(char(c.unicode() & 0xFF));
    return out;
}

class OdbcConnectText : public ::testing::Test {
protected:
    test::OdbcConfig odbc_;
};

} // namespace

// What the reader's way of connecting rests on, as the installed unixODBC
// does it: a Unicode driver gets the wide text unchanged, whatever its
// characters' low bytes, while the driver manager itself reads those low
// bytes: a separator among them can name another driver, a NUL hides the
// rest of the text from it (so DRIVER= goes first), and a data source name
// outside ASCII is not found (the ANSI call finds it). An ANSI driver called
// through the ANSI call
// gets UTF-8 unchanged; called through the Unicode one, low bytes. (A
// Unicode driver called through the ANSI call gets the text as the
// process's locale converts it, which the reader never relies on.)
TEST_F(OdbcConnectText, TheDriverManagerPassesAndReadsConnectTextsAsTheReaderExpects) {
    {
        QFile ini(odbc_.dataSources());
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write(
            QStringLiteral("[杭州]\nDriver=JhFault\n[杭州A]\nDriver=JhFaultA\n[jh_fault]\nDriver=JhFault\n")
                .toUtf8());
    }
    DriverManager dm;
    struct Case {
        const char16_t* text;
        bool ansiCall;
        bool connects;
        QByteArray logged;
    } cases[] = {
        {u"DRIVER=JhFault;DATABASE=上海分公司;UID=会计;PWD=下午", false, true,
         QStringLiteral("DRIVER=JhFault;DATABASE=上海分公司;UID=会计;PWD=下午\n").toUtf8()},
        {u"DRIVER=JhFault;DATABASE=第一分店;UID=x", false, true,
         QStringLiteral("DRIVER=JhFault;DATABASE=第一分店;UID=x\n").toUtf8()},
        {u"DRIVER=JhFault;DBQ=/数据/业主.mdb;UID=x", false, true,
         QStringLiteral("DRIVER=JhFault;DBQ=/数据/业主.mdb;UID=x\n").toUtf8()},
        // 一 (U+4E00) hides what follows from the driver manager.
        {u"DATABASE=第一分店;DRIVER=JhFault", false, false, {}},
        // 主 (U+4E3B) reads as ";", 丽 (U+4E3D) as "=": the last DRIVER= is
        // the one loaded, given the low bytes.
        {u"DRIVER=JhFault;DATABASE=a主DRIVER丽JhFaultA", false, true,
         "DRIVER=JhFault;DATABASE=a;DRIVER=JhFaultA\n"},
        // A data source named in Chinese is found through the ANSI call
        // alone: the Unicode one looks up the low bytes.
        {u"DSN=杭州", false, false, {}},
        {u"DSN=杭州A;UID=会计", true, true, QStringLiteral("DSN=杭州A;UID=会计\n").toUtf8()},
        // Of DSN= and DRIVER=, the first written is the one kept to.
        {u"DSN=jh_fault;DRIVER=JhFaultA;DATABASE=上海", false, true,
         QStringLiteral("DSN=jh_fault;DRIVER=JhFaultA;DATABASE=上海\n").toUtf8()},
        {u"DRIVER=JhFaultA;DSN=jh_fault;DATABASE=上海", false, true,
         narrowed(QStringLiteral("DRIVER=JhFaultA;DSN=jh_fault;DATABASE=上海\n"))},
        {u"DRIVER=JhFaultA;DATABASE=上海", false, true,
         narrowed(QStringLiteral("DRIVER=JhFaultA;DATABASE=上海\n"))},
        {u"DRIVER=JhFaultA;DATABASE=上海分公司;UID=会计", true, true,
         QStringLiteral("DRIVER=JhFaultA;DATABASE=上海分公司;UID=会计\n").toUtf8()},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        const bool made = c.ansiCall ? dm.connectAnsi(text.toUtf8()) : dm.connectWide(text);
        EXPECT_EQ(made, c.connects);
        EXPECT_EQ(taken(odbc_), c.logged);
    }
    // The texts the reader builds: the one that would load another driver
    // is refused, the others are not.
    const auto built = [](const QString& connect) {
        return Odbc_Connect_String(Odbc_Connect_Pairs(connect, QString()), OdbcCall::Unicode);
    };
    EXPECT_THROW(built(QStringLiteral("ODBC;DRIVER=JhFault;DATABASE=a主DRIVER丽JhFaultA")), DbError);
    EXPECT_EQ(built(QStringLiteral("ODBC;DATABASE=第一分店;DRIVER=JhFault")),
              QStringLiteral("DRIVER=JhFault;DATABASE=第一分店"));
    // Both: in the order written, the first being the one it keeps to.
    EXPECT_EQ(built(QStringLiteral("ODBC;UID=会计;DSN=jh_orders;DATABASE=x;DRIVER=JhFault")),
              QStringLiteral("DSN=jh_orders;DRIVER=JhFault;UID=会计;DATABASE=x"));
}

// Every common character, alone or among others, in a path, a user name and
// a password in braces: accepted for a Unicode driver, handed on as
// written, and the driver manager finds in the text only the driver named.
TEST_F(OdbcConnectText, EveryCommonCharacterIsAcceptedForAUnicodeDriverAndReachesItUnchanged) {
    const QString common = commonCharacters();
    ASSERT_EQ(common.size(), 3755);
    ASSERT_FALSE(common.contains(QChar::ReplacementCharacter));
    int braced = 0;
    for (QChar c : common) {
        const QString connect =
            QStringLiteral("ODBC;DATABASE=/数据/%1.mdb;DRIVER=JhFault;UID=%1;PWD={a%1 b}").arg(c);
        SCOPED_TRACE(QString(c).toStdString());
        try {
            const QString text =
                Odbc_Connect_String(Odbc_Connect_Pairs(connect, QString()), OdbcCall::Unicode);
            EXPECT_EQ(text, QStringLiteral("DRIVER=JhFault;DATABASE=/数据/%1.mdb;UID=%1;PWD={a%1 b}").arg(c));
        } catch (const DbError& e) {
            ADD_FAILURE() << e.description().toStdString();
        }
        if ((c.unicode() & 0xFF) == '{') ++braced;
    }
    EXPECT_GT(braced, 0); // among them, characters that read as braces and separators

    // Through the driver manager itself, many at a time (twice in a text
    // of at most 1,000 bytes).
    DriverManager dm;
    for (const QString& piece : pieces(common, 150)) {
        const QString text = Odbc_Connect_String(
            Odbc_Connect_Pairs(QStringLiteral("ODBC;DRIVER=JhFault;DATABASE=%1;UID=%1").arg(piece),
                               QString()),
            OdbcCall::Unicode);
        EXPECT_TRUE(dm.connectWide(text));
        EXPECT_EQ(taken(odbc_), (text + u'\n').toUtf8());
    }
}

// Texts in which the driver manager, reading low bytes, would find a key
// it acts on (a driver to load, a data source, a file to read or write) are
// refused, naming the pair, before any driver loads.
TEST_F(OdbcConnectText, ValuesTheDriverManagerWouldReadAsItsOwnKeysAreRefused) {
    struct Case {
        const char16_t* connect;
        const char* key;
    } cases[] = {
        {u"ODBC;DRIVER=JhFault;DATABASE=a主DRIVER丽JhFaultA", "DATABASE"},
        {u"ODBC;DRIVER=JhFault;DATABASE=a主 driver丽x", "DATABASE"},
        {u"ODBC;DRIVER=JhFault;UID=a主DSN丽jh_orders", "UID"},
        {u"ODBC;DRIVER=JhFault;PWD=a主主SAVEFILE丽x", "PWD"},
        {u"ODBC;DRIVER=JhFault;PWD=a主FILEDSN", "PWD"},
        {u"ODBC;DRIVER=JhFault;UID=a主DMConnAttr丽x", "UID"},
        // 幻 (U+5E7B) reads as "{" at a value's start, 幽 (U+5E7D) as "}":
        // the driver manager reads the next pair into this one's braces.
        {u"ODBC;DRIVER=JhFault;UID=幻a;PWD=b幽DRIVER丽x", "PWD"},
        {u"ODBC;DRIVER=JhFault;PWD={a幽主DRIVER丽x}", "PWD"},
    };
    for (const Case& c : cases) {
        const QString connect = QString::fromUtf16(c.connect);
        SCOPED_TRACE(connect.toStdString());
        const auto error = openError(connect);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->number(), 3151);
        EXPECT_TRUE(error->description().contains(QStringLiteral("“%1”").arg(QLatin1String(c.key))))
            << error->description().toStdString();
    }
    test::Expect_No_Children();
    EXPECT_FALSE(QFile::exists(odbc_.loadMarks())) << test::OdbcConfig::read(odbc_.loadMarks()).toStdString();
}

// Whatever the version of the driver manager and the locale it runs in, no
// value hides a key from it: unixODBC up to 2.3.4 reads braces only after
// DRIVER= (so 乻, U+4E7B, whose low byte is "{", hides nothing from it),
// later versions after every key, the newest with "}}" inside; strcasecmp
// folds by the locale's case rules (in ISO-8859-9, 份's low byte 0xFD is
// "ı", 仝's 0xDD "İ"), and isspace may take 亠's 0xA0 for a blank. Refused,
// the text loads no driver at all, whatever locale the reader is started in.
TEST_F(OdbcConnectText, NoReadingOfAnyDriverManagerInAnyLocaleFindsAKeyInAValue) {
    const char16_t* const cases[] = {
        u"ODBC;DRIVER=JhFault;PWD={主DRIVER丽%L主}",         u"ODBC;DRIVER=JhFault;UID=乻主DRIVER丽%L",
        u"ODBC;DRIVER=JhFault;UID=乻a;PWD=b主DRIVER丽%L",    u"ODBC;DRIVER=JhFault;UID={x幽幽主DRIVER丽%L}",
        u"ODBC;DRIVER=JhFault;DATABASE=x主DR份VER丽%L",      u"ODBC;DRIVER=JhFault;DATABASE=x主dr仝ver丽%L",
        u"ODBC;DRIVER=JhFault;DATABASE=x主亠DSN丽jh_orders",
    };
    const QString library = test::OdbcConfig::faultDriver();
    QStringList missing;
    for (const test::ReaderLocale& locale : test::Reader_Test_Locales(&missing)) {
        test::ScopedEnvironment environment;
        test::Use_Reader_Locale(environment, locale);
        for (const char16_t* c : cases) {
            const QString connect = QString::fromUtf16(c).replace(QStringLiteral("%L"), library);
            SCOPED_TRACE(locale.name.toStdString() + " " + connect.toStdString());
            const auto error = openError(connect);
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->number(), 3151);
            EXPECT_TRUE(error->description().contains(QStringLiteral("驱动程序管理器会读成分号或花括号")))
                << error->description().toStdString();
            EXPECT_FALSE(error->description().contains(library));
        }
    }
    if (!missing.isEmpty()) std::cout << "not compiled here: " << missing.join(u' ').toStdString() << "\n";
    test::Expect_No_Children();
    EXPECT_FALSE(QFile::exists(odbc_.loadMarks())) << test::OdbcConfig::read(odbc_.loadMarks()).toStdString();
    EXPECT_FALSE(QFile::exists(odbc_.connectLog()));
}

// The forms a password may come back in from a driver, or from the driver
// manager between them, each taken out of a message wherever it stands, and
// a start of one where a message cut short ends after a password key. A
// message that holds none is left as it is (what follows a password key is
// never such a message: see the test below).
TEST_F(OdbcConnectText, EveryFormOfAPasswordIsTakenOutOfAMessage) {
    const QString secret = QStringLiteral("机密口令Abc123");
    const QStringList forms = Odbc_Secret_Forms(secret);
    QStringEncoder toGb("GB18030");
    QStringDecoder fromGb("GB18030");
    QString narrowedSecret = secret;
    for (QChar& c : narrowedSecret)
        c = QChar(char16_t(c.unicode() & 0xFF));
    const QStringList given{secret,
                            secret.toUpper(),
                            QString::fromLatin1(secret.toUtf8()),
                            QString::fromLatin1(QByteArray(toGb.encode(secret))),
                            narrowedSecret,
                            fromGb.decode(secret.toUtf8())};
    for (const QString& form : given) {
        SCOPED_TRACE(form.toStdString());
        for (const QString& message : {QStringLiteral("[x] 连接串“DSN=a;PWD=%1;UID=b”无效").arg(form),
                                       QStringLiteral("口令 %1 不对").arg(form)}) {
            const QString without = Odbc_Without_Secrets(message, forms);
            EXPECT_FALSE(without.contains(form, Qt::CaseInsensitive)) << without.toStdString();
            EXPECT_TRUE(without.contains(QStringLiteral("******"))) << without.toStdString();
        }
        // Cut short, at the message's end or before a closing word.
        for (qsizetype n = 1; n < form.size(); ++n)
            for (const char* key : {"PWD=", "pwd={", "PASSWORD="})
                for (const QString& end : {QString(), QStringLiteral("…”无效")}) {
                    const QString cut =
                        QStringLiteral("[x] “DSN=a;") + QLatin1String(key) + form.left(n) + end;
                    EXPECT_EQ(Odbc_Without_Secrets(cut, forms), QStringLiteral("[x] “DSN=a;") +
                                                                    QLatin1String(key) +
                                                                    QStringLiteral("******") + end)
                        << cut.toStdString();
                }
    }
    for (const char* message : {"no such table: 机密", "表“Abc”不存在", "UID=x;DSN=bc123x"})
        EXPECT_EQ(Odbc_Without_Secrets(QString::fromUtf8(message), forms), QString::fromUtf8(message));
}

// Chinese values reach the driver as written, through the reader: a Unicode
// driver through the Unicode call, an ANSI one in UTF-8 through the ANSI
// call; DRIVER= and DSN= first.
TEST_F(OdbcConnectText, ChineseValuesReachUnicodeAndAnsiDriversAsWritten) {
    for (const char* driver : {"JhFault", "JhFaultA"}) {
        const struct {
            const char16_t* connect;
            const char16_t* given;
        } cases[] = {
            {u"ODBC;DRIVER=%1;DATABASE=上海分公司;UID=会计;PWD=下午",
             u"DRIVER=%1;DATABASE=上海分公司;UID=会计;PWD=下午"},
            {u"ODBC;DATABASE=第一分店;DRIVER=%1", u"DRIVER=%1;DATABASE=第一分店"},
            {u"ODBC;DRIVER=%1;DATABASE=北京市销售部;PWD={ 三 一 }",
             u"DRIVER=%1;DATABASE=北京市销售部;PWD={ 三 一 }"},
            {u"ODBC;DRIVER=%1;DBQ=/数据/业主.mdb;UID=主管", u"DRIVER=%1;DBQ=/数据/业主.mdb;UID=主管"},
        };
        for (const auto& c : cases) {
            const QString connect = QString::fromUtf16(c.connect).arg(QLatin1String(driver));
            SCOPED_TRACE(connect.toStdString());
            auto src = Open_External_Source(true, connect, QString());
            EXPECT_EQ(src->readTable(QStringLiteral("orders")).rows.size(), 3);
            EXPECT_EQ(taken(odbc_),
                      (QString::fromUtf16(c.given).arg(QLatin1String(driver)) + u'\n').toUtf8());
        }
        // Every common character, through the reader too (in texts of at
        // most 1,000 bytes).
        for (const QString& piece : pieces(commonCharacters(), 300)) {
            auto src = Open_External_Source(
                true, QStringLiteral("ODBC;DRIVER=%1;DATABASE=%2").arg(QLatin1String(driver), piece),
                QString());
            EXPECT_EQ(taken(odbc_),
                      QStringLiteral("DRIVER=%1;DATABASE=%2\n").arg(QLatin1String(driver), piece).toUtf8());
        }
    }
    test::Expect_No_Children();
}

// The installed drivers with Chinese file names: SQLite's (ANSI), and
// mdbtools' ANSI and Unicode ones (the Unicode one cannot list its tables
// through the Unicode calls, but reads them; the file's dates made ones
// mdbtools can give).
TEST_F(OdbcConnectText, InstalledDriversOpenFilesWithChineseNames) {
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("上海分公司.db"));
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(database).constData(), &h), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(h, "create table bills (No text); insert into bills values ('甲');", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(h);
    auto src = Open_External_Source(true, QStringLiteral("ODBC;DRIVER=SQLite3;DATABASE=%1").arg(database),
                                    QString());
    EXPECT_EQ(src->tableNames(), QStringList{QStringLiteral("bills")});

    src.reset();

    const QString sample = test::Jet_Sample_File();
    if (sample.isEmpty()) GTEST_SKIP() << "DateTestDatabase.mdb is absent";
    if (test::OdbcConfig::mdbDriver().isEmpty()) GTEST_SKIP() << "the MDBTools ODBC driver is not installed";
    for (const char* name : {"上海分公司.mdb", "业主.mdb", "第一分店.mdb"}) {
        const QString file = dir.filePath(QString::fromUtf8(name));
        ASSERT_TRUE(test::Copy_Jet_Sample_Within_Mdbtools_Dates(file));
        for (const char* driver : {"MDBTools", "MDBToolsW"}) {
            const QString connect = QStringLiteral("ODBC;DRIVER=%1;DBQ=%2").arg(QLatin1String(driver), file);
            SCOPED_TRACE(connect.toStdString());
            auto access = Open_External_Source(true, connect, QString());
            EXPECT_EQ(access->readTable(QStringLiteral("DateTest")).rows.size(), 6);
        }
    }
    test::Expect_No_Children();
}

// Invalid UTF-8 stored in a template reads as U+FFFD: refused as damaged.
// Control characters themselves are still refused.
TEST_F(OdbcConnectText, DamagedTextsAndControlCharactersAreSaidForWhatTheyAre) {
    struct Case {
        const char16_t* connect;
        const char16_t* path;
        const char16_t* says;
    } cases[] = {
        {u"ODBC;DRIVER=JhFault;DATABASE=/数据/\uFFFD.mdb", u"",
         u"“DATABASE”的值有无法识别的字符，模板中保存的连接串已损坏"},
        {u"ODBC;DRIVER=JhFault;PWD={\uFFFD}", u"", u"“PWD”的值有无法识别的字符"},
        {u"ODBC;", u"jh_\uFFFD", u"已损坏"},
        {u"ODBC;DSN=杭州\uFFFD", u"", u"已损坏"},
        {u"ODBC;DRIVER=JhFault;UID=a\u001Bb", u"", u"“UID”的值含有控制字符或换行"},
        {u"ODBC;DRIVER=JhFault;DATABASE=上海\n", u"", u"“DATABASE”的值含有控制字符或换行"},
    };
    for (const Case& c : cases) {
        const QString connect = QString::fromUtf16(c.connect);
        SCOPED_TRACE(connect.toStdString());
        const auto error = openError(connect, QString::fromUtf16(c.path));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->number(), 3151);
        EXPECT_TRUE(error->description().contains(QString::fromUtf16(c.says)))
            << error->description().toStdString();
    }
    test::Expect_No_Children();
    EXPECT_FALSE(QFile::exists(odbc_.loadMarks())) << test::OdbcConfig::read(odbc_.loadMarks()).toStdString();
}

// A data source named in Chinese: the driver manager finds it only through
// the ANSI call (the Unicode one looks up the low byte of each character),
// which is the one used for it, whatever the locale the reader is started
// in; its driver gets the text as written, a Unicode one converted by the
// reader's own UTF-8 locale. Named in the connect text or in the database
// box.
TEST_F(OdbcConnectText, ADataSourceNamedInChineseIsFoundAndItsDriverGetsTheTextAsWritten) {
    const QString database = odbc_.file(QStringLiteral("上海.db"));
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(database).constData(), &h), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(h, "create table 账单 (编号 text); insert into 账单 values ('甲1'), ('乙2');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(h);
    test::OdbcConfig::append(odbc_.dataSources(),
                             QStringLiteral("[上海账单]\nDriver=SQLite3\nDatabase=%1\n"
                                            "[杭州]\nDriver=JhFault\n[杭州分店]\nDriver=JhFaultA\n")
                                 .arg(database));
    QStringList missing;
    for (const test::ReaderLocale& locale : test::Reader_Test_Locales(&missing)) {
        SCOPED_TRACE(locale.name.toStdString());
        test::ScopedEnvironment environment;
        test::Use_Reader_Locale(environment, locale);
        for (const auto& [connect, path] : {std::pair{QStringLiteral("ODBC;DSN=上海账单"), QString()},
                                            std::pair{QStringLiteral("ODBC;"), QStringLiteral("上海账单")}}) {
            auto src = Open_External_Source(true, connect, path);
            EXPECT_EQ(src->tableNames(), QStringList{QStringLiteral("账单")});
            EXPECT_EQ(src->readTable(QStringLiteral("账单")).rows.size(), 2);
        }
        for (const char* source : {"杭州", "杭州分店"}) {
            const QString given =
                QStringLiteral("DSN=%1;DATABASE=第一分店;UID=会计").arg(QString::fromUtf8(source));
            auto src = Open_External_Source(true, QStringLiteral("ODBC;") + given, QString());
            EXPECT_EQ(src->readTable(QStringLiteral("orders")).rows.size(), 3);
            EXPECT_EQ(taken(odbc_), (given + u'\n').toUtf8());
        }
    }
    // A name that is not registered is said to be so.
    const auto error = openError(QStringLiteral("ODBC;DSN=苏州"));
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->description().contains(QStringLiteral("ODBC 数据源“苏州”没有在系统中登记")))
        << error->description().toStdString();
    if (!missing.isEmpty()) std::cout << "not compiled here: " << missing.join(u' ').toStdString() << "\n";
    test::Expect_No_Children();
}

// Whatever follows a key that names a password is taken out, in any
// spacing, quoting or letter case, cut short or not, known or not, up to its
// ";", closing brace or quote, or the end of its line; so is the password
// of a URL's user. Nothing else of the message is.
TEST_F(OdbcConnectText, WhateverFollowsAPasswordKeyIsTakenOut) {
    const struct {
        const char* message;
        const char* without;
    } cases[] = {
        {"PWD = hunter2;UID=a", "PWD = ******;UID=a"},
        {"connect 'PWD=\"hunter2", "connect 'PWD=\"******"},
        {"Password: hunter2\nnext line", "Password: ******\nnext line"},
        {"Passwd=hunter2", "Passwd=******"},
        {"db_password : hunter 2 ;x", "db_password : ******;x"},
        {"SSLPASS=hunter2", "SSLPASS=******"},
        {"secret=hunter2", "secret=******"},
        {"PWD={hunter;2}; UID=a", "PWD={******}; UID=a"},
        {"PWD={hunter", "PWD={******"},
        {"连接串“DSN=a;PWD=hunter2”无效", "连接串“DSN=a;PWD=******”无效"},
        {"密码：hunter2", "密码：******"},
        {"口令=hunter2", "口令=******"},
        {"mysql://u:hunter2@host/db", "mysql://u:******@host/db"},
        {"at u:%E6%9C%BA%E5%AF%86@host", "at u:******@host"},
        // No password key, no URL's user: as it is.
        {"no such table: orders", "no such table: orders"},
        {"用户名或密码不对", "用户名或密码不对"},
        {"at 12:30 the server stopped", "at 12:30 the server stopped"},
        {"mail me: a@b.c", "mail me: a@b.c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Odbc_Without_Secrets(QString::fromUtf8(c.message), {}).toStdString(), std::string(c.without))
            << c.message;
}

// A known password in the forms drivers, converters and logs alter it to:
// each character outside ASCII as "?" (one, or one for each UTF-8 or GBK
// byte), \u or \x escapes, URL escapes of its UTF-8 or GBK bytes; its ASCII
// part alone; split over two records of a driver's diagnostics. Built here
// from the password, not from the list of forms.
TEST_F(OdbcConnectText, APasswordIsTakenOutInTheFormsDriversAlterItTo) {
    const QString secret = QStringLiteral("机密口令Abc123");
    const QStringList forms = Odbc_Secret_Forms(secret);
    QStringEncoder toGb("GB18030");
    const auto each = [&](const std::function<QString(QChar)>& outside) {
        QString out;
        for (QChar c : secret)
            out += c.unicode() < 0x80 ? QString(c) : outside(c);
        return out;
    };
    const auto bytes = [](const QByteArray& b, const char* format) {
        QString out;
        for (const char x : b)
            out += QString::asprintf(format, unsigned(uchar(x)));
        return out;
    };
    const QStringList altered{
        each([](QChar) { return QStringLiteral("?"); }),
        each([](QChar c) { return QString(QString(c).toUtf8().size(), u'?'); }),
        each([&](QChar c) { return QString(QByteArray(toGb.encode(QString(c))).size(), u'?'); }),
        each([](QChar c) { return QString::asprintf("\\u%04x", unsigned(c.unicode())); }),
        each([](QChar c) { return QString::asprintf("\\u%04X", unsigned(c.unicode())); }),
        each([&](QChar c) { return bytes(QString(c).toUtf8(), "\\x%02x"); }),
        each([&](QChar c) { return bytes(QByteArray(toGb.encode(QString(c))), "\\x%02X"); }),
        each([&](QChar c) { return bytes(QString(c).toUtf8(), "%%%02X"); }),
        each([&](QChar c) { return bytes(QString(c).toUtf8(), "%%%02x"); }),
        each([&](QChar c) { return bytes(QByteArray(toGb.encode(QString(c))), "%%%02X"); }),
        QStringLiteral("Abc123"),
        QStringLiteral("机密口令"),
    };
    for (const QString& form : altered) {
        SCOPED_TRACE(form.toStdString());
        EXPECT_EQ(Odbc_Without_Secrets(QStringLiteral("[x] 用户 a 的 %1 不对").arg(form), forms),
                  QStringLiteral("[x] 用户 a 的 ****** 不对"));
    }
    // Split over two records, with or without a key before it.
    for (const QString& head : {QStringLiteral("[x] “DSN=a;PWD="), QStringLiteral("[x] 用户 a 的 ")})
        for (qsizetype at = 1; at < secret.size(); ++at) {
            SCOPED_TRACE(at);
            const QString without =
                Odbc_Without_Secrets(QStringList{head + secret.left(at), secret.mid(at) + QStringLiteral("” 不对")},
                                     forms);
            EXPECT_EQ(without, head + QStringLiteral("******\n******” 不对"));
        }
}
