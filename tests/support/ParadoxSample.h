#pragma once

// A small Paradox table written with pxlib, for the tests of its reader.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

extern "C" {
#include <paradox.h>
}

#include <algorithm>
#include <cstring>

namespace jh::test {

// A Paradox table of `rows` records (OrderNo, a text of 10 holding "P0";
// Qty, a long holding the record's number), with the password given, if any.
inline void Make_Paradox_Orders(const QString& file, int rows, const char* password = nullptr) {
    const QByteArray path = QFile::encodeName(file);
    pxdoc_t* doc = PX_new();
    auto* fields = static_cast<pxfield_t*>(doc->malloc(doc, 2 * sizeof(pxfield_t), "test"));
    fields[0] = {static_cast<char*>(doc->malloc(doc, 8, "test")), pxfAlpha, 10, 0};
    std::strcpy(fields[0].px_fname, "OrderNo");
    fields[1] = {static_cast<char*>(doc->malloc(doc, 8, "test")), pxfLong, 4, 0};
    std::strcpy(fields[1].px_fname, "Qty");
    ASSERT_EQ(PX_create_file(doc, fields, 2, path.constData(), pxfFileTypNonIndexDB), 0);
    if (password) {
        ASSERT_EQ(PX_set_parameter(doc, "password", password), 0);
    }
    char record[14];
    for (int r = 0; r < rows; ++r) {
        std::memset(record, 0, sizeof record);
        char no[] = "P0";
        PX_put_data_alpha(doc, record, 10, no);
        PX_put_data_long(doc, record + 10, 4, r);
        PX_put_record(doc, record);
    }
    PX_close(doc);
    PX_delete(doc);
}

// A Paradox table of one text field Name of 20 bytes holding the bytes
// given, its header naming the code page given.
inline void Make_Paradox_Of_Names(const QString& file, const QList<QByteArray>& names, int codePage) {
    const QByteArray path = QFile::encodeName(file);
    pxdoc_t* doc = PX_new();
    auto* fields = static_cast<pxfield_t*>(doc->malloc(doc, sizeof(pxfield_t), "test"));
    fields[0] = {static_cast<char*>(doc->malloc(doc, 8, "test")), pxfAlpha, 20, 0};
    std::strcpy(fields[0].px_fname, "Name");
    ASSERT_EQ(PX_create_file(doc, fields, 1, path.constData(), pxfFileTypNonIndexDB), 0);
    for (const QByteArray& name : names) {
        char record[20] = {};
        std::memcpy(record, name.constData(), size_t(std::min<qsizetype>(name.size(), 20)));
        PX_put_record(doc, record);
    }
    PX_close(doc);
    PX_delete(doc);
    // The code page is kept at 0x6A of the header (pxlib writes 1252).
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(0x6A));
    const char page[2] = {char(codePage & 0xFF), char(codePage >> 8)};
    ASSERT_EQ(f.write(page, 2), 2);
}

} // namespace jh::test
