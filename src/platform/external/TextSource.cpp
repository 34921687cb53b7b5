#include "platform/external/ExternalReaders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace jh::external {
namespace {

// The separator of a text table: a tab for .tab files; otherwise the first of
// tab, semicolon and comma found outside quotes on the first line, a comma
// when none is.
QChar separatorOf(const QString& fileName, const QString& text) {
    if (fileName.endsWith(QStringLiteral(".tab"), Qt::CaseInsensitive)) return QLatin1Char('\t');
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) quoted = !quoted;
        if (quoted) continue;
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) break;
        if (c == QLatin1Char('\t') || c == QLatin1Char(';') || c == QLatin1Char(',')) return c;
    }
    return QLatin1Char(',');
}

// Splits delimited text into records: a field in double quotes may hold the
// separator, line breaks and doubled quotes; lines end in LF or CR LF.
QList<QStringList> splitRecords(const QString& text, QChar separator) {
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == separator) {
            record.append(field);
            field.clear();
            any = true;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
            if (any || !field.isEmpty()) {
                record.append(field);
                records.append(record);
            }
            record.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    if (any || !field.isEmpty()) {
        record.append(field);
        records.append(record);
    }
    return records;
}

class TextSource : public ExternalSource {
public:
    explicit TextSource(QString folder) : folder_(std::move(folder)) {}

    ExternalKind kind() const override { return ExternalKind::Text; }

    QStringList tableNames() override {
        return Folder_Tables(folder_, {QStringLiteral("txt"), QStringLiteral("csv"), QStringLiteral("tab"),
                                       QStringLiteral("asc")});
    }

    ExternalTable readTable(const QString& table) override {
        QString file;
        for (const QString& name : tableNames())
            if (name.compare(table, Qt::CaseInsensitive) == 0) file = name;
        if (file.isEmpty()) Throw_No_Table(table);
        QFile f(QDir(folder_).filePath(file));
        if (!f.open(QIODevice::ReadOnly)) Throw_No_Table(table);
        const QString text = Decode_Guessed_Text(f.readAll());
        const QList<QStringList> records = splitRecords(text, separatorOf(file, text));

        ExternalTable out;
        out.name = file;
        if (records.isEmpty()) return out;
        for (const QString& name : records.first())
            out.fields.append({name.trimmed(), FieldType::Text});
        for (qsizetype r = 1; r < records.size(); ++r) {
            QList<Variant> row;
            for (qsizetype c = 0; c < out.fields.size(); ++c) {
                const QString v = records[r].value(c);
                row.append(v.isEmpty() ? Variant() : Variant(v));
            }
            out.rows.append(row);
            out.rowIds.append(r - 1);
        }
        return out;
    }

private:
    QString folder_;
};

} // namespace

std::unique_ptr<ExternalSource> Open_Text_Folder(const QString& folder) {
    Require_Folder(folder);
    return std::make_unique<TextSource>(folder);
}

} // namespace jh::external
