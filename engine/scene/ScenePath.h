#pragma once

#include "engine/files/File.h"

#include <memory>
#include <string>

namespace QXE
{

// Scene files arrive through the data sync: a name they supply is used only when it stays
// inside the folder it is read from (not absolute, no ".." component).
bool staysInFolder(const std::string& name);

// The scene file at path below the place, read into memory; null when it is missing or does not
// open.
std::unique_ptr<AssetFile> openSceneFile(const RunFolder& place, const std::string& path);

} // namespace QXE
