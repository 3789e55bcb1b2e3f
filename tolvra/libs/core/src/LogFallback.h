#pragma once

#include <mutex>

namespace zu::log
{

// Taken to print a line where a module has no sink to hand it to (its registry not yet made, or
// gone at the exit): one for the process, so that lines of the program and of its plug-ins never
// run into each other, and never destroyed, for lines of the last static destructors.
std::mutex& fallbackMutex();

} // namespace zu::log
