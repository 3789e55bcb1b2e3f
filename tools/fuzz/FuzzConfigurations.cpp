// A session's configurations file, read from the disk through the file layer as a history entry's
// configurations are.
#include "qtuimodule/common/services/ResultSessions.h"
#include "tools/fuzz/FuzzInput.h"

#include <QCoreApplication>
#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_configurations";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static const std::string path = corvane::fuzz::scratchFolder() + "/configurations";
    corvane::fuzz::writeFile(path, data, size);
    QtUI::ResultSessions::readConfigurationsFile(QString::fromStdString(path));
    return 0;
}
