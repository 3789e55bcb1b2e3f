/*
 * Checks texts of a manifest before they are used as paths, request text, checksums or servers.
 * The path and request checks throw at the first fault found; the other two just answer yes or no.
 */
#include "syncdir/src/ManifestChecks.h"

#include <Poco/String.h>
#include <stdexcept>

namespace syncdir
{

namespace
{

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
// pass for a control character.
bool isControl(char c)
{
    const auto code = static_cast<unsigned char>(c);
    return code < 0x20 || code == 0x7f;
}

} // namespace

void requireRequestText(const char* field, const std::string& text)
{
    for (const char c : text)
        if (isControl(c))
            throw std::runtime_error("Invalid " + std::string(field) + " in manifest: control character");
}

std::vector<std::string> splitEntryPath(const std::string& path)
{
    // Builds the exception for the caller to throw. A NUL is shown as a question mark, as it would
    // cut the message short where it is read as a C string.
    auto refuse = [&path](const char* why)
    {
        std::string shown = path;
        for (char& c : shown)
            if (c == '\0')
                c = '?';
        return std::runtime_error("Invalid path in manifest (" + std::string(why) + "): \"" + shown + "\"");
    };
    if (path.empty())
        throw refuse("empty");
    if (path.find('\0') != std::string::npos)
        throw refuse("NUL byte");
    if (path.front() == '/' || path.front() == '\\')
        throw refuse("absolute");
    for (const char c : path)
        if (isControl(c))
            throw refuse("control character");

    // "a/b\c" gives a, b and c. A separator at the end, as in "a/", leaves an empty last component
    // and is refused.
    std::vector<std::string> components;
    std::string::size_type begin = 0;
    for (;;)
    {
        const auto end = path.find_first_of("/\\", begin);
        const std::string component =
            path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (component.empty())
            throw refuse("empty component");
        if (component == "." || component == "..")
            throw refuse("relative component");
        components.push_back(component);
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    return components;
}

bool isMd5Hex(const std::string& text)
{
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool sameServer(const Poco::URI& a, const Poco::URI& b)
{
    return Poco::icompare(a.getHost(), b.getHost()) == 0 && a.getPort() == b.getPort();
}

} // namespace syncdir
