#pragma once

#include "zu/ConfinedOpen.h"

#include <sys/stat.h>

namespace zu::detail
{

// What an open of the layer hands on: the descriptor, with the size and the names its fstat gave.
inline ConfinedFile openedFile(FileDescriptor descriptor, const struct stat& info)
{
    ConfinedFile file;
    file.outcome = Confinement::OPENED;
    file.descriptor = std::move(descriptor);
    file.size = static_cast<std::uint64_t>(info.st_size);
    file.names = static_cast<std::uint64_t>(info.st_nlink);
    return file;
}

} // namespace zu::detail
