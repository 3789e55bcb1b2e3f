/*
 * Builds a geometry from its name alone, with empty vertex streams.
 */
#include "engine/Mesh3.h"

namespace QXE
{

Mesh3::Mesh3(const std::string& geometryName) : name(geometryName) {}

Mesh3::~Mesh3() = default;

} // namespace QXE
