/*
 * Opens a scene's data files through the run's read folder and turns a refused path into the
 * scene's own error.
 */
#include "tests/cl_morlund/DataFolder.h"

#include "cvx/media/DataFiles.h"
#include "engine/files/RunContext.h"
#include "zu/ConfinedOpen.h"

DataFileError refusalError(const std::string& what, const QXE::FileRefusedException& refused)
{
    return DataFileError(what + " path '" + refused.path + "' refused: " + refused.reason);
}

QXE::HeldBytes readRunFile(QXE::RunContext& run, const std::string& folder, const std::string& name,
                           const std::string& what)
{
    try
    {
        return cvx::readDataFile(run, run.readFolder().below(folder), name, what + " " + name);
    }
    catch (const QXE::FileRefusedException& refused)
    {
        // Other errors, such as a missing file, pass through as they were thrown.
        throw refusalError(what, refused);
    }
}
