/*
 * Reads .xlsx workbooks by asking the reader process, and carries a sheet across as a byte stream.
 * Put_Sheet writes the held cells, each with its kind, its value and an optional format. It then
 * writes the custom column widths, the used size, the title rows, the selection and the optional
 * print area. Take_Sheet reads these fields in the same order, so the two must change together.
 * Read_Sheet_Xlsx sends a ReadSheet message with the path, and Serve_Sheet_Request answers on the
 * reader side with a flag, a reason and, on success, the sheet.
 */
#include "platform/sheet/SheetFiles.h"
#include "platform/sheet/SheetReader.h"

namespace jh {

namespace {

void putRange(QDataStream& out, const CellRange& r) {
    out << qint32(r.row1) << qint32(r.col1) << qint32(r.row2) << qint32(r.col2);
}

CellRange takeRange(QDataStream& in) {
    qint32 r1 = 1, c1 = 1, r2 = 1, c2 = 1;
    in >> r1 >> c1 >> r2 >> c2;
    return {r1, c1, r2, c2};
}

void putFormat(QDataStream& out, const CellFormat& f) {
    out << f.fontName << f.fontSize << f.bold << quint8(f.hAlign) << quint8(f.vAlign) << f.wrap
        << quint8(f.left) << quint8(f.top) << quint8(f.right) << quint8(f.bottom);
}

// An enumeration's value, checked against its last.
template <typename E> E takeEnum(QDataStream& in, E last) {
    quint8 v = 0;
    in >> v;
    // A byte above the last enumerator marks the stream corrupt, which makes Take_Sheet fail and
    // clear the sheet at its end.
    if (v > quint8(last)) in.setStatus(QDataStream::ReadCorruptData);
    return E(v);
}

CellFormat takeFormat(QDataStream& in) {
    CellFormat f;
    in >> f.fontName >> f.fontSize >> f.bold;
    f.hAlign = takeEnum(in, HAlign::CentreAcross);
    f.vAlign = takeEnum(in, VAlign::Top);
    in >> f.wrap;
    f.left = takeEnum(in, BorderLine::Thin);
    f.top = takeEnum(in, BorderLine::Thin);
    f.right = takeEnum(in, BorderLine::Thin);
    f.bottom = takeEnum(in, BorderLine::Thin);
    return f;
}

} // namespace

void Put_Sheet(QDataStream& out, const Sheet& sheet) {
    // Only held cells are sent, and each carries its format only when it has one of its own, so an
    // unformatted cell costs no format bytes.
    const auto cells = sheet.heldCells();
    out << qint32(cells.size());
    for (const auto& [row, col] : cells) {
        out << qint32(row) << qint32(col) << quint8(sheet.kind(row, col));
        if (sheet.kind(row, col) == Sheet::Kind::Number)
            out << sheet.number(row, col);
        else
            out << sheet.text(row, col);
        out << sheet.hasFormat(row, col);
        if (sheet.hasFormat(row, col)) putFormat(out, sheet.format(row, col));
    }
    QList<std::pair<int, int>> widths;
    // Only columns with a custom width are sent; the others fall back to the default width when
    // taken.
    for (int col = 1; col <= Sheet::MaxColumns; ++col)
        if (sheet.hasCustomWidth(col)) widths.append({col, sheet.columnWidth(col)});
    out << qint32(widths.size());
    for (const auto& [col, width] : widths)
        out << qint32(col) << qint32(width);
    out << qint32(sheet.maxRow()) << qint32(sheet.maxCol()) << qint32(sheet.titleRows());
    putRange(out, sheet.selection());
    out << sheet.printArea().has_value();
    if (sheet.printArea()) putRange(out, *sheet.printArea());
}

bool Take_Sheet(QDataStream& in, Sheet& sheet) {
    sheet.clear();
    const qint32 cells = Take_Count(in, 10);
    // The loop stops at the first stream error, so a damaged count does not go on reading past the
    // end of the message.
    for (qint32 i = 0; i < cells && in.status() == QDataStream::Ok; ++i) {
        qint32 row = 0, col = 0;
        in >> row >> col;
        const auto kind = takeEnum(in, Sheet::Kind::Number);
        if (kind == Sheet::Kind::Number) {
            double n = 0;
            in >> n;
            sheet.setNumber(row, col, n);
        } else {
            QString text;
            in >> text;
            sheet.setText(row, col, text);
        }
        bool formatted = false;
        in >> formatted;
        if (formatted) {
            const CellFormat f = takeFormat(in);
            // The format is applied only while the stream is intact, so a half-read format never
            // reaches the sheet.
            if (in.status() == QDataStream::Ok) sheet.applyFormat({row, col, row, col}, f);
        }
    }
    const qint32 widths = Take_Count(in, 8);
    for (qint32 i = 0; i < widths && in.status() == QDataStream::Ok; ++i) {
        qint32 col = 0, width = 0;
        in >> col >> width;
        sheet.setColumnWidth(col, width);
    }
    qint32 maxRow = 0, maxCol = 0, titleRows = 0;
    in >> maxRow >> maxCol >> titleRows;
    // The received sizes are clamped to the sheet's limits, so a negative or oversized value
    // cannot set an impossible used size.
    sheet.setMaxRow(qBound(0, maxRow, Sheet::MaxRows));
    sheet.setMaxCol(qBound(0, maxCol, Sheet::MaxColumns));
    sheet.setTitleRows(qBound(0, titleRows, Sheet::MaxRows));
    sheet.setSelection(takeRange(in));
    bool area = false;
    in >> area;
    sheet.setPrintArea(area ? std::optional<CellRange>(takeRange(in)) : std::nullopt);
    if (in.status() == QDataStream::Ok) return true;
    // Any failure leaves the sheet empty rather than partly filled.
    sheet.clear();
    return false;
}

bool Read_Sheet_Xlsx(const QString& path, Sheet& sheet, QString* error) {
    // Clearing first means that both a failed reply and a thrown error leave the sheet cleared, as
    // the header promises.
    sheet.clear();
    try {
        ReaderProcess process(path);
        ReaderMessage m(ReaderOp::ReadSheet);
        m << path;
        QDataStream in(process.call(m.bytes(), path));
        bool ok = false;
        QString why;
        in >> ok >> why;
        if (ok && Take_Sheet(in, sheet)) return true;
        Require_Intact(in, path);
        if (error) *error = why;
        return false;
    } catch (const DbError& e) {
        sheet.clear();
        if (error) *error = e.description();
        return false;
    }
}

bool Serve_Sheet_Request(ReaderOp op, QDataStream& in, ReaderReply& reply) {
    // Other operations are left to other handlers.
    if (op != ReaderOp::ReadSheet) return false;
    QString path;
    in >> path;
    Sheet sheet;
    QString why;
    const bool ok = Read_Sheet_Xlsx_Here(path, sheet, &why);
    ReaderMessage m;
    m << ok << why;
    // The sheet follows only after a true flag, which is why the reading side calls Take_Sheet
    // only when ok is set.
    if (ok) Put_Sheet(m.stream(), sheet);
    reply.value(m.bytes());
    return true;
}

} // namespace jh
