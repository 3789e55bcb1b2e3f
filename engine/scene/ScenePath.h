#pragma once

#include <string>

namespace QXE
{

// Scene files arrive through the data sync: a name they supply is used only when it stays
// inside the folder it is read from (not absolute, no ".." component).
bool staysInFolder(const std::string& name);

} // namespace QXE
