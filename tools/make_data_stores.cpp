// Placeholder until the schema lands.
#include <QFile>
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    QFile(QString::fromLocal8Bit(argv[1]) + "/ini.ftd").open(QIODevice::WriteOnly);
    QFile(QString::fromLocal8Bit(argv[1]) + "/ini.itd").open(QIODevice::WriteOnly);
    return 0;
}
