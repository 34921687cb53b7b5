#pragma once

// The sample Access file of the shared test data (Jet 4: one table DateTest
// with IDCol, DateTimeCol, DateCol, TimeCol, LongTextCol, ShortTextCol), and
// a copy of it whose two text columns are turned into the kinds a file with
// pictures has: LongTextCol an OLE object, ShortTextCol binary data. Nothing
// can write Jet files here, so the copy's table definition is patched in
// place: the stored values stay, and are then read as bytes.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstring>
#include <utility>

namespace jh::test {

// Empty when the shared test data is not beside the source tree.
inline QString Jet_Sample_File() {
    for (const char* up : {"/../shared/data/", "/../../shared/data/"}) {
        const QString path = QDir::cleanPath(QStringLiteral(JH_SOURCE_DIR) + QLatin1String(up) +
                                             QStringLiteral("DateTestDatabase.mdb"));
        if (QFile::exists(path)) return path;
    }
    return QString();
}

// The sample's bytes; empty when it is missing.
inline QByteArray Jet_Sample_Bytes() {
    QFile in(Jet_Sample_File());
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// Where the definition page of DateTest begins in the sample's bytes, and
// where its first column's entry is; -1 when the layout is not the one
// expected. Jet 4: 4096-byte pages; a table definition page starts with 0x02
// and keeps its column count at 45, its count of indexes at 47 and of real
// indexes at 51, and 25 bytes per column (the type first) after 12 bytes per
// real index from 63.
struct JetSampleTable {
    qsizetype page = -1;
    qsizetype firstColumn = -1;
};

inline JetSampleTable Jet_Sample_Table(const QByteArray& bytes) {
    constexpr int kPage = 4096;
    const unsigned char want[] = {0x04, 0x08, 0x08, 0x08, 0x0c, 0x0a}; // long, 3 dates, memo, text
    for (qsizetype page = 0; page + kPage <= bytes.size(); page += kPage) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + page;
        if (p[0] != 0x02) continue;
        const int columns = p[45] | (p[46] << 8);
        std::uint32_t realIndexes = 0;
        std::memcpy(&realIndexes, p + 51, 4);
        if (columns != 6 || realIndexes > 100) continue;
        const qsizetype first = 63 + qsizetype(realIndexes) * 12;
        bool same = true;
        for (int i = 0; i < 6; ++i)
            same = same && p[first + i * 25] == want[i];
        if (same) return {page, page + first};
    }
    return {};
}

// Copies the sample to path with the columns given (by their place in
// DateTest) of the Jet kinds given; false when the sample is missing or its
// layout is not the one expected.
inline bool Copy_Jet_Sample_Retyped(const QString& path, const QList<std::pair<int, unsigned char>>& kinds) {
    QByteArray bytes = Jet_Sample_Bytes();
    const JetSampleTable table = Jet_Sample_Table(bytes);
    if (table.page < 0) return false;
    for (const auto& [column, kind] : kinds)
        bytes[table.firstColumn + column * 25] = char(kind);
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// A day serial as the eight bytes Jet stores (a little-endian double).
inline QByteArray Jet_Stored_Date(double serial) {
    QByteArray bytes(sizeof serial, '\0');
    std::memcpy(bytes.data(), &serial, sizeof serial);
    return bytes;
}

// Copies the sample to path with stored date/time values replaced: each pair
// is a value the sample stores exactly once (a day serial, as a double) and
// the bytes to store in its place. False when the sample is missing or a
// value is not there exactly once.
inline bool Copy_Jet_Sample_With_Dates(const QString& path,
                                       const QList<std::pair<double, QByteArray>>& dates) {
    QByteArray bytes = Jet_Sample_Bytes();
    if (bytes.isEmpty()) return false;
    for (const auto& [stored, replacement] : dates) {
        const QByteArray old = Jet_Stored_Date(stored);
        const qsizetype at = bytes.indexOf(old);
        if (at < 0 || bytes.indexOf(old, at + 1) >= 0 || replacement.size() != old.size()) return false;
        bytes.replace(at, old.size(), replacement);
    }
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// LongTextCol an OLE object, ShortTextCol binary data.
inline bool Copy_Jet_Sample_With_Pictures(const QString& path) {
    return Copy_Jet_Sample_Retyped(path, {{4, 0x0b}, {5, 0x09}});
}

} // namespace jh::test
