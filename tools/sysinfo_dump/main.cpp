// corvane_sysinfo [--root FOLDER]: collects this machine's description and prints it as indented
// JSON. --root reads the kernel's files below FOLDER in place of "/".
#include "sysinfo/Collector.h"
#include "sysinfo/CollectorSettings.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace
{

int usage()
{
    std::cerr << "usage: corvane_sysinfo [--root FOLDER]" << std::endl;
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    sysinfo::CollectorSettings settings = sysinfo::collectorSettings();
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc)
            settings.root = argv[++i];
        else
            return usage();
    }
    std::error_code error;
    if (!std::filesystem::is_directory(settings.root, error))
    {
        std::cerr << "corvane_sysinfo: " << settings.root << " is no folder" << std::endl;
        return 2;
    }
    sysinfo::setCollectorSettings(settings);

    // The collector's progress lines go to standard error, so standard output is the JSON alone.
    std::cout.flush();
    const int output = dup(STDOUT_FILENO);
    if (output < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
    {
        std::perror("corvane_sysinfo");
        return 1;
    }
    sysinfo::Store store;
    sysinfo::collect(store);
    std::cout.flush();
    dup2(output, STDOUT_FILENO);
    close(output);

    std::cout << store.toJson(false) << std::endl;
    return 0;
}
