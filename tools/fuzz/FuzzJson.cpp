// The JSON reader, and the writer on whatever it accepts: a written document reads back equal.
// (An empty text reads as null, which is no document: the reader takes only objects and arrays
// at the top.)
#include "tools/fuzz/FuzzInput.h"
#include "zu/Json.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = corvane::fuzz::text(data, size);
    zu::JsonValue value;
    zu::JsonParseError error;
    zu::parseJson(value, input.c_str(), &error);
    if (error.failed || !(value.isObject() || value.isArray()))
        return 0;
    const std::string written = zu::serializeJson(value, false);
    zu::JsonValue again;
    zu::JsonParseError againError;
    zu::parseJson(again, written.c_str(), &againError);
    if (againError.failed || zu::serializeJson(again, false) != written)
        std::abort();
    return 0;
}
