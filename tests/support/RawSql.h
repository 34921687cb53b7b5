#pragma once

// Statements run on a database file through SQLite itself, below the
// program's database layer: how tests build the states (damage, old
// structures, other programs' writes) that the layer would not write.

#include <QFile>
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
    for (const QString& sql : statements)
        Exec_Raw(db, sql);
    sqlite3_close(db);
}

} // namespace jh::test
