#include "platform/external/ReaderSource.h"

#include <QDir>

namespace jh::external {

namespace {

void putFields(QDataStream& out, const QList<ExternalField>& fields) {
    out << qint32(fields.size());
    for (const ExternalField& f : fields)
        out << f.name << qint32(f.type);
}

bool knownType(qint32 type) {
    switch (FieldType(type)) {
    case FieldType::Boolean:
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double:
    case FieldType::Date:
    case FieldType::Text:
    case FieldType::Memo:
        return true;
    }
    return false;
}

QList<ExternalField> takeFields(QDataStream& in) {
    QList<ExternalField> fields;
    const qint32 n = Take_Count(in, 8);
    for (qint32 i = 0; i < n && in.status() == QDataStream::Ok; ++i) {
        ExternalField f;
        qint32 type = 0;
        in >> f.name >> type;
        if (!knownType(type)) in.setStatus(QDataStream::ReadCorruptData);
        f.type = FieldType(type);
        fields.append(f);
    }
    return fields;
}

void putRow(QDataStream& out, const QList<Variant>& row, qint64 id) {
    out << qint32(row.size());
    for (const Variant& v : row)
        Put_Variant(out, v);
    out << id;
}

// A row of at most as many values as the table has fields: a short line of
// a text table keeps only the values it has, the rest read as Null.
bool takeRow(QDataStream& in, qsizetype fields, QList<Variant>& row, qint64& id) {
    const qint32 n = Take_Count(in, 1);
    if (n < 0 || n > fields) {
        in.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    row.clear();
    row.reserve(n);
    for (qint32 i = 0; i < n; ++i)
        row.append(Take_Variant(in));
    in >> id;
    return in.status() == QDataStream::Ok;
}

QByteArray openRequest(ExternalKind kind, const QString& path) {
    ReaderMessage m(ReaderOp::OpenSource);
    m << qint32(kind) << path;
    return m.bytes();
}

class ReaderSource : public ExternalSource {
public:
    ReaderSource(ExternalKind kind, const QString& path)
        : kind_(kind), path_(path), process_(path, openRequest(kind, path)) {
        // A Lotus workbook is first converted by LibreOffice, which can take
        // as long as its own start.
        if (kind == ExternalKind::Lotus) process_.setOpeningStall(125000);
        QDataStream in(process_.open());
        in >> writable_;
        Require_Intact(in, path_);
    }

    ExternalKind kind() const override { return kind_; }
    bool writable() const override { return writable_; }

    QStringList tableNames() override {
        ReaderMessage m(ReaderOp::TableNames);
        QDataStream in(process_.call(m.bytes()));
        QStringList names = Take_Names(in);
        Require_Intact(in, path_);
        return names;
    }

    QList<ExternalField> fields(const QString& table) override {
        ReaderMessage m(ReaderOp::Fields);
        m << table;
        QDataStream in(process_.call(m.bytes(), fileOf(table)));
        QList<ExternalField> out = takeFields(in);
        Require_Intact(in, fileOf(table));
        return out;
    }

    ExternalTable readTable(const QString& table) override {
        ReaderMessage m(ReaderOp::ReadTable);
        m << table;
        ExternalTable out;
        const QString file = fileOf(table);
        process_.stream(
            m.bytes(),
            [&](QDataStream& in) {
                const qint32 n = Take_Count(in, 12);
                QList<Variant> row;
                qint64 id = 0;
                for (qint32 r = 0; r < n && takeRow(in, out.fields.size(), row, id); ++r) {
                    out.rows.append(row);
                    out.rowIds.append(id);
                }
            },
            file,
            [&](QDataStream& in) {
                in >> out.name;
                out.fields = takeFields(in);
            });
        return out;
    }

    void raisePrintCount(const QString& table, const ExternalTable& rows, int row) override {
        if (!writable_) ExternalSource::raisePrintCount(table, rows, row);
        if (row < 0 || row >= rows.rows.size() || row >= rows.rowIds.size())
            throw DbError(3265, QStringLiteral("在此集合中找不到项目“PrintCount”。"));
        // The reader finds the record by its id: only that row goes over.
        ReaderMessage m(ReaderOp::RaisePrintCount);
        m << table;
        putFields(m.stream(), rows.fields);
        putRow(m.stream(), rows.rows[row], rows.rowIds[row]);
        process_.call(m.bytes(), fileOf(table));
    }

private:
    QString fileOf(const QString& table) const {
        return External_Kind_Is_Folder(kind_) ? QDir(path_).filePath(table) : path_;
    }

    ExternalKind kind_;
    QString path_;
    bool writable_ = false;
    ReaderProcess process_;
};

} // namespace

std::unique_ptr<ExternalSource> Open_Reader_Source(ExternalKind kind, const QString& path) {
    return std::make_unique<ReaderSource>(kind, path);
}

bool Serve_Source_Request(ReaderOp op, QDataStream& in, ReaderReply& reply,
                          std::unique_ptr<ExternalSource>& source) {
    if (op == ReaderOp::OpenSource) {
        qint32 kind = 0;
        QString path;
        in >> kind >> path;
        if (kind < qint32(ExternalKind::Access) || kind > qint32(ExternalKind::Other) ||
            ExternalKind(kind) == ExternalKind::Odbc)
            return false;
        source.reset();
        source = Open_File_Source(ExternalKind(kind), path);
        ReaderMessage m;
        m << source->writable();
        reply.value(m.bytes());
        return true;
    }
    if (op != ReaderOp::TableNames && op != ReaderOp::Fields && op != ReaderOp::ReadTable &&
        op != ReaderOp::RaisePrintCount)
        return false;
    if (!source) return false;
    QString table;
    if (op != ReaderOp::TableNames) in >> table;
    switch (op) {
    case ReaderOp::TableNames: {
        ReaderMessage m;
        Put_Names(m.stream(), source->tableNames());
        reply.value(m.bytes());
        return true;
    }
    case ReaderOp::Fields: {
        ReaderMessage m;
        putFields(m.stream(), source->fields(table));
        reply.value(m.bytes());
        return true;
    }
    case ReaderOp::ReadTable: {
        ExternalTable t = source->readTable(table);
        {
            ReaderMessage m;
            m << t.name;
            putFields(m.stream(), t.fields);
            reply.value(m.bytes());
        }
        ReaderRowBatches batches(reply);
        for (qsizetype r = 0; r < t.rows.size(); ++r) {
            putRow(batches.out(), t.rows[r], t.rowIds.value(r, r));
            t.rows[r] = {}; // written out: its memory goes back now
            batches.added();
        }
        batches.flush();
        reply.end();
        return true;
    }
    case ReaderOp::RaisePrintCount: {
        ExternalTable one;
        one.name = table;
        one.fields = takeFields(in);
        QList<Variant> row;
        qint64 id = 0;
        if (!takeRow(in, one.fields.size(), row, id)) return false;
        one.rows.append(row);
        one.rowIds.append(id);
        source->raisePrintCount(table, one, 0);
        reply.value({});
        return true;
    }
    default:
        return false;
    }
}

} // namespace jh::external
