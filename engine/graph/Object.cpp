#include "engine/graph/Object.h"

namespace QXE
{

Object::~Object() = default;

} // namespace QXE
