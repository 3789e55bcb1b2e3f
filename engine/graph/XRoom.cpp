#include "engine/graph/XRoom.h"

namespace QXE
{

XRoom::~XRoom() = default;

} // namespace QXE
