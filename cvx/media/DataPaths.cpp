/*
 * Holds the one shared DataPaths record, created on first use.
 */
#include "cvx/media/DataPaths.h"

namespace cvx
{

DataPaths& DataPaths::instance()
{
    static DataPaths paths;
    return paths;
}

} // namespace cvx
