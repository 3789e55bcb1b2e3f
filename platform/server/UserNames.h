#pragma once

#include <cstddef>
#include <string>

namespace corvane::server
{

// User names are shown to other users and written to logs: at most this many
// characters (code points).
constexpr std::size_t maxUserNameLength = 64;

// Well-formed UTF-8 of 1..maxUserNameLength characters without control,
// format (invisible), line or paragraph separator, private-use or unassigned
// characters.
bool isValidUserName(const std::string& userName);

// True when the name starts or ends with white space (any Unicode white space): such a name
// looks like the one without it, so it is refused.
bool hasOuterWhiteSpace(const std::string& userName);

// True when the name holds a letter or digit that is seen: a name of fillers, blank patterns,
// marks or symbols alone looks like no name at all (and some of them fold to an empty key).
bool hasVisibleLetterOrDigit(const std::string& userName);

// The form two names are compared in: compatibility normalisation with full
// case folding, so "Äbc"/"äbc" and two spellings of one name are one name.
// Empty when the text is not well-formed UTF-8.
std::string userNameKey(const std::string& userName);

// The Unicode confusable skeleton of the name's key: names that look alike ("admin" with a
// Cyrillic "а", "rn" and "m") have one skeleton. Empty when it cannot be made.
std::string lookAlikeKey(const std::string& userName);

// True when two skeletons of lookAlikeKey show names that look alike. An empty one (no spoof
// checker, or a name whose key is empty) looks like no other, not even another empty one.
bool looksAlike(const std::string& skeleton, const std::string& other);

} // namespace corvane::server
