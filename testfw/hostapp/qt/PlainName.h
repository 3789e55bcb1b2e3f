#pragma once

#include <string>

// True for a name that is safe to join into a path or a symbol name: letters,
// digits, "_", "-" and "." only, and neither empty nor "." or "..". Names read
// from synchronised or user-writable files are checked with it before use.
bool isPlainName(const std::string& name);
