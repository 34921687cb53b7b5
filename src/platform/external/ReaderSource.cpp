#include "platform/external/ReaderSource.h"

#include "platform/external/OdbcConnect.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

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
    case FieldType::Binary:
    case FieldType::LongBinary:
        return false; // no reader of outside tables gives bytes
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

// A batch of rows: their count, then each as its length and its record.
// About 256 KiB each: large enough that a batch print of thousands of rows
// pays little per message, small enough that neither side holds much of a
// table twice.
constexpr qsizetype kBatchBytes = 256 * 1024;

// The reader's side of a streamed table: the fields as a Value answer, then
// the rows in batches as the reader makes them.
class BatchSink : public RowSink {
public:
    // fieldsOnly: answer the fields alone and stop the reader there.
    BatchSink(ReaderReply& reply, bool fieldsOnly) : reply_(reply), fieldsOnly_(fieldsOnly) {
        alive_.start();
    }

    bool begin(const QString& name, const QList<ExternalField>& fields) override {
        ReaderMessage m;
        if (!fieldsOnly_) m << name;
        putFields(m.stream(), fields);
        reply_.value(m.bytes());
        begun_ = true;
        return !fieldsOnly_;
    }
    void row(QByteArrayView record) override {
        Put_Varint(batch_, quint64(record.size()));
        batch_.append(record);
        ++count_;
        if (batch_.size() >= kBatchBytes) flush();
    }
    void alive() override {
        if (alive_.elapsed() < 1000) return;
        reply_.alive();
        alive_.restart();
    }
    // The rest of the rows; a reader that never named its fields gives a
    // table of none.
    void finish() {
        if (!begun_) begin(QString(), {});
        flush();
    }

private:
    void flush() {
        if (count_ == 0) return;
        QByteArray body;
        body.reserve(batch_.size() + 10);
        Put_Varint(body, count_);
        body += batch_;
        reply_.rows(body);
        batch_.resize(0);
        count_ = 0;
        alive_.restart();
    }

    ReaderReply& reply_;
    bool fieldsOnly_;
    bool begun_ = false;
    QByteArray batch_;
    quint64 count_ = 0;
    QElapsedTimer alive_;
};

// The program's side of a batch: each record checked before the sink sees
// it; false for a batch that is not one.
bool takeBatch(QByteArrayView body, qsizetype fields, RowSink* sink) {
    qsizetype at = 0;
    quint64 count = 0;
    if (!Take_Varint(body, at, count) || count > quint64(body.size())) return false;
    for (quint64 i = 0; i < count; ++i) {
        quint64 length = 0;
        if (!Take_Varint(body, at, length) || length > quint64(body.size() - at)) return false;
        const QByteArrayView record = body.sliced(at, qsizetype(length));
        if (!Row_Record_Fits(record, fields)) return false;
        if (sink) sink->row(record);
        at += qsizetype(length);
    }
    return at == body.size();
}

QByteArray openRequest(ExternalKind kind, const QString& path) {
    ReaderMessage m(ReaderOp::OpenSource);
    m << qint32(kind) << path;
    return m.bytes();
}

class ReaderSource : public ExternalSource {
public:
    // `path` names the file or folder (for an ODBC source, what messages
    // call it); `opening` is the request that opens it in each new reader.
    ReaderSource(ExternalKind kind, const QString& path, const QByteArray& opening,
                 std::function<QString(const QString&)> scrub = {})
        : kind_(kind), path_(path), process_(path, opening) {
        process_.setScrub(std::move(scrub));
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
        QDataStream in(process_.call(m.bytes(), fileOf(table), sourceBytes(table)));
        QList<ExternalField> out = takeFields(in);
        Require_Intact(in, fileOf(table));
        return out;
    }

    void scanTable(const QString& table, RowSink& sink) override {
        scan(request(ReaderOp::ReadTable, table), table, sink);
    }
    // Only the unprinted rows come over: a monitor looking every few
    // seconds at a large table reads little.
    void scanUnprinted(const QString& table, RowSink& sink) override {
        scan(request(ReaderOp::ReadUnprinted, table), table, sink);
    }

    // An ODBC source is asked for the related rows of each key: the
    // database finds them, with its own comparison, and nothing is read
    // beforehand. Files are read once and indexed here.
    ExternalTable readRelated(const QString& table, const QString& field, const Variant& key) override {
        if (kind_ != ExternalKind::Odbc) return ExternalSource::readRelated(table, field, key);
        ReaderMessage m(ReaderOp::ReadRelated);
        m << table << field;
        Put_Variant(m.stream(), key);
        ExternalTable out;
        TableSink sink(out);
        scan(m.bytes(), table, sink);
        return out;
    }
    void prepareRelated(const QString& table, const QString& field, VarType keyType) override {
        if (kind_ != ExternalKind::Odbc) ExternalSource::prepareRelated(table, field, keyType);
    }

    QString whyRowsCannotBeMarked(const QString& table) override {
        if (kind_ != ExternalKind::Odbc) return ExternalSource::whyRowsCannotBeMarked(table);
        QDataStream in(process_.call(request(ReaderOp::WhyUnmarkable, table), fileOf(table)));
        QString why;
        in >> why;
        Require_Intact(in, fileOf(table));
        return why;
    }

    void raisePrintCount(const QString& table, const ExternalTable& rows, int row) override {
        if (!writable_) ExternalSource::raisePrintCount(table, rows, row);
        if (row < 0 || row >= rows.rows.size())
            throw DbError(3265, QStringLiteral("在此集合中找不到项目“PrintCount”。"));
        // The reader finds the record by its id: only that row goes over.
        ReaderMessage m(ReaderOp::RaisePrintCount);
        m << table;
        putFields(m.stream(), rows.fields);
        m << rows.rows.record(row);
        process_.call(m.bytes(), fileOf(table));
    }

private:
    static QByteArray request(ReaderOp op, const QString& table) {
        ReaderMessage m(op);
        m << table;
        return m.bytes();
    }

    void scan(const QByteArray& request, const QString& table, RowSink& sink) {
        const QString file = fileOf(table);
        qsizetype fieldCount = 0;
        bool wanted = true;
        process_.streamBytes(
            request,
            [&](QByteArrayView body) {
                if (!takeBatch(body, fieldCount, wanted ? &sink : nullptr)) throw Damaged_File_Error(file);
            },
            file,
            [&](QDataStream& in) {
                QString name;
                in >> name;
                const QList<ExternalField> fields = takeFields(in);
                Require_Intact(in, file);
                fieldCount = fields.size();
                wanted = sink.begin(name, fields);
            },
            sourceBytes(table));
    }

    QString fileOf(const QString& table) const {
        return External_Kind_Is_Folder(kind_) ? QDir(path_).filePath(table) : path_;
    }

    // The size of what a table is read from: its file, or for a folder of
    // tables every file of the table's name (a dBASE table's memo file
    // too); for an ODBC source its database file when it names one. The
    // bounds of the reader's answer grow with it.
    qint64 sourceBytes(const QString& table) const {
        if (kind_ == ExternalKind::Odbc) {
            const QFileInfo file(path_);
            return file.isAbsolute() && file.isFile() ? file.size() : -1;
        }
        if (!External_Kind_Is_Folder(kind_)) return QFileInfo(path_).size();
        const QString base = QFileInfo(table).completeBaseName();
        qint64 sum = 0;
        for (const QFileInfo& f : QDir(path_).entryInfoList(QDir::Files))
            if (f.completeBaseName().compare(base, Qt::CaseInsensitive) == 0 ||
                f.fileName().compare(table, Qt::CaseInsensitive) == 0)
                sum += f.size();
        return sum;
    }

    ExternalKind kind_;
    QString path_;
    bool writable_ = false;
    ReaderProcess process_;
};

} // namespace

std::unique_ptr<ExternalSource> Open_Reader_Source(ExternalKind kind, const QString& path) {
    // The reader runs in a folder of its own: a path relative to the
    // program's current folder (a stored path after its macros) is handed
    // on as the file or folder the program found there.
    const QString here = path.trimmed().isEmpty() ? path : QDir::current().absoluteFilePath(path);
    return std::make_unique<ReaderSource>(kind, here, openRequest(kind, here));
}

std::unique_ptr<ExternalSource> Open_Reader_Odbc_Source(const QString& stored, const QString& path) {
    // A text that cannot be handed on safely needs no reader to be refused;
    // the files it names are the ones of the program's current folder.
    const QString connect = Odbc_Connect_With_Absolute_Files(stored, path, QDir::currentPath());
    const QString name = Odbc_Source_Name(Odbc_Connect_Pairs(connect, path));
    ReaderMessage m(ReaderOp::OpenOdbc);
    m << connect << path;
    // Whatever the reader says (its messages, a driver's error output) goes
    // without the connection's passwords, in any form.
    const QStringList secrets = Odbc_Connect_Secrets(connect, path);
    return std::make_unique<ReaderSource>(ExternalKind::Odbc, name, m.bytes(), [secrets](const QString& text) {
        return Odbc_Without_Secrets(text, secrets);
    });
}

bool Serve_Source_Request(ReaderOp op, QDataStream& in, ReaderReply& reply,
                          std::unique_ptr<ExternalSource>& source, const OdbcOpener& openOdbc) {
    const auto opened = [&](std::unique_ptr<ExternalSource> now) {
        source = std::move(now);
        ReaderMessage m;
        m << source->writable();
        reply.value(m.bytes());
        return true;
    };
    if (op == ReaderOp::OpenSource) {
        qint32 kind = 0;
        QString path;
        in >> kind >> path;
        if (kind < qint32(ExternalKind::Access) || kind > qint32(ExternalKind::Other) ||
            ExternalKind(kind) == ExternalKind::Odbc)
            return false;
        source.reset();
        return opened(Open_File_Source(ExternalKind(kind), path));
    }
    if (op == ReaderOp::OpenOdbc) {
        QString connect;
        QString path;
        in >> connect >> path;
        if (!openOdbc || in.status() != QDataStream::Ok) return false;
        source.reset();
        return opened(openOdbc(connect, path));
    }
    if (op != ReaderOp::TableNames && op != ReaderOp::Fields && op != ReaderOp::ReadTable &&
        op != ReaderOp::ReadUnprinted && op != ReaderOp::RaisePrintCount && op != ReaderOp::ReadRelated &&
        op != ReaderOp::WhyUnmarkable)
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
        BatchSink sink(reply, true);
        source->scanTable(table, sink);
        sink.finish();
        return true;
    }
    case ReaderOp::ReadTable:
    case ReaderOp::ReadUnprinted: {
        BatchSink sink(reply, false);
        if (op == ReaderOp::ReadTable)
            source->scanTable(table, sink);
        else
            source->scanUnprinted(table, sink);
        sink.finish();
        reply.end();
        return true;
    }
    case ReaderOp::ReadRelated: {
        QString field;
        in >> field;
        const Variant key = Take_Variant(in);
        if (in.status() != QDataStream::Ok) return false;
        const ExternalTable related = source->readRelated(table, field, key);
        BatchSink sink(reply, false);
        if (sink.begin(related.name, related.fields))
            for (qsizetype r = 0; r < related.rows.size(); ++r)
                sink.row(related.rows.record(r));
        sink.finish();
        reply.end();
        return true;
    }
    case ReaderOp::WhyUnmarkable: {
        ReaderMessage m;
        m << source->whyRowsCannotBeMarked(table);
        reply.value(m.bytes());
        return true;
    }
    case ReaderOp::RaisePrintCount: {
        ExternalTable one;
        one.name = table;
        one.fields = takeFields(in);
        QByteArray record;
        in >> record;
        if (in.status() != QDataStream::Ok || !Row_Record_Fits(record, one.fields.size())) return false;
        one.rows.appendRecord(record);
        source->raisePrintCount(table, one, 0);
        reply.value({});
        return true;
    }
    default:
        return false;
    }
}

} // namespace jh::external
