#include "platform/server/SyncPublisher.h"

#include "platform/server/SyncRequestHandler.h"
#include "zu/FolderEntries.h"

#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace corvane::server
{

namespace
{

// The stem of the work folder in the temporary folder: ".corvane_server.<pid>.<n>.scratch".
const std::string workStem = "corvane_server";

} // namespace

SyncPublisher::SyncPublisher(const ServerOptions& options, const std::function<void()>& betweenPieces)
{
    if (!options.workDir.empty())
    {
        const zu::DataFolder workFolder = zu::DataFolder::createFolder(options.workDir);
        if (!workFolder)
            throw std::runtime_error("cannot create the work folder " + options.workDir);
        published =
            std::make_shared<SyncBundle>(options.bundleDir, workFolder, options.perFile, betweenPieces);
        return;
    }
    const zu::DataFolder temporary =
        zu::DataFolder::openFolder(std::filesystem::temp_directory_path().string());
    // What servers killed while they wrote their stream file left there.
    for (const std::string& path : zu::removeLeftoverScratchFolders(temporary, workStem))
        std::cerr << "[corvane_server] removed " << path << ": left by a server that has ended" << std::endl;
    // The bundle reads its stream file through the descriptor it opened once the file was
    // written: the folder goes at once, so a server killed later leaves nothing behind.
    const zu::ScratchFolder scratch(temporary, workStem);
    if (!scratch)
        throw std::runtime_error("cannot create a temporary folder for the stream file");
    published =
        std::make_shared<SyncBundle>(options.bundleDir, scratch.folder(), options.perFile, betweenPieces);
}

Poco::Net::HTTPRequestHandlerFactory::Ptr SyncPublisher::factory() const
{
    return new SyncRequestHandlerFactory(published);
}

} // namespace corvane::server
