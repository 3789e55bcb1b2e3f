/*
 * Decides which user names are acceptable and reduces names to keys for comparison, with ICU
 * supplying the Unicode data. isValidUserName refuses ill-formed UTF-8, while the two checks after
 * it pass over ill-formed bytes, so their answer is complete only for names it accepted.
 * userNameKey folds a name, lookAlikeKey builds a skeleton from that key, and looksAlike compares
 * two skeletons. When an ICU call fails the key is empty; no exception is thrown for it.
 */
#include "platform/server/UserNames.h"

#include <cstdint>
#include <memory>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>
#include <unicode/utf8.h>

namespace corvane::server
{

bool isValidUserName(const std::string& userName)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(userName.data());
    const auto length = static_cast<std::int32_t>(userName.size());
    // A code point takes at most 4 bytes in UTF-8, so 64 characters fit in 256 bytes and a longer
    // string is refused before it is decoded.
    if (userName.empty() || userName.size() > maxUserNameLength * 4)
        return false;
    std::size_t characters = 0;
    for (std::int32_t i = 0; i < length;)
    {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT moves i past the sequence and makes c negative when it is ill-formed. Only
        // well-formed characters are counted, so the 64th passes and the 65th is refused.
        if (c < 0 || ++characters > maxUserNameLength)
            return false;
        switch (u_charType(c))
        {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_PRIVATE_USE_CHAR:
        case U_SURROGATE:
        case U_UNASSIGNED:
            return false;
        default:
            break;
        }
    }
    return true;
}

bool hasOuterWhiteSpace(const std::string& userName)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(userName.data());
    const auto length = static_cast<std::int32_t>(userName.size());
    if (length == 0)
        return false;
    UChar32 first = 0;
    std::int32_t start = 0;
    U8_NEXT(bytes, start, length, first);
    UChar32 last = 0;
    std::int32_t end = length;
    U8_PREV(bytes, 0, end, last);
    // An ill-formed end decodes to a negative value, which counts as no white space here.
    return (first >= 0 && u_isUWhiteSpace(first)) || (last >= 0 && u_isUWhiteSpace(last));
}

bool hasVisibleLetterOrDigit(const std::string& userName)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(userName.data());
    const auto length = static_cast<std::int32_t>(userName.size());
    for (std::int32_t i = 0; i < length;)
    {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // Fillers such as U+3164 are letters by category but ignorable, so they show nothing.
        if (c >= 0 && u_isalnum(c) && !u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            return true;
    }
    return false;
}

std::string userNameKey(const std::string& userName)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* folding = icu::Normalizer2::getNFKCCasefoldInstance(status);
    if (U_FAILURE(status))
        return std::string();
    // Ill-formed bytes become U+FFFD here; such names are refused before they are stored.
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(userName);
    const icu::UnicodeString folded = folding->normalize(text, status);
    if (U_FAILURE(status))
        return std::string();
    std::string key;
    folded.toUTF8String(key);
    return key;
}

std::string lookAlikeKey(const std::string& userName)
{
    // Made once; its skeletons may then be asked for from any thread.
    static const std::unique_ptr<USpoofChecker, decltype(&uspoof_close)> checker = []
    {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* made = uspoof_open(&status);
        return std::unique_ptr<USpoofChecker, decltype(&uspoof_close)>(U_SUCCESS(status) ? made : nullptr,
                                                                       &uspoof_close);
    }();
    const std::string key = userNameKey(userName);
    if (!checker || key.empty())
        return std::string();
    UErrorCode status = U_ZERO_ERROR;
    const auto length = static_cast<std::int32_t>(key.size());
    // This call has no buffer and just measures: ICU returns the needed bytes together with
    // U_BUFFER_OVERFLOW_ERROR, which is therefore no failure here.
    const std::int32_t needed =
        uspoof_getSkeletonUTF8(checker.get(), 0, key.data(), length, nullptr, 0, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::string();
    std::string skeleton(static_cast<std::size_t>(needed), '\0');
    // ICU calls do nothing when handed a failing status, so the overflow has to be cleared first.
    // The second call fills exactly the measured bytes; that no terminator fitted is a mere
    // warning to ICU, which U_SUCCESS accepts.
    status = U_ZERO_ERROR;
    uspoof_getSkeletonUTF8(checker.get(), 0, key.data(), length, skeleton.data(), needed, &status);
    return U_SUCCESS(status) ? skeleton : std::string();
}

bool looksAlike(const std::string& skeleton, const std::string& other)
{
    return !skeleton.empty() && skeleton == other;
}

} // namespace corvane::server
