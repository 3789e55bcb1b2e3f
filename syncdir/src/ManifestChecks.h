#pragma once

#include <Poco/URI.h>
#include <string>
#include <vector>

namespace syncdir
{

// The components of a manifest entry's path. Either separator splits; the path
// must be relative, without empty, "." or ".." components and without NUL bytes,
// so that it always names a file inside the target folder. Throws
// std::runtime_error with a message naming the path otherwise.
std::vector<std::string> splitEntryPath(const std::string& path);

// 32 lower-case hexadecimal digits.
bool isMd5Hex(const std::string& text);

// Same host (case-insensitive) and port.
bool sameServer(const Poco::URI& a, const Poco::URI& b);

} // namespace syncdir
