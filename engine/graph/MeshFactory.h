#pragma once

#include "engine/graph/Mesh3.h"

#include <memory>
#include <string>

namespace QXE
{

// Where the engine's geometries are made: the application may keep its own kind.
class MeshFactory
{
public:
    virtual ~MeshFactory();
    virtual std::unique_ptr<Mesh3> create(const std::string& name) = 0;
};

} // namespace QXE
