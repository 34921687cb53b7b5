#include "platform/db/Maintenance.h"

#include "platform/db/DbInternal.h"
#include "platform/db/PageSurvey.h"
#include "platform/db/RawSqlite.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace jh {

using dbi::Error;
using dbi::Quote_Id;
using namespace raw;


QStringList Integrity_Problems(const QString& path) {
    sqlite3* db = openRaw(path, SQLITE_OPEN_READONLY);
    QStringList problems;
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check(20)", -1, &st, nullptr) != SQLITE_OK) {
            // Not even the schema can be read.
            problems << QString::fromUtf8(sqlite3_errmsg(db));
        } else {
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                const QString line = textAt(st, 0);
                if (line != QLatin1String("ok")) problems << line;
            }
            if (rc != SQLITE_DONE) problems << QString::fromUtf8(sqlite3_errmsg(db));
        }
        sqlite3_finalize(st);
    }
    const int rc = sqlite3_errcode(db);
    sqlite3_close_v2(db);
    // A file that is no database at all is not a damaged one.
    if ((rc & 0xff) == SQLITE_NOTADB) throw Error(3049, path);
    return problems;
}

bool Holds_Damaged_Texts(const QString& path) {
    sqlite3* db = openRaw(path, SQLITE_OPEN_READONLY);
    const auto close = qScopeGuard([&] { sqlite3_close_v2(db); });
    QStringList tables;
    {
        RawStatement st(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
        while (st.step() == SQLITE_ROW)
            tables << textAt(st.st, 0);
    }
    for (const QString& table : std::as_const(tables)) {
        RawStatement rows(db, QStringLiteral("SELECT * FROM %1").arg(Quote_Id(table)));
        const int columns = sqlite3_column_count(rows.st);
        int rc;
        while ((rc = rows.step()) == SQLITE_ROW)
            for (int i = 0; i < columns; ++i)
                if (sqlite3_column_type(rows.st, i) == SQLITE_TEXT &&
                    !soundText(reinterpret_cast<const char*>(sqlite3_column_text(rows.st, i)),
                               sqlite3_column_bytes(rows.st, i)))
                    return true;
        if (rc != SQLITE_DONE) return true;
    }
    return false;
}

QMap<QString, QStringList> Stored_Fields(const QString& path) {
    sqlite3* db = openRaw(path, SQLITE_OPEN_READONLY);
    const auto close = qScopeGuard([&] { sqlite3_close_v2(db); });
    QMap<QString, QStringList> fields;
    RawStatement tables(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    int rc;
    while ((rc = tables.step()) == SQLITE_ROW)
        fields.insert(textAt(tables.st, 0), {});
    if (rc != SQLITE_DONE) dbi::Throw_Sqlite(db, rc);
    for (auto it = fields.begin(); it != fields.end(); ++it)
        for (const ColumnInfo& c : columnsOf(db, it.key()))
            it.value() << c.name;
    return fields;
}

bool Header_Contradicts_Pages(const QString& path, bool mend) {
    QFile file(path);
    if (!file.open((mend ? QIODevice::ReadWrite : QIODevice::ReadOnly) | QIODevice::Unbuffered)) return false;
    const pages::Geometry g = pages::Find_Geometry(file);
    if (!g.headerIntact || g.pageSize == 0 || !file.seek(0)) return false;
    const QByteArray head = file.read(100);
    if (head.size() != 100) return false;
    QByteArray right = head;
    const auto number = [&](int at, int bytes) {
        quint32 v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | quint8(head[at + i]);
        return v;
    };
    const auto put = [&](int at, quint32 value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i, value >>= 8)
            right[at + i] = char(value & 0xff);
    };
    put(16, g.pageSize == 65536 ? 1 : quint32(g.pageSize), 2);
    right[20] = char(g.reserved);
    // Fields SQLite allows one value in (or a few): any other is damage.
    for (int at : {18, 19})
        if (right[at] != 1 && right[at] != 2) right[at] = 1;
    right[21] = 64;
    right[22] = 32;
    right[23] = 32;
    if (number(44, 4) < 1 || number(44, 4) > 4) put(44, 4, 4);
    // The page count is SQLite's to trust while the change counter it was
    // written at is the file's: then the file's length gives it.
    const quint32 pages = quint32(file.size() / g.pageSize);
    if (number(92, 4) == number(24, 4) && number(28, 4) != pages) put(28, pages, 4);
    // This program's files are UTF-8; an encoding SQLite knows not, or one
    // the schema's text is not written in, is damage.
    const quint32 encoding = number(56, 4);
    if (encoding < 1 || encoding > 3 ||
        (encoding != 1 && file.seek(100) && file.read(g.pageSize - 100).contains("CREATE TABLE")))
        put(56, 1, 4);
    if (right == head) return false;
    if (mend) {
        file.seek(0);
        file.write(right);
        file.flush();
    }
    return true;
}

namespace {

// The pieces of a CREATE TABLE statement between its parentheses (its
// columns and table constraints), each as written.
QStringList definitionPieces(const QString& sql) {
    QStringList pieces;
    const qsizetype open = sql.indexOf(u'(');
    if (open < 0) return pieces;
    int depth = 0;
    QChar quote;
    qsizetype start = open + 1;
    for (qsizetype i = open + 1; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'' || c == u'`') {
            quote = c;
        } else if (c == u'[') {
            quote = u']';
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')' && depth > 0) {
            --depth;
        } else if ((c == u',' && depth == 0) || c == u')') {
            pieces << sql.mid(start, i - start).trimmed();
            start = i + 1;
            if (c == u')') break;
        }
    }
    return pieces;
}

// The name a piece of a definition begins with.
QString leadingName(const QString& piece) {
    if (piece.isEmpty()) return QString();
    const QChar q = piece[0];
    if (q == u'"' || q == u'`' || q == u'[') {
        const QChar close = q == u'[' ? u']' : q;
        QString name;
        for (qsizetype i = 1; i < piece.size(); ++i) {
            if (piece[i] == close) {
                if (close != u']' && i + 1 < piece.size() && piece[i + 1] == close) {
                    name += close;
                    ++i;
                    continue;
                }
                return name;
            }
            name += piece[i];
        }
        return name;
    }
    return piece.section(u' ', 0, 0);
}

} // namespace

QStringList Differing_Definitions(const QString& path, const QString& modelPath) {
    struct Entry {
        QString type, name, table, sql;
    };
    const auto entriesOf = [](sqlite3* db) {
        QList<Entry> entries;
        RawStatement st(db, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE sql IS NOT NULL "
                                           "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
        int rc;
        while ((rc = st.step()) == SQLITE_ROW)
            entries << Entry{textAt(st.st, 0), textAt(st.st, 1), textAt(st.st, 2), textAt(st.st, 3)};
        if (rc != SQLITE_DONE) dbi::Throw_Sqlite(db, rc);
        return entries;
    };
    const auto find = [](const QList<Entry>& entries, const QString& type, const QString& name) -> const Entry* {
        for (const Entry& e : entries)
            if (e.type == type && e.name.compare(name, Qt::CaseInsensitive) == 0) return &e;
        return nullptr;
    };
    QList<Entry> model, own;
    {
        sqlite3* db = openRaw(modelPath, SQLITE_OPEN_READONLY);
        const auto close = qScopeGuard([&] { sqlite3_close_v2(db); });
        model = entriesOf(db);
    }
    sqlite3* db = openRaw(path, SQLITE_OPEN_READONLY);
    const auto close = qScopeGuard([&] { sqlite3_close_v2(db); });
    own = entriesOf(db);
    dbi::Connection connection(db);

    QStringList differing;
    for (const Entry& e : std::as_const(own)) {
        if (Is_Engine_Table(e.name)) continue;
        const Entry* m = find(model, e.type, e.name);
        if (e.type == QLatin1String("index")) {
            if (m && m->sql != e.sql) differing << e.name;
            continue;
        }
        if (e.type != QLatin1String("table")) continue;
        // The name it is stored under is the one its text gives.
        const QString created = e.sql.section(u'(', 0, 0).trimmed();
        if (leadingName(created.mid(created.indexOf(QLatin1String("TABLE"), 0, Qt::CaseInsensitive) + 5).trimmed()) !=
            e.name) {
            differing << e.name;
            continue;
        }
        QMap<QString, QString> modelColumns;
        if (m)
            for (const QString& piece : definitionPieces(m->sql))
                modelColumns.insert(leadingName(piece).toLower(), piece);
        QList<FieldDef> fields;
        try {
            fields = dbi::Read_Fields(connection, e.name);
        } catch (const DbError&) {
            differing << e.name;
            continue;
        }
        for (const QString& piece : definitionPieces(e.sql)) {
            const QString name = leadingName(piece);
            bool sound = false;
            if (const auto it = modelColumns.constFind(name.toLower()); it != modelColumns.cend()) {
                // As the model writes it, or its counter added to a table
                // that existed as a plain long integer (the structure
                // upgrade's way).
                const QString counter = QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
                sound = piece == *it || (it->endsWith(counter) && piece == it->chopped(counter.size()) + " INTEGER");
            } else {
                // A field of its own: as the layer writes the field it reads.
                for (const FieldDef& f : std::as_const(fields))
                    if (f.name == name) {
                        try {
                            sound = dbi::Column_Sql(f) == piece;
                        } catch (const DbError&) {
                        }
                    }
            }
            if (!sound) {
                differing << e.name;
                break;
            }
        }
    }
    return differing;
}

void Compact_Database(const QString& path, const QString& target) {
    if (QFileInfo::exists(target)) throw Error(3204);
    sqlite3* db = openRaw(path, SQLITE_OPEN_READONLY);
    try {
        RawStatement st(db, QStringLiteral("VACUUM INTO ?"));
        const QByteArray name = QFile::encodeName(target);
        sqlite3_bind_text(st.st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        if (const int rc = st.step(); rc != SQLITE_DONE) dbi::Throw_Sqlite(db, rc);
    } catch (...) {
        sqlite3_close_v2(db);
        // What a failed run wrote is no copy of anything.
        if (QFileInfo::exists(target)) QFile::remove(target);
        throw;
    }
    sqlite3_close_v2(db);
    syncPath(target, false);
}

bool Replace_File(const QString& source, const QString& target) {
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
        return false;
    syncPath(QFileInfo(target).absolutePath(), true);
    return true;
}

namespace {

bool writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min<qint64>(size, 1 << 20)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

// Copies the file at source into fd; false on any short read or write.
bool copyInto(const QString& source, int fd) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QByteArray chunk;
    for (;;) {
        chunk = in.read(1 << 20);
        if (chunk.isEmpty()) return in.atEnd() && in.error() == QFileDevice::NoError;
        if (!writeAll(fd, chunk.constData(), chunk.size())) return false;
    }
}

} // namespace

bool Install_File(const QString& source, const QString& target, const QString& keepOldAs) {
    const QFileInfo info(target);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QString hidden =
        info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".~%1").arg(::getpid());
    // The mode of the file replaced, or what a new file would get.
    struct stat st {};
    const mode_t mode = ::stat(QFile::encodeName(target).constData(), &st) == 0 ? (st.st_mode & 07777) : 0644;

    // A file without a name: whatever stops this process before the link
    // below, nothing of it stays in the folder.
    int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    QString named; // the file system has no unnamed files: a hidden name at once
    if (fd < 0) {
        for (int n = 0; fd < 0 && n < 100; ++n) {
            named = hidden + QStringLiteral(".%1").arg(n);
            fd = ::open(QFile::encodeName(named).constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        }
        if (fd < 0) return false;
    }
    const auto fail = [&] {
        ::close(fd);
        if (!named.isEmpty()) ::unlink(QFile::encodeName(named).constData());
        return false;
    };
    if (!copyInto(source, fd) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return fail();
    if (named.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        for (int n = 0; named.isEmpty() && n < 100; ++n) {
            const QString candidate = hidden + QStringLiteral(".%1").arg(n);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(candidate).constData(),
                         AT_SYMLINK_FOLLOW) == 0)
                named = candidate;
            else if (errno != EEXIST)
                break;
        }
        if (named.isEmpty()) return fail();
    }
    ::close(fd);
    // A file system without hard links gets a copy.
    if (!keepOldAs.isEmpty() &&
        ::link(QFile::encodeName(target).constData(), QFile::encodeName(keepOldAs).constData()) != 0 &&
        !Install_File(target, keepOldAs)) {
        ::unlink(QFile::encodeName(named).constData());
        return false;
    }
    if (::rename(QFile::encodeName(named).constData(), QFile::encodeName(target).constData()) != 0) {
        ::unlink(QFile::encodeName(named).constData());
        if (!keepOldAs.isEmpty()) ::unlink(QFile::encodeName(keepOldAs).constData());
        return false;
    }
    syncPath(info.absolutePath(), true);
    return true;
}

// ---------------------------------------------------------------- salvage

QList<int> Match_Columns(const QStringList& stored, const QStringList& model) {
    const auto indexIn = [](const QStringList& names, const QString& name) {
        for (qsizetype i = 0; i < names.size(); ++i)
            if (names[i].compare(name, Qt::CaseInsensitive) == 0) return int(i);
        return -1;
    };
    QList<int> to;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        int j = indexIn(model, stored[i]);
        // A name the model does not know, where the model's column of that
        // place is missing from the stored definition: the definition's text
        // is damaged there, the records still hold that column.
        if (j < 0 && i < model.size() && indexIn(stored, model[i]) < 0) j = int(i);
        to << j;
    }
    return to;
}

} // namespace jh
