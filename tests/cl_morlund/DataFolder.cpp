#include "tests/cl_morlund/DataFolder.h"

#include "cvx/media/DataFiles.h"
#include "engine/files/ConfinedOpen.h"

DataFileError refusalError(const std::string& what, const QXE::FileRefusedException& refused)
{
    return DataFileError(what + " path '" + refused.path + "' refused: " + refused.reason);
}

std::unique_ptr<std::istream> openDataFile(const QXE::DataFolder& folder, const std::string& name,
                                           const std::string& what)
{
    try
    {
        return cvx::openFile(folder, name);
    }
    catch (const QXE::FileRefusedException& refused)
    {
        throw refusalError(what, refused);
    }
}
