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

// Copies the sample to path with the columns given (by their place in
// DateTest) of the Jet kinds given; false when the sample is missing or its
// layout is not the one expected.
inline bool Copy_Jet_Sample_Retyped(const QString& path, const QList<std::pair<int, unsigned char>>& kinds) {
    QFile in(Jet_Sample_File());
    if (!in.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = in.readAll();
    // Jet 4: 4096-byte pages; a table definition page starts with 0x02 and
    // keeps its column count at 45, its count of real indexes at 51, and 25
    // bytes per column (the type first) after 12 bytes per real index from 63.
    constexpr int kPage = 4096;
    const unsigned char want[] = {0x04, 0x08, 0x08, 0x08, 0x0c, 0x0a}; // long, 3 dates, memo, text
    bool patched = false;
    for (qsizetype page = 0; page + kPage <= bytes.size() && !patched; page += kPage) {
        auto* p = reinterpret_cast<unsigned char*>(bytes.data()) + page;
        if (p[0] != 0x02) continue;
        const int columns = p[45] | (p[46] << 8);
        std::uint32_t realIndexes = 0;
        std::memcpy(&realIndexes, p + 51, 4);
        if (columns != 6 || realIndexes > 100) continue;
        unsigned char* first = p + 63 + realIndexes * 12;
        bool same = true;
        for (int i = 0; i < 6; ++i)
            same = same && first[i * 25] == want[i];
        if (!same) continue;
        for (const auto& [column, kind] : kinds)
            first[column * 25] = kind;
        patched = true;
    }
    if (!patched) return false;
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// LongTextCol an OLE object, ShortTextCol binary data.
inline bool Copy_Jet_Sample_With_Pictures(const QString& path) {
    return Copy_Jet_Sample_Retyped(path, {{4, 0x0b}, {5, 0x09}});
}

} // namespace jh::test
