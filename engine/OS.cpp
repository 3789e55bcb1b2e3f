#include "engine/OS.h"

namespace QXE
{

OS* currentOS = nullptr;

OS::~OS() = default;

} // namespace QXE
