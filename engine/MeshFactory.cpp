#include "engine/MeshFactory.h"

namespace QXE
{

MeshFactory::~MeshFactory() = default;

} // namespace QXE
