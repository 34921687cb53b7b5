#pragma once

// Statements run on a database file through SQLite itself, below the
// program's database layer: how tests build the states (damage, old
// structures, other programs' writes) that the layer would not write.

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace jh::test {

inline void Exec_Raw(sqlite3* db, const QString& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "") << " in " << sql.toStdString();
    sqlite3_free(error);
}

inline void Exec_On_File(const QString& path, const QStringList& statements) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    // What other processes see of the file is the same either way; waiting
    // for the disk at each commit only makes the test slow on a busy
    // machine.
    sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    for (const QString& sql : statements)
        Exec_Raw(db, sql);
    sqlite3_close(db);
}

// The leaf pages of a table's tree in the file, in the tree's order, as
// SQLite's page statistics give them.
inline QList<qint64> Leaf_Pages(const QString& path, const char* table) {
    QList<qint64> pages;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(
        sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'leaf' ORDER BY path",
                           -1, &st, nullptr),
        SQLITE_OK);
    sqlite3_bind_text(st, 1, table, -1, SQLITE_STATIC);
    while (sqlite3_step(st) == SQLITE_ROW)
        pages << sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return pages;
}

// Zeroes whole pages of a database file (numbered from 1), as a disk that
// lost them leaves them.
inline void Zero_Pages(const QString& path, const QList<qint64>& pages) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray header = f.read(18);
    ASSERT_EQ(header.size(), 18);
    const int stored = (uchar(header[16]) << 8) | uchar(header[17]);
    const int pageSize = stored == 1 ? 65536 : stored;
    for (const qint64 page : pages) {
        ASSERT_TRUE(f.seek((page - 1) * pageSize));
        ASSERT_EQ(f.write(QByteArray(pageSize, '\0')), pageSize);
    }
}

} // namespace jh::test
