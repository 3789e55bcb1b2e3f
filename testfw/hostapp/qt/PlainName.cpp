/*
 * Checks a name against an allow-list of ASCII characters and refuses ".." anywhere, so "a.b"
 * passes but "a..b" does not.
 */
#include "testfw/hostapp/qt/PlainName.h"

bool isPlainName(const std::string& name)
{
    if (name.empty() || name == "." || name.find("..") != std::string::npos)
        return false;
    for (char c : name)
    {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-' || c == '.';
        if (!plain)
            return false;
    }
    return true;
}
