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

// A manifest text that goes into a request line or header (the stream name,
// an entry's path): CR, LF or any other control character could split the
// request. Throws std::runtime_error naming the field otherwise.
void requireRequestText(const char* field, const std::string& text);

// 32 lower-case hexadecimal digits.
bool isMd5Hex(const std::string& text);

// Same host (case-insensitive) and port.
bool sameServer(const Poco::URI& a, const Poco::URI& b);

} // namespace syncdir
