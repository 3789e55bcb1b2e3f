// corvane_compare_load_bench FILE: loads the compare database from the SQLite file as the client
// does (the manager's loader thread reads and checks it, the GUI thread's connection opens the bytes
// it read) and prints the process's peak resident memory before the load and after it, in MiB, with
// the file's size. Exit status 1 when the load failed.
#include "qtuimodule/common/compare/DatabaseManager.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <cstdio>
#include <fstream>
#include <string>

namespace
{

// The process's peak resident memory so far (VmHWM), in KiB; 0 when it cannot be read.
long peakKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key)
    {
        if (key == "VmHWM:" && status >> value)
            return value;
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: corvane_compare_load_bench FILE\n");
        return 2;
    }
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QtUI::DatabaseManager* manager = QtUI::DatabaseManager::instance();
    const long before = peakKilobytes();

    QEventLoop loop;
    bool loaded = false;
    QObject::connect(manager, &QtUI::DatabaseManager::databaseInitialized, &loop,
                     [&]
                     {
                         loaded = true;
                         loop.quit();
                     });
    QObject::connect(manager, &QtUI::DatabaseManager::databaseInitFailed, &loop, &QEventLoop::quit);
    manager->initFromSqlite(path);
    loop.exec();

    const long after = peakKilobytes();
    std::printf("file %.1f MiB, peak before the load %.1f MiB, after it %.1f MiB (%s)\n",
                static_cast<double>(QFileInfo(path).size()) / (1 << 20), before / 1024.0, after / 1024.0,
                loaded ? "loaded" : "failed");
    return loaded ? 0 : 1;
}
