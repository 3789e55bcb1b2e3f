#include "engine/XRoom.h"

namespace QXE
{

XRoom::~XRoom() = default;

} // namespace QXE
