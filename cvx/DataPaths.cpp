/*
 * Hands out the process's one DataPaths object, built on first use.
 */
#include "cvx/DataPaths.h"

namespace cvx
{

DataPaths& DataPaths::instance()
{
    static DataPaths paths;
    return paths;
}

} // namespace cvx
