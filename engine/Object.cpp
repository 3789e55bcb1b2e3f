#include "engine/Object.h"

namespace QXE
{

Object::~Object() = default;

} // namespace QXE
