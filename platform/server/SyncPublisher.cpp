#include "platform/server/SyncPublisher.h"

#include "platform/server/SyncRequestHandler.h"
#include "zu/FolderEntries.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <stdexcept>

namespace corvane::server
{

namespace
{

// The stem of the work folder in the temporary folder: ".corvane_server.<pid>.<n>.scratch".
const std::string workStem = "corvane_server";

bool allDigits(const std::string& text)
{
    return !text.empty() && text.size() < 10 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The id of the server that made name as its work folder, or 0 when name is no such folder's.
pid_t workFolderOwner(const std::string& name)
{
    const std::string start = "." + workStem + ".";
    const std::string end = ".scratch";
    if (name.size() <= start.size() + end.size() || name.compare(0, start.size(), start) != 0 ||
        name.compare(name.size() - end.size(), end.size(), end) != 0)
        return 0;
    const std::string middle = name.substr(start.size(), name.size() - start.size() - end.size());
    const std::size_t dot = middle.find('.');
    if (dot == std::string::npos || !allDigits(middle.substr(0, dot)) || !allDigits(middle.substr(dot + 1)))
        return 0;
    return static_cast<pid_t>(std::stol(middle.substr(0, dot)));
}

bool isGone(pid_t process)
{
    return ::kill(process, 0) != 0 && errno == ESRCH;
}

// What servers killed while they wrote their stream file left in the temporary folder: only work
// folders of this naming whose server is gone.
void removeLeftoverWorkFolders(const zu::DataFolder& temporary)
{
    for (const zu::FolderEntry& entry : zu::listFolder(temporary))
    {
        const pid_t owner = entry.kind == zu::EntryKind::FOLDER ? workFolderOwner(entry.name) : 0;
        if (owner > 0 && isGone(owner))
            zu::removeTree(temporary, entry.name);
    }
}

} // namespace

SyncPublisher::SyncPublisher(const ServerOptions& options)
{
    if (!options.workDir.empty())
    {
        const zu::DataFolder workFolder = zu::DataFolder::createFolder(options.workDir);
        if (!workFolder)
            throw std::runtime_error("cannot create the work folder " + options.workDir);
        published = std::make_shared<SyncBundle>(options.bundleDir, workFolder, options.perFile);
        return;
    }
    const zu::DataFolder temporary =
        zu::DataFolder::openFolder(std::filesystem::temp_directory_path().string());
    removeLeftoverWorkFolders(temporary);
    // The bundle reads its stream file through the descriptor it opened once the file was
    // written: the folder goes at once, so a server killed later leaves nothing behind.
    const zu::ScratchFolder scratch(temporary, workStem);
    if (!scratch)
        throw std::runtime_error("cannot create a temporary folder for the stream file");
    published = std::make_shared<SyncBundle>(options.bundleDir, scratch.folder(), options.perFile);
}

Poco::Net::HTTPRequestHandlerFactory::Ptr SyncPublisher::factory() const
{
    return new SyncRequestHandlerFactory(published);
}

} // namespace corvane::server
