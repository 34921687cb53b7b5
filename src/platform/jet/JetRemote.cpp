/*
 * Carries a JetDatabase's reading across to the reader process and back. In the calling process,
 * the Remote's ReaderProcess is created with an OpenJet request; tables, columns and rows are then
 * asked for by ReaderOp and decoded from the replies. In the reader process, Serve_Jet_Request
 * keeps the open JetDatabase in the caller's pointer, reads through it and writes replies in the
 * same layouts the caller decodes. Rows travel as a header holding the column count, followed by
 * batches of rows. Jet_Out_Of_Memory_Ends_Reader changes how the reader ends when GLib cannot
 * allocate.
 */
#include "platform/jet/JetReader.h"

#include <QFileInfo>

#include <glib.h>

#include <cstring>
#include <memory>
#include <unistd.h>

namespace jh {

namespace {

QByteArray openRequest(const QString& path) {
    ReaderMessage m(ReaderOp::OpenJet);
    m << path;
    return m.bytes();
}

// Field order must match takeColumn: name, type, size, autoNumber, property count, then key/value
// pairs.
void putColumn(QDataStream& out, const JetColumn& c) {
    out << c.name << qint32(c.type) << qint32(c.size) << c.autoNumber << qint32(c.properties.size());
    for (auto it = c.properties.begin(); it != c.properties.end(); ++it)
        out << it.key() << it.value();
}

JetColumn takeColumn(QDataStream& in) {
    JetColumn c;
    qint32 type = 0, size = 0;
    in >> c.name >> type >> size >> c.autoNumber;
    c.type = type;
    c.size = size;
    const qint32 n = Take_Count(in, 8);
    // Stops at the first stream error, so a damaged count cannot drive a long loop of empty reads.
    for (qint32 i = 0; i < n && in.status() == QDataStream::Ok; ++i) {
        QString key, value;
        in >> key >> value;
        c.properties.insert(key, value);
    }
    return c;
}

} // namespace

struct JetDatabase::Remote {
    explicit Remote(const QString& file) : path(file), process(file, openRequest(file)) {}
    QString path;
    ReaderProcess process;
};

std::unique_ptr<JetDatabase> JetDatabase::open(const QString& path) {
    // Checked before any process starts, so a missing file gives DbError 3024 rather than a reader
    // failure.
    if (!QFileInfo(path).isFile()) throw DbError(3024, QStringLiteral("找不到文件 '%1'。").arg(path));
    std::unique_ptr<JetDatabase> db(new JetDatabase);
    db->remote_ = std::make_shared<Remote>(path);
    db->remote_->process.open();
    return db;
}

QStringList JetDatabase::remoteTableNames() const {
    ReaderMessage m(ReaderOp::JetTables);
    QDataStream in(remote_->process.call(m.bytes()));
    const QStringList names = Take_Names(in);
    Require_Intact(in, remote_->path);
    return names;
}

QList<JetColumn> JetDatabase::remoteColumns(const QString& table) const {
    ReaderMessage m(ReaderOp::JetColumns);
    m << table;
    QDataStream in(remote_->process.call(m.bytes()));
    QList<JetColumn> out;
    const qint32 n = Take_Count(in, 17);
    for (qint32 i = 0; i < n && in.status() == QDataStream::Ok; ++i)
        out.append(takeColumn(in));
    Require_Intact(in, remote_->path);
    return out;
}

void JetDatabase::remoteRows(const QString& table, const std::function<void(const JetRow&)>& row) const {
    ReaderMessage m(ReaderOp::JetRows);
    m << table;
    // Stays -1 until the header callback below has read the column count; each row is checked
    // against it.
    qint32 columns = -1;
    remote_->process.stream(
        m.bytes(),
        [&](QDataStream& in) {
            // A batch arriving before the header cannot be decoded, so it is marked corrupt.
            if (columns < 0) in.setStatus(QDataStream::ReadCorruptData);
            const qint32 n = Take_Count(in, qMax(columns, 1));
            // One JetRow is reused and cleared for each row, so the callback must copy anything it
            // keeps.
            JetRow r;
            for (qint32 i = 0; i < n && in.status() == QDataStream::Ok; ++i) {
                r.values.clear();
                r.bytes.clear();
                for (qint32 c = 0; c < columns; ++c)
                    r.values.append(Take_Variant(in));
                // The bytes of the row's binary and picture columns, each
                // behind its column's place; a place outside the row or a
                // count larger than the row is a reader gone wrong.
                qint32 held = 0;
                in >> held;
                // Each column can hold bytes at most once, so a count outside 0..columns is
                // corrupt.
                if (held < 0 || held > columns) in.setStatus(QDataStream::ReadCorruptData);
                for (qint32 k = 0; k < held && in.status() == QDataStream::Ok; ++k) {
                    qint32 column = -1;
                    QByteArray bytes;
                    in >> column >> bytes;
                    // A duplicate index would overwrite one column's bytes with another's, so it
                    // is refused like an index out of range.
                    if (column < 0 || column >= columns || r.bytes.contains(column))
                        in.setStatus(QDataStream::ReadCorruptData);
                    else
                        r.bytes.insert(column, bytes);
                }
                // A row that failed partway is never passed to the callback.
                if (in.status() != QDataStream::Ok) break;
                row(r);
            }
        },
        remote_->path,
        [&](QDataStream& in) {
            in >> columns;
            if (columns < 0) in.setStatus(QDataStream::ReadCorruptData);
        });
}

namespace {

void glibError(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    // GLib's own words for an allocation that failed.
    if (message && std::strstr(message, "failed to allocate")) ::_exit(Reader_Out_Of_Memory_Exit);
    // Other messages keep GLib's default handling.
    g_log_default_handler(domain, level, message, nullptr);
}

} // namespace

void Jet_Out_Of_Memory_Ends_Reader() {
    g_log_set_handler("GLib", GLogLevelFlags(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                      glibError, nullptr);
}

bool Serve_Jet_Request(ReaderOp op, QDataStream& in, ReaderReply& reply, std::unique_ptr<JetDatabase>& jet) {
    if (op == ReaderOp::OpenJet) {
        QString path;
        in >> path;
        // The previous file is closed before the next opens; if openHere throws, jet stays empty
        // and later requests return false.
        jet.reset();
        jet = JetDatabase::openHere(path);
        reply.value({});
        return true;
    }
    if (op != ReaderOp::JetTables && op != ReaderOp::JetColumns && op != ReaderOp::JetRows) return false;
    // Table, column and row requests fail when no file is open.
    if (!jet) return false;
    if (op == ReaderOp::JetTables) {
        ReaderMessage m;
        Put_Names(m.stream(), jet->tableNames());
        reply.value(m.bytes());
        return true;
    }
    QString table;
    in >> table;
    if (op == ReaderOp::JetColumns) {
        const QList<JetColumn> columns = jet->columns(table);
        ReaderMessage m;
        m << qint32(columns.size());
        for (const JetColumn& c : columns)
            putColumn(m.stream(), c);
        reply.value(m.bytes());
        return true;
    }
    // The rows leave as they are read, so a table larger than memory still
    // converts; the count of columns comes first, to check each row by.
    bool counted = false;
    ReaderRowBatches batches(reply);
    jet->readRowsWithBytes(table, [&](const JetRow& r) {
        if (!counted) {
            ReaderMessage m;
            m << qint32(r.values.size());
            reply.value(m.bytes());
            counted = true;
        }
        QDataStream& out = batches.out();
        for (const Variant& v : r.values)
            Put_Variant(out, v);
        out << qint32(r.bytes.size());
        for (auto it = r.bytes.begin(); it != r.bytes.end(); ++it)
            out << qint32(it.key()) << it.value();
        batches.added();
    });
    // An empty table still sends a header (0 columns), so the caller's column count becomes valid.
    if (!counted) {
        ReaderMessage m;
        m << qint32(0);
        reply.value(m.bytes());
    }
    // Rows still waiting in the last batch are sent before the reply ends.
    batches.flush();
    reply.end();
    return true;
}

} // namespace jh
