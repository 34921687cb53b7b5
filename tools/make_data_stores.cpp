// Makes the reference template "ini.ftd" in the folder given, from the table
// definitions of the program, and the settings database "ini.itd" when the
// folder has none yet: the settings database holds the users' own settings,
// users and template library, which a rebuild must never wipe.
#include "core/DataStores.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_data_stores FOLDER\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const QString ftd = dir.filePath(QStringLiteral("ini.ftd"));
    const QString itd = dir.filePath(QStringLiteral("ini.itd"));
    try {
        QFile::remove(ftd);
        jh::Create_Reference_Template(ftd);
        if (!QFile::exists(itd)) jh::Create_Settings_Database(itd);
    } catch (const jh::DbError& e) {
        std::fprintf(stderr, "make_data_stores: %s\n", qPrintable(e.description()));
        return 1;
    }
    return 0;
}
