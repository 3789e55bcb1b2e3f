/*
 * Gives the mesh factory's virtual destructor its one out-of-line definition.
 */
#include "engine/graph/MeshFactory.h"

namespace QXE
{

MeshFactory::~MeshFactory() = default;

} // namespace QXE
